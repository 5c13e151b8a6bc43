// Cuts the files of a FASTA/FASTQ bank into blocks of whole records, so that
// several threads can parse one file: one thread cuts, in file order, and any
// thread reads a block with a FastaParser, which gives exactly the records
// that the whole file gives at that place, with the same refusals.
//
//     FastaBlocks blocks(bank.getFilenames());
//     FastaBlock block;
//     while (blocks.next(block)) {   // on one thread at a time
//         FastaInput input(blocks.name(block.file), block.bytes.data(), block.size, block.rest,
//         block.records); while (parser.read(input)) { ... }
//     }
//
// Finding where a record ends takes one look at each line: its first byte,
// then the next line feed. Where the cut cannot tell where a record ends
// without the parser's full rules (a record the parser refuses, a 0xFF byte),
// the block takes what is left of its file: the parser reads it through
// `rest`, on one thread, exactly as it would read the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tyko/bank/impl/GzipReader.hpp"

namespace tyko::core::bank::impl {

struct FastaBlock {
    // The block's bytes are the first `size`; the buffer is reused from block
    // to block and grows to hold a record longer than a block.
    std::vector<unsigned char> bytes;
    std::size_t size = 0;
    // The block's file, as an index in the list given to FastaBlocks.
    std::size_t file = 0;
    // The records of the file before the block.
    std::uint64_t records = 0;
    // Not null: the rest of the file follows the bytes, to be read from this
    // reader (owned by the FastaBlocks) by the block's parser alone.
    GzipReader* rest = nullptr;
};

class FastaBlocks {
public:
    static constexpr std::size_t BLOCK_SIZE = 1 << 20;

    // Opens every file, with the errors of BankFasta's iterator. A block
    // holds `blockSize` bytes at most, unless a record needs more.
    explicit FastaBlocks(const std::vector<std::string>& files, std::size_t blockSize = BLOCK_SIZE);
    FastaBlocks(const FastaBlocks&) = delete;
    FastaBlocks& operator=(const FastaBlocks&) = delete;

    // The next block, in file order; false once every file is cut. Not
    // thread-safe: the caller serialises the calls.
    bool next(FastaBlock& block);
    const std::string& name(std::size_t file) const { return names_[file]; }

private:
    enum class Frame {
        RECORD,      // a whole record
        SKIPPED,     // no record starts before the end: the bytes lie between records
        INCOMPLETE,  // the record goes on past the end
        UNSURE,      // for the parser to decide
    };
    // Finds the end of the record that the parser would read from `at`,
    // where it searches for a header; moves `at` there on RECORD and SKIPPED.
    static Frame frame(const unsigned char* bytes, std::size_t size, std::size_t& at);
    void nextFile();

    std::vector<std::string> names_;
    std::vector<std::unique_ptr<GzipReader>> readers_;
    std::size_t blockSize_;
    std::size_t file_ = 0;
    // Bytes of the current file read past the last block.
    std::vector<unsigned char> carry_;
    // The current file's reader has delivered everything.
    bool exhausted_ = false;
    std::uint64_t records_ = 0;
};

}  // namespace tyko::core::bank::impl
