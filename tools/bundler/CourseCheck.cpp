/*
 * Checks by simulation that the tile rows a module can pick, alone and in pairs, can be got
 * through by some sequence of button presses. checkCourses visits the tables twice: the first
 * visit queues the distinct courses, a few threads judge them with checkTiles, and the second
 * visit reads the stored verdicts and throws on the first impassable one. Each verdict comes from
 * search, which advances a growing set of Hero copies frame by frame: act applies a press, then
 * frame moves the hero and tests contacts. parseCourseTables supplies the tables, and heroReach
 * the distances for the log.
 */
#include "tools/bundler/CourseCheck.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <thread>
#include <unordered_set>

#include "platform/foundation/Foundation.h"
#include "support/json/TextJSON.h"
#include "tools/bundler/SpecReader.h"

namespace bundler {

namespace {

// The hero (points, points per second, seconds of game time).
constexpr double kGap = 104;  // tile spacing
// These set the size of a plain jump: it peaks at 800 * 800 / (2 * 3200) = 100 points and lasts 2
// * 800 / 3200 = 0.5 seconds of game time. At the run speed of 340 that covers 170 points, a
// little over one and a half tiles.
constexpr double kGravity = 3200, kJumpSpeed = 800, kMaxFall = -800;
constexpr double kRunSpeed = 340, kSlowSpeed = 170, kFastSpeed = 680, kFastTime = 0.4, kPadDelay = 0.05;
constexpr double kHookHold = 0.3, kHookThrow = 500, kHookLow = 90, kHookAsked = 30, kReserveBelow = 70;
// Only heroReach uses these two, for its report; the contact test for a slide obstacle does not
// look at height.
constexpr double kSlideHeight = 40, kObstacleY = 40;
// The platforms' contact distances.
constexpr double kFloorReach = 52, kPitReach = 47, kSpikeReach = 26, kSpikeHeight = 26, kObstacleReach = 52;
constexpr double kHookReach = 62, kStripReach = 47;
// Real seconds by which a player may press early or late: obstacles are taken
// that much wider (and hooks that much narrower) at the speed of the course.
constexpr double kSlack = 0.025;
constexpr double kFrame = 1.0 / 60;
constexpr int kRainbowFirstRow = 58, kRainbowLastRow = 65;

// kNone appears only as a pending state and means that no change is waiting. Being the lowest
// value at -1, it is why keyOf adds 1 before making the value unsigned.
enum State : int8_t {
    kNone = -1,
    kRun = 0,
    kSlide = 1,
    kJump = 2,
    kHook = 3,
    kHookFail = 4,
    kSlow = 10,
    kFast = 11,
    kJumpForce = 17,
    kReadyJumpForce = 18
};

// States of a hero off the ground. Combined with y == 0 in act, they pick out one who has just
// landed and whose next state is still pending.
bool isJumpAction(int s) { return s == kJump || s == kHook || s == kHookFail || s == kJumpForce; }

// kindName uses these values as indexes, so its names must stay in the same order.
enum Kind : uint8_t { kFloor, kPit, kSpike, kObstacle, kHookBar, kPad, kSlowStrip, kFastStrip };

const char* kindName(Kind k) {
    static const char* names[] = {"floor", "pit",      "spike",      "slide obstacle",
                                  "hook",  "jump pad", "slow strip", "fast strip"};
    return names[k];
}

// The platforms a tile code lays, in the order they are made.
std::vector<Kind> platformsOf(char code, int stageType) {
    // The order within a list matters, because frame asks the last one first: for code 2 the
    // obstacle is tested before the floor. Codes 1 and 3 depend on the stage type, giving floor
    // and spike for type 0 and a pit otherwise. A code not listed is plain floor.
    switch (code) {
        case '1': return stageType == 0 ? std::vector<Kind>{kFloor, kSpike} : std::vector<Kind>{kPit};
        case '2': return {kFloor, kObstacle};
        case '3':
            return stageType == 0 ? std::vector<Kind>{kHookBar, kFloor, kSpike} : std::vector<Kind>{kHookBar, kPit};
        case '4': return {kHookBar, kFloor};
        case '5': return {kPit};
        case '6': return {kFloor, kSpike};
        case '7': return {kHookBar, kPit};
        case '8': return {kHookBar, kFloor, kSpike};
        case '9': return {kPad};
        case 'A': return {kSlowStrip};
        case 'B':
        case 'C':
        case 'D': return {kFastStrip};
        default: return {kFloor};
    }
}

// A row of tiles with plain floor before and after it.
struct Course {
    // The hero starts at tile -3 and is through two tiles past the row, and frame looks one tile
    // to either side, so four tiles of floor at each end are enough.
    static constexpr int kBefore = 4, kAfter = 4;
    std::vector<std::vector<Kind>> tiles;  // from tile -kBefore
    int count = 0;                         // tiles of the row itself
    double end = 0;                        // x that counts as through

    Course(const std::string& row, int stageType) : count(static_cast<int>(row.size())) {
        tiles.assign(kBefore, {kFloor});
        for (char c : row) tiles.push_back(platformsOf(c, stageType));
        for (int i = 0; i < kAfter; ++i) tiles.push_back({kFloor});
        // For a row of 6 tiles, centred at x 0 to 520, this is 8 * 104 = 832, so a hero in the air
        // at the last tile must still land on floor to count as through.
        end = (count + 2) * kGap;
    }
    const std::vector<Kind>* at(int tile) const {
        // Tile numbers start at -4, the vector at 0. Tiles outside the course give null, which
        // frame skips.
        const int i = tile + kBefore;
        return i >= 0 && i < static_cast<int>(tiles.size()) ? &tiles[static_cast<size_t>(i)] : nullptr;
    }
};

// All that the future of a run depends on, kept small because search copies it for each action. y
// is the height above the floor, time the game seconds spent in the present state, and hookY the
// height at which a hook was asked for, 0 for none. reserve holds a press made just before
// landing: 1 for a jump, 2 for a slide. drop is true while gravity acts.
struct Hero {
    double x = -3 * kGap, y = 0, vy = 0, speed = kRunSpeed, gravity = kGravity, time = 0, hookY = 0;
    int8_t state = kRun, pending = kNone, reserve = 0;
    bool drop = false, hookJumped = false, onFloor = true;
    uint32_t used = 0;  // pads and strips that have acted, by tile
};

// An empty `what` means the hero is still alive; frame relies on that to tell a loss from a
// contact that merely ends the pass.
struct End {
    double x = 0;
    int tile = 0;
    std::string what;
};

// Applied once when a state is entered. A hook stops vertical motion by zeroing both gravity and
// vy, while the hero keeps moving forward at the present speed.
void startState(Hero& h) {
    switch (h.state) {
        case kRun: h.speed = kRunSpeed; break;
        case kJump:
        case kJumpForce:
            h.vy = kJumpSpeed;
            h.drop = true;
            h.hookY = 0;
            break;
        case kHook:
            h.gravity = 0;
            h.vy = 0;
            h.hookJumped = false;
            break;
        case kSlow: h.speed = kSlowSpeed; break;
        case kFast: h.speed = kFastSpeed; break;
        case kReadyJumpForce: h.speed = kRunSpeed; break;
        default: break;
    }
}

// Undoes what startState set, so leaving a hook early still restores gravity. It reads the old
// state and must run before the state is replaced.
void closeState(Hero& h) {
    switch (h.state) {
        case kHook: h.gravity = kGravity; break;
        case kHookFail: h.hookY = 0; break;
        case kSlow: h.speed = kRunSpeed; break;
        case kFast:
            h.hookY = 0;
            h.speed = kRunSpeed;
            break;
        default: break;
    }
}

// A pending state takes over here, at the start of a frame, and not at the moment it is set. That
// gap lets a later contact or press replace it. The rules of the new state are then applied in the
// same call, with time at 0.
void updateState(Hero& h, double dt) {
    if (h.pending != kNone) {
        closeState(h);
        h.state = h.pending;
        h.pending = kNone;
        h.time = 0;
        startState(h);
    } else {
        h.time += dt;
    }
    switch (h.state) {
        case kJump:
        case kJumpForce:
            // The hook was asked for but not caught, and the hero has fallen to the height where a
            // bar no longer holds.
            if (h.hookY != 0 && h.vy < 0 && h.y <= kHookLow) h.pending = kHookFail;
            break;
        case kHook:
            // After hanging for 0.3 seconds the hero is thrown up once. Setting hookJumped keeps
            // this from repeating and lets contact accept another bar, and clearing hookY makes
            // the player ask again.
            if (!h.hookJumped && h.time >= kHookHold) {
                h.gravity = kGravity;
                h.vy = kHookThrow;
                h.hookJumped = true;
                h.hookY = 0;
            }
            break;
        case kSlow:
            // contact clears onFloor at the slow strip, so the slow run lasts until a floor
            // platform is touched again.
            if (h.onFloor) {
                h.speed = kRunSpeed;
                h.pending = kRun;
            }
            break;
        case kFast:
            if (h.time > kFastTime) {
                h.pending = kRun;
                h.speed = kRunSpeed;
            }
            break;
        case kReadyJumpForce:
            // A pad met on foot throws the hero only after this short wait; a pad met from a jump
            // skips the wait.
            if (h.time > kPadDelay) h.pending = kJumpForce;
            break;
        default: break;
    }
}

// The player's moves: the jump button, pressing and releasing the slide button.
enum Action { kWait, kPressJump, kPressSlide, kReleaseSlide };

// Turns a press into a pending state, a reserve or a hook request; the state itself changes in the
// frame call that follows. A slide cannot replace a pad's pending jump, but a jump press can. In
// the air, a slide press low in the fall is kept for the landing, and otherwise it records the
// height as a hook request, unless one already stands.
void act(Hero& h, Action a) {
    // Only while falling, between 0 and 70 points up: a press at 60 on the way down is remembered,
    // the same press at 60 on the way up is not.
    const bool canReserve = h.vy < 0 && h.y > 0 && h.y < kReserveBelow;
    if (a == kPressJump) {
        const bool can = h.state == kRun || (h.state == kSlide && h.y == 0) || h.state == kFast || h.state == kSlow ||
                         (h.y == 0 && isJumpAction(h.state));
        if (can)
            h.pending = kJump;
        else if (canReserve)
            h.reserve = 1;
    } else if (a == kPressSlide) {
        const bool can = h.pending != kReadyJumpForce &&
                         (h.state == kRun || h.state == kFast || (h.y == 0 && isJumpAction(h.state)));
        if (can)
            h.pending = kSlide;
        else if (canReserve)
            h.reserve = 2;
        else if ((h.state == kJump || h.state == kHook || h.state == kJumpForce) && h.y > 0 && h.hookY == 0)
            h.hookY = h.y;
    } else if (a == kReleaseSlide) {
        if (h.state == kSlide) h.pending = kRun;
        // Releasing the slide button drops whatever is in reserve, so a slide kept for the landing
        // needs the button held until then.
        h.reserve = 0;
    }
}

void land(Hero& h) {
    h.drop = false;
    h.vy = 0;
    h.y = 0;
}

// One platform's contact test; true stops the pass. A fatal contact fills `end`.
bool contact(Hero& h, Kind k, double px, int tile, double slack, End* end) {
    const double dx = std::fabs(h.x - px);
    auto dies = [&] {
        end->x = h.x;
        end->tile = tile;
        end->what = kindName(k);
        return true;
    };
    switch (k) {
        case kFloor:
            // A height at or below 0 counts as touching, so a hero whose step ended slightly under
            // the floor is lifted back to 0 by land.
            if (h.y > 0 || dx > kFloorReach) return false;
            if (h.drop) {
                land(h);
                // A press reserved in the air becomes the next state at once; otherwise the hero
                // runs on.
                h.pending = h.reserve == 2 ? kSlide : h.reserve == 1 ? kJump : kRun;
                h.reserve = 0;
            } else {
                h.onFloor = true;
            }
            return false;
        case kPit:
            // Slack widens the pit: at speed 1 it is 8.5 points, so the pit kills within 55.5
            // points of its centre instead of 47.
            if (h.y > 0 || dx > kPitReach + slack) return false;
            return dies();
        case kSpike:
            // Spikes can be cleared from above. At speed 1 the hero must be higher than 26 + 4.25
            // = 30.25 points while within 34.5 points of the centre.
            if (dx > kSpikeReach + slack || h.y > kSpikeHeight + slack / 2) return false;
            return dies();
        case kObstacle:
            // Height does not help here: only the slide state gets past, so jumping into an
            // obstacle is fatal too.
            if (h.state == kSlide || dx > kObstacleReach + slack) return false;
            return dies();
        case kHookBar:
            // A bar catches only a hero above 90 points who asked for the hook above 30. Here
            // slack narrows the reach, to 62 - 4.25 = 57.75 points at speed 1.
            if (h.y <= kHookLow || h.hookY <= kHookAsked || dx > kHookReach - slack / 2) return false;
            // A hero still hanging is not caught again, which would restart the hold on each
            // frame; one already thrown may be.
            if (h.state != kHook || h.hookJumped) h.pending = kHook;
            return false;
        case kPad: {
            // One bit per tile makes a pad or strip act once, although the hero stays within its
            // reach for several frames. The number is taken modulo 32, so rows of up to 32 tiles
            // have a bit for each tile.
            const uint32_t bit = 1u << (tile & 31);
            if (h.y > 0 || h.state == kReadyJumpForce || dx > kStripReach || (h.used & bit)) return false;
            if (h.state != kRun && h.state != kSlide) {
                // Must be read before land and the new pending state, as it decides whether the
                // pad throws at once or after the wait.
                const bool jumping = isJumpAction(h.state);
                land(h);
                h.pending = jumping ? kJumpForce : kReadyJumpForce;
            } else {
                h.pending = kReadyJumpForce;
            }
            h.reserve = 0;
            h.used |= bit;
            return true;
        }
        case kSlowStrip:
        case kFastStrip: {
            const uint32_t bit = 1u << (tile & 31);
            if (h.y > 0 || dx > kStripReach || (h.used & bit)) return false;
            land(h);
            h.pending = k == kSlowStrip ? kSlow : kFast;
            h.reserve = 0;
            if (k == kSlowStrip) h.onFloor = false;
            h.used |= bit;
            return true;
        }
    }
    return false;
}

// One frame of game time dt; false when the hero is lost (`end` says where).
bool frame(Hero& h, const Course& c, double dt, double slack, End* end) {
    // The state is settled first, so speed, gravity and vy set by a new state already apply to
    // this frame's movement.
    updateState(h, dt);
    h.x += h.speed * dt;
    if (h.drop) {
        // The height uses the speed from before this step together with the gravity term, which is
        // exact for constant gravity, so the jump curve does not depend on frame length until the
        // fall limit sets in.
        const double v = h.vy;
        h.vy = v - h.gravity * dt;
        h.y += v * dt - 0.5 * h.gravity * dt * dt;
        if (h.vy < kMaxFall) h.vy = kMaxFall;
        // Nothing caught the hero on the way down, so the run is lost even though no platform was
        // fatal.
        if (h.y <= -100) {
            end->x = h.x;
            end->tile = static_cast<int>(std::lround(h.x / kGap));
            end->what = "fall";
            return false;
        }
    }
    // The most recently laid platform is asked first: tiles ahead before tiles
    // behind, and of one tile the one made last.
    const int near = static_cast<int>(std::lround(h.x / kGap));
    // A tile two away is centred at least 1.5 * 104 = 156 points from the hero, while the widest
    // contact at speed 1 is 60.5, so the neighbours are enough.
    for (int t = near + 1; t >= near - 1; --t) {
        const std::vector<Kind>* kinds = c.at(t);
        if (!kinds) continue;
        for (auto it = kinds->rbegin(); it != kinds->rend(); ++it) {
            if (contact(h, *it, t * kGap, t, slack, end)) {
                // contact also returns true for pads and strips, which end the pass but leave the
                // hero alive; only a named cause is a loss.
                if (!end->what.empty()) return false;
                return true;
            }
        }
    }
    return true;
}

// Packs the rounded hero into one number so that search can drop near copies; without this the set
// could multiply by up to four on each frame. Positions are rounded to 1 point and vy to steps of
// 16. A new Hero field that affects movement must be added here, or heroes that differ in it are
// merged.
uint64_t keyOf(const Hero& h) {
    auto q = [](double v, double step) { return static_cast<uint64_t>(static_cast<int64_t>(std::lround(v / step))); };
    uint64_t k = q(h.x, 1);
    k = k * 1000003u + q(h.y, 1);
    k = k * 1000003u + q(h.vy, 16);
    // Time matters only in the states that wait for it to pass. Including it in the others would
    // keep apart heroes that behave the same.
    const bool timed = (h.state == kHook && !h.hookJumped) || h.state == kFast || h.state == kReadyJumpForce;
    k = k * 1000003u + (timed ? q(std::min(h.time, 1.0), 0.01) : 0u);
    k = k * 131u + static_cast<uint64_t>(h.state + 1);
    k = k * 131u + static_cast<uint64_t>(h.pending + 1);
    k = k * 7u + static_cast<uint64_t>(h.reserve);
    // The rules only ask whether hookY is zero and whether it is above 30, so three classes are
    // enough.
    k = k * 5u + (h.hookY == 0 ? 0u : h.hookY <= kHookAsked ? 1u : 2u);
    k = k * 1021u + q(h.speed, 10);
    k = k * 2u + (h.gravity > 0);
    k = k * 2u + h.drop;
    k = k * 2u + h.hookJumped;
    k = k * 2u + h.onFloor;
    k = k * 4294967311u + h.used;
    return k;
}

std::string fixed(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// --- Which patterns the modules pick ---

constexpr const char* kKindColumns[25] = {
    "normal",        "jumpEasy",      "jumpHard",        "slideEasy",     "slideHard",      "hook",
    "combination",   "hookTraning",   "TrainingJump",    "TrainingSlide", "TrainingHook",   "BH_Veasy",
    "BH_Easy",       "BH_Enormal",    "BH_Normal",       "BH_Nhard",      "BH_Hard",        "BH_Crazy",
    "jumpjumpjump1", "jumpjumpjump2", "slideslideslide", "jumpSlideJump", "slidejumpslide", "hookhookhook",
    "hookhookhook2"};

// yieldOf and builtInPattern refer to these rows by position, so rows must not be reordered or
// removed without changing yieldOf.
constexpr const char* kBuiltIn[23] = {"000000", "010000", "000010", "010010", "020020", "002200", "020000", "000020",
                                      "002000", "031000", "031310", "010020", "030020", "030010", "004000", "040400",
                                      "010101", "050505", "020202", "010201", "020102", "131313", "040404"};

// What a named kind yields: built-in rows, or archive patterns.
struct KindYield {
    std::vector<int> builtIn, archive;
};
KindYield yieldOf(int kind) {
    switch (kind) {
        case 0: return {{0}, {}};
        case 1: return {{1, 2}, {}};
        case 2: return {{3}, {}};
        case 3: return {{4, 5, 6, 7, 8}, {}};
        case 4: return {{4, 5, 7}, {}};
        case 5: return {{11, 12, 13}, {}};
        case 6: return {{9, 10}, {}};
        case 7: return {{14, 15}, {}};
        case 8: return {{0, 1}, {}};
        case 9: return {{6, 7}, {}};
        case 10: return {{14}, {}};
        case 11: return {{}, {26, 29, 6, 7}};
        case 12: return {{}, {16, 17, 39}};
        case 13: return {{}, {20, 23, 4}};
        case 14: return {{}, {3, 18, 9, 31, 39}};
        case 15: return {{}, {11, 12, 13, 30, 31, 19}};
        case 16: return {{}, {21, 24, 27, 30, 31, 32}};
        case 17: return {{}, {10, 21, 22, 25, 30, 31, 32, 19}};
        // Kinds 18 to 24 each yield one row, in order: kind 18 gives row 16, "010101", and kind 24
        // gives row 22, "040404".
        default: return {{16 + (kind - 18)}, {}};
    }
}

// True for codes that a hero can simply run over: 4 is a floor with a bar above it, which does
// nothing unless asked for. Other letters count as not plain, which only costs an extra check in
// pair.
bool plain(char code) {
    return code == '0' || code == '4' || code == 'E' || !std::isalnum(static_cast<unsigned char>(code));
}

PickedPattern archivePattern(const PatternSet& set, int id) {
    // A table can give weight to a pattern that was never defined; this stops it before the index
    // is used.
    if (id < 0 || id >= static_cast<int>(set.platforms.size()))
        throw BundleError("course: platform pattern " + std::to_string(id) + " is picked but not defined");
    const PlatformSpec& p = set.platforms[static_cast<size_t>(id)];
    return {p.tiles, "platform pattern " + std::to_string(id) + " \"" + p.info + "\" (" + p.tiles + ")", id};
}

PickedPattern builtInPattern(int row) {
    return {kBuiltIn[row], "built-in pattern " + std::to_string(row) + " (" + kBuiltIn[row] + ")", -1};
}

// Keeps one verdict per combination of tiles, stage type and speed, so the same course met in
// several modules is simulated once. The caller makes the same requests twice, first while
// collecting and then to have failures thrown.
class Checker {
public:
    Checker() = default;

    void single(const PickedPattern& c, int stageType, double speed, const std::string& where) {
        // Tile code 1 of the other stage type may also lay a floor and a spike.
        std::vector<std::string> variants{c.tiles};
        if (stageType != 0)
            for (size_t i = 0; i < c.tiles.size(); ++i)
                if (c.tiles[i] == '1') {
                    // The count is taken before the loop adds to the list. Each 1 doubles it, so
                    // "010010" is checked as itself, "060010", "010060" and "060060".
                    const size_t n = variants.size();
                    for (size_t v = 0; v < n; ++v)
                        variants.push_back(variants[v].substr(0, i) + "6" + variants[v].substr(i + 1));
                }
        for (const std::string& tiles : variants) {
            const CourseVerdict v = verdict(tiles, stageType, speed);
            if (!v.passable)
                throw BundleError("course: " + c.name + " cannot be passed at speed " + fixed(speed, 3) + where +
                                  ": every try ends at tile " + std::to_string(v.tile) + " (x " + fixed(v.x, 0) +
                                  "), " + v.obstacle);
        }
    }

    void pair(const PickedPattern& a, const PickedPattern& b, int stageType, double speed, const std::string& where) {
        // When both sides of the join are plain, each row was already checked alone with floor
        // around it, so the pair adds nothing. Both rows must hold at least one tile.
        if (plain(a.tiles.back()) && plain(b.tiles.front())) return;
        const CourseVerdict v = verdict(a.tiles + b.tiles, stageType, speed);
        if (!v.passable) {
            const int n = static_cast<int>(a.tiles.size());
            // The verdict counts tiles from the start of the joined row. With a first row of 6, a
            // loss at tile 8 and x 830 is reported as tile 2 of the second, at x 830 - 624 = 206.
            const std::string place = v.tile >= n ? "tile " + std::to_string(v.tile - n) + " of the second"
                                                  : "tile " + std::to_string(v.tile) + " of the first";
            throw BundleError("course: " + a.name + " followed by " + b.name + " cannot be passed at speed " +
                              fixed(speed, 3) + where + ": every try ends at " + place + " (x " +
                              fixed(v.x - (v.tile >= n ? n * kGap : 0), 0) + "), " + v.obstacle);
        }
    }

    std::set<double> speeds;
    size_t checked() const { return memo_.size(); }

private:
    CourseVerdict verdict(const std::string& tiles, int stageType, double speed) {
        const std::string key = tiles + "/" + std::to_string(stageType) + "/" + fixed(speed, 4);
        auto it = memo_.find(key);
        if (it != memo_.end()) return it->second;
        speeds.insert(speed);
        if (collecting) {
            // The placeholder makes later requests for the same course return early, so each one
            // is queued once.
            memo_[key] = {};
            tasks_.push_back({tiles, stageType, speed, key});
            return {};
        }
        return memo_[key] = checkTiles(tiles, stageType, speed);
    }

public:
    // While collecting, every course asked for is noted and taken as passable;
    // `runCollected` then checks them all on a few threads.
    bool collecting = false;
    void runCollected() {
        // Workers take the next index from the shared counter and write only to their own slot in
        // results, so no lock is needed. memo_ is touched only after all threads have joined.
        std::atomic<size_t> nextTask{0};
        std::vector<CourseVerdict> results(tasks_.size());
        auto work = [&] {
            for (size_t i; (i = nextTask++) < tasks_.size();)
                results[i] = checkTiles(tasks_[i].tiles, tasks_[i].stageType, tasks_[i].speed);
        };
        // hardware_concurrency may return 0, which the clamp raises to 1. The calling thread works
        // too, so only n - 1 threads are started.
        const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        std::vector<std::thread> threads;
        for (unsigned t = 1; t < n; ++t) threads.emplace_back(work);
        work();
        for (std::thread& t : threads) t.join();
        for (size_t i = 0; i < tasks_.size(); ++i) memo_[tasks_[i].key] = results[i];
        tasks_.clear();
        collecting = false;
    }

private:
    struct Task {
        std::string tiles;
        int stageType;
        double speed;
        std::string key;
    };
    std::vector<Task> tasks_;
    std::map<std::string, CourseVerdict> memo_;
};

}  // namespace

HeroReach heroReach(double speed) {
    HeroReach r;
    r.speed = speed;
    const double dt = speed * kFrame;
    // A jump, stepped as the game steps it.
    Hero h;
    h.x = 0;
    h.pending = kJump;
    Course flat("", -1);
    End end;
    int frames = 0;
    // The test comes last because drop is still false before the first frame, when the jump is
    // only pending. The frame limit guards against a loop without end.
    do {
        frame(h, flat, dt, 0, &end);
        r.apex = std::max(r.apex, h.y);
        ++frames;
    } while (h.drop && frames < 10000);
    // Frames are counted in real time, while dt is game time: at speed 2 the half second of a jump
    // passes in about a quarter of a second.
    r.airTime = frames * kFrame;
    r.jumpLength = h.x;
    r.hookLow = kHookLow;
    r.hookReach = kHookReach;
    // Caught at the lowest height that holds, then thrown up after the hold.
    const double fall = (kHookThrow + std::sqrt(kHookThrow * kHookThrow + 2 * kGravity * kHookLow)) / kGravity;
    // The fall from 90 points with 500 upward takes (500 + 908.8) / 3200 = 0.44 seconds, so the
    // hook carries the hero about 340 * (0.3 + 0.44) = 252 points.
    r.hookCarry = kRunSpeed * (kHookHold + fall);
    r.slideHeight = kSlideHeight;
    r.obstacleHeight = kObstacleY;
    return r;
}

namespace {

// One search from a start `phase` (a fraction of a frame's run) before the row.
CourseVerdict search(const Course& course, double speed, double phase) {
    // A faster course packs more game time into each frame and so gives the player fewer chances
    // to press. The speed must be above 0, or no hero would move and the search would not end.
    const double dt = speed * kFrame;
    // Converts the allowance from real seconds to points: 0.025 * 340 = 8.5 at speed 1, and 17 at
    // speed 2.
    const double slack = kSlack * kRunSpeed * speed;
    Hero start;
    // At speed 1 a frame's run is 340 / 60 = 5.67 points, so the three starts lie 1.89 points
    // apart.
    start.x += phase * kRunSpeed * dt;
    // Breadth first: `now` holds the heroes alive after the same number of frames, and `next`
    // those one frame later. The search ends when one gets through or none is left, which must
    // happen as all of them keep moving forward.
    std::vector<Hero> now{start}, next;
    std::unordered_set<uint64_t> seen;
    End farthest;
    farthest.x = -1e9;
    const Action actions[] = {kWait, kPressJump, kPressSlide, kReleaseSlide};
    while (!now.empty()) {
        next.clear();
        seen.clear();
        for (const Hero& h : now) {
            for (Action a : actions) {
                Hero n = h;
                act(n, a);
                // A press that changes nothing is the same as waiting.
                if (a != kWait && n.pending == h.pending && n.reserve == h.reserve && n.hookY == h.hookY) continue;
                End end;
                if (!frame(n, course, dt, slack, &end)) {
                    // The loss that got farthest is the one reported, since it points to the
                    // obstacle that really stops the course.
                    if (end.x > farthest.x) farthest = end;
                    continue;
                }
                // One way through is enough; the default verdict stands for passable.
                if (n.x >= course.end) return {};
                // `seen` is emptied for each frame, so only heroes of the same frame are merged,
                // and the first to arrive stands for the rest.
                if (seen.insert(keyOf(n)).second) next.push_back(n);
            }
        }
        now.swap(next);
    }
    CourseVerdict v;
    v.passable = false;
    v.tile = farthest.tile;
    v.obstacle = farthest.what;
    v.x = farthest.x;
    return v;
}

}  // namespace

CourseVerdict checkTiles(const std::string& tiles, int stageType, double speed) {
    // Frames fall on the course where they may; a way through must not hang on
    // where they fall, so it is searched for from three starts a third of a
    // frame apart.
    const Course course(tiles, stageType);
    for (double phase : {0.0, 1.0 / 3, 2.0 / 3}) {
        // All three starts must succeed; the first one that fails gives the verdict.
        const CourseVerdict v = search(course, speed, phase);
        if (!v.passable) return v;
    }
    return {};
}

// Each text is an object holding an array under the table's own name. Modules are read before
// stages, because stage rows name modules by number and are checked against the rows already read.
CourseTables parseCourseTables(const std::string& moduleInfo, const std::string& stageData,
                               const std::string& rainbowSetting) {
    CourseTables t;
    auto rows = [](const std::string& text, const char* name) {
        SpecReader r(std::string(name) + ".txt");
        const pf::Dictionary* top = r.topObject(text);
        return std::make_pair(r, r.array(top->objectForKey(name), std::string("\"") + name + "\""));
    };
    auto number = [](SpecReader& r, const pf::Dictionary* row, const std::string& column) {
        // An absent column reads as 0, so a weight left out means not picked, while a missing game
        // speed or module count fails its range check.
        const pf::Object* o = row->objectForKey(column);
        return o ? r.numberValue(o, "\"" + column + "\"") : 0.0;
    };
    {
        auto [r, list] = rows(moduleInfo, "ModuleInfo");
        for (size_t i = 0; i < list->count(); ++i) {
            auto place = r.at("row " + std::to_string(i + 1));
            const pf::Dictionary* row = r.dict(list->objectAtIndex(i), "a row");
            ModuleRow m;
            // Modules are numbered by position from 1, not by a column, so inserting a row shifts
            // the numbers that the stages refer to.
            m.id = static_cast<int>(i + 1);
            m.speed = number(r, row, "GameSpeed");
            if (m.speed <= 0 || m.speed > 10) r.fail("\"GameSpeed\" must be above 0 and at most 10");
            m.theme = static_cast<int>(number(r, row, "moduleTheme"));
            // Column names are looked up exactly as spelled in kKindColumns; a changed spelling
            // would read as weight 0 and quietly leave that kind out.
            for (int k = 0; k < 25; ++k) m.kinds[static_cast<size_t>(k)] = number(r, row, kKindColumns[k]);
            for (int k = 0; k < 50; ++k)
                m.archive[static_cast<size_t>(k)] = static_cast<int>(number(r, row, "Pa_" + std::to_string(k)));
            t.modules.push_back(m);
        }
    }
    {
        auto [r, list] = rows(stageData, "StageData");
        for (size_t i = 0; i < list->count(); ++i) {
            auto place = r.at("row " + std::to_string(i + 1));
            const pf::Dictionary* row = r.dict(list->objectAtIndex(i), "a row");
            const int rowNumber = static_cast<int>(number(r, row, "stageNum"));
            // Only the last two digits tell the stage: rows 1, 101 and 201 are all stage 1 and get
            // type 0 below, while row 203 is stage 3 and gets type -1.
            const int stage = rowNumber % 100;
            // The game holds at most 50 modules a stage.
            const int count = static_cast<int>(number(r, row, "moduleCount"));
            if (count < 1 || count > 50) r.fail("\"moduleCount\" must be from 1 to 50");
            for (int k = 1; k <= count; ++k) {
                const std::string column = "module" + std::to_string(k);
                const int module = static_cast<int>(number(r, row, column));
                if (module < 1 || module > static_cast<int>(t.modules.size()))
                    r.fail("\"" + column + "\" names module " + std::to_string(module) + ", not a row of ModuleInfo");
                // The rainbow stage is made of the rows numbered 58 to 65.
                if (rowNumber >= kRainbowFirstRow && rowNumber <= kRainbowLastRow) t.rainbowModules.insert(module);
                // A module used both in stage 1 and elsewhere holds both types and is checked
                // under each; repeats are not added.
                std::vector<int>& types = t.stageTypes[module];
                const int type = stage == 1 ? 0 : -1;
                if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
            }
        }
    }
    if (!rainbowSetting.empty()) {
        auto [r, list] = rows(rainbowSetting, "Rainbow_Setting");
        if (list->count() > 0) {
            auto place = r.at("row 1");
            // Only the first row counts, and a negative or absent limit becomes 0, which
            // checkCourses treats as no extra speed.
            t.rainbowExtra = std::max(0.0, number(r, r.dict(list->objectAtIndex(0), "a row"), "Max_Speed"));
        }
    }
    return t;
}

// Lists what a module could pick, whatever the size of the weights: anything above 0 counts. A
// pattern may appear twice, through a named kind and through its own column, and Checker then
// answers from its memory.
std::vector<PickedPattern> modulePatterns(const ModuleRow& m, const PatternSet& set) {
    std::vector<PickedPattern> out;
    for (int k = 0; k < 25; ++k) {
        if (m.kinds[static_cast<size_t>(k)] <= 0) continue;
        const KindYield y = yieldOf(k);
        for (int b : y.builtIn) out.push_back(builtInPattern(b));
        for (int a : y.archive) out.push_back(archivePattern(set, a));
    }
    for (int k = 0; k < 50; ++k)
        if (m.archive[static_cast<size_t>(k)] > 0) out.push_back(archivePattern(set, k));
    return out;
}

void checkCourses(const PatternSet& set, const CourseTables* tables, std::ostream& log) {
    Checker check;
    // Speeds are checked in steps of 0.05, each module at the step at or above its own.
    auto step = [](double speed) { return std::ceil(speed * 20 - 1e-6) / 20; };
    auto visit = [&] {
        std::vector<bool> picked(set.platforms.size(), false);
        // Starts at 1 so that there is a speed to use for unpicked patterns when there are no
        // tables.
        double fastest = 1;
        if (tables) {
            for (const ModuleRow& m : tables->modules) {
                // A rainbow module runs anywhere from its own speed to that plus the extra limit.
                std::vector<double> speeds{step(m.speed)};
                // Only the two ends of the range are tried. A module at 1.02 with an extra 0.5 is
                // checked at 1.05 and at 1.55, both rounded up by step.
                if (tables->rainbowExtra > 0 && tables->rainbowModules.count(m.id))
                    speeds.push_back(step(m.speed + tables->rainbowExtra));
                fastest = std::max(fastest, speeds.back());
                const std::vector<PickedPattern> pool = modulePatterns(m, set);
                for (const PickedPattern& p : pool)
                    if (p.archive >= 0) picked[static_cast<size_t>(p.archive)] = true;
                auto found = tables->stageTypes.find(m.id);
                // A module that no stage uses is still checked, as type -1.
                const std::vector<int> types = found != tables->stageTypes.end() ? found->second : std::vector<int>{-1};
                const std::string where = " (module " + std::to_string(m.id) + ")";
                for (double speed : speeds)
                    for (int type : types) {
                        // Single patterns come before pairs, so one that cannot be passed by
                        // itself is reported alone and not as half of a pair. The pairs include
                        // each pattern followed by itself.
                        for (const PickedPattern& c : pool) check.single(c, type, speed, where);
                        for (const PickedPattern& a : pool)
                            for (const PickedPattern& b : pool) check.pair(a, b, type, speed, where);
                    }
            }
        }
        // Patterns no weight picks (reserved ones) at the slowest and the fastest speed.
        for (size_t id = 0; id < set.platforms.size(); ++id) {
            if (picked[id]) continue;
            const PickedPattern c = archivePattern(set, static_cast<int>(id));
            for (double speed : {1.0, fastest}) check.single(c, -1, speed, "");
        }
    };
    check.collecting = true;
    visit();
    check.runCollected();
    // Asks for the same courses in the same order, now answered from memory, so the failure
    // reported depends on table order and not on which thread finished first.
    visit();
    // With nothing checked the set is empty, and reading its first and last elements below would
    // be invalid.
    if (check.speeds.empty()) return;
    // The reach at the slowest and the fastest speed checked.
    for (double speed : {*check.speeds.begin(), *check.speeds.rbegin()}) {
        const HeroReach r = heroReach(speed);
        log << "course: speed " << fixed(speed, 3) << ": jump " << fixed(r.apex, 0) << " pt high, "
            << fixed(r.jumpLength, 0) << " pt long, " << fixed(r.airTime, 2) << " s in the air; hook within "
            << fixed(r.hookReach, 0) << " pt above " << fixed(r.hookLow, 0) << ", carries " << fixed(r.hookCarry, 0)
            << " pt\n";
        // With a single speed the first and last elements are the same, so one report is enough.
        if (check.speeds.size() == 1) break;
    }
    log << "course: " << check.checked() << " courses passable at " << check.speeds.size() << " speeds\n";
}

}  // namespace bundler
