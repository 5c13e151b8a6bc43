// The critical-false-positive step's two subtraction tables side by side,
// the chained Hash16 and the flat FlatSet, on 8 M random k-mer values of 31
// (tables of 100 to 160 MB, far past the last-level cache): look-ups of held
// and of absent values through a prefetch ring of 64, as the step's workers
// ask, in time per look-up; and the fill of the whole table, in time per
// value (Hash16 on one thread, FlatSet on 1 and 8).
#include "tyko/tools/collections/impl/FlatSet.hpp"
#include "tyko/tools/collections/impl/Hash16.hpp"
#include "tyko/tools/collections/impl/PrefetchRing.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace tyko::core::tools;
using collections::impl::FlatSet;
using collections::impl::Hash16;
using collections::impl::PrefetchRing;
using Value = math::LargeInt<1>;

namespace {

constexpr std::uint64_t nbValues = std::uint64_t{8} << 20;
// The budget of a chained table that takes every value, and the flat set's
// size for that many values in the step's one-slice case.
constexpr std::uint64_t megabytes = 160;

const std::vector<Value>& values(std::uint64_t seed) {
    static std::vector<Value> held;
    static std::vector<Value> absent;
    std::vector<Value>& v = seed == 1 ? held : absent;
    if (v.empty()) {
        std::mt19937_64 random(seed);
        v.resize(nbValues);
        for (Value& x : v) {
            x = Value(random() >> 2);
        }
    }
    return v;
}

// Runs work(t) on `threads` threads at once.
template <class Work>
void onThreads(std::size_t threads, const Work& work) {
    std::vector<std::thread> running;
    for (std::size_t t = 0; t < threads; ++t) {
        running.emplace_back([&work, t] { work(t); });
    }
    for (std::thread& thread : running) {
        thread.join();
    }
}

void fillChained(Hash16<Value>& table) {
    for (const Value& key : values(1)) {
        table.insert(key);
    }
}

void fillFlat(FlatSet<Value>& set, std::size_t threads) {
    const std::vector<Value>& keys = values(1);
    onThreads(threads, [&](std::size_t t) { set.clear(t, threads); });
    onThreads(threads, [&](std::size_t t) {
        const std::uint64_t first = keys.size() * t / threads;
        set.insert(keys.data() + first, keys.size() * (t + 1) / threads - first);
    });
}

// The ring of the step's subtraction workers over one table.
template <class Table>
struct Lookups {
    const Table& table;
    std::uint64_t found = 0;

    void start(const Value& v) const { table.prefetchSlot(v); }
    void advance(const Value& v) const { table.prefetchChain(v); }
    void finish(const Value& v) { found += table.contains(v) ? 1 : 0; }
};

template <class Table>
void lookups(benchmark::State& state, const Table& table, bool hit) {
    const std::vector<Value>& queries = values(hit ? 1 : 2);
    Lookups<Table> stages{table};
    constexpr std::size_t batch = 4096;
    std::size_t at = 0;
    for (auto _ : state) {
        PrefetchRing<Value, 64> ring;
        for (std::size_t i = 0; i < batch; ++i) {
            ring.push(queries[at + i], stages);
        }
        ring.drain(stages);
        at = (at + batch) % nbValues;
    }
    benchmark::DoNotOptimize(stages.found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
}

void BM_ChainedLookup(benchmark::State& state) {
    static const std::unique_ptr<Hash16<Value>> table = [] {
        auto t = std::make_unique<Hash16<Value>>(megabytes);
        fillChained(*t);
        return t;
    }();
    lookups(state, *table, state.range(0) != 0);
}

void BM_FlatLookup(benchmark::State& state) {
    static const std::unique_ptr<FlatSet<Value>> set = [] {
        auto s = std::make_unique<FlatSet<Value>>(2 * nbValues + 2);
        fillFlat(*s, 8);
        return s;
    }();
    lookups(state, *set, state.range(0) != 0);
}

void BM_ChainedFill(benchmark::State& state) {
    for (auto _ : state) {
        Hash16<Value> table(megabytes);
        fillChained(table);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nbValues));
}

void BM_FlatFill(benchmark::State& state) {
    for (auto _ : state) {
        FlatSet<Value> set(2 * nbValues + 2);
        fillFlat(set, static_cast<std::size_t>(state.range(0)));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nbValues));
}

BENCHMARK(BM_ChainedLookup)->ArgName("hit")->Arg(1)->Arg(0);
BENCHMARK(BM_FlatLookup)->ArgName("hit")->Arg(1)->Arg(0);
BENCHMARK(BM_ChainedFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlatFill)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
