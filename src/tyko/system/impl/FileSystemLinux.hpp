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

// The path "/proc/self/fd/<directory>/<name>", which reaches `name` in the
// open directory wherever that directory is now; `fallback` where /proc is
// not mounted.
std::string pathInDirectory(int directory, const std::string& name, const std::string& fallback);

}  // namespace tyko::core::system::impl
