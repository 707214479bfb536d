/*
 * Keeps a player's scores and achievements in a local text file and answers requests about them
 * through handlers. A request first takes any scripted error, then posts its work to the main run
 * loop; that work reads the file on first need, changes the shared state, writes the whole file
 * back and calls the handler if there is one. The state has no lock, so requests belong on the
 * thread that runs the main loop.
 */
#include "platform/gamekit/GameCenter.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ServicePanels.h"

namespace pf {

namespace {

struct State {
    // Set before the file is read, so a missing or partly unreadable file is not tried again until
    // reset().
    bool loaded = false;
    bool authenticated = false;
    // 0 means no scripted error; any other value ends one request.
    int failNext = 0;
    // category -> player -> best
    std::map<std::string, std::map<std::string, long long>> scores;
    // Id to percent complete, checked against 0 to 100 on load and clamped to it on report.
    std::map<std::string, double> achievements;
};

State& state() {
    static State s;
    return s;
}

// Lines are "score category player value" or "achievement id percent", split at white space. For a
// repeated key the last line wins. A skipped line is lost from the file at the next save().
void load() {
    State& s = state();
    if (s.loaded) return;
    s.loaded = true;
    forEachLineOfFile(GameCenter::storePath(), [&s](const std::string& line) {
        std::istringstream f(line);
        std::string kind, a, b;
        long long v = 0;
        double p = 0;
        f >> kind;
        if (kind == "score" && f >> a >> b >> v && isPlainWord(a) && isPlainWord(b))
            s.scores[a][b] = v;
        else if (kind == "achievement" && f >> a >> p && isPlainWord(a) && p >= 0 && p <= 100)
            s.achievements[a] = p;
        else if (!line.empty())
            logLine("gamekit: unreadable line skipped");
    });
}

// Rewrites the file from memory alone, so callers run load() first; otherwise the entries already
// stored would be wiped.
bool save() {
    std::string text;
    for (auto& [category, players] : state().scores)
        for (auto& [player, v] : players) text += "score " + category + " " + player + " " + std::to_string(v) + "\n";
    for (auto& [id, p] : state().achievements) {
        // A stream prints six significant digits by default: 33.3333333 is stored as 33.3333.
        std::ostringstream o;
        o << "achievement " << id << " " << p << "\n";
        text += o.str();
    }
    std::string file = GameCenter::storePath();
    createDirectories(path::deletingLastPathComponent(file));
    if (!writeFileAtomically(file, text.data(), text.size(), nullptr, FileAccess::OwnerOnly)) {
        logLine("gamekit: cannot write the scores");
        return false;
    }
    return true;
}

// The error this request ends with: a scripted one, else none.
int takeError() {
    // Reading clears it. Requests call this before posting, so the error goes to the first request
    // made after it was set, not the first one to run.
    int e = state().failNext;
    state().failNext = 0;
    return e;
}

void later(std::function<void()> fn) { RunLoop::main().post(std::move(fn)); }

}  // namespace

std::string GameCenter::storePath() { return path::appendingPathComponent(dataDirectory(), "gamekit/center.txt"); }

// Turns true only once the posted sign-in has run.
bool GameCenter::isAuthenticated() { return state().authenticated; }

// With USER set to sam this gives "local:sam"; unset or not a plain word, "local:player". Stored
// scores are keyed by it, and makeLeaderboardViewController strips the same prefix.
std::string GameCenter::localPlayerID() {
    const char* user = std::getenv("USER");
    std::string name = user && isPlainWord(user) ? user : "player";
    return "local:" + name;
}

void GameCenter::authenticateLocalPlayer(ErrorHandler done) {
    int error = takeError();
    later([done, error] {
        if (!error) state().authenticated = true;
        if (done) done(error);
    });
}

void GameCenter::reportScore(const std::string& category, long long value, ErrorHandler done) {
    int error = takeError();
    // Judged when the request runs: a sign-in asked for just before has finished by then.
    later([category, value, done, error] {
        // A scripted error outranks a missing sign-in, which outranks a bad category.
        int e = error;
        if (!e && !state().authenticated) e = kGameCenterErrorNotAuthenticated;
        if (!e && isPlainWord(category)) {
            load();
            auto& best = state().scores[category];
            auto it = best.find(localPlayerID());
            // Only a higher score is written: after 120, reporting 100 or 120 changes nothing and
            // still ends without error. A first score is kept whatever its value.
            if (it == best.end() || value > it->second) {
                best[localPlayerID()] = value;
                if (!save()) e = kGameCenterErrorUnknown;
            }
        } else if (!e) {
            e = kGameCenterErrorUnknown;
        }
        if (done) done(e);
    });
}

void GameCenter::loadScores(const std::string& category, int from, int to,
                            std::function<void(std::vector<GameScoreEntry>, int error)> done) {
    int error = takeError();
    later([category, from, to, done, error] {
        std::vector<GameScoreEntry> out;
        if (!error) {
            load();
            std::vector<GameScoreEntry> all;
            for (auto& [player, v] : state().scores[category]) all.push_back({player, category, v, 0});
            // The map yields players in id order and the stable sort keeps that order for ties,
            // which still get separate ranks: 50, 90, 90 rank 3, 1, 2.
            std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.value > b.value; });
            for (size_t i = 0; i < all.size(); ++i) {
                int rank = static_cast<int>(i) + 1;
                // Both bounds are inclusive and count from 1; a range past the last player gives
                // an empty list, not an error.
                if (rank < from || rank > to) continue;
                all[i].rank = rank;
                out.push_back(all[i]);
            }
        }
        if (done) done(out, error);
    });
}

void GameCenter::loadAchievements(std::function<void(std::vector<Ref<GameAchievement>>, int error)> done) {
    int error = takeError();
    later([done, error] {
        std::vector<Ref<GameAchievement>> out;
        if (!error) {
            load();
            for (auto& [id, p] : state().achievements) out.push_back(make<GameAchievement>(id, p));
        }
        if (done) done(out, error);
    });
}

void GameCenter::reportAchievement(GameAchievement* achievement, ErrorHandler done) {
    int error = takeError();
    // Holds the object until the posted work runs; its percentage is read then, not now.
    Ref<GameAchievement> a(achievement);
    later([a, done, error] {
        int e = error;
        if (!e && a && isPlainWord(a->identifier())) {
            load();
            // Unlike a score, the latest report replaces the old one even if lower: 80 then 40
            // leaves 40.
            state().achievements[a->identifier()] = std::clamp(a->percentComplete(), 0.0, 100.0);
            if (!save()) e = kGameCenterErrorUnknown;
        } else if (!e) {
            e = kGameCenterErrorUnknown;
        }
        if (done) done(e);
    });
}

void GameCenter::resetAchievements(ErrorHandler done) {
    int error = takeError();
    later([done, error] {
        int e = error;
        if (!e) {
            // Needed before clearing, so that save() writes the stored scores back.
            load();
            state().achievements.clear();
            if (!save()) e = kGameCenterErrorUnknown;
        }
        if (done) done(e);
    });
}

void GameCenter::loadPlayers(const std::vector<std::string>& ids,
                             std::function<void(std::vector<std::string>, int error)> done) {
    int error = takeError();
    later([ids, done, error] {
        std::vector<std::string> out;
        if (!error)
            for (auto& id : ids)
                if (id == localPlayerID()) out.push_back(id);
        if (done) done(out, error);
    });
}

void GameCenter::loadCategories(std::function<void(std::vector<std::string>, std::vector<std::string>, int)> done) {
    int error = takeError();
    later([done, error] {
        std::vector<std::string> categories, titles;
        if (!error) {
            load();
            for (auto& [c, players] : state().scores) {
                categories.push_back(c);
                const std::string title = titleForCategory(c);
                // Keeps both lists the same length, index for index.
                titles.push_back(title.empty() ? c : title);
            }
        }
        if (done) done(categories, titles, error);
    });
}

// Reads the file anew on each call. Lines hold a category, a tab and its title; the first match
// wins, and lines starting with # or lacking a tab are passed over. Empty means no title was
// found.
std::string GameCenter::titleForCategory(const std::string& category) {
    const std::string path = Bundle::main().pathForResource("leaderboards", "txt");
    Data* data = path.empty() ? nullptr : readFile(path);
    if (!data) return {};
    std::istringstream in(std::string(reinterpret_cast<const char*>(data->bytes()), data->length()));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        if (line.compare(0, tab, category) == 0 && tab == category.size()) return line.substr(tab + 1);
    }
    return {};
}

void GameCenter::failNextRequest(int error) { state().failNext = error; }

// Leaves the file alone: the next load() reads it again.
void GameCenter::reset() { state() = State(); }

LeaderboardViewController* makeLeaderboardViewController(const std::string& category, int timeScope) {
    Ref<LeaderboardViewController> vc = make<LeaderboardViewController>();
    vc->setCategory(category);
    vc->setTitle(GameCenter::titleForCategory(category));
    vc->setTimeScope(timeScope);
    // The controller is returned before its entries are set; the captured reference keeps it alive
    // until then. On an error the list is empty.
    GameCenter::loadScores(category, 1, 100, [vc](std::vector<GameScoreEntry> scores, int) {
        std::vector<LeaderboardEntry> entries;
        // Players by their names, as the service shows its players' aliases.
        for (auto& s : scores) {
            // 6 is the length of "local:", so "local:sam" shows as "sam".
            const bool local = s.playerID.rfind("local:", 0) == 0;
            entries.push_back({s.rank, local ? s.playerID.substr(6) : s.playerID, std::to_string(s.value)});
        }
        vc->setEntries(std::move(entries));
    });
    // The extra retain outlives the local reference, and the autorelease pool gives it up later.
    return static_cast<LeaderboardViewController*>(vc->retain()->autorelease());
}

}  // namespace pf
