// Block management of the cell pool, compiled once per k-mer width.
#include "tyko/tools/collections/impl/Pool.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/HugePages.hpp"

#include <algorithm>

namespace tyko::core::tools::misc::impl {

// The chained hash table's item limit and memory budget rely on these sizes.
static_assert(sizeof(HashCell<math::LargeInt<1>>) == 16 && sizeof(HashCell<math::LargeInt<2>>) == 32 &&
                  sizeof(HashCell<math::LargeInt<3>>) == 32 && sizeof(HashCell<math::LargeInt<4>>) == 40,
              "cell sizes of the chained hash table");

template <typename T>
Pool<T>::Pool(std::uint64_t blockCapacity, std::uint64_t maxBlocks)
    : memory_(system::impl::System::memory()), blockCapacity_(blockCapacity), maxBlocks_(maxBlocks) {
    // At least two block entries are needed, since entry 0 stays null and block 1 is allocated
    // right away.
    if (blockCapacity == 0 || blockCapacity > maxCellsPerBlock || maxBlocks < 2 || maxBlocks > maxBlockEntries) {
        throw system::Exception("Pool of %llu blocks of %llu cells refused: a cell index cannot name them",
                                static_cast<unsigned long long>(maxBlocks),
                                static_cast<unsigned long long>(blockCapacity));
    }
    blocks_ = static_cast<Cell**>(memory_.malloc(maxBlocks * sizeof(Cell*)));
    // Zeroing leaves entry 0 null, the block that index 0 refers to.
    memory_.memset(blocks_, 0, maxBlocks * sizeof(Cell*));
    try {
        blocks_[1] = newBlock();
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the table is released
        // here.
        memory_.free(blocks_);
        throw;
    }
    nbBlocks_ = 2;
}

template <typename T>
Pool<T>::~Pool() {
    for (std::uint32_t i = 1; i < nbBlocks_; ++i) {
        memory_.free(blocks_[i]);
    }
    memory_.free(blocks_);
}

// Indexes handed out earlier become void: the next cell is again position 0 of block 1, index 1.
template <typename T>
void Pool<T>::clear() {
    for (std::uint32_t i = 2; i < nbBlocks_; ++i) {
        memory_.free(blocks_[i]);
        blocks_[i] = nullptr;
    }
    nbBlocks_ = 2;
    nbCellsUsed_ = 0;
}

// Advances the same counters as allocateCell(), block by block. With blocks of 4 cells, 3 of them
// used, a count of 6 takes 1 cell from block 1, 4 from block 2 and 1 from block 3, and returns 3.
template <typename T>
std::uint64_t Pool<T>::allocateCells(std::uint64_t count) {
    const std::uint64_t first = getNbCellsUsed();
    // Checked before any counter moves, and by subtraction, so that a huge count cannot overflow a
    // sum.
    if (count > getCapacity() - first) {
        throw system::Exception("Internal memory allocator is full!");
    }
    std::uint64_t left = count;
    while (left > 0) {
        if (nbCellsUsed_ == blockCapacity_) {
            allocateBlock();
            // The new block's cell 0 is already handed out by this call, hence one cell less to
            // take.
            --left;
            continue;
        }
        const std::uint64_t taken = std::min<std::uint64_t>(left, blockCapacity_ - nbCellsUsed_);
        nbCellsUsed_ += static_cast<std::uint32_t>(taken);
        left -= taken;
    }
    return first;
}

// Opens the next block and hands out its cell 0, whose index is the block number alone because the
// position bits are 0.
template <typename T>
std::uint32_t Pool<T>::allocateBlock() {
    if (nbBlocks_ == maxBlocks_) {
        throw system::Exception("Internal memory allocator is full!");
    }
    // Stored before the counters change: if newBlock() throws, the pool still describes only the
    // blocks it has.
    blocks_[nbBlocks_] = newBlock();
    nbCellsUsed_ = 1;
    return nbBlocks_++;
}

template <typename T>
typename Pool<T>::Cell* Pool<T>::newBlock() {
    auto* block = static_cast<Cell*>(memory_.malloc(blockCapacity_ * sizeof(Cell)));
    // Chains run through random cells of a block.
    system::impl::adviseHugePages(block, blockCapacity_ * sizeof(Cell));
    return block;
}

template class Pool<math::LargeInt<1>>;
template class Pool<math::LargeInt<2>>;
template class Pool<math::LargeInt<3>>;
template class Pool<math::LargeInt<4>>;

}  // namespace tyko::core::tools::misc::impl
