// Debug drawing of collision boxes and lines straight into the current frame,
// meant to be called from a node's draw step. Points and rectangles are in
// points; lines are drawn with the current GL colour.
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

class V15BaseObj;
class V15BasePos;
class V15Camera;

class V15DebugUtil : public pf::Object {
public:
    PF_CLASS(V15DebugUtil)

    // An instance made on first use; it carries nothing.
    static V15DebugUtil* sharedClass();
    static void purgeSharedClass();

    // Opaque drawing colour; only the low 8 bits of each component count.
    static void setColor(int red, int green, int blue);
    // Opaque white.
    static void setDefaultColor();

    static void drawLine(CGPoint from, CGPoint dest);
    // Corner 0 (x, y), 1 (x + w, y), 2 (x + w, y + h), 3 (x, y + h); any other index gives corner 0.
    static CGPoint getRectPoint(const CGRect& rect, int index);
    // The outline: corners 0-1, 1-2, 2-3, 3-0.
    static void drawRect(const CGRect& rect);
    // Horizontal segments from (x, y + i) to (x + width, y + i) for i in [0, height).
    static void drawFillRect(float x, float y, int width, int height);
    // The position's collision box placed at the position. Nothing for no position.
    static void drawRectPos(const V15BasePos* pos);
    // The same box moved by minus the camera's x and y (no camera: not moved).
    static void drawRectPos(const V15BasePos* pos, const V15Camera* camera);
    static void drawRectObj(const V15BaseObj* obj, const V15Camera* camera);
};
