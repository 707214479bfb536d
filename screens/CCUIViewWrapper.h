// Puts a platform view into the node tree: while the node has a parent the
// view sits in the window that holds the GL view, and every change of the
// node's place, turn, scale or anchor recomputes the view's transform from the
// node and its ancestors, so that the view follows the node on screen.
// Visibility, opacity and content size pass on to the view.
#pragma once

#include "engine/core/sprites/CCSprite.h"
#include "platform/ui/View.h"

class CCUIViewWrapper : public CCSprite {
public:
    PF_CLASS(CCUIViewWrapper)
    static CCUIViewWrapper* wrapperForUIView(pf::View* view);
    bool initForUIView(pf::View* view);
    ~CCUIViewWrapper() override;

    pf::View* uiItem() const { return uiItem_; }
    void setUiItem(pf::View* view) { uiItem_ = view; }

    void setParent(CCNode* parent) override;
    void setPosition(CGPoint position) override;
    void setRotation(float rotation) override;
    void setScale(float scale) override;
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    void setAnchorPoint(CGPoint point) override;
    void setVisible(bool visible) override;
    void setOpacity(uint8_t opacity) override;
    void setContentSize(CGSize size) override;

    // The view's transform: from its own points (origin at the top left of the
    // node's content box, y down) to the window's, through the node and all
    // its ancestors.
    void updateUIViewTransform();
    // Each frame follows the ancestors' moves too.
    void visit() override;

private:
    pf::Ref<pf::View> uiItem_;
};
