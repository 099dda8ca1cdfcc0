#include "encoder/pitch_analysis.h"

#include <cmath>

#include "encoder/frame_writer.h"
#include "encoder/symbol_cost.h"
#include "silk/side_info_tables.h"

namespace {

constexpr int32_t kCoarseRateKhz = 4;
constexpr int32_t kCoarseFrame = 20 * kCoarseRateKhz;   // 80 samples
constexpr int32_t kCoarseMinLag = 2 * kCoarseRateKhz;   // 2 ms
constexpr int32_t kCoarseMaxLag = 18 * kCoarseRateKhz;  // 18 ms
constexpr int32_t kMaxCandidates = 8;

// Dot product in single precision with four partial sums (the subframes are
// multiples of four samples long), returned as double.
double Dot(const float* a, const float* b, int32_t n) {
  float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (; i < n; ++i) s0 += a[i] * b[i];
  return static_cast<double>(s0) + s1 + s2 + s3;
}

}  // namespace

void SilkPitchAnalysis(const float* x, const PitchSearchParams& pp, PitchResult* out) {
  const int32_t khz = pp.rateKhz;
  const int32_t N = pp.frameLength;
  const int32_t sub = N / 4;
  const int32_t slot = SilkRateSlot(khz);
  const bool narrow = khz == 8;
  const int32_t minLag = 2 * khz;
  const int32_t maxIndex = kPitchLagSymbols[slot] - 1;
  // Lags the decoder can re-whiten within one frame of history.
  const int32_t lagLimit = N - pp.lpcOrder - 2;

  out->voiced = 0;
  out->lagIndex = 0;
  out->contourIndex = 0;
  for (int k = 0; k < 4; ++k) out->lags[k] = 0;
  out->correlation = 0.0f;

  // Coarse: the frame and 18 ms of history, averaged down to 4 kHz.
  const int32_t D = khz / kCoarseRateKhz;  // 2, 3, 4 or 6
  float coarse[kCoarseFrame + kCoarseMaxLag + 2];
  const int32_t coarseLen = kCoarseFrame + kCoarseMaxLag + 2;
  const float* base = x - (kCoarseMaxLag + 2) * D;
  for (int32_t i = 0; i < coarseLen; ++i) {
    float s = 0.0f;
    for (int32_t j = 0; j < D; ++j) s += base[i * D + j];
    coarse[i] = s;
  }
  const float* cf = coarse + kCoarseMaxLag + 2;
  const double energy = Dot(cf, cf, kCoarseFrame);
  if (energy <= 1e-3) return;

  int32_t cand[kMaxCandidates];
  float candScore[kMaxCandidates];
  int32_t nCand = 0;
  const int32_t want = pp.coarseCandidates < 1 ? 1 : (pp.coarseCandidates > kMaxCandidates ? kMaxCandidates : pp.coarseCandidates);
  for (int32_t lag = kCoarseMinLag; lag <= kCoarseMaxLag; ++lag) {
    const float* lagged = cf - lag;
    const double c = Dot(cf, lagged, kCoarseFrame);
    if (c <= 0.0) continue;
    const double e = Dot(lagged, lagged, kCoarseFrame);
    float score = static_cast<float>(c / std::sqrt(energy * e + 1e-9));
    // A slight preference for short lags keeps multiples of the period out,
    // and one for the previous lag keeps tracks steady.
    score *= 1.0f - 0.08f * std::log2(static_cast<float>(lag) / kCoarseMinLag) / 3.17f;
    if (pp.previousLag > 0 && std::abs(lag * D - pp.previousLag) <= 2 * D) score *= 1.05f;
    // Insert into the sorted candidate list.
    int32_t pos = nCand < want ? nCand : want;
    while (pos > 0 && candScore[pos - 1] < score) --pos;
    if (pos >= want) continue;
    for (int32_t i = (nCand < want ? nCand : want - 1); i > pos; --i) {
      cand[i] = cand[i - 1];
      candScore[i] = candScore[i - 1];
    }
    cand[pos] = lag;
    candScore[pos] = score;
    if (nCand < want) ++nCand;
  }
  if (nCand == 0) return;

  // Refinement at the internal rate: per subframe correlations over the lag
  // span around each candidate, then every lag index and contour there.
  const int32_t contours = narrow ? 11 : 34;
  const int16_t* offsets = narrow ? &SilkPitchContourOffsets8k[0][0] : &SilkPitchContourOffsets[0][0];
  const int32_t offStride = contours;
  double subEnergy[4];
  for (int32_t k = 0; k < 4; ++k) subEnergy[k] = Dot(x + k * sub, x + k * sub, sub);
  double d1 = 0.0;  // the frame's energy, the same for every lag and contour
  for (int32_t k = 0; k < 4; ++k) d1 += subEnergy[k];
  bool contourCodable[34];
  for (int32_t c = 0; c < contours; ++c) {
    contourCodable[c] = HasWidth(narrow ? SilkPitchContourCdf8k : SilkPitchContourCdf, c);
  }

  float bestScore = -1.0f;
  constexpr int32_t kSpan = 2 * 6 + 1 + 2 * 9 + 2;  // lags around a candidate, offsets included
  double num[4][kSpan], den[4][kSpan];
  for (int32_t ci = 0; ci < nCand; ++ci) {
    const int32_t centre = cand[ci] * D;
    // Correlations of each subframe with every lag the contours can reach.
    const int32_t lo = centre - D - 10;
    const int32_t span = 2 * D + 21;
    for (int32_t k = 0; k < 4; ++k) {
      const float* s = x + k * sub;
      double lagEnergy = -1.0;  // of s - lag, kept up to date from lag to lag + 1
      for (int32_t j = 0; j < span; ++j) {
        const int32_t lag = lo + j;
        if (lag < 3 || lag > lagLimit) {
          num[k][j] = 0.0;
          den[k][j] = 0.0;
          lagEnergy = -1.0;
          continue;
        }
        const float* l = s - lag;
        if (lagEnergy < 0.0) {
          lagEnergy = Dot(l, l, sub);
        } else {
          lagEnergy += static_cast<double>(l[0]) * l[0] - static_cast<double>(l[sub]) * l[sub];
          if (lagEnergy < 0.0) lagEnergy = 0.0;
        }
        num[k][j] = Dot(s, l, sub);
        den[k][j] = lagEnergy;
      }
    }
    for (int32_t lag = centre - D; lag <= centre + D; ++lag) {
      const int32_t index = lag - minLag;
      if (index < 0 || index > maxIndex) continue;
      if (!HasWidth(SilkPitchLagCdfs[slot], index)) continue;
      for (int32_t c = 0; c < contours; ++c) {
        if (!contourCodable[c]) continue;
        double n = 0.0, d2 = 0.0;
        bool ok = true;
        int32_t lags[4];
        for (int32_t k = 0; k < 4 && ok; ++k) {
          lags[k] = lag + offsets[k * offStride + c];
          if (lags[k] < 3 || lags[k] > lagLimit) ok = false;
        }
        if (!ok) continue;
        for (int32_t k = 0; k < 4; ++k) {
          const int32_t j = lags[k] - lo;
          n += num[k][j];
          d2 += den[k][j];
        }
        if (n <= 0.0) continue;
        const float score = static_cast<float>(n / std::sqrt(d1 * d2 + 1e-9));
        if (score > bestScore) {
          bestScore = score;
          out->lagIndex = index;
          out->contourIndex = c;
          for (int32_t k = 0; k < 4; ++k) out->lags[k] = lags[k];
        }
      }
    }
  }
  if (bestScore < 0.0f) return;
  out->correlation = bestScore;
  out->voiced = bestScore >= pp.voicingThreshold ? 1 : 0;
}
