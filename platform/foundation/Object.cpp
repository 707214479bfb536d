/*
 * Carries out the slow parts of reference counting: the shared release path, weak-reference
 * control blocks and the per-thread autorelease pools. The object and its WeakControl point at
 * each other until the object dies, when the control is cleared so that weak pointers read null.
 * Pools form a linked stack through a thread-local pointer and must be destroyed in reverse order
 * of construction.
 */
#include "platform/foundation/Object.h"

#include "platform/foundation/Log.h"

#include <algorithm>
#include <cstdio>

namespace pf {

Object::~Object() {
    WeakControl* c = weak_.load(std::memory_order_acquire);
    if (c) {
        c->object_.store(nullptr, std::memory_order_release);
        // Drops the object's own reference; the block lives on until the last Weak lets go.
        c->releaseRef();
    }
}

void Object::releaseShared() {
    uint32_t before = refCount_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) {
        WeakControl* c = weak_.load(std::memory_order_acquire);
        if (c) {
            // Block weak lockers from resurrecting the object.
            c->object_.store(nullptr, std::memory_order_release);
        }
        delete this;
    } else if (before == 0) {
        logf("pf: over-release of %s %p", className(), static_cast<void*>(this));
    }
}

Object* Object::autorelease() {
    AutoreleasePool* pool = AutoreleasePool::current();
    if (!pool) {
        logf("pf: %s %p autoreleased with no pool in place; leaking", className(), static_cast<void*>(this));
        return this;
    }
    // No retain here: the pool takes over the caller's count.
    pool->addObject(this);
    return this;
}

std::string Object::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "<%s: %p>", className(), static_cast<const void*>(this));
    return buf;
}

WeakControl* Object::weakControl() {
    WeakControl* c = weak_.load(std::memory_order_acquire);
    if (c) return c;
    auto* fresh = new WeakControl(this);
    // When two threads race, the loser's failed exchange loads the winner's block into c, so both
    // return the same one.
    if (weak_.compare_exchange_strong(c, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return c;
}

Object* WeakControl::lock() {
    // Retain only while the count is still above zero.
    Object* o = object_.load(std::memory_order_acquire);
    if (!o) return nullptr;
    uint32_t n = o->refCount_.load(std::memory_order_relaxed);
    while (n != 0) {
        // A failed exchange reloads n, so the zero test is repeated on the fresh count.
        if (o->refCount_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return o;
    }
    return nullptr;
}

void WeakControl::releaseRef() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

namespace {
thread_local AutoreleasePool* tlsCurrentPool = nullptr;
}

AutoreleasePool::AutoreleasePool() : previous_(tlsCurrentPool) { tlsCurrentPool = this; }

AutoreleasePool::~AutoreleasePool() {
    // Drains while still current, so objects autoreleased by destructors land here and are
    // released too.
    drain();
    tlsCurrentPool = previous_;
}

void AutoreleasePool::addObject(Object* o) {
    if (held_ < kInPlace && more_.empty())
        inPlace_[held_++] = o;
    else
        more_.push_back(o);
}

void AutoreleasePool::drain() {
    // Releasing may autorelease more objects into this pool; keep going until
    // empty. Objects go in the order they were added.
    while (held_ > 0 || !more_.empty()) {
        // The batch is moved out first because a release may call addObject, which writes to these
        // same slots.
        Object* first[kInPlace];
        const size_t n = held_;
        std::copy(inPlace_, inPlace_ + n, first);
        held_ = 0;
        std::vector<Object*> rest;
        rest.swap(more_);
        for (size_t i = 0; i < n; ++i) first[i]->release();
        for (Object* o : rest) o->release();
    }
}

AutoreleasePool* AutoreleasePool::current() { return tlsCurrentPool; }

}  // namespace pf
