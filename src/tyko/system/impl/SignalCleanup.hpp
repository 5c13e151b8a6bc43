// SignalCleanup: a working file or directory that is removed when a signal
// ends the process (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGQUIT,
// SIGUSR1, a fault, ...), so an interrupted run leaves nothing of its own
// behind.
//
//     SignalCleanup cleanup(path);   // from now until it goes away
//
// While at least one path is registered, each signal whose default action
// ends the process, and whose disposition is still that default, gets a
// handler that removes every registered path (a file, or a directory of
// plain files with what it holds), then restores the default disposition
// and raises the signal again, so the process ends by it (status 128 + n in
// a shell, with a core dump where the default makes one). The handler
// only makes async-signal-safe calls. Signals that the program ignores or
// handles itself are left alone, and the dispositions are restored when the
// last path is unregistered. SIGKILL cannot be caught: it leaves the paths.
//
// The owner removes its path itself when its work ends, before the
// SignalCleanup goes away, so a signal in between still finds it. A path is
// registered before it is made, so that no signal finds it made and not yet
// registered; the removal on a signal takes a path that is not there as
// removed. A name that may turn out to be someone else's (an exclusive
// create that finds it taken) is registered and tried with the signals
// deferred in the calling thread, and unregistered before they are let
// through:
//
//     SignalCleanup cleanup;
//     {
//         SignalCleanup::Deferral deferral;
//         cleanup.reset(name);
//         if (!create(name)) cleanup.reset("");
//     }   // a signal sent meanwhile arrives here
#pragma once

#include <csignal>
#include <string>

namespace tyko::core::system::impl {

class SignalCleanup {
public:
    // At most 16 paths are registered at once, each shorter than PATH_MAX;
    // a path beyond that is not removed on a signal.
    explicit SignalCleanup(const std::string& path);
    // Nothing registered yet.
    SignalCleanup() = default;
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

    // Registers `path` in place of what this object registered before; ""
    // registers nothing.
    void reset(const std::string& path);

    // Blocks in the calling thread, for its lifetime, every signal that the
    // cleanup handles; those sent meanwhile are delivered when it ends. A
    // signal that another thread takes is handled there at once.
    class Deferral {
    public:
        Deferral();
        ~Deferral();
        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;

    private:
        sigset_t previous_;
    };

private:
    int slot_ = -1;
};

// Removes the directory with the plain files it holds, in a few rounds (the
// process may still be making files in it, a failure may not last); true
// when it is gone, false with errno set (the first failed removal's) when
// it stays. Only async-signal-safe calls.
bool removeDirectory(const char* path);

}  // namespace tyko::core::system::impl
