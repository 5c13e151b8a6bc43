/*
 * Exercises the file system service on real files, directories and environment variables. Most
 * tests work in a temporary directory of their own. Some change state of the whole process, namely
 * the environment, the current directory or errno; ScopedEnv puts the environment back when its
 * scope ends.
 */
#include "tyko/system/System.hpp"
#include "tyko/system/Exception.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

using namespace tyko::core::system;
using tyko::core::system::impl::System;
using tyko::test::TempDir;

namespace {

// Sets (or unsets, with null) an environment variable for one scope.
class ScopedEnv {
public:
    // Keeps the name as a pointer without copying it, so the name must outlive the object, as
    // string literals do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string, because the pointer from getenv() may not survive the setenv()
            // below.
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Tells a variable that was unset from one that was empty, and restores either. Nested objects
    // for the same name unwind correctly because they are destroyed in reverse order.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(FileSystem, BaseName) {
    // Trailing slashes go first, then everything up to the last slash, then the part from the last
    // dot on. So "/a/b/c.h5//" becomes "c.h5" and then "c", and ".." loses its last dot to give
    // ".". A path made of slashes alone gives "/".
    const struct {
        const char* path;
        const char* base;
    } cases[] = {
        {"dir/reads.fastq.gz", "reads.fastq"},
        {"dir/reads", "reads"},
        {"dir/.hidden", ""},
        {"/a/b/c.tar.gz", "c.tar"},
        {"/a/b/c/", "c"},
        {"/a/b/c.h5//", "c"},
        {"reads.fa", "reads"},
        {"plain", "plain"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
        {".", ""},
        {"..", "."},
        {"a.dir/file", "file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(System::file().getBaseName(c.path), c.base) << "path \"" << c.path << "\"";
    }
}

TEST(FileSystem, TemporaryDirectoryFollowsTheEnvironment) {
    // TMPDIR is looked at first, then TMP, then TEMPDIR, and /tmp is the last resort. All three
    // are set here so the machine's own values cannot interfere.
    ScopedEnv tmpdir("TMPDIR", nullptr), tmp("TMP", "/var/tmp"), tempdir("TEMPDIR", "/elsewhere");
    EXPECT_EQ(System::file().getTemporaryDirectory(), "/var/tmp");
    {
        ScopedEnv first("TMPDIR", "/first");
        EXPECT_EQ(System::file().getTemporaryDirectory(), "/first");
    }
    {
        // An empty value counts as unset, so the search moves on to TEMPDIR.
        ScopedEnv empty("TMP", "");
        EXPECT_EQ(System::file().getTemporaryDirectory(), "/elsewhere");
    }
    ScopedEnv noTmp("TMP", nullptr), noTempdir("TEMPDIR", nullptr);
    EXPECT_EQ(System::file().getTemporaryDirectory(), "/tmp");
}

TEST(FileSystem, SizesExistenceAndRemoval) {
    TempDir dir;
    IFileSystem& fs = System::file();
    const std::string f = dir.file("data.bin");
    tyko::test::writeFile(f, "12345");
    EXPECT_EQ(fs.getSize(f), 5u);
    EXPECT_TRUE(fs.doesExist(f));
    EXPECT_TRUE(fs.doesExist(dir.path()));  // a directory opens for reading
    // A missing file has size 0, just like an empty one; only doesExist() tells them apart.
    EXPECT_EQ(fs.getSize(dir.file("missing")), 0u);
    EXPECT_FALSE(fs.doesExist(dir.file("missing")));

    EXPECT_EQ(fs.rename(f, dir.file("moved.bin")), 0);
    EXPECT_FALSE(fs.doesExist(f));
    EXPECT_EQ(fs.remove(dir.file("moved.bin")), 0);
    // The second removal finds nothing and must report it by its return value.
    EXPECT_NE(fs.remove(dir.file("moved.bin")), 0);

    EXPECT_EQ(fs.mkdir(dir.file("sub"), 0755), 0);
    EXPECT_NE(fs.mkdir(dir.file("sub"), 0755), 0);
    EXPECT_EQ(fs.rmdir(dir.file("sub")), 0);
}

TEST(FileSystem, IterateListsEveryEntry) {
    TempDir dir;
    tyko::test::writeFile(dir.file("a"), "");
    tyko::test::writeFile(dir.file("b"), "");
    std::set<std::string> names;
    // It captures nothing, so it converts to a plain function pointer; the set travels through the
    // data argument instead.
    auto collect = [](const std::string& name, void* data) { static_cast<std::set<std::string>*>(data)->insert(name); };
    System::file().iterate(dir.path(), collect, &names);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "a", "b"}));

    // Cleared so that the check below sees only the second call: for a missing directory the
    // callback is not called and nothing is thrown.
    names.clear();
    System::file().iterate(dir.file("missing"), collect, &names);
    EXPECT_TRUE(names.empty());
}

TEST(FileSystem, CurrentDirectoryHasNoLengthLimit) {
    TempDir dir(TempDir::Cwd);
    const std::string part(200, 'd');
    std::string suffix;
    // Goes down one level at a time, by relative names. Seven levels of 201 characters, slash
    // included, make 1407.
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(System::file().mkdir(part, 0755), 0);
        ASSERT_EQ(chdir(part.c_str()), 0);
        suffix += "/" + part;
    }
    const std::string cwd = System::file().getCurrentDirectory();
    EXPECT_GT(cwd.size(), 1400u);
    // Only the tail is compared, as the start depends on where the temporary directory is.
    EXPECT_EQ(cwd.substr(cwd.size() - suffix.size()), suffix);
}

TEST(FileSystem, CurrentDirectoryFailureCarriesTheSystemText) {
    TempDir dir(TempDir::Cwd);
    ASSERT_EQ(System::file().mkdir("gone", 0755), 0);
    ASSERT_EQ(chdir("gone"), 0);
    // The process stays in the directory after its removal, which makes asking for its path fail
    // with ENOENT.
    ASSERT_EQ(rmdir((dir.path() + "/gone").c_str()), 0);
    try {
        System::file().getCurrentDirectory();
        ADD_FAILURE() << "no exception";
    } catch (const ExceptionErrno& e) {
        EXPECT_EQ(e.getMessage(), "unable to get current directory (No such file or directory)");
    }
    // Moves back to an existing directory before the temporary one is cleaned up.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

TEST(FileSystem, LimitsAndSpace) {
    IFileSystem& fs = System::file();
    EXPECT_GT(fs.getAvailableSpace("."), 0u);
    // A failed query is reported as no space rather than by an exception.
    EXPECT_EQ(fs.getAvailableSpace("/nonexistent/path/for/sure"), 0u);

    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // An unlimited setting is expected as the largest 64-bit number.
    const std::uint64_t expected =
        limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max() : limit.rlim_cur;
    EXPECT_EQ(fs.getMaxFilesNumber(), expected);
}

TEST(FileSystem, ClearCacheIsUnsupported) {
    // Cleared first, so that ENOSYS can only come from the call.
    errno = 0;
    EXPECT_EQ(System::file().clearCache(), -1);
    EXPECT_EQ(errno, ENOSYS);
}
