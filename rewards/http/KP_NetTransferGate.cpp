/*
 * Hands out a limited number of places by keeping two lists under one lock: the requests holding a
 * place and those in line. A request that enters is added to one of them, or told where it already
 * stands; one that leaves passes its place to the first in line, which is resumed and on entering
 * again is found to be a holder. Requests are resumed and stopped after the lock is released,
 * through references that keep them alive.
 */
#include "rewards/http/KP_NetTransferGate.h"

#include "rewards/http/KP_NetHTTPRequest.h"

#include <algorithm>

namespace kp {

// At least one place: with none, every request would wait and no leave would ever start one.
KP_NetTransferGate::KP_NetTransferGate(int limit) : limit_(std::max(1, limit)) {}

KP_NetTransferGate::Entry KP_NetTransferGate::enter(KP_NetHTTPRequest* request) {
    std::lock_guard l(lock_);
    if (closed_) return Entry::Closed;
    if (std::find(holders_.begin(), holders_.end(), request) != holders_.end()) return Entry::Entered;
    if (std::find(waiting_.begin(), waiting_.end(), request) != waiting_.end()) return Entry::Waiting;
    if (static_cast<int>(holders_.size()) < limit_) {
        holders_.emplace_back(request);
        most_ = std::max(most_, static_cast<int>(holders_.size()));
        return Entry::Entered;
    }
    waiting_.emplace_back(request);
    return Entry::Waiting;
}

void KP_NetTransferGate::leave(KP_NetHTTPRequest* request) {
    pf::Ref<KP_NetHTTPRequest> gone, next;  // released and started outside the lock
    {
        std::lock_guard l(lock_);
        if (auto at = std::find(waiting_.begin(), waiting_.end(), request); at != waiting_.end()) {
            gone = std::move(*at);
            waiting_.erase(at);
            return;
        }
        auto at = std::find(holders_.begin(), holders_.end(), request);
        if (at == holders_.end()) return;
        gone = std::move(*at);
        holders_.erase(at);
        if (closed_ || waiting_.empty()) return;
        // The place goes to the first in line, which is started again.
        next = waiting_.front();
        waiting_.pop_front();
        // Moved while still locked, so a newcomer cannot take the place in between.
        holders_.push_back(next);
        most_ = std::max(most_, static_cast<int>(holders_.size()));
    }
    next->resumeAtGate();
}

void KP_NetTransferGate::shut() {
    std::lock_guard l(lock_);
    closed_ = true;
}

void KP_NetTransferGate::close() {
    std::vector<pf::Ref<KP_NetHTTPRequest>> stopped;
    {
        std::lock_guard l(lock_);
        closed_ = true;
        // Tests stopped_ rather than closed_, so a close that follows shut still stops the
        // requests.
        if (stopped_) return;
        stopped_ = true;
        stopped = holders_;
        stopped.insert(stopped.end(), waiting_.begin(), waiting_.end());
    }
    for (auto& request : stopped) request->stopAtGate();
}

bool KP_NetTransferGate::isClosed() const {
    std::lock_guard l(lock_);
    return closed_;
}

int KP_NetTransferGate::inFlight() const {
    std::lock_guard l(lock_);
    return static_cast<int>(holders_.size());
}

int KP_NetTransferGate::mostInFlight() const {
    std::lock_guard l(lock_);
    return most_;
}

}  // namespace kp
