#include "platform/net/CurlDriver.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace pf::net_curl {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

class Driver {
public:
    static Driver& instance() {
        // Never destroyed: transfers may still run while the process exits.
        static Driver* d = new Driver();
        return *d;
    }

    void add(Transfer* t) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(t);
        }
        curl_multi_wakeup(multi_);
    }
    void post(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(fn));
        }
        curl_multi_wakeup(multi_);
    }
    void wake() { curl_multi_wakeup(multi_); }

private:
    Driver() {
        globalInit();
        multi_ = curl_multi_init();
        std::thread([this] { run(); }).detach();
    }

    void drop(Transfer* t) {
        curl_multi_remove_handle(multi_, t->easy);
        std::erase(active_, t);
        delete t;
    }

    void run() {
        for (;;) {
            std::vector<Transfer*> added;
            std::vector<std::function<void()>> commands;
            {
                std::lock_guard lock(mutex_);
                added.swap(incoming_);
                commands.swap(commands_);
            }
            for (Transfer* t : added) {
                active_.push_back(t);
                curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t);
                curl_multi_add_handle(multi_, t->easy);
            }
            for (auto& fn : commands) fn();
            for (Transfer* t : std::vector<Transfer*>(active_))
                if (t->abandoned()) drop(t);
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                CURLcode rc = msg->data.result;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
                if (!t) continue;
                curl_multi_remove_handle(multi_, t->easy);
                std::erase(active_, t);
                t->done(rc);
                delete t;
            }
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::vector<Transfer*> incoming_;
    std::vector<std::function<void()>> commands_;
    std::vector<Transfer*> active_;  // the driver thread's own
};

}  // namespace

void add(Transfer* transfer) { Driver::instance().add(transfer); }
void wake() { Driver::instance().wake(); }
void onDriverThread(std::function<void()> fn) { Driver::instance().post(std::move(fn)); }

}  // namespace pf::net_curl
