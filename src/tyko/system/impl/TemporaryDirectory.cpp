/*
 * Makes a uniquely named directory under a parent held by descriptor and removes it when its owner
 * goes away; a work directory makes one only when given no path. Creation and removal go through
 * the descriptor, while callers get the ordinary path.
 */
#include "tyko/system/impl/TemporaryDirectory.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/FileSystemLinux.hpp"
#include "tyko/system/impl/UniqueName.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tyko::core::system::impl {

TemporaryDirectory::TemporaryDirectory(const std::string& parent) {
    const std::string where = parent.empty() ? std::string(".") : parent;
    parent_ = ::open(where.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent_ < 0) {
        throw ExceptionErrno("unable to create a temporary directory in %s", parent.c_str());
    }
    // The name is registered before the directory is made (see UniqueName).
    path_ = createUnique(where + "/.tyko-", "", [this](const std::string& candidate) {
        // For the candidate "out/.tyko-XXXXXX" the name passed is ".tyko-XXXXXX".
        held_ = pathInDirectory(parent_, candidate.substr(candidate.rfind('/') + 1), candidate);
        cleanup_.reset(held_);
        if (makePrivateDirectory(held_)) {
            return true;
        }
        const int error = errno;
        // The failed name may be someone else's directory, which a signal must not remove.
        cleanup_.reset("");
        errno = error;
        return false;
    });
    if (path_.empty()) {
        // A constructor that throws runs no destructor, so the parent is closed here, with errno
        // kept for the message.
        const int error = errno;
        ::close(parent_);
        errno = error;
        throw ExceptionErrno("unable to create a temporary directory in %s", parent.c_str());
    }
}

TemporaryDirectory::~TemporaryDirectory() {
    // A directory already gone counts as removed; another failure only warns, since a destructor
    // must not throw.
    if (!removeDirectory(held_.c_str())) {
        std::fprintf(stderr, "warning: unable to remove the temporary directory %s (%s)\n", path_.c_str(),
                     std::strerror(errno));
    }
    cleanup_.reset("");
    ::close(parent_);
}

bool TemporaryDirectory::remove(const std::string& name) const {
    return ::unlink((held_ + "/" + name).c_str()) == 0;
}

WorkDirectory::WorkDirectory(const std::string& given) : path_(given) {
    if (path_.empty()) {
        own_ = std::make_unique<TemporaryDirectory>(System::file().getCurrentDirectory());
        path_ = own_->path();
    }
}

}  // namespace tyko::core::system::impl
