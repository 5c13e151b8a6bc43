// The work items of step 1 of a counting pass over a binary bank: groups of
// records read in place, a group with many k-mers cut into pieces of about
// PIECE_KMERS k-mers, so that a chromosome-long record is shared among the
// workers like groups of short reads are.
//
//     RecordPieces pieces(bank.records(groupSize), kmerSize);
//     dispatcher->iterate(&pieces, functors, 1);   // functor(const RecordPiece&)
//
// A piece names its k-mers by position in its group: the k-mers of the
// group's records one after the other, the records shorter than k having
// none. A cut inside a record falls on a k-mer that starts at a multiple of
// four nucleotides of the record, where a byte of its packed nucleotides
// starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tyko/bank/impl/BankBinary.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"

namespace tyko::core::kmer::impl {

struct RecordPiece {
    bank::impl::BankBinary::Records records;
    // The piece's k-mers, by position in the group: from `first` to before `end`.
    std::uint64_t first = 0;
    std::uint64_t end = std::numeric_limits<std::uint64_t>::max();

    // Calls f(packed, from, to) for each record that holds k-mers of the
    // piece, in order, with the positions of those k-mers in the record,
    // `from` to before `to`; `from` is a multiple of 4.
    template <typename F>
    void forEach(std::size_t kmerSize, F&& f) const {
        std::uint64_t position = 0;
        records.forEach([&](const char* packed, std::size_t size) {
            if (size < kmerSize || position >= end) {
                return;
            }
            const std::uint64_t count = size - kmerSize + 1;
            const std::uint64_t from = first > position ? first - position : 0;
            const std::uint64_t to = end - position < count ? end - position : count;
            if (from < to) {
                f(packed, static_cast<std::size_t>(from), static_cast<std::size_t>(to));
            }
            position += count;
        });
    }
};

class RecordPieces : public tools::dp::Iterator<RecordPiece> {
public:
    // K-mers of a piece: enough that taking one under the loop's lock costs
    // nothing beside counting it, few enough that a chromosome gives every
    // worker many.
    static constexpr std::uint64_t PIECE_KMERS = std::uint64_t{1} << 20;

    // Takes a reference to `groups` (count 0 or more). A group of at most
    // 2 * pieceKmers k-mers is one piece; a larger one is cut every
    // pieceKmers k-mers (rounded down to a multiple of 4 in the record),
    // its last piece taking up to twice that.
    RecordPieces(tools::dp::Iterator<bank::impl::BankBinary::Records>* groups, std::size_t kmerSize,
                 std::uint64_t pieceKmers = PIECE_KMERS);

    void first() override;
    void next() override;
    bool isDone() override { return done_; }
    RecordPiece& item() override { return *currentItem; }

private:
    // Takes groups until one with k-mers; false at the end.
    bool loadGroup();
    // The next piece of the current group into the item.
    void takePiece();

    system::LocalCounted<tools::dp::Iterator<bank::impl::BankBinary::Records>> groups_;
    const std::size_t kmerSize_;
    const std::uint64_t pieceKmers_;
    bool done_ = true;
    // The current group's records: where each one's k-mers start, and the total.
    std::vector<std::uint64_t> starts_;
    std::uint64_t position_ = 0;
    std::size_t record_ = 0;
};

}  // namespace tyko::core::kmer::impl
