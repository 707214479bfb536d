/*
 * Describes one event in two forms: a binary record measured against a session start, and a keyed
 * archive that restores the same fields. The start time is stamped at initialisation. The end is
 * set from outside through its setter, and until then a timed event reports a duration of 0.
 */
#include "services/analytics/TallyEvent.h"

#include "services/analytics/TallyProtocolData.h"

bool TallyEvent::initWithName(pf::String* name, bool timed, pf::Dictionary* parameters) {
    setName(name);
    setTimed(timed);
    setParameters(parameters);
    started_ = pf::Date::now();
    automaticallyEnded_ = false;
    return true;
}

void TallyEvent::setName(pf::String* name) {
    // The event holds its own copy, so later changes to the caller's string don't reach it. A null
    // name stays null.
    name_ = pf::Ref<pf::String>::adopt(name ? static_cast<pf::String*>(name->copy()) : nullptr);
}

int32_t TallyEvent::startOffsetFromSessionStart(const pf::Date* sessionStart) const {
    // Narrowing through uint32_t keeps the low bits: 4294967301 ms becomes 5.
    return static_cast<int32_t>(static_cast<uint32_t>(TallyProtocolData::timeIntervalFrom(sessionStart, started_)));
}

int32_t TallyEvent::duration() const {
    if (!timed_ || !ended_) return 0;
    int64_t ms = TallyProtocolData::timeIntervalFrom(started_, ended_);
    // The sign is tested on the 64-bit value, before narrowing can change it.
    return ms < 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(ms));
}

pf::Data* TallyEvent::dataRelativeToSessionStart(const pf::Date* sessionStart) const {
    pf::Data* data = pf::Data::create();
    TallyProtocolData::appendString(name_.get(), *data);
    size_t count = parameters_ ? parameters_->count() : 0;
    // The count precedes the pairs, and null parameters write 0, so the two times still follow in
    // the same layout.
    TallyProtocolData::appendUshort(static_cast<unsigned>(count), *data);
    if (parameters_) {
        for (auto [key, value] : *parameters_) {
            TallyProtocolData::appendString(key->description(), *data);
            TallyProtocolData::appendString(value->description(), *data);
        }
    }
    TallyProtocolData::appendLong(startOffsetFromSessionStart(sessionStart), *data);
    TallyProtocolData::appendLong(duration(), *data);
    return data;
}

void TallyEvent::encodeWithCoder(pf::KeyedArchiver& coder) {
    coder.encodeObject(name_.get(), "name");
    coder.encodeObject(started_.get(), "started");
    coder.encodeObject(ended_.get(), "ended");
    coder.encodeBool(timed_, "timed");
    coder.encodeObject(parameters_.get(), "parameters");
    coder.encodeBool(automaticallyEnded_, "automaticallyEnded");
}

bool TallyEvent::initWithCoder(pf::KeyedUnarchiver& coder) {
    // These keys must match those in encodeWithCoder.
    setName(coder.decodeObjectOfClass<pf::String>("name"));
    setStarted(coder.decodeObjectOfClass<pf::Date>("started"));
    setEnded(coder.decodeObjectOfClass<pf::Date>("ended"));
    setTimed(coder.decodeBoolForKey("timed"));
    setParameters(coder.decodeObjectOfClass<pf::Dictionary>("parameters"));
    setAutomaticallyEnded(coder.decodeBoolForKey("automaticallyEnded"));
    return true;
}
