// The binary bank: reads packed two bits per nucleotide in one file of
// length-prefixed blocks, written once and read many times (graph
// construction converts its input into "bank.bin" and reads it every pass).
//
// File format, little-endian, no header: blocks up to the end of the file;
// block = unsigned 32-bit length B, then B bytes of whole records; record =
// signed 32-bit count n >= 1, then ceil(n/4) bytes, the first nucleotide in
// bits 7-6 of the first byte, unused low bits of the last byte 0. The code of
// a letter is (letter >> 1) & 3: A 0, C 1, T 2, G 3, N 3.
//
// With a minimum run L > 0 a read is cut at every letter other than A, C, G
// and T (either case: N, the other ambiguity codes, stray bytes), and only
// the stretches of at least L letters are stored, each as its own record.
// Write with insert() and then flush(); destroying a bank that is still open
// writes its last block too. The reader opens the file as a RereadableInput,
// checks every length against its block and the file, and refuses a
// truncated or corrupt file with an Exception.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tyko/bank/impl/AbstractBank.hpp"
#include "tyko/bank/impl/ByteBuffer.hpp"
#include "tyko/bank/impl/RereadableInput.hpp"
#include "tyko/system/IFile.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"
#include "tyko/tools/misc/Data.hpp"

namespace tyko::core::bank::impl {

// The two-bit code of a nucleotide letter.
inline unsigned char NT2int(char letter) { return static_cast<unsigned char>((letter >> 1) & 3); }

// The packed byte of four letters, the first in bits 7-6.
inline unsigned char code4NT(const char* letters) {
    return static_cast<unsigned char>(NT2int(letters[0]) << 6 | NT2int(letters[1]) << 4 | NT2int(letters[2]) << 2 |
                                      NT2int(letters[3]));
}

// The byte of 1 to 3 letters aligned from bit 7 down; 0 for a count <= 0.
inline unsigned char code_n_NT(const char* letters, int count) {
    unsigned char code = 0;
    for (int i = 0; i < count && i < 4; ++i) {
        code = static_cast<unsigned char>(code | NT2int(letters[i]) << (6 - 2 * i));
    }
    return code;
}

class BankBinary : public AbstractBank {
public:
    static constexpr std::size_t INITIAL_CAPACITY = 100000;
    // A pending block past this many bytes is written before the next record.
    static constexpr std::size_t MAX_BLOCK_USE = 10000000;
    // Bytes of the nucleotide count that opens a record.
    static constexpr std::size_t RECORD_COUNT_BYTES = 4;

    // Opens nothing: the file is created by the first record inserted.
    explicit BankBinary(const std::string& path, std::uint64_t minimumRun = 0);
    // Writes a pending block; an error is reported on standard error.
    ~BankBinary() override;
    BankBinary(const BankBinary&) = delete;
    BankBinary& operator=(const BankBinary&) = delete;

    tools::dp::Iterator<Sequence>* iterator() override;
    std::int64_t getNbItems() override { return -1; }
    std::string getId() override { return path_; }

    using IBank::insert;
    // Appends the read's record(s). Inserting after flush() appends to the
    // file written before.
    void insert(const Sequence& item) override;
    // Writes the pending block and closes the file; no file when nothing
    // was ever inserted.
    void flush() override;

    // Conversion on several threads: encode() turns the letters of a read
    // into the records insert() would store (count, then the packed
    // nucleotides), appended to `records`; it reads nothing but the minimum
    // run, so any number of threads may encode at once. insertRecords()
    // then stores encoded records, in order, exactly as insert() of their
    // reads would have, on one thread.
    void encode(const char* letters, std::size_t length, ByteBuffer& records) const;
    void insertRecords(const unsigned char* records, std::size_t bytes);

    std::uint64_t getSize() override;
    void estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) override;

    // Opens the path ("wb" when write, else "rb") as the bank's output.
    void open(bool write);

    class Iterator;

    // Consecutive records of one block, read in place: the item of
    // RecordIterator, for loops that take the packed nucleotides themselves
    // and need no Sequence per read. It holds the block alive.
    class Records {
    public:
        // Calls f(packed, nucleotides) for each record, in order; packed
        // points to the record's ceil(nucleotides / 4) bytes.
        template <typename F>
        void forEach(F&& f) const {
            const char* at = block_ ? block_->getBuffer() + begin_ : nullptr;
            const char* const end = block_ ? block_->getBuffer() + end_ : nullptr;
            while (at != end) {
                const std::size_t n = recordLength(at);
                f(at + RECORD_COUNT_BYTES, n);
                at += RECORD_COUNT_BYTES + (n + 3) / 4;
            }
        }

        // The end of the block that holds the records: a loop may read the
        // bytes after a record up to there.
        const char* blockEnd() const { return block_ ? block_->getBuffer() + block_->size() : nullptr; }

    private:
        friend class Iterator;
        static std::size_t recordLength(const char* at);

        system::LocalCounted<tools::misc::Data> block_;
        std::size_t begin_ = 0;
        std::size_t end_ = 0;
    };

    class Iterator : public tools::dp::Iterator<Sequence> {
    public:
        explicit Iterator(BankBinary& bank);
        ~Iterator() override;

        // Opens the file on its first call; indexes are never reset.
        void first() override;
        void next() override;
        bool isDone() override { return done_; }
        Sequence& item() override { return *currentItem; }

        // The bank's estimate: a scan of whole blocks up to the threshold.
        void estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize);

        // Reading by groups instead of by sequence: start() opens the file
        // or goes back to its first byte, then each takeRecords() gives the
        // next records, at most `maxRecords` and all of one block, checked
        // as next() checks them; false at the end of the file.
        void start();
        bool takeRecords(std::size_t maxRecords, Records& records);

    private:
        void rewind();
        // Reads from the input, counting the bytes read since the rewind.
        std::size_t readInput(void* buffer, std::size_t size);
        // Reads the next non-empty block; false at the end of the file.
        bool loadBlock();
        // The record at the position, checked against the block; returns its
        // nucleotide count and leaves the position after it.
        std::int32_t takeRecord(std::size_t& offset);
        [[noreturn]] void corrupt(const char* what) const;

        BankBinary& bank_;
        bool done_ = true;
        tools::misc::Data* block_ = nullptr;
        std::size_t position_ = 0;
        std::size_t blockLength_ = 0;
        std::unique_ptr<RereadableInput> input_;
        std::uint64_t offset_ = 0;
        std::uint64_t counter_ = 0;
    };

    // The records of the bank in groups of at most `groupSize`, each group
    // inside one block.
    class RecordIterator : public tools::dp::Iterator<Records> {
    public:
        RecordIterator(BankBinary& bank, std::size_t groupSize) : reader_(bank), groupSize_(groupSize) {}

        void first() override;
        void next() override;
        bool isDone() override { return done_; }
        Records& item() override { return *currentItem; }

    private:
        BankBinary::Iterator reader_;
        const std::size_t groupSize_;
        bool done_ = true;
    };

    // A new iterator over groups of at most `groupSize` records (count 0,
    // owned by the caller).
    RecordIterator* records(std::size_t groupSize) { return new RecordIterator(*this, groupSize); }

private:
    // Appends one encoded record of `length` nucleotides to the pending
    // block, writing the block out first when the record would not fit.
    void appendRecord(const unsigned char* record, std::size_t length);
    // True when a record of `length` nucleotides makes the pending block of
    // `used` bytes be written out first.
    bool writesBlock(std::size_t used, std::size_t length) const;
    void writeBlock();

    std::string path_;
    std::uint64_t minimumRun_;
    // The block being assembled: `capacity_` bytes, the first `used_` in use;
    // none after flush() until a record is inserted.
    ByteBuffer buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::unique_ptr<system::IFile> output_;
    // Set once a flush() has closed the file: later records are appended.
    bool completed_ = false;
    std::string letters_;
    ByteBuffer encoded_;
};

}  // namespace tyko::core::bank::impl
