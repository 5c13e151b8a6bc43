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
// SignalCleanup goes away, so a signal in between still finds it.
#pragma once

#include <string>

namespace tyko::core::system::impl {

class SignalCleanup {
public:
    // At most 16 paths are registered at once, each shorter than PATH_MAX;
    // a path beyond that is not removed on a signal.
    explicit SignalCleanup(const std::string& path);
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

private:
    int slot_ = -1;
};

}  // namespace tyko::core::system::impl
