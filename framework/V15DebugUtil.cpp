/*
 * Draws debug boxes out of single line segments. An object is reduced to its position, the
 * position to an absolute box, and the box to corner pairs that end in drawLine(). Colour is GL
 * state kept apart from the drawing, so a colour set here applies to later segments until
 * something changes it.
 */
#include "framework/V15DebugUtil.h"

#include "engine/core/base/ccDrawingPrimitives.h"
#include "framework/V15BaseObj.h"
#include "framework/V15BasePos.h"
#include "framework/V15Camera.h"
#include "platform/foundation/Shared.h"
#include "platform/gles/GL.h"

namespace {

pf::SharedInstance<V15DebugUtil> gSharedV15DebugUtil;

// Values outside 0 to 255 wrap instead of clamping: 256 gives 0, 300 gives 44 and -1 gives 255.
GLubyte lowByte(int v) { return static_cast<GLubyte>(v & 0xff); }

}  // namespace

V15DebugUtil* V15DebugUtil::sharedClass() {
    return gSharedV15DebugUtil.get([] { return new V15DebugUtil(); });
}

void V15DebugUtil::purgeSharedClass() { gSharedV15DebugUtil.purge(); }

void V15DebugUtil::setColor(int red, int green, int blue) {
    glColor4ub(lowByte(red), lowByte(green), lowByte(blue), 255);
}

void V15DebugUtil::setDefaultColor() { glColor4ub(255, 255, 255, 255); }

void V15DebugUtil::drawLine(CGPoint from, CGPoint dest) { ccDrawSegment(from, dest); }

CGPoint V15DebugUtil::getRectPoint(const CGRect& rect, int index) {
    const CGPoint& o = rect.origin;
    const CGSize& s = rect.size;
    switch (index) {
        case 1: return CGPointMake(o.x + s.width, o.y);
        case 2: return CGPointMake(o.x + s.width, o.y + s.height);
        case 3: return CGPointMake(o.x, o.y + s.height);
        default: return o;
    }
}

void V15DebugUtil::drawRect(const CGRect& rect) {
    // The modulo closes the outline by joining corner 3 back to corner 0.
    for (int i = 0; i < 4; ++i) drawLine(getRectPoint(rect, i), getRectPoint(rect, (i + 1) % 4));
}

void V15DebugUtil::drawFillRect(float x, float y, int width, int height) {
    // Rows are one point apart: height 3 at y 10 draws at 10, 11 and 12. A height of 0 or less
    // draws nothing.
    for (int i = 0; i < height; ++i) {
        const float row = y + static_cast<float>(i);
        drawLine(CGPointMake(x, row), CGPointMake(x + static_cast<float>(width), row));
    }
}

void V15DebugUtil::drawRectPos(const V15BasePos* pos) { drawRectPos(pos, nullptr); }

void V15DebugUtil::drawRectPos(const V15BasePos* pos, const V15Camera* camera) {
    if (!pos) return;
    // Works on a copy, so the stored box stays relative to its position. A box origin of -5 at
    // position 100 with the camera at 30 is drawn from x 65.
    CGRect box = pos->rect();
    box.origin.x += pos->pos().x - (camera ? camera->x() : 0);
    box.origin.y += pos->pos().y - (camera ? camera->y() : 0);
    drawRect(box);
}

void V15DebugUtil::drawRectObj(const V15BaseObj* obj, const V15Camera* camera) {
    // An object without a position is passed on as null, which drawRectPos() ignores.
    if (obj) drawRectPos(obj->pos(), camera);
}
