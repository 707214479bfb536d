// The item manager as the course generator and the game screen drive it: the
// jelly patterns that follow each platform pattern, the bounds of item laying
// and the pickup pass. Items themselves are not laid yet; the manager keeps the
// values it is given so that the generator's calls have their effect once items
// exist.
#pragma once

#include "framework/V15BaseMgr.h"

class V15Hero;
class V15PlatformMgr;

class V15ItemMgr : public V15BatchNodeMgr {
public:
    PF_CLASS(V15ItemMgr)

    void setPlMgr(V15PlatformMgr* mgr) { plMgr_ = mgr; }
    float lastMakeingX() const { return lastMakeingX_; }
    void setLastMakeingX(float x) { lastMakeingX_ = x; }
    void setDeletePos(float x) { deletePos_ = x; }
    float startPatternX() const { return startPatternX_; }
    void setStartPatternX(float x) { startPatternX_ = x; }
    float endPatternX() const { return endPatternX_; }
    void setEndPatternX(float x) { endPatternX_ = x; }
    void setMakeInfinity(bool on) { makeInfinity_ = on; }
    void setAlphabetProb(int prob) { alphabetProb_ = prob; }
    int pattern() const { return pattern_; }

    // Jelly pattern choices for the platform pattern being laid.
    void setPattern(int pattern) { pattern_ = pattern; }
    void setToolPattern(int pattern, bool useAllItem) { pattern_ = pattern, useAllItem_ = useAllItem; }
    void makePattern(float x) { lastMakeingX_ = x; }
    // Jelly kind in a slot of the current pattern; 0 with no item there.
    int getJelly(int slot) const { return (void)slot, 0; }
    void clearItemAtSlide(int tile) { (void)tile; }
    void clearItemAtSpike(int tile) { (void)tile; }
    void clearAndMoveLastMakingX() { removeAll(); }
    void checkOwner(V15Hero* hero) { (void)hero; }

private:
    V15PlatformMgr* plMgr_ = nullptr;  // not retained
    float lastMakeingX_ = 0;
    float deletePos_ = 0;
    float startPatternX_ = 0;
    float endPatternX_ = 0;
    bool makeInfinity_ = false;
    bool useAllItem_ = false;
    int alphabetProb_ = 0;
    int pattern_ = -1;
};
