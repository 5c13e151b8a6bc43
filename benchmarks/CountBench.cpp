// Step 2 of the k-mer counting: threads each filling counting tables with a
// partition's worth of values (2 M values of 600 k distinct k-mers) and
// walking them, on 1 and 8 threads. "Fresh" gives each table memory of its
// own, mapped for it and unmapped after it; "Reused" gives the tables of a
// thread one area in turn, as the counting does, so its pages are faulted
// in once. The gap between them, which widens with the threads, is the cost
// of mapping and unmapping tables while other threads run.
//
// "Partition" runs the counting command of a pass on a partition file shaped
// like one of a 40 Mb genome's reads at 20x with 0.5 % errors (5.2 M values,
// 370 k k-mers met about 12 times, 730 k met once or twice), each thread on
// its own copy of the file in an area of the size a unit gets from the
// default budget on 8 cores, 125 MB: the whole partition (argument 1) or
// the lower half of its hashes (2).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tyko/kmer/PartitionsCommand.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/collections/impl/BagFile.hpp"
#include "tyko/tools/collections/impl/IterableFile.hpp"
#include "tyko/tools/collections/impl/OAHash.hpp"
#include "tyko/tools/misc/impl/Histogram.hpp"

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

namespace partition {

using Command = tyko::core::kmer::impl::PartitionsByHashCommand<32>;
using Count = tyko::core::kmer::impl::Kmer<32>::Count;
using tyko::core::system::LocalCounted;

constexpr std::uint64_t nbSolid = 370000;
constexpr std::uint64_t nbWeak = 730000;
constexpr std::uint64_t areaBytes = std::uint64_t{125} << 20;
// The passes times partitions of that build.
constexpr std::uint64_t hashModulus = 6 * 18;

// Drops the solid k-mers: writing them is not the step's work here.
class NullBag : public collections::Bag<Count>, public tyko::core::system::SmartPointer {
public:
    void insert(const Count&) override {}
    void insert(const Count*, std::size_t) override {}
    void flush() override {}
};

std::vector<Value> shuffledValues() {
    std::mt19937_64 random(7);
    std::poisson_distribution<int> solidCount(12.0);
    std::vector<Value> result;
    for (std::uint64_t i = 0; i < nbSolid + nbWeak; ++i) {
        const Value value(random() >> 2);
        const int n = i < nbSolid ? std::max(3, solidCount(random)) : 1 + static_cast<int>(random() % 4 == 0);
        result.insert(result.end(), static_cast<std::size_t>(n), value);
    }
    std::shuffle(result.begin(), result.end(), random);
    return result;
}

// The partition file of thread `t`, written once.
std::string fileOf(int t) {
    static const std::vector<Value> values = shuffledValues();
    const std::string name = "/tmp/CountBench." + std::to_string(getpid()) + "." + std::to_string(t);
    if (FILE* existing = std::fopen(name.c_str(), "rb")) {
        std::fclose(existing);
        return name;
    }
    collections::impl::BagFile<Value> file(name);
    file.insert(values.data(), values.size());
    file.flush();
    return name;
}

void BM_CountPartition(benchmark::State& state) {
    const std::string name = fileOf(state.thread_index());
    LocalCounted<collections::Iterable<Value>> partition(new collections::impl::IterableFile<Value>(name, 4096));
    LocalCounted<NullBag> solid(new NullBag());
    LocalCounted<misc::impl::Histogram> histogram(new misc::impl::Histogram(10000));
    LocalCounted<tyko::core::system::ISynchronizer> synchro(
        tyko::core::system::impl::System::thread().newSynchronizer());
    LocalCounted<dp::IteratorListener> progress(new dp::IteratorListener());
    Table::Area area(areaBytes);
    // Argument 2: the thread counts the lower half of the hashes, as a unit
    // given half of a partition cut between two units.
    tyko::core::kmer::impl::PartitionSlice range;
    if (state.range(0) == 2) {
        range.last = tyko::core::kmer::impl::PartitionSlice::LAST_HASH / 2;
    }
    std::uint64_t distinct = 0;
    for (auto _ : state) {
        LocalCounted<Command> command(new Command(solid.get(), {{partition.get(), range}}, histogram.get(),
                                                  synchro.get(), distinct, 3, progress.get(), area, hashModulus,
                                                  0.21));
        command->execute();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * partition->getNbItems());
    state.counters["distinct"] = static_cast<double>(distinct) / static_cast<double>(state.iterations());
    std::remove(name.c_str());
}

}  // namespace partition
}  // namespace

BENCHMARK(partition::BM_CountPartition)
    ->Arg(1)
    ->Arg(2)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountFresh)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountReused)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
