// The environment and arguments of a program that a test runs: the test's
// own environment, with extra variables in front of it.
#pragma once

#include <string>
#include <vector>

namespace tyko::test {

// `extra` (NAME=value, taking precedence over the test's own), then the
// test's environment. The address sanitizer's check that its runtime comes
// first among the loaded libraries is relaxed, so that the program may run
// with a preloaded library (support/preload/faults.c).
std::vector<std::string> environmentWith(const std::vector<std::string>& extra);

// The words as the null-terminated vector that execve takes; they must
// outlive it.
std::vector<char*> execVector(std::vector<std::string>& words);

}  // namespace tyko::test
