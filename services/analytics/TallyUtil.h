// Process-wide switches of the analytics client, its last-resort error
// reporter, and small helpers (screen geometry, orientation, numbers, sets).
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/foundation/Geometry.h"

namespace pf {
class Number;
class Object;
class Set;
class View;
}  // namespace pf

// What the client raises: a name, a reason and a text of details.
class TallyException : public std::runtime_error {
public:
    TallyException(std::string name, std::string reason, std::string userInfo = {})
        : std::runtime_error(name + ": " + reason),
          name_(std::move(name)),
          reason_(std::move(reason)),
          userInfo_(std::move(userInfo)) {}
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const std::string& userInfo() const { return userInfo_; }

private:
    std::string name_, reason_, userInfo_;
};

class TallyUtil {
public:
    static void setDebugLogEnabled(bool on);
    static bool isDebugLogEnabled();
    static void setShowErrorInLogEnabled(bool on);
    static bool isShowErrorInLogEnabled();

    // One log line, only while the debug log is on.
    static void debugLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // An object's description for the log; "(null)" for none.
    static std::string describe(const pf::Object* object);

    // Reports what a guard caught; never throws. The object form takes an
    // error (pf::Error) or anything else.
    static void handleException(const std::exception& e);
    static void handleException(const pf::Object* object);
    // The exception being handled (call inside a catch block).
    static void handleCurrentException();

    static CGRect screenBounds();
    // nullptr: screenBounds().
    static CGRect screenBounds(const char* orientation);
    static bool canvasInLandscape();
    static bool canvasInLandscapeRight();
    static bool canvasInLandscapeLeft();
    static bool canvasInPortraitUpsideDown();
    static bool canvasInLandscape(const char* orientation);
    static bool canvasInLandscapeRight(const char* orientation);
    static bool canvasInLandscapeLeft(const char* orientation);
    static bool canvasInPortraitUpsideDown(const char* orientation);
    static std::string getCanvasOrientation();
    static void removeViewFromSuperview(pf::View* view);
    // The decimal number the text holds, autoreleased; nullptr when it is none.
    static pf::Number* convertStrToNum(const std::string& text);
    static bool isIPad();
    // Adds the object unless the set holds it; false when it was there.
    static bool addToSet(pf::Set* set, pf::Object* object);
};

// Runs `body`, handing anything it throws to TallyUtil::handleException.
template <class Body>
void tallyGuard(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        TallyUtil::handleCurrentException();
    }
}
