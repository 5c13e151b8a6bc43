// BlockReader<T>: hands out the items of an iterable, in order, as blocks
// that any number of threads ask for at once. Each caller gets the next
// consecutive range of items; an iterable that reads at any position
// (Iterable::canReadItems, a stored dataset) is read by the callers
// themselves, each its own range, and any other through one iterator under
// the reader's lock.
//
//     BlockReader<Count> reader(solid, progress);
//     // on every thread:
//     std::vector<Count> block(BlockReader<Count>::BLOCK);
//     while (std::uint64_t n = reader.read(block.data(), block.size())) { ... }
//
// setLimit() stops the hand-out after a given number of items, so that a
// table takes one slice of the items at a time; raising it goes on from
// there. A progress listener hears init() when the reader is made, inc(n)
// for each block and finish() when the reader goes.
#pragma once

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/collections/Iterable.hpp"
#include "tyko/tools/designpattern/IteratorListener.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

namespace tyko::core::tools::collections::impl {

template <typename T>
class BlockReader {
public:
    // Items a caller takes at a time: a read of this size costs far more
    // than the lock around it.
    static constexpr std::uint64_t BLOCK = 1 << 15;

    // Reads the items `iterable` holds now; `progress` may be null.
    BlockReader(Iterable<T>& iterable, dp::IteratorListener* progress = nullptr)
        : iterable_(iterable), ranged_(iterable.canReadItems()), progress_(progress) {
        if (ranged_) {
            total_ = static_cast<std::uint64_t>(std::max<std::int64_t>(iterable.getNbItems(), 0));
        } else {
            iterator_ = iterable.iterator();
            iterator_->use();
            iterator_->first();
            if (iterator_->isDone()) {
                total_ = 0;
            }
        }
        if (progress_ != nullptr) {
            progress_->use();
            progress_->init();
        }
    }

    ~BlockReader() {
        if (iterator_ != nullptr) {
            iterator_->forget();
        }
        if (progress_ != nullptr) {
            progress_->finish();
            progress_->forget();
        }
    }

    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Up to `count` next items into `buffer`; returns how many, 0 once every
    // item (or the limit) is reached. With `first`, the position of the
    // block's first item among all the items goes there. Any thread, any
    // number at once.
    std::uint64_t read(T* buffer, std::uint64_t count, std::uint64_t* first = nullptr) {
        std::uint64_t start = 0;
        std::uint64_t n = 0;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const std::uint64_t end = std::min(limit_, total_);
            n = nbRead_ < end ? std::min(count, end - nbRead_) : 0;
            if (!ranged_) {
                n = copyFromIterator(buffer, n);
            }
            start = nbRead_;
            nbRead_ += n;
            if (n > 0 && progress_ != nullptr) {
                progress_->inc(n);
            }
        }
        if (first != nullptr) {
            *first = start;
        }
        // A short read of a dataset that shrank would leave the buffer's
        // tail unset: the caller is told the true count.
        return ranged_ && n > 0 ? iterable_.readItems(buffer, start, n) : n;
    }

    // Hand out no item past the first `items` until the limit is raised;
    // while no read() runs.
    void setLimit(std::uint64_t items) { limit_ = items; }

    std::uint64_t getNbRead() const { return nbRead_; }

    // Whether every item has been handed out; while no read() runs.
    bool isDone() const { return nbRead_ >= total_; }

private:
    // Copies up to n items from the iterator; the end of the iterator sets
    // the total.
    std::uint64_t copyFromIterator(T* buffer, std::uint64_t n) {
        std::uint64_t i = 0;
        for (; i < n && !iterator_->isDone(); ++i) {
            buffer[i] = iterator_->item();
            iterator_->next();
        }
        if (iterator_->isDone()) {
            total_ = nbRead_ + i;
        }
        return i;
    }

    Iterable<T>& iterable_;
    const bool ranged_;
    dp::IteratorListener* progress_;
    dp::Iterator<T>* iterator_ = nullptr;
    std::mutex lock_;
    std::uint64_t nbRead_ = 0;
    std::uint64_t limit_ = std::numeric_limits<std::uint64_t>::max();
    // Unknown (the maximum) for an iterator until it ends.
    std::uint64_t total_ = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace tyko::core::tools::collections::impl
