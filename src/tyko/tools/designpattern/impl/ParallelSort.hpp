// sortInto(): a sort of an array on every execution unit of a dispatcher,
// handed on in order a block at a time, so that the sorted items need no
// second array of their size:
//
//     sortInto(dispatcher, items, n, 1 << 16, [&](const T* block, std::uint64_t size) { out.insert(block,
//     size); });
//
// Each unit sorts an equal chunk of the items; the chunks are then cut into
// slices at values sampled from them, and each block is the slices of one
// round, every unit merging one slice into its place. Items are ordered by
// their operator<; equal items may come in any order among themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tyko/tools/designpattern/IDispatcher.hpp"
#include "tyko/tools/designpattern/impl/SortedMerge.hpp"

namespace tyko::core::tools::dp::impl {

namespace detail {

// Merges the `nbRanges` sorted ranges [from[i], to[i]) into `out`.
template <class T>
void mergeRanges(T* const* from, T* const* to, std::uint64_t nbRanges, T* out) {
    struct Range {
        const T* at;
        const T* end;
        const T& head() const { return *at; }
        bool advance() { return ++at != end; }
    };
    std::vector<Range> ranges;
    for (std::uint64_t i = 0; i < nbRanges; ++i) {
        if (from[i] != to[i]) {
            ranges.push_back(Range{from[i], to[i]});
        }
    }
    mergeSorted(ranges, [&out](const T& item) { *out++ = item; });
}

}  // namespace detail

// Sorts `items[0 .. n)` (which it reorders) on the units of `dispatcher` and
// hands them in order to `sink(block, size)`, about `blockSize` items at a
// time (one block, empty, for no items); a block takes at most a little
// more than `blockSize` items of memory beside the items.
template <class T, class Sink>
void sortInto(IDispatcher& dispatcher, T* items, std::uint64_t n, std::uint64_t blockSize, const Sink& sink) {
    const std::uint64_t units = std::max<std::uint64_t>(dispatcher.getExecutionUnitsNumber(), 1);
    std::vector<T*> chunks;
    for (std::uint64_t i = 0; i <= units; ++i) {
        chunks.push_back(items + n / units * i + std::min(i, n % units));
    }
    dispatchEach(dispatcher, units, [&](std::uint64_t i) { std::sort(chunks[i], chunks[i + 1]); });

    // Every `stride`-th item of each chunk, sorted: up to the m-th sample,
    // the chunks hold at least (m + 1) strides of items, and less than one
    // stride more each. Slices end at every `perSlice`-th sample, about
    // `slice` items each (and the last at the chunks' ends);
    // cuts[s * units + i] is where slice s begins in chunk i.
    const std::uint64_t slice = std::max<std::uint64_t>(blockSize / units, 1);
    const std::uint64_t stride = std::max<std::uint64_t>(slice / (4 * units), 1);
    const std::uint64_t perSlice = std::max<std::uint64_t>(slice / stride, 1);
    std::vector<T> samples;
    samples.reserve(static_cast<std::size_t>(n / stride));
    for (std::uint64_t i = 0; i < units; ++i) {
        for (std::uint64_t at = stride - 1; at < static_cast<std::uint64_t>(chunks[i + 1] - chunks[i]);
             at += stride) {
            samples.push_back(chunks[i][at]);
        }
    }
    std::sort(samples.begin(), samples.end());
    std::vector<T*> cuts(chunks.begin(), chunks.end() - 1);
    for (std::uint64_t m = perSlice - 1; m < samples.size(); m += perSlice) {
        for (std::uint64_t i = 0; i < units; ++i) {
            cuts.push_back(std::upper_bound(chunks[i], chunks[i + 1], samples[m]));
        }
    }
    cuts.insert(cuts.end(), chunks.begin() + 1, chunks.end());
    const std::uint64_t nbSlices = cuts.size() / units - 1;

    // Items before slice s in the order.
    auto rank = [&](std::uint64_t s) {
        std::uint64_t before = 0;
        for (std::uint64_t i = 0; i < units; ++i) {
            before += static_cast<std::uint64_t>(cuts[s * units + i] - chunks[i]);
        }
        return before;
    };
    // A block is the slices of one round on every unit.
    std::uint64_t largest = 0;
    for (std::uint64_t s = 0; s < nbSlices; s += units) {
        largest = std::max(largest, rank(std::min(s + units, nbSlices)) - rank(s));
    }
    std::vector<T> block(static_cast<std::size_t>(largest));
    for (std::uint64_t first = 0; first < nbSlices; first += units) {
        const std::uint64_t last = std::min(first + units, nbSlices);
        const std::uint64_t start = rank(first);
        dispatchEach(dispatcher, last - first, [&](std::uint64_t j) {
            const std::uint64_t s = first + j;
            detail::mergeRanges(&cuts[s * units], &cuts[(s + 1) * units], units,
                                block.data() + (rank(s) - start));
        });
        sink(block.data(), rank(last) - start);
    }
}

}  // namespace tyko::core::tools::dp::impl
