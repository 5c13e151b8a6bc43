// The build_graph program run as a user runs it, with the faults a real disk
// and real users produce: a disk that fills up while the graph file is
// written, and signals that stop the build. Each run either builds the graph
// or fails, keeping an earlier graph byte for byte and leaving nothing else.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/Environment.hpp"
#include "support/GzipMembers.hpp"
#include "support/KeptFailure.hpp"
#include "support/NaiveKmerCounter.hpp"
#include "support/TempDir.hpp"
#include "tyko/kmer/Model.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/math/NativeInt8.hpp"
#include "tyko/tools/misc/IHistogram.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::test {
namespace {

using core::system::LocalCounted;
using core::tools::storage::impl::STORAGE_HDF5;
using core::tools::storage::impl::Storage;
using core::tools::storage::impl::StorageFactory;

struct Outcome {
    int status = -1;  // exit status, -1 when ended by a signal
    int signal = 0;   // the signal that ended it
    std::string out, err;
};

// Runs build_graph in `dir` with the extra environment `env`; its standard
// output and error go to `logs`, so that `dir` holds only what the build left.
// A run that stops itself (SIGSTOP) is given `onStop`, then continued.
Outcome buildGraph(const TempDir& dir, const TempDir& logs, std::vector<std::string> args,
                   const std::vector<std::string>& env = {}, const std::function<void()>& onStop = nullptr) {
    const std::string outPath = logs.file("stdout.txt"), errPath = logs.file("stderr.txt");
    std::vector<std::string> environment = environmentWith(env);
    std::vector<char*> envp = execVector(environment);
    args.insert(args.begin(), "build_graph");
    std::vector<char*> argv = execVector(args);

    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0 || chdir(dir.path().c_str()) != 0) {
            _exit(126);
        }
        execve(BUILD_GRAPH_EXE, argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
        if (onStop) {
            onStop();
        }
        kill(pid, SIGCONT);
    }
    Outcome outcome;
    if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    outcome.out = readFile(outPath);
    outcome.err = readFile(errPath);
    return outcome;
}

// The stored bytes of every item of a collection; sorted records when
// `sorted` (the counting writes its partitions in any order).
template <typename T>
std::string bytesOf(Storage& storage, const std::string& group, const std::string& name, bool sorted) {
    auto& collection = storage.getGroup(group).template getCollection<T>(name);
    std::vector<T> items(static_cast<std::size_t>(collection.getNbItems()));
    if (!items.empty()) {
        T* buffer = items.data();
        collection.getItems(buffer, items.size());
    }
    if (sorted) {
        std::sort(items.begin(), items.end(), [](const T& a, const T& b) {
            return std::memcmp(&a, &b, sizeof(T)) < 0;
        });
    }
    return std::string(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T));
}

// Everything a graph file of k < 32 holds but its statistics (which carry
// times): equal for two builds of the same reads.
std::string contentOf(const std::string& graph) {
    using Count = core::kmer::impl::Kmer<32>::Count;
    StorageFactory factory(STORAGE_HDF5);
    LocalCounted<Storage> storage(factory.createStorage(graph, false, false));
    return bytesOf<core::tools::math::NativeInt8>(*storage, "", "metadata", false) + "|" +
           bytesOf<Count>(*storage, "zev", "solid", true) + "|" +
           bytesOf<core::tools::misc::IHistogram::Entry>(*storage, "zev", "histogram", false) + "|" +
           bytesOf<core::tools::math::NativeInt8>(*storage, "debloom", "bloom", false) + "|" +
           bytesOf<core::tools::math::LargeInt<1>>(*storage, "debloom", "cfp", true) + "|" +
           bytesOf<Count>(*storage, "graph", "branching", false);
}

class BuildGraph : public ::testing::Test {
protected:
    BuildGraph() {
        writeFasta(dir.file("reads.fa"), sampleReads(randomSequence(20000, 5), 100, 4000, 6));
        writeFasta(dir.file("other.fa"), sampleReads(randomSequence(3000, 7), 100, 600, 8));
    }

    // Builds the intact graph "intact" of `reads` with `options` (which the
    // faulty runs build) and the earlier graph "g" that they must keep; gives
    // the intact file's size.
    std::uintmax_t prepare(const std::string& reads = "reads.fa", const std::vector<std::string>& options = {}) {
        in = reads;
        std::vector<std::string> args = {"-in", in, "-out", "intact", "-verbose", "0"};
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_EQ(buildGraph(dir, logs, args).status, 0);
        EXPECT_EQ(buildGraph(dir, logs, {"-in", "other.fa", "-out", "g", "-verbose", "0"}).status, 0);
        intact = contentOf(dir.file("intact"));
        earlier = readFile(dir.file("g.h5"));
        files = filesIn(dir.path());
        return std::filesystem::file_size(dir.file("intact.h5"));
    }

    // A run of the build of "reads.fa" into "g" under the preloaded faults
    // `faults` (the variables of support/preload/faults.c).
    // HDF5 1.10 leaks some of its own memory when a write fails: under the
    // leak checker, only what it allocates itself is let through.
    // `options` are given to the build beside those.
    Outcome faulty(std::vector<std::string> faults, const std::vector<std::string>& options = {},
                   const std::function<void()>& onStop = nullptr) {
        writeFile(logs.file("hdf5.supp"), "leak:libhdf5\n");
        faults.push_back("LD_PRELOAD=" FAULTS_SHIM);
        faults.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + logs.file("hdf5.supp"));
        std::vector<std::string> args = {"-in", in, "-out", "g", "-verbose", "0"};
        args.insert(args.end(), options.begin(), options.end());
        return buildGraph(dir, logs, args, faults, onStop);
    }

    // A faulty run with the disk filling after `limit` bytes of the pending
    // graph file.
    Outcome faulty(std::uintmax_t limit, const std::string& signal = "") {
        return faulty({"TYKO_FULL_DISK_MATCH=/g.tmp-", "TYKO_FULL_DISK_AFTER=" + std::to_string(limit),
                       "TYKO_FULL_DISK_SIGNAL=" + signal});
    }

    // A run that failed as a failure must: status 1, one line that starts
    // with the program's name and holds `expected`, the earlier graph kept.
    void expectOneLineFailure(const Outcome& outcome, const std::string& expected, const std::string& label) {
        EXPECT_EQ(outcome.status, 1) << label << ": signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << label << "\n" << outcome.err;
        EXPECT_EQ(outcome.err.rfind("build_graph: ", 0), 0u) << label << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(expected), std::string::npos) << label << "\n" << outcome.err;
        expectEarlierGraphKept(label);
    }

    // Builds `reads` into "g" on a disk that fills up at many points.
    void fillTheDisk(const std::string& reads);

    void expectEarlierGraphKept(const std::string& label) {
        EXPECT_EQ(filesIn(dir.path()), files) << label;
        EXPECT_TRUE(readFile(dir.file("g.h5")) == earlier) << label;
    }

    // Reads of a genome whose graph file passes HDF5's chunk caches, so
    // that the file is written while its datasets are, not only when it is
    // flushed.
    void writeLargeReads() { writeFasta(dir.file("large.fa"), sampleReads(randomSequence(300000, 9), 100, 30000, 10)); }

    TempDir dir;
    TempDir logs;
    std::string in;
    std::string intact;
    std::string earlier;
    std::vector<std::string> files;
};

TEST_F(BuildGraph, HelpAndOptionErrorsNameTheProgram) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // the start of standard output
        const char* err;  // the start of standard error
    };
    const Case cases[] = {
        {{"-help"}, 0, "USAGE for 'build_graph'\n    -in ", ""},
        {{}, 1, "", "Error : Option '-in' is mandatory\nUSAGE for 'build_graph'\n    -in "},
        {{"-in", "reads.fa", "-kmer-size"}, 1, "",
         "Error : Too few arguments for the -kmer-size option...\nUSAGE for 'build_graph'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome run = buildGraph(dir, logs, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.substr(0, std::strlen(c.out)), c.out);
        EXPECT_EQ(run.err.substr(0, std::strlen(c.err)), c.err);
    }
}

// Over the small genome the graph file is written when it is flushed, over
// the large one while its datasets are written too.
TEST_F(BuildGraph, ADiskThatFillsUpNeverLeavesAWrongGraph) {
    writeLargeReads();
    for (const char* reads : {"reads.fa", "large.fa"}) {
        SCOPED_TRACE(reads);
        fillTheDisk(reads);
    }
}

// Every failed write of the graph file, wherever it comes, is one failure
// in one line (HDF5 says nothing of its own), the earlier graph kept.
TEST_F(BuildGraph, EachFailedWriteOfTheGraphFileIsOneFailure) {
    writeLargeReads();
    prepare("large.fa");
    struct Fault {
        const char* label;
        const char* errnoValue;
        const char* reason;
    };
    for (const Fault fault : {Fault{"EIO", "5", "Input/output error"}, Fault{"ENOSPC", "28", "No space left on device"}}) {
        bool built = false;
        int failures = 0;
        for (int at = 1; !built && at < 100000; at *= 2) {
            const std::string label = std::string(fault.label) + " at pwrite " + std::to_string(at);
            const Outcome outcome = faulty({"TYKO_FAIL_MATCH=/g.tmp-", "TYKO_FAIL_CALL=pwrite",
                                            "TYKO_FAIL_AT=" + std::to_string(at),
                                            std::string("TYKO_FAIL_ERRNO=") + fault.errnoValue});
            built = outcome.status == 0;
            if (built) {
                EXPECT_TRUE(contentOf(dir.file("g")) == intact) << label;
                writeFile(dir.file("g.h5"), earlier);
            } else {
                ++failures;
                EXPECT_NE(outcome.err.find("g.tmp-"), std::string::npos) << label << "\n" << outcome.err;
                expectOneLineFailure(outcome, fault.reason, label);
            }
        }
        EXPECT_TRUE(built) << fault.label;
        // Writes while the datasets are written, not only at the flush.
        EXPECT_GE(failures, 6) << fault.label;
    }
}

void BuildGraph::fillTheDisk(const std::string& reads) {
    const std::uintmax_t size = prepare(reads);
    ASSERT_GT(size, 100000u);
    int duringWrites = 0;
    std::vector<std::uintmax_t> limits = {0, 1, 96, 512, 2048, 4096};
    for (std::uintmax_t limit = 8192; limit < size + size / 4; limit += size / 24) {
        limits.push_back(limit);
    }
    for (const std::uintmax_t limit : limits) {
        const std::string label = "disk full after " + std::to_string(limit) + " bytes";
        const Outcome outcome = faulty(limit);
        // Builds differ by a few bytes of statistics: no claim near the size.
        if (limit + 4096 < size) {
            EXPECT_NE(outcome.status, 0) << label;
        } else if (limit > size + 4096) {
            EXPECT_EQ(outcome.status, 0) << label << "\n" << outcome.err;
        }
        if (outcome.status == 0) {
            EXPECT_TRUE(contentOf(dir.file("g")) == intact) << label;
            // The next rows start again from the earlier graph.
            writeFile(dir.file("g.h5"), earlier);
            continue;
        }
        // One line that names the failed step and the file.
        EXPECT_NE(outcome.err.find("g.tmp-"), std::string::npos) << label << "\n" << outcome.err;
        expectOneLineFailure(outcome, "No space left on device", label);
        if (outcome.err.find("H5Dwrite failed") != std::string::npos ||
            outcome.err.find("H5Dwrite_chunk failed") != std::string::npos) {
            ++duringWrites;
        }
    }
    // The large genome's file is written while its datasets are.
    if (reads != "reads.fa") {
        EXPECT_GT(duringWrites, 0);
    }
}

// The close of the graph file ends with the last of its three writes at
// offset 0 (the superblock, written when the file is created, flushed and
// closed) and the close(2) of its descriptor: when either fails, the build fails
// with its one line, and ends as any failure does (HDF5 must not be left
// holding the file it could not close).
TEST_F(BuildGraph, AFailedCloseOfTheGraphFileIsOneFailure) {
    prepare();
    struct Row {
        const char* label;
        std::vector<std::string> faults;
        const char* reason;
    };
    const Row rows[] = {
        {"close(2) fails", {"TYKO_FAIL_CALL=close", "TYKO_FAIL_AT=1"}, "Input/output error"},
        {"the last superblock write fails",
         {"TYKO_FAIL_CALL=pwrite", "TYKO_FAIL_OFFSET=0", "TYKO_FAIL_AT=3"},
         "Input/output error"},
        {"the disk is full at the last superblock write",
         {"TYKO_FAIL_CALL=pwrite", "TYKO_FAIL_OFFSET=0", "TYKO_FAIL_AT=3", "TYKO_FAIL_ERRNO=28"},
         "No space left on device"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> faults = row.faults;
        faults.push_back("TYKO_FAIL_MATCH=/g.tmp-");
        const Outcome outcome = faulty(faults);
        EXPECT_NE(outcome.err.find("H5Fclose failed on g.tmp-"), std::string::npos) << row.label << "\n" << outcome.err;
        expectOneLineFailure(outcome, row.reason, row.label);
    }
}

// The pending graph file is created once, exclusively: no open of its name
// creates or truncates a file without O_EXCL, so a link or a file that
// another process puts at the name is never written through.
TEST_F(BuildGraph, ThePendingGraphFileIsCreatedOnceExclusively) {
    prepare();
    const std::string log = logs.file("opens.txt");
    const Outcome outcome = faulty({"TYKO_OPEN_LOG=" + log, "TYKO_OPEN_MATCH=g.tmp-"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::istringstream opens(readFile(log));
    int creates = 0;
    std::string line;
    while (std::getline(opens, line)) {
        const int flags = static_cast<int>(std::stoul(line.substr(0, line.find(' ')), nullptr, 16));
        if ((flags & (O_CREAT | O_TRUNC)) != 0) {
            EXPECT_NE(flags & O_EXCL, 0) << line;
            creates += (flags & O_CREAT) != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(creates, 1) << readFile(log);
}

// A failed read of the pending file while the build reads its graph back,
// at whichever of its reads, is one line naming the HDF5 call, the object,
// the file and the system's reason (HDF5 says nothing of its own, at exit
// neither), the earlier graph kept; once no read fails the graph is built.
TEST_F(BuildGraph, EachFailedReadOfTheGraphBackIsOneFailure) {
    prepare();
    const std::string prefix = "build_graph: cannot read the graph back from ";
    int failures = 0;
    bool built = false;
    for (int at = 1; at < 1000; ++at) {
        const std::string label = "pread " + std::to_string(at);
        const Outcome outcome = faulty({"TYKO_FAIL_MATCH=/g.tmp-", "TYKO_FAIL_CALL=pread", "TYKO_FAIL_AT=" + std::to_string(at)});
        built = outcome.status == 0;
        if (built) {
            EXPECT_TRUE(contentOf(dir.file("g")) == intact) << label;
            break;
        }
        // The debloom reads the solid k-mers from the pending file before
        // the graph is read back: a failed read there is one line too.
        if (outcome.err.rfind("build_graph: H5Dread failed on /zev/solid in g.tmp-", 0) == 0) {
            expectOneLineFailure(outcome, "(pread): Input/output error", label);
            continue;
        }
        ++failures;
        EXPECT_EQ(outcome.status, 1) << label << ": signal " << outcome.signal << "\n" << outcome.err;
        // The pending file's name, then the failure on it.
        const std::string& err = outcome.err;
        const std::size_t fileEnd = err.find(".h5: ");
        ASSERT_EQ(err.compare(0, prefix.size() + 6, prefix + "g.tmp-"), 0) << label << "\n" << err;
        ASSERT_NE(fileEnd, std::string::npos) << label << "\n" << err;
        const std::string file = err.substr(prefix.size(), fileEnd + 3 - prefix.size());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << label << "\n" << err;
        EXPECT_TRUE(isKeptFailure(err.substr(fileEnd + 5, err.size() - fileEnd - 6), file, "pread", "Input/output error"))
            << label << "\n" << err;
        EXPECT_EQ(outcome.err.find("HDF5"), std::string::npos) << label << "\n" << outcome.err;
        expectEarlierGraphKept(label);
    }
    EXPECT_TRUE(built);
    // The superblock, each dataset's link, header and chunks.
    EXPECT_GE(failures, 20);
}

// Once the graph file has its name, nothing can fail but the sync of its
// directory: the build needs nothing read from "g.h5" (it read back what it
// needs from the pending file), and a failed sync says the graph is there.
TEST_F(BuildGraph, NothingButTheDirectorySyncFailsOnceTheGraphHasItsName) {
    prepare();
    for (const char* call : {"read", "pread"}) {
        const Outcome outcome =
            faulty({"TYKO_FAIL_MATCH=/g.h5$", std::string("TYKO_FAIL_CALL=") + call, "TYKO_FAIL_AT=1", "TYKO_FAIL_TIMES=0"});
        EXPECT_EQ(outcome.status, 0) << call << "\n" << outcome.err;
        EXPECT_TRUE(contentOf(dir.file("g")) == intact) << call;
        writeFile(dir.file("g.h5"), earlier);
    }
    // Reads of the pending file fail before the rename: one failure each,
    // the earlier graph kept.
    for (const int at : {1, 3, 10, 30}) {
        const std::string label = "read " + std::to_string(at) + " of the pending file";
        const Outcome outcome = faulty({"TYKO_FAIL_MATCH=/g.tmp-", "TYKO_FAIL_CALL=pread", "TYKO_FAIL_AT=" + std::to_string(at)});
        if (outcome.status == 0) {
            EXPECT_TRUE(contentOf(dir.file("g")) == intact) << label;
            writeFile(dir.file("g.h5"), earlier);
        } else {
            expectOneLineFailure(outcome, "g.tmp-", label);
        }
    }
    const Outcome outcome = faulty({"TYKO_FAIL_MATCH=" + dir.path() + "$", "TYKO_FAIL_CALL=fsync", "TYKO_FAIL_AT=1"});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("build_graph: graph written to g.h5, but ", 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(filesIn(dir.path()), files);
    EXPECT_TRUE(contentOf(dir.file("g")) == intact);
}

// The graph file is written to disk in the background after the debloom and
// once closed (sync_file_range), and put on disk by the fsync before its
// rename, which alone decides: a writeback that fails leaves a graph that
// the fsync writes, and a failed fsync still fails the build; a signal on
// the writeback's thread ends the build and leaves nothing.
TEST_F(BuildGraph, TheFsyncBeforeTheRenameDecidesWhateverTheWritebackDoes) {
    prepare();
    const std::string writeback = "TYKO_FAIL_CALL=sync_file_range";
    const Outcome failed = faulty({"TYKO_FAIL_MATCH=/g.tmp-", writeback, "TYKO_FAIL_AT=1", "TYKO_FAIL_TIMES=0"});
    EXPECT_EQ(failed.status, 0) << failed.err;
    EXPECT_EQ(failed.err, "");
    EXPECT_TRUE(contentOf(dir.file("g")) == intact);
    writeFile(dir.file("g.h5"), earlier);

    const Outcome unsynced = faulty({"TYKO_FAIL_MATCH=/g.tmp-", "TYKO_FAIL_CALL=fsync", "TYKO_FAIL_AT=1"});
    expectOneLineFailure(unsynced, "unable to put ", "the fsync after a writeback fails");
    EXPECT_NE(unsynced.err.find("g.tmp-"), std::string::npos) << unsynced.err;

    for (const char* at : {"1", "2"}) {
        const Outcome signalled = faulty({"TYKO_FAIL_MATCH=/g.tmp-", writeback, std::string("TYKO_FAIL_AT=") + at,
                                          "TYKO_FAIL_SIGNAL=" + std::to_string(SIGTERM)});
        EXPECT_EQ(signalled.signal, SIGTERM) << at << ": status " << signalled.status << "\n" << signalled.err;
        expectEarlierGraphKept(std::string("a signal at writeback ") + at);
    }
}

// A disk that stays full from some flush of the working files on: one line
// for the failure, wherever it starts, and nothing left behind.
TEST_F(BuildGraph, AWorkingDiskThatStaysFullIsOneFailure) {
    prepare();
    bool built = false;
    for (int at = 1; !built && at < 2000; at += at < 8 ? 1 : at / 3) {
        const std::string label = "working files full from flush " + std::to_string(at);
        const Outcome outcome = faulty({"TYKO_FAIL_MATCH=/.tyko-", "TYKO_FAIL_CALL=fflush", "TYKO_FAIL_AT=" + std::to_string(at),
                                        "TYKO_FAIL_TIMES=0", "TYKO_FAIL_ERRNO=28"});
        built = outcome.status == 0;
        if (built) {
            EXPECT_TRUE(contentOf(dir.file("g")) == intact) << label;
        } else {
            expectOneLineFailure(outcome, "No space left on device", label);
        }
    }
    EXPECT_TRUE(built) << "no build got past its last flush";
}

// A working file whose close fails may have lost what the build reads back
// from it: one line, wherever it fails and however often (a close that
// keeps failing too). A file only read loses nothing when its close fails.
TEST_F(BuildGraph, AFailedCloseOfAWrittenWorkingFileIsOneFailure) {
    prepare();
    for (const char* times : {"1", "0"}) {
        int partitionFailures = 0;
        // Every close once; from a few points on for good.
        for (int at = 1; at <= 64; at += times[0] == '1' ? 1 : at) {
            const std::string label = std::string("fclose ") + std::to_string(at) + " times " + times;
            const Outcome outcome = faulty({"TYKO_FAIL_MATCH=/.tyko-", "TYKO_FAIL_CALL=fclose",
                                            "TYKO_FAIL_AT=" + std::to_string(at), std::string("TYKO_FAIL_TIMES=") + times});
            if (outcome.status == 0) {
                EXPECT_EQ(outcome.err, "") << label;
                EXPECT_TRUE(contentOf(dir.file("g")) == intact) << label;
                writeFile(dir.file("g.h5"), earlier);
                continue;
            }
            EXPECT_NE(outcome.err.find("build_graph: unable to close file " + dir.path() + "/.tyko-"), std::string::npos)
                << label << "\n" << outcome.err;
            partitionFailures += outcome.err.find("/tmp.") != std::string::npos ? 1 : 0;
            expectOneLineFailure(outcome, "(Input/output error)", label);
        }
        EXPECT_GT(partitionFailures, 0) << times;
    }
}

// From its second pass on the counting writes its partition files over in
// place and cuts each after its records, at each flush and when the file is
// closed: a cut that fails would leave k-mers of the previous pass to be
// counted again. Each failed cut, the first or any later one, once or for
// good, is one line naming the file; the cuts of the files that the last
// pass empties and removes before they are closed fail nothing.
TEST_F(BuildGraph, AFailedCutOfARewrittenPartitionFileIsOneFailure) {
    prepare();
    // On one core, so that no two cuts stop the build at once.
    const std::vector<std::string> passes = {"-max-disk", "1", "-nb-cores", "1"};
    // Every cut of a working file stops the build once, to count them.
    int cuts = 0;
    const Outcome counted = faulty({"TYKO_FAIL_MATCH=/.tyko-", "TYKO_FAIL_CALL=ftruncate", "TYKO_FAIL_AT=1",
                                    "TYKO_FAIL_TIMES=0", "TYKO_FAIL_SIGNAL=" + std::to_string(SIGSTOP)},
                                   passes, [&] { ++cuts; });
    EXPECT_EQ(counted.status, 0) << counted.err;
    EXPECT_EQ(counted.err, "");
    EXPECT_TRUE(contentOf(dir.file("g")) == intact);
    writeFile(dir.file("g.h5"), earlier);
    // Two passes or more over a few partitions, two cuts per file and pass.
    ASSERT_GE(cuts, 4);
    for (const char* times : {"1", "0"}) {
        for (int at = 1; at <= cuts + 1; ++at) {
            const std::string label = std::string("ftruncate ") + std::to_string(at) + " times " + times;
            const Outcome outcome = faulty({"TYKO_FAIL_MATCH=/.tyko-", "TYKO_FAIL_CALL=ftruncate",
                                            "TYKO_FAIL_AT=" + std::to_string(at), std::string("TYKO_FAIL_TIMES=") + times},
                                           passes);
            if (at > cuts) {
                EXPECT_EQ(outcome.status, 0) << label << "\n" << outcome.err;
                EXPECT_EQ(outcome.err, "") << label;
                EXPECT_TRUE(contentOf(dir.file("g")) == intact) << label;
                writeFile(dir.file("g.h5"), earlier);
                continue;
            }
            EXPECT_NE(outcome.err.find("build_graph: unable to truncate file " + dir.path() + "/.tyko-"),
                      std::string::npos)
                << label << "\n" << outcome.err;
            expectOneLineFailure(outcome, "(Input/output error)", label);
        }
    }
}

// The private directory's removal is tried again when it fails; when it
// keeps failing the graph is built all the same and one warning names the
// directory left behind.
TEST_F(BuildGraph, TheWorkingDirectoryIsRemovedAgainWhenItsRemovalFails) {
    prepare();
    // The last open of the directory's paths is the removal's, of the
    // directory itself.
    writeFile(logs.file("opens"), "");
    ASSERT_EQ(faulty({"TYKO_OPEN_LOG=" + logs.file("opens"), "TYKO_OPEN_MATCH=/.tyko-"}).status, 0);
    std::vector<std::string> opens;
    std::istringstream log(readFile(logs.file("opens")));
    for (std::string line; std::getline(log, line);) {
        opens.push_back(line);
    }
    ASSERT_FALSE(opens.empty());
    ASSERT_EQ(opens.back().find('/', opens.back().find("/.tyko-") + 1), std::string::npos) << opens.back();
    writeFile(dir.file("g.h5"), earlier);
    for (const std::string& call : {std::string("unlink 1"), "open " + std::to_string(opens.size())}) {
        const std::size_t space = call.find(' ');
        const Outcome once = faulty({"TYKO_FAIL_MATCH=/.tyko-", "TYKO_FAIL_CALL=" + call.substr(0, space),
                                     "TYKO_FAIL_AT=" + call.substr(space + 1)});
        EXPECT_EQ(once.status, 0) << call << ": " << once.err;
        EXPECT_EQ(once.err, "") << call;
        EXPECT_TRUE(contentOf(dir.file("g")) == intact) << call;
        writeFile(dir.file("g.h5"), earlier);
        EXPECT_EQ(filesIn(dir.path()), files) << call;
    }

    const Outcome always = faulty({"TYKO_FAIL_MATCH=/.tyko-", "TYKO_FAIL_CALL=unlink", "TYKO_FAIL_AT=1", "TYKO_FAIL_TIMES=0"});
    EXPECT_EQ(always.status, 0) << always.err;
    EXPECT_EQ(always.err.rfind("warning: unable to remove the temporary directory " + dir.path() + "/.tyko-", 0), 0u)
        << always.err;
    EXPECT_NE(always.err.find(" (Input/output error)\n"), std::string::npos) << always.err;
    EXPECT_EQ(std::count(always.err.begin(), always.err.end(), '\n'), 1) << always.err;
    EXPECT_TRUE(contentOf(dir.file("g")) == intact);
    std::vector<std::string> left;
    for (const std::string& name : filesIn(dir.path())) {
        if (name.rfind(".tyko-", 0) == 0) {
            std::filesystem::remove_all(dir.file(name));
        } else {
            left.push_back(name);
        }
    }
    EXPECT_EQ(left, files);
}

// The free space the build sees is set through the preloaded library. Too
// little for the debloom file and the graph, even with the room of the
// partitions that go before them, is refused once the first pass has
// counted the solid k-mers; enough builds as usual.
TEST_F(BuildGraph, ADiskTooSmallForTheBuildIsRefusedAtOnce) {
    prepare();
    struct Case {
        std::uint64_t freeBytes;
        int status;
    };
    for (const Case c : {Case{0, 1}, Case{std::uint64_t{100} << 20, 0}}) {
        const std::string label = std::to_string(c.freeBytes) + " bytes free";
        const Outcome outcome = buildGraph(dir, logs, {"-in", "reads.fa", "-out", "g", "-verbose", "0"},
                                           {"LD_PRELOAD=" FAULTS_SHIM,
                                            "TYKO_FREE_SPACE=" + std::to_string(c.freeBytes)});
        EXPECT_EQ(outcome.status, c.status) << label << "\n" << outcome.err;
        if (c.status == 0) {
            EXPECT_TRUE(contentOf(dir.file("g")) == intact) << label;
            continue;
        }
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << label << "\n" << outcome.err;
        EXPECT_EQ(outcome.err.rfind("build_graph: not enough disk space in " + dir.path() +
                                        ": the rest of the build needs about ",
                                    0),
                  0u)
            << label << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(" MB (solid kmers "), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("), 0 MB are free\n"), std::string::npos) << outcome.err;
        expectEarlierGraphKept(label);
    }
}

// Reads whose k-mers are all branching nodes (pieces of k + 1 letters, two
// dead ends each) outgrow the branching step's sort buffer at -max-memory 1:
// once the counting's and the debloom's checks have passed on the real free
// space, the step refuses runs that the disk cannot hold in one line, before
// it writes any; with room enough it builds the graph. The build asks the
// free space three times before the step (the plan, then the working and
// the graph directories after the first pass).
TEST_F(BuildGraph, BranchingRunsTheDiskCannotHoldAreRefused) {
    std::vector<std::string> pieces;
    for (unsigned i = 0; i < 40000; ++i) {
        pieces.push_back(randomSequence(32, 1000 + i));
    }
    writeFasta(dir.file("pieces.fa"), pieces);
    const std::vector<std::string> options = {"-max-memory", "1", "-nks", "1"};
    prepare("pieces.fa", options);
    struct Case {
        std::uint64_t freeBytes;
        int status;
    };
    for (const Case c : {Case{0, 1}, Case{std::uint64_t{100} << 20, 0}}) {
        const std::string label = std::to_string(c.freeBytes) + " bytes free";
        const Outcome outcome =
            faulty({"TYKO_FREE_SPACE=" + std::to_string(c.freeBytes), "TYKO_FREE_SPACE_FROM=4"}, options);
        EXPECT_EQ(outcome.status, c.status) << label << "\n" << outcome.err;
        if (c.status == 0) {
            EXPECT_TRUE(contentOf(dir.file("g")) == intact) << label;
            writeFile(dir.file("g.h5"), earlier);
            continue;
        }
        expectOneLineFailure(outcome,
                             "build_graph: not enough disk space in " + dir.path() +
                                 ": the rest of the build needs about 3 MB (branching runs 2 MB, branching nodes 2 MB), "
                                 "0 MB are free\n",
                             label);
    }
}

TEST_F(BuildGraph, SignalsRemoveTheWorkingFilesAndEndTheBuild) {
    const std::uintmax_t size = prepare();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string label = "signal " + std::to_string(signal);
        // Sent while the graph file is half written: the private directory
        // and the pending file exist.
        const Outcome outcome = faulty(size / 2, std::to_string(signal));
        EXPECT_EQ(outcome.signal, signal) << label << ": status " << outcome.status << "\n" << outcome.err;
        EXPECT_EQ(outcome.err, "") << label;
        expectEarlierGraphKept(label);
    }
}

// A signal right after the pending graph file or the private directory is
// made (at its first write, its first close, the mkdir) finds it registered
// for removal: the build ends by the signal and leaves nothing.
TEST_F(BuildGraph, ASignalAtTheFirstCallOnAWorkingFileLeavesNothing) {
    prepare();
    struct Row {
        const char* match;
        const char* call;
    };
    for (const Row row : {Row{"/.tyko-", "mkdir"}, Row{"/g.tmp-", "pwrite"}, Row{"/g.tmp-", "close"},
                          Row{"/.tyko-", "fflush"}}) {
        const std::string label = std::string(row.call) + " of " + row.match;
        const Outcome outcome = faulty({std::string("TYKO_FAIL_MATCH=") + row.match,
                                        std::string("TYKO_FAIL_CALL=") + row.call, "TYKO_FAIL_AT=1",
                                        "TYKO_FAIL_SIGNAL=" + std::to_string(SIGTERM)});
        EXPECT_EQ(outcome.signal, SIGTERM) << label << ": status " << outcome.status << "\n" << outcome.err;
        expectEarlierGraphKept(label);
    }
}

// The output directory moved and replaced by a link while the graph file is
// half written: the build goes on in the directory it started in, where it
// renames its file or, when it fails, removes it; the link's target gets
// nothing.
TEST_F(BuildGraph, TheOutputDirectoryReplacedByALinkIsTheOneWritten) {
    const std::uintmax_t size = prepare();
    struct Row {
        const char* label;
        std::vector<std::string> faults;
        int status;
    };
    const Row rows[] = {
        {"built", {}, 0},
        {"the pending file's sync fails", {"TYKO_FAIL_MATCH=/g.tmp-", "TYKO_FAIL_CALL=fsync", "TYKO_FAIL_AT=1"}, 1},
    };
    for (const Row& row : rows) {
        const std::string out = dir.file("out"), moved = dir.file("moved"), elsewhere = dir.file("elsewhere");
        std::filesystem::create_directory(out);
        std::filesystem::create_directory(elsewhere);
        std::vector<std::string> env = row.faults;
        env.insert(env.end(), {"LD_PRELOAD=" FAULTS_SHIM, "TYKO_FULL_DISK_MATCH=/g.tmp-",
                               "TYKO_FULL_DISK_AFTER=" + std::to_string(size / 2),
                               "TYKO_FULL_DISK_SIGNAL=" + std::to_string(SIGSTOP)});
        bool stopped = false;
        const Outcome outcome =
            buildGraph(dir, logs, {"-in", "reads.fa", "-out", "out/g", "-verbose", "0"}, env, [&] {
                stopped = true;
                std::filesystem::rename(out, moved);
                std::filesystem::create_directory_symlink(elsewhere, out);
            });
        EXPECT_TRUE(stopped) << row.label;
        EXPECT_EQ(outcome.status, row.status) << row.label << ": signal " << outcome.signal << "\n" << outcome.err;
        EXPECT_TRUE(filesIn(elsewhere).empty()) << row.label;
        EXPECT_EQ(filesIn(moved), row.status == 0 ? std::vector<std::string>{"g.h5"} : std::vector<std::string>{})
            << row.label;
        if (row.status == 0) {
            EXPECT_TRUE(contentOf(moved + "/g") == intact) << row.label;
        }
        std::filesystem::remove_all(moved);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::remove(out);
        EXPECT_EQ(filesIn(dir.path()), files) << row.label;
    }
}

// The working directory moved and replaced by a link while the build writes
// its working files: they can no longer be opened, and the build fails in
// one line, but its private directory is removed from the directory moved,
// and the link's target gets nothing.
TEST_F(BuildGraph, TheWorkingDirectoryReplacedByALinkKeepsNothingOfTheBuild) {
    prepare();
    const TempDir work;
    const std::string moved = dir.file("moved"), elsewhere = dir.file("elsewhere");
    std::filesystem::create_directory(elsewhere);
    bool stopped = false;
    const Outcome outcome = buildGraph(
        work, logs, {"-in", dir.file(in), "-out", dir.file("g"), "-verbose", "0"},
        {"LD_PRELOAD=" FAULTS_SHIM, "TYKO_FAIL_MATCH=/.tyko-", "TYKO_FAIL_CALL=fflush", "TYKO_FAIL_AT=1",
         "TYKO_FAIL_SIGNAL=" + std::to_string(SIGSTOP)},
        [&] {
            stopped = true;
            std::filesystem::rename(work.path(), moved);
            std::filesystem::create_directory_symlink(elsewhere, work.path());
        });
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(filesIn(moved).empty());
    EXPECT_TRUE(filesIn(elsewhere).empty());
    std::filesystem::remove_all(moved);
    std::filesystem::remove_all(elsewhere);
    expectOneLineFailure(outcome, "", "working directory replaced by a link");
}

// An output directory its owner may write to but not read (mode -wx) takes
// the graph: the pending file is made in it and renamed, and the rename put
// on disk with its whole file system; a failure there is said as for any
// directory.
TEST_F(BuildGraph, AnOutputDirectoryThatCannotBeReadTakesTheGraph) {
    prepare();
    const std::string unreadable = "TYKO_UNREADABLE_MATCH=" + dir.path() + "$";
    const Outcome built = faulty({unreadable});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    EXPECT_TRUE(contentOf(dir.file("g")) == intact);
    EXPECT_EQ(filesIn(dir.path()), files);

    writeFile(dir.file("g.h5"), earlier);
    const Outcome unsynced = faulty({unreadable, "TYKO_FAIL_MATCH=/g.h5$", "TYKO_FAIL_CALL=open", "TYKO_FAIL_AT=1"});
    EXPECT_EQ(unsynced.status, 1) << unsynced.err;
    EXPECT_EQ(unsynced.err.rfind("build_graph: graph written to g.h5, but the rename could not be put on disk", 0), 0u)
        << unsynced.err;
    EXPECT_TRUE(contentOf(dir.file("g")) == intact);
}

// Reads that give no graph: one line naming the cause and the files, status
// 1, nothing left in the working directory.
// The counting's scalar pass selection, which a processor with the vector
// form never takes by itself, builds the graph that the vector form builds:
// from short reads, and from a record long enough to be cut among the
// workers.
TEST(BuildGraphPassSelection, TheScalarFormBuildsTheSameGraph) {
    TempDir dir;
    TempDir logs;
    writeFasta(dir.file("reads.fa"), sampleReads(randomSequence(20000, 5), 100, 4000, 6));
    const std::string chromosome = randomSequence(1200000, 9);
    writeFasta(dir.file("long.fa"), {chromosome + chromosome.substr(0, 500000) + chromosome});
    for (const char* in : {"reads.fa", "long.fa"}) {
        SCOPED_TRACE(in);
        const std::vector<std::string> args = {"-in", in, "-out", "g", "-verbose", "0", "-nb-cores", "4"};
        ASSERT_EQ(buildGraph(dir, logs, args).status, 0);
        const std::string vector = contentOf(dir.file("g"));
        ASSERT_EQ(buildGraph(dir, logs, args, {"TYKO_SCALAR_PASS_SELECTION=1"}).status, 0);
        EXPECT_TRUE(contentOf(dir.file("g")) == vector);
    }
}

TEST(BuildGraphInput, ReadsThatGiveNoGraphAreRefusedInOneLine) {
    TempDir dir;
    TempDir logs;
    writeFile(dir.file("empty.fq"), "");
    writeFile(dir.file("empty.fq.gz"), gzipMember(""));
    writeFile(dir.file("headerless.fa"), "ACGTACGT\nACGT\n");
    writeFile(dir.file("short.fa"), ">r1\nACGTACGT\n>r2\nNNNN\n");
    writeFile(dir.file("once.fa"), ">r1\n" + randomSequence(60, 3) + "\n");
    writeFile(dir.file("cut.fq"), "@r1\nACGTACGT\n+\nIIIIIIII\n@r2 x\nACG");
    const std::vector<std::string> files = filesIn(dir.path());
    struct Case {
        const char* in;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty.fq", "no reads in empty.fq"},
        {"empty.fq.gz", "no reads in empty.fq.gz"},
        {"headerless.fa", "no reads in headerless.fa"},
        {"empty.fq,headerless.fa", "no reads in empty.fq,headerless.fa"},
        // Reads, but none with a k-mer, or none seen -nks times.
        {"short.fa", "NO SOLID KMERS FOUND..."},
        {"once.fa", "NO SOLID KMERS FOUND..."},
        {"cut.fq", "read 'r2' (record 2) has no quality line in cut.fq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const Outcome outcome = buildGraph(dir, logs, {"-in", c.in, "-out", "g", "-verbose", "0"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, std::string("build_graph: ") + c.message + "\n");
        EXPECT_EQ(filesIn(dir.path()), files);
    }
}

}  // namespace
}  // namespace tyko::test
