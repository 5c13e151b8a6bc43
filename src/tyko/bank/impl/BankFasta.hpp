// The bank over FASTA and FASTQ text files, each plain or gzip-compressed
// (zlib's reader passes plain files through). One bank reads 1 to 30 files
// one after the other as one stream of reads; written reads go to its last
// file, as FASTA (70 letters a line) or FASTQ records.
//
//     BankFasta bank("reads.fq.gz");
//     LocalCounted<dp::Iterator<Sequence>> it(bank.iterator());
//
// A carriage return that ends a line is dropped, on every line: CRLF files
// read as their LF forms.
//
// Malformed input fails with an Exception that names the file: a read error,
// a truncated gzip member, bytes other than zeros after the last gzip member,
// a BGZF file without its end-of-file block, a 0xFF byte before the first
// header or in a '+' line, a sequence line holding a byte no text holds (a
// control character other than tab and carriage return, 0x7F and above), a
// FASTQ record without its '+' line (cut by the end of the file, or followed
// by the next header), a FASTQ quality not as long as its sequence (or cut
// by the end of the file), text other than blank lines between a FASTQ
// record and the next header, a read longer than a Data can hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tyko/bank/impl/AbstractBank.hpp"
#include "tyko/bank/impl/FastaParser.hpp"
#include "tyko/bank/impl/GzipReader.hpp"
#include "tyko/system/IFile.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"

namespace tyko::core::bank::impl {

class BankFasta : public AbstractBank {
public:
    static constexpr int MAX_FILES = 30;
    // The quality letter written for every base of a read that has no
    // quality (a FASTA read written as FASTQ): 'I', Phred 40 in the Sanger
    // encoding, so that quality filters keep the read.
    static constexpr char PLACEHOLDER_QUALITY = 'I';

    // A bank over one file; outputFastq chooses what insert() writes.
    explicit BankFasta(const std::string& uri, bool outputFastq = false);
    // All argc names of argv, the first one included.
    BankFasta(int argc, char* argv[]);
    explicit BankFasta(const std::vector<std::string>& filenames);
    ~BankFasta() override;
    BankFasta(const BankFasta&) = delete;
    BankFasta& operator=(const BankFasta&) = delete;

    // A new iterator in COMMENT_FULL mode.
    tools::dp::Iterator<Sequence>* iterator() override;
    std::int64_t getNbItems() override { return -1; }
    // The first file name.
    std::string getId() override { return filenames_.front(); }

    using IBank::insert;
    // Appends one record to the bank's last file, which the first insert
    // creates or empties. A read held packed or as codes is written as letters.
    // As FASTQ, a read without quality gets PLACEHOLDER_QUALITY for each base,
    // and a read whose quality is not as long as its sequence is refused.
    void insert(const Sequence& item) override;
    void flush() override;

    // The sum of the file sizes, a name ending in "gz" counting four times.
    std::uint64_t getSize() override { return size_; }
    void estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize) override;

    const std::vector<std::string>& getFilenames() const { return filenames_; }

    class Iterator : public tools::dp::Iterator<Sequence> {
    public:
        enum CommentMode_e {
            COMMENT_NONE = 0,     // the item's comment and quality are left alone
            COMMENT_ID_ONLY = 1,  // the header up to its first white space
            COMMENT_FULL = 2,     // the whole header line
        };

        // Opens every file of the bank (ExceptionErrno "error opening file: %s").
        explicit Iterator(BankFasta& bank, CommentMode_e mode = COMMENT_FULL);
        ~Iterator() override;

        // Starts again from the first file; indexes go on from the last pass.
        void first() override;
        void next() override;
        bool isDone() override { return done_; }
        Sequence& item() override { return *currentItem; }

        // The bank's estimate, read from this iterator's files.
        void estimate(std::uint64_t& nbSequences, std::uint64_t& totalSize, std::uint64_t& maxSize);

    private:
        void rewind();
        // One record from the current file or the following ones, into the
        // parser; false when every file is exhausted.
        bool get_next_seq();

        BankFasta& bank_;
        CommentMode_e mode_;
        bool done_ = true;
        std::size_t currentFile_ = 0;
        std::vector<std::unique_ptr<GzipReader>> readers_;
        std::vector<std::unique_ptr<FastaInput>> inputs_;
        FastaParser parser_;
        std::uint64_t counter_ = 0;
    };

private:
    void init();
    void writeRecord(const char* letters, std::size_t length, const Sequence& item);

    std::vector<std::string> filenames_;
    std::uint64_t size_ = 0;
    bool outputFastq_ = false;
    std::unique_ptr<system::IFile> output_;
    // One record as written, reused from insert to insert.
    std::string record_;
    std::string letters_;
};

}  // namespace tyko::core::bank::impl
