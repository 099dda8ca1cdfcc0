// The plain forms of the decoder's kernels: the definitions the vector
// forms are checked against, and what a build without SSE2 (or with
// TAVIMO_PORTABLE_KERNELS) runs.
#include "silk/filter_kernels.h"
#include "silk/primitives.h"

namespace {

// The synthesis filter with the order fixed at compile time where it can be,
// so that the coefficient loop unrolls and the coefficients stay in
// registers. Saturate selects the comfort-noise variant.
template <int Order, bool Saturate>
void LpcSynthesisFixed(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                       const int32_t* in, int32_t* out) {
  int32_t a[Order];
  for (int j = 0; j < Order; ++j) a[j] = j < order ? aQ12[j] : 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t* newest = history + 15 + i;
    int32_t pred = 0;
    for (int j = 0; j < Order; ++j) pred = macw16(pred, newest[-j], a[j]);
    const int32_t x = in[i];  // read before out[i] is written: out may be in
    if constexpr (Saturate) {
      const int32_t y = addSat32(pred, x);
      out[i] = y;
      history[16 + i] = lshiftSat32(y, 4);
    } else {
      const int32_t y = addw(x, pred);
      out[i] = y;
      history[16 + i] = shlw(y, 4);
    }
  }
}

template <bool Saturate>
void LpcSynthesisPlain(int32_t* history, const int16_t* aQ12, int32_t order, int32_t n,
                       const int32_t* in, int32_t* out) {
  if (order <= 10) {
    LpcSynthesisFixed<10, Saturate>(history, aQ12, order, n, in, out);
  } else {
    LpcSynthesisFixed<16, Saturate>(history, aQ12, order, n, in, out);
  }
}

void ScaleToInt16Plain(const int32_t* y, int32_t n, int32_t gain, int16_t* dst) {
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<int16_t>(sat16(rshiftRound(mulww(y[i], gain), 10)));
}

void WhitenSpanPlain(const int16_t* span, int32_t start, const int16_t* aQ12, int32_t order,
                     int32_t from, int32_t to, int16_t* out) {
  for (int32_t h = from; h < to; ++h) {
    // x[h - 1 - d] is span[16 + h - start - 1 - d]: zeros before the start.
    const int16_t* x = span + 16 + (h - start);
    int32_t pred = 0;
    for (int32_t d = 0; d < order; ++d) pred = addw(pred, x[-1 - d] * aQ12[d]);
    out[h] = static_cast<int16_t>(sat16(rshiftRound(subw(shlw(x[0], 12), pred), 12)));
  }
}

void PitchFilterPlain(const int32_t* p, const int16_t* taps, const int32_t* exc, int32_t* res,
                      int32_t* next, int32_t n) {
  SilkPitchFilterScalar([p](int32_t k) { return p[k]; }, taps, exc, res, next, 0, n);
}

void ScaleInt16Plain(const int16_t* x, int32_t n, int32_t factor, int32_t* out) {
  for (int32_t i = 0; i < n; ++i) out[i] = mulw16(factor, x[i]);
}

void AddSat16Plain(int16_t* out, const int16_t* add, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(sat16(out[i] + add[i]));
}

void ScaledEnergyPlain(int32_t* energy, int32_t* shift, const int16_t* x, int32_t len) {
  auto Square = [](int16_t v) { return static_cast<uint32_t>(v * v); };
  // Pairs of squares are summed in 32 bits; whenever the sum reaches bit 31
  // it and all later pairs are scaled down by two more bits.
  uint32_t nrg = 0;
  int32_t sh = 0;
  int32_t i = 0;
  while (i < len - 1) {
    nrg += Square(x[i]) + Square(x[i + 1]);
    i += 2;
    if (nrg & 0x80000000u) {
      nrg >>= 2;
      sh = 2;
      break;
    }
  }
  for (; i < len - 1; i += 2) {
    nrg += (Square(x[i]) + Square(x[i + 1])) >> sh;
    if (nrg & 0x80000000u) {
      nrg >>= 2;
      sh += 2;
    }
  }
  if (i == len - 1) nrg += Square(x[i]) >> sh;
  // Leave headroom: the result fits in 30 bits.
  if (nrg & 0xC0000000u) {
    nrg >>= 2;
    sh += 2;
  }
  *energy = static_cast<int32_t>(nrg);
  *shift = sh;
}

void BuildExcitationPlain(int32_t* exc, const int32_t* pulses, int32_t n, int32_t seed,
                          int32_t offsetQ10) {
  // Two samples per step: t[i+1] = lcgNextTwice(u, p[i]), so that the
  // chain from one pair to the next is one product and two additions.
  int32_t u = seed;
  int32_t i = 0;
  for (; i + 1 < n; i += 2) {
    const int32_t p0 = pulses[i];
    const int32_t p1 = pulses[i + 1];
    const int32_t t0 = lcgNext(u);
    const int32_t t1 = lcgNextTwice(u, p0);
    exc[i] = SilkSignedExcitation(p0, t0, offsetQ10);
    exc[i + 1] = SilkSignedExcitation(p1, t1, offsetQ10);
    u = addw(t1, p1);
  }
  for (; i < n; ++i) {
    const int32_t t = lcgNext(u);
    exc[i] = SilkSignedExcitation(pulses[i], t, offsetQ10);
    u = addw(t, pulses[i]);
  }
}

void ScaleNarrowPlain(const int32_t* y, int32_t n, int32_t factor, int32_t shift, int16_t* out) {
  for (int32_t k = 0; k < n; ++k) {
    out[k] = static_cast<int16_t>(sat16(rshiftRound(mulw16(y[k], factor), shift)));
  }
}

void HighPassFeedForwardPlain(const int16_t* x, int32_t n, int32_t b0, int32_t b1, int32_t b2,
                              int32_t* ff1, int32_t* ff2) {
  for (int32_t k = 0; k < n; ++k) {
    const int32_t next = k + 1 < n ? x[k + 1] : 0;
    ff1[k] = addw(mul16(x[k], b1), mul16(next, b0));
    ff2[k] = mul16(x[k], b2);
  }
}

void NarrowRoundPlain(const int32_t* y, int32_t n, int32_t shift, int32_t bias, int16_t* out) {
  for (int32_t k = 0; k < n; ++k) out[k] = static_cast<int16_t>(sat16(addw(rshiftRound(y[k], shift), bias)));
}

int32_t ListPositivePlain(const int32_t* v, int32_t n, int32_t base, int32_t* positions) {
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    positions[count] = base + i;
    count += v[i] > 0 ? 1 : 0;
  }
  return count;
}

int16_t* Interpolate144Plain(int16_t* out, const int16_t* buf, const int16_t (*rows)[8],
                             const uint32_t* taps, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const int16_t* b = buf + (taps[k] & 0xFFFF);
    const int16_t* row = rows[taps[k] >> 16];
    int32_t acc = 0;
    for (int32_t m = 0; m < 6; ++m) acc = mac16(acc, b[m], row[m]);
    *out++ = static_cast<int16_t>(sat16(rshiftRound(acc, 15)));
  }
  return out;
}

}  // namespace

const SilkKernelTable kSilkPlainKernels = {
    "plain",
    LpcSynthesisPlain<false>,
    LpcSynthesisPlain<true>,
    ScaleToInt16Plain,
    WhitenSpanPlain,
    PitchFilterPlain,
    ScaleInt16Plain,
    AddSat16Plain,
    ScaledEnergyPlain,
    BuildExcitationPlain,
    ScaleNarrowPlain,
    HighPassFeedForwardPlain,
    NarrowRoundPlain,
    ListPositivePlain,
    Interpolate144Plain,
};
