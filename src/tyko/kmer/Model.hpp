// The k-mer model: how nucleotides and k-mers are coded, reversed and made
// canonical, the k-mers of a sequence and the eight neighbours of a k-mer,
// and the count record that the graph file stores.
//
// Nucleotide codes are A 0, C 1, T 2, G 3 (note: T before G); a letter b
// reads as (b >> 1) & 3, so N reads as G; the complement is code ^ 2. A k-mer
// of size k lives in the low 2k bits of a LargeInt, its first nucleotide in
// the most significant pair. Kmer<span> groups the types of one span (32, 64,
// 96, 128: one to four words, k up to span - 1):
//
//     Kmer<32>::Model model(21, KMER_CANONICAL);
//     std::vector<Kmer<32>::Type> kmers;
//     if (model.build(read.getData(), kmers)) { ... }
//
// Each span is compiled once, in Model.cpp.
#pragma once

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tyko/system/Exception.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/designpattern/impl/VectorIterator.hpp"
#include "tyko/tools/math/LargeInt.hpp"
#include "tyko/tools/misc/Data.hpp"

namespace tyko::core::kmer {

enum Nucleotide : std::int32_t { NT_A = 0, NT_C = 1, NT_T = 2, NT_G = 3, NT_N = 4 };

inline char ascii(Nucleotide nt) {
    static const char letters[] = "ACTGN";
    return letters[nt];
}

inline Nucleotide reverse(Nucleotide nt) {
    static const Nucleotide complements[] = {NT_T, NT_G, NT_A, NT_C, NT_N};
    return complements[nt];
}

enum KmerMode : std::int32_t { KMER_FORWARD = 0, KMER_REVERSE_COMPLEMENT = 1, KMER_CANONICAL = 2 };

namespace impl {

namespace detail {

using tools::misc::Data;

// Readers of nucleotide t of a buffer, one per encoding. Integer codes are
// masked so that a stray byte cannot reach past the four-entry tables.
struct AsciiCodes {
    const char* b;
    int operator()(std::size_t t) const { return (b[t] >> 1) & 3; }
};
struct IntegerCodes {
    const char* b;
    int operator()(std::size_t t) const { return b[t] & 3; }
};
struct BinaryCodes {
    const char* b;
    int operator()(std::size_t t) const {
        return (static_cast<unsigned char>(b[t / 4]) >> (2 * (3 - t % 4))) & 3;
    }
};

// Calls f with the reader of the encoding, chosen once per buffer rather than
// once per nucleotide.
template <typename F>
decltype(auto) withCodes(const char* buffer, Data::Encoding_e encoding, F&& f) {
    switch (encoding) {
        case Data::ENCODING_ASCII: return f(AsciiCodes{buffer});
        case Data::ENCODING_INTEGER: return f(IntegerCodes{buffer});
        case Data::ENCODING_BINARY: return f(BinaryCodes{buffer});
    }
    throw system::Exception("BAD FORMAT IN codeSeed");
}

}  // namespace detail

template <std::size_t span>
class Kmer {
    static_assert(span == 32 || span == 64 || span == 96 || span == 128, "spans are 32, 64, 96 and 128");

public:
    using Type = tools::math::LargeInt<span / 32>;
    class Model;
    struct Count;
};

template <std::size_t span>
class Kmer<span>::Model : public system::SmartPointer {
public:
    using Type = typename Kmer<span>::Type;
    using Data = tools::misc::Data;
    class Iterator;
    class NeighborIterator;

    Model(std::size_t kmerSize, KmerMode mode);

    static constexpr std::size_t getSpan() { return span; }
    std::size_t getKmerSize() const { return kmerSize_; }
    Type getMask() const { return kmerMask_; }
    KmerMode getMode() const { return mode_; }
    static constexpr std::size_t getMemorySize() { return sizeof(Type); }

    std::string toString(const Type& value) const { return value.toString(kmerSize_); }
    // Always inlined: the wide forms are large enough that the compiler
    // would otherwise call it for every successor and canonical form.
    [[gnu::always_inline]] Type reverse(const Type& value) const { return revcomp(value, kmerSize_); }

    static int NT2int(char nt) { return (nt >> 1) & 3; }
    static int NTidentity(char nt) { return nt; }

    // The k nucleotides that start at seq; the caller guarantees they exist.
    Type codeSeed(const char* seq, Data::Encoding_e encoding, KmerMode mode) const;
    Type codeSeed(const char* seq, Data::Encoding_e encoding) const { return codeSeed(seq, encoding, mode_); }

    // The k-mer after the forward k-mer `kmer` when `nt` is appended.
    Type codeSeedRight(const Type& kmer, char nt, Data::Encoding_e encoding, KmerMode mode) const;
    Type codeSeedRight(const Type& kmer, char nt, Data::Encoding_e encoding) const {
        return codeSeedRight(kmer, nt, encoding, mode_);
    }

    // The k-mer at byte offset pos of the data (nucleotide 4·pos when packed)
    // and whether the returned value is the forward one. Throws when the
    // k-mer does not lie inside the data.
    std::pair<Type, bool> getKmer(const Data& data, std::size_t pos, KmerMode mode) const;
    std::pair<Type, bool> getKmer(const Data& data, std::size_t pos) const { return getKmer(data, pos, mode_); }

    // The k-mers of data, one per start position; false (kmers untouched)
    // when it holds fewer than k nucleotides. Constant work per nucleotide.
    bool build(const Data& data, std::vector<Type>& kmers, KmerMode mode) const;
    bool build(const Data& data, std::vector<Type>& kmers) const { return build(data, kmers, mode_); }

    // Calls fct(value) with the canonical value of each k-mer of the `size`
    // nucleotides at `buffer`, in order of position, whatever the model's
    // mode; nothing when they are fewer than k. Returns fct, as
    // std::for_each does: the counting's loop over every k-mer of the reads
    // keeps its state in the functor, whose copy here stays in registers.
    template <typename Functor>
    Functor iterateCanonical(const char* buffer, Data::Encoding_e encoding, std::size_t size, Functor fct) const {
        if (size < kmerSize_) {
            return fct;
        }
        const Type forward = codeSeed(buffer, encoding, KMER_FORWARD);
        return detail::withCodes(buffer, encoding, [&](auto codes) {
            return roll(codes, forward, reverse(forward), size - kmerSize_ + 1, KMER_CANONICAL, std::move(fct));
        });
    }

    // Calls fct with the 8 canonical neighbours of source: for c = A, C, T, G
    // the successor of source by c, then the successor of its reverse
    // complement by c (the predecessor of source starting with c's complement).
    // One reverse complement serves all eight: that of a successor of
    // source by c is rc shifted right by one nucleotide with c's complement
    // entering first, and that of a successor of rc is source shifted so.
    template <typename Functor>
    void iterateNeighbors(const Type& source, const Functor& fct) const {
        const Type rc = reverse(source);
        const Type sourceRest = source >> 2;
        const Type rcRest = rc >> 2;
        for (int c = 0; c < 4; ++c) {
            fct(smaller(((source << 2) | Type(c)) & kmerMask_, rcRest | complementTable_[c]));
            fct(smaller(((rc << 2) | Type(c)) & kmerMask_, sourceRest | complementTable_[c]));
        }
    }

private:
    // Hands out the k-mers from the first one on (out(value)), rolled one
    // nucleotide at a time, and returns out. The state lives in locals so
    // that it stays in registers. The entering code is or-ed in: the shift
    // left leaves its two bits 0, so it equals adding.
    template <typename Codes, typename Out>
    Out roll(Codes code, Type forward, Type rc, std::size_t n, KmerMode mode, Out out) const {
        const Type mask = kmerMask_;
        const std::size_t last = kmerSize_ - 1;
        if (mode == KMER_FORWARD) {
            out(forward);
            for (std::size_t i = 1; i < n; ++i) {
                forward = ((forward << 2) | Type(code(last + i))) & mask;
                out(forward);
            }
            return out;
        }
        const Type complements[4] = {complementTable_[0], complementTable_[1], complementTable_[2], complementTable_[3]};
        out(smaller(forward, rc));
        for (std::size_t i = 1; i < n; ++i) {
            const int c = code(last + i);
            forward = ((forward << 2) | Type(c)) & mask;
            rc = ((rc >> 2) + complements[c]) & mask;
            out(smaller(forward, rc));
        }
        return out;
    }

    // The smaller value, chosen as a value: a conditional expression over
    // the two would select an address and make the compiler keep both in
    // memory.
    static Type smaller(const Type& a, const Type& b) {
        Type result = a;
        if (b < a) {
            result = b;
        }
        return result;
    }

    Type canonical(const Type& value) const { return smaller(value, reverse(value)); }

    std::uint64_t kmerSize_;
    Type kmerMask_;
    // Entry c: the complement of c as the first nucleotide of a k-mer, which
    // is what rolls a reverse complement forward by one nucleotide.
    Type complementTable_[4];
    KmerMode mode_;
};

// The k-mers of one sequence, in the model's mode.
template <std::size_t span>
class Kmer<span>::Model::Iterator : public tools::dp::impl::VectorIterator<Type> {
public:
    // The model must outlive the iterator.
    explicit Iterator(const Model& model) : model_(model) {}

    // Call first() after each setData.
    void setData(const Data& data) {
        this->count = model_.build(data, this->items) ? static_cast<std::int32_t>(this->items.size()) : 0;
    }

private:
    const Model& model_;
};

// The eight canonical neighbours of a source k-mer, whatever the model's mode.
template <std::size_t span>
class Kmer<span>::Model::NeighborIterator : public tools::dp::impl::VectorIterator<Type> {
public:
    // The model must outlive the iterator.
    explicit NeighborIterator(const Model& model) : tools::dp::impl::VectorIterator<Type>(std::vector<Type>(8)), model_(model) {}

    // Call first() after each setSource.
    void setSource(const Type& source) {
        Type* slot = this->items.data();
        model_.iterateNeighbors(source, [&slot](const Type& neighbor) { *slot++ = neighbor; });
    }

private:
    const Model& model_;
};

// One counted k-mer, ordered by value alone. Stored raw and through the HDF5
// type of hdf5(): the value at offset 0, the abundance right after it.
template <std::size_t span>
struct Kmer<span>::Count {
    Count() : value(0), abundance(0) {}
    Count(const Type& value, const unsigned short& abundance) : value(value), abundance(abundance) {}

    bool operator<(const Count& other) const { return value < other.value; }

    // A new compound type for the record, owned by the caller. The wider
    // values are native signed ints widened to 64·N bits, as stored files
    // expect.
    static hid_t hdf5(bool& isCompound);

    Type value;
    std::uint16_t abundance;
};

template <std::size_t span>
Kmer<span>::Model::Model(std::size_t kmerSize, KmerMode mode) : kmerSize_(kmerSize), mode_(mode) {
    if (kmerSize > span - 1) {
        throw system::Exception("Type '%s' has too low precision (%d bits) for the required %d kmer size",
                                Type::getName(), Type::getBitWidth(), static_cast<int>(kmerSize));
    }
    kmerMask_ = (Type(1) << static_cast<int>(2 * kmerSize)) - Type(1);
    for (int c = 0; c < 4; ++c) {
        complementTable_[c] = kmerSize == 0 ? Type(0) : Type(c ^ 2) << static_cast<int>(2 * (kmerSize - 1));
    }
}

template <std::size_t span>
inline typename Kmer<span>::Type Kmer<span>::Model::codeSeed(const char* seq, Data::Encoding_e encoding, KmerMode mode) const {
    const Type forward = detail::withCodes(seq, encoding, [this](auto code) {
        Type value(0);
        for (std::size_t t = 0; t < kmerSize_; ++t) {
            value = (value << 2) | Type(code(t));
        }
        return value;
    });
    if (mode == KMER_FORWARD) {
        return forward;
    }
    const Type rc = reverse(forward);
    if (mode == KMER_REVERSE_COMPLEMENT) {
        return rc;
    }
    return smaller(forward, rc);
}

template <std::size_t span>
inline typename Kmer<span>::Type Kmer<span>::Model::codeSeedRight(const Type& kmer, char nt, Data::Encoding_e encoding,
                                                           KmerMode mode) const {
    const int code = encoding == Data::ENCODING_ASCII ? NT2int(nt) : (nt & 3);
    const Type next = ((kmer << 2) | Type(code)) & kmerMask_;
    switch (mode) {
        case KMER_FORWARD: return next;
        case KMER_REVERSE_COMPLEMENT: return reverse(next);
        case KMER_CANONICAL: return canonical(next);
    }
    throw system::Exception("BAD MODE for computing kmer successor");
}

template <std::size_t span>
inline std::pair<typename Kmer<span>::Type, bool> Kmer<span>::Model::getKmer(const Data& data, std::size_t pos,
                                                                      KmerMode mode) const {
    // Written so that no huge pos can wrap around: the last valid offset is
    // (size - k) nucleotides, counted in bytes of four when packed.
    const auto nucleotides = static_cast<std::size_t>(data.size());
    const std::size_t perByte = data.getEncoding() == Data::ENCODING_BINARY ? 4 : 1;
    if (kmerSize_ > nucleotides || pos > (nucleotides - kmerSize_) / perByte) {
        throw system::Exception("K-mer of size %d at offset %lu runs past the end of the data (%d nucleotides)",
                                static_cast<int>(kmerSize_), static_cast<unsigned long>(pos), data.size());
    }
    const char* p = data.getBuffer() + pos;
    const Type forward = codeSeed(p, data.getEncoding(), KMER_FORWARD);
    const Type rc = reverse(forward);
    switch (mode) {
        case KMER_CANONICAL: {
            const bool isForward = forward < rc;
            return {isForward ? forward : rc, isForward};
        }
        case KMER_FORWARD: return {forward, true};
        default: throw system::Exception("BAD KMER MODE");
    }
}

template <std::size_t span>
bool Kmer<span>::Model::build(const Data& data, std::vector<Type>& kmers, KmerMode mode) const {
    const std::int32_t n = data.size() - static_cast<std::int32_t>(kmerSize_) + 1;
    if (n <= 0) {
        return false;
    }
    if (mode != KMER_FORWARD && mode != KMER_CANONICAL) {
        throw system::Exception("BAD KMER MODE");
    }
    kmers.resize(static_cast<std::size_t>(n));
    const Type forward = codeSeed(data.getBuffer(), data.getEncoding(), KMER_FORWARD);
    Type* slot = kmers.data();
    detail::withCodes(data.getBuffer(), data.getEncoding(), [&](auto codes) {
        roll(codes, forward, reverse(forward), static_cast<std::size_t>(n), mode,
             [slot](const Type& value) mutable { *slot++ = value; });
    });
    return true;
}

template <std::size_t span>
hid_t Kmer<span>::Count::hdf5(bool& isCompound) {
    constexpr std::size_t words = span / 32;
    const hid_t result = H5Tcreate(H5T_COMPOUND, sizeof(Count));
    hid_t valueType;
    if constexpr (words == 1) {
        valueType = H5Tcopy(H5T_NATIVE_UINT64);
    } else {
        valueType = H5Tcopy(H5T_NATIVE_INT);
        H5Tset_precision(valueType, 64 * words);
    }
    const hid_t abundanceType = H5Tcopy(H5T_NATIVE_UINT16);
    H5Tinsert(result, "value", 0, valueType);
    H5Tinsert(result, "abundance", 8 * words, abundanceType);
    H5Tclose(valueType);
    H5Tclose(abundanceType);
    isCompound = true;
    return result;
}

// Declares (with `extern`) or defines the instantiation of one span; its
// nested model, iterators and count record come with it.
#define TYKO_KMER_INSTANTIATE(EXTERN, SPAN) EXTERN template class Kmer<SPAN>;

// Record files and datasets rely on these layouts.
static_assert(sizeof(Kmer<32>::Count) == 16 && offsetof(Kmer<32>::Count, abundance) == 8, "span 32 record");
static_assert(sizeof(Kmer<64>::Count) == 32 && offsetof(Kmer<64>::Count, abundance) == 16, "span 64 record");
static_assert(sizeof(Kmer<96>::Count) == 32 && offsetof(Kmer<96>::Count, abundance) == 24, "span 96 record");
static_assert(sizeof(Kmer<128>::Count) == 40 && offsetof(Kmer<128>::Count, abundance) == 32, "span 128 record");

TYKO_KMER_INSTANTIATE(extern, 32)
TYKO_KMER_INSTANTIATE(extern, 64)
TYKO_KMER_INSTANTIATE(extern, 96)
TYKO_KMER_INSTANTIATE(extern, 128)

}  // namespace impl
}  // namespace tyko::core::kmer
