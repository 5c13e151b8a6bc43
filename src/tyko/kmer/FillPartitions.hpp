// FillPartitions<span>: the functor of step 1 of a counting pass. Applied to
// every read of the bank on the workers of a parallel loop, it computes the
// read's canonical k-mers and appends each k-mer of the current pass to the
// file of its partition; the k-mer's hash h chooses the pass (h mod passes)
// and the partition ((h div passes) mod partitions), so every occurrence of a
// k-mer lands in one file of one pass.
//
// Each copy (one per worker) writes through its own cache per partition, of
// at most 4096 values and smaller when the caches of all workers would
// otherwise outgrow a quarter of the memory budget (cacheSize()); each partition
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
#include <vector>

#include "tyko/bank/Sequence.hpp"
#include "tyko/kmer/Model.hpp"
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

    static constexpr std::uint64_t MAX_CACHE_SIZE = 4096;
    // A cache smaller than this would take a lock for every few values.
    static constexpr std::uint64_t MIN_CACHE_SIZE = 64;
    // Progress is reported once a copy has written more than this many values.
    static constexpr std::uint64_t PROGRESS_STEP = 500000;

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
          cache_(partition, cacheSize),
          progressSynchro_(system::impl::System::thread().newSynchronizer()),
          progress_(listener, progressSynchro_.get()) {}

    // Shares the model, the files, the locks and the listener; its own caches.
    FillPartitions(const FillPartitions& other)
        : model_(other.model_),
          pass_(other.pass_),
          byPasses_(other.byPasses_),
          byPartitions_(other.byPartitions_),
          cache_(other.cache_),
          progressSynchro_(other.progressSynchro_),
          progress_(other.progress_) {}

    FillPartitions& operator=(const FillPartitions&) = delete;

    void operator()(const bank::Sequence& sequence) {
        if (!model_.build(sequence.getData(), kmers_)) {
            return;  // shorter than k
        }
        // Whether a k-mer belongs to the pass is as good as random, so the
        // k-mers of the pass are first moved to the front of the list without
        // a branch, with their hashes, and only then go to their caches.
        const std::size_t size = kmers_.size();
        if (hashes_.size() < size) {
            hashes_.resize(size);
        }
        std::size_t selected = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const Type value = kmers_[i];
            const std::uint64_t h = oahash(value);
            kmers_[selected] = value;
            hashes_[selected] = h;
            selected += byPasses_.hasRemainder(h, pass_) ? 1 : 0;
        }
        for (std::size_t i = 0; i < selected; ++i) {
            cache_[byPartitions_.remainder(byPasses_.divide(hashes_[i]))].insert(kmers_[i]);
        }
        nbWrittenKmers_ += selected;
        if (nbWrittenKmers_ > PROGRESS_STEP) {
            progress_.inc(nbWrittenKmers_);
            nbWrittenKmers_ = 0;
        }
    }

    // Writes every cached value to its file.
    void flush() { cache_.flush(); }

private:
    const Model& model_;
    const std::uint64_t pass_;
    const tools::math::Divider byPasses_;
    const tools::math::Divider byPartitions_;
    std::uint64_t nbWrittenKmers_ = 0;
    std::vector<Type> kmers_;
    std::vector<std::uint64_t> hashes_;
    tools::storage::impl::PartitionCache<Type> cache_;
    system::LocalCounted<system::ISynchronizer> progressSynchro_;
    tools::misc::impl::ProgressSynchro progress_;
};

}  // namespace tyko::core::kmer::impl
