/*
 * Checks the letter classes, the Shannon index and the node filter on short texts whose values can
 * be worked out by hand; each test starts with init_int2char, which fills the shared int2char
 * table.
 */
#include "SequenceMeasures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(SequenceMeasures, ClassTable) {
    init_int2char();
    EXPECT_EQ(int2char[static_cast<int>('A')], 0);
    EXPECT_EQ(int2char[static_cast<int>('c')], 1);
    EXPECT_EQ(int2char[static_cast<int>('G')], 2);
    EXPECT_EQ(int2char[static_cast<int>('t')], 3);
    EXPECT_EQ(int2char[static_cast<int>('N')], 4);
    EXPECT_EQ(int2char[static_cast<int>('B')], -1);
    EXPECT_EQ(int2char[0], -1);
    init_int2char();  // idempotent
    EXPECT_EQ(int2char[static_cast<int>('T')], 3);
}

TEST(SequenceMeasures, ShannonIndex) {
    init_int2char();
    EXPECT_FLOAT_EQ(shannon_index("ACGT"), 2.0f);
    EXPECT_FLOAT_EQ(shannon_index("acgt"), 2.0f);
    EXPECT_FLOAT_EQ(shannon_index("AAAA"), 0.0f);
    EXPECT_FLOAT_EQ(shannon_index("AACC"), 1.0f);
    EXPECT_NEAR(shannon_index("ACGTN"), std::log2(5.0), 1e-5);
    EXPECT_TRUE(std::isnan(shannon_index("")));
}

TEST(SequenceMeasures, BytesWithoutClassAreSkipped) {
    init_int2char();
    // Bytes outside the table, or mapped to no class, must not be used as
    // counter indexes.
    const std::string text = std::string("AC") + static_cast<char>(0xFF) + "B";
    // A and C are left, one of each: two classes with a share of 1/2 give 1 bit.
    EXPECT_FLOAT_EQ(shannon_index(text), 1.0f);
}

TEST(SequenceMeasures, ConserveNode) {
    init_int2char();
    // Eight A in a row at either end have index 0, which is not above 0.0, so the node is refused
    // although its whole text has a positive index.
    EXPECT_FALSE(conserve_node("AAAAAAAACGTACGTA", 0.0f));
    EXPECT_FALSE(conserve_node("ACGTACGTAAAAAAAA", 0.0f));
    EXPECT_TRUE(conserve_node("ACGTACGTACGT", 1.7f));
    EXPECT_FALSE(conserve_node("ACGTACGTACGT", 2.0f));  // strictly greater
    EXPECT_FALSE(conserve_node("ACGT", 0.0f));           // too short to judge
}
