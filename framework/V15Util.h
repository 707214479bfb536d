// Device facts (model, speed class, high-resolution screen, system version),
// sprite atlases loaded and unloaded with a reference count, single images and
// sprite frames, resource paths, and the frame interval of the display link.
//
// An atlas is named by its base name ("game_ui"): its frames come from
// "game_ui.plist" and its image from "game_ui.png" (or ".jpg"). Every add puts
// one entry of the name on the list, every delete takes one off; the files are
// read on the first add and the frames and texture dropped with the last entry.
#pragma once

#include <string>
#include <vector>

#include "framework/state/DeviceInfo.h"
#include "platform/foundation/Object.h"

class CCSprite;
class CCSpriteFrame;
class CCTexture2D;

namespace pf {
class DisplayLink;
}

class V15Util : public pf::Object {
public:
    PF_CLASS(V15Util)

    // The one instance, made on first use.
    static V15Util* sharedClass();
    // Forgets the instance; the next sharedClass() makes a new one.
    static void purgeSharedClass();

    // --- Device facts. ---

    // Always true: the whole game lays out for the high-resolution screen.
    static bool isRetina();
    // The real screen: system 4.0 or later and a content scale of exactly 2.
    static bool isRealRetina();
    static float getVersion();
    static std::string getPlatform();
    // 0 (slowest) to 3.
    static int getDeviceSpeed();
    // Whether interstitial ads may be shown on this model.
    static bool isUseCrossBaner();

    // The raw machine identifier ("hw.machine").
    std::string platform() const;
    // The readable model name; sets the speed class and the ads flag as it goes.
    std::string platformString();

    float osVersion() const { return osVersion_; }
    pf::DisplayLink* displayLink() const { return displayLink_; }
    int cntInterval() const { return cntInterval_; }

    // --- Atlases. ---

    static void addAtlasSprite(const std::string& name);
    static void addAtlasSpriteJPG(const std::string& name);
    // Nearest-neighbour sampling on the texture when it is first loaded.
    static void addAtlasSpriteAliasing(const std::string& name);
    static void delAtlasSprite(const std::string& name);
    static void delAtlasSpriteJPG(const std::string& name);
    static bool isLoadAtlasSprite(const std::string& name);

    // One entry per outstanding load.
    const std::vector<std::string>& getAtlasImgArray() const { return atlasImgs_; }
    bool isInName(const std::string& name) const;
    // Removes the first entry equal to the name, if any.
    void deleteName(const std::string& name);

    // --- Images and frames. ---

    static CCTexture2D* loadImageFile(const std::string& file);
    static void delImageFile(const std::string& file);
    static bool isLoadImageFile(const std::string& file);
    static CCSpriteFrame* getFrame(const std::string& name);
    // A new autoreleased sprite of the frame of that name, else of the image file
    // of that name (nullptr when neither exists).
    static CCSprite* getLoadedSprite(const std::string& name);

    // --- Paths. ---

    // An absolute path as it is; else the bundle's file of that name, or the
    // name itself when the bundle has none.
    static std::string getFullPath(const std::string& name);

    // --- Frame interval (system 5.0 and later; nothing below). ---

    // Sets the director's display link to fire every n display refreshes.
    static void setInterval(int n);
    // Sets the last interval again (the director makes a new link on restart).
    static void resetInterval();
    static int getInterval();

    V15Util();

private:
    void addAtlas(const std::string& name, const char* imageExtension, bool aliasing);
    void delAtlas(const std::string& name, const char* imageExtension);
    void applyInterval(int n);

    std::vector<std::string> atlasImgs_;
    bool isRetina_ = false;
    bool isUseCrossBanner_ = true;
    float osVersion_ = 0;
    pf::DisplayLink* displayLink_ = nullptr;  // not owned
    int cntInterval_ = 0;
    std::string platformName_;
    int deviceSpeed_ = 0;
};
