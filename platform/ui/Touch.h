// Touches: one object per finger, kept from began to ended so handlers can key on it.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

namespace pf {

class View;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch : public Object {
public:
    PF_CLASS(Touch)
    Touch(View* view, View* window, CGPoint windowPoint, double timestamp);

    TouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }
    int tapCount() const { return tapCount_; }
    View* view() const { return view_; }
    // Location in `v`'s coordinates (top-left origin, points); nullptr: the window's.
    CGPoint locationInView(const View* v) const;
    CGPoint previousLocationInView(const View* v) const;

    // Called by the application when the finger moves or lifts.
    void update(TouchPhase phase, CGPoint windowPoint, double timestamp);
    void setTapCount(int n) { tapCount_ = n; }

private:
    View* view_;    // not retained: the view under the finger when it went down
    View* window_;  // not retained
    CGPoint location_;
    CGPoint previous_;
    TouchPhase phase_ = TouchPhase::Began;
    double timestamp_;
    int tapCount_ = 1;
};

using TouchList = std::vector<Touch*>;

// The event that carries the touches of one delivery.
class Event : public Object {
public:
    PF_CLASS(Event)
    double timestamp() const { return timestamp_; }
    const TouchList& allTouches() const { return all_; }
    void set(double timestamp, TouchList all) {
        timestamp_ = timestamp;
        all_ = std::move(all);
    }

private:
    double timestamp_ = 0;
    TouchList all_;
};

// One scripted event: at `frame`, finger `finger` is in `phase` at (x, y)
// points, top-left origin; or keyboard input for the view that has it: text
// typed, or a key ("backspace", "return").
struct ScriptedTouch {
    enum class Kind { Touch, Text, Key };
    long frame = 0;
    TouchPhase phase = TouchPhase::Began;
    CGPoint point;
    int finger = 0;
    Kind kind = Kind::Touch;
    std::string text;
};

// Reads a touch script: one event a line, "frame phase x y [finger]", phase one
// of began, moved, ended, cancelled; "frame type TEXT" types the rest of the
// line; "frame key backspace|return" presses a key; '#' starts a comment
// (so TEXT cannot hold one). Returns false with a
// message naming the bad line. Every field must be whole: frame and finger
// whole numbers from 0, x and y finite numbers, nothing after the finger.
bool parseTouchScript(const std::string& text, std::vector<ScriptedTouch>& out, std::string* error);
// Reads and parses the script in a file; the message names a missing,
// unreadable or folder path, or the bad line.
bool loadTouchScript(const std::string& path, std::vector<ScriptedTouch>& out, std::string* error);

}  // namespace pf
