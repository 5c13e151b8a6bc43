/*
 * Fills a dynamic-programming table from the ends of both texts towards their starts, so that cell
 * (i, j) holds the common subsequence length of the suffixes starting at i and j. The constructor
 * allocates the table once and each comparison overwrites it, so one object cannot serve two
 * comparisons at the same time. Row n and column n stand for empty suffixes.
 */
#include "LCS.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Multiplying before dividing keeps the fraction: n = 27 at 80 percent gives 2160 / 100 = 21.
int32_t similarityLimit(uint64_t n, int percent) {
    // The percentage is never negative here (the command line refuses it);
    // the product is formed in 64 bits so that a large percentage cannot wrap.
    const uint64_t limit = n * static_cast<uint64_t>(std::max(percent, 0)) / 100;
    return static_cast<int32_t>(std::min<uint64_t>(limit, std::numeric_limits<int32_t>::max()));
}

}  // namespace

LCS::LCS(const size_t& length, const int& maxSimPercent)
    : n(length), maxLcs(similarityLimit(length, maxSimPercent)), table_(nullptr) {
    table_ = static_cast<int32_t**>(malloc((n + 1) * sizeof(int32_t*)));
    if (table_ == nullptr) {
        fprintf(stderr, "cannot allocate memory for LCS computation\n");
        exit(1);
    }
    for (uint64_t i = 0; i <= n; ++i) {
        table_[i] = static_cast<int32_t*>(malloc((n + 1) * sizeof(int32_t)));
        if (table_[i] == nullptr) {
            fprintf(stderr, "cannot allocate memory for LCS computation (line %d)\n", static_cast<int>(i));
            exit(1);
        }
    }
}

LCS::~LCS() {
    for (uint64_t i = 0; i <= n; ++i) {
        free(table_[i]);
    }
    free(table_);
}

void LCS::reinit() {
    for (uint64_t j = 0; j <= n; ++j) {
        table_[n][j] = 0;
        table_[j][n] = 0;
    }
}

int32_t LCS::size_lcs(const std::string& s1, const std::string& s2) {
    reinit();
    for (uint64_t i = n; i-- > 0;) {
        int32_t* row = table_[i];
        const int32_t* below = table_[i + 1];
        for (uint64_t j = n; j-- > 0;) {
            // For AC against CA, each of the two matches gives 1 and cell (0, 0) takes their
            // maximum, 1.
            row[j] = s1[i] == s2[j] ? below[j + 1] + 1 : std::max(below[j], row[j + 1]);
        }
    }
    return table_[0][0];
}
