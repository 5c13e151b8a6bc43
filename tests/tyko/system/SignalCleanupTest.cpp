// Paths removed when a signal ends the process, run in a child process that
// the signal really ends.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>
#include <cstdlib>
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
        // Signals that dump core by default leave no core file behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A write to a pipe nobody reads, as `build_graph ... 2>&1 | head -c 20`
// meets once head has gone: SIGPIPE.
void writeToAClosedPipe() {
    int ends[2];
    if (pipe(ends) != 0) {
        _exit(2);
    }
    close(ends[0]);
    const ssize_t written = write(ends[1], "x", 1);
    (void)written;
}

// A write past the file size limit (`ulimit -f`): SIGXFSZ.
void writePastTheSizeLimit(const std::string& path) {
    const rlimit limit{1024, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(4096, 'x');
    for (int i = 0; i < 2; ++i) {
        const ssize_t written = write(fd, block.data(), block.size());
        (void)written;
    }
    close(fd);
}

TEST(SignalCleanup, EachSignalThatEndsTheProcessRemovesTheRegisteredPaths) {
    TempDir dir;
    struct Case {
        int signal;
        std::function<void()> cause;  // raise(signal) when empty
    };
    const std::string big = dir.file("big");
    const Case cases[] = {
        {SIGINT, nullptr},   {SIGTERM, nullptr}, {SIGHUP, nullptr},  {SIGQUIT, nullptr},
        {SIGUSR1, nullptr},  {SIGUSR2, nullptr}, {SIGALRM, nullptr}, {SIGABRT, [] { std::abort(); }},
        {SIGPIPE, writeToAClosedPipe},           {SIGXFSZ, [&] { writePastTheSizeLimit(big); }},
        {SIGVTALRM, nullptr}, {SIGPROF, nullptr}, {SIGXCPU, nullptr}, {SIGSYS, nullptr},
        {SIGRTMIN, nullptr}, {SIGRTMAX, nullptr},
    };
    for (const Case& c : cases) {
        const int signal = c.signal;
        const std::string work = dir.file("work"), pending = dir.file("g.tmp-1.h5"), other = dir.file("other");
        std::filesystem::create_directory(work);
        for (const char* name : {"bank.bin", "tmp.0", "tmp.1"}) {
            writeFile(work + "/" + name, "x");
        }
        writeFile(pending, "partial");
        writeFile(other, "kept");
        const int ended = endingSignal([&] {
            SignalCleanup a(work), b(pending);
            if (c.cause) {
                c.cause();
            } else {
                raise(signal);
            }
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
    // A handler the program installed while a path was registered is its
    // own: it stays when the last path goes.
    EXPECT_EQ(endingSignal([&] {
                  {
                      SignalCleanup cleanup(file);
                      std::signal(SIGUSR1, [](int) { _exit(7); });
                  }
                  raise(SIGUSR1);
                  _exit(1);
              }),
              0);
    EXPECT_TRUE(fileExists(file));
}

// A path is registered before it is made: a signal that comes while it is
// not there yet ends the process all the same. With the signals deferred,
// a name registered and dropped again (a create that found it taken) is
// never removed, and one made is removed when the signal arrives.
TEST(SignalCleanup, RegisteredBeforeItIsMadeAndDeferredWhileTried) {
    TempDir dir;
    const std::string absent = dir.file("not-yet");
    EXPECT_EQ(endingSignal([&] {
                  SignalCleanup cleanup(absent);
                  raise(SIGTERM);
              }),
              SIGTERM);
    EXPECT_FALSE(fileExists(absent));
    struct Case {
        const char* label;
        bool made;  // the create succeeds; otherwise the name was someone else's
    };
    for (const Case c : {Case{"made", true}, Case{"taken", false}}) {
        const std::string path = dir.file(c.label);
        if (!c.made) {
            writeFile(path, "theirs");
        }
        EXPECT_EQ(endingSignal([&] {
                      SignalCleanup cleanup;
                      {
                          const SignalCleanup::Deferral deferral;
                          cleanup.reset(path);
                          raise(SIGTERM);
                          if (c.made) {
                              writeFile(path, "ours");
                          } else {
                              cleanup.reset("");
                          }
                      }
                      _exit(1);
                  }),
                  SIGTERM)
            << c.label;
        EXPECT_EQ(fileExists(path), !c.made) << c.label;
    }
}

}  // namespace
