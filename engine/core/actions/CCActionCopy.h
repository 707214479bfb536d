// What the actions' copy() share: tagging a fresh copy and owning a copy of a part.
#pragma once

#include <cstdint>

#include "engine/core/actions/CCAction.h"
#include "platform/foundation/Object.h"

// Sets the tag of a fresh copy.
template <class T>
T* tagged(T* copy, int32_t tag) {
    copy->setTag(tag);
    return copy;
}

// A copy of a part, owned by the Ref (null stays null).
template <class A>
pf::Ref<A> copyOf(const A* action) {
    return action ? pf::Ref<A>::adopt(static_cast<A*>(static_cast<CCAction*>(action->copy()))) : nullptr;
}

template <class A>
pf::Ref<A> copyOf(const pf::Ref<A>& action) {
    return copyOf(action.get());
}
