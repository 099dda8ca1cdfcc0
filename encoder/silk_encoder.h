// Public interface of the SILK speech encoder.
//
// One SilkEncoderState holds everything a stream's encoder carries from
// packet to packet: a flat, fixed-size record (the caller owns the storage;
// nothing is allocated per frame). It includes a decoder-side state that is
// advanced with the decoder's own synthesis after every frame, so the
// encoder's reconstruction is the decoder's output, bit for bit.
//
//   SilkEncoderSettings s;            // 16 kHz, 24 kbit/s, five frames per packet
//   auto st = std::make_unique<SilkEncoderState>();
//   SilkEncoderReset(st.get(), &s);
//   n = SilkEncodePacket(st.get(), pcm, 1600, out, sizeof out);  // one packet
//   ...
//   n = SilkEncoderFinish(st.get(), out, sizeof out);  // a last packet, if one is pending
//
// PCM is 16-bit mono at the internal rate. SilkEncodeVoiceFile does all of
// it for a whole buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/frame_writer.h"
#include "encoder/nsq.h"
#include "encoder/vad.h"
#include "silk/frame_params.h"
#include "silk/silk_decoder.h"

enum : int32_t {
  kSilkEncErrSettings = -30,  // a setting outside its range
  kSilkEncErrSamples = -31,   // sample count outside 1 .. framesPerPacket x frame length
  kSilkEncErrBuffer = -32,    // the output buffer is too small (the state is spent)
  kSilkEncErrInternal = -33,  // a frame could not be coded (should not happen)
  kSilkEncErrSink = -34,      // the voice file's sink refused bytes
  kSilkEncMaxPacketBytes = 1024,
};

// What the encoder saw and chose for one frame, for table training and
// diagnostics. Pointers are valid during the observer call only.
struct SilkEncoderFrameInfo {
  int32_t frameNumber;   // frames coded so far in the stream
  int32_t redundant;     // 1 for the low-rate copy that rides on a later packet
  int32_t rateKhz;
  int32_t lpcOrder;
  int32_t voiceActivity;
  int32_t signalType;    // 0 voiced, 1 unvoiced
  int32_t offsetType;
  float energyDb;
  // Unquantised analysis.
  const float* nlsfQ15;          // lpcOrder target NLSFs (Q15 scale as floats)
  const float* nlsfWeights;      // their weights in the codebook search
  float pitchCorrelation;
  const int32_t* pitchLags;      // 4 lags (0 when unvoiced)
  // Voiced frames: per subframe the optimal five taps, the 5x5 correlation
  // matrix of the lagged residual and its correlation with the residual,
  // and the residual energy (a codebook trainer minimises
  // energy - 2 b.c + b'Rb).
  const float (*ltpOptimal)[5];  // [4][5], taps as floats (Q14 / 16384)
  const float (*ltpR)[5][5];     // [4][5][5]
  const float (*ltpC)[5];        // [4][5]
  const float* ltpEnergy;        // [4]
  const float* targetGains;      // 4 unquantised gains (linear)
  // Chosen symbols and the decoded parameters.
  const FrameIndices* indices;
  const int32_t* pulses;         // frame length values
  const SilkFrameParams* params;
  const int32_t* nlsfQuantQ15;   // the decoder's NLSF vector of the frame
  int32_t bits;                  // range coder bits the frame took
};

typedef void (*SilkEncoderObserver)(void* context, const SilkEncoderFrameInfo* info);

struct SilkEncoderSettings {
  int32_t rateKhz = 16;          // internal rate: 8, 12, 16 or 24
  int32_t bitRate = 24000;       // average target, 5000..80000 bit/s
  int32_t framesPerPacket = 5;   // 1..5 (20 ms frames)
  int32_t redundancy = 0;        // 1: packets carry a low-rate copy of an earlier packet
  int32_t redundancyDistance = 1;  // 1 or 2: how many packets back that copy is
  int32_t complexity = 1;        // 0, 1 or 2
  SilkEncoderObserver observer = nullptr;  // called per coded frame when set
  void* observerContext = nullptr;
};

// Rate control: a quantiser step offset (in gain-index units) steered by the
// coded bits against the target.
struct RateControlState {
  float offset;          // added to every gain index target
  double bitsTarget;     // bits per frame wanted
  double reservoir;      // bits saved (positive) or overspent so far, bounded
};

struct SilkEncoderState {
  SilkEncoderSettings settings;
  int32_t frameLength;
  int32_t subframeLength;
  int32_t lpcOrder;
  int32_t rateIndex;
  int32_t frameCount;

  // Input history at the internal rate: two frames before the current one.
  float input[3 * kSilkMaxFrameLength];
  float lpcWindow[3 * kSilkMaxFrameLength / 2];  // sine window of the LPC analysis
  float prevNlsfQ15[16];     // last frame's unquantised NLSFs
  int32_t havePrevNlsf;
  int32_t prevLag;           // lag of the last voiced frame, 0 if none
  int32_t prevVoiced;

  VadState vad;
  RateControlState rate;
  NsqShapingState shaping;
  SilkDecoderState decoder;      // the decoder's state after the last coded frame
  SilkDecoderState lbrrDecoder;  // the same for the low-rate copies
  NsqShapingState lbrrShaping;

  // Low-rate copies of the last two packets, waiting to ride on later ones.
  uint8_t lbrr[2][kSilkEncMaxPacketBytes];
  int32_t lbrrBytes[2];          // [0] previous packet, [1] the one before

  // The decoder's output for the last packet (high-pass filtered exactly
  // like the decoder's), for tests and tools; and a check of the
  // quantiser's model against the decoder's own synthesis.
  int16_t reconstruction[kSilkMaxFramesPerPacket * kSilkMaxFrameLength];
  int32_t reconstructionSamples;
  int32_t modelMismatches;       // frames (primary or copy) whose model output differed (always 0)

  // Scratch for one frame (kept here rather than on the stack).
  FrameWriter writer;
  FrameWriter lbrrWriter;
  NsqResult nsq;
};

// Checks the settings and brings the state to the start of a stream.
// Returns 0 or kSilkEncErrSettings.
int32_t SilkEncoderReset(SilkEncoderState* state, const SilkEncoderSettings* settings);

// Codes sampleCount samples (1 .. framesPerPacket x frame length; a last,
// shorter piece is padded with silence to whole frames) as one packet into
// out. Returns the packet's byte count (at most 1024) or a negative code.
// The packet's size is known only once it is coded: kSilkEncErrBuffer comes
// after the state has moved past the packet, so the stream cannot go on
// (reset it); a capacity of kSilkEncMaxPacketBytes always suffices.
int32_t SilkEncodePacket(SilkEncoderState* state, const int16_t* pcm, int32_t sampleCount,
                         uint8_t* out, int32_t capacity);

// After the last packet: with redundancy on, one more packet (a silent
// frame) that carries the pending copy (of the last packet at redundancy
// distance 1, of the one before it at distance 2); otherwise 0 bytes.
int32_t SilkEncoderFinish(SilkEncoderState* state, uint8_t* out, int32_t capacity);

// Receives a voice file's bytes in order: first its 10 header bytes, then
// each packet behind its length prefix. samplesDone: the input samples coded
// so far. Returns false to stop.
typedef bool (*SilkVoiceFileSink)(void* context, const uint8_t* bytes, int32_t count,
                                  int64_t samplesDone);

// Codes a whole buffer of PCM at the internal rate, with a state just reset,
// as a voice file (leading byte 0x02, the tag, length-prefixed packets, the
// finishing packet if one is pending) handed to sink piece by piece. Returns
// 0, an encoder code, or kSilkEncErrSink when the sink returned false.
int32_t SilkEncodeVoiceStream(SilkEncoderState* state, const int16_t* pcm, int64_t sampleCount,
                              SilkVoiceFileSink sink, void* context);

// The same into memory. Returns 0 or a negative code; file is replaced.
int32_t SilkEncodeVoiceFile(const SilkEncoderSettings& settings, const int16_t* pcm,
                            int64_t sampleCount, std::vector<uint8_t>* file);
