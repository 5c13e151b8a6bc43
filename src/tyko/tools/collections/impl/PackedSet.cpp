// The sizing, allocation, emptying and insertion of the packed set.
#include "tyko/tools/collections/impl/PackedSet.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/HugePages.hpp"
#include "tyko/tools/collections/impl/PrefetchRing.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tyko::core::tools::collections::impl {

namespace {

// A bucket's header is read and changed atomically while inserts run: other
// threads set its lock bit at any time. The rest of a bucket is only read and
// written by the thread that holds it.
std::uint32_t* headerOf(unsigned char* bucket) {
    return reinterpret_cast<std::uint32_t*>(bucket);
}

void lockBucket(unsigned char* bucket) {
    std::uint32_t* head = headerOf(bucket);
    while (__atomic_fetch_or(head, std::uint32_t{1}, __ATOMIC_ACQUIRE) & 1) {
        while (__atomic_load_n(head, __ATOMIC_RELAXED) & 1) {
            __builtin_ia32_pause();
        }
    }
}

void unlockBucket(unsigned char* bucket) {
    __atomic_fetch_and(headerOf(bucket), ~std::uint32_t{1}, __ATOMIC_RELEASE);
}

}  // namespace

std::size_t PackedSet::highBytesOf(std::uint64_t nbBuckets) {
    const unsigned bits = remainderBitsOf(nbBuckets) + 1;
    return bits <= 40 ? 1 : bits <= 48 ? 2 : 4;
}

std::uint64_t PackedSet::entriesPerBucket(std::uint64_t nbSlots) {
    return (SLOT_BYTES - HEADER_BYTES) / (4 + highBytesOf(bucketsOf(nbSlots)));
}

std::uint64_t PackedSet::maxItemsIn(std::uint64_t nbSlots) {
    // Five sixths of the entries of the widest buckets, three quarters of
    // narrower ones (their keys find both buckets full sooner).
    const std::uint64_t perBucket = entriesPerBucket(nbSlots);
    const std::uint64_t entries = bucketsOf(nbSlots) * perBucket;
    return perBucket >= 12 ? entries / 6 * 5 + entries % 6 * 5 / 6 : entries / 4 * 3 + entries % 4 * 3 / 4;
}

std::uint64_t PackedSet::slotsFor(std::uint64_t nbItems) {
    // The entries per bucket only grow with fewer buckets: those of the
    // most buckets give a lower bound, those of about that many the count.
    const std::uint64_t most = 2 * nbItems / 7 + 2;
    const std::uint64_t about = 2 * nbItems / entriesPerBucket(most) + 2;
    return 2 * nbItems / entriesPerBucket(about) + 2;
}

std::uint64_t PackedSet::stashSlotsOf(std::uint64_t nbSlots) {
    return std::max<std::uint64_t>(64, bucketsOf(nbSlots) * entriesPerBucket(nbSlots) / 256);
}

PackedSet::PackedSet(std::uint64_t nbSlots)
    : nbBuckets_(bucketsOf(nbSlots)),
      remainderBits_(remainderBitsOf(nbBuckets_)),
      remainderMask_((std::uint64_t{1} << remainderBits_) - 1),
      highBytes_(highBytesOf(nbBuckets_)),
      entriesPerBucket_(entriesPerBucket(nbBuckets_)),
      highsAt_(HEADER_BYTES + 4 * entriesPerBucket_),
      homeFirst_(entriesPerBucket_ * 3 / 4),
      maxNbItems_(maxItemsIn(nbBuckets_)),
      stash_(stashSlotsOf(nbBuckets_)),
      memory_(system::impl::System::memory()) {
    // One line more, for the buckets to start on a line.
    const std::uint64_t bytes = nbBuckets_ * SLOT_BYTES;
    block_ = memory_.malloc(bytes + SLOT_BYTES);
    const auto address = reinterpret_cast<std::uintptr_t>(block_);
    bytes_ = reinterpret_cast<unsigned char*>((address + SLOT_BYTES - 1) / SLOT_BYTES * SLOT_BYTES);
    // Every look-up lands on a random page of the buckets.
    system::impl::adviseHugePages(bytes_, bytes);
}

PackedSet::~PackedSet() {
    memory_.free(block_);
}

void PackedSet::clear(std::uint64_t share, std::uint64_t nbShares) {
    const std::uint64_t first = nbBuckets_ * share / nbShares;
    const std::uint64_t last = nbBuckets_ * (share + 1) / nbShares;
    std::memset(line(first), 0, (last - first) * SLOT_BYTES);
    stash_.clear(share, nbShares);
    if (share == 0) {
        nbItems_.store(0, std::memory_order_relaxed);
    }
}

void PackedSet::insert(const Key* keys, std::uint64_t n) {
    // The home line of a key some keys ahead is fetched while this one is
    // put in: the buckets are written at random.
    struct Stages {
        PackedSet& set;
        std::uint64_t added;

        void start(const Key& key) const { prefetchLine<true>(set.line(set.homeOf(set.slotOf(key)))); }
        // The home line has come: the other bucket's, when the key may go
        // there.
        void advance(const Key& key) const {
            const std::uint64_t place = set.slotOf(key);
            const std::uint32_t head = __atomic_load_n(headerOf(set.line(set.homeOf(place))), __ATOMIC_RELAXED);
            if ((head & (MOVED | STASHED)) != 0 || ((head >> COUNT_SHIFT) & COUNT_MASK) >= set.homeFirst_) {
                prefetchLine<true>(set.line(set.otherOf(place)));
            }
        }
        void finish(const Key& key) { added += set.insertOne(key) ? 1 : 0; }
    } stages{*this, 0};
    PrefetchRing<Key, 16> ring;
    for (std::uint64_t i = 0; i < n; ++i) {
        ring.push(keys[i], stages);
    }
    ring.drain(stages);
    nbItems_.fetch_add(stages.added, std::memory_order_relaxed);
}

bool PackedSet::insertOne(const Key& key) {
    const std::uint64_t value = key.getWord(0);
    if (value > VALUE_MASK) {
        throw system::Exception("PackedSet: the key %llx is no k-mer value of k < 32",
                                static_cast<unsigned long long>(value));
    }
    const std::uint64_t place = slotOf(key);
    const std::uint64_t remainder = place & remainderMask_;
    const std::uint64_t inOther = remainder | OTHER << remainderBits_;
    const std::uint64_t homeBucket = homeOf(place);
    unsigned char* home = line(homeBucket);
    // A copy of a held bucket.
    struct Copy {
        unsigned char bytes[SLOT_BYTES];
        explicit Copy(unsigned char* from) {
            const std::uint32_t head = __atomic_load_n(headerOf(from), __ATOMIC_RELAXED);
            std::memcpy(bytes, &head, sizeof(head));
            std::memcpy(bytes + HEADER_BYTES, from + HEADER_BYTES, SLOT_BYTES - HEADER_BYTES);
        }
        std::uint32_t head() const { return header(bytes); }
        std::uint64_t count() const { return (head() >> COUNT_SHIFT) & COUNT_MASK; }
    };
    // Writes `entry` after the `count` entries of a held bucket.
    const auto append = [this](unsigned char* bucket, std::uint64_t count, std::uint64_t entry) {
        const auto low = static_cast<std::uint32_t>(entry);
        std::memcpy(bucket + HEADER_BYTES + 4 * count, &low, sizeof(low));
        const auto highBits = static_cast<std::uint32_t>(entry >> 32);
        unsigned char* at = bucket + highsAt_ + count * highBytes_;
        if (highBytes_ == 1) {
            *at = static_cast<unsigned char>(highBits);
        } else if (highBytes_ == 2) {
            const auto half = static_cast<std::uint16_t>(highBits);
            std::memcpy(at, &half, sizeof(half));
        } else {
            std::memcpy(at, &highBits, sizeof(highBits));
        }
        __atomic_fetch_add(headerOf(bucket), std::uint32_t{1} << COUNT_SHIFT, __ATOMIC_RELAXED);
    };

    // Most keys are settled in their home alone.
    lockBucket(home);
    {
        const Copy held(home);
        if (find(held.bytes, remainder)) {
            unlockBucket(home);
            return false;
        }
        if ((held.head() & (MOVED | STASHED)) == 0 && held.count() < homeFirst_) {
            append(home, held.count(), remainder);
            unlockBucket(home);
            return true;
        }
    }
    // Otherwise both buckets, taken in the order of their index.
    unlockBucket(home);
    const std::uint64_t otherBucket = otherOf(place);
    unsigned char* other = line(otherBucket);
    lockBucket(homeBucket < otherBucket ? home : other);
    lockBucket(homeBucket < otherBucket ? other : home);
    const Copy heldHome(home);
    const Copy heldOther(other);
    bool added = true;
    if (find(heldHome.bytes, remainder) || find(heldOther.bytes, inOther)) {
        added = false;
    } else if (heldHome.count() < homeFirst_ ||
               (heldHome.count() <= heldOther.count() && heldHome.count() < entriesPerBucket_)) {
        append(home, heldHome.count(), remainder);
    } else if (heldOther.count() < entriesPerBucket_) {
        append(other, heldOther.count(), inOther);
        __atomic_fetch_or(headerOf(home), MOVED, __ATOMIC_RELAXED);
    } else {
        // Both full: the stash, under its own lock (a rare way).
        __atomic_fetch_or(headerOf(home), STASHED, __ATOMIC_RELAXED);
        const std::lock_guard<std::mutex> guard(stashLock_);
        if (stash_.contains(key)) {
            added = false;
        } else if (stash_.getNbItems() < stash_.getMaxNbItems()) {
            stash_.insert(&key, 1);
        } else {
            unlockBucket(other);
            unlockBucket(home);
            throw system::Exception("PackedSet: no room left for a key among %llu buckets of %llu entries",
                                    static_cast<unsigned long long>(nbBuckets_),
                                    static_cast<unsigned long long>(entriesPerBucket_));
        }
    }
    unlockBucket(other);
    unlockBucket(home);
    return added;
}

}  // namespace tyko::core::tools::collections::impl
