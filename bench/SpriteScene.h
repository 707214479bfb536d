// The benchmarks' sprite scene (SpriteMotion.h) in the engine: N moving 32 x 32
// sprites from one sheet in one batch node, on the game's canvas at content
// scale 2.
#pragma once

#include <vector>

#include "bench/SpriteMotion.h"
#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteBatchNode.h"
#include "engine/core/textures/CCTexture2D.h"

namespace bench {

// Projection, blending and client arrays as the director sets them, for the
// current context and a kWidth x kHeight framebuffer.
void setUpCanvas();

class SpriteScene {
public:
    explicit SpriteScene(int sprites);  // with a GL context current
    ~SpriteScene();
    // One frame's work: every sprite moves a step, then the framebuffer is
    // cleared and the batch node rewrites the dirty quads and draws them.
    void drawFrame();

private:
    pf::Ref<CCTexture2D> sheet_;
    pf::Ref<CCSpriteBatchNode> batch_;
    std::vector<CCSprite*> sprites_;
    std::vector<Mover> movers_;
};

}  // namespace bench
