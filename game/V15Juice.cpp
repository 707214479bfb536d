/*
 * Runs a rising flood: its level, the hero's warning and death, the gauge that acts on the level
 * when full, the speed steps and the looping drawing. Changes go to targetY_, and update lets
 * currentY_ follow at 5 units a second; the node itself moves only when setJuiceY is given a
 * height. moveUp raises the level and decides on warning and death, so it has to be called again
 * after a warning has run out. init reads the table first, then builds the nodes that makeTolv
 * needs.
 */
#include "game/V15Juice.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/core/actions/CCRepeatForever.h"
#include "engine/core/nodes/CCLayer.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Util.h"
#include "framework/state/ParsMgr.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"
#include "game/effects/Effect.h"
#include "game/effects/EffectIds.h"
#include "platform/foundation/Log.h"

namespace {

constexpr const char* kTable = "GI_Setting";
const char* const kTolvFrames[] = {"tm11m1.png", "tm11m2.png", "tm11m3.png"};

// The level pops, highest line first: crossing the line upward shows the effect.
constexpr std::pair<int, int> kLevelPops[] = {
    {90, kEffStomachDanger}, {80, kEffStomach80}, {60, kEffStomach60}, {40, kEffStomach40}, {20, kEffStomach20}};

V15CCSprite* frameSprite(const char* name) { return CCSprite::spriteWithSpriteFrameName<V15CCSprite>(name); }

void addTo(CCNode* parent, CCNode* child) {
    if (parent && child) parent->addChild(child);
}

using Step = std::pair<CGPoint, float>;  // (offset or scale, seconds)

// Steps are nested pairwise: a, b, c becomes ((a, b), c). The offsets are relative, so a looped
// list has to add up to zero or the node drifts. An empty list gives null.
CCActionInterval* moves(std::initializer_list<Step> steps) {
    CCFiniteTimeAction* chain = nullptr;
    for (const Step& s : steps) {
        CCFiniteTimeAction* move = CCMoveBy::actionWithDuration(s.second, s.first);
        chain = chain ? CCSequence::actionOne(chain, move) : move;
    }
    return static_cast<CCActionInterval*>(chain);
}

// CCScaleTo sets absolute scales, so a looped list should end at the scale it starts from, here 1.
CCActionInterval* scales(std::initializer_list<Step> steps) {
    CCFiniteTimeAction* chain = nullptr;
    for (const Step& s : steps) {
        CCFiniteTimeAction* scale = CCScaleTo::actionWithDuration(s.second, s.first.x, s.first.y);
        chain = chain ? CCSequence::actionOne(chain, scale) : scale;
    }
    return static_cast<CCActionInterval*>(chain);
}

void loop(CCNode* node, CCActionInterval* action) {
    if (node) node->runAction(CCRepeatForever::actionWithAction(action));
}

float tableFloat(const pf::Array* table, const char* key) {
    return JSONParser::floatValue(JSONParser::getValueWithKey(table, key, 1));
}

// Turns a fraction into whole percent by truncation: 0.25 gives 25 and 0.125 gives 12.
int tablePercent(const pf::Array* table, const char* key) { return static_cast<int>(tableFloat(table, key) * 100); }

}  // namespace

V15Juice::V15Juice() = default;

V15Juice::~V15Juice() {
    unregister();
    frontJuice_ = nullptr;
    backJuice_ = nullptr;
    if (atlasLoaded_) V15Util::delAtlasSprite(kAtlas);
}

bool V15Juice::init() {
    initialize();
    buildDrawing();
    makeTolv();
    target_ = nullptr;
    cntDistanceRevision_ = 0;
    gauge_ = 0;
    setJuiceY(currentY_);
    return true;
}

// Reading the table again also undoes the run's changes to upSpeed_, speedRate_ and
// getItem1Prob100_. The gauge and target_ are left to init.
void V15Juice::initialize() {
    currentY_ = 0;
    speedLevel_ = 0;
    targetY_ = 0;
    tmpCntUpSpeed_ = 0;
    warnTime_ = 0;
    setData();
}

void V15Juice::setData() {
    minY_ = 0;
    maxY_ = 100;
    deadY_ = 100;
    upSpeed_ = 0.5f;
    upAccel_ = 0.5f;
    pf::Array* t = ParsMgr::sharedInstance()->getParsDict(kTable);
    if (!t) pf::logf("WARNING - %s: no table; the juice runs on neutral values", kTable);
    getItem1Prob100_ = tablePercent(t, "S_Item");
    getAddItem1Prob100_ = tablePercent(t, "S_Item_Stage_RateUP");
    maxItem1prob100_ = tablePercent(t, "S_Item_Rate_Max");
    getItem1DownJuice_ = tableFloat(t, "S_Item_WaveDown");
    getItem2Prob_ = JSONParser::intValue(JSONParser::getValueWithKey(t, "M_Item_Per", 1));
    getItem2DownJuice_ = tableFloat(t, "M_Item_WaveDown");
    showItem2JuiceHeight_ = tableFloat(t, "M_Item_Wave");
    allGaugeDownJuice_ = tableFloat(t, "Special_WaveDown");
    maxGauge_ = JSONParser::intValue(JSONParser::getValueWithKey(t, "Gage_Max", 1));
    getJellyGauge_ = tableFloat(t, "Jelly_GageUP");
    getSuperJellyGauge_ = tableFloat(t, "Bear_GageUP");
    getAlphaGauge_ = tableFloat(t, "Alpa_GageUP");
    maxSpeedStep_ = JSONParser::intValue(JSONParser::getValueWithKey(t, "SpeedStep", 1));
    for (int i = 0; i < kSpeedSteps; ++i) {
        const std::string key = "Speed" + std::to_string(i + 1);
        speedRate_[static_cast<size_t>(i)] = tableFloat(t, key.c_str());
    }
    FreedomCBvar_ = tableFloat(t, "FreedomCB_var");
    DR_var_ = tableFloat(t, "DR_var");
    maxDR_ = tableFloat(t, "DR_Max");
    juiceDownAtDead_ = tableFloat(t, "LostLife_WaveUP");
    addSpeed_ = tableFloat(t, "Speed_Add");
    maxSpeed_ = tableFloat(t, "Speed_Max");
    modulePerHeart_ = JSONParser::intValue(JSONParser::getValueWithKey(t, "Al_Heart_Appear", 1));

    // Values that would index past the steps, divide by zero or empty the
    // gauge on every pickup fall back to the nearest sound value.
    if (maxSpeedStep_ < 1 || maxSpeedStep_ > kSpeedSteps) {
        pf::logf("WARNING - %s: SpeedStep %d is outside 1 to %d; clamped", kTable, maxSpeedStep_, kSpeedSteps);
        maxSpeedStep_ = std::clamp(maxSpeedStep_, 1, kSpeedSteps);
    }
    if (modulePerHeart_ < 1) {
        pf::logf("WARNING - %s: Al_Heart_Appear %d is below 1; read as 1", kTable, modulePerHeart_);
        modulePerHeart_ = 1;
    }
    if (maxGauge_ < 1) {
        pf::logf("WARNING - %s: Gage_Max %d is below 1; read as 1", kTable, maxGauge_);
        maxGauge_ = 1;
    }
    // A step with no speed would stop the run.
    for (float& rate : speedRate_)
        if (rate <= 0) rate = 1;
    // Comes after the repair of the rates, so the fallback cap is positive and cannot pull a step
    // down to zero in addAllSpeed.
    if (maxSpeed_ <= 0) maxSpeed_ = *std::max_element(speedRate_.begin(), speedRate_.end());
}

void V15Juice::update(float dt) {
    if (currentY_ < targetY_)
        currentY_ = std::min(currentY_ + 5 * dt, targetY_);
    else if (currentY_ > targetY_)
        currentY_ = std::max(currentY_ - 5 * dt, targetY_);
    // The clamp ends at exactly 0, which the equality test in moveUp relies on.
    if (warnTime_ > 0) warnTime_ = std::max(warnTime_ - dt, 0.0f);
}

void V15Juice::setJuiceY(float h) {
    // The node's origin is the bottom of the front sprite, so subtracting the sprite's height puts
    // its unscaled top edge at h. For a sprite 200 high, a level of 50 gives y = -150.
    const float height = frontJuice_ ? frontJuice_->contentSize().height : 0;
    if (dObj()) dObj()->setPosition(CGPointMake(0, std::min(h, kFloodCap) - height));
}

// ---------------------------------------------------------------- the level

void V15Juice::moveUp() {
    const float before = targetY_;
    targetY_ += upSpeed_;
    // The comparison is strict and the cap comes last: reaching 100 exactly gives no warning, but
    // the next call goes from 100 to 100.5, warns, and is then capped back to 100.
    if (target_ && !target_->isWarn() && targetY_ > deadY_) {
        target_->setWarn(true);
        warnTime_ = kWarnTime;
    }
    // Takes effect once update has counted warnTime_ down: the hero dies if the level is still at
    // deadY_ or higher, and otherwise the warning is withdrawn.
    if (target_ && target_->isWarn() && warnTime_ == 0) {
        if (targetY_ >= deadY_)
            target_->gameOver(V15HeroStateDrawnDead::getState());
        else
            target_->setWarn(false);
    }
    popLevel(before);
    targetY_ = std::min(targetY_, maxY_);
}

void V15Juice::popLevel(float before) {
    // A level that stopped exactly on a line has not crossed it yet: it pops
    // when it goes on above it.
    for (const auto& [line, effect] : kLevelPops) {
        // Going from 19.5 to 20 shows nothing, and from 20 to 20.5 shows the 20 effect. The first
        // match from the top returns, so a jump from 35 to 65 shows only the 60 effect.
        if (targetY_ > static_cast<float>(line) && before <= static_cast<float>(line)) {
            makeEffectOn(MainEffecter::sharedClass()->CharactorNodeEffector(), effect, nullptr, 0, 2.0f);
            return;
        }
    }
}

// Kind 0 takes off a fixed 5. Kinds 1 to 3 add a table amount as it stands, so an amount that
// lowers the level has to be negative; the same holds for allGaugeDownJuice_ in addGauge.
void V15Juice::moveDown(int kind) {
    switch (kind) {
        case 0: targetY_ -= 5; break;
        case 1: targetY_ += getItem1DownJuice_; break;
        case 2: targetY_ += getItem2DownJuice_; break;
        case 3: targetY_ += juiceDownAtDead_; break;
        default: break;
    }
    targetY_ = std::max(targetY_, minY_);
    // Falling below deadY_ ends the warning at once. What is left of warnTime_ does not matter,
    // since a new warning refills it.
    if (target_ && target_->isWarn() && targetY_ < deadY_) target_->setWarn(false);
}

void V15Juice::speedUp() {
    upSpeed_ += upAccel_;
    tmpCntUpSpeed_ = 0;
}

// ---------------------------------------------------------------- speed steps

bool V15Juice::GBSpeedUp() {
    // Returns true when the top step was already reached, and moveDown(2) then takes the place of
    // more speed. With maxSpeedStep_ 3, level 1 becomes 2 and returns false; level 2 stays 2 and
    // returns true.
    ++speedLevel_;
    if (speedLevel_ >= maxSpeedStep_) {
        speedLevel_ = maxSpeedStep_ - 1;
        moveDown(2);
        return true;
    }
    return false;
}

// Drops two steps but stops at 0, so both 2 and 1 end at 0.
void V15Juice::GBSpeedDown() { speedLevel_ = std::max(speedLevel_ - 2, 0); }

// Compares rates, not steps: neighbouring steps may be equal once addAllSpeed has capped both, and
// then this is false. Level 0 has no step below it to read.
bool V15Juice::isSpeedUp() const {
    return speedLevel_ >= 1 &&
           speedRate_[static_cast<size_t>(speedLevel_ - 1)] < speedRate_[static_cast<size_t>(speedLevel_)];
}

void V15Juice::addAllSpeed() {
    for (float& rate : speedRate_) rate = std::min(rate + addSpeed_, maxSpeed_);
}

// ---------------------------------------------------------------- gauge

void V15Juice::addGauge(int n) {
    gauge_ += static_cast<float>(n);
    if (gauge_ < static_cast<float>(maxGauge_)) return;
    // The surplus is kept: with maxGauge_ 100, 90 plus 25 leaves 15. One call empties the gauge at
    // most once, so n should not exceed maxGauge_.
    gauge_ -= static_cast<float>(maxGauge_);
    targetY_ = std::max(targetY_ + allGaugeDownJuice_, minY_);
    makeEffectOn(MainEffecter::sharedClass()->UILayerEffector(), kEffLongHotdog, nullptr, 0, 0);
    if (std::rand() % 4 == 1) makeTolv();
}

// The table values are cut to whole numbers: 2.9 adds 2, and 0.9 adds nothing.
void V15Juice::addGaugeJelly() { addGauge(static_cast<int>(getJellyGauge_)); }
void V15Juice::addGaugeSuperJelly() { addGauge(static_cast<int>(getSuperJellyGauge_)); }
void V15Juice::addGaugeAlpha() { addGauge(static_cast<int>(getAlphaGauge_)); }

int V15Juice::getFreedomGauge(int combo) const {
    // With FreedomCBvar_ 2, combo 5 and a revision of 0.5 this is (10 + 10) * 1.5 = 30; a fraction
    // is dropped.
    return static_cast<int>((FreedomCBvar_ * static_cast<float>(combo) + 10) * (getDistanceRevisionValue() + 1));
}

// The cap keeps the award to one fill, which is all addGauge handles in a call.
void V15Juice::addAllFreedomGauge(int combo) { addGauge(std::min(getFreedomGauge(combo), maxGauge_)); }

float V15Juice::getDistanceRevisionValue() const {
    return std::min(DR_var_ * static_cast<float>(cntDistanceRevision_), maxDR_);
}

int V15Juice::addItem1Prob() {
    // Raises first, then returns: from 10 with a step of 5 and a maximum of 22 the calls give 15,
    // 20, 22 and then stay at 22.
    getItem1Prob100_ = std::min(getItem1Prob100_ + getAddItem1Prob100_, maxItem1prob100_);
    return getItem1Prob100_;
}

// ---------------------------------------------------------------- drawing

void V15Juice::makeTolv() {
    if (!floatingObjectLayer_) return;
    V15CCSprite* tolv = frameSprite(kTolvFrames[static_cast<unsigned>(std::rand()) % 3]);
    if (!tolv) return;
    // The start drops half a point for each unit of level: 120 at level 0, 100 at level 40. The
    // position is relative to floatingObjectLayer_, which itself moves with the flood.
    tolv->setPosition(CGPointMake(500, static_cast<float>(static_cast<int>(120 - 0.5f * currentY_))));
    const float y = static_cast<float>(90 + static_cast<unsigned>(std::rand()) % 20);
    const float seconds = static_cast<float>(25 + static_cast<unsigned>(std::rand()) % 20);
    // The callback takes the sprite off the layer on arrival, so finished ones do not pile up.
    tolv->runAction(CCSequence::actionOne(CCMoveTo::actionWithDuration(seconds, CGPointMake(-100, y)),
                                          CCCallBlockN::actionWithBlock(&V15Juice::removeTolvCallBack)));
    floatingObjectLayer_->addChild(tolv);
}

void V15Juice::removeTolvCallBack(CCNode* node) {
    if (node) node->removeFromParentAndCleanup(true);
}

void V15Juice::buildDrawing() {
    // The frames below come from this atlas, so it has to be added before the first frameSprite
    // call.
    V15Util::addAtlasSprite(kAtlas);
    atlasLoaded_ = true;
    CCNode* draw = CCNode::node();
    draw->setIsRelativeAnchorPoint(true);
    setDObj(draw);
    CCNode* front = CCNode::node();
    CCNode* back = CCNode::node();
    draw->addChild(front);
    draw->addChild(back);

    // The depth under the surface, so that a flood shows no gap below it.
    CCLayerColor* depth = CCLayerColor::layerWithColor(ccc4(0xe2, 0x60, 0x0c, 0xff), 520, kFloodCap);
    // The layer hangs from the origin down by kFloodCap. setJuiceY lifts the origin by at most
    // kFloodCap less the sprite's height, so the lower edge does not rise above 0.
    depth->setPosition(CGPointMake(-10, -kFloodCap));
    front->addChild(depth);
    frontJuice_ = frameSprite("tm11s1.png");
    if (frontJuice_) {
        // With the anchor at the bottom left, the scaling below raises the surface and leaves the
        // lower edge in place.
        frontJuice_->setAnchorPoint(CGPointZero);
        frontJuice_->setPosition(CGPointMake(-10, 0));
    }
    addTo(front, frontJuice_);
    floatingObjectLayer_ = CCLayer::node();
    front->addChild(floatingObjectLayer_);
    V15CCSprite* splash = frameSprite("tm11b1-1.png");
    if (splash) splash->setPosition(CGPointMake(404, 150));
    addTo(front, splash);

    backJuice_ = frameSprite("tm11s2.png");
    if (backJuice_) backJuice_->setAnchorPoint(CGPointZero);
    addTo(back, backJuice_);
    V15CCSprite* foam[] = {frameSprite("tm11b2-1.png"), frameSprite("tm11b2-2.png")};
    const CGPoint foamAt[] = {CGPointMake(110, 156), CGPointMake(227, 152)};
    for (int i = 0; i < 2; ++i) {
        if (!foam[i]) continue;
        foam[i]->setPosition(foamAt[i]);
        foam[i]->setScale(1.2f);
        back->addChild(foam[i]);
    }

    MainEffecter* effects = MainEffecter::sharedClass();
    effects->setJuiceLayer(this);
    effects->setFloatingJuiceLayer(floatingObjectLayer_);

    update(0);
    // The loops share a period of 2.75 seconds or twice that: this sway takes 5.5, the front
    // sprite's scaling and bobbing 2.75 each. Changing one duration alone would let the parts slip
    // out of phase.
    loop(front,
         moves({{{0, 0}, 0.1f}, {{12, 0}, 0.4f}, {{0, 0}, 2.25f}, {{0, 0}, 0.1f}, {{-12, 0}, 0.4f}, {{0, 0}, 2.25f}}));
    if (frontJuice_)
        frontJuice_->runAction(CCRepeatForever::actionWithAction(
            CCSpawn::actionOne(scales({{{1, 1.5f}, 0.3f},
                                       {{1, 1.275f}, 0.45f},
                                       {{1, 1.39f}, 0.3f},
                                       {{1, 1.21f}, 0.4f},
                                       {{1, 1.28f}, 0.25f},
                                       {{1, 1}, 1.05f}}),
                               moves({{{0, 3}, 0.1f}, {{0, -6}, 1.15f}, {{0, -12}, 1.4f}, {{0, 15}, 0.1f}}))));
    // The offsets cancel, 83 - 39 + 17 - 30 + 9 - 50 + 10 = 0, so the splash is back at 150 after
    // each round.
    loop(splash, moves({{{0, 83}, 0.325f},
                        {{0, -39}, 0.45f},
                        {{0, 17}, 0.3f},
                        {{0, -30}, 0.4f},
                        {{0, 9}, 0.25f},
                        {{0, -50}, 0.925f},
                        {{0, 10}, 0.1f}}));
    // Two rounds of the same rise and fall, 5.5 seconds in all, which differ only in the sideways
    // drift.
    loop(floatingObjectLayer_, moves({{{0, 0}, 0.1f},
                                      {{8, 60}, 0.35f},
                                      {{-2, -15}, 0.4f},
                                      {{0, 7}, 0.3f},
                                      {{-2, -20}, 0.35f},
                                      {{0, 5}, 0.25f},
                                      {{-4, -37}, 1.0f},
                                      {{0, 0}, 0.1f},
                                      {{-1, 60}, 0.35f},
                                      {{0, -15}, 0.4f},
                                      {{0, 7}, 0.3f},
                                      {{0, -20}, 0.35f},
                                      {{0, 5}, 0.25f},
                                      {{1, -37}, 1.0f}}));
    loop(backJuice_,
         scales({{{1, 0.9f}, 0.3f}, {{1, 1.4f}, 0.35f}, {{1, 1.28f}, 0.45f}, {{1, 1.32f}, 0.25f}, {{1, 1}, 1.4f}}));
    for (V15CCSprite* f : foam)
        loop(f, moves({{{0, -13}, 0.325f}, {{0, 76}, 0.35f}, {{0, -22}, 0.45f}, {{0, 10}, 0.25f}, {{0, -51}, 1.375f}}));
}

void V15Juice::unregister() {
    MainEffecter* effects = MainEffecter::sharedClassIfAny();
    if (!effects) return;
    // The floating layer stays registered (and retained): a splash still on its
    // way holds it without a reference.
    if (effects->juiceLayer() == this) effects->setJuiceLayer(nullptr);
}
