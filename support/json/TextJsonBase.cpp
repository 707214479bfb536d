/*
 * Builds the error chain and keeps the nesting count balanced for the JSON reader and writer.
 */
#include "support/json/TextJsonBase.h"

using namespace pf;

void TextJsonBase::addErrorWithCode(unsigned code, std::string_view description) {
    Ref<Dictionary> userInfo = make<Dictionary>();
    userInfo->setObject(String::create(description), NSLocalizedDescriptionKey);
    if (!errorTrace_) {
        errorTrace_ = make<Array>();
    } else if (Object* last = errorTrace_->lastObject()) {
        userInfo->setObject(last, NSUnderlyingErrorKey);
    }
    errorTrace_->addObject(Error::errorWithDomain(TextJsonErrorDomain, code, userInfo.get()));
}

bool TextJsonBase::enterNesting() {
    // A refused level is taken back here, so a caller that gets false must return without calling
    // leaveNesting().
    if (++depth_ > nestingLimit()) {
        --depth_;
        addErrorWithCode(7, "Nested too deep");
        return false;
    }
    return true;
}
