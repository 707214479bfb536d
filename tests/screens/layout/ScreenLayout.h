// What a player reads on a screen, checked on the running scene: every text
// (the words drawn into the art's frames, and the label nodes) stays on the
// screen and on the plate it is written on, no two texts overlap and no art of
// the same screen is drawn over them. The words in the frames and the shapes
// around them come from the art's sources (assets/atlases), as the bundle
// draws them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CCNode;

namespace kl {

// One line per fault of the texts under `root` (the running scene when null).
std::vector<std::string> screenLayoutProblems(CCNode* root = nullptr);

// Success when screenLayoutProblems finds nothing, else a failure listing them.
testing::AssertionResult looksTidy(CCNode* root = nullptr);

// A text shown: its words (lines joined by spaces), the frame of the art it is
// drawn in ("" for a label node), its ink and the plate it is written on in
// that frame (empty when none), in screen points from the top left.
struct ShownText {
    std::string text;
    std::string frame;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float plateX0 = 0, plateY0 = 0, plateX1 = 0, plateY1 = 0;
};

// The texts shown under `root`: for tests that look for one.
std::vector<ShownText> screenTexts(CCNode* root = nullptr);

}  // namespace kl
