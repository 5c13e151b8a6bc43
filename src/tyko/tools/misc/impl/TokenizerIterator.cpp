/*
 * Splits a text at separator characters, one token per step, by writing terminators into a private
 * copy. first() refills that copy and starts over, while next() resumes at cursor, which becomes
 * null once the text is used up.
 */
#include "tyko/tools/misc/impl/TokenizerIterator.hpp"

#include <cstring>

namespace tyko::core::tools::misc::impl {

TokenizerIterator::TokenizerIterator(const char* text, const char* separators)
    : separators(separators != nullptr ? separators : ""), hasText(text != nullptr), text(hasText ? text : "") {}

void TokenizerIterator::first() {
    if (!hasText) {
        produce(nullptr);
        return;
    }
    workingCopy.assign(text.begin(), text.end());
    // The scans in tok_r() stop at this terminator. Tokens point into workingCopy, so they do not
    // outlast the next first().
    workingCopy.push_back('\0');
    produce(tok_r(workingCopy.data(), separators.c_str(), &cursor));
}

void TokenizerIterator::next() {
    // Once the text is exhausted every further call keeps the iterator done.
    produce(cursor != nullptr ? tok_r(nullptr, separators.c_str(), &cursor) : nullptr);
}

void TokenizerIterator::produce(char* token) {
    currentToken = token;
    *currentItem = token;
}

char* TokenizerIterator::tok_r(char* str, const char* delim, char** saveptr) {
    char* start = str != nullptr ? str : *saveptr;
    if (start == nullptr) {
        return nullptr;
    }
    // Skipping leading separators avoids empty tokens: "a,,b" split at "," gives "a", then "b".
    start += std::strspn(start, delim);
    if (*start == '\0') {
        *saveptr = nullptr;
        return nullptr;
    }
    char* end = start + std::strcspn(start, delim);
    if (*end == '\0') {
        *saveptr = nullptr;
    } else {
        *end = '\0';
        *saveptr = end + 1;
    }
    return start;
}

}  // namespace tyko::core::tools::misc::impl
