// Pool<T>: hands out the cells of the chained hash table from large blocks and
// names each cell by a 32-bit index: the low 10 bits are the block number,
// the high 22 bits the position in the block. Block 0 is a null block, so
// index 0 means "no cell". Cells are only ever given back all at once.
#pragma once

#include "tyko/system/System.hpp"
#include "tyko/tools/math/LargeInt.hpp"

#include <cstdint>

namespace tyko::core::tools::misc::impl {

// One key of the chained hash table with its count and the index of the next
// cell of its chain (0 at the chain's end).
template <typename T>
struct HashCell {
    T key;
    std::uint32_t next;
    std::uint32_t count;
};

template <typename T>
class Pool {
public:
    using Cell = HashCell<T>;

    // What a 32-bit index can name: 1024 block numbers, 2^22 cells a block.
    static constexpr unsigned blockNumberBits = 10;
    static constexpr std::uint64_t maxCellsPerBlock = std::uint64_t{1} << (32 - blockNumberBits);
    static constexpr std::uint64_t maxBlockEntries = std::uint64_t{1} << blockNumberBits;

    Pool(std::uint64_t blockCapacity, std::uint64_t maxBlocks);
    ~Pool();

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // The index of a new cell, whose contents are undefined.
    std::uint32_t allocateCell() {
        if (nbCellsUsed_ < blockCapacity_) {
            return (nbCellsUsed_++ << blockNumberBits) | (nbBlocks_ - 1);
        }
        return allocateBlock();
    }

    Cell* getCell(std::uint32_t index) const {
        if (index == 0) {
            return nullptr;
        }
        return blocks_[index & (maxBlockEntries - 1)] + (index >> blockNumberBits);
    }

    // Hands out the next `count` cells of the order below at once, so that
    // several threads may then fill them; returns the position of the first.
    std::uint64_t allocateCells(std::uint64_t count);

    // Forgets every cell: keeps block 1, frees the others.
    void clear();

    // Cells handed out since construction or clear(). They are handed out in
    // order, block after block: cell n of that order has the index
    // indexOfCell(n).
    std::uint64_t getNbCellsUsed() const { return (nbBlocks_ - 2) * blockCapacity_ + nbCellsUsed_; }
    std::uint32_t indexOfCell(std::uint64_t n) const {
        return static_cast<std::uint32_t>((n % blockCapacity_) << blockNumberBits | (n / blockCapacity_ + 1));
    }

    // Cells the pool can hold at most (block 0 holds none).
    std::uint64_t getCapacity() const { return (maxBlocks_ - 1) * blockCapacity_; }
    // Blocks in use, the null block included.
    std::uint32_t getNbBlocks() const { return nbBlocks_; }

private:
    std::uint32_t allocateBlock();
    Cell* newBlock();

    system::IMemory& memory_;
    Cell** blocks_ = nullptr;
    std::uint32_t nbBlocks_ = 0;
    std::uint32_t nbCellsUsed_ = 0;
    std::uint64_t blockCapacity_;
    std::uint64_t maxBlocks_;
};

// Each k-mer width of the pool is compiled once, in Pool.cpp.
extern template class Pool<math::LargeInt<1>>;
extern template class Pool<math::LargeInt<2>>;
extern template class Pool<math::LargeInt<3>>;
extern template class Pool<math::LargeInt<4>>;

}  // namespace tyko::core::tools::misc::impl
