// Whole runs of the application, driven by touch scripts in this folder on
// fixed 1/60 s steps, exactly as `kesklunge --headless --stage N --seed S
// --touches FILE` delivers them. Each frame the test watches the hero and the
// course and checks what happened.
//
// With KL_RECORD_RUNS=1 the scripts are written anew: a simple player reads
// the course ahead, touches the jump and slide zones, and its touches are saved.
//
// The lives run uses a course of its own (tables in the documents folder, a
// platform pattern table set in the process) so that it does not follow the
// stage data of the bundle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "engine/core/base/CCScheduler.h"
#include "engine/core/director/CCDirector.h"
#include "engine/core/director/EAGLView.h"
#include "engine/core/labels/CCLabelAtlas.h"
#include "engine/core/nodes/CCLayer.h"
#include "engine/core/nodes/CCScene.h"
#include "engine/core/textures/CCTextureCache.h"
#include "framework/V15CCSprite.h"
#include "framework/V15Camera.h"
#include "framework/V15ETMgr.h"
#include "framework/V15List.h"
#include "framework/state/ParsMgr.h"
#include "framework/state/globalData.h"
#include "game/BasicGameET.h"
#include "game/Enemy.h"
#include "game/GameUIET.h"
#include "game/HeartGameDelegate.h"
#include "game/InfiniteDelegate.h"
#include "game/JuiceGameDelegate.h"
#include "game/KeskPattern.h"
#include "game/V15Hero.h"
#include "game/V15HeroState.h"
#include "game/V15Juice.h"
#include "game/V15Platform.h"
#include "game/V15PlatformMgr.h"
#include "game/V15StageRes.h"
#include "game/effects/Effect.h"
#include "online/V15Analytics.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Touch.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/TempDir.h"
#include "tests/helpers/app/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRuns = KL_RUNS_DIR;

// A touch in window points (top-left origin) on the jump or the slide half.
constexpr CGPoint kJumpZone{100, 200};
constexpr CGPoint kSlideZone{380, 200};
constexpr long kStartFrame = 60;
// The pause button, in the top right corner.
constexpr CGPoint kPauseButton{456, 22};

// One frame's view of the run.
struct Snapshot {
    long frame;
    int screenState;
    int heroState;
    float x, y;
    int lives;
    float deadPosX;
};

// Kind and x of the live platforms.
struct Tile {
    int kind;
    float x;
};

class ScriptedRun : public testing::Test {
protected:
    void SetUp() override {
        dataDir_ = fs::temp_directory_path() / ("kl-runs-" + std::to_string(::getpid()));
        fs::remove_all(dataDir_);
        fs::create_directories(dataDir_);
        ::setenv("XDG_DATA_HOME", dataDir_.c_str(), 1);
        pf::UserDefaults::resetStandardUserDefaults();
        recording_ = std::getenv("KL_RECORD_RUNS") != nullptr;
        savedPatterns_ = PatternReader::sharedPatternReader()->platformPatternManager();
    }
    void TearDown() override {
        pf::Application::purgeSharedApplication();
        delegate_.reset();
        kl::purgeGameSingletons();
        ParsMgr::sharedInstance()->removeAllParsDict();
        PatternReader::sharedPatternReader()->platformPatternManager(savedPatterns_);
        clock_.reset();
        kl::removeScratchFolder(dataDir_);
    }

    void launch(int stage, unsigned seed) {
        // The executable's headless clock starts at 0.
        clock_ = std::make_unique<pf::ScopedManualClock>(0.0);
        V15Analytics::sharedClass()->clearSentRecords();
        AppDelegate::resetFlags();
        AppDelegate::setStartStage(stage);
        delegate_ = std::make_unique<AppDelegate>();
        pf::RunOptions options;
        options.seeded = true;
        options.seed = seed;
        app_ = pf::Application::createHeadless(delegate_.get(), options);
        AppDelegate::setStartStage(0);
    }

    // The stored script, or an empty one when recording.
    void loadScript(const std::string& name) {
        script_.clear();
        scriptName_ = name;
        if (recording_) return;
        std::ifstream in(kRuns / name);
        ASSERT_TRUE(in) << "no script " << name;
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        ASSERT_TRUE(pf::parseTouchScript(text.str(), script_, &error)) << error;
        const std::string& all = text.str();
        if (size_t at = all.find(kScoreNote); at != std::string::npos)
            recordedScore_ = std::atoi(all.c_str() + at + std::strlen(kScoreNote));
    }
    void saveScript() {
        if (!recording_) return;
        std::ofstream out(kRuns / scriptName_);
        out << "# frame phase x y: written by RunScriptTest with KL_RECORD_RUNS=1\n";
        for (const pf::ScriptedTouch& t : script_)
            out << t.frame << ' ' << (t.phase == pf::TouchPhase::Began ? "began" : "ended") << ' ' << t.point.x << ' '
                << t.point.y << '\n';
        if (recordedScore_ >= 0) out << kScoreNote << recordedScore_ << '\n';
    }

    BasicGameET* game() const { return dynamic_cast<BasicGameET*>(V15ETMgr::sharedMgr()->getET(kETGame)); }
    V15Hero* hero() const { return game() ? game()->player() : nullptr; }
    bool runningSceneHas(int index) const {
        CCScene* scene = CCDirector::sharedDirector()->runningScene();
        V15EventTarget* screen = V15ETMgr::sharedMgr()->getET(index);
        if (!scene || !scene->children() || !screen) return false;
        for (pf::Object* child : *scene->children())
            if (child == screen) return true;
        return false;
    }
    std::vector<Tile> tiles() const {
        std::vector<Tile> out;
        V15PlatformMgr* mgr = game() ? game()->platformMgr() : nullptr;
        if (!mgr) return out;
        for (V15List::Node* n = mgr->getList()->head(); n && n->obj; n = n->next) {
            auto* p = static_cast<V15PlatformObj*>(n->obj);
            out.push_back({p->eType(), p->x()});
        }
        return out;
    }
    bool tileNear(int kind, float x, float reach) const {
        for (const Tile& t : tiles())
            if (t.kind == kind && std::fabs(t.x - x) <= reach) return true;
        return false;
    }

    // What a retry on the game-over or result screen does: the game screen again.
    void replay() {
        V15ETMgr* mgr = V15ETMgr::sharedMgr();
        mgr->addReserveListIndex(kETGame);
        mgr->updateScene();
        untilLoadingPicture();
    }
    // Steps until the stage's images are in and the loading picture waits for the start touch.
    void untilLoadingPicture() {
        step();
        for (int i = 0; i < 120 && game() && game()->currentState() != kGameLoadingPicture; ++i) step();
    }
    static pf::ScriptedTouch scripted(long frame, pf::TouchPhase phase, CGPoint at) {
        pf::ScriptedTouch t;
        t.frame = frame;
        t.phase = phase;
        t.point = at;
        return t;
    }
    void touch(pf::TouchPhase phase, CGPoint at) { script_.push_back(scripted(frame_, phase, at)); }
    // A tap delivered at once, outside the script.
    void tapNow(CGPoint at) {
        app_->injectTouch(0, pf::TouchPhase::Began, at);
        app_->injectTouch(0, pf::TouchPhase::Ended, at);
    }
    void tap(CGPoint at, long frames) {
        touch(pf::TouchPhase::Began, at);
        pending_.push_back(scripted(frame_ + frames, pf::TouchPhase::Ended, at));
    }

    // One display refresh, the turn the executable takes: the touches due, then the frame.
    void step() {
        app_->runHeadlessTurn([this](long) {
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->frame <= frame_) {
                    script_.push_back(scripted(frame_, it->phase, it->point));
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
            while (next_ < script_.size() && script_[next_].frame <= frame_) {
                const pf::ScriptedTouch& t = script_[next_++];
                app_->injectTouch(t.finger, t.phase, t.point);
            }
        });
        ++frame_;
        record();
    }
    void record() {
        BasicGameET* g = game();
        V15Hero* h = hero();
        if (!g || !h) return;
        snapshots_.push_back({frame_, g->currentState(), h->stateId(), h->x(), h->y(), h->getLifeCnt(), h->deadPosX()});
    }

    // The player: jumps pits and spikes, slides under obstacles, catches hooks.
    // Stops playing once `stopAt` says so.
    void play(bool stop) {
        if (frame_ == kStartFrame) tap(kJumpZone, 2);
        if (stop || !pending_.empty()) return;
        BasicGameET* g = game();
        V15Hero* h = hero();
        if (!g || !h || g->currentState() != kGamePlay || !g->uiET() || !g->uiET()->isTouchEnabled()) return;
        const int id = h->stateId();
        const float hx = h->x();
        const float speed = h->currentSpeed() * g->speedRate();
        const std::vector<Tile> course = tiles();
        for (const Tile& t : course) {
            const float ahead = t.x - hx;
            // A pit or spike under a hook is crossed on the hook.
            const bool underHook = tileNear(kPlatformHook, t.x, 10);
            if ((t.kind == kPlatformPit || t.kind == kPlatformSpike) && !underHook && id == kHeroRun && ahead > 0 &&
                ahead <= speed * 0.25f + 6) {
                tap(kJumpZone, 3);
                return;
            }
            if ((t.kind == kPlatformSlide || t.kind == kPlatformSlideLarge) && id == kHeroRun && ahead > 0 &&
                ahead < 75) {
                // Held until the last of the obstacles in a row is behind.
                float last = t.x;
                for (bool grew = true; grew;) {
                    grew = false;
                    for (const Tile& u : course)
                        if ((u.kind == kPlatformSlide || u.kind == kPlatformSlideLarge) && u.x > last &&
                            u.x - last < 120) {
                            last = u.x;
                            grew = true;
                        }
                }
                tap(kSlideZone, static_cast<long>((last - hx + 70) / speed * 60) + 2);
                return;
            }
            if (t.kind == kPlatformHook && id == kHeroRun && ahead > 0 && ahead <= speed * 0.25f + 6 && !hookJump_) {
                tap(kJumpZone, 3);
                hookJump_ = true;
                return;
            }
        }
        if (hookJump_ && id == kHeroJump && h->jumpSpeed() < 60 && h->y() > 92) {
            tap(kSlideZone, 4);
            hookJump_ = false;
        }
        if (id != kHeroJump && id != kHeroRun) hookJump_ = false;
    }

    // The chase player also jumps the slow strips that would let the enemy close in.
    void jumpSlowStrips() {
        BasicGameET* g = game();
        V15Hero* h = hero();
        if (!pending_.empty() || !g || !h || g->currentState() != kGamePlay || h->stateId() != kHeroRun) return;
        if (!g->uiET() || !g->uiET()->isTouchEnabled()) return;
        const float speed = h->currentSpeed() * g->speedRate();
        for (const Tile& t : tiles()) {
            const float ahead = t.x - h->x();
            if (t.kind == kPlatformSlow && ahead > 0 && ahead <= speed * 0.2f + 6) {
                tap(kJumpZone, 3);
                return;
            }
        }
    }

    std::unique_ptr<pf::ScopedManualClock> clock_;
    std::unique_ptr<AppDelegate> delegate_;
    pf::Application* app_ = nullptr;
    fs::path dataDir_;
    bool recording_ = false;
    std::string scriptName_;
    std::vector<pf::ScriptedTouch> script_;
    std::vector<pf::ScriptedTouch> pending_;
    size_t next_ = 0;
    // The score the recorded run reached, noted in its script; -1 for none.
    static constexpr const char* kScoreNote = "# score ";
    int recordedScore_ = -1;
    long frame_ = 0;
    bool hookJump_ = false;
    std::vector<Snapshot> snapshots_;
    pf::Ref<PlatformPatternManager> savedPatterns_;
};

// ---------------------------------------------------------------- lives run

// A one-module stage 2: plain floor, pits, slide obstacles, hooks and spikes,
// read into the table cache in place of the bundle's tables.
void writeLivesCourse() {
    const fs::path docs = fs::path(std::getenv("XDG_DATA_HOME")) / "course";
    fs::create_directories(docs);
    std::ofstream(docs / "StageData.txt")
        << R"({"StageData": [{"stageNum": 1, "moduleCount": 1, "startLife": 3, "maxLife": 5, "PlaySec": 90, "module1": 1},
{"stageNum": 2, "moduleCount": 1, "startLife": 3, "maxLife": 5, "PlaySec": 60, "module1": 1}]})";
    std::ofstream(docs / "ModuleInfo.txt")
        << R"({"ModuleInfo": [{"moduleTheme": 2, "GameSpeed": 1.0, "alphabet": 0, "GI_Wave": 0,
"Pa_0": 20, "Pa_1": 20, "Pa_2": 20, "Pa_3": 20, "Pa_4": 20}]})";
    for (const char* table : {"StageData.txt", "ModuleInfo.txt"})
        ASSERT_NE(ParsMgr::sharedInstance()->getParsDict((docs / table).string()), nullptr);
    auto table = pf::make<PlatformPatternManager>();
    for (const char* tiles : {"000000", "050000", "002000", "004000", "006000"})
        table->addPattern(pf::String::create(tiles), pf::String::create(""));
    PatternReader::sharedPatternReader()->platformPatternManager(table);
}

TEST_F(ScriptedRun, LivesRunJumpsSlidesHooksDiesRevivesAndEnds) {
    writeLivesCourse();
    loadScript("stage2_lives.txt");
    launch(2, 7);
    // Plays until it has done each move once and a spike is next, then stops.
    bool jumpedPit = false, slid = false, hooked = false, stopped = false;
    int deathOnSpike = -1;
    int overFrames = 0;
    for (int i = 0; i < 9000 && overFrames < 30; ++i) {
        if (recording_) play(stopped);
        step();
        BasicGameET* g = game();
        V15Hero* h = hero();
        if (!g || !h) continue;
        const int id = h->stateId();
        if ((id == kHeroJump) && tileNear(kPlatformPit, h->x(), 47) && h->y() > 0) jumpedPit = true;
        if (id == kHeroSlide && tileNear(kPlatformSlide, h->x(), 52)) slid = true;
        if (id == kHeroHook) hooked = true;
        if (id == kHeroDead && deathOnSpike < 0) deathOnSpike = tileNear(kPlatformSpike, h->deadPosX(), 26);
        if (recording_ && jumpedPit && slid && hooked && !stopped) {
            // The next obstacle ahead must be a spike.
            float nearest = 1e9f;
            int kind = -1;
            for (const Tile& t : tiles())
                if (t.kind != kPlatformFloor && t.x > h->x() && t.x - h->x() < nearest) {
                    nearest = t.x - h->x();
                    kind = t.kind;
                }
            if (kind == kPlatformSpike && nearest < 200) stopped = true;
        }
        if (g->currentState() == kGameOver) ++overFrames;
    }
    saveScript();
    EXPECT_TRUE(jumpedPit);
    EXPECT_TRUE(slid);
    EXPECT_TRUE(hooked);

    // Deaths: the first on a spike; each revival at the death position, a life
    // less; the death with no life left ends the run.
    EXPECT_EQ(deathOnSpike, 1);
    std::vector<size_t> deaths;
    for (size_t i = 1; i < snapshots_.size(); ++i)
        if (V15HeroState::isDead(snapshots_[i].heroState) && !V15HeroState::isDead(snapshots_[i - 1].heroState))
            deaths.push_back(i);
    ASSERT_EQ(deaths.size(), 4u);
    const Snapshot& first = snapshots_[deaths[0]];
    EXPECT_EQ(first.heroState, kHeroDead);
    int livesBefore = snapshots_[deaths[0] - 1].lives;
    for (size_t k = 0; k < deaths.size(); ++k) {
        size_t i = deaths[k];
        while (i < snapshots_.size() && snapshots_[i].heroState != kHeroReady) ++i;
        if (k + 1 == deaths.size()) {
            EXPECT_EQ(i, snapshots_.size()) << "no revival after the last life";
            break;
        }
        ASSERT_LT(i, snapshots_.size());
        EXPECT_FLOAT_EQ(snapshots_[i].x, snapshots_[deaths[k]].deadPosX);
        EXPECT_EQ(snapshots_[i].lives, livesBefore - 1);
        livesBefore = snapshots_[i].lives;
    }
    EXPECT_EQ(game()->currentState(), kGameOver);
    EXPECT_LT(hero()->getLifeCnt(), 1);
    V15EventTarget* over = V15ETMgr::sharedMgr()->getET(kETGameOver);
    ASSERT_NE(over, nullptr);
    EXPECT_TRUE(over->isDraw());

    // Playing again opens the stage afresh.
    replay();
    EXPECT_EQ(game()->currentState(), kGameLoadingPicture);
    EXPECT_EQ(hero()->getLifeCnt(), 3);
}

// ---------------------------------------------------------------- Christmas, universe, witch's loop, rainbow

// A stage played from its script: the player plays for `playFrames` frames
// after the start, then lets go (0: it plays to the end). The seeds give
// courses the recording player gets far on.
struct StageRun {
    int stage;
    const char* script;
    long playFrames;
    const char* theme;
    unsigned seed;
};

void PrintTo(const StageRun& run, std::ostream* os) { *os << "stage " << run.stage; }

// Interface tags: the endless course map, and the goal images of stages 1 to 10.
constexpr int kEndlessMapTag = 250;
constexpr int kFirstGoalTag = 1001;

class StageRuns : public ScriptedRun, public testing::WithParamInterface<StageRun> {};

TEST_P(StageRuns, ReachTheirEndWithTheirOwnLook) {
    const StageRun& run = GetParam();
    const bool endless = run.stage == 6 || run.stage == 9 || run.stage == 10;
    loadScript(run.script);
    LogCapture log;
    launch(run.stage, run.seed);
    float minRate = 1e9f, maxRate = 0, maxX = 0;
    // The speeds the stage's modules may run at: from the slowest module's to
    // the fastest's, plus the extra speed of a rainbow run.
    float slowest = 1e9f, fastest = 0;
    int lastModule = 0, moduleSteps = 0, overFrames = 0;
    bool snowfall = false, ownTheme = true, mapChecked = false;
    for (int i = 0; i < 40000 && !runningSceneHas(kETResult) && overFrames < 30; ++i) {
        if (recording_) play(run.playFrames > 0 && frame_ > kStartFrame + run.playFrames);
        step();
        BasicGameET* g = game();
        if (!g || !hero()) continue;
        if (g->currentState() == kGameOver) ++overFrames;
        if (g->currentState() != kGamePlay) continue;
        if (slowest > fastest) {
            V15StageData* data = g->stageData();
            for (int m = 0; m < data->cntModule(); ++m) {
                slowest = std::min(slowest, data->getSpeedRate(m));
                fastest = std::max(fastest, data->getSpeedRate(m));
            }
            if (auto* rainbow = dynamic_cast<InfiniteDelegateRainbow*>(g->rule())) fastest += rainbow->maxAddSpeed();
        }
        if (!mapChecked && g->uiET() && g->uiET()->node(kEndlessMapTag)) {
            // An endless run shows the endless map and no goal; a course with an end, its goal.
            mapChecked = true;
            GameUIET* ui = g->uiET();
            EXPECT_EQ(ui->node(kEndlessMapTag)->visible(), endless);
            int goals = 0;
            for (int tag = kFirstGoalTag; tag < kFirstGoalTag + 10; ++tag)
                if (CCNode* goal = ui->node(tag); goal && goal->visible()) ++goals;
            EXPECT_EQ(goals, endless ? 0 : 1);
        }
        minRate = std::min(minRate, g->speedRate());
        maxRate = std::max(maxRate, g->speedRate());
        maxX = std::max(maxX, hero()->x());
        if (g->currentModule() != lastModule) {
            lastModule = g->currentModule();
            ++moduleSteps;
        }
        if (g->stageRes() && g->stageRes()->modName() != run.theme) ownTheme = false;
        if (CCNode* snow = g->stageData()->getEtcImage(); snow && snow->parent() == g->getFrontLayer()) snowfall = true;
    }
    saveScript();
    EXPECT_TRUE(mapChecked);
    std::printf("stage %d: %d module changes, hero reached x %.0f, speed %.3f-%.3f\n", run.stage, moduleSteps, maxX,
                minRate, maxRate);
    EXPECT_GT(maxX, 2000);
    EXPECT_TRUE(ownTheme) << run.theme;
    // Stage 5 snows over the run.
    EXPECT_EQ(snowfall, run.stage == 5);
    for (const std::string& line : log.lines) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    EXPECT_GE(minRate, slowest - 1e-4f);
    EXPECT_LE(maxRate, fastest + 1e-4f);
    if (endless) {
        // The last life lost ends an endless run as won, never in the game-over state.
        EXPECT_TRUE(runningSceneHas(kETResult));
        EXPECT_EQ(overFrames, 0);
    } else {
        // The recorded Christmas run reaches the goal.
        EXPECT_TRUE(runningSceneHas(kETResult));
        EXPECT_TRUE(globalData::sharedClass()->isCleared());
        EXPECT_EQ(overFrames, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, StageRuns,
                         testing::Values(StageRun{5, "stage5_christmas.txt", 0, "tm05", 1},
                                         StageRun{6, "stage6_endless.txt", 9000, "tm06", 7},
                                         StageRun{9, "stage9_loop.txt", 9000, "tm09", 1},
                                         StageRun{10, "stage10_rainbow.txt", 9000, "tm10", 1}),
                         [](const testing::TestParamInfo<StageRun>& info) {
                             return "Stage" + std::to_string(info.param.stage);
                         });

// ---------------------------------------------------------------- tutorial hints

// A hint card: records its id, the hero's x and what lies ahead when it is made.
struct Hint {
    int id;
    float x;
    bool hook, slide, jump;
};
std::vector<Hint> gHints;

TEST_F(ScriptedRun, StageOneHintsPreferHooksThenSlidesThenJumps) {
    loadScript("stage1_clear.txt");
    std::vector<Effector::Maker> saved;
    for (int id : {27, 28, 29}) saved.push_back(Effector::makerOf(id));
    for (int id : {27, 28, 29})
        Effector::registerEffect(id, [id]() -> Effect* {
            auto* g = dynamic_cast<BasicGameET*>(V15ETMgr::sharedMgr()->getET(kETGame));
            const float x = g->player()->x();
            V15PlatformMgr* mgr = g->platformMgr();
            gHints.push_back({id, x, mgr->isInType(kPlatformHook, x, x + 400),
                              mgr->isInType(kPlatformSlide, x, x + 400),
                              mgr->isInType(kPlatformSpike, x, x + 400) || mgr->isInType(kPlatformPit, x, x + 400)});
            auto* e = pf::autoreleaseNew(new Effect());
            e->init();
            return e;
        });
    launch(1, 11);
    for (int i = 0; i < 2400; ++i) step();
    for (int id : {27, 28, 29}) Effector::registerEffect(id, saved[static_cast<size_t>(id - 27)]);
    ASSERT_GE(gHints.size(), 3u);
    for (size_t i = 0; i < gHints.size(); ++i) {
        const Hint& h = gHints[i];
        EXPECT_EQ(h.id, h.hook ? 29 : h.slide ? 28 : 27) << i;
        EXPECT_TRUE(h.hook || h.slide || h.jump) << i;
        if (i > 0) {
            EXPECT_GE(h.x, gHints[i - 1].x + 400) << i;
        }
    }
}

// ---------------------------------------------------------------- loading

// Every image a stage's loading step takes comes in on the texture cache's
// loader threads while the loading picture shows: once they are done, the step
// itself decodes none (the cache gains no entry), and on the hand-moved clock
// it comes at the same turn however long the loaders took.
class StageLoading : public ScriptedRun, public testing::WithParamInterface<int> {
protected:
    static size_t cachedTextures() {
        const std::string text = CCTextureCache::sharedTextureCache()->description();
        const size_t at = text.find("num of textures =");
        return at == std::string::npos ? 0 : std::strtoul(text.c_str() + at + 17, nullptr, 10);
    }
};

TEST_P(StageLoading, TheLoadingStepFindsEveryImageLoaded) {
    launch(GetParam(), 11);
    for (int i = 0; i < 10 && !(game() && game()->currentState() == kGameLoad); ++i) step();
    ASSERT_EQ(game()->currentState(), kGameLoad);  // its first tick asked for the images
    const long asked = frame_;
    ASSERT_TRUE(CCTextureCache::sharedTextureCache()->waitForAsyncLoads(60));
    const size_t loaded = cachedTextures();
    while (frame_ < asked + 120 && game()->currentState() == kGameLoad) step();
    EXPECT_EQ(game()->currentState(), kGameLoadingPicture);
    EXPECT_EQ(cachedTextures(), loaded);
    EXPECT_EQ(frame_ - asked, 32);  // half a second, then the tick that shows the picture
}

// The first and second hero, the snowfall, the juice, the chase and a looping stage's eight rows.
INSTANTIATE_TEST_SUITE_P(Stages, StageLoading, testing::Values(1, 5, 7, 8, 9));

TEST_F(ScriptedRun, ASpinnerTurnsOverTheLoadingPictureUntilTheStageIsLoaded) {
    launch(2, 5);
    step();
    pf::Ref<pf::ActivityIndicatorView> spinner = BasicGameET::loadingIndicator();
    ASSERT_NE(spinner.get(), nullptr);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->superview(), CCDirector::sharedDirector()->openGLView());
    EXPECT_FLOAT_EQ(spinner->center().x, 240);
    EXPECT_FLOAT_EQ(spinner->center().y, 160);
    untilLoadingPicture();
    EXPECT_EQ(game()->currentState(), kGameLoadingPicture);
    EXPECT_EQ(BasicGameET::loadingIndicator(), nullptr);
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_EQ(spinner->superview(), nullptr);
}

// ---------------------------------------------------------------- pause

TEST_F(ScriptedRun, ThePauseButtonStopsThePlayUntilItResumes) {
    launch(2, 5);
    untilLoadingPicture();
    tapNow(CGPoint{240, 160});  // the loading picture: play
    for (int i = 0; i < 400 && !(game()->uiET() && game()->uiET()->isTouchEnabled()); ++i) step();
    ASSERT_TRUE(game()->uiET()->isTouchEnabled());
    tapNow(kPauseButton);
    step();
    V15EventTarget* pause = V15ETMgr::sharedMgr()->getET(kETOption);
    EXPECT_TRUE(pause->isDraw());
    EXPECT_FALSE(game()->isUpdate());
    const float x = hero()->x();
    for (int i = 0; i < 30; ++i) step();
    EXPECT_FLOAT_EQ(hero()->x(), x);

    // What the pause screen's resume does.
    pause->setVisible(false);
    KLETMgr::resumeGame();
    for (int i = 0; i < 30; ++i) step();
    EXPECT_TRUE(game()->isUpdate());
    EXPECT_TRUE(game()->uiET()->isTouchEnabled());
    EXPECT_GT(hero()->x(), x);
}

TEST_F(ScriptedRun, ThePauseButtonFollowsTheControlsAndIsDeafWhileTheHeroIsDown) {
    launch(2, 5);
    untilLoadingPicture();
    tapNow(CGPoint{240, 160});  // the loading picture: play
    for (int i = 0; i < 10 && !game()->uiET()->getPauseMenu(); ++i) step();
    auto* menu = dynamic_cast<CCLayer*>(game()->uiET()->getPauseMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->isTouchEnabled());  // READY/GO
    // No finger on the controls: the hero runs into the first obstacle.
    long framesOn = 0, framesApart = 0;
    for (int i = 0; i < 3000 && !(hero() && V15HeroState::isDead(hero()->stateId())); ++i) {
        step();
        framesOn += menu->isTouchEnabled();
        framesApart += menu->isTouchEnabled() != game()->uiET()->isTouchEnabled();
    }
    ASSERT_TRUE(V15HeroState::isDead(hero()->stateId()));
    EXPECT_GT(framesOn, 0);
    EXPECT_EQ(framesApart, 0);
    for (int i = 0; i < 5; ++i) step();
    EXPECT_FALSE(game()->uiET()->isTouchEnabled());  // the controls are off while it is down
    EXPECT_FALSE(menu->isTouchEnabled());
    tapNow(kPauseButton);
    step();
    V15EventTarget* pause = V15ETMgr::sharedMgr()->getET(kETOption);
    EXPECT_FALSE(pause->isDraw());
    EXPECT_TRUE(game()->isUpdate());

    // Up again: the controls and the pause button come back together.
    for (int i = 0; i < 1200 && !game()->uiET()->isTouchEnabled(); ++i) step();
    ASSERT_TRUE(game()->uiET()->isTouchEnabled());
    EXPECT_FALSE(V15HeroState::isDead(hero()->stateId()));
    EXPECT_TRUE(menu->isTouchEnabled());
    tapNow(kPauseButton);
    step();
    EXPECT_TRUE(pause->isDraw());
    EXPECT_FALSE(game()->isUpdate());
    EXPECT_FALSE(menu->isTouchEnabled());  // paused
}

// ---------------------------------------------------------------- clearing stage 1

TEST_F(ScriptedRun, StageOneIsClearedAndTheResultFollows) {
    loadScript("stage1_clear.txt");
    launch(1, 11);
    bool sawEnding = false, pauseAtGoal = false;
    float clearRate = 0, mapAtGoal = 0;
    int score = 0;
    for (int i = 0; i < 20000 && !runningSceneHas(kETResult); ++i) {
        if (recording_) play(false);
        step();
        if (hero() && hero()->stateId() == kHeroEndScript) sawEnding = true;
        if (game() && game()->currentState() == kGameClear) {
            // The clear plays to its end: no pause on the way.
            if (auto* menu = game()->uiET() ? dynamic_cast<CCLayer*>(game()->uiET()->getPauseMenu()) : nullptr)
                pauseAtGoal = pauseAtGoal || menu->isTouchEnabled();
            clearRate = game()->speedRate();
            if (game()->uiET()) mapAtGoal = game()->uiET()->mapOffset();
            score = globalData::sharedClass()->getGameScore();
        }
    }
    EXPECT_TRUE(sawEnding);
    EXPECT_FALSE(pauseAtGoal);
    EXPECT_FLOAT_EQ(clearRate, 0.9f);
    EXPECT_FLOAT_EQ(mapAtGoal, GameUIET::kMapLength);
    EXPECT_TRUE(runningSceneHas(kETResult));
    EXPECT_TRUE(globalData::sharedClass()->isCleared());
    // Jellies were collected on the way.
    EXPECT_GT(score, 0);

    replay();
    EXPECT_TRUE(runningSceneHas(kETGame));
    EXPECT_EQ(game()->currentState(), kGameLoadingPicture);

    // The second run's score shows in its interface: one label, counting.
    tapNow(CGPoint{240, 160});  // the loading picture: play
    for (int i = 0; i < 3000 && globalData::sharedClass()->getGameScore() == 0; ++i) step();
    const int replayScore = globalData::sharedClass()->getGameScore();
    ASSERT_GT(replayScore, 0);
    std::vector<CCLabelAtlas*> labels;
    for (pf::Object* child : *game()->uiET()->getCurrentLayer()->children())
        if (static_cast<CCNode*>(child)->tag() == GameUIET::kScoreTag)
            labels.push_back(dynamic_cast<CCLabelAtlas*>(child));
    ASSERT_EQ(labels.size(), 1u);
    ASSERT_NE(labels[0], nullptr);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%07d", replayScore);
    EXPECT_EQ(labels[0]->string(), shown);
    // The interface's own score label starts at 0 where the run's stands.
    CCLabelAtlas* own = game()->uiET()->makeScore();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->string(), "0000000");
    EXPECT_TRUE(CGPointEqualToPoint(own->position(), CGPointMake(108, 306)));
    EXPECT_TRUE(CGPointEqualToPoint(own->anchorPoint(), labels[0]->anchorPoint()));

    // The same seed and touches collect the score the recording noted.
    if (recording_) recordedScore_ = score;
    saveScript();
    EXPECT_EQ(score, recordedScore_);
}

// ---------------------------------------------------------------- the juice stage

// Stage 7 played by the simple player: the juice rises under the run, the
// camera rises with it, and the run ends in the juice or at the goal.
TEST_F(ScriptedRun, TheJuiceRisesUnderStageSevenUntilTheRunEnds) {
    loadScript("stage7_juice.txt");
    // On this seed's course the simple player lives long enough for the juice to rise.
    launch(7, 13);
    int playFrames = 0, overFrames = 0;
    float highest = 0, cameraAtHighest = -1000, gauge = 0;
    bool drawn = false;
    for (int i = 0; i < 20000 && overFrames < 30 && !runningSceneHas(kETResult); ++i) {
        if (recording_) play(false);
        step();
        BasicGameET* g = game();
        auto* rule = g ? dynamic_cast<JuiceGameDelegate*>(g->rule()) : nullptr;
        if (g && g->currentState() == kGameOver) ++overFrames;
        if (!rule || !rule->juice() || g->currentState() != kGamePlay) continue;
        V15Juice* juice = rule->juice();
        ++playFrames;
        drawn = drawn || (juice->dObj() && juice->dObj()->parent());
        gauge = std::max(gauge, juice->gauge());
        if (juice->currentY() > highest && g->camera()) {
            highest = juice->currentY();
            cameraAtHighest = g->camera()->y();
        }
    }
    saveScript();
    EXPECT_GT(playFrames, 600);
    EXPECT_TRUE(drawn);
    EXPECT_GT(gauge, 0);
    EXPECT_GT(highest, 20);
    EXPECT_NEAR(cameraAtHighest, JuiceGameDelegate::kCameraFollow * highest + JuiceGameDelegate::kCameraBaseY, 4);
    EXPECT_TRUE(overFrames >= 30 || runningSceneHas(kETResult));
}

// ---------------------------------------------------------------- the chase stage

TEST_F(ScriptedRun, TheChaseStageRunsWithItsEnemyToItsEnd) {
    loadScript("stage8_chase.txt");
    launch(8, 11);
    bool sawEnemy = false, gapInRange = true, enemyBehind = true, sawHeartBg = false, pauseHidden = true;
    int minGap = 280;
    int overFrames = 0;
    for (int i = 0; i < 12000 && overFrames < 30 && !runningSceneHas(kETResult); ++i) {
        if (recording_) {
            jumpSlowStrips();
            play(false);
        }
        step();
        BasicGameET* g = game();
        auto* chase = g ? dynamic_cast<HeartGameDelegate*>(g->rule()) : nullptr;
        if (!chase || !chase->enemy()) continue;
        Enemy* enemy = chase->enemy();
        sawEnemy = true;
        const int gap = globalData::sharedClass()->distanceEnemyToGb();
        gapInRange = gapInRange && gap >= 120 && gap <= 280;
        minGap = std::min(minGap, gap);
        if (enemy->enemyState() == Enemy::kChasing && g->currentState() == kGamePlay)
            enemyBehind = enemyBehind && enemy->pos()->pos().x < hero()->x() - 100;
        if (g->bg() && g->bg()->getV15Sprite()->scale() == 1.0f) sawHeartBg = true;
        // The axe strikes only while the pause screen is down.
        if (g->currentState() == kGamePlay)
            pauseHidden = pauseHidden && !V15ETMgr::sharedMgr()->getET(kETOption)->isDraw();
        if (g->currentState() == kGameOver) ++overFrames;
    }
    saveScript();
    EXPECT_TRUE(sawEnemy);
    EXPECT_TRUE(sawHeartBg);
    EXPECT_TRUE(pauseHidden);
    EXPECT_TRUE(gapInRange);
    EXPECT_TRUE(enemyBehind);
    EXPECT_LT(minGap, 280) << "the enemy never closed in; the run ended at frame " << frame_
                           << (runningSceneHas(kETResult) ? " with its result" : " in game over");
    EXPECT_TRUE(overFrames > 0 || runningSceneHas(kETResult)) << "the run reached neither its end nor game over";
}

}  // namespace
