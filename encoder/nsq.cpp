#include "encoder/nsq.h"

#include <cmath>
#include <cstring>

#include "silk/filter_kernels.h"
#include "silk/primitives.h"
#include "silk/silk_decoder.h"
#include "silk/synthesis.h"

namespace {

constexpr int32_t kMaxPulse = 1 << 20;

// One candidate path through a subframe: its synthesis and shaping history
// (16 values before the subframe, then one per sample) and its choices.
struct Path {
  int32_t lpc[16 + 120];
  float err[16 + 120];
  float qerr[16 + 120];
  int32_t ltpNew[120];
  int32_t seed;
  double cost;
};

// What each kept candidate chose at one sample, and which path it extended.
struct Step {
  int32_t q;
  int32_t ltpNew;
  int16_t out;
  int16_t parent;
};

struct Candidate {
  int32_t parent;
  int32_t q;
  int32_t seedAfterLcg;
  int32_t ltpPredQ10;
  int32_t lpcPred;
  float target;
  double cost;
};

}  // namespace

void SilkNoiseShapeQuantize(const SilkDecoderState* dec, const SilkFrameParams* p,
                            const int16_t* x, const NsqParams* np, NsqShapingState* shaping,
                            NsqResult* res) {
  const int32_t N = dec->frameLength;
  const int32_t sub = dec->subframeLength;
  const int32_t L = dec->lpcOrder;
  const int32_t unvoiced = p->signalType != 0 ? 1 : 0;
  const int32_t offsetQ10 = SilkQuantOffsetsQ10[unvoiced][p->offsetType != 0 ? 1 : 0];
  const int32_t interpolated = p->nlsfInterpFactor < 4 ? 1 : 0;

  // The decoder's synthesis state, advanced here on copies.
  int32_t ltp[kSilkLtpBufferLength];
  std::memcpy(ltp, dec->ltpBuffer, sizeof(ltp));
  int32_t lpcBuf[16 + 120];
  std::memcpy(lpcBuf, dec->lpcBuffer, sizeof(int32_t) * 16);
  int16_t hist[2 * kSilkMaxFrameLength];
  std::memcpy(hist, dec->outputHistory, sizeof(int16_t) * static_cast<size_t>(N));
  int32_t lastGainInverse = dec->lastGainInverse;

  float err[16], qerr[16];
  std::memcpy(err, shaping->error, sizeof(err));
  std::memcpy(qerr, shaping->quantError, sizeof(qerr));
  const int32_t shapeOrder = np->shapingOrder;
  const float mu = np->rateLambda;
  const int32_t paths = np->paths < 1 ? 1 : (np->paths > kNsqMaxPaths ? kNsqMaxPaths : np->paths);
  Path bufA[kNsqMaxPaths], bufB[kNsqMaxPaths];
  Step trace[120][kNsqMaxPaths];

  int32_t seed = p->excitationSeed;
  int32_t ltpPos = N;
  SilkSubframeHistory histories;
  histories.ltp = ltp;
  histories.lpcHistory = lpcBuf;
  histories.outputHistory = hist;
  histories.frameLength = N;
  histories.subframeLength = sub;
  histories.order = L;
  histories.interpolated = interpolated;

  for (int32_t k = 0; k < 4; ++k) {
    const int16_t* a = p->lpcCoefs[k >> 1];
    const int16_t* taps = p->ltpTaps + 5 * k;
    const int32_t gain = p->gains[k];
    const int32_t lag = p->pitchLags[k];
    const float* shapeOut = np->outputShaping[k];
    const float* shapeErr = np->errorShaping[k];

    // The decoder's own preparation of its histories for the subframe.
    const SilkGainStep step = SilkSubframeGainStep(gain, lastGainInverse);
    histories.ltpPos = ltpPos;
    SilkPrepareSubframeHistory(&histories, k, !unvoiced, lag, a, p->ltpScaleFactor, step);
    lastGainInverse = step.inverse;

    // Input units to the excitation's Q10 units at this gain.
    const float toQ10 = 67108864.0f / static_cast<float>(gain > 0 ? gain : 1);
    // Several candidate paths run through the subframe; each sample extends
    // every path by the two nearest pulses and keeps the best `paths`
    // extensions (quantiser error in steps squared plus the rate term).
    int32_t active = 1;
    Path* cur = bufA;
    Path* next = bufB;
    std::memcpy(cur[0].lpc, lpcBuf, sizeof(int32_t) * 16);
    for (int32_t j = 0; j < 16; ++j) {
      cur[0].err[15 - j] = err[j];  // oldest first, newest at 15
      cur[0].qerr[15 - j] = qerr[j];
    }
    cur[0].seed = seed;
    cur[0].cost = 0.0;
    for (int32_t i = 0; i < sub; ++i) {
      const int32_t n = k * sub + i;
      Candidate cand[2 * kNsqMaxPaths];
      int32_t nc = 0;
      for (int32_t pi = 0; pi < active; ++pi) {
        Path& P = cur[pi];
        const int32_t s1 = lcgNext(P.seed);
        int32_t ltpPredQ10 = 0;
        if (!unvoiced) {
          const int32_t pp = ltpPos - lag + 2 + i;
          auto read = [&](int32_t pos) {
            return pos < ltpPos ? SilkLtpRead(ltp, pos) : P.ltpNew[pos - ltpPos];
          };
          ltpPredQ10 = SilkPitchPredictQ10(read, pp, taps);
        }
        int32_t lpcPred = 0;
        for (int32_t j = 0; j < L; ++j) lpcPred = macw16(lpcPred, P.lpc[16 + i - 1 - j], a[j]);

        // Noise-shaped target and the excitation that would reach it.
        float target = static_cast<float>(x[n]);
        for (int32_t j = 0; j < shapeOrder; ++j) {
          target += shapeOut[j] * P.err[16 + i - 1 - j] - shapeErr[j] * P.qerr[16 + i - 1 - j];
        }
        const float wanted = target * toQ10 - static_cast<float>(addw(ltpPredQ10, lpcPred));
        const bool negative = s1 < 0;
        const float d = ((negative ? -wanted : wanted) - static_cast<float>(offsetQ10)) * (1.0f / 1024.0f);
        float lo = std::floor(d);
        if (lo > kMaxPulse) lo = kMaxPulse;
        if (lo < -kMaxPulse - 1) lo = -kMaxPulse - 1;
        for (int32_t c = 0; c < 2; ++c) {
          const float q = lo + static_cast<float>(c);
          const float e = d - q;
          Candidate& C = cand[nc++];
          C.parent = pi;
          C.q = static_cast<int32_t>(q);
          C.cost = P.cost + e * e + mu * std::fabs(q);
          C.seedAfterLcg = s1;
          C.ltpPredQ10 = ltpPredQ10;
          C.lpcPred = lpcPred;
          C.target = target;
        }
      }
      // Keep the best candidates, cheapest first.
      const int32_t keep = nc < paths ? nc : paths;
      for (int32_t a1 = 0; a1 < keep; ++a1) {
        int32_t best = a1;
        for (int32_t b = a1 + 1; b < nc; ++b) {
          if (cand[b].cost < cand[best].cost) best = b;
        }
        if (best != a1) {
          const Candidate t = cand[a1];
          cand[a1] = cand[best];
          cand[best] = t;
        }
      }
      for (int32_t c = 0; c < keep; ++c) {
        const Candidate& C = cand[c];
        const Path& P = cur[C.parent];
        Path& Q = next[c];
        // The part of the parent's history that later samples still read
        // (the last 16 values; the pitch history back to the lag), then
        // this sample.
        std::memcpy(Q.lpc + i, P.lpc + i, sizeof(int32_t) * 16);
        std::memcpy(Q.err + i, P.err + i, sizeof(float) * 16);
        std::memcpy(Q.qerr + i, P.qerr + i, sizeof(float) * 16);
        if (!unvoiced && lag - 2 <= sub) {
          const int32_t from = i - lag - 2 > 0 ? i - lag - 2 : 0;
          std::memcpy(Q.ltpNew + from, P.ltpNew + from, sizeof(int32_t) * static_cast<size_t>(i - from));
        }
        Q.cost = C.cost;

        int32_t e = shlw(C.q, 10) + offsetQ10;
        if (C.seedAfterLcg < 0) e = -e;
        Q.seed = addw(C.seedAfterLcg, C.q);
        const int32_t r = addw(e, C.ltpPredQ10);
        Q.ltpNew[i] = shlw(r, 6);
        const int32_t v = addw(r, C.lpcPred);
        Q.lpc[16 + i] = shlw(v, 4);
        const int16_t out = static_cast<int16_t>(sat16(rshiftRound(mulww(v, gain), 10)));
        trace[i][c] = Step{C.q, Q.ltpNew[i], out, static_cast<int16_t>(C.parent)};
        const float e16 = static_cast<float>(out) - static_cast<float>(x[n]);
        Q.err[16 + i] = e16;
        Q.qerr[16 + i] = static_cast<float>(out) - C.target;
      }
      active = keep;
      Path* t = cur;
      cur = next;
      next = t;
    }

    // The cheapest path becomes the state the next subframe starts from;
    // its choices are traced back from its last sample.
    const Path& B = cur[0];
    for (int32_t i = sub - 1, slot = 0; i >= 0; --i) {
      const Step& st = trace[i][slot];
      const int32_t n = k * sub + i;
      res->pulses[n] = st.q;
      res->output[n] = st.out;
      hist[N + n] = st.out;
      if (!unvoiced) ltp[ltpPos + i] = st.ltpNew;
      slot = st.parent;
    }
    std::memcpy(lpcBuf + sub, B.lpc + sub, sizeof(int32_t) * 16);
    for (int32_t j = 0; j < 16; ++j) {
      err[j] = B.err[16 + sub - 1 - j];
      qerr[j] = B.qerr[16 + sub - 1 - j];
    }
    seed = B.seed;
    if (!unvoiced) ltpPos += sub;
    std::memmove(lpcBuf, lpcBuf + sub, sizeof(int32_t) * 16);
  }
  std::memcpy(shaping->error, err, sizeof(err));
  std::memcpy(shaping->quantError, qerr, sizeof(qerr));
}
