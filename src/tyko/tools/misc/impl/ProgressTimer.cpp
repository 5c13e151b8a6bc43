/*
 * Draws progress as one status line that is rewritten in place. init() has to run first, because
 * it takes the start stamp that update() measures from. The inherited inc() and setMessage() then
 * trigger update(), and finish() ends the line through postFinish().
 */
#include "tyko/tools/misc/impl/ProgressTimer.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "tyko/system/System.hpp"

namespace tyko::core::tools::misc::impl {

namespace {
// Whole minutes of a duration in seconds, kept inside the range of the "%i"
// conversion.
int minutesOf(double seconds) { return static_cast<int>(std::min(seconds / 60, static_cast<double>(INT_MAX))); }
}  // namespace

ProgressTimer::ProgressTimer(std::uint64_t ntasks, const char* message, std::ostream& os)
    : ProgressTimer(ntasks, message, os, system::impl::System::time()) {}

ProgressTimer::ProgressTimer(std::uint64_t ntasks, const char* message, std::ostream& os, system::ITime& clock)
    : Progress(ntasks, message, os), clock(clock) {}

void ProgressTimer::init() { postInit(); }

void ProgressTimer::postInit() { startTime = clock.getTimeStamp(); }

void ProgressTimer::update() {
    currentTime = clock.getTimeStamp();
    const double elapsed = (currentTime - startTime) / 1000.0;
    // Without elapsed time or finished work there is no rate to divide by, so the line is left as
    // it was.
    if (!(elapsed > 0) || done == 0) {
        return;
    }
    // Work left divided by the mean rate so far: 25 of 100 units in 10 s gives 75 / 2.5 = 30 s.
    // Work beyond the announced amount yields 0, since the unsigned subtraction would wrap.
    const double remaining = done > todo ? 0 : (todo - done) / (done / elapsed);
    // Nothing announced: the work is complete whatever was reported.
    const double percent = todo == 0 ? 100.0 : done * 100.0 / todo;
    const int elapsedMinutes = minutesOf(elapsed);
    const int remainingMinutes = minutesOf(remaining);
    std::snprintf(buffer, sizeof(buffer),
                  "%c[%s]  %-5.3g  %%     elapsed: %6i min %-4.0f  sec      estimated remaining: %6i min %-4.0f  sec ",
                  13, message.c_str(), percent, elapsedMinutes, elapsed - 60.0 * elapsedMinutes, remainingMinutes,
                  remaining - 60.0 * remainingMinutes);
    os << buffer;
}

void ProgressTimer::postFinish() { os << std::endl; }

}  // namespace tyko::core::tools::misc::impl
