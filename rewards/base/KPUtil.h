// Selectors boxed as names.
#pragma once

#include <map>
#include <string>

#include "platform/foundation/Selector.h"
#include "platform/foundation/Value.h"

// Selectors carried as their names: a selector boxed once can be found again
// by its name.
class KPUtil : public pf::Object {
public:
    PF_CLASS(KPUtil)
    template <class Fn>
    static pf::String* valueForSelector(pf::Selector<Fn> selector) {
        if (!selector) return nullptr;
        registry<Fn>()[selector.name] = selector;
        return pf::String::create(selector.name);
    }
    // The empty selector for a name never boxed.
    template <class Fn>
    static pf::Selector<Fn> getSelectorFromValue(const pf::String* name) {
        if (!name) return {};
        auto& known = registry<Fn>();
        auto found = known.find(name->str());
        return found == known.end() ? pf::Selector<Fn>{} : found->second;
    }

private:
    template <class Fn>
    static std::map<std::string, pf::Selector<Fn>>& registry() {
        static std::map<std::string, pf::Selector<Fn>> known;
        return known;
    }
};
