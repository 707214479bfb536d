#include "platform/foundation/ValueArena.h"

#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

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

// Every block is preceded by a word naming its chunk (nullptr for heap
// memory); blocks are 8-byte aligned. Under the address sanitizer the prefix
// also holds the block's size, and a freed block's room is poisoned until its
// chunk goes.
struct ValueArena::Chunk {
    // The blocks still in the chunk, plus kFilling while an arena fills it.
    std::atomic<uint32_t> live;
    uint32_t sizeShift;  // the chunk is kSmallestChunk << sizeShift bytes
};

namespace {

struct Prefix {
    ValueArena::Chunk* chunk;
#ifdef PF_ARENA_ASAN
    size_t bytes;
#endif
};
constexpr size_t kPrefix = sizeof(Prefix);
constexpr size_t kSmallestChunk = 64 << 10;
constexpr unsigned kLargestShift = 5;  // 2 MiB, one huge page
constexpr size_t kLargestChunk = kSmallestChunk << kLargestShift;
constexpr size_t kKeptChunks = 8;  // freed largest chunks kept for reuse
constexpr uint32_t kFilling = 1u << 30;
// The chunk header takes the room of a whole number of prefixes.
constexpr size_t kHeader = (sizeof(ValueArena::Chunk) + kPrefix - 1) / kPrefix * kPrefix;

thread_local ValueArena* tlsArena = nullptr;

// The blocks of one chunk freed on this thread while a ValueFreeBatch lives,
// not yet counted off it.
struct FreeBatch {
    ValueArena::Chunk* chunk = nullptr;
    uint32_t freed = 0;
    uint32_t depth = 0;  // batches open
};
thread_local FreeBatch tlsFree;

Prefix& prefixOf(void* block) { return *reinterpret_cast<Prefix*>(static_cast<char*>(block) - kPrefix); }

Prefix prefixFor(ValueArena::Chunk* chunk, size_t bytes) {
#ifdef PF_ARENA_ASAN
    return Prefix{chunk, bytes};
#else
    (void)bytes;
    return Prefix{chunk};
#endif
}

// Largest chunks: mappings aligned to their size, so the system can back each
// with one huge page, and a few kept once freed.
std::mutex gKeptMutex;
std::vector<void*>& keptChunks() {
    static auto* kept = new std::vector<void*>();  // never destroyed: chunks may go at exit
    return *kept;
}

void* mapLargest() {
    {
        std::lock_guard lock(gKeptMutex);
        if (!keptChunks().empty()) {
            void* p = keptChunks().back();
            keptChunks().pop_back();
            return p;
        }
    }
    size_t span = 2 * kLargestChunk;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (start + kLargestChunk - 1) & ~(uintptr_t{kLargestChunk} - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (uintptr_t tail = start + span - (aligned + kLargestChunk))
        munmap(reinterpret_cast<void*>(aligned + kLargestChunk), tail);
    auto* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, kLargestChunk, MADV_HUGEPAGE);
#endif
    return p;
}

void unmapLargest(void* p) {
    {
        std::lock_guard lock(gKeptMutex);
        if (keptChunks().size() < kKeptChunks) {
            keptChunks().push_back(p);
            return;
        }
    }
    munmap(p, kLargestChunk);
}

void* newChunkMemory(unsigned shift) {
    return shift == kLargestShift ? mapLargest() : ::operator new(kSmallestChunk << shift);
}

void dropChunk(ValueArena::Chunk* chunk, uint32_t count) {
    if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
        unsigned shift = chunk->sizeShift;
        chunk->~Chunk();
#ifdef PF_ARENA_ASAN
        ASAN_UNPOISON_MEMORY_REGION(chunk, kSmallestChunk << shift);
#endif
        if (shift == kLargestShift) {
            unmapLargest(chunk);
        } else {
            ::operator delete(chunk);
        }
    }
}

void settleFreed() {
    if (tlsFree.freed) dropChunk(tlsFree.chunk, tlsFree.freed);
    tlsFree.chunk = nullptr;
    tlsFree.freed = 0;
}

}  // namespace

ValueFreeBatch::ValueFreeBatch() { ++tlsFree.depth; }

ValueFreeBatch::~ValueFreeBatch() {
    if (--tlsFree.depth == 0) settleFreed();
}

void ValueArena::open() {
    if (open_) return;
    open_ = true;
    nextSizeShift_ = 0;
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
    // The blocks placed stay counted; the filling hold goes.
    dropChunk(chunk_, kFilling - allocated_);
    chunk_ = nullptr;
    next_ = end_ = nullptr;
    allocated_ = 0;
}

size_t ValueArena::cachedChunks() {
    std::lock_guard lock(gKeptMutex);
    return keptChunks().size();
}

void ValueArena::trimCache() {
    std::vector<void*> kept;
    {
        std::lock_guard lock(gKeptMutex);
        kept.swap(keptChunks());
    }
    for (void* p : kept) munmap(p, kLargestChunk);
}

void* ValueArena::allocate(size_t bytes) {
    size_t total = kPrefix + ((bytes + 7) & ~size_t{7});
    if (static_cast<size_t>(end_ - next_) < total) {
        retire();
        unsigned shift = nextSizeShift_;
        if (nextSizeShift_ < kLargestShift) ++nextSizeShift_;
        char* memory = static_cast<char*>(newChunkMemory(shift));
        chunk_ = new (memory) Chunk{{kFilling}, shift};
        next_ = memory + kHeader;
        end_ = memory + (kSmallestChunk << shift);
    }
    char* p = next_;
    next_ += total;
    ++allocated_;
    *reinterpret_cast<Prefix*>(p) = prefixFor(chunk_, bytes);
    return p + kPrefix;
}

void* allocateValue(size_t bytes) {
    // A block takes at most an eighth of the smallest chunk, so a chunk is
    // never left mostly empty for one large block.
    if (ValueArena* arena = tlsArena; arena && bytes <= kSmallestChunk / 8 - kPrefix) return arena->allocate(bytes);
    char* p = static_cast<char*>(::operator new(kPrefix + bytes));
    *reinterpret_cast<Prefix*>(p) = prefixFor(nullptr, bytes);
    return p + kPrefix;
}

void freeValue(void* p) noexcept {
    if (!p) return;
    Prefix& prefix = prefixOf(p);
    if (ValueArena::Chunk* chunk = prefix.chunk) {
#ifdef PF_ARENA_ASAN
        ASAN_POISON_MEMORY_REGION(&prefix, kPrefix + prefix.bytes);
#endif
        if (tlsFree.depth == 0) {
            dropChunk(chunk, 1);
            return;
        }
        if (chunk != tlsFree.chunk) {
            settleFreed();
            tlsFree.chunk = chunk;
        }
        ++tlsFree.freed;
    } else {
        ::operator delete(static_cast<char*>(p) - kPrefix);
    }
}

}  // namespace pf
