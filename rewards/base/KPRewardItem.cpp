/*
 * Fills a reward item from one dictionary of the service's reply, accepting flags as numbers or as
 * text.
 */
#include "rewards/base/KPRewardItem.h"

#include <string_view>

using namespace pf;

namespace {

bool flag(const Dictionary* dictionary, std::string_view key) {
    const Object* value = dictionary->objectForKey(key);
    if (auto* number = dynamic_cast<const Number*>(value)) return number->boolValue();
    if (auto* text = dynamic_cast<const String*>(value)) return text->boolValue();
    return false;
}

}  // namespace

bool KPRewardItem::initWithDictionary(const Dictionary* dictionary) {
    // A null dictionary leaves the fields as they were.
    if (!dictionary) return false;
    const Object* id = dictionary->objectForKey("id");
    // The description turns a numeric id into text as well. The null object is excluded so that
    // its description never becomes an identifier.
    identifier_ = id && !dynamic_cast<const Null*>(id) ? id->description() : std::string();
    completed_ = flag(dictionary, "completed");
    redeemed_ = flag(dictionary, "redeemed");
    return true;
}

std::string KPRewardItem::description() const {
    return std::string(className()) + ": identifier=" + identifier_ + " completed=" + (completed_ ? "YES" : "NO") +
           " redeemed=" + (redeemed_ ? "YES" : "NO");
}
