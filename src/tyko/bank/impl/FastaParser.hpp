// The FASTA/FASTQ record parser of the text banks, and the bytes it reads.
//
// A FastaInput is the text of one file, read through the file's reader, or
// a part of it in memory (a block cut from the file).
// A FastaParser reads one record after the other from it into its scratch
// texts:
//
//     FastaInput input(name, &reader);
//     FastaParser parser(true);
//     while (parser.read(input)) { ... parser.sequence() ... }
//
// The rules, and the refusals listed in BankFasta.hpp, are the same whatever
// the input holds: a block that ends where a record ends reads exactly as
// the same records do inside the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tyko/bank/impl/GzipReader.hpp"

namespace tyko::core::bank::impl {

class FastaInput {
public:
    // The whole file, read through `reader` (not owned).
    FastaInput(const std::string& name, GzipReader* reader);
    // The `size` bytes at `bytes` (not owned); `records` counts the records
    // of the file before them, for the messages.
    FastaInput(const std::string& name, const unsigned char* bytes, std::size_t size, std::uint64_t records);
    FastaInput(const FastaInput&) = delete;
    FastaInput& operator=(const FastaInput&) = delete;

    // Starts again from the reader's first byte.
    void rewind();
    const std::string& name() const { return name_; }

private:
    friend class FastaParser;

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
    void refill();
    // Appends the bytes up to the next line feed to `text` (null: discards
    // them) and consumes the line feed. The line began at `lineStart` in the
    // text; a carriage return that ends it is dropped.
    void readLine(std::string* text, std::size_t lineStart);
    [[noreturn]] void invalidByte() const;

    std::string name_;
    // Null for bytes in memory.
    GzipReader* reader_;
    // The reader's bytes land here; allocated by the first refill.
    std::unique_ptr<unsigned char[]> buffer_;
    const unsigned char* bytes = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool eof = false;
    // The opening character of the next record once read ('>' or '@'), else 0.
    unsigned char header = 0;
    // Records begun in this file before the current position.
    std::uint64_t records = 0;
};

class FastaParser {
public:
    // A Data counts its nucleotides in 32 bits.
    static constexpr std::size_t MAX_READ_LENGTH = 0x7FFFFFFF;
    // Never a letter of a text file: refused where a record or a line starts.
    static constexpr unsigned char INVALID_BYTE = 0xFF;
    // Space, tab, line feed, vertical tab, form feed, carriage return.
    static bool isWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    // The read's identifier: its header up to the first white space.
    static std::string identifier(const std::string& header);
    static std::size_t identifierLength(const std::string& header);

    // wholeHeader: name() is the whole header line, else its identifier.
    explicit FastaParser(bool wholeHeader) : wholeHeader_(wholeHeader) {}

    // One record of the input into the scratch texts; false when the input
    // holds no more record.
    bool read(FastaInput& input);

    const std::string& sequence() const { return sequence_; }
    // The identifier, or the whole header line.
    const std::string& name();
    // Empty for a record without a '+' line.
    const std::string& quality() const { return quality_; }

private:
    // True when the sequence ended on a '+' line.
    bool readSequence(FastaInput& input);
    void readQuality(FastaInput& input);

    bool wholeHeader_;
    std::string sequence_;
    std::string name_;
    std::string quality_;
    // name_ holds the whole header line until name() cuts it.
    bool trimmed_ = false;
};

}  // namespace tyko::core::bank::impl
