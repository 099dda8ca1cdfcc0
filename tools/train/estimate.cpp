/*
 * Turns the corpus statistics into new table values: gain and pitch-lag CDFs from smoothed counts,
 * shell split CDFs with a binomial prior, pulse-count rows and LTP codebooks by alternating
 * assignment and re-estimation, and the multi-stage NLSF codebooks by splitting k-means followed
 * by refinement with the encoder's own quantiser. Every estimator reads and writes the TableSet by
 * table name and keeps the fixed CDF ends and fixed value runs listed in
 * tools/train/fixed_values.h as they are. Widths is the shared step that turns non-negative
 * weights into integer symbol widths of an exact total, and Appendf collects the per-pass figures
 * in an optional log.
 */
#include "tools/train/estimate.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "encoder/encode_frame.h"
#include "encoder/frame_writer.h"
#include "encoder/nlsf_quant.h"
#include "encoder/symbol_cost.h"
#include "silk/nlsf.h"
#include "silk/pulse_tables.h"
#include "silk/side_info_tables.h"
#include "tools/train/fixed_values.h"

namespace tavimo_train {

using tavimo_tables::FixedCdfEnds;
using tavimo_tables::TableSet;

namespace {

// The encoder's default-complexity NLSF search and its rate weights
// (encoder/encode_frame.h): the trainer assigns vectors to codewords with
// the same search the encoder will run.
constexpr int kNlsfSurvivors = kSilkEncoderEffort[SilkEncoderSettings{}.complexity].nlsfSurvivors;
// Both rate weights are the encoder's, so a codeword's cost here (error plus lambda times its
// bits) ranks the choices the way the encoder ranks them.
constexpr float kNlsfLambda = kSilkNlsfLambda;
constexpr float kLtpLambda = kSilkLtpLambda;

void Appendf(std::string* log, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte buffer, so longer text is cut short; with a null log the text is
// formatted and dropped.
void Appendf(std::string* log, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (log) *log += buf;
}

// Looks up the fixed head and tail of a cumulative table by name; null means the table has none
// and the whole range 0..65535 is free.
const FixedCdfEnds* EndsOf(const std::string& table) {
  for (const FixedCdfEnds& e : tavimo_tables::FixedCdfs()) {
    if (table == e.table) return &e;
  }
  return nullptr;
}

// A cumulative table of `entries` entries: fixed ends where `ends` gives
// them, the free symbols in between from the weights (one per symbol).
std::vector<int> CdfFromWeights(int entries, const FixedCdfEnds* ends, const std::vector<double>& w) {
  // lo is the first free symbol and hi one past the last: with head {0,100} and tail {65000,65535}
  // for 65 entries, symbols 1..62 share the 64900 between 100 and 65000, and the cdf is 0, 100,
  // the 62 running sums, then 65535. Without ends the cdf starts at 0 and all entries-1 symbols
  // share 65535.
  std::vector<int> cdf;
  int lo = 0, hi = entries - 1, from = 0, to = 65535;
  if (ends != nullptr) {
    cdf = ends->head;
    lo = static_cast<int>(ends->head.size()) - 1;
    hi = entries - static_cast<int>(ends->tail.size());
    from = ends->head.back();
    to = ends->tail.front();
  } else {
    cdf = {0};
  }
  // Only the free symbols' weights are used, so w must have at least hi entries; a zero weight
  // yields a zero width.
  const std::vector<double> free(w.begin() + lo, w.begin() + hi);
  const std::vector<int> widths = Widths(free, to - from);
  for (int x : widths) cdf.push_back(cdf.back() + x);
  // tail.front() already equals the last running sum, so only the tail entries after it are
  // appended.
  if (ends != nullptr) cdf.insert(cdf.end(), ends->tail.begin() + 1, ends->tail.end());
  // Throws when the fixed ends do not fit `entries` or the widths failed to reach 65535.
  if (static_cast<int>(cdf.size()) != entries || cdf.back() != 65535) throw std::logic_error("cdf size");
  return cdf;
}

// Widths of a cumulative table's symbols.
std::vector<int> WidthsOf(const uint16_t* cdf, int symbols) {
  std::vector<int> w(symbols);
  for (int i = 0; i < symbols; ++i) w[i] = cdf[i + 1] - cdf[i];
  return w;
}

// The order in which symbol slots are handed to codewords, most used
// codeword first: slots of fixed width by that width (head before tail), the
// free slots outward from the search start, so that the decoder's linear
// search from there finds the likely symbols first.
std::vector<int> SlotOrder(int symbols, int start, const FixedCdfEnds* ends, const std::vector<bool>& pinned) {
  std::vector<int> head, tail, free;
  // The first lo symbols sit in the fixed head and the symbols from hi on in the fixed tail; with
  // no ends every symbol is free and the head and tail lists stay empty.
  const int lo = ends ? static_cast<int>(ends->head.size()) - 1 : 0;
  const int hi = ends ? symbols + 1 - static_cast<int>(ends->tail.size()) : symbols;
  for (int d = 0; d < 2 * symbols; ++d) {
    // d = 0, 1, 2, 3, 4 visits start, start+1, start-1, start+2, start-2, so with 8 symbols and
    // start 3 the free order is 3,4,2,5,1,6,0,7; 2*symbols steps reach both ends from any start.
    const int i = start + ((d & 1) ? (d + 1) / 2 : -(d / 2));
    if (i >= lo && i < hi && i >= 0 && i < symbols && !pinned[i]) free.push_back(i);
  }
  // Only called for head or tail symbols, so ends is non-null here; a wider fixed slot is a
  // likelier symbol and is therefore handed out earlier.
  auto fixedWidth = [&](int i) {
    if (i < lo) return ends->head[i + 1] - ends->head[i];
    const int j = i - hi;
    return ends->tail[j + 1] - ends->tail[j];
  };
  for (int i = 0; i < lo; ++i)
    if (!pinned[i]) head.push_back(i);
  for (int i = hi; i < symbols; ++i)
    if (!pinned[i]) tail.push_back(i);
  auto byWidth = [&](int a, int b) { return fixedWidth(a) != fixedWidth(b) ? fixedWidth(a) > fixedWidth(b) : a < b; };
  std::stable_sort(head.begin(), head.end(), byWidth);
  std::stable_sort(tail.begin(), tail.end(), byWidth);
  std::vector<int> order = head;
  order.insert(order.end(), free.begin(), free.end());
  order.insert(order.end(), tail.begin(), tail.end());
  return order;
}

// perm[newIndex] = oldIndex: pinned indices stay, the others go to slots
// in `slots` order by descending usage.
std::vector<int> UsagePermutation(const std::vector<double>& usage, const std::vector<int>& slots,
                                  const std::vector<bool>& pinned) {
  // slots must list exactly the unpinned indices, one per movable entry; the k-th slot receives
  // the k-th most used old index, with ties kept in index order. Usage {5,9,1} with slots {2,0,1}
  // gives perm {0,2,1}, so new slot 2 holds old index 1.
  const int n = static_cast<int>(usage.size());
  std::vector<int> movable;
  for (int i = 0; i < n; ++i)
    if (!pinned[i]) movable.push_back(i);
  std::stable_sort(movable.begin(), movable.end(),
                   [&](int a, int b) { return usage[a] > usage[b]; });
  std::vector<int> perm(n);
  for (int i = 0; i < n; ++i) perm[i] = i;
  for (size_t k = 0; k < movable.size(); ++k) perm[slots[k]] = movable[k];
  return perm;
}

// True only when the whole span [offset, offset+length) lies inside a single fixed run of that
// table.
bool IsFixedRun(const std::string& table, int offset, int length) {
  for (const tavimo_tables::FixedRun& r : tavimo_tables::FixedRuns()) {
    if (table == r.table && r.offset <= offset && offset + length <= r.offset + static_cast<int>(r.values.size()))
      return true;
  }
  return false;
}

}  // namespace

// Each positive weight gets one unit plus the floor of its share of what remains, and the units
// still missing go one each to the largest fractional parts; zero or negative weights get width 0.
// Weights {1,1,1} with total 10: remaining 7, shares 2.33, widths 3,3,3, and the last unit goes to
// index 0 since equal fractions keep index order, giving 4,3,3.
std::vector<int> Widths(const std::vector<double>& weights, int total) {
  std::vector<int> live;
  for (size_t i = 0; i < weights.size(); ++i)
    if (weights[i] > 0) live.push_back(static_cast<int>(i));
  // Every live symbol needs at least one unit, so more live symbols than the total cannot be
  // coded.
  if (static_cast<int>(live.size()) > total) throw std::runtime_error("more symbols than mass");
  std::vector<int> widths(weights.size(), 0);
  const int remaining = total - static_cast<int>(live.size());
  double sum = 0;
  for (int i : live) sum += weights[i];
  std::vector<double> frac(weights.size(), 0.0);
  int used = 0;
  for (int i : live) {
    const double exact = remaining * weights[i] / sum;
    widths[i] = 1 + static_cast<int>(std::floor(exact));
    frac[i] = exact - std::floor(exact);
    used += widths[i];
  }
  std::vector<int> order = live;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return frac[a] > frac[b]; });
  for (int k = 0; used < total; ++k, ++used) widths[order[k % order.size()]] += 1;
  return widths;
}

// ---------------------------------------------------------------------------

void EstimateGainAndLag(const CorpusStats& s, TableSet* t) {
  const char* gains[2] = {"gain_cdf_voiced", "gain_cdf_unvoiced"};
  for (int type = 0; type < 2; ++type) {
    std::vector<double> w(64);
    // Adding one to each count keeps every gain symbol codable even when the corpus never produced
    // it; 64 symbols make a 65-entry cumulative table.
    for (int i = 0; i < 64; ++i) w[i] = s.gainCounts[type][i] + 1.0;
    (*t)[gains[type]] = CdfFromWeights(65, EndsOf(gains[type]), w);
  }
  const char* lags[4] = {"pitch_lag_cdf_8k", "pitch_lag_cdf_12k", "pitch_lag_cdf_16k", "pitch_lag_cdf_24k"};
  // Lag symbols per rate in the order of the names above; each cumulative table has one more entry
  // than symbols, and the same +1 smoothing applies as for gains.
  const int symbols[4] = {129, 193, 257, 385};
  for (int r = 0; r < 4; ++r) {
    std::vector<double> w(symbols[r]);
    for (int i = 0; i < symbols[r]; ++i) w[i] = s.lagCounts[r][i] + 1.0;
    (*t)[lags[r]] = CdfFromWeights(symbols[r] + 1, EndsOf(lags[r]), w);
  }
}

void EstimateShell(const CorpusStats& s, TableSet* t) {
  struct Shell {
    const char* name;
    int parents, limit, which;
  };
  const Shell shells[2] = {{"shell_cdf_t2", tavimo_tables::kShellT2Parents, tavimo_tables::kShellT2ChildLimit, 0},
                           {"shell_cdf_t3", tavimo_tables::kShellT3Parents, tavimo_tables::kShellT3ChildLimit, 1}};
  for (const Shell& sh : shells) {
    std::vector<int>& table = (*t)[sh.name];
    // Rows for fewer than 4 parents are not rewritten. The row for p parents holds p+2 values (p+1
    // splits) and starts at (p-1)(p+4)/2, the summed lengths of rows 1..p-1, so p=4 starts at 12.
    for (int p = 4; p <= sh.parents; ++p) {
      // Prior: two pseudo-counts spread binomially over the possible splits.
      std::vector<double> prior(p + 1, 0.0);
      double total = 0;
      for (int k = 0; k <= p; ++k) {
        if (tavimo_tables::ShellSplitImpossible(p, k, sh.limit)) continue;
        // The binomial coefficient C(p,k) via lgamma; impossible splits keep prior 0 and so get
        // width 0. For p=4 with every split possible the prior is 1,4,6,4,1 over 16, giving
        // pseudo-counts 0.125, 0.5, 0.75, 0.5, 0.125.
        prior[k] = std::exp(std::lgamma(p + 1.0) - std::lgamma(k + 1.0) - std::lgamma(p - k + 1.0));
        total += prior[k];
      }
      std::vector<double> w(p + 1, 0.0);
      for (int k = 0; k <= p; ++k) {
        if (prior[k] > 0) w[k] = s.shellCounts[sh.which][p][k] + 2.0 * prior[k] / total;
      }
      // Each row is a cumulative table of its own, from 0 to 65535.
      const std::vector<int> widths = Widths(w, 65535);
      const int off = (p - 1) * (p + 4) / 2;
      table[off] = 0;
      for (int k = 0; k <= p; ++k) table[off + k + 1] = table[off + k] + widths[k];
    }
  }
}

// ---------------------------------------------------------------------------

void EstimatePulseRows(const CorpusStats& s, TableSet* t, std::string* log) {
  std::vector<int>& table = (*t)["pulse_count_cdf"];
  // Row l of pulse_count_cdf starts at R*l and holds the 21-entry cumulative table of the 20 count
  // symbols. A symbol of width w costs 16 - log2(w) bits, that is -log2(w/65536); width 0 costs
  // 1e9, so a level unable to code one of a frame's symbols loses to any level that can.
  const int R = kSilkPulseCountRowLength;
  auto bitsOf = [&](int row, int sym) {
    const int w = table[R * row + sym + 1] - table[R * row + sym];
    return w > 0 ? 16.0 - std::log2(static_cast<double>(w)) : 1e9;
  };
  double levelBits[2][9], signBits[2][2][9][2];
  for (int type = 0; type < 2; ++type) {
    for (int l = 0; l < 9; ++l) {
      levelBits[type][l] = SymbolBits(SilkRateLevelCdf[type], l);
      for (int o = 0; o < 2; ++o) {
        // Level and sign costs come from the format's fixed tables and stay the same over all
        // passes; the sign entry is taken as the probability charged to each negative pulse, its
        // complement to each positive one.
        const double p = SilkSignTable[SilkSignIndex(type, o, l)] / 65536.0;
        signBits[type][o][l][0] = -std::log2(p);
        signBits[type][o][l][1] = -std::log2(1.0 - p);
      }
    }
  }
  std::vector<uint8_t> choice(s.pulses.size());
  // Twelve rounds of assignment and re-estimation: each frame takes the level among 0..8 with the
  // fewest count, sign and level bits under the current rows, then rows 1..8 are rebuilt from the
  // histograms of the frames that chose them. Row 0 is never rewritten, and each logged figure
  // belongs to the rows before that round's rebuild.
  for (int it = 0; it < 12; ++it) {
    double bits[9][20];
    for (int l = 0; l < 9; ++l)
      for (int k = 0; k < 20; ++k) bits[l][k] = bitsOf(l, k);
    std::vector<std::vector<double>> hist(9, std::vector<double>(20, 0.0));
    double total = 0;
    for (size_t n = 0; n < s.pulses.size(); ++n) {
      const PulseFrame& f = s.pulses[n];
      int best = 0;
      double bestBits = 1e30;
      for (int l = 0; l < 9; ++l) {
        double b = levelBits[f.signalType][l] + f.negatives * signBits[f.signalType][f.offsetType][l][0] +
                   f.positives * signBits[f.signalType][f.offsetType][l][1];
        for (int k = 0; k < 20; ++k) {
          if (f.hist[k]) b += f.hist[k] * bits[l][k];
        }
        if (b < bestBits) {
          bestBits = b;
          best = l;
        }
      }
      choice[n] = static_cast<uint8_t>(best);
      total += bestBits;
      for (int k = 0; k < 20; ++k) hist[best][k] += f.hist[k];
    }
    Appendf(log, "pulse rows: pass %2d  count, sign and level bits per frame %.2f\n", it,
            total / std::max<size_t>(1, s.pulses.size()));
    for (int l = 1; l <= 8; ++l) {
      std::vector<double> w(20);
      // The 0.25 pseudo-count keeps every symbol of a rebuilt row codable, the escape included.
      for (int k = 0; k < 20; ++k) w[k] = hist[l][k] + 0.25;
      const std::vector<int> widths = Widths(w, 65535);
      table[R * l] = 0;
      for (int k = 0; k < 20; ++k) table[R * l + k + 1] = table[R * l + k] + widths[k];
    }
  }
  // Keep the rows ordered from quiet to busy blocks.
  std::vector<std::pair<double, std::vector<int>>> rows;
  for (int l = 1; l <= 8; ++l) {
    double mass = 0, sum = 0;
    // Mean pulse count of the row over counts 0..18; the escape symbol is left out of both sums.
    for (int k = 0; k <= 18; ++k) {
      const double p = table[R * l + k + 1] - table[R * l + k];
      mass += p;
      sum += p * k;
    }
    rows.push_back({sum / mass, std::vector<int>(table.begin() + R * l, table.begin() + R * (l + 1))});
  }
  // Rows are compared by mean count only, and the stable sort keeps equal means in level order;
  // each row moves whole, R values at a time.
  const bool sorted = std::is_sorted(rows.begin(), rows.end(),
                                     [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!sorted) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Appendf(log, "pulse rows: reordered by mean count\n");
  }
  for (int l = 1; l <= 8; ++l) std::copy(rows[l - 1].second.begin(), rows[l - 1].second.end(), table.begin() + R * l);
}

// ---------------------------------------------------------------------------
// LTP

namespace {

// Solves A x = y by Gaussian elimination with partial pivoting on a copy, after adding 1e-6 of the
// trace plus 1e-12 to the diagonal so a singular correlation matrix still gives a finite answer; a
// pivot below 1e-300 yields the zero filter instead. A and y are left unchanged.
void Solve5(double A[5][5], double* y, double* x) {
  double m[5][6];
  double trace = 0;
  for (int i = 0; i < 5; ++i) trace += A[i][i];
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) m[i][j] = A[i][j] + (i == j ? 1e-6 * trace + 1e-12 : 0.0);
    m[i][5] = y[i];
  }
  for (int c = 0; c < 5; ++c) {
    int piv = c;
    for (int i = c + 1; i < 5; ++i)
      if (std::fabs(m[i][c]) > std::fabs(m[piv][c])) piv = i;
    for (int j = 0; j < 6; ++j) std::swap(m[c][j], m[piv][j]);
    if (std::fabs(m[c][c]) < 1e-300) {
      for (int i = 0; i < 5; ++i) x[i] = 0;
      return;
    }
    for (int i = c + 1; i < 5; ++i) {
      const double f = m[i][c] / m[c][c];
      for (int j = c; j < 6; ++j) m[i][j] -= f * m[c][j];
    }
  }
  for (int i = 4; i >= 0; --i) {
    double v = m[i][5];
    for (int j = i + 1; j < 5; ++j) v -= m[i][j] * x[j];
    x[i] = v / m[i][i];
  }
}

// Expands the 15-value upper triangle, rows (0,0..4), (1,1..4) and so on, into the symmetric 5x5
// matrix; EstimateLtp's quadratic terms use the same order.
void FullR(const float* tri, double R[5][5]) {
  int n = 0;
  for (int i = 0; i < 5; ++i)
    for (int j = i; j < 5; ++j) R[i][j] = R[j][i] = tri[n++];
}

// Q14 row within the limits: taps within +-1, the sum within [-0.25, 1.25].
void ConstrainLtp(const double* b, int* q) {
  double v[5], sum = 0;
  for (int i = 0; i < 5; ++i) {
    v[i] = std::min(1.0, std::max(-1.0, b[i]));
    sum += v[i];
  }
  const double lo = tavimo_tables::kLtpRowSumMin / 16384.0, hi = tavimo_tables::kLtpRowSumMax / 16384.0;
  if (sum > hi || sum < lo) {
    // When the clamped sum leaves the allowed range every tap is scaled by bound/sum times 0.999,
    // landing just inside: five taps of 0.5 (sum 2.5) with the upper bound at 1.25 become 0.24975
    // each, 4092 in Q14.
    const double f = (sum > hi ? hi : lo) / sum * 0.999;
    for (double& x : v) x *= f;
  }
  for (int i = 0; i < 5; ++i) q[i] = static_cast<int>(std::lround(v[i] * 16384.0));
}

}  // namespace

// Trains the three LTP codebooks, one per periodicity index, under a fixed index code: rows inside
// fixed runs stay, and the row and periodicity bit costs come from the format's CDFs and never
// change.
void EstimateLtp(const CorpusStats& s, TableSet* t, std::string* log) {
  const char* names[3] = {"ltp_codebook_0", "ltp_codebook_1", "ltp_codebook_2"};
  std::vector<int>* books[3];
  std::vector<bool> fixedRow[3];
  std::vector<double> rowBits[3];
  for (int p = 0; p < 3; ++p) {
    books[p] = &(*t)[names[p]];
    const int rows = tavimo_tables::kLtpRows[p];
    fixedRow[p].assign(rows, false);
    rowBits[p].assign(rows, 0.0);
    for (int r = 0; r < rows; ++r) {
      // A row counts as fixed when all five of its taps lie within one fixed run.
      fixedRow[p][r] = IsFixedRun(names[p], 5 * r, 5);
      rowBits[p][r] = SymbolBits(SilkLtpIndexCdfs[p], r);
    }
  }
  double pBits[3];
  for (int p = 0; p < 3; ++p) pBits[p] = SymbolBits(SilkPeriodicityCdf, p);
  const size_t F = s.ltp.size();
  std::vector<uint8_t> chosenP(F), chosenRow(4 * F);
  const int passes = 15;
  // Sixteen assignment rounds: rounds 4, 9 and 14 reorder the rows by usage, the other rounds but
  // the last re-fit the rows, and the last only assigns and logs.
  for (int it = 0; it <= passes; ++it) {
    // Per row: the linear and quadratic terms of its error.
    std::vector<std::vector<std::array<double, 20>>> terms(3);
    for (int p = 0; p < 3; ++p) {
      const int rows = tavimo_tables::kLtpRows[p];
      terms[p].resize(rows);
      for (int r = 0; r < rows; ++r) {
        double b[5];
        for (int i = 0; i < 5; ++i) b[i] = (*books[p])[5 * r + i] / 16384.0;
        // With b the row as a fraction, the first 15 terms are b_i*b_j, doubled off the diagonal,
        // in FullR's triangle order, so summing them against R gives b'Rb; the last five give c·b.
        int n = 0;
        for (int i = 0; i < 5; ++i)
          for (int j = i; j < 5; ++j) terms[p][r][n++] = b[i] * b[j] * (i == j ? 1.0 : 2.0);
        for (int i = 0; i < 5; ++i) terms[p][r][15 + i] = b[i];
      }
    }
    double totalErr = 0, totalBits = 0;
    std::vector<std::vector<double>> usage(3);
    for (int p = 0; p < 3; ++p) usage[p].assign(tavimo_tables::kLtpRows[p], 0.0);
    for (size_t n = 0; n < F; ++n) {
      const LtpFrame& f = s.ltp[n];
      double best = 1e300, bestErr = 0;
      int bestP = 0, bestRows[4] = {};
      for (int p = 0; p < 3; ++p) {
        double total = kLtpLambda * pBits[p], err = 0;
        int rowsK[4];
        // Subframes pick their rows independently; the frame then takes the periodicity whose four
        // best costs plus its own index bits are lowest.
        for (int k = 0; k < 4; ++k) {
          // Subframe 0's filter is applied scaled by scaleQ14/16384, so its error is that of sc*b;
          // the other subframes use the row as it is.
          const double sc = k == 0 ? f.scaleQ14 / 16384.0 : 1.0;
          double bk = 1e300, be = 0;
          int br = 0;
          for (int r = 0; r < tavimo_tables::kLtpRows[p]; ++r) {
            const auto& tm = terms[p][r];
            double quad = 0, lin = 0;
            for (int i = 0; i < 15; ++i) quad += f.R[k][i] * tm[i];
            for (int i = 0; i < 5; ++i) lin += f.c[k][i] * tm[15 + i];
            // The squared error energy - 2sc c·b + sc² b'Rb, times the search's normalisation; the
            // cost then adds lambda times the row's index bits.
            const double e = (f.energy[k] - 2.0 * sc * lin + sc * sc * quad) * f.norm[k];
            const double cost = e + kLtpLambda * rowBits[p][r];
            if (cost < bk) {
              bk = cost;
              be = e;
              br = r;
            }
          }
          total += bk;
          err += be;
          rowsK[k] = br;
        }
        if (total < best) {
          best = total;
          bestErr = err;
          bestP = p;
          std::copy(rowsK, rowsK + 4, bestRows);
        }
      }
      chosenP[n] = static_cast<uint8_t>(bestP);
      totalErr += bestErr;
      totalBits += pBits[bestP];
      for (int k = 0; k < 4; ++k) {
        chosenRow[4 * n + k] = static_cast<uint8_t>(bestRows[k]);
        usage[bestP][bestRows[k]] += 1;
        totalBits += rowBits[bestP][bestRows[k]];
      }
    }
    Appendf(log, "ltp: pass %2d  normalised error %.4f per subframe, %.2f bits per voiced frame\n", it,
            totalErr / std::max<size_t>(1, 4 * F), totalBits / std::max<size_t>(1, F));
    if (it == passes) break;

    if (it % 5 == 4) {
      // Hand the row indices to the rows by usage: the format fixes the
      // index probabilities, so the most used rows take the likeliest indices.
      for (int p = 0; p < 3; ++p) {
        // Non-fixed rows become slots sorted by the width of their fixed index probability, widest
        // first, so the most used free row moves to the widest slot. chosenRow is not remapped
        // here; the next round re-assigns every frame before reading it.
        const int rows = tavimo_tables::kLtpRows[p];
        std::vector<int> slots;
        const std::vector<int> w = WidthsOf(SilkLtpIndexCdfs[p], rows);
        for (int r = 0; r < rows; ++r)
          if (!fixedRow[p][r]) slots.push_back(r);
        std::stable_sort(slots.begin(), slots.end(), [&](int a, int b) { return w[a] > w[b]; });
        const std::vector<int> perm = UsagePermutation(usage[p], slots, fixedRow[p]);
        const std::vector<int> old = *books[p];
        for (int r = 0; r < rows; ++r)
          for (int i = 0; i < 5; ++i) (*books[p])[5 * r + i] = old[5 * perm[r] + i];
      }
      continue;  // re-assign with the new order before the next update
    }

    // Update: each free row becomes the filter that minimises the summed
    // normalised error of its subframes.
    for (int p = 0; p < 3; ++p) {
      const int rows = tavimo_tables::kLtpRows[p];
      // Normal equations per row: setting the gradient of the summed norm*(energy - 2sc c·b + sc²
      // b'Rb) to zero gives (sum of norm sc² R) b = sum of norm sc c, with A kept in the first 25
      // slots and y in the last 5.
      std::vector<std::array<double, 30>> acc(rows);
      for (auto& a : acc) a.fill(0.0);
      std::vector<int> count(rows, 0);
      for (size_t n = 0; n < F; ++n) {
        if (chosenP[n] != p) continue;
        const LtpFrame& f = s.ltp[n];
        for (int k = 0; k < 4; ++k) {
          const int r = chosenRow[4 * n + k];
          const double sc = k == 0 ? f.scaleQ14 / 16384.0 : 1.0;
          double R[5][5];
          FullR(f.R[k], R);
          for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) acc[r][5 * i + j] += f.norm[k] * sc * sc * R[i][j];
            acc[r][25 + i] += f.norm[k] * sc * f.c[k][i];
          }
          count[r] += 1;
        }
      }
      for (int r = 0; r < rows; ++r) {
        // Fixed rows and rows no subframe chose are skipped; the unchosen ones are seeded below.
        if (fixedRow[p][r] || count[r] == 0) continue;
        double A[5][5], y[5], b[5];
        for (int i = 0; i < 5; ++i) {
          for (int j = 0; j < 5; ++j) A[i][j] = acc[r][5 * i + j];
          y[i] = acc[r][25 + i];
        }
        Solve5(A, y, b);
        int q[5];
        ConstrainLtp(b, q);
        for (int i = 0; i < 5; ++i) (*books[p])[5 * r + i] = q[i];
      }
      // An unused row takes the optimal filter of the worst-served subframe
      // of its codebook. Subframe 0 is left out: its row is applied times
      // the LTP scale, so its optimal filter is not a row's own.
      for (int r = 0; r < rows; ++r) {
        if (fixedRow[p][r] || count[r] != 0) continue;
        double worst = -1;
        size_t wn = 0;
        int wk = 0;
        for (size_t n = 0; n < F; ++n) {
          if (chosenP[n] != p) continue;
          for (int k = 1; k < 4; ++k) {
            const LtpFrame& f = s.ltp[n];
            const int cr = chosenRow[4 * n + k];
            double R[5][5];
            FullR(f.R[k], R);
            // Error of the subframe under its current, already re-fitted row, with its
            // normalisation, over subframes 1..3 of the frames on this codebook.
            double e = f.energy[k];
            for (int i = 0; i < 5; ++i) {
              const double bi = (*books[p])[5 * cr + i] / 16384.0;
              e -= 2 * bi * f.c[k][i];
              for (int j = 0; j < 5; ++j) e += bi * R[i][j] * (*books[p])[5 * cr + j] / 16384.0;
            }
            e *= f.norm[k];
            if (e > worst) {
              worst = e;
              wn = n;
              wk = k;
            }
          }
        }
        // No frame uses this codebook, so there is nothing to seed the row from.
        if (worst < 0) continue;
        double A[5][5], y[5], b[5];
        // The subframe's own optimum solves R b = c; its normalisation would scale both sides
        // alike and is left out.
        FullR(s.ltp[wn].R[wk], A);
        for (int i = 0; i < 5; ++i) y[i] = s.ltp[wn].c[wk][i];
        Solve5(A, y, b);
        int q[5];
        ConstrainLtp(b, q);
        for (int i = 0; i < 5; ++i) (*books[p])[5 * r + i] = q[i];
        chosenRow[4 * wn + wk] = static_cast<uint8_t>(r);  // not picked twice
      }
    }
  }
}

// ---------------------------------------------------------------------------
// NLSF

namespace {

// Working copy of one NLSF book: per stage the codewords (count times order values) and the
// stage's cumulative table as ints, with flags for codewords inside fixed runs. L is the vector
// order and S the stage count, both set from the shape.
struct BookWork {
  const tavimo_tables::NlsfBookShape* shape;
  int L, S;
  const int32_t* spacing;
  std::vector<std::vector<int>> vec;      // [stage][k * L + i]
  std::vector<std::vector<int>> cdf;      // [stage][count + 1]
  std::vector<std::vector<bool>> pinned;  // [stage][k]: a fixed vector
  const FixedCdfEnds* ends0;

  // A codebook record over this work's current values.
  std::vector<int16_t> vecStore;
  std::vector<uint16_t> cdfStore;
  // Packs vec and cdf into the int16 and uint16 stores and returns a codebook whose pointers point
  // into them, so a record stays valid only until the next Record call or the end of this
  // BookWork.
  SilkNlsfCodebook Record() {
    vecStore.clear();
    cdfStore.clear();
    for (int s = 0; s < S; ++s) {
      for (int v : vec[s]) vecStore.push_back(static_cast<int16_t>(v));
      for (int v : cdf[s]) cdfStore.push_back(static_cast<uint16_t>(v));
    }
    SilkNlsfCodebook cb;
    std::memset(&cb, 0, sizeof cb);
    cb.stageCount = S;
    cb.minSpacingQ15 = spacing;
    cb.cdf = cdfStore.data();
    size_t vo = 0, co = 0;
    for (int s = 0; s < S; ++s) {
      cb.stages[s].vectorCount = shape->counts[s];
      cb.stages[s].vectorsQ15 = vecStore.data() + vo;
      cb.stageCdf[s] = cdfStore.data() + co;
      cb.searchStart[s] = shape->starts[s];
      vo += static_cast<size_t>(shape->counts[s]) * L;
      co += static_cast<size_t>(shape->counts[s]) + 1;
    }
    return cb;
  }

  // Stage-0 vectors are rounded, stabilised with the book's minimum spacing, clamped to the
  // stage-0 range and then made strictly increasing: a forward pass lifts each value above its
  // predecessor and a backward pass caps each below its successor, the last at the maximum, so two
  // values both at the maximum become max-1, max. Later stages hold corrections and are only
  // rounded and clamped to plus or minus kNlsfCorrectionMax.
  void Constrain(int s, const double* v, int* out) const {
    if (s == 0) {
      int32_t x[16];
      for (int i = 0; i < L; ++i) x[i] = static_cast<int32_t>(std::lround(v[i]));
      SilkNlsfStabilize(x, spacing, L);
      for (int i = 0; i < L; ++i)
        x[i] = std::min(tavimo_tables::kNlsfStage0Max, std::max(tavimo_tables::kNlsfStage0Min, x[i]));
      for (int i = 1; i < L; ++i) x[i] = std::max(x[i], x[i - 1] + 1);
      for (int i = L - 1; i >= 0; --i)
        x[i] = std::min(x[i], i == L - 1 ? tavimo_tables::kNlsfStage0Max : x[i + 1] - 1);
      for (int i = 0; i < L; ++i) out[i] = x[i];
    } else {
      for (int i = 0; i < L; ++i) {
        const long r = std::lround(v[i]);
        out[i] = static_cast<int>(std::min<long>(tavimo_tables::kNlsfCorrectionMax,
                                                 std::max<long>(-tavimo_tables::kNlsfCorrectionMax, r)));
      }
    }
  }

  // CDFs from index counts and the codewords ordered by usage.
  void Reorder(const std::vector<std::vector<double>>& counts) {
    // Codeword order follows SlotOrder, with the fixed ends applying to stage 0 only; counts are
    // indexed by the codewords' old positions, so perm[k] picks both the vector and its count, and
    // the +0.5 keeps unused codewords at a nonzero width.
    for (int s = 0; s < S; ++s) {
      const int K = shape->counts[s];
      const FixedCdfEnds* ends = s == 0 ? ends0 : nullptr;
      const std::vector<int> slots = SlotOrder(K, shape->starts[s], ends, pinned[s]);
      const std::vector<int> perm = UsagePermutation(counts[s], slots, pinned[s]);
      const std::vector<int> old = vec[s];
      std::vector<double> w(K);
      for (int k = 0; k < K; ++k) {
        for (int i = 0; i < L; ++i) vec[s][k * L + i] = old[perm[k] * L + i];
        w[k] = counts[s][perm[k]] + 0.5;
      }
      cdf[s] = CdfFromWeights(K + 1, ends, w);
    }
  }
};

// Weighted k-means of `data` (n x L) into K centroids grown by splitting;
// pinned centroids (index -> vector) take the place of their nearest ones and
// stay. Returns the centroids (K x L).
std::vector<double> Lbg(const std::vector<double>& data, const std::vector<float>& weights, size_t n, int L,
                        int K, const std::vector<std::pair<int, std::vector<int>>>& pin) {
  // Starts from the weighted per-dimension mean; spread is the unweighted per-dimension RMS
  // deviation from it and scales the split and relocation offsets.
  std::vector<double> c(L, 0.0), den(L, 0.0);
  for (size_t j = 0; j < n; ++j)
    for (int i = 0; i < L; ++i) {
      c[i] += weights[j * L + i] * data[j * L + i];
      den[i] += weights[j * L + i];
    }
  for (int i = 0; i < L; ++i) c[i] /= std::max(den[i], 1e-30);
  std::vector<double> spread(L, 0.0);
  for (size_t j = 0; j < n; ++j)
    for (int i = 0; i < L; ++i) spread[i] += (data[j * L + i] - c[i]) * (data[j * L + i] - c[i]);
  for (int i = 0; i < L; ++i) spread[i] = std::sqrt(spread[i] / std::max<size_t>(n, 1));
  std::vector<bool> frozen;
  std::vector<int> assign(n);
  int size = 1;
  // Each pass assigns every vector to its nearest centroid by weighted squared error, then moves
  // each unfrozen centroid that got vectors to its cell's weighted mean. The inner sum stops once
  // it reaches the best so far, which cannot change the choice since it only grows.
  auto iterate = [&](int passes) {
    for (int pass = 0; pass < passes; ++pass) {
      std::vector<double> num(static_cast<size_t>(size) * L, 0.0), dn(static_cast<size_t>(size) * L, 0.0),
          dist(size, 0.0);
      std::vector<int> cnt(size, 0);
      for (size_t j = 0; j < n; ++j) {
        const double* x = &data[j * L];
        const float* w = &weights[j * L];
        double best = 1e300;
        int bk = 0;
        for (int k = 0; k < size; ++k) {
          double d = 0;
          const double* ck = &c[static_cast<size_t>(k) * L];
          for (int i = 0; i < L && d < best; ++i) d += w[i] * (x[i] - ck[i]) * (x[i] - ck[i]);
          if (d < best) {
            best = d;
            bk = k;
          }
        }
        assign[j] = bk;
        cnt[bk] += 1;
        dist[bk] += best;
        for (int i = 0; i < L; ++i) {
          num[static_cast<size_t>(bk) * L + i] += w[i] * x[i];
          dn[static_cast<size_t>(bk) * L + i] += w[i];
        }
      }
      for (int k = 0; k < size; ++k) {
        if (frozen[k] || cnt[k] == 0) continue;
        for (int i = 0; i < L; ++i) c[static_cast<size_t>(k) * L + i] = num[k * L + i] / dn[k * L + i];
      }
      // An empty cell moves next to the centre of the most distorted one.
      for (int k = 0; k < size; ++k) {
        if (frozen[k] || cnt[k] != 0) continue;
        const int worst = static_cast<int>(std::max_element(dist.begin(), dist.end()) - dist.begin());
        for (int i = 0; i < L; ++i)
          c[static_cast<size_t>(k) * L + i] = c[static_cast<size_t>(worst) * L + i] + 0.05 * spread[i];
        // Zeroing the chosen cell's distortion sends the next empty cell next to a different one.
        dist[worst] = 0;
      }
    }
  };
  frozen.assign(1, false);
  // Each growth copies centroid k % size shifted up by 0.02 spread and its new partner shifted
  // down, then runs 8 passes; when K is not a power of two only the first next-size centroids get
  // a partner, so K = 20 grows 1, 2, 4, 8, 16, 20 with the last step splitting centroids 0..3.
  // With K = 1 and no pins the weighted mean is returned as it is.
  while (size < K) {
    const int next = std::min(K, 2 * size);
    std::vector<double> grown(static_cast<size_t>(next) * L);
    for (int k = 0; k < next; ++k) {
      const int from = k % size;
      const double sign = k < size ? 1.0 : -1.0;
      for (int i = 0; i < L; ++i)
        grown[static_cast<size_t>(k) * L + i] = c[static_cast<size_t>(from) * L + i] + sign * 0.02 * spread[i];
    }
    c = grown;
    size = next;
    frozen.assign(size, false);
    iterate(8);
  }
  // A pinned vector displaces the nearest unfrozen centroid: that centroid's slot receives
  // whatever sat at the pinned index, the pinned index takes the fixed vector and is frozen, and
  // six more passes let the free centroids adapt.
  for (const auto& [index, v] : pin) {
    int nearest = -1;
    double best = 1e300;
    for (int k = 0; k < size; ++k) {
      if (frozen[k]) continue;
      double d = 0;
      for (int i = 0; i < L; ++i) d += (c[static_cast<size_t>(k) * L + i] - v[i]) * (c[static_cast<size_t>(k) * L + i] - v[i]);
      if (d < best) {
        best = d;
        nearest = k;
      }
    }
    for (int i = 0; i < L; ++i) {
      std::swap(c[static_cast<size_t>(nearest) * L + i], c[static_cast<size_t>(index) * L + i]);
      c[static_cast<size_t>(index) * L + i] = v[i];
    }
    frozen[index] = true;
  }
  if (!pin.empty()) iterate(6);
  return c;
}

}  // namespace

// Trains the four NLSF books in turn; with `fresh` the codewords are rebuilt from scratch before
// refinement, otherwise the current table values are the starting point.
void EstimateNlsf(const CorpusStats& s, bool fresh, TableSet* t, std::string* log) {
  const auto& shapes = tavimo_tables::NlsfBooks();
  for (int b = 0; b < 4; ++b) {
    const tavimo_tables::NlsfBookShape& shape = shapes[b];
    const std::string vname = std::string("nlsf_vectors_") + shape.name;
    const std::string cname = std::string("nlsf_cdf_") + shape.name;
    BookWork w;
    w.shape = &shape;
    w.L = shape.order;
    w.S = static_cast<int>(shape.counts.size());
    // The minimum spacing comes from the encoder's codebook of the same rate and signal type, with
    // b & 1 as the signal type.
    w.spacing = NlsfCodebookFor(b < 2 ? 8 : 16, b & 1)->minSpacingQ15;
    w.ends0 = EndsOf(cname);
    const std::vector<int>& allVec = (*t)[vname];
    const std::vector<int>& allCdf = (*t)[cname];
    size_t vo = 0, co = 0;
    // The flat tables hold the stages back to back, count*L vector values and count+1 cdf values
    // each; a codeword is pinned when its whole vector lies inside a fixed run.
    for (int st = 0; st < w.S; ++st) {
      const int K = shape.counts[st];
      w.vec.emplace_back(allVec.begin() + vo, allVec.begin() + vo + static_cast<size_t>(K) * w.L);
      w.cdf.emplace_back(allCdf.begin() + co, allCdf.begin() + co + K + 1);
      std::vector<bool> pin(K);
      for (int k = 0; k < K; ++k) pin[k] = IsFixedRun(vname, static_cast<int>(vo) + k * w.L, w.L);
      w.pinned.push_back(pin);
      vo += static_cast<size_t>(K) * w.L;
      co += static_cast<size_t>(K) + 1;
    }

    // The training vectors: every frame of the book, thinned to at most
    // kMaxVectors by a fixed stride.
    constexpr size_t kMaxVectors = 60000;
    const std::vector<NlsfSample>& all = s.nlsf[b];
    // The stride is the ceiling of the frame count over kMaxVectors: 150000 frames give stride 3
    // and 50000 used.
    const size_t stride = std::max<size_t>(1, (all.size() + kMaxVectors - 1) / kMaxVectors);
    std::vector<const NlsfSample*> data;
    for (size_t i = 0; i < all.size(); i += stride) data.push_back(&all[i]);
    const size_t n = data.size();
    const int L = w.L;
    Appendf(log, "nlsf %s: %zu frames, %zu used\n", shape.name, all.size(), n);
    // With fewer than 1000 used frames the book's two tables are not touched.
    if (n < 1000) {
      Appendf(log, "nlsf %s: too few frames, left as it is\n", shape.name);
      continue;
    }
    std::vector<float> weights(n * L);
    for (size_t j = 0; j < n; ++j)
      for (int i = 0; i < L; ++i) weights[j * L + i] = data[j]->weight[i];

    if (fresh) {
      // Stage by stage on the residual of the stages before.
      std::vector<double> resid(n * L);
      for (size_t j = 0; j < n; ++j)
        for (int i = 0; i < L; ++i) resid[j * L + i] = data[j]->target[i];
      // Each stage is trained by Lbg on what the earlier stages left, then the residual loses each
      // frame's nearest constrained codeword under its weights, so the next stage sees the
      // rounded, clamped values. The cumulative tables stay as read; the first Reorder below
      // replaces them.
      for (int st = 0; st < w.S; ++st) {
        std::vector<std::pair<int, std::vector<int>>> pin;
        for (int k = 0; k < shape.counts[st]; ++k) {
          if (w.pinned[st][k]) pin.push_back({k, std::vector<int>(w.vec[st].begin() + k * L, w.vec[st].begin() + (k + 1) * L)});
        }
        const std::vector<double> c = Lbg(resid, weights, n, L, shape.counts[st], pin);
        for (int k = 0; k < shape.counts[st]; ++k) {
          if (w.pinned[st][k]) continue;
          w.Constrain(st, &c[static_cast<size_t>(k) * L], &w.vec[st][static_cast<size_t>(k) * L]);
        }
        for (size_t j = 0; j < n; ++j) {
          double best = 1e300;
          int bk = 0;
          for (int k = 0; k < shape.counts[st]; ++k) {
            double d = 0;
            for (int i = 0; i < L; ++i) {
              const double e = resid[j * L + i] - w.vec[st][static_cast<size_t>(k) * L + i];
              d += weights[j * L + i] * e * e;
            }
            if (d < best) {
              best = d;
              bk = k;
            }
          }
          for (int i = 0; i < L; ++i) resid[j * L + i] -= w.vec[st][static_cast<size_t>(bk) * L + i];
        }
      }
    }

    // Joint refinement with the encoder's search.
    const int passes = fresh ? 8 : 5;
    std::vector<uint8_t> idx(n * w.S);
    for (int it = 0; it <= passes; ++it) {
      SilkNlsfCodebook cb = w.Record();
      std::vector<std::vector<double>> counts(w.S);
      for (int st = 0; st < w.S; ++st) counts[st].assign(shape.counts[st], 0.0);
      double dist = 0, bits = 0;
      for (size_t j = 0; j < n; ++j) {
        NlsfQuantResult r;
        // Each frame is quantised by the encoder's search with the encoder's survivors and lambda
        // under the current record, giving its stage indices, weighted distance and bits.
        SilkNlsfQuantize(&cb, L, data[j]->target, data[j]->weight, kNlsfSurvivors, kNlsfLambda, &r);
        dist += r.distance;
        bits += r.bits;
        for (int st = 0; st < w.S; ++st) {
          idx[j * w.S + st] = static_cast<uint8_t>(r.indices[st]);
          counts[st][r.indices[st]] += 1;
        }
      }
      Appendf(log, "nlsf %s: pass %d  weighted distance %.3e, %.2f bits per frame\n", shape.name, it,
              dist / n, bits / n);
      if (it == passes) break;
      // Sum of the chosen vectors per frame.
      std::vector<double> sum(n * L, 0.0);
      for (size_t j = 0; j < n; ++j)
        for (int st = 0; st < w.S; ++st)
          for (int i = 0; i < L; ++i) sum[j * L + i] += w.vec[st][idx[j * w.S + st] * L + i];
      for (int st = 0; st < w.S; ++st) {
        const int K = shape.counts[st];
        std::vector<double> num(static_cast<size_t>(K) * L, 0.0), den(static_cast<size_t>(K) * L, 0.0);
        for (size_t j = 0; j < n; ++j) {
          const int k = idx[j * w.S + st];
          for (int i = 0; i < L; ++i) {
            // other is the part coded by the other stages, so each codeword moves to the weighted
            // mean of what its frames still needed from it.
            const double other = sum[j * L + i] - w.vec[st][k * L + i];
            num[k * L + i] += weights[j * L + i] * (data[j]->target[i] - other);
            den[k * L + i] += weights[j * L + i];
          }
        }
        const std::vector<int> old = w.vec[st];
        for (int k = 0; k < K; ++k) {
          // Pinned codewords and codewords no frame chose keep their values.
          if (w.pinned[st][k] || counts[st][k] == 0) continue;
          double v[16];
          for (int i = 0; i < L; ++i) v[i] = num[k * L + i] / den[k * L + i];
          w.Constrain(st, v, &w.vec[st][k * L]);
        }
        // Adding each stage's change to the sums lets the following stage fit against the new
        // values.
        for (size_t j = 0; j < n; ++j) {
          const int k = idx[j * w.S + st];
          for (int i = 0; i < L; ++i) sum[j * L + i] += w.vec[st][k * L + i] - old[k * L + i];
        }
      }
      // Permutes the codewords by the counts just taken and rebuilds the cumulative tables; the
      // indices are taken again in the next round.
      w.Reorder(counts);
    }
    // No two vectors of a stage alike.
    for (int st = 0; st < w.S; ++st) {
      const int K = shape.counts[st];
      for (int a = 0; a < K; ++a)
        for (int c = 0; c < a; ++c) {
          if (std::equal(w.vec[st].begin() + a * L, w.vec[st].begin() + (a + 1) * L, w.vec[st].begin() + c * L)) {
            int& last = w.vec[st][a * L + L - 1];
            // The later of two equal codewords has its last value shifted by one, downward for
            // stage 0.
            last += (st == 0 || last < tavimo_tables::kNlsfCorrectionMax) ? -1 : 1;
          }
        }
    }
    // The stages are written back in order, replacing the book's two tables whole.
    std::vector<int>& outVec = (*t)[vname];
    std::vector<int>& outCdf = (*t)[cname];
    outVec.clear();
    outCdf.clear();
    for (int st = 0; st < w.S; ++st) {
      outVec.insert(outVec.end(), w.vec[st].begin(), w.vec[st].end());
      outCdf.insert(outCdf.end(), w.cdf[st].begin(), w.cdf[st].end());
    }
  }
}

}  // namespace tavimo_train
