#include "tyko/system/impl/TemporaryDirectory.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/UniqueName.hpp"

namespace tyko::core::system::impl {

TemporaryDirectory::TemporaryDirectory(const std::string& parent) {
    // The name is registered before the directory is made (see UniqueName).
    path_ = createUnique((parent.empty() ? std::string(".") : parent) + "/.tyko-", "",
                         [this](const std::string& candidate) {
                             cleanup_.reset(candidate);
                             if (makePrivateDirectory(candidate)) {
                                 return true;
                             }
                             const int error = errno;
                             cleanup_.reset("");
                             errno = error;
                             return false;
                         });
    if (path_.empty()) {
        throw ExceptionErrno("unable to create a temporary directory in %s", parent.c_str());
    }
}

TemporaryDirectory::~TemporaryDirectory() {
    if (!removeDirectory(path_.c_str())) {
        std::fprintf(stderr, "warning: unable to remove the temporary directory %s (%s)\n", path_.c_str(),
                     std::strerror(errno));
    }
}

WorkDirectory::WorkDirectory(const std::string& given) : path_(given) {
    if (path_.empty()) {
        own_ = std::make_unique<TemporaryDirectory>(System::file().getCurrentDirectory());
        path_ = own_->path();
    }
}

}  // namespace tyko::core::system::impl
