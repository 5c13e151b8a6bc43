// DebloomAlgorithm<span>: turns the solid k-mers into what a graph answers
// membership with, in group "debloom" of a storage: "bloom", the bit array
// of a Bloom filter of the solid k-mers (its "properties" attribute gives
// the filter's size and hash count), and "cfp", the critical false
// positives: the canonical neighbours of solid k-mers that the filter
// accepts although they are not solid.
//
//     DebloomAlgorithm<32> debloom(storage, solid, 31, 1000, 0, BloomFactory::BLOOM_CACHE_COHERENT, "debloom", nullptr);
//     debloom.execute();
//
// The solid k-mers are subtracted from the candidates (every accepted
// neighbour) slice by slice, each slice filling a hash table within the
// memory budget. The table lives beside the filter and takes the first slice
// before the neighbours are produced, so that each accepted neighbour is
// looked up in it at once: when the table holds every solid k-mer, those it
// does not hold go straight to "cfp" and no file is written. Otherwise only
// they go to the file "debloom" of a private temporary directory (a
// fraction of the candidates: the solid ones beyond the first slice, and
// the critical false positives), and each further slice is
// subtracted from it in a pass that rewrites the file (between "debloom"
// and "debloom2") without the slice's values; the last pass writes "cfp".
// The table beside the filter leaves it its room in the budget; the filter
// stays for the graph to take again, unless the further slices need its
// room for a table of the whole budget. The solid k-mers
// are read in blocks on every core, each thread its own (BlockReader), for
// the filter and for the table alike. A value is written once per (solid
// k-mer, neighbour position) that produced it, so "cfp" may repeat values.
//
// Asked with keepNeighbors(), the step also tells, for each solid k-mer,
// which of its neighbours the graph holds: one byte per solid k-mer, bit i
// for the i-th neighbour that Model::iterateNeighbors gives, indexed by the
// k-mer's position in the solid k-mers (takeNeighbors()). The graph holds
// exactly the solid neighbours, so the build tells the branching nodes from
// these bytes without asking the filter again. When the table holds every
// solid k-mer, a bit is set when the filter accepts the neighbour and the
// table holds it. Otherwise the byte first keeps the filter's answers (a
// byte per k-mer is less than the filter's bits from k 7 on; below, there
// are at most 8192 solid k-mers), and once "cfp" is written the bits of the
// critical false positives are cleared.
//
// Asked with keepRecords() as well, the step also gathers the solid k-mers
// whose byte a selection takes (the build's branching nodes), in no order,
// from the pass that makes the bytes final, which reads every solid k-mer
// anyway (takeRecords()): the candidate step when the table holds every
// solid k-mer, the clearing of the critical false positives otherwise. They
// stay within the budget's room beside what that pass holds (the table, or
// the filter and the critical false positives) and the bytes; past it, none
// are kept and the caller reads the solid k-mers again with the bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tyko/kmer/BloomBuilder.hpp"
#include "tyko/kmer/BloomSizing.hpp"
#include "tyko/kmer/Model.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/BackgroundTask.hpp"
#include "tyko/system/impl/TemporaryDirectory.hpp"
#include "tyko/tools/collections/Collection.hpp"
#include "tyko/tools/collections/impl/BagCache.hpp"
#include "tyko/tools/collections/impl/BagFile.hpp"
#include "tyko/tools/collections/impl/BlockReader.hpp"
#include "tyko/tools/collections/impl/Bloom.hpp"
#include "tyko/tools/collections/impl/FlatSet.hpp"
#include "tyko/tools/collections/impl/IterableFile.hpp"
#include "tyko/tools/collections/impl/PackedSet.hpp"
#include "tyko/tools/collections/impl/PrefetchRing.hpp"
#include "tyko/tools/collections/impl/PrefilteredSet.hpp"
#include "tyko/tools/collections/impl/RecordGatherer.hpp"
#include "tyko/tools/math/NativeInt8.hpp"
#include "tyko/tools/misc/impl/Algorithm.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::core::kmer::impl {

template <std::size_t span>
class DebloomAlgorithm : public tools::misc::impl::Algorithm {
public:
    using Type = typename Kmer<span>::Type;
    using Count = typename Kmer<span>::Count;
    using Model = typename Kmer<span>::Model;
    using Bloom = tools::collections::impl::Bloom<Type>;
    // The subtraction's tables: k-mers whole in a flat set, or, for k < 32
    // when the flat set cannot hold every solid k-mer at once in the
    // budget, packed in cache-line buckets, which hold more of them in the
    // same memory (from a few megabytes on) but answer a little slower.
    using FlatTable = tools::collections::impl::FlatSet<Type>;
    using PackedTable = tools::collections::impl::PackedSet;
    using BloomFactory = tools::collections::impl::BloomFactory;
    using Storage = tools::storage::impl::Storage;

    static constexpr std::uint64_t PASS_CACHE_SIZE = 8192;
    static constexpr std::uint64_t RECORDS_PER_READ = 10000;
    // Look-ups in the subtraction's tables kept in flight by each thread.
    static constexpr std::size_t LOOKUP_DEPTH = 64;
    // The budget taken for a "-max-memory" of 0, as the counting does.
    static constexpr std::uint64_t DEFAULT_MAX_MEMORY = 1000;

    // `maxMemory` in MB bounds the subtraction's hash table (0 means 1000);
    // `nbCores` 0 for one unit per core; `name` is not used. The temporary
    // files go to `workDirectory`, or, when it is empty, to a private
    // directory that execute() makes in the working directory.
    DebloomAlgorithm(Storage& storage, tools::collections::Iterable<Count>* solid, std::uint64_t kmerSize,
                     std::uint64_t maxMemory, std::uint64_t nbCores, BloomFactory::Kind bloomKind,
                     const std::string& name, tools::misc::IProperties* options,
                     const std::string& workDirectory = "");

    void execute() override;

    // A new filter (count 0) of the solid k-mers, sized by the graph's
    // sizing rule; adds "filter_size", "nb_hash_fct", "nbits_per_kmer".
    virtual Bloom* createBloom(tools::collections::Iterable<Count>* solid, tools::misc::IProperties* properties);

    // One subtraction pass: the values of `in` that `table` does not hold
    // go to `out`; the table is emptied afterwards. Every core reads its own
    // blocks of `in`.
    template <class Table>
    void end_debloom_partition(Table& table, tools::collections::Iterable<Type>* in,
                               tools::collections::Bag<Type>* out);

    tools::collections::Collection<Type>* getCriticalKmers() const { return criticalCollection_; }

    // After execute(): the filter (it lived beside the table), for the
    // graph to take again; null when the further slices of the solid k-mers
    // took its room.
    Bloom* getBloom() const { return bloom_.get(); }

    // One byte per solid k-mer.
    using Neighbors = std::unique_ptr<std::uint8_t[], system::impl::MemoryFree>;
    // Solid k-mers with their abundance, in no order.
    using Records = typename tools::collections::impl::RecordGatherer<Count>::Records;

    // Asks the next execute() for the bytes of neighbours in the graph.
    void keepNeighbors() { keepNeighbors_ = true; }
    // Once, after execute(): the byte of each solid k-mer's neighbours in
    // the graph, by its position in the solid k-mers; null when not asked.
    Neighbors takeNeighbors() { return std::move(neighbors_); }

    // Asks the next execute(), besides the bytes of neighbours, for the
    // solid k-mers whose byte `select` takes, when it can gather them.
    void keepRecords(bool (*select)(std::uint8_t));
    // Once, after execute(): those solid k-mers, in no order; no items when
    // they were not gathered (not asked, or past the room).
    Records takeRecords() { return std::move(records_); }

    // Called by execute() once the filter is built, before the step writes
    // anything (a caller may free disk room meanwhile); what it throws ends
    // the step.
    void setBeforeWrites(std::function<void()> call) { beforeWrites_ = std::move(call); }

    // Solid k-mers that the subtraction's table takes within a budget of
    // `megabytes`: a slice, and the most that are subtracted in memory.
    static std::uint64_t itemsPerSlice(std::uint64_t megabytes) {
        return std::max(itemsIn<FlatTable>(megabytes), span == 32 ? itemsIn<PackedTable>(megabytes) : 0);
    }

private:
    using Reader = tools::collections::impl::BlockReader<Count>;
    using RecordGatherer = tools::collections::impl::RecordGatherer<Count>;
    // A progress listener for a walk over `solid` (null when it is empty).
    tools::dp::IteratorListener* newProgressListener(tools::collections::Iterable<Count>* solid, const char* message);
    // Step 1: every neighbour the filter accepts that `table` (a slice of
    // the solid k-mers) does not hold into `out`. With `neighbors`, each
    // solid k-mer's byte of the neighbours accepted goes there, narrowed to
    // those the table holds when it holds them all (`wholeTable`); then,
    // with `records`, the solid k-mers of the bytes selected go there.
    template <class Table>
    void fillCandidates(Bloom& bloom, const Table& table, tools::collections::Bag<Type>* out,
                        std::uint8_t* neighbors, bool wholeTable, RecordGatherer* records);
    // The records that fit beside `taken` bytes and the bytes of neighbours
    // within the budget.
    std::uint64_t recordRoom(std::uint64_t taken);
    template <class Table>
    class CandidateWorker;
    template <class Table>
    class PassWorker;
    // After step 3: clears the bits of the critical false positives in the
    // filter's answers, which leaves the neighbours in the graph; asked for
    // records, gathers those of the bytes selected into records_.
    void clearCritical(std::uint8_t* neighbors);

    // Step 3: the candidates in the file `readName`, without the solid
    // k-mers that `solid` has not handed out yet, into "cfp"; `table` is
    // reused for their slices.
    template <class Table>
    void subtractSolid(Table& table, Reader& solid, const std::string& readName, const std::string& writeName);
    // Steps 1 to 3 in tables of the kind `Table`, `cleared()` called once
    // the first table is empty, before anything goes in; true when one
    // table held every solid k-mer.
    template <class Table>
    bool subtract(const std::string& readName, const std::string& writeName, const std::function<void()>& cleared);
    // Puts the next solid k-mers into `table`, as many as it has room for,
    // on every core.
    template <class Table>
    void fillSlice(Table& table, Reader& solid);
    // Empties `table` on every core.
    template <class Table>
    void clearTable(Table& table);

    // Slots of a table in a budget of `megabytes`: a tenth of it is left to
    // the step's other buffers (as the budget's share of a chained table's
    // slots and cells left it), so that the step's peak stays where it was.
    template <class Table>
    static std::uint64_t budgetSlots(std::uint64_t megabytes) {
        return Table::slotsIn(megabytes) / 10 * 9;
    }
    // Solid k-mers that a table of the kind `Table` takes within the budget.
    template <class Table>
    static std::uint64_t itemsIn(std::uint64_t megabytes) {
        return Table::maxItemsIn(budgetSlots<Table>(megabytes));
    }
    // Whether the step packs its tables: for k < 32, when the flat set
    // would not hold every solid k-mer (`nbSolid`) at once and the packed
    // set holds more.
    static bool packs(std::uint64_t megabytes, std::uint64_t nbSolid);
    // Slots of the subtraction's table.
    template <class Table>
    std::uint64_t tableSlots();
    // Slots of the table made beside a filter of `filterBytes`: beyond one
    // table, the budget's less the filter's, so that the step's peak stays
    // that of a table of the whole budget without the filter (a filter that
    // takes the whole budget leaves one empty slot, which holds nothing).
    template <class Table>
    std::uint64_t firstTableSlots(std::uint64_t filterBytes);
    // Gives the C library's freed heap pages back to the system before the
    // table is made: this step's work before it leaves freed blocks of
    // several megabytes resident, which would come on top of the table at
    // the step's peak.
    static void releaseFreedHeap() { system::impl::System::memory().releaseFreed(); }
    // Whether that table holds every solid k-mer at once.
    template <class Table>
    bool fitsOneSlice();
    std::uint64_t nbSolid();

    Storage& storage_;
    std::uint64_t kmerSize_;
    BloomFactory::Kind bloomKind_;
    std::string debloomName_ = "debloom";
    std::uint64_t maxMemory_;
    std::string workDirectory_;
    system::LocalCounted<tools::collections::Iterable<Count>> solidIterable_;
    tools::collections::Collection<Type>* criticalCollection_ = nullptr;
    system::LocalCounted<Bloom> bloom_;
    bool keepNeighbors_ = false;
    Neighbors neighbors_;
    bool keepRecords_ = false;
    // Whether the records asked take a solid k-mer of that byte.
    std::array<bool, 256> selected_{};
    Records records_;
    std::function<void()> beforeWrites_;
};

template <std::size_t span>
DebloomAlgorithm<span>::DebloomAlgorithm(Storage& storage, tools::collections::Iterable<Count>* solid,
                                         std::uint64_t kmerSize, std::uint64_t maxMemory, std::uint64_t nbCores,
                                         BloomFactory::Kind bloomKind, const std::string& name,
                                         tools::misc::IProperties* options, const std::string& workDirectory)
    : Algorithm("debloom", static_cast<std::int32_t>(nbCores), options),
      storage_(storage),
      kmerSize_(kmerSize),
      bloomKind_(bloomKind),
      // A budget of 0 would give a table of no values and a pass over the
      // candidates per solid k-mer.
      maxMemory_(maxMemory == 0 ? DEFAULT_MAX_MEMORY : maxMemory),
      workDirectory_(workDirectory),
      solidIterable_(solid) {
    (void)name;
    criticalCollection_ = &storage.getGroup("debloom").template getCollection<Type>("cfp");
}

template <std::size_t span>
tools::dp::IteratorListener* DebloomAlgorithm<span>::newProgressListener(tools::collections::Iterable<Count>* solid,
                                                                        const char* message) {
    const std::int64_t n = solid->getNbItems();
    return n > 0 ? createIteratorListener(static_cast<std::uint64_t>(n), message) : nullptr;
}

template <std::size_t span>
typename DebloomAlgorithm<span>::Bloom* DebloomAlgorithm<span>::createBloom(
    tools::collections::Iterable<Count>* solid, tools::misc::IProperties* properties) {
    tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "create_bloom_from_kmers");
    const auto sizing = BloomSizing::compute(kmerSize_, solid->getNbItems());
    BloomBuilder<span> builder(sizing.size, sizing.nbHash, getDispatcher()->getExecutionUnitsNumber(), bloomKind_);
    Reader counts(*solid, newProgressListener(solid, "Debloom: read solid kmers              "));
    Bloom* bloom = builder.build(counts, properties);
    properties->add(0, "nbits_per_kmer", "%f", static_cast<double>(sizing.bitsPerKmer));
    return bloom;
}

template <std::size_t span>
void DebloomAlgorithm<span>::execute() {
    using system::impl::System;

    const system::impl::WorkDirectory directory(workDirectory_);
    const std::string readName = directory.file(debloomName_);
    const std::string writeName = readName + "2";
    // Both temporary files go on every way out of the step.
    struct RemoveOnExit {
        const std::string& first;
        const std::string& second;
        ~RemoveOnExit() {
            System::file().remove(first);
            System::file().remove(second);
        }
    } cleanup{readName, writeName};

    tools::storage::impl::Group& group = storage_.getGroup("debloom");
    system::LocalCounted<tools::misc::impl::Properties> properties(new tools::misc::impl::Properties());
    bloom_ = createBloom(solidIterable_.get(), properties.get());
    if (beforeWrites_) {
        beforeWrites_();
    }
    // The filter's bits go to the file on a thread of their own while the
    // table is cleared, which takes no lock of the storage's (every HDF5
    // call takes one process-wide lock).
    auto& bits = group.template getCollection<tools::math::NativeInt8>("bloom");
    system::impl::BackgroundTask store([&] {
        bits.insert(bloom_->getBitArray(), bloom_->getBitArraySize());
        bits.flush();
    });

    neighbors_.reset();
    records_ = Records();
    if (keepNeighbors_) {
        neighbors_.reset(static_cast<std::uint8_t*>(System::memory().calloc(std::max<std::uint64_t>(nbSolid(), 1), 1)));
    }
    // The store is waited for once the first table is cleared.
    const auto storeDone = [&] {
        store.wait();
        bits.addProperty("properties", properties->getXML());
    };
    bool wholeTable = false;
    if constexpr (span == 32) {
        wholeTable = packs(maxMemory_, nbSolid()) ? subtract<PackedTable>(readName, writeName, storeDone)
                                                  : subtract<FlatTable>(readName, writeName, storeDone);
    } else {
        wholeTable = subtract<FlatTable>(readName, writeName, storeDone);
    }
    if (neighbors_ != nullptr && !wholeTable) {
        clearCritical(neighbors_.get());
    }

    tools::misc::IProperties* info = getInfo();
    info->add(1, "stats", std::string());
    info->add(2, properties.get());
    info->add(2, "critical_kmers_nb", "%ld", static_cast<long>(criticalCollection_->getNbItems()));
    info->add(1, getTimeInfo().getProperties("time"));
}

template <std::size_t span>
bool DebloomAlgorithm<span>::packs(std::uint64_t megabytes, std::uint64_t nbSolid) {
    return span == 32 && itemsIn<FlatTable>(megabytes) <= nbSolid &&
           itemsIn<PackedTable>(megabytes) > itemsIn<FlatTable>(megabytes);
}

template <std::size_t span>
template <class Table>
bool DebloomAlgorithm<span>::subtract(const std::string& readName, const std::string& writeName,
                                      const std::function<void()>& cleared) {
    // The table lives beside the filter and takes the first slice of
    // the solid k-mers: the accepted neighbours that it holds are
    // subtracted as they are found, and only the others go to the
    // candidate file.
    releaseFreedHeap();
    auto table = std::make_unique<Table>(firstTableSlots<Table>(bloom_->getBitArraySize()));
    Reader solid(*solidIterable_, newProgressListener(solidIterable_.get(), "Debloom: finalization                  "));
    {
        tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "finalize_debloom_file");
        clearTable(*table);
        cleared();
        fillSlice(*table, solid);
    }
    // With every solid k-mer in the table, the values it does not hold
    // are the critical false positives, and the same look-ups tell the
    // neighbours in the graph.
    const bool wholeTable = solid.isDone();
    std::unique_ptr<RecordGatherer> records;
    if (wholeTable && keepRecords_) {
        records = std::make_unique<RecordGatherer>(recordRoom(table->getBytes()));
    }
    fillCandidates(*bloom_, *table,
                   wholeTable ? criticalCollection_->bag() : new tools::collections::impl::BagFile<Type>(readName),
                   neighbors_.get(), wholeTable, records.get());
    if (records) {
        records_ = records->take();
    }
    if (!wholeTable) {
        // The table is made anew in the whole budget when the solid
        // k-mers left need more than one more slice of it; the filter
        // gives it its room (and the graph reads the filter back).
        const std::uint64_t left = nbSolid() - std::min(nbSolid(), solid.getNbRead());
        if (left > table->getMaxNbItems() && tableSlots<Table>() > table->getNbSlots()) {
            table.reset();
            bloom_ = nullptr;
            releaseFreedHeap();
            table = std::make_unique<Table>(tableSlots<Table>());
        }
        subtractSolid(*table, solid, readName, writeName);
    }
    return wholeTable;
}

template <std::size_t span>
template <class Table>
void DebloomAlgorithm<span>::fillCandidates(Bloom& bloom, const Table& table, tools::collections::Bag<Type>* out,
                                            std::uint8_t* neighbors, bool wholeTable, RecordGatherer* records) {
    tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "fill_debloom_file");
    const Model model(kmerSize_, KMER_CANONICAL);
    Reader solid(*solidIterable_, newProgressListener(solidIterable_.get(), "Debloom: build extension               "));

    system::LocalCounted<system::ISynchronizer> synchro(system::impl::System::thread().newSynchronizer());
    system::LocalCounted<tools::collections::Bag<Type>> output(out);
    // Each worker reads its own blocks of solid k-mers; what the workers
    // hold is finished on this thread.
    const std::uint64_t units = getDispatcher()->getExecutionUnitsNumber();
    std::vector<std::unique_ptr<CandidateWorker<Table>>> workers;
    for (std::uint64_t i = 0; i < units; ++i) {
        workers.push_back(std::make_unique<CandidateWorker<Table>>(model, bloom, table, out, synchro.get(), neighbors,
                                                            nbSolid(), wholeTable, selected_.data(), records));
    }
    tools::dp::dispatchEach(*getDispatcher(), units, [&](std::uint64_t share) {
        CandidateWorker<Table>& worker = *workers[share];
        std::vector<Count> block(Reader::BLOCK);
        std::uint64_t first = 0;
        while (const std::uint64_t n = solid.read(block.data(), block.size(), &first)) {
            for (std::uint64_t i = 0; i < n; ++i) {
                worker(block[i], first + i);
            }
        }
    });
    bool outnumbered = false;
    for (const auto& worker : workers) {
        worker->finish();
        outnumbered = outnumbered || worker->outnumbered();
    }
    out->flush();
    if (outnumbered) {
        throw system::Exception("Debloom: the solid kmers are more than the %llu they count",
                                static_cast<unsigned long long>(nbSolid()));
    }
}

// One worker of a subtraction pass. A candidate's first slot is found and
// the lines of its run fetched when it arrives, and it is looked up some
// candidates later, so that the table's cache misses overlap; the kept
// candidates leave in the order they came.
template <std::size_t span>
template <class Table>
class DebloomAlgorithm<span>::PassWorker {
public:
    PassWorker(const Table& table, tools::collections::Bag<Type>* out, system::ISynchronizer* synchro)
        : table_(table), kept_(out, PASS_CACHE_SIZE, synchro) {}

    void operator()(const Type& value) { ring_.push(Probe{value, table_.slotOf(value)}, *this); }

    // Looks up the candidates still in flight and writes what was kept.
    void finish() {
        ring_.drain(*this);
        kept_.flush();
    }

    // The stages of a candidate in the ring.
    struct Probe {
        Type value;
        std::uint64_t slot;
    };
    void start(const Probe& probe) const { table_.prefetchRun(probe.slot); }
    void advance(const Probe& probe) const { table_.advanceRun(probe.slot); }
    void finish(const Probe& probe) {
        if (!table_.containsFrom(probe.slot, probe.value)) {
            kept_.insert(probe.value);
        }
    }

private:
    const Table& table_;
    tools::collections::impl::BagCache<Type> kept_;
    tools::collections::impl::PrefetchRing<Probe, LOOKUP_DEPTH> ring_;
};

// One worker of step 1. The neighbours of a batch of solid k-mers are asked
// of the filter together, so that many of its cache misses overlap; the
// accepted ones are then looked up in the table of solid k-mers through a
// prefetch ring, and those it does not hold are kept. The kept ones leave in
// the order they were produced. The answers may go to the bytes of
// neighbours of the solid k-mers: the filter's, or, when the table holds
// every solid k-mer, the table's, and then the solid k-mers of the bytes
// selected to the records.
template <std::size_t span>
template <class Table>
class DebloomAlgorithm<span>::CandidateWorker {
public:
    CandidateWorker(const Model& model, Bloom& bloom, const Table& solid, tools::collections::Bag<Type>* out,
                    system::ISynchronizer* synchro, std::uint8_t* neighbors, std::uint64_t nbNeighbors,
                    bool wholeTable, const bool* selected, RecordGatherer* records)
        : model_(model),
          bloom_(bloom),
          solid_(solid),
          neighbors_(neighbors),
          nbNeighbors_(nbNeighbors),
          wholeTable_(wholeTable),
          selected_(selected),
          records_(records),
          kept_(out, PASS_CACHE_SIZE, synchro) {}

    // The solid k-mer `count` at `position` in the solid k-mers.
    void operator()(const Count& count, std::uint64_t position) {
        sources_[nbSources_] = count;
        positions_[nbSources_++] = position;
        model_.iterateNeighbors(count.value, [this](const Type& neighbor) { candidates_[n_++] = neighbor; });
        if (nbSources_ == batch) {
            ask();
        }
    }

    // Asks about the neighbours still waiting and writes what was kept (on
    // the calling thread).
    void finish() {
        ask();
        kept_.flush();
        if (records_ != nullptr) {
            records_->add(selectedRecords_);
        }
    }

    // Whether a solid k-mer came at a position past the bytes.
    bool outnumbered() const { return outnumbered_; }

    // The stages of a look-up in the table; answers_[at] ends true when the
    // neighbour is solid.
    struct Probe {
        Type value;
        std::uint64_t slot;
        std::size_t at;
    };
    void start(const Probe& probe) const { solid_.prefetchRun(probe.slot); }
    void advance(const Probe& probe) const { solid_.advanceRun(probe.slot); }
    void finish(const Probe& probe) {
        if (!solid_.containsFrom(probe.slot, probe.value)) {
            answers_[probe.at] = false;
            kept_.insert(probe.value);
        }
    }

private:
    // Solid k-mers per batch.
    static constexpr std::size_t batch = 128;

    void ask() {
        bloom_.containsMany(candidates_, n_, answers_);
        // A table of a slice only narrows the answers to that slice.
        if (neighbors_ != nullptr && !wholeTable_) {
            keepNeighbors();
        }
        for (std::size_t i = 0; i < n_; ++i) {
            if (answers_[i]) {
                ring_.push(Probe{candidates_[i], solid_.slotOf(candidates_[i]), i}, *this);
            }
        }
        ring_.drain(*this);
        if (neighbors_ != nullptr && wholeTable_) {
            keepNeighbors();
        }
        n_ = 0;
        nbSources_ = 0;
    }

    void keepNeighbors() {
        for (std::size_t j = 0; j < nbSources_; ++j) {
            // The eight answers, a byte of 0 or 1 each, as bits 0 to 7: one
            // multiply moves byte i's bit to bit 56 + i.
            static_assert(sizeof(bool) == 1, "an answer takes a byte");
            std::uint64_t answers = 0;
            std::memcpy(&answers, answers_ + 8 * j, sizeof(answers));
            const auto byte = static_cast<std::uint8_t>((answers * 0x0102040810204080ull) >> 56);
            if (positions_[j] < nbNeighbors_) {
                neighbors_[positions_[j]] = byte;
                if (records_ != nullptr && selected_[byte]) {
                    records_->keep(sources_[j], selectedRecords_);
                }
            } else {
                outnumbered_ = true;
            }
        }
    }

    const Model& model_;
    Bloom& bloom_;
    const Table& solid_;
    std::uint8_t* neighbors_;
    std::uint64_t nbNeighbors_;
    bool wholeTable_;
    const bool* selected_;
    RecordGatherer* records_;
    std::vector<Count> selectedRecords_;
    tools::collections::impl::BagCache<Type> kept_;
    tools::collections::impl::PrefetchRing<Probe, LOOKUP_DEPTH> ring_;
    Count sources_[batch];
    std::uint64_t positions_[batch];
    Type candidates_[8 * batch];
    // The filter's answers for candidates_, narrowed by the table to the
    // neighbours it holds.
    bool answers_[8 * batch];
    std::size_t n_ = 0;
    std::size_t nbSources_ = 0;
    bool outnumbered_ = false;
};

template <std::size_t span>
void DebloomAlgorithm<span>::keepRecords(bool (*select)(std::uint8_t)) {
    keepNeighbors_ = true;
    keepRecords_ = true;
    for (unsigned byte = 0; byte < selected_.size(); ++byte) {
        selected_[byte] = select(static_cast<std::uint8_t>(byte));
    }
}

template <std::size_t span>
std::uint64_t DebloomAlgorithm<span>::recordRoom(std::uint64_t taken) {
    const std::uint64_t held = taken + nbSolid();
    const std::uint64_t budget = maxMemory_ << 20;
    return budget > held ? (budget - held) / sizeof(Count) : 0;
}

template <std::size_t span>
void DebloomAlgorithm<span>::clearCritical(std::uint8_t* neighbors) {
    tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "finalize_debloom_file");
    const Model model(kmerSize_, KMER_CANONICAL);
    // Most accepted neighbours are solid: the set's bits turn away most of
    // them before its table; a repeated value is held once. Every accepted
    // neighbour passes a prefetch ring.
    const auto nbCritical = static_cast<std::uint64_t>(std::max<std::int64_t>(criticalCollection_->getNbItems(), 0));
    tools::collections::impl::PrefilteredSet<Type> cfp(nbCritical);
    {
        std::vector<Type> values;
        values.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(nbCritical, Reader::BLOCK)));
        const auto insert = [&] {
            cfp.insert(values.data(), values.size());
            values.clear();
        };
        system::LocalCounted<tools::dp::Iterator<Type>> it(criticalCollection_->iterator());
        for (it->first(); !it->isDone(); it->next()) {
            values.push_back(it->item());
            if (values.size() == Reader::BLOCK) {
                insert();
            }
        }
        insert();
    }
    // A look-up of an accepted neighbour, the bit `bit` of the byte `byte`:
    // its mark in the set's bits is fetched first, and, when it is set, the
    // lines of its run in the table (from `slot`, which holds the mark
    // until then).
    struct Probe {
        Type value;
        std::uint64_t slot;
        std::uint8_t* byte;
        std::uint8_t bit;
        bool marked;
    };
    struct Stages {
        const tools::collections::impl::PrefilteredSet<Type>& cfp;
        void start(Probe& probe) const {
            probe.slot = cfp.markOf(probe.value);
            cfp.prefetchMark(probe.slot);
        }
        void advance(Probe& probe) const {
            probe.marked = cfp.isMarked(probe.slot);
            if (probe.marked) {
                probe.slot = cfp.keys().slotOf(probe.value);
                cfp.keys().prefetchRun(probe.slot);
            }
        }
        void finish(const Probe& probe) const {
            if (probe.marked && cfp.keys().containsFrom(probe.slot, probe.value)) {
                *probe.byte &= static_cast<std::uint8_t>(~probe.bit);
            }
        }
    };
    // The bytes of a block are final once its look-ups are drained: its
    // records selected are taken then, beside the filter (when the graph
    // keeps it) and the critical false positives.
    std::unique_ptr<RecordGatherer> records;
    if (keepRecords_) {
        records = std::make_unique<RecordGatherer>(
            recordRoom(cfp.getBytes() + (bloom_.get() != nullptr ? bloom_->getBitArraySize() : 0)));
    }
    Reader solid(*solidIterable_);
    tools::dp::dispatchEach(*getDispatcher(), getDispatcher()->getExecutionUnitsNumber(), [&](std::uint64_t) {
        Stages stages{cfp};
        tools::collections::impl::PrefetchRing<Probe, LOOKUP_DEPTH> ring;
        std::vector<Count> block(Reader::BLOCK);
        std::vector<Count> selected;
        std::uint64_t first = 0;
        while (const std::uint64_t n = solid.read(block.data(), block.size(), &first)) {
            // The bytes were written for these positions by step 1.
            std::uint8_t* bytes = neighbors + first;
            for (std::uint64_t j = 0; j < n; ++j) {
                std::uint8_t* byte = bytes + j;
                const unsigned accepted = *byte;
                unsigned i = 0;
                model.iterateNeighbors(block[j].value, [&](const Type& neighbor) {
                    if ((accepted >> i) & 1u) {
                        ring.push(Probe{neighbor, 0, byte, static_cast<std::uint8_t>(1u << i), false}, stages);
                    }
                    ++i;
                });
            }
            ring.drain(stages);
            if (records) {
                for (std::uint64_t j = 0; j < n; ++j) {
                    if (selected_[bytes[j]]) {
                        records->keep(block[j], selected);
                    }
                }
            }
        }
        if (records) {
            records->add(selected);
        }
    });
    if (records) {
        records_ = records->take();
    }
}

template <std::size_t span>
std::uint64_t DebloomAlgorithm<span>::nbSolid() {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(solidIterable_->getNbItems(), 0));
}

template <std::size_t span>
template <class Table>
bool DebloomAlgorithm<span>::fitsOneSlice() {
    // Below the maximum, as the subtraction's loop has it: a table filled
    // to its maximum is subtracted before the final pass.
    return itemsIn<Table>(maxMemory_) > nbSolid();
}

template <std::size_t span>
template <class Table>
std::uint64_t DebloomAlgorithm<span>::tableSlots() {
    // A table that holds every solid k-mer needs no more than twice as much
    // room (which keeps its look-ups short): the budget's other slots would
    // be emptied, and their pages touched, for nothing. It leaves the bytes
    // of neighbours and a 32nd of the budget to the records beside it when
    // it still holds them all in the rest: the records are gathered in the
    // same pass, which spares the branching step a read of every solid
    // k-mer.
    const std::uint64_t budget = budgetSlots<Table>(maxMemory_);
    if (!fitsOneSlice<Table>()) {
        return budget;
    }
    const std::uint64_t aside = (nbSolid() + (maxMemory_ << 20) / 32) / Table::SLOT_BYTES;
    const std::uint64_t rest = budget - std::min(budget, aside);
    return std::min(Table::maxItemsIn(rest) > nbSolid() ? rest : budget, Table::slotsFor(nbSolid()));
}

template <std::size_t span>
template <class Table>
std::uint64_t DebloomAlgorithm<span>::firstTableSlots(std::uint64_t filterBytes) {
    if (fitsOneSlice<Table>()) {
        return tableSlots<Table>();
    }
    const std::uint64_t taken = filterBytes / Table::SLOT_BYTES;
    return taken < tableSlots<Table>() ? tableSlots<Table>() - taken : 1;
}

template <std::size_t span>
template <class Table>
void DebloomAlgorithm<span>::subtractSolid(Table& table, Reader& solid, const std::string& readName,
                                           const std::string& writeName) {
    using tools::collections::impl::BagFile;
    using tools::collections::impl::IterableFile;

    tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "finalize_debloom_file");
    std::string in = readName;
    std::string out = writeName;
    // Each further slice of solid k-mers is read and entered into the table
    // on every core; a full table, when solid k-mers remain, is subtracted
    // into a rewrite of the file (which empties the table), and the last
    // slice into "cfp".
    clearTable(table);
    for (;;) {
        fillSlice(table, solid);
        if (solid.isDone()) {
            break;
        }
        system::LocalCounted<BagFile<Type>> rewritten(new BagFile<Type>(out));
        end_debloom_partition(table, new IterableFile<Type>(in, RECORDS_PER_READ), rewritten.get());
        std::swap(in, out);
    }
    end_debloom_partition(table, new IterableFile<Type>(in, RECORDS_PER_READ), criticalCollection_->bag());
}

template <std::size_t span>
template <class Table>
void DebloomAlgorithm<span>::fillSlice(Table& table, Reader& solid) {
    // Each thread reads its own blocks of solid k-mers and puts their values
    // in. A round hands out as many as the table has room for; repeated
    // values leave room for another.
    while (table.getNbItems() < table.getMaxNbItems() && !solid.isDone()) {
        solid.setLimit(solid.getNbRead() + table.getMaxNbItems() - table.getNbItems());
        tools::dp::dispatchEach(*getDispatcher(), getDispatcher()->getExecutionUnitsNumber(), [&](std::uint64_t) {
            std::vector<Count> block(Reader::BLOCK);
            std::vector<Type> values(Reader::BLOCK);
            while (const std::uint64_t n = solid.read(block.data(), block.size())) {
                for (std::uint64_t i = 0; i < n; ++i) {
                    values[i] = block[i].value;
                }
                table.insert(values.data(), n);
            }
        });
    }
}

template <std::size_t span>
template <class Table>
void DebloomAlgorithm<span>::clearTable(Table& table) {
    const std::uint64_t units = getDispatcher()->getExecutionUnitsNumber();
    tools::dp::dispatchEach(*getDispatcher(), units, [&](std::uint64_t share) { table.clear(share, units); });
}

template <std::size_t span>
template <class Table>
void DebloomAlgorithm<span>::end_debloom_partition(Table& table, tools::collections::Iterable<Type>* in,
                                                   tools::collections::Bag<Type>* out) {
    using Candidates = tools::collections::impl::BlockReader<Type>;
    system::LocalCounted<tools::collections::Iterable<Type>> input(in);
    system::LocalCounted<tools::collections::Bag<Type>> output(out);
    system::LocalCounted<system::ISynchronizer> synchro(system::impl::System::thread().newSynchronizer());
    Candidates candidates(*in);
    tools::dp::dispatchEach(*getDispatcher(), getDispatcher()->getExecutionUnitsNumber(), [&](std::uint64_t) {
        PassWorker<Table> worker(table, out, synchro.get());
        std::vector<Type> block(Candidates::BLOCK);
        while (const std::uint64_t n = candidates.read(block.data(), block.size())) {
            for (std::uint64_t i = 0; i < n; ++i) {
                worker(block[i]);
            }
        }
        worker.finish();
    });
    out->flush();
    clearTable(table);
}

extern template class DebloomAlgorithm<32>;
extern template class DebloomAlgorithm<64>;
extern template class DebloomAlgorithm<96>;
extern template class DebloomAlgorithm<128>;

}  // namespace tyko::core::kmer::impl
