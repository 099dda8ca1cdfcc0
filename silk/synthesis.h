// Core synthesis: excitation from pulses, pitch (LTP) prediction, LPC
// synthesis and gain scaling of one good frame.
#pragma once

#include <cstdint>

#include "filter_kernels.h"
#include "frame_params.h"

struct SilkDecoderState;

// Q10 quantisation offsets, [signalType][offsetType].
extern const int32_t SilkQuantOffsetsQ10[2][2];

// Writes frameLength samples to out.
void SilkCoreSynthesis(SilkDecoderState* state, const SilkFrameParams* params, int16_t* out,
                       const int32_t* pulses);

// Short-term synthesis of n <= 120 samples; lpcBuffer holds 16 history values
// (Q14, newest last) followed by room for n.
void SilkLpcSynthesis(int32_t* lpcBuffer, const int16_t* aQ12, int32_t L, int32_t n,
                      const int32_t* in, int32_t* out);

// Whitening (inverse) filter; filterState holds L values.
void SilkLpcAnalysisFilter(const int16_t* in, const int16_t* aQ12, int32_t* filterState,
                           int16_t* out, int32_t n, int32_t L);

// About a * 2^qres / b for non-zero a and b.
int32_t SilkDivVarQ(int32_t a, int32_t b, int32_t qres);

// What a subframe's gain (Q16) does to the synthesis: its inverse (Q16,
// capped at 32767, so gains up to 2.0 share one), and the factor (Q16) that
// rescales the histories kept at the previous inverse gain (65536 when the
// inverse is unchanged).
struct SilkGainStep {
  int32_t inverse;
  int32_t adjust;
};
SilkGainStep SilkSubframeGainStep(int32_t gain, int32_t lastInverse);

// The histories a subframe's synthesis starts from, on plain buffers (the
// decoder's state, or a quantiser's copies of it).
struct SilkSubframeHistory {
  int32_t* ltp;                 // LTP history (kSilkLtpBufferLength values)
  int32_t ltpPos;               // where this subframe's LTP values go
  int32_t* lpcHistory;          // the 16 LPC history values before the subframe
  const int16_t* outputHistory; // the previous frame's output, then this frame's so far
  int32_t frameLength;
  int32_t subframeLength;
  int32_t order;
  int32_t interpolated;         // the frame's first half has a filter of its own
};

// Brings the histories to subframe k's gain at its start. Voiced: the newest
// lag + 2 LTP history values before ltpPos are rebuilt from the output,
// re-whitened with the subframe's filter a, in each half's first subframe
// that has a new filter (scaled by the inverse gain, and by ltpScaleQ14 in
// subframe 0); otherwise rescaled by the gain step. The 16 LPC history
// values always follow the gain step.
void SilkPrepareSubframeHistory(const SilkSubframeHistory* histories, int32_t k, int32_t voiced,
                                int32_t lag, const int16_t* a, int32_t ltpScaleQ14,
                                SilkGainStep step);

// Size of the long-term-prediction history (two maximal frames).
constexpr int32_t kSilkLtpBufferLength = 960;

// Value of the LTP history at pos; positions outside the buffer count as 0.
// Only malformed pitch lags, or a concealment that runs before any frame set
// a real lag, reach such positions.
inline int32_t SilkLtpRead(const int32_t* ltpBuffer, int32_t pos) {
  return static_cast<uint32_t>(pos) < static_cast<uint32_t>(kSilkLtpBufferLength) ? ltpBuffer[pos]
                                                                                    : 0;
}

// Five-tap pitch prediction of n samples over the LTP history (see
// SilkPitchFilter): output i reads ltpBuffer[first + i - 4 .. first + i]
// and appends its value at ltpBuffer[end + i]. When every position read
// lies inside the buffer the kernel runs; otherwise the samples go one by
// one, positions outside the buffer reading as 0.
inline void SilkLtpPitchFilter(int32_t* ltpBuffer, int32_t first, int32_t end, const int16_t* taps,
                               const int32_t* exc, int32_t* res, int32_t n) {
  if (first - 4 >= 0 && first + n - 1 < kSilkLtpBufferLength) {
    SilkPitchFilter(ltpBuffer + first, taps, exc, res, ltpBuffer + end, n);
  } else {
    SilkPitchFilterScalar([ltpBuffer, first](int32_t at) { return SilkLtpRead(ltpBuffer, first + at); },
                          taps, exc, res, ltpBuffer + end, 0, n);
  }
}
