#include "platform/brelutil.h"

namespace brelutil {

// The variadic arguments are deliberately not read: every message is plain
// text, and formatting it would turn a stray '%' into a read of arguments
// that were never passed.
BRException::BRException(const char* identifier, const char* message, ...)
    : identifier_(identifier != nullptr ? identifier : ""),
      message_(message != nullptr ? message : "") {}

BRException::~BRException() = default;

const char* BRException::getMessageIdentifier() const {
    return identifier_.c_str();
}
const char* BRException::getMessage() const {
    return message_.c_str();
}

}  // namespace brelutil
