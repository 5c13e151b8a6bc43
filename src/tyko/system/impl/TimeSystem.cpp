/*
 * Renders the local date as text and scales the wall clock to the unit chosen at construction.
 */
#include "tyko/system/impl/TimeSystem.hpp"

#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace tyko::core::system::impl {

std::string TimeAbstract::getDateString() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r: the shared buffer of localtime is not safe across threads.
    localtime_r(&now, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions: 5 March 2024, 07:08:09
    // gives "20240305_070809".
    std::snprintf(text, sizeof(text), "%4.4d%2.2d%2.2d_%2.2d%2.2d%2.2d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::uint64_t TimeSystem::getTimeStamp() {
    timeval now{};
    if (gettimeofday(&now, nullptr) != 0) {
        return 0;
    }
    const auto seconds = static_cast<std::uint64_t>(now.tv_sec);
    const auto micros = static_cast<std::uint64_t>(now.tv_usec);
    switch (unit_) {
        case 1:
            return seconds;
        case 1000:
            // The division drops the rest: 12 s and 345678 us give 12345 ms. The operands were
            // widened to 64 bits above, so the product has room.
            return seconds * 1000 + micros / 1000;
        case 1000000:
            return seconds * 1000000 + micros;
        default:
            return 0;
    }
}

}  // namespace tyko::core::system::impl
