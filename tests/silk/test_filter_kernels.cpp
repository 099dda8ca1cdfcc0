// The decoder's hot filters are written for speed (vector code, split
// products, reordered sums). Here the kernels the decoder runs are checked
// against their definitions on random data that reaches the extremes of
// their inputs (full 32-bit history values, samples and coefficients of
// -32768, every order), and, where the build and the CPU have them, the SSE2
// and AVX2 tables against the plain forms, side by side in this one binary.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <random>
#include <vector>

#include "silk/decode_frame.h"
#include "silk/filter_kernels.h"
#include "silk/primitives.h"
#include "silk/synthesis.h"

namespace {

// Values spread over all magnitudes: a random word shifted right by 0..31.
int32_t AnyMagnitude(std::mt19937& rng) {
  // An arithmetic shift keeps the sign, so a shift of 31 gives 0 or -1 and a shift of 0 gives the
  // full word. Each shift count is equally likely, so small and large magnitudes come up about
  // equally often instead of mostly near 2^31.
  return static_cast<int32_t>(rng()) >> (rng() % 32);
}

// Half the draws are the two int16 extremes, so every coefficient slot often meets -32768 and
// 32767. The other half take the low 16 bits of a random word.
int16_t AnyCoefficient(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0:
      return -32768;
    case 1:
      return 32767;
    default:
      return static_cast<int16_t>(rng());
  }
}

// y[i] = in[i] + sum_j mulw16(v[i-1-j], a[j]); v = y << 4 appended to the history.
void ReferenceSynthesis(std::vector<int32_t>& buffer, const int16_t* a, int32_t order, int32_t n,
                        const int32_t* in, int32_t* out) {
  // The buffer keeps 16 history words ahead of the outputs and must hold 16 + n words. For sample
  // i, buffer[15 + i - j] is the j-th earlier shifted value, so at i = 0 and j = 15 the read is
  // buffer[0].
  for (int32_t i = 0; i < n; ++i) {
    int32_t pred = 0;
    // Each sample reads values written by earlier passes. For i = 2 and j = 0 the read is
    // buffer[17], the shifted output of sample 1. With order 0 the loop does nothing and out
    // equals in.
    for (int32_t j = 0; j < order; ++j) pred = macw16(pred, buffer[15 + i - j], a[j]);
    out[i] = addw(in[i], pred);
    // Stored at 16 + i, so the next sample's j = 0 tap lands on it. The buffer therefore ends with
    // the last n shifted outputs, and the tests compare that too.
    buffer[16 + i] = shlw(out[i], 4);
  }
}

TEST(FilterKernels, LpcSynthesisMatchesTheDefinition) {
  // A fixed seed lets any failing trial be reproduced from its number.
  std::mt19937 rng(20240611);
  // trial % 17 cycles through orders 0..16, so each order comes up about 176 times in 3000 trials.
  for (int trial = 0; trial < 3000; ++trial) {
    const int32_t order = trial % 17;  // every order the filter accepts
    const int32_t n = 1 + static_cast<int32_t>(rng() % 120);
    int16_t a[16];
    for (int16_t& c : a) c = AnyCoefficient(rng);
    std::vector<int32_t> in(n);
    for (int32_t& x : in) x = AnyMagnitude(rng);
    std::vector<int32_t> expectBuf(16 + n), gotBuf(16 + n);
    // Both buffers start with the same history, so any difference afterwards comes from the kernel
    // alone. Slots from 16 onward start at zero and are filled by the filter.
    for (int i = 0; i < 16; ++i) expectBuf[i] = gotBuf[i] = AnyMagnitude(rng);

    std::vector<int32_t> expect(n), got(n);
    ReferenceSynthesis(expectBuf, a, order, n, in.data(), expect.data());
    // Even trials pass separate input and output arrays and odd trials pass one array for both. A
    // kernel that reads in[i] after writing out[i] then shows up on odd trials.
    if (trial % 2 == 0) {
      SilkLpcSynthesis(gotBuf.data(), a, order, n, in.data(), got.data());
    } else {
      got = in;  // in place, as concealment runs it
      SilkLpcSynthesis(gotBuf.data(), a, order, n, got.data(), got.data());
    }
    ASSERT_EQ(got, expect) << "trial " << trial << ", order " << order;
    // The buffer is compared as well, because the shifted outputs left in it are the history for
    // the next call.
    ASSERT_EQ(gotBuf, expectBuf) << "trial " << trial << ", order " << order;
  }
}

TEST(FilterKernels, ScaledSynthesisMatchesTheDefinition) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 2000; ++trial) {
    const int32_t order = trial % 17;
    const int32_t n = 1 + static_cast<int32_t>(rng() % 120);
    // The gain covers every magnitude and both signs, so the product and the rounding shift are
    // tested near overflow.
    const int32_t gain = AnyMagnitude(rng);
    int16_t a[16];
    for (int16_t& c : a) c = AnyCoefficient(rng);
    std::vector<int32_t> in(n);
    for (int32_t& x : in) x = AnyMagnitude(rng);
    std::vector<int32_t> expectBuf(16 + n), gotBuf(16 + n);
    for (int i = 0; i < 16; ++i) expectBuf[i] = gotBuf[i] = AnyMagnitude(rng);

    std::vector<int32_t> y(n);
    ReferenceSynthesis(expectBuf, a, order, n, in.data(), y.data());
    std::vector<int16_t> expect(n), got(n);
    for (int32_t i = 0; i < n; ++i) {
      // The reference first forms the plain synthesis output. It then multiplies by the gain,
      // rounds off 10 bits and saturates to 16 bits. The history compared below is the unscaled
      // one, so scaling must not reach the history.
      expect[i] = static_cast<int16_t>(sat16(rshiftRound(mulww(y[i], gain), 10)));
    }
    SilkLpcSynthesisScaled(gotBuf.data(), a, order, n, in.data(), gain, got.data());
    ASSERT_EQ(got, expect) << "trial " << trial;
    ASSERT_EQ(gotBuf, expectBuf) << "trial " << trial;
  }
}

// The direct-form whitening equals the shift-register analysis filter run
// from a zero state at the span start.
TEST(FilterKernels, WhiteningMatchesTheAnalysisFilter) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 2000; ++trial) {
    // Even trials use the full order 16. Odd trials use any order from 0 to 16, including 0.
    const int32_t order = trial % 2 == 0 ? 16 : static_cast<int32_t>(rng() % 17);
    const int32_t length = 1 + static_cast<int32_t>(rng() % 480);
    // start is below length, so the span holds at least one sample.
    const int32_t start = static_cast<int32_t>(rng() % length);
    // Coefficients past the order stay zero here.
    int16_t a[16] = {};
    for (int32_t d = 0; d < order; ++d) a[d] = AnyCoefficient(rng);
    std::vector<int16_t> x(length);
    // One sample in eight is -32768, the only int16 value whose negation does not fit in int16.
    for (int16_t& v : x) v = rng() % 8 == 0 ? -32768 : static_cast<int16_t>(rng());

    std::vector<int16_t> expect(length);
    if (order > 0) {
      // A zeroed state starts the analysis filter at start with no past samples. The whitening
      // kernel must reproduce that.
      int32_t state[16] = {};
      SilkLpcAnalysisFilter(x.data() + start, a, state, expect.data() + start, length - start,
                            order);
    } else {
      // With order 0 the test expects the input unchanged.
      for (int32_t h = start; h < length; ++h) expect[h] = x[h];
    }
    // Sixteen zero samples come before x[start]. A kernel reading up to 16 samples back from the
    // span start finds zeros, which matches the zero state.
    std::vector<int16_t> span(16, 0);
    span.insert(span.end(), x.begin() + start, x.end());
    // from lies in [start, length), so output may begin anywhere inside the span. Samples before
    // from are not checked.
    const int32_t from = start + static_cast<int32_t>(rng() % (length - start));
    std::vector<int16_t> got(length, 0);
    SilkWhitenSpan(span.data(), start, a, order, from, length, got.data());
    for (int32_t h = from; h < length; ++h) {
      ASSERT_EQ(got[h], expect[h]) << "trial " << trial << ", sample " << h;
    }
  }
}

// Written and read history may overlap (short lags): every distance from the
// read position to the write position is tried.
TEST(FilterKernels, PitchFilterMatchesTheDefinition) {
  std::mt19937 rng(13);
  for (int trial = 0; trial < 3000; ++trial) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 120);
    // Negative distances: a lag below 2 reads ahead of the write position.
    const int32_t distance = trial % 3 == 0 ? static_cast<int32_t>(rng() % 300)
                                            : static_cast<int32_t>(rng() % 16) - 4;
    // readAt is at least 4, so the first sample's read of p[-4] stays at index 0 or above.
    const int32_t readAt = 4 + static_cast<int32_t>(rng() % 40);
    // The size leaves room for the last write next[n-1] at readAt + distance + n - 1. Since
    // distance is at least -4 and readAt at least 4, the first write index is never negative.
    std::vector<int32_t> expectHist(readAt + distance + n + 8);
    for (int32_t& v : expectHist) v = AnyMagnitude(rng);
    std::vector<int32_t> gotHist = expectHist;
    int16_t taps[5];
    for (int16_t& t : taps) t = AnyCoefficient(rng);
    std::vector<int32_t> exc(n);
    for (int32_t& e : exc) e = AnyMagnitude(rng);

    std::vector<int32_t> expectRes(n), gotRes(n);
    // The reference writes into the history it reads, in sample order. With distance 1, next[i] is
    // hist[readAt + 1 + i], which sample i + 1 reads as p[0]. With distance -2, sample i + 1 reads
    // it as p[-3]. The kernel must keep this interleaving.
    int32_t* next = expectHist.data() + readAt + distance;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t* p = expectHist.data() + readAt + i;
      int32_t pred = 0;
      for (int j = 0; j < 5; ++j) pred = macw16(pred, p[-j], taps[j]);
      // The tap sum is rounded down by 4 bits before it is added to the excitation. The value
      // written back is the result shifted up by 6.
      expectRes[i] = addw(exc[i], rshiftRound(pred, 4));
      next[i] = shlw(expectRes[i], 6);
    }
    SilkPitchFilter(gotHist.data() + readAt, taps, exc.data(), gotRes.data(),
                    gotHist.data() + readAt + distance, n);
    ASSERT_EQ(gotRes, expectRes) << "trial " << trial << ", distance " << distance;
    // The whole history is compared, so any write outside next[0..n) also fails.
    ASSERT_EQ(gotHist, expectHist) << "trial " << trial << ", distance " << distance;
  }
}

TEST(FilterKernels, ExcitationMatchesTheDefinition) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 500; ++trial) {
    // n may be 0, so an empty call is covered.
    const int32_t n = static_cast<int32_t>(rng() % 481);
    const int32_t seed = AnyMagnitude(rng);
    const int32_t offset = static_cast<int32_t>(rng() % 300);
    std::vector<int32_t> pulses(n);
    // Three pulses in four are small values from -3 to 3. The rest take any magnitude.
    for (int32_t& p : pulses) p = rng() % 4 == 0 ? AnyMagnitude(rng) : static_cast<int32_t>(rng() % 7) - 3;

    std::vector<int32_t> expect(n), got(n);
    // The state runs through every sample, since each step feeds t plus the pulse back as the next
    // state. So each output depends on all earlier pulses and on the seed.
    int32_t u = seed;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t t = lcgNext(u);
      const int32_t e = addw(shlw(pulses[i], 10), offset);
      // The sign of t picks the sign of the output. Pulse 2 with offset 100 gives 2048 + 100 =
      // 2148, stored as -2148 when t is negative.
      expect[i] = t < 0 ? negw(e) : e;
      u = addw(t, pulses[i]);
    }
    SilkBuildExcitation(got.data(), pulses.data(), n, seed, offset);
    ASSERT_EQ(got, expect) << "trial " << trial;
  }
}

TEST(FilterKernels, HighPassMatchesTheDefinition) {
  std::mt19937 rng(19);
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 1500);  // also longer than a frame
    int16_t b[3], a[2];
    for (int16_t& c : b) c = AnyCoefficient(rng);
    for (int16_t& c : a) c = AnyCoefficient(rng);
    std::vector<int16_t> x(n);
    for (int16_t& v : x) v = rng() % 8 == 0 ? -32768 : static_cast<int16_t>(rng());
    // The states start anywhere in the 32-bit range, not only at values a running filter would
    // reach.
    int32_t expectState[2] = {AnyMagnitude(rng), AnyMagnitude(rng)};
    int32_t gotState[2] = {expectState[0], expectState[1]};

    std::vector<int16_t> expect(n);
    // Per sample, y comes from the first state. Then both states are rebuilt from the new sample
    // and y. The feedback coefficients enter negated, and their products are scaled up by 3 bits.
    for (int32_t k = 0; k < n; ++k) {
      const int32_t y = mac16(expectState[0], x[k], b[0]);
      expectState[0] = addw(mac16(expectState[1], x[k], b[1]), shlw(mulw16(y, -a[0]), 3));
      expectState[1] = addw(shlw(mulw16(y, -a[1]), 3), mul16(x[k], b[2]));
      // One is added after the 13-bit rounding shift and before saturation.
      expect[k] = static_cast<int16_t>(sat16(rshiftRound(y, 13) + 1));
    }
    std::vector<int16_t> got = x;  // in place, as the frame driver runs it
    SilkHighPass(got.data(), b, a, gotState, got.data(), n);
    ASSERT_EQ(got, expect) << "trial " << trial;
    // Both states are compared, because they carry the filter into the next call.
    ASSERT_EQ(gotState[0], expectState[0]) << "trial " << trial;
    ASSERT_EQ(gotState[1], expectState[1]) << "trial " << trial;
  }
}

// ---- both forms side by side ------------------------------------------------

// A value at an edge of 32-bit arithmetic or of the split the vector forms
// use, else any magnitude.
int32_t EdgeOrAny(std::mt19937& rng) {
  // One draw in four picks one of these ten fixed values. The rest come from AnyMagnitude.
  static const int32_t kEdges[] = {INT32_MIN, INT32_MAX,  0x7FFF8000, 0x7FFF7FFF, 0x7FFF7FF0,
                                   -32768,    32767,      -1,         0,          1 << 30};
  if (rng() % 4 == 0) return kEdges[rng() % std::size(kEdges)];
  return AnyMagnitude(rng);
}

// Each extreme comes up one time in eight. The remaining six in eight take the low 16 bits of a
// random word.
int16_t AnySample(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0:
      return -32768;
    case 1:
      return 32767;
    default:
      return static_cast<int16_t>(rng());
  }
}

// Runs one kernel of `k` on inputs drawn from `seed` and returns everything
// it wrote (outputs and the buffers it updates), widened to 64 bits.
using KernelRun = std::function<std::vector<int64_t>(const SilkKernelTable& k, uint32_t seed)>;

// Widening every element to int64 lets int16 and int32 outputs, counts and pointer offsets share
// one vector. ASSERT_EQ can then compare them in one step without changing any value.
template <typename T>
void Append(std::vector<int64_t>* all, const std::vector<T>& v) {
  all->insert(all->end(), v.begin(), v.end());
}

// Every input is drawn from the seed in a fixed order, so two calls with one seed feed both tables
// identical inputs.
std::vector<int64_t> RunSynthesis(const SilkKernelTable& k, uint32_t seed, bool saturate) {
  std::mt19937 rng(seed);
  const int32_t order = static_cast<int32_t>(rng() % 17);
  const int32_t n = 1 + static_cast<int32_t>(rng() % 300);  // more than one chunk at times
  int16_t a[16];
  for (int16_t& c : a) c = AnyCoefficient(rng);
  std::vector<int32_t> history(16 + n), in(n), out(n);
  for (int i = 0; i < 16; ++i) history[i] = EdgeOrAny(rng);
  // Half the inputs are edge or any-magnitude values. The other half are small values in [-2048,
  // 2047].
  for (int32_t& x : in) x = rng() % 2 ? EdgeOrAny(rng) : static_cast<int32_t>(rng() % 4096) - 2048;
  (saturate ? k.lpcSynthesisSat : k.lpcSynthesis)(history.data(), a, order, n, in.data(), out.data());
  std::vector<int64_t> all;
  Append(&all, out);
  Append(&all, history);
  return all;
}

// Each row pairs the name used in the trace with a run that builds all its inputs from the seed
// alone. The same seed on two tables then gives directly comparable results.
const struct {
  const char* name;
  KernelRun run;
} kKernelRuns[] = {
    {"lpcSynthesis", [](const SilkKernelTable& k, uint32_t seed) { return RunSynthesis(k, seed, false); }},
    {"lpcSynthesisSat", [](const SilkKernelTable& k, uint32_t seed) { return RunSynthesis(k, seed, true); }},
    {"scaleToInt16",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       // n may be 0.
       const int32_t n = static_cast<int32_t>(rng() % 130);
       std::vector<int32_t> y(n);
       for (int32_t& v : y) v = EdgeOrAny(rng);
       std::vector<int16_t> out(n);
       k.scaleToInt16(y.data(), n, EdgeOrAny(rng), out.data());
       std::vector<int64_t> all;
       Append(&all, out);
       return all;
     }},
    {"whitenSpan",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       const int32_t order = static_cast<int32_t>(rng() % 17);
       const int32_t length = 1 + static_cast<int32_t>(rng() % 480);
       const int32_t start = static_cast<int32_t>(rng() % length);
       const int32_t from = start + static_cast<int32_t>(rng() % (length - start));
       int16_t a[16];
       for (int16_t& c : a) c = AnyCoefficient(rng);
       // Here all 16 coefficients are random whatever the order. So both forms also receive
       // nonzero values in the slots past the order.
       std::vector<int16_t> span(16 + length - start, 0);
       for (size_t i = 16; i < span.size(); ++i) span[i] = AnySample(rng);
       std::vector<int16_t> out(length, 0);
       k.whitenSpan(span.data(), start, a, order, from, length, out.data());
       std::vector<int64_t> all;
       Append(&all, out);
       return all;
     }},
    {"pitchFilter",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       const int32_t n = 1 + static_cast<int32_t>(rng() % 120);
       const int32_t distance = static_cast<int32_t>(rng() % 20) - 4;  // overlapping and not
       const int32_t readAt = 4 + static_cast<int32_t>(rng() % 40);
       // The buffer reaches past the last write next[n-1]. Because distance is at least -4 and
       // readAt at least 4, every read down to p[-4] and every write index stays at 0 or above.
       std::vector<int32_t> hist(readAt + 4 + distance + n + 8), exc(n), res(n);
       for (int32_t& v : hist) v = EdgeOrAny(rng);
       for (int32_t& v : exc) v = EdgeOrAny(rng);
       int16_t taps[5];
       for (int16_t& t : taps) t = AnyCoefficient(rng);
       k.pitchFilter(hist.data() + readAt, taps, exc.data(), res.data(), hist.data() + readAt + distance, n);
       std::vector<int64_t> all;
       Append(&all, res);
       // The history is compared along with the results, because the kernel writes into it.
       Append(&all, hist);
       return all;
     }},
    {"highPassFeedForward",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       const int32_t n = 1 + static_cast<int32_t>(rng() % 480);
       std::vector<int16_t> x(n);
       for (int16_t& v : x) v = AnySample(rng);
       std::vector<int32_t> ff1(n), ff2(n);
       k.highPassFeedForward(x.data(), n, AnyCoefficient(rng), AnyCoefficient(rng), AnyCoefficient(rng),
                             ff1.data(), ff2.data());
       std::vector<int64_t> all;
       // Both feed-forward arrays are compared.
       Append(&all, ff1);
       Append(&all, ff2);
       return all;
     }},
    {"narrowRound",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       const int32_t n = static_cast<int32_t>(rng() % 500);
       std::vector<int32_t> y(n);
       for (int32_t& v : y) v = EdgeOrAny(rng);
       std::vector<int16_t> out(n);
       k.narrowRound(y.data(), n, 2 + static_cast<int32_t>(rng() % 30), EdgeOrAny(rng), out.data());
       std::vector<int64_t> all;
       Append(&all, out);
       return all;
     }},
    {"scaleNarrow",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       const int32_t n = static_cast<int32_t>(rng() % 500);
       std::vector<int32_t> y(n);
       for (int32_t& v : y) v = EdgeOrAny(rng);
       std::vector<int16_t> out(n);
       // The factor lies in [0, 32767]. It takes 32767 directly in a quarter of calls, on top of
       // its chance from the uniform draw.
       const int32_t factor = rng() % 4 == 0 ? 32767 : static_cast<int32_t>(rng() % 32768);
       k.scaleNarrow(y.data(), n, factor, 2 + static_cast<int32_t>(rng() % 30), out.data());
       std::vector<int64_t> all;
       Append(&all, out);
       return all;
     }},
    {"listPositive",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       const int32_t n = static_cast<int32_t>(rng() % 480);
       // positions has n + 4 slots, all prefilled with -1.
       std::vector<int32_t> v(n), positions(n + 4, -1);
       for (int32_t& x : v) x = rng() % 3 == 0 ? EdgeOrAny(rng) : static_cast<int32_t>(rng() % 5) - 2;
       const int32_t count = k.listPositive(v.data(), n, static_cast<int32_t>(rng() % 1000), positions.data());
       positions.resize(static_cast<size_t>(count));  // what lies beyond is scratch
       // The returned count is compared first, then only the first count positions.
       std::vector<int64_t> all = {count};
       Append(&all, positions);
       return all;
     }},
    {"interpolate144",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       const int16_t(*rows)[8] = SilkInterpRows();
       // At least 6 samples, so maxQ16 below is at least 1 << 16.
       const int32_t samples = 6 + static_cast<int32_t>(rng() % 960);
       std::vector<int16_t> buf(samples + 2);
       for (int16_t& v : buf) v = AnySample(rng);
       // In Q16 terms the step runs from 1/8 of a sample up to just over 4 samples.
       const int32_t step = 8192 + static_cast<int32_t>(rng() % (4 << 16));
       // maxQ16 is samples - 5 in Q16. For example, 10 samples give 327680, and a step of 65536
       // then yields positions 0, 65536, 131072, 196608 and 262144: five taps.
       const int32_t maxQ16 = (samples - 5) << 16;
       std::vector<uint32_t> taps;
       for (int32_t pos = 0; pos < maxQ16; pos += step) taps.push_back(SilkInterpTap(pos));
       // out has one slot more than there are taps and starts zeroed. A write just past the tap
       // count therefore enters the comparison.
       std::vector<int16_t> out(taps.size() + 1, 0);
       const int16_t* end = k.interpolate144(out.data(), buf.data(), rows, taps.data(),
                                             static_cast<int32_t>(taps.size()));
       // The end pointer is compared as an offset from out, because the two runs use different
       // buffers.
       std::vector<int64_t> all = {end - out.data()};
       Append(&all, out);
       return all;
     }},
    {"scaleInt16",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       const int32_t n = static_cast<int32_t>(rng() % 500);
       std::vector<int16_t> x(n);
       for (int16_t& v : x) v = AnySample(rng);
       std::vector<int32_t> out(n);
       k.scaleInt16(x.data(), n, EdgeOrAny(rng), out.data());
       std::vector<int64_t> all;
       Append(&all, out);
       return all;
     }},
    {"addSat16",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       const int32_t n = static_cast<int32_t>(rng() % 500);
       std::vector<int16_t> out(n), add(n);
       for (int16_t& v : out) v = AnySample(rng);
       for (int16_t& v : add) v = AnySample(rng);
       // The kernel adds in place into out, so only out is compared.
       k.addSat16(out.data(), add.data(), n);
       std::vector<int64_t> all;
       Append(&all, out);
       return all;
     }},
    {"scaledEnergy",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       const int32_t n = static_cast<int32_t>(rng() % 500);
       // Quiet, loud and full-scale signals: sums below and far above 2^31.
       const int32_t level = 1 << (rng() % 16);
       std::vector<int16_t> x(n);
       // Most samples lie in [-level, level). One in sixteen is a full-range sample.
       for (int16_t& v : x) v = rng() % 16 == 0 ? AnySample(rng) : static_cast<int16_t>(static_cast<int32_t>(rng() % (2 * level)) - level);
       // Both outputs are preset to -1, so a form that leaves one unwritten differs from a form
       // that writes it.
       int32_t energy = -1, shift = -1;
       k.scaledEnergy(&energy, &shift, x.data(), n);
       return std::vector<int64_t>{energy, shift};
     }},
    {"buildExcitation",
     [](const SilkKernelTable& k, uint32_t seed) {
       std::mt19937 rng(seed);
       const int32_t n = static_cast<int32_t>(rng() % 481);
       std::vector<int32_t> pulses(n), exc(n);
       for (int32_t& p : pulses) p = rng() % 4 == 0 ? EdgeOrAny(rng) : static_cast<int32_t>(rng() % 7) - 3;
       k.buildExcitation(exc.data(), pulses.data(), n, EdgeOrAny(rng), static_cast<int32_t>(rng() % 300));
       std::vector<int64_t> all;
       Append(&all, exc);
       return all;
     }},
};

// Every vector table this build and CPU have, against the plain forms.
TEST(FilterKernels, VectorFormsGiveThePlainFormsIntegers) {
  std::vector<const SilkKernelTable*> tables;
#if SILK_HAVE_SSE2_KERNELS
  tables.push_back(&kSilkSse2Kernels);
#endif
#if SILK_HAVE_AVX2_KERNELS
  // The AVX2 table is used only when the running CPU reports AVX2, because the binary can contain
  // it on CPUs that lack it.
  if (SilkCpuHasAvx2()) tables.push_back(&kSilkAvx2Kernels);
#endif
  if (tables.empty()) GTEST_SKIP() << "no vector forms in this build";
  for (const SilkKernelTable* table : tables) {
    for (const auto& kernel : kKernelRuns) {
      SCOPED_TRACE(std::string(table->name) + " " + kernel.name);
      for (uint32_t trial = 0; trial < 2000; ++trial) {
        // The seeds for trials 0..1999 are all distinct, since 1000003 * 1999 + 17 is below 2^32.
        // Each seed is reproducible from the trial number.
        const uint32_t seed = 1000003u * trial + 17u;
        // Both runs rebuild the same inputs from the seed, so any difference in the widened
        // outputs comes from the table.
        ASSERT_EQ(kernel.run(*table, seed), kernel.run(kSilkPlainKernels, seed)) << "trial " << trial;
      }
    }
  }
}

// The table the decoder runs: AVX2 where the CPU has it, else SSE2, unless
// the portable build asks for the plain forms.
TEST(FilterKernels, DispatchPicksTheBuildsForm) {
#if SILK_HAVE_SSE2_KERNELS && !defined(TAVIMO_PORTABLE_KERNELS)
#if SILK_HAVE_AVX2_KERNELS
  // When SSE2 is built and the portable flag is off, the dispatcher must return the AVX2 table if
  // the CPU has it. Table addresses are compared, so returning a copy of a table would also fail.
  if (SilkCpuHasAvx2()) {
    EXPECT_EQ(&SilkKernels(), &kSilkAvx2Kernels);
    return;
  }
#endif
  // Without AVX2, the SSE2 table is the expected choice.
  EXPECT_EQ(&SilkKernels(), &kSilkSse2Kernels);
#else
  // In portable builds, or builds without SSE2, only the plain table is expected.
  EXPECT_EQ(&SilkKernels(), &kSilkPlainKernels);
#endif
}

}  // namespace
