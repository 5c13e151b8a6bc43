// Named timing sections. start(name)/stop(name) pairs accumulate per section
// (any number of pairs per name); getProperties() exports the total and every
// section in seconds with three decimals. LocalTimeInfo times one scope:
//
//     { LocalTimeInfo section(timeInfo, "count"); ... }
//
// Stamps and totals are 32-bit (about 49.7 days in milliseconds). Not
// synchronised: one TimeInfo belongs to the thread that runs its owner.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/ITime.hpp"
#include "tyko/tools/misc/IProperties.hpp"

namespace tyko::core::tools::misc::impl {

class TimeInfo : public system::SmartPointer {
public:
    // On the process clock (milliseconds).
    TimeInfo();
    // On `clock`, which must outlive this object.
    explicit TimeInfo(system::ITime& clock);

    virtual void start(const std::string& name);
    // Adds the time since the last start of `name`; a name never started adds
    // nothing.
    virtual void stop(const std::string& name);
    // A new list (count 0): (0, root, total) then (1, section, value) per
    // section in name order.
    virtual IProperties* getProperties(const std::string& root);

    // Accumulated time of a section; 0 for a name never stopped.
    std::uint32_t getEntryByKey(const std::string& name) const;
    const std::map<std::string, std::uint32_t>& getEntries() const { return entries; }

private:
    system::ITime& clock;
    std::map<std::string, std::uint32_t> startTimes;
    std::map<std::string, std::uint32_t> entries;
};

// Starts a section at construction and stops it at destruction, also when the
// scope is left by an exception.
class LocalTimeInfo {
public:
    LocalTimeInfo(TimeInfo& timeInfo, const std::string& name) : timeInfo(timeInfo), name(name) {
        timeInfo.start(name);
    }
    ~LocalTimeInfo() { timeInfo.stop(name); }
    LocalTimeInfo(const LocalTimeInfo&) = delete;
    LocalTimeInfo& operator=(const LocalTimeInfo&) = delete;

private:
    TimeInfo& timeInfo;
    std::string name;
};

}  // namespace tyko::core::tools::misc::impl
