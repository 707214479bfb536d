/*
 * Turns the platform's reachability flags into a status and, once a notifier is started, into
 * notifications. The factories wrap a platform handle for a host or an address; each status query
 * reads the flags afresh from that handle and passes them to one of two static mappings, the
 * stricter one for objects made for the link-local network. Starting the notifier hooks the handle
 * to the calling thread's run loop, and the destructor unhooks it.
 */
#include "online/Reachability.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

// A set flag prints its letter, a clear one a dash: reachable and direct alone give "-R ------d".
void logFlags(uint32_t flags, const char* comment) {
    auto bit = [flags](uint32_t mask, char letter) { return (flags & mask) ? letter : '-'; };
    pf::logf("Reachability Flag Status: %c%c %c%c%c%c%c%c%c %s\n", bit(pf::kNetworkReachabilityFlagsIsWWAN, 'W'),
             bit(pf::kNetworkReachabilityFlagsReachable, 'R'),
             bit(pf::kNetworkReachabilityFlagsTransientConnection, 't'),
             bit(pf::kNetworkReachabilityFlagsConnectionRequired, 'c'),
             bit(pf::kNetworkReachabilityFlagsConnectionOnTraffic, 'C'),
             bit(pf::kNetworkReachabilityFlagsInterventionRequired, 'i'),
             bit(pf::kNetworkReachabilityFlagsConnectionOnDemand, 'D'),
             bit(pf::kNetworkReachabilityFlagsIsLocalAddress, 'l'), bit(pf::kNetworkReachabilityFlagsIsDirect, 'd'),
             comment);
}

// The result is autoreleased and still has no handle; the factories store it, so a caller that
// keeps the object must retain it.
Reachability* wrap(pf::NetworkReachability* handle) {
    if (!handle) return nullptr;
    auto* r = pf::autoreleaseNew(new Reachability());
    return r;
}

sockaddr_in ipv4(uint32_t hostOrder) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(hostOrder);
    return a;
}

}  // namespace

Reachability* Reachability::reachabilityWithHostName(std::string_view hostName) {
    pf::NetworkReachability* handle = pf::NetworkReachability::reachabilityWithName(hostName);
    Reachability* r = wrap(handle);
    if (r) r->reachabilityRef_ = handle;
    return r;
}

Reachability* Reachability::reachabilityWithAddress(const sockaddr* address) {
    pf::NetworkReachability* handle = pf::NetworkReachability::reachabilityWithAddress(address);
    Reachability* r = wrap(handle);
    if (r) r->reachabilityRef_ = handle;
    return r;
}

Reachability* Reachability::reachabilityForInternetConnection() {
    sockaddr_in zero = ipv4(0);
    return reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&zero));
}

Reachability* Reachability::reachabilityForLocalWiFi() {
    sockaddr_in linkLocal = ipv4(0xA9FE0000u);  // 169.254.0.0
    Reachability* r = reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&linkLocal));
    if (r) r->localWiFiRef_ = true;
    return r;
}

Reachability::~Reachability() { stopNotifier(); }

// The tests run from weak to strong, later ones overriding earlier ones. Reachable with a
// connection required stays NotReachable, unless it comes up on demand or on traffic without the
// user stepping in.
NetworkStatus Reachability::networkStatusForFlags(uint32_t flags) {
    logFlags(flags, "networkStatusForFlags");
    if (!(flags & pf::kNetworkReachabilityFlagsReachable)) return NotReachable;
    NetworkStatus status = NotReachable;
    if (!(flags & pf::kNetworkReachabilityFlagsConnectionRequired)) status = ReachableViaWiFi;
    if ((flags &
         (pf::kNetworkReachabilityFlagsConnectionOnDemand | pf::kNetworkReachabilityFlagsConnectionOnTraffic)) &&
        !(flags & pf::kNetworkReachabilityFlagsInterventionRequired))
        status = ReachableViaWiFi;
    // Has to come last: cellular replaces a Wi-Fi result, and also counts when a connection is
    // still required.
    if (flags & pf::kNetworkReachabilityFlagsIsWWAN) status = ReachableViaWWAN;
    return status;
}

NetworkStatus Reachability::localWiFiStatusForFlags(uint32_t flags) {
    logFlags(flags, "localWiFiStatusForFlags");
    const uint32_t both = pf::kNetworkReachabilityFlagsReachable | pf::kNetworkReachabilityFlagsIsDirect;
    // Both bits are needed; reachable without direct means the address is reached through a
    // gateway, not on the local link.
    return (flags & both) == both ? ReachableViaWiFi : NotReachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    uint32_t flags = 0;
    // Flags that can't be read count as not reachable.
    if (!reachabilityRef_ || !reachabilityRef_->getFlags(&flags)) return NotReachable;
    return localWiFiRef_ ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

bool Reachability::connectionRequired() const {
    uint32_t flags = 0;
    if (!reachabilityRef_ || !reachabilityRef_->getFlags(&flags)) return false;
    return flags & pf::kNetworkReachabilityFlagsConnectionRequired;
}

bool Reachability::startNotifier() {
    if (!reachabilityRef_) return false;
    // The handle calls back while this object lives: stopNotifier runs before it goes.
    Reachability* self = this;
    // Captures a plain pointer, since a counted reference would keep this object alive and its
    // destructor from stopping the notifier.
    bool ok = reachabilityRef_->setCallback([self](pf::NetworkReachability*, uint32_t) {
        pf::AutoreleasePool pool;
        pf::NotificationCenter::defaultCenter().postNotification(kReachabilityChangedNotification, self);
    });
    if (ok && reachabilityRef_->scheduleWithRunLoop(pf::RunLoop::current())) {
        // Set only after both steps succeed, so stopNotifier does nothing after a failed start.
        scheduled_ = true;
        return true;
    }
    return false;
}

void Reachability::stopNotifier() {
    if (!reachabilityRef_ || !scheduled_) return;
    // Takes the calling thread's run loop, so call this on the thread that started the notifier.
    reachabilityRef_->unscheduleFromRunLoop(pf::RunLoop::current());
    scheduled_ = false;
}
