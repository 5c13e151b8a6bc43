/*
 * Builds an ASCII read from a string and turns a read in any encoding back into letters. Decoded
 * letters live in the caller's scratch string, so they last only until it changes.
 */
#include "tyko/bank/Sequence.hpp"

#include <cstring>
#include <limits>

#include "tyko/system/Exception.hpp"

namespace tyko::core::bank {

Sequence::Sequence(const std::string& letters, const std::string& comment) : comment_(comment) {
    // Checked before the narrowing cast below, since the buffer's size is a signed 32-bit number.
    if (letters.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw system::Exception("read of %zu letters exceeds the largest read length", letters.size());
    }
    data_.resize(static_cast<std::int32_t>(letters.size()));
    if (!letters.empty()) {
        std::memcpy(data_.getBuffer(), letters.data(), letters.size());
    }
}

const char* Sequence::getLetters(std::string& scratch) const {
    static const char LETTERS[] = "ACTG";
    const auto n = static_cast<std::size_t>(data_.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_.getBuffer());
    switch (data_.getEncoding()) {
        case tools::misc::Data::ENCODING_INTEGER:
            scratch.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                scratch[i] = LETTERS[bytes[i] & 3];
            }
            return scratch.data();
        case tools::misc::Data::ENCODING_BINARY:
            scratch.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                // The first nucleotide sits in the top two bits: for byte 0x1B, i = 1 shifts by 4
                // and gives code 1, C.
                scratch[i] = LETTERS[(bytes[i / 4] >> (6 - 2 * (i % 4))) & 3];
            }
            return scratch.data();
        case tools::misc::Data::ENCODING_ASCII:
            break;
    }
    // ASCII letters are returned in place, leaving scratch untouched.
    return data_.getBuffer();
}

}  // namespace tyko::core::bank
