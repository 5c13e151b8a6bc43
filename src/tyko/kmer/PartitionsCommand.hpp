// The commands of step 2 of a counting pass: each counts the k-mers of one
// partition file, sends those seen at least nks times to the solid bag, adds
// every distinct k-mer to the abundance histogram and the distinct count to
// the algorithm's total. A k-mer lies in one partition of one pass, so the
// counts are exact.
//
//   PartitionsByHashCommand    open-addressing table within a memory budget
//                              (the graph build's choice, partition type 0)
//   PartitionsByVectorCommand  sorts the partition and counts runs
//
// Abundances are 16 bits wide: a k-mer met 65536 times or more keeps 65535.
// The commands of one group share one lock, under which they write the
// solid bag, report progress and add to the shared totals. Results reach the
// shared state only when execute() completes; an exception (a table too
// small, a read error) leaves execute() and reaches the dispatcher's caller.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tyko/kmer/Model.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/collections/Bag.hpp"
#include "tyko/tools/collections/Iterable.hpp"
#include "tyko/tools/collections/impl/BagCache.hpp"
#include "tyko/tools/collections/impl/OAHash.hpp"
#include "tyko/tools/designpattern/ICommand.hpp"
#include "tyko/tools/misc/impl/Histogram.hpp"
#include "tyko/tools/misc/impl/ProgressProxy.hpp"

namespace tyko::core::kmer::impl {

template <std::size_t span>
class PartitionsCommand : public tools::dp::ICommand, public system::SmartPointer {
public:
    using Type = typename Kmer<span>::Type;
    using Count = typename Kmer<span>::Count;

    static constexpr std::uint64_t SOLID_CACHE_SIZE = 10000;
    static constexpr std::uint64_t MAX_ABUNDANCE = std::numeric_limits<std::uint16_t>::max();

    PartitionsCommand(tools::collections::Bag<Count>* solidBag, tools::collections::Iterable<Type>& partition,
                      tools::misc::IHistogram* histogram, system::ISynchronizer* synchro,
                      std::uint64_t& totalDistinct, std::uint64_t nks, tools::dp::IteratorListener* progress)
        : nks_(nks),
          solidCache_(solidBag, SOLID_CACHE_SIZE, synchro),
          partition_(partition),
          histogramCache_(histogram, synchro),
          progress_(progress, synchro),
          synchro_(synchro),
          totalDistinct_(totalDistinct) {}

protected:
    // Applied once to every distinct k-mer of the partition.
    void insert(const Type& value, std::uint64_t abundance) {
        const auto stored = static_cast<std::uint16_t>(std::min(abundance, MAX_ABUNDANCE));
        ++nbDistinct_;
        histogramCache_.inc(stored);
        if (stored >= nks_) {
            solidCache_.insert(Count(value, stored));
        }
    }

    // Hands the remaining solid counts and the distinct count over.
    void done() {
        solidCache_.flush();
        system::LocalSynchronizer lock(synchro_.get());
        totalDistinct_ += nbDistinct_;
    }

    tools::collections::Iterable<Type>& partition() { return partition_; }
    tools::misc::impl::ProgressSynchro& progress() { return progress_; }

private:
    const std::uint64_t nks_;
    tools::collections::impl::BagCache<Count> solidCache_;
    tools::collections::Iterable<Type>& partition_;
    // Adds itself into the shared histogram, under its lock, when destroyed.
    tools::misc::impl::HistogramCache histogramCache_;
    tools::misc::impl::ProgressSynchro progress_;
    system::LocalCounted<system::ISynchronizer> synchro_;
    std::uint64_t nbDistinct_ = 0;
    std::uint64_t& totalDistinct_;
};

template <std::size_t span>
class PartitionsByHashCommand : public PartitionsCommand<span> {
public:
    using typename PartitionsCommand<span>::Type;
    using typename PartitionsCommand<span>::Count;

    static constexpr std::uint64_t PROGRESS_STEP = 100000;
    // Entries of the smallest table worth starting with.
    static constexpr std::uint64_t MIN_TABLE = 1024;
    static constexpr std::size_t BLOCK_SIZE = 256;

    // `hashMemory`: bytes of the counting table. `hashModulus`: the number
    // of passes times partitions, whose residue of the k-mer hash chose
    // this partition.
    PartitionsByHashCommand(tools::collections::Bag<Count>* solidBag, tools::collections::Iterable<Type>& partition,
                            tools::misc::IHistogram* histogram, system::ISynchronizer* synchro,
                            std::uint64_t& totalDistinct, std::uint64_t nks, tools::dp::IteratorListener* progress,
                            std::uint64_t hashMemory, std::uint64_t hashModulus)
        : PartitionsCommand<span>(solidBag, partition, histogram, synchro, totalDistinct, nks, progress),
          hashMemory_(hashMemory),
          hashModulus_(hashModulus) {}

    void execute() override {
        using Table = tools::collections::impl::OAHash<Type>;
        using Entry = typename Table::Entry;
        // A partition holds no more distinct k-mers than values: 1.5 entries
        // per value always suffice. Distinct k-mers are usually a small part
        // of the values, so the table starts at an eighth of the values and
        // grows while it can hold its old and its new entries together
        // within the budget; a partition too large for that gets all its
        // entries at once.
        const auto nbValues = static_cast<std::uint64_t>(std::max<std::int64_t>(this->partition().getNbItems(), 0));
        const std::uint64_t budgetEntries = hashMemory_ / sizeof(Entry);
        const std::uint64_t needed = std::min(budgetEntries, nbValues + nbValues / 2 + 1);
        const std::uint64_t first = 2 * needed <= budgetEntries ? std::max(MIN_TABLE, nbValues / 8) : needed;
        Table table(needed * sizeof(Entry), first, hashModulus_);
        // Values go to the table in blocks, which it fetches ahead.
        std::vector<Type> block;
        block.reserve(BLOCK_SIZE);
        system::LocalCounted<tools::dp::Iterator<Type>> values(this->partition().iterator());
        std::uint64_t read = 0;
        for (values->first(); !values->isDone(); values->next()) {
            block.push_back(values->item());
            if (block.size() == BLOCK_SIZE) {
                table.insert(block.data(), block.size());
                block.clear();
            }
            if (++read == PROGRESS_STEP) {
                this->progress().inc(read);
                read = 0;
            }
        }
        table.insert(block.data(), block.size());
        typename tools::collections::impl::OAHash<Type>::Iterator entries(table);
        for (entries.first(); !entries.isDone(); entries.next()) {
            this->insert(entries.item().value, entries.item().abundance);
        }
        this->done();
    }

private:
    const std::uint64_t hashMemory_;
    const std::uint64_t hashModulus_;
};

template <std::size_t span>
class PartitionsByVectorCommand : public PartitionsCommand<span> {
public:
    using typename PartitionsCommand<span>::Type;
    using typename PartitionsCommand<span>::Count;
    using PartitionsCommand<span>::PartitionsCommand;

    // An empty partition (usual on small inputs) counts nothing.
    void execute() override {
        std::vector<Type> kmers;
        kmers.reserve(static_cast<std::size_t>(std::max<std::int64_t>(this->partition().getNbItems(), 0)));
        system::LocalCounted<tools::dp::Iterator<Type>> values(this->partition().iterator());
        for (values->first(); !values->isDone(); values->next()) {
            kmers.push_back(values->item());
        }
        std::sort(kmers.begin(), kmers.end());
        for (std::size_t start = 0; start < kmers.size();) {
            std::size_t end = start + 1;
            while (end < kmers.size() && kmers[end] == kmers[start]) {
                ++end;
            }
            this->insert(kmers[start], end - start);
            start = end;
        }
        if (!kmers.empty()) {
            this->progress().inc(kmers.size());
        }
        this->done();
    }
};

}  // namespace tyko::core::kmer::impl
