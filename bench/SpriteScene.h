// The benchmarks' sprite scene: N moving 32 x 32 sprites from one 512 x 512
// sheet (64 coloured discs) in one batch node, on the game's canvas of 480 x 320
// points at content scale 2 (960 x 640 pixels).
#pragma once

#include <vector>

#include "engine/core/sprites/CCSprite.h"
#include "engine/core/sprites/CCSpriteBatchNode.h"
#include "engine/core/textures/CCTexture2D.h"

namespace bench {

constexpr int kWidth = 960;
constexpr int kHeight = 640;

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
    struct Mover {
        CCSprite* sprite;
        float x, y, vx, vy;
    };
    pf::Ref<CCTexture2D> sheet_;
    pf::Ref<CCSpriteBatchNode> batch_;
    std::vector<Mover> movers_;
};

}  // namespace bench
