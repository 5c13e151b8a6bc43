/*
 * Measures how varied a text is, so that repetitive nodes can be told apart from informative ones.
 * init_int2char must run before shannon_index, which looks up the class of each letter in the
 * shared table int2char. conserve_node combines that index with a cheaper test for runs at both
 * ends.
 */
#include "SequenceMeasures.hpp"

#include <cmath>
#include <cstdint>

signed char int2char[128];

void init_int2char() {
    for (int c = 0; c < 84; ++c) {
        int2char[c] = -1;
    }
    const char* letters[] = {"Aa", "Cc", "Gg", "Tt", "Nn"};
    for (int cls = 0; cls < 5; ++cls) {
        int2char[static_cast<unsigned char>(letters[cls][0])] = static_cast<signed char>(cls);
        int2char[static_cast<unsigned char>(letters[cls][1])] = static_cast<signed char>(cls);
    }
}

float shannon_index(const std::string& text) {
    float counts[5] = {0, 0, 0, 0, 0};
    for (const char ch : text) {
        const auto code = static_cast<unsigned char>(ch);
        // Bytes outside the table or outside the five classes are not
        // nucleotides: they are skipped rather than used as indexes.
        if (code >= 128 || int2char[code] < 0 || int2char[code] > 4) {
            continue;
        }
        counts[int2char[code]] += 1;
    }
    // The divisor is the whole text length, skipped bytes included. AACC gives two shares of 0.5
    // and an index of 1.
    const float total = static_cast<float>(static_cast<int32_t>(text.size()));
    float h = 0;
    for (const float count : counts) {
        const float p = count / total;
        // A share of 0 is left out because 0 times the logarithm of 0 is not a number.
        if (p != 0) {
            h = static_cast<float>(h + static_cast<double>(p) * (std::log(p) / std::log(2.0)));
        }
    }
    return std::fabs(h);
}

namespace {

bool oneRepeatedCharacter(const std::string& text, size_t from) {
    for (size_t i = from + 1; i < from + 8; ++i) {
        if (text[i] != text[from]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool conserve_node(const std::string& text, float threshold) {
    // The length test must come first: it keeps size() - 8 from wrapping and gives
    // oneRepeatedCharacter the eight letters it reads.
    if (text.size() < 8) {
        return false;
    }
    if (oneRepeatedCharacter(text, 0) || oneRepeatedCharacter(text, text.size() - 8)) {
        return false;
    }
    return shannon_index(text) > threshold;
}
