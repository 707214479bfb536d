// Object managers: a game object that keeps other game objects in a V15List
// (newest first), passes its update and move passes on to them, and draws them
// under a node of its own. V15BatchNodeMgr draws them through one sprite batch
// node, so every managed draw node must be a sprite of its texture.
#pragma once

#include "framework/V15BaseObj.h"
#include "framework/V15List.h"

class CCSpriteBatchNode;
class CCTexture2D;

class V15BaseMgr : public V15BaseObj {
public:
    PF_CLASS(V15BaseMgr)

    // An empty list, a plain node to draw under, a position at (0, 0).
    V15BaseMgr();
    ~V15BaseMgr() override;

    // Prepends the object and adds its draw node under the manager's.
    void add(V15BaseObj* object);
    // Removes its draw node (with cleanup), then the object.
    void del(V15BaseObj* object);
    bool isIn(const V15BaseObj* object) const { return list_->isIn(object); }
    // Removes every draw node (with cleanup), then empties the list.
    virtual void removeAll();
    CCNode* getResList() const { return dObj_; }
    V15List* getList() const { return list_; }

    // update(dt) on the objects marked for update, newest first.
    void update(float dt) override;
    // move(dt) on the objects marked for move, then updateDrawPos on every one.
    void move(float dt) override;

protected:
    pf::Ref<V15List> list_;
};

class V15BatchNodeMgr : public V15BaseMgr {
public:
    PF_CLASS(V15BatchNodeMgr)

    // No draw node until initTexture().
    V15BatchNodeMgr();
    // The draw node becomes a batch node on the texture (capacity 10, grows as needed).
    bool initTexture(CCTexture2D* texture);
    void removeAll() override;
    CCSpriteBatchNode* getBatchNode() const;
};
