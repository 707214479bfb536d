// The leaderboard client and its view controller on the local game centre.
#include <gtest/gtest.h>

#include "tests/online/helpers/StoreFixture.h"
#include "framework/state/globalData.h"
#include "online/GameCenterManager.h"
#include "platform/foundation/Files.h"
#include "platform/gamekit/GameCenter.h"

using namespace storetest;

namespace {

struct Recorder : GameCenterManagerDelegate {
    void processGameCenterAuth(int error) override { log.push_back("auth " + std::to_string(error)); }
    void scoreReported(int error) override { log.push_back("score " + std::to_string(error)); }
    void reloadScoresComplete(const std::vector<pf::GameScoreEntry>& top, int error) override {
        log.push_back("top " + (top.empty() ? std::string("-") : std::to_string(top[0].value)) + " " +
                      std::to_string(error));
    }
    void achievementSubmitted(pf::GameAchievement* a, int error) override {
        log.push_back("achievement " + (a ? a->identifier() + " " + std::to_string(int(a->percentComplete())) : "-") +
                      " " + std::to_string(error));
    }
    std::vector<std::string> log;
};

class LeaderboardTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        pf::GameCenter::reset();
    }
    void TearDown() override {
        pf::GameCenter::reset();
        StoreTest::TearDown();
    }
    void settle() {
        runUntil([] { return false; }, 0.1);
    }
};

TEST_F(LeaderboardTest, SystemVersionsCompareNumericallyPartByPart) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {{"4.1", "4.1", false},  {"4.0", "4.1", true},  {"4.0.2", "4.1", true}, {"4.9", "4.10", true},
                 {"4.10", "4.9", false}, {"5.1", "4.1", false}, {"4.1.0", "4.1", false}};
    for (const Case& c : cases) EXPECT_EQ(GameCenterManager::versionLess(c.a, c.b), c.less) << c.a << " " << c.b;
    EXPECT_TRUE(GameCenterManager::isGameCenterAvailable());
}

TEST_F(LeaderboardTest, StartSignsInPresentsThenReportsAndDoneCloses) {
    globalData::sharedClass()->initScore();
    globalData::sharedClass()->upGameScore(4321);
    auto vc = pf::make<GameCenterViewController>();
    vc->startGameCenter();
    ASSERT_NE(vc->leaderboard(), nullptr);
    EXPECT_EQ(vc->presentedViewController(), vc->leaderboard());
    EXPECT_EQ(vc->leaderboard()->category(), "KESKLUNGE_SCORE");
    EXPECT_EQ(vc->leaderboard()->timeScope(), 2);
    settle();
    EXPECT_TRUE(pf::GameCenter::isAuthenticated());
    // The score was reported after the panel was up, and it is kept on disk.
    Recorder rec;
    pf::GameCenter::reset();
    pf::GameCenter::authenticateLocalPlayer({});
    auto manager = pf::make<GameCenterManager>();
    manager->setDelegate(&rec);
    manager->reloadHighScoresForCategory("KESKLUNGE_SCORE");
    settle();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"top 4321 0"}));

    vc->leaderboard()->done();
    runUntil([&] { return vc->presentedViewController() == nullptr; }, 1.0);
    EXPECT_EQ(vc->presentedViewController(), nullptr);
    EXPECT_EQ(vc->leaderboard(), nullptr);
}

TEST_F(LeaderboardTest, OnlyABetterScoreReplacesTheBest) {
    Recorder rec;
    auto manager = pf::make<GameCenterManager>();
    manager->setDelegate(&rec);
    manager->reportScore(10, "KESKLUNGE_SCORE");  // not signed in yet
    manager->authenticateLocalUser();
    manager->reportScore(500, "KESKLUNGE_SCORE");
    manager->reportScore(300, "KESKLUNGE_SCORE");
    manager->reloadHighScoresForCategory("KESKLUNGE_SCORE");
    settle();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"score 6", "auth 0", "score 0", "score 0", "top 500 0"}));
}

TEST_F(LeaderboardTest, AchievementsRiseOnlyAndStopAtAHundred) {
    Recorder rec;
    pf::GameCenter::authenticateLocalPlayer({});
    auto manager = pf::make<GameCenterManager>();
    manager->setDelegate(&rec);
    manager->submitAchievement("jelly", 60);
    settle();
    manager->submitAchievement("jelly", 50);  // lower: nothing
    manager->submitAchievement("jelly", 100);
    settle();
    manager->submitAchievement("jelly", 100);  // complete: nothing
    settle();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"achievement jelly 60 0", "achievement jelly 100 0"}));

    // A new manager loads the stored ones first; a failed load reports no achievement.
    Recorder second;
    auto again = pf::make<GameCenterManager>();
    again->setDelegate(&second);
    pf::GameCenter::failNextRequest(pf::kGameCenterErrorUnknown);
    again->submitAchievement("jelly", 70);
    settle();
    again->submitAchievement("jelly", 70);
    settle();
    EXPECT_EQ(second.log, (std::vector<std::string>{"achievement - 1"}));
    EXPECT_NE(again->earnedAchievementCache(), nullptr);
}

TEST_F(LeaderboardTest, AnUnreadableStoreStartsFromWhatItCanRead) {
    std::string path = pf::GameCenter::storePath();
    pf::createDirectories(pf::path::deletingLastPathComponent(path));
    std::string text = "score KESKLUNGE_SCORE local:x 77\nscore\nachievement a 400\n\x01\x02 junk\n";
    pf::writeFileAtomically(path, text.data(), text.size());
    Recorder rec;
    auto manager = pf::make<GameCenterManager>();
    manager->setDelegate(&rec);
    manager->reloadHighScoresForCategory("KESKLUNGE_SCORE");
    settle();
    EXPECT_EQ(rec.log, (std::vector<std::string>{"top 77 0"}));
}

}  // namespace
