/*
 * Turns every three input bytes into two outputs with 3:1 weights. The SSSE3 loop takes steps of
 * 24 bytes and the plain loop finishes the row from there; both round alike, so the result does
 * not depend on where one hands over.
 */
#include "capture/row_scale.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define ZV_ROW_SCALE_SSSE3 1
#endif

void scaleRowTwoThirdsPlain(const uint8_t *in, uint8_t *out, int inWidth)
{
    for (int i = 0; i + 2 < inWidth; i += 3, out += 2) {
        const int a = in[i], b = in[i + 1], c = in[i + 2];
        // Adding 2 rounds to nearest: 10, 20, 30 give 52 >> 2 = 13 and 112 >> 2 = 28.
        out[0] = uint8_t((3 * a + b + 2) >> 2);
        out[1] = uint8_t((b + 3 * c + 2) >> 2);
    }
}

#ifdef ZV_ROW_SCALE_SSSE3
namespace {

// Four groups of three samples (the low 12 bytes) to eight outputs, as 16-bit sums.
__attribute__((target("ssse3"))) __m128i blendGroups(__m128i samples)
{
    const __m128i pairs = _mm_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    const __m128i weights = _mm_setr_epi8(3, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 3);
    // A sum is at most 255 * 4 = 1020, far from saturating 16 bits.
    const __m128i sums = _mm_maddubs_epi16(_mm_shuffle_epi8(samples, pairs), weights);
    return _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(2)), 2);
}

// 24 inputs to 16 outputs a step; each load reads 16 bytes, so a step needs 28 bytes of row.
__attribute__((target("ssse3"))) int scaleRowTwoThirdsSsse3(const uint8_t *in, uint8_t *out, int inWidth)
{
    int i = 0;
    for (; i + 28 <= inWidth; i += 24, out += 16) {
        const __m128i low = blendGroups(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
        const __m128i high = blendGroups(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(low, high));
    }
    return i;
}

}   // namespace
#endif

void scaleRowTwoThirds(const uint8_t *in, uint8_t *out, int inWidth)
{
    int done = 0;
#ifdef ZV_ROW_SCALE_SSSE3
    static const bool hasSsse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    if (hasSsse3)
        done = scaleRowTwoThirdsSsse3(in, out, inWidth);
#endif
    // done is a multiple of 24, so the output offset is exact: a 60 byte row stops at 48,
    // continuing at output 32 with 12 inputs left.
    scaleRowTwoThirdsPlain(in + done, out + done / 3 * 2, inWidth - done);
}
