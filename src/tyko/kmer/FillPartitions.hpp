// FillPartitions<span>: the functor of step 1 of a counting pass. Applied to
// every read of the bank on the workers of a parallel loop, it computes the
// read's canonical k-mers and appends each k-mer of the current pass to the
// file of its partition; the k-mer's hash h chooses the pass (h mod passes)
// and the partition ((h div passes) mod partitions), so every occurrence of a
// k-mer lands in one file of one pass.
//
// A read is taken in windows of at most WINDOW_KMERS k-mers (consecutive
// windows share k - 1 nucleotides), so that the lists of a window's k-mers
// and hashes, the copy's only memory besides its caches, do not grow with
// the read: a chromosome-long record costs what a short read does. A binary
// bank's records come in pieces (RecordPieces), which share a long record
// among the workers, and are read where they lie in their block.
//
// The selected k-mers of several short reads are gathered before they go to
// the caches: distributed right after their read's selection, they were
// loaded back while the selection's stores of them were still in flight,
// which made the loop wait on every read.
//
// Each copy (one per worker) writes through its own cache per partition, of
// at most 256 KB and smaller when the caches of all workers would otherwise
// outgrow a quarter of the memory budget (cacheSize()); each partition
// file has a lock of its own, so blocks never interleave and workers
// emptying caches into different files never wait for one another. The
// pass and partition come from precomputed divisions (Divider), the same
// quotients and remainders as the hardware's. Call flush() on every copy
// after the loop: it is what reports a failed write (a full disk) as an
// exception.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tyko/bank/Sequence.hpp"
#include "tyko/bank/impl/BankBinary.hpp"
#include "tyko/kmer/Model.hpp"
#include "tyko/kmer/PassSelection.hpp"
#include "tyko/kmer/RecordPieces.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/math/Divider.hpp"
#include "tyko/tools/misc/impl/ProgressProxy.hpp"
#include "tyko/tools/storage/impl/PartitionCache.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::core::kmer::impl {

template <std::size_t span>
class FillPartitions {
public:
    using Type = typename Kmer<span>::Type;
    using Model = typename Kmer<span>::Model;

    // The kernel's cost of writing a pass's files falls by about a third
    // from writes of 32 KB to writes of 256 KB.
    static constexpr std::uint64_t MAX_CACHE_SIZE = (std::uint64_t{1} << 18) / sizeof(Type);
    // A cache smaller than this would take a lock for every few values.
    static constexpr std::uint64_t MIN_CACHE_SIZE = 64;
    // Progress is reported once a copy has written more than this many values.
    static constexpr std::uint64_t PROGRESS_STEP = 500000;
    // The vector form takes eight codes at a time into a k-mer.
    static constexpr std::size_t MIN_PACKED_KMER_SIZE = 8;
    // K-mers of one window of a read: the lists stay within the caches, and
    // a window starts at a whole byte of a packed read (a multiple of 4).
    static constexpr std::size_t WINDOW_KMERS = std::size_t{1} << 16;
    // Selected k-mers gathered, from windows of several reads, before they
    // go to the caches.
    static constexpr std::size_t BATCH_KMERS = 1024;

    // Values per partition cache when `nbWorkers` copies fill `nbPartitions`
    // partitions within `budgetBytes` of memory.
    static std::uint64_t cacheSize(std::uint64_t budgetBytes, std::uint64_t nbWorkers, std::uint64_t nbPartitions) {
        const std::uint64_t caches = std::max<std::uint64_t>(nbWorkers * nbPartitions, 1);
        const std::uint64_t fit = budgetBytes / 4 / caches / sizeof(Type);
        return std::clamp(fit, MIN_CACHE_SIZE, MAX_CACHE_SIZE);
    }

    FillPartitions(const Model& model, std::uint64_t nbPasses, std::uint64_t pass,
                   tools::storage::impl::Partition<Type>& partition, std::uint64_t cacheSize,
                   tools::dp::IteratorListener* listener)
        : model_(model),
          pass_(pass),
          byPasses_(nbPasses),
          byPartitions_(partition.size()),
          packedSelection_(span == 32 && model.getKmerSize() >= MIN_PACKED_KMER_SIZE && usePackedPassSelection()),
          cache_(partition, cacheSize),
          progressSynchro_(system::impl::System::thread().newSynchronizer()),
          progress_(listener, progressSynchro_.get()) {}

    // Shares the model, the files, the locks and the listener; its own caches.
    FillPartitions(const FillPartitions& other)
        : model_(other.model_),
          pass_(other.pass_),
          byPasses_(other.byPasses_),
          byPartitions_(other.byPartitions_),
          packedSelection_(other.packedSelection_),
          cache_(other.cache_),
          progressSynchro_(other.progressSynchro_),
          progress_(other.progress_) {}

    FillPartitions& operator=(const FillPartitions&) = delete;

    void operator()(const bank::Sequence& sequence) {
        const tools::misc::Data& data = sequence.getData();
        fill(data.getBuffer(), data.getEncoding(), static_cast<std::size_t>(data.size()));
    }

    // A piece of the records of a binary bank, read in place.
    void operator()(const RecordPiece& piece) {
        const char* const blockEnd = piece.records.blockEnd();
        piece.forEach(model_.getKmerSize(), [&](const char* packed, std::size_t from, std::size_t to) {
            fillRange(packed, tools::misc::Data::ENCODING_BINARY, from, to,
                      static_cast<std::size_t>(blockEnd - packed));
        });
        distribute();
    }

    // The k-mers of the pass among those of `size` nucleotides at `buffer`
    // go to their partitions' caches. `readable` bytes from `buffer` on may
    // be read, the read's own at least; past the read's, they let the
    // vector form take a packed read in place.
    void fill(const char* buffer, tools::misc::Data::Encoding_e encoding, std::size_t size,
              std::size_t readable = 0) {
        if (size >= model_.getKmerSize()) {
            fillRange(buffer, encoding, 0, size - model_.getKmerSize() + 1, readable);
        }
        distribute();
    }

    // Writes every cached value to its file.
    void flush() { cache_.flush(); }

private:
    // The k-mers of the pass among those of the read at `buffer` from
    // position `from` to before `to` join the selected ones; `from` is a
    // multiple of 4 in a packed read.
    void fillRange(const char* buffer, tools::misc::Data::Encoding_e encoding, std::size_t from, std::size_t to,
                   std::size_t readable) {
        const std::size_t kmerSize = model_.getKmerSize();
        for (std::size_t at = from; at < to; at += WINDOW_KMERS) {
            const std::size_t count = std::min(WINDOW_KMERS, to - at);
            const std::size_t skip = encoding == tools::misc::Data::ENCODING_BINARY ? at / 4 : at;
            fillWindow(buffer + skip, encoding, count + kmerSize - 1, count, readable > skip ? readable - skip : 0);
        }
    }

    // The k-mers of the pass among the `count` k-mers of the `size`
    // nucleotides at `buffer` join the selected ones, which go to their
    // partitions' caches once there are BATCH_KMERS of them (fewer than
    // that are waiting on entry).
    void fillWindow(const char* buffer, tools::misc::Data::Encoding_e encoding, std::size_t size,
                    std::size_t count, std::size_t readable) {
        if (kmers_.size() < BATCH_KMERS + count + PACKED_SELECTION_SLACK) {
            kmers_.resize(BATCH_KMERS + count + PACKED_SELECTION_SLACK);
            hashes_.resize(BATCH_KMERS + count + PACKED_SELECTION_SLACK);
        }
        waiting_ += select(buffer, encoding, size, readable);
        if (waiting_ >= BATCH_KMERS) {
            distribute();
        }
    }

    // The selected k-mers go to their partitions' caches.
    void distribute() {
        // Local copies: a store into a cache could otherwise alias the
        // members, which would then be loaded again for every value.
        const tools::math::Divider byPasses = byPasses_;
        const tools::math::Divider byPartitions = byPartitions_;
        const Type* const kmers = kmers_.data();
        const std::uint64_t* const hashes = hashes_.data();
        const std::size_t selected = waiting_;
        for (std::size_t i = 0; i < selected; ++i) {
            cache_[byPartitions.remainder(byPasses.divide(hashes[i]))].insert(kmers[i]);
        }
        waiting_ = 0;
        nbWrittenKmers_ += selected;
        if (nbWrittenKmers_ > PROGRESS_STEP) {
            progress_.inc(nbWrittenKmers_);
            nbWrittenKmers_ = 0;
        }
    }

    // Puts the k-mers of the pass and their hashes in the lists, after the
    // waiting ones; returns their number. Packed reads of one-word k-mers take the
    // vector form where the processor has it, in place when the padding it
    // reads past the end is among the `readable` bytes, else from a copy
    // that has it. In place is the rule, not only a saving of the copy: the
    // vector form's first loads straddle the copy's just-issued stores,
    // which the processor cannot forward, and waiting for them to retire
    // took a fifth of the selection's time on reads of 100.
    std::size_t select(const char* buffer, tools::misc::Data::Encoding_e encoding, std::size_t size,
                       std::size_t readable) {
        if constexpr (span == 32) {
            if (encoding == tools::misc::Data::ENCODING_BINARY && packedSelection_) {
                const std::size_t bytes = (size + 3) / 4;
                const auto* packed = reinterpret_cast<const unsigned char*>(buffer);
                if (readable < bytes + PACKED_SELECTION_PADDING) {
                    if (padded_.size() < bytes + PACKED_SELECTION_PADDING) {
                        padded_.resize(bytes + PACKED_SELECTION_PADDING);
                    }
                    std::memcpy(padded_.data(), buffer, bytes);
                    packed = padded_.data();
                }
                return selectPackedPassKmers(packed, size, model_.getKmerSize(), byPasses_, pass_,
                                             kmers_.data() + waiting_, hashes_.data() + waiting_);
            }
        }
        // The functor is copied in and out, so its state stays in registers.
        return model_
            .iterateCanonical(buffer, encoding, size,
                              PassSelection<Type>{kmers_.data() + waiting_, hashes_.data() + waiting_, byPasses_,
                                                  pass_, 0})
            .selected;
    }

    const Model& model_;
    const std::uint64_t pass_;
    const tools::math::Divider byPasses_;
    const tools::math::Divider byPartitions_;
    std::uint64_t nbWrittenKmers_ = 0;
    // The selected k-mers and their hashes, the first waiting_ of them to
    // be distributed.
    std::vector<Type> kmers_;
    std::vector<std::uint64_t> hashes_;
    std::size_t waiting_ = 0;
    // The vector form's copy of a window.
    const bool packedSelection_;
    std::vector<unsigned char> padded_;
    tools::storage::impl::PartitionCache<Type> cache_;
    system::LocalCounted<system::ISynchronizer> progressSynchro_;
    tools::misc::impl::ProgressSynchro progress_;
};

}  // namespace tyko::core::kmer::impl
