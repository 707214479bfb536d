// A network state source for tests: the interfaces and routes a test sets,
// read from any thread, or a state that cannot be read.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/net/NetworkReachability.h"

namespace kl {

// An IPv4 address in host byte order ("192.168.1.20").
uint32_t ipv4(const char* text);

pf::NetworkInterface networkInterface(const char* name, bool up, bool running, std::vector<uint32_t> v4 = {});

// A machine on a LAN: lo, and eth0 (192.168.1.20/24) with the default route
// through 192.168.1.1.
pf::NetworkState lanNetwork();
// The same machine with only loopback up.
pf::NetworkState loopbackNetwork();
// A LAN with its interface (eth0) renamed, e.g. to a cellular one ("wwan0").
pf::NetworkState lanNetworkOn(const char* interface);

class FakeNetwork : public pf::NetworkStateSource {
public:
    explicit FakeNetwork(pf::NetworkState state = lanNetwork()) : state_(std::move(state)) {}

    bool read(pf::NetworkState* out) override;
    void set(pf::NetworkState state);
    // The LAN, or only loopback.
    void setOnline(bool online) { set(online ? lanNetwork() : loopbackNetwork()); }

    // While false, reading fails.
    std::atomic<bool> readable{true};

private:
    std::mutex mutex_;
    pf::NetworkState state_;
};

}  // namespace kl
