// Random frame symbols for stress tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <random>

#include "encoder/frame_writer.h"

// Random symbols that are all valid for a frame at `rateIndex` (the first of
// its packet or a later one): any signal type, small gain steps, mostly zero
// pulses with some large ones, any end code.
FrameSymbols RandomFrameSymbols(std::mt19937& rng, int32_t rateIndex, bool firstInPacket);
