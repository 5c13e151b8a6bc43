// The Bloom filters over k-mer values: Bloom<T> (plain stores, one writer),
// BloomSynchronized<T> (atomic OR, many writers) and BloomCacheCoherent<T>
// (one full hash per item, every further bit within the 4096-bit window that
// starts at the first one, so a query touches few cache lines; many writers,
// each region of the array written under its lock). Each is a
// Bag<T> to be filled and a Container<T> to be queried;
// BloomFactory::createBloom<T> chooses the kind.
//
// A graph file stores the bytes of a filter's bit array and the loader copies
// them into a new filter of the same kind, size and hash count. The seeds,
// the hash, the position rules, the bit order within a byte and the array
// size are therefore a stored format and must never change.
#pragma once

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/collections/Bag.hpp"
#include "tyko/tools/collections/Container.hpp"
#include "tyko/tools/collections/impl/PrefetchRing.hpp"
#include "tyko/tools/math/Divider.hpp"
#include "tyko/tools/math/LargeInt.hpp"
#include "tyko/tools/math/NativeInt8.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tyko::core::tools::collections::impl {

// Constant tables of the stored format (values in Bloom.cpp).
struct BloomTables {
    static const std::uint64_t rbase[10];
    static const std::uint64_t random_values[256];
    static constexpr std::uint8_t bit_mask[8] = {1, 2, 4, 8, 16, 32, 64, 128};
};

// The ten seeds of the hash functions; function i of an item is
// hash1(item, seed[i]).
template <typename T>
class HashFunctors {
public:
    static constexpr std::size_t nbSeeds = 10;

    HashFunctors() { generate_hash_seed(); }

    std::uint64_t operator()(const T& item, std::size_t i) const { return hash1(item, seed_[i]); }
    std::uint64_t getSeed(std::size_t i) const { return seed_[i]; }

private:
    // In place, so seeds 7 to 9 are multiplied by the already updated 0 to 2.
    void generate_hash_seed() {
        for (std::size_t i = 0; i < nbSeeds; ++i) {
            seed_[i] = BloomTables::rbase[i];
        }
        for (std::size_t i = 0; i < nbSeeds; ++i) {
            seed_[i] = seed_[i] * seed_[(i + 3) % nbSeeds];
        }
    }

    std::uint64_t seed_[nbSeeds];
};

// The bit array shared by the three kinds, with the membership test of the
// plain and synchronized ones. Bit p is bit p % 8 (from the least significant)
// of byte p / 8.
template <typename T>
class BloomContainer : public Container<T>, public system::SmartPointer {
public:
    ~BloomContainer() override;

    BloomContainer(const BloomContainer&) = delete;
    BloomContainer& operator=(const BloomContainer&) = delete;

    bool contains(const T& item) override {
        for (std::int32_t i = 0; i < nbHash_; ++i) {
            if (!isSet(position(item, i))) {
                return false;
            }
        }
        return true;
    }

    // found[i] = contains(items[i]) for the n items; a filter may overlap
    // the memory accesses of several items.
    virtual void containsMany(const T* items, std::size_t n, bool* found) {
        for (std::size_t i = 0; i < n; ++i) {
            found[i] = contains(items[i]);
        }
    }

    // How a filter is stored and reloaded: the bytes go into a byte
    // collection, and its bulk read (getItems) fills the array in place
    // through the reference, never with more than getBitArraySize() bytes.
    math::NativeInt8*& getBitArray() { return bitArray_; }
    std::uint64_t getBitArraySize() const { return nbBytes_; }

protected:
    // Refuses a size of 0 and more than `maxNbHash` functions.
    BloomContainer(std::uint64_t size, std::size_t nbHash, std::size_t maxNbHash);

    std::uint64_t position(const T& item, std::int32_t i) const {
        const std::uint64_t h = hashFunctors_(item, static_cast<std::size_t>(i));
        return sizeIsPowerOfTwo_ ? (h & size_) : (h % size_);
    }

    bool isSet(std::uint64_t p) const { return (bitArray_[p >> 3].value & BloomTables::bit_mask[p & 7]) != 0; }

    void setPlain(std::uint64_t p) { bitArray_[p >> 3].value |= BloomTables::bit_mask[p & 7]; }

    void setAtomic(std::uint64_t p) {
        __atomic_fetch_or(&bitArray_[p >> 3].value, BloomTables::bit_mask[p & 7], __ATOMIC_SEQ_CST);
    }

    HashFunctors<T> hashFunctors_;
    std::int32_t nbHash_;
    math::NativeInt8* bitArray_ = nullptr;
    // The size in bits, or the size minus 1 (a mask) when it is a power of two.
    std::uint64_t size_;
    std::uint64_t nbBytes_;
    bool sizeIsPowerOfTwo_;
};

// Plain stores: one writer at a time.
template <typename T>
class Bloom : public BloomContainer<T>, public Bag<T> {
public:
    Bloom(std::uint64_t size, std::size_t nbHash) : Bloom(size, nbHash, HashFunctors<T>::nbSeeds) {}

    using Bag<T>::insert;
    void insert(const T& item) override {
        for (std::int32_t i = 0; i < this->nbHash_; ++i) {
            this->setPlain(this->position(item, i));
        }
    }

    void flush() override {}

protected:
    Bloom(std::uint64_t size, std::size_t nbHash, std::size_t maxNbHash)
        : BloomContainer<T>(size, nbHash, maxNbHash) {}
};

// The positions of Bloom<T>, each bit set by an atomic OR on its byte, so any
// number of threads may insert at once.
template <typename T>
class BloomSynchronized : public Bloom<T> {
public:
    BloomSynchronized(std::uint64_t size, std::size_t nbHash) : Bloom<T>(size, nbHash) {}

    using Bloom<T>::insert;
    void insert(const T& item) override {
        for (std::int32_t i = 0; i < this->nbHash_; ++i) {
            this->setAtomic(this->position(item, i));
        }
    }
};

// The first bit of an item anywhere in the array, its other bits in the
// 2^blockBits bits from there, drawn from the item's lowest word by two table
// look-ups each. The array holds size + 2^blockBits bits so that the window
// of the last possible first bit still fits.
//
// Inserts set bits with plain stores, under the lock of the region of the
// array that holds them: a locked OR per bit would cost far more than the
// cache miss it waits for. An item's bits lie in the region of its first bit
// and, for an item near the region's end, in the next one.
template <typename T>
class BloomCacheCoherent : public Bloom<T> {
public:
    // A query gathers an item's positions before testing them.
    static constexpr std::size_t maxNbHash = 20;
    static constexpr std::size_t maxBlockBits = 30;

    BloomCacheCoherent(std::uint64_t size, std::size_t nbHash, std::size_t blockBits = 12);

    using Bloom<T>::insert;
    void insert(const T& item) override {
        std::uint64_t positions[maxNbHash];
        itemPositions<Hint::none>(item, firstPosition(item), positions);
        insertLocked(positions);
    }

    bool contains(const T& item) override {
        std::uint64_t positions[maxNbHash];
        itemPositions<Hint::read>(item, firstPosition(item), positions);
        // An item alone waits for memory: stopping at the first clear bit
        // spares the wait for the other lines.
        if (!this->isSet(positions[0])) {
            return false;
        }
        for (std::int32_t i = 1; i < this->nbHash_; ++i) {
            if (!this->isSet(positions[i])) {
                return false;
            }
        }
        return true;
    }

    // Many items in flight at once, so that their cache misses overlap: the
    // lines of all of an item's bits are fetched when it enters, and it is
    // tested once they are there. (Fetching the first two bits only, and the
    // rest once those two are set, waits on memory twice and is slower; so
    // is fetching the first bit's line alone and the others only for the
    // items whose bits in it are set: fewer lines, but more work per item.)
    void containsMany(const T* items, std::size_t n, bool* found) override {
        Query query(*this, items, found);
        PrefetchRing<Probe, ringDepth> ring;
        for (std::size_t i = 0; i < n; ++i) {
            ring.push(Probe{i, 0}, query);
        }
        ring.drain(query);
    }

    // The same bits as one insert() per item. The items are taken a chunk at
    // a time and grouped by the region of their first bit; each region's
    // group is then inserted under its lock with the lines of many items in
    // flight, a busy region left for later. Too few items to fill a ring per
    // region are inserted in turn instead, each under its own regions' locks.
    void insert(const T* items, std::size_t n) override;

private:
    // Whether the positions' lines are hinted as they are computed, and for
    // reading or for writing.
    enum class Hint { none, read, write };

    // The nbHash_ positions of an item whose first position is `first` (that
    // one even with no hash function), each line hinted as soon as its
    // position is known: the first one's before the others are computed.
    // Queries and inserts compute them once, when their lines are hinted,
    // and keep them until the bits are tested or set.
    template <Hint hint>
    void itemPositions(const T& item, std::uint64_t first, std::uint64_t* positions) const {
        positions[0] = first;
        hintLine<hint>(first);
        const std::uint64_t word = item.getWord(0);
        for (std::int32_t i = 1; i < this->nbHash_; ++i) {
            positions[i] = first + offset(word, i);
            hintLine<hint>(positions[i]);
        }
    }

    template <Hint hint>
    void hintLine(std::uint64_t p) const {
        if constexpr (hint != Hint::none) {
            prefetchLine<hint == Hint::write>(&this->bitArray_[p >> 3]);
        }
    }

    // Whether the bits at an item's positions are all set: the first one
    // even with no hash function, as insert() sets it. For items whose lines
    // have arrived, testing every bit costs less than stopping at the first
    // clear one: that exit is taken at random (about half of the bits are
    // set) and mispredicted.
    bool allSet(const std::uint64_t* positions) const {
        unsigned all = isSetBit(positions[0]);
        for (std::int32_t i = 1; i < this->nbHash_; ++i) {
            all &= isSetBit(positions[i]);
        }
        return (all & 1) != 0;
    }

    // Bit p in the lowest bit, with garbage above it.
    unsigned isSetBit(std::uint64_t p) const { return static_cast<unsigned>(this->bitArray_[p >> 3].value) >> (p & 7); }

    std::uint64_t firstPosition(const T& item) const {
        return firstBitRange_.remainder(hash1(item, this->hashFunctors_.getSeed(0)));
    }

    static constexpr std::size_t ringDepth = 16;

    // The item items[index] of a bulk call, and its first position.
    struct Probe {
        std::size_t index;
        std::uint64_t first;
    };

    // The positions of the items in a ring: slots finish in the order they
    // entered, so the count of items entered and of items finished, modulo
    // the depth, tell their places apart.
    struct InFlight {
        // Each place is written when its item enters.
        InFlight() {}

        std::uint64_t positions[ringDepth][maxNbHash];
        std::size_t entered = 0;
        std::size_t finished = 0;

        std::uint64_t* entering() { return positions[entered++ % ringDepth]; }
        const std::uint64_t* finishing() { return positions[finished++ % ringDepth]; }
    };

    // The stages of the bulk query in its ring. An item's positions are
    // computed once, when its lines are hinted, and kept until it is tested.
    struct Query {
        Query(const BloomCacheCoherent& b, const T* i, bool* f) : bloom(b), items(i), found(f) {}

        const BloomCacheCoherent& bloom;
        const T* items;
        bool* found;
        InFlight inFlight;

        void start(const Probe& probe) {
            const T& item = items[probe.index];
            bloom.template itemPositions<Hint::read>(item, bloom.firstPosition(item), inFlight.entering());
        }
        void advance(const Probe&) const {}
        void finish(const Probe& probe) { found[probe.index] = bloom.allSet(inFlight.finishing()); }
    };

    // Sets the bits at an item's positions (positions[0] its first one)
    // under the locks of their regions.
    void insertLocked(const std::uint64_t* positions) {
        const std::size_t region = regionOf(positions[0]);
        std::lock_guard<std::mutex> lock(regionLocks_[region]);
        if (crosses(positions[0], region)) {
            std::lock_guard<std::mutex> next(regionLocks_[region + 1]);
            setBits(positions);
        } else {
            setBits(positions);
        }
    }

    // Sets the bits at an item's positions; the caller holds the locks of
    // their regions.
    void setBits(const std::uint64_t* positions) {
        this->setPlain(positions[0]);
        for (std::int32_t i = 1; i < this->nbHash_; ++i) {
            this->setPlain(positions[i]);
        }
    }

    // A chunk of a bulk insert: the first positions of its items, their
    // indices grouped by region (region r's from order[starts[r]] to
    // order[starts[r + 1]]), and those of a region's group whose window
    // reaches into the next region.
    struct InsertChunk {
        std::vector<std::uint64_t> firsts;
        std::vector<std::uint32_t> order;
        std::vector<std::uint32_t> starts;
        std::vector<std::uint32_t> crossing;
    };

    // Inserts the chunk's group of `region`, whose lock the caller holds.
    void insertRegion(const T* items, InsertChunk& chunk, std::size_t region);

    // The stages of the item-by-item inserts in their ring.
    struct LockedFill {
        BloomCacheCoherent& bloom;
        const T* items;
        InFlight inFlight;

        void start(const Probe& probe) {
            const T& item = items[probe.index];
            bloom.template itemPositions<Hint::write>(item, bloom.firstPosition(item), inFlight.entering());
        }
        void advance(const Probe&) const {}
        void finish(const Probe&) { bloom.insertLocked(inFlight.finishing()); }
    };

    // The stages of a region's inserts in their ring: the lines to be written
    // are fetched first; an item whose bits reach into the next region waits
    // for that region's lock, after the others.
    struct Fill {
        BloomCacheCoherent& bloom;
        const T* items;
        std::size_t region;
        std::vector<std::uint32_t>& crossing;
        InFlight inFlight;

        void start(const Probe& probe) {
            bloom.template itemPositions<Hint::write>(items[probe.index], probe.first, inFlight.entering());
        }
        void advance(const Probe&) const {}
        void finish(const Probe& probe) {
            const std::uint64_t* positions = inFlight.finishing();
            if (bloom.crosses(probe.first, region)) {
                crossing.push_back(static_cast<std::uint32_t>(probe.index));
            } else {
                bloom.setBits(positions);
            }
        }
    };

    std::size_t regionOf(std::uint64_t p) const { return static_cast<std::size_t>(p >> regionBits_); }
    // Whether the window of a first position reaches past its region.
    bool crosses(std::uint64_t first, std::size_t region) const { return regionOf(first + blockMask_) != region; }

    std::uint64_t offset(std::uint64_t word, std::int32_t i) const {
        const std::uint64_t x = word >> i;
        const std::uint64_t r = BloomTables::random_values[x & 255] ^ BloomTables::random_values[(x >> 8) & 255];
        return r & blockMask_;
    }

    std::uint64_t blockMask_;
    // Number of possible first positions: the container's size field minus
    // the block, so S - 1 rather than S when S + block is a power of two.
    // Every query and insert takes a remainder by it: multiplications cost
    // far less than a division.
    math::Divider firstBitRange_;
    // The array in regions of 2^regionBits_ bits, each many windows long,
    // with a lock each.
    std::size_t regionBits_;
    std::size_t nbRegions_;
    std::unique_ptr<std::mutex[]> regionLocks_;
};

class BloomFactory {
public:
    // Any value other than BLOOM_CACHE_COHERENT gives a synchronized filter.
    enum Kind { BLOOM_SYNCHRONIZED = 0, BLOOM_CACHE_COHERENT = 1 };

    // A new filter with a reference count of 0; cache-coherent blocks are of
    // 2^12 bits.
    template <typename T>
    static Bloom<T>* createBloom(Kind kind, std::uint64_t size, std::size_t nbHash) {
        if (kind == BLOOM_CACHE_COHERENT) {
            return new BloomCacheCoherent<T>(size, nbHash, 12);
        }
        return new BloomSynchronized<T>(size, nbHash);
    }
};

// Each k-mer width of the filters is compiled once, in Bloom.cpp.
extern template class BloomContainer<math::LargeInt<1>>;
extern template class BloomContainer<math::LargeInt<2>>;
extern template class BloomContainer<math::LargeInt<3>>;
extern template class BloomContainer<math::LargeInt<4>>;
extern template class Bloom<math::LargeInt<1>>;
extern template class Bloom<math::LargeInt<2>>;
extern template class Bloom<math::LargeInt<3>>;
extern template class Bloom<math::LargeInt<4>>;
extern template class BloomSynchronized<math::LargeInt<1>>;
extern template class BloomSynchronized<math::LargeInt<2>>;
extern template class BloomSynchronized<math::LargeInt<3>>;
extern template class BloomSynchronized<math::LargeInt<4>>;
extern template class BloomCacheCoherent<math::LargeInt<1>>;
extern template class BloomCacheCoherent<math::LargeInt<2>>;
extern template class BloomCacheCoherent<math::LargeInt<3>>;
extern template class BloomCacheCoherent<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
