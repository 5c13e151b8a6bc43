// Cost of a Bloom filter query on a filter that fits in the last-level cache
// (16 MiB), on one just past it (64 MiB, as the graph of a 40 Mb genome has)
// and, opt-in (TYKO_BENCH_LARGE=1), on one far larger (1 GiB), for the
// cache-coherent and the synchronized kinds, with hits and misses, one query
// at a time, eight at a time (the neighbours of one k-mer) and 1024 at a
// time (the batches of the critical-false-positive step); and inserts per
// second on one and on all cores, one at a time and in batches.
//
// BloomCandidates mirrors the debloom's candidate step of a 100 Mb genome:
// a cache-coherent filter sized for 100 M solid 31-mers and filled by
// inserting them, asked 1024 k-mers at a time, three in four of them absent,
// by eight threads at once. BloomBuild mirrors the build of that filter:
// eight threads inserting their share of the 100 M k-mers, 32768 at a time.
//
// Filters are filled with random bytes (about half of the bits set, the
// density a well-sized filter reaches) rather than by inserting, so that a
// 1 GiB filter is ready in a second; queried hits are inserted on top.
#include "tyko/tools/collections/impl/Bloom.hpp"
#include "tyko/kmer/BloomSizing.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The same queries `batch` at a time (time per query).
void containsMany(benchmark::State& state, BloomFactory::Kind kind, std::uint64_t bits, bool hit, std::size_t batch) {
    Filter& f = filter(kind, bits);
    const std::vector<Value>& queries = hit ? f.hits : f.misses;
    std::size_t i = 0;
    std::size_t found = 0;
    std::unique_ptr<bool[]> answers(new bool[batch]);
    for (auto _ : state) {
        f.bloom->containsMany(&queries[i], batch, answers.get());
        for (std::size_t j = 0; j < batch; ++j) {
            found += answers[j];
        }
        i = (i + batch) & (nbQueries - 1);
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
}

// `batch` 1 inserts one value at a time, any other size through the bulk
// insert.
void inserts(benchmark::State& state, BloomFactory::Kind kind, std::size_t batch) {
    static Bloom<Value>* shared = nullptr;
    static const std::vector<Value> values = randomValues(nbQueries, 3);
    if (state.thread_index() == 0) {
        shared = BloomFactory::createBloom<Value>(kind, std::uint64_t{1} << 30, nbHash);
        shared->use();
    }
    // Google Benchmark starts the timed loops of all threads together, after
    // thread 0's set-up above.
    // A multiple of the batch, so that a batch never runs past the values.
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919 * batch;
    for (auto _ : state) {
        if (batch == 1) {
            shared->insert(values[i & (nbQueries - 1)]);
        } else {
            shared->insert(&values[i & (nbQueries - 1)], batch);
        }
        i += batch;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
    if (state.thread_index() == 0) {
        shared->forget();
    }
}

constexpr std::size_t nbSolid = 100'000'000;

// A cache-coherent filter at the build's sizing for `solid`, filled by eight
// threads inserting their share of it, a block of the build's size at a time.
Bloom<Value>* buildFilter(const std::vector<Value>& solid) {
    const auto sizing = tyko::core::kmer::impl::BloomSizing::compute(31, static_cast<std::int64_t>(solid.size()));
    Bloom<Value>* bloom = BloomFactory::createBloom<Value>(BloomFactory::BLOOM_CACHE_COHERENT, sizing.size, sizing.nbHash);
    bloom->use();
    constexpr std::size_t block = 1 << 15;
    std::vector<std::thread> fillers;
    const std::size_t nbFillers = 8;
    for (std::size_t t = 0; t < nbFillers; ++t) {
        fillers.emplace_back([&, t] {
            const std::size_t to = solid.size() * (t + 1) / nbFillers;
            for (std::size_t from = solid.size() * t / nbFillers; from < to; from += block) {
                bloom->insert(&solid[from], std::min(block, to - from));
            }
        });
    }
    for (std::thread& filler : fillers) {
        filler.join();
    }
    return bloom;
}

void build(benchmark::State& state) {
    const std::vector<Value> solid = randomValues(nbSolid, 4);
    for (auto _ : state) {
        buildFilter(solid)->forget();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nbSolid));
}

// The candidate step's filter, built once: 100 M random solid k-mers and,
// for the queries, blocks of 1024 of which one in four is one of them.
struct CandidateFilter {
    static constexpr std::size_t nbAsked = std::size_t{1} << 24;

    CandidateFilter() {
        const std::vector<Value> solid = randomValues(nbSolid, 4);
        bloom = buildFilter(solid);
        asked = randomValues(nbAsked, 5);
        std::mt19937_64 random(6);
        for (Value& v : asked) {
            if (random() % 4 == 0) {
                v = solid[random() % nbSolid];
            }
        }
    }
    ~CandidateFilter() { bloom->forget(); }

    Bloom<Value>* bloom;
    std::vector<Value> asked;
};

void candidates(benchmark::State& state) {
    static CandidateFilter* f = nullptr;
    if (state.thread_index() == 0 && f == nullptr) {
        f = new CandidateFilter();
    }
    constexpr std::size_t batch = 1024;
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919 * batch;
    std::size_t found = 0;
    bool answers[batch];
    for (auto _ : state) {
        f->bloom->containsMany(&f->asked[i & (CandidateFilter::nbAsked - 1)], batch, answers);
        for (const bool a : answers) {
            found += a;
        }
        i += batch;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
}

const bool registered = [] {
    const char* large = std::getenv("TYKO_BENCH_LARGE");
    std::vector<std::pair<const char*, std::uint64_t>> sizes = {{"16MiB", std::uint64_t{1} << 27},
                                                                {"64MiB", std::uint64_t{1} << 29}};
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
                for (const std::size_t batch : {8, 1024}) {
                    const std::string many = std::string("BloomContainsMany/") + kind.first + "/" + size.first +
                                             (hit ? "/hit" : "/miss") + "/batch:" + std::to_string(batch);
                    benchmark::RegisterBenchmark(many.c_str(), containsMany, kind.second, size.second, hit, batch);
                }
            }
        }
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (const auto& kind : kinds) {
        for (const std::size_t batch : {1, 256}) {
            const std::string name = std::string("BloomInsert/") + kind.first + "/128MiB/batch:" + std::to_string(batch);
            benchmark::RegisterBenchmark(name.c_str(), inserts, kind.second, batch)->Threads(1)->Threads(cores)->UseRealTime();
        }
    }
    benchmark::RegisterBenchmark("BloomCandidates/CacheCoherent/100M", candidates)->Threads(8)->UseRealTime();
    // Its threads are its own: the CPU time is the process's.
    benchmark::RegisterBenchmark("BloomBuild/CacheCoherent/100M", build)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
    return true;
}();

}  // namespace
