/*
 * Checks the k-mer records on four spans: their defaults and order, the HDF5 compound type that
 * describes them, and a trip through a file with that type. The layout test compares sizes,
 * offsets and signs, while the round trip shows that the values themselves survive. Handle objects
 * hold the HDF5 identifiers, so an assertion that leaves a test early still closes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/TempDir.hpp"
#include "tyko/kmer/Model.hpp"

using namespace tyko::core::kmer::impl;

namespace {

// Closes one HDF5 identifier with the matching close call.
class Handle {
public:
    // Takes over an identifier just returned by HDF5. A negative one marks a failed call and is
    // not closed, so it can still be tested through get().
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Handle() {
        if (id_ >= 0) {
            close_(id_);
        }
    }
    // A copy would close the same identifier a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    hid_t get() const { return id_; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// Needs n of at least 1, because the first record is overwritten with all ones in both members,
// the extreme case for storage.
template <typename Count>
std::vector<Count> randomCounts(std::mt19937_64& rng, std::size_t n) {
    std::vector<Count> counts(n);
    for (Count& c : counts) {
        for (std::size_t w = 0; w < decltype(c.value)::getWordCount(); ++w) {
            c.value.setWord(w, rng());  // every bit, the sign bits of the stored ints included
        }
        c.abundance = static_cast<std::uint16_t>(rng());
    }
    counts[0].value = ~decltype(counts[0].value)(0);
    counts[0].abundance = 0xFFFF;
    return counts;
}

}  // namespace

template <typename T>
class CountSpan : public ::testing::Test {};
using Spans = ::testing::Types<Kmer<32>, Kmer<64>, Kmer<96>, Kmer<128>>;
TYPED_TEST_SUITE(CountSpan, Spans);

TYPED_TEST(CountSpan, ValuesAndOrder) {
    using Count = typename TypeParam::Count;
    using Type = typename TypeParam::Type;
    const Count empty;
    EXPECT_EQ(empty.value, Type(0));
    EXPECT_EQ(empty.abundance, 0);

    std::vector<Count> counts = {Count(Type(9), 1), Count(Type(5), 7), Count(Type(6), 2)};
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts[0].value, Type(5));
    EXPECT_EQ(counts[0].abundance, 7);  // moved with its value
    Count assigned;
    assigned = counts[0];
    EXPECT_EQ(assigned.abundance, 7);

    EXPECT_TRUE(Count(Type(5), 1) < Count(Type(6), 0));
    // Equal values are not less in either direction, whatever their abundances; a tie broken by
    // abundance would fail one of these two lines.
    EXPECT_FALSE(Count(Type(6), 9) < Count(Type(6), 1));
    EXPECT_FALSE(Count(Type(6), 1) < Count(Type(6), 9));
    if constexpr (Type::getWordCount() > 1) {
        Type high;
        high.setWord(Type::getWordCount() - 1, 1);
        // The left value has every bit below the top word set and the top word 0, so a comparison
        // that began with the low word would order the two wrongly.
        EXPECT_TRUE(Count(~Type(0) >> 64, 0) < Count(high, 0));
        EXPECT_FALSE(Count(high, 0) < Count(Type(~0ull), 0));
    }
}

TYPED_TEST(CountSpan, Hdf5TypeLayout) {
    using Count = typename TypeParam::Count;
    constexpr std::size_t words = TypeParam::Type::getWordCount();
    // Starts false so that the check below proves hdf5() set it.
    bool isCompound = false;
    const Handle type(Count::hdf5(isCompound), H5Tclose);
    EXPECT_TRUE(isCompound);
    ASSERT_GE(type.get(), 0);
    EXPECT_EQ(H5Tget_class(type.get()), H5T_COMPOUND);
    // HDF5 steps through the vector by this size, so it must include the padding after the
    // abundance: with one word, 8 + 2 bytes of members in a record of 16.
    EXPECT_EQ(H5Tget_size(type.get()), sizeof(Count));
    ASSERT_EQ(H5Tget_nmembers(type.get()), 2);

    // The library allocates the name, so it goes back through H5free_memory before the pointer is
    // reused.
    char* name = H5Tget_member_name(type.get(), 0);
    EXPECT_STREQ(name, "value");
    H5free_memory(name);
    name = H5Tget_member_name(type.get(), 1);
    EXPECT_STREQ(name, "abundance");
    H5free_memory(name);
    EXPECT_EQ(H5Tget_member_offset(type.get(), 0), 0u);
    EXPECT_EQ(H5Tget_member_offset(type.get(), 1), 8 * words);

    const Handle value(H5Tget_member_type(type.get(), 0), H5Tclose);
    EXPECT_EQ(H5Tget_size(value.get()), 8 * words);
    // Full precision at bit offset 0 leaves no padding bits inside the value, so none are dropped
    // in a conversion.
    EXPECT_EQ(H5Tget_precision(value.get()), 64 * words);
    EXPECT_EQ(H5Tget_offset(value.get()), 0);
    EXPECT_EQ(H5Tget_sign(value.get()), words == 1 ? H5T_SGN_NONE : H5T_SGN_2);
    const Handle abundance(H5Tget_member_type(type.get(), 1), H5Tclose);
    EXPECT_EQ(H5Tget_size(abundance.get()), 2u);
    EXPECT_EQ(H5Tget_sign(abundance.get()), H5T_SGN_NONE);
}

TYPED_TEST(CountSpan, Hdf5RoundTripKeepsEveryBit) {
    using Count = typename TypeParam::Count;
    tyko::test::TempDir dir;
    // A fixed seed for each span makes a failure repeatable.
    std::mt19937_64 rng(sizeof(Count) * 7 + TypeParam::Type::getWordCount());
    const std::vector<Count> written = randomCounts<Count>(rng, 100);
    const std::string path = dir.file("counts.h5");
    {
        // The scope closes the data set before the file, in reverse order of declaration, so the
        // second block reads from a newly opened file.
        bool isCompound = false;
        const Handle type(Count::hdf5(isCompound), H5Tclose);
        const Handle file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
        const hsize_t dims[1] = {written.size()};
        const Handle space(H5Screate_simple(1, dims, nullptr), H5Sclose);
        const Handle set(H5Dcreate2(file.get(), "solid", type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                         H5Dclose);
        ASSERT_GE(set.get(), 0);
        ASSERT_GE(H5Dwrite(set.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, written.data()), 0);
    }
    std::vector<Count> read(written.size());
    {
        bool isCompound = false;
        const Handle type(Count::hdf5(isCompound), H5Tclose);
        const Handle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
        const Handle set(H5Dopen2(file.get(), "solid", H5P_DEFAULT), H5Dclose);
        ASSERT_GE(set.get(), 0);
        ASSERT_GE(H5Dread(set.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, read.data()), 0);
    }
    // Members are compared one by one because the padding bytes of a record carry no data.
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(read[i].value, written[i].value) << i;
        EXPECT_EQ(read[i].abundance, written[i].abundance) << i;
    }
}
