#include "tyko/bank/impl/FastaParser.hpp"

#include <cstring>

#include "tyko/system/Exception.hpp"

namespace tyko::core::bank::impl {

using system::Exception;

namespace {

#ifdef TYKO_SMALL_BUFFERS
// The fuzz build reads through a tiny buffer, so that small inputs cross its
// boundaries everywhere.
constexpr std::size_t BUFFER_SIZE = 61;
#else
constexpr std::size_t BUFFER_SIZE = 262144;
#endif

}  // namespace

FastaInput::FastaInput(const std::string& name, GzipReader* reader) : name_(name), reader_(reader) {}

FastaInput::FastaInput(const std::string& name, const unsigned char* bytes, std::size_t size, std::uint64_t records)
    : name_(name), reader_(nullptr), bytes(bytes), end(size), eof(true), records(records) {}

void FastaInput::rewind() {
    reader_->rewind();
    begin = end = 0;
    eof = false;
    header = 0;
    records = 0;
}

void FastaInput::refill() {
    if (buffer_ == nullptr) {
        buffer_.reset(new unsigned char[BUFFER_SIZE]);
    }
    bytes = buffer_.get();
    begin = 0;
    end = reader_->read(buffer_.get(), BUFFER_SIZE);
    eof = end < BUFFER_SIZE;
}

std::size_t FastaParser::identifierLength(const std::string& header) {
    std::size_t end = 0;
    while (end < header.size() && !isWhiteSpace(static_cast<unsigned char>(header[end]))) {
        ++end;
    }
    return end;
}

std::string FastaParser::identifier(const std::string& header) { return header.substr(0, identifierLength(header)); }

void FastaInput::invalidByte() const { throw Exception("invalid byte 0xFF in file: %s", name_.c_str()); }

namespace {

// A byte that no text of nucleotide letters holds: a control character
// other than tab and carriage return, or a byte of 0x80 and above (binary
// data, such as a gzip member appended to a plain file).
inline bool isBinary(unsigned char c) { return c >= 0x7F || (c < 0x20 && c != '\t' && c != '\r'); }

// True when one of the 16 bytes lies below 0x20 or above 0x7E (GCC's and
// Clang's vector types: SSE2 on x86-64).
inline bool outsideText16(const unsigned char* bytes) {
    using Bytes16 = unsigned char __attribute__((vector_size(16)));
    Bytes16 run;
    std::memcpy(&run, bytes, sizeof run);
    const auto outside = (run < 0x20) | (run > 0x7E);
    std::uint64_t halves[2];
    std::memcpy(halves, &outside, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The first of the `size` bytes that isBinary() refuses, or `size`. Letters
// are tested 16 at a time, the last 16 overlapping the run before them: runs
// that hold no byte below 0x20 or above 0x7E hold no such byte.
std::size_t firstBinary(const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
    while (i + 16 <= size && !outsideText16(bytes + i)) {
        i += 16;
    }
    if (i < size && size >= 16 && i + 16 > size && !outsideText16(bytes + size - 16)) {
        return size;
    }
    for (; i < size; ++i) {
        if (isBinary(bytes[i])) {
            return i;
        }
    }
    return size;
}

}  // namespace

void FastaInput::readLine(std::string* text, std::size_t lineStart) {
    while (available()) {
        const unsigned char* from = bytes + begin;
        const auto* lineFeed = static_cast<const unsigned char*>(std::memchr(from, '\n', end - begin));
        const std::size_t length = (lineFeed != nullptr ? lineFeed : bytes + end) - from;
        if (text != nullptr) {
            text->append(reinterpret_cast<const char*>(from), length);
        }
        begin += length;
        if (lineFeed != nullptr) {
            ++begin;
            break;
        }
    }
    // So that CRLF files read as their LF forms, empty lines included.
    if (text != nullptr && text->size() > lineStart && text->back() == '\r') {
        text->pop_back();
    }
}

bool FastaParser::read(FastaInput& input) {
    // Text before the first header is skipped. After a record, the record's
    // reader has found the next header or the end of the file, and a block
    // cut from a file starts with its first record's header.
    while (input.header == 0) {
        if (!input.available()) {
            return false;
        }
        const unsigned char c = input.bytes[input.begin++];
        if (c == '>' || c == '@') {
            input.header = c;
        } else if (c == INVALID_BYTE) {
            input.invalidByte();
        }
    }
    const bool fastq = input.header == '@';
    input.header = 0;
    sequence_.clear();
    name_.clear();
    quality_.clear();
    // A '>' that ends the file opens no record; a '@' opens a FASTQ record
    // cut before its quality, refused below.
    if (!fastq && !input.available()) {
        return false;
    }
    ++input.records;
    // The whole line, up to its line feed, without a carriage return that
    // ends it; name() cuts it to the identifier when asked.
    input.readLine(&name_, 0);
    trimmed_ = false;
    const bool hasQuality = readSequence(input);
    if (sequence_.size() > MAX_READ_LENGTH) {
        throw Exception("read of %zu letters in file %s exceeds the largest read length %zu", sequence_.size(),
                        input.name_.c_str(), MAX_READ_LENGTH);
    }
    if (hasQuality) {
        readQuality(input);
    } else if (fastq) {
        // The file ended, or the next header came, before the '+' line: the
        // record was cut, or its quality letters would be read as bases.
        throw Exception("read '%s' (record %llu) has no quality line in %s", identifier(name_).c_str(),
                        static_cast<unsigned long long>(input.records), input.name_.c_str());
    }
    return true;
}

const std::string& FastaParser::name() {
    if (!wholeHeader_ && !trimmed_) {
        name_.resize(identifierLength(name_));
        trimmed_ = true;
    }
    return name_;
}

bool FastaParser::readSequence(FastaInput& input) {
    if (input.reader_ == nullptr && sequence_.capacity() < input.end - input.begin) {
        // Bytes in memory bound the sequence: a long record is then copied
        // once, not again at each doubling of the text.
        sequence_.reserve(input.end - input.begin);
    }
    while (input.available()) {
        const unsigned char c = input.bytes[input.begin];
        if (c == '\n') {
            ++input.begin;
        } else if (c == '+') {
            ++input.begin;
            return true;
        } else if (c == '>' || c == '@') {
            ++input.begin;
            input.header = c;
            return false;
        } else {
            const std::size_t lineStart = sequence_.size();
            input.readLine(&sequence_, lineStart);
            const std::size_t binary = firstBinary(reinterpret_cast<const unsigned char*>(sequence_.data()) + lineStart,
                                                   sequence_.size() - lineStart);
            if (lineStart + binary < sequence_.size()) {
                throw Exception("read '%s' (record %llu) holds the binary byte 0x%02X in %s",
                                identifier(name_).c_str(), static_cast<unsigned long long>(input.records),
                                static_cast<unsigned char>(sequence_[lineStart + binary]), input.name_.c_str());
            }
            if (sequence_.size() > MAX_READ_LENGTH) {
                // Refused by the caller; stop before the text grows further.
                return false;
            }
        }
    }
    return false;
}

void FastaParser::readQuality(FastaInput& input) {
    // The rest of the '+' line.
    while (input.available()) {
        const unsigned char c = input.bytes[input.begin++];
        if (c == '\n') {
            break;
        }
        if (c == INVALID_BYTE) {
            input.invalidByte();
        }
    }
    // Lines are taken whole, whatever they begin with, until the quality is
    // as long as the sequence; at least one line when data remain. A line
    // that would make it longer, or the end of the file before it is long
    // enough, means a malformed record: reading on would take the next
    // record's lines for quality and lose that record.
    std::size_t before = 0;
    do {
        if (!input.available()) {
            break;
        }
        before = quality_.size();
        input.readLine(&quality_, before);
    } while (quality_.size() < sequence_.size());
    if (quality_.size() != sequence_.size()) {
        const std::size_t letters = quality_.size() > sequence_.size() && before > 0 ? before : quality_.size();
        throw Exception("quality of read '%s' (record %llu) has %zu letters for %zu bases in %s",
                        identifier(name_).c_str(), static_cast<unsigned long long>(input.records), letters,
                        sequence_.size(), input.name_.c_str());
    }
    // Only blank lines may come before the next header: any other text means
    // that the quality's lines were not the ones it was read from (a short
    // quality that took the next record's lines, a second line of a quality
    // already whole), or that something else was appended to the file.
    bool lineStart = true;
    while (input.available()) {
        const unsigned char c = input.bytes[input.begin++];
        if (lineStart && (c == '>' || c == '@')) {
            input.header = c;
            return;
        }
        if (!isWhiteSpace(c)) {
            throw Exception("read '%s' (record %llu) is followed by text that opens no record in %s",
                            identifier(name_).c_str(), static_cast<unsigned long long>(input.records),
                            input.name_.c_str());
        }
        lineStart = c == '\n';
    }
}

}  // namespace tyko::core::bank::impl
