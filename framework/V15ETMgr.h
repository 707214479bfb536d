// The registry of screens by index and the builder of the scene that shows the
// reserved ones. KLETMgr adds the game's pause and resume operations.
#pragma once

#include <cstdint>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class V15EventTarget;

class V15ETMgr : public pf::Object {
public:
    PF_CLASS(V15ETMgr)
    static V15ETMgr* sharedMgr();
    // Releases the shared instance; the next sharedMgr() makes an empty one.
    static void purgeSharedV15AniMgr();

    V15ETMgr();

    // Registers a screen; returns its index.
    int addList(V15EventTarget* screen);
    // Index of a registered screen, or pf::NotFound.
    size_t getIndex(V15EventTarget* screen) const;
    // The screen at an index; nullptr (with a log) outside the registered range.
    V15EventTarget* getET(int index) const;
    int count() const { return static_cast<int>(listET_->count()); }
    void clearList();

    // Reserves a screen and its chain of child screens for the next scene.
    void addReserveList(V15EventTarget* screen);
    void addReserveListIndex(int index);
    int getCntReserveList() const { return static_cast<int>(listActiveET_->count()); }
    V15EventTarget* getReserved(int index) const;
    void clearReserveList();

    // Builds a new scene of the reserved screens and hands it to the director.
    void updateScene();

private:
    pf::Ref<pf::Array> listET_;
    pf::Ref<pf::Array> listActiveET_;
};

// Screen indices of the game.
enum KLScreenIndex {
    kETGameUI = 0,
    kETGame = 1,
    kETTitle = 2,
    kETCredits = 3,
    kETStageSelect = 4,
    kETOption = 5,
    kETResult = 6,
    kETGameOver = 7,
    kETCollectionRoom = 8,
    kETHelp = 9,
    kETSettings = 10,
    kETLogo = 11,
    kETTest = 12,
    kETShop = 13,
};

class KLETMgr : public V15ETMgr {
public:
    // Opens the pause screen during play.
    static void showOption();
    // Pauses play without the pause screen.
    static void pauseGame();
    // Play goes on; the interface takes touches again as it did before the pause.
    static void resumeGame();
};
