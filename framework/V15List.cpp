/*
 * Links objects through nodes from malloc, each owning one retain that deleteTmp gives back. cnt_
 * counts nodes made and freed rather than links, so a node from makeTmp has to be linked for
 * getNode's range check to match the chain.
 */
#include "framework/V15List.h"

#include <cstdlib>

V15List* V15List::makeList() { return pf::autoreleaseNew(new V15List()); }

tagInnerNode* V15List::makeTmp() {
    auto* node = static_cast<tagInnerNode*>(std::malloc(sizeof(tagInnerNode)));
    if (!node) return nullptr;
    // malloc runs no constructor, so both fields must be set here.
    node->obj = nullptr;
    node->next = nullptr;
    ++cnt_;
    return node;
}

void V15List::deleteTmp(tagInnerNode* node) {
    if (!node) return;
    // Lowered before the release, so code run by the object's destructor sees the new count.
    --cnt_;
    if (node->obj) node->obj->release();
    std::free(node);
}

void V15List::prepend(pf::Object* object) {
    if (!object) return;
    tagInnerNode* node = makeTmp();
    if (!node) return;
    node->obj = object->retain();
    node->next = head_;
    head_ = node;
}

void V15List::append(pf::Object* object) {
    if (!object) return;
    tagInnerNode* node = makeTmp();
    if (!node) return;
    node->obj = object->retain();
    if (!head_) {
        head_ = node;
        return;
    }
    // No tail is kept, so appending walks the whole chain.
    tagInnerNode* last = head_;
    while (last->next) last = last->next;
    last->next = node;
}

void V15List::unlink(tagInnerNode* node, tagInnerNode* previous) {
    if (previous)
        previous->next = node->next;
    else
        head_ = node->next;
    deleteTmp(node);
}

void V15List::remove(pf::Object* object) {
    tagInnerNode* previous = nullptr;
    for (tagInnerNode* n = head_; n; previous = n, n = n->next) {
        if (n->obj == object) {
            unlink(n, previous);
            // Leaves at once: n has been freed, and the loop step would read its next.
            return;
        }
    }
}

bool V15List::isIn(const pf::Object* object) const {
    for (tagInnerNode* n = head_; n; n = n->next)
        if (n->obj == object) return true;
    return false;
}

void V15List::removeAll() {
    // Releasing an object may run code that looks at the list: unlink first.
    while (tagInnerNode* n = head_) unlink(n, nullptr);
}

pf::Object* V15List::getNode(int index) const {
    if (index < 0 || index >= cnt_) return nullptr;
    tagInnerNode* n = head_;
    for (int i = 0; n && i < index; ++i) n = n->next;
    return n ? n->obj : nullptr;
}
