#include "tyko/bank/impl/FastaBlocks.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "tyko/bank/impl/FastaParser.hpp"
#include "tyko/system/Exception.hpp"

namespace tyko::core::bank::impl {

namespace {

// The line feed that ends the line starting at `from`, or null.
const unsigned char* lineEnd(const unsigned char* bytes, std::size_t from, std::size_t size) {
    return static_cast<const unsigned char*>(std::memchr(bytes + from, '\n', size - from));
}

}  // namespace

FastaBlocks::FastaBlocks(const std::vector<std::string>& files, std::size_t blockSize)
    : names_(files),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      headroom_(std::min<std::size_t>(blockSize_, 1 << 16)) {
    sources_.reserve(files.size());
    for (const std::string& name : files) {
        sources_.emplace_back(name);
    }
}

bool FastaBlocks::next(FastaBlock& block) {
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(reading_);
        if (stopped_ || file_ == sources_.size()) {
            return false;
        }
        block.number = nextNumber_++;
        try {
            stopped_ = !read(block);
        } catch (...) {
            failure = std::current_exception();
            stopped_ = true;
        }
    }
    if (failure == nullptr && block.pending > 0) {
        try {
            block.size = sources_[block.file].plain->readAt(block.bytes.data() + block.begin, block.pending, block.offset);
        } catch (...) {
            failure = std::current_exception();
            std::lock_guard<std::mutex> lock(reading_);
            stopped_ = true;
        }
    }
    // Every number takes its turn, so that the blocks after it get theirs.
    {
        std::unique_lock<std::mutex> lock(cutting_);
        turn_.wait(lock, [&] { return nextCut_ == block.number; });
        if (failure == nullptr && failed_) {
            // Blocks read before an earlier one failed: their bytes do not
            // follow the carried ones.
            failure = std::make_exception_ptr(system::Exception(
                "error reading file: %s (a block before could not be read)", names_[block.file].c_str()));
        } else if (failure == nullptr) {
            try {
                cut(block);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        failed_ = failed_ || failure != nullptr;
        ++nextCut_;
    }
    turn_.notify_all();
    if (failure != nullptr) {
        std::rethrow_exception(failure);
    }
    if (block.faulty) {
        std::lock_guard<std::mutex> lock(reading_);
        stopped_ = true;
    }
    return true;
}

bool FastaBlocks::read(FastaBlock& block) {
    std::vector<unsigned char>& bytes = block.bytes;
    const std::size_t wanted = headroom_ + blockSize_;
    if (bytes.capacity() > 4 * wanted) {
        // Grown for a long record: not kept for the short ones.
        std::vector<unsigned char>().swap(bytes);
    }
    bytes.resize(wanted);
    block.file = file_;
    block.begin = headroom_;
    block.size = 0;
    block.pending = 0;
    block.last = false;
    Source& source = sources_[file_];
    if (!source.classified) {
        unsigned char start[2] = {};
        if (GzipReader::startsGzip(start, source.plain->readAt(start, sizeof start, 0))) {
            // The file opened first: read to the size it had then.
            source.gzip = std::make_unique<GzipReader>(names_[file_], std::move(source.plain));
        }
        source.classified = true;
    }
    if (source.gzip != nullptr) {
        block.size = source.gzip->read(block.bytes.data() + headroom_, blockSize_);
        block.last = block.size < blockSize_;
    } else if (source.offset < source.plain->size()) {
        // Read by the block's thread, after this lock.
        block.pending =
            static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, source.plain->size() - source.offset));
        block.offset = source.offset;
        source.offset += block.pending;
    } else {
        // Past the size the file had when opened, it is read until it ends.
        block.size = source.plain->readAt(block.bytes.data() + headroom_, blockSize_, source.offset);
        source.offset += block.size;
        block.last = block.size < blockSize_;
    }
    if (block.last) {
        ++file_;
    }
    return file_ < sources_.size();
}

void FastaBlocks::cut(FastaBlock& block) {
    block.faulty = false;
    if (faulted_) {
        // Nothing is cut after a faulty block.
        block.size = 0;
        return;
    }
    block.records = records_;
    const std::size_t carried = carry_.size();
    if (carried <= block.begin) {
        block.begin -= carried;
        std::copy(carry_.begin(), carry_.end(), block.bytes.begin() + static_cast<std::ptrdiff_t>(block.begin));
    } else {
        // A long record: the block's bytes join it, and the block takes the
        // joined bytes.
        carry_.insert(carry_.end(), block.data(), block.data() + block.size);
        carry_.swap(block.bytes);
        block.begin = 0;
    }
    block.size += carried;

    const unsigned char* bytes = block.data();
    std::size_t at = 0;
    std::size_t end = 0;
    std::uint64_t count = 0;
    Frame found;
    while ((found = frame(bytes, block.size, at)) == Frame::RECORD) {
        end = at;
        ++count;
    }
    if (found == Frame::SKIPPED) {
        end = block.size;
    }
    if (block.last || found == Frame::REFUSED) {
        // The parser reads the rest: up to the file's end, or to the fault.
        block.faulty = found == Frame::REFUSED;
        faulted_ = block.faulty;
        carry_.clear();
        records_ = 0;
        return;
    }
    carry_.assign(bytes + end, bytes + block.size);
    block.size = end;
    records_ += count;
}

// The parser's rules (FastaParser.cpp), as far as they decide where a record
// ends: at the next header, or at the end of the file. REFUSED only for what
// the parser refuses, once every byte it reads before refusing is in view:
// the record is then the block's last. A byte the parser refuses inside a
// line does not move the record's end: the parser refuses it in the block.
FastaBlocks::Frame FastaBlocks::frame(const unsigned char* bytes, std::size_t size, std::size_t& at) {
    std::size_t p = at;
    while (p < size && bytes[p] != '>' && bytes[p] != '@') {
        if (bytes[p] == FastaParser::INVALID_BYTE) {
            return Frame::REFUSED;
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
                return Frame::REFUSED;
            }
            at = p;
            return Frame::RECORD;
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
            return Frame::REFUSED;
        }
        p = static_cast<std::size_t>(lineFeed - bytes) + 1;
    }
    // The rest of the '+' line, then quality lines until the quality is as
    // long as the sequence, one line at least.
    if (p < size && bytes[p] == '\n') {
        // The usual bare '+'.
        ++p;
    } else {
        lineFeed = lineEnd(bytes, p, size);
        if (lineFeed == nullptr) {
            return Frame::INCOMPLETE;
        }
        const std::size_t plusEnd = static_cast<std::size_t>(lineFeed - bytes);
        if (std::memchr(bytes + p, FastaParser::INVALID_BYTE, plusEnd - p) != nullptr) {
            return Frame::REFUSED;
        }
        p = plusEnd + 1;
    }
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
        return Frame::REFUSED;
    }
    // Blank lines, then the next header at the start of a line; any other
    // text is refused.
    for (bool lineStart = true; p < size; ++p) {
        const unsigned char c = bytes[p];
        if (lineStart && (c == '>' || c == '@')) {
            at = p;
            return Frame::RECORD;
        }
        if (!FastaParser::isWhiteSpace(c)) {
            return Frame::REFUSED;
        }
        lineStart = c == '\n';
    }
    return Frame::INCOMPLETE;
}

}  // namespace tyko::core::bank::impl
