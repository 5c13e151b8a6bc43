// Unsigned integers of 1 to 4 64-bit words that hold k-mers at 2 bits per
// nucleotide (k up to 31, 63, 95 or 127).
//
// LargeInt<1> and LargeInt<2> are native 64- and 128-bit integers, LargeInt<3>
// and LargeInt<4> arrays of words with word 0 the least significant. All four
// are plain values with the same interface; the in-memory image (words from
// the least significant, little-endian) is what record files store, so the
// layout must not change. Also here: the reverse complement and the two
// hashes every Bloom filter and counting table depends on bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

namespace tyko::core::tools::math {

// Entry b is the reverse complement of the four nucleotides packed in b
// (first nucleotide in bits 7-6; complement = code XOR 2).
struct RevcompTable {
    std::uint8_t entry[256];
    constexpr RevcompTable() : entry{} {
        for (int b = 0; b < 256; ++b) {
            int r = 0;
            for (int i = 0; i < 4; ++i) {
                r = (r << 2) | (((b >> (2 * i)) & 3) ^ 2);
            }
            entry[b] = static_cast<std::uint8_t>(r);
        }
    }
    constexpr std::uint8_t operator[](std::size_t b) const { return entry[b]; }
};
inline constexpr RevcompTable revcomp_4NT{};

namespace detail {

// Reverses and complements the 32 nucleotides of one word. The result is
// that of mapping every byte through revcomp_4NT and reversing the byte
// order; doing it in registers (complement, swap the pairs and the nibbles of
// each byte, reverse the bytes) avoids eight dependent loads per word.
inline std::uint64_t revcompWord(std::uint64_t w) {
    w ^= 0xAAAAAAAAAAAAAAAAull;
    w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
    w = ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(w);
}

inline std::uint64_t hash1Word(std::uint64_t w, std::uint64_t s) {
    std::uint64_t h = s ^ (s << 7) ^ (w * (s >> 3)) ^ ~((s << 11) + (w ^ (s >> 5)));
    h = ~h + (h << 21);
    h = h ^ (h >> 24);
    h = h + (h << 3) + (h << 8);
    h = h ^ (h >> 14);
    h = h + (h << 2) + (h << 4);
    h = h ^ (h >> 28);
    h = h + (h << 31);
    return h;
}

inline std::uint64_t oahashWord(std::uint64_t w) {
    std::uint64_t h = w ^ (w >> 14);
    h = ~h + (h << 18);
    h = h ^ (h >> 31);
    h = h * 21;
    h = h ^ (h >> 11);
    h = h + (h << 6);
    h = h ^ (h >> 22);
    return h;
}

// Calls f(i) for the words i = 0 .. N-1, unrolled: i is a compile-time
// constant, so a value of three or four words stays in registers.
template <std::size_t N, typename F, std::size_t... I>
inline void forEachWord(F&& f, std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
}
template <std::size_t N, typename F>
inline void forEachWord(F&& f) {
    forEachWord<N>(f, std::make_index_sequence<N>{});
}

template <std::size_t N>
struct WordArray {
    std::uint64_t w[N];
};

// Word i, or 0 for an index beyond the value (0 - 1 wraps beyond it too).
template <std::size_t N>
std::uint64_t wordOrZero(const WordArray<N>& a, std::size_t i) {
    return i < N ? a.w[i] : 0;
}

// The words moved up (towards the most significant) or down by q whole
// words, zeros coming in.
template <std::size_t N>
WordArray<N> wordsUp(const WordArray<N>& a, std::size_t q) {
    WordArray<N> r{};
    for (std::size_t i = q; i < N; ++i) {
        r.w[i] = a.w[i - q];
    }
    return r;
}
template <std::size_t N>
WordArray<N> wordsDown(const WordArray<N>& a, std::size_t q) {
    WordArray<N> r{};
    for (std::size_t i = q; i < N; ++i) {
        r.w[i - q] = a.w[i];
    }
    return r;
}

// One or two words use native arithmetic, more words an array.
template <std::size_t N>
using Storage = std::conditional_t<N == 1, std::uint64_t,
                                   std::conditional_t<N == 2, unsigned __int128, WordArray<N>>>;

}  // namespace detail

template <std::size_t N>
class LargeInt {
    static_assert(N >= 1 && N <= 4, "LargeInt holds 1 to 4 words");
    static constexpr bool native = N <= 2;

public:
    constexpr LargeInt() : v_{} {}
    constexpr LargeInt(std::uint64_t v) : v_{} { setWord(0, v); }

    static constexpr int getBitWidth() { return 64 * static_cast<int>(N); }
    static constexpr std::size_t getWordCount() { return N; }

    static const char* getName() {
        if constexpr (N == 1) {
            return "LargeInt<1>";
        } else if constexpr (N == 2) {
            return "LargeInt<2>";
        } else {
            static char buffer[256];
            static const bool rendered = (std::snprintf(buffer, sizeof(buffer), "LargeInt<%d>", static_cast<int>(N)), true);
            (void)rendered;
            return buffer;
        }
    }

    // Word i, word 0 the least significant (for N = 2 the low half).
    constexpr std::uint64_t getWord(std::size_t i) const {
        if constexpr (native) {
            return static_cast<std::uint64_t>(v_ >> (64 * i));
        } else {
            return v_.w[i];
        }
    }
    constexpr void setWord(std::size_t i, std::uint64_t word) {
        if constexpr (N == 1) {
            v_ = word;
        } else if constexpr (N == 2) {
            const unsigned __int128 mask = static_cast<unsigned __int128>(~std::uint64_t{0}) << (64 * i);
            v_ = (v_ & ~mask) | (static_cast<unsigned __int128>(word) << (64 * i));
        } else {
            v_.w[i] = word;
        }
    }

    friend LargeInt operator+(const LargeInt& a, const LargeInt& b) {
        LargeInt r;
        if constexpr (native) {
            r.v_ = a.v_ + b.v_;
        } else {
            bool carry = false;
            detail::forEachWord<N>([&](std::size_t i) {
                const bool first = __builtin_add_overflow(a.v_.w[i], b.v_.w[i], &r.v_.w[i]);
                carry = first | __builtin_add_overflow(r.v_.w[i], std::uint64_t{carry}, &r.v_.w[i]);
            });
        }
        return r;
    }

    friend LargeInt operator-(const LargeInt& a, const LargeInt& b) {
        LargeInt r;
        if constexpr (native) {
            r.v_ = a.v_ - b.v_;
        } else {
            bool borrow = false;
            detail::forEachWord<N>([&](std::size_t i) {
                const bool first = __builtin_sub_overflow(a.v_.w[i], b.v_.w[i], &r.v_.w[i]);
                borrow = first | __builtin_sub_overflow(r.v_.w[i], std::uint64_t{borrow}, &r.v_.w[i]);
            });
        }
        return r;
    }

    // Division by a non-zero 32-bit divisor; the word forms divide 32-bit
    // half-words from the most significant one so no 128-bit step is needed.
    friend LargeInt operator/(const LargeInt& a, std::uint32_t d) {
        LargeInt q;
        if constexpr (native) {
            q.v_ = a.v_ / d;
        } else {
            std::uint64_t rem = 0;
            for (std::size_t i = N; i-- > 0;) {
                const std::uint64_t hi = (rem << 32) | (a.v_.w[i] >> 32);
                const std::uint64_t qh = hi / d;
                rem = hi % d;
                const std::uint64_t lo = (rem << 32) | (a.v_.w[i] & 0xFFFFFFFFu);
                const std::uint64_t ql = lo / d;
                rem = lo % d;
                q.v_.w[i] = (qh << 32) | ql;
            }
        }
        return q;
    }

    friend std::uint32_t operator%(const LargeInt& a, std::uint32_t d) {
        if constexpr (native) {
            return static_cast<std::uint32_t>(a.v_ % d);
        } else {
            std::uint64_t rem = 0;
            for (std::size_t i = N; i-- > 0;) {
                rem = ((rem << 32) | (a.v_.w[i] >> 32)) % d;
                rem = ((rem << 32) | (a.v_.w[i] & 0xFFFFFFFFu)) % d;
            }
            return static_cast<std::uint32_t>(rem);
        }
    }

    friend LargeInt operator^(const LargeInt& a, const LargeInt& b) { return zip(a, b, [](auto x, auto y) { return x ^ y; }); }
    friend LargeInt operator|(const LargeInt& a, const LargeInt& b) { return zip(a, b, [](auto x, auto y) { return x | y; }); }
    friend LargeInt operator&(const LargeInt& a, const LargeInt& b) { return zip(a, b, [](auto x, auto y) { return x & y; }); }

    LargeInt operator~() const { return zip(*this, *this, [](auto x, auto) { return ~x; }); }

    // Shifts by 0 <= n < 64·N; bits shifted out are lost, zeros come in.
    // The word forms move whole words first (k-mer code seldom needs that),
    // then shift bits with every word index known at compile time, so the
    // words stay in registers. A neighbouring word's part is shifted in two
    // steps, which gives 0 rather than overflowing when n is a multiple of 64.
    LargeInt operator<<(int n) const {
        LargeInt r;
        if constexpr (native) {
            r.v_ = v_ << n;
        } else {
            const std::size_t q = static_cast<unsigned>(n) / 64;
            const unsigned s = static_cast<unsigned>(n) % 64;
            const detail::WordArray<N> moved = q == 0 ? v_ : detail::wordsUp(v_, q);
            detail::forEachWord<N>([&](std::size_t i) {
                const std::uint64_t below = detail::wordOrZero(moved, i - 1);
                r.v_.w[i] = (moved.w[i] << s) | ((below >> 1) >> (63 - s));
            });
        }
        return r;
    }

    LargeInt operator>>(int n) const {
        LargeInt r;
        if constexpr (native) {
            r.v_ = v_ >> n;
        } else {
            const std::size_t q = static_cast<unsigned>(n) / 64;
            const unsigned s = static_cast<unsigned>(n) % 64;
            const detail::WordArray<N> moved = q == 0 ? v_ : detail::wordsDown(v_, q);
            detail::forEachWord<N>([&](std::size_t i) {
                const std::uint64_t above = detail::wordOrZero(moved, i + 1);
                r.v_.w[i] = (moved.w[i] >> s) | ((above << 1) << (63 - s));
            });
        }
        return r;
    }

    friend bool operator==(const LargeInt& a, const LargeInt& b) {
        if constexpr (native) {
            return a.v_ == b.v_;
        } else {
            std::uint64_t differ = 0;
            detail::forEachWord<N>([&](std::size_t i) { differ |= a.v_.w[i] ^ b.v_.w[i]; });
            return differ == 0;
        }
    }
    friend bool operator<(const LargeInt& a, const LargeInt& b) {
        if constexpr (native) {
            return a.v_ < b.v_;
        } else {
            // a < b exactly when a - b borrows out of the top word.
            bool borrow = false;
            detail::forEachWord<N>([&](std::size_t i) {
                std::uint64_t d;
                const bool first = __builtin_sub_overflow(a.v_.w[i], b.v_.w[i], &d);
                borrow = first | __builtin_sub_overflow(d, std::uint64_t{borrow}, &d);
            });
            return borrow;
        }
    }
    friend bool operator!=(const LargeInt& a, const LargeInt& b) { return !(a == b); }
    friend bool operator>(const LargeInt& a, const LargeInt& b) { return b < a; }
    friend bool operator<=(const LargeInt& a, const LargeInt& b) { return !(b < a); }
    friend bool operator>=(const LargeInt& a, const LargeInt& b) { return !(a < b); }

    // The 2-bit code at nucleotide position i (0 is the last nucleotide).
    int operator[](std::size_t i) const {
        return static_cast<int>((getWord(i / 32) >> (2 * (i % 32))) & 3);
    }

    // The k letters of the k-mer in the low 2·k bits, first nucleotide first.
    std::string toString(std::size_t k) const {
        std::string text(k, 'A');
        for (std::size_t j = 0; j < k; ++j) {
            text[j] = "ACTG"[(*this)[k - 1 - j]];
        }
        return text;
    }

    // Reverses all 32·N nucleotides, then drops the 32·N - k that are not
    // part of the k-mer. Always inlined, so that the words of the wide forms
    // stay in registers between this and the caller's comparison.
    [[gnu::always_inline]] friend LargeInt revcomp(const LargeInt& x, std::size_t k) {
        LargeInt r;
        if constexpr (N == 1) {
            r.v_ = detail::revcompWord(x.v_);
        } else if constexpr (N == 2) {
            r.v_ = static_cast<unsigned __int128>(detail::revcompWord(x.getWord(0))) << 64 |
                   detail::revcompWord(x.getWord(1));
        } else {
            detail::forEachWord<N>([&](std::size_t i) { r.v_.w[i] = detail::revcompWord(x.v_.w[N - 1 - i]); });
        }
        return r >> static_cast<int>(64 * N - 2 * k);
    }

    friend std::uint64_t hash1(const LargeInt& x, std::uint64_t seed) {
        std::uint64_t h = 0;
        detail::forEachWord<N>([&](std::size_t i) { h ^= detail::hash1Word(x.getWord(i), seed); });
        return h;
    }

    friend std::uint64_t oahash(const LargeInt& x) {
        std::uint64_t h = 0;
        detail::forEachWord<N>([&](std::size_t i) { h ^= detail::oahashWord(x.getWord(i)); });
        return h;
    }

    // Hexadecimal words from the most significant non-zero one down to word
    // 0, separated by ".", in lowercase without prefix whatever the stream's
    // flags (uppercase, showbase); the stream is left in decimal mode.
    friend std::ostream& operator<<(std::ostream& os, const LargeInt& x) {
        std::size_t top = N - 1;
        while (top > 0 && x.getWord(top) == 0) {
            --top;
        }
        std::string text;
        char word[20];
        for (std::size_t i = top + 1; i-- > 0;) {
            std::snprintf(word, sizeof(word), i != 0 ? "%llx." : "%llx",
                          static_cast<unsigned long long>(x.getWord(i)));
            text += word;
        }
        os << text;
        os.setf(std::ios_base::dec, std::ios_base::basefield);
        return os;
    }

private:
    template <typename Op>
    static LargeInt zip(const LargeInt& a, const LargeInt& b, Op op) {
        LargeInt r;
        if constexpr (native) {
            r.v_ = op(a.v_, b.v_);
        } else {
            detail::forEachWord<N>([&](std::size_t i) { r.v_.w[i] = op(a.v_.w[i], b.v_.w[i]); });
        }
        return r;
    }

    detail::Storage<N> v_;
};

static_assert(sizeof(LargeInt<1>) == 8 && sizeof(LargeInt<2>) == 16 && alignof(LargeInt<2>) == 16 &&
                  sizeof(LargeInt<3>) == 24 && sizeof(LargeInt<4>) == 32,
              "record files store the raw image of LargeInt");
static_assert(std::is_trivially_copyable_v<LargeInt<4>>, "LargeInt is copied as raw bytes");

// Each width is compiled once, in LargeInt.cpp.
extern template class LargeInt<1>;
extern template class LargeInt<2>;
extern template class LargeInt<3>;
extern template class LargeInt<4>;

}  // namespace tyko::core::tools::math
