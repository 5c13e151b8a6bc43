// Helpers of the fuzz targets: a private scratch directory for the files the
// banks read, and a check that stops the run (libFuzzer then saves the
// input) when a property fails. Reads as plain values come from
// support/ReadRecords.hpp, shared with the tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tyko/system/impl/UniqueName.hpp"

namespace tyko::fuzz {

#define FUZZ_CHECK(condition)                                                                \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)

// A scratch directory for this process, removed at exit.
inline const std::string& scratchDirectory() {
    static const struct Scratch {
        Scratch() {
            const char* tmp = std::getenv("TMPDIR");
            using namespace core::system::impl;
            path = createUnique(std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tyko-fuzz-", "",
                                makePrivateDirectory);
            if (path.empty()) {
                std::perror("cannot create the scratch directory");
                std::abort();
            }
        }
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    } scratch;
    return scratch.path;
}

// `name` inside the scratch directory.
inline std::string scratchFile(const std::string& name) { return scratchDirectory() + "/" + name; }

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

}  // namespace tyko::fuzz
