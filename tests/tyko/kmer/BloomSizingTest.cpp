/*
 * Pins the filter parameters derived from k and a k-mer count to exact values, then checks that a
 * k of 0 and a negative count are refused.
 */
#include <gtest/gtest.h>

#include "tyko/kmer/BloomSizing.hpp"
#include "tyko/system/Exception.hpp"

namespace tyko::test {
namespace {

using core::kmer::impl::BloomSizing;
using core::system::Exception;

TEST(BloomSizingTest, WorkedValuesAreExact) {
    struct Row {
        std::size_t k;
        float bits;
        std::uint64_t hashes;
        std::uint64_t sizes[4];
    };
    // The last column holds multiples of 128, the step of a float above 2^30, so a product taken
    // in double precision can miss them.
    const Row rows[] = {
        {21, 10.5818577f, 7, {1000, 10, 10581858, 1306402176}},
        {31, 11.392477f, 7, {1000, 11, 11392477, 1406478720}},
        {32, 11.4585581f, 8, {1000, 11, 11458558, 1414636800}},
        {63, 12.868475f, 9, {1000, 12, 12868475, 1588700672}},
        {127, 14.3276234f, 10, {1000, 14, 14327623, 1768842368}},
    };
    // Zero k-mers give 1000 bits, but that is no lower bound: a single k-mer of 21 gets 10.
    const std::int64_t counts[] = {0, 1, 1000000, 123456789};
    for (const Row& row : rows) {
        for (int i = 0; i < 4; ++i) {
            const BloomSizing sizing = BloomSizing::compute(row.k, counts[i]);
            EXPECT_EQ(sizing.bitsPerKmer, row.bits) << "k " << row.k;
            EXPECT_EQ(sizing.nbHash, row.hashes) << "k " << row.k;
            EXPECT_EQ(sizing.size, row.sizes[i]) << "k " << row.k << " n " << counts[i];
        }
    }
    EXPECT_THROW(BloomSizing::compute(0, 10), Exception);
    EXPECT_THROW(BloomSizing::compute(21, -1), Exception);
}

}  // namespace
}  // namespace tyko::test
