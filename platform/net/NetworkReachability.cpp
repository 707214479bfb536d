/*
 * Works out which reachability flags an address has from a snapshot of the machine's interfaces
 * and IPv4 routes, without sending anything to that address. getFlags() takes a fresh snapshot
 * from the current state source and passes it to flagsForIPv4() or flagsForIPv6(), which depend
 * only on the state they are given. Scheduling on a run loop repeats this on a timer and calls the
 * callback when the flags differ from the last ones seen. The state source and the poll interval
 * are shared by the whole process and guarded by one mutex; an object's own fields have no lock.
 */
#include "platform/net/NetworkReachability.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace pf {

namespace {

class SystemSource : public NetworkStateSource {
public:
    bool read(NetworkState* state) override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return false;
        state->interfaces.clear();
        state->routes.clear();
        // getifaddrs gives one entry per address, so an interface with an IPv4 and an IPv6 address
        // turns up more than once; entries are merged by name.
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_name) continue;
            auto it = std::find_if(state->interfaces.begin(), state->interfaces.end(),
                                   [&](const NetworkInterface& i) { return i.name == a->ifa_name; });
            if (it == state->interfaces.end()) {
                NetworkInterface i;
                i.name = a->ifa_name;
                state->interfaces.push_back(i);
                it = state->interfaces.end() - 1;
            }
            it->up = it->up || (a->ifa_flags & IFF_UP);
            it->running = it->running || (a->ifa_flags & IFF_RUNNING);
            it->loopback = it->loopback || (a->ifa_flags & IFF_LOOPBACK);
            // An interface without an address still stays in the list with its flags, since routes
            // look it up by name.
            if (!a->ifa_addr) continue;
            if (a->ifa_addr->sa_family == AF_INET) {
                it->ipv4.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr));
            } else if (a->ifa_addr->sa_family == AF_INET6) {
                std::array<uint8_t, 16> bytes;
                std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, 16);
                it->ipv6.push_back(bytes);
            }
        }
        freeifaddrs(list);

        // "Iface Destination Gateway Flags RefCnt Use Metric Mask ...", the
        // addresses as hexadecimal of the address bytes read as a host word.
        std::ifstream routes("/proc/net/route");
        std::string line;
        std::getline(routes, line);
        while (std::getline(routes, line)) {
            std::istringstream fields(line);
            std::string iface, dest, gateway, flags, refs, use, metric, mask;
            if (!(fields >> iface >> dest >> gateway >> flags >> refs >> use >> metric >> mask)) continue;
            unsigned long routeFlags = std::strtoul(flags.c_str(), nullptr, 16);
            if (!(routeFlags & 0x1)) continue;  // RTF_UP
            NetworkRoute r;
            r.interface = iface;
            r.destination = ntohl(static_cast<uint32_t>(std::strtoul(dest.c_str(), nullptr, 16)));
            r.gateway = ntohl(static_cast<uint32_t>(std::strtoul(gateway.c_str(), nullptr, 16)));
            r.mask = ntohl(static_cast<uint32_t>(std::strtoul(mask.c_str(), nullptr, 16)));
            r.metric = std::atoi(metric.c_str());
            state->routes.push_back(r);
        }
        // A route file that cannot be opened leaves the route list empty and still counts as
        // success.
        return true;
    }
};

std::mutex gSourceMutex;
// Never destroyed: a thread may still ask for reachability while the process exits.
std::shared_ptr<NetworkStateSource>& sourceSlot() {
    static auto* source = new std::shared_ptr<NetworkStateSource>();
    return *source;
}
double gPollInterval = NetworkReachability::kDefaultPollInterval;

// Hands out a shared pointer of its own, so a read under way keeps its source alive when
// setStateSource() swaps it. An empty slot is filled with the system source on first use.
std::shared_ptr<NetworkStateSource> currentSource() {
    std::lock_guard lock(gSourceMutex);
    if (!sourceSlot()) sourceSlot() = systemNetworkStateSource();
    return sourceSlot();
}

constexpr uint32_t kLocalFlags =
    kNetworkReachabilityFlagsReachable | kNetworkReachabilityFlagsIsLocalAddress | kNetworkReachabilityFlagsIsDirect;

const NetworkInterface* findInterface(const NetworkState& state, const std::string& name) {
    for (const NetworkInterface& i : state.interfaces)
        if (i.name == name) return &i;
    return nullptr;
}

bool isLoopbackV6(const std::array<uint8_t, 16>& a) {
    static const std::array<uint8_t, 16> one = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return a == one;
}

bool loopbackUp(const NetworkState& state) {
    for (const NetworkInterface& i : state.interfaces)
        if (i.loopback && i.up) return true;
    return false;
}

}  // namespace

std::shared_ptr<NetworkStateSource> systemNetworkStateSource() { return std::make_shared<SystemSource>(); }

bool isWWANInterfaceName(std::string_view name) {
    for (std::string_view prefix : {"wwan", "ppp", "rmnet", "ccmni", "pdp_ip"})
        if (name.starts_with(prefix)) return true;
    return false;
}

// Takes the address in host byte order; 0 means unreachable. The order matters: loopback and the
// machine's own addresses are settled before any route is looked at, because a subnet route would
// also match an own address and lose the local flag.
uint32_t NetworkReachability::flagsForIPv4(const NetworkState& state, uint32_t address) {
    if ((address >> 24) == 127) return loopbackUp(state) ? kLocalFlags : 0;
    for (const NetworkInterface& i : state.interfaces)
        if (i.up && std::find(i.ipv4.begin(), i.ipv4.end(), address) != i.ipv4.end()) return kLocalFlags;

    if ((address & 0xffff0000u) == 0xa9fe0000u) {  // 169.254.0.0/16, on the link itself
        for (const NetworkInterface& i : state.interfaces)
            if (i.up && i.running && !i.loopback && !i.ipv4.empty() && !isWWANInterfaceName(i.name))
                return kNetworkReachabilityFlagsReachable | kNetworkReachabilityFlagsIsDirect;
        // Link-local addresses end here, otherwise a default route would match them and report
        // them reachable through a gateway.
        return 0;
    }

    // The longest matching prefix among routes of interfaces that are up;
    // the lowest metric among equals.
    const NetworkRoute* best = nullptr;
    const NetworkInterface* via = nullptr;
    for (const NetworkRoute& r : state.routes) {
        if ((address & r.mask) != (r.destination & r.mask)) continue;
        const NetworkInterface* i = findInterface(state, r.interface);
        if (!i || !i->up || i->loopback) continue;
        bool better = !best || r.mask > best->mask || (r.mask == best->mask && r.metric < best->metric);
        if (!better) continue;
        best = &r;
        via = i;
    }
    if (!best) return 0;
    uint32_t flags = kNetworkReachabilityFlagsReachable;
    // No gateway means the destination is on the interface's own network.
    if (best->gateway == 0) flags |= kNetworkReachabilityFlagsIsDirect;
    bool cellular = isWWANInterfaceName(via->name);
    if (cellular) flags |= kNetworkReachabilityFlagsIsWWAN;
    // An interface that is up but not running can still win the route choice; it then counts as
    // reachable only once a connection is made.
    if (!via->running) {
        flags |= kNetworkReachabilityFlagsConnectionRequired;
        if (cellular) flags |= kNetworkReachabilityFlagsConnectionOnTraffic;
    }
    return flags;
}

uint32_t NetworkReachability::flagsForIPv6(const NetworkState& state, const std::array<uint8_t, 16>& address) {
    if (isLoopbackV6(address)) return loopbackUp(state) ? kLocalFlags : 0;
    for (const NetworkInterface& i : state.interfaces)
        if (i.up && std::find(i.ipv6.begin(), i.ipv6.end(), address) != i.ipv6.end()) return kLocalFlags;
    // IPv6 routes are not read: judged as the internet at large.
    return flagsForIPv4(state, 0);
}

// Understands "localhost" and numeric addresses. Other names are not resolved: the object is still
// created, with its address fields at their initial values.
NetworkReachability* NetworkReachability::reachabilityWithName(std::string_view name) {
    if (name.empty()) return nullptr;
    auto* r = new NetworkReachability();
    std::string text(name);
    in_addr v4{};
    in6_addr v6{};
    if (text == "localhost") {
        // INADDR_LOOPBACK is already in host order, unlike what inet_pton writes.
        r->v4_ = INADDR_LOOPBACK;
    } else if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        r->v4_ = ntohl(v4.s_addr);
    } else if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        r->isV6_ = true;
        std::memcpy(r->v6_.data(), &v6, 16);
    }
    return autoreleaseNew(r);
}

NetworkReachability* NetworkReachability::reachabilityWithAddress(const sockaddr* address) {
    if (!address) return nullptr;
    auto* r = new NetworkReachability();
    if (address->sa_family == AF_INET) {
        r->v4_ = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    } else if (address->sa_family == AF_INET6) {
        r->isV6_ = true;
        std::memcpy(r->v6_.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    } else {
        delete r;
        return nullptr;
    }
    return autoreleaseNew(r);
}

NetworkReachability::~NetworkReachability() {
    // The timer's function holds a plain pointer to this object, so it must not fire after
    // destruction.
    if (timer_) timer_->invalidate();
}

bool NetworkReachability::getFlags(uint32_t* flags) const {
    *flags = 0;
    NetworkState state;
    if (!currentSource()->read(&state)) return false;
    // Being offline is a successful answer with no flags set, while false means the state could
    // not be read.
    if (URLConnection::isOffline()) return true;
    *flags = isV6_ ? flagsForIPv6(state, v6_) : flagsForIPv4(state, v4_);
    return true;
}

bool NetworkReachability::setCallback(Callback callback) {
    callback_ = std::move(callback);
    return true;
}

bool NetworkReachability::scheduleWithRunLoop(RunLoop& loop) {
    // One loop at a time, and only from the loop that is current.
    if (loop_ || !loop.isCurrent()) return false;
    loop_ = &loop;
    // The starting point for comparison: the callback is not called for the present state, only
    // for a later change.
    getFlags(&lastFlags_);
    double interval;
    {
        std::lock_guard lock(gSourceMutex);
        interval = gPollInterval;
    }
    timer_ = loop.scheduleTimer(interval, true, [this](Timer*) {
        uint32_t flags = 0;
        // The result is not checked: a failed read leaves 0 and is reported like a loss of
        // reachability.
        getFlags(&flags);
        if (flags == lastFlags_) return;
        lastFlags_ = flags;
        // The callback may release the last outside reference; this one keeps the object alive
        // until the call returns.
        Ref<NetworkReachability> keep(this);
        if (callback_) callback_(this, flags);
    });
    return true;
}

bool NetworkReachability::unscheduleFromRunLoop(RunLoop& loop) {
    if (loop_ != &loop) return false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    loop_ = nullptr;
    return true;
}

// Passing null brings the system source back at the next read.
void NetworkReachability::setStateSource(std::shared_ptr<NetworkStateSource> source) {
    std::lock_guard lock(gSourceMutex);
    sourceSlot() = std::move(source);
}

// Read when an object is scheduled, so timers already running keep their interval.
void NetworkReachability::setPollInterval(double seconds) {
    std::lock_guard lock(gSourceMutex);
    gPollInterval = seconds;
}

}  // namespace pf
