// The one thread that runs every asynchronous libcurl transfer of the process
// on a single multi handle, so that connections are kept alive and reused
// between transfers to the same host. Between its passes over the transfers the
// thread turns a run loop of its own (runLoop()).
#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>

namespace pf {
class RunLoop;
}

namespace pf::net_curl {

void globalInit();

// A transfer handed to the driver. The driver owns it from add() on: it calls
// done() once when curl ends the transfer, or drops it without a call once
// abandoned() answers true, and deletes it either way, on its own thread.
class Transfer {
public:
    virtual ~Transfer() = default;
    virtual void done(CURLcode result) = 0;
    virtual bool abandoned() const = 0;
    // A handle of this transfer alone, never one a transfer before used:
    // libcurl (7.88) keeps a pointer to the last header field of a handle's
    // previous transfer after freeing it, and a reply whose first field line
    // is a continuation line writes through it.
    CURL* easy = nullptr;
};

// Has `easy` trust the authorities of the PEM file `caFile` alone, read anew
// for each connection it makes; a kept-alive connection it takes stays as it
// was checked when it was made.
void trustAuthoritiesOf(CURL* easy, const std::string& caFile);

void add(Transfer* transfer);
// Wakes the driver so that it notices abandoned transfers.
void wake();
// Ends every transfer the driver runs with CURLE_ABORTED_BY_CALLBACK at its
// next pass, and every one added later as it comes; transfers of one's own
// (curl_easy_perform) end at their next progress call (see aborted()). For
// the end of the process.
void abortAll();
bool aborted();
// Runs fn on the driver's thread at its next pass (for curl_easy_pause and
// options changed while a transfer runs).
void onDriverThread(std::function<void()> fn);
// Runs fn on the driver's thread when a pass finds nothing more to do (before
// it waits), or after a few busy passes at the latest.
void whenIdle(std::function<void()> fn);
// The driver thread's run loop: its tasks and timers run between passes, and a
// task posted from another thread wakes the driver.
RunLoop* runLoop();

}  // namespace pf::net_curl
