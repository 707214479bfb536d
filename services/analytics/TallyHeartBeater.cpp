#include "services/analytics/TallyHeartBeater.h"

#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace {
std::mutex gLock;
pf::Ref<TallyHeartBeater> gShared;
}  // namespace

TallyHeartBeater::~TallyHeartBeater() {
    if (timer_) timer_->invalidate();
}

TallyHeartBeater* TallyHeartBeater::createAndStartInstance(double interval) {
    std::lock_guard<std::mutex> lock(gLock);
    if (!gShared) {
        gShared = pf::make<TallyHeartBeater>();
        gShared->start(interval);
    }
    return gShared;
}

TallyHeartBeater* TallyHeartBeater::instance() {
    std::lock_guard<std::mutex> lock(gLock);
    return gShared;
}

void TallyHeartBeater::resetForTesting() {
    pf::Ref<TallyHeartBeater> old;
    {
        std::lock_guard<std::mutex> lock(gLock);
        old = gShared;
        gShared = nullptr;
    }
    if (old && old->timer_) old->timer_->invalidate();
}

void TallyHeartBeater::start(double interval) {
    // The timer holds its target weakly here: the heartbeater owns the timer.
    timer_ = pf::RunLoop::current().scheduleTimer(interval, true, [this](pf::Timer*) { heartBeat(); });
}

void TallyHeartBeater::heartBeat() {
    pf::NotificationCenter::defaultCenter().postNotification(kTallyHeartBeatNotification);
}
