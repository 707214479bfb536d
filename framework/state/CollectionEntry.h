// A collection entry: the array kept under "collection%02d" (the item number) in
// the game state's collection. Elements: 0 item number, 1 owned, 2 new mark,
// 3 picture frame name, 4 stage (0 = any stage), 5 tier, 6 title, 7 description.
// The readers answer 0 / false for a missing or mistyped element.
#pragma once

#include <string>

#include "platform/foundation/Format.h"
#include "platform/foundation/Value.h"

namespace CollectionEntry {

enum Element : size_t { kNumber = 0, kOwned = 1, kNew = 2, kFrame = 3, kStage = 4, kTier = 5, kTitle = 6, kText = 7 };

inline pf::Number* numberAt(const pf::Object* entry, size_t element) {
    auto* a = dynamic_cast<const pf::Array*>(entry);
    return a && element < a->count() ? pf::cast<pf::Number>(a->objectAtIndex(element)) : nullptr;
}
inline int intAt(const pf::Object* entry, size_t element) {
    pf::Number* n = numberAt(entry, element);
    return n ? n->intValue() : 0;
}
inline bool boolAt(const pf::Object* entry, size_t element) {
    pf::Number* n = numberAt(entry, element);
    return n && n->boolValue();
}
inline void setBoolAt(pf::Object* entry, size_t element, bool value) {
    auto* a = pf::cast<pf::Array>(entry);
    if (a && element < a->count()) a->replaceObjectAtIndex(element, pf::Number::numberWithBool(value));
}
// Numbers in 0-2 and 4-5 and a frame name in 3.
inline bool isWellFormed(const pf::Object* entry) {
    auto* a = dynamic_cast<const pf::Array*>(entry);
    if (!a || a->count() < 6) return false;
    for (size_t i : {kNumber, kOwned, kNew, kStage, kTier})
        if (!numberAt(entry, i)) return false;
    return pf::cast<pf::String>(a->objectAtIndex(kFrame)) != nullptr;
}
inline std::string key(int item) { return pf::format("collection%02d", item); }

}  // namespace CollectionEntry
