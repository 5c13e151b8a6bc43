// Cost of a sorted-set query (half hits, half misses) for sets of 10^3 to
// 10^7 k-mer values.
#include "tyko/tools/collections/impl/ContainerSet.hpp"
#include "tyko/tools/designpattern/impl/VectorIterator.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace tyko::core::tools;
using Value = math::LargeInt<1>;

namespace {

void contains(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    // Seeding with the set size makes each size reproducible: the same n gives the same stored
    // values and queries on every run.
    std::mt19937_64 random(n);
    std::vector<Value> stored(n);
    for (Value& v : stored) {
        v = Value(random());
    }
    constexpr std::size_t nbQueries = 1 << 16;
    std::vector<Value> queries(nbQueries);
    for (std::size_t i = 0; i < nbQueries; ++i) {
        // Even positions copy a stored value, so they must hit. This has to run before the set is
        // built, because stored is moved from there.
        queries[i] = (i % 2 == 0) ? stored[random() % n] : Value(random());
    }
    tyko::core::system::LocalCounted<collections::impl::ContainerSet<Value>> set(
        new collections::impl::ContainerSet<Value>(new dp::impl::VectorIterator<Value>(std::move(stored))));

    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        found += set->contains(queries[i]);
        // The mask wraps the index only because nbQueries is a power of two: after 65535, 65536 &
        // 65535 gives 0.
        i = (i + 1) & (nbQueries - 1);
    }
    // Keeps the sum observable, so the compiler cannot discard the lookups.
    benchmark::DoNotOptimize(found);
}

// Multiplying by 10 from 1000 gives five sizes: 1000, 10000, 100000, 1000000 and 10000000.
BENCHMARK(contains)->Name("ContainerSetContains")->RangeMultiplier(10)->Range(1000, 10000000);

}  // namespace
