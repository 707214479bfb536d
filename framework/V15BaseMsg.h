// A message latch: a pending, a current and a previous message with one operand
// each. Posting is a no-op in this base, so the latch never receives a message.
#pragma once

#include <string>

#include "platform/foundation/Object.h"

class V15BaseMsg : public pf::Object {
public:
    PF_CLASS(V15BaseMsg)

    V15BaseMsg() { initMsg(); }

    // Messages -1, operands 0.
    void initMsg();
    // No message pending.
    bool isEmpty() const { return nextMsg_ == -1; }
    int getCurrentMsg() const { return currentMsg_; }
    int getBeforeMsg() const { return beforeMsg_; }
    int getNextMsg() const { return nextMsg_; }
    int getCurrentOp1() const { return currentOp_; }
    int getBefroeOp1() const { return beforeOp_; }
    int getNextOp1() const { return nextOp_; }
    // Posting does nothing here.
    virtual void setNextMsg(int msg, int op1) {}
    void addMsg(int msg, int op1) { setNextMsg(msg, op1); }
    void clearNextMsg() {
        nextMsg_ = -1;
        nextOp_ = 0;
    }
    // Shifts a pending message into current and answers true; false when none.
    bool update();
    std::string description() const override { return "Base Msg"; }

protected:
    int beforeMsg_ = -1, currentMsg_ = -1, nextMsg_ = -1;
    int beforeOp_ = 0, currentOp_ = 0, nextOp_ = 0;
};
