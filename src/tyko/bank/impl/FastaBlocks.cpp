#include "tyko/bank/impl/FastaBlocks.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "tyko/bank/impl/FastaParser.hpp"
#include "tyko/system/Exception.hpp"

namespace tyko::core::bank::impl {

namespace {

}  // namespace

bool FastaBlocks::toLineEnd(const unsigned char* bytes, std::size_t size, Scan& scan) {
    const void* lineFeed = std::memchr(bytes + scan.at, '\n', size - scan.at);
    if (lineFeed == nullptr) {
        scan.at = size;
        return false;
    }
    scan.at = static_cast<std::size_t>(static_cast<const unsigned char*>(lineFeed) - bytes) + 1;
    return true;
}

std::size_t FastaBlocks::lineLength(const unsigned char* bytes, const Scan& scan) {
    const std::size_t end = scan.at - 1;
    return end - scan.line - (end > scan.line && bytes[end - 1] == '\r' ? 1 : 0);
}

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
    cutTurns_.take(block.number, [&] {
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
    });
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
    ByteBuffer& bytes = block.bytes;
    const std::size_t wanted = headroom_ + blockSize_;
    if (bytes.capacity() > 4 * wanted) {
        // Grown for a long record: not kept for the short ones.
        bytes.release();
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
    // The carried bytes and the block's, joined: in the room kept before the
    // block's own bytes, or, for a long record, in the carry itself, which
    // then grows by the block's bytes alone.
    const bool inCarry = carry_.size() > block.begin;
    if (inCarry) {
        carry_.append(block.data(), block.size);
    } else if (carry_.size() > 0) {
        block.begin -= carry_.size();
        block.size += carry_.size();
        std::memcpy(block.bytes.data() + block.begin, carry_.data(), carry_.size());
    }
    const unsigned char* bytes = inCarry ? carry_.data() : block.data();
    const std::size_t size = inCarry ? carry_.size() : block.size;

    // The carried record's scan goes on where it stopped.
    std::size_t end = 0;
    std::uint64_t count = 0;
    Frame found;
    while ((found = frame(bytes, size, scan_)) == Frame::RECORD) {
        end = scan_.at;
        ++count;
        scan_ = Scan{};
        scan_.at = end;
    }
    if (found == Frame::SKIPPED) {
        end = size;
    }
    const bool rest = block.last || found == Frame::REFUSED;
    if (inCarry && end == 0 && !rest) {
        // The long record goes on past these bytes: they stay in the carry,
        // and the block is empty.
        block.size = 0;
        return;
    }
    if (inCarry) {
        carry_.swap(block.bytes);
        block.begin = 0;
        bytes = block.data();
    }
    block.size = size;
    if (rest) {
        // The parser reads the rest: up to the file's end, or to the fault.
        block.faulty = found == Frame::REFUSED;
        faulted_ = block.faulty;
        carry_.clear();
        records_ = 0;
        scan_ = Scan{};
        return;
    }
    // What follows the last whole record lies in the block's own bytes.
    carry_.assign(bytes + end, size - end);
    block.size = end;
    records_ += count;
    scan_.at -= end;
    scan_.line -= std::min(scan_.line, end);
}

// The parser's rules (FastaParser.cpp), as far as they decide where a record
// ends: at the next header, or at the end of the file. REFUSED only for what
// the parser refuses, once every byte it reads before refusing is in view:
// the record is then the block's last. A byte the parser refuses inside a
// line does not move the record's end: the parser refuses it in the block.
// Each byte is looked at once, whatever the number of calls: INCOMPLETE
// leaves the scan where the bytes ended, in the middle of a line if need be.
FastaBlocks::Frame FastaBlocks::frame(const unsigned char* bytes, std::size_t size, Scan& scan) {
    for (;;) {
        switch (scan.phase) {
            case Scan::SEARCH:
                while (scan.at < size && bytes[scan.at] != '>' && bytes[scan.at] != '@') {
                    if (bytes[scan.at] == FastaParser::INVALID_BYTE) {
                        return Frame::REFUSED;
                    }
                    ++scan.at;
                }
                if (scan.at == size) {
                    return Frame::SKIPPED;
                }
                scan.fastq = bytes[scan.at++] == '@';
                // The header ends with its line, whatever the white space
                // after its identifier.
                scan.phase = Scan::HEADER;
                break;
            case Scan::HEADER:
                if (!toLineEnd(bytes, size, scan)) {
                    return Frame::INCOMPLETE;
                }
                scan.phase = Scan::SEQUENCE;
                break;
            case Scan::SEQUENCE: {
                if (scan.at == size) {
                    return Frame::INCOMPLETE;
                }
                const unsigned char c = bytes[scan.at];
                if (c == '\n') {
                    ++scan.at;
                } else if (c == '+') {
                    scan.line = ++scan.at;
                    scan.phase = Scan::PLUS_LINE;
                } else if (c == '>' || c == '@') {
                    return scan.fastq ? Frame::REFUSED : Frame::RECORD;
                } else {
                    scan.line = scan.at;
                    scan.phase = Scan::SEQUENCE_LINE;
                }
                break;
            }
            case Scan::SEQUENCE_LINE:
                if (!toLineEnd(bytes, size, scan)) {
                    return Frame::INCOMPLETE;
                }
                // The line holds at least its first byte; a carriage return
                // ending it is dropped.
                scan.length += lineLength(bytes, scan);
                if (scan.length > FastaParser::MAX_READ_LENGTH) {
                    return Frame::REFUSED;
                }
                scan.phase = Scan::SEQUENCE;
                break;
            case Scan::PLUS_LINE: {
                const std::size_t from = scan.at;
                const bool whole = toLineEnd(bytes, size, scan);
                const std::size_t to = whole ? scan.at - 1 : size;
                if (std::memchr(bytes + from, FastaParser::INVALID_BYTE, to - from) != nullptr) {
                    return Frame::REFUSED;
                }
                if (!whole) {
                    return Frame::INCOMPLETE;
                }
                // Quality lines until the quality is as long as the
                // sequence, one line at least.
                scan.phase = Scan::QUALITY;
                break;
            }
            case Scan::QUALITY:
                if (scan.at == size) {
                    return Frame::INCOMPLETE;
                }
                scan.line = scan.at;
                scan.phase = Scan::QUALITY_LINE;
                break;
            case Scan::QUALITY_LINE:
                if (!toLineEnd(bytes, size, scan)) {
                    return Frame::INCOMPLETE;
                }
                scan.quality += lineLength(bytes, scan);
                if (scan.quality < scan.length) {
                    scan.phase = Scan::QUALITY;
                } else if (scan.quality > scan.length) {
                    return Frame::REFUSED;
                } else {
                    scan.phase = Scan::AFTER;
                }
                break;
            case Scan::AFTER:
                // Blank lines, then the next header at the start of a line;
                // any other text is refused.
                for (; scan.at < size; ++scan.at) {
                    const unsigned char c = bytes[scan.at];
                    if (scan.lineStart && (c == '>' || c == '@')) {
                        return Frame::RECORD;
                    }
                    if (!FastaParser::isWhiteSpace(c)) {
                        return Frame::REFUSED;
                    }
                    scan.lineStart = c == '\n';
                }
                return Frame::INCOMPLETE;
        }
    }
}

}  // namespace tyko::core::bank::impl
