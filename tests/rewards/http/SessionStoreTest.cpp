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

// What is at `path`, not following a link: "" (nothing), "folder", "file" or
// "link to <target>".
std::string entryAt(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (fs::is_symlink(st)) return "link to " + fs::read_symlink(path, ec).string();
    return fs::is_directory(st) ? "folder" : fs::exists(st) ? "file" : "";
}

// Every entry under the folder `root` (none when it is no folder), by relative
// path: entryAt, with a file's bytes.
std::map<std::string, std::string> treeAt(const std::string& root) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    if (entryAt(root) != "folder") return tree;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string p = it->path().string();
        const std::string what = entryAt(p);
        tree[fs::relative(p, root).string()] = what == "file" ? "file: " + fileText(p) : what;
    }
    return tree;
}

// Two starts on "<scratch>/cache", each of a cache of its own; what they logged.
std::vector<std::string> twoStartsLogging(const std::string& scratch) {
    LogCapture log;
    for (int start = 0; start < 2; ++start) pf::make<KP_NetDownloadCache>()->setStoragePath(scratch + "/cache");
    return log.lines;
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
    auto fetch = [&](const std::string& target, int storage) {
        KP_NetHTTPRequest* r = KP_NetHTTPRequest::requestWithURL(url(server, target), a.get(), 0);
        r->setCacheStoragePolicy(storage);
        RecordingDelegate d;
        EXPECT_TRUE(runToEnd(r, d));
        return r;
    };
    fetch("/session", KP_NetCacheStorageSession);
    fetch("/permanent", KP_NetCacheStoragePermanent);
    const std::string landed = keep(a.get(), "landed", "landed page");

    auto b = pf::make<KP_NetDownloadCache>();
    b->setStoragePath(path);
    EXPECT_EQ(cachedText(a.get(), "landed"), "landed page");
    const size_t asked = server.received().size();
    KP_NetHTTPRequest* again = fetch("/session", KP_NetCacheStorageSession);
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
    std::vector<std::string> lines;
    if (::geteuid() == 0) {
        // Root opens any file for writing: the starts run in a child as an
        // unprivileged user, who is given the scratch tree but the lock file.
        ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
        ASSERT_EQ(::chown(lockFile.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
        const std::string log = dir.file("unprivileged.log");
        const pid_t pid = kl::startThisTestAgain({}, kUnprivilegedVariable, dir.path(), log);
        ASSERT_GT(pid, 0) << std::strerror(errno);
        const int status = kl::waitForChild(pid);
        const std::string out = fileText(log);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    } else {
        ASSERT_EQ(::chmod(lockFile.c_str(), 0444), 0);
        lines = twoStartsLogging(dir.path());
    }

    EXPECT_EQ(namesIn(sessionStores), (std::vector<std::string>{"0123456789ABCDEF", "0123456789ABCDEF.lock"}));
    EXPECT_EQ(namesIn(store), std::vector<std::string>{page});
    EXPECT_EQ(fileText(store + "/" + page), "a page");
    std::string said;
    std::vector<std::string> naming;
    for (const std::string& line : lines) {
        said += line + "\n";
        if (line.find("KP_NetDownloadCache: ") != std::string::npos &&
            line.find("'" + store + "'") != std::string::npos)
            naming.push_back(line);
    }
    ASSERT_EQ(naming.size(), 1u) << said;
    EXPECT_NE(naming[0].find(std::strerror(EACCES)), std::string::npos) << naming[0];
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
        const size_t said = std::count_if(log.lines.begin(), log.lines.end(), [&](const std::string& line) {
            return line.find("KP_NetDownloadCache: moved aside") != std::string::npos &&
                   line.find("'" + stores + "'") != std::string::npos;
        });
        EXPECT_EQ(said, storesLinked ? 1u : 0u);
    }
}

}  // namespace
