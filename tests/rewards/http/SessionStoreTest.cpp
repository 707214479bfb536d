// Games sharing one data folder: each download cache keeps its session
// responses in a store of its own, and a start sweeps only what no live game
// holds any more.
#include "RequestFixture.h"

#include "platform/foundation/Files.h"
#include "rewards/http/KP_NetDownloadCache.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/SmallDisk.h"
#include "tests/helpers/TempDir.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

using namespace kp;
using namespace kptest;

namespace {

namespace fs = std::filesystem;

// In a child started by startGoneGame: the scratch folder it works in.
constexpr const char* kGoneGameVariable = "KP_SESSION_STORE_GONE_GAME";
// In a child started by a root run of the test below: the scratch folder it
// works in, as the user and group kNobody.
constexpr const char* kUnprivilegedVariable = "KP_SESSION_STORE_UNPRIVILEGED";
constexpr uid_t kNobody = 65534;

pf::URL* pageURL(const std::string& name) { return pf::URL::URLWithString("http://127.0.0.1:9/" + name); }

// Lands `text` where `cache` stores the response for `name`, as a download into
// the cache does; the path.
std::string keep(KP_NetDownloadCache* cache, const std::string& name, const std::string& text,
                 int storage = KP_NetCacheStorageSession) {
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(pageURL(name), cache, 0);
    r->setCacheStoragePolicy(storage);
    const std::string path = cache->pathToStoreCachedResponseDataForRequest(r);
    EXPECT_TRUE(pf::writeFileAtomically(path, text.data(), text.size())) << path;
    return path;
}

std::string cachedText(KP_NetDownloadCache* cache, pf::URL* url) {
    pf::Data* d = cache->cachedResponseDataForURL(url);
    return d ? std::string(d->view()) : "(none)";
}

std::string cachedText(KP_NetDownloadCache* cache, const std::string& name) { return cachedText(cache, pageURL(name)); }

// Two starts on "<scratch>/cache", each of a cache of its own; what they logged.
std::vector<std::string> twoStartsLogging(const std::string& scratch) {
    LogCapture log;
    for (int start = 0; start < 2; ++start) pf::make<KP_NetDownloadCache>()->setStoragePath(scratch + "/cache");
    return log.lines;
}

// The lines of `lines` from the cache that name `store`.
std::vector<std::string> linesNaming(const std::vector<std::string>& lines, const std::string& store) {
    std::vector<std::string> naming;
    for (const std::string& line : lines)
        if (line.find("KP_NetDownloadCache: ") != std::string::npos &&
            line.find("'" + store + "'") != std::string::npos)
            naming.push_back(line);
    return naming;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class SessionStoreTest : public RequestTest {
protected:
    void SetUp() override {
        if (const char* scratch = std::getenv(kUnprivilegedVariable)) unprivilegedStarts(scratch);
        if (const char* scratch = std::getenv(kGoneGameVariable)) goneGame(scratch);
    }

    // Drops root first of all, then runs twoStartsLogging and writes the lines
    // to its output; exits 0 when both starts went through.
    static void unprivilegedStarts(const std::string& scratch) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            std::perror("cannot drop root");
            ::_exit(2);
        }
        int status = 0;
        try {
            for (const std::string& line : twoStartsLogging(scratch)) std::printf("%s\n", line.c_str());
        } catch (const KP_NetException& e) {
            std::printf("%s\n", e.what());
            status = 1;
        }
        std::fflush(stdout);
        ::_exit(status);
    }

    // A game that sets up its cache on "<scratch>/cache", lands a session
    // response there, notes its path in "<scratch>/gone-entry" and dies
    // without letting anything go.
    static void goneGame(const std::string& scratch) {
        auto cache = pf::make<KP_NetDownloadCache>();
        cache->setStoragePath(scratch + "/cache");
        const std::string path = keep(cache.get(), "gone", "gone");
        const bool noted = pf::writeFileAtomically(scratch + "/gone-entry", path.data(), path.size());
        ::_exit(noted && pf::fileExists(path) ? 0 : 1);
    }

    // Two starts as twoStartsLogging makes them, by a user who cannot open or
    // remove what another's is: run as root (who can), they run in a child as
    // kNobody, who is given the scratch tree but `rootKeeps`. Their log lines.
    std::vector<std::string> twoStartsUnprivileged(const std::vector<std::string>& rootKeeps) {
        if (::geteuid() != 0) return twoStartsLogging(dir.path());
        std::vector<std::string> lines;
        EXPECT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
        for (const std::string& p : rootKeeps) EXPECT_EQ(::lchown(p.c_str(), 0, 0), 0) << p;
        const std::string log = dir.file("unprivileged.log");
        const pid_t pid = kl::startThisTestAgain({}, kUnprivilegedVariable, dir.path(), log);
        EXPECT_GT(pid, 0) << std::strerror(errno);
        if (pid <= 0) return lines;
        const int status = kl::waitForChild(pid);
        const std::string out = fileText(log);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Fetches `target` from `server` through `cache`, kept with `storage`.
    KP_NetHTTPRequest* fetch(KP_NetDownloadCache* cache, const RawServer& server, const std::string& target,
                             int storage) {
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, target), cache, 0);
        r->setCacheStoragePolicy(storage);
        RecordingDelegate d;
        EXPECT_TRUE(runToEnd(r, d));
        return r;
    }

    // Runs goneGame in a child and waits for it to end; the path of its entry.
    std::string startGoneGame() {
        const pid_t pid = kl::startThisTestAgain({}, kGoneGameVariable, dir.path(), dir.file("gone.log"));
        EXPECT_GT(pid, 0);
        if (pid <= 0) return {};
        const int status = kl::waitForChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fileText(dir.file("gone.log"));
        return fileText(dir.file("gone-entry"));
    }

    kl::TempDir dir{"kpsession"};
    const std::string path = dir.file("cache");
    const std::string sessionStores = dir.file("cache/SessionStore");
};

TEST_F(SessionStoreTest, AnotherGamesStartKeepsThisGamesSessionResponses) {
    RawServer server([](const RawRequest& req) {
        return reply(200, {{"Cache-Control", "max-age=600"}}, "body of " + req.target);
    });
    auto a = pf::make<KP_NetDownloadCache>();
    a->setStoragePath(path);
    fetch(a.get(), server, "/session", KP_NetCacheStorageSession);
    fetch(a.get(), server, "/permanent", KP_NetCacheStoragePermanent);
    const std::string landed = keep(a.get(), "landed", "landed page");

    auto b = pf::make<KP_NetDownloadCache>();
    b->setStoragePath(path);
    EXPECT_EQ(cachedText(a.get(), "landed"), "landed page");
    const size_t asked = server.received().size();
    KP_NetHTTPRequest* again = fetch(a.get(), server, "/session", KP_NetCacheStorageSession);
    EXPECT_TRUE(again->didUseCachedResponse());
    EXPECT_EQ(responseText(again), "body of /session");
    EXPECT_EQ(server.received().size(), asked);

    // Session responses are each game's own; the permanent store is shared.
    EXPECT_TRUE(b->pathToCachedResponseDataForURL(url(server, "/session")).empty());
    EXPECT_EQ(cachedText(b.get(), url(server, "/permanent")), "body of /permanent");
    EXPECT_EQ(b->pathToCachedResponseDataForURL(url(server, "/permanent")),
              path + "/PermanentStore/" + KP_NetDownloadCache::keyForURL(url(server, "/permanent")) + ".html");

    // Clearing a session clears that game's store alone.
    keep(b.get(), "landed", "b's page");
    b->clearCachedResponsesForStoragePolicy(KP_NetCacheStorageSession);
    EXPECT_EQ(cachedText(b.get(), "landed"), "(none)");
    EXPECT_EQ(cachedText(a.get(), "landed"), "landed page");
    a->clearCachedResponsesForStoragePolicy(KP_NetCacheStorageSession);
    EXPECT_FALSE(pf::fileExists(landed));
    EXPECT_TRUE(a->pathToCachedResponseDataForURL(url(server, "/session")).empty());
    EXPECT_FALSE(a->pathToCachedResponseDataForURL(url(server, "/permanent")).empty());
}

TEST_F(SessionStoreTest, AStartSweepsWhatNoLiveGameHolds) {
    auto live = pf::make<KP_NetDownloadCache>();
    live->setStoragePath(path);
    const std::string liveEntry = keep(live.get(), "live", "live page");
    const std::string goneEntry = startGoneGame();
    ASSERT_TRUE(pf::fileExists(goneEntry)) << goneEntry;
    // What an older version left at the top of the session store, and
    // temporaries: one a live writer holds, one whose writer is gone.
    dir.write("cache/SessionStore/0123456789ABCDEF0123456789ABCDEF.html", "old page");
    dir.write("cache/SessionStore/0123456789ABCDEF0123456789ABCDEF.cachedheaders", "old headers");
    dir.write("cache/SessionStore/0123456789ABCDEF0123456789ABCDEF.png.tmp.Gone00", "half");
    pf::LockedFile held;
    ASSERT_TRUE(held.createBeside(sessionStores + "/FEDCBA9876543210FEDCBA9876543210.png", pf::FileAccess::Shared));

    auto next = pf::make<KP_NetDownloadCache>();
    next->setStoragePath(path);
    EXPECT_EQ(cachedText(live.get(), "live"), "live page");
    EXPECT_TRUE(pf::fileExists(liveEntry));
    EXPECT_FALSE(pf::fileExists(goneEntry));
    EXPECT_FALSE(pf::fileExists(pf::path::deletingLastPathComponent(goneEntry)));
    EXPECT_TRUE(pf::fileExists(held.path()));

    // A store goes with its cache, and with its path when the path changes;
    // once the games are gone only the held temporary is left.
    const std::string nextEntry = keep(next.get(), "next", "next page");
    next->setStoragePath(dir.file("elsewhere"));
    EXPECT_FALSE(pf::fileExists(nextEntry));
    EXPECT_EQ(cachedText(next.get(), "next"), "(none)");
    keep(next.get(), "next", "next page");
    EXPECT_EQ(cachedText(next.get(), "next"), "next page");
    next = nullptr;
    EXPECT_EQ(namesIn(dir.file("elsewhere/SessionStore")), std::vector<std::string>{});
    live = nullptr;
    EXPECT_EQ(namesIn(sessionStores), std::vector<std::string>{pf::path::lastPathComponent(held.path())});
    held.discard();
}

// Games start, keep a page, read it back and end at once, from several
// threads, over stores of games that died: no start sweeps a store while it is
// being made, and no two sweeps of one dead store trip over each other.
TEST_F(SessionStoreTest, StartsRacingEachOtherLoseNothing) {
    for (int i = 0; i < 3; ++i) startGoneGame();
    std::atomic<int> lost{0}, failed{0};
    std::vector<std::thread> games;
    for (int t = 0; t < 4; ++t)
        games.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                pf::AutoreleasePool pool;
                const std::string page = "page " + std::to_string(t) + "/" + std::to_string(i);
                try {
                    auto cache = pf::make<KP_NetDownloadCache>();
                    cache->setStoragePath(path);
                    keep(cache.get(), "page", page);
                    if (cachedText(cache.get(), "page") != page) ++lost;
                } catch (const KP_NetException& e) {
                    if (failed++ == 0) ADD_FAILURE() << e.what();
                }
            }
        });
    for (std::thread& g : games) g.join();
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(namesIn(sessionStores), std::vector<std::string>{});
}

// A store whose lock file this process cannot open (another user's) cannot be
// judged: it stays, and the log names it once in the process however often a
// start sweeps.
TEST_F(SessionStoreTest, AStoreWhoseLockCannotBeOpenedStaysNamedOnce) {
    const std::string store = sessionStores + "/0123456789ABCDEF";
    const std::string lockFile = store + ".lock";
    const std::string page = "0123456789ABCDEF0123456789ABCDEF.html";
    dir.write("cache/SessionStore/0123456789ABCDEF/" + page, "a page");
    dir.write("cache/SessionStore/0123456789ABCDEF.lock", "");
    // Another user's when run as root; read-only to its owner otherwise.
    ASSERT_EQ(::chmod(lockFile.c_str(), 0444), 0);
    const std::vector<std::string> lines = twoStartsUnprivileged({lockFile});

    EXPECT_EQ(namesIn(sessionStores), (std::vector<std::string>{"0123456789ABCDEF", "0123456789ABCDEF.lock"}));
    EXPECT_EQ(namesIn(store), std::vector<std::string>{page});
    EXPECT_EQ(fileText(store + "/" + page), "a page");
    const std::vector<std::string> naming = linesNaming(lines, store);
    ASSERT_EQ(naming.size(), 1u) << joined(lines);
    EXPECT_NE(naming[0].find(std::strerror(EACCES)), std::string::npos) << naming[0];
}

// A store no live game holds that this user cannot remove (another user's, or
// one of mode 000), with its free lock file or without one, stays as it is,
// and the log names it once in the process however often a start sweeps.
TEST_F(SessionStoreTest, AStoreThatCannotBeRemovedStaysNamedOnce) {
    const std::string page = "0123456789ABCDEF0123456789ABCDEF.html";
    const std::string othersStore = sessionStores + "/0123456789ABCDEF";
    const std::string closedStore = sessionStores + "/FEDCBA9876543210";
    dir.write("cache/SessionStore/0123456789ABCDEF/" + page, "a page");
    dir.write("cache/SessionStore/0123456789ABCDEF.lock", "");
    dir.write("cache/SessionStore/FEDCBA9876543210/" + page, "a page");
    // Another user's when run as root; read-only to its owner otherwise.
    ASSERT_EQ(::chmod(othersStore.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(closedStore.c_str(), 0), 0);
    const std::vector<std::string> lines = twoStartsUnprivileged({othersStore});
    for (const std::string& store : {othersStore, closedStore}) ASSERT_EQ(::chmod(store.c_str(), 0755), 0);

    EXPECT_EQ(namesIn(sessionStores),
              (std::vector<std::string>{"0123456789ABCDEF", "0123456789ABCDEF.lock", "FEDCBA9876543210"}));
    for (const std::string& store : {othersStore, closedStore}) {
        SCOPED_TRACE(store);
        EXPECT_EQ(fileText(store + "/" + page), "a page");
        const std::vector<std::string> naming = linesNaming(lines, store);
        ASSERT_EQ(naming.size(), 1u) << joined(lines);
        EXPECT_NE(naming[0].find("cannot be removed"), std::string::npos) << naming[0];
        EXPECT_NE(naming[0].find(std::strerror(EACCES)), std::string::npos) << naming[0];
    }
}

// A link in place of "SessionStore", or in it, never leads a start elsewhere:
// the links go (the one in place of "SessionStore" moved aside as a link) and
// what they point to stays as it was, however much it looks like stores.
TEST_F(SessionStoreTest, AStartNeverFollowsALinkToOrInTheSessionStores) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // in "cache" -> in "elsewhere"
        bool asideTaken;                                         // "SessionStore.moved-aside" is a folder already
    } cases[] = {
        {"a link to a folder of stores", {{"SessionStore", "stores"}}, false},
        {"a link to a file", {{"SessionStore", "notes.txt"}}, false},
        {"a dangling link", {{"SessionStore", "none"}}, false},
        {"a link, the name aside taken", {{"SessionStore", "stores"}}, true},
        {"links in the session stores",
         {{"SessionStore/0123456789ABCDEF", "stores/0123456789ABCDEF"},
          {"SessionStore/0123456789ABCDEF.lock", "stores/0123456789ABCDEF.lock"},
          {"SessionStore/AAAAAAAAAAAAAAAA", "notes.txt"},
          {"SessionStore/BBBBBBBBBBBBBBBB.lock", "stores/FEDCBA9876543210"},
          {"SessionStore/0123456789ABCDEF0123456789ABCDEF.html", "notes.txt"},
          {"SessionStore/page.html.tmp.Gone00", "stores/page.html.tmp.Gone00"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kl::TempDir scratch("kplinks");
        const std::string elsewhere = scratch.file("elsewhere");
        // Stores with and without their lock, what older versions left, a
        // stale temporary: all a sweep of its own folder would take.
        scratch.write("elsewhere/stores/0123456789ABCDEF/0123456789ABCDEF0123456789ABCDEF.html", "a page");
        scratch.write("elsewhere/stores/0123456789ABCDEF.lock", "");
        scratch.write("elsewhere/stores/FEDCBA9876543210/FEDCBA9876543210FEDCBA9876543210.png", "a picture");
        scratch.write("elsewhere/stores/0123456789ABCDEF0123456789ABCDEF.cachedheaders", "old headers");
        scratch.write("elsewhere/stores/page.html.tmp.Gone00", "half");
        scratch.write("elsewhere/notes.txt", "notes");
        fs::create_directories(scratch.file("cache/SessionStore"));
        if (c.asideTaken) scratch.write("cache/SessionStore.moved-aside/kept.html", "kept");
        for (const auto& [link, target] : c.links) {
            if (link == "SessionStore") fs::remove(scratch.file("cache/SessionStore"));
            fs::create_symlink(elsewhere + "/" + target, scratch.file("cache/" + link));
        }
        const std::map<std::string, std::string> before = treeAt(elsewhere);
        const std::map<std::string, std::string> asideBefore = treeAt(scratch.file("cache/SessionStore.moved-aside"));

        LogCapture log;
        auto cache = pf::make<KP_NetDownloadCache>();
        try {
            cache->setStoragePath(scratch.file("cache"));
        } catch (const KP_NetException& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        const std::string entry = keep(cache.get(), "page", "page");
        EXPECT_EQ(cachedText(cache.get(), "page"), "page");

        EXPECT_EQ(treeAt(elsewhere), before);
        const std::string stores = scratch.file("cache/SessionStore");
        EXPECT_EQ(entryAt(stores), "folder");
        const std::string store = fs::path(entry).parent_path().filename().string();
        EXPECT_EQ(namesIn(stores), (std::vector<std::string>{store, store + ".lock"}));
        const bool storesLinked = c.links.front().first == "SessionStore";
        EXPECT_EQ(entryAt(stores + ".moved-aside"), c.asideTaken ? "folder"
                                                    : storesLinked
                                                        ? "link to " + elsewhere + "/" + c.links.front().second
                                                        : "");
        EXPECT_EQ(treeAt(stores + ".moved-aside"), asideBefore);
        EXPECT_EQ(movedAsideLines(log.lines, "KP_NetDownloadCache", stores), storesLinked ? 1u : 0u);
    }
}

// A link in place of a store, beside the store's free lock file: the sweep
// removes both, the link as a link, whichever of the two the listing gives it
// first, and what the link points to stays as it was. Which comes first is the
// file system's to say, so pairs are planted (made in either order, for file
// systems that list in the order of making or its reverse) until the listing
// holds both orders; the sweep lists the same folder the same way.
TEST_F(SessionStoreTest, ALinkInPlaceOfAStoreGoesAsALinkWhicheverComesFirst) {
    fs::create_directories(sessionStores);
    std::vector<std::string> names;
    std::map<std::string, bool> lockFirst;  // by store name: its lock file is listed before it
    auto bothOrders = [&] {
        std::map<std::string, size_t> at;
        for (const fs::directory_entry& e : fs::directory_iterator(sessionStores))
            at.emplace(e.path().filename().string(), at.size());
        lockFirst.clear();
        for (const std::string& name : names) lockFirst[name] = at.at(name + ".lock") < at.at(name);
        const auto first = std::count_if(lockFirst.begin(), lockFirst.end(), [](const auto& n) { return n.second; });
        return first > 0 && first < static_cast<long>(names.size());
    };
    for (unsigned long long i = 1; i <= 64 && (names.size() < 2 || !bothOrders()); ++i) {
        char name[17];
        std::snprintf(name, sizeof name, "%016llX", 0x9E3779B97F4A7C15ull * i);
        names.push_back(name);
        dir.write("elsewhere/" + names.back() + "/0123456789ABCDEF0123456789ABCDEF.html", "their page");
        dir.write("elsewhere/" + names.back() + "/old/notes.txt", "their notes");
        const auto lock = [&] { dir.write("cache/SessionStore/" + names.back() + ".lock", ""); };
        const auto link = [&] {
            fs::create_symlink(dir.file("elsewhere/" + names.back()), sessionStores + "/" + name);
        };
        if (i % 2) {
            lock();
            link();
        } else {
            link();
            lock();
        }
    }
    ASSERT_TRUE(bothOrders()) << names.size() << " pairs planted";
    const std::map<std::string, std::string> before = treeAt(dir.file("elsewhere"));

    auto cache = pf::make<KP_NetDownloadCache>();
    cache->setStoragePath(path);
    EXPECT_EQ(treeAt(dir.file("elsewhere")), before);
    for (const auto& [name, first] : lockFirst) {
        SCOPED_TRACE(name + (first ? ", its lock file listed first" : ", the link listed first"));
        EXPECT_EQ(entryAt(sessionStores + "/" + name), "");
        EXPECT_EQ(entryAt(sessionStores + "/" + name + ".lock"), "");
    }
}

// A link in place of the cache's folder or of "PermanentStore", found by a
// start or put there since, or in place of an entry of a store, never leads the
// cache elsewhere: keeping, reading, removing and clearing responses, letting
// the session store go and starting again leave what it points to as it was.
// One in place of a folder is moved aside as a link by the start that finds
// it; one below the folders goes as a link.
TEST_F(SessionStoreTest, NoCacheWorkFollowsALinkToOrInTheCachesFolders) {
    RawServer server([](const RawRequest& req) {
        return reply(200, {{"Cache-Control", "max-age=600"}}, "body of " + req.target);
    });
    const std::string key = KP_NetDownloadCache::keyForURL(url(server, "/page"));
    struct Case {
        const char* what;
        std::string link;    // in the scratch folder; "{store}" stands for the game's session store
        std::string target;  // in "elsewhere"
        bool sinceTheStart;  // put there after the first start
        bool folder;         // in place of a folder of the cache
    } cases[] = {
        {"the cache's folder", "cache", "", false, true},
        {"the cache's folder, since the start", "cache", "", true, true},
        {"the permanent store", "cache/PermanentStore", "PermanentStore", false, true},
        {"the permanent store, since the start", "cache/PermanentStore", "PermanentStore", true, true},
        {"a kept page", "cache/PermanentStore/" + key + ".html", "PermanentStore/" + key + ".html", false, false},
        {"kept headers", "cache/PermanentStore/" + key + ".cachedheaders", key + ".cachedheaders", false, false},
        {"a folder in the permanent store", "cache/PermanentStore/old", "", false, false},
        {"a page in the session store", "{store}/" + key + ".html", key + ".html", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kl::TempDir scratch("kplinks");
        const std::string elsewhere = scratch.file("elsewhere");
        const std::string cachePath = scratch.file("cache");
        // Shaped like the cache's folder: all that keeping, clearing or a sweep
        // of its own folders would change.
        const std::vector<std::string> theirs = {"PermanentStore/" + key + ".html",
                                                 "PermanentStore/" + key + ".cachedheaders",
                                                 key + ".html",
                                                 key + ".cachedheaders",
                                                 "SessionStore/0123456789ABCDEF/page.html",
                                                 "SessionStore/0123456789ABCDEF.lock",
                                                 "page.html.tmp.Gone00"};
        for (const std::string& p : theirs) scratch.write("elsewhere/" + p, "theirs: " + p);
        fs::create_directories(cachePath + "/PermanentStore");
        const std::string target = c.target.empty() ? elsewhere : elsewhere + "/" + c.target;
        std::string at = scratch.file(c.link);
        const auto plant = [&] {
            fs::remove_all(at);
            fs::create_symlink(target, at);
        };
        if (!c.sinceTheStart) plant();
        std::map<std::string, std::string> before = treeAt(elsewhere);

        LogCapture log;
        auto game = pf::make<KP_NetDownloadCache>();
        try {
            game->setStoragePath(cachePath);
        } catch (const KP_NetException& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        if (c.sinceTheStart) {
            // The game's store has a namesake out there, for a release that
            // went through the link to reach.
            KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/page"), game.get(), 0);
            r->setCacheStoragePolicy(KP_NetCacheStorageSession);
            const std::string store =
                pf::path::deletingLastPathComponent(game->pathToStoreCachedResponseDataForRequest(r));
            const std::string storeName = pf::path::lastPathComponent(store);
            scratch.write("elsewhere/SessionStore/" + storeName + "/page.html", "theirs");
            scratch.write("elsewhere/SessionStore/" + storeName + ".lock", "");
            if (c.link.starts_with("{store}")) at = store + c.link.substr(7);
            plant();
            before = treeAt(elsewhere);
        }
        for (int storage : {KP_NetCacheStorageSession, KP_NetCacheStoragePermanent})
            fetch(game.get(), server, "/page", storage);
        cachedText(game.get(), url(server, "/page"));
        game->removeCachedDataForURL(url(server, "/page"));
        for (int storage : {KP_NetCacheStorageSession, KP_NetCacheStoragePermanent}) {
            fetch(game.get(), server, "/page", storage);
            game->clearCachedResponsesForStoragePolicy(storage);
        }
        game = nullptr;
        pf::make<KP_NetDownloadCache>()->setStoragePath(cachePath);

        expectLinkFollowedNowhere(log.lines, "KP_NetDownloadCache", at, target, c.folder, elsewhere, before);
    }
}

// A download into the session store that is under way when a link is put in
// place of the stores keeps the destination it was given when it started: its
// file is placed where the link leads, there being a folder of that name.
TEST_F(SessionStoreTest, ADownloadUnderWayWhenALinkReplacesTheStoresKeepsItsDestination) {
    Gate answer;
    RawServer server([&](const RawRequest& req) {
        answer.wait();
        return reply(200, {}, "body of " + req.target);
    });
    auto game = pf::make<KP_NetDownloadCache>();
    game->setStoragePath(path);
    KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, "/page"), game.get(), 0);
    r->setCacheStoragePolicy(KP_NetCacheStorageSession);
    const std::string destination = game->pathToStoreCachedResponseDataForRequest(r);
    r->setDownloadDestinationPath(destination);
    RecordingDelegate d;
    r->setDelegate(&d);
    r->startAsynchronous();
    ASSERT_TRUE(kl::runLoopUntil([&] { return server.received().size() == 1; }, 60));
    const std::string store = pf::path::lastPathComponent(pf::path::deletingLastPathComponent(destination));
    fs::rename(sessionStores, dir.file("cache/stores-before"));
    fs::create_directories(dir.file("elsewhere/" + store));
    fs::create_symlink(dir.file("elsewhere"), sessionStores);
    answer.open();
    ASSERT_TRUE(kl::runLoopUntil([&] { return d.ended() && r->isFinished(); }, 60));
    EXPECT_EQ(r->error(), nullptr);
    EXPECT_EQ(fileText(dir.file("elsewhere/" + store + "/" + pf::path::lastPathComponent(destination))),
              "body of /page");
}

}  // namespace
