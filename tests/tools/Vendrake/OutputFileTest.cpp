// The records' file: written beside its name and renamed once finished, so
// that an earlier file survives a failed or interrupted run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OutputFile.hpp"
#include "support/TempDir.hpp"

namespace {

using tyko::test::fileExists;
using tyko::test::filesIn;
using tyko::test::readFile;
using tyko::test::TempDir;
using tyko::test::writeFile;

// The mask 07777 drops the file type bits that st_mode also holds, so the result compares equal to
// a plain octal mode such as 0644. The entry starts zeroed, so a path that cannot be read gives 0.
mode_t modeOf(const std::string& path) {
    struct stat entry {};
    stat(path.c_str(), &entry);
    return entry.st_mode & 07777;
}

TEST(OutputFile, TakesTheNameOnlyWhenFinished) {
    TempDir dir;
    const std::string earlier = "earlier record\n";
    struct Case {
        const char* label;
        std::function<std::string(const std::string&)> prepare;  // gives the path to write
    };
    // A new file is usually asked for with 0666, and 0666 less 022 is the 0644 expected below. The
    // mask belongs to the whole process, so the earlier one is kept and put back at the end.
    const mode_t mask = umask(022);
    const Case cases[] = {
        {"a new name", [](const std::string& out) { return out; }},
        {"an earlier file",
         [&](const std::string& out) {
             writeFile(out, earlier);
             // 0640 differs from the 0644 that the mask alone would give, so finding it afterwards
             // shows that the mode of the earlier file was carried over.
             chmod(out.c_str(), 0640);
             return out;
         }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("out.txt"));
        const std::string path = c.prepare(dir.file("out.txt"));
        const std::string& target = path;
        const bool existed = fileExists(target);
        const mode_t mode = existed ? modeOf(target) : 0644;
        std::vector<std::string> before = filesIn(dir.path());
        {
            OutputFile output(path);
            ASSERT_NE(output.stream(), nullptr) << c.label;
            fputs("new record\n", output.stream());
            // The flush moves the text out of the stdio buffer. Without it the next check could
            // pass merely because nothing had been written yet.
            fflush(output.stream());
            // Written, not finished: the name still holds what it held.
            EXPECT_EQ(fileExists(target) ? readFile(target) : "(none)", existed ? earlier : "(none)") << c.label;
            ASSERT_TRUE(output.finish()) << c.label;
        }
        EXPECT_EQ(readFile(path), "new record\n") << c.label;
        EXPECT_EQ(modeOf(target), mode) << c.label;
        // A case that began without the file gains exactly one name. Lists are compared in order,
        // so the added name has to be sorted into its place.
        if (!existed) {
            before.push_back("out.txt");
        }
        std::sort(before.begin(), before.end());
        EXPECT_EQ(filesIn(dir.path()), before) << c.label << ": no pending file left";
    }
    umask(mask);
}

TEST(OutputFile, AnUnfinishedFileLeavesTheEarlierOne) {
    TempDir dir;
    const std::string out = dir.file("out.txt");
    // The output goes out of scope here without finish(), which is how a run that gives up leaves
    // it. A failed ASSERT_NE returns from the lambda only, not from the test.
    auto writeHalf = [&] {
        OutputFile output(out);
        ASSERT_NE(output.stream(), nullptr);
        fputs("half a rec", output.stream());
        fflush(output.stream());
    };
    struct Case {
        const char* label;
        bool signal;  // else given up in this process (an exception on the way)
    };
    for (const Case c : {Case{"given up", false}, Case{"SIGINT", true}}) {
        writeFile(out, "earlier\n");
        if (c.signal) {
            // The signal is raised in a child, since its default action would end the test
            // program. _exit(0) is reached only if SIGINT did not end the child, and the
            // WIFSIGNALED check then fails; it also skips the exit handlers and stdio buffers
            // inherited from the parent.
            const pid_t pid = fork();
            if (pid == 0) {
                writeHalf();
                raise(SIGINT);
                _exit(0);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << c.label;
        } else {
            writeHalf();
        }
        EXPECT_EQ(readFile(out), "earlier\n") << c.label;
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.txt"}) << c.label;
    }
}

TEST(OutputFile, WhatTakesNoPendingFileIsWrittenDirectlyAndMissingPlacesRefused) {
    TempDir dir;
    {
        OutputFile output("/dev/null");
        ASSERT_NE(output.stream(), nullptr);
        fputs("x\n", output.stream());
        EXPECT_TRUE(output.finish());
    }
    struct stat device {};
    ASSERT_EQ(stat("/dev/null", &device), 0);
    // A regular file renamed onto the name would have taken the place of the device, and S_ISCHR
    // would then be false.
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    // A link leads the records to its target and stays a link.
    writeFile(dir.file("target.txt"), "earlier\n");
    std::filesystem::create_symlink(dir.file("target.txt"), dir.file("link.txt"));
    {
        OutputFile output(dir.file("link.txt"));
        ASSERT_NE(output.stream(), nullptr);
        fputs("new\n", output.stream());
        EXPECT_TRUE(output.finish());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
    EXPECT_EQ(readFile(dir.file("target.txt")), "new\n");
    // Both names go away so that the listing further down can hold the long name alone.
    std::filesystem::remove(dir.file("link.txt"));
    std::filesystem::remove(dir.file("target.txt"));
    // A name so long that no pending name fits beside it.
    const std::string longest = dir.file(std::string(250, 'r'));
    // File names are commonly limited to 255 bytes on Linux, so 250 letters are accepted but leave
    // only five for a suffix.
    writeFile(longest, "earlier\n");
    {
        OutputFile output(longest);
        ASSERT_NE(output.stream(), nullptr);
        fputs("new\n", output.stream());
        EXPECT_TRUE(output.finish());
    }
    EXPECT_EQ(readFile(longest), "new\n");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{std::string(250, 'r')});
    std::filesystem::remove(longest);

    // Refused with the cause in errno, nothing made.
    writeFile(dir.file("plain"), "");
    struct Refused {
        std::string path;
        int error;
    };
    // The causes differ by path: a missing directory and an empty path give ENOENT, a directory
    // given as the file EISDIR, and a regular file used as a directory ENOTDIR.
    const Refused refused[] = {
        {dir.file("no/such/dir/out.txt"), ENOENT},
        {std::string(), ENOENT},
        {dir.path(), EISDIR},
        {dir.file("plain/out.txt"), ENOTDIR},
    };
    for (const Refused& c : refused) {
        // Successful calls leave errno as it was, so it is cleared for each path; otherwise the
        // value of the previous case could pass for this one.
        errno = 0;
        const OutputFile output(c.path);
        EXPECT_EQ(output.stream(), nullptr) << "'" << c.path << "'";
        EXPECT_EQ(errno, c.error) << "'" << c.path << "': " << std::strerror(errno);
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"plain"});
}

}  // namespace
