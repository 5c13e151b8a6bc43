// BloomBuilder<span>: makes a Bloom filter of a given size, hash count and
// kind and fills it, on all execution units at once, with the values of a
// block reader of k-mer counts. It decides nothing about the sizing: the
// caller applies the graph's sizing rule and hands the figures in.
//
//     BloomBuilder<32> builder(size, nbHash, 0, BloomFactory::BLOOM_CACHE_COHERENT);
//     BlockReader<Kmer<32>::Count> solid(solidIterable);
//     Bloom<LargeInt<1>>* bloom = builder.build(solid, properties);
//
// A caller with only an iterator of counts builds from it instead, the
// workers taking groups of 1000 counts from it under the dispatcher's lock:
//
//     Bloom<LargeInt<1>>* bloom = builder.build(solidIterable->iterator(), properties);
//
// The filter kinds of BloomFactory take inserts from any number of threads
// (atomic OR, or plain stores under the lock of a region of the array), so
// the workers insert without a lock of the builder's; from a block reader
// each reads its own blocks of counts and inserts their values a block at a
// time, so that the filter has many insertions in flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tyko/kmer/Model.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/collections/impl/BlockReader.hpp"
#include "tyko/tools/collections/impl/Bloom.hpp"
#include "tyko/tools/designpattern/impl/Dispatcher.hpp"
#include "tyko/tools/misc/IProperties.hpp"

namespace tyko::core::kmer::impl {

template <std::size_t span>
class BloomBuilder {
public:
    using Type = typename Kmer<span>::Type;
    using Count = typename Kmer<span>::Count;
    using Bloom = tools::collections::impl::Bloom<Type>;
    using BloomFactory = tools::collections::impl::BloomFactory;
    using Reader = tools::collections::impl::BlockReader<Count>;

    // `nbCores` 0: one worker per core.
    BloomBuilder(std::uint64_t bloomSize, std::uint64_t nbHash, std::uint64_t nbCores, BloomFactory::Kind bloomKind)
        : bloomSize_(bloomSize), nbHash_(nbHash), nbCores_(nbCores), bloomKind_(bloomKind) {}

    // A new filter (count 0, owned by the caller) holding the value of
    // every count `counts` still hands out; adds "filter_size" and
    // "nb_hash_fct" to `properties` when given.
    Bloom* build(Reader& counts, tools::misc::IProperties* properties) const {
        std::unique_ptr<Bloom> bloom(newBloom());
        {
            system::LocalCounted<tools::dp::impl::Dispatcher> dispatcher(new tools::dp::impl::Dispatcher(nbCores_));
            tools::dp::dispatchEach(*dispatcher, dispatcher->getExecutionUnitsNumber(), [&](std::uint64_t) {
                std::vector<Count> block(Reader::BLOCK);
                std::vector<Type> values(Reader::BLOCK);
                while (const std::uint64_t n = counts.read(block.data(), block.size())) {
                    for (std::uint64_t i = 0; i < n; ++i) {
                        values[i] = block[i].value;
                    }
                    bloom->insert(values.data(), n);
                }
            });
        }
        addProperties(properties);
        return bloom.release();
    }

    // The same from every count of `counts` (held for the call).
    Bloom* build(tools::dp::Iterator<Count>* counts, tools::misc::IProperties* properties) const {
        system::LocalCounted<tools::dp::Iterator<Count>> held(counts);
        std::unique_ptr<Bloom> bloom(newBloom());
        {
            system::LocalCounted<tools::dp::impl::Dispatcher> dispatcher(new tools::dp::impl::Dispatcher(nbCores_));
            Bloom& filled = *bloom;
            dispatcher->iterate(counts, [&filled](const Count& count) { filled.insert(count.value); }, GROUP_SIZE);
        }
        addProperties(properties);
        return bloom.release();
    }

private:
    // Counts a worker takes from an iterator at a time.
    static constexpr std::uint64_t GROUP_SIZE = 1000;

    Bloom* newBloom() const {
        return BloomFactory::template createBloom<Type>(bloomKind_, bloomSize_, static_cast<std::size_t>(nbHash_));
    }

    void addProperties(tools::misc::IProperties* properties) const {
        if (properties != nullptr) {
            properties->add(0, "filter_size", "%lld", static_cast<long long>(bloomSize_));
            properties->add(0, "nb_hash_fct", "%d", static_cast<int>(nbHash_));
        }
    }

    std::uint64_t bloomSize_;
    std::uint64_t nbHash_;
    std::uint64_t nbCores_;
    BloomFactory::Kind bloomKind_;
};

extern template class BloomBuilder<32>;
extern template class BloomBuilder<64>;
extern template class BloomBuilder<96>;
extern template class BloomBuilder<128>;

}  // namespace tyko::core::kmer::impl
