// Property modifiers: move one float property of an audio object from a start
// to an end value along a curve, driven by the caller with the elapsed
// fraction of the change (0 to 1).
#pragma once

#include "platform/foundation/Object.h"

class CDFloatInterpolator : public pf::Object {
public:
    PF_CLASS(CDFloatInterpolator)
    enum InterpolationType { kLinear = 0, kSCurve = 1, kExponential = 2 };

    CDFloatInterpolator(int type, float startVal, float endVal)
        : start_(startVal), end_(endVal), interpolationType_(type) {}

    // The end value from t = 1 on; 0 for an unknown type.
    float interpolate(float t) const;

    float start() const { return start_; }
    void setStart(float start) { start_ = start; }
    float end() const { return end_; }
    void setEnd(float end) { end_ = end; }
    int interpolationType() const { return interpolationType_; }
    void setInterpolationType(int type) { interpolationType_ = type; }

private:
    float start_;
    float end_;
    int interpolationType_;
};

// The base class accepts any target and changes nothing (its property reads 0).
class CDPropertyModifier : public pf::Object {
public:
    PF_CLASS(CDPropertyModifier)
    // The target is retained.
    CDPropertyModifier(pf::Object* target, int interpolationType, float startVal, float endVal);

    // t < 1 sets the property from the curve; t >= 1 sets the end value and,
    // with stopTargetWhenComplete, stops the target.
    void modify(float t);

    float startValue() const { return startValue_; }
    void setStartValue(float value);
    float endValue() const { return endValue_; }
    void setEndValue(float value);
    int interpolationType() const { return interpolator_->interpolationType(); }
    void setInterpolationType(int type) { interpolator_->setInterpolationType(type); }
    bool stopTargetWhenComplete() const { return stopTargetWhenComplete_; }
    void setStopTargetWhenComplete(bool stop) { stopTargetWhenComplete_ = stop; }
    pf::Object* target() const { return target_.get(); }

    virtual void _setTargetProperty(float value) {}
    virtual float _getTargetProperty() { return 0.0f; }
    virtual void _stopTarget() {}
    // The name of the class of target the modifier is meant for.
    virtual const char* _allowableType() const { return "Object"; }

protected:
    template <class T>
    T* targetAs() const {
        return dynamic_cast<T*>(target_.get());
    }

private:
    pf::Ref<CDFloatInterpolator> interpolator_;
    float startValue_;
    float endValue_;
    pf::Ref<pf::Object> target_;
    bool stopTargetWhenComplete_ = false;
};

// Volume of a CDLongAudioSource; stopping pauses it.
class CDLongAudioSourceFader : public CDPropertyModifier {
public:
    PF_CLASS(CDLongAudioSourceFader)
    using CDPropertyModifier::CDPropertyModifier;
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const char* _allowableType() const override { return "CDLongAudioSource"; }
};

// Gain of a CDSoundSource; stopping stops it.
class CDSoundSourceFader : public CDPropertyModifier {
public:
    PF_CLASS(CDSoundSourceFader)
    using CDPropertyModifier::CDPropertyModifier;
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const char* _allowableType() const override { return "CDSoundSource"; }
};

// Pan of a CDSoundSource; stopping stops it.
class CDSoundSourcePanner : public CDPropertyModifier {
public:
    PF_CLASS(CDSoundSourcePanner)
    using CDPropertyModifier::CDPropertyModifier;
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const char* _allowableType() const override { return "CDSoundSource"; }
};

// Pitch of a CDSoundSource; stopping stops it.
class CDSoundSourcePitchBender : public CDPropertyModifier {
public:
    PF_CLASS(CDSoundSourcePitchBender)
    using CDPropertyModifier::CDPropertyModifier;
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const char* _allowableType() const override { return "CDSoundSource"; }
};

// Master gain of a CDSoundEngine; stopping stops all its sounds.
class CDSoundEngineFader : public CDPropertyModifier {
public:
    PF_CLASS(CDSoundEngineFader)
    using CDPropertyModifier::CDPropertyModifier;
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    const char* _allowableType() const override { return "CDSoundEngine"; }
};
