#include "tyko/system/impl/PendingFile.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/FileSystemLinux.hpp"
#include "tyko/system/impl/UniqueName.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tyko::core::system::impl {

namespace {

// "out/g.h5" gives "out", "/g.h5" gives "/", and a bare "g.h5" gives the current directory.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A descriptor of the file `name` in the directory that fsync takes:
// read-only, else write-only for a file its owner may not read (its mode
// copied from a write-only target); -1 with errno set.
int openFile(int directory, const std::string& name) {
    const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 || errno != EACCES) {
        return fd;
    }
    return ::openat(directory, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
}

// fsync of the file `name` in the directory, or, when `name` is empty, of
// the directory itself, where `entry` was just renamed. A directory that
// takes new files but may not be read (mode -wx) cannot be opened for
// fsync: its whole file system is put on disk instead, through `entry`.
bool sync(int directory, const std::string& name, const std::string& entry = "") {
    bool whole = false;
    int fd = -1;
    if (!name.empty()) {
        fd = openFile(directory, name);
    } else if ((fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0 && errno == EACCES) {
        fd = openFile(directory, entry);
        whole = true;
    }
    if (fd < 0) {
        return false;
    }
    const bool synced = (whole ? ::syncfs(fd) : ::fsync(fd)) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

// The same for `entry` renamed into the directory at `path`.
bool syncPath(const std::string& path, const std::string& entry) {
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = sync(fd, "", entry);
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

}  // namespace

PendingFile::PendingFile(const std::string& stem, const std::string& suffix, const Creator& create)
    : stemDirectory_(directoryOf(stem)) {
    // O_PATH: a directory that takes new files but may not be listed (mode
    // -wx) is held too.
    directory_ = ::open(stemDirectory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0) {
        throw ExceptionErrno("unable to create the file %s%s", stem.c_str(), suffix.c_str());
    }
    // Each name is registered before it is made, and dropped again when it
    // could not be (see UniqueName).
    std::exception_ptr failure;
    path_ = createUnique(stem + ".tmp-", suffix, [&](const std::string& candidate) {
        const std::string name = lastComponent(candidate);
        cleanup_.reset(pathInDirectory(directory_, name, candidate));
        if (!create) {
            const int fd = ::openat(directory_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0 && ::close(fd) == 0) {
                return true;
            }
        } else {
            try {
                create(candidate, directory_);
                return true;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        const int error = errno;
        struct stat status;
        const bool taken = ::fstatat(directory_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
        if (!create) {
            // A file of its own whose close failed is removed.
            if (error != EEXIST && taken) {
                ::unlinkat(directory_, name.c_str(), 0);
            }
        }
        cleanup_.reset("");
        errno = create ? (taken ? EEXIST : EIO) : error;
        return false;
    });
    if (path_.empty()) {
        const int error = errno;
        ::close(directory_);
        if (failure) {
            std::rethrow_exception(failure);
        }
        errno = error;
        throw ExceptionErrno("unable to create the file %s%s", stem.c_str(), suffix.c_str());
    }
    name_ = lastComponent(path_);
}

PendingFile::~PendingFile() {
    if (!committed_) {
        ::unlinkat(directory_, name_.c_str(), 0);
    }
    // Once the file is gone, the writeback in progress is waited for.
    writeback_ = nullptr;
    cleanup_.reset("");
    ::close(directory_);
}

void PendingFile::startWriteback() {
    if (!writeback_) {
        const int fd = openFile(directory_, name_);
        if (fd < 0) {
            return;
        }
        writeback_ = std::make_unique<FileWriteback>(fd);
    }
    writeback_->start();
}

void PendingFile::commit(const std::string& target, const char* content) {
    // The descriptor of the writeback reports what it could not write.
    if (!(writeback_ ? writeback_->sync() : sync(directory_, name_))) {
        throw ExceptionErrno("unable to put %s on disk", path_.c_str());
    }
    writeback_ = nullptr;
    const bool here = directoryOf(target) == stemDirectory_;
    const int renamed = here ? ::renameat(directory_, name_.c_str(), directory_, lastComponent(target).c_str())
                             : std::rename(path_.c_str(), target.c_str());
    if (renamed != 0) {
        throw ExceptionErrno("unable to rename %s to %s", path_.c_str(), target.c_str());
    }
    committed_ = true;
    cleanup_.reset("");
    // Some file systems cannot sync a directory (EINVAL): nothing more to do.
    const std::string directory = directoryOf(target);
    const std::string entry = lastComponent(target);
    if (!(here ? sync(directory_, "", entry) : syncPath(directory, entry)) && errno != EINVAL) {
        throw ExceptionErrno("%s written to %s, but the rename could not be put on disk in %s", content,
                             target.c_str(), directory.c_str());
    }
}

}  // namespace tyko::core::system::impl
