/*
 * Checks a byte buffer in its two roles: owner of its memory, and window that reads part of
 * another buffer without copying. A window takes a reference on the block it looks into, so the
 * block lives until the last window and the last explicit holder are gone. The helper block fills
 * itself with its own indices and counts its destructions, so a byte's value tells where a window
 * starts and the counter tells when memory goes away. Blocks made with new are held by use() and
 * given up by forget(), except where a window is meant to be the sole holder.
 */
#include "tyko/tools/misc/Data.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace tyko::core::tools::misc;
using tyko::core::system::Exception;

namespace {

// A block buffer that reports its destruction.
struct Block : Data {
    // Byte i holds the value i, so a window at offset 4 must read 4 first. The sizes used here
    // stay at or below 100, which keeps the values positive even where char is signed.
    Block(std::int32_t size, Encoding_e encoding, int* destroyed) : Data(size, encoding), destroyed_(destroyed) {
        for (std::int32_t i = 0; i < size; ++i) {
            getBuffer()[i] = static_cast<char>(i);
        }
    }
    ~Block() override { ++*destroyed_; }
    // Points at a counter of the test, which must outlive the block because the destructor writes
    // through it.
    int* destroyed_;
};

}  // namespace

TEST(Data, EmptyAndOwned) {
    Data empty;
    EXPECT_EQ(empty.getBuffer(), nullptr);
    EXPECT_EQ(empty.size(), 0);
    EXPECT_FALSE(empty.isOwner());
    EXPECT_EQ(empty.getReference(), nullptr);
    EXPECT_EQ(empty.getEncoding(), Data::ENCODING_ASCII);

    Vector<char> bytes;
    bytes.resize(8);
    ASSERT_NE(bytes.getBuffer(), nullptr);
    EXPECT_EQ(bytes.size(), 8);
    EXPECT_TRUE(bytes.isOwner());
    std::memcpy(bytes.getBuffer(), "ACGTACGT", 8);
    // Growing must carry the 8 old bytes over. The content of the 12 added bytes is left open.
    bytes.resize(20);
    EXPECT_EQ(std::memcmp(bytes.getBuffer(), "ACGTACGT", 8), 0);
    // Size zero means no buffer at all: the pointer goes back to null, as in a default-built
    // object.
    bytes.resize(0);
    EXPECT_EQ(bytes.getBuffer(), nullptr);
    EXPECT_EQ(bytes.size(), 0);

    const Data binary(12, Data::ENCODING_BINARY);
    EXPECT_EQ(binary.size(), 12);
    EXPECT_EQ(binary.getEncoding(), Data::ENCODING_BINARY);
}

TEST(Data, WindowHoldsItsBlock) {
    int destroyed = 0;
    auto* block = new Block(100, Data::ENCODING_BINARY, &destroyed);
    // A new block starts with no references. This one belongs to the test, so the count is 2 while
    // the window lives and 1 afterwards.
    block->use();
    {
        Data window;
        window.shareFrom(*block, 10, 37);
        EXPECT_EQ(window.size(), 37);
        EXPECT_FALSE(window.isOwner());
        // The offset is applied to the block's own address: nothing is copied.
        EXPECT_EQ(window.getBuffer(), block->getBuffer() + 10);
        EXPECT_EQ(window.getEncoding(), Data::ENCODING_BINARY);
        EXPECT_EQ(block->getRefCount(), 2);
    }
    EXPECT_EQ(block->getRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    block->forget();
    EXPECT_EQ(destroyed, 1);
}

TEST(Data, RepointedWindowReleasesTheFirstBlock) {
    int destroyed = 0;
    auto* first = new Block(16, Data::ENCODING_ASCII, &destroyed);
    auto* second = new Block(16, Data::ENCODING_INTEGER, &destroyed);
    // The test holds the second block but not the first, whose one reference is therefore the
    // window's.
    second->use();
    Data window;
    window.shareFrom(*first, 0, 4);
    EXPECT_EQ(first->getRefCount(), 1);
    window.shareFrom(*second, 2, 4);  // the window was first's last holder
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(window.getEncoding(), Data::ENCODING_INTEGER);
    // Offset 2 in a block whose bytes are their own indices.
    EXPECT_EQ(window.getBuffer()[0], 2);
    second->forget();
    // The second block dies with the window at the end of the test. The counter is declared before
    // the window, so it still exists at that point.
    EXPECT_EQ(destroyed, 1);  // still held by the window
}

TEST(Data, WindowOverAnOwnedBufferFreesIt) {
    int destroyed = 0;
    auto* block = new Block(8, Data::ENCODING_ASCII, &destroyed);
    block->use();
    // Whether these 64 bytes are released shows up under a leak checker; the expectations below
    // cover the window alone.
    Data data(64);  // leaked by a window that forgets its own buffer
    data.shareFrom(*block, 1, 3);
    EXPECT_FALSE(data.isOwner());
    EXPECT_EQ(data.getBuffer()[0], 1);
    block->forget();
    EXPECT_EQ(destroyed, 0);
}

TEST(Data, ResizingAWindowCopiesItAndLeavesTheBlockAlone) {
    int destroyed = 0;
    auto* block = new Block(10, Data::ENCODING_ASCII, &destroyed);
    block->use();
    // Kept to prove later that the block's buffer was neither moved nor replaced.
    char* const blockBuffer = block->getBuffer();
    Data window;
    window.shareFrom(*block, 4, 3);
    // A window cannot grow in place over foreign memory, so it gets a buffer of its own: bytes 4,
    // 5 and 6 are copied, two more are added, and the reference on the block is dropped.
    window.resize(5);
    EXPECT_TRUE(window.isOwner());
    EXPECT_EQ(window.getReference(), nullptr);
    EXPECT_NE(window.getBuffer(), blockBuffer + 4);
    EXPECT_EQ(window.size(), 5);
    EXPECT_EQ(std::memcmp(window.getBuffer(), "\x04\x05\x06", 3), 0);
    // Writing through the detached buffer must leave byte 4 of the block as it was.
    window.getBuffer()[0] = 'x';
    EXPECT_EQ(block->getBuffer(), blockBuffer);
    EXPECT_EQ(blockBuffer[4], 4);
    EXPECT_EQ(block->getRefCount(), 1);
    block->forget();
    EXPECT_EQ(destroyed, 1);
}

TEST(Data, CopiesOwnTheirBytes) {
    Data original(4, Data::ENCODING_INTEGER);
    std::memcpy(original.getBuffer(), "\x00\x01\x02\x03", 4);
    Data copy(original);
    EXPECT_TRUE(copy.isOwner());
    EXPECT_NE(copy.getBuffer(), original.getBuffer());
    EXPECT_EQ(copy.getEncoding(), Data::ENCODING_INTEGER);
    EXPECT_EQ(std::memcmp(copy.getBuffer(), original.getBuffer(), 4), 0);

    // Starts smaller than the source, so the assignment has to replace the buffer rather than copy
    // 4 bytes into 2.
    Data assigned(2);
    assigned = original;
    assigned.getBuffer()[0] = 3;
    EXPECT_EQ(original.getBuffer()[0], 0);
    // Self-assignment must be noticed: freeing the old buffer before copying would destroy the
    // source as well.
    const Data& itself = assigned;
    assigned = itself;
    EXPECT_EQ(assigned.size(), 4);
}

TEST(Data, CopyOfAPackedWindowReadsOnlyItsBytes) {
    int destroyed = 0;
    auto* block = new Block(10, Data::ENCODING_BINARY, &destroyed);
    block->use();
    {
        // 20 nucleotides in the last 5 bytes: reading 20 bytes would overrun.
        Data window;
        // The offset counts bytes, but the size of a binary buffer counts nucleotides, packed four
        // to a byte: 20 of them fill bytes 5 to 9, exactly up to the block's end.
        window.shareFrom(*block, 5, 20);
        const Data copy(window);
        EXPECT_EQ(copy.size(), 20);
        EXPECT_EQ(copy.getEncoding(), Data::ENCODING_BINARY);
        EXPECT_EQ(std::memcmp(copy.getBuffer(), block->getBuffer() + 5, 5), 0);
        EXPECT_EQ(copy.getReference(), nullptr);
    }
    block->forget();
    EXPECT_EQ(destroyed, 1);
}

TEST(Data, RefusesBadSizesAndSelfWindows) {
    Data data;
    EXPECT_THROW(data.resize(-1), Exception);
    EXPECT_THROW(Data(-5), Exception);
    Data block(10);
    EXPECT_THROW(data.shareFrom(block, 0, -1), Exception);
    EXPECT_THROW(data.shareFrom(block, -1, 2), Exception);
    EXPECT_THROW(block.shareFrom(block, 0, 2), Exception);
    // A refused call leaves both objects as they were: no buffer here, and the block still owns
    // its 10 bytes.
    EXPECT_EQ(data.getBuffer(), nullptr);
    EXPECT_EQ(block.size(), 10);
    EXPECT_TRUE(block.isOwner());
}

// A buffer that windows look into keeps it: re-pointing, resizing or
// assigning it would free memory the windows read (and re-pointing it into
// its own window would form a cycle that nothing frees). Under AddressSanitizer
// a missed case shows as a use-after-free or a leak.
TEST(Data, BufferWithWindowsCannotBeReplaced) {
    int destroyed = 0;
    auto* block = new Block(16, Data::ENCODING_ASCII, &destroyed);
    block->use();
    auto* other = new Block(16, Data::ENCODING_ASCII, &destroyed);
    other->use();
    // Three ways to replace the block's buffer, kept as named closures so that each one is tried
    // against the same live windows.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"re-pointed", [&] { block->shareFrom(*other, 0, 4); }},
        {"resized", [&] { block->resize(4096); }},
        {"assigned", [&] { *block = *other; }},
    };
    {
        auto* window = new Data();
        window->use();
        window->shareFrom(*block, 4, 8);
        Data inner;
        // Offset 2 inside a window that starts at 4 reads byte 6 of the block. This window counts
        // on the one it was taken from, not on the block, whose window count stays 1.
        inner.shareFrom(*window, 2, 2);
        EXPECT_EQ(block->getWindowCount(), 1);
        for (const auto& change : changes) {
            SCOPED_TRACE(change.first);
            EXPECT_THROW(change.second(), Exception);
            // Reading through both windows after each refusal proves that the memory was left in
            // place, not merely that something was thrown.
            EXPECT_EQ(window->getBuffer()[0], 4);
            EXPECT_EQ(inner.getBuffer()[0], 6);
        }
        // The window into the window holds it likewise.
        EXPECT_THROW(window->shareFrom(*other, 0, 4), Exception);
        EXPECT_THROW(window->resize(2), Exception);
        // A block made a window into its own window: refused, no cycle.
        EXPECT_THROW(block->shareFrom(*window, 0, 4), Exception);
        EXPECT_EQ(block->getReference(), nullptr);
        EXPECT_EQ(inner.getBuffer()[1], 7);
        // Moving the inner window away releases the middle one. The forget() below then drops its
        // last reference, which in turn frees the block from its only window.
        inner.shareFrom(*other, 0, 1);
        EXPECT_EQ(other->getWindowCount(), 1);
        window->forget();
    }
    // Once its windows are gone the block is free to change.
    EXPECT_EQ(block->getWindowCount(), 0);
    block->resize(32);
    block->shareFrom(*other, 0, 4);
    EXPECT_EQ(block->getBuffer()[3], 3);
    // The block has become a window into the other one and keeps it alive past this call.
    // Releasing the block then destroys both, hence the count of 2.
    other->forget();
    block->forget();
    EXPECT_EQ(destroyed, 2);
}
