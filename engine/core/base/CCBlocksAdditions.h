// A block as the target of a target-selector pair: menu items made with a block
// store one of these as their target and ccCallbackBlockWithSender as selector.
#pragma once

#include <functional>
#include <utility>

#include "platform/foundation/Object.h"

class CCBlock : public pf::Object {
public:
    PF_CLASS(CCBlock)

    using Callback = std::function<void()>;
    using SenderCallback = std::function<void(pf::Object* sender)>;

    explicit CCBlock(Callback block)
        : block_([b = std::move(block)](pf::Object*) {
              if (b) b();
          }) {}
    explicit CCBlock(SenderCallback block) : block_(std::move(block)) {}

    // Autoreleased wrappers of a copy of the block.
    static CCBlock* blockWithCallback(Callback block) { return pf::autoreleased<CCBlock>(std::move(block)); }
    static CCBlock* blockWithSenderCallback(SenderCallback block) {
        return pf::autoreleased<CCBlock>(std::move(block));
    }

    // Calls the block without a sender.
    void ccCallbackBlock() { ccCallbackBlockWithSender(nullptr); }
    // Calls the block with the sender (a block without parameter ignores it).
    void ccCallbackBlockWithSender(pf::Object* sender) {
        if (block_) block_(sender);
    }

private:
    SenderCallback block_;
};
