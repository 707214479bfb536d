/*
 * Draws one line from a local vertex array, scaling points to pixels: with a factor of 2, (10, 20)
 * becomes (20, 40).
 */
#include "engine/core/base/ccDrawingPrimitives.h"

#include "platform/gles/GL.h"

#include "engine/core/base/ccMacros.h"

void ccDrawSegment(CGPoint origin, CGPoint destination) {
    const float scale = ccContentScaleFactor();
    const GLfloat vertices[4] = {origin.x * scale, origin.y * scale, destination.x * scale, destination.y * scale};
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // GL reads the array during glDrawArrays, so it must live until then.
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glDrawArrays(GL_LINES, 0, 2);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
}
