// Reads one file of reads as bytes: a gzip file (one member or several one
// after the other, BGZF included) decompressed, any other file as it is.
//
//     GzipReader reader("reads.fq.gz");
//     while (std::size_t n = reader.read(buffer, sizeof buffer)) { ... }
//
// Unlike zlib's gzread, which stops silently at bytes that follow the last
// gzip member, such bytes are refused unless they are all zero (padding):
// they are usually reads appended to a compressed file, and dropping them
// would lose reads without a word. A BGZF file (members carrying the "BC"
// extra field) must end with the empty end-of-file block, or it was cut at a
// block boundary. Failures throw an Exception "error reading file: <path>
// (<cause>)".
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tyko/bank/impl/RereadableInput.hpp"

namespace tyko::core::bank::impl {

class GzipReader {
public:
    // Opens the file as a RereadableInput, which refuses pipes.
    explicit GzipReader(const std::string& path);
    // Reads `file`, opened already as `path`, from its first byte.
    GzipReader(const std::string& path, std::unique_ptr<RereadableInput> file);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Up to `size` bytes of the file's content; fewer only at its end, 0 once
    // it is exhausted.
    std::size_t read(unsigned char* buffer, std::size_t size);
    // Starts again from the first byte.
    void rewind();
    // Bytes of content delivered since the last rewind.
    std::uint64_t tell() const { return delivered_; }
    // True when the bytes open a gzip member: the file is decompressed.
    static bool startsGzip(const unsigned char* bytes, std::size_t size) {
        return size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
    }

private:
    enum class Mode { UNKNOWN, PLAIN, GZIP, END };

    // Reads more of the file after the unconsumed input; false at its end.
    bool fillInput();
    // One read of the file; 0 at its end.
    std::size_t readFile(unsigned char* buffer, std::size_t size);
    // True when at least `count` unconsumed input bytes are buffered, reading
    // as needed.
    bool haveInput(std::size_t count);
    bool startsGzipMember() const;
    // Notes whether the member starting at the input is a BGZF block, and
    // whether it is BGZF's end-of-file block.
    void beginMember();
    // After the last member: skips zero padding, refuses other bytes and a
    // BGZF file cut before its end-of-file block.
    void endStream();
    std::size_t readPlain(unsigned char* buffer, std::size_t size);
    std::size_t readGzip(unsigned char* buffer, std::size_t size);
    [[noreturn]] void fail(const char* cause) const;

    std::string path_;
    std::unique_ptr<RereadableInput> file_;
    z_stream zstream_{};
    bool inflating_ = false;
    std::unique_ptr<unsigned char[]> input_;
    bool inputEnd_ = false;
    Mode mode_ = Mode::UNKNOWN;
    // What beginMember() found for the latest member.
    bool bgzfMember_ = false;
    bool endBlock_ = false;
    std::uint64_t delivered_ = 0;
};

}  // namespace tyko::core::bank::impl
