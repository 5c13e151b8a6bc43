#include "tyko/system/impl/SignalCleanup.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tyko::core::system::impl {

namespace {

constexpr int SLOTS = 16;
constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int NB_SIGNALS = sizeof(SIGNALS) / sizeof(SIGNALS[0]);

// Written under `registry` before `used` is set; read by the handler only
// after it saw `used` set.
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};

Slot slots[SLOTS];
std::mutex registry;
int registered = 0;
struct sigaction previous[NB_SIGNALS];
bool installed[NB_SIGNALS];

// Removes the entries of the directory, then the directory; a few rounds,
// since other threads of the process may still create files in it.
void removeDirectory(const char* path) {
    for (int round = 0; round < 3; ++round) {
        const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        alignas(dirent64) char buffer[4096];
        for (;;) {
            const ssize_t n = getdents64(fd, buffer, sizeof(buffer));
            if (n <= 0) {
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
                    unlinkat(fd, name, 0);
                }
                at += entry->d_reclen;
            }
        }
        close(fd);
        if (rmdir(path) == 0) {
            return;
        }
    }
}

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
    // as soon as it is unblocked.
    raise(signal);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, signal);
    sigprocmask(SIG_UNBLOCK, &self, nullptr);
}

void install() {
    for (int i = 0; i < NB_SIGNALS; ++i) {
        installed[i] = false;
        if (sigaction(SIGNALS[i], nullptr, &previous[i]) != 0 || (previous[i].sa_flags & SA_SIGINFO) != 0 ||
            previous[i].sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Any of the three stops the others while the paths are removed.
        for (const int other : SIGNALS) {
            sigaddset(&action.sa_mask, other);
        }
        installed[i] = sigaction(SIGNALS[i], &action, nullptr) == 0;
    }
}

void restore() {
    for (int i = 0; i < NB_SIGNALS; ++i) {
        if (installed[i]) {
            sigaction(SIGNALS[i], &previous[i], nullptr);
            installed[i] = false;
        }
    }
}

}  // namespace

SignalCleanup::SignalCleanup(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return;
    }
    std::lock_guard<std::mutex> lock(registry);
    for (int i = 0; i < SLOTS; ++i) {
        if (!slots[i].used.load(std::memory_order_relaxed)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].used.store(true, std::memory_order_release);
            slot_ = i;
            break;
        }
    }
    if (slot_ >= 0 && registered++ == 0) {
        install();
    }
}

SignalCleanup::~SignalCleanup() {
    if (slot_ < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(registry);
    slots[slot_].used.store(false, std::memory_order_release);
    if (--registered == 0) {
        restore();
    }
}

}  // namespace tyko::core::system::impl
