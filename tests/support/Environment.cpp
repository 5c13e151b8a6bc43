/*
 * Builds the string list for a child's environment and turns such lists into the pointer vectors
 * execve takes.
 */
#include "support/Environment.hpp"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tyko::test {

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> environment(extra);
    const char* asan = std::getenv("ASAN_OPTIONS");
    // An inherited "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0"; the later
    // setting wins.
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                          ":verify_asan_link_order=0");
    for (char** e = environ; *e != nullptr; ++e) {
        // Already merged above; copying it would list the name twice.
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) {
            environment.emplace_back(*e);
        }
    }
    return environment;
}

std::vector<char*> execVector(std::vector<std::string>& words) {
    std::vector<char*> vector;
    for (std::string& word : words) {
        // Points into the string's own buffer, so changing `words` afterwards can leave it
        // dangling.
        vector.push_back(word.data());
    }
    vector.push_back(nullptr);
    return vector;
}

}  // namespace tyko::test
