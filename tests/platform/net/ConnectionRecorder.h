// Helpers of the URL loading suites: turning the run loop, and a delegate
// that records every call.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kltest {

using Clock = std::chrono::steady_clock;

// Clock is steady, so a change of the system time cannot shorten or stretch a wait.
inline double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Turns the calling thread's run loop until done() or the time is up.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 5.0) {
    auto start = Clock::now();
    // The condition is tested before the time, so one that already holds returns true without
    // turning the loop. The time is checked between turns and may be overrun by one.
    while (!done()) {
        if (secondsSince(start) > seconds) return false;
        pf::RunLoop::current().runOnce(0.01);
    }
    return true;
}

inline void pumpFor(double seconds) {
    // The condition never holds, so the loop turns for the full time and the false result is of no
    // interest.
    pumpUntil([] { return false; }, seconds);
}

// Records every delegate call in order.
struct Recorder : pf::URLConnectionDelegate {
    // Body data is not logged here, so the list does not depend on how many pieces the body came
    // in.
    std::vector<std::string> calls;
    std::string body;
    pf::Ref<pf::URLResponse> response;
    pf::Ref<pf::Error> error;
    std::vector<int> redirectStatuses;
    std::function<pf::URLRequest*(pf::URLRequest*, pf::URLResponse*)> onRedirect;
    // Set on failure and on success alike, which makes it the condition to pump for; error tells
    // the two apart.
    bool ended = false;

    pf::URLRequest* connectionWillSendRequest(pf::URLConnection*, pf::URLRequest* request,
                                              pf::URLResponse* reply) override {
        calls.push_back("redirect " + request->url()->path());
        redirectStatuses.push_back(reply->statusCode());
        // Without a handler the proposed request is returned unchanged, which accepts the
        // redirect.
        return onRedirect ? onRedirect(request, reply) : request;
    }
    void connectionDidReceiveResponse(pf::URLConnection*, pf::URLResponse* r) override {
        calls.push_back("response");
        response = r;
        // A new response starts a new body, so bytes of an earlier one are not mixed in.
        body.clear();
    }
    void connectionDidReceiveData(pf::URLConnection*, pf::Data* d) override { body.append(d->view()); }
    void connectionDidFailWithError(pf::URLConnection*, pf::Error* e) override {
        calls.push_back("fail");
        error = e;
        ended = true;
    }
    void connectionDidFinishLoading(pf::URLConnection*) override {
        calls.push_back("finish");
        ended = true;
    }
};

// Bypasses the local cache so that a repeated URL reaches the server and gets what is scripted at
// that moment.
inline pf::URLRequest* requestFor(const std::string& url, double timeout = pf::URLRequest::kDefaultTimeout) {
    return pf::URLRequest::requestWithURL(pf::URL::URLWithString(url),
                                          pf::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeout);
}

}  // namespace kltest
