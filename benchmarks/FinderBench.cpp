// The inversion search on a generated diploid genome of a few megabases:
// branching nodes treated per second, where the time goes (walking the
// successors, find_B, the common-subsequence filter, the path checks) and the
// peak memory of the process.
//
// The genome is random, with one stretch rich in repeats (diverged copies of
// one element, tandem arrays of variant units), and its second haplotype
// carries heterozygous substitutions and planted inversions. The graph file is written by a child process, so
// that the peak memory reported is that of loading the graph and searching.
//
// Search: the search as the program runs it, records to /dev/null.
// Stages: the same search with the finder's stage profile attached: the
// share of its time in each stage and how often each ran.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "LCS.hpp"
#include "Mistrel.hpp"
#include "support/GraphFileWriter.hpp"
#include "support/TempDir.hpp"

namespace {

using tyko::core::debruijn::impl::Graph;

constexpr size_t kmerSize = 31;
constexpr size_t genomeLength = 3000000;
constexpr int complexityThreshold = 100;
constexpr int maxSimilarity = 80;
constexpr int tolerance = 8;

std::string randomDna(std::mt19937_64& rng, size_t length) {
    std::string s(length, 'A');
    for (char& c : s) {
        c = "ACGT"[rng() & 3];
    }
    return s;
}

char otherLetter(std::mt19937_64& rng, char c) {
    char other;
    do {
        other = "ACGT"[rng() & 3];
    } while (other == c);
    return other;
}

std::vector<std::string> haplotypes() {
    std::mt19937_64 rng(2024);
    std::string reference = randomDna(rng, genomeLength);

    // 400 copies of a 300-letter element, 3% of each copy substituted.
    const std::string element = randomDna(rng, 300);
    for (int copy = 0; copy < 400; ++copy) {
        std::string diverged = element;
        for (char& c : diverged) {
            if (rng() % 100 < 3) {
                c = otherLetter(rng, c);
            }
        }
        reference.replace(rng() % (genomeLength / 10 - diverged.size()), diverged.size(), diverged);
    }

    // 100 tandem arrays of 300 letters, each unit one of four 6-letter
    // variants: k letters span five units, so walks inside an array meet
    // up to 4^5 paths.
    const char* const units[] = {"ACGTTG", "ACGATG", "ACCTTG", "ACGTTC"};
    for (int array = 0; array < 100; ++array) {
        std::string tandem;
        while (tandem.size() < 300) {
            tandem += units[rng() % 4];
        }
        reference.replace(rng() % (genomeLength / 10 - tandem.size()), tandem.size(), tandem);
    }

    // 25 inversions of 1 to 5 kb, then a substitution every 2 kb or so.
    std::string alternate = reference;
    for (size_t i = 0; i < 25; ++i) {
        const size_t start = genomeLength / 10 + i * (genomeLength * 9 / 10 / 25) + 5000;
        const size_t length = 1000 + rng() % 4000;
        alternate.replace(start, length, tyko::test::reverseComplementText(reference.substr(start, length)));
    }
    for (size_t at = 1000; at < genomeLength; at += 1500 + rng() % 1000) {
        alternate[at] = otherLetter(rng, alternate[at]);
    }
    return {reference, alternate};
}

// The graph is written once per process, by a child.
const std::string& graphName() {
    static tyko::test::TempDir dir;
    static const std::string name = [] {
        const std::string path = dir.file("genome");
        const pid_t child = fork();
        if (child == 0) {
            tyko::test::writeGraphFile(path, kmerSize, haplotypes());
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::cerr << "cannot write the benchmark graph\n";
            std::exit(1);
        }
        return path;
    }();
    return name;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

uint64_t countBranching(Graph& graph) {
    uint64_t n = 0;
    auto it = graph.getBranchingNodes();
    for (it.first(); !it.isDone(); it.next()) {
        ++n;
    }
    return n;
}

// Progress and totals are not part of what is measured.
struct SilentStdout {
    SilentStdout() : saved(std::cout.rdbuf(sink.rdbuf())) {}
    ~SilentStdout() { std::cout.rdbuf(saved); }
    std::ostringstream sink;
    std::streambuf* saved;
};

// Runs the search and returns the number of records it wrote, read from its
// last line: "<found> inversions were found".
int search(Mistrel& mistrel, LCS& lcs, FILE* out) {
    SilentStdout silent;
    mistrel.find_ALL_occurrences_of_inversion_pattern(lcs, out, complexityThreshold);
    const std::string totals = silent.sink.str();
    return std::atoi(totals.c_str() + totals.rfind('\n', totals.size() - 2) + 1);
}

void Search(benchmark::State& state) {
    Mistrel mistrel(graphName().c_str(), tolerance);
    const double loaded = peakMegabytes();
    const uint64_t branching = countBranching(mistrel.graph);
    LCS lcs(mistrel.kmerSize, maxSimilarity);
    FILE* out = fopen("/dev/null", "w");
    int records = 0;
    for (auto _ : state) {
        records = search(mistrel, lcs, out);
    }
    fclose(out);
    state.counters["records"] = records;
    state.counters["branching"] = static_cast<double>(branching);
    state.counters["nodes/s"] =
        benchmark::Counter(static_cast<double>(branching), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB_loaded"] = loaded;
    state.counters["MB_peak"] = peakMegabytes();
}
BENCHMARK(Search)->Unit(benchmark::kMillisecond)->Iterations(3);

void Stages(benchmark::State& state) {
    Mistrel mistrel(graphName().c_str(), tolerance);
    LCS lcs(mistrel.kmerSize, maxSimilarity);
    FILE* out = fopen("/dev/null", "w");
    SearchProfile profile;
    mistrel.setProfile(&profile);
    int records = 0;
    for (auto _ : state) {
        profile = SearchProfile();
        records = search(mistrel, lcs, out);
    }
    fclose(out);
    const double total =
        profile.walk.seconds + profile.findB.seconds + profile.lcs.seconds + profile.path.seconds;
    const std::pair<const char*, const SearchProfile::Stage*> stages[] = {
        {"walk", &profile.walk}, {"findB", &profile.findB}, {"lcs", &profile.lcs}, {"path", &profile.path}};
    for (const auto& [name, stage] : stages) {
        state.counters[std::string(name) + "_%"] = 100.0 * stage->seconds / total;
        state.counters[std::string(name) + "_calls"] = static_cast<double>(stage->calls);
    }
    state.counters["records"] = records;
}
BENCHMARK(Stages)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
