// Cost of the k-mer primitives on the inner loops of counting and graph
// walks, per span: reverse complement, the two hashes, successor, canonical
// form, the eight neighbours (ns per call) and build (ns per nucleotide,
// reported as "per_nt").
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tyko/kmer/Model.hpp"

using namespace tyko::core::kmer;
using namespace tyko::core::kmer::impl;
using tyko::core::tools::misc::Data;

namespace {

// A batch of random k-mers of the largest size of the span, so the timed
// loop does not measure one value sitting in registers.
template <std::size_t span>
struct Fixture {
    static constexpr std::size_t k = span - 1;
    using Type = typename Kmer<span>::Type;
    typename Kmer<span>::Model model{k, KMER_CANONICAL};
    std::vector<Type> values;

    Fixture() : values(1024) {
        std::mt19937_64 rng(span);
        for (Type& v : values) {
            for (std::size_t w = 0; w < Type::getWordCount(); ++w) {
                v.setWord(w, rng());
            }
            v = v & model.getMask();
        }
    }
};

template <std::size_t span, typename Op>
void runOverValues(benchmark::State& state, Op op) {
    Fixture<span> f;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(f, f.values[i++ & 1023]));
    }
}

template <std::size_t span>
void BM_Revcomp(benchmark::State& state) {
    runOverValues<span>(state, [](auto& f, const auto& v) { return f.model.reverse(v); });
}

template <std::size_t span>
void BM_Hash1(benchmark::State& state) {
    runOverValues<span>(state, [](auto&, const auto& v) { return hash1(v, 0); });
}

template <std::size_t span>
void BM_Oahash(benchmark::State& state) {
    runOverValues<span>(state, [](auto&, const auto& v) { return oahash(v); });
}

template <std::size_t span>
void BM_Successor(benchmark::State& state) {
    runOverValues<span>(state, [](auto& f, const auto& v) { return f.model.codeSeedRight(v, 'G', Data::ENCODING_ASCII); });
}

// The eight canonical neighbours of a k-mer, as the critical-false-positive
// step and the graph queries enumerate them (ns for all eight).
template <std::size_t span>
void BM_Neighbors(benchmark::State& state) {
    runOverValues<span>(state, [](auto& f, const auto& v) {
        typename Kmer<span>::Type sum(0);
        f.model.iterateNeighbors(v, [&sum](const auto& neighbor) { sum = sum ^ neighbor; });
        return sum;
    });
}

template <std::size_t span>
void BM_Canonical(benchmark::State& state) {
    runOverValues<span>(state, [](auto& f, const auto& v) {
        const auto rc = f.model.reverse(v);
        return v <= rc ? v : rc;
    });
}

template <std::size_t span>
void BM_Build(benchmark::State& state) {
    Fixture<span> f;
    const auto mode = static_cast<KmerMode>(state.range(0));
    constexpr int length = 10000;
    Data read(length);
    std::mt19937_64 rng(7);
    for (int i = 0; i < length; ++i) {
        read.getBuffer()[i] = "ACTG"[rng() % 4];
    }
    std::vector<typename Kmer<span>::Type> kmers;
    for (auto _ : state) {
        f.model.build(read, kmers, mode);
        benchmark::DoNotOptimize(kmers.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_nt"] = benchmark::Counter(static_cast<double>(state.iterations()) * length,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The counting's loop: every canonical k-mer of packed reads, as the binary
// bank holds them, hashed; reads of 70 k-mers (100 nucleotides at span 32),
// ns per k-mer as "per_kmer".
template <std::size_t span>
void BM_CanonicalHashed(benchmark::State& state) {
    Fixture<span> f;
    constexpr std::size_t length = Fixture<span>::k + 69;
    constexpr std::size_t bytes = (length + 3) / 4;
    constexpr std::size_t reads = 1000;
    std::vector<char> packed(reads * bytes);
    std::mt19937_64 rng(11);
    for (char& byte : packed) {
        byte = static_cast<char>(rng());
    }
    struct Sum {
        std::uint64_t h;
        void operator()(const typename Kmer<span>::Type& value) { h ^= oahash(value); }
    };
    for (auto _ : state) {
        Sum sum{0};
        for (std::size_t r = 0; r < reads; ++r) {
            sum = f.model.iterateCanonical(packed.data() + r * bytes, Data::ENCODING_BINARY, length, sum);
        }
        benchmark::DoNotOptimize(sum.h);
    }
    state.counters["per_kmer"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * reads * (length - Fixture<span>::k + 1),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

#define TYKO_KMER_BENCH(SPAN)                                                                  \
    BENCHMARK_TEMPLATE(BM_Revcomp, SPAN);                                                      \
    BENCHMARK_TEMPLATE(BM_Hash1, SPAN);                                                        \
    BENCHMARK_TEMPLATE(BM_Oahash, SPAN);                                                       \
    BENCHMARK_TEMPLATE(BM_Successor, SPAN);                                                    \
    BENCHMARK_TEMPLATE(BM_Neighbors, SPAN);                                                    \
    BENCHMARK_TEMPLATE(BM_Canonical, SPAN);                                                    \
    BENCHMARK_TEMPLATE(BM_Build, SPAN)->Arg(KMER_FORWARD)->Arg(KMER_CANONICAL)->ArgName("mode"); \
    BENCHMARK_TEMPLATE(BM_CanonicalHashed, SPAN);

TYKO_KMER_BENCH(32)
TYKO_KMER_BENCH(64)
TYKO_KMER_BENCH(96)
TYKO_KMER_BENCH(128)
