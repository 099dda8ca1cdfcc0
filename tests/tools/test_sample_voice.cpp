// The tone test fixture decodes to a steady voiced tone at a comfortable level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "encoder/frame_writer.h"
#include "tools/streamwriter/sample_voice.h"
#include "tools/streamwriter/synthetic_streams.h"

namespace {

TEST(SampleVoice, DecodesToASteadyVoicedTone) {
  const std::vector<std::vector<uint8_t>> packets = SplitVoiceFile(BuildSampleVoiceFile());
  ASSERT_EQ(packets.size(), static_cast<size_t>(kSampleFrames));
  const std::vector<int16_t> pcm = DecodeVoicePackets(packets);
  ASSERT_EQ(pcm.size(), static_cast<size_t>(kSampleFrames) * 480);

  // The middle second: level, headroom and periodicity at the pitch lag.
  const size_t from = 24000 * 3 / 4;
  const size_t to = from + 24000;
  double energy = 0;
  double cross = 0;
  double lagged = 0;
  int32_t peak = 0;
  for (size_t i = from; i < to; ++i) {
    const double x = pcm[i];
    const double y = pcm[i - kSamplePitchLag];
    energy += x * x;
    cross += x * y;
    lagged += y * y;
    peak = std::max(peak, std::abs(static_cast<int32_t>(pcm[i])));
  }
  const double rms = std::sqrt(energy / (to - from));
  const double correlation = cross / std::sqrt(energy * lagged);
  EXPECT_GT(rms, 0.6 * kSampleTargetRms);
  EXPECT_LT(rms, 1.6 * kSampleTargetRms);
  EXPECT_LT(peak, 32000);
  EXPECT_GT(correlation, 0.95);

  // Half a period away the signal is not a copy of itself: a tone, not a buzz of DC.
  double half = 0;
  for (size_t i = from; i < to; ++i)
    half += static_cast<double>(pcm[i]) * pcm[i - kSamplePitchLag / 2];
  EXPECT_LT(half / energy, 0.9);

  // Faded in and out.
  double edge = 0;
  for (size_t i = 0; i < 480; ++i) edge += static_cast<double>(pcm[i]) * pcm[i];
  EXPECT_LT(std::sqrt(edge / 480), rms / 2);
}

}  // namespace
