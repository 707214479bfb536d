// A local game centre in place of the phone's leaderboard service: it signs
// in a local player, keeps the best score per leaderboard category and the
// player's achievements in "gamekit/center.txt" of the data folder (its
// owner's alone, written through a temporary file and a rename), and shows a
// leaderboard in the platform's leaderboard panel under the title the bundle's
// "leaderboards.txt" gives its category (lines of category, tab, title). Every
// answer comes through a completion on a later turn of the main run loop.
// Tests make the next request fail.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

namespace pf {

// Error codes of the completions; 0 is success.
enum GameCenterError { kGameCenterNoError = 0, kGameCenterErrorUnknown = 1, kGameCenterErrorNotAuthenticated = 6 };

class GameAchievement : public Object {
public:
    PF_CLASS(GameAchievement)
    explicit GameAchievement(std::string identifier, double percent = 0)
        : identifier_(std::move(identifier)), percent_(percent) {}
    const std::string& identifier() const { return identifier_; }
    double percentComplete() const { return percent_; }
    void setPercentComplete(double p) { percent_ = p; }

private:
    std::string identifier_;
    double percent_;
};

struct GameScoreEntry {
    std::string playerID;
    std::string category;
    long long value = 0;
    int rank = 0;
};

class GameCenter {
public:
    using ErrorHandler = std::function<void(int error)>;

    // The service's classes are present here; callers still compare system versions.
    static bool isAvailable() { return true; }

    // The local player ("local:" and the login name) once signed in.
    static bool isAuthenticated();
    static std::string localPlayerID();
    static void authenticateLocalPlayer(ErrorHandler done);

    // Keeps the score when it beats the player's best in that category.
    static void reportScore(const std::string& category, long long value, ErrorHandler done);
    // The best scores of a category, best first, ranks from..to (1-based).
    static void loadScores(const std::string& category, int from, int to,
                           std::function<void(std::vector<GameScoreEntry>, int error)> done);
    static void loadAchievements(std::function<void(std::vector<Ref<GameAchievement>>, int error)> done);
    static void reportAchievement(GameAchievement* achievement, ErrorHandler done);
    static void resetAchievements(ErrorHandler done);
    // The players known by those ids (the local one only).
    static void loadPlayers(const std::vector<std::string>& ids,
                            std::function<void(std::vector<std::string>, int error)> done);
    static void loadCategories(std::function<void(std::vector<std::string>, std::vector<std::string>, int)> done);
    // The title the bundle gives the category; empty when it names none.
    static std::string titleForCategory(const std::string& category);

    // Scripting: the next request fails with this error.
    static void failNextRequest(int error);
    // Forgets the signed-in player and the loaded file (a restart).
    static void reset();
    static std::string storePath();
};

}  // namespace pf

namespace pf {
class LeaderboardViewController;
// The platform's leaderboard panel for a category, filled with its scores
// once they have loaded (autoreleased).
LeaderboardViewController* makeLeaderboardViewController(const std::string& category, int timeScope);
}  // namespace pf
