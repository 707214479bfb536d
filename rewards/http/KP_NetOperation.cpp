#include "rewards/http/KP_NetOperation.h"

#include <algorithm>
#include <thread>

namespace kp {

void KP_NetOperation::start() {
    if (isFinished()) return;
    if (!isCancelled()) {
        executing_.store(true);
        main();
    }
    executing_.store(false);
    finished_.store(true);
    didFinish();
}

void KP_NetOperation::addDependency(KP_NetOperation* operation) {
    std::lock_guard lock(depLock_);
    dependencies_.emplace_back(operation);
}

std::vector<pf::Ref<KP_NetOperation>> KP_NetOperation::dependencies() const {
    std::lock_guard lock(depLock_);
    return dependencies_;
}

bool KP_NetOperation::isReady() const {
    std::lock_guard lock(depLock_);
    for (const auto& d : dependencies_)
        if (!d->isFinished()) return false;
    return true;
}

void KP_NetOperation::didFinish() {
    std::vector<KP_NetOperationQueue*> observers;
    {
        std::lock_guard lock(depLock_);
        observers.swap(observers_);
    }
    pf::Ref<KP_NetOperation> keep(this);
    for (KP_NetOperationQueue* q : observers) q->operationFinished(this);
}

KP_NetOperationQueue::~KP_NetOperationQueue() {
    for (auto& op : operations_) {
        std::lock_guard lock(op->depLock_);
        std::erase(op->observers_, this);
    }
}

void KP_NetOperationQueue::addOperation(KP_NetOperation* operation) {
    if (!operation) return;
    {
        std::lock_guard lock(lock_);
        operations_.emplace_back(operation);
    }
    {
        std::lock_guard lock(operation->depLock_);
        operation->observers_.push_back(this);
    }
    pump();
}

void KP_NetOperationQueue::cancelAllOperations() {
    for (auto& op : operations()) op->cancel();
}

void KP_NetOperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(lock_);
        maxConcurrent_ = count;
    }
    pump();
}

int KP_NetOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(lock_);
    return maxConcurrent_;
}

void KP_NetOperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(lock_);
        suspended_ = suspended;
    }
    pump();
}

bool KP_NetOperationQueue::isSuspended() const {
    std::lock_guard lock(lock_);
    return suspended_;
}

std::vector<pf::Ref<KP_NetOperation>> KP_NetOperationQueue::operations() const {
    std::lock_guard lock(lock_);
    return operations_;
}

size_t KP_NetOperationQueue::operationCount() const {
    std::lock_guard lock(lock_);
    return operations_.size();
}

void KP_NetOperationQueue::waitUntilAllOperationsAreFinished() {
    while (operationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void KP_NetOperationQueue::operationFinished(KP_NetOperation* operation) {
    {
        std::lock_guard lock(lock_);
        auto it = std::find_if(operations_.begin(), operations_.end(), [&](auto& r) { return r.get() == operation; });
        if (it != operations_.end()) operations_.erase(it);
    }
    pump();
}

void KP_NetOperationQueue::pump() {
    pf::Ref<KP_NetOperationQueue> keep(this);
    for (;;) {
        std::vector<pf::Ref<KP_NetOperation>> toStart;
        {
            std::lock_guard lock(lock_);
            if (pumping_) {
                pumpAgain_ = true;
                return;
            }
            if (suspended_) return;
            pumping_ = true;
            pumpAgain_ = false;
            // The waiting operations by priority (highest first), in the order
            // they were added within one priority. Walked from the front, they
            // start until the limit is reached at one that is not cancelled
            // (a cancelled one starts regardless, only to finish): so only
            // the few at the front are asked whether they are ready.
            int running = 0;
            waiting_.clear();
            for (size_t i = 0; i < operations_.size(); ++i) {
                KP_NetOperation* op = operations_[i].get();
                if (op->isExecuting())
                    ++running;
                else if (!op->isFinished())
                    waiting_.push_back({op->queuePriority(), i});
            }
            auto higherFirst = [](const auto& a, const auto& b) { return a.first > b.first; };
            if (!std::is_sorted(waiting_.begin(), waiting_.end(), higherFirst))
                std::stable_sort(waiting_.begin(), waiting_.end(), higherFirst);
            for (const auto& entry : waiting_) {
                const pf::Ref<KP_NetOperation>& op = operations_[entry.second];
                const bool cancelled = op->isCancelled();
                if (!cancelled && !op->isReady()) continue;
                if (maxConcurrent_ >= 0 && running >= maxConcurrent_ && !cancelled) break;
                op->executing_.store(true);  // counted as running from now on
                toStart.push_back(op);
                ++running;
            }
        }
        for (auto& op : toStart) {
            op->executing_.store(false);
            op->start();
        }
        std::lock_guard lock(lock_);
        pumping_ = false;
        if (!pumpAgain_) return;
    }
}

}  // namespace kp
