/*
 * Thin wrappers over POSIX and C library calls that take paths as strings. Failures are reported
 * in several ways: the size queries return 0, mkdir, rmdir, remove and rename pass the call's own
 * result back, iterate does nothing, and only getCurrentDirectory throws. Files are opened through
 * the virtual newFile(path, mode), which the derived class supplies.
 */
#include "tyko/system/impl/FileSystemCommon.hpp"

#include "tyko/system/Exception.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace tyko::core::system::impl {

// The result is in KiB and counts the blocks open to unprivileged users. For 1000 free blocks of
// 4096 bytes, 4096000 >> 10 gives 4000. A failed query gives 0, just like a full disk.
std::uint64_t FileSystemCommon::getAvailableSpace(const std::string& path) {
    struct statvfs info;
    if (statvfs(path.c_str(), &info) != 0) {
        return 0;
    }
    return (static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize) >> 10;
}

std::string FileSystemCommon::getCurrentDirectory() {
    // Grow the buffer until the path fits: paths have no fixed limit.
    std::vector<char> buffer(1024);
    // Only ERANGE means that the buffer is too small; another error would persist at every size
    // and loop without end.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            throw ExceptionErrno("unable to get current directory");
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string FileSystemCommon::getTemporaryDirectory() {
    for (const char* name : {"TMPDIR", "TMP", "TEMPDIR"}) {
        const char* value = std::getenv(name);
        // An empty value would put temporary files at the root.
        if (value != nullptr && *value != 0) {
            return value;
        }
    }
    return "/tmp";
}

std::string FileSystemCommon::getBaseName(const std::string& path) {
    // The POSIX basename rules (trailing slashes ignored, "" is ".", "/" is
    // "/") on our own copy, then the text before the last ".".
    const std::size_t end = path.find_last_not_of('/');
    std::string component;
    if (path.empty()) {
        component = ".";
    } else if (end == std::string::npos) {
        component = "/";
    } else {
        // For "/a/b.tar.gz/", end is 10 and slash is 2, so 8 characters from index 3 give
        // "b.tar.gz"; cutting at the last dot then leaves "b.tar".
        const std::size_t slash = path.rfind('/', end);
        component = path.substr(slash == std::string::npos ? 0 : slash + 1,
                                slash == std::string::npos ? end + 1 : end - slash);
    }
    const std::size_t dot = component.rfind('.');
    return dot == std::string::npos ? component : component.substr(0, dot);
}

// Tests by opening for reading, so a file that is present but not readable counts as absent.
bool FileSystemCommon::doesExist(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

std::uint64_t FileSystemCommon::getSize(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

int FileSystemCommon::mkdir(const std::string& path, std::uint64_t mode) {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode));
}

int FileSystemCommon::rmdir(const std::string& path) { return ::rmdir(path.c_str()); }

int FileSystemCommon::remove(const std::string& path) { return std::remove(path.c_str()); }

int FileSystemCommon::rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str());
}

// The callback gets bare entry names, "." and ".." included, in the order readdir yields them.
// Each name is valid only during its call. The unique_ptr closes the directory even if the
// callback throws.
void FileSystemCommon::iterate(const std::string& path, Callback callback, void* data) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(path.c_str()), closedir);
    if (!directory) {
        return;
    }
    while (const dirent* entry = readdir(directory.get())) {
        callback(entry->d_name, data);
    }
}

IFile* FileSystemCommon::newFile(const std::string& directory, const std::string& name, const char* mode) {
    return newFile(directory + "/" + name, mode);
}

}  // namespace tyko::core::system::impl
