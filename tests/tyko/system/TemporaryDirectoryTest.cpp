// The private directory of a build's working files, and the choice between
// it and a directory given by the caller.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/TempDir.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/TemporaryDirectory.hpp"

namespace {

using tyko::core::system::Exception;
using tyko::core::system::impl::TemporaryDirectory;
using tyko::core::system::impl::WorkDirectory;
using tyko::test::fileExists;
using tyko::test::filesIn;
using tyko::test::TempDir;
using tyko::test::writeFile;

TEST(TemporaryDirectory, PrivateWhileItLivesAndGoneWithItsFilesAfter) {
    TempDir dir;
    // Declared outside the block so the name outlives the object and its removal can be checked
    // afterwards.
    std::string path;
    {
        TemporaryDirectory work(dir.path());
        path = work.path();
        // rfind from position 0 can match only at the start, so a result of 0 means the path
        // begins with this prefix.
        EXPECT_EQ(path.rfind(dir.file(".tyko-"), 0), 0u) << path;
        struct stat status;
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // The mask drops the file type bits, leaving 0700: access for the owner alone.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_EQ(work.file("bank.bin"), path + "/bank.bin");
        for (const char* name : {"bank.bin", "tmp.0", "debloom"}) {
            writeFile(work.file(name), "x");
        }
        // A file may go before the directory.
        EXPECT_TRUE(work.remove("bank.bin"));
        // Removing a name already gone returns false instead of throwing.
        EXPECT_FALSE(work.remove("bank.bin"));
        // Vector equality depends on order, so the names must come back sorted.
        EXPECT_EQ(filesIn(path), (std::vector<std::string>{"debloom", "tmp.0"}));
        // Two builds in one directory never share one.
        TemporaryDirectory other(dir.path());
        EXPECT_NE(other.path(), path);
    }
    EXPECT_FALSE(fileExists(path));
    // Both directories are gone, though the first still held debloom and tmp.0 when its scope
    // ended.
    EXPECT_TRUE(filesIn(dir.path()).empty());
    // The parent must already exist; it is not created on demand.
    EXPECT_THROW(TemporaryDirectory(dir.file("missing")), Exception);
}

TEST(TemporaryDirectory, AWorkDirectoryIsTheGivenOneOrItsOwn) {
    TempDir dir;
    {
        const WorkDirectory given(dir.path());
        EXPECT_EQ(given.path(), dir.path());
        EXPECT_EQ(given.file("tmp.0"), dir.file("tmp.0"));
    }
    // A directory given by the caller outlives the WorkDirectory.
    EXPECT_TRUE(fileExists(dir.path()));
    TempDir cwd(TempDir::Cwd);
    std::string own;
    {
        const WorkDirectory work("");
        own = work.path();
        EXPECT_NE(own.find("/.tyko-"), std::string::npos) << own;
        // The single entry shows the directory was made under cwd.
        EXPECT_EQ(filesIn(cwd.path()).size(), 1u);
    }
    EXPECT_FALSE(fileExists(own));
}

}  // namespace
