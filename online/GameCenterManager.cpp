/*
 * Wraps the Game Center service in calls whose answers arrive later at a delegate, and shows a
 * leaderboard. Each manager request captures a reference to its manager, which therefore lives
 * until the answer is delivered, even when the caller has let it go. The delegate is looked up at
 * answer time; with none set, the answer only leaves a log line. submitScore relies on this with a
 * manager that is its own delegate, while GameCenterViewController holds a manager and is the
 * delegate itself. Achievements go through a cache loaded on first use.
 */
#include "online/GameCenterManager.h"

#include <cstdlib>
#include <sstream>

#include "framework/state/globalData.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"
#include "platform/gles/Device.h"

namespace {
void missed() { pf::logLine("Missed Method"); }
}  // namespace

// Default answers, so a delegate overrides just the ones it needs; the rest leave a log line.
void GameCenterManagerDelegate::processGameCenterAuth(int) { missed(); }
void GameCenterManagerDelegate::scoreReported(int) { missed(); }
void GameCenterManagerDelegate::reloadScoresComplete(const std::vector<pf::GameScoreEntry>&, int) { missed(); }
void GameCenterManagerDelegate::achievementSubmitted(pf::GameAchievement*, int) { missed(); }
void GameCenterManagerDelegate::achievementResetResult(int) { missed(); }
void GameCenterManagerDelegate::mappedPlayerIDToPlayer(const std::string*, int) { missed(); }

// Parts are compared as numbers, not text, and a missing part counts as 0: "4.9" is less than
// "4.10" because 9 < 10, while "4.1" and "4.1.0" are equal, so neither is less.
bool GameCenterManager::versionLess(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    for (;;) {
        std::string pa, pb;
        bool ha = static_cast<bool>(std::getline(x, pa, '.')), hb = static_cast<bool>(std::getline(y, pb, '.'));
        if (!ha && !hb) return false;
        long va = ha ? std::atol(pa.c_str()) : 0, vb = hb ? std::atol(pb.c_str()) : 0;
        if (va != vb) return va < vb;
    }
}

bool GameCenterManager::isGameCenterAvailable() {
    return pf::GameCenter::isAvailable() && !versionLess(pf::device().systemVersion, kMinimumSystemVersion);
}

namespace {
// A manager that hears its own answers and logs what became of the score; the
// pending requests keep it until they have answered.
class ScoreSubmission : public GameCenterManager, public GameCenterManagerDelegate {
public:
    explicit ScoreSubmission(long long score) : score_(score) { setDelegate(this); }
    void processGameCenterAuth(int error) override {
        if (error) pf::logf("GameCenterManager :: sign-in failed (%d)", error);
    }
    void scoreReported(int error) override {
        if (error)
            pf::logf("GameCenterManager :: score %lld not reported (%d)", score_, error);
        else
            pf::logf("GameCenterManager :: score %lld reported", score_);
    }

private:
    long long score_;
};
}  // namespace

void GameCenterManager::submitScore(long long score, const std::string& category) {
    if (!isGameCenterAvailable()) return;
    pf::Ref<ScoreSubmission> submission = pf::make<ScoreSubmission>(score);
    submission->authenticateLocalUser();
    submission->reportScore(score, category);
}

// Results reach the delegate on the main thread: the service answers there.
void GameCenterManager::authenticateLocalUser() {
    // A player already signed in causes no request, so the delegate gets no processGameCenterAuth
    // call.
    if (pf::GameCenter::isAuthenticated()) return;
    pf::Ref<GameCenterManager> self(this);
    pf::GameCenter::authenticateLocalPlayer([self](int error) {
        if (self->delegate_)
            self->delegate_->processGameCenterAuth(error);
        else
            missed();
    });
}

void GameCenterManager::reportScore(long long score, const std::string& category) {
    pf::Ref<GameCenterManager> self(this);
    pf::GameCenter::reportScore(category, score, [self](int error) {
        if (self->delegate_)
            self->delegate_->scoreReported(error);
        else
            missed();
    });
}

void GameCenterManager::reloadHighScoresForCategory(const std::string& category) {
    pf::Ref<GameCenterManager> self(this);
    pf::GameCenter::loadScores(category, 1, 1, [self](std::vector<pf::GameScoreEntry> scores, int error) {
        if (self->delegate_)
            self->delegate_->reloadScoresComplete(scores, error);
        else
            missed();
    });
}

// Without a cache this loads the earned achievements first; the answer fills the cache and calls
// the method again with the same arguments. With a cache it reports only progress beyond the
// cached value: with 40 cached, 40 is dropped and 55 is reported. A dropped value brings the
// delegate no call.
void GameCenterManager::submitAchievement(const std::string& identifier, double percent) {
    pf::Ref<GameCenterManager> self(this);
    if (!earnedAchievementCache_) {
        pf::GameCenter::loadAchievements(
            [self, identifier, percent](std::vector<pf::Ref<pf::GameAchievement>> all, int error) {
                if (error) {
                    if (self->delegate_)
                        self->delegate_->achievementSubmitted(nullptr, error);
                    else
                        missed();
                    // The cache stays null after a failed load, so the next submission tries the
                    // load again.
                    return;
                }
                auto cache = pf::make<pf::Dictionary>();
                for (auto& a : all) cache->setObject(a.get(), a->identifier());
                self->earnedAchievementCache_ = cache;
                self->submitAchievement(identifier, percent);
            });
        return;
    }
    pf::Ref<pf::GameAchievement> achievement(
        pf::cast<pf::GameAchievement>(earnedAchievementCache_->objectForKey(identifier)));
    if (achievement) {
        if (achievement->percentComplete() >= 100 || percent <= achievement->percentComplete()) return;
        achievement->setPercentComplete(percent);
    } else {
        achievement = pf::make<pf::GameAchievement>(identifier, percent);
        earnedAchievementCache_->setObject(achievement.get(), identifier);
    }
    // The achievement is captured so that it still exists for the delegate if resetAchievements
    // drops the cache before the answer.
    pf::GameCenter::reportAchievement(achievement.get(), [self, achievement](int error) {
        if (self->delegate_)
            self->delegate_->achievementSubmitted(achievement.get(), error);
        else
            missed();
    });
}

void GameCenterManager::resetAchievements() {
    // Old cached progress would make submitAchievement drop values that count again after the
    // reset; a null cache forces a fresh load.
    earnedAchievementCache_ = nullptr;
    pf::Ref<GameCenterManager> self(this);
    pf::GameCenter::resetAchievements([self](int error) {
        if (self->delegate_)
            self->delegate_->achievementResetResult(error);
        else
            missed();
    });
}

void GameCenterManager::mapPlayerIDtoPlayer(const std::string& playerID) {
    pf::Ref<GameCenterManager> self(this);
    pf::GameCenter::loadPlayers({playerID}, [self, playerID](std::vector<std::string> players, int error) {
        // Points into the players vector, which ends with the callback, so a delegate that needs
        // the name longer must copy it. It stays null when the ID is not in the answer.
        const std::string* match = nullptr;
        for (auto& p : players)
            if (p == playerID) match = &p;
        if (self->delegate_)
            self->delegate_->mappedPlayerIDToPlayer(match, error);
        else
            missed();
    });
}

void GameCenterViewController::startGameCenter() {
    if (GameCenterManager::isGameCenterAvailable()) {
        gameCenterManager_ = pf::make<GameCenterManager>();
        gameCenterManager_->setDelegate(this);
        gameCenterManager_->authenticateLocalUser();
        leaderboard_ = pf::makeLeaderboardViewController(kCategory, kTimeScopeAllTime);
        leaderboard_->setLeaderboardDelegate(this);
        presentModalViewController(leaderboard_, true);
        // Reported once the leaderboard is up.
        gameCenterManager_->reportScore(static_cast<long long>(globalData::sharedClass()->getGameScore()), kCategory);
    }
    // The listing is requested whether or not the leaderboard was shown. Its callback captures
    // nothing, so the controller may be gone by then.
    pf::GameCenter::loadCategories([](std::vector<std::string> categories, std::vector<std::string> titles, int) {
        std::string c, t;
        for (auto& s : categories) c += (c.empty() ? "" : ", ") + s;
        for (auto& s : titles) t += (t.empty() ? "" : ", ") + s;
        pf::logLine("categories : (" + c + ")");
        pf::logLine("titles : (" + t + ")");
    });
}

void GameCenterViewController::leaderboardViewControllerDidFinish(pf::LeaderboardViewController*) {
    // Dismissing may release the last reference to the controller; keep holds it until the members
    // below have been used.
    pf::Ref<GameCenterViewController> keep(this);
    dismissModalViewControllerAnimated(true);
    // As in UIKit, asking for the view of a controller that has not loaded it would create it just
    // to take it away.
    if (isViewLoaded()) {
        pf::View* parent = view()->superview();
        if (parent && parent->superview()) parent->removeFromSuperview();
    }
    leaderboard_ = nullptr;
}
