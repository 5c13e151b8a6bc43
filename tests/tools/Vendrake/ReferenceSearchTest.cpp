// The vendrake program on repetitive graphs, where walkers hold many nodes,
// branching nodes have up to four successors, and the complexity threshold,
// the similarity percentage and the tolerance decide what is written: the
// records must be those, in the same order, that reference_search.py (a
// separate reading of the search, on k-mer texts) computes for the same
// genome and options, and the search's profile must count each stage as
// often as the reference runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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
    int lct;        // -c
    int maxSim;     // -m
    int tolerance;  // -r
};

// What the reference writes for a search with `tolerance`: the records, then
// "found N" (and with `stages`, the line of stage counts).
std::string reference(const std::string& sequences, const Case& c, int tolerance, bool stages = false) {
#ifndef PYTHON3_EXE
    (void)sequences;
    (void)c;
    (void)tolerance;
    (void)stages;
    return "";
#else
    const std::string command = std::string(PYTHON3_EXE) + " " + REFERENCE_SEARCH + " " + sequences + " " +
                                std::to_string(c.k) + " " + std::to_string(c.lct) + " " +
                                std::to_string(c.maxSim) + " " + std::to_string(tolerance) +
                                (stages ? " --stages" : "");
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
    // The genome of the case, in "genome.txt" for the reference and in the
    // graph "g".
    void prepare(const Case& c) {
        std::mt19937 rng(c.seed);
        std::vector<std::string> genome = {makeMosaic(rng, c.length)};
        if (c.planted) {
            Genome g = makeGenome(rng, 300, 200, 0);
            g.right = genome[0];
            genome = g.haplotypes();
        }
        tyko::test::writeFile(dir.file("genome.txt"), genome[0] + "\n" + (c.planted ? genome[1] + "\n" : ""));
        tyko::test::writeGraphFile(dir.file("g"), c.k, genome);
    }

    void check(const Case& c) {
#ifndef PYTHON3_EXE
        GTEST_SKIP() << "no Python 3 interpreter for the reference search";
#endif
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.length << " letters, k " << c.k << ", -c "
                                        << c.lct << ", -m " << c.maxSim << ", -r " << c.tolerance);
        prepare(c);

        const std::string records = dir.file("records.txt");
        const Outcome run = vendrake(dir, {"-i", dir.file("g"), "-c", std::to_string(c.lct), "-m",
                                           std::to_string(c.maxSim), "-r", std::to_string(c.tolerance), "-o", records});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string written = tyko::test::readFile(records);
        const std::string found = std::to_string(lines(written).size());
        EXPECT_NE(run.out.find("\n" + found + " inversions were found\n"), std::string::npos) << run.out;

        // A tolerance above k - 1, or a negative one, is lowered to k - 1.
        const int last = static_cast<int>(c.k) - 1;
        const bool lowered = c.tolerance < 0 || c.tolerance > last;
        EXPECT_EQ(run.err.find("Warning : tolerence") != std::string::npos, lowered) << run.err;
        const std::string expected = reference(dir.file("genome.txt"), c, lowered ? last : c.tolerance);
        EXPECT_EQ(written + "found " + found + "\n", expected);
    }

    tyko::test::TempDir dir;
};

// -c around the products of the walkers' sizes: some passes and some u end
// at the complexity filters, others go on. The planted inversions open onto
// the mosaic: a walker of one node meets one of many, and a threshold of a few
// nodes decides on the many. Each genome of the last group has records that
// depend on -m (5 records at 65, 8 at 80), on -r (5 at 0, 8 at 8), and on a
// lowered -r (4 records at k - 1, 1 at k - 2).
const Case kCases[] = {
    {1, false, 1200, 21, -1, 65, 8},  {1, false, 1200, 21, 50, 65, 8},   {1, false, 1200, 21, 150, 65, 8},
    {3, false, 1200, 21, 12, 65, 8},  {3, false, 1200, 21, 40, 65, 8},   {3, false, 1200, 21, 150, 65, 8},
    {1, false, 3000, 31, 100, 65, 8}, {1, false, 3000, 31, 400, 65, 8},  {2, false, 3000, 31, 200, 65, 30},
    {1, true, 600, 21, 1, 65, 8},     {4, true, 600, 21, 3, 65, 8},      {3, true, 600, 31, 1, 65, 8},
    {3, true, 600, 31, 2, 65, 8},
    {1, true, 600, 21, 50, 80, 8},    {1, true, 600, 21, 50, 65, 8},     {1, true, 600, 21, 50, 80, 0},
    {3, true, 600, 31, 12, 100, 40},  {3, true, 600, 31, 12, 100, -1},   {3, true, 600, 31, 12, 100, 30},
};

TEST_P(ReferenceSearch, RecordsOfTheReference) { check(kCases[GetParam()]); }

// The profile counts each stage as often as the reference runs it, and adds
// a later search to the earlier ones.
TEST_F(ReferenceSearch, ProfileCountsEachStage) {
#ifndef PYTHON3_EXE
    GTEST_SKIP() << "no Python 3 interpreter for the reference search";
#endif
    // Records, passes ended by the complexity filters, u without a b.
    for (const size_t index : {1u, 9u, 14u}) {
        const Case& c = kCases[index];
        SCOPED_TRACE(testing::Message() << "case " << index);
        prepare(c);
        const std::string expected = reference(dir.file("genome.txt"), c, c.tolerance, true);
        const std::string stages = lines(expected).back();

        tyko::test::PrecisionGuard precision;
        Mistrel mistrel(dir.file("g").c_str(), c.tolerance);
        SearchProfile profile;
        mistrel.setProfile(&profile);
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t searches = 1; searches <= 2; ++searches) {
            search(mistrel, c.maxSim, c.lct);
            const SearchProfile::Stage* each[] = {&profile.walk, &profile.findB, &profile.lcs, &profile.path};
            std::string counted = "stages";
            for (const SearchProfile::Stage* stage : each) {
                EXPECT_EQ(stage->calls % searches, 0u);
                counted += " " + std::to_string(stage->calls / searches);
            }
            EXPECT_EQ(counted, stages) << "after " << searches << " searches";
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double timed = profile.walk.seconds + profile.findB.seconds + profile.lcs.seconds + profile.path.seconds;
        EXPECT_GT(profile.walk.seconds, 0.0);
        EXPECT_LE(timed, elapsed);
    }
}

INSTANTIATE_TEST_SUITE_P(Mosaics, ReferenceSearch, testing::Range<size_t>(0, sizeof(kCases) / sizeof(kCases[0])));

}  // namespace
