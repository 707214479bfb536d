// The retaining list and the object managers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteBatchNode.h"
#include "engine/core/textures/CCTexture2D.h"
#include "engine/core/textures/CCTextureCache.h"
#include "framework/V15BaseMgr.h"
#include "framework/V15List.h"
#include "platform/foundation/Value.h"
#include "tests/framework/FrameworkFixtures.h"

namespace {

// Collects the objects from head to tail as borrowed pointers, stopping at the end or at a node
// that holds no object.
std::vector<pf::Object*> walk(V15List* list) {
    std::vector<pf::Object*> out;
    for (V15List::Node* n = list->head(); n && n->obj; n = n->next) out.push_back(n->obj);
    return out;
}

// Three prepends leave c, b, a, and prepending null adds no node, so the count stays 3. getNode
// counts from the head and gives null for an index outside 0 to 2.
TEST(List, PrependWalksNewestFirst) {
    pf::Ref<V15List> list = pf::make<V15List>();
    pf::Ref<pf::Object> a = pf::make<pf::Object>(), b = pf::make<pf::Object>(), c = pf::make<pf::Object>();
    list->prepend(a);
    list->prepend(b);
    list->prepend(c);
    list->prepend(nullptr);
    EXPECT_EQ(walk(list), (std::vector<pf::Object*>{c, b, a}));
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->getNode(0), c.get());
    EXPECT_EQ(list->getNode(2), a.get());
    EXPECT_EQ(list->getNode(3), nullptr);
    EXPECT_EQ(list->getNode(-1), nullptr);

    pf::Ref<pf::Object> d = pf::make<pf::Object>();
    // Append goes to the far end, and the list takes one reference: d has one from its Ref and one
    // from the list, so 2.
    list->append(d);
    EXPECT_EQ(walk(list).back(), d.get());
    EXPECT_TRUE(list->isIn(d));
    EXPECT_EQ(d->retainCount(), 2u);

    // With no tail to follow, the appended object has to become the head.
    pf::Ref<V15List> empty = pf::make<V15List>();
    empty->append(a);
    EXPECT_EQ(walk(empty), (std::vector<pf::Object*>{a}));
}

// An object may be in the list more than once, and each node holds its own reference: one Ref and
// two nodes give a count of 3. Removing it takes out a single node, so the count drops by one and
// the other entry stays.
TEST(List, RemovalTakesTheNodeNearestTheHeadAndReleasesOnce) {
    pf::Ref<V15List> list = pf::make<V15List>();
    pf::Ref<pf::Object> a = pf::make<pf::Object>(), b = pf::make<pf::Object>();
    pf::Ref<pf::Object> stranger = pf::make<pf::Object>();
    list->prepend(a);
    list->prepend(b);
    list->prepend(a);  // a b a
    EXPECT_EQ(a->retainCount(), 3u);
    list->remove(a);
    EXPECT_EQ(walk(list), (std::vector<pf::Object*>{b, a}));
    EXPECT_EQ(a->retainCount(), 2u);
    EXPECT_EQ(list->count(), 2);
    // Removing an object that isn't in the list changes nothing.
    list->remove(stranger);
    list->remove(a);  // the tail
    EXPECT_EQ(walk(list), (std::vector<pf::Object*>{b}));
    EXPECT_FALSE(list->isIn(a));

    // Emptying must clear the head as well as release the objects; the list is then used again
    // below to show that it still works.
    list->prepend(a);
    list->removeAll();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->head(), nullptr);
    EXPECT_EQ(a->retainCount(), 1u);
    EXPECT_EQ(b->retainCount(), 1u);

    list->prepend(a);
    list = nullptr;  // the list releases what it holds when it goes
    EXPECT_EQ(a->retainCount(), 1u);
}

// Counts its passes.
class Counter : public V15BaseObj {
public:
    // Records the pass by name, so that a test can check both which objects were reached and in
    // what order.
    void update(float dt) override { log->push_back(name + ".update"); }
    // Shifts x by dt, which lets a test see from the position whether the move pass ran.
    void move(float dt) override {
        log->push_back(name + ".move");
        pos()->addPosX(dt);
    }
    std::string name;
    // Borrowed, and written to without a check, so it must be set before the first pass and
    // outlive the object.
    std::vector<std::string>* log = nullptr;
};

// Makes an object with both a draw node and a position, since move() changes the position and the
// manager carries it over to the node.
Counter* counter(const std::string& name, std::vector<std::string>* log) {
    Counter* c = V15BaseObj::makeBaseObj<Counter>();
    c->name = name;
    c->log = log;
    c->setDObj(CCNode::node());
    c->setPos(V15BasePos::makeBasePos(10, 20));
    return c;
}

// The newest object goes first, so full passes would run c, b, a. With b left out of updating and
// c out of moving, the log holds c and a, then b and a.
TEST(BaseMgr, PassesRespectTheFlagsAndDrawNodesFollow) {
    std::vector<std::string> log;
    pf::Ref<V15BaseMgr> mgr = pf::make<V15BaseMgr>();
    EXPECT_EQ(mgr->pos()->pos(), CGPointZero);
    Counter* a = counter("a", &log);
    Counter* b = counter("b", &log);
    Counter* c = counter("c", &log);
    mgr->add(a);
    mgr->add(b);
    mgr->add(c);
    b->setIsUpdate(false);
    c->setIsMove(false);
    // Adding an object also hangs its draw node under the manager's own node, which deletion has
    // to undo.
    EXPECT_EQ(mgr->getResList()->children()->count(), 3u);
    EXPECT_EQ(a->dObj()->parent(), mgr->getResList());

    mgr->update(0.5f);
    mgr->move(1);
    EXPECT_EQ(log, (std::vector<std::string>{"c.update", "a.update", "b.move", "a.move"}));
    // Moved by 1 from x = 10, and the draw node has followed.
    EXPECT_EQ(a->dObj()->position(), CGPointMake(11, 20));
    EXPECT_EQ(c->dObj()->position(), CGPointMake(10, 20));  // placed though not moved

    mgr->del(b);
    EXPECT_FALSE(mgr->isIn(b));
    EXPECT_EQ(mgr->getList()->count(), 2);
    EXPECT_EQ(mgr->getResList()->children()->count(), 2u);
    mgr->removeAll();
    EXPECT_EQ(mgr->getList()->count(), 0);
    EXPECT_EQ(mgr->getResList()->children()->count(), 0u);
}

class BatchMgr : public klfw::FrameworkGLTest {
protected:
    // Built before SetUp and destroyed after TearDown, so the folder is there for as long as the
    // caches are in use.
    klfw::TempBundle bundle;
};

TEST_F(BatchMgr, SpritesOfTheTextureDrawThroughOneBatchNode) {
    klfw::writeAtlas(bundle.path(), "items", {"i.png"});
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage("items.png");
    ASSERT_NE(texture, nullptr);
    pf::Ref<V15BatchNodeMgr> mgr = pf::make<V15BatchNodeMgr>();
    // There is no batch node until a texture is given, so initTexture must come before the first
    // add.
    EXPECT_EQ(mgr->getBatchNode(), nullptr);
    ASSERT_TRUE(mgr->initTexture(texture));
    ASSERT_NE(mgr->getBatchNode(), nullptr);
    EXPECT_EQ(mgr->getBatchNode()->texture(), texture);
    for (int i = 0; i < 12; ++i) {  // beyond the initial capacity
        V15SpriteObj* o = V15BaseObj::makeBaseObj<V15SpriteObj>();
        // A cocos2d batch node only takes sprites of its own texture, so the sprites share the one
        // passed to initTexture.
        o->setDObj(CCSprite::spriteWithTexture(texture, CGRectMake(0, 0, 2, 2)));
        mgr->add(o);
    }
    EXPECT_EQ(mgr->getBatchNode()->children()->count(), 12u);
    auto* first = static_cast<CCSprite*>(mgr->getBatchNode()->children()->objectAtIndex(0));
    // The sprite is drawn by the batch node and not by itself.
    EXPECT_TRUE(first->usesBatchNode());
    mgr->removeAll();
    EXPECT_EQ(mgr->getList()->count(), 0);
    EXPECT_EQ(mgr->getBatchNode()->children()->count(), 0u);
}

}  // namespace
