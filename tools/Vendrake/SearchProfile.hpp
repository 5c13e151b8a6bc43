// SearchProfile: where the inversion search spends its time, stage by
// stage. The search fills one when one is attached (Mistrel::setProfile),
// for benchmarks; a search without one takes no clock readings.
#pragma once

#include <chrono>
#include <cstdint>

struct SearchProfile {
    // Seconds spent in one stage and how often it ran.
    struct Stage {
        double seconds = 0;
        uint64_t calls = 0;
    };

    // The successor walks from a branching node, the walks back to a
    // candidate b, the similarity test of u and x, and the path check.
    Stage walk, findB, lcs, path;
};

// Adds the time from its construction to its destruction to a stage, or
// does nothing when given no stage.
class StageClock {
public:
    explicit StageClock(SearchProfile::Stage* stage) : stage_(stage) {
        if (stage_ != nullptr) {
            ++stage_->calls;
            start_ = std::chrono::steady_clock::now();
        }
    }
    ~StageClock() {
        if (stage_ != nullptr) {
            stage_->seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        }
    }
    StageClock(const StageClock&) = delete;
    StageClock& operator=(const StageClock&) = delete;

private:
    SearchProfile::Stage* stage_;
    std::chrono::steady_clock::time_point start_;
};
