/*
 * Draws integers as rows of one-digit labels and runs a drifting fade on a label. Each maker pairs
 * a font record with a parent node and passes both to drawNumber, which walks a drawing point
 * through the digits; drawDigit places one label there and returns how far the point moves next.
 * Collection numbers go into nodes the object holds, the others into a node the caller passes.
 * Labels are added and none are removed, so a caller that shows a new value in the same node must
 * clear the old digits first.
 */
#include "framework/NumberFontMaker.h"

#include <string>

#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/labels/CCLabelAtlas.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Util.h"

namespace {

enum class Direction { Leftwards, Rightwards };

// A digit strip with its layout rules. The sign of the advances has to agree with the direction:
// negative for Leftwards, positive for Rightwards, because drawNumber simply adds them to x.
struct Font {
    const char* charMap;
    uint32_t width, height;            // item size on high resolution, in points
    uint32_t otherWidth, otherHeight;  // elsewhere
    // When false, anchor is ignored and the label keeps the anchor it was created with.
    bool setAnchor;
    CGPoint anchor;
    Direction direction;
    int advance[10];  // by the digit just drawn; halved on high resolution
};

// The item size is the same on both resolutions, yet the advances are still halved on high
// resolution.
constexpr Font kBonus{"ks_game_eff_n66.png",
                      33,
                      40,
                      33,
                      40,
                      false,
                      {0, 0},
                      Direction::Leftwards,
                      {-58, -10, -10, -10, -10, -10, -10, -10, -10, -10}};
constexpr Font kMultiplayBonus{"ks_game_eff_n58.png",
                               29,
                               34,
                               29,
                               34,
                               false,
                               {0, 0},
                               Direction::Rightwards,
                               {57, 39, 55, 55, 54, 58, 52, 52, 52, 54}};
// Anchor {1, 1} pins the top right corner of each digit, so the row's right edge stays put however
// many digits follow to the left.
constexpr Font kLeftCollection{"collection_n26.png",
                               13,
                               16,
                               26,
                               32,
                               true,
                               {1, 1},
                               Direction::Leftwards,
                               {-20, -18, -20, -20, -21, -20, -20, -20, -20, -20}};
constexpr Font kRightCollection{"collection_n26.png",
                                13,
                                16,
                                26,
                                32,
                                true,
                                {0, 1},
                                Direction::Rightwards,
                                {26, 20, 23, 23, 23, 22, 24, 23, 24, 24}};
constexpr Font kCollectionJelly{"collection_jelly_n12.png",
                                6,
                                7,
                                12,
                                14,
                                true,
                                {1, 1},
                                Direction::Leftwards,
                                {-10, -9, -10, -10, -11, -11, -11, -12, -11, -10}};
constexpr Font kLeftMainMenu{"ks_menu_n_26.png",
                             13,
                             13,
                             26,
                             26,
                             true,
                             {1, 1},
                             Direction::Leftwards,
                             {-20, -20, -24, -24, -20, -24, -24, -24, -24, -24}};
// Uses the same strip as kLeftMainMenu, but pins the top left corner and steps to the right, so it
// needs its own advances.
constexpr Font kRightMainMenu{
    "ks_menu_n_26.png", 13, 13, 26, 26, true, {0, 1}, Direction::Rightwards, {25, 20, 23, 23, 20, 22, 24, 23, 24, 24}};

// Places one label and answers the advance that follows it.
float drawDigit(const Font& font, int digit, CGPoint at, CCNode* parent, bool retina) {
    const uint32_t w = retina ? font.width : font.otherWidth;
    const uint32_t h = retina ? font.height : font.otherHeight;
    CCLabelAtlas* label =
        CCLabelAtlas::labelWithString(std::to_string(digit), V15Util::getFullPath(font.charMap), w, h, '0');
    // A label that could not be made is skipped, but its advance still counts, so the other digits
    // keep their places.
    if (label) {
        if (font.setAnchor) label->setAnchorPoint(font.anchor);
        label->setPosition(at);
        parent->addChild(label);
    }
    // Integer halving drops the fraction towards zero: 23 gives 11 and -21 gives -10.
    const int advance = font.advance[digit];
    return static_cast<float>(retina ? advance / 2 : advance);
}

void drawNumber(const Font& font, int number, CGPoint position, CCNode* parent) {
    if (!parent) return;
    const bool retina = V15Util::isRetina();
    // Needed for more than looks: a negative remainder, or the '-' character in the text, would
    // index the advance table out of range.
    if (number < 0) number = 0;
    CGPoint at = position;
    if (font.direction == Direction::Leftwards) {
        // Takes digits from the last to the first. With kLeftCollection on high resolution, 47
        // puts the 7 at x, moves by -20 / 2 = -10 and puts the 4 at x - 10. Testing after the body
        // is what lets 0 draw one digit.
        do {
            at.x += drawDigit(font, number % 10, at, parent, retina);
            number /= 10;
        } while (number >= 1);
    } else {
        // Takes digits from the first to the last. With kRightCollection on high resolution, 47
        // puts the 4 at x, moves by 23 / 2 = 11 and puts the 7 at x + 11.
        for (char c : std::to_string(number)) at.x += drawDigit(font, c - '0', at, parent, retina);
    }
}

}  // namespace

NumberFontMaker::NumberFontMaker() : fontNode_(pf::make<CCNode>()), returnFontNode_(pf::make<V15CCSprite>()) {}

void NumberFontMaker::makeBonusNumber(int number, CGPoint position, CCNode* sender) {
    drawNumber(kBonus, number, position, sender);
}

void NumberFontMaker::makeMultiplayBonusNumber(int number, CGPoint position, CCNode* sender) {
    drawNumber(kMultiplayBonus, number, position, sender);
}

void NumberFontMaker::makeLeftCollectionNumber(int number, CGPoint position) {
    drawNumber(kLeftCollection, number, position, fontNode_);
}

void NumberFontMaker::makeRightCollectionNumber(int number, CGPoint position) {
    drawNumber(kRightCollection, number, position, fontNode_);
}

void NumberFontMaker::makeCollectionJellyNumber(int number, CGPoint position) {
    drawNumber(kCollectionJelly, number, position, returnFontNode_);
}

void NumberFontMaker::makeLeftMainMenuNumber(CCNode* node, int number, CGPoint position) {
    drawNumber(kLeftMainMenu, number, position, node);
}

void NumberFontMaker::makeRightMainMenuNumber(CCNode* node, int number, CGPoint position) {
    drawNumber(kRightMainMenu, number, position, node);
}

// The fade-out does not scale with the duration, so the whole run lasts two quarters plus the
// longer of 0.5 s and a quarter: 1 s for a duration of 1, but 3 s for a duration of 4. The three
// moves add up to -210 points on high resolution, else -420.
void runBonusScoreEffectAction(CCLabelAtlas* label, float duration) {
    if (!label) return;
    const float quarter = duration / 4;
    const CGPoint step = CGPointMake(V15Util::isRetina() ? -70.0f : -140.0f, 0);
    // Hides the label at once, so it does not show at its old opacity before the fade-in gets its
    // first update.
    label->setOpacity(0);
    label->runAction(CCSequence::actions(
        {CCSpawn::actions({CCFadeIn::actionWithDuration(quarter), CCMoveBy::actionWithDuration(quarter, step)}),
         CCMoveBy::actionWithDuration(quarter, step),
         CCSpawn::actions({CCFadeOut::actionWithDuration(0.5f), CCMoveBy::actionWithDuration(quarter, step)})}));
}
