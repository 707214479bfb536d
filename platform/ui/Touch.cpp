/*
 * Keeps a finger's current and previous position, and turns a text script into input events. Touch
 * stores both points in window coordinates and converts them only when asked, so one object can
 * answer for different views. loadTouchScript reads a whole file and hands its text to
 * parseTouchScript, which works line by line and stops at the first bad one. Errors come back as a
 * false return plus a message, written only when the caller passes a string for it.
 */
#include "platform/ui/Touch.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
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
    // The old location must be saved before it is overwritten, so that the two points differ by
    // exactly one update.
    previous_ = location_;
    location_ = windowPoint;
    phase_ = phase;
    timestamp_ = timestamp;
}

namespace {

// A whole number from 0 to `max`, the whole token.
bool wholeNumber(const std::string& token, long max, long& value) {
    // Ten digits are enough for the int maximum, 2147483647, that the callers pass as the limit.
    // Signs and decimal points fail the digit check, so "-1" and "1.5" are refused.
    if (token.empty() || token.size() > 10 || token.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stol(token);
    return value <= max;
}

// A finite number, the whole token.
bool finiteNumber(const std::string& token, float& value) {
    char* end = nullptr;
    // strtod sets errno only on an error, so a leftover value must be cleared first. After that
    // errno catches a range error such as 1e999, *end catches trailing characters as in "12px",
    // and isfinite catches "nan" and "inf".
    errno = 0;
    const double v = std::strtod(token.c_str(), &end);
    if (token.empty() || *end || errno || !std::isfinite(v)) return false;
    value = static_cast<float>(v);
    return true;
}

}  // namespace

bool parseTouchScript(const std::string& text, std::vector<ScriptedTouch>& out, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // After a failure `out` holds the events of the lines before the bad one.
    out.clear();
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;) tokens.push_back(token);
        if (tokens.empty()) continue;  // blank
        ScriptedTouch t;
        long number = 0;
        if (!wholeNumber(tokens[0], std::numeric_limits<int>::max(), number))
            return fail("expected a frame number, not \"" + tokens[0] + "\"");
        t.frame = number;
        if (tokens.size() >= 2 && tokens[1] == "type") {
            // The text is the rest of the line after one space.
            const size_t at = line.find("type") + 4;
            // tokens[0] is all digits, so the first "type" found is the command itself. In "12
            // type  hi" `at` is 7 and the text starts at 8, which keeps the second space; the min
            // lets a bare "12 type" give empty text.
            t.kind = ScriptedTouch::Kind::Text;
            t.text = line.substr(std::min(line.size(), at + 1));
            while (!t.text.empty() && (t.text.back() == '\r' || t.text.back() == '\n')) t.text.pop_back();
            out.push_back(t);
            continue;
        }
        if (tokens.size() >= 2 && tokens[1] == "key") {
            if (tokens.size() != 3 || (tokens[2] != "backspace" && tokens[2] != "return"))
                return fail("expected \"frame key backspace\" or \"frame key return\"");
            t.kind = ScriptedTouch::Kind::Key;
            t.text = tokens[2];
            out.push_back(t);
            continue;
        }
        if (tokens.size() < 4 || tokens.size() > 5) return fail("expected \"frame phase x y [finger]\"");
        const std::string& phase = tokens[1];
        if (phase == "began") {
            t.phase = TouchPhase::Began;
        } else if (phase == "moved") {
            t.phase = TouchPhase::Moved;
        } else if (phase == "ended") {
            t.phase = TouchPhase::Ended;
        } else if (phase == "cancelled") {
            t.phase = TouchPhase::Cancelled;
        } else {
            return fail("unknown phase \"" + phase + "\"");
        }
        if (!finiteNumber(tokens[2], t.point.x) || !finiteNumber(tokens[3], t.point.y))
            return fail("x and y must be numbers, not \"" + tokens[2] + " " + tokens[3] + "\"");
        if (tokens.size() == 5) {
            if (!wholeNumber(tokens[4], std::numeric_limits<int>::max(), number))
                return fail("the finger must be a whole number from 0, not \"" + tokens[4] + "\"");
            t.finger = static_cast<int>(number);
        }
        out.push_back(t);
    }
    return true;
}

bool loadTouchScript(const std::string& path, std::vector<ScriptedTouch>& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::error_code ec;
    // Opening a folder can succeed on some systems, so it is ruled out first. With `ec` a missing
    // path gives false here instead of throwing, and the open below reports it.
    if (std::filesystem::is_directory(path, ec)) return fail(path + " is a folder, not a touch script");
    std::ifstream in(path);
    if (!in) return fail("cannot read " + path + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail("cannot read " + path);
    std::string why;
    if (!parseTouchScript(text.str(), out, &why)) return fail(path + ": " + why);
    return true;
}

}  // namespace pf
