// gzip members and BGZF blocks made in memory, for the tests and the fuzz
// targets: free of any test framework, as the clang-only fuzz targets need.
// A failure of zlib throws std::runtime_error.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tyko::test {

// `content` deflated with zlib's default level; windowBits as deflateInit2
// takes them (16 + MAX_WBITS: a whole gzip member, -MAX_WBITS: raw data).
inline std::string deflated(const std::string& content, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&z, content.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    return out;
}

// One gzip member holding `content`.
inline std::string gzipMember(const std::string& content) { return deflated(content, 16 + MAX_WBITS); }

// One BGZF block holding `content` (under 64 KiB): a gzip member whose extra
// field "BC" gives its size; an empty content gives the block that ends a
// BGZF file.
inline std::string bgzfBlock(const std::string& content) {
    const std::string data = deflated(content, -MAX_WBITS);
    auto little = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
        return out;
    };
    const std::size_t total = 18 + data.size() + 8;
    if (total > 65536) {
        throw std::runtime_error("BGZF block over 64 KiB");
    }
    std::string block("\x1F\x8B\x08\x04\0\0\0\0\0\xFF\x06\0BC\x02\0", 16);
    block += little(static_cast<std::uint32_t>(total - 1), 2) + data;
    const auto* bytes = reinterpret_cast<const Bytef*>(content.data());
    block += little(static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(content.size()))), 4);
    return block + little(static_cast<std::uint32_t>(content.size()), 4);
}

}  // namespace tyko::test
