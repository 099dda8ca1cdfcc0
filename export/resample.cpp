/*
 * Converts mono audio between sample rates with one soxr_oneshot call, sharing one template
 * between float and 16-bit samples. Rates are checked, equal rates return a copy, and the output
 * is sized from the rate ratio before libsoxr fills it, without dither and on one thread; library
 * errors become std::runtime_error.
 */
#include "export/resample.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>

namespace {

// Rounds to the nearest count: 1000 samples from 24000 to 16000 Hz give 666.67, so 667.
size_t OutputLength(size_t count, double inRateHz, double outRateHz) {
  return static_cast<size_t>(std::llround(static_cast<double>(count) * outRateHz / inRateHz));
}

template <typename Sample>
std::vector<Sample> Resample(const Sample* in, size_t count, double inRateHz, double outRateHz,
                             soxr_datatype_t type) {
  // Written as negated comparisons so that NaN rates are rejected too.
  if (!(inRateHz > 0) || !(outRateHz > 0)) {
    throw std::runtime_error("resampling: sample rates must be positive");
  }
  if (inRateHz == outRateHz) return std::vector<Sample>(in, in + count);
  std::vector<Sample> out(OutputLength(count, inRateHz, outRateHz));
  // A short input at a steep ratio can round to nothing, e.g. 1 sample from 48000 to 8000 Hz gives
  // 0, and libsoxr is not called.
  if (count == 0 || out.empty()) return out;

  soxr_io_spec_t io = soxr_io_spec(type, type);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  size_t used = 0;
  size_t made = 0;
  const soxr_error_t error = soxr_oneshot(inRateHz, outRateHz, 1, in, count, &used, out.data(),
                                          out.size(), &made, &io, &quality, &runtime);
  if (error != nullptr) throw std::runtime_error(std::string("resampling: ") + error);
  out.resize(made);  // libsoxr delivers the full length for a whole signal
  return out;
}

}  // namespace

std::vector<float> ResampleMono(const float* in, size_t count, double inRateHz, double outRateHz) {
  return Resample(in, count, inRateHz, outRateHz, SOXR_FLOAT32_I);
}

std::vector<int16_t> ResampleMono16(const int16_t* in, size_t count, double inRateHz,
                                    double outRateHz) {
  return Resample(in, count, inRateHz, outRateHz, SOXR_INT16_I);
}
