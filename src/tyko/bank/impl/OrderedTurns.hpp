// Turns taken in the order of their numbers, by any number of threads: the
// conversion's threads take numbered pieces of the input, work on them at
// once, and each then does its ordered part (cutting a block after the one
// before it, storing a batch after the one before it) in the turn of its
// number.
//
//     OrderedTurns turns;
//     turns.take(number, [&] { ... });   // after the turns of 0 .. number - 1
//
// Every number from 0 must take its turn, or the later ones wait forever.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tyko::core::bank::impl {

class OrderedTurns {
public:
    // Waits until the turns of every smaller number have ended, runs `part`
    // and ends the turn, also when `part` throws.
    template <typename F>
    void take(std::uint64_t number, F&& part) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return next_ == number; });
        struct End {
            OrderedTurns& turns;
            ~End() {
                ++turns.next_;
                turns.changed_.notify_all();
            }
        } end{*this};
        part();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_ = 0;
};

}  // namespace tyko::core::bank::impl
