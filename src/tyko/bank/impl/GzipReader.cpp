#include "tyko/bank/impl/GzipReader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tyko/system/Exception.hpp"

namespace tyko::core::bank::impl {

using system::Exception;

namespace {

#ifdef TYKO_SMALL_BUFFERS
// The fuzz build reads through a tiny buffer, so that small inputs cross its
// boundaries everywhere.
constexpr std::size_t INPUT_SIZE = 32;
#else
constexpr std::size_t INPUT_SIZE = 128 * 1024;
#endif
// Decode the gzip wrapper only, with the largest window.
constexpr int GZIP_WINDOW_BITS = 16 + MAX_WBITS;

// The empty block that ends every BGZF file; a BGZF file whose last member
// is another one was cut at a block boundary.
constexpr unsigned char BGZF_END_BLOCK[] = {0x1F, 0x8B, 0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF,
                                            0x06, 0x00, 0x42, 0x43, 0x02, 0x00, 0x1B, 0x00, 0x03, 0x00,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// A BGZF member's header: the extra-field flag, and its first subfield "BC"
// of 2 bytes (the block size) right after the 12 fixed bytes.
constexpr std::size_t BGZF_HEADER = 16;
constexpr unsigned char FLAG_EXTRA = 0x04;
static_assert(INPUT_SIZE >= sizeof BGZF_END_BLOCK, "a member's start must fit in the input buffer");

}  // namespace

GzipReader::GzipReader(const std::string& path) : GzipReader(path, std::make_unique<RereadableInput>(path)) {}

GzipReader::GzipReader(const std::string& path, std::unique_ptr<RereadableInput> file)
    : path_(path), file_(std::move(file)), input_(new unsigned char[INPUT_SIZE]) {
    file_->rewind();
    zstream_.next_in = input_.get();
}

GzipReader::~GzipReader() {
    if (inflating_) {
        inflateEnd(&zstream_);
    }
}

void GzipReader::rewind() {
    file_->rewind();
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
    const std::size_t count = file_->read(buffer, size);
    if (count == 0) {
        inputEnd_ = true;
    }
    return count;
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
    return startsGzip(zstream_.next_in, zstream_.avail_in);
}

void GzipReader::beginMember() {
    haveInput(sizeof BGZF_END_BLOCK);
    const unsigned char* header = zstream_.next_in;
    bgzfMember_ = zstream_.avail_in >= BGZF_HEADER && (header[3] & FLAG_EXTRA) != 0 &&
                  header[10] + 256 * header[11] >= 6 && header[12] == 'B' && header[13] == 'C' &&
                  header[14] == 2 && header[15] == 0;
    endBlock_ = zstream_.avail_in >= sizeof BGZF_END_BLOCK &&
                std::memcmp(header, BGZF_END_BLOCK, sizeof BGZF_END_BLOCK) == 0;
}

void GzipReader::endStream() {
    // Zero bytes after the last member are padding, as tapes and block
    // devices add and gzip accepts.
    do {
        unsigned char* end = zstream_.next_in + zstream_.avail_in;
        if (std::find_if(zstream_.next_in, end, [](unsigned char byte) { return byte != 0; }) != end) {
            fail("data after the end of the gzip stream");
        }
        zstream_.next_in = end;
        zstream_.avail_in = 0;
    } while (fillInput());
    if (bgzfMember_ && !endBlock_) {
        fail("BGZF file without its end-of-file block: truncated?");
    }
    mode_ = Mode::END;
}

std::size_t GzipReader::read(unsigned char* buffer, std::size_t size) {
    if (mode_ == Mode::UNKNOWN) {
        haveInput(2);
        if (!startsGzipMember()) {
            mode_ = Mode::PLAIN;
        } else {
            beginMember();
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
            // Another member may follow (BGZF is made of many).
            if (!haveInput(2) || !startsGzipMember()) {
                endStream();
            } else {
                beginMember();
                if (inflateReset(&zstream_) != Z_OK) {
                    fail("cannot start decompressing");
                }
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
