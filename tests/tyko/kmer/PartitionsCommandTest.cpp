#include "tyko/kmer/PartitionsCommand.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/TempDir.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/collections/impl/BagFile.hpp"
#include "tyko/tools/collections/impl/IterableFile.hpp"
#include "tyko/tools/designpattern/impl/VectorIterator.hpp"
#include "tyko/tools/misc/impl/Histogram.hpp"

namespace tyko::test {
namespace {

using core::kmer::impl::Kmer;
using core::kmer::impl::PartitionsByHashCommand;
using core::kmer::impl::PartitionsByVectorCommand;
using core::kmer::impl::PartitionsCommand;
using core::kmer::impl::PartitionSlice;
using core::system::LocalCounted;
using core::tools::collections::Bag;
using core::tools::collections::Iterable;

template <typename T>
class VectorBag : public Bag<T>, public core::system::SmartPointer {
public:
    void insert(const T& item) override { items.push_back(item); }
    void insert(const T* first, std::size_t n) override { items.insert(items.end(), first, first + n); }
    void flush() override {}

    std::vector<T> items;
};

// The values in memory, walked item by item.
template <typename T>
class VectorIterable : public Iterable<T>, public core::system::SmartPointer {
public:
    explicit VectorIterable(std::vector<T> values) : values_(std::move(values)) {}
    core::tools::dp::Iterator<T>* iterator() override {
        return new core::tools::dp::impl::VectorIterator<T>(values_);
    }
    std::int64_t getNbItems() override { return static_cast<std::int64_t>(values_.size()); }

private:
    std::vector<T> values_;
};

// Adds up what the command reports.
class Progress : public core::tools::dp::IteratorListener {
public:
    void inc(std::uint64_t n) override { total += n; }
    std::uint64_t total = 0;
};

template <std::size_t span>
using TypeOf = typename Kmer<span>::Type;
template <std::size_t span>
using EntryOf = typename core::tools::collections::impl::OAHash<TypeOf<span>>::Entry;
template <std::size_t span>
using HashCommand = PartitionsByHashCommand<span>;

// Entries of the histogram compared: the cases repeat a value 5 times at most.
constexpr std::uint16_t HISTOGRAM_SHOWN = 6;

// What one command left: every distinct k-mer with its count (nks 1), the
// histogram's first entries, the distinct total and the progress reported.
struct Result {
    std::map<std::uint64_t, std::uint64_t> counts;
    std::vector<std::uint64_t> histogram;
    std::uint64_t distinct = 0;
    std::uint64_t progress = 0;
};

// Which values a case takes, by their hash.
enum class Hashes {
    any,
    // The lower half only: a cut slice then holds twice its expected values.
    lowerHalf,
    // Bits 16 to 47 below 2^26: every value in the first of up to 64 buckets.
    oneBucket,
};

struct Case {
    const char* label;
    std::uint64_t nbDistinct;
    std::uint64_t repeats;  // occurrences of every value
    bool inFile;            // a partition file, else values in memory
    bool cut;               // the command takes the lower half of the hashes
    std::uint64_t areaEntries;
    double distinctShare;
    Hashes hashes = Hashes::any;
};

class PartitionsCommandTest : public ::testing::Test {
public:
    // The values of the case, shuffled: each distinct one `repeats` times.
    // A wide value's last word is set too, so that its hash takes every word.
    template <typename Type>
    static std::vector<Type> valuesOf(const Case& c) {
        std::vector<Type> distinct;
        for (std::uint64_t v = 0; distinct.size() < c.nbDistinct; ++v) {
            Type value(v * 0x9e3779b97f4a7c15ULL + 1);
            value.setWord(Type::getWordCount() - 1, value.getWord(0) * 3 + 7);
            const std::uint64_t hash = oahash(value);
            if ((c.hashes == Hashes::lowerHalf && hash > PartitionSlice::LAST_HASH / 2) ||
                (c.hashes == Hashes::oneBucket && ((hash >> 16) & 0xffffffffULL) >= (1ULL << 26))) {
                continue;
            }
            distinct.push_back(value);
        }
        std::vector<Type> values;
        for (std::uint64_t r = 0; r < c.repeats; ++r) {
            values.insert(values.end(), distinct.begin(), distinct.end());
        }
        std::shuffle(values.begin(), values.end(), std::mt19937_64(5));
        return values;
    }

    template <typename Type>
    Iterable<Type>* partitionOf(const Case& c, const std::vector<Type>& values) {
        if (!c.inFile) {
            return new VectorIterable<Type>(values);
        }
        const std::string name = dir.file("partition");
        {
            core::tools::collections::impl::BagFile<Type> file(name);
            file.insert(values.data(), values.size());
            file.flush();
        }
        return new core::tools::collections::impl::IterableFile<Type>(name, 100);
    }

    template <typename Command, typename Type, typename... Extra>
    Result run(const Case& c, const std::vector<Type>& values, Extra... extra) {
        using Count = typename Command::Count;
        LocalCounted<Iterable<Type>> partition(partitionOf(c, values));
        PartitionSlice range;
        if (c.cut) {
            range.last = PartitionSlice::LAST_HASH / 2;
        }
        LocalCounted<VectorBag<Count>> solid(new VectorBag<Count>());
        LocalCounted<core::tools::misc::impl::Histogram> histogram(new core::tools::misc::impl::Histogram(100));
        LocalCounted<core::system::ISynchronizer> synchro(core::system::impl::System::thread().newSynchronizer());
        LocalCounted<Progress> progress(new Progress());
        Result result;
        {
            LocalCounted<Command> command(new Command(solid.get(), {{partition.get(), range}}, histogram.get(),
                                                      synchro.get(), result.distinct, 1, progress.get(), extra...));
            command->execute();
        }
        for (const Count& count : solid->items) {
            EXPECT_TRUE(result.counts.emplace(count.value.getWord(0), count.abundance).second) << "twice";
        }
        for (std::uint16_t i = 0; i < HISTOGRAM_SHOWN; ++i) {
            result.histogram.push_back(histogram->get(i));
        }
        result.progress = progress->total;
        return result;
    }

    // The counts a map gives for the values of the slice.
    template <typename Type>
    static Result expected(const Case& c, const std::vector<Type>& values) {
        Result result;
        for (const Type& value : values) {
            if (!c.cut || oahash(value) <= PartitionSlice::LAST_HASH / 2) {
                ++result.counts[value.getWord(0)];
                ++result.progress;
            }
        }
        result.distinct = result.counts.size();
        result.histogram.assign(HISTOGRAM_SHOWN, 0);
        for (const auto& [value, count] : result.counts) {
            ++result.histogram[count];
        }
        return result;
    }

    TempDir dir;
};

void expectEqual(const Result& got, const Result& want, const std::string& label) {
    EXPECT_EQ(got.counts, want.counts) << label;
    EXPECT_EQ(got.histogram, want.histogram) << label;
    EXPECT_EQ(got.distinct, want.distinct) << label;
    EXPECT_EQ(got.progress, want.progress) << label;
}

TEST_F(PartitionsCommandTest, TablesCountLikeAMapWhateverTheirFirstSize) {
    // 9000 entries leave no room to grow to 1.5 entries per value for 6000
    // values: a table guessed from a share far below the true one gets
    // crowded, and the slice is counted again at the size it needs. Blocks
    // of the partition file are 4096 values: 4096 and 4097 values end on
    // and just past a block.
    const Case cases[] = {
        {"all distinct, share unknown", 6000, 1, true, false, 9000, 0},
        {"all distinct, share far too low", 6000, 1, true, false, 9000, 0.001},
        {"all distinct, share far too low, cut", 12000, 1, true, true, 9000, 0.001},
        {"all distinct, share far too low, in memory", 6000, 1, false, false, 9000, 0.001},
        {"all distinct, share right", 6000, 1, true, false, 9000, 1.0},
        {"repeated, share right", 2000, 3, true, false, 9000, 0.34},
        {"repeated, room to grow", 1000, 3, true, false, 100000, 0.01},
        {"repeated, room to grow, cut, in memory", 1000, 5, false, true, 100000, 0.2},
        {"one block", 1024, 4, true, false, 100000, 0.25},
        {"one value past a block", 4097, 1, true, false, 100000, 0},
        {"one value", 1, 1, true, false, 9000, 0.5},
        {"empty", 0, 1, true, false, 9000, 0.5},
        {"empty, in memory", 0, 1, false, true, 9000, 0},
        // Tables expected above 32 k entries count the slice in buckets.
        {"buckets, repeated", 40000, 3, true, false, 400000, 0.34},
        {"buckets, repeated, in memory", 40000, 3, false, false, 400000, 0.34},
        {"buckets, cut", 100000, 2, true, true, 400000, 0.5},
        {"buckets, all distinct, share far too low", 100000, 1, true, false, 400000, 0.15},
        // The areas below are sized for chunks of 64 KB. The buckets'
        // values and tables fit only without the guess...
        {"buckets, all in one, tables at full size", 100000, 1, true, false, 290000, 0.3, Hashes::oneBucket},
        // ... or not at all: one table for the slice.
        {"buckets, all in one, too large", 100000, 1, true, false, 230000, 0.6, Hashes::oneBucket},
        {"buckets, no room for them", 60000, 1, true, false, 190000, 0.25},
        {"buckets, cut, twice the values expected", 200000, 1, true, true, 400000, 0.3, Hashes::lowerHalf},
    };
    for (const Case& c : cases) {
        const std::vector<TypeOf<32>> values = valuesOf<TypeOf<32>>(c);
        const Result want = expected(c, values);
        typename HashCommand<32>::Table::Area area(c.areaEntries * sizeof(EntryOf<32>));
        expectEqual(run<HashCommand<32>>(c, values, std::ref(area), std::uint64_t{6}, c.distinctShare), want,
                    std::string("hash: ") + c.label);
        expectEqual(run<PartitionsByVectorCommand<32>>(c, values), want, std::string("vector: ") + c.label);
    }
}

template <std::size_t span>
void countWide(PartitionsCommandTest& test, const Case& c) {
    const std::vector<TypeOf<span>> values = PartitionsCommandTest::valuesOf<TypeOf<span>>(c);
    typename HashCommand<span>::Table::Area area(c.areaEntries * sizeof(EntryOf<span>));
    expectEqual(test.run<HashCommand<span>>(c, values, std::ref(area), std::uint64_t{6}, c.distinctShare),
                PartitionsCommandTest::expected(c, values), c.label + std::string(", span ") + std::to_string(span));
}

TEST_F(PartitionsCommandTest, WideValuesCountLikeAMapInBucketsAndInOneTable) {
    const Case cases[] = {
        {"buckets", 40000, 3, true, false, 400000, 0.34},
        {"buckets, cut", 100000, 2, true, true, 400000, 0.5},
        {"one table", 6000, 1, true, false, 9000, 0.001},
    };
    for (const Case& c : cases) {
        countWide<64>(*this, c);
        countWide<96>(*this, c);
        countWide<128>(*this, c);
    }
}

}  // namespace
}  // namespace tyko::test
