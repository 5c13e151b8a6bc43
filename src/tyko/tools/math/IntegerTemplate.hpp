// A k-mer value whose width (1 to 4 words) is chosen at run time.
//
// The k-mer size of a graph is known only when the graph is opened, yet its
// nodes and edges must be values of one type. Every IntegerTemplate created
// takes the width of the process-wide precision (getType(), set by the graph
// loader to k / 32 + 1); span-specific code reaches the LargeInt inside with
// get<LargeInt<N>>() for the width of the current precision:
//
//     IntegerTemplate::getType() = 2;
//     IntegerTemplate value;                 // a LargeInt<2> holding 0
//     LargeInt<2>& kmer = value.getValue<LargeInt<2>>();
#pragma once

#include <boost/variant.hpp>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "tyko/tools/math/LargeInt.hpp"

namespace tyko::core::tools::math {

class IntegerTemplate {
public:
    using Variant = boost::variant<LargeInt<1>, LargeInt<2>, LargeInt<3>, LargeInt<4>>;

    // The process-wide precision: 0 until a graph is opened, then 1 to 4.
    // A plain byte: set before any worker thread creates values.
    static std::uint8_t& getType();

    // Throws the bare text "Integer not initialized" when the precision is
    // not 1 to 4. For two words v is widened as a signed number.
    IntegerTemplate(std::int64_t v = 0);

    template <std::size_t N>
    IntegerTemplate(const LargeInt<N>& value) : value_(value) {}
    template <std::size_t N>
    IntegerTemplate& operator=(const LargeInt<N>& value) {
        value_ = value;
        return *this;
    }

    // Number of 64-bit words of the held value.
    std::size_t getWidth() const { return static_cast<std::size_t>(value_.which()) + 1; }

    // The held LargeInt of type T, or null when the width differs.
    template <typename T>
    T* get() {
        return boost::get<T>(&value_);
    }
    template <typename T>
    const T* get() const {
        return boost::get<T>(&value_);
    }
    // The held LargeInt of type T; throws an Exception when the width differs.
    template <typename T>
    T& getValue() {
        T* held = get<T>();
        if (held == nullptr) {
            throwWidthMismatch(T::getWordCount());
        }
        return *held;
    }
    template <typename T>
    const T& getValue() const {
        return const_cast<IntegerTemplate*>(this)->getValue<T>();
    }

    const Variant& getVariant() const { return value_; }

    // Values of different widths order by width, so that < stays a strict
    // weak ordering; equal widths order by value.
    friend bool operator<(const IntegerTemplate& a, const IntegerTemplate& b);
    friend bool operator==(const IntegerTemplate& a, const IntegerTemplate& b) { return a.value_ == b.value_; }
    friend bool operator!=(const IntegerTemplate& a, const IntegerTemplate& b) { return !(a == b); }

    // The 2-bit code at nucleotide position i of the held value.
    int operator[](std::size_t i) const;

    std::string toString(std::size_t k) const;

    friend std::ostream& operator<<(std::ostream& os, const IntegerTemplate& value);

private:
    [[noreturn]] void throwWidthMismatch(std::size_t wanted) const;

    Variant value_;
};

// Visitor of operator<: same widths compare values, otherwise the widths.
struct Integer_less : boost::static_visitor<bool> {
    template <std::size_t N>
    bool operator()(const LargeInt<N>& a, const LargeInt<N>& b) const {
        return a < b;
    }
    template <std::size_t N, std::size_t M>
    bool operator()(const LargeInt<N>&, const LargeInt<M>&) const {
        return N < M;
    }
};

// Visitor of operator[].
struct Integer_value_at : boost::static_visitor<int> {
    explicit Integer_value_at(std::size_t position) : position(position) {}
    template <std::size_t N>
    int operator()(const LargeInt<N>& value) const {
        return value[position];
    }
    std::size_t position;
};

}  // namespace tyko::core::tools::math
