// The GL state the engine's nodes draw in, set up without a director: for tests
// and benchmarks that draw nodes into a framebuffer of their own.
#pragma once

#include "platform/gles/GL.h"

namespace kl {

// Viewport and orthographic projection in pixels over width x height (y up),
// identity model-view, no depth test, 2D texturing, blending (ONE,
// ONE_MINUS_SRC_ALPHA) and the vertex, colour and texture-coordinate arrays.
inline void setUpPixelCanvas(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0, static_cast<float>(width), 0, static_cast<float>(height), -1024, 1024);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

}  // namespace kl
