/*
 * Checks how exception messages are built: printf-style formatting with a cut, the system's text
 * for errno added in parentheses, and one fixed text.
 */
#include "tyko/system/Exception.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

using namespace tyko::core::system;

TEST(Exception, MessageIsFormattedAndCutAt255) {
    EXPECT_STREQ(Exception("%d-%s", 42, "x").getMessageText(), "42-x");
    const std::string longText(300, 'a');
    EXPECT_EQ(Exception("%s", longText.c_str()).getMessage(), std::string(255, 'a'));
}

TEST(Exception, ErrnoAppendsSystemText) {
    struct stat st;
    ASSERT_NE(stat("/nonexistent/for/sure", &st), 0);
    // Copied at once, since later calls may change errno.
    const int saved = errno;
    ExceptionErrno e("unable to open %s", "f");
    EXPECT_EQ(e.getMessage(), std::string("unable to open f (") + strerror(saved) + ")");
    EXPECT_EQ(e.getMessage(), "unable to open f (No such file or directory)");
}

// The cut applies to the formatted part alone; the 28 characters of the suffix come on top, 283 in
// all.
TEST(Exception, ErrnoSuffixMayExceedTheCut) {
    errno = ENOENT;
    const std::string longText(300, 'b');
    ExceptionErrno e("%s", longText.c_str());
    EXPECT_EQ(e.getMessage(), std::string(255, 'b') + " (No such file or directory)");
}

TEST(Exception, NotImplementedHasFixedText) {
    EXPECT_STREQ(ExceptionNotImplemented().getMessageText(), "NOT IMPLEMENTED");
    // Caught through the base class, the text must still be there.
    try {
        throw ExceptionNotImplemented();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.getMessageText(), "NOT IMPLEMENTED");
    }
}
