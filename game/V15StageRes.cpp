/*
 * Loads the two atlases of a course theme into a table of frames, and scrolls and fades a
 * background built from two sprites. initRes registers both atlases, then looks up one frame per
 * slot; the getters read that table, and the destructor unregisters the atlases. For the
 * background, setRes comes first: it places the second sprite and works out the strip width that
 * updateOffsetX wraps by, while update moves the opacity towards its target.
 */
#include "game/V15StageRes.h"

#include <cstdio>
#include <cstdlib>

#include "framework/V15AniMgr.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Util.h"

// Entries follow the order of the Slot enum, which initRes uses as the index. Too few would leave
// null pointers, which must not be appended to a string.
const char* const V15StageRes::kSuffixes[kSlots] = {"bg",  "tb",   "pt", "jp", "jp2",     "sd",       "sd2", "hk",
                                                    "hk2", "jt01", "sl", "ft", "ftstart", "ftfinish", "tb2"};

// ---------------------------------------------------------------- V15StageRes

V15StageRes::~V15StageRes() {
    if (!loaded_) return;
    V15Util::delAtlasSprite(modName_);
    V15Util::delAtlasSprite(secondAtlas_);
}

V15StageRes* V15StageRes::stageResByNum(int number) {
    auto* res = pf::autoreleaseNew(new V15StageRes());
    res->initResByNum(number);
    return res;
}

V15StageRes* V15StageRes::stageRes(const std::string& name) {
    auto* res = pf::autoreleaseNew(new V15StageRes());
    res->initRes(name);
    return res;
}

namespace {
// The theme's atlas of its background, beside the atlas of its own name.
std::string secondAtlasOf(const std::string& name) { return name == "tm14" ? "tm14_BG" : name + "b"; }
}  // namespace

std::string V15StageRes::themeName(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "tm%02d", number);
    return name;
}

void V15StageRes::addThemeImages(int number, std::vector<std::string>& images) {
    const std::string name = themeName(number);
    images.push_back(name + ".png");
    images.push_back(secondAtlasOf(name) + ".png");
}

void V15StageRes::initResByNum(int number) { initRes(themeName(number)); }

void V15StageRes::initRes(const std::string& name) {
    // A second call drops the atlases of the earlier theme first, while modName_ and secondAtlas_
    // still hold its names.
    if (loaded_) {
        V15Util::delAtlasSprite(modName_);
        V15Util::delAtlasSprite(secondAtlas_);
    }
    if (name == "tm14")
        V15Util::addAtlasSpriteAliasing(name);
    else
        V15Util::addAtlasSprite(name);
    secondAtlas_ = secondAtlasOf(name);
    V15Util::addAtlasSprite(secondAtlas_);
    loaded_ = true;
    modName_ = name;
    for (int slot = 0; slot < kSlots; ++slot) {
        // Theme tm03 with kBack tries tm03bg.png, tm03bg.jpg, then tm03bg1.png; a slot found
        // nowhere stays null.
        const std::string base = name + kSuffixes[slot];
        CCSpriteFrame* frame = V15Util::getFrame(base + ".png");
        if (!frame) frame = V15Util::getFrame(base + ".jpg");
        if (!frame) frame = V15Util::getFrame(base + "1.png");
        resArray_[static_cast<size_t>(slot)] = frame;
    }
}

CCSpriteFrame* V15StageRes::pickLook(int first, int second) const {
    if (!isHaveRes(second)) return res(first);
    return (std::rand() & 1) ? res(second) : res(first);
}

// ---------------------------------------------------------------- V15BG

V15BG::V15BG() {
    auto* main = pf::autoreleaseNew(new V15CCSprite());
    main->init();
    setDObj(main);
    secondBG_ = pf::Ref<V15CCSprite>::adopt(new V15CCSprite());
    secondBG_->init();
    // As a child the second sprite follows main, so scrolling moves main alone.
    main->addChild(secondBG_);
    pos_ = pf::make<V15BasePos>(0, 0);
}

V15BG::~V15BG() {
    if (isLoadAni_) V15AniMgr::sharedV15AniMgr()->deleteAniDataOnlyPlist("heart_aniinfo.plist");
}

void V15BG::setRes(CCSpriteFrame* frame, float scale) {
    V15CCSprite* main = getV15Sprite();
    if (!main) return;
    if (frame) main->setDisplayFrame(frame);
    main->setAnchorPoint(CGPointZero);
    main->setScale(scale);
    main->setPosition(CGPointZero);
    main->setIsRelativeAnchorPoint(true);
    offsetX_ = 0;
    setRetinaRectScale(this);
    // The sprites overlap by one unit: width 512 at scale 2 gives 1024 - 2 = 1022, and the child
    // at 511 also lands at 1022.
    sizeWidth_ = main->contentSize().width * main->scaleX() - scale;
    if (frame) secondBG_->setDisplayFrame(frame);
    secondBG_->setAnchorPoint(CGPointZero);
    secondBG_->setPosition(CGPointMake(main->contentSize().width - 1, 0));
    setCurrentOpacity(255);
}

void V15BG::updateOffsetX(float cameraX) {
    // With rate 0.5, start 0 and a strip of 1022, camera 3000 gives 1500, which wraps to 478.
    offsetX_ = (cameraX - startOffsetX_) * rateMoveX_;
    // Without a strip there is no period to wrap around.
    if (sizeWidth_ > 0) {
        while (offsetX_ > sizeWidth_) offsetX_ -= sizeWidth_;
        while (offsetX_ < -sizeWidth_) offsetX_ += sizeWidth_;
    }
    // Holds the last offset that still fills the screen: 700 in a strip of 1022 becomes 1022 - 480
    // = 542.
    if (!isRotate_ && offsetX_ + kScreenWidth > sizeWidth_) offsetX_ = sizeWidth_ - kScreenWidth;
    if (CCNode* main = dObj()) main->setPosition(CGPointMake(-offsetX_, 0));
}

void V15BG::update(float dt) {
    const float target = static_cast<float>(targetOpacity_);
    if (currentOpacity_ < target) {
        float next = currentOpacity_ + changeOpacityRate_ * dt;
        // Stopping at the target keeps a long step from passing it and swinging back.
        setCurrentOpacity(next > target ? target : next);
    } else if (currentOpacity_ > target) {
        float next = currentOpacity_ - changeOpacityRate_ * dt;
        setCurrentOpacity(next < target ? target : next);
    }
    if (isLoadAni_) V15SpriteObj::update(dt);
}

void V15BG::setCurrentOpacity(float opacity) {
    currentOpacity_ = opacity;
    // Clamped before the cast, since converting a float that does not fit uint8_t is undefined.
    const auto o = static_cast<uint8_t>(opacity < 0 ? 0 : opacity > 255 ? 255 : opacity);
    if (auto* main = getV15Sprite()) main->setOpacity(o);
    secondBG_->setOpacity(o);
}

void V15BG::loadAni() {
    if (isLoadAni_) return;
    V15AniMgr::sharedV15AniMgr()->makeAniDataOnlyPlist("heart_aniinfo.plist");
    isLoadAni_ = true;
}
