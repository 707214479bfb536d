/*
 * Keeps a list of observers and calls the matching ones for each posted notification, on the
 * posting thread. Adding and removing change the list under the mutex, while a post copies the
 * list under it and makes the calls unlocked, so observers may add, remove or post from within a
 * call. A removed flag on each observer carries removals over to copies already taken. Observers
 * whose target or sender has died are found during a post and erased after it.
 */
#include "platform/foundation/NotificationCenter.h"

#include <atomic>

namespace pf {

struct NotificationCenter::Observer {
    uint64_t token = 0;
    // Target-selector observers: the target (weak) and its address for removal.
    Weak<Object> target;
    // Non-null marks the target form of observer. It is only compared, not dereferenced, so it may
    // outlive the object.
    const Object* targetKey = nullptr;
    SEL_CallFuncO selector;
    std::function<void(Notification*)> block;
    std::string name;  // empty: every name
    // Sender filter (weak) and its address; nullptr: every sender.
    Weak<Object> sender;
    const Object* senderKey = nullptr;
    // Atomic because removeIf sets it under the mutex while a running post reads it without.
    std::atomic<bool> removed{false};

    // Whether it matches the post; false (and dead set) when its target or
    // sender filter is gone.
    bool matches(const Notification* n, bool& dead) const {
        // The key tells "had a target that died" from "never had one"; by the weak reference alone
        // a block observer would look dead.
        if (targetKey && !target.get()) {
            dead = true;
            return false;
        }
        if (senderKey && !sender.get()) {
            dead = true;
            return false;
        }
        if (!name.empty() && name != n->name()) return false;
        return !senderKey || senderKey == n->object();
    }
};

Notification* Notification::notificationWithName(std::string_view name, Object* object, Dictionary* userInfo) {
    return autoreleased<Notification>(name, object, userInfo);
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // lives for the whole process
    return *center;
}

void NotificationCenter::add(ObserverPtr observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Target observers use up a token too, though their caller isn't given it.
    observer->token = nextToken_++;
    observers_.push_back(std::move(observer));
}

void NotificationCenter::addObserver(Object* target, SEL_CallFuncO selector, std::string_view name, Object* object) {
    if (!target || !selector) return;
    auto o = std::make_shared<Observer>();
    o->target = target;
    o->targetKey = target;
    o->selector = selector;
    o->name = std::string(name);
    if (object) {
        o->sender = object;
        o->senderKey = object;
    }
    add(std::move(o));
}

ObserverToken NotificationCenter::addObserver(std::string_view name, Object* object,
                                              std::function<void(Notification*)> block) {
    // 0 means nothing was registered; real tokens start at 1, and removeObserver ignores 0.
    if (!block) return 0;
    auto o = std::make_shared<Observer>();
    o->block = std::move(block);
    o->name = std::string(name);
    if (object) {
        o->sender = object;
        o->senderKey = object;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    o->token = nextToken_++;
    // Copied rather than moved, since the token is read from o for the return.
    observers_.push_back(o);
    return o->token;
}

template <class Pred>
void NotificationCenter::removeIf(Pred pred) {
    // Declared before the lock, so it is destroyed after the unlock: a block's captures may run
    // destructors that call back into the center, which would deadlock on the held mutex.
    std::vector<ObserverPtr> gone;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    auto keep = observers_.begin();
    // Kept observers slide down over the removed ones, which preserves the order in which they are
    // called.
    for (auto& o : observers_) {
        if (pred(*o)) {
            o->removed.store(true, std::memory_order_release);
            gone.push_back(std::move(o));
        } else {
            *keep++ = std::move(o);
        }
    }
    observers_.erase(keep, observers_.end());
}

void NotificationCenter::removeObserver(Object* target) {
    if (!target) return;
    removeIf([target](const Observer& o) { return o.targetKey == target; });
}

void NotificationCenter::removeObserver(Object* target, std::string_view name, Object* object) {
    if (!target) return;
    removeIf([&](const Observer& o) {
        // A registration for every name has an empty name and so is not removed by a specific one;
        // likewise one without a sender stays when a sender is given.
        return o.targetKey == target && (name.empty() || o.name == name) && (!object || o.senderKey == object);
    });
}

void NotificationCenter::removeObserver(ObserverToken token) {
    if (!token) return;
    removeIf([token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::postNotification(Notification* notification) {
    if (!notification) return;
    Ref<Notification> keep(notification);
    std::vector<ObserverPtr> snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        snapshot = observers_;
    }
    bool anyDead = false;
    for (auto& o : snapshot) {
        // Checked right before each call, so a removal made by an earlier observer in this post
        // takes effect.
        if (o->removed.load(std::memory_order_acquire)) continue;
        bool dead = false;
        if (!o->matches(notification, dead)) {
            anyDead = anyDead || dead;
            continue;
        }
        if (o->targetKey) {
            // The strong reference keeps the target alive through the call; it may also have died
            // since matches looked, hence the second test.
            Ref<Object> target = o->target.lock();
            if (!target) continue;
            (target.get()->*o->selector.fn)(notification);
        } else {
            o->block(notification);
        }
    }
    if (anyDead) {
        // Tests the whole list afresh, since more observers may have died during the calls.
        removeIf(
            [](const Observer& o) { return (o.targetKey && !o.target.get()) || (o.senderKey && !o.sender.get()); });
    }
}

void NotificationCenter::postNotification(std::string_view name, Object* object, Dictionary* userInfo) {
    Ref<Notification> n = make<Notification>(name, object, userInfo);
    postNotification(n.get());
}

size_t NotificationCenter::observerCount() const {
    // Observers with a dead target or sender still count until a post erases them.
    std::lock_guard<std::mutex> lock(mutex_);
    return observers_.size();
}

}  // namespace pf
