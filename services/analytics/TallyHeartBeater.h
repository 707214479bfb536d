// A process-wide repeating timer that posts "TallyHeartBeatNotification" once
// per interval on the run loop of the thread that started it.
#pragma once

#include "platform/foundation/Object.h"

namespace pf {
class Timer;
}

inline constexpr const char* kTallyHeartBeatNotification = "TallyHeartBeatNotification";

class TallyHeartBeater : public pf::Object {
public:
    PF_CLASS(TallyHeartBeater)
    ~TallyHeartBeater() override;

    // Made and started on the first call; later calls answer it unchanged.
    static TallyHeartBeater* createAndStartInstance(double interval);
    static TallyHeartBeater* instance();
    // Stops and forgets the shared heartbeater (call on its thread).
    static void purgeSharedHeartBeater();

    void start(double interval);
    void heartBeat();
    pf::Timer* timer() const { return timer_.get(); }

private:
    pf::Ref<pf::Timer> timer_;
};
