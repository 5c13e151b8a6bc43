// The inversion search on generated genomes: a planted inversion with both
// haplotypes in the graph gives exactly one record, whose fields are the four
// junction windows of the inversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FinderSupport.hpp"
#include "support/PrecisionGuard.hpp"
#include "support/TempDir.hpp"

using namespace finder_test;

namespace {

std::string canonicalText(const std::string& s) { return std::min(s, revcomp(s)); }

// The four junction windows: k - 1 letters before each junction and
// k - 1 - d after it, d being the length of the inverted repeat.
std::vector<std::string> junctionWindows(const Genome& g, size_t k, size_t d) {
    const std::string s = g.inverted, rs = revcomp(g.inverted);
    const std::string before = g.left.substr(g.left.size() - (k - 1));
    const std::string after = g.right.substr(0, k - 1);
    return {before + s.substr(0, k - 1 - d), s.substr(s.size() - (k - 1 - d)) + after,
            before + rs.substr(0, k - 1 - d), rs.substr(rs.size() - (k - 1 - d)) + after};
}

std::vector<std::string> fields(const std::string& record) {
    // au;F1;>vb;F2;>av';F3;>u'b;F4
    std::vector<std::string> parts;
    std::stringstream stream(record);
    for (std::string part; std::getline(stream, part, ';');) {
        parts.push_back(part);
    }
    EXPECT_EQ(parts.size(), 8u) << record;
    if (parts.size() != 8) {
        return {};
    }
    EXPECT_EQ(parts[0], "au");
    EXPECT_EQ(parts[2], ">vb");
    EXPECT_EQ(parts[4], ">av'");
    EXPECT_EQ(parts[6], ">u'b");
    return {parts[1], parts[3], parts[5], parts[7]};
}

class InversionSearch : public ::testing::Test {
protected:
    std::string run(const std::vector<std::string>& sequences, size_t k, int tolerance) {
        tyko::test::writeGraphFile(dir.file("g"), k, sequences);
        Mistrel mistrel(dir.file("g").c_str(), tolerance);
        const std::string records = search(mistrel);
        return records;
    }

    void expectInversionRecord(const std::string& records, const Genome& g, size_t k, size_t d) {
        const auto written = lines(records);
        ASSERT_EQ(written.size(), 1u) << records;
        auto got = fields(written[0]);
        ASSERT_EQ(got.size(), 4u);
        auto windows = junctionWindows(g, k, d);

        // The first field is the smallest of the eight candidate texts.
        std::string smallest = windows[0];
        for (const auto& w : windows) {
            smallest = std::min({smallest, w, revcomp(w)});
        }
        EXPECT_EQ(got[0], smallest);

        for (auto* list : {&got, &windows}) {
            std::transform(list->begin(), list->end(), list->begin(), canonicalText);
            std::sort(list->begin(), list->end());
        }
        EXPECT_EQ(got, windows);
    }

    tyko::test::PrecisionGuard precision;
    tyko::test::TempDir dir;
};

TEST_F(InversionSearch, PlantedInversionGivesItsRecord) {
    struct Case {
        unsigned seed;
        size_t k;
    };
    for (const Case c : {Case{1, 31}, Case{2, 31}, Case{3, 31}, Case{4, 21}, Case{5, 41}, Case{6, 63}}) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " k " << c.k);
        std::mt19937 rng(c.seed);
        const Genome g = makeGenome(rng, 600, 200, 0);
        expectInversionRecord(run(g.haplotypes(), c.k, 8), g, c.k, 0);
        EXPECT_EQ(run({g.haplotypes()[0]}, c.k, 8), "");  // one haplotype alone shows no inversion
    }
}

TEST_F(InversionSearch, InvertedRepeatAtTheBreakpointsNeedsTheTolerance) {
    const size_t k = 31;
    for (const size_t d : {3u, 6u}) {
        SCOPED_TRACE(testing::Message() << "repeat " << d);
        std::mt19937 rng(100 + static_cast<unsigned>(d));
        const Genome g = makeGenome(rng, 600, 200, d);
        const std::vector<std::string> haplotypes = g.haplotypes();
        expectInversionRecord(run(haplotypes, k, static_cast<int>(d)), g, k, d);
        expectInversionRecord(run(haplotypes, k, 30), g, k, d);
        EXPECT_EQ(run(haplotypes, k, static_cast<int>(d) - 1), "");
    }
}

TEST_F(InversionSearch, PairAsSimilarAsTheLimitIsDropped) {
    // Every occurrence of the pattern compares u with v' and a' with b: one
    // pair under the search's strict test, the other under find_B's at-most
    // test, depending on the branching node it starts from. On a genome where
    // both pairs share L letters, a limit of L drops every occurrence.
    const size_t k = 31;
    LCS table(k, 100);
    for (unsigned seed = 200; seed < 300; ++seed) {
        std::mt19937 rng(seed);
        const Genome g = makeGenome(rng, 600, 200, 0);
        const std::string u = g.inverted.substr(0, k), rv = revcomp(g.inverted).substr(0, k);
        const std::string ra = revcomp(g.left.substr(g.left.size() - k)), b = g.right.substr(0, k);
        const int shared = table.size_lcs(u, rv);
        if (table.size_lcs(ra, b) != shared) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << shared << " letters shared");
        tyko::test::writeGraphFile(dir.file("g"), k, g.haplotypes());
        Mistrel mistrel(dir.file("g").c_str(), 8);
        const auto percentFor = [](int limit) { return (100 * limit + static_cast<int>(k) - 1) / static_cast<int>(k); };
        ASSERT_EQ(LCS(k, percentFor(shared)).maxLcs, shared);
        EXPECT_EQ(search(mistrel, percentFor(shared)), "");
        EXPECT_EQ(lines(search(mistrel, percentFor(shared + 1))).size(), 1u);
        return;
    }
    FAIL() << "no genome with equally similar pairs";
}

TEST_F(InversionSearch, EachRecordIsWrittenOnce) {
    // A repetitive genome, the similarity filter off and nothing cut off: the
    // walks meet each pattern along many paths and from many nodes. Each
    // record is written once, the totals count what was written, and the next
    // search on the same graph writes the same records again.
    std::mt19937 rng(1);
    tyko::test::writeGraphFile(dir.file("g"), 21, {makeMosaic(rng, 1200)});
    Mistrel mistrel(dir.file("g").c_str(), 20);
    for (int round = 0; round < 2; ++round) {
        testing::internal::CaptureStdout();
        const std::vector<std::string> written = lines(search(mistrel, 100, 100));
        const std::string progress = testing::internal::GetCapturedStdout();
        ASSERT_GT(written.size(), 1u);
        EXPECT_EQ(std::set<std::string>(written.begin(), written.end()).size(), written.size());
        EXPECT_NE(progress.find("\n" + std::to_string(written.size()) + " inversions were found\n"),
                  std::string::npos)
            << progress;
    }
}

TEST_F(InversionSearch, ProgressAndTotals) {
    // Many short separate sequences: each contributes its two ends as
    // branching nodes, so the progress line appears at 0, 1000, ...
    std::mt19937 rng(11);
    std::vector<std::string> sequences;
    for (int i = 0; i < 520; ++i) {
        sequences.push_back(randomDna(rng, 40));
    }
    const auto summary = tyko::test::writeGraphFile(dir.file("g"), 31, sequences);
    ASSERT_GT(summary.nbBranching, 1000u);
    Mistrel mistrel(dir.file("g").c_str(), 8);
    testing::internal::CaptureStdout();
    EXPECT_EQ(search(mistrel), "");
    const std::string progress = testing::internal::GetCapturedStdout();
    const std::string n = std::to_string(summary.nbBranching);
    EXPECT_EQ(progress, "\r0 branching nodes treated\r1000 branching nodes treated\r" + n +
                            " branching nodes treated\n0 inversions were found\n");
}

TEST_F(InversionSearch, NoBranchingNode) {
    // A circular genome: every k-mer has one successor and one predecessor.
    std::mt19937 rng(5);
    const std::string circle = randomDna(rng, 200);
    const auto summary = tyko::test::writeGraphFile(dir.file("g"), 31, {circle + circle.substr(0, 30)});
    ASSERT_EQ(summary.nbBranching, 0u);
    Mistrel mistrel(dir.file("g").c_str(), 8);
    testing::internal::CaptureStdout();
    EXPECT_EQ(search(mistrel), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\r0 branching nodes treated\n0 inversions were found\n");
}

TEST_F(InversionSearch, ComplexityThresholdBoundsThePass) {
    // With a threshold of 0 every pass whose walkers hold anything ends at
    // the complexity filter; a negative one filters nothing.
    std::mt19937 rng(1);
    const Genome g = makeGenome(rng, 600, 200, 0);
    tyko::test::writeGraphFile(dir.file("g"), 31, g.haplotypes());
    Mistrel mistrel(dir.file("g").c_str(), 8);
    EXPECT_EQ(search(mistrel, 80, 0), "");
    EXPECT_EQ(lines(search(mistrel, 80, 1)).size(), 1u);  // 1 x 1 paths: at the threshold, kept
    EXPECT_EQ(lines(search(mistrel, 80, -1)).size(), 1u);
    EXPECT_EQ(search(mistrel, 0, 100), "");  // nothing is dissimilar enough
}

}  // namespace
