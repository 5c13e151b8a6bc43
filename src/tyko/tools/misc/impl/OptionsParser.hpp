// Parser of word options. Options are declared with push_back() in the order
// the usage listing and the resulting properties show them; parse() reads a
// command line, applies each option's rules (argument count, repetition,
// exclusion, inclusion, mandatory presence) and delivers one record per option
// given or defaulted, under a record "input":
//
//     OptionsParser parser("tool");
//     parser.push_back(new OptionOneParam("-kmer-size", "size of a kmer", false, "27"));
//     IProperties* options = parser.parse(argc, argv);   // throws OptionFailure
//
// Errors are collected over the whole command line and thrown once; warnings
// (unknown words, ignored repetitions) never stop a parse.
#pragma once

#include <cstddef>
#include <cstdio>
#include <list>
#include <string>

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/misc/IProperties.hpp"
#include "tyko/tools/misc/impl/Option.hpp"

namespace tyko::core::tools::misc::impl {

class OptionsParser : public system::SmartPointer {
public:
    explicit OptionsParser(const std::string& name);
    ~OptionsParser() override;
    OptionsParser(const OptionsParser&) = delete;
    OptionsParser& operator=(const OptionsParser&) = delete;

    // Take a reference on the option (null is ignored); return the number of
    // declared options.
    std::size_t push_back(Option* option);
    std::size_t push_front(Option* option);

    // Parses the words after argv[0]. Returns the result list, owned by the
    // parser; each successful parse appends to it. Throws OptionFailure when
    // errors were found.
    IProperties* parse(int argc, char** argv);
    // The same for a text split at spaces.
    IProperties* parse(const std::string& text);

    // Whether the last parse accepted an option of that name.
    bool saw(const std::string& name) const;
    Option* getSeenOption(const std::string& name) const;
    // The first declared option named exactly `word`, or null.
    Option* lookForOption(const char* word) const;
    // Hands `word` to the first declared option without a name, if any.
    void giveToNoOption(const char* word);

    void displayErrors(std::FILE* file) const;
    void displayWarnings(std::FILE* file) const;
    void displayHelp(std::FILE* file) const;
    void displayVersion(std::FILE* file) const;

    // The usage listing that displayHelp() writes.
    std::string getHelp() const;
    const std::string& getName() const { return name; }
    // Names the program in the usage heading, for a parser made unnamed.
    void setName(const std::string& programName) { name = programName; }
    const std::list<std::string>& getErrors() const { return errors; }
    const std::list<std::string>& getWarnings() const { return warnings; }
    IProperties* getProperties() const { return result.get(); }

private:
    // The word at argIndex, advancing; null at the end of the line.
    char* nextArg();
    void getOptionArgs(const Option* option, std::list<std::string>& args);
    // Name of an option seen earlier that excludes `option`, or null.
    const char* checkExcludingOptions(const Option* option) const;
    void checkMandatoryOptions();
    void checkIncludingOptions();
    void buildProperties();

    std::string name;
    system::LocalCounted<IProperties> result;
    std::list<system::LocalCounted<Option>> options;
    std::list<std::string> errors;
    std::list<std::string> warnings;
    // Options accepted by the current parse, in command-line order.
    std::list<Option*> seenOptions;
    int argc = 0;
    char** argv = nullptr;
    int argIndex = 1;
};

// Thrown by OptionsParser::parse. It carries copies of the parser's texts, so
// it stays usable after the parser is gone.
class OptionFailure {
public:
    explicit OptionFailure(const OptionsParser& parser);

    const std::list<std::string>& getErrors() const { return errors; }
    const std::list<std::string>& getWarnings() const { return warnings; }
    const std::string& getHelp() const { return help; }

    // The parser's error lines ("Error : ..."), warning lines and usage listing.
    void displayErrors(std::FILE* file) const;
    void displayWarnings(std::FILE* file) const;
    void displayHelp(std::FILE* file) const;

private:
    std::list<std::string> errors;
    std::list<std::string> warnings;
    std::string help;
};

}  // namespace tyko::core::tools::misc::impl
