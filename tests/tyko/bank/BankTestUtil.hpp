// Helpers of the bank tests: gzip and BGZF files made on the fly, random
// letters; reads as plain values come from support/ReadRecords.hpp.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/ReadRecords.hpp"

namespace tyko::test {

// Writes `content` gzip-compressed to `path`.
inline void writeGzip(const std::string& path, const std::string& content) {
    gzFile file = gzopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    if (!content.empty()) {
        ASSERT_EQ(gzwrite(file, content.data(), static_cast<unsigned>(content.size())),
                  static_cast<int>(content.size()));
    }
    ASSERT_EQ(gzclose(file), Z_OK);
}

// One BGZF block holding `content` (a gzip member whose extra field "BC"
// gives its size); an empty content gives the block that ends a BGZF file.
inline std::string bgzfBlock(const std::string& content) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string deflated(deflateBound(&z, content.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_out = static_cast<uInt>(deflated.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    auto little = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
        return out;
    };
    const std::size_t total = 18 + deflated.size() + 8;
    std::string block("\x1F\x8B\x08\x04\0\0\0\0\0\xFF\x06\0BC\x02\0", 16);
    block += little(static_cast<std::uint32_t>(total - 1), 2) + deflated;
    const auto* bytes = reinterpret_cast<const Bytef*>(content.data());
    block += little(static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(content.size()))), 4);
    return block + little(static_cast<std::uint32_t>(content.size()), 4);
}

// A deterministic random text of ACGT letters.
inline std::string randomLetters(std::size_t length, std::uint64_t& state) {
    static const char LETTERS[] = "ACGT";
    std::string letters(length, 'A');
    for (char& c : letters) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = LETTERS[state >> 62];
    }
    return letters;
}

}  // namespace tyko::test
