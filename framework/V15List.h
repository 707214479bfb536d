// A singly linked list of retained objects with constant-time insertion at the
// head. Walks start at head() and follow next, so they see the newest first:
//
//   for (tagInnerNode* n = list->head(); n && n->obj; n = n->next) ...
//
// A removed node is freed at once: the node a walk stands on must not be
// removed during that step.
#pragma once

#include "platform/foundation/Object.h"

struct tagInnerNode {
    pf::Object* obj;  // retained by the list
    tagInnerNode* next;
};

class V15List : public pf::Object {
public:
    PF_CLASS(V15List)
    using Node = tagInnerNode;

    V15List() = default;
    ~V15List() override { removeAll(); }
    static V15List* makeList();

    tagInnerNode* head() const { return head_; }
    void setHead(tagInnerNode* node) { head_ = node; }
    int count() const { return cnt_; }

    // Retains the object and links it at the head. Null is refused.
    void prepend(pf::Object* object);
    // Retains the object and links it after the last node. Null is refused.
    void append(pf::Object* object);
    // Unlinks the first node from the head holding this very object.
    void remove(pf::Object* object);
    bool isIn(const pf::Object* object) const;
    void removeAll();
    // The object at that position from the head; nullptr outside 0..count-1.
    pf::Object* getNode(int index) const;

    // A new unlinked node, counted; nullptr (and the count unchanged) when the
    // allocation fails.
    tagInnerNode* makeTmp();
    // Uncounts the node, releases its object and frees it.
    void deleteTmp(tagInnerNode* node);

private:
    void unlink(tagInnerNode* node, tagInnerNode* previous);

    tagInnerNode* head_ = nullptr;
    int cnt_ = 0;
};
