// The AVX2 forms of the synthesis filter (x86-64, chosen at run time where
// the CPU has AVX2; see SilkKernels). The same method as the SSE2 form in
// filter_kernels_sse2.cpp, with a whole 16-tap window in one register: the
// known part of an output is one pmaddwd over the high halves and one
// pmulhw + pmaddwd over the low halves. Exactly the integers of the plain
// form.
#include "silk/filter_kernels_x86.h"

#if SILK_HAVE_AVX2_KERNELS

#include <immintrin.h>

#include "silk/primitives.h"

namespace {

constexpr int32_t kChunk = 128;
constexpr int32_t kSplitLimit = 0x7FFF7FFF;  // largest v whose rounded high half fits

#define SILK_AVX2 __attribute__((target("avx2")))

template <bool Saturate>
inline void Finish(int32_t pred, int32_t x, int32_t* y, int32_t* v) {
  if constexpr (Saturate) {
    *y = addSat32(pred, x);
    *v = lshiftSat32(*y, 4);
  } else {
    *y = addw(pred, x);
    *v = shlw(*y, 4);
  }
}

SILK_AVX2 inline __m256i Window(const int16_t* hi, const int16_t* lo, __m256i c, __m256i ones) {
  const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi));
  const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo));
  return _mm256_add_epi32(_mm256_madd_epi16(h, c), _mm256_madd_epi16(_mm256_mulhi_epi16(l, c), ones));
}

// See LpcSynthesisChunk in filter_kernels_sse2.cpp: the same layout of the
// halves (h = (v + 32768) >> 16, l the signed low half), the same triangle.
template <bool Saturate>
SILK_AVX2 int32_t ChunkAvx2(int32_t* history, __m256i c, const int32_t a[3], int32_t n,
                            const int32_t* in, int32_t* out) {
  alignas(32) int16_t hi[16 + kChunk + 8];
  alignas(32) int16_t lo[16 + kChunk + 8];
  for (int32_t m = 0; m < 16; ++m) {
    if (history[m] > kSplitLimit) return 0;
    hi[m] = static_cast<int16_t>(addw(history[m], 32768) >> 16);
    lo[m] = static_cast<int16_t>(history[m] & 0xFFFF);
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(hi + 16), _mm_setzero_si128());
  _mm_store_si128(reinterpret_cast<__m128i*>(lo + 16), _mm_setzero_si128());
  const __m256i ones = _mm256_set1_epi16(1);
  const __m128i half = _mm_set1_epi32(32768);
  const __m128i limit = _mm_set1_epi32(kSplitLimit);
  const __m128i zero = _mm_setzero_si128();
  const int32_t a0 = a[0], a1 = a[1], a2 = a[2];

  for (int32_t t = 0; t < n; t += 4) {
    const __m256i s01 = _mm256_hadd_epi32(Window(hi + t, lo + t, c, ones),
                                          Window(hi + t + 1, lo + t + 1, c, ones));
    const __m256i s23 = _mm256_hadd_epi32(Window(hi + t + 2, lo + t + 2, c, ones),
                                          Window(hi + t + 3, lo + t + 3, c, ones));
    const __m256i s = _mm256_hadd_epi32(s01, s23);
    alignas(16) int32_t known[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(known),
                    _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1)));

    if (n - t >= 4) {
      const int32_t x0 = in[t], x1 = in[t + 1], x2 = in[t + 2], x3 = in[t + 3];
      int32_t y0, y1, y2, y3, v0, v1, v2, v3;
      Finish<Saturate>(known[0], x0, &y0, &v0);
      Finish<Saturate>(addw(known[1], mulw16(v0, a0)), x1, &y1, &v1);
      Finish<Saturate>(addw(addw(known[2], mulw16(v0, a1)), mulw16(v1, a0)), x2, &y2, &v2);
      Finish<Saturate>(addw(addw(addw(known[3], mulw16(v0, a2)), mulw16(v1, a1)), mulw16(v2, a0)),
                       x3, &y3, &v3);
      const __m128i y = _mm_set_epi32(y3, y2, y1, y0);
      const __m128i v = Saturate ? _mm_set_epi32(v3, v2, v1, v0) : _mm_slli_epi32(y, 4);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), y);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(history + 16 + t), v);
      if (_mm_movemask_epi8(_mm_cmpgt_epi32(v, limit)) != 0) return t + 4;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(hi + 16 + t),
                       _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(v, half), 16), zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lo + 16 + t),
                       _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16), zero));
    } else {
      int32_t v[3];
      for (int32_t k = 0; k < n - t; ++k) {
        int32_t pred = known[k];
        for (int32_t j = 0; j < k; ++j) pred = addw(pred, mulw16(v[k - 1 - j], a[j]));
        int32_t y;
        Finish<Saturate>(pred, in[t + k], &y, &v[k]);
        out[t + k] = y;
        history[16 + t + k] = v[k];
      }
    }
  }
  return n;
}

template <bool Saturate>
SILK_AVX2 void LpcSynthesisAvx2(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                                const int32_t* in, int32_t* out) {
  alignas(32) int16_t coef[16] = {};
  for (int32_t m = 0; m < 16; ++m) {
    if (15 - m < order) coef[m] = aQ12[15 - m];
  }
  const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(coef));
  const int32_t a[3] = {order > 0 ? aQ12[0] : 0, order > 1 ? aQ12[1] : 0, order > 2 ? aQ12[2] : 0};
  const auto plain = Saturate ? kSilkPlainKernels.lpcSynthesisSat : kSilkPlainKernels.lpcSynthesis;
  for (int32_t done = 0; done < n;) {
    const int32_t m = n - done < kChunk ? n - done : kChunk;
    const int32_t did = ChunkAvx2<Saturate>(history + done, c, a, m, in + done, out + done);
    done += did;
    if (did < m) {
      plain(history + done, aQ12, order, n - done, in + done, out + done);
      return;
    }
  }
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

#endif  // SILK_HAVE_AVX2_KERNELS
