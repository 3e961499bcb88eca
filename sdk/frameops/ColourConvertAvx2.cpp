// AVX2 forms of the colour conversions, sixteen pixels per step in the exact
// 16.16 arithmetic of the plain form, so the same bytes: 4:2:2 to BGRA below;
// BGRA to 4:2:2 with the SSSE3 form's byte gathers (see ColourConvertSimd.h),
// each 128-bit lane doing what one SSSE3 register does, the lanes put back in
// order when stored. Compiled with -mavx2, without FMA.
#include "frameops/ColourConvertInternal.h"
#include "frameops/KernelStatus.h"

#include <immintrin.h>

namespace {

using u8 = std::uint8_t;

int Pack16(int lo, int hi) {
    return static_cast<int>((static_cast<unsigned>(hi & 0xFFFF) << 16) |
                            static_cast<unsigned>(lo & 0xFFFF));
}

__m256i Coefficients(int lo, int hi) {
    return _mm256_set1_epi32(Pack16(lo, hi));
}

// The same 16 bytes of shuffle control in both lanes.
__m256i Lanes(__m128i control) {
    return _mm256_broadcastsi128_si256(control);
}

// Sixteen pixels (32 bytes of YUY2) to 64 bytes of BGRA, each 32-bit lane
// holding one pixel pair. With the pair's U and V and the Y of its even (e)
// and odd (o) pixel, every component is floor(X / 65536) of an exact 32-bit
// X = 76284 Y + C, C being the pair's share:
//   B: C = 132186 U - 18140365
//   G: C = -25690 U - 53281 V + 8887730
//   R: C = 104595 V - 14608761
// The Y share is made once per pixel and the chroma share once per pair.
// PMADDWD takes the coefficients that fit 16 bits, shifts add the chroma's
// multiples of 65536. The high word of X - 65536 Y is floor(X / 65536) - Y
// (it fits 16 bits), so one blend of the even and odd sums and an add of the
// Y words give the component in pixel order; the saturating pack is the
// clamp to 0..255.
void Yuy2ToBgra16(const u8* s, u8* d, __m256i alpha16) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i y = _mm256_and_si256(in, _mm256_set1_epi16(0x00FF)); // Ye, Yo
    const __m256i uv = _mm256_srli_epi16(in, 8);                       // U, V
    const __m256i high = _mm256_set1_epi32(static_cast<int>(0xFFFF0000U));
    // 10748 Y; the 65536 Y share is Y added to the high words below.
    const __m256i ye = _mm256_madd_epi16(y, Coefficients(10748, 0));
    const __m256i yo = _mm256_madd_epi16(y, Coefficients(0, 10748));
    const __m256i v16 = _mm256_and_si256(uv, high); // V x 65536
    const __m256i cb = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(uv, Coefficients(1114, 0)), _mm256_slli_epi32(uv, 17)),
        _mm256_set1_epi32(-18140365));
    const __m256i cg =
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_madd_epi16(uv, Coefficients(-25690, 12255)), v16),
                         _mm256_set1_epi32(8887730));
    const __m256i cr = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(uv, Coefficients(0, -26477)), _mm256_slli_epi32(v16, 1)),
        _mm256_set1_epi32(-14608761));
    const auto component = [&](__m256i c) {
        return _mm256_add_epi16(_mm256_blend_epi16(_mm256_srli_epi32(_mm256_add_epi32(ye, c), 16),
                                                   _mm256_add_epi32(yo, c), 0xAA),
                                y);
    };
    // Per lane: B0-7 G0-7, R0-7 A0-7, then interleaved to B G R A.
    const __m256i bg = _mm256_packus_epi16(component(cb), component(cg));
    const __m256i ra = _mm256_packus_epi16(component(cr), alpha16);
    const __m256i br = _mm256_unpacklo_epi8(bg, ra);
    const __m256i ga = _mm256_unpackhi_epi8(bg, ra);
    const __m256i a = _mm256_unpacklo_epi8(br, ga); // pixels 0-3 | 8-11
    const __m256i b = _mm256_unpackhi_epi8(br, ga); // pixels 4-7 | 12-15
    // Two whole-register stores after two lane swaps run faster here than
    // four half-register stores (one of them an extract each).
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_permute2x128_si256(a, b, 0x31));
}

void Yuy2ToBgraRow(const u8* s, u8* d, int width, u8 alpha) {
    const __m256i alpha16 = _mm256_set1_epi16(alpha);
    int x = 0;
    for (; x + 16 <= width; x += 16, s += 32, d += 64) {
        Yuy2ToBgra16(s, d, alpha16);
    }
    ConvertYuy2ToBgraSpan(s, d, width - x, alpha);
}

struct BgraGathers {
    __m256i bg = Lanes(_mm_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1));
    __m256i r = Lanes(_mm_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1));
    __m256i bLo = Lanes(_mm_setr_epi8(0, -1, 4, -1, 8, -1, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    __m256i bHi = Lanes(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 4, -1, 8, -1, 12, -1));
    __m256i gLo = Lanes(_mm_setr_epi8(1, -1, 5, -1, 9, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    __m256i gHi = Lanes(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, -1, 5, -1, 9, -1, 13, -1));
    __m256i rLo =
        Lanes(_mm_setr_epi8(2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    __m256i rHi =
        Lanes(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 6, -1, 10, -1, 14, -1));
};

// Y of the four pixels of each lane (see the SSSE3 form).
__m256i Luma8(const BgraGathers& g, __m256i pixels) {
    const __m256i bg = _mm256_shuffle_epi8(pixels, g.bg);
    const __m256i r =
        _mm256_or_si256(_mm256_shuffle_epi8(pixels, g.r), _mm256_set1_epi32(66 << 16));
    const __m256i sums = _mm256_add_epi32(_mm256_madd_epi16(bg, Coefficients(6423, -32506)),
                                          _mm256_madd_epi16(r, Coefficients(16843, 16384)));
    return _mm256_add_epi32(_mm256_srai_epi32(sums, 16), _mm256_srli_epi32(bg, 16));
}

__m256i Chroma8(__m256i bb, __m256i gg, __m256i rr, int cb, int cg, int cr) {
    const __m256i sums =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(bb, Coefficients(cb, cb)),
                                          _mm256_madd_epi16(gg, Coefficients(cg, cg))),
                         _mm256_madd_epi16(rr, Coefficients(cr, cr)));
    return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(16793600)), 17);
}

// Sixteen BGRA pixels to 32 bytes of YUY2. p0 holds pixels 0-3 | 4-7, p1
// 8-11 | 12-15; every lane produces pixels (0-3, 8-11) or (4-7, 12-15), so
// the 64-bit quarters are reordered before the store.
void BgraToYuy2_16(const BgraGathers& g, const u8* s, u8* d) {
    const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    const __m256i y16 = _mm256_packs_epi32(Luma8(g, p0), Luma8(g, p1));
    const __m256i bb =
        _mm256_or_si256(_mm256_shuffle_epi8(p0, g.bLo), _mm256_shuffle_epi8(p1, g.bHi));
    const __m256i gg =
        _mm256_or_si256(_mm256_shuffle_epi8(p0, g.gLo), _mm256_shuffle_epi8(p1, g.gHi));
    const __m256i rr =
        _mm256_or_si256(_mm256_shuffle_epi8(p0, g.rLo), _mm256_shuffle_epi8(p1, g.rHi));
    const __m256i cb = Chroma8(bb, gg, rr, 28770, -19071, -9699);
    const __m256i cr = Chroma8(bb, gg, rr, -4653, -24117, 28770);
    const __m256i c16 =
        _mm256_packs_epi32(_mm256_unpacklo_epi32(cb, cr), _mm256_unpackhi_epi32(cb, cr));
    const __m256i out = _mm256_or_si256(y16, _mm256_slli_epi16(c16, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                        _mm256_permute4x64_epi64(out, _MM_SHUFFLE(3, 1, 2, 0)));
}

void BgraToYuy2Row(const u8* s, u8* d, int width) {
    const BgraGathers gathers;
    int x = 0;
    for (; x + 16 <= width; x += 16, s += 64, d += 32) {
        BgraToYuy2_16(gathers, s, d);
    }
    ConvertBgraToYuy2Span(s, d, width - x);
}

} // namespace

int ConvertYuy2ToBgraImageAvx2(const u8* pSource, int iSourceStride, u8* pDestination,
                               int iDestinationStride, int iWidth, int iHeight, int iAlpha) {
    if (const int status = CheckConversionArguments(pSource, pDestination, iWidth, iHeight);
        status != KernelOk) {
        return status;
    }
    const auto alpha = static_cast<u8>(iAlpha & 0xFF);
    for (int line = 0; line < iHeight; ++line) {
        Yuy2ToBgraRow(pSource, pDestination, iWidth, alpha);
        pSource += iSourceStride;
        pDestination += iDestinationStride;
    }
    return KernelOk;
}

int ConvertBgraToYuy2ImageAvx2(const u8* pSource, int iSourceStride, u8* pDestination,
                               int iDestinationStride, int iWidth, int iHeight) {
    if (const int status = CheckConversionArguments(pSource, pDestination, iWidth, iHeight);
        status != KernelOk) {
        return status;
    }
    for (int line = 0; line < iHeight; ++line) {
        BgraToYuy2Row(pSource, pDestination, iWidth);
        pSource += iSourceStride;
        pDestination += iDestinationStride;
    }
    return KernelOk;
}
