// PrefetchRing<Slot, depth>: the prefetch-ahead pattern of the look-ups into
// tables far larger than the caches (Bloom filters, hash tables, sorted
// sets). One look-up waits for memory once or twice; many look-ups in flight
// at once wait for it together. Each look-up is a slot that passes three
// stages of a Stages object, called with the slot:
//
//     stages.start(slot)    when it enters: hint the first memory access;
//     stages.advance(slot)  depth / 2 slots later: that access has arrived,
//                           hint the ones it leads to;
//     stages.finish(slot)   depth slots later: answer from cached memory.
//
//     PrefetchRing<Probe, 16> ring;
//     for (...) ring.push(Probe{...}, stages);
//     ring.drain(stages);  // the slots still in flight
//
// Slots finish in the order they entered. A ring is one thread's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tyko::core::tools::collections::impl {

// Hints the cache line of `address`, to be read or (`forWrite`) written.
// GCC may drop a __builtin_prefetch from a loop that does nothing else (as
// one that hints the lines of an item's bits), so on x86 the instruction is
// written out.
template <bool forWrite = false>
inline void prefetchLine(const void* address) {
#if defined(__x86_64__)
    if constexpr (forWrite) {
        asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
    } else {
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
    }
#else
    __builtin_prefetch(address, forWrite ? 1 : 0);
#endif
}

template <typename Slot, std::size_t depth>
class PrefetchRing {
    static_assert(depth >= 2 && (depth & (depth - 1)) == 0, "the depth is a power of two, at least 2");

public:
    static constexpr std::size_t lag = depth / 2;

    template <class Stages>
    void push(const Slot& slot, Stages& stages) {
        Slot& entering = ring_[n_ & mask];
        if (n_ >= depth) {
            stages.finish(entering);
        }
        entering = slot;
        stages.start(entering);
        if (n_ >= lag) {
            stages.advance(ring_[(n_ - lag) & mask]);
        }
        ++n_;
    }

    // Finishes every slot in flight (advancing those not advanced yet); the
    // ring is then empty.
    template <class Stages>
    void drain(Stages& stages) {
        const std::uint64_t oldest = n_ > depth ? n_ - depth : 0;
        const std::uint64_t unadvanced = n_ > lag ? n_ - lag : 0;
        for (std::uint64_t i = unadvanced > oldest ? unadvanced : oldest; i < n_; ++i) {
            stages.advance(ring_[i & mask]);
        }
        for (std::uint64_t i = oldest; i < n_; ++i) {
            stages.finish(ring_[i & mask]);
        }
        n_ = 0;
    }

private:
    static constexpr std::uint64_t mask = depth - 1;

    Slot ring_[depth];
    std::uint64_t n_ = 0;
};

}  // namespace tyko::core::tools::collections::impl
