#include "platform/ui/Touch.h"

#include <sstream>

#include "platform/ui/View.h"

namespace pf {

Touch::Touch(View* view, View* window, CGPoint windowPoint, double timestamp)
    : view_(view), window_(window), location_(windowPoint), previous_(windowPoint), timestamp_(timestamp) {}

CGPoint Touch::locationInView(const View* v) const { return v ? v->convertPointFromWindow(location_) : location_; }

CGPoint Touch::previousLocationInView(const View* v) const {
    return v ? v->convertPointFromWindow(previous_) : previous_;
}

void Touch::update(TouchPhase phase, CGPoint windowPoint, double timestamp) {
    previous_ = location_;
    location_ = windowPoint;
    phase_ = phase;
    timestamp_ = timestamp;
}

bool parseTouchScript(const std::string& text, std::vector<ScriptedTouch>& out, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    out.clear();
    while (std::getline(in, line)) {
        ++lineNo;
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string phase;
        ScriptedTouch t;
        if (!(fields >> t.frame)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;  // blank
            if (error) *error = "line " + std::to_string(lineNo) + ": expected a frame number";
            return false;
        }
        if (!(fields >> phase >> t.point.x >> t.point.y) || t.frame < 0) {
            if (error) *error = "line " + std::to_string(lineNo) + ": expected \"frame phase x y [finger]\"";
            return false;
        }
        if (!(fields >> t.finger)) t.finger = 0;
        if (phase == "began") {
            t.phase = TouchPhase::Began;
        } else if (phase == "moved") {
            t.phase = TouchPhase::Moved;
        } else if (phase == "ended") {
            t.phase = TouchPhase::Ended;
        } else if (phase == "cancelled") {
            t.phase = TouchPhase::Cancelled;
        } else {
            if (error) *error = "line " + std::to_string(lineNo) + ": unknown phase \"" + phase + "\"";
            return false;
        }
        out.push_back(t);
    }
    return true;
}

}  // namespace pf
