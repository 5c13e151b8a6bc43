// One sequencing read as it travels through the library: the header text, the
// FASTQ quality, the nucleotides and the read's running number within the
// iteration that produced it.
//
// Text banks give ENCODING_ASCII letters; the binary bank gives
// ENCODING_BINARY windows into its block buffer, valid until its iterator
// moves on (copy the Sequence to keep one).
#pragma once

#include <cstdint>
#include <string>

#include "tyko/tools/misc/Data.hpp"

namespace tyko::core::bank {

class Sequence {
public:
    Sequence() = default;
    // A read holding `letters` (ENCODING_ASCII) and `comment`.
    explicit Sequence(const std::string& letters, const std::string& comment = "");
    virtual ~Sequence() = default;
    Sequence(const Sequence&) = default;
    Sequence& operator=(const Sequence&) = default;

    virtual std::string& getComment() { return comment_; }
    virtual const std::string& getComment() const { return comment_; }
    virtual std::string& getQuality() { return quality_; }
    virtual const std::string& getQuality() const { return quality_; }
    virtual tools::misc::Data& getData() { return data_; }
    virtual const tools::misc::Data& getData() const { return data_; }
    virtual char* getDataBuffer() const { return data_.getBuffer(); }
    virtual std::uint64_t getDataSize() const { return static_cast<std::uint64_t>(data_.size()); }
    virtual tools::misc::Data::Encoding_e getDataEncoding() const { return data_.getEncoding(); }
    virtual std::uint64_t getIndex() const { return index_; }

    void setIndex(std::uint64_t index) { index_ = index; }

    // The nucleotides as letters: the buffer itself for ENCODING_ASCII, else
    // decoded into `scratch` (codes 0 to 3 are A, C, T, G). Writers use it so
    // that a packed read is never written as raw bytes.
    const char* getLetters(std::string& scratch) const;

private:
    std::string comment_;
    std::string quality_;
    tools::misc::Data data_;
    std::uint64_t index_ = 0;
};

}  // namespace tyko::core::bank
