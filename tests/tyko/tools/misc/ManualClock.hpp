// A clock that only moves when a test says so, for exact timing output.
#pragma once

#include <cstdint>
#include <string>

#include "tyko/system/ITime.hpp"

namespace tyko::test {

class ManualClock : public core::system::ITime {
public:
    explicit ManualClock(std::uint64_t now = 0) : now(now) {}

    std::uint64_t getTimeStamp() override { return now; }
    std::uint32_t getUnit() override { return 1000; }
    std::string getDateString() override { return "20000101_000000"; }

    std::uint64_t now;
};

}  // namespace tyko::test
