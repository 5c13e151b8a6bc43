// Cuts the files of a FASTA/FASTQ bank into blocks of whole records, so that
// several threads can parse one file: each block read with a FastaParser
// gives exactly the records that the whole file gives at that place, with
// the same refusals.
//
//     FastaBlocks blocks(bank.getFilenames());
//     FastaBlock block;
//     while (blocks.next(block)) {   // on any number of threads
//         FastaInput input(blocks.name(block.file), block.data(), block.size, block.records);
//         while (parser.read(input)) { ... }
//     }
//
// The blocks are numbered in file order. The blocks of a plain file are read
// on the threads that take them, those of a gzip file one after the other;
// cutting is serial, in the order of the numbers, while later blocks are
// read. Finding where a record ends takes one look at each line: its first
// byte, then the next line feed; a record longer than a block is gathered
// from block after block, each byte looked at once, and ends the block that
// completes it. A block whose last record the parser refuses (a FASTQ record
// without its '+' line, of the wrong quality length or followed by text that
// opens no record, a 0xFF byte before the first header or in a '+' line, a
// read too long) ends with that record, and nothing is cut after it: its
// parser meets the fault as it would reading the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tyko/bank/impl/ByteBuffer.hpp"
#include "tyko/bank/impl/GzipReader.hpp"
#include "tyko/bank/impl/OrderedTurns.hpp"
#include "tyko/bank/impl/RereadableInput.hpp"

namespace tyko::core::bank::impl {

struct FastaBlock {
    const unsigned char* data() const { return bytes.data() + begin; }

    // The number of the block, from 0 in the order of the files.
    std::uint64_t number = 0;
    // The block's file, as an index in the list given to FastaBlocks.
    std::size_t file = 0;
    // The records of the file before the block.
    std::uint64_t records = 0;
    // The block is bytes[begin, begin + size); the buffer is reused from
    // block to block. A block may be empty.
    ByteBuffer bytes;
    std::size_t begin = 0;
    std::size_t size = 0;
    // The block ends with a record that its parser refuses.
    bool faulty = false;
    // The last block of its file: the parser reads its end as the file's end.
    bool last = false;
    // Bytes of a plain file still to be read into the block, at `offset`,
    // on the block's own thread.
    std::size_t pending = 0;
    std::uint64_t offset = 0;
};

class FastaBlocks {
public:
    static constexpr std::size_t BLOCK_SIZE = 1 << 20;

    // Opens every file, with the errors of BankFasta's iterator. Blocks are
    // read `blockSize` bytes at a time; a record longer than that makes a
    // longer block.
    explicit FastaBlocks(const std::vector<std::string>& files, std::size_t blockSize = BLOCK_SIZE);
    FastaBlocks(const FastaBlocks&) = delete;
    FastaBlocks& operator=(const FastaBlocks&) = delete;

    // The next block, in `block` (its buffer is reused); false at the end of
    // the input and after a faulty block. Thread-safe. A failure to read
    // the file is thrown with the number the block would have had; every
    // block numbered after it throws too (it may have been read before the
    // failure, on another thread), and no block is numbered after it.
    bool next(FastaBlock& block);
    const std::string& name(std::size_t file) const { return names_[file]; }

private:
    enum class Frame {
        RECORD,      // a whole record
        SKIPPED,     // no record starts before the end: the bytes lie between records
        INCOMPLETE,  // the record goes on past the end
        REFUSED,     // a record the parser refuses
    };
    // Where the scan of one record stands, so that it goes on when more
    // bytes come; positions count from the first byte given to frame().
    struct Scan {
        enum Phase { SEARCH, HEADER, SEQUENCE, SEQUENCE_LINE, PLUS_LINE, QUALITY, QUALITY_LINE, AFTER };
        Phase phase = SEARCH;
        // The next byte to look at; on RECORD, the next record's first.
        std::size_t at = 0;
        // The first byte of the sequence or quality line being read.
        std::size_t line = 0;
        bool fastq = false;
        std::size_t length = 0;
        std::size_t quality = 0;
        // After the quality: the next byte opens a line.
        bool lineStart = true;
    };
    // Scans the record that the parser would read from `scan.at`, where it
    // searches for a header, up to `size`.
    static Frame frame(const unsigned char* bytes, std::size_t size, Scan& scan);
    // Moves past the next line feed; false, at `size`, when there is none.
    static bool toLineEnd(const unsigned char* bytes, std::size_t size, Scan& scan);
    // The letters of the line from `scan.line` to the line feed before
    // `scan.at`, without a carriage return ending it.
    static std::size_t lineLength(const unsigned char* bytes, const Scan& scan);
    // One input file: a plain file is read at the offsets of its blocks
    // (`plain`), a gzip file through its reader.
    struct Source {
        explicit Source(const std::string& name) : plain(std::make_unique<RereadableInput>(name)) {}
        std::unique_ptr<RereadableInput> plain;
        std::unique_ptr<GzipReader> gzip;
        bool classified = false;
        std::uint64_t offset = 0;
    };

    // Reads the block's bytes after the room kept for the carried ones, or,
    // in a plain file, takes their place; false at the end of the input.
    bool read(FastaBlock& block);
    // Joins the carried bytes and the block's, and cuts after the last whole
    // record; in the order of the numbers. The carried record's scan goes on
    // from where it stopped, and a record longer than a block grows in the
    // carry until it ends: cutting takes time linear in the bytes.
    void cut(FastaBlock& block);

    std::vector<std::string> names_;
    std::vector<Source> sources_;
    std::size_t blockSize_;
    // Bytes kept before a block's own for the bytes carried from the block
    // before; more are joined by a copy of the block.
    std::size_t headroom_;

    std::mutex reading_;
    std::size_t file_ = 0;
    std::uint64_t nextNumber_ = 0;
    bool stopped_ = false;

    // What follows is the cutting's, in the turns of the blocks' numbers.
    OrderedTurns cutTurns_;
    // Bytes of the file read past the last block cut: a record begun.
    ByteBuffer carry_;
    // How far the record begun in the carry was scanned.
    Scan scan_;
    std::uint64_t records_ = 0;
    // A faulty block was cut: the blocks after it are empty.
    bool faulted_ = false;
    // A block could not be read or cut.
    bool failed_ = false;
};

}  // namespace tyko::core::bank::impl
