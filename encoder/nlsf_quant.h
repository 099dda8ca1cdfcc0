// NLSF quantisation: the multi-stage codebook search with several survivors
// per stage. Every candidate is scored by the weighted distance between the
// target and the vector the decoder would rebuild from the indices so far
// (the sum of the chosen stage vectors after the decoder's own
// stabilisation), plus the rate of the indices in bits times lambda.
#pragma once

#include <cstdint>

#include "silk/nlsf.h"

enum : int32_t { kNlsfMaxSurvivors = 16 };

struct NlsfQuantResult {
  int32_t indices[kSilkNlsfMaxStages];
  int32_t nlsfQ15[16];  // the decoder's vector (SilkNlsfDecode of the indices)
  float distance;       // weighted distance of that vector to the target
  float bits;           // rate of the indices
};

// target: Q15 NLSFs (float); weights from SilkNlsfWeights; survivors 1..16.
void SilkNlsfQuantize(const SilkNlsfCodebook* codebook, int32_t order, const float* targetQ15,
                      const float* weights, int32_t survivors, float lambda,
                      NlsfQuantResult* result);

// Weighted distance sum_i w_i ((a_i - b_i) / 32768)^2.
float SilkNlsfDistance(const int32_t* aQ15, const float* bQ15, const float* weights, int32_t order);
