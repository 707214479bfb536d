/*
 * Moves views' frames and alphas over time on the main run loop. A block on a stack records the
 * changes made while it is open. Committing it turns each change into a running animation that
 * starts from what is on screen, and a shared repeating timer steps these until none is left.
 * Cutting an animation short and letting it reach its end both go through one settling routine,
 * which ends the view's presentation value and fires the block's completion after its last
 * animation.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gles/DisplayLink.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/View.h"

namespace pf {

namespace {

// Shared by the animations of one committed block. `pending` counts those not yet settled, and
// `finished` turns false for good once one of them is cut short.
struct Group {
    std::function<void(bool)> completion;
    int pending = 0;
    bool finished = true;
};

enum class Property { Frame, Alpha };

struct Animation {
    // Holds the view alive until the animation has settled.
    Ref<View> view;
    Property property;
    CGRect fromFrame, toFrame;
    float fromAlpha, toAlpha;
    double start, duration;
    View::AnimationCurve curve;
    std::shared_ptr<Group> group;
};

// An open animation block.
struct Block {
    double duration = 0.2, delay = 0;
    View::AnimationCurve curve = View::CurveEaseInOut;
    std::string name;
    std::function<void(bool)> completion;
    std::vector<Animation> recorded;
};

struct State {
    std::vector<Block> blocks;
    std::vector<Animation> running;
    Ref<Timer> timer;
};
State& state() {
    // Never freed, so no destructor runs on it at program exit.
    static auto* s = new State;
    return *s;
}

float ease(double t, View::AnimationCurve curve) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
        case View::CurveLinear: return float(t);
        case View::CurveEaseIn: return float(t * t);
        case View::CurveEaseOut: return float(1 - (1 - t) * (1 - t));
        case View::CurveEaseInOut: break;
    }
    return float(t * t * (3 - 2 * t));
}

CGRect mix(const CGRect& a, const CGRect& b, float t) {
    auto m = [t](float x, float y) { return x + (y - x) * t; };
    return CGRectMake(m(a.origin.x, b.origin.x), m(a.origin.y, b.origin.y), m(a.size.width, b.size.width),
                      m(a.size.height, b.size.height));
}

void show(Animation& a, float t) {
    View* v = a.view;
    if (a.property == Property::Frame) {
        v->setFramePresentation(mix(a.fromFrame, a.toFrame, t));
    } else {
        v->setAlphaPresentation(a.fromAlpha + (a.toAlpha - a.fromAlpha) * t);
    }
}

// One animation has ended; its group's completion runs when it was the last.
void settle(Animation& a, bool finished) {
    if (a.property == Property::Frame)
        a.view->endFramePresentation();
    else
        a.view->endAlphaPresentation();
    if (!finished) a.group->finished = false;
    if (--a.group->pending == 0 && a.group->completion) {
        // Moved out before the call, so the group no longer holds it while it runs.
        std::function<void(bool)> done = std::move(a.group->completion);
        done(a.group->finished);
    }
}

// Takes the animations matching `match` off the running list and settles them.
template <typename Match>
void endWhere(Match match, bool finished) {
    // Matches leave the running list before any is settled: a completion may start or end
    // animations, which would invalidate the iterators of this loop.
    std::vector<Animation> ended;
    auto& list = state().running;
    for (auto it = list.begin(); it != list.end();) {
        if (match(*it)) {
            ended.push_back(std::move(*it));
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    for (Animation& a : ended) settle(a, finished);
}

void ensureTimer() {
    State& s = state();
    if (s.timer && s.timer->isValid()) return;
    s.timer = RunLoop::main().scheduleTimer(DisplayLink::kRefreshPeriod, true, [](Timer*) { AnimationRunner::step(); });
}

void record(View* view, Property property, const CGRect* toFrame, float toAlpha) {
    State& s = state();
    if (s.blocks.empty()) {
        // Outside a block a new value replaces what an animation shows.
        endWhere([&](const Animation& a) { return a.view.get() == view && a.property == property; }, false);
        return;
    }
    Block& b = s.blocks.back();
    // A second change to the same property in one block only moves the target. Alpha going from 1
    // to 0.5 and then to 0 animates once, from 1 to 0.
    for (Animation& a : b.recorded)
        if (a.view.get() == view && a.property == property) {
            if (toFrame) a.toFrame = *toFrame;
            a.toAlpha = toAlpha;
            return;
        }
    Animation a;
    a.view = view;
    a.property = property;
    // Taken from the presentation, so a view caught in mid-animation goes on from where it is
    // seen.
    a.fromFrame = view->presentationFrame();
    a.toFrame = toFrame ? *toFrame : a.fromFrame;
    a.fromAlpha = view->presentationAlpha();
    a.toAlpha = toAlpha;
    // Duration and curve are copied here, so setting them later in the block affects only
    // properties not yet recorded. The delay is read at commit and holds for the whole block.
    a.duration = b.duration;
    a.start = 0;
    a.curve = b.curve;
    b.recorded.push_back(std::move(a));
}

void commit(Block block) {
    State& s = state();
    auto group = std::make_shared<Group>();
    group->completion = std::move(block.completion);
    if (block.recorded.empty()) {
        // With nothing to animate the completion is posted, not called from inside the commit, and
        // waits for neither duration nor delay.
        if (group->completion) RunLoop::main().post([group] { group->completion(true); });
        return;
    }
    const double start = clock().now() + std::max(0.0, block.delay);
    for (Animation& a : block.recorded) {
        View* v = a.view;
        Property p = a.property;
        // The older animation of this property must end before `show` below, because settling it
        // ends the presentation that `show` sets up. Its own completion may run here, with false.
        endWhere([&](const Animation& r) { return r.view.get() == v && r.property == p; }, false);
        a.start = start;
        a.group = group;
        ++group->pending;
        // Puts the starting value up at once, so the view doesn't jump to its new value before the
        // first step or during a delay.
        show(a, 0);
        s.running.push_back(std::move(a));
    }
    ensureTimer();
}

}  // namespace

void AnimationRunner::willChangeFrame(View* view, const CGRect& to) {
    // The alpha is only a filler; a frame animation never shows it.
    record(view, Property::Frame, &to, view->alpha());
}

void AnimationRunner::willChangeAlpha(View* view, float to) { record(view, Property::Alpha, nullptr, to); }

void AnimationRunner::step() {
    State& s = state();
    const double now = clock().now();
    std::vector<Animation> ended;
    for (auto it = s.running.begin(); it != s.running.end();) {
        // Started at 10.0 for 0.2 s, an animation at 10.05 has t = 0.25. A zero duration avoids
        // the division and ends on the first step at or after its start.
        const double t = it->duration > 0 ? (now - it->start) / it->duration : (now >= it->start ? 1.0 : 0.0);
        if (now >= it->start + it->duration) {
            ended.push_back(std::move(*it));
            it = s.running.erase(it);
        } else {
            show(*it, ease(t, it->curve));
            ++it;
        }
    }
    // Settled after the loop because completions may change the running list. The timer check
    // follows, so an animation started by a completion keeps the timer going.
    for (Animation& a : ended) settle(a, true);
    if (s.running.empty() && s.timer) {
        s.timer->invalidate();
        s.timer = nullptr;
    }
    overlay::setNeedsDisplay();
}

// ------------------------------------------------------------------ View

void View::animateWithDuration(double duration, double delay, const std::function<void()>& animations,
                               std::function<void(bool)> completion, AnimationCurve curve) {
    Block b;
    b.duration = std::max(0.0, duration);
    b.delay = delay;
    b.curve = curve;
    b.completion = std::move(completion);
    state().blocks.push_back(std::move(b));
    // The setters called in here find this block on top of the stack. A nested call pushes its own
    // block and commits it first.
    if (animations) animations();
    Block done = std::move(state().blocks.back());
    // Popped before the commit, so changes made by a completion that the commit triggers are not
    // recorded into this block.
    state().blocks.pop_back();
    commit(std::move(done));
}

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
    animateWithDuration(duration, 0, animations, std::move(completion));
}

void View::beginAnimations(const std::string& name) {
    Block b;
    b.name = name;
    state().blocks.push_back(std::move(b));
}

void View::setAnimationDuration(double seconds) {
    // Ignored when no block is open, like the other block settings.
    if (!state().blocks.empty()) state().blocks.back().duration = std::max(0.0, seconds);
}

void View::setAnimationDelay(double seconds) {
    if (!state().blocks.empty()) state().blocks.back().delay = seconds;
}

void View::setAnimationCurve(AnimationCurve curve) {
    if (!state().blocks.empty()) state().blocks.back().curve = curve;
}

void View::setAnimationDidStop(std::function<void(const std::string&, bool)> didStop) {
    if (state().blocks.empty()) return;
    Block& b = state().blocks.back();
    // The name is copied, since the block is gone by the time the animations end.
    b.completion = [name = b.name, didStop = std::move(didStop)](bool finished) {
        if (didStop) didStop(name, finished);
    };
}

void View::commitAnimations() {
    if (state().blocks.empty()) return;
    Block done = std::move(state().blocks.back());
    state().blocks.pop_back();
    commit(std::move(done));
}

void View::removeAllAnimations() {
    // Animations of other views in the same block run on; that block's completion then gets false
    // when the last one ends.
    endWhere([this](const Animation& a) { return a.view.get() == this; }, false);
}

void View::stopAllAnimations() {
    // Running animations still report false to their completions, while blocks left open are
    // dropped without a call.
    endWhere([](const Animation&) { return true; }, false);
    State& s = state();
    s.blocks.clear();
    if (s.timer) s.timer->invalidate();
    s.timer = nullptr;
}

}  // namespace pf
