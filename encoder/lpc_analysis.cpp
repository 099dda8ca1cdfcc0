#include "encoder/lpc_analysis.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Value of a symmetric polynomial p[0..2m] (coefficients of z^-k) on the
// unit circle at the frequency whose cosine is x, without the linear-phase
// factor: p[m] + 2 sum_{k<m} p[k] cos((m - k) w), with the cosines of the
// multiples of w from the Chebyshev recursion.
double SymmetricValue(const double* p, int32_t m, double x) {
  double v = p[m];
  double tPrev = 1.0, t = x;
  for (int32_t n = 1; n <= m; ++n) {
    v += 2.0 * p[m - n] * t;
    const double next = 2.0 * x * t - tPrev;
    tPrev = t;
    t = next;
  }
  return v;
}

// Refines a root of a symmetric polynomial between the frequencies lo and hi
// (the value changes sign there) by bisection.
double Bisect(const double* p, int32_t m, double lo, double hi) {
  double vLo = SymmetricValue(p, m, std::cos(lo));
  for (int it = 0; it < 20; ++it) {
    const double mid = 0.5 * (lo + hi);
    const double vMid = SymmetricValue(p, m, std::cos(mid));
    if ((vLo <= 0.0) == (vMid <= 0.0)) {
      lo = mid;
      vLo = vMid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// Roots in (0, pi) of two symmetric polynomials of degree 2m, found on a
// common grid and refined by bisection. Returns false unless each has m.
bool SymmetricRoots(const double* p, const double* q, int32_t m, double* rootsP, double* rootsQ) {
  constexpr int32_t kGrid = 384;
  int32_t foundP = 0, foundQ = 0;
  double wPrev = 0.0;
  double pPrev = SymmetricValue(p, m, 1.0), qPrev = SymmetricValue(q, m, 1.0);
  for (int32_t g = 1; g <= kGrid; ++g) {
    const double w = kPi * g / kGrid;
    const double x = std::cos(w);
    const double pv = SymmetricValue(p, m, x), qv = SymmetricValue(q, m, x);
    if ((pPrev <= 0.0) != (pv <= 0.0)) {
      if (foundP == m) return false;
      rootsP[foundP++] = Bisect(p, m, wPrev, w);
    }
    if ((qPrev <= 0.0) != (qv <= 0.0)) {
      if (foundQ == m) return false;
      rootsQ[foundQ++] = Bisect(q, m, wPrev, w);
    }
    wPrev = w;
    pPrev = pv;
    qPrev = qv;
  }
  return foundP == m && foundQ == m;
}

}  // namespace

void SilkAutocorrelation(const float* x, const float* window, int32_t n, int32_t order,
                         int32_t sampleRateHz, float noiseFloor, double* r) {
  float xw[1024];
  for (int32_t i = 0; i < n; ++i) xw[i] = x[i] * window[i];
  for (int32_t k = 0; k <= order; ++k) {
    double s = 0.0;
    for (int32_t i = k; i < n; ++i) s += static_cast<double>(xw[i]) * xw[i - k];
    r[k] = s;
  }
  r[0] += noiseFloor * r[0] + 1e-3;
  // Lag window: a Gaussian of about 60 Hz smooths sharp spectral peaks.
  const double f = 2.0 * kPi * 60.0 / sampleRateHz;
  for (int32_t k = 1; k <= order; ++k) r[k] *= std::exp(-0.5 * f * f * k * k);
}

double SilkLevinson(const double* r, int32_t order, float* a) {
  double A[17] = {};
  double tmp[17];
  double err = r[0];
  for (int32_t i = 0; i < order; ++i) {
    if (err <= 0.0) break;
    double acc = r[i + 1];
    for (int32_t j = 0; j < i; ++j) acc -= A[j] * r[i - j];
    const double k = acc / err;
    for (int32_t j = 0; j < i; ++j) tmp[j] = A[j] - k * A[i - 1 - j];
    for (int32_t j = 0; j < i; ++j) A[j] = tmp[j];
    A[i] = k;
    err *= 1.0 - k * k;
  }
  for (int32_t j = 0; j < order; ++j) a[j] = static_cast<float>(A[j]);
  return err;
}

void SilkBandwidthExpand(float* a, int32_t order, float chirp) {
  float c = chirp;
  for (int32_t j = 0; j < order; ++j) {
    a[j] *= c;
    c *= chirp;
  }
}

bool SilkLpcToNlsf(const float* a, int32_t order, float* nlsfQ15) {
  // A(z) = 1 - sum a[j] z^-(j+1). The sum and difference polynomials
  // A(z) +- z^-(L+1) A(1/z), with their trivial roots at z = -1 and z = 1
  // divided out, hold the even and the odd NLSFs as roots on the unit circle.
  const int32_t L = order;
  double A[18] = {};
  A[0] = 1.0;
  for (int32_t j = 0; j < L; ++j) A[j + 1] = -a[j];
  double p[18] = {}, q[18] = {};
  double pPrev = 0.0, qPrev = 0.0;
  for (int32_t k = 0; k <= L; ++k) {
    const double sum = A[k] + A[L + 1 - k];
    const double diff = A[k] - A[L + 1 - k];
    p[k] = sum - pPrev;  // divided by (1 + z^-1)
    q[k] = diff + qPrev;  // divided by (1 - z^-1)
    pPrev = p[k];
    qPrev = q[k];
  }
  const int32_t m = L / 2;
  double rootsP[8], rootsQ[8];
  if (!SymmetricRoots(p, q, m, rootsP, rootsQ)) return false;
  for (int32_t i = 0; i < m; ++i) {
    // The roots interlace: even NLSFs from the sum, odd from the difference.
    if (rootsP[i] >= rootsQ[i] || (i + 1 < m && rootsQ[i] >= rootsP[i + 1])) return false;
    nlsfQ15[2 * i] = static_cast<float>(rootsP[i] / kPi * 32768.0);
    nlsfQ15[2 * i + 1] = static_cast<float>(rootsQ[i] / kPi * 32768.0);
  }
  return true;
}

void SilkNlsfWeights(const float* nlsfQ15, int32_t order, float* weights) {
  for (int32_t i = 0; i < order; ++i) {
    const float below = (i == 0 ? nlsfQ15[0] : nlsfQ15[i] - nlsfQ15[i - 1]) / 32768.0f;
    const float above = (i == order - 1 ? 32768.0f - nlsfQ15[i] : nlsfQ15[i + 1] - nlsfQ15[i]) / 32768.0f;
    weights[i] = 1.0f / std::fmax(below, 1e-3f) + 1.0f / std::fmax(above, 1e-3f);
  }
}

void SilkLpcResidual(const float* x, const float* a, int32_t order, int32_t start, int32_t end,
                     float* out) {
  for (int32_t i = start; i < end; ++i) {
    float pred = 0.0f;
    for (int32_t j = 0; j < order; ++j) pred += a[j] * x[i - 1 - j];
    out[i] = x[i] - pred;
  }
}

void SilkLpcResidualQ12(const float* x, const int16_t* aQ12, int32_t order, int32_t start,
                        int32_t end, float* out) {
  float a[16];
  for (int32_t j = 0; j < order; ++j) a[j] = aQ12[j] / 4096.0f;
  SilkLpcResidual(x, a, order, start, end, out);
}
