// The process-wide instance behind a class's shared accessor (`sharedX()`):
// made on first use, kept until purged. Never destroyed at exit, so no other
// global's destruction can reach a freed instance.
//
//   pf::SharedInstance<CCTextureCache> gSharedCCTextureCache;
//   CCTextureCache* CCTextureCache::sharedTextureCache() { return gSharedCCTextureCache.get(); }
//   void CCTextureCache::purgeSharedTextureCache() { gSharedCCTextureCache.purge(); }
#pragma once

#include <atomic>
#include <mutex>

#include "platform/foundation/Object.h"

namespace pf {

template <class T>
class SharedInstance {
public:
    constexpr SharedInstance() = default;
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    // The instance, made with `new T()` on first use.
    T* get() {
        return get([] { return new T(); });
    }
    // The instance, made by `make` on first use (it answers a new object, count 1;
    // it must not reach this accessor).
    // Creation is serialised; once made, reading it takes no lock.
    template <class Make>
    T* get(Make&& make) {
        if (T* p = instance_.load(std::memory_order_acquire)) return p;
        std::lock_guard<std::mutex> lock(mutex_);
        T* p = instance_.load(std::memory_order_relaxed);
        if (!p) {
            p = make();
            instance_.store(p, std::memory_order_release);
        }
        return p;
    }
    // The instance, or nullptr when none is made.
    T* peek() const { return instance_.load(std::memory_order_acquire); }
    // Releases the instance. It is unset before it goes, so code run by its
    // destructor sees none (and a call to get() there makes a new one).
    void purge() {
        T* old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            old = instance_.exchange(nullptr, std::memory_order_acq_rel);
        }
        if (old) old->release();
    }

private:
    std::mutex mutex_;
    std::atomic<T*> instance_{nullptr};
};

}  // namespace pf
