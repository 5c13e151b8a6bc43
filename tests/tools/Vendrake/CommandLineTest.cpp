// The vendrake program run as a user runs it: options, texts, exit statuses.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "FinderSupport.hpp"
#include "support/KeptFailure.hpp"
#include "support/TempDir.hpp"

using finder_test::Outcome;
using finder_test::RunOptions;
using finder_test::vendrake;
using tyko::test::fileExists;
using tyko::test::readFile;

namespace {

// Stops just before the version number, so the prefix comparisons hold for every version.
const char* const usageStart = "NAME\nvendrake, version ";

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(3);
        tyko::test::writeGraphFile(dir.file("g"), 31, {finder_test::randomDna(rng, 300)});
        graph = dir.file("g");
    }
    // Writes the graph "inv" of a genome with one inversion and gives the
    // record that vendrake writes for it into `out`.
    std::string writeInversionGraph(const std::string& out) {
        std::mt19937 rng(1);
        tyko::test::writeGraphFile(dir.file("inv"), 31, finder_test::makeGenome(rng, 600, 200, 0).haplotypes());
        EXPECT_EQ(vendrake(dir, {"-i", dir.file("inv"), "-o", out}).status, 0);
        return readFile(out);
    }
    tyko::test::TempDir dir;
    std::string graph;
};

// Standard output is compared whole, but standard error only by its start, since the usage text
// that follows is long. Usage goes to standard error even when -h asks for it and the status is 0.
TEST_F(CommandLine, UsageAndStatuses) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* errStart;
    };
    // Order counts in the -o row: the output name is announced although -h then ends the run. The
    // numeric rows cover trailing text, fractions, an empty value and a negative -m; 4294967296 is
    // 2^32, which 32 bits would wrap to 0, so it checks that the value is rejected instead.
    const Case cases[] = {
        {{}, 1, "", " Detected error: you must provide an input graph file \nNAME\n"},
        {{"-h"}, 0, "", usageStart},
        {{"-o", "out.txt", "-h"}, 0, "will output results in out.txt\n", usageStart},
        {{"-x", "-i", "g"}, 1, "Unknown option ?\n", "vendrake: invalid option -- 'x'\nNAME\n"},
        {{"-i"}, 1, "Unknown option ?\n", "vendrake: option requires an argument -- 'i'\nNAME\n"},
        {{"-i", "g", "-m", "abc"}, 1, "", " Detected error: invalid value 'abc' for option -m"},
        {{"-i", "g", "-c", "1.5"}, 1, "", " Detected error: invalid value '1.5' for option -c"},
        {{"-i", "g", "-r", "4x"}, 1, "", " Detected error: invalid value '4x' for option -r"},
        {{"-i", "g", "-m", "-5"}, 1, "", " Detected error: invalid value '-5' for option -m"},
        {{"-i", "g", "-c", "4294967296"}, 1, "", " Detected error: invalid value '4294967296' for option -c"},
        {{"-i", "g", "-m", ""}, 1, "", " Detected error: invalid value '' for option -m"},
        // A percentage above 100 is a valid choice.
        {{"-i", graph, "-m", "150"}, 0, "", "\r0 branching nodes treated"},
    };
    for (const Case& c : cases) {
        const Outcome run = vendrake(dir, c.args);
        // Names the failing row in the test report; the quotes keep an empty argument visible.
        std::string line = "vendrake";
        for (const std::string& a : c.args) {
            line += " '" + a + "'";
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        // Comparing from position 0 cannot throw, and output shorter than the expected start
        // simply counts as different.
        EXPECT_EQ(run.err.compare(0, strlen(c.errStart), c.errStart), 0) << run.err;
    }
    // The table checks only how the usage begins, so these searches reach the option list and the
    // synopsis further down.
    const Outcome help = vendrake(dir, {"-h"});
    EXPECT_NE(help.err.find("\t -h prints this message and exit\n"), std::string::npos);
    EXPECT_NE(help.err.find("\nUSAGE\nvendrake -i input_graph [-t tolerence walk back] [-o name] [-h] \n"),
              std::string::npos);
}

// With k = 31 the limit is 30. Both 40 and -1 draw the warning, while 30 itself is accepted
// silently, so the limit is inclusive.
TEST_F(CommandLine, ToleranceIsLoweredToKMinusOne) {
    const char* warning = " Warning : tolerence can't be bigger than k-2, set tolerence to k-1=30 \n";
    EXPECT_EQ(vendrake(dir, {"-i", graph, "-r", "40"}).err.substr(0, strlen(warning)), warning);
    EXPECT_EQ(vendrake(dir, {"-i", graph, "-r", "-1"}).err.substr(0, strlen(warning)), warning);
    const Outcome quiet = vendrake(dir, {"-i", graph, "-r", "30"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err.find("Warning"), std::string::npos);
}

TEST_F(CommandLine, RecordsAndProgressDoNotShareAStream) {
    // Records on standard output: progress and totals go to standard error.
    const Outcome toStdout = vendrake(dir, {"-i", graph});
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_EQ(toStdout.out, "");
    // Each carriage return rewrites the progress line on a terminal, but the captured text keeps
    // both states, 0 and then 2.
    EXPECT_EQ(toStdout.err, "\r0 branching nodes treated\r2 branching nodes treated\n0 inversions were found\n");

    // Records in a file: progress and totals stay on standard output.
    const std::string out = dir.file("records.txt");
    const Outcome toFile = vendrake(dir, {"-i", graph, "-o", out});
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.out, "will output results in " + out +
                              "\n\r0 branching nodes treated\r2 branching nodes treated\n0 inversions were found\n");
    EXPECT_TRUE(fileExists(out));
    // The output file is created even when no inversion is found, and stays empty because progress
    // went elsewhere.
    EXPECT_EQ(readFile(out), "");
}

TEST_F(CommandLine, RecordsSentWhereStandardOutputGoesComeThroughIntact) {
    // A repetitive genome, for many records, and pairs of sequences one
    // letter apart, for over a thousand branching nodes (progress between
    // the records).
    std::mt19937 rng(1);
    std::vector<std::string> sequences{finder_test::makeMosaic(rng, 1200)};
    for (int pair = 0; pair < 400; ++pair) {
        sequences.push_back(finder_test::randomDna(rng, 60));
        sequences.push_back(sequences.back());
        sequences.back()[30] = sequences.back()[30] == 'A' ? 'C' : 'A';
    }
    tyko::test::writeGraphFile(dir.file("mosaic"), 21, sequences);
    const auto search = [&](const std::string& out, const RunOptions& run = {}) {
        return vendrake(dir, {"-i", dir.file("mosaic"), "-m", "65", "-o", out}, run);
    };
    const std::string own = dir.file("records.txt");
    const Outcome reference = search(own);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string records = readFile(own);
    ASSERT_GT(finder_test::lines(records).size(), 1u);
    const std::string announced = "will output results in " + own + "\n";
    ASSERT_EQ(reference.out.compare(0, announced.size(), announced), 0);
    const std::string progress = reference.out.substr(announced.size());
    ASSERT_NE(progress.find("\r1000 branching nodes treated"), std::string::npos) << progress;

    struct Case {
        const char* label;
        RunOptions::Output output;
        std::string path;
        std::string earlier;  // what standard output's file held before
    };
    const Case cases[] = {
        {"/dev/stdout into a pipe", RunOptions::PIPE, "/dev/stdout", ""},
        {"/dev/fd/1 into a pipe", RunOptions::PIPE, "/dev/fd/1", ""},
        {"/dev/stdout into a file", RunOptions::FILE_TRUNCATED, "/dev/stdout", ""},
        {"the file standard output goes to", RunOptions::FILE_TRUNCATED, dir.file("stdout.txt"), ""},
        {"/dev/stdout appended to a file", RunOptions::FILE_APPENDED, "/dev/stdout", "earlier\n"},
    };
    for (const Case& c : cases) {
        tyko::test::writeFile(dir.file("stdout.txt"), c.earlier);
        RunOptions run;
        run.output = c.output;
        const Outcome shared = search(c.path, run);
        EXPECT_EQ(shared.status, 0) << c.label << "\n" << shared.err;
        EXPECT_EQ(shared.out, c.earlier + records) << c.label;
        EXPECT_EQ(shared.err, "will output results in " + c.path + "\n" + progress) << c.label;
    }
}

TEST_F(CommandLine, NegativeComplexityThresholdSwitchesTheBoundOff) {
    // A repetitive genome, where the threshold decides what is written.
    std::mt19937 rng(1);
    tyko::test::writeGraphFile(dir.file("mosaic"), 21, {finder_test::makeMosaic(rng, 1200)});
    // Runs the program once for a given -c and returns the records it wrote. The threshold is part
    // of the file name, so no run overwrites another's results.
    const auto records = [&](const char* lct) {
        const std::string out = dir.file(std::string("records") + lct + ".txt");
        const Outcome run = vendrake(dir, {"-i", dir.file("mosaic"), "-m", "65", "-c", lct, "-o", out});
        EXPECT_EQ(run.status, 0) << run.err;
        return readFile(out);
    };
    // The largest signed 32-bit value serves as the reference for an unlimited bound; -1 and the
    // smallest such value must then give byte-identical records. The check that it is not empty
    // keeps the equalities from passing on runs that wrote nothing, and the run with 50 proves
    // that the threshold does change the result for this genome.
    const std::string unbounded = records("2147483647");
    EXPECT_FALSE(unbounded.empty());
    EXPECT_EQ(records("-1"), unbounded);
    EXPECT_EQ(records("-2147483648"), unbounded);
    EXPECT_NE(records("50"), unbounded);
}

TEST_F(CommandLine, Failures) {
    const std::string missingDir = dir.file("no/such/dir/out.txt");
    const Outcome unopenable = vendrake(dir, {"-i", graph, "-o", missingDir});
    EXPECT_EQ(unopenable.status, 1);
    EXPECT_EQ(unopenable.err, "error: cannot open " + missingDir + " for writing (No such file or directory)\n");

    // An empty path names no file: nothing goes to standard output instead.
    const Outcome empty = vendrake(dir, {"-i", graph, "-o", ""});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "will output results in \n");
    EXPECT_EQ(empty.err, "error: cannot open  for writing (No such file or directory)\n");

    // The input graph, by its name or through a link, is never replaced by
    // the records.
    const std::string graphFile = graph + ".h5";
    const std::string graphBytes = readFile(graphFile);
    ASSERT_EQ(link(graphFile.c_str(), dir.file("linked.h5").c_str()), 0);
    for (const std::string& path : {graphFile, dir.file("linked.h5")}) {
        const Outcome replacing = vendrake(dir, {"-i", graph, "-o", path});
        EXPECT_EQ(replacing.status, 1) << path;
        EXPECT_EQ(replacing.err, "error: cannot open " + path + " for writing (it is the input graph)\n");
        EXPECT_TRUE(readFile(graphFile) == graphBytes) << path;
    }
    std::filesystem::remove(dir.file("linked.h5"));

    // A missing graph is an error, and reading creates no file.
    const std::string missing = dir.file("absent");
    const Outcome absent = vendrake(dir, {"-i", missing});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err.compare(0, 7, "error: "), 0) << absent.err;
    EXPECT_NE(absent.err.find("absent"), std::string::npos) << absent.err;
    EXPECT_FALSE(fileExists(missing + ".h5"));
    EXPECT_FALSE(fileExists(missing));

    // A foreign file is refused the same way.
    tyko::test::writeFile(dir.file("foreign.h5"), "not a graph\n");
    const Outcome foreign = vendrake(dir, {"-i", dir.file("foreign")});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.err.compare(0, 7, "error: "), 0) << foreign.err;
}

// A read of the graph file that fails, at whichever of its reads, is one
// line naming the HDF5 call, the object and the system's reason (HDF5 says
// nothing of its own, at exit neither), status 1, until the load needs no
// more reads.
TEST_F(CommandLine, EachFailedReadOfTheGraphIsOneFailure) {
    const std::string file = graph + ".h5";
    const std::string prefix = "error: cannot load graph " + graph + ": ";
    struct Fault {
        const char* errnoValue;
        const char* reason;
    };
    for (const Fault fault : {Fault{"5", "Input/output error"}, Fault{"61", "No data available"}}) {
        int failures = 0;
        bool loaded = false;
        for (int at = 1; at < 1000; ++at) {
            RunOptions run;
            run.env = {"LD_PRELOAD=" FAULTS_SHIM, "TYKO_FAIL_CALL=pread", "TYKO_FAIL_MATCH=/g.h5$",
                       "TYKO_FAIL_AT=" + std::to_string(at), std::string("TYKO_FAIL_ERRNO=") + fault.errnoValue};
            const Outcome outcome = vendrake(dir, {"-i", graph, "-o", dir.file("records.txt")}, run);
            loaded = outcome.status == 0;
            if (loaded) {
                break;
            }
            ++failures;
            const std::string& err = outcome.err;
            const std::string label = std::string(fault.reason) + " at pread " + std::to_string(at) + "\n" + err;
            EXPECT_EQ(outcome.status, 1) << label;
            EXPECT_EQ(err.find("HDF5"), std::string::npos) << label;
            ASSERT_GT(err.size(), prefix.size()) << label;
            EXPECT_EQ(err.compare(0, prefix.size(), prefix), 0) << label;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << label;
            EXPECT_TRUE(tyko::test::isKeptFailure(err.substr(prefix.size(), err.size() - prefix.size() - 1), file,
                                                  "pread", fault.reason))
                << label;
        }
        EXPECT_TRUE(loaded) << fault.reason;
        // The superblock, each dataset's link, header and chunks.
        EXPECT_GE(failures, 20) << fault.reason;
    }
}

// Every failure to make or write the records' file is one line, status 1,
// and leaves an earlier file of that name as it was, with nothing beside it.
TEST_F(CommandLine, AFailedOutputKeepsTheEarlierFile) {
    std::mt19937 rng(1);
    tyko::test::writeGraphFile(dir.file("inv"), 31, finder_test::makeGenome(rng, 600, 200, 0).haplotypes());
    // Enough records to fill the records' stream buffer during the search.
    tyko::test::writeGraphFile(dir.file("mosaic"), 21, {finder_test::makeMosaic(rng, 1200)});
    const std::string out = dir.file("records.txt");
    ASSERT_EQ(vendrake(dir, {"-i", dir.file("inv"), "-o", out}).status, 0);
    const std::string record = readFile(out);
    ASSERT_EQ(finder_test::lines(record).size(), 1u);
    const std::vector<std::string> files = tyko::test::filesIn(dir.path());

    const auto faults = [](const char* call, int error) {
        RunOptions run;
        run.env = {"LD_PRELOAD=" FAULTS_SHIM, std::string("TYKO_FAIL_CALL=") + call,
                   "TYKO_FAIL_MATCH=records.txt.tmp-", "TYKO_FAIL_AT=1", "TYKO_FAIL_ERRNO=" + std::to_string(error)};
        return run;
    };
    // Files may grow to `bytes` at most; a write past that fails (EFBIG).
    const auto fileSizeLimit = [](rlim_t bytes) {
        RunOptions run;
        run.inChild = [bytes] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
        return run;
    };
    const std::string cannotOpen = "error: cannot open " + out + " for writing (";
    const std::string cannotWrite = "error: cannot write results to " + out + " (";
    struct Case {
        const char* label;
        const char* graph;
        RunOptions run;
        std::string err;
    };
    const Case cases[] = {
        // The directory could take the pending file, yet it cannot be made.
        {"no room for the pending file", "inv", faults("open", ENOSPC), cannotOpen + "No space left on device)\n"},
        {"an I/O error making it", "inv", faults("open", EIO), cannotOpen + "Input/output error)\n"},
        // The written file is lost in its close, its flush, or in a write
        // past the file size limit: at the end of the search, or in the
        // midst of it (the same line for both).
        {"a failed close", "inv", faults("fclose", EIO), cannotWrite + "Input/output error)\n"},
        {"a failed flush", "inv", faults("fflush", ENOSPC), cannotWrite + "No space left on device)\n"},
        // Or it cannot be put on disk, or renamed.
        {"a failed sync", "inv", faults("fsync", EIO), cannotWrite + "Input/output error)\n"},
        {"a failed rename", "inv", faults("rename", EIO), cannotWrite + "Input/output error)\n"},
        {"a file size limit at the last flush", "inv", fileSizeLimit(record.size() - 1),
         cannotWrite + "File too large)\n"},
        {"a file size limit during the search", "mosaic", fileSizeLimit(record.size() - 1),
         cannotWrite + "File too large)\n"},
    };
    for (const Case& c : cases) {
        tyko::test::writeFile(out, "earlier\n");
        const Outcome run = vendrake(dir, {"-i", dir.file(c.graph), "-m", "65", "-o", out}, c.run);
        EXPECT_EQ(run.status, 1) << c.label << ": signal " << run.signal;
        EXPECT_EQ(run.err, c.err) << c.label;
        EXPECT_EQ(readFile(out), "earlier\n") << c.label;
        EXPECT_EQ(tyko::test::filesIn(dir.path()), files) << c.label;
    }

    // Renamed, the records are in place: a directory that cannot be put on
    // disk then is said as such.
    RunOptions unsynced;
    unsynced.env = {"LD_PRELOAD=" FAULTS_SHIM, "TYKO_FAIL_CALL=fsync", "TYKO_FAIL_MATCH=" + dir.path() + "$",
                    "TYKO_FAIL_AT=1"};
    const Outcome renamed = vendrake(dir, {"-i", dir.file("inv"), "-o", out}, unsynced);
    EXPECT_EQ(renamed.status, 1);
    EXPECT_EQ(renamed.err, "error: records written to " + out + ", but the rename could not be put on disk in " +
                               dir.path() + " (Input/output error)\n");
    EXPECT_EQ(readFile(out), record);
    EXPECT_EQ(tyko::test::filesIn(dir.path()), files);

    // A device is written as it is, and its failure has the same form.
    const Outcome full = vendrake(dir, {"-i", dir.file("inv"), "-o", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "error: cannot write results to /dev/full (No space left on device)\n");
}

// A directory that takes no new file (no permission to add one) still lets a
// writable file of the name be written, in place.
TEST_F(CommandLine, AFileWhoseDirectoryTakesNoNewFileIsWrittenInPlace) {
    const std::string out = dir.file("records.txt");
    const std::string record = writeInversionGraph(out);
    const std::vector<std::string> files = tyko::test::filesIn(dir.path());
    tyko::test::writeFile(out, "earlier\n");
    RunOptions denied;
    denied.env = {"LD_PRELOAD=" FAULTS_SHIM, "TYKO_FAIL_CALL=open", "TYKO_FAIL_MATCH=records.txt.tmp-",
                  "TYKO_FAIL_AT=1", "TYKO_FAIL_ERRNO=" + std::to_string(EACCES)};
    const Outcome run = vendrake(dir, {"-i", dir.file("inv"), "-o", out}, denied);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(out), record);
    EXPECT_EQ(tyko::test::filesIn(dir.path()), files);
}

// What its owner may write but not read still takes a pending file: a
// directory of mode -wx (not listed, not synced itself: its file system is)
// and an earlier file of mode -w- (whose mode the pending file copies). A
// write that fails keeps the earlier file; one that succeeds replaces it.
TEST_F(CommandLine, WhatMayBeWrittenButNotReadStillTakesAPendingFile) {
    const std::string out = dir.file("records.txt");
    const std::string record = writeInversionGraph(out);
    const std::vector<std::string> files = tyko::test::filesIn(dir.path());
    struct Case {
        const char* label;
        std::string unreadable;  // TYKO_UNREADABLE_MATCH
    };
    const Case cases[] = {
        {"a directory that cannot be read", dir.path() + "$"},
        {"an earlier file that cannot be read", "records.txt"},
    };
    for (const Case& c : cases) {
        for (const bool fails : {true, false}) {
            RunOptions run;
            run.env = {"LD_PRELOAD=" FAULTS_SHIM, "TYKO_UNREADABLE_MATCH=" + c.unreadable};
            if (fails) {
                run.inChild = [&record] {
                    signal(SIGXFSZ, SIG_IGN);
                    const rlimit limit{record.size() - 1, record.size() - 1};
                    setrlimit(RLIMIT_FSIZE, &limit);
                };
            }
            tyko::test::writeFile(out, "earlier\n");
            const Outcome outcome = vendrake(dir, {"-i", dir.file("inv"), "-o", out}, run);
            EXPECT_EQ(outcome.status, fails ? 1 : 0) << c.label << ": " << outcome.err;
            EXPECT_EQ(readFile(out), fails ? "earlier\n" : record) << c.label;
            EXPECT_EQ(tyko::test::filesIn(dir.path()), files) << c.label;
        }
    }
}

// A signal that comes as the pending file is made removes it.
TEST_F(CommandLine, ASignalAtThePendingFilesCreationRemovesIt) {
    const std::string out = dir.file("records.txt");
    tyko::test::writeFile(out, "earlier\n");
    ASSERT_EQ(vendrake(dir, {"-h"}).status, 0);  // the runner's own files
    const std::vector<std::string> files = tyko::test::filesIn(dir.path());
    RunOptions signalled;
    signalled.env = {"LD_PRELOAD=" FAULTS_SHIM, "TYKO_FAIL_CALL=open", "TYKO_FAIL_MATCH=records.txt.tmp-",
                     "TYKO_FAIL_AT=1", "TYKO_FAIL_SIGNAL=" + std::to_string(SIGTERM)};
    const Outcome run = vendrake(dir, {"-i", graph, "-o", out}, signalled);
    EXPECT_EQ(run.signal, SIGTERM) << run.status << " " << run.err;
    EXPECT_EQ(readFile(out), "earlier\n");
    EXPECT_EQ(tyko::test::filesIn(dir.path()), files);
}

TEST_F(CommandLine, AFailedRunKeepsAnEarlierOutputFile) {
    const std::string out = dir.file("records.txt");
    tyko::test::writeFile(dir.file("foreign.h5"), "not a graph\n");
    // Taken after the foreign file is made but before records.txt exists or the program has run,
    // so later additions can be told apart.
    const std::vector<std::string> before = tyko::test::filesIn(dir.path());
    for (const std::string& name : {dir.file("absent"), dir.file("foreign")}) {
        // Restored before each attempt, so each failing input is tested against an intact earlier
        // file.
        tyko::test::writeFile(out, "earlier\n");
        const Outcome run = vendrake(dir, {"-i", name, "-o", out});
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_EQ(readFile(out), "earlier\n") << name;
    }
    const Outcome done = vendrake(dir, {"-i", graph, "-o", out});
    EXPECT_EQ(done.status, 0) << done.err;
    // A successful run does replace the old content, here with nothing, as this graph yields no
    // records.
    EXPECT_EQ(readFile(out), "");
    // Nothing but the records' file was added (and the runner's own files).
    std::vector<std::string> after = tyko::test::filesIn(dir.path());
    std::vector<std::string> expected = before;
    // A name already in the snapshot is not added twice, since a duplicate would break the
    // comparison.
    for (const char* added : {"records.txt", "stderr.txt", "stdout.txt"}) {
        if (std::find(expected.begin(), expected.end(), added) == expected.end()) {
            expected.push_back(added);
        }
    }
    // filesIn returns sorted names and vector equality depends on order, so the appended names
    // must be sorted in.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
}

}  // namespace
