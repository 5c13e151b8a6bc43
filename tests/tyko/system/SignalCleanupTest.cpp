// Paths removed when SIGINT, SIGTERM or SIGHUP ends the process, run in a
// child process that the signal really ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "support/TempDir.hpp"
#include "tyko/system/impl/SignalCleanup.hpp"

namespace {

using tyko::core::system::impl::SignalCleanup;
using tyko::test::fileExists;
using tyko::test::TempDir;
using tyko::test::writeFile;

// The signal that ended the child running `body`, or 0 when it exited.
int endingSignal(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(SignalCleanup, EachSignalRemovesTheRegisteredPathsAndEndsTheProcess) {
    TempDir dir;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string work = dir.file("work"), pending = dir.file("g.tmp-1.h5"), other = dir.file("other");
        std::filesystem::create_directory(work);
        for (const char* name : {"bank.bin", "tmp.0", "tmp.1"}) {
            writeFile(work + "/" + name, "x");
        }
        writeFile(pending, "partial");
        writeFile(other, "kept");
        const int ended = endingSignal([&] {
            SignalCleanup a(work), b(pending);
            raise(signal);
        });
        EXPECT_EQ(ended, signal);
        EXPECT_FALSE(fileExists(work)) << signal;
        EXPECT_FALSE(fileExists(pending)) << signal;
        EXPECT_TRUE(fileExists(other)) << signal;
    }
}

TEST(SignalCleanup, LeavesSignalsTheProgramHandlesAndRestoresTheDefault) {
    TempDir dir;
    const std::string file = dir.file("f");
    writeFile(file, "x");
    // Ignored before: stays ignored, nothing is removed.
    EXPECT_EQ(endingSignal([&] {
                  std::signal(SIGHUP, SIG_IGN);
                  SignalCleanup cleanup(file);
                  raise(SIGHUP);
              }),
              0);
    EXPECT_TRUE(fileExists(file));
    // Unregistered: the default action again, and the path stays.
    EXPECT_EQ(endingSignal([&] {
                  { SignalCleanup cleanup(file); }
                  raise(SIGTERM);
              }),
              SIGTERM);
    EXPECT_TRUE(fileExists(file));
    // One of two registrations gone: the other path is still removed.
    const std::string second = dir.file("g");
    writeFile(second, "y");
    EXPECT_EQ(endingSignal([&] {
                  SignalCleanup kept(second);
                  { SignalCleanup gone(file); }
                  raise(SIGINT);
              }),
              SIGINT);
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(fileExists(second));
}

}  // namespace
