// Noise-shaping quantiser (analysis by synthesis). For every sample it forms
// the decoder's own prediction from the decoder's state with the decoder's
// fixed-point arithmetic (pitch prediction from the LTP history, short-term
// prediction from the LPC history, gain changes and re-whitening at subframe
// starts, the excitation's random sign), chooses the pulse whose synthesised
// sample lands closest to the noise-shaped target, and updates the state
// exactly as the decoder will. The reconstructed samples are therefore the
// decoder's core synthesis output, bit for bit.
//
// Noise shaping: the target is the input plus the past output errors
// filtered by outputShaping[k], minus the past quantiser errors filtered by
// errorShaping[k]. With the subframe's LPC filter A bandwidth-expanded by
// two factors, the coding noise comes out shaped as A(z/g2) / A(z/g1): it
// follows the spectral envelope (g1) without its full depth (g2).
#pragma once

#include <cstdint>

#include "silk/frame_params.h"

struct SilkDecoderState;

struct NsqShapingState {
  float error[16];      // past output errors (output - input), newest first
  float quantError[16]; // past quantiser errors (output - shaped target), newest first
};

enum : int32_t { kNsqMaxPaths = 8 };

struct NsqParams {
  int32_t paths;               // candidate paths kept per sample (1 = greedy), 1..8
  float outputShaping[4][16];  // feedback of output errors per subframe
  float errorShaping[4][16];   // feedback of quantiser errors per subframe
  int32_t shapingOrder;        // 0..16
  float rateLambda;      // cost of a unit of pulse magnitude, in squared quantiser steps
};

struct NsqResult {
  int32_t pulses[480];
  int16_t output[480];   // the decoder's core synthesis output
};

// Decisions: within each subframe up to `paths` candidate sequences are kept
// (each sample extends them by the two nearest pulses); the cheapest one at
// the subframe's end is taken.
//
// Quantises frameLength samples of x for the frame parameters p (as the
// decoder derives them from the symbols) against the decoder state `dec`
// (not changed). shaping is updated to the state after the frame.
void SilkNoiseShapeQuantize(const SilkDecoderState* dec, const SilkFrameParams* p,
                            const int16_t* x, const NsqParams* params, NsqShapingState* shaping,
                            NsqResult* result);
