// The critical-false-positive step on the solid k-mers of a random genome
// (4 M k-mers of 31, as a bacterial genome gives), stored in an HDF5 graph
// file, on 1, 4 and 8 cores with a budget of 1000 MB (one table), and on 8
// cores with 30 MB (two slices); on 8 cores the step is also asked, as the
// graph build asks it, for the bytes of neighbours and the branching nodes
// ("graph" 1). Wall time of the whole step, and the time of each of its
// sections ("create_bloom_from_kmers", "fill_debloom_file",
// "finalize_debloom_file") as counters, in seconds. Files live in the
// temporary directory and are removed afterwards.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "tyko/debruijn/impl/BranchingRule.hpp"
#include "tyko/kmer/DebloomAlgorithm.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

using namespace tyko::core;
using kmer::impl::DebloomAlgorithm;
using kmer::impl::Kmer;
using tools::collections::impl::BloomFactory;
using tools::storage::impl::Storage;
using tools::storage::impl::StorageFactory;

namespace {

constexpr std::size_t k = 31;
constexpr std::size_t genomeSize = 4000000;

// The distinct canonical k-mers of a random genome, made once.
const std::vector<Kmer<32>::Count>& solidKmers() {
    static const std::vector<Kmer<32>::Count> solid = [] {
        std::mt19937_64 random(31);
        tools::misc::Data genome(static_cast<std::int32_t>(genomeSize));
        for (std::size_t i = 0; i < genomeSize; ++i) {
            genome.getBuffer()[i] = "ACGT"[random() % 4];
        }
        const Kmer<32>::Model model(k, kmer::KMER_CANONICAL);
        std::vector<Kmer<32>::Type> values;
        model.build(genome, values);
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        std::vector<Kmer<32>::Count> counts;
        counts.reserve(values.size());
        for (const auto& value : values) {
            counts.emplace_back(value, 5);
        }
        return counts;
    }();
    return solid;
}

void BM_Debloom(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string directory =
        std::string(tmp != nullptr ? tmp : "/tmp") + "/tyko-bench-debloom-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    const auto& solid = solidKmers();
    const auto nbCores = static_cast<std::uint64_t>(state.range(0));
    const auto megabytes = static_cast<std::uint64_t>(state.range(1));
    const bool graph = state.range(2) != 0;
    double sections[3] = {0, 0, 0};
    const char* names[3] = {"create_bloom_from_kmers", "fill_debloom_file", "finalize_debloom_file"};
    for (auto _ : state) {
        state.PauseTiming();
        StorageFactory factory(tools::storage::impl::STORAGE_HDF5);
        system::LocalCounted<Storage> storage(factory.createStorage(directory + "/graph", true, true));
        auto& collection = storage->getGroup("zev").getCollection<Kmer<32>::Count>("solid");
        collection.insert(solid.data(), solid.size());
        collection.flush();
        state.ResumeTiming();
        DebloomAlgorithm<32> debloom(*storage, &collection, k, megabytes, nbCores, BloomFactory::BLOOM_CACHE_COHERENT,
                                     "debloom", nullptr, directory);
        if (graph) {
            debloom.keepRecords(debruijn::impl::hasBranchingDegrees);
        }
        debloom.execute();
        for (int i = 0; i < 3; ++i) {
            sections[i] += std::stod(debloom.getInfo()->getStr(names[i]));
        }
    }
    std::filesystem::remove_all(directory);
    for (int i = 0; i < 3; ++i) {
        state.counters[names[i]] = sections[i] / static_cast<double>(state.iterations());
    }
}
BENCHMARK(BM_Debloom)
    ->ArgNames({"cores", "MB", "graph"})
    ->Args({1, 1000, 0})
    ->Args({4, 1000, 0})
    ->Args({8, 1000, 0})
    ->Args({8, 30, 0})
    ->Args({8, 1000, 1})
    ->Args({8, 30, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
