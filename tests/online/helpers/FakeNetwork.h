// The network as a machine on a LAN with a default route sees it, or with
// only loopback up: the store's reachability check reads this in tests.
#pragma once

#include <arpa/inet.h>

#include "platform/net/NetworkReachability.h"

namespace storetest {

class FakeNetwork : public pf::NetworkStateSource {
public:
    bool read(pf::NetworkState* out) override {
        *out = {};
        pf::NetworkInterface lo;
        lo.name = "lo";
        lo.up = lo.running = lo.loopback = true;
        lo.ipv4 = {ntohl(inet_addr("127.0.0.1"))};
        out->interfaces.push_back(lo);
        if (!online) return true;
        pf::NetworkInterface eth;
        eth.name = "eth0";
        eth.up = eth.running = true;
        eth.ipv4 = {ntohl(inet_addr("192.168.1.20"))};
        out->interfaces.push_back(eth);
        out->routes = {{"eth0", 0, 0, ntohl(inet_addr("192.168.1.1")), 100}};
        return true;
    }
    bool online = true;
};

}  // namespace storetest
