#include "encoder/vad.h"

#include <cmath>

namespace {

constexpr float kAbsoluteFloorDb = 10.0f;  // mean square of about 3 LSB rms: never speech
constexpr float kActiveMarginDb = 9.0f;    // above the noise floor
constexpr int32_t kHangoverFrames = 8;     // 160 ms

}  // namespace

void SilkVadReset(VadState* vad) {
  vad->noiseDb = 40.0f;
  vad->hangover = 0;
  vad->frames = 0;
}

int32_t SilkVadFrame(VadState* vad, const int16_t* x, int32_t n, float* energyDb) {
  double e = 0.0;
  for (int32_t i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
  const float db = static_cast<float>(10.0 * std::log10(e / n + 1.0));
  *energyDb = db;
  // The floor follows the level down at once and up slowly (about 3 dB/s),
  // faster during the first half second.
  if (db < vad->noiseDb) {
    vad->noiseDb = db;
  } else {
    vad->noiseDb += vad->frames < 25 ? 0.3f : 0.06f;
  }
  vad->frames += 1;
  int32_t active = db > kAbsoluteFloorDb && db > vad->noiseDb + kActiveMarginDb ? 1 : 0;
  if (active) {
    vad->hangover = kHangoverFrames;
  } else if (vad->hangover > 0) {
    vad->hangover -= 1;
    active = db > kAbsoluteFloorDb ? 1 : 0;
  }
  return active;
}
