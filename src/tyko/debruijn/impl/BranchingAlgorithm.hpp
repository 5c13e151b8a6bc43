// BranchingAlgorithm<span>: the last step of a graph build. It asks the
// freshly loaded graph whether each solid k-mer is branching (anything but
// exactly one successor and one predecessor) and stores those that are, with
// their abundance and sorted by value, into the bag it is given (the graph
// file's "graph"/"branching"), which the inversion search walks.
//
//     BranchingAlgorithm<32> branching(graph, &branchingCollection, 0, nullptr);
//     branching.execute();
//
// The test runs on every execution unit; the graph only reads, and each
// worker asks about its nodes a batch at a time (so that the look-ups of a
// batch overlap) and collects into its own list, merged and sorted once at
// the end.
//
// When the debloom step has already found the branching k-mers from its own
// look-ups, the step is made with them instead of a graph and only sorts
// and stores them, with the same statistics:
//
//     BranchingAlgorithm<32> branching(std::move(found), nbSolid, &branchingCollection, 0, nullptr);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tyko/debruijn/impl/Graph.hpp"
#include "tyko/kmer/Model.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/collections/Bag.hpp"
#include "tyko/tools/designpattern/impl/SubjectIterator.hpp"
#include "tyko/tools/misc/impl/Algorithm.hpp"
#include "tyko/tools/misc/impl/TimeInfo.hpp"

namespace tyko::core::debruijn::impl {

template <std::size_t span>
class BranchingAlgorithm : public tools::misc::impl::Algorithm {
public:
    using Type = typename kmer::impl::Kmer<span>::Type;
    using Count = typename kmer::impl::Kmer<span>::Count;

    static constexpr std::uint64_t GROUP_SIZE = 1000;

    // `graph` must be loaded and outlive the algorithm; `nbCores` 0 for one
    // execution unit per core.
    BranchingAlgorithm(const Graph& graph, tools::collections::Bag<Count>* branchingBag, std::size_t nbCores,
                       tools::misc::IProperties* options)
        : Algorithm("branching", static_cast<std::int32_t>(nbCores), options), graph_(&graph) {
        setBranchingBag(branchingBag);
    }

    // The branching nodes `found` (in any order) among `nbNodes` solid ones.
    BranchingAlgorithm(std::vector<Count> found, std::uint64_t nbNodes, tools::collections::Bag<Count>* branchingBag,
                       std::size_t nbCores, tools::misc::IProperties* options)
        : Algorithm("branching", static_cast<std::int32_t>(nbCores), options),
          found_(std::move(found)),
          nbNodes_(nbNodes) {
        setBranchingBag(branchingBag);
    }

    ~BranchingAlgorithm() override { setBranchingBag(nullptr); }

    void setBranchingBag(tools::collections::Bag<Count>* bag) { system::setCounted(branchingBag_, bag); }

    void execute() override {
        if (branchingBag_ == nullptr) {
            throw system::Exception("BranchingAlgorithm: no bag for the branching nodes");
        }
        branchingBag_->flush();

        std::uint64_t total = 0;
        {
            // Given nodes, the step's time is that of storing them.
            tools::misc::impl::LocalTimeInfo section(getTimeInfo(), "build");
            if (graph_ != nullptr) {
                findInGraph();
            }
            std::vector<Count> branching;
            branching.swap(found_);
            std::sort(branching.begin(), branching.end());
            branchingBag_->insert(branching.data(), branching.size());
            total = branching.size();
        }
        const std::uint64_t milliseconds = graph_ != nullptr ? loopTime_ : getTimeInfo().getEntryByKey("build");

        tools::misc::IProperties* info = getInfo();
        info->add(1, "stats", std::string());
        info->add(2, "nb_branching", "%ld", static_cast<long>(total));
        info->add(2, "percentage", "%.1f",
                  nbNodes_ > 0 ? static_cast<float>(total) * 100.0 / static_cast<float>(nbNodes_) : 0.0);
        info->add(1, "time", std::string());
        info->add(2, "build", "%.3f", static_cast<double>(milliseconds) / 1000.0);

        branchingBag_->flush();
    }

private:
    // Tests the nodes it is given a batch at a time and keeps the branching
    // ones; finish() tests the rest.
    class Worker {
    public:
        explicit Worker(const Graph& graph) : graph_(graph) {}

        void operator()(const Node& node) {
            batch_[n_++] = node;
            if (n_ == batch) {
                finish();
            }
        }
        void finish() {
            graph_.isBranching(batch_, n_, branching_);
            for (std::size_t i = 0; i < n_; ++i) {
                if (branching_[i]) {
                    found_.push_back(Count(*batch_[i].kmer.template get<Type>(), batch_[i].abundance));
                }
            }
            n_ = 0;
        }
        const std::vector<Count>& found() const { return found_; }

    private:
        static constexpr std::size_t batch = 64;

        const Graph& graph_;
        Node batch_[batch];
        bool branching_[batch];
        std::size_t n_ = 0;
        std::vector<Count> found_;
    };

    // Tests every solid node of the graph on all units into found_.
    void findInGraph() {
        system::LocalCounted<tools::dp::Iterator<Node>> nodes(new Graph::Iterator<Node>(graph_->getNodes()));
        nbNodes_ = static_cast<Graph::Iterator<Node>*>(nodes.get())->size();
        if (nbNodes_ > 0) {
            auto* progress =
                new tools::dp::impl::SubjectIterator<Node>(nodes.get(), static_cast<std::uint32_t>(nbNodes_ / 100));
            progress->addObserver(createIteratorListener(nbNodes_, "Graph: build branching nodes           "));
            nodes = progress;
        }

        std::vector<std::unique_ptr<Worker>> workers;
        std::vector<Worker*> functors;
        for (std::uint64_t i = 0; i < getDispatcher()->getExecutionUnitsNumber(); ++i) {
            workers.push_back(std::make_unique<Worker>(*graph_));
            functors.push_back(workers.back().get());
        }
        loopTime_ = getDispatcher()->iterate(nodes.get(), functors, GROUP_SIZE).time;
        for (Worker* worker : functors) {
            worker->finish();
            found_.insert(found_.end(), worker->found().begin(), worker->found().end());
        }
    }

    // Null when the branching nodes were given.
    const Graph* graph_ = nullptr;
    tools::collections::Bag<Count>* branchingBag_ = nullptr;
    std::vector<Count> found_;
    std::uint64_t nbNodes_ = 0;
    // Milliseconds of the parallel loop of findInGraph().
    std::uint64_t loopTime_ = 0;
};

extern template class BranchingAlgorithm<32>;
extern template class BranchingAlgorithm<64>;
extern template class BranchingAlgorithm<96>;
extern template class BranchingAlgorithm<128>;

}  // namespace tyko::core::debruijn::impl
