#include "imaging/CubeIndices.h"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmora {

namespace {

std::atomic<bool> g_vectorOn{true};

#if defined(__x86_64__)

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Levels of the 8 pixels in p, each channel min((v + add) / 51, 5) for v + add
// up to 306: the high half of (v + add) * 1286 is that quotient exactly.
__attribute__((target("avx2"))) inline __m256i Levels(__m256i p, __m256i addLow, __m256i addHigh) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i reciprocal = _mm256_set1_epi16(1286);
    const __m256i five = _mm256_set1_epi16(5);
    // Widening interleaves within each 128-bit lane: the low words hold pixels
    // 0, 1 (and 4, 5), the high words pixels 2, 3 (and 6, 7); packing undoes it.
    __m256i low = _mm256_unpacklo_epi8(p, zero);
    __m256i high = _mm256_unpackhi_epi8(p, zero);
    low = _mm256_min_epu16(_mm256_mulhi_epu16(_mm256_add_epi16(low, addLow), reciprocal), five);
    high = _mm256_min_epu16(_mm256_mulhi_epu16(_mm256_add_epi16(high, addHigh), reciprocal), five);
    return _mm256_packus_epi16(low, high);
}

// The 8 pixels' indices as 32-bit values: blue 36, green 6, red 1, the fourth byte 0.
__attribute__((target("avx2"))) inline __m256i Indices(__m256i levels) {
    const __m256i weights = _mm256_set1_epi32(0x00010624);
    return _mm256_madd_epi16(_mm256_maddubs_epi16(levels, weights), _mm256_set1_epi16(1));
}

__attribute__((target("avx2"))) int32_t CubeIndicesAvx2(const RGBQuad* source, uint8_t* target, int32_t count,
                                                        const std::array<uint8_t, 4>& add) {
    const auto a = [&](int k) { return static_cast<short>(add[k]); };
    const __m256i addLow = _mm256_setr_epi16(a(0), a(0), a(0), 0, a(1), a(1), a(1), 0, a(0), a(0), a(0), 0, a(1),
                                             a(1), a(1), 0);
    const __m256i addHigh = _mm256_setr_epi16(a(2), a(2), a(2), 0, a(3), a(3), a(3), 0, a(2), a(2), a(2), 0, a(3),
                                              a(3), a(3), 0);
    // After the two packs the 4-pixel groups lie as 0 2 4 6 | 1 3 5 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int32_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const auto* s = reinterpret_cast<const __m256i*>(source + x);
        const __m256i i0 = Indices(Levels(_mm256_loadu_si256(s), addLow, addHigh));
        const __m256i i1 = Indices(Levels(_mm256_loadu_si256(s + 1), addLow, addHigh));
        const __m256i i2 = Indices(Levels(_mm256_loadu_si256(s + 2), addLow, addHigh));
        const __m256i i3 = Indices(Levels(_mm256_loadu_si256(s + 3), addLow, addHigh));
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(i0, i1), _mm256_packs_epi32(i2, i3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x), _mm256_permutevar8x32_epi32(bytes, order));
    }
    return x;
}

#endif

}  // namespace

int32_t CubeIndicesVector(const RGBQuad* source, uint8_t* target, int32_t count, const std::array<uint8_t, 4>& add) {
#if defined(__x86_64__)
    if (g_vectorOn.load(std::memory_order_relaxed) && HasAvx2()) return CubeIndicesAvx2(source, target, count, add);
#else
    (void)source, (void)target, (void)count, (void)add;
#endif
    return 0;
}

void UseVectorInstructions(bool on) { g_vectorOn.store(on, std::memory_order_relaxed); }

}  // namespace velmora
