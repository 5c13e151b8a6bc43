// The file-system service behind System::file(): sizes, existence, removal,
// directories, process limits, and the creation of IFile objects.
#pragma once

#include "tyko/system/IFile.hpp"

#include <cstdint>
#include <string>

namespace tyko::core::system {

class IFileSystem {
public:
    // Called with each entry name of a directory and the caller's data.
    using Callback = void (*)(const std::string& name, void* data);

    // Soft limit on open files; UINT64_MAX when unlimited, 0 when unknown.
    virtual std::uint64_t getMaxFilesNumber() = 0;
    // Space available to unprivileged users, in KiB; 0 when unknown.
    virtual std::uint64_t getAvailableSpace(const std::string& path) = 0;
    // Throws ExceptionErrno "unable to get current directory".
    virtual std::string getCurrentDirectory() = 0;
    virtual std::string getTemporaryDirectory() = 0;
    // Last path component cut before its last ".": dir/reads.fastq.gz gives reads.fastq.
    virtual std::string getBaseName(const std::string& path) = 0;
    virtual bool doesExist(const std::string& path) = 0;
    // Size in bytes, 0 when the path cannot be examined.
    virtual std::uint64_t getSize(const std::string& path) = 0;
    // Dropping the system's file cache is not supported here: returns -1.
    virtual int clearCache() = 0;
    virtual int mkdir(const std::string& path, std::uint64_t mode) = 0;
    virtual int rmdir(const std::string& path) = 0;
    virtual int remove(const std::string& path) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Every entry of the directory, "." and ".." included; nothing when it
    // cannot be opened.
    virtual void iterate(const std::string& path, Callback callback, void* data) = 0;
    // Always a new file owned by the caller; the path "stdout" is the standard
    // output. A file that failed to open throws "Bad handle" at first use.
    virtual IFile* newFile(const std::string& path, const char* mode) = 0;
    virtual IFile* newFile(const std::string& directory, const std::string& name, const char* mode) = 0;
    virtual ~IFileSystem() = default;
};

}  // namespace tyko::core::system
