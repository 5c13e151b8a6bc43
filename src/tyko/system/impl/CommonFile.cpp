/*
 * Wraps one stdio stream, opened by the constructor and given up by close() or the destructor. The
 * other operations reach it through stream(), which throws while stream_ is null, after a failed
 * open and after close() alike. Output that fails is turned into an exception by fail(), while a
 * short read is just returned as its count.
 */
#include "tyko/system/impl/CommonFile.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/DeferredFailure.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tyko::core::system::impl {

CommonFile::CommonFile(const std::string& path, const char* mode)
    : path_(path),
      stream_(nullptr),
      isStdout_(path == "stdout"),
      writable_(std::strpbrk(mode, "wa+") != nullptr) {
    stream_ = isStdout_ ? stdout : std::fopen(path.c_str(), mode);
}

CommonFile::~CommonFile() {
    if (stream_ == nullptr || isStdout_) {
        return;
    }
    // fclose() writes out what is still buffered, so its failure can mean lost data when the file
    // was writable.
    if (std::fclose(stream_) != 0 && writable_) {
        DeferredFailure::record(ExceptionErrno("unable to close file %s", path_.c_str()).getMessage());
    }
}

FILE* CommonFile::stream() {
    if (stream_ == nullptr) {
        throw Exception("Bad handle");
    }
    return stream_;
}

void CommonFile::fail(const char* action) const {
    throw ExceptionErrno("unable to %s file %s", action, path_.c_str());
}

bool CommonFile::isOpen() {
    stream();
    return true;
}

bool CommonFile::isEOF() { return std::feof(stream()) != 0; }

int CommonFile::get() { return std::fgetc(stream()); }

int CommonFile::unget(int c) { return std::ungetc(c, stream()); }

int CommonFile::gets(char* buffer, int size) {
    FILE* file = stream();
    if (size < 1 || std::fgets(buffer, size, file) == nullptr) {
        return 0;
    }
    const auto length = static_cast<int>(std::strlen(buffer));
    // With a size of 4, the line "abcdef" is stored as "abc"; the loop then eats "def" and the
    // newline, and 3 is returned. A last line without a newline stops the loop at EOF.
    if (length == 0 || buffer[length - 1] != '\n') {
        // Skip the rest of a line longer than the buffer.
        int c;
        do {
            c = std::fgetc(file);
        } while (c != '\n' && c != EOF);
    }
    return length;
}

int CommonFile::print(const char* format, ...) {
    FILE* file = stream();
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(file, format, args);
    va_end(args);
    if (written < 0) {
        fail("write into");
    }
    return written;
}

std::size_t CommonFile::fread(void* buffer, std::size_t size, std::size_t count) {
    return std::fread(buffer, size, count, stream());
}

std::size_t CommonFile::fwrite(const void* buffer, std::size_t size, std::size_t count) {
    const std::size_t written = std::fwrite(buffer, size, count, stream());
    // With a size of 0, fwrite() returns 0 whatever the count, which is no failure.
    if (written < count && size != 0) {
        fail("write into");
    }
    return written;
}

int CommonFile::flush() {
    const int result = std::fflush(stream());
    if (result != 0) {
        fail("flush");
    }
    return result;
}

void CommonFile::truncate(std::uint64_t size) {
    // Bytes still buffered would otherwise be written after the cut and could lengthen the file
    // again. The call also checks the stream, so stream_ can be used directly below.
    flush();
    if (::ftruncate(fileno(stream_), static_cast<off_t>(size)) != 0) {
        fail("truncate");
    }
}

std::uint64_t CommonFile::getSize() {
    // stat() sees only what has left the stdio buffer.
    flush();
    struct stat info;
    return ::stat(path_.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void CommonFile::close() {
    if (stream_ == nullptr) {
        return;
    }
    FILE* file = stream_;
    // Cleared first because fclose() ends the stream even when it fails: the destructor must not
    // close it a second time after fail() throws.
    stream_ = nullptr;
    const int result = isStdout_ ? std::fflush(file) : std::fclose(file);
    if (result != 0) {
        fail("close");
    }
}

}  // namespace tyko::core::system::impl
