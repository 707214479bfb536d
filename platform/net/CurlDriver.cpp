#include "platform/net/CurlDriver.h"

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace pf::net_curl {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        crypto::startLibrary();  // before libcurl starts it
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

// The file may be rewritten while the game runs, and every new connection is
// checked against it as it is then: curl keeps no authorities read from it
// before (it would for a day), and resumes no TLS session, which would carry
// over a check made against what the file said before. A kept-alive
// connection may still be reused afterwards: it was checked when it was made.
void trustAuthoritiesOf(CURL* easy, const std::string& caFile) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());  // curl copies the text
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
}

namespace {

constexpr int kTurnsPerPass = 8;
constexpr long kIdleConnections = 16;
// Busy passes after which what waits for an idle pass runs anyway.
constexpr int kIdleAtLeastEvery = 4;
std::atomic<bool> gAborted{false};

class Driver {
public:
    static Driver& instance() {
        // Never destroyed: transfers may still run while the process exits.
        static Driver* d = [] {
            auto* made = new Driver();
            running.store(made);
            return made;
        }();
        return *d;
    }
    // The driver once it has started, else nullptr.
    static inline std::atomic<Driver*> running{nullptr};

    void add(Transfer* t) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(t);
        }
        wake();
    }
    void post(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(fn));
        }
        wake();
    }
    // From the driver's own thread nothing needs waking: the pass in progress
    // does not poll while work is waiting.
    void wake() {
        if (std::this_thread::get_id() == thread_)
            kicked_ = true;
        else
            curl_multi_wakeup(multi_);
    }
    RunLoop* loop() const { return loop_; }
    void whenIdle(std::function<void()> fn) {
        if (std::this_thread::get_id() == thread_)
            idle_.push_back(std::move(fn));
        else
            post([this, fn = std::move(fn)]() mutable { idle_.push_back(std::move(fn)); });
    }

private:
    Driver() {
        globalInit();
        multi_ = curl_multi_init();
        // Connections kept open idle for reuse; past it the oldest closes.
        // (libcurl's own bound grows with the transfers ever added, and a
        // server gives each open connection a worker.)
        if (multi_) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kIdleConnections);
        std::mutex m;
        std::condition_variable ready;
        std::thread([this, &m, &ready] {
            RunLoop* loop = &RunLoop::current();
            loop->setRemoteWaker([this] { curl_multi_wakeup(multi_); });
            {
                std::lock_guard lock(m);
                thread_ = std::this_thread::get_id();
                loop_ = loop;
                ready.notify_all();  // under the lock: both go once the constructor returns
            }
            run();
        }).detach();
        std::unique_lock lock(m);
        ready.wait(lock, [this] { return loop_ != nullptr; });
    }

    // Ends the transfers just added and those running, as aborted.
    void endAll(std::vector<Transfer*>& added) {
        for (Transfer* t : added) {
            t->done(CURLE_ABORTED_BY_CALLBACK);
            delete t;
        }
        added.clear();
        while (!active_.empty()) {
            Transfer* t = active_.back();
            active_.pop_back();
            curl_multi_remove_handle(multi_, t->easy);
            if (!t->abandoned()) t->done(CURLE_ABORTED_BY_CALLBACK);
            delete t;
        }
    }

    void drop(Transfer* t) {
        curl_multi_remove_handle(multi_, t->easy);
        std::erase(active_, t);
        delete t;
    }

    // Milliseconds the pass may wait in poll: none while work is waiting,
    // else until the loop's next timer (curl shortens it to its own time-outs).
    int pollTimeout() {
        if (kicked_) {
            kicked_ = false;
            return 0;
        }
        if (loop_->pendingTaskCount() > 0) return 0;
        {
            std::lock_guard lock(mutex_);
            if (!incoming_.empty() || !commands_.empty()) return 0;
        }
        double delay = loop_->nextTimerDelay();
        if (delay <= 0) return 0;
        return delay >= 1.0 ? 1000 : static_cast<int>(std::ceil(delay * 1000));
    }

    bool hasIncoming() {
        std::lock_guard lock(mutex_);
        return !incoming_.empty();
    }

    // Whether curl's own timer asks for a perform now.
    bool curlIsDue() {
        long milliseconds = -1;
        curl_multi_timeout(multi_, &milliseconds);
        return milliseconds == 0;
    }

    void finish(CURLMsg* msg) {
        Transfer* t = nullptr;
        CURLcode rc = msg->data.result;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        if (!t) return;
        curl_multi_remove_handle(multi_, t->easy);
        std::erase(active_, t);
        t->done(rc);
        delete t;
    }

    void run() {
        // A perform reads and writes every transfer's connection (a system
        // call for each), so a pass performs only when that can bring
        // something: after a wait, after transfers or commands came, when
        // curl's timer is due, and otherwise at least every other pass.
        bool mustPerform = true;
        std::vector<Transfer*> added;
        std::vector<std::function<void()>> commands;
        for (;;) {
            // Turns until no task is left or one has a transfer to add (a
            // bounded few), so that what one task starts (a finished
            // request's successor, say) goes out in this pass.
            for (int turn = 0; turn < kTurnsPerPass; ++turn) {
                AutoreleasePool pool;
                loop_->runOnce(0);
                if (loop_->pendingTaskCount() == 0 || hasIncoming()) break;
            }
            {
                std::lock_guard lock(mutex_);
                added.swap(incoming_);
                commands.swap(commands_);
            }
            if (gAborted.load()) endAll(added);
            if (!added.empty() || !commands.empty()) mustPerform = true;
            for (Transfer* t : added) {
                active_.push_back(t);
                curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t);
                curl_multi_add_handle(multi_, t->easy);
            }
            added.clear();
            for (auto& fn : commands) fn();
            commands.clear();
            for (size_t i = active_.size(); i-- > 0;)
                if (active_[i]->abandoned()) drop(active_[i]);
            if (mustPerform || curlIsDue()) {
                int running = 0;
                curl_multi_perform(multi_, &running);
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
                    if (msg->msg == CURLMSG_DONE) finish(msg);
                mustPerform = false;
            } else {
                mustPerform = true;
            }
            int timeout = pollTimeout();
            if (!idle_.empty() && (timeout > 0 || ++busyPasses_ >= kIdleAtLeastEvery)) {
                busyPasses_ = 0;
                std::vector<std::function<void()>> idle;
                idle.swap(idle_);
                for (auto& fn : idle) fn();
                timeout = pollTimeout();
            }
            if (timeout > 0) {
                curl_multi_poll(multi_, nullptr, 0, timeout, nullptr);
                mustPerform = true;
            }
        }
    }

    CURLM* multi_ = nullptr;
    std::thread::id thread_;
    RunLoop* loop_ = nullptr;
    bool kicked_ = false;  // the driver thread's own
    std::mutex mutex_;
    std::vector<Transfer*> incoming_;
    std::vector<std::function<void()>> commands_;
    std::vector<Transfer*> active_;            // the driver thread's own
    std::vector<std::function<void()>> idle_;  // the driver thread's own
    int busyPasses_ = 0;                       // passes with idle_ waiting and work to do
};

}  // namespace

void add(Transfer* transfer) { Driver::instance().add(transfer); }
void abortAll() {
    gAborted.store(true);
    if (Driver* d = Driver::running.load()) d->wake();
}
bool aborted() { return gAborted.load(); }
void wake() { Driver::instance().wake(); }
RunLoop* runLoop() { return Driver::instance().loop(); }
void whenIdle(std::function<void()> fn) { Driver::instance().whenIdle(std::move(fn)); }
void onDriverThread(std::function<void()> fn) { Driver::instance().post(std::move(fn)); }

}  // namespace pf::net_curl
