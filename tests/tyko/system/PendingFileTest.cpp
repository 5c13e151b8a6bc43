// A file written under a temporary name and moved over its target only once
// complete.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "support/TempDir.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/PendingFile.hpp"

namespace {

using tyko::core::system::Exception;
using tyko::core::system::impl::PendingFile;
using tyko::test::fileExists;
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

// Writebacks started as the file grows leave commit all of it to put on disk,
// the writes after them too; a file not committed is removed, its writeback
// under way or not.
TEST(PendingFile, WritesAfterAWritebackAreCommittedToo) {
    TempDir dir;
    const std::string block(1 << 20, 'x');
    for (const bool commit : {true, false}) {
        PendingFile pending(dir.file("g"), ".h5");
        std::FILE* file = std::fopen(pending.path().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::string written;
        for (int round = 0; round < 3; ++round) {
            const std::string part = block + std::to_string(round);
            ASSERT_EQ(std::fwrite(part.data(), 1, part.size(), file), part.size());
            ASSERT_EQ(std::fflush(file), 0);
            written += part;
            pending.startWriteback();
        }
        ASSERT_EQ(std::fwrite("end", 1, 3, file), 3u);
        ASSERT_EQ(std::fclose(file), 0);
        if (commit) {
            pending.commit(dir.file("g.h5"));
            EXPECT_TRUE(readFile(dir.file("g.h5")) == written + "end");
        }
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"g.h5"});
}

// A creator of its own (the HDF5 storage) gets a name nothing was ever made
// at, and the pending file is what it made; a creator that throws leaves
// the directory as it was.
TEST(PendingFile, TheCreatorMakesTheFileAtAFreshName) {
    TempDir dir;
    std::string given;
    {
        PendingFile pending(dir.file("g"), ".h5", [&](const std::string& path, int) {
            given = path;
            EXPECT_FALSE(tyko::test::fileExists(path)) << path;
            writeFile(path, "made");
        });
        EXPECT_EQ(pending.path(), given);
        EXPECT_EQ(given.rfind(dir.file("g.tmp-"), 0), 0u) << given;
        EXPECT_EQ(readFile(given), "made");
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
    int calls = 0;
    try {
        PendingFile(dir.file("g"), ".h5", [&](const std::string&, int) {
            ++calls;
            throw Exception("refused");
        });
        ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.getMessageText(), "refused");
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// A creator that fails at a name someone else's file took is called again
// at another name; that file is left as it was.
TEST(PendingFile, ANameFoundTakenIsReplaced) {
    TempDir dir;
    std::vector<std::string> tried;
    std::string made;
    {
        PendingFile pending(dir.file("g"), ".h5", [&](const std::string& path, int directory) {
            tried.push_back(path);
            if (tried.size() == 1) {
                writeFile(path, "theirs");
                throw Exception("taken");
            }
            const int fd = openat(directory, path.substr(path.rfind('/') + 1).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            ASSERT_GE(fd, 0);
            close(fd);
        });
        ASSERT_EQ(tried.size(), 2u);
        EXPECT_EQ(pending.path(), tried[1]);
        EXPECT_TRUE(fileExists(pending.path()));
    }
    EXPECT_EQ(readFile(tried[0]), "theirs");
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);
}

// The pending file's directory is held from the start: moved and replaced
// by a link, it still gets the removal or the rename, and the link's
// target gets nothing.
TEST(PendingFile, TheDirectoryMovedAndReplacedByALinkIsTheOneUsed) {
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "dropped");
        TempDir dir;
        const std::string out = dir.file("out"), moved = dir.file("moved"), elsewhere = dir.file("elsewhere");
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
        {
            PendingFile pending(out + "/g", ".h5");
            ASSERT_EQ(rename(out.c_str(), moved.c_str()), 0);
            ASSERT_EQ(symlink(elsewhere.c_str(), out.c_str()), 0);
            const int fd = openat(pending.directory(), pending.name().c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "new", 3), 3);
            close(fd);
            if (commit) {
                pending.commit(out + "/g.h5");
            }
        }
        EXPECT_TRUE(filesIn(elsewhere).empty());
        EXPECT_EQ(filesIn(moved), commit ? std::vector<std::string>{"g.h5"} : std::vector<std::string>{});
        if (commit) {
            EXPECT_EQ(readFile(moved + "/g.h5"), "new");
        }
    }
}

}  // namespace
