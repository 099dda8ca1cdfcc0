// Sample-rate conversion of mono audio with libsoxr at high quality
// (20-bit precision, linear phase, single-threaded so that results do not
// depend on the machine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Resamples `count` samples from inRateHz to outRateHz. The result holds
// round(count * outRateHz / inRateHz) samples, aligned with the input (the
// filter's delay is compensated). Equal rates return a copy. Throws
// std::runtime_error when libsoxr reports an error.
std::vector<float> ResampleMono(const float* in, size_t count, double inRateHz, double outRateHz);

// The same for 16-bit samples: computed in float and rounded to the nearest
// value with clipping, without dither, so equal inputs give equal outputs.
std::vector<int16_t> ResampleMono16(const int16_t* in, size_t count, double inRateHz,
                                    double outRateHz);
