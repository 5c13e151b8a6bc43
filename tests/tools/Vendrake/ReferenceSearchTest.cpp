// The inversion search on repetitive graphs, where walkers hold many nodes,
// branching nodes have up to four successors and the complexity threshold
// decides which passes go on: the records must be those, in the same order,
// that reference_search.py (a separate reading of the search, on k-mer texts)
// computes for the same genome and options.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "FinderSupport.hpp"
#include "support/PrecisionGuard.hpp"
#include "support/TempDir.hpp"

using namespace finder_test;

namespace {

struct Case {
    unsigned seed;
    bool planted;  // an inversion in unique sequence before the mosaic
    size_t length;
    size_t k;
    int lct;
    int tolerance;
};

// What the reference writes: the records, then "found N".
std::string reference(const std::string& sequences, const Case& c) {
#ifndef PYTHON3_EXE
    (void)sequences;
    (void)c;
    return "";
#else
    const std::string command = std::string(PYTHON3_EXE) + " " + REFERENCE_SEARCH + " " + sequences + " " +
                                std::to_string(c.k) + " " + std::to_string(c.lct) + " 65 " +
                                std::to_string(c.tolerance);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        text.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return text;
#endif
}

class ReferenceSearch : public ::testing::TestWithParam<size_t> {
protected:
    void check(const Case& c) {
#ifndef PYTHON3_EXE
        GTEST_SKIP() << "no Python 3 interpreter for the reference search";
#endif
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.length << " letters, k " << c.k << ", -c "
                                        << c.lct << ", -r " << c.tolerance);
        std::mt19937 rng(c.seed);
        std::vector<std::string> genome = {makeMosaic(rng, c.length)};
        if (c.planted) {
            Genome g = makeGenome(rng, 300, 200, 0);
            g.right = genome[0];
            genome = g.haplotypes();
        }
        tyko::test::writeFile(dir.file("genome.txt"), genome[0] + "\n" + (c.planted ? genome[1] + "\n" : ""));
        tyko::test::writeGraphFile(dir.file("g"), c.k, genome);
        Mistrel mistrel(dir.file("g").c_str(), c.tolerance);

        testing::internal::CaptureStdout();
        const std::string records = search(mistrel, 65, c.lct);
        const std::string progress = testing::internal::GetCapturedStdout();
        const size_t found = lines(records).size();
        EXPECT_NE(progress.find("\n" + std::to_string(found) + " inversions were found\n"), std::string::npos)
            << progress;

        const std::string expected = reference(dir.file("genome.txt"), c);
        EXPECT_EQ(records + "found " + std::to_string(found) + "\n", expected);
    }

    tyko::test::PrecisionGuard precision;
    tyko::test::TempDir dir;
};

// -c around the products of the walkers' sizes: some passes and some u end
// at the complexity filters, others go on. The planted inversions open onto
// the mosaic: a walker of one node meets one of many, and a threshold of a few
// nodes decides on the many.
const Case kCases[] = {
    {1, false, 1200, 21, -1, 8}, {1, false, 1200, 21, 50, 8},  {1, false, 1200, 21, 150, 8},
    {3, false, 1200, 21, 12, 8}, {3, false, 1200, 21, 40, 8},  {3, false, 1200, 21, 150, 8},
    {1, false, 3000, 31, 100, 8}, {1, false, 3000, 31, 400, 8}, {2, false, 3000, 31, 200, 30},
    {1, true, 600, 21, 1, 8},    {4, true, 600, 21, 3, 8},     {3, true, 600, 31, 1, 8},
    {3, true, 600, 31, 2, 8},
};

TEST_P(ReferenceSearch, RecordsOfTheReference) { check(kCases[GetParam()]); }

INSTANTIATE_TEST_SUITE_P(Mosaics, ReferenceSearch, testing::Range<size_t>(0, sizeof(kCases) / sizeof(kCases[0])));

}  // namespace
