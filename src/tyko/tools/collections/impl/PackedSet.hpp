// PackedSet: a set of k-mer values of k < 32 (values below 2^62) in cache-line
// buckets that store only part of each value, for the critical-false-positive
// step's subtraction when a FlatSet of the budget cannot hold every solid
// k-mer: at most 6.4 bytes a key from 512 MB on (10.7 in a FlatSet), 8.5 from
// 2 MB on, 12.2 below. It has the FlatSet's interface and use: filled on every
// core at once, then asked on every core while nothing inserts, look-ups kept
// in flight with slotOf(), prefetchRun(), advanceRun() and containsFrom().
//
//     PackedSet set(PackedSet::slotsIn(1000));
//     // on each of n threads i: set.clear(i, n); then set.insert(keys, count);
//     const std::uint64_t place = set.slotOf(key);
//     set.prefetchRun(place);  // ... other look-ups ...
//     set.advanceRun(place);   // ... other look-ups ...
//     set.containsFrom(place, key);
//
// A value is first mixed by a bijection of [0, 2^62); the high part of the
// mixed value picks its home bucket (multiply-high by the number of
// buckets), and two mixed values of one bucket differ by less than 2^r, r =
// 62 - floor(log2(buckets)), so their low r bits (the remainder) tell them
// apart. The remainder also picks the value's other bucket, never its home.
// A bucket is one 64-byte line of entries, each a remainder and a bit that
// tells whether the entry's home is this bucket or the one whose other
// bucket this is: a 32-bit header (a lock bit, two marks, the count of
// entries), then the entries' low 32 bits, compared four at a time, then
// their high bits, in 1, 2 or 4 bytes each (12, 10 or 7 entries; 12 from
// 2^23 buckets, 512 MB, on). A
// value goes to its home while the home has few entries, otherwise to the
// less full of its two buckets (which marks the home): most values lie in
// their home, every bucket stays below its room until the set is nearly
// full, and a look-up reads its home line and, only when the home is
// marked, its other bucket's. The rare value that finds both full goes to a
// small FlatSet, the stash, and marks its home.
//
// Inserts on several threads lock buckets by a bit of their first word: an
// insert holds its home bucket from its look-up of the key to its entry, so a
// key is never added twice, and takes two buckets in the order of their
// index, which cannot deadlock.
//
// A set holds at most getMaxNbItems() keys (five sixths of its entries, three
// quarters when its buckets hold fewer than 12);
// past that inserts go on until the stash is full. Keys of 2^62 or more are
// refused. No removal of single keys, no iteration, no resize.
#pragma once

#include "tyko/system/System.hpp"
#include "tyko/tools/collections/impl/FlatSet.hpp"
#include "tyko/tools/collections/impl/PrefetchRing.hpp"
#include "tyko/tools/math/LargeInt.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tyko::core::tools::collections::impl {

class PackedSet {
public:
    using Key = math::LargeInt<1>;
    // A slot of this set is a bucket: one cache line.
    static constexpr std::uint64_t SLOT_BYTES = 64;

    // Buckets that `megabytes` of memory hold.
    static std::uint64_t slotsIn(std::uint64_t megabytes) { return megabytes * 1024 * 1024 / SLOT_BYTES; }
    // Keys that a set of `nbSlots` buckets takes.
    static std::uint64_t maxItemsIn(std::uint64_t nbSlots);
    // Buckets of a set whose keys fill about half of its entries.
    static std::uint64_t slotsFor(std::uint64_t nbItems);
    // Entries of a bucket in a set of `nbSlots` buckets.
    static std::uint64_t entriesPerBucket(std::uint64_t nbSlots);

    // A set of `nbSlots` buckets (at least 2), not yet emptied: clear()
    // every share of it first.
    explicit PackedSet(std::uint64_t nbSlots);
    ~PackedSet();

    PackedSet(const PackedSet&) = delete;
    PackedSet& operator=(const PackedSet&) = delete;

    // Empties share `share` of `nbShares` equal shares of the buckets; the
    // set is empty once every share is done. Shares may be emptied on
    // several threads at once, while nothing else uses the set.
    void clear(std::uint64_t share, std::uint64_t nbShares);

    // Adds keys[0 .. n); a key already held is not added twice. Any number
    // of threads may insert at once, while nothing asks. Throws on a key of
    // 2^62 or more, and when a key finds both its buckets and the stash
    // full.
    void insert(const Key* keys, std::uint64_t n);

    // Reads only: any number of threads may ask while nothing inserts.
    bool contains(const Key& key) const {
        const std::uint64_t place = slotOf(key);
        return containsFrom(place, key);
    }

    // The place of `key`: its mixed value, which gives its home bucket and
    // its remainder (a key of 2^62 or more, never held, gets the place of
    // another value).
    std::uint64_t slotOf(const Key& key) const { return mix(key.getWord(0) & VALUE_MASK); }
    // The home bucket of a key's place, and the other one.
    std::uint64_t homeOf(std::uint64_t place) const {
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(place << 2) * nbBuckets_) >> 64);
    }
    std::uint64_t otherOf(std::uint64_t place) const {
        const std::uint64_t remainder = place & remainderMask_;
        const std::uint64_t other =
            homeOf(place) + 1 +
            static_cast<std::uint64_t>(
                (static_cast<unsigned __int128>(remainder << (64 - remainderBits_)) * (nbBuckets_ - 1)) >> 64);
        return other >= nbBuckets_ ? other - nbBuckets_ : other;
    }
    // Hints the home line of a look-up from `place` to come.
    void prefetchRun(std::uint64_t place) const { prefetchLine(line(homeOf(place))); }
    // Once the home line has come: hints the other bucket's line when the
    // home is marked.
    void advanceRun(std::uint64_t place) const {
        if ((header(line(homeOf(place))) & MOVED) != 0) {
            prefetchLine(line(otherOf(place)));
        }
    }
    // Whether `key`, whose place is `place`, is held.
    bool containsFrom(std::uint64_t place, const Key& key) const {
        const std::uint64_t remainder = place & remainderMask_;
        const unsigned char* home = line(homeOf(place));
        if (find(home, remainder)) {
            return key.getWord(0) <= VALUE_MASK;
        }
        const std::uint32_t head = header(home);
        if ((head & MOVED) != 0 && find(line(otherOf(place)), remainder | OTHER << remainderBits_)) {
            return key.getWord(0) <= VALUE_MASK;
        }
        return (head & STASHED) != 0 && stash_.contains(key);
    }

    std::uint64_t getNbItems() const { return nbItems_.load(std::memory_order_relaxed); }
    std::uint64_t getMaxNbItems() const { return maxNbItems_; }
    std::uint64_t getNbSlots() const { return nbBuckets_; }
    // Bytes of the buckets and of the stash.
    std::uint64_t getBytes() const { return nbBuckets_ * SLOT_BYTES + stash_.getBytes(); }

private:
    static constexpr std::uint64_t VALUE_MASK = (std::uint64_t{1} << 62) - 1;
    // The header, a bucket's first 32 bits: the lock, the marks of values
    // of this home in their other bucket and in the stash, and the count of
    // entries.
    static constexpr std::uint32_t LOCK = 1;
    static constexpr std::uint32_t MOVED = 2;
    static constexpr std::uint32_t STASHED = 4;
    static constexpr unsigned COUNT_SHIFT = 3;
    static constexpr std::uint32_t COUNT_MASK = 15;
    static constexpr std::size_t HEADER_BYTES = 4;
    // The bit of an entry above its remainder: its home is the bucket
    // whose other bucket holds it.
    static constexpr std::uint64_t OTHER = 1;

    static std::uint64_t bucketsOf(std::uint64_t nbSlots) { return nbSlots > 2 ? nbSlots : 2; }
    static unsigned remainderBitsOf(std::uint64_t nbBuckets) {
        return 62 - (63 - static_cast<unsigned>(__builtin_clzll(nbBuckets)));
    }
    // Bytes of an entry's high bits.
    static std::size_t highBytesOf(std::uint64_t nbBuckets);
    // Slots of the stash: about one for 256 entries.
    static std::uint64_t stashSlotsOf(std::uint64_t nbSlots);

    // A bijection of [0, 2^62): odd multipliers and right xorshifts.
    static std::uint64_t mix(std::uint64_t x) {
        x ^= x >> 31;
        x = (x * 0x7fb5d329728ea185ull) & VALUE_MASK;
        x ^= x >> 27;
        x = (x * 0x81dadef4bc2dd44dull) & VALUE_MASK;
        return x ^ (x >> 33);
    }
    const unsigned char* line(std::uint64_t bucket) const { return bytes_ + bucket * SLOT_BYTES; }
    unsigned char* line(std::uint64_t bucket) { return bytes_ + bucket * SLOT_BYTES; }
    static std::uint32_t header(const unsigned char* bucket) {
        std::uint32_t head;
        std::memcpy(&head, bucket, sizeof(head));
        return head;
    }
    // The high bits of entry i of a bucket.
    std::uint32_t high(const unsigned char* bucket, std::uint64_t i) const {
        const unsigned char* at = bucket + highsAt_ + i * highBytes_;
        std::uint32_t value = 0;
        if (highBytes_ == 1) {
            value = *at;
        } else if (highBytes_ == 2) {
            std::uint16_t half;
            std::memcpy(&half, at, sizeof(half));
            value = half;
        } else {
            std::memcpy(&value, at, sizeof(value));
        }
        return value;
    }
    // Whether a bucket holds the entry `wanted`: its low 32 bits are
    // compared with those of every entry at once, then its high bits with
    // those of the entries that match.
    bool find(const unsigned char* bucket, std::uint64_t wanted) const {
        const std::uint64_t count = (header(bucket) >> COUNT_SHIFT) & COUNT_MASK;
        const auto low = static_cast<std::uint32_t>(wanted);
        std::uint32_t matches = 0;
#if defined(__SSE2__)
        const __m128i key = _mm_set1_epi32(static_cast<int>(low));
        for (unsigned group = 0; group < 3; ++group) {
            const __m128i lows = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bucket + HEADER_BYTES + 16 * group));
            matches |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lows, key))))
                       << (4 * group);
        }
#else
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t entryLow;
            std::memcpy(&entryLow, bucket + HEADER_BYTES + 4 * i, sizeof(entryLow));
            matches |= static_cast<std::uint32_t>(entryLow == low) << i;
        }
#endif
        matches &= (std::uint32_t{1} << count) - 1;
        const auto wantedHigh = static_cast<std::uint32_t>(wanted >> 32);
        for (; matches != 0; matches &= matches - 1) {
            if (high(bucket, static_cast<std::uint64_t>(__builtin_ctz(matches))) == wantedHigh) {
                return true;
            }
        }
        return false;
    }

    // Puts `key` in; true when it was not there yet.
    bool insertOne(const Key& key);

    // The allocated block, and the buckets within it on a line boundary.
    void* block_ = nullptr;
    unsigned char* bytes_ = nullptr;
    std::uint64_t nbBuckets_;
    unsigned remainderBits_;
    std::uint64_t remainderMask_;
    std::uint64_t highBytes_;
    std::uint64_t entriesPerBucket_;
    // Where a bucket's high bits start.
    std::uint64_t highsAt_;
    // Entries of a home below which a key goes there: three quarters of
    // its room.
    std::uint64_t homeFirst_;
    std::uint64_t maxNbItems_;
    std::atomic<std::uint64_t> nbItems_{0};
    FlatSet<Key> stash_;
    std::mutex stashLock_;
    system::IMemory& memory_;
};

}  // namespace tyko::core::tools::collections::impl
