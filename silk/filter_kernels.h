// The decoder's per-sample loops, in one place. Every kernel has a plain
// definition (filter_kernels_plain.cpp): the exact integers it must give.
// On x86-64 each also has an SSE2 form (filter_kernels_sse2.cpp) that gives
// the same integers faster, and the synthesis filter an AVX2 form
// (filter_kernels_avx2.cpp). The decoder reaches them only through
// SilkKernels(), the single dispatch point: the AVX2 table where the CPU has
// AVX2, else SSE2 (every x86-64 CPU has it); the plain forms elsewhere or
// when TAVIMO_PORTABLE_KERNELS is defined (TAVIMO_NO_AVX2_KERNELS leaves the
// AVX2 forms out). All tables are built into the library wherever they
// exist, so one test binary can run them side by side.
#pragma once

#include <cstdint>

#include "silk/primitives.h"

#if defined(__SSE2__)
#define SILK_HAVE_SSE2_KERNELS 1
#else
#define SILK_HAVE_SSE2_KERNELS 0
#endif

#if SILK_HAVE_SSE2_KERNELS && defined(__x86_64__) && defined(__GNUC__) && \
    !defined(TAVIMO_NO_AVX2_KERNELS)
#define SILK_HAVE_AVX2_KERNELS 1
#else
#define SILK_HAVE_AVX2_KERNELS 0
#endif

struct SilkKernelTable {
  const char* name;

  // Short-term synthesis of n samples: y[i] = in[i] + sum over j < order of
  // mulw16(v[i-1-j], a[j]) (wrapping), where v = y << 4 (wrapping) is
  // appended to `history` (16 values, newest last, then room for n). order
  // is 0..16; out may be in.
  void (*lpcSynthesis)(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                       const int32_t* in, int32_t* out);

  // The same filter with saturation: y[i] = addSat32(pred, in[i]) and
  // v = lshiftSat32(y, 4) (the comfort-noise shaping filter).
  void (*lpcSynthesisSat)(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                          const int32_t* in, int32_t* out);

  // dst[i] = sat16(rshiftRound(mulww(y[i], gain), 10)).
  void (*scaleToInt16)(const int32_t* y, int32_t n, int32_t gain, int16_t* dst);

  // Prediction error of the order-`order` (0..16) filter a on a span that
  // starts at x[start], with silence before it: for h in [from, to),
  // out[h] = sat16(rshiftRound((x[h] << 12) - sum over d < order of
  // a[d] x[h-1-d], 12)), x[j] = 0 for j < start; from >= start. `span` holds
  // 16 zeros, then x[start], x[start+1], ... up to x[to-1]; out is indexed
  // like x. The sum wraps modulo 2^32.
  void (*whitenSpan)(const int16_t* span, int32_t start, const int16_t* aQ12, int32_t order,
                     int32_t from, int32_t to, int16_t* out);

  // Five-tap pitch prediction of n samples, one after the other (see
  // SilkPitchFilterScalar): p[-4 .. n-1] and next[0 .. n-1] lie in one
  // history buffer, and what is written to next may be read again through p.
  void (*pitchFilter)(const int32_t* p, const int16_t* taps, const int32_t* exc, int32_t* res,
                      int32_t* next, int32_t n);

  // out[i] = mulw16(factor, x[i]): 16-bit samples scaled by a 32-bit
  // factor (the pitch history rebuilt from re-whitened output).
  void (*scaleInt16)(const int16_t* x, int32_t n, int32_t factor, int32_t* out);

  // out[i] = sat16(out[i] + add[i]).
  void (*addSat16)(int16_t* out, const int16_t* add, int32_t n);

  // Energy of x[0 .. len) with its scale (see SilkScaledEnergy): squares
  // summed in pairs in 32 bits; whenever the sum reaches bit 31 it and all
  // later pairs are scaled down by two more bits; at the end two more bits
  // if the sum has not two bits of headroom.
  void (*scaledEnergy)(int32_t* energy, int32_t* shift, const int16_t* x, int32_t len);

  // Excitation of n samples: t[i] = lcgNext(u[i-1]) (u[-1] = seed),
  // exc[i] = (pulses[i] << 10) + offsetQ10 with its sign flipped when t[i]
  // is negative, u[i] = t[i] + pulses[i] (all wrapping).
  void (*buildExcitation)(int32_t* exc, const int32_t* pulses, int32_t n, int32_t seed,
                          int32_t offsetQ10);

  // out[i] = sat16(rshiftRound(mulw16(y[i], factor), shift)) with factor
  // in 0..32767 and shift 2..31: the fine up-sampler's outputs.
  void (*scaleNarrow)(const int32_t* y, int32_t n, int32_t factor, int32_t shift, int16_t* out);

  // The feed-forward terms of the high-pass section for k < n:
  // ff1[k] = mul16(x[k], b1) + mul16(x[k+1], b0) with x[n] taken as 0, and
  // ff2[k] = mul16(x[k], b2).
  void (*highPassFeedForward)(const int16_t* x, int32_t n, int32_t b0, int32_t b1, int32_t b2,
                              int32_t* ff1, int32_t* ff2);

  // out[i] = sat16(rshiftRound(y[i], shift) + bias), shift 2..31: the
  // outputs of the high-pass (13, 1) and of the fine up-sampler (9, 0).
  void (*narrowRound)(const int32_t* y, int32_t n, int32_t shift, int32_t bias, int16_t* out);

  // Lists base + i for every i < n with v[i] > 0, in order; returns the
  // count. `positions` has room for n + 4 entries.
  int32_t (*listPositive)(const int32_t* v, int32_t n, int32_t base, int32_t* positions);

  // The resampler's 6-tap, 144-phase interpolation at `count` listed
  // positions: taps[k] = offset | (phase << 16) (see SilkInterpTap) weighs
  // b = buf + offset with row `phase` of `rows` (SilkInterpRows):
  // acc = sum over m < 6 of mul16(b[m], rows[phase][m]) (wrapping), written
  // as sat16(rshiftRound(acc, 15)). buf must have two readable samples
  // beyond the last six it needs. Returns out + count.
  int16_t* (*interpolate144)(int16_t* out, const int16_t* buf, const int16_t (*rows)[8],
                             const uint32_t* taps, int32_t count);
};

extern const SilkKernelTable kSilkPlainKernels;
#if SILK_HAVE_SSE2_KERNELS
extern const SilkKernelTable kSilkSse2Kernels;
#endif
#if SILK_HAVE_AVX2_KERNELS
// The SSE2 table with the AVX2 synthesis filters; only for CPUs with AVX2.
extern const SilkKernelTable kSilkAvx2Kernels;
#endif

// The kernels the decoder runs (chosen once; see the top of this file).
const SilkKernelTable& SilkKernels();

// True where this CPU can run kSilkAvx2Kernels.
bool SilkCpuHasAvx2();

// mulhi32(a, b), the high word of the 64-bit product, with a single 32-bit
// multiply on x86-64. Compilers widen to 64 bits and shift back, two more
// steps in the loop-carried chains of the recursive filters; with
// b = c << 16 this is mulw16(a, c).
inline int32_t SilkMulHigh32(int32_t a, int32_t b) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TAVIMO_PORTABLE_KERNELS)
  int32_t high;
  int32_t low;
  __asm__("imull %3" : "=d"(high), "=a"(low) : "a"(a), "rm"(b) : "cc");
  return high;
#else
  return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
#endif
}

// The five-tap pitch prediction at position i (Q10):
//   rshiftRound(sum over j < 5 of mulw16(p(i-j), taps[j]), 4)
// where `read(k)` gives the history value p(k).
template <typename Read>
inline int32_t SilkPitchPredictQ10(Read read, int32_t i, const int16_t* taps) {
  int32_t pred = mulw16(read(i), taps[0]);
  pred = macw16(pred, read(i - 1), taps[1]);
  pred = macw16(pred, read(i - 2), taps[2]);
  pred = macw16(pred, read(i - 3), taps[3]);
  pred = macw16(pred, read(i - 4), taps[4]);
  return rshiftRound(pred, 4);
}

// The five-tap pitch predictor, sample by sample: with p(k) the history
// value k positions after p[0],
//   res[i] = exc[i] + SilkPitchPredictQ10(p, i, taps)
//   next[i] = res[i] << 6
// where `read(k)` gives p(k). This is the one scalar form: the plain kernel
// reads straight from memory, the decoder's guarded paths read through a
// bounds check.
template <typename Read>
inline void SilkPitchFilterScalar(Read read, const int16_t* taps, const int32_t* exc, int32_t* res,
                                  int32_t* next, int32_t from, int32_t n) {
  for (int32_t i = from; i < n; ++i) {
    res[i] = addw(exc[i], SilkPitchPredictQ10(read, i, taps));
    next[i] = shlw(res[i], 6);
  }
}

// The output high-pass section on n samples (at most one frame, 480): see
// SilkHighPass. The recursion is scalar in every form; the rounding of the
// output goes through the kernel table.
void SilkHighPassKernel(const int16_t* in, int32_t b0, int32_t b1, int32_t b2, int32_t a0n,
                        int32_t a1n, int32_t* s, int16_t* out, int32_t n);

// The 144-phase interpolation kernel laid out per phase: row r holds taps
// t[3r], t[3r+1], t[3r+2] for the three older samples, then t[3(143-r)+2],
// t[3(143-r)+1], t[3(143-r)] for the three newer ones, then two zeros. One
// constant table, 16-byte aligned, built on the first call.
const int16_t (*SilkInterpRows())[8];

// The listed form of interpolation position `pos` (Q16): the sample offset
// pos >> 16 and the phase mulw16(pos & 0xFFFF, 144).
inline uint32_t SilkInterpTap(int32_t pos) {
  return static_cast<uint32_t>(pos >> 16) |
         (static_cast<uint32_t>(mulw16(pos & 0xFFFF, 144)) << 16);
}

// ---- entry points used by the decoder ----------------------------------

inline void SilkLpcSynthesisKernel(int32_t* lpcBuffer, const int16_t* aQ12, int32_t order,
                                   int32_t n, const int32_t* in, int32_t* out) {
  SilkKernels().lpcSynthesis(lpcBuffer, aQ12, order, n, in, out);
}

// The synthesis filter writing the gain-scaled 16-bit output instead of y:
// dst[i] = sat16(rshiftRound(mulww(y[i], gain), 10)).
void SilkLpcSynthesisScaled(int32_t* lpcBuffer, const int16_t* aQ12, int32_t order, int32_t n,
                            const int32_t* in, int32_t gain, int16_t* dst);

inline void SilkWhitenSpan(const int16_t* span, int32_t start, const int16_t* aQ12, int32_t order,
                           int32_t from, int32_t to, int16_t* out) {
  SilkKernels().whitenSpan(span, start, aQ12, order, from, to, out);
}

inline void SilkPitchFilter(const int32_t* p, const int16_t* taps, const int32_t* exc, int32_t* res,
                            int32_t* next, int32_t n) {
  SilkKernels().pitchFilter(p, taps, exc, res, next, n);
}

// One excitation sample (see buildExcitation): (pulse << 10) + offsetQ10,
// its sign flipped when the generator value t is negative (all wrapping).
inline int32_t SilkSignedExcitation(int32_t pulse, int32_t t, int32_t offsetQ10) {
  const int32_t e = addw(shlw(pulse, 10), offsetQ10);
  const int32_t sign = t >> 31;  // 0 or -1
  return subw(e ^ sign, sign);
}

inline void SilkBuildExcitation(int32_t* exc, const int32_t* pulses, int32_t n, int32_t seed,
                                int32_t offsetQ10) {
  SilkKernels().buildExcitation(exc, pulses, n, seed, offsetQ10);
}
