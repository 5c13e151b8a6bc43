/*
 * Creates the temporary file in the constructor, then either commits it or removes it in the
 * destructor. The order within commit is what protects the target: content to disk, rename, then
 * the directory entry to disk. The helpers leave errno describing the failed step, which commit
 * examines and its exceptions report.
 */
#include "tyko/system/impl/PendingFile.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/UniqueName.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace tyko::core::system::impl {

namespace {

std::string makeFile(const std::string& stem, const std::string& suffix,
                     const std::function<void(const std::string&)>& create) {
    if (create) {
        const std::string name = uniqueName(stem + ".tmp-", suffix);
        create(name);
        return name;
    }
    const std::string name = createUnique(stem + ".tmp-", suffix, [](const std::string& path) {
        // O_EXCL makes open fail when the name is already taken, and mode 0600 limits access to
        // the owner.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return fd >= 0 && ::close(fd) == 0;
    });
    if (name.empty()) {
        throw ExceptionErrno("unable to create the file %s%s", stem.c_str(), suffix.c_str());
    }
    return name;
}

// fsync of the file or directory at `path`.
bool syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // close may overwrite errno, and commit needs the value from fsync to recognise EINVAL.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

// "out/g.h5" gives "out", "/g.h5" gives "/", and a bare "g.h5" gives the current directory.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The members are initialised in declaration order: the file is made first, and its final name is
// then passed to cleanup_.
PendingFile::PendingFile(const std::string& stem, const std::string& suffix,
                         const std::function<void(const std::string&)>& create)
    : path_(makeFile(stem, suffix, create)), cleanup_(path_) {}

PendingFile::~PendingFile() {
    if (!committed_) {
        std::remove(path_.c_str());
    }
}

void PendingFile::commit(const std::string& target, const char* content) {
    // Renaming first could let a crash leave the target's name on content that never reached the
    // disk.
    if (!syncPath(path_, O_RDONLY)) {
        throw ExceptionErrno("unable to put %s on disk", path_.c_str());
    }
    if (std::rename(path_.c_str(), target.c_str()) != 0) {
        throw ExceptionErrno("unable to rename %s to %s", path_.c_str(), target.c_str());
    }
    // Set before the directory sync, because the temporary name no longer exists after the rename,
    // even if that sync throws.
    committed_ = true;
    // Some file systems cannot sync a directory (EINVAL): nothing more to do.
    const std::string directory = directoryOf(target);
    if (!syncPath(directory, O_RDONLY | O_DIRECTORY) && errno != EINVAL) {
        throw ExceptionErrno("%s written to %s, but the rename could not be put on disk in %s", content,
                             target.c_str(), directory.c_str());
    }
}

}  // namespace tyko::core::system::impl
