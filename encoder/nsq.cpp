#include "encoder/nsq.h"

#include <cmath>
#include <cstring>

#include "silk/lpc.h"
#include "silk/primitives.h"
#include "silk/silk_decoder.h"
#include "silk/synthesis.h"

namespace {

constexpr int32_t kMaxPulse = 1 << 20;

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

  int32_t seed = p->excitationSeed;
  int32_t ltpPos = N;
  double distortion = 0.0;
  int16_t whitened[kSilkMaxFrameLength];

  for (int32_t k = 0; k < 4; ++k) {
    const int16_t* a = p->lpcCoefs[k >> 1];
    const int16_t* taps = p->ltpTaps + 5 * k;
    const int32_t gain = p->gains[k];
    const int32_t lag = p->pitchLags[k];
    const float* shapeOut = np->outputShaping[k];
    const float* shapeErr = np->errorShaping[k];

    int32_t invGain = SilkInverseVarQ(gain > 1 ? gain : 1, 32);
    if (invGain > 32767) invGain = 32767;
    int32_t gainAdj = 65536;
    if (invGain != lastGainInverse) gainAdj = SilkDivVarQ(invGain, lastGainInverse, 16);

    if (!unvoiced) {
      int32_t count = lag + 2;
      if (count > ltpPos) count = ltpPos;
      if ((k & (3 - 2 * interpolated)) == 0) {
        // Re-whiten the newest output with this subframe's filter, as the
        // decoder does, into the LTP history.
        int32_t start = N - lag - L - 2;
        if (start < 0) start = 0;
        if (start > N) start = N;
        int32_t fs[16] = {};
        SilkLpcAnalysisFilter(hist + k * sub + start, a, fs, whitened + start, N - start, L);
        int32_t invGainQ32 = shlw(invGain, 16);
        if (k == 0) invGainQ32 = shlw(mulw16(invGainQ32, p->ltpScaleFactor), 2);
        for (int32_t i = 0; i < count; ++i) {
          const int32_t h = N - 1 - i;
          ltp[ltpPos - 1 - i] = mulw16(invGainQ32, h >= start ? whitened[h] : 0);
        }
      } else if (gainAdj != 65536) {
        for (int32_t i = 0; i < count; ++i) ltp[ltpPos - 1 - i] = mulww(gainAdj, ltp[ltpPos - 1 - i]);
      }
    }
    if (gainAdj != 65536) {
      for (int32_t i = 0; i < 16; ++i) lpcBuf[i] = mulww(gainAdj, lpcBuf[i]);
    }
    lastGainInverse = invGain;

    // Input units to the excitation's Q10 units at this gain.
    const float toQ10 = 67108864.0f / static_cast<float>(gain > 0 ? gain : 1);
    for (int32_t i = 0; i < sub; ++i) {
      const int32_t n = k * sub + i;
      seed = lcgNext(seed);

      int32_t ltpPredQ10 = 0;
      if (!unvoiced) {
        const int32_t pp = ltpPos - lag + 2 + i;
        int32_t pred = mulw16(SilkLtpRead(ltp, pp), taps[0]);
        pred = macw16(pred, SilkLtpRead(ltp, pp - 1), taps[1]);
        pred = macw16(pred, SilkLtpRead(ltp, pp - 2), taps[2]);
        pred = macw16(pred, SilkLtpRead(ltp, pp - 3), taps[3]);
        pred = macw16(pred, SilkLtpRead(ltp, pp - 4), taps[4]);
        ltpPredQ10 = rshiftRound(pred, 4);
      }
      int32_t lpcPred = 0;
      for (int32_t j = 0; j < L; ++j) lpcPred = macw16(lpcPred, lpcBuf[16 + i - 1 - j], a[j]);

      // Noise-shaped target and the excitation that would reach it.
      float target = static_cast<float>(x[n]);
      for (int32_t j = 0; j < shapeOrder; ++j) target += shapeOut[j] * err[j] - shapeErr[j] * qerr[j];
      const float wanted = target * toQ10 - static_cast<float>(addw(ltpPredQ10, lpcPred));
      const bool negative = seed < 0;
      const float d = ((negative ? -wanted : wanted) - static_cast<float>(offsetQ10)) * (1.0f / 1024.0f);
      float lo = std::floor(d);
      if (lo > kMaxPulse) lo = kMaxPulse;
      if (lo < -kMaxPulse - 1) lo = -kMaxPulse - 1;
      int32_t q = static_cast<int32_t>(lo);
      const float dLo = d - lo, dHi = lo + 1.0f - d;
      const float costLo = dLo * dLo + mu * std::fabs(lo);
      const float costHi = dHi * dHi + mu * std::fabs(lo + 1.0f);
      if (costHi < costLo) q += 1;

      int32_t e = shlw(q, 10) + offsetQ10;
      if (negative) e = -e;
      res->pulses[n] = q;
      seed = addw(seed, q);

      const int32_t r = addw(e, ltpPredQ10);
      if (!unvoiced) ltp[ltpPos + i] = shlw(r, 6);
      const int32_t v = addw(r, lpcPred);
      lpcBuf[16 + i] = shlw(v, 4);
      const int16_t out = static_cast<int16_t>(sat16(rshiftRound(mulww(v, gain), 10)));
      hist[N + n] = out;
      res->output[n] = out;

      const float e16 = static_cast<float>(out) - static_cast<float>(x[n]);
      distortion += static_cast<double>(e16) * e16;
      for (int32_t j = 15; j > 0; --j) {
        err[j] = err[j - 1];
        qerr[j] = qerr[j - 1];
      }
      err[0] = e16;
      qerr[0] = static_cast<float>(out) - target;
    }
    if (!unvoiced) ltpPos += sub;
    std::memmove(lpcBuf, lpcBuf + sub, sizeof(int32_t) * 16);
  }
  std::memcpy(shaping->error, err, sizeof(err));
  std::memcpy(shaping->quantError, qerr, sizeof(qerr));
  res->distortion = distortion;
}
