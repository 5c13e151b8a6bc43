// Reads as plain values for tests and fuzz targets: whole-bank reading into
// (comment, quality, letters) and writing such values into a bank. Free of
// any test framework, so that the clang-only fuzz targets use it too.
#pragma once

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

// Inserts each read (letters, comment and quality) into `bank`, then flushes it.
inline void insertAll(core::bank::IBank& bank, const std::vector<Read>& reads) {
    for (const Read& read : reads) {
        core::bank::Sequence seq(read.letters, read.comment);
        seq.getQuality() = read.quality;
        bank.insert(seq);
    }
    bank.flush();
}

}  // namespace tyko::test
