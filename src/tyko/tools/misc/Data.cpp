/*
 * Makes a buffer a window on another's bytes, with the offset in bytes but the length in
 * nucleotides.
 */
#include "tyko/tools/misc/Data.hpp"

namespace tyko::core::tools::misc {

void Data::shareFrom(Data& reference, std::int32_t offset, std::int32_t length) {
    if (&reference == this) {
        throw system::Exception("Data: a buffer cannot be a window into itself");
    }
    if (offset < 0) {
        throw system::Exception("Data: negative offset %d", offset);
    }
    setWindow(&reference, reference.getBuffer() + offset, length);
    // The bytes are shared unconverted, so they must be read in the reference's encoding.
    encoding_ = reference.encoding_;
}

std::size_t Data::windowBytes() const {
    const auto nucleotides = static_cast<std::size_t>(size());
    // Rounds up: 5 packed nucleotides need (5 + 3) / 4 = 2 bytes.
    return encoding_ == ENCODING_BINARY ? (nucleotides + 3) / 4 : nucleotides;
}

}  // namespace tyko::core::tools::misc
