// Comfort noise: learns the colour and level of the background from good
// frames without voice activity and adds noise of that kind to concealed
// frames, so that a long loss does not fall into silence.

#include "cng.h"

#include <cstring>

#include "filter_kernels.h"
#include "lpc.h"
#include "primitives.h"
#include "silk_decoder.h"

namespace {

constexpr int32_t kNlsfSmoothingQ16 = 16348;  // about 0.25 per frame
constexpr int32_t kGainSmoothingQ16 = 4634;   // about 0.07 per subframe
constexpr int32_t kSeedAfterReset = 3176576;

// The all-pole shaping filter on the synthesis kernel's saturating form:
// S (order values, newest last) is the filter's history in that kernel's
// v form, the input enters in Q10.
void AllPole(const int16_t* in, const int16_t* A, int32_t* S, int16_t* out, int32_t len,
             int32_t order) {
  constexpr int32_t kChunk = 120;
  int32_t history[16 + kChunk] = {};
  int32_t x[kChunk];
  const int32_t skip = 16 - order;  // unused history lanes meet zero coefficients
  for (int32_t i = 0; i < order; ++i) history[skip + i] = S[i];
  const SilkKernelTable& kernels = SilkKernels();
  for (int32_t done = 0; done < len; done += kChunk) {
    const int32_t m = len - done < kChunk ? len - done : kChunk;
    for (int32_t i = 0; i < m; ++i) x[i] = shlw(in[done + i], 10);  // read first: out may be in
    kernels.lpcSynthesisSat(history, A, order, m, x, x);
    kernels.narrowRound(x, m, 10, 0, out + done);
    // The newest 16 values become the history of the next chunk.
    for (int32_t i = 0; i < 16; ++i) history[i] = history[m + i];
  }
  for (int32_t i = 0; i < order; ++i) S[i] = history[skip + i];
}

}  // namespace

void SilkComfortNoiseReset(SilkDecoderState* state) {
  SilkComfortNoiseState* cng = &state->cng;
  const int32_t order = state->lpcOrder;
  // Evenly spread NLSFs: a flat noise spectrum until the model has learned.
  const int32_t step = 32767 / (order + 1);
  for (int32_t i = 0; i < order; ++i) cng->smoothNlsf[i] = (i + 1) * step;
  cng->smoothGain = 0;
  cng->seed = kSeedAfterReset;
}

void SilkComfortNoise(SilkDecoderState* state, const SilkFrameParams* params, int16_t* out,
                      int32_t length) {
  SilkComfortNoiseState* cng = &state->cng;
  const int32_t order = state->lpcOrder;
  if (state->rateKhz != cng->rateKhz) {
    SilkComfortNoiseReset(state);
    cng->rateKhz = state->rateKhz;
  }

  if (state->lostCount == 0) {
    if (state->voiceActivity == 0) {
      for (int32_t i = 0; i < order; ++i) {
        cng->smoothNlsf[i] =
            macw16(cng->smoothNlsf[i], subw(state->lastNlsf[i], cng->smoothNlsf[i]), kNlsfSmoothingQ16);
      }

      // Keep the excitation of the loudest subframe (the first of equal maxima).
      const int32_t S = state->subframeLength;
      int32_t best = 0;
      int32_t m = 0;
      for (int32_t k = 0; k < 4; ++k) {
        if (params->gains[k] > best) {
          best = params->gains[k];
          m = k;
        }
      }
      std::memmove(cng->excBuffer + S, cng->excBuffer, sizeof(int32_t) * static_cast<size_t>(3 * S));
      std::memcpy(cng->excBuffer, state->excitation + m * S, sizeof(int32_t) * static_cast<size_t>(S));

      for (int32_t k = 0; k < 4; ++k) {
        cng->smoothGain =
            macw16(cng->smoothGain, subw(params->gains[k], cng->smoothGain), kGainSmoothingQ16);
      }
    }
    // Each loss starts its noise filter from silence.
    std::memset(cng->synthState, 0, sizeof(int32_t) * static_cast<size_t>(order));
    return;
  }

  int16_t e[kSilkMaxFrameLength];
  SilkComfortNoiseExcitation(e, cng->excBuffer, cng->smoothGain, length, &cng->seed);
  int16_t A[16] = {};
  SilkNlsfToStableLpc(A, cng->smoothNlsf, order);
  if (order == 16) {
    SilkAllPoleFilter16(e, A, cng->synthState, e, length);
  } else {
    SilkAllPoleFilter(e, A, cng->synthState, e, length, order);
  }
  SilkKernels().addSat16(out, e, length);
}

void SilkComfortNoiseExcitation(int16_t* out, const int32_t* buffer, int32_t gain, int32_t length,
                                int32_t* seed) {
  // The random index stays below the frame length, that is inside the four
  // stored subframes.
  int32_t mask = 255;
  while (mask > length) mask >>= 1;
  // The picks follow the generator one by one; the scaling of all of them
  // is one kernel call.
  int32_t picked[kSilkMaxFrameLength];
  int32_t s = *seed;
  for (int32_t done = 0; done < length; done += kSilkMaxFrameLength) {
    const int32_t n = length - done < kSilkMaxFrameLength ? length - done : kSilkMaxFrameLength;
    for (int32_t i = 0; i < n; ++i) {
      s = lcgNext(s);
      picked[i] = buffer[(s >> 24) & mask];
    }
    SilkKernels().scaleToInt16(picked, n, gain, out + done);
  }
  *seed = s;
}

void SilkAllPoleFilter(const int16_t* in, const int16_t* A, int32_t* S, int16_t* out, int32_t len,
                       int32_t order) {
  if (order < 0) order = 0;
  if (order > 16) order = 16;
  AllPole(in, A, S, out, len, order);
}

void SilkAllPoleFilter16(const int16_t* in, const int16_t* A, int32_t* S, int16_t* out,
                         int32_t len) {
  AllPole(in, A, S, out, len, 16);
}
