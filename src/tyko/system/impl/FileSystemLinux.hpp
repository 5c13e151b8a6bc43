// The file-system service behind System::file() on Linux.
#pragma once

#include "tyko/system/impl/FileSystemCommon.hpp"

namespace tyko::core::system::impl {

class FileSystemLinux : public FileSystemCommon {
public:
    std::uint64_t getMaxFilesNumber() override;
    // Linux offers no command to drop the file cache, and running a shell
    // from a library is no option: does nothing and returns -1 (ENOSYS).
    int clearCache() override;
    IFile* newFile(const std::string& path, const char* mode) override;
    using FileSystemCommon::newFile;
};

}  // namespace tyko::core::system::impl
