/*
 * Accumulates milliseconds per named section: start() stores a stamp, stop() adds the time since
 * that stamp to the section's total, and getProperties() exports the totals as seconds.
 */
#include "tyko/tools/misc/impl/TimeInfo.hpp"

#include "tyko/system/System.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"

namespace tyko::core::tools::misc::impl {

TimeInfo::TimeInfo() : TimeInfo(system::impl::System::time()) {}

TimeInfo::TimeInfo(system::ITime& clock) : clock(clock) {}

void TimeInfo::start(const std::string& name) {
    startTimes[name] = static_cast<std::uint32_t>(clock.getTimeStamp());
}

// The stamp is kept, so a second stop() without a new start() adds the whole time since that same
// start again.
void TimeInfo::stop(const std::string& name) {
    const auto now = static_cast<std::uint32_t>(clock.getTimeStamp());
    const auto started = startTimes.find(name);
    if (started == startTimes.end()) {
        return;
    }
    // Unsigned 32-bit arithmetic: exact across a wrap of the low 32 bits.
    entries[name] += now - started->second;
}

// The total is the sum of the sections, not wall time: a 1 s section nested in a 2 s one gives
// 3.000.
IProperties* TimeInfo::getProperties(const std::string& root) {
    std::uint32_t total = 0;
    for (const auto& entry : entries) {
        total += entry.second;
    }
    auto* properties = new Properties();
    properties->add(0, root, "%.3f", total / 1000.0);
    for (const auto& entry : entries) {
        properties->add(1, entry.first, "%.3f", entry.second / 1000.0);
    }
    return properties;
}

std::uint32_t TimeInfo::getEntryByKey(const std::string& name) const {
    const auto entry = entries.find(name);
    return entry != entries.end() ? entry->second : 0;
}

}  // namespace tyko::core::tools::misc::impl
