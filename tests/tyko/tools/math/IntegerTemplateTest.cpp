/*
 * Checks an integer whose width, one to four 64-bit words, is picked at run time from a
 * process-wide precision. The precision is read when a value is built from a number or by default;
 * copies and assignments take the width of their source instead. make() sets the precision and
 * builds a value in one step, and the fixture restores the previous setting after each test. Typed
 * access goes through get(), which yields null for another width, or getValue(), which throws.
 */
#include "tyko/tools/math/IntegerTemplate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "tyko/system/Exception.hpp"

using namespace tyko::core::tools::math;

namespace {

// The precision is process-wide: every test leaves it as it found it.
class IntegerTemplateTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = IntegerTemplate::getType(); }
    void TearDown() override { IntegerTemplate::getType() = saved_; }

    // The precision stays set after the call, so a later default construction in the same test
    // uses the width of the last make().
    static IntegerTemplate make(std::uint8_t precision, std::int64_t v) {
        IntegerTemplate::getType() = precision;
        return IntegerTemplate(v);
    }

private:
    std::uint8_t saved_ = 0;
};

}  // namespace

TEST_F(IntegerTemplateTest, RefusesAPrecisionOutsideOneToFour) {
    for (std::uint8_t precision : {0, 5, 255}) {
        IntegerTemplate::getType() = precision;
        try {
            // The constructor throws a plain string here, not an Exception, so the handler must
            // catch const char*.
            IntegerTemplate value;
            FAIL() << "built with precision " << int(precision);
        } catch (const char* message) {
            EXPECT_STREQ(message, "Integer not initialized");
        }
    }
}

TEST_F(IntegerTemplateTest, TakesTheWidthOfThePrecision) {
    const IntegerTemplate five = make(3, 5);
    ASSERT_NE(five.get<LargeInt<3>>(), nullptr);
    EXPECT_EQ(*five.get<LargeInt<3>>(), LargeInt<3>(5));
    EXPECT_EQ(five.get<LargeInt<1>>(), nullptr);
    // 5 is 0101 in binary, so the two lowest pairs of bits are both 1.
    EXPECT_EQ(five[0], 1);
    EXPECT_EQ(five[1], 1);
    EXPECT_EQ(five.getWidth(), 3u);

    for (std::uint8_t precision = 1; precision <= 4; ++precision) {
        EXPECT_EQ(make(precision, 0).getWidth(), precision);
    }
}

TEST_F(IntegerTemplateTest, TwoWordsWidenAsSigned) {
    const IntegerTemplate minusOne = make(2, -1);
    // The sign fills the upper word only at a width of two: -1 becomes two words of ones there,
    // while at three words the second word stays 0.
    EXPECT_EQ(minusOne.get<LargeInt<2>>()->getWord(1), ~0ull);
    EXPECT_EQ(make(3, -1).get<LargeInt<3>>()->getWord(1), 0u);
}

TEST_F(IntegerTemplateTest, OrdersByWidthThenValue) {
    const IntegerTemplate six = make(1, 6), nine = make(1, 9);
    EXPECT_TRUE(six < nine);
    EXPECT_FALSE(nine < six);
    EXPECT_FALSE(six < six);

    // Across widths the narrower value comes first, whatever the values.
    const IntegerTemplate wideSmall = make(2, 1);
    EXPECT_TRUE(nine < wideSmall);
    EXPECT_FALSE(wideSmall < nine);

    // Sorted, these are 6 and 9 in one word, 1 in two, 7 in three, then 0 and 3 in four.
    std::vector<IntegerTemplate> mixed = {make(4, 3), make(1, 9), make(2, 1), make(1, 6), make(4, 0), make(3, 7)};
    std::sort(mixed.begin(), mixed.end());
    EXPECT_TRUE(std::is_sorted(mixed.begin(), mixed.end()));
    std::vector<std::size_t> widths;
    for (const auto& v : mixed) {
        widths.push_back(v.getWidth());
    }
    EXPECT_EQ(widths, (std::vector<std::size_t>{1, 1, 2, 3, 4, 4}));
    EXPECT_EQ(mixed[0], make(1, 6));
    EXPECT_EQ(mixed[4], make(4, 0));
    EXPECT_NE(make(1, 0), make(2, 0));
}

TEST_F(IntegerTemplateTest, CopiesKeepTheirWidth) {
    const IntegerTemplate narrow = make(1, 12);
    // Changed after narrow was built, so a copy that consulted the precision would come out four
    // words wide. The default-built value below does start with four and shrinks to one on
    // assignment.
    IntegerTemplate::getType() = 4;
    const IntegerTemplate copy(narrow);
    IntegerTemplate assigned;
    assigned = narrow;
    EXPECT_EQ(copy.getWidth(), 1u);
    EXPECT_EQ(assigned.getWidth(), 1u);
    EXPECT_EQ(*assigned.get<LargeInt<1>>(), LargeInt<1>(12));

    assigned = LargeInt<3>(7);
    EXPECT_EQ(assigned.getWidth(), 3u);
}

TEST_F(IntegerTemplateTest, ReadsNucleotidesOverTheWholeWidth) {
    IntegerTemplate value = make(2, 0);
    LargeInt<2> high;
    high.setWord(1, 2ull << 16);  // bits 80-81
    value = high;
    // Position 40 covers bits 80-81, which are bits 16-17 of word 1. Position 8 covers the same
    // bits of word 0 and would also read 2 if the word index were ignored.
    EXPECT_EQ(value[40], 2);
    EXPECT_EQ(value[8], 0);
}

TEST_F(IntegerTemplateTest, TypedAccessOfTheWrongWidthFails) {
    IntegerTemplate value = make(2, 3);
    EXPECT_EQ(value.getValue<LargeInt<2>>(), LargeInt<2>(3));
    // getValue() returns a reference, so the assignment changes the stored value.
    value.getValue<LargeInt<2>>() = LargeInt<2>(4);
    EXPECT_EQ(*value.get<LargeInt<2>>(), LargeInt<2>(4));
    try {
        value.getValue<LargeInt<1>>();
        FAIL();
    } catch (const tyko::core::system::Exception& e) {
        EXPECT_STREQ(e.getMessageText(), "IntegerTemplate holds 2 words, not 1");
    }
}

TEST_F(IntegerTemplateTest, TextForms) {
    // 0x1B is 00 01 10 11, read from the highest pair down: 0 is A, 1 is C, 2 is T and 3 is G.
    const IntegerTemplate actg = make(3, 0x1B);
    EXPECT_EQ(actg.toString(4), "ACTG");
    std::ostringstream os;
    os << actg << " " << make(1, 31);
    EXPECT_EQ(os.str(), "1b 1f");
}
