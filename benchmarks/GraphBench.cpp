// Cost of the graph's neighbour queries (getNodes and getEdges with
// DIRECTION_OUT, outdegree, isBranching) per span, on a loaded graph of more
// than 10^6 solid k-mers, how fast the stored branching nodes stream, and
// what a whole load costs.
//
// The graph holds the k-mers of a random genome (each with one successor and
// one predecessor) and 2 x 10^5 isolated random k-mers (branching nodes).
// "hit" queries start from genome k-mers, so one candidate of four passes the
// Bloom filter and is looked up among the critical false positives; "miss"
// queries start from absent random k-mers, where the filter rejects almost
// every candidate. Each benchmark reports heap allocations per query, counted
// by a replaced global operator new; the goal is 0.
#include <benchmark/benchmark.h>
#include <hdf5.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "tyko/kmer/BloomSizing.hpp"
#include "tyko/debruijn/impl/Graph.hpp"
#include "tyko/tools/collections/impl/Bloom.hpp"
#include "tyko/tools/math/NativeInt8.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

// glibc's own entry points: GCC pairs a plain malloc/free inside a replaced
// operator new/delete with the operators themselves and warns.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* p);

namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = __libc_malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }

namespace {

using namespace tyko::core;
using debruijn::impl::BranchingNode;
using debruijn::impl::Graph;
using debruijn::impl::Node;
using tools::math::IntegerTemplate;

constexpr std::size_t genomeKmers = 1000000;
constexpr std::size_t isolatedKmers = 200000;
constexpr std::size_t nbQueries = 1 << 14;

template <std::size_t span>
struct BenchGraph {
    using Kmer = kmer::impl::Kmer<span>;
    using Type = typename Kmer::Type;
    using Count = typename Kmer::Count;

    BenchGraph(const std::string& name, std::size_t k) : name(name) {
        std::mt19937_64 random(k);
        typename Kmer::Model model(k, kmer::KMER_CANONICAL);

        tools::misc::Data genome(static_cast<std::int32_t>(genomeKmers + k - 1));
        for (std::int32_t i = 0; i < genome.size(); ++i) {
            genome.getBuffer()[i] = "ACGT"[random() % 4];
        }
        std::vector<Type> values;
        model.build(genome, values);
        const std::vector<Type> genomeValues = values;
        std::vector<Type> isolated;
        for (std::size_t i = 0; i < isolatedKmers + nbQueries; ++i) {
            Type v(0);
            for (std::size_t w = 0; w < span / 32; ++w) {
                v.setWord(w, random());
            }
            v = v & model.getMask();
            const Type rc = model.reverse(v);
            isolated.push_back(v < rc ? v : rc);
        }
        values.insert(values.end(), isolated.begin(), isolated.begin() + isolatedKmers);
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        const auto solid = [&values](const Type& v) { return std::binary_search(values.begin(), values.end(), v); };

        const auto sizing = kmer::impl::BloomSizing::compute(k, static_cast<std::int64_t>(values.size()));
        using tools::collections::impl::BloomFactory;
        system::LocalCounted<tools::collections::impl::Bloom<Type>> bloom(
            BloomFactory::createBloom<Type>(BloomFactory::BLOOM_CACHE_COHERENT, sizing.size, sizing.nbHash));
        for (const Type& v : values) {
            bloom->insert(v);
        }
        std::vector<Type> cfp;
        std::vector<Count> counts, branching;
        for (const Type& v : values) {
            int position = 0, successors = 0, predecessors = 0;
            model.iterateNeighbors(v, [&](const Type& neighbour) {
                if (solid(neighbour)) {
                    ++(position % 2 == 0 ? successors : predecessors);
                } else if (bloom->contains(neighbour)) {
                    cfp.push_back(neighbour);
                }
                ++position;
            });
            counts.emplace_back(v, 1);
            if (successors != 1 || predecessors != 1) {
                branching.emplace_back(v, 1);
            }
        }
        std::sort(cfp.begin(), cfp.end());
        cfp.erase(std::unique(cfp.begin(), cfp.end()), cfp.end());

        {
            using namespace tools::storage::impl;
            StorageFactory factory(STORAGE_HDF5);
            system::LocalCounted<Storage> storage(factory.createStorage(name, true, false));
            storage->getGroup("zev").getCollection<Count>("solid").insert(counts.data(), counts.size());
            storage->getGroup("debloom").getCollection<tools::math::NativeInt8>("bloom").insert(
                bloom->getBitArray(), bloom->getBitArraySize());
            storage->getGroup("debloom").getCollection<Type>("cfp").insert(cfp.data(), cfp.size());
            storage->getGroup("graph").getCollection<Count>("branching").insert(branching.data(), branching.size());
            const tools::math::NativeInt8 size(static_cast<std::uint8_t>(k));
            storage->getRoot().getCollection<tools::math::NativeInt8>("metadata").insert(&size, 1);
        }

        graph = std::make_unique<Graph>(name);
        for (std::size_t i = 0; i < nbQueries; ++i) {
            const auto strand = i % 2 == 0 ? debruijn::impl::STRAND_FWD : debruijn::impl::STRAND_REV;
            hits.emplace_back(IntegerTemplate(genomeValues[random() % genomeValues.size()]), strand);
            const Type& absent = isolated[isolatedKmers + i];
            if (!solid(absent)) {
                misses.emplace_back(IntegerTemplate(absent), strand);
            }
        }
    }

    std::string name;
    std::unique_ptr<Graph> graph;
    std::vector<Node> hits;
    std::vector<Node> misses;
};

// The graphs live in one private directory, built on first use.
class Fixtures {
public:
    static Fixtures& get() {
        static Fixtures fixtures;
        return fixtures;
    }

    template <std::size_t span>
    BenchGraph<span>& graph() {
        static const std::size_t kmerSizes[] = {21, 63, 75, 101};
        auto& slot = std::get<span / 32 - 1>(graphs_);
        if (!slot) {
            slot = std::make_unique<BenchGraph<span>>(directory_ + "/span" + std::to_string(span), kmerSizes[span / 32 - 1]);
        }
        // Results and nodes made from now on have this graph's width.
        IntegerTemplate::getType() = static_cast<std::uint8_t>(span / 32);
        return *slot;
    }

    ~Fixtures() {
        graphs_ = {};
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

private:
    Fixtures() {
        // Opened before this object is complete, HDF5 shuts down only after
        // its destructor has closed the graphs.
        H5open();
        std::string pattern = (std::filesystem::temp_directory_path() / "tyko-graph-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        directory_ = pattern;
    }

    std::string directory_;
    std::tuple<std::unique_ptr<BenchGraph<32>>, std::unique_ptr<BenchGraph<64>>, std::unique_ptr<BenchGraph<96>>,
               std::unique_ptr<BenchGraph<128>>>
        graphs_;
};

enum Query { GET_NODES, GET_EDGES, OUTDEGREE, IS_BRANCHING };

template <std::size_t span, Query query, bool hit>
void BM_Query(benchmark::State& state) {
    BenchGraph<span>& fixture = Fixtures::get().graph<span>();
    const Graph& graph = *fixture.graph;
    const std::vector<Node>& nodes = hit ? fixture.hits : fixture.misses;
    std::size_t i = 0;
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        const Node& node = nodes[i++ % nodes.size()];
        switch (query) {
            case GET_NODES: benchmark::DoNotOptimize(graph.getNodes(node, debruijn::impl::DIRECTION_OUT)); break;
            case GET_EDGES: benchmark::DoNotOptimize(graph.getEdges(node, debruijn::impl::DIRECTION_OUT)); break;
            case OUTDEGREE: benchmark::DoNotOptimize(graph.outdegree(node)); break;
            case IS_BRANCHING: benchmark::DoNotOptimize(graph.isBranching(node)); break;
        }
    }
    state.counters["allocs/query"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

template <std::size_t span>
void BM_ReadBranching(benchmark::State& state) {
    const Graph& graph = *Fixtures::get().graph<span>().graph;
    std::uint64_t read = 0;
    for (auto _ : state) {
        Graph::Iterator<BranchingNode> it = graph.getBranchingNodes();
        for (it.first(); !it.isDone(); it.next()) {
            benchmark::DoNotOptimize(it.item());
            ++read;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(read));
}

// A load as the finder makes it: the filter, the critical false positives,
// and the check of every branching record against the graph.
template <std::size_t span>
void BM_Load(benchmark::State& state) {
    const std::string& name = Fixtures::get().graph<span>().name;
    std::uint64_t records = 0;
    for (auto _ : state) {
        const Graph graph(name, Graph::Info::SKIPPED);
        records += graph.getBranchingNodes().size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(records));
}

#define TYKO_GRAPH_QUERIES(SPAN)                              \
    BENCHMARK_TEMPLATE(BM_Query, SPAN, GET_NODES, true);      \
    BENCHMARK_TEMPLATE(BM_Query, SPAN, GET_NODES, false);     \
    BENCHMARK_TEMPLATE(BM_Query, SPAN, GET_EDGES, true);      \
    BENCHMARK_TEMPLATE(BM_Query, SPAN, GET_EDGES, false);     \
    BENCHMARK_TEMPLATE(BM_Query, SPAN, OUTDEGREE, true);      \
    BENCHMARK_TEMPLATE(BM_Query, SPAN, OUTDEGREE, false);     \
    BENCHMARK_TEMPLATE(BM_Query, SPAN, IS_BRANCHING, true);   \
    BENCHMARK_TEMPLATE(BM_Query, SPAN, IS_BRANCHING, false);  \
    BENCHMARK_TEMPLATE(BM_ReadBranching, SPAN)->Unit(benchmark::kMillisecond); \
    BENCHMARK_TEMPLATE(BM_Load, SPAN)->Unit(benchmark::kMillisecond);

TYKO_GRAPH_QUERIES(32)
TYKO_GRAPH_QUERIES(64)
TYKO_GRAPH_QUERIES(96)
TYKO_GRAPH_QUERIES(128)

}  // namespace
