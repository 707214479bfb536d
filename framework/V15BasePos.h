// A position in design-canvas points with a collision box relative to it.
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

class V15BasePos : public pf::Object {
public:
    PF_CLASS(V15BasePos)

    // All zero.
    V15BasePos() = default;
    V15BasePos(float x, float y) { setPosX(x, y); }
    static V15BasePos* makeBasePos();
    static V15BasePos* makeBasePos(float x, float y);

    // The collision box, relative to the position.
    CGRect rect() const { return rect_; }
    void setRect(const CGRect& rect) { rect_ = rect; }
    CGPoint pos() const { return pos_; }
    void setPos(CGPoint pos) { pos_ = pos; }
    float z() const { return z_; }
    void setZ(float z) { z_ = z; }

    void setPosX(float x) { pos_.x = x; }
    void setPosY(float y) { pos_.y = y; }
    void setPosX(float x, float y) { pos_ = {x, y}; }
    void addPosX(float dx) { pos_.x += dx; }
    void addPosY(float dy) { pos_.y += dy; }
    // The box height.
    void setHeight(float height) { rect_.size.height = height; }

    // Turns a box of negative width or height into the same area with positive sizes.
    void convertPositiveSize();
    // Whether the point lies in the placed box; left and bottom edges are inside,
    // right and top edges outside.
    bool isIn(CGPoint point) const;
    // Whether the two placed boxes overlap. A box touching this one's left or
    // bottom edge from outside does not collide; one touching its right or top edge does.
    bool isCollision(const V15BasePos* other) const;
    static bool isCollision(const V15BasePos* a, const V15BasePos* b) { return a && a->isCollision(b); }

private:
    CGRect rect_{};
    CGPoint pos_{};
    float z_ = 0;
};
