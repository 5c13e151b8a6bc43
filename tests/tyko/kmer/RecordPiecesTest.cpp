#include "tyko/kmer/RecordPieces.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/NaiveKmerCounter.hpp"
#include "support/TempDir.hpp"
#include "tyko/bank/impl/BankBinary.hpp"

namespace tyko::test {
namespace {

using core::bank::Sequence;
using core::bank::impl::BankBinary;
using core::kmer::impl::RecordPiece;
using core::kmer::impl::RecordPieces;
using core::system::LocalCounted;

constexpr std::size_t k = 5;

// Letters `from` to before `from + length` of a packed record.
std::string unpack(const char* packed, std::size_t from, std::size_t length) {
    std::string letters(length, 'A');
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t at = from + i;
        letters[i] = "ACTG"[(static_cast<unsigned char>(packed[at / 4]) >> (2 * (3 - at % 4))) & 3];
    }
    return letters;
}

// Records of short reads, reads shorter than k, a read of exactly k and reads
// far longer than a piece, read in groups of several sizes and cut into
// pieces of several sizes: every k-mer of every record comes once, in order;
// a cut inside a record falls on a multiple of 4; a group of at most two
// pieces' worth of k-mers stays whole and no piece holds more than that.
TEST(RecordPieces, EveryKmerOnceInOrderCutAtWholeBytes) {
    TempDir dir;
    const std::vector<std::size_t> lengths = {50, 3, 200, 7, 5, 1003, 13, 4, 64, 2051, 9};
    std::vector<std::string> reads;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        reads.push_back(randomSequence(lengths[i], static_cast<unsigned>(i + 1)));
        for (std::size_t p = 0; p + k <= lengths[i]; ++p) {
            expected.push_back(reads.back().substr(p, k));
        }
    }
    {
        BankBinary bank(dir.file("reads.bin"));
        for (const std::string& read : reads) {
            bank.insert(Sequence(read));
        }
        bank.flush();
    }
    BankBinary bank(dir.file("reads.bin"));
    for (const std::size_t groupSize : {1, 3, 100}) {
        for (const std::uint64_t pieceKmers : {4, 10, 64, 5000}) {
            const std::string label = "group " + std::to_string(groupSize) + " piece " + std::to_string(pieceKmers);
            std::vector<std::string> seen;
            std::uint64_t previousEnd = 0;
            LocalCounted<RecordPieces> pieces(new RecordPieces(bank.records(groupSize), k, pieceKmers));
            for (pieces->first(); !pieces->isDone(); pieces->next()) {
                const RecordPiece& piece = pieces->item();
                std::uint64_t groupKmers = 0;
                piece.records.forEach([&](const char*, std::size_t n) { groupKmers += n >= k ? n - k + 1 : 0; });
                if (piece.first != 0) {
                    EXPECT_EQ(piece.first, previousEnd) << label;
                } else if (groupKmers <= 2 * pieceKmers) {
                    EXPECT_EQ(piece.end, groupKmers) << label;
                }
                EXPECT_LT(piece.first, piece.end) << label;
                EXPECT_LE(piece.end, groupKmers) << label;
                EXPECT_LE(piece.end - piece.first, 2 * pieceKmers) << label;
                previousEnd = piece.end;
                piece.forEach(k, [&](const char* packed, std::size_t from, std::size_t to) {
                    EXPECT_EQ(from % 4, 0u) << label;
                    for (std::size_t p = from; p < to; ++p) {
                        seen.push_back(unpack(packed, p, k));
                    }
                });
            }
            EXPECT_EQ(seen, expected) << label;
        }
    }
}

TEST(RecordPieces, RecordsWithoutKmersGiveNoPiece) {
    TempDir dir;
    {
        BankBinary bank(dir.file("reads.bin"));
        for (const char* read : {"ACG", "ACGT", "A"}) {
            bank.insert(Sequence(read));
        }
        bank.flush();
    }
    BankBinary bank(dir.file("reads.bin"));
    LocalCounted<RecordPieces> pieces(new RecordPieces(bank.records(1), k));
    pieces->first();
    EXPECT_TRUE(pieces->isDone());
}

}  // namespace
}  // namespace tyko::test
