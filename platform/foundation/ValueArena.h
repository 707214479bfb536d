// Memory for the value objects a reader makes by the thousand.
//
// While an arena is open on a thread, the Strings, Numbers, Arrays and
// Dictionaries made on that thread take their memory from its chunks by
// bumping a pointer. Each chunk counts the objects still in it and goes back to
// the heap when the last of them is freed, on whatever thread that happens.
// Elsewhere these objects come from the heap as any other object does.
//
// A chunk stays while any object in it lives: a reader keeps an arena open only
// for documents large enough that this costs little.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pf {

class ValueArena {
public:
    ValueArena() = default;
    ~ValueArena() { close(); }
    ValueArena(const ValueArena&) = delete;
    ValueArena& operator=(const ValueArena&) = delete;

    // Makes this the current thread's arena until close(); arenas nest.
    void open();
    // Gives the thread its previous arena back and lets go of the chunk being
    // filled, which goes once the objects in it do.
    void close();
    bool isOpen() const { return open_; }

    struct Chunk;

private:
    friend void* allocateValue(size_t bytes);
    void* allocate(size_t bytes);
    void retire();

    Chunk* chunk_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    uint32_t allocated_ = 0;  // objects placed in chunk_
    bool open_ = false;
    ValueArena* previous_ = nullptr;
};

// Memory for one value object (16-byte aligned): from the thread's open arena
// when there is one and the object is small, else from the heap.
void* allocateValue(size_t bytes);
// Frees what allocateValue gave, from any thread.
void freeValue(void* p) noexcept;

}  // namespace pf

// The allocation functions of a value class.
#define PF_VALUE_ALLOCATION                                                      \
    static void* operator new(size_t size) { return ::pf::allocateValue(size); } \
    static void operator delete(void* p) noexcept { ::pf::freeValue(p); }
