// A frame callback on the main run loop, in step with a 60 Hz display.
// The callback runs every `frameInterval` display frames; a link that falls
// behind skips the missed frames rather than bursting. On a manual clock
// (headless runs, tests) each run-loop turn is one display refresh.
#pragma once

#include <functional>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"

namespace pf {

class DisplayLink : public Object {
public:
    PF_CLASS(DisplayLink)
    static constexpr double kRefreshPeriod = 1.0 / 60.0;
    using Callback = std::function<void(DisplayLink*)>;

    explicit DisplayLink(Callback cb) : callback_(std::move(cb)) {}
    ~DisplayLink() override;

    // Frames of the display between callbacks (at least 1).
    int frameInterval() const { return frameInterval_; }
    void setFrameInterval(int n);
    // Time on pf::clock() of the frame being delivered.
    double timestamp() const { return timestamp_; }
    double duration() const { return kRefreshPeriod; }
    bool isPaused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }

    // Starts delivering frames on the main run loop.
    void addToRunLoop();
    // Stops for good; the callback is released.
    void invalidate();
    bool isValid() const { return valid_; }

private:
    void reschedule();
    void deliver();
    Callback callback_;
    int frameInterval_ = 1;
    double timestamp_ = 0;
    bool paused_ = false;
    bool valid_ = true;
    bool inCallback_ = false;
    Ref<Timer> timer_;
    int observer_ = 0;
    long turns_ = 0;
};

}  // namespace pf
