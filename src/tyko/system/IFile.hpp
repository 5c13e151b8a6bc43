// A file of the library, created by System::file().newFile(path, mode) and
// owned (deleted) by its creator; deleting it closes the file.
//
// A file whose opening failed is still an object: its first operation throws
// Exception "Bad handle". A write, flush, truncate or close that fails (full
// disk, I/O error) throws ExceptionErrno; call close() to learn whether the last
// buffered bytes reached the file, since a destructor cannot throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tyko::core::system {

class IFile {
public:
    virtual bool isOpen() = 0;
    virtual bool isEOF() = 0;
    // whence is SEEK_SET, SEEK_CUR or SEEK_END; returns fseeko's result.
    virtual int seeko(std::uint64_t offset, int whence) = 0;
    virtual std::uint64_t tell() = 0;
    virtual int get() = 0;
    virtual int unget(int c) = 0;
    // Reads the current line into buffer (at most size - 1 characters); a
    // longer line's rest is skipped. Returns the characters stored, 0 at end.
    virtual int gets(char* buffer, int size) = 0;
    virtual int print(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual std::size_t fread(void* buffer, std::size_t size, std::size_t count) = 0;
    virtual std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count) = 0;
    virtual int flush() = 0;
    // Writes out what is buffered and cuts the file at `size` bytes through
    // its own descriptor, so that a file removed meanwhile is no failure;
    // throws ExceptionErrno "unable to truncate file <path>".
    virtual void truncate(std::uint64_t size) = 0;
    virtual std::uint64_t getSize() = 0;
    virtual const std::string& getPath() const = 0;
    // Writes out what is buffered and closes the file; later operations throw
    // "Bad handle". Closing twice does nothing.
    virtual void close() = 0;
    virtual ~IFile() = default;
};

}  // namespace tyko::core::system
