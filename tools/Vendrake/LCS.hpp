// Longest-common-subsequence length of two k-letter texts, with the
// similarity limit of the run. One table serves every comparison, so a
// comparison costs k*k cell updates and no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class LCS {
public:
    // n is the text length compared (k); the limit maxLcs is
    // floor(n * maxSimPercent / 100), capped at the largest 32-bit value.
    // Ends the process with status 1 when the table cannot be allocated.
    LCS(const size_t& n, const int& maxSimPercent);
    ~LCS();
    LCS(const LCS&) = delete;
    LCS& operator=(const LCS&) = delete;

    // Length of the longest common subsequence of the first n characters of
    // s1 and of s2 (both must have at least n characters).
    int32_t size_lcs(const std::string& s1, const std::string& s2);

    // Clears row n and column n; size_lcs does it itself.
    void reinit();

    uint64_t n;
    int32_t maxLcs;

private:
    int32_t** table_;
};
