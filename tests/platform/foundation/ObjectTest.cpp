#include "platform/foundation/Object.h"

#include <gtest/gtest.h>

#include "tests/helpers/CountedObject.h"

namespace {

using Probe = kl::CountedObject;

TEST(Object, AutoreleasedObjectLivesUntilPoolDrains) {
    std::atomic<int> deaths{0};
    {
        pf::AutoreleasePool pool;
        Probe* p = pf::autoreleased<Probe>(&deaths);
        EXPECT_EQ(p->retainCount(), 1u);
        EXPECT_EQ(deaths, 0);
        pool.drain();
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(Object, RetainedAutoreleasedObjectSurvivesDrain) {
    std::atomic<int> deaths{0};
    pf::Ref<Probe> keep;
    {
        pf::AutoreleasePool pool;
        keep = pf::autoreleased<Probe>(&deaths);
        EXPECT_EQ(keep->retainCount(), 2u);
    }
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(keep->retainCount(), 1u);
    keep = nullptr;
    EXPECT_EQ(deaths, 1);
}

TEST(Object, NestedPoolsDrainOnlyTheirOwnObjects) {
    std::atomic<int> deaths{0};
    pf::AutoreleasePool outer;
    pf::autoreleased<Probe>(&deaths);
    {
        pf::AutoreleasePool inner;
        pf::autoreleased<Probe>(&deaths);
    }
    EXPECT_EQ(deaths, 1);
    outer.drain();
    EXPECT_EQ(deaths, 2);
}

TEST(Object, RefSemantics) {
    std::atomic<int> deaths{0};
    pf::Ref<Probe> a = pf::make<Probe>(&deaths);
    EXPECT_EQ(a->retainCount(), 1u);
    pf::Ref<Probe> b = a;
    EXPECT_EQ(a->retainCount(), 2u);
    b = b;  // self-assignment keeps the object
    EXPECT_EQ(a->retainCount(), 2u);
    pf::Ref<pf::Object> base = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a->retainCount(), 2u);
    base.reset();
    a.reset();
    EXPECT_EQ(deaths, 1);
}

TEST(Object, WeakReferenceClearsWhenObjectDies) {
    std::atomic<int> deaths{0};
    pf::Ref<Probe> a = pf::make<Probe>(&deaths);
    pf::Weak<Probe> w = a.get();
    pf::Weak<Probe> w2 = w;
    EXPECT_EQ(w.get(), a.get());
    EXPECT_EQ(w.lock()->retainCount(), 2u);
    a.reset();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(w.get(), nullptr);
    EXPECT_FALSE(w2.lock());
}

}  // namespace
