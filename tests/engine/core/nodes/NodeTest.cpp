#include "engine/core/nodes/CCNode.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/actions/CCAction.h"
#include "engine/core/actions/CCActionManager.h"
#include "engine/core/base/CCBlocksAdditions.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/base/ccMacros.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/nodes/CCCamera.h"
#include "engine/core/nodes/CCGridBase.h"
#include "engine/core/nodes/CCScene.h"
#include "platform/ui/Touch.h"
#include "tests/helpers/GLTest.h"
#include "tests/helpers/LogCapture.h"

namespace {

std::string gTrace;

void note(const std::string& s) {
    if (!gTrace.empty()) gTrace += ' ';
    gTrace += s;
}

// A node that writes what happens to it into gTrace: its name when drawn, and
// with `life` on its lifecycle calls.
struct Probe : CCNode {
    PF_CLASS(Probe)
    explicit Probe(std::string n, int32_t z = 0) : name(std::move(n)) {
        _setZOrder(z);
        ++alive;
    }
    ~Probe() override {
        --alive;
        if (visiting) ADD_FAILURE() << name << " destroyed during its own visit";
    }

    void visit() override {
        visiting = true;
        CCNode::visit();
        visiting = false;
    }
    void draw() override {
        note(name);
        if (onDraw) onDraw();
    }
    void onEnter() override {
        CCNode::onEnter();
        if (life) note(name + ".enter");
    }
    void onEnterTransitionDidFinish() override {
        CCNode::onEnterTransitionDidFinish();
        if (life) note(name + ".finish");
    }
    void onExit() override {
        if (life) note(name + ".exit");
        CCNode::onExit();
        if (onExitHook) onExitHook();
    }
    void cleanup() override {
        if (life) note(name + ".cleanup");
        CCNode::cleanup();
    }
    void update(float) override { note(name + ".update"); }
    void tick(float) { note(name + ".tick"); }

    using CCNode::isInverseDirty_;
    using CCNode::isTransformDirty_;
    using CCNode::isTransformGLDirty_;

    std::string name;
    bool life = false;
    bool visiting = false;
    std::function<void()> onDraw;
    std::function<void()> onExitHook;
    static inline int alive = 0;
};

Probe* probe(const std::string& name, int32_t z = 0) { return pf::autoreleased<Probe>(name, z); }

std::string names(const CCNode* node) {
    std::string s;
    if (!node->children()) return s;
    for (pf::Object* o : *node->children()) s += static_cast<Probe*>(o)->name;
    return s;
}

Probe* child(const CCNode* node, const std::string& name) {
    for (pf::Object* o : *node->children())
        if (static_cast<Probe*>(o)->name == name) return static_cast<Probe*>(o);
    return nullptr;
}

// An action that counts its steps and never finishes.
struct Counter : CCAction {
    PF_CLASS(Counter)
    void step(float) override { ++steps; }
    bool isDone() const override { return false; }
    int steps = 0;
};

// Resets the engine singletons that nodes talk to.
void resetEngine() {
    ccSetContentScaleFactor(1.0f);
    CCActionManager::purgeSharedManager();
    CCScheduler::purgeSharedScheduler();
}

class NodeTest : public testing::Test {
protected:
    void SetUp() override { gTrace.clear(); }
    void TearDown() override { resetEngine(); }
    static void tick(float dt = 0.1f) { CCScheduler::sharedScheduler()->tick(dt); }
};

// Visiting needs a current GL context.
class NodeVisitTest : public kl::GLTest {
protected:
    void SetUp() override {
        kl::GLTest::SetUp();
        gTrace.clear();
    }
    void TearDown() override {
        resetEngine();
        kl::GLTest::TearDown();
    }
};

// ---------------------------------------------------------------------------
// Child order and visit order

struct OrderCase {
    const char* what;
    std::vector<std::pair<const char*, int32_t>> adds;  // addChild(child, z) in this order
    std::function<void(Probe* parent)> edit;
    const char* order;  // children after the edit
    const char* visit;  // draw order, P being the parent
};

const OrderCase kOrders[] = {
    {"equal z keeps insertion order, negative z below the parent",
     {{"a", 0}, {"b", -1}, {"c", 0}, {"d", 2}, {"e", -1}},
     nullptr,
     "beacd",
     "b e P a c d"},
    {"no children", {}, nullptr, "", "P"},
    {"only negative", {{"a", -1}, {"b", -3}, {"c", -1}}, nullptr, "bac", "b a c P"},
    {"reorder to the same z moves to the end of its run",
     {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 1}},
     [](Probe* p) { p->reorderChild(child(p, "a"), 0); },
     "bcad",
     "P b c a d"},
    {"reorder below the parent",
     {{"a", 0}, {"b", 0}},
     [](Probe* p) { p->reorderChild(child(p, "b"), -2); },
     "ba",
     "b P a"},
    {"remove keeps the others in order",
     {{"a", -1}, {"b", 0}, {"c", 1}},
     [](Probe* p) { p->removeChild(child(p, "b"), true); },
     "ac",
     "a P c"},
    {"remove all", {{"a", -1}, {"b", 0}}, [](Probe* p) { p->removeAllChildrenWithCleanup(true); }, "", "P"},
    {"invisible child skips its subtree",
     {{"a", -1}, {"b", 0}},
     [](Probe* p) {
         child(p, "a")->setVisible(false);
         child(p, "b")->addChild(probe("x", -1));
     },
     "ab",
     "P x b"},
};

class VisitOrder : public NodeVisitTest, public testing::WithParamInterface<int> {};

TEST_P(VisitOrder, ChildrenSortedByZAndDrawnAroundTheParent) {
    const OrderCase& c = kOrders[GetParam()];
    SCOPED_TRACE(c.what);
    Probe* parent = probe("P");
    for (const auto& [name, z] : c.adds) parent->addChild(probe(name), z);
    if (c.edit) c.edit(parent);
    EXPECT_EQ(names(parent), c.order);
    if (parent->children()) {
        int32_t last = INT32_MIN;
        for (pf::Object* o : *parent->children()) {
            EXPECT_LE(last, static_cast<CCNode*>(o)->zOrder());
            last = static_cast<CCNode*>(o)->zOrder();
        }
    }
    parent->visit();
    EXPECT_EQ(gTrace, c.visit);
}

INSTANTIATE_TEST_SUITE_P(Table, VisitOrder, testing::Range(0, static_cast<int>(std::size(kOrders))));

// ---------------------------------------------------------------------------
// Removal and insertion while the tree is walked

struct TraversalCase {
    const char* what;
    // Called from b's draw, with the parent.
    std::function<void(Probe* parent)> duringDrawOfB;
    const char* drawn;
    const char* after;
};

const TraversalCase kTraversals[] = {
    {"b removes itself", [](Probe* p) { p->removeChild(child(p, "b"), true); }, "P a b c d", "acd"},
    {"b removes the next sibling", [](Probe* p) { p->removeChild(child(p, "c"), true); }, "P a b d", "abd"},
    {"b removes an earlier sibling", [](Probe* p) { p->removeChild(child(p, "a"), true); }, "P a b c d", "bcd"},
    {"b removes all siblings", [](Probe* p) { p->removeAllChildrenWithCleanup(true); }, "P a b", ""},
    {"b adds a sibling at the end", [](Probe* p) { p->addChild(probe("e"), 5); }, "P a b c d e", "abcde"},
    {"b moves itself to the end", [](Probe* p) { p->reorderChild(child(p, "b"), 5); }, "P a b", "acdb"},
    {"b moves a later sibling before itself", [](Probe* p) { p->reorderChild(child(p, "d"), 0); }, "P a b c", "adbc"},
};

class VisitWhileEditing : public NodeVisitTest, public testing::WithParamInterface<int> {};

TEST_P(VisitWhileEditing, WalkStaysOnTheChildren) {
    const TraversalCase& c = kTraversals[GetParam()];
    SCOPED_TRACE(c.what);
    Probe* parent = probe("P");
    for (const char* n : {"a", "b", "c", "d"}) {
        // Owned by the parent alone, so a removal during the walk frees it at once
        // unless the walk holds it.
        auto* node = new Probe(n, n[0] == 'a' ? 0 : 1);
        parent->addChild(node);
        node->release();
    }
    const int before = Probe::alive;
    child(parent, "b")->onDraw = [parent, &c] { c.duringDrawOfB(parent); };
    parent->visit();
    EXPECT_EQ(gTrace, c.drawn);
    EXPECT_EQ(names(parent), c.after);
    // The originals that left were freed once the walk let go of them; "e" lives in the pool.
    int kept = 0;
    for (char n : std::string(c.after)) kept += n != 'e';
    const int added = std::string(c.after).find('e') != std::string::npos ? 1 : 0;
    EXPECT_EQ(Probe::alive, before - (4 - kept) + added);
}

INSTANTIATE_TEST_SUITE_P(Table, VisitWhileEditing, testing::Range(0, static_cast<int>(std::size(kTraversals))));

TEST_F(NodeVisitTest, NodeRemovingItsParentDuringDrawFinishesTheVisit) {
    Probe* root = probe("R");
    auto* parent = new Probe("P");
    root->addChild(parent);
    parent->release();
    Probe* a = probe("a");
    parent->addChild(a);
    parent->addChild(probe("b"));
    a->onDraw = [parent] { parent->removeFromParentAndCleanup(true); };
    root->visit();
    EXPECT_EQ(gTrace, "R P a b");
    EXPECT_EQ(names(root), "");
}

TEST_F(NodeTest, LifecycleCallsMayEditTheChildren) {
    Probe* root = probe("R");
    for (const char* n : {"a", "b", "c"}) root->addChild(probe(n));
    for (pf::Object* o : *root->children()) static_cast<Probe*>(o)->life = true;
    root->onEnter();
    gTrace.clear();

    // a's exit removes c and adds d; the walk goes on with b and reaches d.
    child(root, "a")->onExitHook = [root] {
        root->removeChild(child(root, "c"), false);
        Probe* d = probe("d");
        d->life = true;
        root->addChild(d);
    };
    root->onExit();
    EXPECT_EQ(gTrace, "a.exit b.exit d.exit");
    EXPECT_EQ(names(root), "abd");
    for (pf::Object* o : *root->children()) EXPECT_FALSE(static_cast<CCNode*>(o)->isRunning());
}

TEST_F(NodeTest, RemoveAllChildrenWhileAChildAddsAnother) {
    Probe* root = probe("R");
    root->onEnter();
    Probe* a = probe("a");
    Probe* b = probe("b");
    root->addChild(a);
    root->addChild(b);
    a->life = b->life = true;
    a->onExitHook = [root] { root->addChild(probe("n")); };
    root->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(gTrace, "a.exit a.cleanup b.exit b.cleanup");
    EXPECT_EQ(names(root), "n");
    EXPECT_EQ(child(root, "n")->parent(), root);
    EXPECT_TRUE(child(root, "n")->isRunning());
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(b->parent(), nullptr);
}

// ---------------------------------------------------------------------------
// Tags, adding and refusals

TEST_F(NodeTest, AddChildVariantsSetZAndTag) {
    Probe* parent = probe("P");
    Probe* own = probe("a", 5);
    own->setTag(7);
    parent->addChild(own);
    EXPECT_EQ(own->zOrder(), 5);
    EXPECT_EQ(own->tag(), 7);

    Probe* withZ = probe("b", 3);
    withZ->setTag(8);
    parent->addChild(withZ, 1);
    EXPECT_EQ(withZ->zOrder(), 1);
    EXPECT_EQ(withZ->tag(), 8);

    Probe* both = probe("c", 3);
    both->setTag(8);
    parent->addChild(both, 9, 4);
    EXPECT_EQ(both->zOrder(), 9);
    EXPECT_EQ(both->tag(), 4);
    EXPECT_EQ(both->parent(), parent);
    EXPECT_EQ(names(parent), "bac");
    EXPECT_EQ(parent->children()->capacity(), 4u);
}

TEST_F(NodeTest, Tags) {
    Probe* parent = probe("P");
    EXPECT_EQ(parent->tag(), kCCNodeTagInvalid);
    EXPECT_EQ(parent->children(), nullptr);
    EXPECT_EQ(parent->getChildByTag(1), nullptr);
    parent->removeChildByTag(1, true);  // silent without children

    Probe* a = probe("a");
    Probe* b = probe("b");
    parent->addChild(a, 0, 3);
    parent->addChild(b, -1, 3);
    parent->addChild(probe("c"), 0, 4);
    EXPECT_EQ(parent->getChildByTag(3), b);  // the earlier in child order
    EXPECT_EQ(parent->getChildByTag(9), nullptr);
    parent->removeChildByTag(3, true);
    EXPECT_EQ(names(parent), "ac");
    parent->removeChildByTag(9, true);
    EXPECT_EQ(names(parent), "ac");

    char expected[64];
    std::snprintf(expected, sizeof expected, "<Probe = %08" PRIXPTR " | Tag = 3>", reinterpret_cast<uintptr_t>(a));
    EXPECT_EQ(a->description(), expected);
}

TEST_F(NodeTest, BadTreeEditsAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Probe* root, Probe* a, Probe* a1, Probe* other)> edit;
        bool logs;
    } cases[] = {
        {"adding a child of another parent", [](Probe*, Probe*, Probe* a1, Probe* other) { other->addChild(a1); },
         true},
        {"adding a node to its own child", [](Probe*, Probe* a, Probe* a1, Probe*) { a1->addChild(a); }, true},
        {"adding the root below itself", [](Probe* root, Probe*, Probe* a1, Probe*) { a1->addChild(root); }, true},
        {"adding a node to itself", [](Probe*, Probe*, Probe*, Probe* other) { other->addChild(other, 1, 2); }, true},
        {"adding null", [](Probe* root, Probe*, Probe*, Probe*) { root->addChild(nullptr); }, true},
        {"reordering a grandchild", [](Probe* root, Probe*, Probe* a1, Probe*) { root->reorderChild(a1, 3); }, true},
        {"reordering a stranger", [](Probe* root, Probe*, Probe*, Probe* other) { root->reorderChild(other, 3); },
         true},
        {"reordering null", [](Probe* root, Probe*, Probe*, Probe*) { root->reorderChild(nullptr, 3); }, true},
        {"removing a grandchild", [](Probe* root, Probe*, Probe* a1, Probe*) { root->removeChild(a1, true); }, false},
        {"removing null", [](Probe* root, Probe*, Probe*, Probe*) { root->removeChild(nullptr, true); }, false},
        {"removing a parentless node from its parent",
         [](Probe*, Probe*, Probe*, Probe* other) { other->removeFromParentAndCleanup(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Probe* root = probe("R");
        Probe* a = probe("a");
        Probe* a1 = probe("x");
        Probe* other = probe("o");
        root->addChild(a);
        a->addChild(a1, 2, 6);
        c.edit(root, a, a1, other);
        EXPECT_EQ(names(root), "a");
        EXPECT_EQ(names(a), "x");
        EXPECT_EQ(names(other), "");
        EXPECT_EQ(a->parent(), root);
        EXPECT_EQ(a1->parent(), a);
        EXPECT_EQ(a1->zOrder(), 2);
        EXPECT_EQ(a1->tag(), 6);
        EXPECT_EQ(root->parent(), nullptr);
        EXPECT_EQ(other->parent(), nullptr);
        EXPECT_EQ(log.lines.size(), c.logs ? 1u : 0u);
        if (c.logs && !log.lines.empty()) {
            EXPECT_EQ(log.lines[0].rfind("quillet: CCNode: ", 0), 0u) << log.lines[0];
        }
    }
}

TEST_F(NodeTest, MovingANodeToAnotherParent) {
    Probe* first = probe("F");
    Probe* second = probe("S");
    Probe* a = probe("a");
    first->addChild(a, 1, 2);
    a->removeFromParentAndCleanup(false);
    second->addChild(a);
    EXPECT_EQ(names(first), "");
    EXPECT_EQ(names(second), "a");
    EXPECT_EQ(a->zOrder(), 1);
    EXPECT_EQ(a->tag(), 2);
}

TEST_F(NodeTest, DestroyedParentOrphansItsChildren) {
    Probe* a = probe("a");
    {
        pf::Ref<Probe> parent = pf::make<Probe>("P");
        parent->addChild(a);
        EXPECT_EQ(a->retainCount(), 2u);
    }
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(a->retainCount(), 1u);
}

// ---------------------------------------------------------------------------
// Lifecycle, actions and schedules

TEST_F(NodeTest, EnterExitAndCleanupPropagate) {
    Probe* root = probe("R");
    Probe* a = probe("a");
    Probe* a1 = probe("a1");
    Probe* b = probe("b", -1);
    root->addChild(a);
    a->addChild(a1);
    root->addChild(b);
    for (Probe* p : {root, a, a1, b}) p->life = true;

    root->onEnter();
    EXPECT_EQ(gTrace, "b.enter a1.enter a.enter R.enter");
    for (Probe* p : {root, a, a1, b}) EXPECT_TRUE(p->isRunning()) << p->name;
    gTrace.clear();
    root->onEnterTransitionDidFinish();
    EXPECT_EQ(gTrace, "b.finish a1.finish a.finish R.finish");
    gTrace.clear();
    root->onExit();
    EXPECT_EQ(gTrace, "R.exit b.exit a.exit a1.exit");
    for (Probe* p : {root, a, a1, b}) EXPECT_FALSE(p->isRunning()) << p->name;
    gTrace.clear();
    root->cleanup();
    EXPECT_EQ(gTrace, "R.cleanup b.cleanup a.cleanup a1.cleanup");
}

TEST_F(NodeTest, ChildrenEnterWithTheirParent) {
    Probe* root = probe("R");
    Probe* early = probe("e");
    early->life = true;
    root->addChild(early);
    EXPECT_EQ(gTrace, "");  // the parent is not running

    root->onEnter();
    EXPECT_EQ(gTrace, "e.enter");
    gTrace.clear();
    root->onEnterTransitionDidFinish();
    EXPECT_EQ(gTrace, "e.finish");
    gTrace.clear();

    Probe* late = probe("l");
    late->life = true;
    root->addChild(late);
    EXPECT_EQ(gTrace, "l.enter l.finish");
    EXPECT_TRUE(late->isRunning());
    gTrace.clear();

    // Removal from a running parent: exit, and cleanup only when asked.
    root->removeChild(late, false);
    EXPECT_EQ(gTrace, "l.exit");
    gTrace.clear();
    root->removeChild(early, true);
    EXPECT_EQ(gTrace, "e.exit e.cleanup");
    EXPECT_EQ(early->parent(), nullptr);
}

TEST_F(NodeTest, ActionsAndSchedulesWaitForEnter) {
    Probe* node = probe("n");
    auto* counter = pf::autoreleased<Counter>();
    EXPECT_EQ(node->runAction(counter), counter);
    node->scheduleUpdate();
    node->schedule(schedule_selector(Probe::tick));
    tick();
    EXPECT_EQ(counter->steps, 0);
    EXPECT_EQ(gTrace, "");

    node->onEnter();
    tick();
    EXPECT_EQ(counter->steps, 1);
    EXPECT_EQ(gTrace, "n.update n.tick");

    // Paused together, resumed together.
    gTrace.clear();
    node->pauseSchedulerAndActions();
    tick();
    EXPECT_EQ(counter->steps, 1);
    EXPECT_EQ(gTrace, "");
    node->resumeSchedulerAndActions();
    tick();
    EXPECT_EQ(counter->steps, 2);
    EXPECT_EQ(gTrace, "n.update n.tick");

    gTrace.clear();
    node->onExit();
    tick();
    EXPECT_EQ(counter->steps, 2);
    EXPECT_EQ(gTrace, "");
    EXPECT_EQ(node->numberOfRunningActions(), 1u);
}

TEST_F(NodeTest, CleanupStopsTheWholeSubtree) {
    Probe* root = probe("R");
    Probe* a = probe("a");
    root->addChild(a);
    root->onEnter();
    for (Probe* p : {root, a}) {
        p->runAction(pf::autoreleased<Counter>());
        p->scheduleUpdate();
        p->schedule(schedule_selector(Probe::tick), 0.0f);
    }
    tick();
    EXPECT_EQ(gTrace, "R.update a.update R.tick a.tick");
    EXPECT_EQ(root->retainCount(), 4u);  // pool, action record, update entry, timer entry

    root->cleanup();
    gTrace.clear();
    tick();
    EXPECT_EQ(gTrace, "");
    for (Probe* p : {root, a}) EXPECT_EQ(p->numberOfRunningActions(), 0u);
    EXPECT_EQ(root->retainCount(), 1u);
    EXPECT_EQ(a->retainCount(), 2u);  // pool, parent
}

TEST_F(NodeTest, ActionCallsGoThroughTheManager) {
    Probe* node = probe("n");
    node->onEnter();
    auto* one = pf::autoreleased<Counter>();
    auto* two = pf::autoreleased<Counter>();
    one->setTag(1);
    two->setTag(2);
    node->runAction(one);
    node->runAction(two);
    EXPECT_EQ(node->getActionByTag(2), two);
    EXPECT_EQ(node->numberOfRunningActions(), 2u);
    node->stopActionByTag(1);
    EXPECT_EQ(node->getActionByTag(1), nullptr);
    node->stopAction(two);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    node->runAction(one);
    node->stopAllActions();
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
}

TEST_F(NodeTest, ScheduleWithIntervalAndUnschedule) {
    Probe* node = probe("n");
    node->onEnter();
    node->schedule(schedule_selector(Probe::tick), 0.25f);
    node->scheduleUpdateWithPriority(-5);
    for (int i = 0; i < 4; ++i) tick(0.1f);
    EXPECT_EQ(gTrace, "n.update n.update n.update n.update n.tick");
    gTrace.clear();
    node->unschedule(pf::SEL_SCHEDULE{});  // nothing
    node->unscheduleUpdate();
    node->unschedule(schedule_selector(Probe::tick));
    tick(1.0f);
    EXPECT_EQ(gTrace, "");

    node->scheduleUpdate();
    node->schedule(schedule_selector(Probe::tick));
    node->unscheduleAllSelectors();
    tick(1.0f);
    EXPECT_EQ(gTrace, "");
    EXPECT_EQ(node->retainCount(), 1u);
}

// ---------------------------------------------------------------------------
// Geometry and transforms

TEST_F(NodeTest, InitialValues) {
    Probe* n = probe("n");
    EXPECT_FALSE(n->isRunning());
    EXPECT_EQ(n->scaleX(), 1.0f);
    EXPECT_EQ(n->scaleY(), 1.0f);
    EXPECT_EQ(n->rotation(), 0.0f);
    EXPECT_EQ(n->position(), CGPointZero);
    EXPECT_EQ(n->anchorPoint(), CGPointZero);
    EXPECT_EQ(n->contentSize(), CGSizeZero);
    EXPECT_TRUE(n->isRelativeAnchorPoint());
    EXPECT_TRUE(n->visible());
    EXPECT_EQ(n->zOrder(), 0);
    EXPECT_EQ(n->grid(), nullptr);
    EXPECT_EQ(n->userData(), nullptr);
    EXPECT_TRUE(n->isTransformDirty_ && n->isInverseDirty_ && n->isTransformGLDirty_);
    CGAffineTransform t = n->nodeToParentTransform();
    EXPECT_TRUE(CGAffineTransformIsIdentity(t));
    int data = 0;
    n->setUserData(&data);
    EXPECT_EQ(n->userData(), &data);
}

TEST_F(NodeTest, SettersMarkTheCaches) {
    struct Case {
        const char* what;
        std::function<void(CCNode*)> set;
        bool marks;
    } cases[] = {
        {"position, even unchanged", [](CCNode* n) { n->setPosition(CGPointMake(3, 4)); }, true},
        {"anchor point unchanged", [](CCNode* n) { n->setAnchorPoint(CGPointMake(0.5f, 0.5f)); }, false},
        {"anchor point changed", [](CCNode* n) { n->setAnchorPoint(CGPointMake(0.5f, 0.25f)); }, true},
        {"content size unchanged", [](CCNode* n) { n->setContentSize(CGSizeMake(10, 20)); }, false},
        {"content size changed", [](CCNode* n) { n->setContentSize(CGSizeMake(10, 21)); }, true},
        {"pixel content size unchanged", [](CCNode* n) { n->setContentSizeInPixels(CGSizeMake(10, 20)); }, false},
        {"rotation", [](CCNode* n) { n->setRotation(0); }, true},
        {"scale", [](CCNode* n) { n->setScale(1); }, true},
        {"skew", [](CCNode* n) { n->setSkewY(0); }, true},
        {"relative anchor", [](CCNode* n) { n->setIsRelativeAnchorPoint(true); }, true},
        {"vertex z", [](CCNode* n) { n->setVertexZ(5); }, false},
        {"visible", [](CCNode* n) { n->setVisible(false); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe* n = probe("n");
        n->setPosition(CGPointMake(3, 4));
        n->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        n->setContentSize(CGSizeMake(10, 20));
        n->nodeToParentTransform();
        n->parentToNodeTransform();
        n->isTransformGLDirty_ = false;
        c.set(n);
        EXPECT_EQ(n->isTransformDirty_, c.marks);
        EXPECT_EQ(n->isInverseDirty_, c.marks);
        EXPECT_EQ(n->isTransformGLDirty_, c.marks);
    }
}

TEST_F(NodeTest, PointsAndPixelsAtScale2) {
    ccSetContentScaleFactor(2.0f);
    Probe* n = probe("n");
    n->setPosition(CGPointMake(10, 20));
    EXPECT_EQ(n->positionInPixels(), CGPointMake(20, 40));
    n->setPositionInPixels(CGPointMake(7, 9));
    EXPECT_EQ(n->position(), CGPointMake(3.5f, 4.5f));
    n->setVertexZ(1);
    EXPECT_EQ(n->vertexZ(), 2.0f);
    n->setContentSize(CGSizeMake(40, 20));
    EXPECT_EQ(n->contentSizeInPixels(), CGSizeMake(80, 40));
    n->setAnchorPoint(CGPointMake(0.5f, 0.25f));
    EXPECT_EQ(n->anchorPointInPixels(), CGPointMake(40, 10));
    n->setContentSizeInPixels(CGSizeMake(8, 4));
    EXPECT_EQ(n->contentSize(), CGSizeMake(4, 2));
    EXPECT_EQ(n->anchorPointInPixels(), CGPointMake(4, 1));
    n->setScaleX(2);
    n->setScaleY(3);
    EXPECT_EQ(n->scale(), 2.0f);
}

void expectRect(const CGRect& got, const CGRect& want) {
    EXPECT_NEAR(got.origin.x, want.origin.x, 1e-3f);
    EXPECT_NEAR(got.origin.y, want.origin.y, 1e-3f);
    EXPECT_NEAR(got.size.width, want.size.width, 1e-3f);
    EXPECT_NEAR(got.size.height, want.size.height, 1e-3f);
}

struct BoxCase {
    const char* what;
    float factor;
    bool relative;
    float rotation;
    float scale;
    CGRect box;
    CGRect boxInPixels;
};

// Position (100, 50), content size (40, 20), anchor point (0.5, 0.5).
const BoxCase kBoxes[] = {
    {"relative", 1, true, 0, 1, {{80, 40}, {40, 20}}, {{80, 40}, {40, 20}}},
    {"origin at the position", 1, false, 0, 1, {{100, 50}, {40, 20}}, {{100, 50}, {40, 20}}},
    {"relative at scale 2", 2, true, 0, 1, {{80, 40}, {40, 20}}, {{160, 80}, {80, 40}}},
    {"origin at the position at scale 2", 2, false, 0, 1, {{100, 50}, {40, 20}}, {{200, 100}, {80, 40}}},
    {"turned a quarter about the anchor", 1, true, 90, 1, {{90, 30}, {20, 40}}, {{90, 30}, {20, 40}}},
    {"turned a quarter at scale 2", 2, true, 90, 1, {{90, 30}, {20, 40}}, {{180, 60}, {40, 80}}},
    {"scaled about the anchor", 1, true, 0, 2, {{60, 30}, {80, 40}}, {{60, 30}, {80, 40}}},
    {"scaled about the anchor, origin placed", 2, false, 0, 0.5f, {{110, 55}, {20, 10}}, {{220, 110}, {40, 20}}},
};

class BoundingBox : public NodeTest, public testing::WithParamInterface<int> {};

TEST_P(BoundingBox, InPointsAndPixels) {
    const BoxCase& c = kBoxes[GetParam()];
    SCOPED_TRACE(c.what);
    ccSetContentScaleFactor(c.factor);
    Probe* n = probe("n");
    n->setPosition(CGPointMake(100, 50));
    n->setContentSize(CGSizeMake(40, 20));
    n->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    n->setIsRelativeAnchorPoint(c.relative);
    n->setRotation(c.rotation);
    n->setScale(c.scale);
    expectRect(n->boundingBox(), c.box);
    expectRect(n->boundingBoxInPixels(), c.boxInPixels);
}

INSTANTIATE_TEST_SUITE_P(Table, BoundingBox, testing::Range(0, static_cast<int>(std::size(kBoxes))));

void expectPoint(CGPoint got, CGPoint want) {
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
}

TEST_F(NodeTest, TransformSteps) {
    Probe* n = probe("n");
    n->setRotation(90);  // clockwise
    expectPoint(CGPointApplyAffineTransform(CGPointMake(1, 0), n->nodeToParentTransform()), CGPointMake(0, -1));
    n->setRotation(0);
    n->setSkewX(45);
    expectPoint(CGPointApplyAffineTransform(CGPointMake(0, 1), n->nodeToParentTransform()), CGPointMake(1, 1));
    n->setSkewX(0);
    n->setSkewY(45);
    expectPoint(CGPointApplyAffineTransform(CGPointMake(1, 0), n->nodeToParentTransform()), CGPointMake(1, 1));
    // Skew applies after scale and before rotation, all about the anchor point.
    n->setSkewY(0);
    n->setContentSize(CGSizeMake(10, 10));
    n->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    n->setScaleX(2);
    n->setPosition(CGPointMake(100, 100));
    expectPoint(CGPointApplyAffineTransform(CGPointMake(5, 5), n->nodeToParentTransform()), CGPointMake(100, 100));
    expectPoint(CGPointApplyAffineTransform(CGPointMake(10, 5), n->nodeToParentTransform()), CGPointMake(110, 100));
    n->setRotation(90);
    expectPoint(CGPointApplyAffineTransform(CGPointMake(10, 5), n->nodeToParentTransform()), CGPointMake(100, 90));
    expectPoint(CGPointApplyAffineTransform(CGPointMake(100, 90), n->parentToNodeTransform()), CGPointMake(10, 5));
}

TEST_F(NodeTest, ConversionsBetweenSpaces) {
    for (float factor : {1.0f, 2.0f}) {
        SCOPED_TRACE(factor);
        ccSetContentScaleFactor(factor);
        Probe* root = probe("R");
        Probe* parent = probe("P");
        Probe* n = probe("n");
        root->addChild(parent);
        parent->addChild(n);
        root->setPosition(CGPointMake(5, 5));
        parent->setPosition(CGPointMake(100, 50));
        parent->setRotation(90);
        n->setPosition(CGPointMake(10, 0));
        n->setScale(2);
        n->setContentSize(CGSizeMake(4, 6));
        n->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        n->setIsRelativeAnchorPoint(false);

        // n's point (1, 1): x2 about its anchor (2, 3) -> (0, -1), placed at (10, 0) ->
        // (10, -1); parent turns it clockwise -> (-1, -10), at (100, 50) -> (99, 40); root +5.
        expectPoint(n->convertToWorldSpace(CGPointMake(1, 1)), CGPointMake(104, 45));
        expectPoint(n->convertToNodeSpace(CGPointMake(104, 45)), CGPointMake(1, 1));
        expectPoint(n->convertToWorldSpaceAR(CGPointMake(-1, -2)), CGPointMake(104, 45));
        expectPoint(n->convertToNodeSpaceAR(CGPointMake(104, 45)), CGPointMake(-1, -2));
        CGAffineTransform round = CGAffineTransformConcat(n->nodeToWorldTransform(), n->worldToNodeTransform());
        EXPECT_NEAR(round.a, 1, 1e-5f);
        EXPECT_NEAR(round.tx, 0, 1e-3f);
        resetEngine();
    }
}

// ---------------------------------------------------------------------------
// Camera

TEST_F(NodeTest, CameraKeepsEyeAndCentreInPixels) {
    Probe* n = probe("n");
    CCCamera* cam = n->camera();
    EXPECT_EQ(n->camera(), cam);  // created once
    float x, y, z;
    cam->eyeX(&x, &y, &z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, CCCamera::getZEye());
    EXPECT_EQ(CCCamera::getZEye(), 1.1920929e-07f);
    EXPECT_FALSE(cam->dirty());

    ccSetContentScaleFactor(2.0f);
    cam->setEyeX(1, 2, 3);
    EXPECT_TRUE(cam->dirty());
    cam->setCenterX(4, 5, 6);
    cam->setUpX(0, 0, 1);
    cam->eyeX(&x, &y, &z);
    EXPECT_EQ(CGPointMake(x, y), CGPointMake(1, 2));
    EXPECT_EQ(z, 3.0f);
    ccSetContentScaleFactor(1.0f);
    cam->eyeX(&x, &y, &z);  // stored in pixels
    EXPECT_EQ(CGPointMake(x, y), CGPointMake(2, 4));
    cam->centerX(&x, &y, &z);
    EXPECT_EQ(z, 12.0f);
    cam->upX(&x, &y, &z);
    EXPECT_EQ(z, 1.0f);
    EXPECT_NE(cam->description().find(" | center = (8.00,10.00,12.00)>"), std::string::npos) << cam->description();

    cam->restore();
    EXPECT_FALSE(cam->dirty());
    cam->centerX(&x, &y, &z);
    EXPECT_EQ(x + y + z, 0.0f);
}

void modelView(float m[16]) { glGetFloatv(GL_MODELVIEW_MATRIX, m); }

TEST_F(NodeVisitTest, CameraMovesTheNodeOnlyWhenDirty) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    Probe* n = probe("n");
    n->setContentSize(CGSizeMake(10, 10));
    n->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    n->setIsRelativeAnchorPoint(false);
    n->camera();
    float m[16];
    n->transform();
    modelView(m);
    EXPECT_FLOAT_EQ(m[12], 0.0f);  // an unchanged camera does nothing

    glLoadIdentity();
    n->camera()->setEyeX(3, 0, 1);  // looking along -z from x = 3 moves the node left
    n->camera()->setCenterX(3, 0, 0);
    n->transform();
    modelView(m);
    EXPECT_NEAR(m[12], -3.0f, 1e-4f);
    EXPECT_NEAR(m[14], -1.0f, 1e-4f);
}

// ---------------------------------------------------------------------------
// Grid hook

struct Grid : CCGridBase {
    PF_CLASS(Grid)
    void beforeDraw() override { note("before"); }
    void afterDraw(CCNode* target) override { note("after:" + static_cast<Probe*>(target)->name); }
    void blit() override {}
    void turn(bool on) { active_ = on; }
};

TEST_F(NodeVisitTest, ActiveGridWrapsTheSubtree) {
    Probe* root = probe("R");
    Probe* n = probe("n");
    root->addChild(n);
    n->addChild(probe("c"));
    pf::Ref<Grid> grid = pf::make<Grid>();
    n->setGrid(grid);
    EXPECT_EQ(grid->retainCount(), 2u);
    root->visit();
    EXPECT_EQ(gTrace, "R n c");  // inactive: not used

    gTrace.clear();
    grid->turn(true);
    // The draw switches the grid off: the visit still closes what it opened.
    n->onDraw = [&] { grid->turn(false); };
    root->visit();
    EXPECT_EQ(gTrace, "R before n c after:n");

    n->setGrid(nullptr);
    EXPECT_EQ(grid->retainCount(), 1u);
}

TEST_F(NodeTest, BaseGridBlitIsAbstract) {
    struct Bare : CCGridBase {};
    pf::Ref<Bare> bare = pf::make<Bare>();
    LogCapture log;
    EXPECT_THROW(bare->blit(), std::logic_error);
    EXPECT_TRUE(log.contains("quillet: GridBase: Abstract class needs implementation"));
}

// ---------------------------------------------------------------------------
// Scene

TEST_F(NodeVisitTest, SceneFillsTheWindow) {
    ASSERT_EQ(CCDirector::sharedDirector()->runningScene(), nullptr);
    EAGLView* view = EAGLView::viewWithFrame(CGRectMake(0, 0, 480, 320));
    ASSERT_NE(view, nullptr);
    CCDirector::sharedDirector()->setOpenGLView(view);
    CCScene* scene = CCScene::node();
    EXPECT_EQ(scene->contentSize(), CGSizeMake(480, 320));
    EXPECT_EQ(scene->anchorPoint(), CGPointMake(0.5f, 0.5f));
    EXPECT_EQ(scene->anchorPointInPixels(), CGPointMake(240, 160));
    EXPECT_FALSE(scene->isRelativeAnchorPoint());
    EXPECT_FALSE(scene->isTransitionScene());
    scene->setPosition(CGPointMake(10, 20));
    expectRect(scene->boundingBox(), CGRectMake(10, 20, 480, 320));

    // Touches arrive in the view's coordinates, y down.
    Probe* n = probe("n");
    n->setPosition(CGPointMake(10, 100));
    n->setContentSize(CGSizeMake(20, 20));
    n->setAnchorPoint(CGPointMake(0.5f, 0.5f));
    pf::Ref<pf::Touch> touch = pf::make<pf::Touch>(view, nullptr, CGPointMake(30, 20), 0.0);
    expectPoint(n->convertTouchToNodeSpace(touch), CGPointMake(30, 210));
    expectPoint(n->convertTouchToNodeSpaceAR(touch), CGPointMake(20, 200));
    expectPoint(n->convertToWindowSpace(CGPointMake(30, 210)), CGPointMake(30, 20));
    CCDirector::purgeSharedDirector();
}

TEST_F(NodeTest, BlocksServeAsSelectorTargets) {
    std::string seen;
    CCBlock* plain = CCBlock::blockWithCallback([&] { seen += "plain "; });
    CCBlock* withSender =
        CCBlock::blockWithSenderCallback([&](pf::Object* sender) { seen += static_cast<Probe*>(sender)->name; });
    pf::SEL_CallFunc call = callfunc_selector(CCBlock::ccCallbackBlock);
    pf::SEL_CallFuncO callWithSender = callfuncO_selector(CCBlock::ccCallbackBlockWithSender);
    pf::Object* target = plain;
    (target->*call.fn)();
    target = withSender;
    (target->*callWithSender.fn)(probe("item"));
    EXPECT_EQ(seen, "plain item");
}

}  // namespace
