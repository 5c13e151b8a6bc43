#include "tyko/tools/math/Divider.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tyko/system/Exception.hpp"

using tyko::core::tools::math::Divider;

namespace {

TEST(Divider, QuotientsAndRemaindersEqualTheHardwares) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    // Small divisors, powers of two and their neighbours, divisors that need
    // the widest multiplier, and a few large ones.
    std::vector<std::uint64_t> divisors;
    for (std::uint64_t d = 1; d <= 300; ++d) {
        divisors.push_back(d);
    }
    for (unsigned bit = 1; bit < 64; ++bit) {
        const std::uint64_t power = std::uint64_t{1} << bit;
        divisors.insert(divisors.end(), {power - 1, power, power + 1});
    }
    divisors.insert(divisors.end(), {7, 641, 274177, 4294967295u, 4294967296u, 6700417, top / 3, top - 1, top});

    std::mt19937_64 random(16);
    std::vector<std::uint64_t> numerators = {0, 1, 2, top, top - 1, top / 2, top / 2 + 1};
    for (int i = 0; i < 2000; ++i) {
        numerators.push_back(random() >> (random() % 64));
    }
    for (const std::uint64_t d : divisors) {
        const Divider divider(d);
        EXPECT_EQ(divider.divisor(), d);
        for (const std::uint64_t n : numerators) {
            ASSERT_EQ(divider.divide(n), n / d) << n << " / " << d;
            ASSERT_EQ(divider.remainder(n), n % d) << n << " % " << d;
            // The true residue, its neighbours, and residues above the numerator.
            for (const std::uint64_t r : {n % d, (n + 1) % d, (n + d - 1) % d, d - 1, std::uint64_t{0}}) {
                ASSERT_EQ(divider.hasRemainder(n, r), n % d == r) << n << " % " << d << " == " << r;
            }
        }
        // Both sides of every multiple near the top.
        for (const std::uint64_t n : {top / d * d, top / d * d - 1}) {
            ASSERT_EQ(divider.divide(n), n / d) << n << " / " << d;
        }
    }
}

TEST(Divider, ZeroIsRefused) { EXPECT_THROW(Divider(0), tyko::core::system::Exception); }

}  // namespace
