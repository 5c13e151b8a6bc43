// BranchingAlgorithm<span>: the last step of a graph build. It tells which
// solid k-mers are branching (anything but exactly one successor and one
// predecessor) from the byte of their neighbours in the graph that the
// debloom gave for each (BranchingRule.hpp), and stores those that are, with
// their abundance and sorted by value, into the bag it is given (the graph
// file's "graph"/"branching"), which the inversion search walks.
//
//     BranchingAlgorithm<32> branching(solid, neighbors.get(), &branchingCollection, 64 << 20, work.path(), 0, nullptr);
//     branching.execute();
//
// Every execution unit reads its own blocks of solid k-mers. The branching
// ones gather in one buffer of at most `sortBytes`; when there are more, each
// full buffer is sorted into a run file of the work directory and the runs
// are merged into the bag (64 at a time into a new run while there are
// more), so that many branching nodes take no memory beyond that bound.
// When the debloom has gathered the branching nodes already, setFound()
// hands them over, and the step only sorts and stores them (in runs too when
// they are more than the bound).
//
// Every sort runs on the step's execution units (dp::impl::sortInto), the
// records merged into the bag (or the run) a block at a time. The records
// being distinct, the order is the one a single sort gives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tyko/debruijn/impl/BranchingRule.hpp"
#include "tyko/kmer/Model.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/TemporaryDirectory.hpp"
#include "tyko/tools/designpattern/impl/ParallelSort.hpp"
#include "tyko/tools/designpattern/impl/SortedMerge.hpp"
#include "tyko/tools/collections/Bag.hpp"
#include "tyko/tools/collections/Iterable.hpp"
#include "tyko/tools/collections/impl/BagFile.hpp"
#include "tyko/tools/collections/impl/BlockReader.hpp"
#include "tyko/tools/collections/impl/IterableFile.hpp"
#include "tyko/tools/misc/impl/Algorithm.hpp"
#include "tyko/tools/misc/impl/TimeInfo.hpp"

namespace tyko::core::debruijn::impl {

template <std::size_t span>
class BranchingAlgorithm : public tools::misc::impl::Algorithm {
public:
    using Type = typename kmer::impl::Kmer<span>::Type;
    using Count = typename kmer::impl::Kmer<span>::Count;

    // `neighbors[i]` is the byte of neighbours in the graph of the i-th of
    // the `solid` k-mers; both outlive the algorithm. The records are sorted
    // within `sortBytes` of memory; run files, when needed, go to
    // `workDirectory` (or, empty, to a private directory of the working
    // one). `nbCores` 0 for one execution unit per core.
    BranchingAlgorithm(tools::collections::Iterable<Count>& solid, const std::uint8_t* neighbors,
                       tools::collections::Bag<Count>* branchingBag, std::uint64_t sortBytes,
                       const std::string& workDirectory, std::size_t nbCores, tools::misc::IProperties* options)
        : Algorithm("branching", static_cast<std::int32_t>(nbCores), options),
          solid_(solid),
          neighbors_(neighbors),
          branchingBag_(branchingBag),
          capacity_(std::max<std::uint64_t>(sortBytes / sizeof(Count), 1)),
          workDirectory_(workDirectory) {}

    // Holds `bag` (none for null) instead of the bag held before.
    void setBranchingBag(tools::collections::Bag<Count>* bag) { branchingBag_ = bag; }

    // `check` is called before the first run file is written, with the
    // bytes that the runs take at most and those of the records that the bag
    // then takes; it throws to stop the step.
    void setRunsCheck(std::function<void(std::uint64_t runBytes, std::uint64_t recordBytes)> check) {
        runsCheck_ = std::move(check);
    }

    // The next execute() stores `records[0 .. n)`, the branching solid
    // k-mers in any order, instead of finding them: it sorts them in place.
    // They outlive the execution.
    void setFound(Count* records, std::uint64_t n) {
        hasFound_ = true;
        found_ = records;
        nbFound_ = n;
    }

    void execute() override {
        if (!branchingBag_) {
            throw system::Exception("BranchingAlgorithm: no bag for the branching nodes");
        }
        branchingBag_->flush();
        nbRuns_ = 0;
        const auto nbNodes = static_cast<std::uint64_t>(std::max<std::int64_t>(solid_.getNbItems(), 0));

        std::uint64_t total = 0;
        {
            tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "build");
            const system::impl::WorkDirectory directory(workDirectory_);
            Runs runs(directory);
            if (hasFound_) {
                total = nbFound_;
                // Past the bound, runs of the bound's size are sorted
                // first; the rest is stored as when found here.
                if (nbFound_ > capacity_) {
                    checkRuns(nbFound_);
                }
                std::uint64_t at = 0;
                for (; nbFound_ - at > capacity_; at += capacity_) {
                    writeRun(runs, found_ + at, capacity_);
                }
                store(found_ + at, nbFound_ - at, runs, [] {});
            } else {
                std::vector<Count> buffer;
                buffer.reserve(static_cast<std::size_t>(std::min(capacity_, nbNodes)));
                find(nbNodes, buffer, runs);
                total = runs.nbRecords + buffer.size();
                store(buffer.data(), buffer.size(), runs, [&] { std::vector<Count>().swap(buffer); });
            }
        }

        tools::misc::IProperties* info = getInfo();
        info->add(1, "stats", std::string());
        info->add(2, "nb_branching", "%ld", static_cast<long>(total));
        info->add(2, "percentage", "%.1f",
                  nbNodes > 0 ? static_cast<float>(total) * 100.0 / static_cast<float>(nbNodes) : 0.0);
        info->add(1, "time", std::string());
        info->add(2, "build", "%.3f", static_cast<double>(getTimeInfo().getEntryByKey("build")) / 1000.0);

        branchingBag_->flush();
    }

    // How many run files the last execute() wrote (0 when one buffer held
    // every branching node).
    std::size_t getNbRuns() const { return nbRuns_; }

private:
    using Reader = tools::collections::impl::BlockReader<Count>;

    // Runs merged at once, so that the open files stay few.
    static constexpr std::size_t MAX_MERGED = 64;

    // The sorted run files still to merge; every file made is removed when
    // the step ends whichever way.
    struct Runs {
        explicit Runs(const system::impl::WorkDirectory& directory) : directory(directory) {}
        ~Runs() {
            for (const std::string& name : made) {
                system::impl::System::file().remove(name);
            }
        }
        // A new run file, at the end of those to merge.
        std::string add() {
            made.push_back(directory.file("branching." + std::to_string(made.size())));
            names.push_back(made.back());
            return made.back();
        }
        const system::impl::WorkDirectory& directory;
        std::vector<std::string> made;
        std::deque<std::string> names;
        // Records in the run files.
        std::uint64_t nbRecords = 0;
    };

    // The branching solid k-mers into `buffer`, the full buffers sorted
    // into `runs`.
    void find(std::uint64_t nbNodes, std::vector<Count>& buffer, Runs& runs) {
        Reader solid(solid_, nbNodes > 0 ? createIteratorListener(nbNodes, "Graph: build branching nodes           ")
                                         : nullptr);
        std::mutex lock;
        bool outnumbered = false;
        tools::dp::dispatchEach(*getDispatcher(), getDispatcher()->getExecutionUnitsNumber(), [&](std::uint64_t) {
            std::vector<Count> block(Reader::BLOCK);
            std::vector<Count> found;
            std::uint64_t first = 0;
            while (const std::uint64_t n = solid.read(block.data(), block.size(), &first)) {
                if (first + n > nbNodes) {
                    const std::lock_guard<std::mutex> guard(lock);
                    outnumbered = true;
                    break;
                }
                found.clear();
                for (std::uint64_t i = 0; i < n; ++i) {
                    if (hasBranchingDegrees(neighbors_[first + i])) {
                        found.push_back(block[i]);
                    }
                }
                const std::lock_guard<std::mutex> guard(lock);
                for (const Count& count : found) {
                    if (buffer.size() == capacity_) {
                        if (runs.made.empty()) {
                            checkRuns(countBranching(nbNodes));
                        }
                        writeRun(runs, buffer.data(), buffer.size());
                        runs.nbRecords += buffer.size();
                        buffer.clear();
                    }
                    buffer.push_back(count);
                }
            }
        });
        if (outnumbered) {
            throw system::Exception("BranchingAlgorithm: the solid kmers are more than the %llu they count",
                                    static_cast<unsigned long long>(nbNodes));
        }
    }

    // The runs check, given the room of `nbBranching` records, in the runs
    // and once more while a merge into a new run writes them again.
    void checkRuns(std::uint64_t nbBranching) const {
        if (!runsCheck_) {
            return;
        }
        const std::uint64_t bytes = nbBranching * sizeof(Count);
        runsCheck_((nbBranching + capacity_ - 1) / capacity_ > MAX_MERGED ? 2 * bytes : bytes, bytes);
    }

    // The branching nodes among the first `nbNodes` solid k-mers' bytes.
    std::uint64_t countBranching(std::uint64_t nbNodes) const {
        std::uint64_t nbBranching = 0;
        for (std::uint64_t i = 0; i < nbNodes; ++i) {
            nbBranching += hasBranchingDegrees(neighbors_[i]) ? 1 : 0;
        }
        return nbBranching;
    }

    // Sorts the last `records[0 .. n)` into the bag, or, after `runs`, into
    // a last run; `release` then frees them before the runs are merged.
    template <class Release>
    void store(Count* records, std::uint64_t n, Runs& runs, const Release& release) {
        if (runs.names.empty()) {
            tools::dp::impl::sortInto(*getDispatcher(), records, n, mergeBlock(),
                                      [this](const Count* block, std::uint64_t size) {
                                          branchingBag_->insert(block, size);
                                      });
        } else {
            writeRun(runs, records, n);
            release();
            merge(runs);
        }
    }

    // Sorts `records[0 .. n)` into the next run.
    void writeRun(Runs& runs, Count* records, std::uint64_t n) {
        system::LocalCounted<tools::collections::impl::BagFile<Count>> file(
            new tools::collections::impl::BagFile<Count>(runs.add()));
        tools::dp::impl::sortInto(*getDispatcher(), records, n, mergeBlock(),
                                  [&file](const Count* block, std::uint64_t size) { file->insert(block, size); });
        file->flush();
    }

    // Records a merge hands on at once: a 64th of the sort, and 16 MB at
    // most, beside the records it merges.
    std::uint64_t mergeBlock() const {
        return std::clamp<std::uint64_t>(capacity_ / 64, 1, (std::uint64_t{16} << 20) / sizeof(Count));
    }

    // Merges the sorted runs into the bag, MAX_MERGED at a time into a new
    // run while there are more.
    void merge(Runs& runs) {
        nbRuns_ = runs.names.size();
        while (runs.names.size() > MAX_MERGED) {
            std::vector<std::string> group(runs.names.begin(), runs.names.begin() + MAX_MERGED);
            runs.names.erase(runs.names.begin(), runs.names.begin() + MAX_MERGED);
            system::LocalCounted<tools::collections::impl::BagFile<Count>> merged(
                new tools::collections::impl::BagFile<Count>(runs.add()));
            mergeInto(group, *merged);
            merged->flush();
            for (const std::string& name : group) {
                system::impl::System::file().remove(name);
            }
        }
        mergeInto(std::vector<std::string>(runs.names.begin(), runs.names.end()), *branchingBag_);
    }

    // Merges the sorted run files `names` into `out`, reading each through a
    // share of the buffer's bound. Equal values cannot occur (solid k-mers
    // are distinct).
    void mergeInto(const std::vector<std::string>& names, tools::collections::Bag<Count>& out) const {
        using File = tools::collections::impl::IteratorFile<Count>;
        struct Run {
            std::unique_ptr<File> file;
            const Count& head() const { return file->item(); }
            bool advance() {
                file->next();
                return !file->isDone();
            }
        };
        const std::uint64_t share = std::max<std::uint64_t>(capacity_ / (names.size() + 1), 1);
        std::vector<Run> runs;
        for (const std::string& name : names) {
            auto file = std::make_unique<File>(name, share);
            file->first();
            if (!file->isDone()) {
                runs.push_back(Run{std::move(file)});
            }
        }
        std::vector<Count> merged;
        merged.reserve(static_cast<std::size_t>(share));
        tools::dp::impl::mergeSorted(runs, [&](const Count& record) {
            merged.push_back(record);
            if (merged.size() == share) {
                out.insert(merged.data(), merged.size());
                merged.clear();
            }
        });
        out.insert(merged.data(), merged.size());
    }

    tools::collections::Iterable<Count>& solid_;
    const std::uint8_t* neighbors_;
    bool hasFound_ = false;
    Count* found_ = nullptr;
    std::uint64_t nbFound_ = 0;
    system::LocalCounted<tools::collections::Bag<Count>> branchingBag_;
    // Records the buffer takes.
    std::uint64_t capacity_;
    std::string workDirectory_;
    std::size_t nbRuns_ = 0;
    std::function<void(std::uint64_t, std::uint64_t)> runsCheck_;
};

extern template class BranchingAlgorithm<32>;
extern template class BranchingAlgorithm<64>;
extern template class BranchingAlgorithm<96>;
extern template class BranchingAlgorithm<128>;

}  // namespace tyko::core::debruijn::impl
