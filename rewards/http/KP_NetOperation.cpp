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
    for (const auto& d : dependencies())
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
            int running = 0;
            for (auto& op : operations_)
                if (op->isExecuting()) ++running;
            std::vector<pf::Ref<KP_NetOperation>> ready;
            for (auto& op : operations_)
                if (!op->isExecuting() && !op->isFinished() && (op->isCancelled() || op->isReady()))
                    ready.push_back(op);
            std::stable_sort(ready.begin(), ready.end(),
                             [](auto& a, auto& b) { return a->queuePriority() > b->queuePriority(); });
            for (auto& op : ready) {
                if (maxConcurrent_ >= 0 && running >= maxConcurrent_ && !op->isCancelled()) break;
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
