/*
 * Supplies the Linux side of the file service: the limit on open files, paths through an open
 * directory, and the creation of files.
 */
#include "tyko/system/impl/FileSystemLinux.hpp"

#include "tyko/system/impl/LinuxFile.hpp"

#include <cerrno>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace tyko::core::system::impl {

// Reports the soft limit, the one in force: 0 when it cannot be read, the largest 64-bit value
// when there is none.
std::uint64_t FileSystemLinux::getMaxFilesNumber() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

int FileSystemLinux::clearCache() {
    errno = ENOSYS;
    return -1;
}

std::string pathInDirectory(int directory, const std::string& name, const std::string& fallback) {
    const std::string link = "/proc/self/fd/" + std::to_string(directory);
    // A descriptor that is not open has no entry there either, and yields the fallback.
    return ::access(link.c_str(), F_OK) == 0 ? link + "/" + name : fallback;
}

IFile* FileSystemLinux::newFile(const std::string& path, const char* mode) {
    return new LinuxFile(path, mode);
}

}  // namespace tyko::core::system::impl
