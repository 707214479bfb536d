#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace pf;

namespace {

struct Listener : Object {
    PF_CLASS(Listener)
    std::vector<std::string> heard;
    NotificationCenter* center = nullptr;
    Listener* victim = nullptr;  // removed by this listener when it hears a post

    void onNote(Object* sender) {
        auto* n = static_cast<Notification*>(sender);
        heard.push_back(n->name());
        if (victim) center->removeObserver(victim);
    }
    void removeSelf(Object*) {
        heard.push_back("self");
        center->removeObserver(this);
    }
};

TEST(NotificationCenter, DeliversToMatchingObservers) {
    NotificationCenter center;
    auto any = make<Listener>();
    auto named = make<Listener>();
    auto fromSender = make<Listener>();
    Ref<String> sender = make<String>("sender");
    center.addObserver(any, callfuncO_selector(Listener::onNote), "");
    center.addObserver(named, callfuncO_selector(Listener::onNote), "Ping");
    center.addObserver(fromSender, callfuncO_selector(Listener::onNote), "", sender);

    int seen = 0;
    Object* seenObject = nullptr;
    Dictionary* seenInfo = nullptr;
    ObserverToken token = center.addObserver("Ping", nullptr, [&](Notification* n) {
        ++seen;
        seenObject = n->object();
        seenInfo = n->userInfo();
    });
    auto* info = Dictionary::create();
    info->setObject(Number::numberWithInt(1), "k");
    center.postNotification("Ping", sender, info);
    center.postNotification("Pong");
    EXPECT_EQ(any->heard, (std::vector<std::string>{"Ping", "Pong"}));
    EXPECT_EQ(named->heard, (std::vector<std::string>{"Ping"}));
    EXPECT_EQ(fromSender->heard, (std::vector<std::string>{"Ping"}));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(seenObject, sender.get());
    EXPECT_EQ(seenInfo, info);

    center.removeObserver(token);
    center.removeObserver(named, "Pong");  // not a name it observes: kept
    center.postNotification("Ping");
    EXPECT_EQ(named->heard.size(), 2u);
    center.removeObserver(named, "Ping");
    center.postNotification("Ping");
    EXPECT_EQ(named->heard.size(), 2u);
    EXPECT_EQ(any->heard.size(), 4u);
    EXPECT_EQ(seen, 1);  // its token was removed
    center.removeObserver(any);
    center.removeObserver(named);
    center.removeObserver(fromSender);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, ObserversRemovedDuringAPostAreNotCalled) {
    NotificationCenter center;
    auto remover = make<Listener>();
    auto victim = make<Listener>();
    auto self = make<Listener>();
    remover->center = self->center = &center;
    remover->victim = victim;
    center.addObserver(self, callfuncO_selector(Listener::removeSelf), "Go");
    center.addObserver(remover, callfuncO_selector(Listener::onNote), "Go");
    center.addObserver(victim, callfuncO_selector(Listener::onNote), "Go");
    int late = 0;
    center.addObserver("Go", nullptr, [&](Notification*) {
        // Added during the post: first called by the next one.
        center.addObserver("Go", nullptr, [&](Notification*) { ++late; });
    });

    center.postNotification("Go");
    EXPECT_EQ(self->heard, (std::vector<std::string>{"self"}));
    EXPECT_EQ(remover->heard.size(), 1u);
    EXPECT_TRUE(victim->heard.empty());
    EXPECT_EQ(late, 0);
    center.postNotification("Go");
    EXPECT_EQ(self->heard.size(), 1u);
    EXPECT_EQ(late, 1);
}

TEST(NotificationCenter, DeadTargetsAreSkippedAndDropped) {
    NotificationCenter center;
    {
        auto gone = make<Listener>();
        center.addObserver(gone, callfuncO_selector(Listener::onNote), "Ping");
    }
    auto alive = make<Listener>();
    center.addObserver(alive, callfuncO_selector(Listener::onNote), "Ping");
    center.postNotification("Ping");
    EXPECT_EQ(alive->heard.size(), 1u);
    EXPECT_EQ(center.observerCount(), 1u);
    center.removeObserver(alive);
}

}  // namespace
