// The commands of step 2 of a counting pass, one per worker: each counts the
// k-mers of its share of the pass (PartitionSlice::shares), slice after
// slice, sends those seen at least nks times to the solid bag, adds every
// distinct k-mer to the abundance histogram and the distinct count to the
// algorithm's total. A k-mer lies in one slice of one partition of one pass,
// so the counts are exact.
//
//   PartitionsByHashCommand    open-addressing tables in one area of memory
//                              reused from slice to slice and from pass to
//                              pass (the graph build's choice, partition
//                              type 0)
//   PartitionsByVectorCommand  sorts each slice and counts runs
//
// Abundances are 16 bits wide: a k-mer met 65536 times or more keeps 65535.
// Each command inserts its solid k-mers into a bag of its own (a worker's
// cache of the counting's writer) and flushes it at the end. The commands
// of one pass share one lock, under which they report progress and add to
// the shared histogram and totals. Results reach the shared state only when
// execute() completes; an exception (a table too small, a read or write
// error) leaves execute() and reaches the dispatcher's caller.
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
#include "tyko/tools/collections/impl/IterableFile.hpp"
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

    static constexpr std::uint64_t MAX_ABUNDANCE = std::numeric_limits<std::uint16_t>::max();
    // Values read from a partition at a time.
    static constexpr std::size_t READ_BLOCK = 4096;

    // One slice of the share: the partition's values and the hashes kept.
    struct Slice {
        tools::collections::Iterable<Type>* partition;
        PartitionSlice range;
    };

    PartitionsCommand(tools::collections::Bag<Count>* solidBag, std::vector<Slice> share,
                      tools::misc::IHistogram* histogram, system::ISynchronizer* synchro,
                      std::uint64_t& totalDistinct, std::uint64_t nks, tools::dp::IteratorListener* progress)
        : nks_(nks),
          solid_(solidBag),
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
            solid_->insert(Count(value, stored));
        }
    }

    // Hands the remaining solid counts and the distinct count over.
    void done() {
        solid_->flush();
        system::LocalSynchronizer lock(synchro_.get());
        totalDistinct_ += nbDistinct_;
    }

    const std::vector<Slice>& share() const { return share_; }
    tools::misc::impl::ProgressSynchro& progress() { return progress_; }

    // Calls `take(values, n)` with the values of the slice, in file order,
    // a block at a time, until it returns false. Partition files are read
    // in blocks straight into the buffer; any other iterable item by item.
    template <typename Take>
    static void read(const Slice& slice, Take&& take) {
        system::LocalCounted<tools::dp::Iterator<Type>> values(slice.partition->iterator());
        std::vector<Type> block(READ_BLOCK);
        // Whether the walk goes on.
        auto handOver = [&](std::size_t n) {
            n = keepRange(slice.range, block.data(), n);
            return n == 0 || take(static_cast<const Type*>(block.data()), n);
        };
        if (auto* file = dynamic_cast<tools::collections::impl::IteratorFile<Type>*>(values.get())) {
            for (std::size_t n; (n = file->read(block.data(), block.size())) != 0;) {
                if (!handOver(n)) {
                    return;
                }
            }
            return;
        }
        std::size_t n = 0;
        for (values->first(); !values->isDone(); values->next()) {
            block[n++] = values->item();
            if (n == block.size()) {
                if (!handOver(n)) {
                    return;
                }
                n = 0;
            }
        }
        handOver(n);
    }

    // Moves the values of the range to the front of the n values, in order,
    // and returns their number.
    static std::size_t keepRange(const PartitionSlice& range, Type* values, std::size_t n) {
        if (range.whole()) {
            return n;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (range.contains(oahash(values[i]))) {
                values[kept++] = values[i];
            }
        }
        return kept;
    }

    // The values expected in the slice.
    static std::uint64_t expectedValues(const Slice& slice) {
        return slice.range.shareOf(
            static_cast<std::uint64_t>(std::max<std::int64_t>(slice.partition->getNbItems(), 0)));
    }

private:
    const std::uint64_t nks_;
    // This command's alone.
    system::LocalCounted<tools::collections::Bag<Count>> solid_;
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
    // Values handed to a table at a time; a table that may have started too
    // small is checked between them.
    static constexpr std::size_t INSERT_BLOCK = 1024;
    // Entries per distinct k-mer expected in a table sized from the share of
    // distinct k-mers: a load of 40 %.
    static constexpr double ENTRIES_PER_DISTINCT = 2.5;
    // The share assumed before any slice is counted, about that of reads at
    // 20x with 0.5 % errors: a share far above it costs one growth of the
    // table or a second reading of the slice, once per unit.
    static constexpr double FIRST_DISTINCT_SHARE = 0.25;
    // The smallest area whose tables start at a guessed size. Started below
    // half the area, a table grows to at least about half of it, which a
    // block of values cannot take from crowded (30 % free) to full.
    static constexpr std::uint64_t MIN_GUESSED_AREA = 8 * INSERT_BLOCK;
    // A table expected larger than this counts its slice bucket by bucket
    // in tables of about this size, which stay in a core's cache.
    static constexpr std::uint64_t CACHED_TABLE_BYTES = 512 << 10;
    // Bytes of the chunks that hold a bucket's values, and the most buckets.
    static constexpr std::uint64_t CHUNK_BYTES = 65536;
    static constexpr std::uint64_t MAX_BUCKETS = 4096;

    // `area`: the memory that the tables of the share take in turn, which
    // outlives the command. `hashModulus`: the number of passes times
    // partitions, whose residue of the k-mer hash chose the partition.
    // `distinctShare`: the distinct k-mers of earlier passes per value
    // counted, 0 when unknown.
    PartitionsByHashCommand(tools::collections::Bag<Count>* solidBag, std::vector<Slice> share,
                            tools::misc::IHistogram* histogram, system::ISynchronizer* synchro,
                            std::uint64_t& totalDistinct, std::uint64_t nks, tools::dp::IteratorListener* progress,
                            typename Table::Area& area, std::uint64_t hashModulus, double distinctShare)
        : PartitionsCommand<span>(solidBag, std::move(share), histogram, synchro, totalDistinct, nks, progress),
          area_(area),
          hashModulus_(hashModulus),
          distinctShare_(distinctShare) {}

    void execute() override {
        for (const Slice& slice : this->share()) {
            count(area_, slice);
        }
        this->done();
    }

private:
    // Reports the values counted in a slice once, however many times the
    // slice is read.
    struct Progress {
        tools::misc::impl::ProgressSynchro& sink;
        std::uint64_t reported = 0;

        void at(std::uint64_t seen, std::uint64_t step) {
            if (seen >= reported + step) {
                sink.inc(seen - reported);
                reported = seen;
            }
        }
    };

    void count(typename Table::Area& area, const Slice& slice) {
        // A slice holds no more distinct k-mers than values: 1.5 entries per
        // value always suffice. A table whose first capacity and the one it
        // grows to fit in the area together grows to room for every value:
        // it starts from the share of distinct k-mers seen so far (or, before
        // any, an assumed one). A slice too large for that first tries a
        // table sized from that share, which can grow to half the
        // area, and starts again with its entries at once if the table gets
        // crowded: a whole partition, whose values are known, as many as it
        // needs; part of a partition, whose values are only expected, the
        // whole area. The pages a table never takes are never touched.
        const std::uint64_t nbValues = PartitionsCommand<span>::expectedValues(slice);
        const std::uint64_t budgetEntries = area.getCapacity();
        const std::uint64_t needed = std::min(budgetEntries, nbValues + nbValues / 2 + 1);
        const double share = distinctShare_ > 0 ? distinctShare_ : FIRST_DISTINCT_SHARE;
        const std::uint64_t guess = std::max(
            MIN_TABLE, static_cast<std::uint64_t>(static_cast<double>(nbValues) * share * ENTRIES_PER_DISTINCT));
        Progress progress{this->progress()};
        if (guess > CACHED_TABLE_BYTES / sizeof(typename Table::Entry) &&
            countInBuckets(area, slice, nbValues, share, progress)) {
            return;
        }
        if (2 * needed <= budgetEntries) {
            Table table(area, std::min(guess, needed), hashModulus_);
            fill(table, slice, false, progress);
            return;
        }
        if (2 * guess < budgetEntries && budgetEntries >= MIN_GUESSED_AREA) {
            Table table(area, guess, hashModulus_);
            if (fill(table, slice, true, progress)) {
                return;
            }
        }
        Table table(area, slice.range.whole() ? needed : budgetEntries, hashModulus_);
        fill(table, slice, false, progress);
    }

    // Counts the slice in buckets of its values, chosen by bits of their
    // hash that neither the partition nor the slice fixed, each counted in
    // a table about the size of a core's cache instead of one table for the
    // slice where nearly every insertion misses the caches. The values are
    // first copied into chunks at the back of the area, one streaming write;
    // the tables take the rest. False when they do not fit or the slice has
    // more values than expected: nothing is handed over then.
    bool countInBuckets(typename Table::Area& area, const Slice& slice, std::uint64_t nbValues, double share,
                        Progress& progress) {
        constexpr std::uint64_t chunkValues = Bucket::chunkValues;
        const std::uint64_t cachedEntries = CACHED_TABLE_BYTES / sizeof(typename Table::Entry);
        const auto guess = static_cast<std::uint64_t>(static_cast<double>(nbValues) * share * ENTRIES_PER_DISTINCT);
        const std::uint64_t nbBuckets = std::min(MAX_BUCKETS, (guess + cachedEntries - 1) / cachedEntries);
        // A cut slice holds its expected share of the values give or take a
        // few times their square root.
        const std::uint64_t room = slice.range.whole() ? nbValues : nbValues + nbValues / 64 + chunkValues;
        const std::uint64_t nbChunks = (room + chunkValues - 1) / chunkValues + 2 * nbBuckets;
        const std::uint64_t chunkEntries =
            (nbChunks * CHUNK_BYTES + sizeof(typename Table::Entry) - 1) / sizeof(typename Table::Entry);
        // Room for a table to grow to 1.5 entries per value of a bucket of
        // twice the average size.
        const std::uint64_t tableEntries = 2 * (3 * nbValues / nbBuckets + 1);
        if (chunkEntries + tableEntries > area.getCapacity()) {
            return false;
        }
        auto* chunks = static_cast<Type*>(area.lendBack(chunkEntries));
        std::vector<Bucket> buckets(nbBuckets);
        std::uint64_t nbUsed = 0;
        std::uint64_t seen = 0;
        bool overflow = false;
        // The values of the whole partition are read and those of the slice
        // kept here, with the hash computed once for both. Every value is
        // written, and only those kept move on: half the values of a cut
        // partition, in no predictable order, are not. A chunk may then be
        // taken before a kept value needs it, and stay empty: at most one
        // per bucket more than the partial ones.
        const PartitionSlice range = slice.range;
        PartitionsCommand<span>::read(Slice{slice.partition, PartitionSlice{range.partition}},
                                      [&](const Type* values, std::size_t n) {
            // Locals, which the values written cannot alias.
            Bucket* const all = buckets.data();
            std::uint64_t nbKept = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t hash = oahash(values[i]);
                Bucket& bucket = all[bucketOf(hash, nbBuckets)];
                if (bucket.next == bucket.end) {
                    if (nbUsed == nbChunks) {
                        overflow = true;
                        return false;
                    }
                    bucket.chunks.push_back(chunks + nbUsed * chunkValues);
                    bucket.next = bucket.chunks.back();
                    bucket.end = bucket.next + chunkValues;
                    ++nbUsed;
                }
                *bucket.next = values[i];
                const bool kept = range.contains(hash);
                bucket.next += kept;
                nbKept += kept;
            }
            seen += nbKept;
            progress.at(seen, PROGRESS_STEP);
            return true;
        });
        if (overflow) {
            return false;
        }
        progress.at(seen, 1);
        typename Table::Area tables(area, area.getCapacity() - chunkEntries);
        const std::uint64_t tablesCapacity = tables.getCapacity();
        for (const Bucket& bucket : buckets) {
            const std::uint64_t n = bucket.size();
            if (n + n / 2 + 1 > tablesCapacity) {
                return false;
            }
        }
        std::uint64_t distinct = 0;
        for (const Bucket& bucket : buckets) {
            const std::uint64_t n = bucket.size();
            if (n == 0) {
                continue;
            }
            const std::uint64_t needed = n + n / 2 + 1;
            const std::uint64_t first = std::max(
                MIN_TABLE, static_cast<std::uint64_t>(static_cast<double>(n) * share * ENTRIES_PER_DISTINCT));
            Table table(tables, 2 * needed <= tablesCapacity ? std::min(first, needed) : needed, hashModulus_);
            for (const Type* chunk : bucket.chunks) {
                table.insert(chunk, chunk == bucket.chunks.back() ? static_cast<std::size_t>(bucket.next - chunk)
                                                                  : chunkValues);
            }
            table.forEach(
                [&](const typename Table::Entry& entry) { this->insert(entry.value, entry.abundance); });
            distinct += table.getNbItems();
        }
        if (seen != 0) {
            distinctShare_ = std::max(distinctShare_, static_cast<double>(distinct) / static_cast<double>(seen));
        }
        return true;
    }

    // The values of a bucket: its chunks, in order, and the free part of
    // the last one.
    struct Bucket {
        static constexpr std::uint64_t chunkValues = CHUNK_BYTES / sizeof(Type);

        std::vector<Type*> chunks;
        Type* next = nullptr;
        Type* end = nullptr;

        std::uint64_t size() const {
            return chunks.empty() ? 0 : chunks.size() * chunkValues - static_cast<std::uint64_t>(end - next);
        }
    };

    // The bucket of a hash among n: bits 16 to 47, below those that a cut
    // of the partition into slices fixes.
    static std::uint64_t bucketOf(std::uint64_t hash, std::uint64_t n) {
        return (((hash >> 16) & 0xffffffffULL) * n) >> 32;
    }

    // Counts the slice into the table and hands its k-mers over, unless
    // `stopWhenCrowded` and the table gets crowded: false then, and nothing
    // is handed over.
    bool fill(Table& table, const Slice& slice, bool stopWhenCrowded, Progress& progress) {
        std::uint64_t seen = 0;
        bool crowded = false;
        PartitionsCommand<span>::read(slice, [&](const Type* values, std::size_t n) {
            for (std::size_t done = 0; done < n && !crowded; done += INSERT_BLOCK) {
                table.insert(values + done, std::min(INSERT_BLOCK, n - done));
                crowded = stopWhenCrowded && table.crowded();
            }
            seen += n;
            progress.at(seen, PROGRESS_STEP);
            return !crowded;
        });
        if (crowded) {
            return false;
        }
        progress.at(seen, 1);
        table.forEach([&](const typename Table::Entry& entry) { this->insert(entry.value, entry.abundance); });
        if (seen != 0) {
            distinctShare_ = std::max(distinctShare_, static_cast<double>(table.getNbItems()) /
                                                          static_cast<double>(seen));
        }
        return true;
    }

    typename Table::Area& area_;
    const std::uint64_t hashModulus_;
    double distinctShare_;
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
            PartitionsCommand<span>::read(
                slice, [&](const Type* values, std::size_t n) {
                    kmers.insert(kmers.end(), values, values + n);
                    return true;
                });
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
