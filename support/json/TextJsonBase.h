// Shared state of the JSON reader and writer: the error trace and the nesting limit.
#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <string_view>

// Error domain of every TextJSON error.
inline constexpr const char* TextJsonErrorDomain = "org.tamberlis.JSON.ErrorDomain";

// Nesting is never allowed past this many levels, whatever maxDepth says
// (0 included): deeper documents would exhaust the stack while reading,
// writing or releasing them.
inline constexpr uint32_t TextJsonNestingCeiling = 1024;

class TextJsonBase : public pf::Object {
public:
    PF_CLASS(TextJsonBase)
    TextJsonBase() = default;  // maxDepth 512

    // Appends an error with { NSLocalizedDescriptionKey: description }, chained
    // to the previous last error under NSUnderlyingErrorKey.
    void addErrorWithCode(unsigned code, std::string_view description);
    void clearErrorTrace() { errorTrace_.reset(); }

    // The errors of the last call, the outermost last; nullptr when it succeeded.
    pf::Array* errorTrace() const { return errorTrace_.get(); }

    // 0 means no limit of the caller's own; TextJsonNestingCeiling still holds.
    virtual uint32_t maxDepth() const { return maxDepth_; }
    virtual void setMaxDepth(uint32_t maxDepth) { maxDepth_ = maxDepth; }

protected:
    // Raises depth for one more level of nesting; false (with error 7) when
    // that goes past the limit.
    bool enterNesting();
    void leaveNesting() { --depth_; }
    uint32_t nestingLimit() const {
        return maxDepth_ == 0 || maxDepth_ > TextJsonNestingCeiling ? TextJsonNestingCeiling : maxDepth_;
    }

    pf::Ref<pf::Array> errorTrace_;
    uint32_t depth_ = 0;
    uint32_t maxDepth_ = 512;
};
