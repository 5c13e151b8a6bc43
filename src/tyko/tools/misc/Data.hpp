// A nucleotide buffer: a Vector<char> with the encoding of its bytes. The
// size counts nucleotides in every encoding.
//
// Readers of text files fill ENCODING_ASCII, the packed binary bank hands out
// ENCODING_BINARY windows into its block buffer through shareFrom().
#pragma once

#include <cstdint>

#include "tyko/tools/misc/Vector.hpp"

namespace tyko::core::tools::misc {

class Data : public Vector<char> {
public:
    // A fixed underlying type: buffers from outside may carry any value, which
    // the readers refuse rather than the language leaving it undefined.
    enum Encoding_e : std::int32_t {
        ENCODING_ASCII = 0,    // one letter per byte
        ENCODING_INTEGER = 1,  // one code 0 to 3 per byte
        ENCODING_BINARY = 2,   // four codes per byte, the first in bits 7-6
    };

    explicit Data(Encoding_e encoding = ENCODING_ASCII) : encoding_(encoding) {}
    // An owned buffer of `size` bytes.
    explicit Data(std::int32_t size, Encoding_e encoding = ENCODING_ASCII)
        : Vector<char>(size), encoding_(encoding) {}

    Data(const Data&) = default;
    Data& operator=(const Data& other) {
        Vector<char>::operator=(other);
        encoding_ = other.encoding_;
        return *this;
    }

    Encoding_e getEncoding() const { return encoding_; }
    void setEncoding(Encoding_e encoding) { encoding_ = encoding; }

    // Makes this data a window of `length` nucleotides into `reference`,
    // starting `offset` bytes into its buffer; the reference is kept alive
    // until the window is destroyed or pointed elsewhere.
    void shareFrom(Data& reference, std::int32_t offset, std::int32_t length);

protected:
    std::size_t windowBytes() const override;

private:
    Encoding_e encoding_;
};

}  // namespace tyko::core::tools::misc
