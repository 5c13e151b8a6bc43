// NativeInt8: one unsigned byte as a record type of its own, the item of byte
// collections (the graph file's k-mer size record and Bloom filter bits).
// A distinct type rather than uint8_t so collection templates never confuse
// it with a character; it converts to and from the byte both ways.
#pragma once

#include <cstdint>

namespace tyko::core::tools::math {

struct NativeInt8 {
    std::uint8_t value = 0;

    constexpr NativeInt8() = default;
    constexpr NativeInt8(std::uint8_t v) : value(v) {}
    constexpr operator std::uint8_t() const { return value; }
};

static_assert(sizeof(NativeInt8) == 1, "byte records are stored one byte each");

}  // namespace tyko::core::tools::math
