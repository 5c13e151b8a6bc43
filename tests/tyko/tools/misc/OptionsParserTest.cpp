// Word options: records in declaration order, errors collected and thrown
// once, warnings, the usage and version texts, and the tokenizer behind the
// text form of a parse.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PropertiesRecords.hpp"
#include "tyko/BuildInfo.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/misc/impl/OptionsParser.hpp"
#include "tyko/tools/misc/impl/TokenizerIterator.hpp"

using tyko::core::system::LocalCounted;
using tyko::core::tools::misc::impl::OptionFailure;
using tyko::core::tools::misc::impl::OptionNoParam;
using tyko::core::tools::misc::impl::OptionOneParam;
using tyko::core::tools::misc::impl::OptionsParser;
using tyko::core::tools::misc::impl::TokenizerIterator;
using tyko::test::Records;
using tyko::test::recordsOf;

namespace {

// The standard options of a tool.
LocalCounted<OptionsParser> toolParser() {
    // The order of these calls fixes the order of the records. The two one-argument options carry
    // a default, so they give a record even when absent from the command line; the two without an
    // argument give one only when seen.
    LocalCounted<OptionsParser> parser(new OptionsParser("t"));
    parser->push_back(new OptionOneParam("-nb-cores", "number of cores", false, "0", false));
    parser->push_back(new OptionNoParam("-verbose", "dump execution information", false, false));
    parser->push_back(new OptionNoParam("-help", "display help about possible options", false, false));
    parser->push_back(new OptionOneParam("-bargraph", "progress bar mode (0 none, 1 dash, 2 time)", false, "2", false));
    return parser;
}

// What `write` prints into a FILE.
template <class Write>
std::string printed(Write write) {
    // The display methods write to a FILE and not to a stream, so the text takes a round trip
    // through a temporary file that is deleted when closed. The rewind is required between writing
    // and reading the same stream.
    std::FILE* file = std::tmpfile();
    write(file);
    std::rewind(file);
    std::string text;
    // The character stays an int until it is compared, so a byte of 255 can't be taken for EOF.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    std::fclose(file);
    return text;
}

// Gives the errors in the order they were collected, as a vector that compares with a braced list.
// A line that parses without throwing marks the test as failed and yields an empty list, so the
// remaining checks still run.
std::vector<std::string> errorsOf(OptionsParser& parser, const std::string& line) {
    try {
        parser.parse(line);
    } catch (const OptionFailure& failure) {
        return {failure.getErrors().begin(), failure.getErrors().end()};
    }
    ADD_FAILURE() << "no OptionFailure for: " << line;
    return {};
}

}  // namespace

TEST(OptionsParser, RecordsFollowDeclarationOrder) {
    auto parser = toolParser();
    std::vector<std::string> words{"prog", "-verbose", "-nb-cores", "4"};
    // The pointers lead into the strings of `words`, which must neither grow nor be destroyed
    // before the parse is over.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // The line names -verbose before -nb-cores, yet the records come out the other way round. The
    // program name leaves no record, nor does the unseen -help, while the unseen -bargraph shows
    // its default 2.
    EXPECT_EQ(recordsOf(*parser->parse(static_cast<int>(argv.size()), argv.data())),
              (Records{{0, "input", ""}, {1, "-nb-cores", "4"}, {1, "-verbose", ""}, {1, "-bargraph", "2"}}));
    EXPECT_TRUE(parser->saw("-verbose"));
    EXPECT_FALSE(parser->saw("-help"));
}

TEST(OptionsParser, TextFormSplitsAtAnyNumberOfSpaces) {
    auto parser = toolParser();
    // Leading, trailing and repeated spaces make no empty words. The text form has no program name
    // in front, so its first word is already an option.
    EXPECT_EQ(recordsOf(*parser->parse("  -bargraph    1 ")),
              (Records{{0, "input", ""}, {1, "-nb-cores", "0"}, {1, "-bargraph", "1"}}));
}

TEST(OptionsParser, PushFrontDeclaresFirst) {
    LocalCounted<OptionsParser> parser(new OptionsParser("t"));
    // Both calls return the number of options declared so far. A null pointer adds nothing and
    // leaves that number as it is, hence 1, 2, 2, 2.
    EXPECT_EQ(parser->push_back(new OptionOneParam("-b", "b", false, "2", false)), 1u);
    EXPECT_EQ(parser->push_front(new OptionOneParam("-a", "a", false, "1", false)), 2u);
    EXPECT_EQ(parser->push_front(nullptr), 2u);
    EXPECT_EQ(parser->push_back(nullptr), 2u);
    // Records and the usage listing follow the declaration order.
    EXPECT_EQ(recordsOf(*parser->parse("-b 3")), (Records{{0, "input", ""}, {1, "-a", "1"}, {1, "-b", "3"}}));
    // The listing prints the current parameter as the default: -b was declared with 2, but the
    // parse above stored 3 in the option itself.
    EXPECT_EQ(parser->getHelp(),
              "USAGE for 't'\n"
              "    -a (1 arg) :    a  [default '1']\n"
              "    -b (1 arg) :    b  [default '3']\n");
    // Of two options of one name, the one in front is found.
    parser->push_front(new OptionOneParam("-b", "front b", false, "0", false));
    // The older -b still holds the 3 of the parse, so a 0 can only come from the one just put in
    // front.
    EXPECT_EQ(parser->lookForOption("-b")->getParam(), "0");
}

TEST(OptionsParser, AWordForNoOptionGoesToTheFirstNamelessOne) {
    LocalCounted<OptionsParser> parser(new OptionsParser("t"));
    parser->push_back(new OptionOneParam("-k", "k", false, "27", false));
    parser->giveToNoOption("reads.fa");  // no nameless option yet: nothing happens
    EXPECT_EQ(parser->lookForOption("-k")->getParam(), "27");
    parser->push_back(new OptionOneParam("", "first", false, "", false));
    parser->push_back(new OptionOneParam("", "second", false, "", false));
    parser->giveToNoOption("reads.fa");
    EXPECT_EQ(parser->lookForOption("")->getParam(), "reads.fa");
    // An option with a name takes no stray word, even when it was declared before the nameless
    // ones.
    EXPECT_EQ(parser->lookForOption("-k")->getParam(), "27");
    // The usage listing leaves nameless options out.
    EXPECT_EQ(parser->getHelp(), "USAGE for 't'\n    -k (1 arg) :    k  [default '27']\n");
}

TEST(OptionsParser, WarningsNeverStopTheParse) {
    auto parser = toolParser();
    // Since -verbose takes no argument, xyz is a stray word and is kept bare; the "Warning : "
    // prefix is added only when printing. The repeated -verbose comes second because warnings
    // follow the order of the words.
    parser->parse("-verbose xyz -verbose");
    EXPECT_EQ(parser->getWarnings(), (std::list<std::string>{"xyz", "Option -verbose already seen, ignored..."}));

    // A word taken as an argument even when it names an option.
    auto taking = toolParser();
    // A one-argument option takes the next word without looking at it, so -verbose becomes the
    // value and is never seen as an option.
    taking->parse("-nb-cores -verbose");
    EXPECT_EQ(taking->getSeenOption("-nb-cores")->getParam(), "-verbose");
    EXPECT_FALSE(taking->saw("-verbose"));

    // An unknown word is printed as text, never used as a format.
    auto hostile = toolParser();
    hostile->parse("%s%n%s");
    EXPECT_EQ(printed([&](std::FILE* f) { hostile->displayWarnings(f); }), "Warning : %s%n%s\n");
}

TEST(OptionsParser, ErrorsAreCollectedThenThrownOnce) {
    auto parser = toolParser();
    EXPECT_EQ(errorsOf(*parser, "-nb-cores"), (std::vector<std::string>{"Too few arguments for the -nb-cores option..."}));

    LocalCounted<OptionsParser> rules(new OptionsParser("r"));
    // The last two arguments list, separated by spaces, the options of which one must be present
    // and those that exclude this one. The third makes an option mandatory, as for -k.
    rules->push_back(new OptionNoParam("-a", "a", false, false, "", "-b"));
    rules->push_back(new OptionNoParam("-b", "b", false, false, "", "-a"));
    rules->push_back(new OptionOneParam("-k", "k", true, "", false));
    rules->push_back(new OptionNoParam("-c", "c", false, false, "-a -x", ""));
    // The option that comes first on the line wins: -a stays and -b is refused. As -k is given,
    // the conflict is the only error.
    EXPECT_EQ(errorsOf(*rules, "-a -b -k 3"),
              (std::vector<std::string>{"Option -b can't be used with option -a, ignored..."}));
    EXPECT_FALSE(rules->saw("-b"));
    // The same parser starts afresh, or the -k of the line before would still count. Here -b comes
    // first, so -a is refused, and a refused option doesn't satisfy the need of -c for -a or -x.
    // The conflict is found while reading the words, the other two once they are all read.
    EXPECT_EQ(errorsOf(*rules, "-b -a -c"),
              (std::vector<std::string>{"Option -a can't be used with option -b, ignored...", "Option '-k' is mandatory",
                                        "Option -c must be used with one of the following options : -a -x"}));
    // One option of the list is enough, and it may follow the option that needs it.
    EXPECT_NO_THROW(rules->parse("-c -a -k 1"));
}

TEST(OptionsParser, FailureOutlivesItsParser) {
    // The count is handled by hand, as a LocalCounted would keep its reference until the end of
    // the scope. The test has to give up its own inside the handler, before the failure prints.
    auto* parser = new OptionsParser("gone");
    parser->use();
    parser->push_back(new OptionOneParam("-k", "kmer size", true, "", false));
    try {
        // The unknown -z is only a warning; what makes the parse throw is the missing -k. The
        // failure carries both.
        parser->parse("-z");
        ADD_FAILURE() << "no OptionFailure";
    } catch (const OptionFailure& failure) {
        parser->forget();
        EXPECT_EQ(printed([&](std::FILE* f) {
                      failure.displayErrors(f);
                      failure.displayWarnings(f);
                      failure.displayHelp(f);
                  }),
                  "Error : Option '-k' is mandatory\n"
                  "Warning : -z\n"
                  "USAGE for 'gone'\n"
                  "    -k (1 arg) :    kmer size  [default '']\n");
    }
}

TEST(OptionsParser, VersionLineFromTheBuild) {
    auto parser = toolParser();
    // The expected text uses the macros of the build, so it follows each new build. Starting from
    // a std::string makes every + a concatenation.
    EXPECT_EQ(printed([&](std::FILE* f) { parser->displayVersion(f); }),
              std::string("version ") + TYKO_VERSION + " (" + TYKO_BUILD_DATE + "), built on " + TYKO_BUILD_SYSTEM +
                  ", with options '" + TYKO_BUILD_OPTIONS + "'\n");
}

TEST(TokenizerIterator, TokensOfTable) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    // Empty tokens are dropped, so "a,,b" gives two tokens and not three, and a null text behaves
    // like an empty one.
    const Case cases[] = {{"a,,b", {"a", "b"}}, {",,,", {}}, {"", {}}, {nullptr, {}}, {",a,", {"a"}}, {"abc", {"abc"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        TokenizerIterator tokens(c.text, ",");
        for (int pass = 0; pass < 2; ++pass) {  // first() restarts from the beginning
            std::vector<std::string> seen;
            for (tokens.first(); !tokens.isDone(); tokens.next()) {
                seen.emplace_back(tokens.item());
            }
            tokens.next();  // harmless after the end
            EXPECT_TRUE(tokens.isDone());
            EXPECT_EQ(seen, c.tokens);
        }
    }
}
