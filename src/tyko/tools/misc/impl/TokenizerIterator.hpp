// Iterates over the tokens of a text, a token being a maximal run of
// characters outside a set of separators ("a,,b" with "," gives a then b;
// empty tokens never appear). Tokens point into a working copy of the text
// that first() renews, so they stay valid until the next first() or the
// iterator's end.
#pragma once

#include <string>
#include <vector>

#include "tyko/tools/designpattern/Iterator.hpp"

namespace tyko::core::tools::misc::impl {

class TokenizerIterator : public dp::Iterator<char*> {
public:
    // A null text gives no token.
    TokenizerIterator(const char* text, const char* separators);

    void first() override;
    void next() override;
    bool isDone() override { return currentToken == nullptr; }
    char*& item() override { return *currentItem; }

    // One cutting step with the semantics of the C library's strtok_r: from
    // `str` (or, when null, from *saveptr) skips separators, ends the token at
    // the next separator and leaves *saveptr after it (null at the text's end).
    static char* tok_r(char* str, const char* delim, char** saveptr);

private:
    void produce(char* token);

    std::string separators;
    bool hasText;
    std::string text;
    std::vector<char> workingCopy;
    char* currentToken = nullptr;
    char* cursor = nullptr;
};

}  // namespace tyko::core::tools::misc::impl
