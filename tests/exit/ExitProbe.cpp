// A game thread caught by the process's exit: it goes on, and reads what it
// uses, once the exit has destroyed every static object.
//
//   exit_probe <case> <url> <data folder> [CA file]
//
// <url> is what the thread asks for. Held as the game exits (on the stand-in,
// or for a page's rewrite on the pages' lock), then let go:
//   reward-image     the rewards' image loader
//   ad-state         an ad-state callback that fails, its queue read before the exit
//   ad-state-unread  the same, the queue first read after it
//   ad-state-mixed   the same, a former run's callback queued in its file
//                    beside an object of another class the unarchiver knows
//   reward-page      a reward page whose rewrite waits for the pages' lock as
//                    the game's end stops the page
// Started once the statics are gone, as one that outlasts the exit's wait runs:
//   table-download   the table downloader (its first check asks for reachability)
//   upload           an analytics upload of a stored session to <url>
//   upload-saved     the same, the reply read from a saved file
//
// The probe says "started" once the case is set up and exits at the next line
// of its input. Once the statics are gone it says "statics gone", waits for the
// thread and says "done" and exits 0 when the work is where it belongs.
//
// Every C++ block lives on pages of its own, and one freed once the exit has
// begun is made unreadable, so a read of anything the exit destroyed faults in
// any build (an AddressSanitizer build keeps its own heap and reports it).
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "online/FileFetch.h"
#include "online/ThreadFileDownloader.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/gles/Device.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLConnection.h"
#include "rewards/http/KP_NetDownloadCache.h"
#include "rewards/http/KP_NetWebPageRequest.h"
#include "rewards/loading/KPRewardManager.h"
#include "services/analytics/TallyAnalytics.h"
#include "services/analytics/TallySession.h"

#if defined(__SANITIZE_ADDRESS__)
#define KL_PROBE_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KL_PROBE_HEAP 0
#endif
#endif
#ifndef KL_PROBE_HEAP
#define KL_PROBE_HEAP 1
#endif

#if !KL_PROBE_HEAP
// The probe exits while its threads are at work, by design: what they hold
// then is no leak.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

std::atomic<bool> gExiting{false};

#if KL_PROBE_HEAP
// Blocks are carved from one span set aside at the first allocation: a block
// of n pages starts on a page, its size class and offset in the 16 bytes
// before the address handed out. Freed before the exit, a block goes on the
// list of its size and is handed out again; freed after, its pages become
// unreadable for good. Whatever the span cannot serve comes from malloc.
namespace heap {
constexpr size_t kPage = 4096;
constexpr size_t kSpan = size_t{64} << 30;  // address space, taken as it is touched
constexpr size_t kClasses = 512;            // lists for blocks of 1 to 512 pages
struct Header {
    size_t pages;
    size_t offset;  // of the address handed out from the block's start
};
std::atomic_flag gLock = ATOMIC_FLAG_INIT;
bool gTried = false;
char* gNext = nullptr;
char* gStart = nullptr;
char* gEnd = nullptr;
void* gFree[kClasses + 1] = {};

struct Locked {
    Locked() {
        while (gLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Locked() { gLock.clear(std::memory_order_release); }
};

bool owns(void* p) { return gStart && p >= gStart && p < gEnd; }

void* allocate(size_t bytes, size_t align) {
    if (align > kPage || bytes > kSpan) return nullptr;
    const size_t offset = std::max(align, sizeof(Header));
    const size_t pages = (offset + std::max<size_t>(bytes, 1) + kPage - 1) / kPage;
    char* block = nullptr;
    {
        Locked locked;
        if (!gTried) {
            gTried = true;
            void* span =
                ::mmap(nullptr, kSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (span != MAP_FAILED) gStart = gNext = static_cast<char*>(span), gEnd = gStart + kSpan;
        }
        if (pages <= kClasses && gFree[pages]) {
            block = static_cast<char*>(gFree[pages]);
            gFree[pages] = *static_cast<void**>(gFree[pages]);
        } else if (gNext && size_t(gEnd - gNext) / kPage >= pages) {
            block = gNext;
            gNext += pages * kPage;
        }
    }
    if (!block) return nullptr;
    char* p = block + offset;
    *reinterpret_cast<Header*>(p - sizeof(Header)) = Header{pages, offset};
    return p;
}

void release(void* p) {
    const Header h = *reinterpret_cast<Header*>(static_cast<char*>(p) - sizeof(Header));
    char* block = static_cast<char*>(p) - h.offset;
    if (gExiting.load(std::memory_order_acquire)) {
        ::mprotect(block, h.pages * kPage, PROT_NONE);
        return;
    }
    if (h.pages > kClasses) return;  // few and large: left as they are
    Locked locked;
    *reinterpret_cast<void**>(block) = gFree[h.pages];
    gFree[h.pages] = block;
}

void* take(size_t bytes, size_t align) {
    if (void* p = allocate(bytes, align)) return p;
    void* p = nullptr;
    if (::posix_memalign(&p, std::max(align, sizeof(void*)), std::max<size_t>(bytes, 1)) != 0) return nullptr;
    return p;
}

void give(void* p) {
    if (!p) return;
    if (owns(p))
        release(p);
    else
        std::free(p);
}
}  // namespace heap
#endif

void say(const char* line) {
    const std::string text = std::string(line) + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

[[noreturn]] void failWith(const char* why, int status) {
    say(why);
    ::_exit(status);
}

// Turns the main loop until `done` (60 s at most, then says `missing`).
void runMainLoopUntil(const std::function<bool()>& done, const char* missing) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) failWith(missing, 5);
        pf::RunLoop::main().runOnce(0.01);
    }
}

// Runs after every other static object of the program is destroyed: it was
// the first one made.
std::function<void()>* gAfterStatics = nullptr;
struct AfterStatics {
    ~AfterStatics() {
        if (gAfterStatics) (*gAfterStatics)();
    }
} gLast __attribute__((init_priority(101)));

// What follows the statics: `late` starts the case's thread when it is to run
// only now; the work's end is checked once the thread has ended.
void afterStatics(std::function<bool()> workDone, std::function<void()> late = {}) {
    gAfterStatics = new std::function<void()>([workDone = std::move(workDone), late = std::move(late)] {
        say("statics gone");
        pf::AutoreleasePool pool;
        if (late) late();
        if (!pf::Thread::waitForFileWriters(120)) failWith("the thread did not end", 3);
        if (!workDone()) failWith("the thread's work is not where it belongs", 4);
        say("done");
    });
}

// A network with a link and a default route, whatever the machine has.
class ConnectedNetwork : public pf::NetworkStateSource {
public:
    bool read(pf::NetworkState* state) override {
        pf::NetworkInterface link;
        link.name = "eth0";
        link.up = link.running = true;
        link.ipv4 = {0x0a000002};
        state->interfaces = {link};
        pf::NetworkRoute route;
        route.interface = "eth0";
        route.gateway = 0x0a000001;
        state->routes = {route};
        return true;
    }
};

// An object of a class of its own that the unarchiver is told of: no callback.
class OtherEntry : public pf::Object, public pf::Coding {
public:
    PF_CLASS(OtherEntry)
    void encodeWithCoder(pf::KeyedArchiver& coder) override { coder.encodeInt(1, "kind"); }
    bool initWithCoder(pf::KeyedUnarchiver&) override { return true; }
};

// Holds the lock of the pages' document work on a thread of its own until let go.
struct PageLockHold {
    std::mutex m;
    std::condition_variable changed;
    bool held = false, letGo = false;

    void start() {
        std::thread([this] {
            std::unique_lock pages(kp::KP_NetWebPageRequest::parsingLock());
            std::unique_lock l(m);
            held = true;
            changed.notify_all();
            changed.wait(l, [this] { return letGo; });
        }).detach();
        std::unique_lock l(m);
        changed.wait(l, [this] { return held; });
    }
    void release() {
        std::lock_guard l(m);
        letGo = true;
        changed.notify_all();
    }
};

}  // namespace

#if KL_PROBE_HEAP
void* operator new(size_t n) {
    if (void* p = heap::take(n, __STDCPP_DEFAULT_NEW_ALIGNMENT__)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return ::operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return heap::take(n, __STDCPP_DEFAULT_NEW_ALIGNMENT__); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return heap::take(n, __STDCPP_DEFAULT_NEW_ALIGNMENT__);
}
void* operator new(size_t n, std::align_val_t a) {
    if (void* p = heap::take(n, static_cast<size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) { return ::operator new(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return heap::take(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return heap::take(n, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept { heap::give(p); }
void operator delete[](void* p) noexcept { heap::give(p); }
void operator delete(void* p, size_t) noexcept { heap::give(p); }
void operator delete[](void* p, size_t) noexcept { heap::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::give(p); }
void operator delete(void* p, std::align_val_t) noexcept { heap::give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { heap::give(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { heap::give(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { heap::give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { heap::give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { heap::give(p); }
#endif

int main(int argc, char** argv) {
    if (argc < 4) failWith("usage: exit_probe <case> <url> <data folder> [CA file]", 2);
    const std::string which = argv[1], url = argv[2], data = argv[3];
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    if (argc > 4) pf::URLConnection::setDefaultCAFile(argv[4]);
    pf::RunLoop::main();
    // Drained before the exit, as the main loop's turn drains its own.
    auto pool = std::make_unique<pf::AutoreleasePool>();
    // Run once the exit line has come, before the exit.
    std::function<void()> beforeExit;

    if (which == "reward-image") {
        KPImageLoader::sharedLoader()->loadImageFromURL(pf::String::create(url), nullptr, nullptr);
        // Made now: the main thread's own objects are gone when it is looked up.
        pf::Ref<pf::URLRequest> request(pf::URLRequest::requestWithURL(pf::URL::URLWithString(url)));
        afterStatics(
            [request] { return pf::URLCache::sharedURLCache()->cachedResponseForRequest(request.get()) != nullptr; });
    } else if (which == "ad-state" || which == "ad-state-unread" || which == "ad-state-mixed") {
        TallySession::createActiveTallySession("exit-probe-application-key");
        if (which == "ad-state") TallySession::savedAdStateCallbacks();
        size_t queued = 1;
        if (which == "ad-state-mixed") {
            pf::KeyedUnarchiver::registerClass<OtherEntry>("OtherEntry");
            pf::Dictionary* former = pf::Dictionary::create();
            former->setObject(pf::String::create(url + "?former"), "url");
            former->setObject(pf::Number::numberWithInt(1), "attempts");
            pf::Array* queue = pf::Array::create();
            queue->addObject(former);
            queue->addObject(pf::make<OtherEntry>().get());
            TallySession::setSavedAdStateCallbacks(queue);
            queued = 2;
        }
        TallySession::asyncNotifyAdStateCompleted(url);
        // A queue read before is kept in memory only; one read first by the
        // thread is written back, and keeps the callbacks its file held.
        const bool written = which != "ad-state";
        afterStatics([written, queued] {
            return TallySession::savedAdStateCallbacks()->count() == queued &&
                   (!written || pf::fileExists(TallySession::adStateCallbacksFilePath()));
        });
    } else if (which == "reward-page") {
        kp::KP_NetDownloadCache* cache = kp::KP_NetDownloadCache::sharedCache();
        pf::Ref<pf::URL> page(pf::URL::URLWithString(url));
        KPWebPageLoader::sharedLoader()->loadWebPageWithURL(page.get(), nullptr, nullptr);
        // Parsed, its picture asked for: the page's rewrite will wait for the lock.
        runMainLoopUntil([] { return kp::KP_NetWebPageRequest::parsingCount() > 0; }, "the page was not parsed");
        auto* hold = new PageLockHold;  // let go once the statics are gone
        hold->start();
        auto stored = std::make_shared<std::pair<std::string, std::string>>();
        beforeExit = [cache, page, stored] {
            runMainLoopUntil([] { return !kp::KP_NetWebPageRequest::waitForRewrites(0); },
                             "the page's rewrite did not come");
            *stored = {cache->pathToCachedResponseDataForURL(page.get()),
                       cache->pathToCachedResponseHeadersForURL(page.get())};
            if (stored->first.empty()) failWith("the page was not stored as it came", 2);
            // The game's end: the page is stopped, its rewrite waited for a while.
            pf::NotificationCenter::defaultCenter().postNotification("UIApplicationWillTerminateNotification");
        };
        afterStatics([stored] { return !pf::fileExists(stored->first) && !pf::fileExists(stored->second); },
                     [hold] { hold->release(); });
    } else if (which == "table-download") {
        pf::NetworkReachability::setStateSource(std::make_shared<ConnectedNetwork>());
        if (!online::internetReachable("exit probe: ")) failWith("no network", 2);
        afterStatics([] { return ThreadFileDownloader::isComplete(); },
                     [] { ThreadFileDownloader::threadFileDownloader(); });
    } else if (which == "upload" || which == "upload-saved") {
        // Long enough that its text is a block of its own.
        pf::device().machineModel = "exit-probe-device-model-with-a-long-name";
        if (which == "upload") {
            TallyAnalytics::setServerURL(url);
        } else {
            const std::string reply =
                pf::path::appendingPathComponent(pf::documentsDirectory(), "saved-analytics-reply");
            pf::Dictionary* record = pf::Dictionary::create();
            record->setObject(pf::Number::numberWithInt(200), "statusCode");
            if (!record->writeToFile(reply)) failWith("the saved reply could not be written", 2);
            TallyAnalytics::setSavedResponseURL(reply);
        }
        TallySession::createActiveTallySession("exit-probe-application-key");
        TallySession::addToSavedSessions(TallySession::currentSession().get());
        if (TallySession::savedSessions()->count() != 1) failWith("no session was stored", 2);
        // The upload a session's start sends; the stored session leaves the store once sent.
        afterStatics([] { return TallySession::savedSessions()->count() == 0; },
                     [] {
                         pf::Thread::detachNewWriterThread([] { TallySession::sendSessionsToServerForOfferRing(); },
                                                           "tally-upload");
                     });
    } else {
        failWith("unknown case", 2);
    }
    pool.reset();
    say("started");
    std::string line;
    for (char c; ::read(STDIN_FILENO, &c, 1) == 1 && c != '\n';) line += c;
    if (beforeExit) {
        pf::AutoreleasePool exitPool;
        beforeExit();
    }
    gExiting = true;
    std::exit(0);
}
