#include "encoder/rate_control.h"

#include <cmath>

namespace {

constexpr float kQuietBias = 4.0f;         // coarser steps in frames without voice activity
constexpr double kReservoirFrames = 50.0;  // the reservoir holds at most one second of bits
constexpr float kGain = 1.2f;              // offset change per octave of rate error

}  // namespace

void SilkRateControlReset(RateControlState* rc, int32_t bitRate) {
  rc->bitsTarget = bitRate / 50.0;
  rc->reservoir = 0.0;
  // A starting point near where speech settles: about 8 index steps finer
  // per doubling of the rate.
  rc->offset = static_cast<float>(8.0 - 6.5 * std::log2(bitRate / 12000.0));
}

float SilkRateControlOffset(const RateControlState* rc, int32_t active) {
  return rc->offset + (active ? 0.0f : kQuietBias);
}

void SilkRateControlUpdate(RateControlState* rc, int32_t active, int32_t bits) {
  rc->reservoir += rc->bitsTarget - bits;
  const double limit = rc->bitsTarget * kReservoirFrames;
  if (rc->reservoir > limit) rc->reservoir = limit;
  if (rc->reservoir < -limit) rc->reservoir = -limit;
  if (!active) return;
  // Active frames aim at the target plus a share of the reservoir.
  double aim = rc->bitsTarget + rc->reservoir / 10.0;
  if (aim < 0.25 * rc->bitsTarget) aim = 0.25 * rc->bitsTarget;
  float step = kGain * static_cast<float>(std::log2((bits + 8.0) / (aim + 8.0)));
  if (step > 2.0f) step = 2.0f;
  if (step < -2.0f) step = -2.0f;
  rc->offset += step;
  if (rc->offset < -30.0f) rc->offset = -30.0f;
  if (rc->offset > 40.0f) rc->offset = 40.0f;
}
