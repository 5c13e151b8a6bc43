// The environment of a program that a test runs: the test's own, with extra
// variables in front of it.
#pragma once

#include <string>
#include <vector>

namespace tyko::test {

// `extra` (NAME=value, taking precedence over the test's own), then the
// test's environment. The address sanitizer's check that its runtime comes
// first among the loaded libraries is relaxed, so that the program may run
// with a preloaded library (support/preload/faults.c).
std::vector<std::string> environmentWith(const std::vector<std::string>& extra);

}  // namespace tyko::test
