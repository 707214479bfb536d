#include "platform/gles/DisplayLink.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace pf {

DisplayLink::~DisplayLink() {
    if (timer_) timer_->invalidate();
    if (observer_) RunLoop::main().removeObserver(observer_);
}

void DisplayLink::deliver() {
    if (!valid_ || paused_) return;
    timestamp_ = clock().now();
    Ref<DisplayLink> keep(this);  // the callback may release the owner's reference
    inCallback_ = true;
    if (callback_) callback_(this);
    inCallback_ = false;
    if (!valid_) callback_ = nullptr;
}

void DisplayLink::setFrameInterval(int n) {
    frameInterval_ = n < 1 ? 1 : n;
    if (timer_ || observer_) reschedule();
}

void DisplayLink::addToRunLoop() {
    if (!valid_ || timer_ || observer_) return;
    reschedule();
}

void DisplayLink::reschedule() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
    // Both hold the link weakly: the owner keeps it alive, invalidate() stops it.
    Weak<DisplayLink> self(this);
    if (clock().isManual()) {
        // Time moves by hand one refresh per run-loop turn: count turns.
        if (!observer_) {
            turns_ = 0;
            observer_ = RunLoop::main().addObserver([self] {
                DisplayLink* link = self.get();
                if (link && ++link->turns_ % link->frameInterval_ == 0) link->deliver();
            });
        }
        return;
    }
    timer_ = RunLoop::main().scheduleTimer(kRefreshPeriod * frameInterval_, true, [self](Timer*) {
        if (DisplayLink* link = self.get()) link->deliver();
    });
}

void DisplayLink::invalidate() {
    valid_ = false;
    if (timer_) {
        timer_->invalidate();
        timer_ = nullptr;
    }
    if (observer_) {
        RunLoop::main().removeObserver(observer_);
        observer_ = 0;
    }
    if (!inCallback_) callback_ = nullptr;  // else released when the callback returns
}

}  // namespace pf
