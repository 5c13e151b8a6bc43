#include "tyko/system/impl/SignalCleanup.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace tyko::core::system::impl {

namespace {

constexpr int SLOTS = 16;
// Every signal whose default action ends the process, but SIGKILL (and
// SIGSTOP, which stops it), which cannot be caught; the real-time signals
// are added when the handlers are installed (SIGRTMIN is known only then).
constexpr int ENDING[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                          SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                          SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
constexpr int MAX_SIGNALS = sizeof(ENDING) / sizeof(ENDING[0]) + 33;

// Written under `registry` before `used` is set; read by the handler only
// after it saw `used` set.
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};

Slot slots[SLOTS];
std::mutex registry;
int registered = 0;
int signals[MAX_SIGNALS];
int nbSignals = 0;
struct sigaction previous[MAX_SIGNALS];
bool installed[MAX_SIGNALS];

void onSignal(int signal) {
    for (Slot& slot : slots) {
        if (slot.used.load(std::memory_order_acquire)) {
            if (unlink(slot.path) != 0 && errno == EISDIR) {
                removeDirectory(slot.path);
            }
        }
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Pending while the handler runs; delivered, with its default action,
    // as soon as it is unblocked. A fault (SIGSEGV, SIGBUS, ...) ends the
    // process here too, before its instruction runs again.
    raise(signal);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, signal);
    sigprocmask(SIG_UNBLOCK, &self, nullptr);
}

void install() {
    nbSignals = 0;
    for (const int signal : ENDING) {
        signals[nbSignals++] = signal;
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX && nbSignals < MAX_SIGNALS; ++signal) {
        signals[nbSignals++] = signal;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    // No other signal interrupts the removal of the paths.
    sigfillset(&action.sa_mask);
    for (int i = 0; i < nbSignals; ++i) {
        installed[i] = false;
        if (sigaction(signals[i], nullptr, &previous[i]) != 0 || (previous[i].sa_flags & SA_SIGINFO) != 0 ||
            previous[i].sa_handler != SIG_DFL) {
            continue;
        }
        installed[i] = sigaction(signals[i], &action, nullptr) == 0;
    }
}

// Only the dispositions still ours: a handler that the program installed
// since is its own.
void restore() {
    for (int i = 0; i < nbSignals; ++i) {
        struct sigaction current {};
        if (installed[i] && sigaction(signals[i], nullptr, &current) == 0 &&
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == onSignal) {
            sigaction(signals[i], &previous[i], nullptr);
        }
        installed[i] = false;
    }
}

// The slot that now holds `path`, -1 when none is free or the path is too
// long. Called under `registry`.
int take(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (int i = 0; i < SLOTS; ++i) {
        if (!slots[i].used.load(std::memory_order_relaxed)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].used.store(true, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

}  // namespace

bool removeDirectory(const char* path) {
    int error = 0;
    for (int round = 0; round < 3; ++round) {
        const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            return true;
        }
        if (fd < 0) {
            // Tried again, as a failed removal is.
            error = errno;
            continue;
        }
        error = 0;
        alignas(dirent64) char buffer[4096];
        for (;;) {
            const ssize_t n = getdents64(fd, buffer, sizeof(buffer));
            if (n <= 0) {
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && unlinkat(fd, name, 0) != 0 &&
                    errno != ENOENT && error == 0) {
                    error = errno;
                }
                at += entry->d_reclen;
            }
        }
        close(fd);
        if (rmdir(path) == 0 || errno == ENOENT) {
            return true;
        }
        if (error == 0) {
            error = errno;
        }
    }
    errno = error;
    return false;
}

SignalCleanup::SignalCleanup(const std::string& path) { reset(path); }

SignalCleanup::~SignalCleanup() { reset(""); }

void SignalCleanup::reset(const std::string& path) {
    if (slot_ < 0 && path.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(registry);
    const bool held = slot_ >= 0;
    if (held) {
        slots[slot_].used.store(false, std::memory_order_release);
    }
    slot_ = path.empty() ? -1 : take(path);
    if (!held && slot_ >= 0 && registered++ == 0) {
        install();
    } else if (held && slot_ < 0 && --registered == 0) {
        restore();
    }
}

SignalCleanup::Deferral::Deferral() {
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : ENDING) {
        sigaddset(&handled, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&handled, signal);
    }
    // The faults stay unblocked: one that is blocked ends the process at once.
    for (const int fault : {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS}) {
        sigdelset(&handled, fault);
    }
    pthread_sigmask(SIG_BLOCK, &handled, &previous_);
}

SignalCleanup::Deferral::~Deferral() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace tyko::core::system::impl
