// One logged analytics event: a name, optional parameters, when it was logged
// and, for a timed event, when it ended.
#pragma once

#include <cstdint>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"

class TallyEvent : public pf::Object, public pf::Coding {
public:
    PF_CLASS(TallyEvent)
    TallyEvent() = default;

    bool initWithName(pf::String* name, bool timed = false, pf::Dictionary* parameters = nullptr);

    pf::String* name() const { return name_.get(); }
    void setName(pf::String* name);
    pf::Date* started() const { return started_.get(); }
    void setStarted(pf::Date* date) { started_ = date; }
    pf::Date* ended() const { return ended_.get(); }
    void setEnded(pf::Date* date) { ended_ = date; }
    bool timed() const { return timed_; }
    void setTimed(bool timed) { timed_ = timed; }
    bool automaticallyEnded() const { return automaticallyEnded_; }
    void setAutomaticallyEnded(bool on) { automaticallyEnded_ = on; }
    pf::Dictionary* parameters() const { return parameters_.get(); }
    void setParameters(pf::Dictionary* parameters) { parameters_ = parameters; }

    // A timed event that has not ended.
    bool isUnterminated() const { return timed_ && !ended_; }
    // Milliseconds from the session start, kept to the low 32 bits.
    int32_t startOffsetFromSessionStart(const pf::Date* sessionStart) const;
    // Milliseconds from start to end of an ended timed event, else 0; an end
    // before the start (the clock went back) counts as 0.
    int32_t duration() const;
    // The event's binary record (autoreleased).
    pf::Data* dataRelativeToSessionStart(const pf::Date* sessionStart) const;

    void encodeWithCoder(pf::KeyedArchiver& coder) override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

private:
    pf::Ref<pf::String> name_;
    pf::Ref<pf::Date> started_;
    pf::Ref<pf::Date> ended_;
    bool timed_ = false;
    bool automaticallyEnded_ = false;
    pf::Ref<pf::Dictionary> parameters_;
};
