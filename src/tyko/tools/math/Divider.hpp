// Divider: division of 64-bit unsigned numbers by a divisor fixed at run
// time, with one multiplication instead of a hardware division, for loops
// that divide every k-mer hash by the same number.
//
//     const Divider byPasses(nbPasses);
//     byPasses.divide(h) == h / nbPasses;     // for every 64-bit h
//     byPasses.remainder(h) == h % nbPasses;
//     byPasses.hasRemainder(h, r) == (h % nbPasses == r);   // r < nbPasses
//
// The multiplier is the rounded-up reciprocal 2^(64 + l) / d with l =
// ceil(log2 d), less 2^64 so that it fits in a word; the quotient is then
// (t + (n - t) / 2) >> (l - 1) with t the high word of multiplier x n, exact
// for every numerator and every divisor from 1 to 2^64 - 1.
//
// hasRemainder() needs no quotient: with d = o x 2^z (o odd) and o' the
// inverse of o modulo 2^64, m = n - r is a multiple of d exactly when the
// low word of m x o', rotated right by z, is at most (2^64 - 1) / d.
#pragma once

#include <cstdint>

#include "tyko/system/Exception.hpp"

namespace tyko::core::tools::math {

class Divider {
public:
    explicit Divider(std::uint64_t divisor) : divisor_(divisor) {
        if (divisor == 0) {
            throw system::Exception("Divider: division by 0");
        }
        const unsigned bits = divisor == 1 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(divisor - 1));
        using Wide = unsigned __int128;
        multiplier_ = static_cast<std::uint64_t>((((Wide{1} << bits) - divisor) << 64) / divisor + 1);
        shift1_ = bits < 1 ? bits : 1;
        shift2_ = bits - shift1_;

        twos_ = static_cast<unsigned>(__builtin_ctzll(divisor));
        const std::uint64_t odd = divisor >> twos_;
        // Newton's iteration doubles the correct low bits of the inverse;
        // odd itself is right to 3 bits, so five steps reach 64.
        inverse_ = odd;
        for (int i = 0; i < 5; ++i) {
            inverse_ *= 2 - odd * inverse_;
        }
        maxMultiple_ = ~std::uint64_t{0} / divisor;
    }

    std::uint64_t divisor() const { return divisor_; }

    std::uint64_t divide(std::uint64_t n) const {
        const auto t = static_cast<std::uint64_t>((static_cast<unsigned __int128>(multiplier_) * n) >> 64);
        return (t + ((n - t) >> shift1_)) >> shift2_;
    }

    std::uint64_t remainder(std::uint64_t n) const { return n - divide(n) * divisor_; }

    // n % divisor == r, for r below the divisor.
    bool hasRemainder(std::uint64_t n, std::uint64_t r) const {
        const std::uint64_t scaled = (n - r) * inverse_;
        const std::uint64_t rotated = twos_ == 0 ? scaled : (scaled >> twos_) | (scaled << (64 - twos_));
        // n below r wraps to a large m, which may be a multiple: refused here.
        return n >= r && rotated <= maxMultiple_;
    }

    // The terms of hasRemainder(), for forms of the test that run on
    // several numbers at once: n % divisor == r exactly when n >= r and
    // rotr((n - r) * inverse, twos) <= maxMultiple.
    std::uint64_t inverse() const { return inverse_; }
    unsigned twos() const { return twos_; }
    std::uint64_t maxMultiple() const { return maxMultiple_; }

private:
    std::uint64_t divisor_;
    std::uint64_t multiplier_;
    unsigned shift1_;
    unsigned shift2_;
    unsigned twos_;
    std::uint64_t inverse_;
    std::uint64_t maxMultiple_;
};

}  // namespace tyko::core::tools::math
