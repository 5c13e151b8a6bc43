// Saves the process-wide k-mer integer precision and restores it when the
// guard goes away, so that a test that loads a graph (which sets it) leaves
// no trace for the next one.
#pragma once

#include <cstdint>

#include "tyko/tools/math/IntegerTemplate.hpp"

namespace tyko::test {

class PrecisionGuard {
public:
    PrecisionGuard() : saved_(core::tools::math::IntegerTemplate::getType()) {}
    ~PrecisionGuard() { core::tools::math::IntegerTemplate::getType() = saved_; }
    PrecisionGuard(const PrecisionGuard&) = delete;
    PrecisionGuard& operator=(const PrecisionGuard&) = delete;

private:
    std::uint8_t saved_;
};

}  // namespace tyko::test
