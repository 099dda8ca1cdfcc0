// Subframe gains: the quantiser step of each subframe as the decoder's gain
// index, absolute for the first subframe of a packet and as steps of -4..+40
// after that, dequantised exactly as the decoder does.
#pragma once

#include <cstdint>

// The (unrounded) gain index whose dequantised gain is closest to `gain`
// (linear; 1.0 = one 16-bit output step per unit of excitation).
float SilkGainToIndex(float gain);

// Quantises four target gains. lastIndex carries the decoder's gain index
// from the previous subframe (in/out); first: the frame opens a packet (its
// first index is absolute). Writes the four symbols and the Q16 gains.
// Indices stay within 0..63 where the steps allow it.
void SilkQuantizeGains(const float* targetIndex, int32_t* lastIndex, int32_t first,
                       const uint16_t* firstCdf, int32_t symbols[4], int32_t gainsQ16[4]);
