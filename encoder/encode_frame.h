// One frame through the encoder's stages: analysis (voice activity, LPC and
// NLSFs, pitch, signal type, NLSF quantisation and interpolation, LTP), then
// coding at a given step offset (gains, quantiser offset, seed, noise-shaping
// quantiser, rate level, symbols), then the decoder-side state update.
#pragma once

#include <cstdint>

#include "encoder/ltp_analysis.h"
#include "encoder/nlsf_quant.h"
#include "encoder/pitch_analysis.h"
#include "encoder/silk_encoder.h"

// What each complexity level (0, 1, 2) spends.
struct SilkEncoderEffort {
  int32_t nlsfSurvivors;
  int32_t pitchCandidates;
  int32_t quantiserPaths;  // candidate paths of the noise-shaping quantiser
};
inline constexpr SilkEncoderEffort kSilkEncoderEffort[3] = {{2, 2, 1}, {4, 3, 4}, {8, 5, 8}};

// Rate weights of the NLSF and LTP codebook searches (the table trainer
// assigns vectors to codewords with the same searches).
inline constexpr float kSilkNlsfLambda = 2e-4f;   // NLSF distance per bit
inline constexpr float kSilkLtpLambda = 0.004f;   // LTP normalised error per bit

// Everything the analysis of a frame found; shared by the frame and its
// low-rate copy.
struct FrameAnalysis {
  int16_t x[kSilkMaxFrameLength];  // the frame's input
  int32_t active;
  float energyDb;
  float lpc[16];          // unquantised prediction coefficients
  float nlsfQ15[16];      // their NLSFs
  float nlsfWeights[16];
  PitchResult pitch;
  int32_t signalType;
  NlsfQuantResult nlsf;
  int32_t interpFactor;
  LtpResult ltp;
  float residualEnergy[4];  // per subframe, after short- and long-term prediction
  float targetGains[4];     // residual rms per subframe (linear)
  SilkFrameParams params;   // everything but gains, offset type and seed
  FrameIndices indices;     // everything but gains, offset type, seed, rate level, end code
};

// Analyses the next frame (x: frameLength samples) and moves the input history.
void SilkAnalyseFrame(SilkEncoderState* st, const int16_t* x, FrameAnalysis* fa);

// A frame coded against a decoder state, ready to be accepted.
struct CodedFrame {
  FrameIndices indices;
  SilkFrameParams params;
  NsqResult* nsq;           // pulses and output
  NsqShapingState shaping;  // shaping state after the frame
  int32_t gainIndexAfter;   // the decoder's gain index after the frame
  int32_t nlsfQ15[16];      // the decoder's NLSF vector of the frame
};

// Chooses gains (the analysis targets moved by stepOffset index steps),
// quantiser offset, seed, pulses and rate level for a frame coded against
// `dec`. first: the frame opens a packet.
void SilkCodeFrame(SilkEncoderState* st, const FrameAnalysis* fa, const SilkDecoderState* dec,
                   const NsqShapingState* shaping, int32_t first, float stepOffset,
                   NsqResult* nsq, CodedFrame* out);

// Advances `dec` over the accepted frame with the decoder's own synthesis
// (and its bookkeeping), writing frameLength samples to out. Returns 1 when
// the synthesis equals the quantiser's model (always, unless there is a
// fault).
int32_t SilkAcceptFrame(SilkDecoderState* dec, const CodedFrame* frame, int16_t* out);
