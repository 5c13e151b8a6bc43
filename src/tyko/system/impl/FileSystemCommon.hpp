// The file-system operations that need nothing platform-specific.
#pragma once

#include "tyko/system/IFileSystem.hpp"

namespace tyko::core::system::impl {

class FileSystemCommon : public IFileSystem {
public:
    std::uint64_t getAvailableSpace(const std::string& path) override;
    std::string getCurrentDirectory() override;
    // TMPDIR, TMP or TEMPDIR, the first one set and not empty; else "/tmp".
    std::string getTemporaryDirectory() override;
    std::string getBaseName(const std::string& path) override;
    bool doesExist(const std::string& path) override;
    std::uint64_t getSize(const std::string& path) override;
    int mkdir(const std::string& path, std::uint64_t mode) override;
    int rmdir(const std::string& path) override;
    int remove(const std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    void iterate(const std::string& path, Callback callback, void* data) override;
    IFile* newFile(const std::string& directory, const std::string& name, const char* mode) override;
    using IFileSystem::newFile;
};

}  // namespace tyko::core::system::impl
