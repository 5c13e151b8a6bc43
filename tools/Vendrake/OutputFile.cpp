#include "OutputFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tyko/system/Exception.hpp"

namespace {

// Whether `entry` is the object that standard output writes to.
bool isStandardOutput(const struct stat& entry) {
    struct stat out {};
    return fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == entry.st_dev && out.st_ino == entry.st_ino;
}

// Whether `path` is written as a pending file: a regular file, or a name
// not taken yet. A symbolic link (/dev/stdout, a link to a file) is opened
// as it is, so writing goes where the link leads.
bool replacedByName(const std::string& path) {
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(entry.st_mode);
}

// The mode the replaced file has, else the one a new file would get.
mode_t modeFor(const std::string& target) {
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0) {
        return existing.st_mode & 07777;
    }
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Whether a pending file could not be created because its directory takes
// no new file while a file of the name may still be written in place: no
// permission to add a file, or a pending name longer than the directory
// allows. Any other failure (a full disk, an I/O error) is the run's.
bool takesNoNewFile(int error) {
    return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

}  // namespace

OutputFile::OutputFile() : name_("standard output"), stream_(stdout) {}

OutputFile::OutputFile(const std::string& path) : name_(path) {
    if (path.empty()) {
        errno = ENOENT;
        return;
    }
    if (namesStandardOutput(path)) {
        stream_ = stdout;
        return;
    }
    if (!replacedByName(path)) {
        stream_ = fopen(path.c_str(), "w");
        return;
    }
    const int error = openPending();
    if (error != 0) {
        if (takesNoNewFile(error)) {
            // Written in place, as such a file always could be.
            stream_ = fopen(path.c_str(), "w");
            return;
        }
        errno = error;
    }
}

int OutputFile::openPending() {
    using tyko::core::system::ExceptionErrno;
    using tyko::core::system::impl::PendingFile;
    int fd = -1;
    try {
        // The pending file registers its name for removal on a signal
        // before it calls this.
        pending_ = std::make_unique<PendingFile>(name_, "", [&](const std::string& pendingPath, int directory) {
            // The descriptor is kept for the stream: no close can fail
            // between the creation and the writing.
            const std::string name = pendingPath.substr(pendingPath.rfind('/') + 1);
            fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                throw ExceptionErrno("unable to create %s", pendingPath.c_str());
            }
        });
    } catch (const ExceptionErrno& failure) {
        // The directory could not be opened, or the file made there.
        return failure.getErrno() != 0 ? failure.getErrno() : EIO;
    }
    // On the descriptor, the mode is not narrowed by the umask.
    if (fchmod(fd, modeFor(name_)) != 0 || (stream_ = fdopen(fd, "w")) == nullptr) {
        const int error = errno;
        ::close(fd);
        pending_.reset();
        return error;
    }
    return 0;
}

OutputFile::~OutputFile() {
    if (stream_ != nullptr && stream_ != stdout) {
        fclose(stream_);
    }
}

bool OutputFile::finish() {
    FILE* stream = stream_;
    stream_ = nullptr;
    const bool failed = fflush(stream) != 0 || ferror(stream) != 0;
    const int error = errno;
    const bool closeFailed = fclose(stream) != 0;
    if (failed || closeFailed) {
        if (failed) {
            errno = error;
        }
        return false;
    }
    if (pending_ != nullptr) {
        try {
            pending_->commit(name_, "records");
        } catch (const tyko::core::system::ExceptionErrno& failure) {
            // Once renamed, the records are in place and the message says so.
            if (pending_->committed()) {
                throw;
            }
            // Not on disk, or not renamed: a failed write like any other.
            errno = failure.getErrno();
            return false;
        }
        pending_.reset();
    }
    return true;
}

bool namesStandardOutput(const std::string& path) {
    struct stat entry {};
    return !path.empty() && stat(path.c_str(), &entry) == 0 && isStandardOutput(entry);
}

bool namesSameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool sharesStandardOutput(FILE* stream) {
    struct stat entry {};
    return stream != nullptr && fstat(fileno(stream), &entry) == 0 && isStandardOutput(entry);
}
