/*
 * Runs operations on whichever thread calls into the queue, and learns from each operation when it
 * has ended. Adding an operation, changing the limit or the suspension, and a finish all lead to
 * pump, which moves entries from waiting_ to running_ and calls start with no queue lock held.
 * start ends in didFinish, which calls operationFinished on the observing queues; that frees the
 * place and pumps again. pump asks isReady, which takes an operation's depLock_, while it holds
 * the queue's lock_, so the two must not be taken in the opposite order.
 */
#include "rewards/http/KP_NetOperation.h"

#include <algorithm>
#include <thread>

namespace kp {

// A cancelled operation skips main but still goes through didFinish, so that its queues let go of
// it.
void KP_NetOperation::start() {
    if (isFinished()) return;
    if (!isCancelled()) {
        executing_.store(true);
        main();
    }
    executing_.store(false);
    // Set before didFinish, because the pump that follows reads isFinished to see whether
    // dependents may start.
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
        // The observers are told after depLock_ is released, as operationFinished takes the
        // queue's lock. The swap leaves the list empty, so a second call tells nobody twice.
        observers.swap(observers_);
    }
    // operationFinished drops the queue's reference, which may be the last one.
    pf::Ref<KP_NetOperation> keep(this);
    for (KP_NetOperationQueue* q : observers) q->operationFinished(this);
}

KP_NetOperationQueue::~KP_NetOperationQueue() {
    // observers_ holds bare pointers: an operation that outlives the queue would otherwise report
    // to a destroyed object.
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
        if (operation->isExecuting()) {
            running_.push_back(operation);
        } else if (!operation->isFinished()) {
            Waiting entry{operation->queuePriority(), nextOrder_++, operation};
            // upper_bound goes behind entries of equal priority: with 4, 0, 0, -4 waiting, a new 0
            // lands at index 3.
            auto at = std::upper_bound(waiting_.begin(), waiting_.end(), entry,
                                       [](const Waiting& a, const Waiting& b) { return a.priority > b.priority; });
            waiting_.insert(at, entry);
        }
    }
    {
        // Must come before pump, which may run the operation to its end; didFinish would then find
        // no queue to tell.
        std::lock_guard lock(operation->depLock_);
        operation->observers_.push_back(this);
    }
    pump();
}

void KP_NetOperationQueue::cancelAllOperations() {
    // Nothing starts until every operation has heard its cancel: one that
    // ends at its cancel gives its place back, and the next in line must not
    // take it as if it were still wanted.
    {
        std::lock_guard lock(lock_);
        ++cancelling_;
    }
    // The loop walks a copy that holds references, without lock_, since a cancel may finish an
    // operation and shrink operations_ through operationFinished.
    for (auto& op : operations()) op->cancel();
    {
        std::lock_guard lock(lock_);
        --cancelling_;
    }
    pump();
}

void KP_NetOperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(lock_);
        // A negative count means no limit. Lowering it stops nothing that already runs; it only
        // holds back later starts.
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
    return {operations_.begin(), operations_.end()};
}

size_t KP_NetOperationQueue::operationCount() const {
    std::lock_guard lock(lock_);
    return operations_.size();
}

void KP_NetOperationQueue::waitUntilAllOperationsAreFinished() {
    while (operationCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void KP_NetOperationQueue::setWhenEmpty(std::function<void()> fn) {
    std::lock_guard lock(lock_);
    whenEmpty_ = std::move(fn);
}

void KP_NetOperationQueue::operationFinished(KP_NetOperation* operation) {
    std::function<void()> emptied;
    {
        std::lock_guard lock(lock_);
        if (auto r = std::find(running_.begin(), running_.end(), operation); r != running_.end()) {
            running_.erase(r);
        } else {
            // It ended without having been started from here. The entry has to go now, as its bare
            // pointer is valid only while operations_ holds the operation.
            auto w = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& e) { return e.op == operation; });
            if (w != waiting_.end()) waiting_.erase(w);
        }
        auto it = std::find_if(operations_.begin(), operations_.end(), [&](auto& r) { return r.get() == operation; });
        if (it != operations_.end()) {
            operations_.erase(it);
            // Copied here and called after the lock is released, so the callback may add
            // operations or set another callback.
            if (operations_.empty()) emptied = whenEmpty_;
        }
    }
    pump();
    if (emptied) emptied();
}

// Priorities may have changed since the waiting operations were sorted: read
// them again and sort anew (the order of addition breaks ties).
void KP_NetOperationQueue::sortWaitingLocked() {
    // The counter is read before the priorities: a change that comes too late for the loop below
    // then moves the counter past this value and brings another sort.
    sortedAtPriorityChange_ = KP_NetOperation::priorityChanges_.load();
    for (Waiting& w : waiting_) w.priority = w.op->queuePriority();
    std::sort(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
        return a.priority != b.priority ? a.priority > b.priority : a.order < b.order;
    });
}

void KP_NetOperationQueue::pump() {
    pf::Ref<KP_NetOperationQueue> keep(this);
    for (;;) {
        {
            std::lock_guard lock(lock_);
            if (pumping_) {
                // A finish inside start below comes back here. It leaves a note instead of nesting
                // another pump, and the outer loop goes round again.
                pumpAgain_ = true;
                return;
            }
            if (suspended_ || cancelling_ > 0) return;
            pumping_ = true;
            pumpAgain_ = false;
            if (sortedAtPriorityChange_ != KP_NetOperation::priorityChanges_.load()) sortWaitingLocked();
            // Walked from the front, the waiting operations start until the
            // limit is reached at one that is not cancelled (a cancelled one
            // starts regardless, only to finish): so only the few at the
            // front are asked whether they are ready.
            size_t running = running_.size();
            for (auto it = waiting_.begin(); it != waiting_.end();) {
                KP_NetOperation* op = it->op;
                if (op->isFinished()) {
                    it = waiting_.erase(it);
                    continue;
                }
                if (op->isExecuting()) {  // started by someone else
                    running_.push_back(op);
                    ++running;
                    it = waiting_.erase(it);
                    continue;
                }
                const bool cancelled = op->isCancelled();
                if (!cancelled && !op->isReady()) {
                    ++it;
                    continue;
                }
                // With a limit of 2, one running and three ready entries of which the second is
                // cancelled, the first two start and the walk stops at the third.
                if (maxConcurrent_ >= 0 && running >= static_cast<size_t>(maxConcurrent_) && !cancelled) break;
                running_.push_back(op);  // counted as running from now on
                starting_.emplace_back(op);
                ++running;
                it = waiting_.erase(it);
            }
        }
        // pumping_ keeps other calls away from starting_ while lock_ is free. It has to be free,
        // as an operation may finish inside start and need it.
        for (auto& op : starting_) op->start();
        starting_.clear();
        std::lock_guard lock(lock_);
        // Cleared under the same lock as the test of pumpAgain_, so that no request to pump falls
        // between the two.
        pumping_ = false;
        if (!pumpAgain_) return;
    }
}

}  // namespace kp
