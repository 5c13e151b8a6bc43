#include "Mistrel.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "FinderSupport.hpp"
#include "support/PrecisionGuard.hpp"
#include "support/TempDir.hpp"

using namespace finder_test;

namespace {

class MistrelTest : public ::testing::Test {
protected:
    // A graph of k = 3; the record writer needs only k and the text forms.
    void SetUp() override {
        tyko::test::writeGraphFile(dir.file("g"), 3, {"AACGTTGCAGC"});
        mistrel = new Mistrel(dir.file("g").c_str(), 2);
        mistrel->use();
    }
    void TearDown() override { mistrel->forget(); }

    std::string print(const char* a, const char* u, const char* v, const char* b, bool& wrote, int& count) {
        FILE* out = tmpfile();
        const Graph& g = mistrel->graph;
        wrote = mistrel->print_canonical(nodeOf(g, a), nodeOf(g, u), nodeOf(g, v), nodeOf(g, b), count, out);
        rewind(out);
        char buffer[256] = {0};
        const size_t n = fread(buffer, 1, sizeof(buffer) - 1, out);
        fclose(out);
        return std::string(buffer, n);
    }

    tyko::test::PrecisionGuard precision;
    tyko::test::TempDir dir;
    Mistrel* mistrel = nullptr;
};

TEST_F(MistrelTest, KeepsSizesOfTheLoadedGraph) {
    EXPECT_EQ(mistrel->kmerSize, 3u);
    EXPECT_EQ(mistrel->tolerance, 2);
    mistrel->execute();
    EXPECT_EQ(mistrel->kmerSize, 3u);
}

TEST_F(MistrelTest, CanonicalRecordOfWorkedExamples) {
    struct Case {
        const char *a, *u, *v, *b;
        const char* record;  // "" when this occurrence is not the canonical one
    };
    const Case cases[] = {
        // Candidates 0 and 4 tie: the earlier index wins.
        {"AAC", "CGT", "TTG", "GCA", "au;ACC;>vb;GGC;>av';ACC;>u'b;GGC\n"},
        // Candidate 4 is the smallest: u and v' exchange their roles.
        {"TCA", "TAG", "TTG", "GAC", "au;CACA;>vb;TAGA;>av';CATA;>u'b;TGGA\n"},
        // Candidate 1 is the smallest: another occurrence writes the record.
        {"CGG", "TTC", "AAT", "GCC", ""},
        // a' = b: there is no junction to cut the record at.
        {"AAC", "CGT", "TTG", "GTT", ""},
    };
    for (const Case& c : cases) {
        int count = 5;
        bool wrote = false;
        const std::string text = print(c.a, c.u, c.v, c.b, wrote, count);
        EXPECT_EQ(text, c.record) << c.a << " " << c.u << " " << c.v << " " << c.b;
        EXPECT_EQ(wrote, !text.empty());
        EXPECT_EQ(count, text.empty() ? 5 : 6);
    }
}

TEST_F(MistrelTest, RecordMetAgainIsNotWrittenAgain) {
    int count = 0;
    bool wrote = false;
    EXPECT_EQ(print("AAC", "CGT", "TTG", "GCA", wrote, count), "au;ACC;>vb;GGC;>av';ACC;>u'b;GGC\n");
    EXPECT_EQ(print("AAC", "CGT", "TTG", "GCA", wrote, count), "");
    EXPECT_FALSE(wrote);
    EXPECT_EQ(count, 1);
}

TEST_F(MistrelTest, FailedWriteOfARecordIsAnError) {
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    setvbuf(full, nullptr, _IONBF, 0);  // every write reaches the device at once
    const Graph& g = mistrel->graph;
    int count = 0;
    try {
        mistrel->print_canonical(nodeOf(g, "AAC"), nodeOf(g, "CGT"), nodeOf(g, "TTG"), nodeOf(g, "GCA"), count, full);
        ADD_FAILURE() << "no WriteFailure";
    } catch (const Mistrel::WriteFailure& failure) {
        EXPECT_EQ(failure.error, ENOSPC);
        EXPECT_STREQ(failure.getMessageText(), "cannot write a record (No space left on device)");
    }
    EXPECT_EQ(count, 0);
    fclose(full);
}

TEST_F(MistrelTest, CheckPathFollowsTheLettersOfB) {
    const Graph& g = mistrel->graph;
    // AACGTTGCAGC: from AAC the path spells GTT, then GCA.
    EXPECT_TRUE(mistrel->checkPath(nodeOf(g, "AAC"), nodeOf(g, "GTT")));
    EXPECT_TRUE(mistrel->checkPath(nodeOf(g, "CGT"), nodeOf(g, "TGC")));
    EXPECT_FALSE(mistrel->checkPath(nodeOf(g, "AAC"), nodeOf(g, "GTA")));
    // No k-mer of the graph follows TAT.
    EXPECT_FALSE(mistrel->checkPath(nodeOf(g, "TAT"), nodeOf(g, "AAC")));
}

TEST_F(MistrelTest, AuxiliaryMeasures) {
    const Graph& g = mistrel->graph;
    EXPECT_FALSE(mistrel->check_tolerance(nodeOf(g, "AAC"), nodeOf(g, "ACG"), 0));
    EXPECT_TRUE(mistrel->check_tolerance(nodeOf(g, "AAC"), nodeOf(g, "ACG"), 1));
    EXPECT_FALSE(mistrel->check_tolerance(nodeOf(g, "AAC"), nodeOf(g, "CGT"), -1));  // two empty prefixes
    EXPECT_TRUE(mistrel->check_tolerance(nodeOf(g, "AAC"), nodeOf(g, "AAG"), -5));   // whole texts
    // k = 3 texts never differ in more than 10 positions.
    EXPECT_FALSE(mistrel->conserve_inversion(nodeOf(g, "AAC"), nodeOf(g, "CGT"), nodeOf(g, "TTG"), nodeOf(g, "GCA")));
}

// With k = 31, a and b', and u and v', may differ in more than 10 positions.
TEST(MistrelMeasures, ConserveInversionNeedsMoreThanTenDifferencesInBothPairs) {
    tyko::test::PrecisionGuard precision;
    tyko::test::TempDir dir;
    std::mt19937 rng(5);
    tyko::test::writeGraphFile(dir.file("g"), 31, {randomDna(rng, 100)});
    Mistrel mistrel(dir.file("g").c_str(), 8);
    const Graph& g = mistrel.graph;
    // `text` with its first `n` letters changed.
    const auto changed = [](std::string text, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            text[i] = text[i] == 'A' ? 'C' : 'A';
        }
        return text;
    };
    const std::string a = randomDna(rng, 31), u = randomDna(rng, 31);
    struct Case {
        size_t aFromBPrime, uFromVPrime;  // positions that differ
        bool conserved;
    };
    const Case cases[] = {{11, 11, true}, {31, 31, true}, {10, 11, false}, {11, 10, false}, {0, 31, false}};
    for (const Case& c : cases) {
        // b' and v' are built first; b and v are their reverse complements.
        const std::string b = revcomp(changed(a, c.aFromBPrime)), v = revcomp(changed(u, c.uFromVPrime));
        EXPECT_EQ(mistrel.conserve_inversion(nodeOf(g, a), nodeOf(g, u), nodeOf(g, v), nodeOf(g, b)), c.conserved)
            << c.aFromBPrime << " and " << c.uFromVPrime << " differences";
    }
}

}  // namespace
