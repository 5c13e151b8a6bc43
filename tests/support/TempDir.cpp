/*
 * Creates a uniquely named directory under the system's temporary path and, in Cwd mode, moves the
 * whole process into it; the destructor steps back out before it deletes the tree. The free
 * functions work on whole files as raw bytes, and the listing is sorted because directory
 * iteration has no specified order.
 */
#include "support/TempDir.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tyko/system/impl/UniqueName.hpp"

namespace tyko::test {

TempDir::TempDir(Mode mode) {
    using namespace core::system::impl;
    path_ = createUnique((std::filesystem::temp_directory_path() / "tyko-test-").string(), "", makePrivateDirectory);
    if (path_.empty()) {
        throw std::runtime_error(std::string("cannot create a temporary directory: ") + std::strerror(errno));
    }
    if (mode == Cwd) {
        previousCwd_ = std::filesystem::current_path().string();
        std::filesystem::current_path(path_);
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // An empty previousCwd_ means the process never moved. The error-code overloads matter here: a
    // filesystem exception leaving a destructor would end the test program.
    if (!previousCwd_.empty()) {
        std::filesystem::current_path(previousCwd_, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tyko::test
