// build_graph: builds the graph file of a reads file with the library's
// graph-building options, for vendrake to search:
//
//     build_graph -in reads.fa -kmer-size 31 -out sample    # writes sample.h5
//
// The command line goes to the option parser word by word, so file names
// with spaces stay whole. Options are those of Graph::getOptionsParser;
// -help lists them. Exit status 0 on success, 1 on a failure (reported on
// standard error).
#include <cstdio>
#include <cstring>
#include <exception>

#include "tyko/BuildInfo.hpp"
#include "tyko/debruijn/impl/Graph.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/misc/impl/OptionsParser.hpp"

using tyko::core::debruijn::impl::Graph;
using tyko::core::system::Exception;
using tyko::core::tools::misc::IProperties;
using tyko::core::tools::misc::impl::OptionFailure;

int main(int argc, char* argv[]) {
    auto parser = Graph::getOptionsParser(true);
    parser->setName("build_graph");
    // Asked before parsing, which would refuse a line without "-in".
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-help") == 0) {
            parser->displayHelp(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "-version") == 0) {
            std::printf("build_graph %s\n", TYKO_VERSION);
            return 0;
        }
    }
    try {
        IProperties* options = parser->parse(argc, argv);
        parser->displayWarnings(stderr);
        const Graph graph(*options);
        return 0;
    } catch (const OptionFailure& failure) {
        failure.displayErrors(stderr);
        failure.displayHelp(stderr);
    } catch (const Exception& failure) {
        std::fprintf(stderr, "build_graph: %s\n", failure.getMessageText());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "build_graph: %s\n", failure.what());
    }
    return 1;
}
