/*
 * Keeps one shared repeating timer whose ticks are broadcast as notifications, so listeners need
 * no link to it. Creating the instance also starts it, and purging stops the timer before letting
 * the instance go.
 */
#include "services/analytics/TallyHeartBeater.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shared.h"

namespace {
pf::SharedInstance<TallyHeartBeater> gSharedTallyHeartBeater;
}  // namespace

TallyHeartBeater::~TallyHeartBeater() {
    // The timer's callback holds a plain pointer to this object, so it must be stopped before the
    // object is gone.
    if (timer_) timer_->invalidate();
}

TallyHeartBeater* TallyHeartBeater::createAndStartInstance(double interval) {
    return gSharedTallyHeartBeater.get([interval] {
        auto* beater = new TallyHeartBeater();
        // Runs on the first caller's thread, which decides the run loop that carries the ticks.
        beater->start(interval);
        return beater;
    });
}

TallyHeartBeater* TallyHeartBeater::instance() { return gSharedTallyHeartBeater.peek(); }

void TallyHeartBeater::purgeSharedHeartBeater() {
    // Stopped even while someone else still holds it.
    if (TallyHeartBeater* old = gSharedTallyHeartBeater.peek(); old && old->timer_) old->timer_->invalidate();
    gSharedTallyHeartBeater.purge();
}

void TallyHeartBeater::start(double interval) {
    // The timer holds its target weakly here: the heartbeater owns the timer.
    timer_ = pf::RunLoop::current().scheduleTimer(interval, true, [this](pf::Timer*) { heartBeat(); });
}

void TallyHeartBeater::heartBeat() {
    pf::NotificationCenter::defaultCenter().postNotification(kTallyHeartBeatNotification);
}
