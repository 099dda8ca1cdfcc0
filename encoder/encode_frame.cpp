#include "encoder/encode_frame.h"

#include <cmath>
#include <cstring>

#include "encoder/gain_quant.h"
#include "encoder/lpc_analysis.h"
#include "encoder/pulse_encoder.h"
#include "encoder/symbol_cost.h"
#include "silk/decode_frame.h"
#include "silk/lpc.h"
#include "silk/nlsf.h"
#include "silk/side_info.h"
#include "silk/side_info_tables.h"
#include "silk/synthesis.h"
#include "silk/trained_tables.h"

namespace {

// Tuning of the analysis and the quantiser.
constexpr float kLpcChirp = 0.996f;         // bandwidth expansion of the analysis filter
constexpr float kWhiteNoiseFloor = 1e-4f;   // relative white-noise floor of the autocorrelation
// Noise shaping A(z / zero) / A(z / pole): the noise follows the spectral
// envelope (pole) with a little of its depth taken back (zero). Stronger
// shaping trades segmental SNR for spectral fidelity.
constexpr float kShapingPole = 0.95f;
constexpr float kShapingZero = 0.20f;
constexpr float kInterpLambda = 0.01f;      // share of the half-frame residual per bit
constexpr float kVoicingThreshold = 0.50f;  // pitch correlation for a voiced frame
constexpr float kVoicingHold = 0.40f;       // ... right after a voiced frame
constexpr float kPulseLambda = 0.8f;       // cost of a pulse unit in squared steps

float SubframeEnergy(const float* x, int32_t n) {
  double e = 0.0;
  for (int32_t i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
  return static_cast<float>(e);
}

// Evenly spaced NLSFs: the flat spectrum.
void FlatNlsf(int32_t order, float* nlsf) {
  for (int32_t i = 0; i < order; ++i) nlsf[i] = 32768.0f * (i + 1) / (order + 1);
}

}  // namespace

void SilkAnalyseFrame(SilkEncoderState* st, const int16_t* x, FrameAnalysis* fa) {
  const int32_t N = st->frameLength;
  const int32_t sub = st->subframeLength;
  const int32_t L = st->lpcOrder;
  const int32_t khz = st->settings.rateKhz;
  const SilkEncoderEffort& effort = kSilkEncoderEffort[st->settings.complexity];
  const SilkDecoderState* dec = &st->decoder;

  std::memcpy(fa->x, x, sizeof(int16_t) * static_cast<size_t>(N));
  // Input history: two frames back, then this frame.
  std::memmove(st->input, st->input + N, sizeof(float) * static_cast<size_t>(2 * N));
  for (int32_t i = 0; i < N; ++i) st->input[2 * N + i] = x[i];
  const float* in = st->input;

  // 1. Voice activity.
  fa->active = SilkVadFrame(&st->vad, x, N, &fa->energyDb);

  // 2. Short-term analysis over the frame and the last half of the previous
  //    one (sine window), Levinson, bandwidth expansion, NLSFs.
  const int32_t W = N + N / 2;
  double r[17];
  SilkAutocorrelation(in + 3 * N - W, st->lpcWindow, W, L, 1000 * khz, kWhiteNoiseFloor, r);
  SilkLevinson(r, L, fa->lpc);
  SilkBandwidthExpand(fa->lpc, L, kLpcChirp);
  bool found = SilkLpcToNlsf(fa->lpc, L, fa->nlsfQ15);
  for (int tries = 0; !found && tries < 3; ++tries) {
    SilkBandwidthExpand(fa->lpc, L, 0.98f);
    found = SilkLpcToNlsf(fa->lpc, L, fa->nlsfQ15);
  }
  if (!found) {
    if (st->havePrevNlsf) {
      std::memcpy(fa->nlsfQ15, st->prevNlsfQ15, sizeof(float) * static_cast<size_t>(L));
    } else {
      FlatNlsf(L, fa->nlsfQ15);
    }
  }
  SilkNlsfWeights(fa->nlsfQ15, L, fa->nlsfWeights);
  std::memcpy(st->prevNlsfQ15, fa->nlsfQ15, sizeof(float) * static_cast<size_t>(L));
  st->havePrevNlsf = 1;

  // 3. Pitch analysis on the whitened input.
  float white[3 * kSilkMaxFrameLength];
  std::memset(white, 0, sizeof(float) * static_cast<size_t>(L));
  SilkLpcResidual(in, fa->lpc, L, L, 3 * N, white);
  PitchSearchParams pp;
  pp.rateKhz = khz;
  pp.frameLength = N;
  pp.lpcOrder = L;
  pp.coarseCandidates = effort.pitchCandidates;
  pp.voicingThreshold = st->prevVoiced ? kVoicingHold : kVoicingThreshold;
  pp.previousLag = st->prevVoiced ? st->prevLag : 0;
  SilkPitchAnalysis(white + 2 * N, pp, &fa->pitch);

  // 4. Signal type.
  fa->signalType = fa->active && fa->pitch.voiced ? 0 : 1;

  // 5. NLSF quantisation with the codebook of the signal type.
  const SilkNlsfCodebook* cb = dec->nlsfCodebook[fa->signalType];
  SilkNlsfQuantize(cb, L, fa->nlsfQ15, fa->nlsfWeights, effort.nlsfSurvivors, kSilkNlsfLambda,
                   &fa->nlsf);

  // 6. Interpolation of the first half: the factor whose filter leaves the
  //    least residual there (none right after a reset, as the decoder wants).
  SilkFrameParams& p = fa->params;
  std::memset(&p, 0, sizeof(p));
  SilkNlsfToStableLpc(p.lpcCoefs[1], fa->nlsf.nlsfQ15, L);
  fa->interpFactor = 4;
  if (!dec->afterReset) {
    float res[3 * kSilkMaxFrameLength];
    const int32_t from = 2 * N, to = 2 * N + N / 2;
    SilkLpcResidualQ12(in, p.lpcCoefs[1], L, from, to, res);
    float best = SubframeEnergy(res + from, to - from) *
                 (1.0f + kInterpLambda * SymbolBits(SilkNlsfInterpCdf, 4));
    for (int32_t f = 0; f < 4; ++f) {
      const float bits = SymbolBits(SilkNlsfInterpCdf, f);
      if (bits >= kSymbolImpossible) continue;
      int32_t mid[16];
      int16_t a[16];
      SilkNlsfInterpolate(dec->lastNlsf, fa->nlsf.nlsfQ15, f, L, mid);
      SilkNlsfToStableLpc(a, mid, L);
      SilkLpcResidualQ12(in, a, L, from, to, res);
      const float e = SubframeEnergy(res + from, to - from) * (1.0f + kInterpLambda * bits);
      if (e < best) {
        best = e;
        fa->interpFactor = f;
      }
    }
  }
  // The decoder's two coefficient sets for the chosen factor.
  SilkNlsfToFrameLpc(dec->lastNlsf, fa->nlsf.nlsfQ15, fa->interpFactor, L, p.lpcCoefs);
  p.nlsfInterpFactor = fa->interpFactor;
  p.signalType = fa->signalType;

  // 7. LPC residual with the decoder's coefficients (first half with set 0).
  float res[3 * kSilkMaxFrameLength];
  std::memset(res, 0, sizeof(float) * static_cast<size_t>(L));
  SilkLpcResidualQ12(in, p.lpcCoefs[0], L, L, 2 * N + N / 2, res);
  SilkLpcResidualQ12(in, p.lpcCoefs[1], L, 2 * N + N / 2, 3 * N, res);

  // 8. Long-term prediction for voiced frames.
  FrameIndices& idx = fa->indices;
  idx = FrameIndices{};
  idx.rateIndex = st->rateIndex;
  for (int32_t s = 0; s < kSilkNlsfMaxStages; ++s) idx.nlsfIndices[s] = fa->nlsf.indices[s];
  idx.nlsfInterp = fa->interpFactor;
  idx.vad = fa->active;
  if (fa->signalType == 0) {
    const int32_t scaleIndex = st->settings.redundancy ? 1 : 0;
    SilkLtpAnalysis(res + 2 * N, N, fa->pitch.lags, kSilkLtpLambda, scaleIndex, &fa->ltp);
    idx.lagIndex = fa->pitch.lagIndex;
    idx.contourIndex = fa->pitch.contourIndex;
    idx.periodicity = fa->ltp.periodicity;
    idx.ltpScale = fa->ltp.scaleIndex;
    for (int32_t k = 0; k < 4; ++k) {
      idx.ltpRows[k] = fa->ltp.rows[k];
      p.pitchLags[k] = fa->pitch.lags[k];
      const int16_t* row = SilkLtpCodebooks[fa->ltp.periodicity] + 5 * fa->ltp.rows[k];
      for (int32_t i = 0; i < 5; ++i) p.ltpTaps[5 * k + i] = row[i];
      fa->residualEnergy[k] = fa->ltp.residualEnergy[k];
    }
    p.periodicityIndex = fa->ltp.periodicity;
    p.ltpScaleFactor = SilkLtpScales[fa->ltp.scaleIndex];
    st->prevLag = fa->pitch.lags[3];
  } else {
    std::memset(&fa->ltp, 0, sizeof(fa->ltp));
    for (int32_t k = 0; k < 4; ++k) fa->residualEnergy[k] = SubframeEnergy(res + 2 * N + k * sub, sub);
  }
  st->prevVoiced = fa->signalType == 0 ? 1 : 0;

  // 9. Gain targets: the residual's rms per subframe.
  for (int32_t k = 0; k < 4; ++k) {
    fa->targetGains[k] = std::sqrt(fa->residualEnergy[k] / sub + 1e-3f);
  }
}

void SilkCodeFrame(SilkEncoderState* st, const FrameAnalysis* fa, const SilkDecoderState* dec,
                   const NsqShapingState* shaping, int32_t first, float stepOffset, NsqResult* nsq,
                   CodedFrame* out) {
  const int32_t N = st->frameLength;
  const int32_t L = st->lpcOrder;
  const SilkEncoderEffort& effort = kSilkEncoderEffort[st->settings.complexity];
  out->indices = fa->indices;
  out->params = fa->params;
  std::memcpy(out->nlsfQ15, fa->nlsf.nlsfQ15, sizeof(out->nlsfQ15));
  FrameIndices& idx = out->indices;
  SilkFrameParams& p = out->params;

  // Gains: the residual rms moved by the rate control's offset.
  float target[4];
  for (int32_t k = 0; k < 4; ++k) target[k] = SilkGainToIndex(fa->targetGains[k]) + stepOffset;
  int32_t last = dec->lastGainIndex;
  SilkQuantizeGains(target, &last, first,
                    fa->signalType == 0 ? SilkGainCdfVoiced : SilkGainCdfUnvoiced, idx.gainIndices,
                    p.gains);
  out->gainIndexAfter = last;

  // Seed: cycles through its four values.
  idx.seed = st->frameCount & 3;
  p.excitationSeed = idx.seed;

  // Noise shaping: the analysis filter, bandwidth-expanded.
  NsqParams np;
  np.shapingOrder = L;
  np.rateLambda = kPulseLambda;
  np.paths = effort.quantiserPaths;
  for (int32_t k = 0; k < 4; ++k) {
    float c1 = kShapingPole, c2 = kShapingZero;
    for (int32_t j = 0; j < 16; ++j) {
      np.outputShaping[k][j] = j < L ? fa->lpc[j] * c1 : 0.0f;
      np.errorShaping[k][j] = j < L ? fa->lpc[j] * c2 : 0.0f;
      c1 *= kShapingPole;
      c2 *= kShapingZero;
    }
  }

  // Quantiser offset: the small one where prediction leaves little to code
  // (strongly periodic voiced frames) and in active unvoiced frames; the
  // large one (more noise where pulses are zero) elsewhere.
  int32_t offsetType;
  if (fa->signalType == 0) {
    offsetType = fa->ltp.predictionGainDb > 3.0f ? 0 : 1;
  } else {
    offsetType = fa->active ? 0 : 1;
  }
  p.offsetType = offsetType;
  NsqShapingState sh = *shaping;
  SilkNoiseShapeQuantize(dec, &p, fa->x, &np, &sh, nsq);
  idx.typeOffset = 2 * fa->signalType + p.offsetType;
  out->shaping = sh;
  out->nsq = nsq;

  // Rate level: the one that codes these pulses in the fewest bits (an
  // estimate from the tables; the level that can code them is checked when
  // the frame is written).
  float levelBits[9];
  PulseLevelCosts(fa->signalType, p.offsetType, nsq->pulses, N, levelBits);
  idx.rateLevel = 0;
  for (int32_t level = 1; level < 9; ++level) {
    if (levelBits[level] < levelBits[idx.rateLevel]) idx.rateLevel = level;
  }
  p.pulseRateLevel = idx.rateLevel;
}

int32_t SilkAcceptFrame(SilkDecoderState* dec, const CodedFrame* f, int16_t* out) {
  const int32_t N = dec->frameLength;
  // What the side-information decoding leaves in the state.
  dec->lastTypeOffset = f->indices.typeOffset;
  dec->lastGainIndex = f->gainIndexAfter;
  std::memcpy(dec->lastNlsf, f->nlsfQ15, sizeof(int32_t) * static_cast<size_t>(dec->lpcOrder));
  // The decoder's own synthesis, then the frame driver's bookkeeping.
  SilkCoreSynthesis(dec, &f->params, out, f->nsq->pulses);
  SilkKeepGoodFrame(dec, &f->params, out);
  return std::memcmp(out, f->nsq->output, sizeof(int16_t) * static_cast<size_t>(N)) == 0 ? 1 : 0;
}
