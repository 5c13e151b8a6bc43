// SortingCountAlgorithm<span>: the k-mer counting step of graph
// construction. It counts the canonical k-mers of a bank within a memory and
// a disk budget and stores, in group "zev" of a storage, the collection
// "solid" (every k-mer seen at least nks times, with its abundance) and the
// collection "histogram" (distinct k-mers by abundance, 1 to 10000).
//
//     SortingCountAlgorithm<32> count(storage, bank, 31, 3, 1000, 0, 0, 0, "tmp.", "histogram", nullptr);
//     count.execute();
//     count.getSolidKmers()->getNbItems();
//
// The work goes in passes: each pass writes the k-mers whose hash selects it
// into one flat file per partition ("tmp.0", "tmp.1", ... in a private
// temporary directory), then counts the partitions in memory on every
// execution unit, each taking an equal share of them (PartitionSlice), within
// its part of the memory budget, and hands its solid k-mers to one writer
// thread (BagWriter) that stores them while the units count. configure()
// chooses the passes and partitions (see CountingPlan). Partition type 0
// counts in a hash table, any other type by sorting. A failure of any
// worker, or of the writer, stops the step with its exception.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tyko/bank/IBank.hpp"
#include "tyko/kmer/CountingPlan.hpp"
#include "tyko/kmer/FillPartitions.hpp"
#include "tyko/kmer/Model.hpp"
#include "tyko/kmer/PartitionsCommand.hpp"
#include "tyko/kmer/RecordPieces.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/BackgroundTask.hpp"
#include "tyko/system/impl/TemporaryDirectory.hpp"
#include "tyko/tools/collections/Collection.hpp"
#include "tyko/tools/collections/impl/BagWriter.hpp"
#include "tyko/tools/designpattern/impl/VectorIterator.hpp"
#include "tyko/tools/misc/impl/Algorithm.hpp"
#include "tyko/tools/misc/impl/Histogram.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"
#include "tyko/tools/storage/impl/StorageFile.hpp"

namespace tyko::core::kmer::impl {

template <std::size_t span>
class SortingCountAlgorithm : public tools::misc::impl::Algorithm {
public:
    using Type = typename Kmer<span>::Type;
    using Count = typename Kmer<span>::Count;
    using Model = typename Kmer<span>::Model;
    using Storage = tools::storage::impl::Storage;

    static constexpr std::uint64_t HISTOGRAM_LENGTH = 10000;
    // Sequences a unit takes at a time from the bank, at most and at least.
    static constexpr std::uint64_t SEQUENCES_PER_GROUP = 15000;
    static constexpr std::uint64_t MIN_SEQUENCES_PER_GROUP = 100;
    // Bytes of one entry of the counting hash table.
    static constexpr std::uint64_t ENTRY_SIZE = sizeof(typename tools::collections::impl::OAHash<Type>::Entry);
    // Bytes of a buffer of solid k-mers, at most, and items, at least.
    static constexpr std::uint64_t SOLID_BUFFER_BYTES = 512 << 10;
    static constexpr std::uint64_t MIN_SOLID_BUFFER_ITEMS = 4096;
    // Bytes of the full buffers that may wait for the solid writer, at most.
    static constexpr std::uint64_t SOLID_QUEUE_BYTES = 64 << 20;

    // `maxMemory` and `maxDiskSpace` in MB (0: chosen by configure()),
    // `nbCores` 0 for one execution unit per core. `workDirectory` receives
    // the partition files; when empty, execute() makes a private directory
    // in the working directory for them.
    SortingCountAlgorithm(Storage& storage, bank::IBank* bank, std::uint64_t kmerSize, std::uint64_t nks,
                          std::uint32_t maxMemory, std::uint64_t maxDiskSpace, std::uint64_t nbCores,
                          std::uint64_t partitionType, const std::string& prefix, const std::string& histogramUri,
                          tools::misc::IProperties* options, const std::string& workDirectory = "");

    void execute() override;

    // Chooses the passes and partitions for the bank and appends "config".
    void configure(bank::IBank* bank);

    tools::collections::Collection<Count>* getSolidKmers() const { return solidKmers_; }
    std::uint64_t getNks() const { return nks_; }
    std::uint32_t getNbPasses() const { return nbPasses_; }
    std::uint32_t getNbPartitions() const { return nbPartitions_; }
    std::uint32_t getMaxMemory() const { return maxMemory_; }

    // Called once the first pass is counted, with the solid k-mers it found
    // times the number of passes (an estimate of them all), the number
    // written so far and the bytes of one pass's partitions; what it throws
    // ends the counting.
    using FirstPassCheck = std::function<void(std::uint64_t nbSolidEstimate, std::uint64_t nbWritten,
                                              std::uint64_t partitionBytes)>;
    void setFirstPassCheck(FirstPassCheck check) { firstPassCheck_ = std::move(check); }

    // Called once the bank has been read for the last time, before the last
    // pass counts its partitions (the bank's file may go meanwhile); what it
    // throws ends the counting.
    void setBankDone(std::function<void()> done) { bankDone_ = std::move(done); }

    // Asks execute(), given a work directory, to leave the removal of the
    // partition files, which frees their pages and blocks, running on a
    // thread of its own when it returns: their room on the disk is free
    // only once waitPartitionRemoval() returns (or this object is gone).
    void removePartitionsInBackground() { partitionsInBackground_ = true; }
    // Waits for that removal and throws its failure; does nothing when none
    // runs.
    void waitPartitionRemoval() {
        if (partitionRemoval_) {
            partitionRemoval_->wait();
        }
    }

    // Replaces the passes and partitions that configure() chose (tests that
    // exercise several cuts of one small bank).
    void forcePlan(std::uint32_t nbPasses, std::uint32_t nbPartitions);

private:
    // Step 1 of a pass: the pass's k-mers into the partition files.
    void fillPartitions(std::uint32_t pass, tools::dp::Iterator<bank::Sequence>* sequences,
                        const std::string& directory);
    using SolidWriter = tools::collections::impl::BagWriter<Count>;
    // Step 2 of a pass: each partition counted, solid k-mers handed to the
    // writer of the solid bag.
    void fillSolidKmers(SolidWriter& solid);
    // Items of the solid writer's buffers: a power of two (a multiple of
    // the storage's chunks) of at most SOLID_BUFFER_BYTES and a 32nd of a
    // unit's share of the budget.
    std::size_t solidBufferItems() const;
    // Full buffers that may wait for the solid writer: SOLID_QUEUE_BYTES or
    // a 16th of the budget, whichever is less, and at least one per unit.
    // At -nks 1 the writer stores the solid k-mers more slowly than the
    // units count them: the units then count on while it catches up,
    // rather than each waiting for room in the queue.
    std::size_t solidQueueBuffers() const;
    // Empties the partition files, on every unit or on the calling thread
    // alone, then removes and closes them: freeing their pages at the last
    // close, on one thread, took a fifth as long as filling a pass.
    void removePartitionFiles(bool onEveryUnit);
    // The memory of all units, in bytes.
    std::uint64_t budgetBytes() const {
        return std::uint64_t{totalMemory_ != 0 ? totalMemory_ : std::uint64_t{maxMemory_} * nbCores_} << 20;
    }

    Storage& storage_;
    system::LocalCounted<bank::IBank> bank_;
    tools::collections::Collection<Count>* solidKmers_ = nullptr;
    tools::collections::Collection<tools::misc::IHistogram::Entry>* histogramKmers_ = nullptr;
    std::uint64_t kmerSize_;
    std::uint64_t nks_;
    std::uint64_t partitionType_;
    std::uint64_t nbCores_;
    std::string prefix_;
    std::string histogramUri_;
    std::string workDirectory_;
    system::LocalCounted<tools::dp::IteratorListener> progress_;
    std::uint64_t estimateSeqNb_ = 0;
    std::uint64_t estimateSeqTotalSize_ = 0;
    std::uint64_t estimateSeqMaxSize_ = 0;
    std::uint64_t maxDiskSpace_;
    std::uint32_t maxMemory_;
    // The budget of all units as given (MB), 0 when chosen by configure().
    std::uint64_t totalMemory_ = 0;
    std::uint64_t volume_ = 0;
    std::uint32_t nbPasses_ = 0;
    std::uint32_t nbPartitions_ = 0;
    std::uint32_t currentPass_ = 0;
    std::uint32_t forcedPasses_ = 0;
    std::uint32_t forcedPartitions_ = 0;
    system::LocalCounted<tools::misc::impl::Histogram> histogram_;
    system::LocalCounted<Storage> partitionsStorage_;
    system::LocalCounted<tools::storage::impl::Partition<Type>> partitions_;
    std::uint64_t totalKmerNb_ = 0;
    // Distinct k-mers per value counted in the last pass, 0 before the first:
    // the counting tables of a pass start at the size it predicts.
    double distinctShare_ = 0;
    // One counting area per unit, kept from pass to pass while they leave
    // room for step 1.
    using Area = typename tools::collections::impl::OAHash<Type>::Area;
    std::vector<std::unique_ptr<Area>> areas_;
    FirstPassCheck firstPassCheck_;
    std::function<void()> bankDone_;
    bool partitionsInBackground_ = false;
    // Last, so that it is joined before the partitions it removes go.
    std::unique_ptr<system::impl::BackgroundTask> partitionRemoval_;
};

template <std::size_t span>
SortingCountAlgorithm<span>::SortingCountAlgorithm(Storage& storage, bank::IBank* bank, std::uint64_t kmerSize,
                                                   std::uint64_t nks, std::uint32_t maxMemory,
                                                   std::uint64_t maxDiskSpace, std::uint64_t nbCores,
                                                   std::uint64_t partitionType, const std::string& prefix,
                                                   const std::string& histogramUri,
                                                   tools::misc::IProperties* options,
                                                   const std::string& workDirectory)
    : Algorithm("zev", static_cast<std::int32_t>(nbCores), options),
      storage_(storage),
      bank_(bank),
      kmerSize_(kmerSize),
      nks_(nks),
      partitionType_(partitionType),
      nbCores_(nbCores),
      prefix_(prefix),
      histogramUri_(histogramUri),
      workDirectory_(workDirectory),
      maxDiskSpace_(maxDiskSpace),
      maxMemory_(maxMemory) {
    nbCores_ = getDispatcher()->getExecutionUnitsNumber();
    tools::storage::impl::Group& zev = storage.getGroup("zev");
    solidKmers_ = &zev.template getCollection<Count>("solid");
    histogramKmers_ = &zev.template getCollection<tools::misc::IHistogram::Entry>("histogram");
    histogram_ = new tools::misc::impl::Histogram(HISTOGRAM_LENGTH, histogramKmers_);
}

template <std::size_t span>
void SortingCountAlgorithm<span>::configure(bank::IBank* bank) {
    using system::impl::System;

    bank->estimate(estimateSeqNb_, estimateSeqTotalSize_, estimateSeqMaxSize_);

    CountingPlan plan;
    plan.kmerSize = kmerSize_;
    plan.valueSize = sizeof(Type);
    plan.entrySize = ENTRY_SIZE;
    plan.partitionType = partitionType_;
    plan.sequenceNumber = estimateSeqNb_;
    plan.sequenceTotalSize = estimateSeqTotalSize_;
    plan.availableSpaceKiB = System::file().getAvailableSpace(
        workDirectory_.empty() ? System::file().getCurrentDirectory() : workDirectory_);
    plan.maxFilesNumber = System::file().getMaxFilesNumber();
    plan.maxDiskSpace = maxDiskSpace_;
    plan.maxMemory = maxMemory_;
    plan.compute();

    maxDiskSpace_ = plan.maxDiskSpace;
    maxMemory_ = plan.maxMemory;
    volume_ = plan.volume;
    nbPasses_ = plan.nbPasses;
    nbPartitions_ = plan.nbPartitions;

    tools::misc::IProperties* info = getInfo();
    info->add(1, "config", std::string());
    info->add(2, "kmer_size", "%ld", static_cast<long>(kmerSize_));
    info->add(2, "nks", "%ld", static_cast<long>(nks_));
    info->add(2, "available_space", "%ld", static_cast<long>(plan.availableSpace));
    info->add(2, "bank_size", "%ld", static_cast<long>(plan.bankSize));
    info->add(2, "sequence_number", "%ld", static_cast<long>(estimateSeqNb_));
    info->add(2, "sequence_volume", "%ld", static_cast<long>(estimateSeqTotalSize_ >> 20));
    info->add(2, "kmers_number", "%ld", static_cast<long>(plan.kmersNumber));
    info->add(2, "kmers_volume", "%ld", static_cast<long>(volume_));
    info->add(2, "max_disk_space", "%ld", static_cast<long>(maxDiskSpace_));
    info->add(2, "max_memory", "%ld", static_cast<long>(maxMemory_));
    info->add(2, "nb_passes", "%d", static_cast<int>(nbPasses_));
    info->add(2, "nb_partitions", "%d", static_cast<int>(nbPartitions_));
    info->add(2, "nb_bits_per_kmer", "%d", static_cast<int>(8 * sizeof(Type)));
    info->add(2, "nb_cores", "%d", static_cast<int>(getDispatcher()->getExecutionUnitsNumber()));
    info->add(2, "partition_type", "%d", static_cast<int>(partitionType_));
}

template <std::size_t span>
void SortingCountAlgorithm<span>::forcePlan(std::uint32_t nbPasses, std::uint32_t nbPartitions) {
    if (nbPasses == 0 || nbPartitions == 0) {
        throw system::Exception("ZEV: a plan needs at least one pass and one partition");
    }
    forcedPasses_ = nbPasses;
    forcedPartitions_ = nbPartitions;
}

template <std::size_t span>
void SortingCountAlgorithm<span>::execute() {
    // A budget below 1 MB per unit gives each unit 1 MB, never the default
    // that a budget of 0 asks for: that would multiply the budget given.
    totalMemory_ = maxMemory_;
    maxMemory_ = static_cast<std::uint32_t>(maxMemory_ / nbCores_);
    if (maxMemory_ == 0 && totalMemory_ != 0) {
        maxMemory_ = 1;
    }
    configure(bank_.get());
    if (forcedPasses_ != 0) {
        nbPasses_ = forcedPasses_;
        nbPartitions_ = forcedPartitions_;
    }

    const system::impl::WorkDirectory directory(workDirectory_);

    system::LocalCounted<tools::dp::Iterator<bank::Sequence>> sequences(bank_->iterator());
    progress_ = createIteratorListener((volume_ << 21) / sizeof(Type), "counting kmers");
    progress_->init();

    // The solid k-mers are stored by a thread of their own, which goes on
    // while the units count and into the next pass's step 1: each append to
    // the storage is serialised, and at -nks 1 they took as long as the
    // counting.
    SolidWriter solid(solidKmers_->bag(), solidBufferItems(), solidQueueBuffers());
    for (currentPass_ = 0; currentPass_ < nbPasses_; ++currentPass_) {
        fillPartitions(currentPass_, sequences.get(), directory.path());
        if (currentPass_ + 1 == nbPasses_ && bankDone_) {
            bankDone_();
        }
        fillSolidKmers(solid);
        if (currentPass_ == 0 && firstPassCheck_) {
            solid.drain();
            const auto nbSolid = static_cast<std::uint64_t>(solidKmers_->iterable()->getNbItems());
            firstPassCheck_(nbSolid * nbPasses_, nbSolid, (volume_ << 20) / nbPasses_);
        }
    }

    areas_.clear();
    progress_->finish();
    solid.close();
    solidKmers_->bag()->flush();
    histogram_->save();
    histogramKmers_->bag()->flush();
    // A work directory of execute()'s own goes when it returns: the files
    // are removed before.
    if (partitionsInBackground_ && !workDirectory_.empty()) {
        partitionRemoval_ = std::make_unique<system::impl::BackgroundTask>([this] { removePartitionFiles(false); });
    } else {
        removePartitionFiles(true);
    }

    const std::uint64_t nbSolid = static_cast<std::uint64_t>(solidKmers_->iterable()->getNbItems());
    tools::misc::IProperties* info = getInfo();
    info->add(1, "stats", std::string());
    info->add(2, "kmers_nb_valid", "%ld", static_cast<long>(totalKmerNb_));
    info->add(2, "kmers_nb_solid", "%ld", static_cast<long>(nbSolid));
    info->add(2, "kmers_nb_weak", "%ld", static_cast<long>(totalKmerNb_ - nbSolid));
    if (totalKmerNb_ != 0) {
        info->add(2, "kmers_percent_weak", "%.1f",
                  100.0 - static_cast<double>(nbSolid) * 100.0 / static_cast<double>(totalKmerNb_));
    }
    info->add(1, getTimeInfo().getProperties("time"));
}

template <std::size_t span>
void SortingCountAlgorithm<span>::fillPartitions(std::uint32_t pass, tools::dp::Iterator<bank::Sequence>* sequences,
                                                 const std::string& directory) {
    using tools::storage::impl::STORAGE_FILE;
    using tools::storage::impl::StorageFactory;

    tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "fill_partitions");
    const Model model(kmerSize_, KMER_CANONICAL);

    // From the second pass on, the files of the previous pass are written
    // over in place: their pages stay in the page cache, where new files had
    // the kernel clear a fresh page and free an old one for every 4 KB
    // written, taking up to a third of step 1 when memory is short.
    const bool rewrite = static_cast<bool>(partitionsStorage_);
    partitions_ = nullptr;
    partitionsStorage_ = nullptr;
    StorageFactory factory(STORAGE_FILE);
    partitionsStorage_ = factory.createStorage("partitions", false, false);
    partitionsStorage_->setDirectory(directory);
    partitionsStorage_->setRewriteFiles(rewrite);
    partitions_ = &partitionsStorage_->getRoot().template getPartition<Type>("parts", nbPartitions_);

    progress_->setMessage("ZEV: Pass %d/%d, Step 1: partitioning    ", static_cast<int>(currentPass_ + 1),
                          static_cast<int>(nbPasses_));

    // One functor per execution unit, flushed here rather than in their
    // destructors so that a failed write stops the step.
    // Step 1 uses the memory of the counting that follows: the caches of all
    // units at most a quarter of it, the groups of sequences that the units
    // hold at most another quarter.
    const std::uint64_t nbUnits = getDispatcher()->getExecutionUnitsNumber();
    const std::uint64_t budget = budgetBytes();
    const std::uint64_t cacheSize = FillPartitions<span>::cacheSize(budget, nbUnits, nbPartitions_);
    const std::uint64_t sequenceBytes =
        estimateSeqTotalSize_ / std::max<std::uint64_t>(estimateSeqNb_, 1) + 2 * sizeof(bank::Sequence);
    const std::uint64_t groupSize =
        std::clamp<std::uint64_t>(budget / 4 / (nbUnits * sequenceBytes), MIN_SEQUENCES_PER_GROUP, SEQUENCES_PER_GROUP);
    const FillPartitions<span> reference(model, nbPasses_, pass, *partitions_, cacheSize, progress_.get());
    std::vector<std::unique_ptr<FillPartitions<span>>> copies;
    std::vector<FillPartitions<span>*> functors;
    for (std::uint64_t i = 0; i < nbUnits; ++i) {
        copies.push_back(std::make_unique<FillPartitions<span>>(reference));
        functors.push_back(copies.back().get());
    }
    // A binary bank hands out its records in place, a group (or a piece of
    // a long one) at a time, rather than one sequence object per read under
    // the loop's lock.
    if (auto* binary = dynamic_cast<bank::impl::BankBinary*>(bank_.get())) {
        system::LocalCounted<RecordPieces> pieces(new RecordPieces(binary->records(groupSize), kmerSize_));
        getDispatcher()->iterate(pieces.get(), functors, 1);
    } else {
        getDispatcher()->iterate(sequences, functors, groupSize);
    }
    // The units' last blocks, a few megabytes each, are written on every
    // unit too.
    tools::dp::impl::VectorIterator<FillPartitions<span>*> units(functors);
    getDispatcher()->iterate(&units, [](FillPartitions<span>* functor) { functor->flush(); }, 1);
}

template <std::size_t span>
void SortingCountAlgorithm<span>::removePartitionFiles(bool onEveryUnit) {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < nbPartitions_; ++i) {
        names.push_back(std::to_string(i));
    }
    const Storage& storage = *partitionsStorage_;
    const auto empty = [&storage](const std::string& name) {
        tools::storage::impl::StorageFileFactory::emptyFile(storage, name);
    };
    if (onEveryUnit) {
        tools::dp::impl::VectorIterator<std::string> files(std::move(names));
        getDispatcher()->iterate(&files, empty, 1);
    } else {
        std::for_each(names.begin(), names.end(), empty);
    }
    partitions_->remove();
    // Removed files that stay open keep their room on the disk, which the
    // debloom step that follows needs.
    partitions_ = nullptr;
    partitionsStorage_ = nullptr;
}

template <std::size_t span>
std::size_t SortingCountAlgorithm<span>::solidBufferItems() const {
    const std::uint64_t bytes = std::min(SOLID_BUFFER_BYTES, budgetBytes() / (32 * nbCores_));
    std::uint64_t items = MIN_SOLID_BUFFER_ITEMS;
    while (2 * items * sizeof(Count) <= bytes) {
        items *= 2;
    }
    return static_cast<std::size_t>(items);
}

template <std::size_t span>
std::size_t SortingCountAlgorithm<span>::solidQueueBuffers() const {
    const std::uint64_t bytes = std::min(SOLID_QUEUE_BYTES, budgetBytes() / 16);
    const std::uint64_t buffers = bytes / (solidBufferItems() * sizeof(Count));
    return static_cast<std::size_t>(std::max<std::uint64_t>(buffers, nbCores_));
}

template <std::size_t span>
void SortingCountAlgorithm<span>::fillSolidKmers(SolidWriter& solid) {
    tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "fill_solid_kmers");
    progress_->setMessage("ZEV: Pass %d/%d, Step 2: counting kmers  ", static_cast<int>(currentPass_ + 1),
                          static_cast<int>(nbPasses_));

    // Each unit counts its share in an area of the memory of one unit, the
    // budget the partitions were sized for.
    using Slice = typename PartitionsCommand<span>::Slice;
    const std::uint64_t memory = std::uint64_t{maxMemory_} << 20;
    const std::vector<std::vector<PartitionSlice>> shares = PartitionSlice::shares(nbPartitions_, nbCores_);
    if (partitionType_ == 0) {
        while (areas_.size() < shares.size()) {
            areas_.push_back(std::make_unique<Area>(memory));
        }
    }
    system::LocalCounted<system::ISynchronizer> synchro(system::impl::System::thread().newSynchronizer());
    std::vector<system::LocalCounted<tools::dp::ICommand>> held;
    for (std::size_t unit = 0; unit < shares.size(); ++unit) {
        const std::vector<PartitionSlice>& ranges = shares[unit];
        std::vector<Slice> share;
        for (const PartitionSlice& range : ranges) {
            share.push_back(Slice{(*partitions_)[range.partition].iterable(), range});
        }
        tools::dp::ICommand* command;
        tools::collections::Bag<Count>* solidBag = solid.cache();
        if (partitionType_ == 0) {
            command = new PartitionsByHashCommand<span>(solidBag, std::move(share), histogram_.get(), synchro.get(),
                                                        totalKmerNb_, nks_, progress_.get(), *areas_[unit],
                                                        std::uint64_t{nbPasses_} * nbPartitions_, distinctShare_);
        } else {
            command = new PartitionsByVectorCommand<span>(solidBag, std::move(share), histogram_.get(),
                                                          synchro.get(), totalKmerNb_, nks_, progress_.get());
        }
        held.emplace_back(command);
    }
    const std::uint64_t distinctBefore = totalKmerNb_;
    tools::dp::dispatchHeld(*getDispatcher(), held);
    std::int64_t nbValues = 0;
    for (std::uint32_t p = 0; p < nbPartitions_; ++p) {
        nbValues += (*partitions_)[p].iterable()->getNbItems();
    }
    if (nbValues > 0) {
        distinctShare_ = static_cast<double>(totalKmerNb_ - distinctBefore) / static_cast<double>(nbValues);
    }
    // The areas stay for the next pass, whose tables then find their pages
    // mapped and need no fresh ones from the kernel, as long as they leave
    // step 1 the half of the budget it may take.
    std::uint64_t touched = 0;
    for (const auto& area : areas_) {
        touched += area->getTouchedBytes();
    }
    if (touched > budgetBytes() / 2) {
        areas_.clear();
    }
}

extern template class SortingCountAlgorithm<32>;
extern template class SortingCountAlgorithm<64>;
extern template class SortingCountAlgorithm<96>;
extern template class SortingCountAlgorithm<128>;

}  // namespace tyko::core::kmer::impl
