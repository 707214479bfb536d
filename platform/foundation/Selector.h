// Target-selector pairs: a member function of an Object subclass together with its
// name. Selectors compare by member pointer, so registries (scheduler timers,
// notification observers) can find and remove a given target's selector.
//
//   scheduler->scheduleSelector(schedule_selector(Hero::tick), hero, 0.1f, false);
//   (target->*sel.fn)(dt);
#pragma once

namespace pf {

class Object;

template <class Fn>
struct Selector {
    Fn fn = nullptr;
    const char* name = "";

    explicit operator bool() const { return fn != nullptr; }
    bool operator==(const Selector& o) const { return fn == o.fn; }
    bool operator!=(const Selector& o) const { return fn != o.fn; }
};

using SEL_SCHEDULE = Selector<void (Object::*)(float)>;             // update:(dt)
using SEL_CallFunc = Selector<void (Object::*)()>;                  // action
using SEL_CallFuncO = Selector<void (Object::*)(Object*)>;          // action:(sender)
using SEL_CallFuncOD = Selector<void (Object::*)(Object*, void*)>;  // action:(sender) data:(ptr)

}  // namespace pf

// Builds a selector of the given kind from a member function of any Object subclass.
#define PF_SELECTOR(Kind, Member) (::pf::Kind{static_cast<decltype(::pf::Kind::fn)>(&Member), #Member})
#define schedule_selector(Member) PF_SELECTOR(SEL_SCHEDULE, Member)
#define callfunc_selector(Member) PF_SELECTOR(SEL_CallFunc, Member)
#define callfuncO_selector(Member) PF_SELECTOR(SEL_CallFuncO, Member)
#define callfuncOD_selector(Member) PF_SELECTOR(SEL_CallFuncOD, Member)
