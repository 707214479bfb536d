// A stage's course as the tables "StageData" and "ModuleInfo" describe it: a row
// of modules of one length, each with its theme resources, game speed,
// background speed, letter chance, juice wave and platform pattern chances, plus
// the stage's lives, play time and ending animation.
//
// The "StageData" row of a stage is the one whose "stageNum" is stage + 100 x
// level mode (globalData); the looping stages 9 and 10 join the rows 50-57 and
// 58-65. A number missing from the table reads the first row.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CCNode;
class V15StageData;

// The relax patterns that close a module of a looping stage.
class V15ModuleEnd : public pf::Object {
public:
    PF_CLASS(V15ModuleEnd)
    V15ModuleEnd(bool use, int count, int relax1, int relax2, int relax3, int relax4, int relax5);
    static V15ModuleEnd* ModuleEndUse(bool use, int count, int relax1, int relax2, int relax3, int relax4, int relax5);

    // Value 0 to 4; 0 outside.
    int getRelax(int index) const;
    bool use() const { return bUse_; }
    int count() const { return cntRelax_; }

private:
    int cntRelax_ = 0;
    bool bUse_ = false;
    std::array<int, 5> aRelax_{};
};

// Receives a module's platform pattern chances (the platform manager).
class V15PlatformProbTarget {
public:
    virtual ~V15PlatformProbTarget() = default;
    // Pattern kind 0-24, weight in percent.
    virtual void setProb(int kind, float prob) = 0;
    // Archive pattern 0-49, weight in percent.
    virtual void setTestProb(int pattern, int prob) = 0;
};

// The run in progress as the game screen (screen 1) reports it to the end of a run.
class V15StageDataOwner {
public:
    virtual ~V15StageDataOwner() = default;
    virtual V15StageData* stageData() const = 0;
    virtual int currentModule() const = 0;
};

class V15StageData : public pf::Object {
public:
    PF_CLASS(V15StageData)

    static constexpr int kMaxModules = 50;
    static constexpr int kPatternKinds = 25;
    static constexpr int kTestPatterns = 50;
    // The "ModuleInfo" columns of pattern kinds 0-24, in kind order.
    static const char* const kPatternColumns[kPatternKinds];

    // Makes a module's theme resources from its "moduleTheme" number; the
    // game installs its own. Without one a module keeps the theme number.
    using StageResMaker = pf::Object* (*)(int theme);
    static void setStageResMaker(StageResMaker maker);
    // Builds a node tree from a scene file (stage 5's snowfall); the screen
    // framework installs its scene-file reader when the screen manager is made.
    using SceneFileReader = CCNode* (*)(const std::string& file);
    static void setSceneFileReader(SceneFileReader reader);

    // initStageNum:UseMiddleEnd: (the flag is not used).
    explicit V15StageData(int stage, bool useMiddleEnd = false);
    ~V15StageData() override;
    static V15StageData* makeStageNum(int stage);

    // Rebuilds everything for the stage.
    void setStageNum(int stage);
    // What setStageNum reads and loads for a stage, without loading it: the
    // "moduleTheme" numbers of its modules, and the image files of the stage
    // itself (stage 5's snow).
    static std::vector<int> moduleThemes(int stage);
    static std::vector<std::string> stageImages(int stage);
    // The endless stage (6).
    void changeInfinity();
    // Drops every module and the ending picture.
    void clearData();

    // Per module, the index taken modulo the module count.
    pf::Object* getRes(int index) const;
    float getSpeedRate(int index) const;
    float getBGSpeed(int index) const;
    int getAlphabetItemProb(int index) const;
    // Per module, 0 / nullptr outside the modules.
    float getGIWave(int index) const;
    int getModuleID(int index) const;
    V15ModuleEnd* getModuleEnd(int index) const;

    float getTotalMapSize() const { return static_cast<float>(sizeModule_) * static_cast<float>(cntModule_); }
    float getModuleSize(int) const { return static_cast<float>(sizeModule_); }
    const std::string& getEndingAniTag() const { return endingAniTag_; }

    // Gives the manager the pattern chances of the module at index (modulo the count).
    void setPlatformMgrProb(V15PlatformProbTarget* manager, int index) const;

    // The ending's extra picture: stage 5's snowfall (the scene file
    // "paticle.ccb"), else a sprite made on first use ("sGB_roket.png" for
    // "stop_end20", else "ks_game_door.png").
    CCNode* getEtcImage();

    int eType() const { return eType_; }
    int stageNum() const { return stageNum_; }
    int stageID() const { return stageID_; }
    int sizeModule() const { return sizeModule_; }
    int cntModule() const { return cntModule_; }
    int maxLife() const { return maxLife_; }
    int startLife() const { return startLife_; }
    bool isLoopEndingAni() const { return isLoopEndingAni_; }
    int totalPlayTime() const { return totalPlayTime_; }

private:
    // The "stageNum" of the stage's rows: its own, or a looping stage's eight.
    static std::vector<int> stageNumbers(int stage);
    // Row index of the number (0 reads as row 1); 0 when no row has it.
    static int getStageDataID(int number);
    void setStageData(int row);
    void addAnotherStageData(int row);
    void addDataByNum(int moduleId, int index);

    int eType_ = 0;
    int stageNum_ = 0;
    int stageID_ = 0;
    pf::Ref<pf::Array> resArray_;
    pf::Ref<pf::Array> speedRateArray_;
    pf::Ref<pf::Array> speedBG_;
    pf::Ref<pf::Array> moduleEnd_;
    bool bUseModuleEnd_ = false;
    std::array<int, kMaxModules> stageMod_{};
    std::array<int, kMaxModules> stageAlphbetProb_{};
    std::array<float, kMaxModules> stageGIWave_{};
    int sizeModule_ = 0;
    int cntModule_ = 0;
    int maxLife_ = 0;
    int startLife_ = 0;
    bool isLoopEndingAni_ = false;
    std::string endingAniTag_;
    pf::Ref<CCNode> etcImage_;
    int totalPlayTime_ = 0;
};
