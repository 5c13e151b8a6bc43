// A file over a C stdio stream; LinuxFile adds 64-bit positioning.
//
// Every operation first checks the stream and throws "Bad handle" when the
// file failed to open. Failed writes, flushes and closes throw ExceptionErrno
// rather than losing data quietly; the destructor, which cannot throw,
// keeps a failed close of a file opened for writing for the work that made
// it to report (DeferredFailure); that of a file only read loses nothing.
#pragma once

#include "tyko/system/IFile.hpp"

#include <cstdio>

namespace tyko::core::system::impl {

class CommonFile : public IFile {
public:
    // The path "stdout" is the process's standard output, never closed.
    CommonFile(const std::string& path, const char* mode);
    ~CommonFile() override;
    CommonFile(const CommonFile&) = delete;
    CommonFile& operator=(const CommonFile&) = delete;

    bool isOpen() override;
    bool isEOF() override;
    int get() override;
    int unget(int c) override;
    int gets(char* buffer, int size) override;
    __attribute__((format(printf, 2, 3))) int print(const char* format, ...) override;
    std::size_t fread(void* buffer, std::size_t size, std::size_t count) override;
    std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count) override;
    int flush() override;
    void truncate(std::uint64_t size) override;
    std::uint64_t getSize() override;
    const std::string& getPath() const override { return path_; }
    void close() override;

protected:
    // The stream, after the "Bad handle" check.
    FILE* stream();
    [[noreturn]] void fail(const char* action) const;

    std::string path_;
    FILE* stream_;
    bool isStdout_;
    // Opened for writing ("w", "a" or "+" in its mode).
    bool writable_;
};

}  // namespace tyko::core::system::impl
