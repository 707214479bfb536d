// A limit on the transfers a group of requests has in flight at once, across
// whatever queues run them. A request of the group takes a place before its
// first exchange and gives it back once its body is in, or when it ends; one
// that finds no place free waits in line and is started again, on its own
// thread, when one is given back. A shut gate lets nothing more through and
// gives no place back to anyone; a closed one has also stopped the transfers
// holding a place and those waiting.
#pragma once

#include "platform/foundation/Object.h"

#include <deque>
#include <mutex>
#include <vector>

namespace kp {

class KP_NetHTTPRequest;

class KP_NetTransferGate {
public:
    explicit KP_NetTransferGate(int limit);

    enum class Entry { Entered, Waiting, Closed };
    // A place for the request (it keeps one it holds already), or its turn
    // in line; Closed once the gate is.
    Entry enter(KP_NetHTTPRequest* request);
    // Gives back the request's place, or its turn in line.
    void leave(KP_NetHTTPRequest* request);
    // Nothing enters from now on, and a place given back goes to nobody in
    // line: whoever stops the requests inside does it without racing the gate.
    void shut();
    // Shuts the gate; every request holding a place or waiting is stopped on
    // its own thread (once, however often it is closed).
    void close();

    int limit() const { return limit_; }
    bool isClosed() const;
    int inFlight() const;
    // The most that were in flight at once.
    int mostInFlight() const;

private:
    const int limit_;
    mutable std::mutex lock_;
    std::vector<pf::Ref<KP_NetHTTPRequest>> holders_;
    std::deque<pf::Ref<KP_NetHTTPRequest>> waiting_;
    int most_ = 0;
    bool closed_ = false;   // shut: nothing enters
    bool stopped_ = false;  // and those inside were stopped
};

}  // namespace kp
