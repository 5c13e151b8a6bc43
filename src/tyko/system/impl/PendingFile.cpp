#include "tyko/system/impl/PendingFile.hpp"

#include "tyko/system/Exception.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tyko::core::system::impl {

namespace {

std::string createUnique(const std::string& stem, const std::string& suffix) {
    const std::string pattern = stem + ".tmp-XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemps(buffer.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        throw ExceptionErrno("unable to create the file %s%s", stem.c_str(), suffix.c_str());
    }
    ::close(fd);
    return buffer.data();
}

// fsync of the file or directory at `path`.
bool syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

PendingFile::PendingFile(const std::string& stem, const std::string& suffix)
    : path_(createUnique(stem, suffix)), cleanup_(path_) {}

PendingFile::~PendingFile() {
    if (!committed_) {
        std::remove(path_.c_str());
    }
}

void PendingFile::commit(const std::string& target) {
    if (!syncPath(path_, O_RDONLY)) {
        throw ExceptionErrno("unable to put %s on disk", path_.c_str());
    }
    if (std::rename(path_.c_str(), target.c_str()) != 0) {
        throw ExceptionErrno("unable to rename %s to %s", path_.c_str(), target.c_str());
    }
    committed_ = true;
    // Some file systems cannot sync a directory (EINVAL): nothing more to do.
    const std::string directory = directoryOf(target);
    if (!syncPath(directory, O_RDONLY | O_DIRECTORY) && errno != EINVAL) {
        throw ExceptionErrno("%s is in place, but the rename could not be put on disk in %s", target.c_str(),
                             directory.c_str());
    }
}

}  // namespace tyko::core::system::impl
