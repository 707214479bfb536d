/*
 * Shifts a message and its operand one slot per update, from pending to current to previous, with
 * -1 marking an empty slot.
 */
#include "framework/V15BaseMsg.h"

void V15BaseMsg::initMsg() {
    beforeMsg_ = currentMsg_ = nextMsg_ = -1;
    beforeOp_ = currentOp_ = nextOp_ = 0;
}

bool V15BaseMsg::update() {
    if (nextMsg_ == -1) return false;
    beforeMsg_ = currentMsg_;
    currentMsg_ = nextMsg_;
    nextMsg_ = -1;
    beforeOp_ = currentOp_;
    currentOp_ = nextOp_;
    nextOp_ = 0;
    return true;
}
