// Word options of a command line ("-nb-cores 4", "-verbose"), declared in an
// OptionsParser. Each option knows how many words follow it, whether it is
// mandatory or repeatable, which options it needs or excludes, and keeps its
// default value until the parse replaces it with the received argument.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "tyko/system/ISmartPointer.hpp"

namespace tyko::core::tools::misc::impl {

class Option : public system::SmartPointer {
public:
    // `including`: options of which at least one must also be given;
    // `excluding`: options this one may not be combined with. Empty texts
    // mean no condition.
    Option(const std::string& name, int nbArgs, bool mandatory, const std::string& defaultValue,
           const std::string& help, bool repeatable, const std::string& including,
           const std::string& excluding);

    // Takes the option's argument words; true when they were accepted.
    virtual bool proceed(const std::list<std::string>& args) = 0;

    const std::string& getName() const { return name; }
    std::int64_t getNbArgs() const { return nbArgs; }
    bool isMandatory() const { return mandatory; }
    const std::string& getHelp() const { return help; }
    bool isRepeatable() const { return repeatable != 0; }
    const std::string& getIncludingOptions() const { return includingOptions; }
    const std::string& getExcludingOptions() const { return excludingOptions; }
    // The default value, or the last argument received.
    const std::string& getParam() const { return param; }

protected:
    std::string name;
    std::int64_t nbArgs;
    bool mandatory;
    std::string help;
    std::uint16_t repeatable;
    std::string includingOptions;
    std::string excludingOptions;
    std::string param;
};

// A flag: no argument, no default.
class OptionNoParam : public Option {
public:
    OptionNoParam(const std::string& name, const std::string& help, bool mandatory = false,
                  bool repeatable = false, const char* including = nullptr,
                  const char* excluding = nullptr);

    bool proceed(const std::list<std::string>& args) override;
};

// An option followed by one word, its value.
class OptionOneParam : public Option {
public:
    OptionOneParam(const std::string& name, const std::string& help, bool mandatory = false,
                   const std::string& defaultValue = "", bool repeatable = false,
                   const char* including = nullptr, const char* excluding = nullptr);

    bool proceed(const std::list<std::string>& args) override;
};

}  // namespace tyko::core::tools::misc::impl
