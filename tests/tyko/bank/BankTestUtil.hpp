// Helpers of the bank tests: reads as plain values, whole-bank reading, and
// gzip files made on the fly.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tyko/bank/IBank.hpp"
#include "tyko/system/ISmartPointer.hpp"

namespace tyko::test {

// A read as the tests compare it: letters whatever the stored encoding.
struct Read {
    std::string comment;
    std::string quality;
    std::string letters;

    bool operator==(const Read& other) const {
        return comment == other.comment && quality == other.quality && letters == other.letters;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Read& read) {
    return out << "{comment '" << read.comment << "', quality '" << read.quality << "', letters '" << read.letters
               << "'}";
}

// Every read of one walk of `it` from first(); indexes go to `indexes`.
inline std::vector<Read> readWalk(core::tools::dp::Iterator<core::bank::Sequence>& it,
                                  std::vector<std::uint64_t>* indexes = nullptr) {
    std::vector<Read> reads;
    std::string scratch;
    for (it.first(); !it.isDone(); it.next()) {
        core::bank::Sequence& seq = it.item();
        const char* letters = seq.getLetters(scratch);
        reads.push_back({seq.getComment(), seq.getQuality(), std::string(letters, seq.getDataSize())});
        if (indexes != nullptr) {
            indexes->push_back(seq.getIndex());
        }
    }
    return reads;
}

inline std::vector<Read> readAll(core::bank::IBank& bank, std::vector<std::uint64_t>* indexes = nullptr) {
    core::system::LocalCounted<core::tools::dp::Iterator<core::bank::Sequence>> it(bank.iterator());
    return readWalk(*it, indexes);
}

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
