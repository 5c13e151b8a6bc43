/*
 * Checks the byte and block accounting that a memory store keeps on top of an allocator, then the
 * standard allocator by itself, then the process-wide accessors. The store forwards requests to
 * the allocator it was built with and updates its counters only when the request succeeds, so the
 * tests compare exact figures before and after each call. A request that cannot be met surfaces as
 * an exception, whose text messageOf turns into a comparable string. The fixture tests share one
 * heap but not their counters, while the accessor test works on the shared instance and so
 * compares against a starting value.
 */
#include "tyko/system/System.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/MemoryAllocatorStdlib.hpp"
#include "tyko/system/impl/MemoryOperationsCommon.hpp"
#include "tyko/system/impl/MemorySizeStore.hpp"

#include "support/Sanitizers.hpp"
#include "MessageOf.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

using namespace tyko::core::system;
using tyko::core::system::test::messageOf;
using namespace tyko::core::system::impl;

namespace {

// The largest size there is: adding even one byte of bookkeeping to it wraps round to a small
// number, which an unchecked sum would then allocate.
constexpr std::size_t MaxSize = std::numeric_limits<std::size_t>::max();

// A fresh store per test, so that no test sees another's counters.
struct MemorySizeStoreTest : ::testing::Test {
    MemorySizeStore memory{MemoryAllocatorStdlib::singleton(), MemoryOperationsCommon::singleton()};
};

// An allocator that always fails, as the C library does when memory runs out.
struct FailingAllocator : IMemoryAllocator {
    // Each method has its own text, so a test can tell which allocator entry point the store went
    // through.
    void* malloc(std::size_t) override { throw Exception("no memory for malloc"); }
    void* calloc(std::uint64_t, std::size_t) override { throw Exception("no memory for calloc"); }
    void* realloc(void*, std::size_t) override { throw Exception("no memory for realloc"); }
    void free(void*) override {}
};

}  // namespace

// A block from malloc or calloc is charged its size plus 4 bytes, but a resize charges the bare
// new size. So malloc(10) gives 14, resizing it to 20 gives 20 rather than 24, and calloc(3, 16)
// adds 48 + 4 = 52.
TEST_F(MemorySizeStoreTest, CountsBlocksAndUsage) {
    void* a = memory.malloc(10);
    EXPECT_EQ(memory.getNbBlocks(), 1u);
    EXPECT_EQ(memory.getCurrentUsage(), 14u);
    a = memory.realloc(a, 20);
    EXPECT_EQ(memory.getNbBlocks(), 1u);
    EXPECT_EQ(memory.getCurrentUsage(), 20u);
    void* c = memory.calloc(3, 16);
    EXPECT_EQ(memory.getNbBlocks(), 2u);
    EXPECT_EQ(memory.getCurrentUsage(), 20u + 52u);
    // Freeing null must be a no-op for the counters too, or the block count would drop below the
    // two blocks still held.
    memory.free(nullptr);
    EXPECT_EQ(memory.getNbBlocks(), 2u);
    memory.free(a);
    memory.free(c);
    EXPECT_EQ(memory.getNbBlocks(), 0u);
    EXPECT_EQ(memory.getCurrentUsage(), 0u);
    // The peak outlives the frees: 20 + 52 = 72 was reached while both blocks were held.
    EXPECT_EQ(memory.getMaximumUsage(), 72u);
}

// A block born from realloc(nullptr, n) is charged n bytes, without the extra 4, and leaves the
// block count at 0. Freeing it still takes one off the count, so the unsigned value wraps to its
// maximum. The byte usage does balance, because free gives back what was last charged: 8, then 3,
// then 0.
TEST_F(MemorySizeStoreTest, ReallocOfNullChargesWithoutCountingABlock) {
    void* block = memory.realloc(nullptr, 8);
    EXPECT_EQ(memory.getCurrentUsage(), 8u);
    EXPECT_EQ(memory.getNbBlocks(), 0u);
    block = memory.realloc(block, 3);
    EXPECT_EQ(memory.getCurrentUsage(), 3u);
    memory.free(block);
    EXPECT_EQ(memory.getCurrentUsage(), 0u);
    EXPECT_EQ(memory.getNbBlocks(), std::uint64_t(0) - 1);  // the historical accounting
}

TEST_F(MemorySizeStoreTest, BlocksAreAlignedForEveryFundamentalType) {
    // 128-bit k-mer values live in these blocks.
    const std::size_t align = alignof(std::max_align_t);
    std::vector<std::pair<void*, std::size_t>> blocks;
    // Sizes on both sides of 16, plus larger ones, go through each of the three ways to obtain a
    // block, since each could place the caller's pointer differently behind the store's
    // bookkeeping.
    for (std::size_t size : {1, 3, 4, 15, 16, 17, 100, 4096}) {
        blocks.emplace_back(memory.malloc(size), size);
        blocks.emplace_back(memory.calloc(size, 3), size * 3);
        blocks.emplace_back(memory.realloc(nullptr, size), size);
    }
    // Growing from 5 to 1000 bytes may move the block, and the new address must be aligned as
    // well.
    blocks.emplace_back(memory.realloc(memory.malloc(5), 1000), 1000);
    for (auto [b, size] : blocks) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % align, 0u);
        // Smaller blocks are skipped because a 16-byte write would run past their end: calloc(4,
        // 3) gives 12 bytes, calloc(15, 3) gives 45.
        if (size >= sizeof(unsigned __int128)) {
            // The compiler may use instructions that need 16-byte alignment for this type, so a
            // misaligned block could crash here and not merely fail the check above.
            auto* wide = static_cast<unsigned __int128*>(b);
            *wide = ~static_cast<unsigned __int128>(0);
            EXPECT_EQ(*wide, ~static_cast<unsigned __int128>(0));
        }
        memory.free(b);
    }
    // Only the usage is compared. The eight blocks made by realloc from null were not counted but
    // are freed, so the block count ends eight below zero, wrapped.
    EXPECT_EQ(memory.getCurrentUsage(), 0u);
}

TEST_F(MemorySizeStoreTest, OverflowingSizesAreRefusedWithoutCounting) {
    void* kept = memory.malloc(8);
    // The baseline is one block and 8 + 4 = 12 bytes, and each refused call must leave both
    // figures as they are.
    const std::uint64_t blocks = memory.getNbBlocks();
    const std::uint64_t usage = memory.getCurrentUsage();
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // Each case overflows in its own way. MaxSize - 3 plus the 4 charged bytes wraps to exactly 0.
    // The product of 2^33 and 2^33 is 2^66, which is 0 in 64 bits, and MaxSize * 2 wraps to
    // MaxSize - 1. The realloc cases cover both an existing block and null.
    const Case cases[] = {
        {[&] { memory.malloc(MaxSize); }, "no memory for malloc"},
        {[&] { memory.malloc(MaxSize - 3); }, "no memory for malloc"},
        {[&] { memory.calloc(std::uint64_t(1) << 33, std::size_t(1) << 33); }, "no memory for calloc"},
        {[&] { memory.calloc(MaxSize, 2); }, "no memory for calloc"},
        {[&] { memory.realloc(kept, MaxSize - 1); }, "no memory for realloc"},
        {[&] { memory.realloc(nullptr, MaxSize); }, "no memory for realloc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf(c.call), c.message);
        EXPECT_EQ(memory.getNbBlocks(), blocks);
        EXPECT_EQ(memory.getCurrentUsage(), usage);
    }
    memory.free(kept);  // still a valid block after the refused realloc
}

// The counters may change only after the allocator has delivered. Counting first would leave
// phantom blocks and bytes behind each exception.
TEST(MemorySizeStore, AllocatorFailureLeavesCountersAlone) {
    FailingAllocator failing;
    MemorySizeStore memory(failing, MemoryOperationsCommon::singleton());
    EXPECT_EQ(messageOf([&] { memory.malloc(10); }), "no memory for malloc");
    // The text names malloc because the store serves calloc through the allocator's malloc, not
    // its calloc.
    EXPECT_EQ(messageOf([&] { memory.calloc(3, 16); }), "no memory for malloc");
    EXPECT_EQ(messageOf([&] { memory.realloc(nullptr, 10); }), "no memory for realloc");
    EXPECT_EQ(memory.getNbBlocks(), 0u);
    EXPECT_EQ(memory.getCurrentUsage(), 0u);
}

TEST(MemoryAllocatorStdlib, NullResultsThrow) {
#if defined(TYKO_TEST_ASAN) || defined(TYKO_TEST_TSAN)
    GTEST_SKIP() << "the sanitizer's allocator aborts on impossible allocations instead of returning null";
#else
    MemoryAllocatorStdlib& heap = MemoryAllocatorStdlib::singleton();
    // Half the address range cannot be had, so the C library returns null. For calloc the product
    // of count and size also exceeds size_t, which must be refused rather than wrapped.
    EXPECT_EQ(messageOf([&] { heap.malloc(MaxSize / 2); }), "no memory for malloc");
    EXPECT_EQ(messageOf([&] { heap.calloc(MaxSize / 2, 4); }), "no memory for calloc");
    void* block = heap.malloc(4);
    EXPECT_EQ(messageOf([&] { heap.realloc(block, MaxSize / 2); }), "no memory for realloc");
    // A failed realloc leaves the old block allocated, so it still has to be freed.
    heap.free(block);
    heap.free(nullptr);
#endif
}

TEST(MemoryAllocatorStdlib, BlocksKeepTheirContentsAcrossTheLargeBlockSize) {
    MemoryAllocatorStdlib& heap = MemoryAllocatorStdlib::singleton();
    // The tests take the threshold from the allocator itself, so the sizes below stay on both
    // sides of it if it changes.
    constexpr std::size_t Large = MemoryAllocatorStdlib::LARGE_BLOCK;
    // Resizes within the heap, within mappings and from one to the other.
    const std::size_t sizes[] = {100, 1000, Large + 1, 3 * Large, Large - 1, 2 * Large, 10, Large, 0};
    auto* block = static_cast<unsigned char*>(heap.malloc(sizes[0]));
    std::size_t kept = sizes[0];
    for (std::size_t i = 0; i < kept; ++i) {
        // Multiplying by the odd number 7 gives 256 different byte values before the pattern
        // repeats, so bytes moved to a wrong offset show up.
        block[i] = static_cast<unsigned char>(i * 7);
    }
    for (const std::size_t size : sizes) {
        block = static_cast<unsigned char*>(heap.realloc(block, size));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
        // Only the shorter of the old and new lengths survives a resize. From 100 to 1000, bytes 0
        // to 99 are checked and 100 to 999 are filled, so the next round can check 1000 bytes.
        kept = std::min(kept, size);
        for (std::size_t i = 0; i < kept; ++i) {
            ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7)) << "byte " << i << " after resizing to " << size;
        }
        for (std::size_t i = kept; i < size; ++i) {
            block[i] = static_cast<unsigned char>(i * 7);
        }
        kept = size;
    }
    heap.free(block);
    // Three elements take 12 bytes, while Large / 4 + 1 elements of four bytes come to just over
    // the threshold, so zeroing is checked for a small and a large block.
    for (const std::size_t count : {std::size_t{3}, Large / 4 + 1}) {
        auto* zeroed = static_cast<std::uint32_t*>(heap.calloc(count, sizeof(std::uint32_t)));
        EXPECT_EQ(std::count(zeroed, zeroed + count, 0u), static_cast<std::ptrdiff_t>(count)) << count;
        heap.free(zeroed);
    }
}

TEST(MemoryAllocatorStdlib, FreedLargeBlocksLeaveTheProcess) {
    // Resident pages of the process, from /proc/self/statm.
    auto resident = [] {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t size = 0, pages = 0;
        // The first two fields are the total size and the resident part, both in pages, hence the
        // multiplication by the page size below.
        statm >> size >> pages;
        return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    };
    MemoryAllocatorStdlib& heap = MemoryAllocatorStdlib::singleton();
    constexpr std::size_t Size = 16 << 20;
    // Freed one after the other, as counting tables are: the C library,
    // left to itself, keeps the second one and those after in its heap.
    for (int round = 0; round < 3; ++round) {
        const std::uint64_t before = resident();
        void* block = heap.malloc(Size);
        // Fresh pages become resident only once written, so without this the growth check would
        // see almost nothing.
        std::memset(block, 1, Size);
        EXPECT_GE(resident(), before + Size / 2) << round;
        heap.free(block);
        // The margins of 8 MiB up and 2 MiB left over absorb unrelated changes in the process
        // while still telling a 16 MiB block kept from one returned.
        EXPECT_LE(resident(), before + Size / 8) << round;
    }
}

TEST_F(MemorySizeStoreTest, ConcurrentAllocationsBalance) {
    // Each round adds and removes the same amounts, so the totals return to zero only if no update
    // from another thread is lost.
    auto work = [this] {
        for (int i = 0; i < 2000; ++i) {
            void* b = memory.malloc(32);
            b = memory.realloc(b, 64);
            memory.free(b);
        }
    };
    std::thread t1(work), t2(work), t3(work);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(memory.getNbBlocks(), 0u);
    EXPECT_EQ(memory.getCurrentUsage(), 0u);
}

TEST(System, AccessorsReturnOneInstanceEach) {
    EXPECT_EQ(&System::memory(), &System::memory());
    EXPECT_EQ(&System::file(), &System::file());
    EXPECT_EQ(&System::thread(), &System::thread());
    EXPECT_EQ(&System::time(), &System::time());
    EXPECT_EQ(&System::info(), &System::info());
    EXPECT_EQ(System::time().getUnit(), 1000u);

    IMemory& memory = System::memory();
    // This store is shared by the whole process, so the count is compared with its value on entry
    // rather than with zero.
    const std::uint64_t blocks = memory.getNbBlocks();
    void* b = memory.calloc(4, 4);
    memory.memset(b, 7, 16);
    unsigned char copy[16] = {};
    EXPECT_EQ(memory.memcpy(copy, b, 16), copy);
    EXPECT_EQ(memory.memcmp(b, copy, 16), 0);
    EXPECT_EQ(copy[15], 7);
    EXPECT_EQ(memory.getNbBlocks(), blocks + 1);
    memory.free(b);
}
