// Frame animations read from atlas animation descriptions.
//
// A description "<atlas>_aniinfo.plist" holds "name" (the base name),
// "framelist" (sprite frame names) and "animationlist" (dictionaries with
// "FPS", the seconds each frame stays, and "FrameList", indexes into
// "framelist"). Animation k is registered as the base name followed by k.
#pragma once

#include <map>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CCAnimation;
class CCSpriteFrame;

// A frame list and the seconds each frame is shown.
class V15AniData : public pf::Object {
public:
    PF_CLASS(V15AniData)

    V15AniData();
    // The frames in order (null: none).
    bool initArray(const pf::Array* frames, float fpms);
    // The frame cut into slices of `width` points from left to right, each as
    // tall as the frame; the last slice keeps the full width. No frame or a
    // width that is not positive gives no slices.
    bool initFrame(CCSpriteFrame* frame, float width, float fpms);
    static V15AniData* AniDataArray(const pf::Array* frames, float fpms);
    static V15AniData* AniDataFrame(CCSpriteFrame* frame, float width, float fpms);

    // nullptr outside 0..getTotalFrame()-1.
    CCSpriteFrame* getFrame(int index) const;
    int getTotalFrame() const { return static_cast<int>(listSpriteFrame_->count()); }
    float framePerS() const { return framePerS_; }
    void setFramePerS(float seconds) { framePerS_ = seconds; }
    pf::Array* listSpriteFrame() const { return listSpriteFrame_; }

private:
    pf::Ref<pf::Array> listSpriteFrame_;
    float framePerS_ = 0;
};

class V15AniMgr : public pf::Object {
public:
    PF_CLASS(V15AniMgr)

    static V15AniMgr* sharedV15AniMgr();
    // Releases the manager, which also purges the engine's animation cache.
    static void purgeSharedV15AniMgr();

    V15AniMgr() = default;
    ~V15AniMgr() override;

    // Loads the atlas (one reference) and its description "<atlas>_aniinfo.plist".
    void makeAniDataAtFile(const std::string& atlas);
    void makeAniDataAtFile(const std::string& atlas, const std::string& plist);
    // Reads a description; its frames must already be in the sprite-frame cache.
    void makeAniDataOnlyPlist(const std::string& plist);
    // Drops one reference of the atlas and the animations of its description.
    void deleteAniDataAtFile(const std::string& atlas);
    void deleteAniDataAtFile(const std::string& atlas, const std::string& plist);
    void deleteAniDataOnlyPlist(const std::string& plist);

    // Replaces a record of the same name.
    void addAniData(V15AniData* data, const std::string& name);
    V15AniData* getAniData(const std::string& name) const;
    // The record of the name followed by index.
    V15AniData* getAniData(const std::string& name, int index) const;
    // The engine animation of the record, built and added to the engine's
    // animation cache on first use; nullptr when neither exists.
    CCAnimation* getAnimation(const std::string& name);
    // Of the name followed by index; of the bare name for a negative index.
    CCAnimation* getAnimation(const std::string& name, int index);

    // The record and the engine's cached animation of that name.
    void removeAniDataWithName(const std::string& name);
    // The record that is this very object, under whatever name; false when not held.
    bool removeAniData(V15AniData* data);
    // Every record, and the whole engine animation cache.
    void removeAll();
    // Records that nothing but the manager holds.
    void removeUnused();

    size_t count() const { return listAniData_.size(); }

    // name + index in decimal.
    static std::string indexedName(const std::string& name, int index);

private:
    std::map<std::string, pf::Ref<V15AniData>> listAniData_;
};
