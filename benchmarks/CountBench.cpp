// Step 2 of the k-mer counting: threads each filling counting tables with a
// partition's worth of values (2 M values of 600 k distinct k-mers) and
// walking them, on 1 and 8 threads. "Fresh" gives each table memory of its
// own, mapped for it and unmapped after it; "Reused" gives the tables of a
// thread one area in turn, as the counting does, so its pages are faulted
// in once. The gap between them, which widens with the threads, is the cost
// of mapping and unmapping tables while other threads run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tyko/tools/collections/impl/OAHash.hpp"

using namespace tyko::core::tools;
using Value = math::LargeInt<1>;
using Table = collections::impl::OAHash<Value>;

namespace {

constexpr std::uint64_t nbValues = 2000000;
constexpr std::uint64_t nbDistinct = 600000;
// Entries of one table: 1.5 per value, as a partition's table.
constexpr std::uint64_t capacity = nbValues + nbValues / 2;
constexpr std::uint64_t areaBytes = capacity * sizeof(Table::Entry);
// The number of passes times partitions that the counting makes the
// capacity coprime to.
constexpr std::uint64_t modulus = 6 * 18;

const std::vector<Value>& values() {
    static const std::vector<Value> all = [] {
        std::mt19937_64 random(20);
        std::vector<Value> distinct(nbDistinct);
        for (auto& value : distinct) {
            value = Value(random() >> 2);
        }
        std::vector<Value> result(nbValues);
        for (auto& value : result) {
            value = distinct[random() % nbDistinct];
        }
        return result;
    }();
    return all;
}

std::uint64_t countIn(Table& table) {
    table.insert(values().data(), values().size());
    std::uint64_t distinct = 0;
    Table::Iterator entries(table);
    for (entries.first(); !entries.isDone(); entries.next()) {
        ++distinct;
    }
    return distinct;
}

void BM_CountFresh(benchmark::State& state) {
    values();
    for (auto _ : state) {
        Table table(areaBytes, capacity, modulus);
        benchmark::DoNotOptimize(countIn(table));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nbValues));
}

void BM_CountReused(benchmark::State& state) {
    values();
    Table::Area area(areaBytes);
    for (auto _ : state) {
        Table table(area, capacity, modulus);
        benchmark::DoNotOptimize(countIn(table));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nbValues));
}

}  // namespace

BENCHMARK(BM_CountFresh)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountReused)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
