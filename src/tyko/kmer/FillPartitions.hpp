// FillPartitions<span>: the functor of step 1 of a counting pass. Applied to
// every read of the bank on the workers of a parallel loop, it computes the
// read's canonical k-mers and appends each k-mer of the current pass to the
// file of its partition; the k-mer's hash h chooses the pass (h mod passes)
// and the partition ((h div passes) mod partitions), so every occurrence of a
// k-mer lands in one file of one pass.
//
// Each copy (one per worker) writes through its own caches of 4096 values per
// partition; all copies flush under one shared lock, so blocks never
// interleave. Call flush() on every copy after the loop: it is what reports
// a failed write (a full disk) as an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tyko/bank/Sequence.hpp"
#include "tyko/kmer/Model.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/misc/impl/ProgressProxy.hpp"
#include "tyko/tools/storage/impl/PartitionCache.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::core::kmer::impl {

template <std::size_t span>
class FillPartitions {
public:
    using Type = typename Kmer<span>::Type;
    using Model = typename Kmer<span>::Model;

    static constexpr std::uint64_t CACHE_SIZE = 4096;
    // Progress is reported once a copy has written more than this many values.
    static constexpr std::uint64_t PROGRESS_STEP = 500000;

    FillPartitions(const Model& model, std::uint64_t nbPasses, std::uint64_t pass,
                   tools::storage::impl::Partition<Type>& partition, tools::dp::IteratorListener* listener)
        : model_(model),
          pass_(pass),
          nbPasses_(nbPasses),
          nbPartitions_(partition.size()),
          cacheSynchro_(system::impl::System::thread().newSynchronizer()),
          cache_(partition, CACHE_SIZE, cacheSynchro_.get()),
          progressSynchro_(system::impl::System::thread().newSynchronizer()),
          progress_(listener, progressSynchro_.get()) {}

    // Shares the model, the files, the locks and the listener; its own caches.
    FillPartitions(const FillPartitions& other)
        : model_(other.model_),
          pass_(other.pass_),
          nbPasses_(other.nbPasses_),
          nbPartitions_(other.nbPartitions_),
          cacheSynchro_(other.cacheSynchro_),
          cache_(other.cache_),
          progressSynchro_(other.progressSynchro_),
          progress_(other.progress_) {}

    FillPartitions& operator=(const FillPartitions&) = delete;

    void operator()(const bank::Sequence& sequence) {
        if (!model_.build(sequence.getData(), kmers_)) {
            return;  // shorter than k
        }
        for (const Type& value : kmers_) {
            const std::uint64_t h = oahash(value);
            if (h % nbPasses_ == pass_) {
                cache_[(h / nbPasses_) % nbPartitions_].insert(value);
                ++nbWrittenKmers_;
            }
        }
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
    const std::uint64_t nbPasses_;
    const std::uint64_t nbPartitions_;
    std::uint64_t nbWrittenKmers_ = 0;
    std::vector<Type> kmers_;
    system::LocalCounted<system::ISynchronizer> cacheSynchro_;
    tools::storage::impl::PartitionCache<Type> cache_;
    system::LocalCounted<system::ISynchronizer> progressSynchro_;
    tools::misc::impl::ProgressSynchro progress_;
};

}  // namespace tyko::core::kmer::impl
