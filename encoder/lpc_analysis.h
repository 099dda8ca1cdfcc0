// Short-term (LPC) analysis: windowed autocorrelation with a white-noise
// floor and a lag window, Levinson-Durbin recursion, bandwidth expansion, the
// conversion of prediction coefficients to NLSFs and the NLSF weights used by
// the codebook search.
//
// Coefficients follow the decoder's convention: the prediction of x[n] is
// sum_j a[j] x[n - 1 - j].
#pragma once

#include <cstdint>

// Autocorrelation r[0..order] of x[0..n) multiplied by `window`, plus a
// white-noise floor (r[0] grows by noiseFloor * r[0] + 1e-3) and a Gaussian
// lag window of about 60 Hz at sampleRateHz.
void SilkAutocorrelation(const float* x, const float* window, int32_t n, int32_t order,
                         int32_t sampleRateHz, float noiseFloor, double* r);

// Levinson-Durbin: prediction coefficients a[0..order) from r; returns the
// prediction error energy (r[0] times the product of 1 - k^2).
double SilkLevinson(const double* r, int32_t order, float* a);

// a[j] *= chirp^(j + 1).
void SilkBandwidthExpand(float* a, int32_t order, float chirp);

// NLSFs of a stable filter as Q15 values (0..32768 = 0..pi), increasing.
// Returns false when the roots could not all be found (a nearly unstable
// filter); nlsf is then unchanged.
bool SilkLpcToNlsf(const float* a, int32_t order, float* nlsfQ15);

// Weights of the NLSF distance: the inverse distances to both neighbours
// (0 and 32768 at the ends), in units of 1 / (Q15 / 32768).
void SilkNlsfWeights(const float* nlsfQ15, int32_t order, float* weights);

// Residual of x[start..end) with coefficients a (int16 Q12 or float):
// out[i] = x[i] - sum_j a[j] x[i - 1 - j]; x must hold `order` samples
// before start.
void SilkLpcResidual(const float* x, const float* a, int32_t order, int32_t start, int32_t end,
                     float* out);
void SilkLpcResidualQ12(const float* x, const int16_t* aQ12, int32_t order, int32_t start,
                        int32_t end, float* out);
