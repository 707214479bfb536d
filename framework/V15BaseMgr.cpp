/*
 * Keeps a list of game objects in step with the children of one draw node, so adding or deleting
 * an object changes both. The update and move passes walk the list from its head, and flags on the
 * objects decide who takes part. In the batch variant initTexture() has to come before add(),
 * because draw nodes are attached only while the manager has a node of its own.
 */
#include "framework/V15BaseMgr.h"

#include "engine/core/nodes/CCNode.h"
#include "engine/core/sprites/CCSpriteBatchNode.h"

V15BaseMgr::V15BaseMgr() : list_(pf::make<V15List>()) {
    dObj_ = CCNode::node();
    pos_ = pf::make<V15BasePos>();
}

V15BaseMgr::~V15BaseMgr() {
    if (dObj_) dObj_->removeAllChildrenWithCleanup(true);
    list_->removeAll();
}

void V15BaseMgr::add(V15BaseObj* object) {
    if (!object) return;
    list_->prepend(object);
    if (dObj_ && object->dObj()) dObj_->addChild(object->dObj());
}

void V15BaseMgr::del(V15BaseObj* object) {
    if (!object) return;
    // The list may hold the last reference, so this one keeps the object valid until both removals
    // are done.
    pf::Ref<V15BaseObj> keep(object);
    if (dObj_ && object->dObj()) dObj_->removeChild(object->dObj(), true);
    list_->remove(object);
}

void V15BaseMgr::removeAll() {
    if (dObj_) dObj_->removeAllChildrenWithCleanup(true);
    list_->removeAll();
}

void V15BaseMgr::update(float dt) {
    for (tagInnerNode* n = list_->head(); n && n->obj; n = n->next) {
        auto* object = static_cast<V15BaseObj*>(n->obj);
        if (object->isUpdate()) object->update(dt);
    }
}

void V15BaseMgr::move(float dt) {
    for (tagInnerNode* n = list_->head(); n && n->obj; n = n->next) {
        auto* object = static_cast<V15BaseObj*>(n->obj);
        if (object->isMove()) object->move(dt);
        // Runs even with the move flag off, so a position changed elsewhere still reaches the draw
        // node.
        object->updateDrawPos();
    }
}

V15BatchNodeMgr::V15BatchNodeMgr() { dObj_ = nullptr; }

bool V15BatchNodeMgr::initTexture(CCTexture2D* texture) {
    CCSpriteBatchNode* batch = CCSpriteBatchNode::batchNodeWithTexture(texture, 10);
    if (!batch) return false;
    dObj_ = batch;
    return true;
}

void V15BatchNodeMgr::removeAll() { V15BaseMgr::removeAll(); }

CCSpriteBatchNode* V15BatchNodeMgr::getBatchNode() const { return static_cast<CCSpriteBatchNode*>(dObj_.get()); }
