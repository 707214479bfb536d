// The screen a run is played on (screen 1). It owns the hero, the course
// managers, the background, the stage data and the camera, drives them through
// its states (load, loading picture, ready, play, dead, clear, game over),
// scales every step by the run's speed rate, and hands what differs between
// game modes to its rule object.
#pragma once

#include "framework/V15EventTarget.h"
#include "framework/state/V15StageData.h"
#include "game/GameStatePro.h"
#include "game/RunReport.h"

namespace pf {
class ActivityIndicatorView;
}

class GameUIET;
class JellyEffectMgr;
class V15BG;
class V15Hero;
class V15ItemMgr;
class V15PlatformMgr;
class V15StageRes;
class gameDelegate;
class loadImageData;
class StageImageLoads;

enum GameScreenState {
    kGameLoad = 0,
    kGameLoadingPicture = 1,
    kGameReady = 2,
    kGamePlay = 3,
    kGameDead = 4,
    kGameClear = 7,
    kGameOver = 8,
};

class BasicGameET : public V15EventTarget, public GameStatePro, public V15StageDataOwner {
public:
    PF_CLASS(BasicGameET)

    explicit BasicGameET(float interval = 0.02f);
    ~BasicGameET() override;

    // Screen operations.
    // The loading picture, and the spinner over it until the loading step is done.
    void makeLoadScreen();
    static pf::ActivityIndicatorView* loadingIndicator();
    static void removeLoadingIndicator();
    void makeStartButton();
    void clearLoadScreenRes();
    void initCamera();
    void initStartGame();
    void setModule(int module);
    void initStage();
    void initStage(int stage);
    void changeStateInfinity();
    void loadData();
    void ChangeRestart();
    void updatePlay(float s);
    void updateReady(float s);
    void updateDead(float s);
    void updateClear(float s);
    void update(float dt) override;
    void move(float dt) override;
    // The stage's loading picture, which the first frame shows.
    void addStartImages(std::vector<std::string>& images) const override;
    void start() override;
    void close() override;
    void startState() override;
    void closeState() override;
    void ccTouchesBegan(const pf::TouchList& touches, pf::Event* event) override;
    void visit() override;
    // The rule object of a stage's mode: the endless, looping, juice, chase and
    // rainbow stages have their own, every other stage the standard rules.
    static pf::Ref<gameDelegate> makeRule(int stage);
    // Takes the rule object and becomes its owner.
    void setRule(gameDelegate* rule);
    gameDelegate* rule() const { return playRule_; }

    // GameStatePro.
    void playerDead() override;
    void changeInfinity() override;
    float getMapSize() override { return static_cast<float>(totalSize_); }
    float getScriptEndPos() override { return static_cast<float>(totalSize_); }
    float getPlaySpeed() override { return speedRate_; }
    void setPlaySpeed(float rate) override { speedRate_ = rate; }
    bool isJuiceStage() override;
    void juiceUp() override;
    void juiceMoveDown(int amount) override;
    void juiceStageGetFreedom() override;
    void getJelly() override;
    void getSuperJelly() override;
    void getAlphabet() override;
    void setWarn(int on) override;
    void clearAtInputClose() override;

    // V15StageDataOwner.
    V15StageData* stageData() const override { return stageData_; }
    int currentModule() const override { return currentModule_; }

    // Accessors the rule objects work through.
    int stageCnt() const { return stageCnt_; }
    void setStageCnt(int n) { stageCnt_ = n; }
    int eHero() const { return eHero_; }
    void setEHero(int e) { eHero_ = e; }
    void setCurrentModule(int m) { currentModule_ = m; }
    int sizeModule() const { return sizeModule_; }
    int totalSize() const { return totalSize_; }
    int changePos() const { return changePos_; }
    void setChangePos(int p) { changePos_ = p; }
    V15Hero* player() const { return player_; }
    V15ItemMgr* itemMgr() const { return itemMgr_; }
    V15PlatformMgr* platformMgr() const { return platformMgr_; }
    V15BG* bg() const { return bg_; }
    V15StageRes* stageRes() const { return stageRes_; }
    GameUIET* uiET() const { return uiET_; }
    bool isInfinity() const { return isInfinity_; }
    void setIsInfinity(bool on) { isInfinity_ = on; }
    float speedRate() const { return speedRate_; }
    void setSpeedRate(float r) { speedRate_ = r; }
    JellyEffectMgr* jellyEffectMgr() const { return jellyEffectMgr_; }
    loadImageData* loadingPicture() const { return loadImageData_; }

private:
    void showTutorial();
    void loadHeroAnimations(bool load);
    // The effect atlases, images and animations of a run.
    void loadEffects(bool load);
    // Starts loading every image the stage's loading step and start take.
    void requestStageImages();
    // True once the loading step may run (checked by the state-0 tick).
    bool stageImagesArrived(float dt);
    // A frame's bounded wait for them, on a clock moved by hand.
    void waitForLoaders();

    int stageCnt_ = -1;
    int eHero_ = -1;
    int currentModule_ = 0;
    int sizeModule_ = 0;
    int totalSize_ = 0;
    int changePos_ = 0;
    pf::Ref<V15Hero> player_;
    pf::Ref<V15ItemMgr> itemMgr_;
    pf::Ref<V15PlatformMgr> platformMgr_;
    pf::Ref<V15BG> bg_;
    V15StageRes* stageRes_ = nullptr;  // borrowed from the stage data
    pf::Ref<V15StageData> stageData_;
    GameUIET* uiET_ = nullptr;  // borrowed from the screen manager
    pf::Ref<loadImageData> loadImageData_;
    float speedRate_ = 1;
    bool isInfinity_ = false;
    float posXTutorial_ = 0;
    pf::Ref<JellyEffectMgr> jellyEffectMgr_;
    pf::Ref<gameDelegate> playRule_;
    int heroAnimations_ = -1;  // eHero of the loaded hero animations; -1 none
    bool effectsLoaded_ = false;
    pf::Ref<StageImageLoads> imageLoads_;  // this run's, from the first loading tick to close
    float loadingTime_ = 0;
    RunReport runReport_;
};
