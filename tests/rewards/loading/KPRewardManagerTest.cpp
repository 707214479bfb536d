/*
 * Drives the loading of rewards, images and pages against a test server and checks three things
 * together: what the delegates were told, what the server was asked for, and which files are on
 * disk. Saving a reward starts a load of its image and one of its page; downloads report through
 * the run loop, while cached or unusable input is answered within the call. The manager, loaders
 * and caches are shared objects, so tests reach the same ones through their accessors. Later tests
 * stop loads midway, by forgetting the reward or by posting the application's terminate
 * notification, and check that nothing remains.
 */
#include "tests/rewards/helpers/RewardsApiFixture.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Selector.h"
#include "rewards/base/KPUtil.h"
#include "rewards/http/KP_NetEncoding.h"
#include "rewards/http/KP_NetWebPageRequest.h"
#include "tests/helpers/LogCapture.h"
#include "tests/helpers/SmallDisk.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace kptest;

namespace {

// Turns reports into lines of text so that their order and number can be compared at once. A line
// says what was loaded, whether it came, and the reward's _id if a reward was given: "image yes
// 1", "page nil".
struct LoadRecorder : KPRewardManagerDelegate, KPImageLoaderDelegate {
    std::vector<std::string> log;
    void loadImageDidFinish(pf::Image* image, pf::Dictionary* reward, pf::Dictionary* resource,
                            pf::Dictionary* userInfo) override {
        log.push_back(std::string("image ") + (image ? "yes" : "nil") +
                      (reward ? " " + reward->stringForKey("_id")->str() : ""));
    }
    void loadWebPageDidFinish(const std::string* path, pf::Dictionary* reward, pf::Dictionary*, unsigned encoding,
                              pf::Dictionary*) override {
        log.push_back(std::string("page ") + (path ? "file" : "nil") +
                      (reward ? " " + reward->stringForKey("_id")->str() : ""));
    }
    // The image loader's own report lacks the reward and resource; the prefix "loader" keeps it
    // apart from the manager's.
    void loadImageDidFinish(pf::Image* image, pf::Dictionary*) override {
        log.push_back(std::string("loader image ") + (image ? "yes" : "nil"));
    }
};

// Stands in for a web view that opened before its page arrived.
class Waiter : public pf::Object {
public:
    PF_CLASS(Waiter)
    void resume() { ++woken; }
    int woken = 0;
};

// Sets up one image and one page under /r, which the rewards built here point to. Tests add
// further routes under the same base.
class KPRewardManagerTest : public RewardsApiTest {
protected:
    void SetUp() override {
        RewardsApiTest::SetUp();
        base = server.httpBase() + "r";
        server.addRoute("GET", "/r/icon.png", [this](const standin::Received&) {
            return standin::Reply::text(server.bundleFile("close-hd.png"), "image/png");
        });
        server.addRoute("GET", "/r/page.html", [](const standin::Received&) {
            return standin::Reply::text("<html><body>perk</body></html>", "text/html; charset=utf-8");
        });
        manager = KPRewardManager::sharedManager();
        manager->setDelegate(&recorder);
    }
    // The "id" set here is the service's and is the same in each reward. The manager looks rewards
    // up by a number of its own, kept under "_id". Without a position the key is left out
    // altogether.
    pf::Dictionary* reward(const std::string& page, const std::string& position = "") {
        pf::Dictionary* r = pf::Dictionary::create();
        r->setObject(pf::String::create("svc"), "id");
        r->setObject(pf::String::create(base + "/icon.png"), "notification_url");
        r->setObject(pf::String::create(base + page), "url");
        if (!position.empty()) r->setObject(pf::String::create(position), "position");
        return r;
    }
    std::string base;
    KPRewardManager* manager = nullptr;
    LoadRecorder recorder;
};

TEST_F(KPRewardManagerTest, RewardsLoadTheirImageAndPage) {
    // Saved first but reported last: its loads need the run loop, while the two unusable values
    // are answered within their calls. That gives four lines at once and six after the wait.
    manager->saveReward(reward("/page.html"), nullptr);
    manager->saveReward(pf::Null::null(), nullptr);
    manager->saveReward(pf::String::create("not a reward"), nullptr);
    // Nothing to keep: two empty loads each, image first.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"image nil", "page nil", "image nil", "page nil"}));
    ASSERT_TRUE(kl::runLoopUntil([&] { return recorder.log.size() == 6; }, 60));
    // Image and page load side by side and may end in either order, so their two lines are sorted
    // before the comparison.
    std::vector<std::string> loads(recorder.log.begin() + 4, recorder.log.end());
    std::sort(loads.begin(), loads.end());
    EXPECT_EQ(loads, (std::vector<std::string>{"image yes 1", "page file 1"}));

    pf::Dictionary* kept = manager->rewardForId(pf::String::create("1"));
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept->stringForKey("_load_time_notification"), nullptr);
    EXPECT_NE(kept->stringForKey("_load_time_web_page"), nullptr);
    // "_url_file" holds a path, and reading it back proves that the page is on disk with its
    // content unchanged.
    pf::Data* page = pf::Data::dataWithContentsOfFile(kept->stringForKey("_url_file")->str());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->view(), "<html><body>perk</body></html>");

    // The image is in the cache now: reported before the call returns.
    recorder.log.clear();
    KPImageLoader::sharedLoader()->loadImageFromURL(pf::String::create(base + "/icon.png"), nullptr, &recorder);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"loader image yes"}));

    // The two values refused above took no number, so this reward gets 2.
    manager->saveReward(reward("/page.html"), nullptr);
    EXPECT_NE(manager->rewardForId(pf::String::create("2")), nullptr);  // ids go on counting
    manager->removeReward(kept);
    EXPECT_EQ(manager->rewardForId(pf::String::create("1")), nullptr);
}

// Two signs tell where an image came from: a cached one is reported before the call returns, and a
// download raises the server's request count. The count is 1 after the download, still 1 after the
// cached load, and 2 once the cache was cleared.
TEST_F(KPRewardManagerTest, ImagesAreServedFromTheDiskCacheOnceDownloaded) {
    const std::string url = base + "/icon.png";
    const std::string entry =
        home.file("url-cache/" + kp::KP_DiskURLCache::cacheKeyForURL(pf::URL::URLWithString(url)));
    // Puts a new cache object over the same folder: what the old one held in memory is out of
    // reach, while the files stay.
    auto freshCacheObject = [&] {
        pf::URLCache::setSharedURLCache(kp::KP_DiskURLCache::create(
            KPImageLoader::kImageMemoryCapacity, KPImageLoader::kImageDiskCapacity, home.file("url-cache")));
    };
    // The parameter hides the fixture's recorder, so each load reports to a recorder of its own
    // and an earlier report cannot pass for a later one.
    auto load = [&](LoadRecorder& recorder) {
        KPImageLoader::sharedLoader()->loadImageFromURL(pf::String::create(url), nullptr, &recorder);
    };

    LoadRecorder downloaded;
    load(downloaded);
    EXPECT_TRUE(downloaded.log.empty()) << "a download reports later, on the main thread";
    ASSERT_TRUE(kl::runLoopUntil([&] { return !downloaded.log.empty(); }, 60));
    EXPECT_EQ(downloaded.log, (std::vector<std::string>{"loader image yes"}));
    // The cache writes its files on a queue of its own, so the entry can be looked for only after
    // that queue has been drained.
    pf::cast<kp::KP_DiskURLCache>(pf::URLCache::sharedURLCache())->ioQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(pf::fileExists(entry));

    // Nothing in memory now: the disk store answers, before the call returns.
    freshCacheObject();
    LoadRecorder cached;
    load(cached);
    EXPECT_EQ(cached.log, (std::vector<std::string>{"loader image yes"}));
    EXPECT_EQ(server.received("/r/icon.png").size(), 1u);

    // Once cleared, the image is fetched again.
    KPImageLoader::sharedLoader()->clearCache();
    EXPECT_FALSE(pf::fileExists(entry));
    freshCacheObject();
    LoadRecorder again;
    load(again);
    ASSERT_TRUE(kl::runLoopUntil([&] { return !again.log.empty(); }, 60));
    EXPECT_EQ(again.log, (std::vector<std::string>{"loader image yes"}));
    EXPECT_EQ(server.received("/r/icon.png").size(), 2u);
}

TEST_F(KPRewardManagerTest, AFailedPageDropsTheRewardAndWakesItsWebView) {
    auto waiter = pf::make<Waiter>();
    manager->saveReward(reward("/missing.html"), nullptr);
    pf::Dictionary* kept = manager->rewardForId(pf::String::create("1"));
    ASSERT_NE(kept, nullptr);
    // The manager drops the reward when its page fails; this reference keeps the dictionary alive
    // for the checks after that.
    pf::Ref<pf::Dictionary> keep(kept);
    // The reward itself carries whom to wake, as a target and a selector. Both are set before the
    // run loop turns, so they are in place when the failure is handled.
    kept->setObject(waiter.get(), "_webViewDelegate");
    kept->setObject(KPUtil::valueForSelector(callfunc_selector(Waiter::resume)), "_webViewSelector");
    // Two lines, one for the image and one for the page, mean that both loads have ended.
    ASSERT_TRUE(kl::runLoopUntil([&] { return recorder.log.size() == 2; }, 60));
    EXPECT_EQ(waiter->woken, 1);
    EXPECT_TRUE(kept->numberForKey("_web_page_failed")->boolValue());
    EXPECT_EQ(manager->rewardForId(pf::String::create("1")), nullptr);
    kept->removeObjectForKey("_webViewDelegate");
}

// Keeps each path and not just the last, so a test can tell that a page was reported once; a null
// path is kept as "nil".
struct PageLoads : KPWebPageLoaderDelegate {
    std::vector<std::string> paths;
    unsigned encoding = 0;
    void loadWebPageDidFinish(const std::string* path, unsigned e, pf::Dictionary*) override {
        paths.push_back(path ? *path : "nil");
        encoding = e;
    }
};

TEST_F(KPRewardManagerTest, RewardPageIsKeptWithItsImageInline) {
    PageLoads loads;
    pf::URL* address = pf::URL::URLWithString(server.httpBase() + "rewards/pages/perk1.html");
    KPWebPageLoader::sharedLoader()->loadWebPageWithURL(address, nullptr, &loads);
    ASSERT_TRUE(kl::runLoopUntil([&] { return !loads.paths.empty(); }, 60));
    // The condition is never met, so this turns the run loop for a further 0.1 second and gives a
    // second report the chance to arrive before the count is checked.
    kl::runLoopUntil([] { return false; }, 0.1);
    ASSERT_EQ(loads.paths.size(), 1u);  // the page's image reports nothing of its own
    EXPECT_EQ(loads.encoding, 4u);
    // The path handed to the delegate is the cache's own file for the address, so the rewritten
    // page is what the cache holds.
    EXPECT_EQ(loads.paths[0], kp::KP_NetDownloadCache::sharedCache()->pathToCachedResponseDataForURL(address));
    pf::Data* file = pf::Data::dataWithContentsOfFile(loads.paths[0]);
    ASSERT_NE(file, nullptr);
    const std::string html(file->view());
    const std::string inlined = "<img id=\"icon\" src=\"data:image/png;base64,";
    size_t at = html.find(inlined);
    ASSERT_NE(at, std::string::npos) << html;
    at += inlined.size();
    // The position now lies just behind the prefix, and the next quote ends the attribute. What
    // lies between is the base64 text, which must decode to the exact bytes of the picture.
    pf::Data* icon = kp::dataFromBase64String(html.substr(at, html.find('"', at) - at));
    EXPECT_EQ(std::string(icon->view()), server.bundleFile("perk-icon-hd.png"));
    // The page's links must come through the rewrite as they were, with & still written as &amp;
    // inside the attribute.
    for (const char* link : {"href=\"perk://destroyview\"", "href=\"perk://flock?flock=1\"",
                             "href=\"perk://content?content=golden_jelly&amp;quantity=3&amp;"})
        EXPECT_NE(html.find(link), std::string::npos) << link;
}

// A page that cannot be stored for want of space fails, and the log says why
// once, with the page's address.
TEST_F(KPRewardManagerTest, APageThatMeetsAFullDiskSaysWhyOnce) {
    const char* disk = kl::smallDiskFolder();
    // Where no small disk is at hand, the test is left to runOnSmallDisk and this run of the body
    // ends here.
    if (!disk) return kl::runOnSmallDisk(512);
    server.addRoute("GET", "/r/big.html", [](const standin::Received&) {
        return standin::Reply::text("<html><body>" + std::string(256 * 1024, 'x') + "</body></html>", "text/html");
    });
    kp::KP_NetDownloadCache::sharedCache()->setStoragePath(std::string(disk) + "/download-cache");
    // The page's filler alone is 256 * 1024 bytes and at most 48 * 1024 are left free, so storing
    // it must run out of space.
    ASSERT_LE(kl::fillDisk(disk, 48 * 1024), 48 * 1024);
    LogCapture log;
    PageLoads loads;
    KPWebPageLoader::sharedLoader()->loadWebPageWithURL(pf::URL::URLWithString(base + "/big.html?t=1"), nullptr,
                                                        &loads);
    ASSERT_TRUE(kl::runLoopUntil([&] { return !loads.paths.empty(); }, 60));
    EXPECT_EQ(loads.paths, std::vector<std::string>{"nil"});
    std::vector<std::string> said;
    for (const std::string& line : log.lines)
        if (line.find("No space left on device") != std::string::npos) said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(log.lines);
    // The log shows the address with its query cut to dots: big.html?t=1 appears as big.html?...
    EXPECT_NE(said[0].find(base + "/big.html?..."), std::string::npos) << said[0];
}

// Partial files of downloads under a folder.
size_t partialFilesUnder(const std::string& folder) {
    size_t found = 0;
    std::error_code ec;
    // With an error code the walk does not throw, which matters because downloads add and remove
    // files meanwhile. A folder that does not exist gives the end iterator and so a count of 0,
    // and an error on the way ends the loop with the files found so far.
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        found += it->is_regular_file(ec) && pf::isTemporaryFileName(it->path().filename().string());
    return found;
}

// A reward's page whose pictures arrive a byte at a time stops when the player
// closes the page (the facade forgets the reward) and when the game ends:
// nothing of it is left, nothing more of it goes out, and nobody hears of it.
TEST_F(KPRewardManagerTest, APageStillLoadingStopsWhenItsRewardGoesOrTheGameEnds) {
    server.script("/site/img/big.png", standin::Script{.hostile = standin::Hostile::Drip, .dripSeconds = 0.02});
    const std::string folder = home.file("download-cache");
    for (const bool atExit : {false, true}) {
        SCOPED_TRACE(atExit ? "at the game's end" : "its reward forgotten");
        server.clearReceived();
        recorder.log.clear();
        pf::Dictionary* given = reward("");
        // Replaces the page address with that of a page with six pictures. The n in it is 0 in the
        // first round and 1 in the second, so the second page has an address of its own and is not
        // answered from the first.
        given->setObject(
            pf::String::create(server.httpBase() + "site/big.html?images=6&kb=64&n=" + std::to_string(atExit)), "url");
        manager->saveReward(given, nullptr);
        // Numbers go on across the rounds although the first reward was removed: the first gets 1,
        // the second 2.
        pf::String* id = pf::String::create(std::to_string(atExit ? 2 : 1));
        pf::Ref<pf::Dictionary> kept(manager->rewardForId(id));
        ASSERT_NE(kept, nullptr);
        // Four pictures at a time arrive; the others wait their turn.
        ASSERT_TRUE(kl::runLoopUntil([&] { return partialFilesUnder(folder) >= 4; }, 60));
        // Remembers how many pictures were asked for. The number is compared again after another
        // page has loaded, so a picture started after the stop would show.
        const size_t asked = server.received("/site/img/big.png").size();
        if (atExit) {
            // The check below follows with no turn of the run loop: the observers have to clear up
            // within this call. Forgetting a reward, in the other branch, may take later turns.
            pf::NotificationCenter::defaultCenter().postNotification("UIApplicationWillTerminateNotification");
            // Nothing left by the time the game may go on to exit.
            EXPECT_EQ(partialFilesUnder(folder), 0u);
        } else {
            manager->removeReward(kept.get());
            ASSERT_TRUE(kl::runLoopUntil([&] { return partialFilesUnder(folder) == 0; }, 60));
        }
        EXPECT_EQ(KPWebPageLoader::sharedLoader()->loadCount(), 0u);
        // Another page loads and is told; the stopped one never was, and
        // started nothing more.
        PageLoads after;
        KPWebPageLoader::sharedLoader()->loadWebPageWithURL(pf::URL::URLWithString(base + "/page.html"), nullptr,
                                                            &after);
        ASSERT_TRUE(kl::runLoopUntil([&] { return !after.paths.empty(); }, 60));
        EXPECT_EQ(server.received("/site/img/big.png").size(), asked);
        // The reward's image may well have been reported, so just the lines about a page are
        // counted.
        EXPECT_EQ(std::count_if(recorder.log.begin(), recorder.log.end(),
                                [](const std::string& line) { return line.starts_with("page"); }),
                  0);
        EXPECT_EQ(partialFilesUnder(folder), 0u);
    }
}

// Holds the lock of libxml2's work for page requests, on a thread of its own,
// from its making until it lets go: a page's rewrite waits for it.
class RewriteHold {
public:
    // Returns once the thread holds the parsing lock, so a rewrite begun after this line has to
    // wait. The thread then sleeps on the condition, which releases m_ but keeps the parsing lock
    // until the lambda ends.
    RewriteHold()
        : holder_([this] {
              std::unique_lock hold(kp::KP_NetWebPageRequest::parsingLock());
              std::unique_lock l(m_);
              locked_ = true;
              changed_.notify_all();
              changed_.wait(l, [&] { return letGo_; });
          }) {
        // Waits for the flag and not merely for a notification, so it makes no difference whether
        // the thread or this constructor gets m_ first.
        std::unique_lock l(m_);
        changed_.wait(l, [&] { return locked_; });
    }
    ~RewriteHold() {
        // The join below would wait forever if the thread were still asleep. After an earlier
        // letGo this just sets the flag again.
        letGo();
        holder_.join();
    }
    void letGo() {
        std::lock_guard l(m_);
        letGo_ = true;
        changed_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    bool locked_ = false, letGo_ = false;
    // Declared last, because members are made in this order and the thread uses the mutex, the
    // condition and the flags as soon as it starts.
    std::thread holder_;
};

// A page whose rewrite waits for the writer when the game ends, the writer let
// go at the page's cancel or held past the game's end (longer than the game
// waits for it): by the time the game may go on to exit, nothing of the page
// is kept, though the main thread ran nothing of its end, and the writer
// keeps nothing of it once let go.
TEST_F(KPRewardManagerTest, APageRewritingWhenTheGameEndsLeavesNothingOfItsOwn) {
    std::mutex m;
    std::condition_variable changed;
    bool pictureGoes = false;
    server.addRoute("GET", "/r/held.html", [](const standin::Received&) {
        return standin::Reply::text("<html><body><img src=\"held.png\"></body></html>", "text/html");
    });
    // Holds the picture back until the test sets pictureGoes, which keeps the page parsed but
    // unfinished in the meantime. The limit of 60 seconds lets the handler end even if the flag is
    // never set.
    server.addRoute("GET", "/r/held.png", [&](const standin::Received&) {
        std::unique_lock l(m);
        changed.wait_for(l, std::chrono::seconds(60), [&] { return pictureGoes; });
        return standin::Reply::text(server.bundleFile("close-hd.png"), "image/png");
    });
    kp::KP_NetDownloadCache* cache = kp::KP_NetDownloadCache::sharedCache();
    for (const bool heldPastTheEnd : {false, true}) {
        SCOPED_TRACE(heldPastTheEnd ? "the writer held past the game's end" : "the writer let go at the cancel");
        server.clearReceived();
        {
            // The flag is shared with the server's handler, so it is changed under the lock; it is
            // still true from the first round when the second begins.
            std::lock_guard l(m);
            pictureGoes = false;
        }
        PageLoads loads;
        pf::URL* address = pf::URL::URLWithString(base + "/held.html?held=" + std::to_string(heldPastTheEnd));
        pf::Ref<kp::KP_NetHTTPRequest> load(
            KPWebPageLoader::sharedLoader()->loadWebPageWithURL(address, nullptr, &loads));
        ASSERT_TRUE(waitForRequests("/r/held.png", 1));  // the page is parsed
        // Made after the page is parsed and before its picture is let go, so that what meets the
        // lock is the rewrite.
        RewriteHold hold;
        {
            std::lock_guard l(m);
            pictureGoes = true;
        }
        changed.notify_all();
        // With a wait of 0 the call just tells whether the rewrites are done; false means that one
        // is pending, here for want of the lock.
        ASSERT_TRUE(kl::runLoopUntil([] { return !kp::KP_NetWebPageRequest::waitForRewrites(0); }, 60));
        // The page as it came is stored; its rewrite waits.
        ASSERT_NE(cache->pathToCachedResponseDataForURL(address), "");
        // In the first round the writer is free to finish before the notification is posted. In
        // the second it stays blocked throughout, so clearing up cannot rely on it.
        if (!heldPastTheEnd) {
            load->cancel();
            hold.letGo();
        }
        pf::NotificationCenter::defaultCenter().postNotification("UIApplicationWillTerminateNotification");
        EXPECT_EQ(cache->cachedResponseHeadersForURL(address), nullptr);
        EXPECT_EQ(cache->pathToCachedResponseDataForURL(address), "");
        EXPECT_EQ(partialFilesUnder(home.file("download-cache")), 0u);
        // Repeats the earlier call in the first round. In the second it frees the writer now, and
        // the checks below show that its late result does not bring the page back into the cache.
        hold.letGo();
        ASSERT_TRUE(kl::runLoopUntil([] { return kp::KP_NetWebPageRequest::waitForRewrites(0); }, 60));
        EXPECT_EQ(cache->cachedResponseHeadersForURL(address), nullptr);
        EXPECT_EQ(cache->pathToCachedResponseDataForURL(address), "");
        // Neither the cancel nor the end of the game is reported to the delegate.
        EXPECT_TRUE(loads.paths.empty());
    }
}

// An unknown or missing position counts as 0, the same as notification_top. The resource's id is
// taken from the reward's "_id", the manager's own number.
TEST(KPRewardResource, PositionsAndFields) {
    const std::pair<const char*, int> cases[] = {
        {"fullscreen", 2}, {"notification_bottom", 1}, {"notification_top", 0}, {"sideways", 0}, {nullptr, 0}};
    for (const auto& [position, code] : cases) {
        // One pool for each case, so the dictionaries made in it are let go before the next case
        // begins.
        pf::AutoreleasePool pool;
        pf::Dictionary* reward = pf::Dictionary::create();
        reward->setObject(pf::String::create("4"), "_id");
        reward->setObject(pf::String::create("T"), "title");
        if (position) reward->setObject(pf::String::create(position), "position");
        pf::Dictionary* resource = KPRewardManager::resourceForReward(reward);
        EXPECT_EQ(resource->numberForKey("position")->intValue(), code) << (position ? position : "none");
        EXPECT_EQ(resource->stringForKey("id")->str(), "4");
        EXPECT_EQ(resource->stringForKey("title")->str(), "T");
    }
}

}  // namespace
