// The timed-line progress listener: instead of a bar it rewrites one status
// line (carriage return, no line feed) with the label, the percentage done,
// the elapsed time and the estimated remaining time; finish() ends the line.
#pragma once

#include <cstdint>
#include <ostream>

#include "tyko/system/ITime.hpp"
#include "tyko/tools/misc/impl/Progress.hpp"

namespace tyko::core::tools::misc::impl {

class ProgressTimer : public Progress {
public:
    // On the process clock (milliseconds).
    ProgressTimer(std::uint64_t ntasks, const char* message, std::ostream& os);
    // On `clock` (milliseconds), which must outlive this object.
    ProgressTimer(std::uint64_t ntasks, const char* message, std::ostream& os, system::ITime& clock);

    // Only takes the start time: the timed line has no header.
    void init() override;

protected:
    void update() override;
    void postInit() override;
    void postFinish() override;

    std::uint64_t startTime = 0;
    std::uint64_t currentTime = 0;

private:
    system::ITime& clock;
};

}  // namespace tyko::core::tools::misc::impl
