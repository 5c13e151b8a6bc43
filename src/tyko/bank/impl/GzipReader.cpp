#include "tyko/bank/impl/GzipReader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tyko/system/Exception.hpp"

namespace tyko::core::bank::impl {

using system::Exception;
using system::ExceptionErrno;

namespace {

constexpr std::size_t INPUT_SIZE = 128 * 1024;
// Decode the gzip wrapper only, with the largest window.
constexpr int GZIP_WINDOW_BITS = 16 + MAX_WBITS;

}  // namespace

GzipReader::GzipReader(const std::string& path) : path_(path), input_(new unsigned char[INPUT_SIZE]) {
    zstream_.next_in = input_.get();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw ExceptionErrno("error opening file: %s", path.c_str());
    }
}

GzipReader::~GzipReader() {
    if (inflating_) {
        inflateEnd(&zstream_);
    }
    ::close(fd_);
}

void GzipReader::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        throw ExceptionErrno("error reading file: %s", path_.c_str());
    }
    zstream_.next_in = input_.get();
    zstream_.avail_in = 0;
    inputEnd_ = false;
    mode_ = Mode::UNKNOWN;
    delivered_ = 0;
}

bool GzipReader::fillInput() {
    if (inputEnd_) {
        return false;
    }
    // Keep the unconsumed bytes at the front of the buffer.
    if (zstream_.avail_in > 0 && zstream_.next_in != input_.get()) {
        std::memmove(input_.get(), zstream_.next_in, zstream_.avail_in);
    }
    zstream_.next_in = input_.get();
    const std::size_t count = readFile(input_.get() + zstream_.avail_in, INPUT_SIZE - zstream_.avail_in);
    if (count == 0) {
        return false;
    }
    zstream_.avail_in += static_cast<uInt>(count);
    return true;
}

std::size_t GzipReader::readFile(unsigned char* buffer, std::size_t size) {
    ssize_t count;
    do {
        count = ::read(fd_, buffer, size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        throw ExceptionErrno("error reading file: %s", path_.c_str());
    }
    if (count == 0) {
        inputEnd_ = true;
    }
    return static_cast<std::size_t>(count);
}

bool GzipReader::haveInput(std::size_t count) {
    while (zstream_.avail_in < count) {
        if (!fillInput()) {
            return false;
        }
    }
    return true;
}

bool GzipReader::startsGzipMember() const {
    return zstream_.avail_in >= 2 && zstream_.next_in[0] == 0x1F && zstream_.next_in[1] == 0x8B;
}

std::size_t GzipReader::read(unsigned char* buffer, std::size_t size) {
    if (mode_ == Mode::UNKNOWN) {
        haveInput(2);
        if (!startsGzipMember()) {
            mode_ = Mode::PLAIN;
        } else {
            const int status = inflating_ ? inflateReset2(&zstream_, GZIP_WINDOW_BITS)
                                          : inflateInit2(&zstream_, GZIP_WINDOW_BITS);
            if (status != Z_OK) {
                fail("cannot start decompressing");
            }
            inflating_ = true;
            mode_ = Mode::GZIP;
        }
    }
    std::size_t count = 0;
    if (mode_ == Mode::PLAIN) {
        count = readPlain(buffer, size);
    } else if (mode_ == Mode::GZIP) {
        count = readGzip(buffer, size);
    }
    delivered_ += count;
    return count;
}

std::size_t GzipReader::readPlain(unsigned char* buffer, std::size_t size) {
    std::size_t count = 0;
    while (count < size) {
        if (zstream_.avail_in == 0 && size - count >= INPUT_SIZE && !inputEnd_) {
            // A large request is read straight into the caller's buffer.
            const std::size_t n = readFile(buffer + count, size - count);
            if (n == 0) {
                break;
            }
            count += n;
            continue;
        }
        if (zstream_.avail_in == 0 && !fillInput()) {
            break;
        }
        const std::size_t n = std::min<std::size_t>(size - count, zstream_.avail_in);
        std::memcpy(buffer + count, zstream_.next_in, n);
        zstream_.next_in += n;
        zstream_.avail_in -= static_cast<uInt>(n);
        count += n;
    }
    return count;
}

std::size_t GzipReader::readGzip(unsigned char* buffer, std::size_t size) {
    zstream_.next_out = buffer;
    zstream_.avail_out = static_cast<uInt>(size);
    while (zstream_.avail_out > 0 && mode_ == Mode::GZIP) {
        if (zstream_.avail_in == 0 && !fillInput()) {
            fail("unexpected end of file");
        }
        const int status = inflate(&zstream_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            // Another member may follow (BGZF is made of many); anything
            // else after a member is refused.
            if (!haveInput(2) && zstream_.avail_in == 0) {
                mode_ = Mode::END;
            } else if (!startsGzipMember()) {
                fail("data after the end of the gzip stream");
            } else if (inflateReset(&zstream_) != Z_OK) {
                fail("cannot start decompressing");
            }
        } else if (status == Z_BUF_ERROR && zstream_.avail_in == 0) {
            // No progress: the member needs input the file does not have.
            if (!fillInput()) {
                fail("unexpected end of file");
            }
        } else if (status != Z_OK) {
            fail(zstream_.msg != nullptr ? zstream_.msg : "invalid compressed data");
        }
    }
    return size - zstream_.avail_out;
}

void GzipReader::fail(const char* cause) const {
    throw Exception("error reading file: %s (%s)", path_.c_str(), cause);
}

}  // namespace tyko::core::bank::impl
