// Throughput of the HDF5 collections: appending and block-reading records of
// the "solid" kind (span-32 counts, through a write cache as the counting step
// writes them), the store of a Bloom filter's bit array and the bulk byte read
// that loads it, against a plain sequential read of a file of the same size.
// Bytes per second are reported; seconds per GiB is their inverse.
#include "tyko/kmer/Model.hpp"
#include "tyko/tools/collections/impl/BagCache.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tyko::core;
using namespace tyko::core::tools::storage::impl;
using Count = kmer::impl::Kmer<32>::Count;
using tools::math::NativeInt8;

namespace {

// The process id keeps concurrent runs apart and the name keeps the benchmarks of one run apart:
// process 812 with "append" and no TMPDIR gets /tmp/tyko-bench-812-append. The storage benchmarks
// add ".h5" to it when they remove their file.
std::string benchPath(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/tyko-bench-" + std::to_string(getpid()) + "-" + name;
}

// The first flag is true here, to start a file, and false where a benchmark reopens one to read.
// Callers give the raw pointer to a LocalCounted, whose scope decides when the storage is
// released.
Storage* newFile(const std::string& name) { return StorageFactory(STORAGE_HDF5).createStorage(name, true, false); }

void BM_AppendSolid(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::string name = benchPath("append");
    for (auto _ : state) {
        // Declared before the cache so that it is destroyed after it: the cache writes into a bag
        // that belongs to this storage.
        system::LocalCounted<Storage> storage(newFile(name));
        auto& solid = storage->getGroup("zev").getCollection<Count>("solid");
        tools::collections::impl::BagCache<Count> cache(solid.bag(), 50000, nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            // The product wraps modulo 2^64, and because the multiplier is odd, different i give
            // different values: 0 gives 0, 1 the multiplier itself, 2 gives 0x3C6EF372FE94F82A.
            // The records are thus distinct and not in ascending order.
            cache.insert(Count(tools::math::LargeInt<1>(i * 0x9E3779B97F4A7C15ULL), 1));
        }
        // Pushes out the records still in the cache, so that each iteration pays for all n of
        // them.
        cache.flush();
    }
    std::remove((name + ".h5").c_str());
    // Counts records at their size in memory, padding included, which need not be their size in
    // the file.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * sizeof(Count)));
}
BENCHMARK(BM_AppendSolid)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_IterateSolid(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::string name = benchPath("iterate");
    {
        // The inner scope releases the writing storage before the file is reopened below, and
        // keeps the writing out of the timed loop.
        system::LocalCounted<Storage> storage(newFile(name));
        std::vector<Count> items(n);
        storage->getGroup("zev").getCollection<Count>("solid").insert(items.data(), n);
    }
    system::LocalCounted<Storage> storage(StorageFactory(STORAGE_HDF5).createStorage(name, false, false));
    auto& solid = storage->getGroup("zev").getCollection<Count>("solid");
    for (auto _ : state) {
        // A new iterator for each pass, released at its end.
        system::LocalCounted<tools::dp::Iterator<Count>> it(solid.iterator());
        std::uint64_t sum = 0;
        for (it->first(); !it->isDone(); it->next()) {
            sum += it->item().abundance;
        }
        // Makes the sum count as used, so the compiler cannot drop the loop that reads the
        // records.
        benchmark::DoNotOptimize(sum);
    }
    // The storage is still open here; POSIX removes the name at once and frees the data when the
    // last descriptor closes.
    std::remove((name + ".h5").c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * sizeof(Count)));
}
BENCHMARK(BM_IterateSolid)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_BulkReadBloom(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    const std::string name = benchPath("bloom");
    // Source of the store and then target of the timed reads. Filling it touches its pages
    // beforehand, so the first read does not pay for mapping them.
    std::vector<NativeInt8> array(bytes, NativeInt8(0x5A));
    {
        system::LocalCounted<Storage> storage(newFile(name));
        storage->getGroup("debloom").getCollection<NativeInt8>("bloom").insert(array.data(), bytes);
    }
    system::LocalCounted<Storage> storage(StorageFactory(STORAGE_HDF5).createStorage(name, false, false));
    auto& bloom = storage->getGroup("debloom").getCollection<NativeInt8>("bloom");
    for (auto _ : state) {
        NativeInt8* buffer = array.data();
        bloom.getItems(buffer, bytes);
        benchmark::ClobberMemory();
    }
    std::remove((name + ".h5").c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_BulkReadBloom)->Arg(256 << 20)->Unit(benchmark::kMillisecond);

// The store of a Bloom filter's bit array into a new graph file, closing
// included (the chunks HDF5 still caches are written then).
void BM_StoreBloom(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    const std::string name = benchPath("store");
    // Built once outside the loop, so only the storage work is timed.
    std::vector<NativeInt8> array(bytes, NativeInt8(0x5A));
    for (auto _ : state) {
        system::LocalCounted<Storage> storage(newFile(name));
        storage->getGroup("debloom").getCollection<NativeInt8>("bloom").insert(array.data(), bytes);
    }
    std::remove((name + ".h5").c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// 144 << 20 is 150994944 bytes, fewer than the read benchmarks use, so compare rates with them
// rather than times.
BENCHMARK(BM_StoreBloom)->Arg(144 << 20)->Unit(benchmark::kMillisecond);

// The reference: the same bytes read from a plain file in one fread.
void BM_PlainSequentialRead(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    const std::string path = benchPath("plain");
    std::vector<char> array(bytes, 0x5A);
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(array.data(), 1, bytes, file) != bytes) {
            // An error set before the loop makes it run zero times; the removal below still
            // happens.
            state.SkipWithError("cannot write the reference file");
        }
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        // A failed open counts as 0 bytes read and so ends in the same error branch as a short
        // read.
        const std::size_t read = file != nullptr ? std::fread(array.data(), 1, bytes, file) : 0;
        if (file != nullptr) {
            std::fclose(file);
        }
        if (read != bytes) {
            state.SkipWithError("short read");
            // SkipWithError does not leave a running loop by itself, so the break is needed.
            break;
        }
        benchmark::ClobberMemory();
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// Same size as BM_BulkReadBloom, so the two times compare directly.
BENCHMARK(BM_PlainSequentialRead)->Arg(256 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
