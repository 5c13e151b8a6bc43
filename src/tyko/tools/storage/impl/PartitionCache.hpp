// PartitionCache<T>: one write cache per collection of a partition, each
// collection behind a lock of its own, so each worker (holding its own copy,
// as the parallel loop copies its functor) writes its partition items
// through private buffers, and workers emptying buffers into different
// collections never wait for one another. Index by partition number and
// insert:
//
//     PartitionCache<Type> cache(partition, 4096);
//     cache[hash % cache.size()].insert(kmer);
#pragma once

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/ISynchronizer.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/collections/impl/BagCache.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tyko::core::tools::storage::impl {

template <typename T>
class PartitionCache {
public:
    using Cache = collections::impl::BagCache<T>;

    // `nbItemsCache` values per collection.
    PartitionCache(Partition<T>& partition, std::uint64_t nbItemsCache) {
        const std::size_t n = partition.size();
        caches_.reserve(n);
        try {
            for (std::size_t i = 0; i < n; ++i) {
                system::LocalCounted<system::ISynchronizer> lock(system::impl::System::thread().newSynchronizer());
                keep(new Cache(partition[i].getRef()->bag(), nbItemsCache, lock.get()));
            }
        } catch (...) {
            release();
            throw;
        }
    }

    // Same collections, capacity and locks; empty buffers of its own.
    PartitionCache(const PartitionCache& other) {
        caches_.reserve(other.caches_.size());
        try {
            for (const Cache* cache : other.caches_) {
                keep(new Cache(*cache));
            }
        } catch (...) {
            release();
            throw;
        }
    }

    PartitionCache& operator=(const PartitionCache&) = delete;

    // Releases the caches, each of which empties its buffer; failures are
    // reported on standard error by the caches themselves (call flush()
    // first to get them as exceptions).
    ~PartitionCache() { release(); }

    std::size_t size() const { return caches_.size(); }

    Cache& operator[](std::size_t index) { return *caches_[index]; }

    // Writes every buffer out; throws what a partition's bag throws.
    void flush() {
        for (Cache* cache : caches_) {
            cache->flush();
        }
    }

private:
    void keep(Cache* cache) {
        cache->use();
        caches_.push_back(cache);
    }

    void release() {
        for (Cache* cache : caches_) {
            cache->forget();
        }
        caches_.clear();
    }

    std::vector<Cache*> caches_;
};

}  // namespace tyko::core::tools::storage::impl
