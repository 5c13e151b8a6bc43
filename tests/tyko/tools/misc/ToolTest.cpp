// The tool base: its usage text, the dispatcher and listener chosen by the
// standard options, help and refused command lines, the statistics printout,
// and chained tools.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "PropertiesRecords.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/System.hpp"
#include "tyko/tools/designpattern/impl/Dispatcher.hpp"
#include "tyko/tools/designpattern/impl/SerialDispatcher.hpp"
#include "tyko/tools/misc/impl/Progress.hpp"
#include "tyko/tools/misc/impl/ProgressTimer.hpp"
#include "tyko/tools/misc/impl/Tool.hpp"

namespace dp = tyko::core::tools::dp;
using tyko::core::system::LocalCounted;
using tyko::core::system::impl::System;
using tyko::core::tools::misc::IProperties;
using tyko::core::tools::misc::impl::OptionOneParam;
using tyko::core::tools::misc::impl::Progress;
using tyko::core::tools::misc::impl::ProgressTimer;
using tyko::core::tools::misc::impl::Tool;
using tyko::core::tools::misc::impl::ToolComposite;
using tyko::test::Records;
using tyko::test::recordsOf;

namespace {

// Compared byte for byte: names are padded to the longest option, and the order of the lines is
// part of the expectation.
const char* const kUsage =
    "USAGE for 't'\n"
    "    -nb-cores (1 arg) :    number of cores  [default '0']\n"
    "    -verbose  (0 arg) :    dump execution information\n"
    "    -help     (0 arg) :    display help about possible options\n"
    "    -bargraph (1 arg) :    progress bar mode (0 none, 1 dash, 2 time)  [default '2']\n";

// Counts its runs and leaves one statistic.
class CountingTool : public Tool {
public:
    explicit CountingTool(const std::string& name = "t") : Tool(name) {}
    void execute() override {
        ++runs;
        // Depth 1 places the statistic under the tool's name, which is the depth 0 record of the
        // info list.
        getInfo()->add(1, "count", "3");
    }
    int runs = 0;
};

// Runs `tool` on the words after the program name, capturing standard output.
IProperties* runWords(Tool& tool, std::vector<std::string> words, std::string& out) {
    // The words are a private copy because argv lends out writable pointers into them. The
    // insertion has to come before any pointer is taken, since it may move the strings.
    words.insert(words.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    testing::internal::CaptureStdout();
    // If run throws, the capture stays open and `out` is not set, so the caller must end the
    // capture itself.
    IProperties* result = tool.run(static_cast<int>(argv.size()), argv.data());
    out = testing::internal::GetCapturedStdout();
    return result;
}

}  // namespace

TEST(Tool, BareRunUsesEveryCoreAndPrintsNothing) {
    LocalCounted<CountingTool> tool(new CountingTool());
    std::string out;
    EXPECT_EQ(runWords(*tool, {}, out), tool->getOutput());
    EXPECT_EQ(out, "");
    EXPECT_EQ(tool->runs, 1);
    const std::string cores = std::to_string(System::info().getNbCores());
    // The default "0" for -nb-cores has been replaced by the real core count. Flags that were not
    // given, -verbose and -help, leave no record.
    EXPECT_EQ(recordsOf(*tool->getInput()), (Records{{0, "input", ""}, {1, "-nb-cores", cores}, {1, "-bargraph", "2"}}));
    auto* dispatcher = dynamic_cast<dp::impl::Dispatcher*>(tool->getDispatcher());
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_EQ(dispatcher->getExecutionUnitsNumber(), System::info().getNbCores());
}

TEST(Tool, DispatcherChosenByNbCores) {
    struct Case {
        const char* value;
        bool serial;
        std::uint64_t units;
    };
    const std::uint64_t cores = System::info().getNbCores();
    // One core selects the serial dispatcher; zero and negative numbers both mean every core.
    const Case cases[] = {{"1", true, 1}, {"4", false, 4}, {"0", false, cores}, {"-3", false, cores}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        LocalCounted<CountingTool> tool(new CountingTool());
        std::string out;
        runWords(*tool, {"-nb-cores", c.value}, out);
        EXPECT_EQ(dynamic_cast<dp::impl::SerialDispatcher*>(tool->getDispatcher()) != nullptr, c.serial);
        EXPECT_EQ(tool->getDispatcher()->getExecutionUnitsNumber(), c.units);
        // The resolved number is written back to the input: on a machine with 8 cores, "-3" reads
        // as 8 after the run.
        EXPECT_EQ(tool->getInput()->getInt("-nb-cores"), static_cast<std::int64_t>(c.units));
    }
}

TEST(Tool, HelpAndRefusedLinesRunNothing) {
    LocalCounted<CountingTool> tool(new CountingTool());
    std::string out;
    // A null result tells the caller that nothing ran; a completed run returns the output list
    // instead.
    EXPECT_EQ(runWords(*tool, {"-help"}, out), nullptr);
    EXPECT_EQ(out, kUsage);
    // A bad line wins over the help request: the error comes first and the usage follows it.
    EXPECT_EQ(runWords(*tool, {"-help", "-nb-cores"}, out), nullptr);
    EXPECT_EQ(out, std::string("Error : Too few arguments for the -nb-cores option...\n") + kUsage);
    EXPECT_EQ(tool->runs, 0);
}

TEST(Tool, RunWithoutInputIsRefused) {
    LocalCounted<CountingTool> tool(new CountingTool());
    try {
        // The cast selects the overload that takes properties instead of a command line.
        tool->run(static_cast<IProperties*>(nullptr));
        FAIL() << "no exception";
    } catch (const tyko::core::system::Exception& e) {
        EXPECT_STREQ(e.getMessageText(), "tool 't' run without input properties");
    }
    EXPECT_EQ(tool->runs, 0);
    EXPECT_EQ(tool->getInput(), nullptr);
}

TEST(Tool, VerbosePrintsTheInfoAfterTheRun) {
    LocalCounted<CountingTool> tool(new CountingTool());
    std::string out;
    runWords(*tool, {"-verbose"}, out);
    // Both lines pad to column 40: "t" with 39 spaces, and four of indentation plus "count" with
    // 35.
    EXPECT_EQ(out, "t" + std::string(39, ' ') + "\n" + "    count" + std::string(35, ' ') + " : 3\n");
}

TEST(Tool, ExceptionsOfExecutePassThroughAndOptionFailuresAreReported) {
    struct Failing : Tool {
        Failing() : Tool("f") {}
        void execute() override { throw tyko::core::system::Exception("boom"); }
    };
    LocalCounted<Failing> failing(new Failing());
    std::string out;
    // With -verbose given, a run that carried on after the failure would print the info, which the
    // next check would catch.
    EXPECT_THROW(runWords(*failing, {"-verbose"}, out), tyko::core::system::Exception);
    // Stop the capture the throw left open; nothing was printed after execute.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A parse inside execute that fails is handled as a refused line.
    struct Parsing : Tool {
        Parsing() : Tool("p") {}
        void execute() override {
            // A parser of the tool's own, whose mandatory -k is missing from the empty line it
            // parses.
            LocalCounted<tyko::core::tools::misc::impl::OptionsParser> inner(
                new tyko::core::tools::misc::impl::OptionsParser("inner"));
            inner->push_back(new OptionOneParam("-k", "k", true, "", false));
            inner->parse("");
        }
    };
    LocalCounted<Parsing> parsing(new Parsing());
    EXPECT_EQ(runWords(*parsing, {}, out), nullptr);
    // The usage shown is that of the parser that failed, 'inner', not the tool's own, and the run
    // returns null instead of throwing.
    EXPECT_EQ(out, "Error : Option '-k' is mandatory\nUSAGE for 'inner'\n    -k (1 arg) :    k  [default '']\n");
}

TEST(Tool, ListenerChosenByBargraph) {
    LocalCounted<CountingTool> tool(new CountingTool());
    // No input yet: the silent listener.
    LocalCounted<dp::IteratorListener> before(tool->createIteratorListener(10, "x"));
    const dp::IteratorListener& silent = *before;
    // typeid on a reference to a polymorphic object gives its dynamic type, so a derived progress
    // listener would not pass as the silent base.
    EXPECT_EQ(typeid(silent), typeid(dp::IteratorListener));

    struct Case {
        const char* value;
        const std::type_info& type;
    };
    // Modes outside the known ones, such as 7, fall back to the silent listener.
    const Case cases[] = {{"1", typeid(Progress)}, {"2", typeid(ProgressTimer)}, {"0", typeid(dp::IteratorListener)},
                          {"7", typeid(dp::IteratorListener)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A parser's results accumulate over parses: one tool per line.
        LocalCounted<CountingTool> fresh(new CountingTool());
        std::string out;
        runWords(*fresh, {"-bargraph", c.value, "-nb-cores", "1"}, out);
        LocalCounted<dp::IteratorListener> listener(fresh->createIteratorListener(10, "x"));
        const dp::IteratorListener& made = *listener;
        EXPECT_EQ(typeid(made), c.type);
    }
}

TEST(ToolComposite, ChainsToolsOverOneLine) {
    // A composite without tools still completes and returns its own empty output, not null.
    LocalCounted<ToolComposite> empty(new ToolComposite("none"));
    std::string out;
    IProperties* result = runWords(*empty, {}, out);
    EXPECT_EQ(result, empty->getOutput());
    EXPECT_TRUE(recordsOf(*result).empty());

    struct Producer : Tool {
        Producer() : Tool("producer") {}
        // The consumer reads this record from its input, so the test passes only if the chain
        // hands one tool's output on to the next.
        void execute() override { getOutput()->add(0, "made", "42"); }
    };
    struct Consumer : Tool {
        Consumer() : Tool("consumer") {}
        void execute() override { seen = getInput()->getStr("made"); }
        std::string seen;
    };
    LocalCounted<ToolComposite> chain(new ToolComposite("chain"));
    auto* consumer = new Consumer();
    // A second use, so that `seen` can be read through the raw pointer whatever the chain does
    // with its own.
    LocalCounted<Consumer> keep(consumer);
    chain->add(new Producer());
    chain->add(consumer);
    runWords(*chain, {"-nb-cores", "1"}, out);
    EXPECT_EQ(consumer->seen, "42");
    // Each tool's info is attached in run order, one depth below the chain's name.
    EXPECT_EQ(recordsOf(*chain->getInfo()), (Records{{0, "chain", ""}, {1, "producer", ""}, {1, "consumer", ""}}));

    // One refused line runs none of the tools.
    LocalCounted<ToolComposite> refused(new ToolComposite("refused"));
    auto* counting = new CountingTool();
    LocalCounted<CountingTool> keepCounting(counting);
    refused->add(counting);
    // The option lacks its argument. The line is checked before the first tool starts, so there is
    // no partial run.
    EXPECT_EQ(runWords(*refused, {"-bargraph"}, out), nullptr);
    EXPECT_EQ(counting->runs, 0);
}
