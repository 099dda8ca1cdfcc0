// The encoder's analysis stages against the decoder's own definitions:
// prediction coefficients to NLSFs and back, the codebook search result as
// the decoder decodes it, and the rate-level estimate against real coding.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "encoder/frame_writer.h"
#include "encoder/lpc_analysis.h"
#include "encoder/nlsf_quant.h"
#include "encoder/pulse_encoder.h"
#include "silk/lpc.h"
#include "silk/nlsf.h"

namespace {

// A stable filter from a resonant autocorrelation, for both orders.
void ResonantFilter(int32_t order, double pole, double freq, float* a) {
  // Holds lags 0 to order, so 17 entries cover order 16.
  double r[17];
  // Autocorrelation of a damped cosine, pole^k times cos(freq k), with 0.01 added at lag 0 only as
  // a small white floor under the resonance.
  for (int32_t k = 0; k <= order; ++k) r[k] = std::pow(pole, k) * std::cos(freq * k) + (k == 0 ? 0.01 : 0.0);
  SilkLevinson(r, order, a);
}

TEST(LpcAnalysis, NlsfsConvertBackToTheSameFilter) {
  for (int32_t order : {10, 16}) {
    for (double freq : {0.2, 0.9, 2.0}) {
      float a[16], nlsf[16];
      ResonantFilter(order, 0.9, freq, a);
      ASSERT_TRUE(SilkLpcToNlsf(a, order, nlsf));
      int32_t q[16];
      for (int32_t i = 0; i < order; ++i) {
        if (i > 0) {
          // Each NLSF must be strictly above the one before it.
          EXPECT_GT(nlsf[i], nlsf[i - 1]);
        }
        // Rounded because SilkNlsfToLpc takes integer NLSFs.
        q[i] = static_cast<int32_t>(std::lround(nlsf[i]));
      }
      int16_t back[16];
      SilkNlsfToLpc(back, q, order);
      // The decoder's int16 coefficients are read with 4096 as one, then compared to the float
      // filter within 0.01.
      for (int32_t i = 0; i < order; ++i) EXPECT_NEAR(back[i] / 4096.0, a[i], 0.01) << order << " " << i;
    }
  }
}

TEST(NlsfQuantizer, ResultIsWhatTheDecoderDecodesAndMoreSurvivorsDoNoWorse) {
  const SilkNlsfCodebook* books[4] = {&SilkNlsfCodebookVoiced10, &SilkNlsfCodebookUnvoiced10,
                                      &SilkNlsfCodebookVoiced16, &SilkNlsfCodebookUnvoiced16};
  for (int32_t b = 0; b < 4; ++b) {
    // The first two codebooks serve order 10, the last two order 16.
    const int32_t order = b < 2 ? 10 : 16;
    for (double freq : {0.3, 1.1, 2.5}) {
      float a[16], nlsf[16], w[16];
      ResonantFilter(order, 0.85, freq, a);
      ASSERT_TRUE(SilkLpcToNlsf(a, order, nlsf));
      SilkNlsfWeights(nlsf, order, w);
      NlsfQuantResult one, many;
      // The same input is searched with 1 survivor, then with 16.
      SilkNlsfQuantize(books[b], order, nlsf, w, 1, 0.0f, &one);
      SilkNlsfQuantize(books[b], order, nlsf, w, 16, 0.0f, &many);
      int32_t decoded[16];
      // Decoding the chosen indices must give exactly the NLSFs the quantizer reported.
      SilkNlsfDecode(books[b], many.indices, order, decoded);
      for (int32_t i = 0; i < order; ++i) EXPECT_EQ(decoded[i], many.nlsfQ15[i]);
      // The 1.0001 factor leaves room for float rounding only.
      EXPECT_LE(many.distance, one.distance * 1.0001f);
      EXPECT_FLOAT_EQ(many.distance, SilkNlsfDistance(decoded, nlsf, w, order));
    }
  }
}

// The estimate picks a level whose real coding is within a couple of bits
// of the best level's real coding.
TEST(PulseLevelCosts, ChoiceCodesNearlyAsShortAsTheBestLevel) {
  std::mt19937 rng(5);
  for (int rep = 0; rep < 40; ++rep) {
    const int32_t n = 320;
    std::vector<int32_t> pulses(n, 0);
    // Density runs 1 to 8; a sample is nonzero with chance about density/16, e.g. 3/16 at density
    // 3, and takes a value from -density to density.
    const int32_t density = 1 + rep % 8;
    for (int32_t& v : pulses) {
      if (static_cast<int32_t>(rng() % 16) < density) v = static_cast<int32_t>(rng() % (2 * density + 1)) - density;
    }
    // Every four reps cover all four signal and offset type pairs.
    const int32_t signalType = rep % 2, offsetType = (rep / 2) % 2;
    float est[9];
    PulseLevelCosts(signalType, offsetType, pulses.data(), n, est);
    int32_t chosen = 0, realBest = 1 << 30, realChosen = 0;
    for (int32_t l = 1; l < 9; ++l) {
      // Strict less-than keeps the lowest level on ties.
      if (est[l] < est[chosen]) chosen = l;
    }
    for (int32_t l = 0; l < 9; ++l) {
      RangeEncoder enc;
      RangeEncoderInit(&enc);
      // Each level is coded in a fresh encoder so the bit counts compare directly.
      ASSERT_EQ(EncodePulses(&enc, signalType, offsetType, l, pulses.data(), n), 0);
      const int32_t bits = RangeEncoderBitsUsed(&enc);
      realBest = std::min(realBest, bits);
      if (l == chosen) realChosen = bits;
    }
    EXPECT_LE(realChosen, realBest + 2) << "case " << rep;
  }
}

}  // namespace
