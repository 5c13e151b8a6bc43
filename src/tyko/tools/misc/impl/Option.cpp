/*
 * Builds the two kinds of options and defines how they take their words. The parameter starts as
 * the default value. The one-word kind overwrites it in proceed(), while a flag ignores its
 * arguments and keeps an empty parameter.
 */
#include "tyko/tools/misc/impl/Option.hpp"

namespace tyko::core::tools::misc::impl {

namespace {
// The conditions default to null pointers, from which a std::string must not be built. Null
// becomes an empty text, meaning no condition.
std::string textOrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }
}  // namespace

Option::Option(const std::string& name, int nbArgs, bool mandatory, const std::string& defaultValue,
               const std::string& help, bool repeatable, const std::string& including,
               const std::string& excluding)
    : name(name),
      nbArgs(nbArgs),
      mandatory(mandatory),
      help(help),
      repeatable(repeatable ? 1 : 0),
      includingOptions(including),
      excludingOptions(excluding),
      param(defaultValue) {}

OptionNoParam::OptionNoParam(const std::string& name, const std::string& help, bool mandatory,
                             bool repeatable, const char* including, const char* excluding)
    : Option(name, 0, mandatory, "", help, repeatable, textOrEmpty(including), textOrEmpty(excluding)) {}

bool OptionNoParam::proceed(const std::list<std::string>& /*args*/) { return true; }

OptionOneParam::OptionOneParam(const std::string& name, const std::string& help, bool mandatory,
                               const std::string& defaultValue, bool repeatable, const char* including,
                               const char* excluding)
    : Option(name, 1, mandatory, defaultValue, help, repeatable, textOrEmpty(including),
             textOrEmpty(excluding)) {}

// Each call replaces the previous value, so a repeatable option given 21 and then 31 ends with 31.
// An empty list leaves the value as it was.
bool OptionOneParam::proceed(const std::list<std::string>& args) {
    if (!args.empty()) {
        param = args.front();
    }
    return true;
}

}  // namespace tyko::core::tools::misc::impl
