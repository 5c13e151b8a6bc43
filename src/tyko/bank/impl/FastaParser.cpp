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

std::string FastaParser::identifier(const std::string& header) {
    std::size_t end = 0;
    while (end < header.size() && !isWhiteSpace(static_cast<unsigned char>(header[end]))) {
        ++end;
    }
    return header.substr(0, end);
}

void FastaInput::invalidByte() const { throw Exception("invalid byte 0xFF in file: %s", name_.c_str()); }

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
    // Text before the first header is skipped.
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
    readHeader(input);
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

void FastaParser::readHeader(FastaInput& input) {
    // The identifier, up to the first white space (the delimiter, consumed).
    int delimiter = -1;
    while (delimiter < 0 && input.available()) {
        std::size_t i = input.begin;
        while (i < input.end && !isWhiteSpace(input.bytes[i])) {
            ++i;
        }
        name_.append(reinterpret_cast<const char*>(input.bytes + input.begin), i - input.begin);
        if (i < input.end) {
            delimiter = input.bytes[i++];
        }
        input.begin = i;
    }
    if (delimiter < 0 || delimiter == '\n') {
        return;
    }
    if (wholeHeader_) {
        name_.push_back(static_cast<char>(delimiter));
        input.readLine(&name_, 0);
    } else {
        input.readLine(nullptr, 0);
    }
}

bool FastaParser::readSequence(FastaInput& input) {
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
        } else if (c == INVALID_BYTE) {
            input.invalidByte();
        } else {
            input.readLine(&sequence_, sequence_.size());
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
}

}  // namespace tyko::core::bank::impl
