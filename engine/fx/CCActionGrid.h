// Grid actions: interval actions that give their target an effect grid at start
// and move its vertices or tiles in update(t). The grid outlives the action; a
// following CCStopGrid switches it off. CCReuseGrid makes the next grid action
// start from the mesh the previous one left.
//
// Amplitude: effects with an amplitude implement CCAmplitudeProtocol; the
// amplitude wrappers drive it over time and throw "IntervalAction (Amplitude):
// Abstract class needs implementation" around an action without one.
#pragma once

#include "engine/core/actions/CCActionInstant.h"
#include "engine/core/actions/CCActionInterval.h"
#include "engine/fx/CCGrid.h"

class CCAmplitudeProtocol {
public:
    virtual ~CCAmplitudeProtocol() = default;
    virtual float getAmplitudeRate() const = 0;
    virtual void setAmplitudeRate(float rate) = 0;
};

// The amplitude and its rate, for the effects that have one.
class CCAmplitudeHolder : public CCAmplitudeProtocol {
public:
    explicit CCAmplitudeHolder(float amplitude) : amplitude_(amplitude) {}
    float amplitude() const { return amplitude_; }
    void setAmplitude(float a) { amplitude_ = a; }
    float getAmplitudeRate() const override { return amplitudeRate_; }
    void setAmplitudeRate(float r) override { amplitudeRate_ = r; }

protected:
    float amplitude_;
    float amplitudeRate_ = 1.0f;
};

// Sets the tag of a fresh copy and answers it.
template <class T>
T* ccfxTagged(T* copy, int32_t tag) {
    copy->setTag(tag);
    return copy;
}

class CCGridAction : public CCActionInterval {
public:
    PF_CLASS(CCGridAction)
    CCGridAction(ccGridSize size, float duration);
    static CCGridAction* actionWithSize(ccGridSize size, float duration);

    pf::Object* copy() const override;
    // Installs a fresh grid from grid(), or reuses the node's grid when a reuse
    // is pending (throws "GridBase: Cannot reuse grid" when it does not fit).
    void startWithTarget(CCNode* target) override;
    // CCReverseTime around this action.
    CCActionInterval* reverse() const override;
    // Moves nothing: the bare grid shows the picture undeformed.
    void update(float) override {}
    // The grid this action draws through (autoreleased). Abstract here.
    virtual CCEffectGrid* grid() const;
    // Whether `grid` is of the kind this action makes.
    virtual bool isGridOfMyKind(const CCEffectGrid* grid) const { return false; }

    ccGridSize gridSize() const { return gridSize_; }
    void setGridSize(ccGridSize size) { gridSize_ = size; }

protected:
    ccGridSize gridSize_;
};

class CCGrid3DAction : public CCGridAction {
public:
    PF_CLASS(CCGrid3DAction)
    using CCGridAction::CCGridAction;
    static CCGrid3DAction* actionWithSize(ccGridSize size, float duration);
    pf::Object* copy() const override;
    CCEffectGrid* grid() const override;
    bool isGridOfMyKind(const CCEffectGrid* grid) const override;

    // Through the target's grid; zero vertices and no write without one.
    ccVertex3F vertex(ccGridSize pos) const;
    ccVertex3F originalVertex(ccGridSize pos) const;
    void setVertex(ccGridSize pos, ccVertex3F v);

protected:
    CCGrid3D* targetGrid() const;
};

class CCTiledGrid3DAction : public CCGridAction {
public:
    PF_CLASS(CCTiledGrid3DAction)
    using CCGridAction::CCGridAction;
    static CCTiledGrid3DAction* actionWithSize(ccGridSize size, float duration);
    pf::Object* copy() const override;
    CCEffectGrid* grid() const override;
    bool isGridOfMyKind(const CCEffectGrid* grid) const override;

    ccQuad3 tile(ccGridSize pos) const;
    ccQuad3 originalTile(ccGridSize pos) const;
    void setTile(ccGridSize pos, const ccQuad3& q);

protected:
    CCTiledGrid3D* targetGrid() const;
};

// The three amplitude wrappers share this base: the wrapped action runs on the
// same target and gets rate(t) as its amplitude rate before each update.
class CCAmplitudeAction : public CCActionInterval {
public:
    PF_CLASS(CCAmplitudeAction)
    CCAmplitudeAction(CCActionInterval* action, float duration);
    ~CCAmplitudeAction() override;

    float rate() const { return rate_; }
    void setRate(float rate) { rate_ = rate; }
    CCActionInterval* inner() const { return other_; }

    void startWithTarget(CCNode* target) override;
    void stop() override;
    void update(float t) override;

protected:
    virtual float amplitudeAt(float t) const = 0;
    float rate_ = 1.0f;
    pf::Ref<CCActionInterval> other_;
};

#define CCFX_AMPLITUDE_WRAPPER(Name)                                             \
    class Name : public CCAmplitudeAction {                                      \
    public:                                                                      \
        PF_CLASS(Name)                                                           \
        using CCAmplitudeAction::CCAmplitudeAction;                              \
        static Name* actionWithAction(CCActionInterval* action, float duration); \
        pf::Object* copy() const override;                                       \
        CCActionInterval* reverse() const override;                              \
                                                                                 \
    protected:                                                                   \
        float amplitudeAt(float t) const override;                               \
    };

// Rises to 1 at the middle and falls back: (1 - |2t - 1|)^rate.
CCFX_AMPLITUDE_WRAPPER(CCAccelDeccelAmplitude)
// t^rate.
CCFX_AMPLITUDE_WRAPPER(CCAccelAmplitude)
// (1 - t)^rate.
CCFX_AMPLITUDE_WRAPPER(CCDeccelAmplitude)
#undef CCFX_AMPLITUDE_WRAPPER

// Switches the target's grid off (it stays attached).
class CCStopGrid : public CCActionInstant {
public:
    PF_CLASS(CCStopGrid)
    static CCStopGrid* action();
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;
};

// Adds reuses to the target's active grid.
class CCReuseGrid : public CCActionInstant {
public:
    PF_CLASS(CCReuseGrid)
    explicit CCReuseGrid(int32_t times) : t_(times) {}
    static CCReuseGrid* actionWithTimes(int32_t times);
    pf::Object* copy() const override;
    void startWithTarget(CCNode* target) override;

private:
    int32_t t_;
};

// The effect grid of a node, or nullptr.
CCEffectGrid* ccfxGridOf(const CCNode* node);
