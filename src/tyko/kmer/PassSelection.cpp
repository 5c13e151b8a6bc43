#include "tyko/kmer/PassSelection.hpp"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
// GCC's header fills the pass-through operand of its unmasked intrinsics with
// a placeholder initialised from itself; its flow analysis reports that at
// the header's own lines wherever they are inlined: silenced for the header.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define TYKO_PACKED_SELECTION 1
#endif

namespace tyko::core::kmer::impl {

bool usePackedPassSelection() {
    static const bool use = [] {
        const char* scalar = std::getenv("TYKO_SCALAR_PASS_SELECTION");
        return hasPackedPassSelection() && (scalar == nullptr || *scalar == '\0');
    }();
    return use;
}

#ifdef TYKO_PACKED_SELECTION

// The vector form stores the values' words straight into the k-mers.
static_assert(sizeof(tools::math::LargeInt<1>) == sizeof(std::uint64_t) &&
              std::is_trivially_copyable_v<tools::math::LargeInt<1>>);

namespace {

#define TYKO_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw")))

// The 64 bits that start at byte `at`, the first byte the most significant.
std::uint64_t bigEndianWord(const unsigned char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return __builtin_bswap64(word);
}

// The reverse complement of the 32 codes of the 64 bits that start at byte
// `at` (the first byte the most significant): the bytes in memory order are
// the codes' bytes reversed, so only the four codes of each byte turn round.
std::uint64_t reverseComplementWord(const unsigned char* at) {
    std::uint64_t x;
    std::memcpy(&x, at, sizeof x);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    return x ^ 0xAAAAAAAAAAAAAAAAull;
}

// The reverse complement of every lane's 32 codes.
TYKO_AVX512 __m512i reverseComplement64(__m512i x) {
    const __m512i pairs = _mm512_set1_epi64(0x3333333333333333ull);
    const __m512i nibbles = _mm512_set1_epi64(0x0F0F0F0F0F0F0F0Full);
    x = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi64(x, 2), pairs),
                        _mm512_slli_epi64(_mm512_and_si512(x, pairs), 2));
    x = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi64(x, 4), nibbles),
                        _mm512_slli_epi64(_mm512_and_si512(x, nibbles), 4));
    const __m512i reverseBytes =
        _mm512_broadcast_i32x4(_mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
    x = _mm512_shuffle_epi8(x, reverseBytes);
    return _mm512_xor_si512(x, _mm512_set1_epi64(static_cast<long long>(0xAAAAAAAAAAAAAAAAull)));
}

// oahash of every lane.
TYKO_AVX512 __m512i oahash8(__m512i w) {
    __m512i h = _mm512_xor_si512(w, _mm512_srli_epi64(w, 14));
    h = _mm512_sub_epi64(_mm512_slli_epi64(h, 18), _mm512_add_epi64(h, _mm512_set1_epi64(1)));
    h = _mm512_xor_si512(h, _mm512_srli_epi64(h, 31));
    h = _mm512_add_epi64(_mm512_add_epi64(_mm512_slli_epi64(h, 4), _mm512_slli_epi64(h, 2)), h);
    h = _mm512_xor_si512(h, _mm512_srli_epi64(h, 11));
    h = _mm512_add_epi64(h, _mm512_slli_epi64(h, 6));
    return _mm512_xor_si512(h, _mm512_srli_epi64(h, 22));
}

// Lane j holds the k-mers at positions p + j; each step moves every lane
// eight positions on: the eight codes entering lane j are 16 bits of one
// word read where the step's entering codes start, at the lane's offset, and
// their reverse complement is the same 16 bits of the word's reverse
// complement, at the mirrored offset. Since p steps by 8, the word starts
// two bytes further on at each step and the offsets stay the same.
TYKO_AVX512 std::size_t selectAvx512(const unsigned char* packed, std::size_t size, std::size_t kmerSize,
                                     const tools::math::Divider& byPasses, std::uint64_t pass,
                                     tools::math::LargeInt<1>* values, std::uint64_t* hashes) {
    const std::size_t count = size - kmerSize + 1;
    const auto k2 = static_cast<long long>(2 * kmerSize);
    const __m512i lanes = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i mask = _mm512_set1_epi64(static_cast<long long>((1ull << k2) - 1));
    const __m512i inverse = _mm512_set1_epi64(static_cast<long long>(byPasses.inverse()));
    const __m512i twos = _mm512_set1_epi64(byPasses.twos());
    const __m512i maxMultiple = _mm512_set1_epi64(static_cast<long long>(byPasses.maxMultiple()));
    const __m512i remainder = _mm512_set1_epi64(static_cast<long long>(pass));

    // The k-mers at positions 0 to 7: bits 2j to 2j + 2k of the first 128.
    const __m512i high = _mm512_set1_epi64(static_cast<long long>(bigEndianWord(packed)));
    const __m512i low = _mm512_set1_epi64(static_cast<long long>(bigEndianWord(packed + 8)));
    const __m512i up = _mm512_slli_epi64(lanes, 1);
    __m512i forward = _mm512_or_si512(_mm512_sllv_epi64(high, up),
                                      _mm512_srlv_epi64(low, _mm512_sub_epi64(_mm512_set1_epi64(64), up)));
    forward = _mm512_srlv_epi64(forward, _mm512_set1_epi64(64 - k2));
    __m512i reverse = _mm512_srlv_epi64(reverseComplement64(forward), _mm512_set1_epi64(64 - k2));

    // Lane j's entering codes start 2 (k mod 4) + 2j bits into the word (from
    // its top); reversed, they end as far from its bottom, and are turned to
    // the top of the lane's reverse k-mer, bits 2k - 16 to 2k.
    const __m512i offset = _mm512_add_epi64(_mm512_set1_epi64(2 * static_cast<long long>(kmerSize % 4)), up);
    const __m512i enteringShift = _mm512_sub_epi64(_mm512_set1_epi64(48), offset);
    const __m512i turn =
        _mm512_and_si512(_mm512_sub_epi64(_mm512_set1_epi64(k2 - 16), offset), _mm512_set1_epi64(63));
    const __m512i low16 = _mm512_set1_epi64(0xFFFF);
    const __m512i top16 = _mm512_set1_epi64(0xFFFFll << (k2 - 16));
    // a | (b & c)
    constexpr int OR_AND = 0xF8;
    const unsigned char* entering = packed + kmerSize / 4;

    std::size_t selected = 0;
    for (std::size_t p = 0;; p += 8, entering += 2) {
        const __m512i canonical = _mm512_min_epu64(_mm512_and_si512(forward, mask), reverse);
        const __m512i h = oahash8(canonical);
        const __m512i scaled = _mm512_mullo_epi64(_mm512_sub_epi64(h, remainder), inverse);
        __mmask8 keep = _mm512_cmple_epu64_mask(_mm512_rorv_epi64(scaled, twos), maxMultiple) &
                        _mm512_cmpge_epu64_mask(h, remainder);
        if (count - p < 8) {
            keep &= static_cast<__mmask8>((1u << (count - p)) - 1);
        }
        // Gathered in a register and stored whole: a compressing store to
        // memory is many times slower on some processors.
        _mm512_storeu_si512(values + selected, _mm512_maskz_compress_epi64(keep, canonical));
        _mm512_storeu_si512(hashes + selected, _mm512_maskz_compress_epi64(keep, h));
        selected += static_cast<std::size_t>(__builtin_popcount(keep));
        if (count - p <= 8) {
            return selected;
        }
        // Codes from position p + k + j on enter lane j; the forward values
        // keep, above bit 2k, codes that the mask drops.
        const __m512i word = _mm512_set1_epi64(static_cast<long long>(bigEndianWord(entering)));
        const __m512i turned = _mm512_set1_epi64(static_cast<long long>(reverseComplementWord(entering)));
        forward = _mm512_ternarylogic_epi64(_mm512_slli_epi64(forward, 16),
                                            _mm512_srlv_epi64(word, enteringShift), low16, OR_AND);
        reverse = _mm512_ternarylogic_epi64(_mm512_srli_epi64(reverse, 16), _mm512_rolv_epi64(turned, turn),
                                            top16, OR_AND);
    }
}

}  // namespace

bool hasPackedPassSelection() {
    static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                                  __builtin_cpu_supports("avx512bw");
    return supported;
}

std::size_t selectPackedPassKmers(const unsigned char* packed, std::size_t size, std::size_t kmerSize,
                                  const tools::math::Divider& byPasses, std::uint64_t pass,
                                  tools::math::LargeInt<1>* values, std::uint64_t* hashes) {
    return selectAvx512(packed, size, kmerSize, byPasses, pass, values, hashes);
}

#else

bool hasPackedPassSelection() {
    return false;
}

std::size_t selectPackedPassKmers(const unsigned char*, std::size_t, std::size_t, const tools::math::Divider&,
                                  std::uint64_t, tools::math::LargeInt<1>*, std::uint64_t*) {
    return 0;
}

#endif

}  // namespace tyko::core::kmer::impl
