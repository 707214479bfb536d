/*
 * Gates the client's log output behind two switches, turns caught exceptions into log lines, and
 * answers questions about orientation and screen size. Plain debug lines need the first switch;
 * error reports need both. A caught exception is rethrown once to learn its type and then goes to
 * the matching handler. The orientation tests work either on a given name or, without one, on the
 * status bar, and the screen size builds on them.
 */
#include "services/analytics/TallyUtil.h"

#include <strings.h>
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"
#include "platform/gles/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace {
// Atomic because any thread may log while another flips a switch.
std::atomic<bool> gDebugLog{false};
std::atomic<bool> gShowErrorInLog{false};

bool reporting() { return gDebugLog.load() && gShowErrorInLog.load(); }

void report(const std::string& line) {
    if (reporting()) pf::logLine(line);
}

const char* const kSeparator = "Tally: -----------------------------------------";

// Ignores case; a null first name matches nothing.
bool sameName(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }
}  // namespace

void TallyUtil::setDebugLogEnabled(bool on) { gDebugLog.store(on); }
bool TallyUtil::isDebugLogEnabled() { return gDebugLog.load(); }
void TallyUtil::setShowErrorInLogEnabled(bool on) { gShowErrorInLog.store(on); }
bool TallyUtil::isShowErrorInLogEnabled() { return gShowErrorInLog.load(); }

// Formats into a stack buffer first and allocates only when the line turns out longer, so short
// lines cost no heap memory.
void TallyUtil::debugLog(const char* fmt, ...) {
    if (!gDebugLog.load()) return;
    char small[512];
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy. Every path out must
    // end that copy too.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // The returned length leaves out the terminator: 511 characters fit the 512-byte buffer, 512
    // do not.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        pf::logLine(small);
        return;
    }
    // One byte extra for the terminator, cut off again below: a 600-character line is formatted
    // into 601 bytes and logged as 600.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    va_end(again);
    big.resize(static_cast<size_t>(n));
    pf::logLine(big);
}

void TallyUtil::handleException(const std::exception& e) {
    // Checked before the strings are built, so a silent report costs next to nothing.
    if (!reporting()) return;
    std::string name = "std::exception", reason = e.what(), info;
    // A TallyException carries its parts separately; any other exception offers just what().
    if (auto* t = dynamic_cast<const TallyException*>(&e)) {
        name = t->name();
        reason = t->reason();
        info = t->userInfo();
    }
    report("Tally: Caught Exception in Tally Analytics Code");
    report(kSeparator);
    report("Tally: Name:" + name + " Reason:" + reason);
    report("Tally: " + (info.empty() ? std::string("(null)") : info));
}

// Accepts null: the cast then fails and the last line logs "(null)".
void TallyUtil::handleException(const pf::Object* object) {
    if (!reporting()) return;
    report("Tally: Caught Error in Tally Analytics Code");
    if (auto* error = dynamic_cast<const pf::Error*>(object)) {
        report(kSeparator);
        report("Tally: Code:" + std::to_string(error->code()) + " Domain:" + error->domain());
        report("Tally: " + error->userInfo()->description());
        return;
    }
    report("Tally: " + (object ? object->description() : std::string("(null)")));
}

void TallyUtil::handleCurrentException() {
    try {
        // Rethrows the exception in flight so the clauses below can sort it by type. With none in
        // flight this would end the process.
        throw;
    } catch (const std::exception& e) {
        handleException(e);
    } catch (const pf::Object* object) {
        handleException(object);
    } catch (...) {
        if (!reporting()) return;
        report("Tally: Caught Error in Tally Analytics Code");
        report("Tally: (unknown)");
    }
}

// The temporary string lives until the call returns, so its c_str() stays valid throughout.
CGRect TallyUtil::screenBounds() { return screenBounds(getCanvasOrientation().c_str()); }

// Uses fixed sizes per device class. A phone in landscape gets 480.1 by 320, a tablet in portrait
// 768 by 1024.1. A name that is not one of the landscape ones counts as portrait.
CGRect TallyUtil::screenBounds(const char* orientation) {
    bool landscape = orientation ? canvasInLandscape(orientation) : canvasInLandscape();
    float longSide = isIPad() ? 1024.1f : 480.1f;
    float shortSide = isIPad() ? 768.0f : 320.0f;
    return landscape ? CGRectMake(0, 0, longSide, shortSide) : CGRectMake(0, 0, shortSide, longSide);
}

namespace {
int statusBarOrientation() {
    pf::Application* app = pf::Application::shared();
    // Without an application the answer is 1, which every test below treats as plain portrait.
    return app ? app->statusBarOrientation() : 1;
}
}  // namespace

bool TallyUtil::canvasInLandscape() {
    bool right = canvasInLandscapeRight();
    bool left = canvasInLandscapeLeft();
    return right || left;
}
bool TallyUtil::canvasInLandscapeRight() { return statusBarOrientation() == 3; }
bool TallyUtil::canvasInLandscapeLeft() { return statusBarOrientation() == 4; }
bool TallyUtil::canvasInPortraitUpsideDown() { return statusBarOrientation() == 2; }

bool TallyUtil::canvasInLandscape(const char* o) {
    if (!o) return canvasInLandscape();
    return canvasInLandscapeRight(o) || canvasInLandscapeLeft(o);
}
bool TallyUtil::canvasInLandscapeRight(const char* o) {
    return o ? sameName(o, "landscapeRight") : canvasInLandscapeRight();
}
bool TallyUtil::canvasInLandscapeLeft(const char* o) {
    return o ? sameName(o, "landscapeLeft") : canvasInLandscapeLeft();
}
bool TallyUtil::canvasInPortraitUpsideDown(const char* o) {
    return o ? sameName(o, "portraitUpsideDown") : canvasInPortraitUpsideDown();
}

std::string TallyUtil::getCanvasOrientation() {
    if (canvasInLandscapeRight()) return "landscapeRight";
    if (canvasInLandscapeLeft()) return "landscapeLeft";
    if (canvasInPortraitUpsideDown()) return "portraitUpsideDown";
    // Also the answer for any status bar value other than 2, 3 or 4.
    return "portrait";
}

void TallyUtil::removeViewFromSuperview(pf::View* view) {
    if (view) view->removeFromSuperview();
}

pf::Number* TallyUtil::convertStrToNum(const std::string& text) {
    // A decimal formatter: optional sign, digits with at most one point,
    // surrounding spaces allowed, nothing else.
    size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
    // Empty or all-space text stops here, which also makes t[0] below valid.
    if (b == std::string::npos) return nullptr;
    std::string t = text.substr(b, e - b + 1);
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') {
            digits = true;
        } else if (t[i] == '.' && !point) {
            point = true;
        } else {
            return nullptr;
        }
    }
    // Rejects a lone sign or point, while "-.5" and "5." pass.
    if (!digits) return nullptr;
    // A leading plus is stripped, so "+3.5" is passed on as "3.5"; a minus stays.
    return pf::Number::decimalNumberWithString(t[0] == '+' ? t.substr(1) : t);
}

bool TallyUtil::isIPad() { return pf::device().isTablet; }

// Also returns false when the set or the object is null.
bool TallyUtil::addToSet(pf::Set* set, pf::Object* object) {
    if (!set || !object || set->containsObject(object)) return false;
    set->addObject(object);
    return true;
}

std::string TallyUtil::describe(const pf::Object* object) { return object ? object->description() : "(null)"; }
