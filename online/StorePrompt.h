// What the rating and gift prompts share: counters of uses and significant
// events kept in the standard user defaults per bundle version, the test of
// whether the prompt is due, the network check, and the alert's answers.
// Dates are seconds since 1970 on pf::clock().
#pragma once

#include <mutex>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"

class StorePrompt : public pf::Object, public pf::AlertViewDelegate, public pf::URLConnectionDelegate {
public:
    // The user-defaults key of each value.
    struct Keys {
        const char* currentVersion;
        const char* firstUseDate;
        const char* useCount;
        const char* significantEventCount;
        const char* doneCurrentVersion;  // rated / gifted for this version
        const char* declined;
        const char* reminderRequestDate;
    };
    // When a prompt is due.
    struct Rules {
        double secondsSinceFirstUse;
        long uses;
        long significantEvents;
        double secondsSinceReminder;
        // Whether a decline or a visit of the page for this version holds it back.
        bool answersHoldBack;
    };

    // The service whose address the network check opens a test connection to.
    static constexpr const char* kNetworkCheckService = "NetworkCheck";
    static constexpr double kNetworkCheckTimeout = 20.0;
    // The check needs only to reach the page.
    static constexpr uint64_t kNetworkCheckMaxBytes = 256 * 1024;

    StorePrompt(const Keys& keys, const Rules& rules) : keys_(keys), rules_(rules) {}

    const Keys& keys() const { return keys_; }

    void incrementUseCount();
    void incrementSignificantEventCount();
    bool ratingConditionsHaveBeenMet() const;
    // Whether the internet at large is reachable and a test connection to the
    // network-check service could be made (it is started on the main thread
    // and not waited for).
    bool connectedToNetwork();

    // Counts (a significant event or a use) and, when `canPrompt`, the
    // conditions hold and the network is there, shows the prompt on the main
    // thread without waiting. Meant for a thread of its own.
    void countAndPrompt(bool significantEvent, bool canPrompt);
    // The same on a new thread.
    void countAndPromptOnNewThread(bool significantEvent, bool canPrompt);
    // Waits up to `seconds` for the counting threads still running (their
    // counts reach the saved defaults); true when none is left.
    static bool waitForPendingCounts(double seconds);

    // The answers, each made durable at once.
    void markDoneForCurrentVersion();
    void markDeclined();
    void remindLater();

    // Alert answers: 0 declined, 1 the page (openPage), 2 later, others nothing.
    void alertViewClickedButtonAtIndex(pf::AlertView* alert, int buttonIndex) override;
    // The network check's end, logged ("StorePrompt: network check ...").
    void connectionDidFailWithError(pf::URLConnection*, pf::Error* error) override;
    void connectionDidFinishLoading(pf::URLConnection*) override;

    // The bundle's version string ("CFBundleVersion"), "" when it has none.
    static std::string bundleVersion();
    // The bundle's name ("CFBundleName"), "Kesklunge" when it has none.
    static std::string bundleName();
    // Opens a link with the application (recorded when there is none).
    static void openLink(const std::string& link);

protected:
    // Calls `hide` whenever the application resigns active.
    static void hideOnResignActive(void (*hide)());
    virtual void showPrompt() = 0;
    virtual void openPage() = 0;
    // Dismisses a visible alert with button index -1, not animated.
    static void hideAlert(pf::AlertView* alert);

private:
    void count(bool significantEvent);

    Keys keys_;
    Rules rules_;
    // Counting threads of two calls must not lose each other's counts.
    std::mutex countMutex_;
};
