// vendrake: finds inversions in a de Bruijn graph stored in an HDF5 file and
// writes one record line per inversion.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "LCS.hpp"
#include "Mistrel.hpp"
#include "OutputFile.hpp"
#include "tyko/BuildInfo.hpp"
#include "tyko/system/Exception.hpp"

const char* getVersion() { return TYKO_VERSION; }

[[noreturn]] void print_usage_and_exit(char* programName, int status = 0) {
    fprintf(stderr, "NAME\n%s, version %s\n", programName, getVersion());
    fprintf(stderr, "\nUSAGE\n%s -i input_graph [-t tolerence walk back] [-o name] [-h] \n", programName);
    fprintf(stderr, "\nDESCRIPTION\n");
    fprintf(stderr, "\nMANDATORY\n");
    fprintf(stderr, "\t -i STRING: File name of the input graph (.h5), omitting the extension name\n");
    fprintf(stderr, "\nOPTIONS\n");
    fprintf(stderr, "\t -o STRING file_name for writing results. Default: standard output \n");
    fprintf(stderr,
            "\t -m INT: max_sim: max similarity percentage: Inversions with a and b' (or u and v') whose "
            "longuest common subsequence size is bigger than k*(this value)/100 are discarded. Defaults: 80 \n");
    fprintf(stderr, "\t -c INT: LCT (local complexity threshold): Defaults: 100 \n");
    fprintf(stderr,
            "\t -r INT: (optimization parameter lower=longer, higher=false negatives) max repeated size suffix "
            "of u and v': Defaults: 8 \n");
    fprintf(stderr, "\t -h prints this message and exit\n");
    exit(status);
}

namespace {

// Reads a whole decimal integer of 32 bits; anything else is refused with the
// option's name, rather than read as 0.
int parseInteger(char option, const char* text, bool allowNegative, char* programName) {
    errno = 0;
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    const bool whole = end != text && *end == '\0' && errno == 0 && value >= INT_MIN && value <= INT_MAX;
    if (!whole || (!allowNegative && value < 0)) {
        fprintf(stderr, " Detected error: invalid value '%s' for option -%c (%s integer expected)\n", text,
                option, allowNegative ? "an" : "a non-negative");
        print_usage_and_exit(programName, 1);
    }
    return static_cast<int>(value);
}

int run(int argc, char** argv) {
    std::cout.setf(std::ios::unitbuf);

    std::string graphName;
    std::string outputPath;
    bool toFile = false;  // -o given, even with an empty path
    int maxSim = 80;
    int LCT = 100;
    long tolerance = 8;

    int option;
    while ((option = getopt(argc, argv, "hr:i:o:m:c:")) != -1) {
        switch (option) {
            case 'c':
                // A negative threshold switches the complexity bound off.
                LCT = parseInteger('c', optarg, true, argv[0]);
                break;
            case 'h':
                print_usage_and_exit(argv[0]);
            case 'i':
                graphName = optarg;
                break;
            case 'm':
                maxSim = parseInteger('m', optarg, false, argv[0]);
                break;
            case 'o':
                outputPath = optarg;
                toFile = true;
                // Where the records go to standard output, nothing else does.
                (namesStandardOutput(outputPath) ? std::cerr : std::cout)
                    << "will output results in " << outputPath << "\n";
                break;
            case 'r':
                tolerance = parseInteger('r', optarg, true, argv[0]);
                break;
            default:
                std::cout << "Unknown option " << static_cast<char>(option) << "\n";
                print_usage_and_exit(argv[0], 1);
        }
    }
    if (graphName.empty()) {
        fprintf(stderr, " Detected error: you must provide an input graph file \n");
        print_usage_and_exit(argv[0], 1);
    }

    Mistrel mistrel(graphName.c_str(), static_cast<int>(tolerance));
    const uint64_t k = mistrel.kmerSize;
    if (static_cast<uint64_t>(tolerance) > k - 1) {
        fprintf(stderr, " Warning : tolerence can't be bigger than k-2, set tolerence to k-1=%d \n",
                static_cast<int>(k - 1));
        mistrel.tolerance = static_cast<int32_t>(k - 1);
    }

    LCS lcs(k, maxSim);

    // The records never replace the graph they are found in (the storage
    // reads "<name>.h5", else "<name>").
    const std::string graphFile = access((graphName + ".h5").c_str(), F_OK) == 0 ? graphName + ".h5" : graphName;
    if (toFile && namesSameFile(outputPath, graphFile)) {
        fprintf(stderr, "error: cannot open %s for writing (it is the input graph)\n", outputPath.c_str());
        return 1;
    }

    // A file takes its name only once every record is written: a failure
    // keeps an earlier file of that name.
    const std::unique_ptr<OutputFile> output =
        toFile ? std::make_unique<OutputFile>(outputPath) : std::make_unique<OutputFile>();
    if (output->stream() == nullptr) {
        fprintf(stderr, "error: cannot open %s for writing (%s)\n", outputPath.c_str(), strerror(errno));
        return 1;
    }
    // A failed write (a full disk), during the search or when the last
    // records are flushed, must not look like a complete run.
    const auto writeFailed = [&output](int error) {
        fprintf(stderr, "error: cannot write results to %s (%s)\n", output->name().c_str(), strerror(error));
        return 1;
    };
    try {
        mistrel.find_ALL_occurrences_of_inversion_pattern(lcs, output->stream(), LCT);
    } catch (const Mistrel::WriteFailure& failure) {
        return writeFailed(failure.error);
    }
    if (!output->finish()) {
        return writeFailed(errno);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Failures of the library reach the user as one line and status 1.
    try {
        return run(argc, argv);
    } catch (const tyko::core::system::Exception& e) {
        fprintf(stderr, "error: %s\n", e.getMessageText());
    } catch (const std::exception& e) {
        fprintf(stderr, "error: %s\n", e.what());
    } catch (const char* message) {
        fprintf(stderr, "error: %s\n", message);
    } catch (const std::string& message) {
        fprintf(stderr, "error: %s\n", message.c_str());
    } catch (...) {
        fprintf(stderr, "error: unexpected failure\n");
    }
    return 1;
}
