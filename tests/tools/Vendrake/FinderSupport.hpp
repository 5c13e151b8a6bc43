// Helpers shared by the inversion finder's tests: nodes from texts, random
// genomes with a planted inversion, running the search into a string, and
// running the program itself.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "LCS.hpp"
#include "Mistrel.hpp"
#include "support/GraphFileWriter.hpp"
#include "support/Environment.hpp"
#include "support/TempDir.hpp"
#include "tyko/tools/misc/Data.hpp"

namespace finder_test {

using tyko::core::debruijn::impl::Graph;
using tyko::core::debruijn::impl::Node;

inline Node nodeOf(const Graph& graph, const std::string& text) {
    tyko::core::tools::misc::Data data(static_cast<std::int32_t>(text.size()));
    memcpy(data.getBuffer(), text.data(), text.size());
    return graph.buildNode(data, 0);
}

inline std::string randomDna(std::mt19937& rng, size_t length) {
    std::string s(length, 'A');
    for (char& c : s) {
        c = "ACGT"[rng() & 3];
    }
    return s;
}

inline std::string revcomp(const std::string& s) { return tyko::test::reverseComplementText(s); }

// A genome L.S.R with an inversion of S, where L ends with an inverted
// repeat (possibly empty) and R starts with its reverse complement.
struct Genome {
    std::string left, inverted, right;

    // The reference and the inverted haplotype.
    std::vector<std::string> haplotypes() const {
        return {left + inverted + right, left + revcomp(inverted) + right};
    }
};

// The inverted repeat is exactly `repeat` letters long: the letters around it
// are drawn so that it does not extend by chance, and the inverted segment
// does not start with the reverse complement of its own end.
inline Genome makeGenome(std::mt19937& rng, size_t flank, size_t inversion, size_t repeat) {
    const std::string repeatText = randomDna(rng, repeat);
    std::string left, inverted, right;
    do {
        left = randomDna(rng, flank);
        right = randomDna(rng, flank);
    } while (revcomp(left.substr(flank - 1)) == right.substr(0, 1));
    do {
        inverted = randomDna(rng, inversion);
    } while (inverted[0] == revcomp(inverted)[0]);
    return {left + repeatText, inverted, revcomp(repeatText) + right};
}

// A repetitive genome of `length` letters: a random succession of two random
// 6-letter blocks and their reverse complements, the four starting with four
// different letters, so that block junctions branch up to four ways and the
// walkers of the search hold many nodes.
inline std::string makeMosaic(std::mt19937& rng, size_t length) {
    std::vector<std::string> blocks;
    do {
        blocks = {randomDna(rng, 6), randomDna(rng, 6)};
        blocks.push_back(revcomp(blocks[0]));
        blocks.push_back(revcomp(blocks[1]));
    } while (std::set<char>{blocks[0][0], blocks[1][0], blocks[2][0], blocks[3][0]}.size() != 4);
    std::string genome;
    while (genome.size() < length) {
        genome += blocks[rng() % 4];
    }
    return genome.substr(0, length);
}

// Runs the search of `mistrel` and returns what it wrote as records.
inline std::string search(Mistrel& mistrel, int maxSim = 80, int lct = 100) {
    LCS lcs(mistrel.kmerSize, maxSim);
    FILE* out = tmpfile();
    mistrel.find_ALL_occurrences_of_inversion_pattern(lcs, out, lct);
    std::string text;
    rewind(out);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), out)) > 0) {
        text.append(buffer, n);
    }
    fclose(out);
    return text;
}

struct Outcome {
    int status;  // exit status, -1 when ended by a signal
    std::string out, err;
    int signal = 0;  // the signal that ended it
};

// How the program is run: its standard output a file ("stdout.txt" in the
// test's directory, truncated or appended to) or a pipe, with extra
// environment (NAME=value) and a step of the child before the program starts
// (limits, signal dispositions).
struct RunOptions {
    enum Output { FILE_TRUNCATED, FILE_APPENDED, PIPE };
    Output output = FILE_TRUNCATED;
    std::vector<std::string> env;
    std::function<void()> inChild;
};

// Runs the vendrake program with `args`; its standard error passes through
// "stderr.txt" in `dir`.
inline Outcome vendrake(const tyko::test::TempDir& dir, std::vector<std::string> args,
                        const RunOptions& run = {}) {
    const std::string outPath = dir.file("stdout.txt"), errPath = dir.file("stderr.txt");
    std::vector<std::string> environment = tyko::test::environmentWith(run.env);
    std::vector<char*> envp = tyko::test::execVector(environment);
    args.insert(args.begin(), "vendrake");
    std::vector<char*> argv = tyko::test::execVector(args);
    int pipeEnds[2] = {-1, -1};
    if (run.output == RunOptions::PIPE && pipe(pipeEnds) != 0) {
        return {-1, "", "pipe failed"};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int appended = run.output == RunOptions::FILE_APPENDED ? O_APPEND : O_TRUNC;
        const int out = run.output == RunOptions::PIPE
                            ? pipeEnds[1]
                            : open(outPath.c_str(), O_WRONLY | O_CREAT | appended, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        if (run.output == RunOptions::PIPE) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
        if (run.inChild) {
            run.inChild();
        }
        execve(VENDRAKE_EXE, argv.data(), envp.data());
        _exit(127);
    }
    std::string piped;
    if (run.output == RunOptions::PIPE) {
        close(pipeEnds[1]);
        char buffer[4096];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof(buffer))) > 0;) {
            piped.append(buffer, static_cast<size_t>(n));
        }
        close(pipeEnds[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            run.output == RunOptions::PIPE ? piped : tyko::test::readFile(outPath),
            tyko::test::readFile(errPath), WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        result.push_back(text.substr(start, end - start));
    }
    return result;
}

}  // namespace finder_test
