// Helpers of the bank tests: gzip files made on the fly, random letters;
// gzip members and BGZF blocks in memory come from support/GzipMembers.hpp,
// reads as plain values from support/ReadRecords.hpp.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/GzipMembers.hpp"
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
