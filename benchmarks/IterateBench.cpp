// Throughput of the parallel loop (items per second) with a trivial functor,
// by number of worker threads and group size. At group size 1000 the shared
// iterator's lock is taken once per 1000 items and should not limit the
// scaling; group size 1 shows the cost of one lock per item. With a trivial
// functor the items produced under the lock bound the throughput; the second
// benchmark gives each item some work, to show the loop scaling with it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>

#include "tyko/system/System.hpp"
#include "tyko/tools/designpattern/IDispatcher.hpp"
#include "tyko/tools/designpattern/impl/Dispatcher.hpp"

namespace dp = tyko::core::tools::dp;

namespace {

constexpr std::uint64_t kItems = 1 << 20;

class CountingIterator : public dp::Iterator<std::uint64_t> {
public:
    explicit CountingIterator(std::uint64_t size) : size(size) {}
    void first() override {
        position = 0;
        *currentItem = position;
    }
    void next() override {
        if (position < size && ++position < size) {
            *currentItem = position;
        }
    }
    bool isDone() override { return position >= size; }
    std::uint64_t& item() override { return *currentItem; }

private:
    std::uint64_t size;
    std::uint64_t position = 0;
};

// Runs the loop over kItems items with `functor`, on the benchmark's
// (workers, group size) arguments.
template <class Functor>
void runLoop(benchmark::State& state, const Functor& functor, std::uint64_t items) {
    dp::impl::Dispatcher dispatcher(static_cast<std::uint64_t>(state.range(0)));
    const auto groupSize = static_cast<std::uint64_t>(state.range(1));
    for (auto _ : state) {
        CountingIterator iterator(items);
        dispatcher.iterate(&iterator, functor, groupSize);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
}

void BM_Iterate(benchmark::State& state) {
    // Each worker's copy sums into its own field; nothing is shared.
    auto functor = [sum = std::uint64_t{0}](const std::uint64_t& item) mutable {
        sum += item;
        benchmark::DoNotOptimize(sum);
    };
    runLoop(state, functor, kItems);
}

void BM_IterateWork(benchmark::State& state) {
    // About a hundred nanoseconds of arithmetic per item.
    auto functor = [](const std::uint64_t& item) {
        std::uint64_t h = item;
        for (int i = 0; i < 64; ++i) {
            h = (h ^ (h >> 29)) * 0xbf58476d1ce4e5b9ULL;
        }
        benchmark::DoNotOptimize(h);
    };
    runLoop(state, functor, kItems / 16);
}

void workerCounts(benchmark::internal::Benchmark* bench) {
    const auto cores = static_cast<std::int64_t>(tyko::core::system::impl::System::info().getNbCores());
    const std::set<std::int64_t> workers{1, 2, 4, 8, cores};
    for (std::int64_t groupSize : {1, 1000}) {
        for (std::int64_t count : workers) {
            bench->Args({count, groupSize});
        }
    }
}

}  // namespace

BENCHMARK(BM_Iterate)->Apply(workerCounts)->ArgNames({"workers", "group"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IterateWork)->Apply(workerCounts)->ArgNames({"workers", "group"})->UseRealTime()->Unit(benchmark::kMillisecond);
