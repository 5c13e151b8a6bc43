#include "tyko/bank/impl/BankFasta.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tyko/bank/impl/GzipReader.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"

namespace tyko::core::bank::impl {

using system::Exception;
using system::ExceptionErrno;
using tools::misc::Data;

namespace {

#ifdef TYKO_SMALL_BUFFERS
// The fuzz build reads through a tiny buffer, so that small inputs cross its
// boundaries everywhere.
constexpr std::size_t BUFFER_SIZE = 61;
#else
constexpr std::size_t BUFFER_SIZE = 262144;
#endif
constexpr std::size_t FASTA_LINE = 70;
// A Data counts its nucleotides in 32 bits.
constexpr std::size_t MAX_READ_LENGTH = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
constexpr unsigned char INVALID_BYTE = 0xFF;

bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Header bytes that end a read's identifier.
const struct WhiteSpace {
    bool table[256] = {};
    WhiteSpace() {
        for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
            table[c] = true;
        }
    }
} WHITE_SPACE;

// The read's identifier: its header up to the first white space.
std::string identifier(const std::string& header) {
    std::size_t end = 0;
    while (end < header.size() && !WHITE_SPACE.table[static_cast<unsigned char>(header[end])]) {
        ++end;
    }
    return header.substr(0, end);
}

}  // namespace

// One input file: its reader and a read buffer of BUFFER_SIZE bytes.
struct BankFasta::Iterator::Stream {
    explicit Stream(const std::string& path) : name(path), reader(path), buffer(new unsigned char[BUFFER_SIZE]) {}

    void rewind() {
        reader.rewind();
        begin = end = 0;
        eof = false;
        header = 0;
        records = 0;
    }

    // True when at least one byte is ready at `begin`, refilling as needed.
    bool available() {
        if (begin < end) {
            return true;
        }
        if (eof) {
            return false;
        }
        refill();
        return begin < end;
    }

    void refill() {
        begin = 0;
        end = reader.read(buffer.get(), BUFFER_SIZE);
        eof = end < BUFFER_SIZE;
    }

    [[noreturn]] void invalidByte() const {
        throw Exception("invalid byte 0xFF in file: %s", name.c_str());
    }

    // Appends the bytes up to the next line feed to `text` (null: discards
    // them) and consumes the line feed. The line began at `lineStart` in the
    // text; a carriage return that ends it is dropped, so that CRLF files
    // read as their LF forms, empty lines included.
    void readLine(std::string* text, std::size_t lineStart) {
        while (available()) {
            const unsigned char* from = buffer.get() + begin;
            const auto* lineFeed = static_cast<const unsigned char*>(std::memchr(from, '\n', end - begin));
            const std::size_t length = (lineFeed != nullptr ? lineFeed : buffer.get() + end) - from;
            if (text != nullptr) {
                text->append(reinterpret_cast<const char*>(from), length);
            }
            begin += length;
            if (lineFeed != nullptr) {
                ++begin;
                break;
            }
        }
        if (text != nullptr && text->size() > lineStart && text->back() == '\r') {
            text->pop_back();
        }
    }

    const std::string& name;
    GzipReader reader;
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool eof = false;
    // The opening character of the next record once read ('>' or '@'), else 0.
    unsigned char header = 0;
    // Records begun in this file since the last rewind.
    std::uint64_t records = 0;
};

BankFasta::BankFasta(const std::string& uri, bool outputFastq) : filenames_{uri}, outputFastq_(outputFastq) {
    init();
}

BankFasta::BankFasta(int argc, char* argv[]) : filenames_(argv, argv + std::max(argc, 0)) { init(); }

BankFasta::BankFasta(const std::vector<std::string>& filenames) : filenames_(filenames) { init(); }

BankFasta::~BankFasta() {
    if (output_ == nullptr) {
        return;
    }
    try {
        output_->close();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.getMessageText());
    }
}

void BankFasta::init() {
    if (filenames_.empty() || filenames_.size() > static_cast<std::size_t>(MAX_FILES)) {
        throw Exception("bank files number is %d but should be in [1..%d]", static_cast<int>(filenames_.size()),
                        MAX_FILES);
    }
    size_ = 0;
    for (const std::string& name : filenames_) {
        // Compressed reads take about four times their file size.
        size_ += system::impl::System::file().getSize(name) * (endsWith(name, "gz") ? 4 : 1);
    }
}

tools::dp::Iterator<Sequence>* BankFasta::iterator() { return new Iterator(*this, Iterator::COMMENT_FULL); }

void BankFasta::insert(const Sequence& item) {
    if (output_ == nullptr) {
        output_ = openFile(filenames_.back(), "w");
    }
    const char* letters = item.getLetters(letters_);
    writeRecord(letters, static_cast<std::size_t>(item.getData().size()), item);
}

void BankFasta::writeRecord(const char* letters, std::size_t length, const Sequence& item) {
    record_.clear();
    if (outputFastq_) {
        const std::string& quality = item.getQuality();
        if (!quality.empty() && quality.size() != length) {
            // The reader would refuse the record.
            throw Exception("cannot write read '%s' to %s: its quality has %zu letters for %zu bases",
                            identifier(item.getComment()).c_str(), filenames_.back().c_str(), quality.size(),
                            length);
        }
        record_.append("@").append(item.getComment()).append("\n");
        record_.append(letters, length).append("\n+\n");
        if (quality.empty()) {
            record_.append(length, PLACEHOLDER_QUALITY);
        } else {
            record_.append(quality);
        }
        record_.append("\n");
    } else {
        record_.append(">").append(item.getComment()).append("\n");
        for (std::size_t done = 0; done < length; done += FASTA_LINE) {
            record_.append(letters + done, std::min(FASTA_LINE, length - done)).append("\n");
        }
    }
    // The file service throws on a failed write.
    output_->fwrite(record_.data(), 1, record_.size());
}

void BankFasta::flush() {
    if (output_ != nullptr) {
        output_->flush();
    }
}

void BankFasta::estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) {
    Iterator it(*this, Iterator::COMMENT_NONE);
    it.estimate(nbSequences, totalSize, maxSize);
}

BankFasta::Iterator::Iterator(BankFasta& bank, CommentMode_e mode) : bank_(bank), mode_(mode) {
    streams_.reserve(bank_.filenames_.size());
    // A failure closes the files opened so far with the streams' destructors.
    for (const std::string& name : bank_.filenames_) {
        streams_.push_back(std::make_unique<Stream>(name));
    }
}

BankFasta::Iterator::~Iterator() = default;

void BankFasta::Iterator::rewind() {
    for (auto& stream : streams_) {
        stream->rewind();
    }
    currentFile_ = 0;
}

void BankFasta::Iterator::first() {
    rewind();
    done_ = false;
    next();
}

void BankFasta::Iterator::next() {
    if (done_) {
        return;
    }
    done_ = !get_next_seq();
    Sequence& item = *currentItem;
    if (!done_) {
        Data& data = item.getData();
        data.resize(static_cast<std::int32_t>(sequence_.size()));
        if (!sequence_.empty()) {
            std::memcpy(data.getBuffer(), sequence_.data(), sequence_.size());
        }
        if (mode_ != COMMENT_NONE) {
            // A read without a '+' line gets an empty quality rather than
            // keeping the one of an earlier FASTQ record.
            item.getComment() = name_;
            item.getQuality() = quality_;
        }
    }
    item.setIndex(counter_++);
}

bool BankFasta::Iterator::get_next_seq() {
    for (;;) {
        if (get_next_seq_from_file(*streams_[currentFile_])) {
            return true;
        }
        if (currentFile_ + 1 == streams_.size()) {
            return false;
        }
        ++currentFile_;
    }
}

bool BankFasta::Iterator::get_next_seq_from_file(Stream& stream) {
    // Text before the first header is skipped.
    while (stream.header == 0) {
        if (!stream.available()) {
            return false;
        }
        const unsigned char c = stream.buffer[stream.begin++];
        if (c == '>' || c == '@') {
            stream.header = c;
        } else if (c == INVALID_BYTE) {
            stream.invalidByte();
        }
    }
    const bool fastq = stream.header == '@';
    stream.header = 0;
    sequence_.clear();
    name_.clear();
    quality_.clear();
    // A '>' that ends the file opens no record; a '@' opens a FASTQ record
    // cut before its quality, refused below.
    if (!fastq && !stream.available()) {
        return false;
    }
    ++stream.records;
    readHeader(stream);
    const bool hasQuality = readSequence(stream);
    if (sequence_.size() > MAX_READ_LENGTH) {
        throw Exception("read of %zu letters in file %s exceeds the largest read length %zu",
                        sequence_.size(), stream.name.c_str(), MAX_READ_LENGTH);
    }
    if (hasQuality) {
        readQuality(stream);
    } else if (fastq) {
        // The file ended, or the next header came, before the '+' line: the
        // record was cut, or its quality letters would be read as bases.
        throw Exception("read '%s' (record %llu) has no quality line in %s", identifier(name_).c_str(),
                        static_cast<unsigned long long>(stream.records), stream.name.c_str());
    }
    return true;
}

void BankFasta::Iterator::readHeader(Stream& stream) {
    // The identifier, up to the first white space (the delimiter, consumed).
    int delimiter = -1;
    while (delimiter < 0 && stream.available()) {
        std::size_t i = stream.begin;
        while (i < stream.end && !WHITE_SPACE.table[stream.buffer[i]]) {
            ++i;
        }
        name_.append(reinterpret_cast<const char*>(stream.buffer.get() + stream.begin), i - stream.begin);
        if (i < stream.end) {
            delimiter = stream.buffer[i++];
        }
        stream.begin = i;
    }
    if (delimiter < 0 || delimiter == '\n') {
        return;
    }
    if (mode_ == COMMENT_FULL) {
        name_.push_back(static_cast<char>(delimiter));
        stream.readLine(&name_, 0);
    } else {
        // Without COMMENT_FULL the rest of the header is never shown.
        stream.readLine(nullptr, 0);
    }
}

bool BankFasta::Iterator::readSequence(Stream& stream) {
    while (stream.available()) {
        const unsigned char c = stream.buffer[stream.begin];
        if (c == '\n') {
            ++stream.begin;
        } else if (c == '+') {
            ++stream.begin;
            return true;
        } else if (c == '>' || c == '@') {
            ++stream.begin;
            stream.header = c;
            return false;
        } else if (c == INVALID_BYTE) {
            stream.invalidByte();
        } else {
            stream.readLine(&sequence_, sequence_.size());
            if (sequence_.size() > MAX_READ_LENGTH) {
                // Refused by the caller; stop before the text grows further.
                return false;
            }
        }
    }
    return false;
}

void BankFasta::Iterator::readQuality(Stream& stream) {
    // The rest of the '+' line.
    while (stream.available()) {
        const unsigned char c = stream.buffer[stream.begin++];
        if (c == '\n') {
            break;
        }
        if (c == INVALID_BYTE) {
            stream.invalidByte();
        }
    }
    // Lines are taken whole, whatever they begin with, until the quality is
    // as long as the sequence; at least one line when data remain. A line
    // that would make it longer, or the end of the file before it is long
    // enough, means a malformed record: reading on would take the next
    // record's lines for quality and lose that record.
    std::size_t before = 0;
    do {
        if (!stream.available()) {
            break;
        }
        before = quality_.size();
        stream.readLine(&quality_, before);
    } while (quality_.size() < sequence_.size());
    if (quality_.size() != sequence_.size()) {
        const std::size_t letters = quality_.size() > sequence_.size() && before > 0 ? before : quality_.size();
        throw Exception("quality of read '%s' (record %llu) has %zu letters for %zu bases in %s",
                        identifier(name_).c_str(), static_cast<unsigned long long>(stream.records), letters,
                        sequence_.size(), stream.name.c_str());
    }
}

void BankFasta::Iterator::estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) {
    rewind();
    nbSequences = totalSize = maxSize = 0;
    const std::uint64_t threshold = bank_.getEstimateThreshold();
    while (get_next_seq()) {
        if (nbSequences > threshold) {
            break;
        }
        ++nbSequences;
        totalSize += sequence_.size();
        maxSize = std::max<std::uint64_t>(maxSize, sequence_.size());
    }
    // Uncompressed bytes delivered so far: whole buffers unless a file ended.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i <= currentFile_; ++i) {
        sum += streams_[i]->reader.tell();
    }
    if (sum != 0) {
        const std::uint64_t size = bank_.getSize();
        nbSequences = scaleEstimate(nbSequences, size, sum);
        maxSize = scaleEstimate(maxSize, size, sum);
        totalSize = scaleEstimate(totalSize, size, sum);
    }
}

}  // namespace tyko::core::bank::impl
