// One 20 ms frame at the internal rate: decoded from the packet or concealed,
// then kept as history, smoothed after a loss, given comfort noise and
// high-pass filtered.
#include "silk/decode_frame.h"

#include <cstring>

#include "silk/filter_kernels.h"

#include "silk/cng.h"
#include "silk/frame_params.h"
#include "silk/plc.h"
#include "silk/primitives.h"
#include "silk/range_decoder.h"
#include "silk/side_info.h"
#include "silk/silk_decoder.h"
#include "silk/synthesis.h"

// Q13 sections with a double zero at 0 Hz; the poles move with the rate so
// that the corner stays at the same frequency.
const int16_t SilkHighPassA24[2] = {-16220, 8030};
const int16_t SilkHighPassB24[3] = {8000, -16000, 8000};
const int16_t SilkHighPassA16[2] = {-16127, 7940};
const int16_t SilkHighPassB16[3] = {8000, -16000, 8000};
const int16_t SilkHighPassA12[2] = {-16043, 7859};
const int16_t SilkHighPassB12[3] = {8000, -16000, 8000};
const int16_t SilkHighPassA8[2] = {-15885, 7710};
const int16_t SilkHighPassB8[3] = {8000, -16000, 8000};

namespace {

// The concealment lag belongs to one rate; start it afresh after a change.
void MatchConcealmentRate(SilkDecoderState* st) {
  if (st->rateKhz != st->plc.rateKhz) {
    st->plc.pitchLag = st->frameLength >> 1;
    st->plc.rateKhz = st->rateKhz;
  }
}

}  // namespace

void SilkKeepGoodFrame(SilkDecoderState* st, const SilkFrameParams* params, const int16_t* out) {
  std::memcpy(st->outputHistory, out, sizeof(int16_t) * static_cast<size_t>(st->frameLength));
  st->lastPitchLag = params->pitchLags[3];
  st->lostCount = 0;
  st->lastSignalType = params->signalType;
  st->afterReset = 0;
}

void SilkHighPass(const int16_t* in, const int16_t* b, const int16_t* a, int32_t* s, int16_t* out,
                  int32_t length) {
  // mulw16 uses the low 16 bits of the negated feedback coefficients.
  const int32_t a0n = -a[0];
  const int32_t a1n = -a[1];
  for (int32_t done = 0; done < length; done += kSilkMaxFrameLength) {
    const int32_t n = length - done < kSilkMaxFrameLength ? length - done : kSilkMaxFrameLength;
    SilkHighPassKernel(in + done, b[0], b[1], b[2], a0n, a1n, s, out + done, n);
  }
}

int32_t SilkDecodeFrame(SilkDecoderState* st, int16_t* out, int16_t* sampleCount,
                        const uint8_t* payload, int32_t payloadBytes, int32_t lostFlag,
                        int32_t* usedBytes) {
  SilkFrameParams params{};
  params.ltpScaleFactor = 0;
  int32_t pulses[kSilkMaxFrameLength]{};

  int32_t length = st->frameLength;
  int32_t result = 0;
  *usedBytes = 0;
  bool conceal = lostFlag != 0;

  if (!conceal) {
    const int32_t oldRate = st->rateKhz;
    if (st->packetFramesDone == 0) SilkRangeInit(&st->rangeDec, payload, payloadBytes);
    SilkDecodeSideInfo(st, &params, pulses, 1);

    if (st->rangeDec.status != 0) {
      // Corrupt frame: end the packet, undo a rate change it made, report the
      // whole payload as used and conceal instead.
      st->packetBytesLeft = 0;
      SilkSetInternalRate(st, oldRate);
      *usedBytes = st->rangeDec.payloadLength;
      result =
          st->rangeDec.status == kSilkRangeErrTooLong ? kSilkErrPayloadTooLong : kSilkErrCorrupt;
      conceal = true;
    } else {
      *usedBytes = st->rangeDec.payloadLength - st->packetBytesLeft;
      st->packetFramesDone += 1;
      length = st->frameLength;
      SilkCoreSynthesis(st, &params, out, pulses);
      MatchConcealmentRate(st);
      SilkConcealTrack(st, &params);
      SilkKeepGoodFrame(st, &params, out);
    }
  }

  if (conceal) {
    MatchConcealmentRate(st);
    SilkConcealFrame(st, &params, out);
    st->lostCount += 1;
    // History holds the frame as synthesised, before smoothing, noise and filter.
    std::memcpy(st->outputHistory, out, sizeof(int16_t) * length);
    st->lastPitchLag = params.pitchLags[3];
  }

  SilkConcealSmooth(st, out, length);
  SilkComfortNoise(st, &params, out, length);
  SilkHighPass(out, st->hpB, st->hpA, st->hpState, out, length);

  *sampleCount = static_cast<int16_t>(length);
  return result;
}
