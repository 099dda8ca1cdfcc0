// Long-term prediction analysis: per subframe the optimal five-tap filter
// around the pitch lag (least squares on the LPC residual), then the search
// of the decoder's LTP codebooks (one periodicity for the frame, one row per
// subframe) by prediction error plus rate, and the LTP scale.
#pragma once

#include <cstdint>

struct LtpSubframeStats {
  float R[5][5];    // correlations of the five lagged residual vectors
  float c[5];       // their correlations with the subframe's residual
  float energy;     // energy of the subframe's residual
  float optimal[5]; // least-squares taps (Q14 / 16384 as floats)
};

struct LtpResult {
  int32_t periodicity;
  int32_t rows[4];
  int32_t scaleIndex;        // LTP scale symbol 0..2
  float residualEnergy[4];   // energy left after the chosen taps
  float predictionGainDb;    // over the frame
  LtpSubframeStats stats[4];
};

// r: LPC residual with r[-(maxLag + 4) .. frameLength) readable; lags per
// subframe; lambda weighs bits against the (per-subframe energy-normalised)
// prediction error; scaleIndex is the LTP scale the frame will carry.
void SilkLtpAnalysis(const float* r, int32_t frameLength, const int32_t* lags, float lambda,
                     int32_t scaleIndex, LtpResult* result);

// Prediction error of taps b (floats) with the statistics of a subframe.
float SilkLtpError(const LtpSubframeStats& s, const float* b);
