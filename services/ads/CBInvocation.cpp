/*
 * Records an operation with its target and performs it later with whatever reply has been set.
 * Both factories go through make and differ only in whether the objects are held at once. Until
 * retainArguments runs, the target and arguments are plain pointers that the caller must keep
 * alive.
 */
#include "services/ads/CBInvocation.h"

#include <stdexcept>

CBInvocation* CBInvocation::make(pf::Object* target, Operation operation, std::initializer_list<pf::Object*> arguments,
                                 bool retain) {
    if (!target || !operation)
        throw std::invalid_argument(std::string("CBInvocation method ") +
                                    (retain ? "retainedInvocationWithTarget" : "invocationWithTarget") +
                                    " requires target that isn't nil and an operation to record");
    auto* call = pf::autoreleaseNew(new CBInvocation());
    call->target_ = target;
    call->operation_ = std::move(operation);
    // Null arguments are dropped, so the list may be shorter than the one passed in.
    for (pf::Object* a : arguments)
        if (a) call->arguments_.push_back(a);
    if (retain) call->retainArguments();
    return call;
}

CBInvocation* CBInvocation::invocationWithTarget(pf::Object* target, Operation operation,
                                                 std::initializer_list<pf::Object*> arguments) {
    return make(target, std::move(operation), arguments, false);
}

CBInvocation* CBInvocation::retainedInvocationWithTarget(pf::Object* target, Operation operation,
                                                         std::initializer_list<pf::Object*> arguments) {
    return make(target, std::move(operation), arguments, true);
}

void CBInvocation::retainArguments() {
    // A second call would otherwise add the same references to held_ again.
    if (retained_) return;
    retained_ = true;
    held_.emplace_back(target_);
    for (pf::Object* a : arguments_) held_.emplace_back(a);
}

void CBInvocation::invoke() {
    // The operation may release the last outside reference to this call while it is still running.
    pf::Ref<CBInvocation> keep(this);
    if (operation_) operation_(target_, reply_.get());
}
