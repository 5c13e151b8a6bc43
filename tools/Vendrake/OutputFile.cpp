#include "OutputFile.hpp"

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
    try {
        pending_ = std::make_unique<tyko::core::system::impl::PendingFile>(path, "");
    } catch (const tyko::core::system::Exception&) {
        // A directory that takes no new file may still hold a writable file
        // of that name: written in place, as it always could be.
        stream_ = fopen(path.c_str(), "w");
        return;
    }
    const int error = chmod(pending_->path().c_str(), modeFor(path)) == 0 ? 0 : errno;
    stream_ = error == 0 ? fopen(pending_->path().c_str(), "w") : nullptr;
    if (stream_ == nullptr) {
        pending_.reset();
        if (error != 0) {
            errno = error;
        }
    }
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
        pending_->commit(name_);
    }
    return true;
}

bool namesStandardOutput(const std::string& path) {
    struct stat entry {};
    return !path.empty() && stat(path.c_str(), &entry) == 0 && isStandardOutput(entry);
}

bool sharesStandardOutput(FILE* stream) {
    struct stat entry {};
    return stream != nullptr && fstat(fileno(stream), &entry) == 0 && isStandardOutput(entry);
}
