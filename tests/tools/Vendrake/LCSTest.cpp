#include "LCS.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST(LCS, LengthsOfKnownPairs) {
    struct Case {
        size_t n;
        const char* s1;
        const char* s2;
        int expected;
    };
    const Case cases[] = {
        {4, "ACGT", "ACGT", 4},
        {4, "ACGT", "TGCA", 1},
        {5, "AACTG", "GTCAA", 2},  // a text against its reversal: its longest palindromic subsequence
        {3, "AAA", "CCC", 0},
        {0, "", "", 0},
        {4, "ACGTTTTT", "ACGAAAAA", 3},  // only the first n characters count
    };
    for (const Case& c : cases) {
        LCS lcs(c.n, 80);
        EXPECT_EQ(lcs.size_lcs(c.s1, c.s2), c.expected) << c.s1 << " / " << c.s2;
    }
}

TEST(LCS, TableIsReusedAcrossComparisons) {
    LCS lcs(6, 80);
    EXPECT_EQ(lcs.size_lcs("AAAAAA", "AAAAAA"), 6);
    EXPECT_EQ(lcs.size_lcs("ACGTAC", "GGGGGG"), 1);
    EXPECT_EQ(lcs.size_lcs("AAAAAA", "AAAAAA"), 6);
}

TEST(LCS, SimilarityLimit) {
    struct Case {
        size_t n;
        int percent;
        int expected;
    };
    const Case cases[] = {
        {31, 80, 24}, {31, 100, 31}, {31, 150, 46}, {31, 0, 0}, {63, 80, 50},
        // A percentage whose product would wrap 32 bits stays at the largest limit.
        {127, 2000000000, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LCS(c.n, c.percent).maxLcs, c.expected) << c.n << " " << c.percent;
    }
}
