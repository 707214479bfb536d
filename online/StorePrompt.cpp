/*
 * Counts uses and significant events in the user defaults and decides from them when a prompt is
 * due. Counting normally runs on a detached thread; it then tests the stored values, next the
 * network, and passes the display to the main thread, where the subclass shows its alert. The
 * alert's answer goes back into the same defaults and so shapes later decisions. The mutex covers
 * the counting alone, not the tests or the answers.
 */
#include "online/StorePrompt.h"

#include <netinet/in.h>

#include "framework/state/DeviceInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/ui/Application.h"

namespace {
double now() { return pf::clock().wallTime(); }
}  // namespace

std::string StorePrompt::bundleVersion() { return getBundleVersion(); }

std::string StorePrompt::bundleName() {
    pf::AutoreleasePool pool;
    std::string path = pf::Bundle::main().pathForResource("Info", "plist");
    pf::Dictionary* info = path.empty() ? nullptr : pf::Dictionary::dictionaryWithContentsOfFile(path);
    pf::String* name = info ? info->stringForKey("CFBundleName") : nullptr;
    // A missing file, a missing key and an empty name all end in the fallback.
    return name && !name->str().empty() ? name->str() : "Kesklunge";
}

void StorePrompt::openLink(const std::string& link) {
    if (pf::Application* app = pf::Application::shared())
        app->openURL(link);
    else
        pf::logf("StorePrompt :: no application to open %s", link.c_str());
}

// With no version stored yet, the current one is taken as tracked, so the first count adds to the
// counters and doesn't reset them.
void StorePrompt::count(bool significantEvent) {
    std::lock_guard<std::mutex> lock(countMutex_);
    pf::AutoreleasePool pool;
    pf::UserDefaults& d = pf::UserDefaults::standard();
    const std::string version = bundleVersion();
    pf::String* stored = d.stringForKey(keys_.currentVersion);
    std::string tracked = stored ? stored->str() : version;
    if (!stored) d.setObject(pf::String::create(version), keys_.currentVersion);
    if (tracked == version) {
        // Zero stands for "no date yet"; later counts leave the first date alone.
        if (d.doubleForKey(keys_.firstUseDate) == 0) d.setDouble(now(), keys_.firstUseDate);
        const char* counter = significantEvent ? keys_.significantEventCount : keys_.useCount;
        d.setInteger(d.integerForKey(counter) + 1, counter);
    } else {
        // A new version: every counter and answer starts over.
        d.setObject(pf::String::create(version), keys_.currentVersion);
        // When a significant event is the first thing seen of a new version, the date stays 0 and
        // the next count fills it in. The counters then start at 0 uses and 1 event; for a use it
        // is 1 and 0.
        d.setDouble(significantEvent ? 0 : now(), keys_.firstUseDate);
        d.setInteger(significantEvent ? 0 : 1, keys_.useCount);
        d.setInteger(significantEvent ? 1 : 0, keys_.significantEventCount);
        d.setBool(false, keys_.doneCurrentVersion);
        d.setBool(false, keys_.declined);
        d.setDouble(0, keys_.reminderRequestDate);
    }
    d.synchronize();
}

void StorePrompt::incrementUseCount() { count(false); }
void StorePrompt::incrementSignificantEventCount() { count(true); }

bool StorePrompt::ratingConditionsHaveBeenMet() const {
    const pf::UserDefaults& d = pf::UserDefaults::standard();
    const double t = now();
    // With a rule of 86400 seconds, a first use 3600 seconds ago is too recent, while exactly
    // 86400 passes.
    if (t - d.doubleForKey(keys_.firstUseDate) < rules_.secondsSinceFirstUse) return false;
    if (d.integerForKey(keys_.useCount) < rules_.uses) return false;
    if (d.integerForKey(keys_.significantEventCount) < rules_.significantEvents) return false;
    if (rules_.answersHoldBack && (d.boolForKey(keys_.declined) || d.boolForKey(keys_.doneCurrentVersion)))
        return false;
    // Without a reminder request the date is 0, so the elapsed time is everything since 1970 and
    // exceeds any ordinary interval.
    return t - d.doubleForKey(keys_.reminderRequestDate) >= rules_.secondsSinceReminder;
}

bool StorePrompt::connectedToNetwork() {
    pf::AutoreleasePool pool;
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    pf::NetworkReachability* reachability =
        pf::NetworkReachability::reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&zero));
    uint32_t flags = 0;
    if (!reachability || !reachability->getFlags(&flags)) {
        pf::logf("Error. Could not recover network reachability flags");
        return false;
    }
    const bool reachable = flags & pf::kNetworkReachabilityFlagsReachable;
    const bool needsConnection = flags & pf::kNetworkReachabilityFlagsConnectionRequired;
    const bool transient = flags & pf::kNetworkReachabilityFlagsTransientConnection;

    // Stays false when the directory has no address for the service, and the whole check then
    // fails even on a reachable network.
    bool made = false;
    if (pf::URL* url = pf::ServiceDirectory::shared().URLForService(kNetworkCheckService)) {
        pf::URLRequest* request = pf::URLRequest::requestWithURL(
            url, pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, kNetworkCheckTimeout);
        request->setMaximumBodyLength(kNetworkCheckMaxBytes);
        pf::Ref<pf::URLConnection> test = pf::make<pf::URLConnection>();
        // The connection is only set up here; the posted task holds a reference that keeps it
        // until its start on the main thread.
        made = test->initWithRequest(request, this, false);
        // Started where a run loop turns; nobody waits for it.
        if (made) pf::performOnMainThread([test] { test->start(); }, false);
    }
    // Reachable with a connection required fails, but the same flags plus transient pass. In both
    // cases the test connection must have been made; its answer plays no part.
    return ((reachable && !needsConnection) || transient) && made;
}

void StorePrompt::connectionDidFailWithError(pf::URLConnection*, pf::Error* error) {
    pf::logf("StorePrompt: network check failed: %s", error ? error->localizedDescription().c_str() : "");
}

void StorePrompt::connectionDidFinishLoading(pf::URLConnection*) { pf::logf("StorePrompt: network check answered"); }

void StorePrompt::countAndPrompt(bool significantEvent, bool canPrompt) {
    pf::AutoreleasePool pool;
    count(significantEvent);
    // The network comes last so that a test connection is opened only when a prompt is otherwise
    // due.
    if (canPrompt && ratingConditionsHaveBeenMet() && connectedToNetwork()) {
        // The reference keeps this object alive until the main thread runs the task, as nothing
        // here waits for it.
        pf::Ref<StorePrompt> keep(this);
        pf::performOnMainThread([keep] { keep->showPrompt(); }, false);
    }
}

namespace {
pf::DetachedWork& pendingCounts() {
    // Allocated and never deleted, so counting threads still running at exit don't lose it to
    // static destruction.
    static auto* counts = new pf::DetachedWork();
    return *counts;
}
}  // namespace

void StorePrompt::countAndPromptOnNewThread(bool significantEvent, bool canPrompt) {
    pf::Ref<StorePrompt> keep(this);
    pendingCounts().start([keep, significantEvent, canPrompt] { keep->countAndPrompt(significantEvent, canPrompt); },
                          className());
}

bool StorePrompt::waitForPendingCounts(double seconds) { return pendingCounts().waitForAll(seconds); }

void StorePrompt::hideOnResignActive(void (*hide)()) {
    pf::NotificationCenter::defaultCenter().addObserver("UIApplicationWillResignActiveNotification", nullptr,
                                                        [hide](pf::Notification*) { hide(); });
}

void StorePrompt::markDoneForCurrentVersion() {
    pf::UserDefaults& d = pf::UserDefaults::standard();
    d.setBool(true, keys_.doneCurrentVersion);
    d.synchronize();
}

void StorePrompt::markDeclined() {
    pf::UserDefaults& d = pf::UserDefaults::standard();
    d.setBool(true, keys_.declined);
    d.synchronize();
}

void StorePrompt::remindLater() {
    pf::UserDefaults& d = pf::UserDefaults::standard();
    // Each request overwrites the date, so the waiting time starts over.
    d.setDouble(now(), keys_.reminderRequestDate);
    d.synchronize();
}

// Opening the page doesn't by itself mark the version as done here. Other indexes, such as the -1
// that hideAlert uses, store no answer.
void StorePrompt::alertViewClickedButtonAtIndex(pf::AlertView*, int buttonIndex) {
    switch (buttonIndex) {
        case 0: markDeclined(); break;
        case 1: openPage(); break;
        case 2: remindLater(); break;
        default: break;
    }
}

void StorePrompt::hideAlert(pf::AlertView* alert) {
    // Compared with the visible alert first, so one that is no longer showing is left alone.
    if (alert && alert == pf::AlertView::visibleAlert()) alert->dismissWithClickedButtonIndex(-1);
}
