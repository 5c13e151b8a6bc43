// Fresh names for files and directories made exclusively.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <set>
#include <string>

#include "support/TempDir.hpp"
#include "tyko/system/impl/UniqueName.hpp"

namespace {

using namespace tyko::core::system::impl;
using tyko::test::TempDir;

TEST(UniqueName, SixRandomLettersOrDigitsBetweenPrefixAndSuffix) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string name = uniqueName("out/g.tmp-", ".h5");
        ASSERT_EQ(name.size(), std::string("out/g.tmp-XXXXXX.h5").size()) << name;
        EXPECT_EQ(name.rfind("out/g.tmp-", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 3), ".h5") << name;
        // Characters 10 to 15 are the random part: the prefix "out/g.tmp-" is 10 characters long
        // and the suffix starts at 16.
        for (const char c : name.substr(10, 6)) {
            // isalnum is undefined for negative arguments other than EOF, and a plain char may be
            // negative; hence the cast.
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
        }
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(UniqueName, CreateUniqueReplacesTakenNamesOnly) {
    struct Row {
        const char* label;
        int failures;  // calls that fail before one succeeds (-1: every one)
        int error;     // their errno
        bool made;     // a name is given
        int calls;     // distinct names tried
    };
    const Row rows[] = {
        {"first name free", 0, 0, true, 1},
        {"two names taken", 2, EEXIST, true, 3},
        {"every name taken", -1, EEXIST, false, 100},
        {"another failure stops at once", -1, EACCES, false, 1},
    };
    for (const Row& row : rows) {
        std::set<std::string> tried;
        const std::string made = createUnique("p-", "", [&](const std::string& name) {
            tried.insert(name);
            // The set already holds the current name, so with failures = 2 the calls at sizes 1
            // and 2 fail and the third succeeds: three names tried. A negative count fails every
            // time.
            if (row.failures < 0 || static_cast<int>(tried.size()) <= row.failures) {
                errno = row.error;
                return false;
            }
            return true;
        });
        EXPECT_EQ(!made.empty(), row.made) << row.label;
        EXPECT_EQ(static_cast<int>(tried.size()), row.calls) << row.label;
        if (!row.made) {
            // createUnique must return with errno as the last failed call left it, since errno is
            // what tells a taken name from another failure.
            EXPECT_EQ(errno, row.error) << row.label;
        }
    }
}

TEST(UniqueName, PrivateDirectoriesAreMadeOnceWithMode0700) {
    TempDir dir;
    const std::string made = createUnique(dir.file("work-"), "", makePrivateDirectory);
    ASSERT_FALSE(made.empty());
    struct stat status;
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // st_mode also holds the file type; the mask leaves the permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Cleared first, so that the EEXIST below can only come from the second attempt.
    errno = 0;
    EXPECT_FALSE(makePrivateDirectory(made));
    EXPECT_EQ(errno, EEXIST);
}

}  // namespace
