// The critical-false-positive step's subtraction tables side by side, the
// chained Hash16, the flat FlatSet and the PackedSet, on 8 M random k-mer
// values of 31 (tables of 100 to 160 MB, far past the last-level cache):
// look-ups of held and of absent values through a prefetch ring (of 64 for
// the chained table, of 16 to 64 for the flat one), as the step's workers
// ask, in time per look-up; the flat and packed sets also with their keys in
// half, three quarters and (packed) five sixths of their room; and the fill
// of the whole table, in time per value (Hash16 on one thread, the others
// on 1 and 8).
#include "tyko/tools/collections/impl/FlatSet.hpp"
#include "tyko/tools/collections/impl/Hash16.hpp"
#include "tyko/tools/collections/impl/PackedSet.hpp"
#include "tyko/tools/collections/impl/PrefetchRing.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

using namespace tyko::core::tools;
using collections::impl::FlatSet;
using collections::impl::Hash16;
using collections::impl::PackedSet;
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

template <class Set>
void fillFlat(Set& set, std::size_t threads) {
    const std::vector<Value>& keys = values(1);
    onThreads(threads, [&](std::size_t t) { set.clear(t, threads); });
    onThreads(threads, [&](std::size_t t) {
        const std::uint64_t first = keys.size() * t / threads;
        set.insert(keys.data() + first, keys.size() * (t + 1) / threads - first);
    });
}

// The rings of the step's subtraction workers over one table: the chained
// table's look-up hashes the key at every stage; the flat set's finds the
// slot once and carries it.
struct ChainedLookups {
    const Hash16<Value>& table;
    std::uint64_t found = 0;

    void start(const Value& v) const { table.prefetchSlot(v); }
    void advance(const Value& v) const { table.prefetchChain(v); }
    void finish(const Value& v) { found += table.contains(v) ? 1 : 0; }
    Value probe(const Value& v) const { return v; }
};

struct FlatProbe {
    Value value;
    std::uint64_t slot;
};
struct FlatLookups {
    const FlatSet<Value>& table;
    std::uint64_t found = 0;

    void start(const FlatProbe& p) const { table.prefetchRun(p.slot); }
    void advance(const FlatProbe&) const {}
    void finish(const FlatProbe& p) { found += table.containsFrom(p.slot, p.value) ? 1 : 0; }
    FlatProbe probe(const Value& v) const { return FlatProbe{v, table.slotOf(v)}; }
};

struct PackedLookups {
    const PackedSet& table;
    std::uint64_t found = 0;

    void start(const FlatProbe& p) const { table.prefetchRun(p.slot); }
    void advance(const FlatProbe& p) const { table.advanceRun(p.slot); }
    void finish(const FlatProbe& p) { found += table.containsFrom(p.slot, p.value) ? 1 : 0; }
    FlatProbe probe(const Value& v) const { return FlatProbe{v, table.slotOf(v)}; }
};

template <std::size_t depth, class Stages, class Table>
void lookups(benchmark::State& state, const Table& table, bool hit) {
    const std::vector<Value>& queries = values(hit ? 1 : 2);
    Stages stages{table};
    constexpr std::size_t batch = 4096;
    std::size_t at = 0;
    for (auto _ : state) {
        PrefetchRing<decltype(stages.probe(queries[0])), depth> ring;
        for (std::size_t i = 0; i < batch; ++i) {
            ring.push(stages.probe(queries[at + i]), stages);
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
    lookups<64, ChainedLookups>(state, *table, state.range(0) != 0);
}

// The flat set of the held values, filled once.
const FlatSet<Value>& flatSet() {
    static const std::unique_ptr<FlatSet<Value>> set = [] {
        auto s = std::make_unique<FlatSet<Value>>(2 * nbValues + 2);
        fillFlat(*s, 8);
        return s;
    }();
    return *set;
}

// Over rings of 16 to 64 look-ups.
template <std::size_t depth>
void BM_FlatLookup(benchmark::State& state) {
    lookups<depth, FlatLookups>(state, flatSet(), state.range(0) != 0);
}

// Both sets of the held values with their keys in half, three quarters
// and five sixths of their room: the debloom's table of one slice of every
// solid k-mer, and its full slices.
template <class Set>
const Set& loadedSet(std::int64_t load) {
    static std::unique_ptr<Set> sets[3];
    std::unique_ptr<Set>& set = sets[load];
    if (!set) {
        const std::uint64_t room = load == 0 ? 2 * nbValues : load == 1 ? nbValues * 4 / 3 : nbValues * 6 / 5;
        std::uint64_t slots = room + 2;
        if constexpr (std::is_same_v<Set, PackedSet>) {
            slots = room / PackedSet::entriesPerBucket(room / 12) + 1;
        }
        set = std::make_unique<Set>(slots);
        fillFlat(*set, 8);
    }
    return *set;
}

void BM_FlatLoad(benchmark::State& state) {
    lookups<64, FlatLookups>(state, loadedSet<FlatSet<Value>>(state.range(1)), state.range(0) != 0);
}
void BM_PackedLoad(benchmark::State& state) {
    lookups<64, PackedLookups>(state, loadedSet<PackedSet>(state.range(1)), state.range(0) != 0);
}

void BM_PackedFill(benchmark::State& state) {
    for (auto _ : state) {
        PackedSet set(PackedSet::slotsFor(nbValues));
        fillFlat(set, static_cast<std::size_t>(state.range(0)));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nbValues));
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
BENCHMARK_TEMPLATE(BM_FlatLookup, 16)->ArgName("hit")->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_FlatLookup, 32)->ArgName("hit")->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_FlatLookup, 64)->ArgName("hit")->Arg(1)->Arg(0);
BENCHMARK(BM_FlatLoad)->ArgNames({"hit", "load"})->ArgsProduct({{1, 0}, {0, 1}});
BENCHMARK(BM_PackedLoad)->ArgNames({"hit", "load"})->ArgsProduct({{1, 0}, {0, 1, 2}});
BENCHMARK(BM_PackedFill)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainedFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlatFill)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
