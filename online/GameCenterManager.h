// The leaderboard client: sign-in, score reports, the top score, achievements
// with a local cache and player lookup, every answer sent to the delegate on
// the main thread; and the view controller the title's high-score button
// shows: it signs the player in, presents the leaderboard of "KESKLUNGE_SCORE"
// and then reports the current score.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/gamekit/GameCenter.h"
#include "platform/ui/ServicePanels.h"
#include "platform/ui/View.h"

// Every operation optional: the defaults log "Missed Method".
class GameCenterManagerDelegate {
public:
    virtual ~GameCenterManagerDelegate() = default;
    virtual void processGameCenterAuth(int error);
    virtual void scoreReported(int error);
    virtual void reloadScoresComplete(const std::vector<pf::GameScoreEntry>& leaderboard, int error);
    virtual void achievementSubmitted(pf::GameAchievement* achievement, int error);
    virtual void achievementResetResult(int error);
    virtual void mappedPlayerIDToPlayer(const std::string* player, int error);
};

class GameCenterManager : public pf::Object {
public:
    PF_CLASS(GameCenterManager)
    static constexpr const char* kMinimumSystemVersion = "4.1";

    // The service exists and the system version is not below 4.1, compared part by part.
    static bool isGameCenterAvailable();
    // Whether version a is lower than b, numerically part by part ("4.9" < "4.10").
    static bool versionLess(const std::string& a, const std::string& b);

    GameCenterManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(GameCenterManagerDelegate* d) { delegate_ = d; }  // not retained

    // Where the service is available: signs the local player in when needed,
    // then reports the score for the category; the outcome is logged
    // ("GameCenterManager :: score N reported").
    static void submitScore(long long score, const std::string& category);

    void authenticateLocalUser();
    void reportScore(long long score, const std::string& category);
    void reloadHighScoresForCategory(const std::string& category);
    void submitAchievement(const std::string& identifier, double percentComplete);
    void resetAchievements();
    void mapPlayerIDtoPlayer(const std::string& playerID);

    // nullptr until first needed.
    pf::Dictionary* earnedAchievementCache() const { return earnedAchievementCache_; }

private:
    pf::Ref<pf::Dictionary> earnedAchievementCache_;
    GameCenterManagerDelegate* delegate_ = nullptr;
};

class GameCenterViewController : public pf::ViewController,
                                 public pf::LeaderboardViewControllerDelegate,
                                 public GameCenterManagerDelegate {
public:
    PF_CLASS(GameCenterViewController)
    static constexpr const char* kCategory = "KESKLUNGE_SCORE";
    static constexpr int kTimeScopeAllTime = 2;

    void startGameCenter();
    void leaderboardViewControllerDidFinish(pf::LeaderboardViewController* vc) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override {
        return orientation == 3 || orientation == 4;
    }

    GameCenterManager* gameCenterManager() const { return gameCenterManager_; }
    pf::LeaderboardViewController* leaderboard() const { return leaderboard_; }

private:
    pf::Ref<GameCenterManager> gameCenterManager_;
    pf::Ref<pf::LeaderboardViewController> leaderboard_;
};
