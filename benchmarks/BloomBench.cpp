// Cost of a Bloom filter query on a filter that fits in the last-level cache
// (16 MiB) and, opt-in (TYKO_BENCH_LARGE=1), on one far larger (1 GiB), for
// the cache-coherent and the synchronized kinds, with hits and misses, one
// query at a time and eight at a time; and inserts per second on one and on
// all cores.
//
// Filters are filled with random bytes (about half of the bits set, the
// density a well-sized filter reaches) rather than by inserting, so that a
// 1 GiB filter is ready in a second; queried hits are inserted on top.
#include "tyko/tools/collections/impl/Bloom.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <random>
#include <thread>
#include <vector>

using namespace tyko::core::tools;
using namespace tyko::core::tools::collections::impl;
using Value = math::LargeInt<1>;

namespace {

constexpr std::size_t nbQueries = 1 << 20;
constexpr std::size_t nbHash = 7;

std::vector<Value> randomValues(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<Value> values(n);
    for (Value& v : values) {
        v = Value(random());
    }
    return values;
}

struct Filter {
    Filter(BloomFactory::Kind kind, std::uint64_t bits) : bloom(BloomFactory::createBloom<Value>(kind, bits, nbHash)) {
        bloom->use();
        std::mt19937_64 random(bits);
        std::uint64_t* words = reinterpret_cast<std::uint64_t*>(bloom->getBitArray());
        for (std::uint64_t i = 0; i < bloom->getBitArraySize() / 8; ++i) {
            words[i] = random();
        }
        hits = randomValues(nbQueries, 1);
        for (const Value& v : hits) {
            bloom->insert(v);
        }
        misses = randomValues(nbQueries, 2);
    }
    ~Filter() { bloom->forget(); }

    Bloom<Value>* bloom;
    std::vector<Value> hits;
    std::vector<Value> misses;
};

// The filter of the running benchmark, kept across its repetitions; only one
// lives at a time, so that a large one is not held twice.
Filter& filter(BloomFactory::Kind kind, std::uint64_t bits) {
    static std::pair<int, std::uint64_t> key;
    static std::unique_ptr<Filter> current;
    if (!current || key != std::make_pair(static_cast<int>(kind), bits)) {
        current.reset();
        current = std::make_unique<Filter>(kind, bits);
        key = {kind, bits};
    }
    return *current;
}

void contains(benchmark::State& state, BloomFactory::Kind kind, std::uint64_t bits, bool hit) {
    Filter& f = filter(kind, bits);
    const std::vector<Value>& queries = hit ? f.hits : f.misses;
    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        found += f.bloom->contains(queries[i]);
        i = (i + 1) & (nbQueries - 1);
    }
    benchmark::DoNotOptimize(found);
    state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}

// The same queries eight at a time, as the critical-false-positive step asks
// for the neighbours of a k-mer (time per query).
void containsMany(benchmark::State& state, BloomFactory::Kind kind, std::uint64_t bits, bool hit) {
    Filter& f = filter(kind, bits);
    const std::vector<Value>& queries = hit ? f.hits : f.misses;
    std::size_t i = 0;
    std::size_t found = 0;
    bool answers[8];
    for (auto _ : state) {
        f.bloom->containsMany(&queries[i], 8, answers);
        for (const bool answer : answers) {
            found += answer;
        }
        i = (i + 8) & (nbQueries - 1);
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 8));
}

void inserts(benchmark::State& state, BloomFactory::Kind kind) {
    static Bloom<Value>* shared = nullptr;
    static const std::vector<Value> values = randomValues(nbQueries, 3);
    if (state.thread_index() == 0) {
        shared = BloomFactory::createBloom<Value>(kind, std::uint64_t{1} << 30, nbHash);
        shared->use();
    }
    // Google Benchmark starts the timed loops of all threads together, after
    // thread 0's set-up above.
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
    for (auto _ : state) {
        shared->insert(values[i & (nbQueries - 1)]);
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    if (state.thread_index() == 0) {
        shared->forget();
    }
}

const bool registered = [] {
    const char* large = std::getenv("TYKO_BENCH_LARGE");
    std::vector<std::pair<const char*, std::uint64_t>> sizes = {{"16MiB", std::uint64_t{1} << 27}};
    if (large != nullptr && *large != '\0' && *large != '0') {
        sizes.push_back({"1GiB", std::uint64_t{1} << 33});
    }
    const std::pair<const char*, BloomFactory::Kind> kinds[] = {{"CacheCoherent", BloomFactory::BLOOM_CACHE_COHERENT},
                                                                {"Synchronized", BloomFactory::BLOOM_SYNCHRONIZED}};
    for (const auto& size : sizes) {
        for (const auto& kind : kinds) {
            for (const bool hit : {true, false}) {
                const std::string name = std::string("BloomContains/") + kind.first + "/" + size.first + (hit ? "/hit" : "/miss");
                benchmark::RegisterBenchmark(name.c_str(), contains, kind.second, size.second, hit);
                const std::string many = std::string("BloomContainsMany/") + kind.first + "/" + size.first + (hit ? "/hit" : "/miss");
                benchmark::RegisterBenchmark(many.c_str(), containsMany, kind.second, size.second, hit);
            }
        }
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (const auto& kind : kinds) {
        const std::string name = std::string("BloomInsert/") + kind.first + "/128MiB";
        benchmark::RegisterBenchmark(name.c_str(), inserts, kind.second)->Threads(1)->Threads(cores)->UseRealTime();
    }
    return true;
}();

}  // namespace
