// The process clock behind System::time() (milliseconds).
#pragma once

#include <cstdint>
#include <string>

namespace tyko::core::system {

class ITime {
public:
    // Wall-clock time in the clock's unit; 0 when it cannot be read.
    virtual std::uint64_t getTimeStamp() = 0;
    // Ticks per second.
    virtual std::uint32_t getUnit() = 0;
    // Current local date and time as YYYYMMDD_hhmmss.
    virtual std::string getDateString() = 0;
    virtual ~ITime() = default;
};

}  // namespace tyko::core::system
