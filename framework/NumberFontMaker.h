// Numbers drawn from digit strips: one character-map label per digit, each
// digit followed by its own advance so that narrow digits sit closer to their
// neighbours. Leftwards drawers put the last digit at the given point and grow
// to the left; rightwards drawers put the first digit there and grow to the
// right. Zero draws a single "0"; number fonts have no minus sign, so a
// negative number draws as 0.
#pragma once

#include "engine/core/nodes/CCNode.h"

class CCLabelAtlas;
class V15CCSprite;

class NumberFontMaker : public CCNode {
public:
    PF_CLASS(NumberFontMaker)

    // With an empty fontNode and returnFontNode.
    NumberFontMaker();
    static NumberFontMaker* node() { return pf::autoreleaseNew(new NumberFontMaker()); }

    // Holds the collection counts; the caller adds it to its scene.
    CCNode* fontNode() const { return fontNode_; }
    void setFontNode(CCNode* node) { fontNode_ = node; }
    // Holds the collection jelly count; the caller adds it to its scene.
    V15CCSprite* returnFontNode() const { return returnFontNode_; }
    void setReturnFontNode(V15CCSprite* node) { returnFontNode_ = node; }

    // Bonus values, into `sender`: leftwards from "ks_game_eff_n66.png".
    static void makeBonusNumber(int number, CGPoint position, CCNode* sender);
    // Rightwards from "ks_game_eff_n58.png".
    static void makeMultiplayBonusNumber(int number, CGPoint position, CCNode* sender);

    // Collection counts into fontNode, anchored at their top outer corner.
    void makeLeftCollectionNumber(int number, CGPoint position);
    void makeRightCollectionNumber(int number, CGPoint position);
    // The collection jelly count into returnFontNode, leftwards.
    void makeCollectionJellyNumber(int number, CGPoint position);

    // Stage-menu figures into `node`.
    static void makeLeftMainMenuNumber(CCNode* node, int number, CGPoint position);
    static void makeRightMainMenuNumber(CCNode* node, int number, CGPoint position);

private:
    pf::Ref<CCNode> fontNode_;
    pf::Ref<V15CCSprite> returnFontNode_;
};

// The bonus score's drifting fade on a character-map label over `duration`
// seconds: from transparent, a fade-in with a move by (-d, 0) over a quarter
// of the duration, a move by (-d, 0) over a quarter, then a 0.5 s fade-out
// with a move by (-d, 0) over a quarter; d is 70 points on high resolution,
// else 140.
void runBonusScoreEffectAction(CCLabelAtlas* label, float duration);
