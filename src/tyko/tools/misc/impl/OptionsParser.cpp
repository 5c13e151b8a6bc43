/*
 * Matches the words of a command line against the declared options and turns the outcome into a
 * properties list. One pass over the words lets each accepted option take its arguments and
 * records it as seen. The checks that need the whole line follow, and any error throws an
 * OptionFailure before properties are built. Unknown words and ignored repeats only give warnings.
 * The helpers share the word position and the lists of messages and seen options, which each parse
 * resets.
 */
#include "tyko/tools/misc/impl/OptionsParser.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "tyko/system/System.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"
#include "tyko/tools/misc/impl/TokenizerIterator.hpp"

namespace tyko::core::tools::misc::impl {

namespace {

// Messages of the parser hold at most 127 characters.
std::string message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Longer text is cut, and vsnprintf still ends the buffer with a zero.
std::string message(const char* format, ...) {
    char buffer[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// The texts are arguments, never formats: a warning is often a word typed by
// the user.
void writeLines(std::FILE* file, const char* prefix, const std::list<std::string>& lines) {
    for (const std::string& line : lines) {
        std::fprintf(file, "%s%s\n", prefix, line.c_str());
    }
}

}  // namespace

OptionsParser::OptionsParser(const std::string& name) : name(name), result(new Properties()) {}

OptionsParser::~OptionsParser() = default;

// A null option is ignored. Declaration order matters: it decides which of two options with the
// same name is found, and the order of the help and of the properties.
std::size_t OptionsParser::push_back(Option* option) {
    if (option != nullptr) {
        options.emplace_back(option);
    }
    return options.size();
}

// An option placed in front is found before a later one of the same name.
std::size_t OptionsParser::push_front(Option* option) {
    if (option != nullptr) {
        options.emplace_front(option);
    }
    return options.size();
}

IProperties* OptionsParser::parse(int argCount, char** argVector) {
    argc = argCount;
    argv = argVector;
    // Word 0 is the program name and is not parsed.
    argIndex = 1;
    errors.clear();
    warnings.clear();
    seenOptions.clear();

    // The loop and getOptionArgs() advance the same position, so argument words are not looked up
    // as options. In "prog -nb-cores 4 -verbose", the option is word 1, its argument takes word 2,
    // and the loop resumes at word 3.
    for (char* word = nextArg(); word != nullptr; word = nextArg()) {
        Option* option = lookForOption(word);
        if (option == nullptr) {
            warnings.emplace_back(word);
            continue;
        }
        std::list<std::string> args;
        getOptionArgs(option, args);
        // The words ran out, and getOptionArgs() has already recorded the error. Skipping here
        // keeps proceed() from receiving a short list.
        if (static_cast<std::int64_t>(args.size()) != option->getNbArgs()) {
            continue;
        }
        // This test comes after the arguments were taken, so an ignored repeat swallows its own
        // words instead of having them reported as unknown. The first value stays.
        if (!option->isRepeatable() && saw(option->getName())) {
            warnings.push_back(message("Option %s already seen, ignored...", option->getName().c_str()));
            continue;
        }
        if (const char* excluder = checkExcludingOptions(option)) {
            errors.push_back(message("Option %s can't be used with option %s, ignored...",
                                     option->getName().c_str(), excluder));
            continue;
        }
        option->proceed(args);
        // A repeatable option can enter this list several times; buildProperties() walks the
        // declared options instead and so writes it once per declaration.
        seenOptions.push_back(option);
    }
    // The words are borrowed, and in the text overload they belong to local vectors. Dropping the
    // pointer makes nextArg() return null from here on.
    argv = nullptr;

    // These checks wait for the end of the line because a mandatory or companion option may be its
    // last word.
    checkMandatoryOptions();
    checkIncludingOptions();
    if (!errors.empty()) {
        throw OptionFailure(*this);
    }
    buildProperties();
    return result.get();
}

// "foo" stands in for the program name that the other overload skips.
IProperties* OptionsParser::parse(const std::string& text) {
    std::vector<std::string> words{"foo"};
    TokenizerIterator tokens(text.c_str(), " ");
    for (tokens.first(); !tokens.isDone(); tokens.next()) {
        words.emplace_back(tokens.item());
    }
    // Pointers are taken only once all words are stored, because a growing vector would move the
    // strings and leave the pointers dangling. The closing null follows the argv convention and is
    // not counted in the size passed on.
    std::vector<char*> vector;
    vector.reserve(words.size() + 1);
    for (std::string& word : words) {
        vector.push_back(word.data());
    }
    vector.push_back(nullptr);
    return parse(static_cast<int>(words.size()), vector.data());
}

bool OptionsParser::saw(const std::string& optionName) const { return getSeenOption(optionName) != nullptr; }

// Finds accepted options only. One that was dropped for missing arguments or an exclusion does not
// count as seen.
Option* OptionsParser::getSeenOption(const std::string& optionName) const {
    for (Option* option : seenOptions) {
        if (option->getName() == optionName) {
            return option;
        }
    }
    return nullptr;
}

// The whole word must match: "-nb" does not find "-nb-cores". The first declared match wins.
Option* OptionsParser::lookForOption(const char* word) const {
    for (const auto& option : options) {
        if (option->getName() == word) {
            return option.get();
        }
    }
    return nullptr;
}

char* OptionsParser::nextArg() {
    if (argv == nullptr || argIndex >= argc) {
        return nullptr;
    }
    return argv[argIndex++];
}

// The following words are taken whatever they look like, so an option expecting one argument takes
// "-verbose" as its value if that comes next. When the words run out, the list stays short, which
// is how parse() notices the failure.
void OptionsParser::getOptionArgs(const Option* option, std::list<std::string>& args) {
    for (std::int64_t i = 0; i < option->getNbArgs(); ++i) {
        char* word = nextArg();
        if (word == nullptr) {
            errors.push_back(message("Too few arguments for the %s option...", option->getName().c_str()));
            return;
        }
        args.emplace_back(word);
    }
}

// The returned text belongs to the name of an option already seen, so the caller must not free it.
// Null means no clash.
const char* OptionsParser::checkExcludingOptions(const Option* option) const {
    if (option->getExcludingOptions().empty()) {
        return nullptr;
    }
    for (const Option* seen : seenOptions) {
        if (seen->getExcludingOptions().find(option->getName()) != std::string::npos) {
            return seen->getName().c_str();
        }
    }
    return nullptr;
}

// A mandatory option that was typed but not accepted is reported here too, in addition to its
// earlier error.
void OptionsParser::checkMandatoryOptions() {
    for (const auto& option : options) {
        if (option->isMandatory() && !saw(option->getName())) {
            errors.push_back(message("Option '%s' is mandatory", option->getName().c_str()));
        }
    }
}

void OptionsParser::checkIncludingOptions() {
    for (const Option* option : seenOptions) {
        const std::string& including = option->getIncludingOptions();
        if (including.empty()) {
            continue;
        }
        const bool found = std::any_of(seenOptions.begin(), seenOptions.end(), [&](const Option* other) {
            return including.find(other->getName()) != std::string::npos;
        });
        if (!found) {
            errors.push_back(message("Option %s must be used with one of the following options : %s",
                                     option->getName().c_str(), including.c_str()));
        }
    }
}

// Options sit at depth 1 under the "input" root. An unseen option with default "0" is listed with
// that value, while an unseen flag is left out. A seen flag is listed with an empty value, so the
// presence of its key tells that it was given.
void OptionsParser::buildProperties() {
    result->add(0, "input", std::string());
    for (const auto& option : options) {
        const bool seen = std::find(seenOptions.begin(), seenOptions.end(), option.get()) != seenOptions.end();
        if (seen || !option->getParam().empty()) {
            result->add(1, option->getName(), option->getParam());
        }
    }
}

void OptionsParser::giveToNoOption(const char* word) {
    for (const auto& option : options) {
        if (option->getName().empty()) {
            option->proceed({word});
            return;
        }
    }
}

// A first pass finds the longest name, so that shorter ones are padded and the columns line up.
// With names of 9 and 2 characters, both take 9 columns. Options without a name have no line.
std::string OptionsParser::getHelp() const {
    int width = 0;
    for (const auto& option : options) {
        width = std::max(width, static_cast<int>(option->getName().size()));
    }
    std::string text = "USAGE for '" + name + "'\n";
    for (const auto& option : options) {
        if (option->getName().empty()) {
            continue;
        }
        const int nbArgs = static_cast<int>(option->getNbArgs());
        // The shorter format leaves the last argument of the calls below unused, which printf
        // functions allow, so both formats can share one argument list.
        const char* format = nbArgs != 0 ? "    %-*s (%d arg) :    %s  [default '%s']\n" : "    %-*s (%d arg) :    %s\n";
        // Sized on the actual texts: help and defaults may be long.
        const int length = std::snprintf(nullptr, 0, format, width, option->getName().c_str(), nbArgs,
                                         option->getHelp().c_str(), option->getParam().c_str());
        // The measured length excludes the closing zero, hence the extra character.
        std::vector<char> line(static_cast<std::size_t>(length) + 1);
        std::snprintf(line.data(), line.size(), format, width, option->getName().c_str(), nbArgs,
                      option->getHelp().c_str(), option->getParam().c_str());
        text += line.data();
    }
    return text;
}

void OptionsParser::displayErrors(std::FILE* file) const { writeLines(file, "Error : ", errors); }

void OptionsParser::displayWarnings(std::FILE* file) const { writeLines(file, "Warning : ", warnings); }

// The help goes out as plain text because a percent sign in it would be read as a conversion if it
// were used as a format.
void OptionsParser::displayHelp(std::FILE* file) const { std::fputs(getHelp().c_str(), file); }

void OptionsParser::displayVersion(std::FILE* file) const {
    system::ISystemInfo& info = system::impl::System::info();
    std::fprintf(file, "version %s (%s), built on %s, with options '%s'\n", info.getVersion().c_str(),
                 info.getBuildDate().c_str(), info.getBuildSystem().c_str(), info.getBuildOptions().c_str());
}

// The help is rendered while the parser is at hand, with the parameters as the failed parse left
// them, so displaying it later needs no parser.
OptionFailure::OptionFailure(const OptionsParser& parser)
    : errors(parser.getErrors()), warnings(parser.getWarnings()), help(parser.getHelp()) {}

void OptionFailure::displayErrors(std::FILE* file) const { writeLines(file, "Error : ", errors); }

void OptionFailure::displayWarnings(std::FILE* file) const { writeLines(file, "Warning : ", warnings); }

void OptionFailure::displayHelp(std::FILE* file) const { std::fputs(help.c_str(), file); }

}  // namespace tyko::core::tools::misc::impl
