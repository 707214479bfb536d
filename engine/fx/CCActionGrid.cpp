/*
 * Attaches effect grids to nodes and deforms them over time. A grid action's startWithTarget()
 * takes a grid from the virtual grid() and puts it on the node; the vertex and tile accessors then
 * find it through the target on each call. Amplitude wrappers hold an inner action, set its
 * amplitude rate and pass updates on to it. The stop and reuse actions only change the state of
 * the node's current grid, and a reuse count left there is read when the next grid action starts.
 */
#include "engine/fx/CCActionGrid.h"

#include <cmath>

#include "engine/core/base/ccMacros.h"
#include "engine/core/nodes/CCNode.h"

CCEffectGrid* ccfxGridOf(const CCNode* node) { return node ? dynamic_cast<CCEffectGrid*>(node->grid()) : nullptr; }

// ---------------------------------------------------------------- grid action

CCGridAction::CCGridAction(ccGridSize size, float duration) : CCActionInterval(duration), gridSize_(size) {}

CCGridAction* CCGridAction::actionWithSize(ccGridSize size, float duration) {
    return pf::autoreleased<CCGridAction>(size, duration);
}

// The caller owns the result, which is not autoreleased. The tag is set separately because the
// constructor does not take it.
pf::Object* CCGridAction::copy() const { return ccfxTagged(new CCGridAction(gridSize_, duration_), tag_); }

CCEffectGrid* CCGridAction::grid() const { ccfxRaise("GridBase", "Abstract class needs implementation"); }

void CCGridAction::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    // Made before the reuse check; when the node's grid is reused, this autoreleased one is never
    // attached.
    CCEffectGrid* newGrid = grid();
    CCGridBase* targetGrid = target->grid();
    if (targetGrid) {
        CCEffectGrid* effect = dynamic_cast<CCEffectGrid*>(targetGrid);
        // A pending reuse needs an active grid of the same size and kind. After a 10 by 10
        // CCGrid3D with one reuse, a 10 by 10 vertex action continues on its mesh, while a 12 by
        // 10 or a tiled action throws.
        if (effect && effect->reuseGrid() > 0) {
            if (effect->active() && effect->gridSize() == gridSize_ && isGridOfMyKind(effect)) {
                effect->reuse();
                return;
            }
            ccfxRaise("GridBase", "Cannot reuse grid");
        }
        // Comes before the null check below, so when no new grid can be made the node keeps its
        // old one, switched off.
        if (targetGrid->active()) targetGrid->setActive(false);
    }
    if (!newGrid) {
        // No window to size a grid by, or no memory for its texture: the effect moves nothing.
        ccLog("GridBase: no grid could be made");
        return;
    }
    target->setGrid(newGrid);
    newGrid->setActive(true);
}

CCActionInterval* CCGridAction::reverse() const {
    return CCReverseTime::actionWithAction(const_cast<CCGridAction*>(this));
}

// ------------------------------------------------------------- 3D grid action

CCGrid3DAction* CCGrid3DAction::actionWithSize(ccGridSize size, float duration) {
    return pf::autoreleased<CCGrid3DAction>(size, duration);
}

pf::Object* CCGrid3DAction::copy() const { return ccfxTagged(new CCGrid3DAction(gridSize_, duration_), tag_); }

CCEffectGrid* CCGrid3DAction::grid() const { return CCGrid3D::gridWithSize(gridSize_); }

bool CCGrid3DAction::isGridOfMyKind(const CCEffectGrid* grid) const {
    return dynamic_cast<const CCGrid3D*>(grid) != nullptr;
}

// Looked up on each call, not cached, because another action may replace the node's grid. If a
// tiled grid has taken its place this gives nullptr.
CCGrid3D* CCGrid3DAction::targetGrid() const { return dynamic_cast<CCGrid3D*>(target_ ? target_->grid() : nullptr); }

ccVertex3F CCGrid3DAction::vertex(ccGridSize pos) const {
    CCGrid3D* g = targetGrid();
    return g ? g->vertex(pos) : ccVertex3F{};
}

ccVertex3F CCGrid3DAction::originalVertex(ccGridSize pos) const {
    CCGrid3D* g = targetGrid();
    return g ? g->originalVertex(pos) : ccVertex3F{};
}

void CCGrid3DAction::setVertex(ccGridSize pos, ccVertex3F v) {
    if (CCGrid3D* g = targetGrid()) g->setVertex(pos, v);
}

// ---------------------------------------------------------- tiled grid action

CCTiledGrid3DAction* CCTiledGrid3DAction::actionWithSize(ccGridSize size, float duration) {
    return pf::autoreleased<CCTiledGrid3DAction>(size, duration);
}

pf::Object* CCTiledGrid3DAction::copy() const {
    return ccfxTagged(new CCTiledGrid3DAction(gridSize_, duration_), tag_);
}

CCEffectGrid* CCTiledGrid3DAction::grid() const { return CCTiledGrid3D::gridWithSize(gridSize_); }

bool CCTiledGrid3DAction::isGridOfMyKind(const CCEffectGrid* grid) const {
    return dynamic_cast<const CCTiledGrid3D*>(grid) != nullptr;
}

CCTiledGrid3D* CCTiledGrid3DAction::targetGrid() const {
    return dynamic_cast<CCTiledGrid3D*>(target_ ? target_->grid() : nullptr);
}

// Gives a quad of zeros when the target has no tiled grid; setTile() then writes nothing.
ccQuad3 CCTiledGrid3DAction::tile(ccGridSize pos) const {
    CCTiledGrid3D* g = targetGrid();
    return g ? g->tile(pos) : ccQuad3{};
}

ccQuad3 CCTiledGrid3DAction::originalTile(ccGridSize pos) const {
    CCTiledGrid3D* g = targetGrid();
    return g ? g->originalTile(pos) : ccQuad3{};
}

void CCTiledGrid3DAction::setTile(ccGridSize pos, const ccQuad3& q) {
    if (CCTiledGrid3D* g = targetGrid()) g->setTile(pos, q);
}

// ---------------------------------------------------------- amplitude wrappers

CCAmplitudeAction::CCAmplitudeAction(CCActionInterval* action, float duration) : CCActionInterval(duration) {
    // adopt() takes over the hold that holdPart() returns, without adding another.
    other_ = pf::Ref<CCActionInterval>::adopt(static_cast<CCActionInterval*>(holdPart(action)));
}

// detach() empties the reference first, so dropPart() ends the hold that holdPart() began and the
// Ref destructor has nothing left to release.
CCAmplitudeAction::~CCAmplitudeAction() { dropPart(other_.detach()); }

void CCAmplitudeAction::startWithTarget(CCNode* target) {
    CCActionInterval::startWithTarget(target);
    if (other_) other_->startWithTarget(target);
}

void CCAmplitudeAction::stop() {
    if (other_) other_->stop();
    CCActionInterval::stop();
}

void CCAmplitudeAction::update(float t) {
    if (!other_) return;
    // Checked at each update, so wrapping an action without an amplitude throws on the first
    // update and not at creation.
    auto* amplitude = dynamic_cast<CCAmplitudeProtocol*>(other_.get());
    if (!amplitude) ccfxRaise("IntervalAction (Amplitude)", "Abstract class needs implementation");
    // Set before the inner update so that the same step already uses the new rate. The inner
    // action then gets t unscaled, so the wrapper's duration sets the pace.
    amplitude->setAmplitudeRate(amplitudeAt(t));
    other_->update(t);
}

// In copy(), the inner action is copied too, so the two wrappers do not share running state;
// adopt() takes the owned result, and the local reference drops it once the new wrapper has its
// own hold. In reverse(), the result is nullptr when there is no inner action or its reverse is
// not an interval action.
#define CCFX_AMPLITUDE_WRAPPER_IMPL(Name)                                                     \
    Name* Name::actionWithAction(CCActionInterval* action, float duration) {                  \
        return pf::autoreleased<Name>(action, duration);                                      \
    }                                                                                         \
    pf::Object* Name::copy() const {                                                          \
        pf::Ref<CCActionInterval> inner =                                                     \
            pf::Ref<CCActionInterval>::adopt(static_cast<CCActionInterval*>(other_->copy())); \
        Name* c = ccfxTagged(new Name(inner, duration_), tag_);                               \
        c->rate_ = rate_;                                                                     \
        return c;                                                                             \
    }                                                                                         \
    CCActionInterval* Name::reverse() const {                                                 \
        auto* inner = other_ ? dynamic_cast<CCActionInterval*>(other_->reverse()) : nullptr;  \
        return inner ? Name::actionWithAction(inner, duration_) : nullptr;                    \
    }

CCFX_AMPLITUDE_WRAPPER_IMPL(CCAccelDeccelAmplitude)
CCFX_AMPLITUDE_WRAPPER_IMPL(CCAccelAmplitude)
CCFX_AMPLITUDE_WRAPPER_IMPL(CCDeccelAmplitude)
#undef CCFX_AMPLITUDE_WRAPPER_IMPL

float CCAccelDeccelAmplitude::amplitudeAt(float t) const {
    // Folds the second half back onto the first: t = 0.25 gives 0.5, and t = 0.75 gives 1.5, then
    // 1 - 0.5 = 0.5. With a rate of 2 both yield 0.25.
    float f = t * 2;
    if (f > 1) f = 1 - (f - 1);
    return powf(f, rate_);
}

float CCAccelAmplitude::amplitudeAt(float t) const { return powf(t, rate_); }

// Falls from 1 to 0; with a rate of 2, t = 0.25 gives 0.75 squared, 0.5625.
float CCDeccelAmplitude::amplitudeAt(float t) const { return powf(1 - t, rate_); }

// ----------------------------------------------------------- stop and reuse

CCStopGrid* CCStopGrid::action() { return pf::autoreleased<CCStopGrid>(); }

pf::Object* CCStopGrid::copy() const { return ccfxTagged(new CCStopGrid(), tag_); }

// Works through CCGridBase, so it also switches off grids that are not effect grids.
void CCStopGrid::startWithTarget(CCNode* target) {
    CCActionInstant::startWithTarget(target);
    CCGridBase* grid = target ? target->grid() : nullptr;
    if (grid && grid->active()) grid->setActive(false);
}

CCReuseGrid* CCReuseGrid::actionWithTimes(int32_t times) { return pf::autoreleased<CCReuseGrid>(times); }

pf::Object* CCReuseGrid::copy() const { return ccfxTagged(new CCReuseGrid(t_), tag_); }

// Adds to the pending count: one reuse left plus two more makes three. An inactive grid is
// skipped, so after a CCStopGrid this changes nothing and the next grid action installs a fresh
// grid.
void CCReuseGrid::startWithTarget(CCNode* target) {
    CCActionInstant::startWithTarget(target);
    CCEffectGrid* grid = ccfxGridOf(target);
    if (grid && grid->active()) grid->setReuseGrid(grid->reuseGrid() + t_);
}
