#include "tyko/bank/impl/AbstractBank.hpp"

#include <cerrno>

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"

namespace tyko::core::bank::impl {

std::unique_ptr<system::IFile> AbstractBank::openFile(const std::string& path, const char* mode) {
    std::unique_ptr<system::IFile> file(system::impl::System::file().newFile(path, mode));
    // The reason is fopen's errno, saved before the failed check below runs.
    const int openError = errno;
    try {
        file->isOpen();
    } catch (const system::Exception&) {
        errno = openError;
        throw system::ExceptionErrno("error opening file: %s", path.c_str());
    }
    return file;
}

}  // namespace tyko::core::bank::impl
