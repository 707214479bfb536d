// A recorded call to one of an object's operations, made when a request is
// sent and performed when its reply comes: every argument is bound at once
// except the first, which receives the reply. The ad client keeps one in the
// request's contextInfo.
//
//   auto* call = CBInvocation::invocationWithTarget(this, [](pf::Object* self, pf::Dictionary* reply) {...});
//   call->setReply(reply); call->retainArguments(); call->invoke();
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class CBInvocation : public pf::Object {
public:
    PF_CLASS(CBInvocation)
    // The operation, called with the target and the reply (nullptr until set).
    using Operation = std::function<void(pf::Object* target, pf::Dictionary* reply)>;

    // A call that holds neither its target nor its object arguments until
    // retainArguments; the objects the operation uses besides the reply are
    // listed in `arguments`. A missing target or operation is a programming
    // error (std::invalid_argument).
    static CBInvocation* invocationWithTarget(pf::Object* target, Operation operation,
                                              std::initializer_list<pf::Object*> arguments = {});
    // The same, holding target and arguments from the start.
    static CBInvocation* retainedInvocationWithTarget(pf::Object* target, Operation operation,
                                                      std::initializer_list<pf::Object*> arguments = {});

    pf::Object* target() const { return target_; }
    pf::Dictionary* reply() const { return reply_.get(); }
    // Puts the reply in the first argument's place.
    void setReply(pf::Dictionary* reply) { reply_ = reply; }
    // From now on the call holds its target and its object arguments.
    void retainArguments();
    bool argumentsRetained() const { return retained_; }
    // Performs the operation on the target with the reply.
    void invoke();

private:
    static CBInvocation* make(pf::Object* target, Operation operation, std::initializer_list<pf::Object*> arguments,
                              bool retain);
    pf::Object* target_ = nullptr;  // held in held_ once retained
    Operation operation_;
    std::vector<pf::Object*> arguments_;
    std::vector<pf::Ref<pf::Object>> held_;
    pf::Ref<pf::Dictionary> reply_;
    bool retained_ = false;
};
