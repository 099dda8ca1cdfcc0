// The SSE2 forms of the decoder's kernels (x86-64). Each gives exactly the
// integers of its plain form in filter_kernels_plain.cpp.
//
// How they compute mulw16(v, a) = floor(v a / 65536) for a 32-bit v and a
// 16-bit a: v = (v >> 16) 65536 + (v & 0xFFFF), so
//   mulw16(v, a) = (v >> 16) a + floor((v & 0xFFFF) a / 65536).
// The first part is a 16 x 16 product (pmaddwd). For the second, with the
// low half u read as unsigned and a = a' - 65536 [a < 0] (a' unsigned),
// floor(u a / 65536) = floor(u a' / 65536) - u [a < 0]: pmulhuw, minus u
// where a is negative; it always fits in 16 bits. Products and sums wrap
// modulo 2^32 exactly as the scalar chains of macw16 do, so the terms may
// be added in any order.
#include "silk/filter_kernels.h"
#include "silk/filter_kernels_x86.h"

#if SILK_HAVE_SSE2_KERNELS

#include <emmintrin.h>

#include "silk/primitives.h"

namespace {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// The four 32-bit lanes of (a, b, c, d) summed lane by lane into one vector
// (a's sum first).
inline __m128i SumFour(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
  const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
  return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// ---- synthesis filter ----------------------------------------------------
//
// Four outputs at a time. The terms whose v is older than the block are a
// plain FIR over known values: four 16-tap windows, computed with the newest
// (not yet known) values read as 0, which contribute mulw16(0, a) = 0. The
// rest, a triangle of six products, follows in scalar code from sample to
// sample.
//
// The windows hold v split into its halves h and l (see
// filter_kernels_x86.h), so that mulw16(v, a) = h a + floor(l a / 65536):
// one pmaddwd and one pmulhw, no correction.

using silk_x86::Finish;
using silk_x86::kChunk;
using silk_x86::kSplitLimit;

// The known part of one output: a 16-tap window over h (pmaddwd) and l
// (pmulhw, then widened by pmaddwd with ones).
inline __m128i Window(const int16_t* hi, const int16_t* lo, const __m128i c[2], __m128i ones) {
  const __m128i high = _mm_add_epi32(_mm_madd_epi16(Load(hi), c[0]), _mm_madd_epi16(Load(hi + 8), c[1]));
  const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_mulhi_epi16(Load(lo), c[0]), ones),
                                    _mm_madd_epi16(_mm_mulhi_epi16(Load(lo + 8), c[1]), ones));
  return _mm_add_epi32(high, low);
}

// Returns the number of samples done: n, or fewer when a value too large
// for the split came up (the caller finishes the rest).
template <bool Saturate>
int32_t LpcSynthesisChunk(int32_t* history, const __m128i c[2], const int32_t a[3], int32_t n,
                          const int32_t* in, int32_t* out) {
  // hi[16 + i], lo[16 + i]: the halves of v[i]; 16 history values first and
  // zeros ahead of the newest.
  alignas(16) int16_t hi[16 + kChunk + 8];
  alignas(16) int16_t lo[16 + kChunk + 8];
  if (!silk_x86::SplitHistory(history, hi, lo)) return 0;
  Store(hi + 16, _mm_setzero_si128());
  Store(lo + 16, _mm_setzero_si128());
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i half = _mm_set1_epi32(32768);
  const __m128i limit = _mm_set1_epi32(kSplitLimit);
  const int32_t a0 = a[0], a1 = a[1], a2 = a[2];

  for (int32_t t = 0; t < n; t += 4) {
    // SumFour's work, with each pair summed as soon as its two windows are
    // there: computing all four windows first (SumFour) made GCC emit about
    // 5 % more instructions in this loop.
    const __m128i w0 = Window(hi + t, lo + t, c, ones);
    const __m128i w1 = Window(hi + t + 1, lo + t + 1, c, ones);
    const __m128i w01 = _mm_add_epi32(_mm_unpacklo_epi32(w0, w1), _mm_unpackhi_epi32(w0, w1));
    const __m128i w2 = Window(hi + t + 2, lo + t + 2, c, ones);
    const __m128i w3 = Window(hi + t + 3, lo + t + 3, c, ones);
    const __m128i w23 = _mm_add_epi32(_mm_unpacklo_epi32(w2, w3), _mm_unpackhi_epi32(w2, w3));
    alignas(16) int32_t known[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(known),
                    _mm_add_epi32(_mm_unpacklo_epi64(w01, w23), _mm_unpackhi_epi64(w01, w23)));

    if (n - t >= 4) {
      // All four inputs are read before out is written (out may be in).
      const int32_t x0 = in[t], x1 = in[t + 1], x2 = in[t + 2], x3 = in[t + 3];
      int32_t y0, y1, y2, y3, v0, v1, v2, v3;
      Finish<Saturate>(known[0], x0, &y0, &v0);
      Finish<Saturate>(addw(known[1], mulw16(v0, a0)), x1, &y1, &v1);
      Finish<Saturate>(addw(addw(known[2], mulw16(v0, a1)), mulw16(v1, a0)), x2, &y2, &v2);
      Finish<Saturate>(addw(addw(addw(known[3], mulw16(v0, a2)), mulw16(v1, a1)), mulw16(v2, a0)),
                       x3, &y3, &v3);
      const __m128i y = _mm_set_epi32(y3, y2, y1, y0);
      const __m128i v = Saturate ? _mm_set_epi32(v3, v2, v1, v0) : _mm_slli_epi32(y, 4);
      Store(out + t, y);
      Store(history + 16 + t, v);
      if (_mm_movemask_epi8(_mm_cmpgt_epi32(v, limit)) != 0) return t + 4;
      // The halves of the four new values, each followed by four zeros: the
      // next block reads up to three values past its start as zeros.
      const __m128i zero = _mm_setzero_si128();
      Store(hi + 16 + t, _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(v, half), 16), zero));
      Store(lo + 16 + t, _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16), zero));
    } else {
      // The last one to three samples: the triangle sample by sample.
      silk_x86::FinishTail<Saturate>(known, a, n - t, in + t, out + t, history + 16 + t);
    }
  }
  return n;
}

template <bool Saturate>
void LpcSynthesisSse2(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                      const int32_t* in, int32_t* out) {
  alignas(16) int16_t coef[16] = {};
  silk_x86::ReversedCoefs(aQ12, order, coef);
  const __m128i c[2] = {_mm_load_si128(reinterpret_cast<const __m128i*>(coef)),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(coef + 8))};
  int32_t a[3];
  silk_x86::LeadingCoefs(aQ12, order, a);
  silk_x86::LpcSynthesisInChunks<Saturate>(
      [&](int32_t* h, int32_t m, const int32_t* x, int32_t* y) {
        return LpcSynthesisChunk<Saturate>(h, c, a, m, x, y);
      },
      history, aQ12, order, n, in, out);
}

// ---- gain scaling ----------------------------------------------------------
//
// dst[i] = sat16(rshiftRound(mulww(y[i], gain), 10)), eight at a time. With
// g = gh 2^16 + gl and y = yh 2^16 + yl (gh, yh signed; gl, yl the unsigned
// low halves), floor(y g / 2^16) = y gh + yh gl + floor(yl gl / 2^16)
// exactly, and only its low 32 bits are wanted. Per 32-bit lane, pmaddwd
// gives yh gh (shifted up by 16 afterwards), yl gh and yh gl with the low
// halves read as signed values; each of those is corrected by the factor
// times 2^16 where the low half reads negative. pmulhuw gives
// floor(yl gl / 2^16).
inline __m128i LanePair(int32_t lo, int32_t hi) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) |
                                             (static_cast<uint32_t>(lo) & 0xFFFFu)));
}

void ScaleToInt16Sse2(const int32_t* y, int32_t n, int32_t gain, int16_t* dst) {
  const int32_t gh = gain >> 16;
  const int32_t gl = gain & 0xFFFF;
  const __m128i hiGh = LanePair(0, gh);   // yh gh
  const __m128i loGh = LanePair(gh, 0);   // yl gh
  const __m128i hiGl = LanePair(0, gl);   // yh gl
  const __m128i loGlU = LanePair(gl, 0);  // for pmulhuw: yl gl
  const __m128i ghUp = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(gh) << 16));
  // yh 2^16 is added when gl reads negative as a 16-bit value.
  const __m128i glNeg = _mm_set1_epi32((gl & 0x8000) != 0 ? static_cast<int32_t>(0xFFFF0000u) : 0);
  const __m128i one = _mm_set1_epi32(1);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i r[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i v = Load(y + i + 4 * h);
      const __m128i ylNeg = _mm_srai_epi32(_mm_slli_epi32(v, 16), 31);
      __m128i p = _mm_slli_epi32(_mm_madd_epi16(v, hiGh), 16);
      p = _mm_add_epi32(p, _mm_madd_epi16(v, loGh));
      p = _mm_add_epi32(p, _mm_and_si128(ylNeg, ghUp));
      p = _mm_add_epi32(p, _mm_madd_epi16(v, hiGl));
      p = _mm_add_epi32(p, _mm_and_si128(v, glNeg));
      p = _mm_add_epi32(p, _mm_mulhi_epu16(v, loGlU));
      // rshiftRound(p, 10) = ((p >> 9) + 1) >> 1
      r[h] = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(p, 9), one), 1);
    }
    Store(dst + i, _mm_packs_epi32(r[0], r[1]));
  }
  kSilkPlainKernels.scaleToInt16(y + i, n - i, gain, dst + i);
}

// ---- re-whitening ----------------------------------------------------------

void WhitenSpanSse2(const int16_t* span, int32_t start, const int16_t* aQ12, int32_t order,
                    int32_t from, int32_t to, int16_t* out) {
  alignas(16) int16_t coef[16] = {};
  silk_x86::ReversedCoefs(aQ12, order, coef);
  const __m128i c0 = _mm_load_si128(reinterpret_cast<const __m128i*>(coef));
  const __m128i c1 = _mm_load_si128(reinterpret_cast<const __m128i*>(coef + 8));
  const __m128i one = _mm_set1_epi32(1);
  int32_t h = from;
  // Four samples at a time: four windows, their sums gathered into one
  // vector, then the rounding and saturation of all four.
  for (; h + 4 <= to; h += 4) {
    const int16_t* w = span + (h - start);
    __m128i acc[4];
    for (int32_t r = 0; r < 4; ++r) {
      acc[r] = _mm_add_epi32(_mm_madd_epi16(Load(w + r), c0), _mm_madd_epi16(Load(w + r + 8), c1));
    }
    const __m128i pred = SumFour(acc[0], acc[1], acc[2], acc[3]);
    // x[h .. h+3], sign-extended, in Q12.
    const __m128i x16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + 16));
    const __m128i x = _mm_srai_epi32(_mm_unpacklo_epi16(x16, x16), 16);
    const __m128i e = _mm_sub_epi32(_mm_slli_epi32(x, 12), pred);
    // rshiftRound(e, 12) = ((e >> 11) + 1) >> 1, then saturated to 16 bits.
    const __m128i r = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(e, 11), one), 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + h), _mm_packs_epi32(r, r));
  }
  kSilkPlainKernels.whitenSpan(span, start, aQ12, order, h, to, out);
}

// ---- pitch prediction ------------------------------------------------------

void PitchFilterSse2(const int32_t* p, const int16_t* taps, const int32_t* exc, int32_t* res,
                     int32_t* next, int32_t n) {
  int32_t i = 0;
  // Four outputs at a time when none of them reads what another writes: the
  // newest position read, p + i + 3, lies before next + i.
  if (next - p >= 4) {
    // Per 32-bit lane: (v >> 16) t from pmaddwd with (0, t); the low half's
    // share from pmulhuw with (t, 0), minus the low half where t is
    // negative, sign-extended by pmaddwd with (1, 0).
    const __m128i unitLow = LanePair(1, 0);
    __m128i hiT[5], loT[5], negT[5];
    for (int j = 0; j < 5; ++j) {
      hiT[j] = LanePair(0, taps[j]);
      loT[j] = LanePair(taps[j], 0);
      negT[j] = LanePair(taps[j] < 0 ? 0xFFFF : 0, 0);
    }
    const __m128i one = _mm_set1_epi32(1);
    for (; i + 4 <= n; i += 4) {
      __m128i pred = _mm_setzero_si128();
      for (int j = 0; j < 5; ++j) {
        const __m128i v = Load(p + i - j);
        const __m128i low = _mm_sub_epi16(_mm_mulhi_epu16(v, loT[j]), _mm_and_si128(v, negT[j]));
        pred = _mm_add_epi32(pred, _mm_add_epi32(_mm_madd_epi16(v, hiT[j]), _mm_madd_epi16(low, unitLow)));
      }
      // rshiftRound(pred, 4) = ((pred >> 3) + 1) >> 1
      const __m128i rounded = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(pred, 3), one), 1);
      const __m128i r = _mm_add_epi32(Load(exc + i), rounded);
      Store(res + i, r);
      Store(next + i, _mm_slli_epi32(r, 6));
    }
  }
  SilkPitchFilterScalar([p](int32_t k) { return p[k]; }, taps, exc, res, next, i, n);
}

// ---- high-pass output ------------------------------------------------------

void ScaleInt16Sse2(const int16_t* x, int32_t n, int32_t factor, int32_t* out) {
  // factor = fh 65536 + fl (fl the unsigned low half): mulw16(factor, x) =
  // fh x + floor(fl x / 65536). The second part is pmulhw with fl read as
  // signed, plus x where fl reads negative; it fits in 16 bits, and one
  // pmaddwd of (x, part) with (fh, 1) adds the two.
  const int32_t fl = factor & 0xFFFF;
  const __m128i low = _mm_set1_epi16(static_cast<int16_t>(fl));
  const __m128i lowNeg = _mm_set1_epi16(fl >= 32768 ? -1 : 0);
  const __m128i pair = LanePair(factor >> 16, 1);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = Load(x + i);
    const __m128i part = _mm_add_epi16(_mm_mulhi_epi16(v, low), _mm_and_si128(v, lowNeg));
    Store(out + i, _mm_madd_epi16(_mm_unpacklo_epi16(v, part), pair));
    Store(out + i + 4, _mm_madd_epi16(_mm_unpackhi_epi16(v, part), pair));
  }
  kSilkPlainKernels.scaleInt16(x + i, n - i, factor, out + i);
}

void AddSat16Sse2(int16_t* out, const int16_t* add, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) Store(out + i, _mm_adds_epi16(Load(out + i), Load(add + i)));
  kSilkPlainKernels.addSat16(out + i, add + i, n - i);
}

void ScaledEnergySse2(int32_t* energy, int32_t* shift, const int16_t* x, int32_t len) {
  // The running sum only grows, so it reaches bit 31 exactly when the whole
  // sum does: below 2^31 the result is the plain sum with no scaling. The
  // pair sums (pmaddwd: at most 2^31, exact as unsigned) are added in 64
  // bits; a larger total goes the plain way.
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  int32_t i = 0;
  for (; i + 8 <= len; i += 8) {
    const __m128i v = Load(x + i);
    const __m128i pairs = _mm_madd_epi16(v, v);
    acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_unpacklo_epi32(pairs, zero), _mm_unpackhi_epi32(pairs, zero)));
  }
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
  uint64_t total = lanes[0] + lanes[1];
  for (; i < len; ++i) total += static_cast<uint64_t>(x[i] * x[i]);
  if (total >= 0x80000000u) {
    kSilkPlainKernels.scaledEnergy(energy, shift, x, len);
    return;
  }
  uint32_t nrg = static_cast<uint32_t>(total);
  int32_t sh = 0;
  if (nrg & 0xC0000000u) {
    nrg >>= 2;
    sh = 2;
  }
  *energy = static_cast<int32_t>(nrg);
  *shift = sh;
}

void BuildExcitationSse2(int32_t* exc, const int32_t* pulses, int32_t n, int32_t seed,
                         int32_t offsetQ10) {
  // The generator chain in scalar code, then the signed excitation of four
  // samples at a time.
  constexpr int32_t kStretch = 160;
  int32_t t[kStretch];
  const __m128i offset = _mm_set1_epi32(offsetQ10);
  int32_t u = seed;
  for (int32_t done = 0; done < n; done += kStretch) {
    const int32_t m = n - done < kStretch ? n - done : kStretch;
    const int32_t* p = pulses + done;
    // Two samples per step, as in the plain form: t[i+1] =
    // lcgNextTwice(u, p[i]), so the chain from one pair to the next is one
    // product and two additions.
    int32_t i = 0;
    for (; i + 1 < m; i += 2) {
      t[i] = lcgNext(u);
      t[i + 1] = lcgNextTwice(u, p[i]);
      u = addw(t[i + 1], p[i + 1]);
    }
    if (i < m) {
      t[i] = lcgNext(u);
      u = addw(t[i], p[i]);
    }
    for (i = 0; i + 4 <= m; i += 4) {
      const __m128i sign = _mm_srai_epi32(Load(t + i), 31);  // 0 or -1
      const __m128i e = _mm_add_epi32(_mm_slli_epi32(Load(p + i), 10), offset);
      Store(exc + done + i, _mm_sub_epi32(_mm_xor_si128(e, sign), sign));
    }
    for (; i < m; ++i) exc[done + i] = SilkSignedExcitation(p[i], t[i], offsetQ10);
  }
}

void ScaleNarrowSse2(const int32_t* y, int32_t n, int32_t factor, int32_t shift, int16_t* out) {
  // mulw16(y, f) for f >= 0: (y >> 16) f from pmaddwd with (0, f), plus
  // floor((y & 0xFFFF) f / 65536) from pmulhuw with (f, 0), both unsigned.
  const __m128i hiF = LanePair(0, factor);
  const __m128i loF = LanePair(factor, 0);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i count = _mm_cvtsi32_si128(shift - 1);
  auto scaled = [&](__m128i v) {
    const __m128i p = _mm_add_epi32(_mm_madd_epi16(v, hiF), _mm_mulhi_epu16(v, loF));
    return _mm_srai_epi32(_mm_add_epi32(_mm_sra_epi32(p, count), one), 1);
  };
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) Store(out + k, _mm_packs_epi32(scaled(Load(y + k)), scaled(Load(y + k + 4))));
  kSilkPlainKernels.scaleNarrow(y + k, n - k, factor, shift, out + k);
}

void HighPassFeedForwardSse2(const int16_t* x, int32_t n, int32_t b0, int32_t b1, int32_t b2,
                             int32_t* ff1, int32_t* ff2) {
  // Pairs (x[k], x[k+1]) against (b1, b0), and (x[k], 0) against (b2, 0).
  const __m128i pairCoef = LanePair(b1, b0);
  const __m128i singleCoef = LanePair(b2, 0);
  const __m128i zero = _mm_setzero_si128();
  int32_t k = 0;
  for (; k + 8 < n; k += 8) {  // x[k + 8] is read
    const __m128i now = Load(x + k);
    const __m128i next = Load(x + k + 1);
    Store(ff1 + k, _mm_madd_epi16(_mm_unpacklo_epi16(now, next), pairCoef));
    Store(ff1 + k + 4, _mm_madd_epi16(_mm_unpackhi_epi16(now, next), pairCoef));
    Store(ff2 + k, _mm_madd_epi16(_mm_unpacklo_epi16(now, zero), singleCoef));
    Store(ff2 + k + 4, _mm_madd_epi16(_mm_unpackhi_epi16(now, zero), singleCoef));
  }
  kSilkPlainKernels.highPassFeedForward(x + k, n - k, b0, b1, b2, ff1 + k, ff2 + k);
}

void NarrowRoundSse2(const int32_t* y, int32_t n, int32_t shift, int32_t bias, int16_t* out) {
  // rshiftRound(y, s) = ((y >> (s - 1)) + 1) >> 1; the bias wraps, the
  // pack saturates.
  const __m128i one = _mm_set1_epi32(1);
  const __m128i b = _mm_set1_epi32(bias);
  const __m128i count = _mm_cvtsi32_si128(shift - 1);
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    __m128i lo = Load(y + k);
    __m128i hi = Load(y + k + 4);
    lo = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_sra_epi32(lo, count), one), 1), b);
    hi = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_sra_epi32(hi, count), one), 1), b);
    Store(out + k, _mm_packs_epi32(lo, hi));
  }
  kSilkPlainKernels.narrowRound(y + k, n - k, shift, bias, out + k);
}

// ---- positions of the positive values ---------------------------------------

int32_t ListPositiveSse2(const int32_t* v, int32_t n, int32_t base, int32_t* positions) {
  // Four values at a time: the mask of the positive ones picks a row of
  // offsets that lists them first (the row is stored whole; the count
  // advances by the number of positive values).
  static const int32_t kListed[16][4] = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
      {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
      {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3},
  };
  static const int32_t kPositive[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  int32_t count = 0;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(Load(v + i), _mm_setzero_si128())));
    Store(positions + count, _mm_add_epi32(_mm_set1_epi32(base + i), Load(kListed[mask])));
    count += kPositive[mask];
  }
  return count + kSilkPlainKernels.listPositive(v + i, n - i, base + i, positions + count);
}

// ---- resampler interpolation -------------------------------------------------

int16_t* Interpolate144Sse2(int16_t* out, const int16_t* buf, const int16_t (*rows)[8],
                            const uint32_t* taps, int32_t count) {
  // Four outputs at a time: each a pmaddwd of eight samples with its phase
  // row (the last two taps are zero), the four sums gathered, rounded and
  // saturated together.
  const __m128i one = _mm_set1_epi32(1);
  auto product = [&](uint32_t tap) {
    return _mm_madd_epi16(Load(buf + (tap & 0xFFFF)),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(rows[tap >> 16])));
  };
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m128i sum = SumFour(product(taps[k]), product(taps[k + 1]), product(taps[k + 2]),
                                product(taps[k + 3]));
    // rshiftRound(acc, 15) = ((acc >> 14) + 1) >> 1
    const __m128i r = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(sum, 14), one), 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(r, r));
  }
  return kSilkPlainKernels.interpolate144(out + k, buf, rows, taps + k, count - k);
}

}  // namespace

const SilkKernelTable kSilkSse2Kernels = {
    "sse2",
    LpcSynthesisSse2<false>,
    LpcSynthesisSse2<true>,
    ScaleToInt16Sse2,
    WhitenSpanSse2,
    PitchFilterSse2,
    ScaleInt16Sse2,
    AddSat16Sse2,
    ScaledEnergySse2,
    BuildExcitationSse2,
    ScaleNarrowSse2,
    HighPassFeedForwardSse2,
    NarrowRoundSse2,
    ListPositiveSse2,
    Interpolate144Sse2,
};

#if SILK_HAVE_AVX2_KERNELS
const SilkKernelTable kSilkAvx2Kernels = {
    "avx2",
    SilkLpcSynthesisAvx2,
    SilkLpcSynthesisSatAvx2,
    SilkScaleToInt16Avx2,
    SilkWhitenSpanAvx2,
    SilkPitchFilterAvx2,
    ScaleInt16Sse2,
    AddSat16Sse2,
    ScaledEnergySse2,
    BuildExcitationSse2,
    ScaleNarrowSse2,
    HighPassFeedForwardSse2,
    NarrowRoundSse2,
    ListPositiveSse2,
    Interpolate144Sse2,
};
#endif


#endif  // SILK_HAVE_SSE2_KERNELS
