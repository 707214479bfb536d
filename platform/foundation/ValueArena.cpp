#include "platform/foundation/ValueArena.h"

#include <atomic>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define PF_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PF_ARENA_ASAN 1
#endif
#endif
#ifdef PF_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace pf {

// Every object is preceded by 16 bytes naming its chunk (nullptr for heap
// memory) and its size, which keeps the object 16-byte aligned. Under the
// address sanitizer a freed object's room is poisoned until its chunk goes.
struct ValueArena::Chunk {
    // The objects still in the chunk, plus kFilling while an arena fills it.
    std::atomic<uint32_t> live;
};

namespace {

constexpr size_t kPrefix = 16;
constexpr size_t kChunkBytes = 64 << 10;
constexpr size_t kLargest = 1024;  // larger objects come from the heap
constexpr uint32_t kFilling = 1u << 30;

thread_local ValueArena* tlsArena = nullptr;

struct Prefix {
    ValueArena::Chunk* chunk;
    size_t bytes;
};
static_assert(sizeof(Prefix) <= kPrefix && sizeof(ValueArena::Chunk) <= kPrefix);

Prefix& prefixOf(void* object) { return *reinterpret_cast<Prefix*>(static_cast<char*>(object) - kPrefix); }

void dropChunk(ValueArena::Chunk* chunk, uint32_t count) {
    if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
        chunk->~Chunk();
#ifdef PF_ARENA_ASAN
        ASAN_UNPOISON_MEMORY_REGION(chunk, kChunkBytes);
#endif
        ::operator delete(chunk);
    }
}

}  // namespace

void ValueArena::open() {
    if (open_) return;
    open_ = true;
    previous_ = tlsArena;
    tlsArena = this;
}

void ValueArena::close() {
    if (!open_) return;
    open_ = false;
    if (tlsArena == this) tlsArena = previous_;
    previous_ = nullptr;
    retire();
}

void ValueArena::retire() {
    if (!chunk_) return;
    // The objects placed stay counted; the filling hold goes.
    dropChunk(chunk_, kFilling - allocated_);
    chunk_ = nullptr;
    next_ = end_ = nullptr;
    allocated_ = 0;
}

void* ValueArena::allocate(size_t bytes) {
    size_t total = kPrefix + ((bytes + 15) & ~size_t{15});
    if (static_cast<size_t>(end_ - next_) < total) {
        retire();
        char* memory = static_cast<char*>(::operator new(kChunkBytes));
        chunk_ = new (memory) Chunk{{kFilling}};
        next_ = memory + kPrefix;  // the header takes one prefix's room
        end_ = memory + kChunkBytes;
    }
    char* p = next_;
    next_ += total;
    ++allocated_;
    *reinterpret_cast<Prefix*>(p) = Prefix{chunk_, bytes};
    return p + kPrefix;
}

void* allocateValue(size_t bytes) {
    if (ValueArena* arena = tlsArena; arena && bytes <= kLargest) return arena->allocate(bytes);
    char* p = static_cast<char*>(::operator new(kPrefix + bytes));
    *reinterpret_cast<Prefix*>(p) = Prefix{nullptr, bytes};
    return p + kPrefix;
}

void freeValue(void* p) noexcept {
    if (!p) return;
    Prefix& prefix = prefixOf(p);
    if (ValueArena::Chunk* chunk = prefix.chunk) {
#ifdef PF_ARENA_ASAN
        ASAN_POISON_MEMORY_REGION(&prefix, kPrefix + prefix.bytes);
#endif
        dropChunk(chunk, 1);
    } else {
        ::operator delete(static_cast<char*>(p) - kPrefix);
    }
}

}  // namespace pf
