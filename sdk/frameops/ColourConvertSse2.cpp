// SSE2 forms of the colour conversions, eight pixels per step; the arithmetic
// is in ColourConvertSimd.h. Compiled with -msse2.
#include "frameops/ColourConvertSimd.h"
#include "frameops/KernelStatus.h"

namespace {

// Weights for pixels unpacked to the words B, G, R, A, B, G, R, A.
__m128i BgraWeights(int b, int g, int r) {
    return _mm_set_epi32(Pack16(r, 0), Pack16(b, g), Pack16(r, 0), Pack16(b, g));
}

// PMADDWD of four BGRA pixels against per-channel weights: lanes (B,G) and
// (R,A) of pixels 0 and 1 in lo, of pixels 2 and 3 in hi.
void MaddBgra(__m128i pixels, __m128i weights, __m128i* lo, __m128i* hi) {
    const __m128i zero = _mm_setzero_si128();
    *lo = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights);
    *hi = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights);
}

// Y of four pixels from their summed lanes: G + floor((6423 B - 32506 G +
// 16843 R + 1081344) / 65536), 33030 being 65536 - 32506.
__m128i LumaFromSums(__m128i sums, __m128i pixels) {
    const __m128i rest = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(1081344)), 16);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(pixels, 8), _mm_set1_epi32(0xFF));
    return _mm_add_epi32(rest, g);
}

// B, G, R, A totals of the two pixels of each pair, for the two pairs in 16 bytes.
__m128i PairTotals(__m128i pixels) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(pixels, zero);
    const __m128i hi = _mm_unpackhi_epi8(pixels, zero);
    return _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)),
                              _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
}

void Yuy2ToBgraRow(const std::uint8_t* s, std::uint8_t* d, int width, std::uint8_t alpha) {
    const __m128i lumaMask = _mm_set1_epi16(0x00FF);
    const __m128i alpha16 = _mm_set1_epi16(alpha);
    const int blocks = width / 8;
    for (int i = 0; i < blocks; ++i, s += 16, d += 32) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i y = _mm_and_si128(in, lumaMask);
        const __m128i c = _mm_srli_epi16(in, 8); // U0 V0 U1 V1 U2 V2 U3 V3
        const __m128i u = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(2, 2, 0, 0)),
                                              _MM_SHUFFLE(2, 2, 0, 0));
        const __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 1, 1)),
                                              _MM_SHUFFLE(3, 3, 1, 1));
        const Bgr32 lo = ToBgr(_mm_unpacklo_epi16(y, u), _mm_unpacklo_epi16(y, v));
        const Bgr32 hi = ToBgr(_mm_unpackhi_epi16(y, u), _mm_unpackhi_epi16(y, v));
        StoreBgra(lo, hi, alpha16, d);
    }
    ConvertYuy2ToBgraSpan(s, d, width - blocks * 8, alpha);
}

// [a0+a1, a2+a3, b0+b1, b2+b3]: what SSSE3 does with one PHADDD.
__m128i PairSums(__m128i a, __m128i b) {
    const __m128 fa = _mm_castsi128_ps(a);
    const __m128 fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

__m128i Luma4(__m128i pixels) {
    __m128i lo, hi;
    MaddBgra(pixels, BgraWeights(6423, -32506, 16843), &lo, &hi);
    return LumaFromSums(PairSums(lo, hi), pixels);
}

__m128i Chroma4(__m128i totals01, __m128i totals23, __m128i weights) {
    return ChromaFromSums(
        PairSums(_mm_madd_epi16(totals01, weights), _mm_madd_epi16(totals23, weights)));
}

void BgraToYuy2Row(const std::uint8_t* s, std::uint8_t* d, int width, std::uint8_t) {
    const __m128i cbWeights = BgraWeights(28770, -19071, -9699);
    const __m128i crWeights = BgraWeights(-4653, -24117, 28770);
    const int blocks = width / 8;
    for (int i = 0; i < blocks; ++i, s += 32, d += 16) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i t01 = PairTotals(p0);
        const __m128i t23 = PairTotals(p1);
        StoreYuy2(_mm_packs_epi32(Luma4(p0), Luma4(p1)), Chroma4(t01, t23, cbWeights),
                  Chroma4(t01, t23, crWeights), d);
    }
    ConvertBgraToYuy2Span(s, d, width - blocks * 8);
}

} // namespace

int ConvertYuy2ToBgraImageSse2(const std::uint8_t* pSource, int iSourceStride,
                               std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                               int iHeight, int iAlpha) {
    return ConvertImageByRows(pSource, iSourceStride, pDestination, iDestinationStride, iWidth,
                              iHeight, Yuy2ToBgraRow, static_cast<std::uint8_t>(iAlpha & 0xFF));
}

int ConvertBgraToYuy2ImageSse2(const std::uint8_t* pSource, int iSourceStride,
                               std::uint8_t* pDestination, int iDestinationStride, int iWidth,
                               int iHeight) {
    return ConvertImageByRows(pSource, iSourceStride, pDestination, iDestinationStride, iWidth,
                              iHeight, BgraToYuy2Row, 0);
}
