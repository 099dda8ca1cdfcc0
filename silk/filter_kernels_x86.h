// Between the x86 kernel files: the AVX2 kernels, which the AVX2 table in
// filter_kernels_sse2.cpp combines with the SSE2 forms of the others, and the
// scalar pieces both vector forms of the synthesis filter and the
// re-whitening share. These helpers are plain baseline code (no target
// attribute): called from an AVX2 function they are inlined there, and an
// out-of-line copy, should the compiler make one, runs on every x86-64 CPU.
#pragma once

#include <cstdint>

#include "silk/filter_kernels.h"
#include "silk/primitives.h"

#if SILK_HAVE_SSE2_KERNELS
namespace silk_x86 {

// ---- synthesis filter ----------------------------------------------------
//
// The vector forms hold each value v split as v = h 65536 + l, with l the
// low half read as a signed value and h = (v + 32768) >> 16, so that
// mulw16(v, a) = h a + floor(l a / 65536). h fits in 16 bits unless
// v > kSplitLimit; such a value sends the rest of the call to the plain form.
// They work in chunks of kChunk samples.

constexpr int32_t kChunk = 128;
constexpr int32_t kSplitLimit = 0x7FFF7FFF;  // largest v whose rounded high half fits

// The halves h (hi) and l (lo) of the 16 history values; false when one of
// them is too large for the split.
inline bool SplitHistory(const int32_t* history, int16_t* hi, int16_t* lo) {
  for (int32_t m = 0; m < 16; ++m) {
    if (history[m] > kSplitLimit) return false;
    hi[m] = static_cast<int16_t>(addw(history[m], 32768) >> 16);
    lo[m] = static_cast<int16_t>(history[m] & 0xFFFF);
  }
  return true;
}

// One output y from its prediction and input, and the value v = y << 4 the
// filter keeps.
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

// The last one to three samples of a chunk (count of them): the known parts
// of their predictions plus the triangle of products with the values found
// before them, sample by sample. `kept` receives the values v.
template <bool Saturate>
inline void FinishTail(const int32_t known[4], const int32_t a[3], int32_t count,
                       const int32_t* in, int32_t* out, int32_t* kept) {
  int32_t v[3];
  for (int32_t k = 0; k < count; ++k) {
    int32_t pred = known[k];
    for (int32_t j = 0; j < k; ++j) pred = addw(pred, mulw16(v[k - 1 - j], a[j]));
    int32_t y;
    Finish<Saturate>(pred, in[k], &y, &v[k]);
    out[k] = y;
    kept[k] = v[k];
  }
}

// The first three coefficients (zero beyond the order), which the triangle
// of each block of four uses.
inline void LeadingCoefs(const int16_t* aQ12, int32_t order, int32_t a[3]) {
  for (int32_t j = 0; j < 3; ++j) a[j] = j < order ? aQ12[j] : 0;
}

// The synthesis filter chunk by chunk: chunk(history, m, in, out) filters m
// samples and returns how many it did; fewer than m means a value too large
// for the split came up, and the plain form finishes the call. Always
// inlined: an AVX2 chunk cannot be inlined into this baseline loop, only
// into its AVX2 caller once the loop sits there (else each chunk would
// cost an out-of-line call).
template <bool Saturate, typename Chunk>
[[gnu::always_inline]] inline void LpcSynthesisInChunks(const Chunk& chunk, int32_t* history,
                                                        const int16_t* aQ12, int32_t order, int32_t n,
                                                        const int32_t* in, int32_t* out) {
  const auto plain = Saturate ? kSilkPlainKernels.lpcSynthesisSat : kSilkPlainKernels.lpcSynthesis;
  for (int32_t done = 0; done < n;) {
    const int32_t m = n - done < kChunk ? n - done : kChunk;
    const int32_t did = chunk(history + done, m, in + done, out + done);
    done += did;
    if (did < m) {
      plain(history + done, aQ12, order, n - done, in + done, out + done);
      return;
    }
  }
}

// ---- windows of 16 taps ----------------------------------------------------

// The coefficients in window order: lane m of a window over x[h-16 .. h-1]
// meets a[15 - m]. coef must come zeroed: the lanes beyond the order stay 0.
inline void ReversedCoefs(const int16_t* aQ12, int32_t order, int16_t coef[16]) {
  for (int32_t m = 0; m < 16; ++m) {
    if (15 - m < order) coef[m] = aQ12[15 - m];
  }
}

}  // namespace silk_x86
#endif

#if SILK_HAVE_AVX2_KERNELS
// The SilkKernelTable entries of the same names; only to be called where
// the CPU has AVX2.
void SilkLpcSynthesisAvx2(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                          const int32_t* in, int32_t* out);
void SilkLpcSynthesisSatAvx2(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                             const int32_t* in, int32_t* out);
void SilkPitchFilterAvx2(const int32_t* p, const int16_t* taps, const int32_t* exc, int32_t* res,
                         int32_t* next, int32_t n);
void SilkScaleToInt16Avx2(const int32_t* y, int32_t n, int32_t gain, int16_t* dst);
void SilkWhitenSpanAvx2(const int16_t* span, int32_t start, const int16_t* aQ12, int32_t order,
                        int32_t from, int32_t to, int16_t* out);
#endif
