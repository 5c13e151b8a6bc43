// Step 1 of a counting pass on one core, without the writes: the canonical
// k-mers of 100 000 packed nucleotides, as reads of 100 or as reads of
// 10 000 (where a read's setup no longer shows), hashed and kept when they
// belong to pass 0 of 6, k = 31 (ns per k-mer, "per_kmer"). Form 0 is the
// model's rolling loop with the selection functor, form 1 the vector form
// (skipped where the processor lacks it).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tyko/kmer/Model.hpp"
#include "tyko/kmer/PassSelection.hpp"

using namespace tyko::core::kmer;
using namespace tyko::core::kmer::impl;
using tyko::core::tools::math::Divider;
using tyko::core::tools::misc::Data;

namespace {

void BM_PassSelection(benchmark::State& state) {
    const bool packed = state.range(0) == 1;
    if (packed && !hasPackedPassSelection()) {
        state.SkipWithError("no vector form on this processor");
        return;
    }
    constexpr std::size_t k = 31;
    const auto length = static_cast<std::size_t>(state.range(1));
    const std::size_t bytes = length / 4;
    const std::size_t reads = 100000 / length;
    const std::size_t count = length - k + 1;
    const Kmer<32>::Model model(k, KMER_CANONICAL);
    const Divider byPasses(6);
    std::vector<unsigned char> bank(reads * bytes + PACKED_SELECTION_PADDING);
    std::mt19937_64 rng(5);
    for (unsigned char& byte : bank) {
        byte = static_cast<unsigned char>(rng());
    }
    std::vector<Kmer<32>::Type> kmers(count + PACKED_SELECTION_SLACK);
    std::vector<std::uint64_t> hashes(count + PACKED_SELECTION_SLACK);
    for (auto _ : state) {
        std::size_t total = 0;
        for (std::size_t r = 0; r < reads; ++r) {
            const unsigned char* read = bank.data() + r * bytes;
            if (packed) {
                total += selectPackedPassKmers(read, length, k, byPasses, 0, kmers.data(), hashes.data());
            } else {
                total += model
                             .iterateCanonical(
                                 reinterpret_cast<const char*>(read), Data::ENCODING_BINARY, length,
                                 PassSelection<Kmer<32>::Type>{kmers.data(), hashes.data(), byPasses, 0, 0})
                             .selected;
            }
        }
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    state.counters["per_kmer"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * reads * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PassSelection)->ArgsProduct({{0, 1}, {100, 10000}})->ArgNames({"form", "length"});
