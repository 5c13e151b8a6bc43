#include "tyko/kmer/RecordPieces.hpp"

#include <algorithm>

namespace tyko::core::kmer::impl {

RecordPieces::RecordPieces(tools::dp::Iterator<bank::impl::BankBinary::Records>* groups, std::size_t kmerSize,
                           std::uint64_t pieceKmers)
    : groups_(groups), kmerSize_(kmerSize), pieceKmers_(std::max<std::uint64_t>(pieceKmers, 4)) {}

void RecordPieces::first() {
    groups_->first();
    done_ = !loadGroup();
    if (!done_) {
        takePiece();
    }
}

void RecordPieces::next() {
    if (done_) {
        return;
    }
    if (position_ == starts_.back()) {
        groups_->next();
        done_ = !loadGroup();
        if (done_) {
            return;
        }
    }
    takePiece();
}

bool RecordPieces::loadGroup() {
    for (; !groups_->isDone(); groups_->next()) {
        starts_.clear();
        std::uint64_t total = 0;
        groups_->item().forEach([&](const char*, std::size_t size) {
            starts_.push_back(total);
            total += size >= kmerSize_ ? size - kmerSize_ + 1 : 0;
        });
        starts_.push_back(total);
        if (total != 0) {
            position_ = 0;
            record_ = 0;
            return true;
        }
    }
    return false;
}

void RecordPieces::takePiece() {
    const std::uint64_t total = starts_.back();
    std::uint64_t cut = total;
    if (total - position_ > 2 * pieceKmers_) {
        // Cut in the record that holds the k-mer pieceKmers_ on, at the
        // multiple of four below it: past the piece's first k-mer, since a
        // piece starts at a record's first k-mer or at such a cut.
        const std::uint64_t target = position_ + pieceKmers_;
        while (starts_[record_ + 1] <= target) {
            ++record_;
        }
        cut = starts_[record_] + ((target - starts_[record_]) & ~std::uint64_t{3});
    }
    RecordPiece& piece = *currentItem;
    piece.records = groups_->item();
    piece.first = position_;
    piece.end = cut;
    position_ = cut;
}

}  // namespace tyko::core::kmer::impl
