// The reference-counted object model shared by every layer.
//
// An object is born with a retain count of 1, owned by whoever created it.
// `retain()` adds an owner, `release()` removes one and deletes the object at 0,
// `autorelease()` hands the caller's ownership to the innermost autorelease pool
// of the current thread, which releases it when drained.
//
//   Ref<T>      an owning pointer: retains on copy/assign, releases on reset.
//   Weak<T>     a zeroing weak pointer: reads null once the object is gone.
//   T*          a plain, non-owning reference ("not retained").
//
// Convenience constructors follow one pattern:
//   static T* create(args)      -> autoreleased object (nullptr when init fails),
//                                  written with pf::createWith<T>(init)
//   pf::make<T>(args)           -> Ref<T> owning a new object
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pf {

class WeakControl;

// The value class an object is (or derives from), so that code handling any
// value can switch on it rather than try casts one after another.
enum class ValueKind : uint8_t { Other, Null, Number, String, Data, Array, Dictionary };

class Object {
public:
    Object() = default;
    Object(const Object& other) : valueKind_(other.valueKind_) {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object();

    Object* retain() {
        refCount_.fetch_add(1, std::memory_order_relaxed);
        return this;
    }
    // As retain(), for the maker of an object that no other thread can reach
    // yet (a reader building a tree): a plain increment.
    Object* retainUnshared() {
        refCount_.store(refCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return this;
    }
    void release() {
        // The sole owner of an object nobody watches weakly: no other thread can
        // reach it, so it goes without an atomic write.
        if (refCount_.load(std::memory_order_acquire) == 1 && !weak_.load(std::memory_order_acquire)) {
            delete this;
            return;
        }
        releaseShared();
    }
    Object* autorelease();
    uint32_t retainCount() const { return refCount_.load(std::memory_order_relaxed); }
    ValueKind valueKind() const { return valueKind_; }

    // Value semantics used by containers. The default is identity.
    virtual bool isEqual(const Object* other) const { return this == other; }
    virtual size_t hash() const { return std::hash<const void*>()(this); }
    virtual std::string description() const;
    // Name of the dynamic class, used by logs and keyed archives.
    virtual const char* className() const { return "Object"; }
    // Returns a new object (retain count 1, owned by the caller) or, for
    // immutable values, this object retained. nullptr when not copyable.
    virtual Object* copy() const { return nullptr; }

    // Internal: the weak-reference control block, created on first use.
    WeakControl* weakControl();

protected:
    // For the value classes.
    explicit Object(ValueKind kind) : valueKind_(kind) {}

private:
    friend class WeakControl;
    void releaseShared();
    std::atomic<uint32_t> refCount_{1};
    ValueKind valueKind_ = ValueKind::Other;
    std::atomic<WeakControl*> weak_{nullptr};
};

// Shared by Weak<T> pointers; it outlives the object and is cleared when the
// object is destroyed.
class WeakControl {
public:
    explicit WeakControl(Object* o) : object_(o) {}
    Object* lock();  // the object retained, or nullptr when it is gone
    Object* peek() const { return object_.load(std::memory_order_acquire); }
    void addRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void releaseRef();

private:
    friend class Object;
    std::atomic<Object*> object_;
    std::atomic<uint32_t> refs_{1};  // one held by the object itself
};

// Owning pointer. Ref<T> r(p) retains p; Ref<T>::adopt(p) takes over one
// existing retain (for objects just created with new).
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : p_(p) {
        if (p_) p_->retain();
    }
    Ref(const Ref& o) : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : Ref(o.get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& o) noexcept : p_(o.detach()) {}
    ~Ref() {
        if (p_) p_->release();
    }

    Ref& operator=(const Ref& o) {
        reset(o.p_);
        return *this;
    }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            T* old = p_;
            p_ = o.p_;
            o.p_ = nullptr;
            if (old) old->release();
        }
        return *this;
    }
    Ref& operator=(T* p) {
        reset(p);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref& operator=(const Ref<U>& o) {
        reset(o.get());
        return *this;
    }

    static Ref adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }
    // Retains the new object before releasing the old one, so self-assignment is safe.
    void reset(T* p = nullptr) {
        if (p) p->retain();
        T* old = p_;
        p_ = p;
        if (old) old->release();
    }
    // Gives up ownership without releasing.
    T* detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    operator T*() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> make(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// A new object handed to the current autorelease pool.
template <class T, class... Args>
T* autoreleased(Args&&... args) {
    T* p = new T(std::forward<Args>(args)...);
    p->autorelease();
    return p;
}

// Hands an object created with new (count 1) to the pool; passes nullptr through.
template <class T>
T* autoreleaseNew(T* p) {
    if (p) p->autorelease();
    return p;
}

// Allocates a T, runs `init` on it and answers it autoreleased, or nullptr (the
// object released) when `init` answers false:
//   return pf::createWith<CCMenu>([&](CCMenu* m) { return m->initWithItems(items); });
template <class T, class Init>
T* createWith(Init&& init) {
    T* p = new T();
    if (!init(p)) {
        p->release();
        return nullptr;
    }
    p->autorelease();
    return p;
}

template <class T>
class Weak {
public:
    Weak() = default;
    Weak(T* p) { assign(p); }
    Weak(const Weak& o) : ctl_(o.ctl_) {
        if (ctl_) ctl_->addRef();
    }
    ~Weak() {
        if (ctl_) ctl_->releaseRef();
    }
    Weak& operator=(const Weak& o) {
        if (this != &o) {
            if (o.ctl_) o.ctl_->addRef();
            if (ctl_) ctl_->releaseRef();
            ctl_ = o.ctl_;
        }
        return *this;
    }
    Weak& operator=(T* p) {
        assign(p);
        return *this;
    }
    // A retained reference, or an empty Ref when the object is gone.
    Ref<T> lock() const {
        if (!ctl_) return {};
        return Ref<T>::adopt(static_cast<T*>(ctl_->lock()));
    }
    // The raw pointer without retaining (main-thread use only).
    T* get() const { return ctl_ ? static_cast<T*>(ctl_->peek()) : nullptr; }
    explicit operator bool() const { return get() != nullptr; }

private:
    void assign(T* p) {
        WeakControl* c = p ? p->weakControl() : nullptr;
        if (c) c->addRef();
        if (ctl_) ctl_->releaseRef();
        ctl_ = c;
    }
    WeakControl* ctl_ = nullptr;
};

// A stack of autorelease pools per thread. Constructing one pushes it,
// destroying it drains and pops it.
class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    void addObject(Object* o);
    // Releases every object added so far; the pool stays in place.
    void drain();
    size_t count() const { return held_ + more_.size(); }

    // The innermost pool of this thread, or nullptr.
    static AutoreleasePool* current();

private:
    // The usual few objects of a pool stay in place; more go to more_.
    static constexpr size_t kInPlace = 8;
    Object* inPlace_[kInPlace];
    size_t held_ = 0;
    std::vector<Object*> more_;
    AutoreleasePool* previous_;
};

// Dynamic cast helper that tolerates nullptr.
template <class T, class U>
T* cast(U* p) {
    return dynamic_cast<T*>(p);
}

}  // namespace pf

// Declares className() for a subclass.
#define PF_CLASS(Name) \
    const char* className() const override { return #Name; }
