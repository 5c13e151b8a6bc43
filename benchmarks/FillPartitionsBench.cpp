// Step 1 of a counting pass on one core, writes included: the k-mers of
// 200 M packed nucleotides as reads of 100 (k = 31), those of pass 0 of 6
// appended to the partition files (argument 1: 18 or 44 partitions, what a
// 40 Mb and a 100 Mb genome at 20x get) through caches of argument 2 bytes
// each; every iteration writes over the files of the last one, as the passes
// do. Argument 3 says whether the reads are taken in place, as from a block
// of a binary bank (1), or each from a copy (0). Reported: ns per k-mer of
// the reads ("per_kmer").
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tyko/kmer/FillPartitions.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/designpattern/IteratorListener.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"
#include "tyko/tools/storage/impl/StorageFile.hpp"

using namespace tyko::core;
using namespace tyko::core::kmer::impl;
using tools::misc::Data;
using tools::storage::impl::Storage;
using tools::storage::impl::StorageFactory;

namespace {

void BM_FillPartitions(benchmark::State& state) {
    using Type = Kmer<32>::Type;
    constexpr std::size_t k = 31;
    constexpr std::size_t length = 100;
    constexpr std::size_t bytes = length / 4;
    constexpr std::size_t reads = 2000000;
    const auto nbPartitions = static_cast<std::size_t>(state.range(0));
    const auto cacheItems = static_cast<std::uint64_t>(state.range(1)) / sizeof(Type);
    const bool inPlace = state.range(2) == 1;

    const char* tmp = std::getenv("TMPDIR");
    const std::string directory =
        std::string(tmp != nullptr ? tmp : "/tmp") + "/tyko-fill-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(directory);

    std::vector<char> bank(reads * bytes);
    std::mt19937_64 rng(5);
    for (char& byte : bank) {
        byte = static_cast<char>(rng());
    }
    const Kmer<32>::Model model(k, kmer::KMER_CANONICAL);
    system::LocalCounted<tools::dp::IteratorListener> silent(new tools::dp::IteratorListener());
    bool rewrite = false;
    for (auto _ : state) {
        system::LocalCounted<Storage> storage(
            StorageFactory(tools::storage::impl::STORAGE_FILE).createStorage("partitions", false, false));
        storage->setDirectory(directory);
        storage->setRewriteFiles(rewrite);
        auto& partition = storage->getRoot().getPartition<Type>("parts", nbPartitions);
        FillPartitions<32> fill(model, 6, 0, partition, cacheItems, silent.get());
        for (std::size_t r = 0; r < reads; ++r) {
            fill.fill(bank.data() + r * bytes, Data::ENCODING_BINARY, length, inPlace ? (reads - r) * bytes : 0);
        }
        fill.flush();
        rewrite = true;
    }
    std::filesystem::remove_all(directory);
    state.counters["per_kmer"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * reads * (length - k + 1),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_FillPartitions)
    ->ArgsProduct({{18, 44}, {32 << 10, 256 << 10}, {0, 1}})
    ->ArgNames({"partitions", "cache", "in_place"})
    ->Unit(benchmark::kMillisecond);
