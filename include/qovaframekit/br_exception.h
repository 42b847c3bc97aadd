// The exception the frame pool throws when its reserver thread cannot be
// started or stopped.
#pragma once

#include <string>

#include "qovaframekit/export.h"

namespace brelutil {

/// The exception of this library's thread control, thrown by pointer:
/// whoever catches it deletes it.
class QFK_API BRException {
public:
    /// `identifier` has three colon-separated parts (component, class,
    /// condition); `message` is the text, stored as given. The optional
    /// arguments are ignored: the text is never used as a format string, so
    /// a '%' in it is harmless. A null identifier or message is stored as
    /// an empty text.
    BRException(const char* identifier, const char* message, ...);
    BRException(const BRException&) = delete;
    BRException& operator=(const BRException&) = delete;
    virtual ~BRException();

    const char* getMessageIdentifier() const;
    const char* getMessage() const;

private:
    std::string identifier_;
    std::string message_;
};

}  // namespace brelutil
