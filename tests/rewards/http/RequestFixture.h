// Shared pieces of the HTTP library's suites: a recording delegate and a
// fixture that runs requests against a RawServer.
#pragma once

#include "FileTree.h"
#include "RawServer.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "rewards/http/KP_NetHTTPRequest.h"
#include "tests/helpers/RunLoopWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kptest {

// Records what a request reports, in order, with the thread it came on.
struct RecordingDelegate : kp::KP_NetHTTPRequestDelegate {
    std::vector<std::string> calls;
    bool offMain = false;
    bool answersRedirects = false, answersCredentials = false;
    std::function<void(kp::KP_NetHTTPRequest*)> onCredentials;
    std::function<void(kp::KP_NetHTTPRequest*, pf::URL*)> onRedirect;

    void note(std::string what) {
        if (!pf::RunLoop::isMainThread()) offMain = true;
        calls.push_back(std::move(what));
    }
    bool respondsToSelector(std::string_view name) const override {
        if (name == "request:willRedirectToURL:") return answersRedirects;
        if (name == "authenticationNeededForRequest:" || name == "proxyAuthenticationNeededForRequest:")
            return answersCredentials;
        return KP_NetHTTPRequestDelegate::respondsToSelector(name);
    }
    void requestStarted(kp::KP_NetHTTPRequest*) override { note("started"); }
    void requestDidReceiveResponseHeaders(kp::KP_NetHTTPRequest*, pf::Dictionary*) override { note("headers"); }
    void requestRedirected(kp::KP_NetHTTPRequest*) override { note("redirected"); }
    void requestWillRedirectToURL(kp::KP_NetHTTPRequest* r, pf::URL* u) override {
        note("confirm " + u->absoluteString());
        if (onRedirect) onRedirect(r, u);
    }
    void requestFinished(kp::KP_NetHTTPRequest*) override { note("finished"); }
    void requestFailed(kp::KP_NetHTTPRequest*) override { note("failed"); }
    void authenticationNeededForRequest(kp::KP_NetHTTPRequest* r) override {
        note("credentials");
        if (onCredentials) onCredentials(r);
    }
    void proxyAuthenticationNeededForRequest(kp::KP_NetHTTPRequest* r) override {
        note("proxy credentials");
        if (onCredentials) onCredentials(r);
    }
    bool ended() const {
        for (auto& c : calls)
            if (c == "finished" || c == "failed") return true;
        return false;
    }
};

// Opens once; a server thread waits on it (bounded, should the test fail first).
class Gate {
public:
    void open() {
        std::lock_guard l(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock l(m_);
        cv_.wait_for(l, std::chrono::seconds(60), [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The response as text; for a request that got none, a note with its error, so
// a comparison fails cleanly instead of reading a missing reply.
inline std::string responseText(kp::KP_NetHTTPRequest* r) {
    if (pf::String* text = r->responseString()) return text->str();
    pf::Error* e = r->error();
    return "(no response: " + (e ? e->localizedDescription() : std::string("no error either")) + ")";
}

// `size` letters in a pattern that shows a byte out of place.
inline std::string patternText(size_t size) {
    std::string b(size, 0);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>('a' + (i * 7 + i / 991) % 26);
    return b;
}

// The names in a folder, sorted (none when it cannot be read).
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class RequestTest : public ::testing::Test {
protected:
    pf::AutoreleasePool pool;

    static pf::URL* url(const RawServer& s, const std::string& path) { return pf::URL::URLWithString(s.url(path)); }

    // Starts the request asynchronously and turns the main loop until it has
    // reported its end (a hang fails after 60 s).
    static bool runToEnd(kp::KP_NetHTTPRequest* request, RecordingDelegate& d) {
        request->setDelegate(&d);
        request->startAsynchronous();
        bool ok = kl::runLoopUntil([&] { return d.ended() && request->isFinished(); }, 60);
        kl::runLoopUntil([] { return false; }, 0.02);  // lets trailing reports arrive
        return ok;
    }
};

}  // namespace kptest
