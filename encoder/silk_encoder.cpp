// The encoder's packet level: frames into packets (end codes 0/1), the
// low-rate copies for in-band redundancy (end codes 2/3), the packet size
// limit, rate control and the decoder-side reconstruction.
#include "encoder/silk_encoder.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "encoder/encode_frame.h"
#include "encoder/rate_control.h"
#include "silk/decode_frame.h"
#include "silk/side_info_tables.h"

namespace {

// The low-rate copy is coded this many gain steps (about 1.3 dB each) coarser.
constexpr float kRedundancyStepOffset = 7.0f;
// Coarser steps tried, one after the other, when a frame does not fit the
// packet; the last one leaves every gain at its largest index, which makes
// all pulses zero and the frame small (its side information and little else).
constexpr float kOverflowSteps[] = {0.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 96.0f};
// Bytes kept free for each frame still to come in the packet: its share of
// the target rate, within its share of the packet, and never less than a
// frame with zero pulses needs.
constexpr int32_t kMinFrameBytes = 32;

int32_t ReservePerFrame(int32_t bitRate, int32_t packetBytes, int32_t frames) {
  int32_t r = bitRate / 400;  // bytes per 20 ms
  const int32_t share = packetBytes / frames;
  if (r > share) r = share;
  return r < kMinFrameBytes ? kMinFrameBytes : r;
}

bool ValidSettings(const SilkEncoderSettings* s) {
  const bool rateOk = s->rateKhz == 8 || s->rateKhz == 12 || s->rateKhz == 16 || s->rateKhz == 24;
  return rateOk && s->bitRate >= 5000 && s->bitRate <= 80000 && s->framesPerPacket >= 1 &&
         s->framesPerPacket <= kSilkMaxFramesPerPacket && (s->redundancy == 0 || s->redundancy == 1) &&
         (s->redundancyDistance == 1 || s->redundancyDistance == 2) && s->complexity >= 0 &&
         s->complexity <= 2;
}

void Observe(SilkEncoderState* st, const FrameAnalysis* fa, const CodedFrame* cf, int32_t redundant,
             int32_t bits) {
  if (st->settings.observer == nullptr) return;
  float R[4][5][5], C[4][5], opt[4][5], energy[4];
  for (int32_t k = 0; k < 4; ++k) {
    std::memcpy(R[k], fa->ltp.stats[k].R, sizeof(R[k]));
    std::memcpy(C[k], fa->ltp.stats[k].c, sizeof(C[k]));
    std::memcpy(opt[k], fa->ltp.stats[k].optimal, sizeof(opt[k]));
    energy[k] = fa->ltp.stats[k].energy;
  }
  SilkEncoderFrameInfo info;
  info.frameNumber = st->frameCount;
  info.redundant = redundant;
  info.rateKhz = st->settings.rateKhz;
  info.lpcOrder = st->lpcOrder;
  info.voiceActivity = fa->active;
  info.signalType = fa->signalType;
  info.offsetType = cf->params.offsetType;
  info.energyDb = fa->energyDb;
  info.nlsfQ15 = fa->nlsfQ15;
  info.nlsfWeights = fa->nlsfWeights;
  info.pitchCorrelation = fa->pitch.correlation;
  info.pitchLags = cf->params.pitchLags;
  info.ltpOptimal = opt;
  info.ltpR = R;
  info.ltpC = C;
  info.ltpEnergy = energy;
  info.targetGains = fa->targetGains;
  info.indices = &cf->indices;
  info.pulses = cf->nsq->pulses;
  info.params = &cf->params;
  info.nlsfQuantQ15 = cf->nlsfQ15;
  info.bits = bits;
  st->settings.observer(st->settings.observerContext, &info);
}

// Codes one frame into `writer` against `dec`, coarser and coarser until the
// writer stays within maxBytes. Leaves the accepted frame in `cf`.
int32_t CodeIntoWriter(SilkEncoderState* st, const FrameAnalysis* fa, SilkDecoderState* dec,
                       NsqShapingState* shaping, FrameWriter* writer, int32_t endCode,
                       float stepOffset, int32_t maxBytes, CodedFrame* cf, int32_t* bits) {
  const int32_t first = writer->framesWritten == 0 ? 1 : 0;
  const FrameWriter before = *writer;
  for (float extra : kOverflowSteps) {
    SilkCodeFrame(st, fa, dec, shaping, first, stepOffset + extra, &st->nsq, cf);
    cf->indices.frameEnd = endCode;
    const int32_t r = FrameWriterPut(writer, cf->indices, cf->nsq->pulses);
    if (r == 0 && RangeEncoderBytesUsed(&writer->enc) <= maxBytes) {
      *bits = RangeEncoderBitsUsed(&writer->enc) - RangeEncoderBitsUsed(&before.enc);
      return 0;
    }
    *writer = before;
  }
  return kSilkEncErrInternal;
}

}  // namespace

int32_t SilkEncoderReset(SilkEncoderState* st, const SilkEncoderSettings* settings) {
  if (settings == nullptr || !ValidSettings(settings)) return kSilkEncErrSettings;
  std::memset(static_cast<void*>(st), 0, sizeof(*st));
  st->settings = *settings;
  const int32_t khz = settings->rateKhz;
  // The decoder as it stands after its reset and the first packet's rate;
  // the frame layout of that rate is the decoder's.
  SilkDecoderReset(&st->decoder);
  SilkSetInternalRate(&st->decoder, khz);
  st->frameLength = st->decoder.frameLength;
  st->subframeLength = st->decoder.subframeLength;
  st->lpcOrder = st->decoder.lpcOrder;
  st->rateIndex = SilkRateSlot(khz);
  const int32_t W = 3 * st->frameLength / 2;
  for (int32_t i = 0; i < W; ++i) {
    st->lpcWindow[i] = static_cast<float>(std::sin(3.14159265358979323846 * (i + 0.5) / W));
  }
  SilkVadReset(&st->vad);
  SilkRateControlReset(&st->rate, settings->bitRate);
  return 0;
}

int32_t SilkEncodePacket(SilkEncoderState* st, const int16_t* pcm, int32_t sampleCount,
                         uint8_t* out, int32_t capacity) {
  const int32_t N = st->frameLength;
  const int32_t maxFrames = st->settings.framesPerPacket;
  if (sampleCount < 1 || sampleCount > maxFrames * N || pcm == nullptr) return kSilkEncErrSamples;
  const int32_t frames = (sampleCount + N - 1) / N;
  const bool fec = st->settings.redundancy != 0;
  const int32_t distance = st->settings.redundancyDistance;

  // A copy of an earlier packet to ride on this one?
  int32_t copyBytes = fec ? st->lbrrBytes[distance - 1] : 0;

  FrameWriterBegin(&st->writer);
  if (fec) {
    // The copy starts from the decoder state this packet starts from: a
    // decoder that lost this packet decodes the copy in its place.
    st->lbrrDecoder = st->decoder;
    st->lbrrShaping = st->shaping;
    FrameWriterBegin(&st->lbrrWriter);
  }
  bool lbrrOk = fec;
  st->reconstructionSamples = 0;
  const int32_t reserve = ReservePerFrame(st->settings.bitRate, kSilkEncMaxPacketBytes - copyBytes, frames);
  const int32_t lbrrReserve = ReservePerFrame(st->settings.bitRate / 2, kSilkEncMaxPacketBytes / 2, frames);

  for (int32_t f = 0; f < frames; ++f) {
    int16_t x[kSilkMaxFrameLength] = {};
    const int32_t have = sampleCount - f * N < N ? sampleCount - f * N : N;
    std::memcpy(x, pcm + f * N, sizeof(int16_t) * static_cast<size_t>(have));

    FrameAnalysis fa;
    SilkAnalyseFrame(st, x, &fa);
    const float offset = SilkRateControlOffset(&st->rate, fa.active);
    const bool last = f == frames - 1;
    const int32_t later = (frames - 1 - f) * reserve;

    // The primary frame. The last one announces the copy if it fits.
    CodedFrame cf;
    int32_t bits = 0;
    const FrameWriter beforeLast = st->writer;
    int32_t endCode = last ? (copyBytes > 0 ? 1 + distance : 0) : 1;
    int32_t budget = kSilkEncMaxPacketBytes - later - (endCode >= 2 ? copyBytes : 0);
    int32_t r = CodeIntoWriter(st, &fa, &st->decoder, &st->shaping, &st->writer, endCode, offset,
                               budget, &cf, &bits);
    if (r != 0 && endCode >= 2) {
      // No room for the copy: the packet goes without it.
      st->writer = beforeLast;
      endCode = 0;
      copyBytes = 0;
      r = CodeIntoWriter(st, &fa, &st->decoder, &st->shaping, &st->writer, endCode, offset,
                         kSilkEncMaxPacketBytes - later, &cf, &bits);
    }
    if (r != 0) return r;
    if (last && endCode < 2) copyBytes = 0;
    st->shaping = cf.shaping;
    int16_t* rec = st->reconstruction + f * N;
    if (!SilkAcceptFrame(&st->decoder, &cf, rec)) st->modelMismatches += 1;
    SilkHighPass(rec, st->decoder.hpB, st->decoder.hpA, st->decoder.hpState, rec, N);
    st->reconstructionSamples += N;
    Observe(st, &fa, &cf, 0, bits);

    // The low-rate copy of the same frame, against its own decoder state.
    int32_t lbrrBits = 0;
    if (lbrrOk) {
      CodedFrame lf;
      const int32_t lEnd = last ? 0 : 1;
      if (CodeIntoWriter(st, &fa, &st->lbrrDecoder, &st->lbrrShaping, &st->lbrrWriter, lEnd,
                         offset + kRedundancyStepOffset,
                         kSilkEncMaxPacketBytes / 2 - (frames - 1 - f) * lbrrReserve, &lf,
                         &lbrrBits) == 0) {
        st->lbrrShaping = lf.shaping;
        int16_t scratch[kSilkMaxFrameLength];
        if (!SilkAcceptFrame(&st->lbrrDecoder, &lf, scratch)) st->modelMismatches += 1;
        Observe(st, &fa, &lf, 1, lbrrBits);
      } else {
        lbrrOk = false;
        lbrrBits = 0;
      }
    }
    SilkRateControlUpdate(&st->rate, fa.active, bits + lbrrBits);
    st->frameCount += 1;
  }

  // The packet: the coded frames, then the copy they announced.
  uint8_t packet[kRangeEncoderCapacity];
  const int32_t coded = RangeEncoderFinish(&st->writer.enc, packet, kRangeEncoderCapacity);
  if (coded < 0) return kSilkEncErrInternal;
  const int32_t total = coded + copyBytes;
  if (total > kSilkEncMaxPacketBytes) return kSilkEncErrInternal;
  if (total > capacity) return kSilkEncErrBuffer;
  std::memcpy(out, packet, static_cast<size_t>(coded));
  if (copyBytes > 0) std::memcpy(out + coded, st->lbrr[distance - 1], static_cast<size_t>(copyBytes));

  // This packet's copy waits for a later packet.
  if (fec) {
    std::memcpy(st->lbrr[1], st->lbrr[0], sizeof(st->lbrr[0]));
    st->lbrrBytes[1] = st->lbrrBytes[0];
    st->lbrrBytes[0] = 0;
    if (lbrrOk) {
      const int32_t n = RangeEncoderFinish(&st->lbrrWriter.enc, st->lbrr[0], kSilkEncMaxPacketBytes);
      st->lbrrBytes[0] = n > 0 ? n : 0;
    }
  }
  return total;
}

int32_t SilkEncoderFinish(SilkEncoderState* st, uint8_t* out, int32_t capacity) {
  if (!st->settings.redundancy || st->lbrrBytes[st->settings.redundancyDistance - 1] == 0) return 0;
  // One silent frame carries the pending copy: of the last packet at
  // distance 1, of the one before it at distance 2.
  const int16_t silence[kSilkMaxFrameLength] = {};
  return SilkEncodePacket(st, silence, st->frameLength, out, capacity);
}

int32_t SilkEncodeVoiceStream(SilkEncoderState* st, const int16_t* pcm, int64_t sampleCount,
                              SilkVoiceFileSink sink, void* context) {
  uint8_t header[kVoiceFileHeaderBytes];
  PutVoiceFileHeader(0x02, header);
  if (!sink(context, header, kVoiceFileHeaderBytes, 0)) return kSilkEncErrSink;
  uint8_t packet[int32_t{kVoicePacketPrefixBytes} + kSilkEncMaxPacketBytes];
  uint8_t* const payload = packet + kVoicePacketPrefixBytes;
  auto emit = [&](int32_t n, int64_t done) {
    PutVoicePacketLength(static_cast<uint16_t>(n), packet);
    return sink(context, packet, kVoicePacketPrefixBytes + n, done);
  };
  const int64_t perPacket = int64_t{st->settings.framesPerPacket} * st->frameLength;
  for (int64_t done = 0; done < sampleCount; done += perPacket) {
    const int64_t left = sampleCount - done;
    const auto count = static_cast<int32_t>(left < perPacket ? left : perPacket);
    const int32_t n = SilkEncodePacket(st, pcm + done, count, payload, kSilkEncMaxPacketBytes);
    if (n < 0) return n;
    if (!emit(n, done + count)) return kSilkEncErrSink;
  }
  const int32_t n = SilkEncoderFinish(st, payload, kSilkEncMaxPacketBytes);
  if (n < 0) return n;
  if (n > 0 && !emit(n, sampleCount)) return kSilkEncErrSink;
  return 0;
}

int32_t SilkEncodeVoiceFile(const SilkEncoderSettings& settings, const int16_t* pcm,
                            int64_t sampleCount, std::vector<uint8_t>* file) {
  if (sampleCount < 0 || (sampleCount > 0 && pcm == nullptr)) return kSilkEncErrSamples;
  auto st = std::make_unique<SilkEncoderState>();
  const int32_t r = SilkEncoderReset(st.get(), &settings);
  if (r != 0) return r;
  file->clear();
  auto append = [](void* context, const uint8_t* bytes, int32_t count, int64_t) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + count);
    return true;
  };
  return SilkEncodeVoiceStream(st.get(), pcm, sampleCount, append, file);
}
