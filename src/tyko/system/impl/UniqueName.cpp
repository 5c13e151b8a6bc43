/*
 * Draws random names and retries an exclusive creation on them, errno alone telling a taken name
 * from a real failure.
 */
#include "tyko/system/impl/UniqueName.hpp"

#include "tyko/system/impl/SignalCleanup.hpp"

#include <cerrno>
#include <random>

#include <sys/stat.h>

namespace tyko::core::system::impl {

std::string uniqueName(const std::string& prefix, const std::string& suffix) {
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    // Both bounds are inclusive: sizeof counts 62 characters plus the closing NUL, 63, so the last
    // index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(LETTERS) - 2);
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) {
        name += LETTERS[pick(source)];
    }
    return name + suffix;
}

std::string createUnique(const std::string& prefix, const std::string& suffix,
                         const std::function<bool(const std::string&)>& create) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = uniqueName(prefix, suffix);
        const SignalCleanup::Deferral deferral;
        if (create(name)) {
            return name;
        }
        // Another name would not cure a missing parent directory, so other errors end the loop at
        // once.
        if (errno != EEXIST) {
            return std::string();
        }
    }
    return std::string();
}

// An existing path, even a dangling symbolic link, fails with EEXIST, which createUnique answers
// with another name.
bool makePrivateDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

}  // namespace tyko::core::system::impl
