// Rate control: steers a quantiser step offset (in gain-index units, about
// 1.3 dB each) so that the coded bits, counted exactly by the range coder,
// meet the target bit rate on average. Active frames spend what quiet frames
// saved (a bounded reservoir); quiet frames are coded more coarsely.
#pragma once

#include <cstdint>

#include "encoder/silk_encoder.h"

void SilkRateControlReset(RateControlState* rc, int32_t bitRate);

// Offset for the next frame (active or not).
float SilkRateControlOffset(const RateControlState* rc, int32_t active);

// After a frame: the bits it took (the low-rate copy included).
void SilkRateControlUpdate(RateControlState* rc, int32_t active, int32_t bits);
