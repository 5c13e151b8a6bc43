// Distinct, reproducible items of every record type the collections store,
// for round-trip tests: item i differs from item j in every word, and every
// word of a wide k-mer value carries bits (the top bit stays clear, as in a
// real k-mer).
#pragma once

#include "tyko/kmer/Model.hpp"
#include "tyko/tools/math/LargeInt.hpp"
#include "tyko/tools/math/NativeInt8.hpp"
#include "tyko/tools/misc/IHistogram.hpp"

#include <cstddef>
#include <cstdint>

namespace tyko::test {

template <typename T>
struct RecordItems;

template <>
struct RecordItems<core::tools::math::NativeInt8> {
    using T = core::tools::math::NativeInt8;
    static T make(std::uint64_t i) { return T(static_cast<std::uint8_t>(i * 7 + 1)); }
    static bool equal(const T& a, const T& b) { return a.value == b.value; }
};

template <std::size_t N>
struct RecordItems<core::tools::math::LargeInt<N>> {
    using T = core::tools::math::LargeInt<N>;
    static T make(std::uint64_t i) {
        T value;
        for (std::size_t w = 0; w < N; ++w) {
            value.setWord(w, (i + 1) * 0x9E3779B97F4A7C15ULL ^ (w << 56) ^ (i << (8 * w)));
        }
        value.setWord(N - 1, value.getWord(N - 1) & 0x7FFFFFFFFFFFFFFFULL);
        return value;
    }
    static bool equal(const T& a, const T& b) { return a == b; }
};

template <std::size_t span>
struct CountItems {
    using T = typename core::kmer::impl::Kmer<span>::Count;
    static T make(std::uint64_t i) {
        return T(RecordItems<core::tools::math::LargeInt<span / 32>>::make(i),
                 static_cast<unsigned short>(i * 13 + 1));
    }
    static bool equal(const T& a, const T& b) { return a.value == b.value && a.abundance == b.abundance; }
};
template <>
struct RecordItems<core::kmer::impl::Kmer<32>::Count> : CountItems<32> {};
template <>
struct RecordItems<core::kmer::impl::Kmer<64>::Count> : CountItems<64> {};
template <>
struct RecordItems<core::kmer::impl::Kmer<96>::Count> : CountItems<96> {};
template <>
struct RecordItems<core::kmer::impl::Kmer<128>::Count> : CountItems<128> {};

template <>
struct RecordItems<core::tools::misc::IHistogram::Entry> {
    using T = core::tools::misc::IHistogram::Entry;
    static T make(std::uint64_t i) {
        T entry;
        entry.index = static_cast<std::uint16_t>(i);
        entry.abundance = i * 0x100000001ULL + 3;
        return entry;
    }
    static bool equal(const T& a, const T& b) { return a.index == b.index && a.abundance == b.abundance; }
};

}  // namespace tyko::test
