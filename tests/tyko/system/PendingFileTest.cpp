// A file written under a temporary name and moved over its target only once
// complete.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/PendingFile.hpp"

namespace {

using tyko::core::system::Exception;
using tyko::core::system::impl::PendingFile;
using tyko::test::filesIn;
using tyko::test::readFile;
using tyko::test::TempDir;
using tyko::test::writeFile;

TEST(PendingFile, ReplacesTheTargetOnlyWhenCommitted) {
    TempDir dir;
    writeFile(dir.file("g.h5"), "earlier");
    {
        PendingFile pending(dir.file("g"), ".h5");
        EXPECT_EQ(pending.path().rfind(dir.file("g.tmp-"), 0), 0u) << pending.path();
        EXPECT_EQ(pending.path().substr(pending.path().size() - 3), ".h5");
        writeFile(pending.path(), "new");
        pending.commit(dir.file("g.h5"));
    }
    EXPECT_EQ(readFile(dir.file("g.h5")), "new");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"g.h5"});

    // Not committed, or a commit that fails: the target keeps its content.
    {
        PendingFile pending(dir.file("g"), ".h5");
        writeFile(pending.path(), "lost");
    }
    {
        PendingFile pending(dir.file("g"), ".h5");
        writeFile(pending.path(), "lost");
        try {
            pending.commit(dir.file("missing/g.h5"));
            ADD_FAILURE() << "committed into a missing directory";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.getMessageText()).find("missing/g.h5"), std::string::npos) << e.getMessageText();
        }
    }
    EXPECT_EQ(readFile(dir.file("g.h5")), "new");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"g.h5"});

    EXPECT_THROW(PendingFile(dir.file("missing/g"), ".h5"), Exception);
}

// A creator of its own (the HDF5 storage) gets a name nothing was ever made
// at, and the pending file is what it made; a creator that throws leaves
// the directory as it was.
TEST(PendingFile, TheCreatorMakesTheFileAtAFreshName) {
    TempDir dir;
    std::string given;
    {
        PendingFile pending(dir.file("g"), ".h5", [&](const std::string& path) {
            given = path;
            EXPECT_FALSE(tyko::test::fileExists(path)) << path;
            writeFile(path, "made");
        });
        EXPECT_EQ(pending.path(), given);
        EXPECT_EQ(given.rfind(dir.file("g.tmp-"), 0), 0u) << given;
        EXPECT_EQ(readFile(given), "made");
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
    EXPECT_THROW(PendingFile(dir.file("g"), ".h5", [](const std::string&) { throw Exception("refused"); }),
                 Exception);
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

}  // namespace
