// The grid-effect hook of a node. A node holding an active grid renders its
// subtree through it: visit() calls beforeDraw() right after pushing its matrix
// and afterDraw(node) after the subtree, before popping.
//
// This base keeps the active flag and the projection switching; the concrete
// grids add the render target (their beforeDraw starts rendering into their
// texture after the base's, their afterDraw ends it before calling the base's)
// and the mesh drawn by blit().
#pragma once

#include "platform/foundation/Object.h"

class CCNode;

class CCGridBase : public pf::Object {
public:
    PF_CLASS(CCGridBase)

    bool active() const { return active_; }
    // Deactivating also re-applies the director's current projection, undoing
    // the grid's own projection changes.
    virtual void setActive(bool active);

    // The grid's 2D projection (set2DProjection).
    virtual void beforeDraw();
    // The 3D projection and the landscape transform again; when the node's camera
    // is dirty, the camera about the node's pixel anchor point; then blit().
    virtual void afterDraw(CCNode* target);
    // Draws the grid. Abstract: the base logs "GridBase: Abstract class needs
    // implementation" and throws std::logic_error.
    virtual void blit();

    // Identity model-view, a window-sized viewport and an orthographic projection
    // of the window in pixels (near -1024, far 1024).
    virtual void set2DProjection();
    // The director's 3D projection over the display size in pixels.
    virtual void set3DProjection();
    // The rotation of the director's device orientation about the display centre.
    virtual void applyLandscape();

protected:
    CCGridBase() = default;

    bool active_ = false;
};
