// Cost of one call of ThreadObject::operator() after the first, from a
// worker of a thread group and from a thread outside any group (the caller of
// a serial dispatch). Both should be a lookup of the thread's own copy, with
// no lock taken.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tyko/system/impl/ThreadObject.hpp"
#include "tyko/tools/designpattern/impl/Dispatcher.hpp"

namespace dp = tyko::core::tools::dp;
using tyko::core::system::impl::ThreadObject;

namespace {

constexpr int kCalls = 1 << 20;

void addMany(ThreadObject<std::uint64_t>& counter) {
    for (int i = 0; i < kCalls; ++i) {
        counter() += 1;
    }
    benchmark::DoNotOptimize(counter());
}

class Adding : public dp::ICommand, public tyko::core::system::SmartPointer {
public:
    explicit Adding(ThreadObject<std::uint64_t>& counter) : counter(counter) {}
    void execute() override { addMany(counter); }
    ThreadObject<std::uint64_t>& counter;
};

void BM_InsideAGroup(benchmark::State& state) {
    dp::impl::Dispatcher dispatcher(1);
    for (auto _ : state) {
        ThreadObject<std::uint64_t> counter(0);
        std::vector<dp::ICommand*> commands{new Adding(counter)};
        dispatcher.dispatchCommands(commands);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_InsideAGroup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OutsideAnyGroup(benchmark::State& state) {
    // Each object's first call notes on standard output that no group was found.
    for (auto _ : state) {
        ThreadObject<std::uint64_t> counter(0);
        addMany(counter);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_OutsideAnyGroup)->Unit(benchmark::kMillisecond);

}  // namespace
