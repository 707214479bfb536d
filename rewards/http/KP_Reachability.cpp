/*
 * Turns the platform's network flags for a host or IPv4 address into one of three statuses, and
 * posts a notification when they change. A factory pairs a platform handle with a text key; the
 * key takes part in reading the flags and is what equality compares. Status queries ask the handle
 * afresh, so no result is cached here. Change messages arrive on the run loop of the thread that
 * started the notifier, and that loop is remembered so stopping detaches from the same one.
 */
#include "rewards/http/KP_Reachability.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <arpa/inet.h>

#include <cassert>
#include <cstdio>
#include <cstring>

namespace kp {

namespace {
constexpr const char* kInternetKey = "InternetConnection";
constexpr const char* kLocalWiFiKey = "LocalWiFiConnection";
}  // namespace

bool KP_Reachability::initWithReachabilityRef(pf::NetworkReachability* ref, std::string key) {
    if (!ref) return false;
    reachabilityRef_ = ref;
    key_ = std::move(key);
    return true;
}

KP_Reachability* KP_Reachability::reachabilityWithHostName(std::string_view host) {
    return pf::createWith<KP_Reachability>([&](KP_Reachability* r) {
        return r->initWithReachabilityRef(pf::NetworkReachability::reachabilityWithName(host), std::string(host));
    });
}

std::string KP_Reachability::makeAddressKey(const in_addr& address) {
    const auto* b = reinterpret_cast<const uint8_t*>(&address.s_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

KP_Reachability* KP_Reachability::reachabilityWithAddress(const sockaddr_in* address) {
    if (!address) return nullptr;
    return pf::createWith<KP_Reachability>([&](KP_Reachability* r) {
        return r->initWithReachabilityRef(
            pf::NetworkReachability::reachabilityWithAddress(reinterpret_cast<const sockaddr*>(address)),
            makeAddressKey(address->sin_addr));
    });
}

KP_Reachability* KP_Reachability::reachabilityForInternetConnection() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    KP_Reachability* r = reachabilityWithAddress(&zero);
    if (r) r->key_ = kInternetKey;
    return r;
}

KP_Reachability* KP_Reachability::reachabilityForLocalWiFi() {
    sockaddr_in link{};
    link.sin_family = AF_INET;
    link.sin_addr.s_addr = htonl(0xA9FE0000);  // 169.254.0.0
    KP_Reachability* r = reachabilityWithAddress(&link);
    if (r) r->key_ = kLocalWiFiKey;
    return r;
}

// The callback captures a plain this, so the handle has to leave the run loop before the object
// goes.
KP_Reachability::~KP_Reachability() { stopNotifier(); }

bool KP_Reachability::startNotifier() {
    if (!reachabilityRef_) return false;
    bool ok = reachabilityRef_->setCallback([this](pf::NetworkReachability*, uint32_t) {
        pf::AutoreleasePool pool;
        pf::NotificationCenter::defaultCenter().postNotification(kReachabilityChangedNotification, this);
    });
    if (!ok || !reachabilityRef_->scheduleWithRunLoop(pf::RunLoop::current())) return false;
    // Set only once scheduling has succeeded, so stopping after a failed start unschedules
    // nothing.
    notifierLoop_ = &pf::RunLoop::current();
    return true;
}

void KP_Reachability::stopNotifier() {
    if (reachabilityRef_ && notifierLoop_) reachabilityRef_->unscheduleFromRunLoop(*notifierLoop_);
    notifierLoop_ = nullptr;
}

// A failed query also gives 0, the same as no flags set.
uint32_t KP_Reachability::reachabilityFlags() const {
    assert(reachabilityRef_ && "reachabilityFlags called with NULL reachabilityRef");
    uint32_t flags = 0;
    return reachabilityRef_->getFlags(&flags) ? flags : 0;
}

KP_NetworkStatus KP_Reachability::networkStatusForFlags(uint32_t flags) const {
    using namespace pf;
    if (!(flags & kNetworkReachabilityFlagsReachable)) return KP_NotReachable;
    // The link-local address counts as reached only when it is direct; otherwise the network
    // answering is not the local one.
    if (key_ == kLocalWiFiKey)
        return (flags & kNetworkReachabilityFlagsIsDirect) ? KP_ReachableViaWiFi : KP_NotReachable;
    if (flags & kNetworkReachabilityFlagsIsWWAN) return KP_ReachableViaWWAN;
    flags &= ~(kNetworkReachabilityFlagsReachable | kNetworkReachabilityFlagsIsDirect |
               kNetworkReachabilityFlagsIsLocalAddress);
    // An exact match: Reachable, TransientConnection and ConnectionRequired together end here, but
    // with ConnectionOnDemand added the next test answers Wi-Fi.
    if (flags == (kNetworkReachabilityFlagsTransientConnection | kNetworkReachabilityFlagsConnectionRequired))
        return KP_NotReachable;
    if (flags & kNetworkReachabilityFlagsTransientConnection) return KP_ReachableViaWiFi;
    if (flags == 0) return KP_ReachableViaWiFi;
    if (flags & kNetworkReachabilityFlagsConnectionRequired) return KP_ReachableViaWiFi;
    return KP_NotReachable;
}

KP_NetworkStatus KP_Reachability::currentReachabilityStatus() const {
    assert(reachabilityRef_ && "currentReachabilityStatus called with NULL reachabilityRef");
    uint32_t flags = 0;
    if (!reachabilityRef_->getFlags(&flags)) return KP_NotReachable;
    return networkStatusForFlags(flags);
}

// True even while a connection must still be made: Reachable with ConnectionRequired alone maps to
// Wi-Fi.
bool KP_Reachability::isReachable() const {
    assert(reachabilityRef_ && "isReachable called with NULL reachabilityRef");
    uint32_t flags = 0;
    return reachabilityRef_->getFlags(&flags) && networkStatusForFlags(flags) != KP_NotReachable;
}

bool KP_Reachability::isConnectionRequired() const {
    return reachabilityFlags() & pf::kNetworkReachabilityFlagsConnectionRequired;
}

bool KP_Reachability::isConnectionOnDemand() const {
    uint32_t f = reachabilityFlags();
    return (f & pf::kNetworkReachabilityFlagsConnectionRequired) &&
           (f & (pf::kNetworkReachabilityFlagsConnectionOnTraffic | pf::kNetworkReachabilityFlagsConnectionOnDemand));
}

bool KP_Reachability::isInterventionRequired() const {
    uint32_t f = reachabilityFlags();
    return (f & pf::kNetworkReachabilityFlagsConnectionRequired) &&
           (f & pf::kNetworkReachabilityFlagsInterventionRequired);
}

bool KP_Reachability::isEqual(const Object* other) const {
    auto* r = dynamic_cast<const KP_Reachability*>(other);
    return r && r->key_ == key_;
}

}  // namespace kp
