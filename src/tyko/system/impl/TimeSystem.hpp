// Clocks: TimeAbstract keeps the unit and renders the date; TimeSystem reads
// the wall clock in seconds (unit 1), milliseconds (1000) or microseconds
// (1000000); any other unit answers 0.
#pragma once

#include "tyko/system/ITime.hpp"

namespace tyko::core::system::impl {

class TimeAbstract : public ITime {
public:
    explicit TimeAbstract(std::uint32_t unit) : unit_(unit) {}

    std::uint32_t getUnit() override { return unit_; }
    std::string getDateString() override;

protected:
    std::uint32_t unit_;
};

class TimeSystem : public TimeAbstract {
public:
    using TimeAbstract::TimeAbstract;

    std::uint64_t getTimeStamp() override;
};

}  // namespace tyko::core::system::impl
