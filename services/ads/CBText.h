// The text of a value the ad client sends or signs: a string as it is, a
// number as its decimal text, anything else as its description.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace cbtext {

inline std::string of(const pf::Object* value) {
    if (!value) return {};
    if (auto* s = dynamic_cast<const pf::String*>(value)) return s->str();
    if (auto* n = dynamic_cast<const pf::Number*>(value)) return n->stringText();
    return value->description();
}

}  // namespace cbtext
