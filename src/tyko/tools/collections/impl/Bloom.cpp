// Tables of the Bloom filters' stored format, the parts of the filters that
// allocate, and the one instantiation of each k-mer width.
#include "tyko/tools/collections/impl/Bloom.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"
#include "tyko/system/impl/HugePages.hpp"

#include <algorithm>
#include <limits>

namespace tyko::core::tools::collections::impl {

// Builds the bit arrays of the filters and fills the cache-coherent one in bulk. The base
// constructor allocates and clears the array; the cache-coherent constructor first pads the
// requested size by one block, then derives the range of first positions and splits the array into
// regions with one lock each. A bulk insert either sends a few items through a prefetch ring one
// by one, or sorts each chunk by region and writes one region at a time under its lock. Threads
// share only the array and the region locks, and any thread that needs two locks takes the lower
// region first.
static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t), "bit arrays may pass 4 GiB; sizes must not be cut");

// HashFunctors copies these and multiplies each in place by the one three places on, so one entry
// reaches several seeds: entry 3 changes seed 3, seed 0 and, through the updated seed 0, seed 7.
const std::uint64_t BloomTables::rbase[10] = {
    0xAAAAAAAA55555555, 0x33333333CCCCCCCC, 0x6666666699999999, 0xB5B5B5B54B4B4B4B, 0xAA55AA5555335533,
    0x33CC33CCCC66CC66, 0x6699669999B599B5, 0xB54BB54B4BAA4BAA, 0xAA33AA3355CC55CC, 0x33663366CC99CC99,
};

// offset() XORs two entries picked by neighbouring bytes of the shifted word and keeps the bits
// under blockMask_. With 12 block bits, bytes 0 and 1 give 0x4B3 ^ 0x95F = 0xDEC, so the bit lies
// 3564 past the first one. Two equal bytes give offset 0, which is the first bit again.
const std::uint64_t BloomTables::random_values[256] = {
    0x538575F4081EF4B3, 0x2A1A2D81200DB95F, 0x74550FEF64E6D8C0, 0x1860DA0858251228,
    0x265C279C01A74823, 0x3C6519531E4B842A, 0x146CE1B5070ACB6B, 0x79399C6F7BC20E90,
    0x4B188FBB41CB1B68, 0x6CC63B214C5A9A40, 0x31368CB70ED8BB27, 0x4F3592242B740007,
    0x23AEE88A11D34FC3, 0x7BF9A27F206B660C, 0x2AA2471C41998ED6, 0x5F503DFD7E27BD11,
    0x49B88389096A6B7F, 0x1E3576703E0D9379, 0x6E51443F36965078, 0x1632A5A114AD6BDB,
    0x383D989B5297BEF4, 0x32F8F0054CAA7A51, 0x59A28A602C328C74, 0x486C88E124BB1A1B,
    0x6DFDA7DD3532C403, 0x7115B45B1F343494, 0x440B7F2A404B467F, 0x4AA8349C67BA67B5,
    0x521E964246A1D71B, 0x0825CDC17CC0DD5F, 0x083B65F167760BBF, 0x7AE89A7051F3E97B,
    0x70E0773E191E10E0, 0x10017CF45F31BB7D, 0x4FB4615926342295, 0x73DF275907F1F9F4,
    0x78CBE18926D8175E, 0x549C7445526E6BE9, 0x530AA3D31D08FD27, 0x7729860441084BB0,
    0x523BC12A683F3A5F, 0x603C804416474054, 0x288A80DE2AE4B4E0, 0x7E01A8097AA91721,
    0x71868BFC062775CB, 0x7769F48079C1F1ED, 0x6D9D818A72528EF0, 0x4BB5DB685E7DF8C8,
    0x0B709FD05BB7585C, 0x3DAFB4455B250129, 0x01EB7AF1318EDB9E, 0x6316FB1E7AB75C7B,
    0x5866F2FD37B36F63, 0x4D25C8642B7196D0, 0x54BC6C8A444F4E69, 0x6C79E28026F82DB4,
    0x2C8E88C84CB662C4, 0x3D3F6E09551909A7, 0x779B17A53B411612, 0x4FC220C86921A3A1,
    0x41688BDD472C1548, 0x62E3958E2F060D67, 0x397EA4382E9970F7, 0x0D84062F44EF4408,
    0x0A50C9534B33BA75, 0x201445320C3C4445, 0x7CC29613032B4050, 0x06F3A0C055298910,
    0x3ADEAFB354196924, 0x009B1FE00F9B1C3E, 0x1868B78D6D150260, 0x369349F244F74056,
    0x39CB652573D2B7FB, 0x1A1049FD31667CCA, 0x2F13CE0E69D26AC5, 0x1A88206B707C59EB,
    0x30FE800D7D6BB5F9, 0x1F8267536A7D2445, 0x2C0526F02D066D82, 0x2F6C684D3655F044,
    0x783A27F74F80AD7F, 0x4292348974FCBE0B, 0x52ABEDCF4985D549, 0x4A26471B0D8A9D83,
    0x1D9F3E6D4AC166FC, 0x1D25B9C13607F5FB, 0x37D6695C53B903B3, 0x7AFF365171A1CE81,
    0x478BBBAF150F804E, 0x23084B4B769F89BD, 0x7EE1EB133D906BB6, 0x671BE3A82FE06B20,
    0x3AFC21B0069E4AFB, 0x1A5D8F65670148A0, 0x33A4B87E49C9F7B2, 0x1D5738E42BDEE075,
    0x194AA5325FE96D6D, 0x20DB9E806BF69301, 0x296F42B66B01E59C, 0x79813084470E8124,
    0x35C34C9816A6EA45, 0x7D16771F6D99B5F4, 0x6A5FEDF97815AD70, 0x5F3B847631EBA9A8,
    0x0D252DBE0243CFC1, 0x288B33650C0718D1, 0x3FD43B780FA7170D, 0x3BE783F17AD05D28,
    0x1645620956451356, 0x61D1A5C849EA1A87, 0x200F0B087F28DEAD, 0x75C8FAFC3959B03A,
    0x5F124C1A16A4997D, 0x2550433C08818ED1, 0x01A67F191ED173C0, 0x4F900FF53769CBB1,
    0x35785E064CA68714, 0x250381A51FD84BFF, 0x44BC3484043F061B, 0x51C3F5A751E16242,
    0x0682D5DD7A4F290C, 0x5DE87B1346571155, 0x09F6401919CFFF04, 0x41276E7D203BA222,
    0x7015125A22F91445, 0x6A25BCA910241D62, 0x2221F2F25FEEB7A6, 0x497DCD9D01343F0D,
    0x769351236ECE10D9, 0x09B5CDDE7839D03C, 0x0D9F84995945DDD3, 0x2FA39BED4317E29F,
    0x25EC64E754A71D92, 0x62F02E9E6AA8996B, 0x58E623AE34B42445, 0x3C89FBAD5F68F98B,
    0x2F034D511A7276C0, 0x25C00AE038F98D6B, 0x344275C466E7795D, 0x59352F8D2457881E,
    0x09E08DA2435AEC37, 0x347BA5802C028095, 0x2349A3DD7DF9731D, 0x2D36BFA219DCF500,
    0x6CC783F636EC8D80, 0x1216C53C7A670890, 0x10326B5341BA6129, 0x3D7EEB2F361ED03A,
    0x16617EBB206F19CE, 0x20C769A56F47A269, 0x55233E135D516552, 0x4EB09BF404268B65,
    0x77C3DC127470A6D4, 0x3D2018D02C0651D6, 0x5B5820311655485D, 0x505DD9F46538ADD4,
    0x59B0349404D97F74, 0x113B2E697CF9D871, 0x02D2F2923E71EE0B, 0x16D6CD716F9A7688,
    0x755E7B8B28ED92AD, 0x6A017F180590E6DE, 0x6AA7F3D627806A48, 0x3BAFB71801097292,
    0x47EF84165C7720BD, 0x705114FB1D12C229, 0x39C8860F3F01B0F0, 0x21394D8E318C6221,
    0x337257C45E59665E, 0x5D92B3F70ECA77F6, 0x74AEAEBC2DF08DEB, 0x740325CA4E5EE350,
    0x32CA0D5F053E5433, 0x4B58BBC2359CFFF1, 0x43B0423E622F8933, 0x2537767A390EBDC9,
    0x0B1D1BE10F38F592, 0x3E9FA4A775C50FB7, 0x36B95FDA7A4F5BBF, 0x76CE82497EA8E3F0,
    0x56C67C7C671F9745, 0x1BBBA61A108F028B, 0x262148353CF4F3A8, 0x421B64AC59939FF9,
    0x1B4E5A071FAE18A3, 0x685E17EF0FFD08C3, 0x4D9EA68E5C613DB9, 0x5E5BEC130068B3ED,
    0x619F91EC29B4A7D5, 0x3605B3DF254FD42A, 0x0BE431095B3D2A59, 0x5E5E91F317014CEA,
    0x6A761FEB1CFE369A, 0x0CC65CA1212F7FC6, 0x174D92590394DEEB, 0x1FD863B66E140ED5,
    0x6AB476303B9409D0, 0x7EA3116010D5BE65, 0x7888FD7940BE760C, 0x6A695E5E13D75780,
    0x606C8EAF52C7764E, 0x23D460432E0B353D, 0x2F28B40702304C56, 0x2E73E92B10C845F4,
    0x2BE4F42C64799D0A, 0x36181A1E37C92535, 0x3FB6C7631476AC12, 0x4ECA721F2A2CE74E,
    0x3174E2AC5B90CEC0, 0x4B5C671448C27506, 0x5F25ADAB6B34CACB, 0x36D683DB49DA23DB,
    0x26C8D49B3579953C, 0x5AAFE2401F51D214, 0x76380B484519409F, 0x3329299456A499F8,
    0x17E0B6ED56FD89D7, 0x04AFCF3547096AF4, 0x592DD62E3323B860, 0x57D1B0E80512CA5A,
    0x179D556A0DE9CB07, 0x3CDBEF8F57541CCD, 0x226077190BA661AE, 0x0181041C53D559C5,
    0x6737306E4CDD6B30, 0x1C97CECB465CDE1A, 0x381235FB536E52A7, 0x103701F55EDB0A97,
    0x08E7E7E36AE6E436, 0x7E2CDCAB7F1FF32B, 0x300024D531560640, 0x55C48D2347E0DBC2,
    0x085390175A745C59, 0x0EEA46B661816645, 0x0D9814B966BBF79F, 0x6694309F25356A24,
    0x74A5C2A62370202E, 0x7C8986F1170639BF, 0x2F1681DC7E0A8B0D, 0x6ADB9384164DB24B,
    0x4AE7F63E07736250, 0x5CAA906502FA2C39, 0x5AE1B4F76CE1925A, 0x61D536D063C99CDA,
    0x57C876906002137C, 0x62E9900507C89B65, 0x115819BC38AE1D29, 0x4FA9772719ABA9D3,
    0x132279825E93BDDE, 0x7B2D101920BA8E3B, 0x454FB57D61C140B8, 0x45EFF85F39F57823,
    0x053160E742797F51, 0x50FBB1E23447E2C3, 0x40840A5E3BD74566, 0x4A95950E0B6C009C,
};

// nbBytes_ and the power-of-two test come from the parameter, not from size_, which may be lowered
// by one below. The byte count is size / 8 + 1 even for whole bytes: 1000 bits take 126 bytes and
// 1024 bits take 129. This count is part of the stored format.
template <typename T>
BloomContainer<T>::BloomContainer(std::uint64_t size, std::size_t nbHash, std::size_t maxNbHash)
    : nbHash_(0), size_(size), nbBytes_(size / 8 + 1), sizeIsPowerOfTwo_(size != 0 && (size & (size - 1)) == 0) {
    // A size of 0 leaves no bit to point at (and a division by 0).
    if (size == 0) {
        throw system::Exception("Bloom filter of 0 bits refused");
    }
    // Checked before the allocation, because the destructor does not run when this constructor
    // throws. The cache-coherent filter also relies on the limit: it writes an item's positions
    // into arrays of maxNbHash entries.
    if (nbHash > maxNbHash) {
        throw system::Exception("Bloom filter with %zu hash functions refused (at most %zu)", nbHash, maxNbHash);
    }
    nbHash_ = static_cast<std::int32_t>(nbHash);
    system::IMemory& memory = system::impl::System::memory();
    bitArray_ = static_cast<math::NativeInt8*>(memory.malloc(nbBytes_));
    // Every query lands on a random page of the array.
    system::impl::adviseHugePages(bitArray_, nbBytes_);
    // A new filter must start with every bit clear, since inserts only ever set bits.
    memory.memset(bitArray_, 0, nbBytes_);
    // position() then masks instead of dividing: for 1024 bits size_ becomes 1023, and h & 1023
    // equals h % 1024. From here on size_ is no longer the bit count for such sizes, so code that
    // needs the array's extent uses nbBytes_.
    if (sizeIsPowerOfTwo_) {
        size_ = size - 1;
    }
}

// The filter owns the array. getBitArray() hands out a reference to the pointer itself, and
// whatever it holds at this point is what gets freed.
template <typename T>
BloomContainer<T>::~BloomContainer() {
    system::impl::System::memory().free(bitArray_);
}

namespace {

// The container's size for a cache-coherent filter: the block is added so
// that the window of the last first position still lies in the array.
std::uint64_t paddedSize(std::uint64_t size, std::size_t blockBits) {
    // The container's own check cannot catch this case, because it sees the size with the block
    // already added.
    if (size == 0) {
        throw system::Exception("Bloom filter of 0 bits refused");
    }
    // Has to precede the shift below, which is undefined from 64 bits on. The limit does not
    // depend on the k-mer width; a width is named only because the constant belongs to a template.
    if (blockBits > BloomCacheCoherent<math::LargeInt<1>>::maxBlockBits) {
        throw system::Exception("Bloom filter block of 2^%zu bits refused (at most 2^%zu)", blockBits,
                                BloomCacheCoherent<math::LargeInt<1>>::maxBlockBits);
    }
    const std::uint64_t block = std::uint64_t{1} << blockBits;
    // Compares against the maximum minus the block, so that the test itself cannot wrap around as
    // size + block could.
    if (size > std::numeric_limits<std::uint64_t>::max() - block) {
        throw system::Exception("Bloom filter of %llu bits refused (too large)", static_cast<unsigned long long>(size));
    }
    return size + block;
}

// The bits of a region: at least 2^23 (1 MiB), 64 windows, and a 256th of
// the array, so that the threads rarely want the same region and a bulk
// insert's chunk holds many items of each.
std::size_t regionBitsFor(std::uint64_t nbBits, std::size_t blockBits) {
    // With blocks of 2^12 bits the start is 23. An array of 2^33 bits then goes through 1023 and
    // 511 as its last region index and stops at 255, giving 256 regions of 2^25 bits. The bound of
    // 63 keeps the shift below the width of the type.
    std::size_t bits = std::max<std::size_t>(23, blockBits + 6);
    while (bits < 63 && ((nbBits - 1) >> bits) >= 256) {
        ++bits;
    }
    return bits;
}

// The number of first positions of a cache-coherent filter of `size` bits
// whose container has `containerSize` as its size field.
std::uint64_t firstBitRangeOf(std::uint64_t containerSize, std::size_t blockBits, std::uint64_t size) {
    // For size 1000000 and 12 block bits the container holds 1004096, so the range is 1000000
    // again. For size 4096 the sum 8192 is a power of two, the field holds 8191 and the range is
    // 4095. Stored filters depend on this difference.
    const std::uint64_t range = containerSize - (std::uint64_t{1} << blockBits);
    // Only a 1-bit filter with 1-bit blocks gets here: no first position.
    if (range == 0) {
        // The base class is already built when this throws, so its destructor releases the array.
        throw system::Exception("Bloom filter of %llu bits refused (no room for a first bit)",
                                static_cast<unsigned long long>(size));
    }
    return range;
}

}  // namespace

// The initializers run in the order the members are declared: the base sets size_ and nbBytes_,
// and regionBits_ must precede nbRegions_, which must precede regionLocks_. Regions are counted
// over all bits of the allocated bytes, so every valid position has a lock.
template <typename T>
BloomCacheCoherent<T>::BloomCacheCoherent(std::uint64_t size, std::size_t nbHash, std::size_t blockBits)
    : Bloom<T>(paddedSize(size, blockBits), nbHash, maxNbHash),
      blockMask_((std::uint64_t{1} << blockBits) - 1),
      firstBitRange_(firstBitRangeOf(this->size_, blockBits, size)),
      regionBits_(regionBitsFor(this->nbBytes_ * 8, blockBits)),
      nbRegions_(static_cast<std::size_t>((this->nbBytes_ * 8 - 1) >> regionBits_) + 1),
      regionLocks_(new std::mutex[nbRegions_]) {}

template <typename T>
void BloomCacheCoherent<T>::insert(const T* items, std::size_t n) {
    // Enough items that a region's group keeps the ring busy, few enough
    // that the chunk's arrays stay in the cache.
    constexpr std::size_t chunkSize = std::size_t{1} << 15;
    // With 256 regions the grouped path starts at 4096 items. An empty call ends here too, as
    // there is at least one region, so each chunk below has at least one item.
    if (n < ringDepth * nbRegions_) {
        LockedFill fill{*this, items, {}};
        PrefetchRing<Probe, ringDepth> ring;
        for (std::size_t i = 0; i < n; ++i) {
            // The first position is left at 0 because LockedFill computes it itself when the item
            // enters.
            ring.push(Probe{i, 0}, fill);
        }
        // The last items are still in flight after the loop; without the drain their bits would
        // never be set.
        ring.drain(fill);
        return;
    }
    InsertChunk chunk;
    // One entry more than there are regions, so that starts[r + 1] is also the end of the last
    // region's group.
    chunk.starts.resize(nbRegions_ + 1);
    std::vector<std::uint32_t> next(nbRegions_);
    std::vector<std::size_t> pending;
    // The vectors are reused from chunk to chunk. 100000 items make three chunks of 32768 and one
    // of 1696.
    for (std::size_t from = 0; from < n; from += chunkSize) {
        const T* part = items + from;
        const std::size_t m = std::min(chunkSize, n - from);
        chunk.firsts.resize(m);
        chunk.order.resize(m);
        std::fill(chunk.starts.begin(), chunk.starts.end(), 0);
        // First pass of a counting sort: the count of region r goes to starts[r + 1], one place
        // late, so that the running sum turns it into the end of group r.
        for (std::size_t i = 0; i < m; ++i) {
            chunk.firsts[i] = firstPosition(part[i]);
            ++chunk.starts[regionOf(chunk.firsts[i]) + 1];
        }
        // Counts 2, 0 and 3 stand as starts 0, 2, 0, 3 and become 0, 2, 2, 5, with next 0, 2, 2.
        // starts[r] is final when next[r] copies it, because the previous turn completed it.
        for (std::size_t r = 0; r < nbRegions_; ++r) {
            chunk.starts[r + 1] += chunk.starts[r];
            next[r] = chunk.starts[r];
        }
        // Second pass: next[r] is the free place of group r and moves on with each item. Indices
        // are relative to the chunk, so they fit in 32 bits.
        for (std::size_t i = 0; i < m; ++i) {
            chunk.order[next[regionOf(chunk.firsts[i])]++] = static_cast<std::uint32_t>(i);
        }

        // The regions in turn from that of the chunk's first item (so that
        // the threads start apart); one whose lock is held is left for the
        // next round, and a round that took no lock waits for one.
        pending.clear();
        const std::size_t origin = regionOf(chunk.firsts[0]);
        // Visits each region once, wrapping around past the last, and skips the empty ones so that
        // no lock is taken for nothing.
        for (std::size_t k = 0; k < nbRegions_; ++k) {
            const std::size_t r = (origin + k) % nbRegions_;
            if (chunk.starts[r + 1] > chunk.starts[r]) {
                pending.push_back(r);
            }
        }
        while (!pending.empty()) {
            std::size_t left = 0;
            for (const std::size_t r : pending) {
                if (regionLocks_[r].try_lock()) {
                    // Takes over the lock that try_lock() already holds, so it is released even if
                    // insertRegion() throws.
                    std::lock_guard<std::mutex> lock(regionLocks_[r], std::adopt_lock);
                    insertRegion(part, chunk, r);
                } else {
                    // Compacts the list while it is being read: left never passes the place of r,
                    // so no unread entry is overwritten. If only 5 of 4, 5, 6 is busy, the list
                    // ends as 5 alone.
                    pending[left++] = r;
                }
            }
            // Blocking here avoids spinning over busy regions. The thread holds no region lock
            // while it waits, and every round removes at least one region, so the loop ends.
            if (left == pending.size()) {
                std::lock_guard<std::mutex> lock(regionLocks_[pending[0]]);
                insertRegion(part, chunk, pending[0]);
                pending.erase(pending.begin());
            } else {
                pending.resize(left);
            }
        }
    }
}

template <typename T>
void BloomCacheCoherent<T>::insertRegion(const T* items, InsertChunk& chunk, std::size_t region) {
    // The list still holds the indices of the region handled before.
    chunk.crossing.clear();
    Fill fill{*this, items, region, chunk.crossing, {}};
    PrefetchRing<Probe, ringDepth> ring;
    for (std::uint32_t k = chunk.starts[region]; k < chunk.starts[region + 1]; ++k) {
        const std::uint32_t i = chunk.order[k];
        ring.push(Probe{i, chunk.firsts[i]}, fill);
    }
    // Must come before the test of crossing, since Fill adds an item to that list only when the
    // item finishes.
    ring.drain(fill);
    // Region + 1 exists whenever this is reached: the window of the highest first position ends
    // inside the array, so no item of the last region crosses. A region spans at least 64 windows,
    // so a window never reaches a third one.
    if (!chunk.crossing.empty()) {
        // Locks are taken in increasing region order only, so no two
        // threads wait for each other.
        std::lock_guard<std::mutex> lock(regionLocks_[region + 1]);
        std::uint64_t positions[maxNbHash];
        for (const std::uint32_t i : chunk.crossing) {
            // Computed anew because later items have reused the ring's places. No hint is given,
            // as the lines were already requested when the item entered the ring.
            itemPositions<Hint::none>(items[i], chunk.firsts[i], positions);
            setBits(positions);
        }
    }
}

// These match the extern declarations in the header, which keep other sources from compiling the
// same widths. The constructors' bodies are only here, so a further width needs a line for each of
// the four classes or it will not link.
template class BloomContainer<math::LargeInt<1>>;
template class BloomContainer<math::LargeInt<2>>;
template class BloomContainer<math::LargeInt<3>>;
template class BloomContainer<math::LargeInt<4>>;
template class Bloom<math::LargeInt<1>>;
template class Bloom<math::LargeInt<2>>;
template class Bloom<math::LargeInt<3>>;
template class Bloom<math::LargeInt<4>>;
template class BloomSynchronized<math::LargeInt<1>>;
template class BloomSynchronized<math::LargeInt<2>>;
template class BloomSynchronized<math::LargeInt<3>>;
template class BloomSynchronized<math::LargeInt<4>>;
template class BloomCacheCoherent<math::LargeInt<1>>;
template class BloomCacheCoherent<math::LargeInt<2>>;
template class BloomCacheCoherent<math::LargeInt<3>>;
template class BloomCacheCoherent<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
