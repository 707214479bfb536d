// The registry of sprite frames by name, filled from sprite-sheet property lists.
//
// A sheet is a dictionary with "frames" (frame name -> frame dictionary) and an
// optional "metadata" whose integer "format" (0 when absent) tells how the frames
// are written (formats 0 to 3; others are skipped). Format 3 frames may carry
// "aliases", other names under which the frame is found.
#pragma once

#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CCSprite;
class CCSpriteFrame;
class CCTexture2D;

class CCSpriteFrameCache : public pf::Object {
public:
    PF_CLASS(CCSpriteFrameCache)

    static CCSpriteFrameCache* sharedSpriteFrameCache();
    static void purgeSharedSpriteFrameCache();

    CCSpriteFrameCache();

    // The sheet's texture is "textureFileName" of the metadata, relative to the
    // sheet's folder, else the sheet's path with the extension "png".
    void addSpriteFramesWithFile(const std::string& plist);
    // Nothing when the texture cannot be loaded.
    void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile);
    void addSpriteFramesWithFile(const std::string& plist, CCTexture2D* texture);
    void addSpriteFramesWithDictionary(const pf::Dictionary* dictionary, CCTexture2D* texture);
    void addSpriteFrame(CCSpriteFrame* frame, const std::string& name);

    // The frame of that name, or of the name the alias stands for; nullptr when none.
    CCSpriteFrame* spriteFrameByName(const std::string& name) const;
    // An autoreleased sprite of the named frame (nullptr when there is none).
    CCSprite* createSpriteWithFrameName(const std::string& name) const;

    void removeSpriteFrames();
    // Frames that nobody but the cache holds.
    void removeUnusedSpriteFrames();
    // An alias removes its frame and itself; a name removes its frame.
    void removeSpriteFrameByName(const std::string& name);
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFramesFromDictionary(const pf::Dictionary* dictionary);
    // Aliases stay.
    void removeSpriteFramesFromTexture(CCTexture2D* texture);

    // "<CCSpriteFrameCache = ADDRESS | num of sprite frames =  n>".
    std::string description() const override;

private:
    pf::Ref<pf::Dictionary> spriteFrames_;
    pf::Ref<pf::Dictionary> spriteFramesAliases_;
};
