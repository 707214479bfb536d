// Memory for the value objects a reader makes by the thousand.
//
// While an arena is open on a thread, the Strings, Numbers, Arrays and
// Dictionaries made on that thread, and the element storage of those
// containers, take their memory from its chunks by bumping a pointer. Each
// chunk counts the blocks still in it and goes once the last of them is freed,
// on whatever thread that happens. Elsewhere these blocks come from the heap.
//
// An arena's chunks grow as it fills (64 KiB doubling up to 2 MiB), so a small
// document takes little and a large one few chunks. Chunks of the largest size
// are mappings of their own, backed by huge pages where the system allows it,
// and a few freed ones are kept for the next document: reading a large
// document again does not fault its memory in page by page.
//
// A chunk stays while any block in it lives: a reader keeps an arena open only
// for documents large enough that this costs little.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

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
    // filled, which goes once the blocks in it do. The next open() starts
    // again from the smallest chunk.
    void close();
    bool isOpen() const { return open_; }

    // Freed chunks of the largest size kept for reuse, process-wide.
    static size_t cachedChunks();
    // Unmaps the kept chunks.
    static void trimCache();

    struct Chunk;

private:
    friend void* allocateValue(size_t bytes);
    void* allocate(size_t bytes);
    void retire();

    Chunk* chunk_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    uint32_t allocated_ = 0;      // blocks placed in chunk_
    unsigned nextSizeShift_ = 0;  // the next chunk is the smallest size << this
    bool open_ = false;
    ValueArena* previous_ = nullptr;
};

// While one lives on a thread, the arena blocks freed there are counted off
// their chunk in batches rather than one atomic step a block: a tree being
// freed gives back thousands of blocks from the same few chunks. Batches nest;
// the outermost settles what is still counted when it ends, and a chunk goes
// no sooner than that.
class ValueFreeBatch {
public:
    ValueFreeBatch();
    ~ValueFreeBatch();
    ValueFreeBatch(const ValueFreeBatch&) = delete;
    ValueFreeBatch& operator=(const ValueFreeBatch&) = delete;
};

// Memory for one value object or container storage (8-byte aligned): from
// the thread's open arena when there is one and the block is not large, else
// from the heap.
void* allocateValue(size_t bytes);
// Frees what allocateValue gave, from any thread.
void freeValue(void* p) noexcept;

// A standard allocator over allocateValue, for the element storage of the
// value containers.
template <class T>
struct ValueAllocator {
    using value_type = T;
    ValueAllocator() = default;
    template <class U>
    ValueAllocator(const ValueAllocator<U>&) {}
    static_assert(alignof(T) <= 8, "value memory is 8-byte aligned");
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocateValue(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) noexcept { freeValue(p); }
    template <class U>
    bool operator==(const ValueAllocator<U>&) const {
        return true;
    }
};

}  // namespace pf

// The allocation functions of a value class.
#define PF_VALUE_ALLOCATION                                                      \
    static void* operator new(size_t size) { return ::pf::allocateValue(size); } \
    static void operator delete(void* p) noexcept { ::pf::freeValue(p); }
