// Notifications: named broadcasts delivered synchronously, on the posting
// thread, to every matching observer.
//
// Observers are a target with a SEL_CallFuncO selector (called with the
// Notification) or a callable identified by a token. Targets are held weakly:
// an observer whose target is gone is skipped and dropped. An empty name
// observes every name; a nullptr object observes every sender.
//
// During a post, observers added are first called by the next post, and
// observers removed are not called any more, even later in the same post.
#pragma once

#include "platform/foundation/Selector.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

class Notification : public Object {
public:
    PF_CLASS(Notification)
    Notification(std::string_view name, Object* object, Dictionary* userInfo)
        : name_(name), object_(object), userInfo_(userInfo) {}
    static Notification* notificationWithName(std::string_view name, Object* object = nullptr,
                                              Dictionary* userInfo = nullptr);

    const std::string& name() const { return name_; }
    Object* object() const { return object_.get(); }
    Dictionary* userInfo() const { return userInfo_.get(); }

private:
    std::string name_;
    Ref<Object> object_;
    Ref<Dictionary> userInfo_;
};

using ObserverToken = uint64_t;

class NotificationCenter {
public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // (target->*selector.fn)(notification) for each matching post.
    void addObserver(Object* target, SEL_CallFuncO selector, std::string_view name, Object* object = nullptr);
    ObserverToken addObserver(std::string_view name, Object* object, std::function<void(Notification*)> block);

    // Every registration of the target.
    void removeObserver(Object* target);
    // The target's registrations for that name (all names when empty) and
    // sender (any sender when nullptr).
    void removeObserver(Object* target, std::string_view name, Object* object = nullptr);
    void removeObserver(ObserverToken token);

    void postNotification(Notification* notification);
    void postNotification(std::string_view name, Object* object = nullptr, Dictionary* userInfo = nullptr);

    size_t observerCount() const;

private:
    struct Observer;
    using ObserverPtr = std::shared_ptr<Observer>;
    void add(ObserverPtr observer);
    template <class Pred>
    void removeIf(Pred pred);

    mutable std::mutex mutex_;
    std::vector<ObserverPtr> observers_;
    uint64_t nextToken_ = 1;
};

}  // namespace pf
