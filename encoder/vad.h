// Voice activity: the frame's energy against a tracked noise floor, with a
// short hangover so that word endings stay active.
#pragma once

#include <cstdint>

struct VadState {
  float noiseDb;      // tracked noise floor (dB of mean square)
  int32_t hangover;   // frames that stay active after speech
  int32_t frames;     // frames seen
};

void SilkVadReset(VadState* vad);

// Returns 1 for an active frame. energyDb receives the frame's level.
int32_t SilkVadFrame(VadState* vad, const int16_t* x, int32_t n, float* energyDb);
