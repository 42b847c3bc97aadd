#include <gtest/gtest.h>

#include "platform/brelutil.h"

using brelutil::BRException;

TEST(BRException, KeepsIdentifierAndPlainTextAndIsThrownByPointer) {
    try {
        throw new BRException("lumetra:QOVAFramePool:threadError",
                              "Unable to start the QOVAFramePool reserver thread.");
    } catch (BRException* error) {
        EXPECT_STREQ(error->getMessageIdentifier(), "lumetra:QOVAFramePool:threadError");
        EXPECT_STREQ(error->getMessage(), "Unable to start the QOVAFramePool reserver thread.");
        delete error;
    }
}

TEST(BRException, TextIsNeverAFormat) {
    // Format directives and extra arguments are ignored: the text stays as
    // written and nothing is read from the argument list.
    BRException withDirectives("a:b:c", "100% %s %n %d", 42);
    EXPECT_STREQ(withDirectives.getMessage(), "100% %s %n %d");
    BRException nulls(nullptr, nullptr);
    EXPECT_STREQ(nulls.getMessageIdentifier(), "");
    EXPECT_STREQ(nulls.getMessage(), "");
}
