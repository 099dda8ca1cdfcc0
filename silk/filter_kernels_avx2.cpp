// The AVX2 forms of the heaviest kernels (x86-64, chosen at run time where
// the CPU has AVX2; see SilkKernels): the synthesis filter with a whole
// 16-tap window in one register (the known part of an output is one pmaddwd
// over the high halves and one pmulhw + pmaddwd over the low halves), the
// pitch filter, gain scaling and re-whitening eight lanes wide. The same
// methods as the SSE2 forms in filter_kernels_sse2.cpp; exactly the
// integers of the plain forms.
#include "silk/filter_kernels_x86.h"

#if SILK_HAVE_AVX2_KERNELS

#include <immintrin.h>

#include "silk/primitives.h"

namespace {

using silk_x86::Finish;
using silk_x86::kSplitLimit;

#define SILK_AVX2 __attribute__((target("avx2")))

// The known part of an output from its window over the halves: one pmaddwd
// over h, one pmulhw + pmaddwd over l.
SILK_AVX2 inline __m256i Window(__m256i h, __m256i l, __m256i c, __m256i ones) {
  return _mm256_add_epi32(_mm256_madd_epi16(h, c), _mm256_madd_epi16(_mm256_mulhi_epi16(l, c), ones));
}

// The window x moved down by k lanes (k = 1..4), zeros coming in at the
// top; `upper` is x's upper half moved down with zeros above it.
template <int K>
SILK_AVX2 inline __m256i Down(__m256i x, __m256i upper) {
  return _mm256_alignr_epi8(upper, x, 2 * K);
}

// The window after a block: x moved down by four lanes, the block's four
// new halves (the low four lanes of `fresh`) on top.
SILK_AVX2 inline __m256i Advance(__m256i x, __m256i upper, __m128i fresh) {
  const __m256i top = _mm256_inserti128_si256(_mm256_setzero_si256(), _mm_slli_si128(fresh, 8), 1);
  return _mm256_or_si256(Down<4>(x, upper), top);
}

// See LpcSynthesisChunk in filter_kernels_sse2.cpp: the same split of the
// values (h = (v + 32768) >> 16, l the signed low half) and the same
// triangle. The windows stay in registers: each block's four windows are
// the current one moved down by 0..3 lanes, the not yet known values
// coming in as zeros.
template <bool Saturate>
SILK_AVX2 int32_t ChunkAvx2(int32_t* history, __m256i c, const int32_t a[3], int32_t n,
                            const int32_t* in, int32_t* out) {
  alignas(32) int16_t hi[16];
  alignas(32) int16_t lo[16];
  if (!silk_x86::SplitHistory(history, hi, lo)) return 0;
  __m256i xh = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi));
  __m256i xl = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo));
  const __m256i ones = _mm256_set1_epi16(1);
  const __m128i half = _mm_set1_epi32(32768);
  const __m128i limit = _mm_set1_epi32(kSplitLimit);
  const __m128i zero = _mm_setzero_si128();
  const int32_t a0 = a[0], a1 = a[1], a2 = a[2];

  for (int32_t t = 0; t < n; t += 4) {
    const __m256i uh = _mm256_permute2x128_si256(xh, xh, 0x81);
    const __m256i ul = _mm256_permute2x128_si256(xl, xl, 0x81);
    const __m256i s01 = _mm256_hadd_epi32(Window(xh, xl, c, ones),
                                          Window(Down<1>(xh, uh), Down<1>(xl, ul), c, ones));
    const __m256i s23 = _mm256_hadd_epi32(Window(Down<2>(xh, uh), Down<2>(xl, ul), c, ones),
                                          Window(Down<3>(xh, uh), Down<3>(xl, ul), c, ones));
    const __m256i s = _mm256_hadd_epi32(s01, s23);
    const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));

    if (n - t >= 4) {
      // The inputs join the known parts first (out of the chain from sample
      // to sample), and the four sums leave the vector in parallel.
      int32_t y0, y1, y2, y3, v0, v1, v2, v3;
      if constexpr (Saturate) {
        Finish<Saturate>(_mm_extract_epi32(sums, 0), in[t], &y0, &v0);
        Finish<Saturate>(addw(_mm_extract_epi32(sums, 1), mulw16(v0, a0)), in[t + 1], &y1, &v1);
        Finish<Saturate>(addw(addw(_mm_extract_epi32(sums, 2), mulw16(v0, a1)), mulw16(v1, a0)),
                         in[t + 2], &y2, &v2);
        Finish<Saturate>(addw(addw(addw(_mm_extract_epi32(sums, 3), mulw16(v0, a2)), mulw16(v1, a1)),
                              mulw16(v2, a0)),
                         in[t + 3], &y3, &v3);
      } else {
        const __m128i b = _mm_add_epi32(sums, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + t)));
        y0 = _mm_cvtsi128_si32(b);
        v0 = shlw(y0, 4);
        y1 = addw(_mm_extract_epi32(b, 1), mulw16(v0, a0));
        v1 = shlw(y1, 4);
        y2 = addw(addw(_mm_extract_epi32(b, 2), mulw16(v0, a1)), mulw16(v1, a0));
        v2 = shlw(y2, 4);
        y3 = addw(addw(addw(_mm_extract_epi32(b, 3), mulw16(v0, a2)), mulw16(v1, a1)), mulw16(v2, a0));
        v3 = shlw(y3, 4);
      }
      const __m128i y = _mm_set_epi32(y3, y2, y1, y0);
      const __m128i v = Saturate ? _mm_set_epi32(v3, v2, v1, v0) : _mm_slli_epi32(y, 4);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), y);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(history + 16 + t), v);
      if (_mm_movemask_epi8(_mm_cmpgt_epi32(v, limit)) != 0) return t + 4;
      xh = Advance(xh, uh, _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(v, half), 16), zero));
      xl = Advance(xl, ul, _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16), zero));
    } else {
      alignas(16) int32_t known[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(known), sums);
      silk_x86::FinishTail<Saturate>(known, a, n - t, in + t, out + t, history + 16 + t);
    }
  }
  return n;
}

template <bool Saturate>
SILK_AVX2 void LpcSynthesisAvx2(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                                const int32_t* in, int32_t* out) {
  alignas(32) int16_t coef[16] = {};
  silk_x86::ReversedCoefs(aQ12, order, coef);
  const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(coef));
  int32_t a[3];
  silk_x86::LeadingCoefs(aQ12, order, a);
  silk_x86::LpcSynthesisInChunks<Saturate>(
      [&](int32_t* h, int32_t m, const int32_t* x, int32_t* y) SILK_AVX2 {
        return ChunkAvx2<Saturate>(h, c, a, m, x, y);
      },
      history, aQ12, order, n, in, out);
}

// The per-lane pair (lo, hi) of 16-bit values in every 32-bit lane.
SILK_AVX2 inline __m256i LanePair(int32_t lo, int32_t hi) {
  return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) |
                                                (static_cast<uint32_t>(lo) & 0xFFFFu)));
}

SILK_AVX2 inline __m256i Load8(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

SILK_AVX2 void PitchFilter8(const int32_t* p, const int16_t* taps, const int32_t* exc, int32_t* res,
                            int32_t* next, int32_t n) {
  int32_t i = 0;
  // Eight outputs at a time when none of them reads what another writes.
  if (next - p >= 8) {
    // Per lane: (v >> 16) t from pmaddwd with (0, t); the low half's share
    // from pmulhuw with (t, 0), minus the low half where t is negative,
    // sign-extended by pmaddwd with (1, 0).
    const __m256i unitLow = LanePair(1, 0);
    __m256i hiT[5], loT[5], negT[5];
    for (int j = 0; j < 5; ++j) {
      hiT[j] = LanePair(0, taps[j]);
      loT[j] = LanePair(taps[j], 0);
      negT[j] = LanePair(taps[j] < 0 ? 0xFFFF : 0, 0);
    }
    const __m256i one = _mm256_set1_epi32(1);
    for (; i + 8 <= n; i += 8) {
      __m256i pred = _mm256_setzero_si256();
      for (int j = 0; j < 5; ++j) {
        const __m256i v = Load8(p + i - j);
        const __m256i low = _mm256_sub_epi16(_mm256_mulhi_epu16(v, loT[j]), _mm256_and_si256(v, negT[j]));
        pred = _mm256_add_epi32(pred, _mm256_add_epi32(_mm256_madd_epi16(v, hiT[j]),
                                                       _mm256_madd_epi16(low, unitLow)));
      }
      const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(pred, 3), one), 1);
      const __m256i r = _mm256_add_epi32(Load8(exc + i), rounded);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(res + i), r);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(next + i), _mm256_slli_epi32(r, 6));
    }
  }
  kSilkSse2Kernels.pitchFilter(p + i, taps, exc + i, res + i, next + i, n - i);
}

// See ScaleToInt16Sse2: the same split of y and the gain, sixteen at a time.
SILK_AVX2 void ScaleToInt16Avx2(const int32_t* y, int32_t n, int32_t gain, int16_t* dst) {
  const int32_t gh = gain >> 16;
  const int32_t gl = gain & 0xFFFF;
  const __m256i hiGh = LanePair(0, gh);
  const __m256i loGh = LanePair(gh, 0);
  const __m256i hiGl = LanePair(0, gl);
  const __m256i loGlU = LanePair(gl, 0);
  const __m256i ghUp = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(gh) << 16));
  const __m256i glNeg = _mm256_set1_epi32((gl & 0x8000) != 0 ? static_cast<int32_t>(0xFFFF0000u) : 0);
  const __m256i one = _mm256_set1_epi32(1);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i r[2];
    for (int h = 0; h < 2; ++h) {
      const __m256i v = Load8(y + i + 8 * h);
      const __m256i ylNeg = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 31);
      __m256i p = _mm256_slli_epi32(_mm256_madd_epi16(v, hiGh), 16);
      p = _mm256_add_epi32(p, _mm256_madd_epi16(v, loGh));
      p = _mm256_add_epi32(p, _mm256_and_si256(ylNeg, ghUp));
      p = _mm256_add_epi32(p, _mm256_madd_epi16(v, hiGl));
      p = _mm256_add_epi32(p, _mm256_and_si256(v, glNeg));
      p = _mm256_add_epi32(p, _mm256_mulhi_epu16(v, loGlU));
      r[h] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(p, 9), one), 1);
    }
    // The pack works per 128-bit half; the permute restores the order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(r[0], r[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), packed);
  }
  kSilkSse2Kernels.scaleToInt16(y + i, n - i, gain, dst + i);
}

// See WhitenSpanSse2: a whole 16-tap window per pmaddwd.
SILK_AVX2 void WhitenSpanAvx2(const int16_t* span, int32_t start, const int16_t* aQ12, int32_t order,
                              int32_t from, int32_t to, int16_t* out) {
  alignas(32) int16_t coef[16] = {};
  silk_x86::ReversedCoefs(aQ12, order, coef);
  const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(coef));
  const __m128i one = _mm_set1_epi32(1);
  auto window = [&](const int16_t* w) SILK_AVX2 {
    return _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)), c);
  };
  int32_t h = from;
  for (; h + 4 <= to; h += 4) {
    const int16_t* w = span + (h - start);
    const __m256i s = _mm256_hadd_epi32(_mm256_hadd_epi32(window(w), window(w + 1)),
                                        _mm256_hadd_epi32(window(w + 2), window(w + 3)));
    const __m128i pred = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    const __m128i x16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + 16));
    const __m128i x = _mm_srai_epi32(_mm_unpacklo_epi16(x16, x16), 16);
    const __m128i e = _mm_sub_epi32(_mm_slli_epi32(x, 12), pred);
    const __m128i r = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(e, 11), one), 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + h), _mm_packs_epi32(r, r));
  }
  kSilkSse2Kernels.whitenSpan(span, start, aQ12, order, h, to, out);
}

}  // namespace

void SilkLpcSynthesisAvx2(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                          const int32_t* in, int32_t* out) {
  LpcSynthesisAvx2<false>(history, aQ12, order, n, in, out);
}

void SilkLpcSynthesisSatAvx2(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                             const int32_t* in, int32_t* out) {
  LpcSynthesisAvx2<true>(history, aQ12, order, n, in, out);
}

void SilkPitchFilterAvx2(const int32_t* p, const int16_t* taps, const int32_t* exc, int32_t* res,
                         int32_t* next, int32_t n) {
  PitchFilter8(p, taps, exc, res, next, n);
}

void SilkScaleToInt16Avx2(const int32_t* y, int32_t n, int32_t gain, int16_t* dst) {
  ScaleToInt16Avx2(y, n, gain, dst);
}

void SilkWhitenSpanAvx2(const int16_t* span, int32_t start, const int16_t* aQ12, int32_t order,
                        int32_t from, int32_t to, int16_t* out) {
  WhitenSpanAvx2(span, start, aQ12, order, from, to, out);
}

#endif  // SILK_HAVE_AVX2_KERNELS
