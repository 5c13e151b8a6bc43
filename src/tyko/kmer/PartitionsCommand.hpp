// The commands of step 2 of a counting pass, one per worker: each counts the
// k-mers of its share of the pass (PartitionSlice::shares), slice after
// slice, sends those seen at least nks times to the solid bag, adds every
// distinct k-mer to the abundance histogram and the distinct count to the
// algorithm's total. A k-mer lies in one slice of one partition of one pass,
// so the counts are exact.
//
//   PartitionsByHashCommand    open-addressing tables in one area of memory
//                              reused from slice to slice (the graph build's
//                              choice, partition type 0)
//   PartitionsByVectorCommand  sorts each slice and counts runs
//
// Abundances are 16 bits wide: a k-mer met 65536 times or more keeps 65535.
// The commands of one pass share one lock, under which they write the
// solid bag, report progress and add to the shared totals. Results reach the
// shared state only when execute() completes; an exception (a table too
// small, a read error) leaves execute() and reaches the dispatcher's caller.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "tyko/kmer/Model.hpp"
#include "tyko/kmer/PartitionSlice.hpp"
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

    // One slice of the share: the partition's values and the hashes kept.
    struct Slice {
        tools::collections::Iterable<Type>* partition;
        PartitionSlice range;
    };

    PartitionsCommand(tools::collections::Bag<Count>* solidBag, std::vector<Slice> share,
                      tools::misc::IHistogram* histogram, system::ISynchronizer* synchro,
                      std::uint64_t& totalDistinct, std::uint64_t nks, tools::dp::IteratorListener* progress)
        : nks_(nks),
          solidCache_(solidBag, SOLID_CACHE_SIZE, synchro),
          share_(std::move(share)),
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

    const std::vector<Slice>& share() const { return share_; }
    tools::misc::impl::ProgressSynchro& progress() { return progress_; }

    // Calls `take` with every value of the slice, in file order.
    template <typename Take>
    static void read(const Slice& slice, Take&& take) {
        system::LocalCounted<tools::dp::Iterator<Type>> values(slice.partition->iterator());
        const bool whole = slice.range.whole();
        for (values->first(); !values->isDone(); values->next()) {
            const Type& value = values->item();
            if (whole || slice.range.contains(oahash(value))) {
                take(value);
            }
        }
    }

    // The values expected in the slice.
    static std::uint64_t expectedValues(const Slice& slice) {
        return slice.range.shareOf(
            static_cast<std::uint64_t>(std::max<std::int64_t>(slice.partition->getNbItems(), 0)));
    }

private:
    const std::uint64_t nks_;
    tools::collections::impl::BagCache<Count> solidCache_;
    const std::vector<Slice> share_;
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
    using typename PartitionsCommand<span>::Slice;
    using Table = tools::collections::impl::OAHash<Type>;

    static constexpr std::uint64_t PROGRESS_STEP = 100000;
    // Entries of the smallest table worth starting with.
    static constexpr std::uint64_t MIN_TABLE = 1024;
    static constexpr std::size_t BLOCK_SIZE = 256;

    // `hashMemory`: bytes of the area that the tables of the share take in
    // turn. `hashModulus`: the number of passes times partitions, whose
    // residue of the k-mer hash chose the partition.
    PartitionsByHashCommand(tools::collections::Bag<Count>* solidBag, std::vector<Slice> share,
                            tools::misc::IHistogram* histogram, system::ISynchronizer* synchro,
                            std::uint64_t& totalDistinct, std::uint64_t nks, tools::dp::IteratorListener* progress,
                            std::uint64_t hashMemory, std::uint64_t hashModulus)
        : PartitionsCommand<span>(solidBag, std::move(share), histogram, synchro, totalDistinct, nks, progress),
          hashMemory_(hashMemory),
          hashModulus_(hashModulus) {}

    void execute() override {
        typename Table::Area area(hashMemory_);
        for (const Slice& slice : this->share()) {
            count(area, slice);
        }
        this->done();
    }

private:
    void count(typename Table::Area& area, const Slice& slice) {
        // A slice holds no more distinct k-mers than values: 1.5 entries per
        // value always suffice. Distinct k-mers are usually a small part of
        // the values, so the table starts at an eighth of the values and
        // grows while its old and new entries fit in the area together. A
        // slice too large for that gets its entries at once: a whole
        // partition, whose values are known, as many as it needs; part of a
        // partition, whose values are only expected, the whole area.
        const std::uint64_t nbValues = PartitionsCommand<span>::expectedValues(slice);
        const std::uint64_t budgetEntries = area.getCapacity();
        const std::uint64_t needed = std::min(budgetEntries, nbValues + nbValues / 2 + 1);
        const std::uint64_t first = 2 * needed <= budgetEntries ? std::max(MIN_TABLE, nbValues / 8)
                                    : slice.range.whole()        ? needed
                                                                 : budgetEntries;
        Table table(area, first, hashModulus_);
        // Values go to the table in blocks, which it fetches ahead.
        std::vector<Type> block;
        block.reserve(BLOCK_SIZE);
        std::uint64_t read = 0;
        PartitionsCommand<span>::read(slice, [&](const Type& value) {
            block.push_back(value);
            if (block.size() == BLOCK_SIZE) {
                table.insert(block.data(), block.size());
                block.clear();
            }
            if (++read == PROGRESS_STEP) {
                this->progress().inc(read);
                read = 0;
            }
        });
        table.insert(block.data(), block.size());
        typename Table::Iterator entries(table);
        for (entries.first(); !entries.isDone(); entries.next()) {
            this->insert(entries.item().value, entries.item().abundance);
        }
    }

    const std::uint64_t hashMemory_;
    const std::uint64_t hashModulus_;
};

template <std::size_t span>
class PartitionsByVectorCommand : public PartitionsCommand<span> {
public:
    using typename PartitionsCommand<span>::Type;
    using typename PartitionsCommand<span>::Count;
    using typename PartitionsCommand<span>::Slice;
    using PartitionsCommand<span>::PartitionsCommand;

    // An empty slice (usual on small inputs) counts nothing.
    void execute() override {
        std::vector<Type> kmers;
        for (const Slice& slice : this->share()) {
            kmers.clear();
            kmers.reserve(PartitionsCommand<span>::expectedValues(slice));
            PartitionsCommand<span>::read(slice, [&](const Type& value) { kmers.push_back(value); });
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
        }
        this->done();
    }
};

}  // namespace tyko::core::kmer::impl
