// PartitionCache<T>: one write cache per collection of a partition, all
// sharing one synchronizer, so each worker (holding its own copy, as the
// parallel loop copies its functor) writes its partition items through
// private buffers. Index by partition number and insert:
//
//     PartitionCache<Type> cache(partition, 50000, synchro);
//     cache[hash % cache.size()].insert(kmer);
#pragma once

#include "tyko/system/ISynchronizer.hpp"
#include "tyko/tools/collections/impl/CollectionCache.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tyko::core::tools::storage::impl {

template <typename T>
class PartitionCache {
public:
    PartitionCache(Partition<T>& partition, std::uint64_t nbItemsCache, system::ISynchronizer* synchro)
        : partition_(partition), nbItemsCache_(nbItemsCache), synchro_(synchro) {
        build([&](std::size_t i) -> collections::Collection<T>& { return *partition[i].getRef(); });
    }

    // Same partition, capacity and lock; empty caches of its own.
    PartitionCache(const PartitionCache& other)
        : partition_(other.partition_), nbItemsCache_(other.nbItemsCache_), synchro_(other.synchro_) {
        build([&](std::size_t i) -> collections::Collection<T>& { return other.caches_[i]->getCollection(); });
    }

    PartitionCache& operator=(const PartitionCache&) = delete;

    // Flushes every cache, then releases them (each flushes once more).
    // Failures are reported on standard error by the caches themselves.
    ~PartitionCache() {
        for (auto* cache : caches_) {
            try {
                cache->flush();
            } catch (...) {
                // The cache's destructor below retries and reports.
            }
        }
        release();
    }

    std::size_t size() const { return caches_.size(); }

    collections::Collection<T>& operator[](std::size_t index) { return *caches_[index]; }

    // Writes every buffer out; throws what a partition's bag throws.
    void flush() {
        for (auto* cache : caches_) {
            cache->flush();
        }
    }

private:
    template <typename CollectionOf>
    void build(CollectionOf collectionOf) {
        const std::size_t n = partition_.size();
        caches_.reserve(n);
        try {
            for (std::size_t i = 0; i < n; ++i) {
                auto* cache = new collections::impl::CollectionCache<T>(collectionOf(i), nbItemsCache_, synchro_);
                cache->use();
                caches_.push_back(cache);
            }
        } catch (...) {
            release();
            throw;
        }
    }

    void release() {
        for (auto* cache : caches_) {
            cache->forget();
        }
        caches_.clear();
    }

    Partition<T>& partition_;
    const std::uint64_t nbItemsCache_;
    system::ISynchronizer* const synchro_;
    std::vector<collections::impl::CollectionCache<T>*> caches_;
};

}  // namespace tyko::core::tools::storage::impl
