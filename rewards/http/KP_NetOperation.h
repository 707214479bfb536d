// Operations and the queue that runs them: a queue starts its ready
// operations (dependencies finished, highest priority first) up to its
// concurrency limit; an operation tells the queue when it has finished.
#pragma once

#include "platform/foundation/Object.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace kp {

class KP_NetOperationQueue;

class KP_NetOperation : public pf::Object {
public:
    PF_CLASS(KP_NetOperation)
    enum Priority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    // Runs the operation; a concurrent one returns at once and finishes later.
    virtual void start();
    virtual void main() {}
    virtual bool isConcurrent() const { return false; }
    virtual bool isFinished() const { return finished_.load(); }
    virtual bool isExecuting() const { return executing_.load(); }
    virtual bool isCancelled() const { return cancelled_.load(); }
    virtual void cancel() { cancelled_.store(true); }

    int queuePriority() const { return priority_.load(); }
    void setQueuePriority(int priority) {
        priority_.store(priority);
        priorityChanges_.fetch_add(1);
    }
    void addDependency(KP_NetOperation* operation);
    std::vector<pf::Ref<KP_NetOperation>> dependencies() const;
    // Dependencies all finished (or none).
    bool isReady() const;

protected:
    // Concurrent operations call this once they have finished.
    void didFinish();
    std::atomic<bool> finished_{false}, executing_{false}, cancelled_{false};

private:
    friend class KP_NetOperationQueue;
    std::atomic<int> priority_{Normal};
    // Counts every priority change of any operation: a queue re-sorts what
    // waits when it moved since the last sort.
    static inline std::atomic<uint64_t> priorityChanges_{0};
    mutable std::mutex depLock_;
    std::vector<pf::Ref<KP_NetOperation>> dependencies_;
    std::vector<KP_NetOperationQueue*> observers_;  // guarded by depLock_
};

class KP_NetOperationQueue : public pf::Object {
public:
    PF_CLASS(KP_NetOperationQueue)
    ~KP_NetOperationQueue() override;

    virtual void addOperation(KP_NetOperation* operation);
    virtual void cancelAllOperations();
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    void setSuspended(bool suspended);
    bool isSuspended() const;
    std::vector<pf::Ref<KP_NetOperation>> operations() const;
    size_t operationCount() const;
    // Blocks until every operation has finished (not from the main thread
    // while requests still need it to report).
    void waitUntilAllOperationsAreFinished();
    // Called each time the queue's last operation finishes, on the thread it
    // finished on, outside the queue's lock.
    void setWhenEmpty(std::function<void()> fn);

protected:
    // Starts whatever may start now.
    void pump();

private:
    friend class KP_NetOperation;
    void operationFinished(KP_NetOperation* operation);

    struct Waiting {
        int priority;
        uint64_t order;  // of addition
        KP_NetOperation* op;  // held by operations_
    };
    void sortWaitingLocked();

    mutable std::mutex lock_;
    // In the order added (those that finish first stand near the front).
    std::deque<pf::Ref<KP_NetOperation>> operations_;
    // Not started yet: highest priority first, in the order added within one.
    std::deque<Waiting> waiting_;
    // Started here (or executing when added) and not finished: they count
    // against the limit.
    std::vector<KP_NetOperation*> running_;
    std::vector<pf::Ref<KP_NetOperation>> starting_;  // pump's list, kept for its capacity
    uint64_t nextOrder_ = 0;
    uint64_t sortedAtPriorityChange_ = 0;
    int maxConcurrent_ = -1;
    bool suspended_ = false;
    int cancelling_ = 0;  // cancelAllOperations calls under way: nothing starts
    bool pumping_ = false;
    bool pumpAgain_ = false;
    std::function<void()> whenEmpty_;
};

}  // namespace kp
