/*
 * Each of four equal subframes of the residual gets its energy, the correlations of its five
 * lagged copies with it and with each other, and least-squares taps from the regularised normal
 * equations. The codebook search then reuses only these statistics, never the samples. For each
 * codable periodicity it picks, per subframe, the row with the lowest energy-normalised error plus
 * lambda times bits. The cheapest periodicity's rows, residual energies and prediction gain are
 * written to out, and subframe 0's rows are scaled by the LTP scale first.
 */
#include "encoder/ltp_analysis.h"

#include <cmath>

#include "encoder/symbol_cost.h"
#include "silk/side_info_tables.h"

namespace {

// Solves (R + reg I) b = c by Gaussian elimination with partial pivoting.
void Solve5(const float R[5][5], const float* c, float* b) {
  double m[5][6];
  double trace = 0.0;
  for (int i = 0; i < 5; ++i) trace += R[i][i];
  // Ridge term of 0.1% of the mean diagonal plus a small constant, so silent or nearly dependent
  // lagged vectors still give a solvable system; a trace of 5000 gives reg of about 1.
  const double reg = 1e-3 * trace / 5.0 + 1e-6;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) m[i][j] = R[i][j] + (i == j ? reg : 0.0);
    m[i][5] = c[i];
  }
  for (int col = 0; col < 5; ++col) {
    int piv = col;
    for (int i = col + 1; i < 5; ++i) {
      if (std::fabs(m[i][col]) > std::fabs(m[piv][col])) piv = i;
    }
    if (piv != col) {
      for (int j = 0; j < 6; ++j) {
        const double t = m[col][j];
        m[col][j] = m[piv][j];
        m[piv][j] = t;
      }
    }
    // A vanishing pivot even after regularisation yields all-zero taps, meaning no prediction.
    if (std::fabs(m[col][col]) < 1e-12) {
      for (int i = 0; i < 5; ++i) b[i] = 0.0f;
      return;
    }
    for (int i = col + 1; i < 5; ++i) {
      const double f = m[i][col] / m[col][col];
      for (int j = col; j < 6; ++j) m[i][j] -= f * m[col][j];
    }
  }
  double x[5];
  // Back substitution on the upper-triangular matrix left by the elimination.
  for (int i = 4; i >= 0; --i) {
    double s = m[i][5];
    for (int j = i + 1; j < 5; ++j) s -= m[i][j] * x[j];
    x[i] = s / m[i][i];
  }
  for (int i = 0; i < 5; ++i) b[i] = static_cast<float>(x[i]);
}

}  // namespace

float SilkLtpError(const LtpSubframeStats& s, const float* b) {
  double e = s.energy;
  for (int i = 0; i < 5; ++i) {
    // Expands the squared residual as energy - 2 b.c + b'Rb; rounding can make it negative, which
    // the caller clamps to zero.
    e -= 2.0 * b[i] * s.c[i];
    for (int j = 0; j < 5; ++j) e += static_cast<double>(b[i]) * s.R[i][j] * b[j];
  }
  return static_cast<float>(e);
}

void SilkLtpAnalysis(const float* r, int32_t frameLength, const int32_t* lags, float lambda,
                     int32_t scaleIndex, LtpResult* out) {
  const int32_t sub = frameLength / 4;
  double totalEnergy = 0.0;
  for (int32_t k = 0; k < 4; ++k) {
    LtpSubframeStats& s = out->stats[k];
    const float* t = r + k * sub;
    // Tap i looks lag - 2 + i samples back: tap 2 at exactly the lag.
    const float* u[5];
    for (int i = 0; i < 5; ++i) u[i] = t - lags[k] + 2 - i;
    double e = 0.0;
    for (int32_t n = 0; n < sub; ++n) e += static_cast<double>(t[n]) * t[n];
    s.energy = static_cast<float>(e);
    totalEnergy += e;
    for (int i = 0; i < 5; ++i) {
      double c = 0.0;
      for (int32_t n = 0; n < sub; ++n) c += static_cast<double>(u[i][n]) * t[n];
      s.c[i] = static_cast<float>(c);
      // R is symmetric, so only the upper triangle is summed and then mirrored.
      for (int j = i; j < 5; ++j) {
        double v = 0.0;
        for (int32_t n = 0; n < sub; ++n) v += static_cast<double>(u[i][n]) * u[j][n];
        s.R[i][j] = s.R[j][i] = static_cast<float>(v);
      }
    }
    Solve5(s.R, s.c, s.optimal);
  }

  // Codebook search. In subframe 0 the decoder scales the history by the
  // LTP scale, so a row acts there as row * scale.
  const float scale0 = SilkLtpScales[scaleIndex] / 16384.0f;
  float bestTotal = 1e30f;
  for (int32_t p = 0; p < 3; ++p) {
    const float pBits = SymbolBits(SilkPeriodicityCdf, p);
    if (pBits >= kSymbolImpossible) continue;
    float total = lambda * pBits;
    int32_t rows[4];
    float errs[4];
    const int16_t* book = SilkLtpCodebooks[p];
    for (int32_t k = 0; k < 4; ++k) {
      const LtpSubframeStats& s = out->stats[k];
      // Normalising by the subframe energy keeps loud subframes from outweighing the rate term;
      // the floor grows with the subframe length.
      const float norm = 1.0f / (s.energy + 1e-3f * sub + 1.0f);
      float best = 1e30f;
      rows[k] = 0;
      // If no row is codable, best stays at 1e30 and this periodicity cannot win.
      errs[k] = s.energy;
      for (int32_t row = 0; row < SilkLtpCodebookRows[p]; ++row) {
        const float bits = SymbolBits(SilkLtpIndexCdfs[p], row);
        if (bits >= kSymbolImpossible) continue;
        float b[5];
        for (int i = 0; i < 5; ++i) b[i] = book[5 * row + i] / 16384.0f * (k == 0 ? scale0 : 1.0f);
        const float err = SilkLtpError(s, b);
        const float cost = err * norm + lambda * bits;
        if (cost < best) {
          best = cost;
          rows[k] = row;
          errs[k] = err;
        }
      }
      total += best;
    }
    // Strict comparison: on a tie the lower periodicity is kept.
    if (total < bestTotal) {
      bestTotal = total;
      out->periodicity = p;
      double left = 0.0;
      for (int32_t k = 0; k < 4; ++k) {
        out->rows[k] = rows[k];
        out->residualEnergy[k] = errs[k] > 0.0f ? errs[k] : 0.0f;
        left += out->residualEnergy[k];
      }
      // The +1 terms avoid a log of zero; totalEnergy 999 with left 99 gives 10 dB.
      out->predictionGainDb =
          static_cast<float>(10.0 * std::log10((totalEnergy + 1.0) / (left + 1.0)));
    }
  }
  out->scaleIndex = scaleIndex;
}
