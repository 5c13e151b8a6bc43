#include "tyko/bank/impl/FastaBlocks.hpp"

#include <algorithm>
#include <cstring>

#include "tyko/bank/impl/FastaParser.hpp"

namespace tyko::core::bank::impl {

namespace {

// The line feed that ends the line starting at `from`, or null.
const unsigned char* lineEnd(const unsigned char* bytes, std::size_t from, std::size_t size) {
    return static_cast<const unsigned char*>(std::memchr(bytes + from, '\n', size - from));
}

}  // namespace

FastaBlocks::FastaBlocks(const std::vector<std::string>& files, std::size_t blockSize)
    : names_(files), blockSize_(std::max<std::size_t>(blockSize, 1)) {
    readers_.reserve(files.size());
    for (const std::string& name : files) {
        readers_.push_back(std::make_unique<GzipReader>(name));
    }
}

void FastaBlocks::nextFile() {
    ++file_;
    carry_.clear();
    exhausted_ = false;
    records_ = 0;
}

bool FastaBlocks::next(FastaBlock& block) {
    for (; file_ < readers_.size(); nextFile()) {
        if (exhausted_ && carry_.empty()) {
            continue;
        }
        block.file = file_;
        block.records = records_;
        block.rest = nullptr;
        std::vector<unsigned char>& bytes = block.bytes;
        const std::size_t wanted = std::max(blockSize_, 2 * carry_.size());
        if (bytes.capacity() > 4 * wanted) {
            // Grown for a long record: not kept for the short ones.
            std::vector<unsigned char>().swap(bytes);
        }
        bytes.resize(wanted);
        std::copy(carry_.begin(), carry_.end(), bytes.begin());
        std::size_t size = carry_.size();
        carry_.clear();
        for (;;) {
            if (!exhausted_) {
                const std::size_t room = bytes.size() - size;
                const std::size_t got = readers_[file_]->read(bytes.data() + size, room);
                size += got;
                exhausted_ = got < room;
            }
            std::size_t at = 0;
            std::size_t cut = 0;
            std::uint64_t count = 0;
            Frame found;
            while ((found = frame(bytes.data(), size, at)) == Frame::RECORD) {
                cut = at;
                ++count;
            }
            if (found == Frame::SKIPPED) {
                cut = size;
            }
            if (exhausted_ || found == Frame::UNSURE) {
                // The parser takes the rest of the file: the bytes, then,
                // unless they end it, what the reader still holds.
                block.size = size;
                block.rest = exhausted_ ? nullptr : readers_[file_].get();
                exhausted_ = true;
                break;
            }
            if (cut > 0) {
                block.size = cut;
                carry_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(cut),
                              bytes.begin() + static_cast<std::ptrdiff_t>(size));
                records_ += count;
                break;
            }
            // A record longer than the buffer.
            bytes.resize(2 * bytes.size());
        }
        if (block.size > 0 || block.rest != nullptr) {
            return true;
        }
    }
    return false;
}

// The parser's rules (FastaParser.cpp), as far as they decide where a record
// ends; whatever the parser would refuse, and every byte 0xFF where the parser
// looks for one, is left to it.
FastaBlocks::Frame FastaBlocks::frame(const unsigned char* bytes, std::size_t size, std::size_t& at) {
    std::size_t p = at;
    while (p < size && bytes[p] != '>' && bytes[p] != '@') {
        if (bytes[p] == FastaParser::INVALID_BYTE) {
            return Frame::UNSURE;
        }
        ++p;
    }
    if (p == size) {
        at = p;
        return Frame::SKIPPED;
    }
    const bool fastq = bytes[p] == '@';
    // The header ends with its line, whatever the white space after its
    // identifier.
    const unsigned char* lineFeed = lineEnd(bytes, p + 1, size);
    if (lineFeed == nullptr) {
        return Frame::INCOMPLETE;
    }
    p = static_cast<std::size_t>(lineFeed - bytes) + 1;
    std::size_t length = 0;
    for (;;) {
        if (p == size) {
            return Frame::INCOMPLETE;
        }
        const unsigned char c = bytes[p];
        if (c == '\n') {
            ++p;
            continue;
        }
        if (c == '+') {
            ++p;
            break;
        }
        if (c == '>' || c == '@') {
            if (fastq) {
                return Frame::UNSURE;
            }
            at = p;
            return Frame::RECORD;
        }
        if (c == FastaParser::INVALID_BYTE) {
            return Frame::UNSURE;
        }
        lineFeed = lineEnd(bytes, p, size);
        if (lineFeed == nullptr) {
            return Frame::INCOMPLETE;
        }
        // The line holds at least its first byte; a carriage return ending it
        // is dropped.
        std::size_t line = static_cast<std::size_t>(lineFeed - bytes) - p;
        if (bytes[p + line - 1] == '\r') {
            --line;
        }
        length += line;
        if (length > FastaParser::MAX_READ_LENGTH) {
            return Frame::UNSURE;
        }
        p = static_cast<std::size_t>(lineFeed - bytes) + 1;
    }
    // The rest of the '+' line, then quality lines until the quality is as
    // long as the sequence, one line at least.
    lineFeed = lineEnd(bytes, p, size);
    if (lineFeed == nullptr) {
        return Frame::INCOMPLETE;
    }
    const std::size_t plusEnd = static_cast<std::size_t>(lineFeed - bytes);
    if (std::memchr(bytes + p, FastaParser::INVALID_BYTE, plusEnd - p) != nullptr) {
        return Frame::UNSURE;
    }
    p = plusEnd + 1;
    std::size_t quality = 0;
    do {
        if (p == size) {
            return Frame::INCOMPLETE;
        }
        lineFeed = lineEnd(bytes, p, size);
        if (lineFeed == nullptr) {
            return Frame::INCOMPLETE;
        }
        const std::size_t next = static_cast<std::size_t>(lineFeed - bytes) + 1;
        std::size_t line = next - 1 - p;
        if (line > 0 && bytes[p + line - 1] == '\r') {
            --line;
        }
        quality += line;
        p = next;
    } while (quality < length);
    if (quality != length) {
        return Frame::UNSURE;
    }
    at = p;
    return Frame::RECORD;
}

}  // namespace tyko::core::bank::impl
