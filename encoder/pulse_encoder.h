// Pulse encoder: codes a frame's excitation pulses exactly as
// SilkDecodePulses (silk/pulses.h) reads them back.
#pragma once

#include <cstdint>

#include "encoder/range_encoder.h"

enum : int32_t {
  kPulseEncErrArgs = -10,       // argument out of range (nothing coded)
  kPulseEncErrUncodable = -11,  // the tables leave no way to code a block (nothing coded)
};

// Codes the rate level (0..8) and frameLength pulses (a multiple of 16, at
// most 480) of a frame with signal type 0 (voiced) or 1 (unvoiced) and offset
// type 0 or 1. Any int32 values can be coded: a block whose pulses do not fit
// the count and shell tables directly has its low bits moved into extra
// layers, as few as needed. Returns 0, kPulseEncErrArgs or
// kPulseEncErrUncodable (nothing coded), or a range encoder error.
int32_t EncodePulses(RangeEncoder* enc, int32_t signalType, int32_t offsetType, int32_t rateLevel,
                     const int32_t* pulses, int32_t frameLength);

// Estimated bits of coding the pulses at each rate level 0..8 (bits[level]),
// up to a part that is the same for every level (the shell splits and low
// bits); a level that cannot code them gets a huge value. For choosing the
// rate level without coding the frame nine times.
void PulseLevelCosts(int32_t signalType, int32_t offsetType, const int32_t* pulses,
                     int32_t frameLength, float bits[9]);
