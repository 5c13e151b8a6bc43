/*
 * Checks what the system layer reports about time, the host, the build and the home directory,
 * comparing with direct C library calls where there is one. Values that vary between runs are
 * compared by layout, with digits masked by shape, or within bounds.
 */
#include "tyko/system/System.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/impl/TimeSystem.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <cstdio>
#include <unistd.h>

using namespace tyko::core::system;
using tyko::core::system::impl::System;
using tyko::core::system::impl::TimeSystem;

namespace {

// The text with every digit replaced by '9', to compare against a layout.
std::string shape(std::string text) {
    // Other characters stay as they are, so "v1.20" becomes "v9.99" and a wrong separator or
    // length still fails.
    for (char& c : text) {
        if (c >= '0' && c <= '9') {
            c = '9';
        }
    }
    return text;
}

}  // namespace

TEST(Time, UnitsAgreeAndUnknownUnitsGiveZero) {
    // The argument is the number of ticks per second; 60 is not a supported one, so its stamps are
    // 0 although getUnit still returns it.
    TimeSystem seconds(1), millis(1000), micros(1000000), minutes(60);
    // The coarsest clock is read first, so each later reading can only be equal or ahead. The
    // upper bounds allow one second to tick over in between.
    const std::uint64_t s = seconds.getTimeStamp();
    const std::uint64_t ms = millis.getTimeStamp();
    const std::uint64_t us = micros.getTimeStamp();
    EXPECT_GE(ms / 1000, s);
    EXPECT_LE(ms / 1000, s + 1);
    EXPECT_GE(us / 1000, ms);
    EXPECT_LE(us / 1000000, ms / 1000 + 1);
    EXPECT_EQ(minutes.getTimeStamp(), 0u);
    EXPECT_EQ(minutes.getUnit(), 60u);
}

TEST(Time, DateStringIsLocalYearToSecond) {
    const std::time_t before = std::time(nullptr);
    const std::string date = System::time().getDateString();
    ASSERT_EQ(shape(date), "99999999_999999");
    std::tm local{};
    localtime_r(&before, &local);
    char expected[16];
    std::strftime(expected, sizeof(expected), "%Y%m%d", &local);
    EXPECT_EQ(date.substr(0, 8), expected);  // flaky only across midnight
}

TEST(SystemInfo, HostFacts) {
    ISystemInfo& info = System::info();
    EXPECT_GE(info.getNbCores(), 1u);
    // Fewer processors may be usable than are configured, so this is a bound and not an equality.
    EXPECT_LE(info.getNbCores(), static_cast<std::uint64_t>(sysconf(_SC_NPROCESSORS_CONF)));
    char name[1024] = {};
    // One byte is held back so that a truncated name still ends in a zero.
    gethostname(name, sizeof(name) - 1);
    EXPECT_EQ(info.getHostName(), name);
    unsigned major, minor, patch;
    char extra;
    // The trailing %c must find nothing: "1.2.3" converts 3 fields, "1.2.3x" gives 4 and "1.2"
    // only 2.
    EXPECT_EQ(std::sscanf(info.getVersion().c_str(), "%u.%u.%u%c", &major, &minor, &patch, &extra), 3);
    EXPECT_EQ(shape(info.getBuildDate()), "9999-99-99 99:99:99");
    EXPECT_FALSE(info.getBuildCompiler().empty());
    EXPECT_FALSE(info.getBuildSystem().empty());
}

TEST(SystemInfo, HomeDirectoryFallsBackToDot) {
    std::optional<std::string> saved;
    if (const char* home = std::getenv("HOME")) {
        // Copied into a string because the pointer from getenv may not survive the setenv below.
        saved = home;
    }
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(System::info().getHomeDirectory(), "/home/someone");
    unsetenv("HOME");
    EXPECT_EQ(System::info().getHomeDirectory(), ".");
    // If HOME was not set at the start, the unsetenv above has already restored that state.
    if (saved) {
        setenv("HOME", saved->c_str(), 1);
    }
}

TEST(SystemInfo, MemoryFiguresAreNotImplemented) {
    ISystemInfo& info = System::info();
    for (auto figure : {&ISystemInfo::getMemoryPhysicalTotal, &ISystemInfo::getMemoryPhysicalUsed,
                        &ISystemInfo::getMemoryBuffers}) {
        try {
            (info.*figure)();
            // Without this, a call that returned normally would let the test pass.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.getMessageText(), "NOT IMPLEMENTED");
        }
    }
}
