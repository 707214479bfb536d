/*
 * Moves one float property of an audio target from a start to an end value as the time fraction t
 * goes from 0 to 1. modify gets the value for t from the interpolator and passes it to a subclass
 * hook that sets it on the target. The subclasses differ in target type, property and way of
 * stopping.
 */
#include "audio/engine/CDPropertyModifier.h"

#include "audio/engine/CDAudioManager.h"
#include "audio/engine/CDSoundEngine.h"
#include "audio/engine/CDSoundSource.h"

#include <cmath>

float CDFloatInterpolator::interpolate(float t) const {
    // Returns the exact end, which the exponential curves miss: at t = 1 the rising one would
    // reach only 0.999 of the span.
    if (t >= 1.0f) return end_;
    const float s = start_;
    const float e = end_;
    switch (interpolationType_) {
        case kLinear: return (e - s) * t + s;
        case kSCurve: {
            // Smooth at both ends: t = 0.25 gives 0.0625 * 2.5 = 0.15625, so a move from 0 to 1 is
            // still below the linear 0.25.
            const float f = static_cast<float>(double(t) * double(t) * (3.0 - 2.0 * double(t)));
            return f * (e - s) + s;
        }
        case kExponential:
            if (e > s) {
                // At t = 0 the formula would give 2^-10 - 0.001, slightly below the start value.
                if (t == 0.0f) return s;
                return (e - s) * (std::pow(2.0f, 10.0f * (t - 1.0f)) - 0.001f) + s;
            }
            // Falls fast at first: from 1 to 0, t = 0.5 gives 0.03125. Equal start and end values
            // also come here and yield the start.
            return (e - s) * (1.0f - std::pow(2.0f, -10.0f * t)) + s;
        default: return 0.0f;
    }
}

CDPropertyModifier::CDPropertyModifier(pf::Object* target, int interpolationType, float startVal, float endVal)
    : interpolator_(pf::make<CDFloatInterpolator>(interpolationType, startVal, endVal)),
      startValue_(startVal),
      endValue_(endVal),
      target_(target) {}

void CDPropertyModifier::modify(float t) {
    if (t < 1.0f) {
        _setTargetProperty(interpolator_->interpolate(t));
        return;
    }
    // The end value is set before the optional stop, so the target is left holding it.
    _setTargetProperty(endValue_);
    if (stopTargetWhenComplete_) _stopTarget();
}

void CDPropertyModifier::setStartValue(float value) {
    // The value is kept here and in the interpolator, and both must change together.
    startValue_ = value;
    interpolator_->setStart(value);
}

void CDPropertyModifier::setEndValue(float value) {
    endValue_ = value;
    interpolator_->setEnd(value);
}

void CDLongAudioSourceFader::_setTargetProperty(float value) {
    // A muted source only stores the volume, so a fade continues silently.
    if (auto* t = targetAs<CDLongAudioSource>()) t->setVolume(value);
}
float CDLongAudioSourceFader::_getTargetProperty() {
    auto* t = targetAs<CDLongAudioSource>();
    return t ? t->volume() : 0.0f;
}
void CDLongAudioSourceFader::_stopTarget() {
    if (auto* t = targetAs<CDLongAudioSource>()) t->pause();
}

void CDSoundSourceFader::_setTargetProperty(float value) {
    if (auto* t = targetAs<CDSoundSource>()) t->setGain(value);
}
float CDSoundSourceFader::_getTargetProperty() {
    auto* t = targetAs<CDSoundSource>();
    return t ? t->gain() : 0.0f;
}
void CDSoundSourceFader::_stopTarget() {
    if (auto* t = targetAs<CDSoundSource>()) t->stop();
}

void CDSoundSourcePanner::_setTargetProperty(float value) {
    if (auto* t = targetAs<CDSoundSource>()) t->setPan(value);
}
float CDSoundSourcePanner::_getTargetProperty() {
    auto* t = targetAs<CDSoundSource>();
    return t ? t->pan() : 0.0f;
}
void CDSoundSourcePanner::_stopTarget() {
    if (auto* t = targetAs<CDSoundSource>()) t->stop();
}

void CDSoundSourcePitchBender::_setTargetProperty(float value) {
    if (auto* t = targetAs<CDSoundSource>()) t->setPitch(value);
}
float CDSoundSourcePitchBender::_getTargetProperty() {
    auto* t = targetAs<CDSoundSource>();
    return t ? t->pitch() : 0.0f;
}
void CDSoundSourcePitchBender::_stopTarget() {
    if (auto* t = targetAs<CDSoundSource>()) t->stop();
}

void CDSoundEngineFader::_setTargetProperty(float value) {
    if (auto* t = targetAs<CDSoundEngine>()) t->setMasterGain(value);
}
float CDSoundEngineFader::_getTargetProperty() {
    auto* t = targetAs<CDSoundEngine>();
    return t ? t->masterGain() : 0.0f;
}
void CDSoundEngineFader::_stopTarget() {
    if (auto* t = targetAs<CDSoundEngine>()) t->stopAllSounds();
}
