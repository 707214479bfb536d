/*
 * Keeps the promotion board's process-wide settings in one static record and derives server
 * addresses from them. initWithAppID has to run first, because it fills the board and tracking
 * lists; until then the address lookups answer "". A lookup picks a base by server type, and
 * withPid appends the page's file name. View requests create the board's controller once and
 * present it in the given view or the key window.
 */
#include "online/ui/DUVLib.h"

#include "framework/V15Util.h"
#include "online/ui/DUVViewController.h"
#include "platform/foundation/Log.h"
#include "platform/gles/Device.h"
#include "platform/net/ServiceDirectory.h"
#include "platform/net/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

namespace {

struct State {
    bool initialised = false;
    std::string appId;
    int serverType = DUVLib::kServerTest;
    std::array<std::string, 3> boardServers;
    std::array<std::string, 3> trackingServers;
    DUVGeneralDelegate* delegate = nullptr;  // not retained
    pf::Ref<DUVViewController> viewController;
    // Six two-digit groups and five colons make 17 characters; the last byte ends the string.
    char mac[18] = {};
};

// Built on first use, so callers do not depend on the order in which static objects are
// constructed.
State& state() {
    static State s;
    return s;
}

// The same base on port 8080 ("" stays "").
std::string onPort8080(const std::string& base) {
    pf::AutoreleasePool pool;
    pf::URL* url = base.empty() ? nullptr : pf::URL::URLWithString(base);
    if (!url) return {};
    // Put together from scheme, host and path alone, so a query in the base is not carried over.
    return url->scheme() + "://" + url->host() + ":8080" + url->path();
}

// Page id 66 appends "66.hl". The base has to end with a slash, and an empty base stays empty so
// that no bare file name passes for an address.
std::string withPid(const std::string& base, int pid) {
    if (base.empty()) return {};
    char tail[24];
    std::snprintf(tail, sizeof tail, "%d.hl", pid);
    return base + tail;
}

std::string entry(const std::array<std::string, 3>& list, int type) {
    // setServerType stores any number, so the range is tested here, before the cast to an index.
    // Type 3 gives "" and not a read past the array.
    if (!state().initialised || type < 0 || type > 2) return {};
    return list[static_cast<size_t>(type)];
}

}  // namespace

void DUVLib::initWithAppID(const std::string& appId) {
    State& s = state();
    pf::ServiceDirectory& directory = pf::ServiceDirectory::shared();
    const std::string board = directory.baseURLString("PromotionBoard");
    const std::string staging = directory.baseURLString("PromotionTrackingStaging");
    s.appId = appId;
    s.serverType = kServerTest;
    // The position in each list is the ServerType value: 0 test, 1 staging, 2 production.
    s.boardServers = {onPort8080(board), onPort8080(board), board};
    s.trackingServers = {staging, staging, directory.baseURLString("PromotionTracking")};
    s.initialised = true;
}

void DUVLib::initWithAppID(const std::string& appId, DUVGeneralDelegate* delegate) {
    initWithAppID(appId);
    state().delegate = delegate;
}

void DUVLib::setServerType(int type) {
    pf::logf("%s - servertype:%i", "DUVLib::setServerType", type);
    state().serverType = type;
}

int DUVLib::getServerType() { return state().serverType; }

void DUVLib::requestDUVView() {
    pf::Application* app = pf::Application::shared();
    requestDUVViewWithSuperView(nullptr, app ? app->statusBarOrientation() : 3);
}

void DUVLib::requestDUVViewWithDelegate(DUVGeneralDelegate* delegate) {
    requestDUVView();
    state().delegate = delegate;
}

void DUVLib::requestDUVViewWithSuperView(pf::View* superView) {
    pf::Application* app = pf::Application::shared();
    requestDUVViewWithSuperView(superView, app ? app->statusBarOrientation() : 3);
}

void DUVLib::requestDUVViewWithSuperView(pf::View* superView, int) {
    State& s = state();
    const bool made = !s.viewController;
    // The argument records whether the first request came without a parent view. Later requests
    // reuse this controller whatever parent they name.
    if (made) s.viewController = pf::make<DUVViewController>(superView == nullptr);
    pf::View* parent = superView;
    if (!parent) parent = pf::Window::keyWindow();
    if (!parent) {
        pf::logf("DUVLib: no window to show the board in");
        return;
    }
    s.viewController->present(parent);
}

void DUVLib::releaseAllStaticVariables() {
    State& s = state();
    // The board is taken down while its controller is still held. Clearing the flag below makes
    // address lookups answer "" until initWithAppID runs again.
    if (s.viewController) s.viewController->dismissNow();
    s.viewController = nullptr;
    s.appId.clear();
    s.boardServers = {};
    s.trackingServers = {};
    s.initialised = false;
}

std::string DUVLib::getAppID() { return state().appId; }
void DUVLib::setDUVDelegate(DUVGeneralDelegate* delegate) { state().delegate = delegate; }
DUVGeneralDelegate* DUVLib::getDUVDelegate() { return state().delegate; }
DUVViewController* DUVLib::viewController() { return state().viewController; }

std::string DUVLib::getServerUrl() { return getServerUrlWithServerType(state().serverType); }
std::string DUVLib::getServerUrlWithServerType(int type) { return entry(state().boardServers, type); }
std::string DUVLib::getServerUrlWithPid(int pid) { return getServerUrlWithPid(pid, state().serverType); }
std::string DUVLib::getServerUrlWithPid(int pid, int type) { return withPid(getServerUrlWithServerType(type), pid); }

std::string DUVLib::getTrackingServerUrlWithPid(int pid) {
    return withPid(entry(state().trackingServers, state().serverType), pid);
}

std::string DUVLib::getVersion() {
    char text[16];
    std::snprintf(text, sizeof text, "%i.%i.%i", 1, 3, 5);
    return text;
}

double DUVLib::getDateOfLastUpdate() {
    std::tm day{};
    // tm counts years from 1900 and months from 0, so month 3 is April. timegm reads the fields as
    // UTC, so the device's time zone has no effect.
    day.tm_year = 2012 - 1900;
    day.tm_mon = 3;
    day.tm_mday = 25;
    return static_cast<double>(timegm(&day));
}

std::string DUVLib::getMacAddress() {
    State& s = state();
    // The lookup writes to a local buffer, so a failed one cannot spoil the last result kept in
    // the state.
    char found[18] = {};
    if (::getMacAddress(pf::device().networkInterface.c_str(), found) && found[0])
        std::snprintf(s.mac, sizeof s.mac, "%s", found);
    return s.mac;
}

std::string DUVLib::platform() { return pf::device().machineModel; }

std::string DUVLib::platformString() {
    const std::string id = platform();
    pf::logf("%s - %s", "DUVLib::platformString", id.c_str());
    return platformString(id);
}

// Only an exact match is translated; an identifier outside the table, such as "iPad3,2", comes
// back unchanged.
std::string DUVLib::platformString(const std::string& id) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"iPhone1,1", "iPhone 1G"},
        {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},
        {"iPhone3,3", "Verizon iPhone 4"},
        {"iPhone4,1", "iPhone 4S"},
        {"iPod1,1", "iPod Touch 1G"},
        {"iPod2,1", "iPod Touch 2G"},
        {"iPod3,1", "iPod Touch 3G"},
        {"iPod4,1", "iPod Touch 4G"},
        {"iPad1,1", "iPad"},
        {"iPad2,1", "iPad 2 (WiFi)"},
        {"iPad2,2", "iPad 2 (GSM)"},
        {"iPad2,3", "iPad 2 (CDMA)"},
        {"iPad3,1", "iPad 3 (WiFi)"},
        {"i386", "Simulator"},
        {"x86_64", "Simulator"},
    };
    for (const auto& [key, name] : kNames)
        if (id == key) return name;
    return id;
}
