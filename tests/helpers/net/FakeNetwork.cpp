/*
 * Builds network states for reachability tests and hands them out through a source whose state can
 * be swapped while other threads read it. The LAN states extend the loopback one, so lo comes
 * first in each.
 */
#include "tests/helpers/net/FakeNetwork.h"

#include <arpa/inet.h>

#include <string>
#include <utility>

namespace kl {

uint32_t ipv4(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

pf::NetworkInterface networkInterface(const char* name, bool up, bool running, std::vector<uint32_t> v4) {
    pf::NetworkInterface i;
    i.name = name;
    i.up = up;
    i.running = running;
    i.loopback = std::string(name) == "lo";
    i.ipv4 = std::move(v4);
    return i;
}

pf::NetworkState loopbackNetwork() {
    pf::NetworkState s;
    s.interfaces = {networkInterface("lo", true, true, {ipv4("127.0.0.1")})};
    return s;
}

pf::NetworkState lanNetwork() { return lanNetworkOn("eth0"); }

pf::NetworkState lanNetworkOn(const char* interface) {
    pf::NetworkState s = loopbackNetwork();
    s.interfaces.push_back(networkInterface(interface, true, true, {ipv4("192.168.1.20")}));
    s.routes = {{interface, 0, 0, ipv4("192.168.1.1"), 100},
                {interface, ipv4("192.168.1.0"), ipv4("255.255.255.0"), 0, 100}};
    return s;
}

bool FakeNetwork::read(pf::NetworkState* out) {
    std::lock_guard lock(mutex_);
    *out = state_;
    // The state is copied out even when the read reports failure.
    return readable;
}

void FakeNetwork::set(pf::NetworkState state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
}

}  // namespace kl
