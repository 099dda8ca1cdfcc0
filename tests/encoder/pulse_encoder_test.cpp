/*
 * Tests the pulse encoder against the decoder's pulse reading. Each random frame goes through
 * EncodePulses into a fresh range encoder, and its bytes are read back with SilkDecodePulses. The
 * decoder must return the same values and rate level, and must consume exactly the bytes written.
 * Frame lengths 160, 240, 320 and 480 are covered, at sparseness levels from all zero to values
 * near the int32 limits. A second test expects kPulseEncErrArgs for each out-of-range type, rate
 * level or length.
 */
#include "encoder/pulse_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "silk/pulses.h"
#include "silk/range_decoder.h"

namespace {

// Silent leaves every value zero; the kinds run from that to Extreme, in growing magnitude.
enum class Kind { Silent, Sparse, Dense, Large, Extreme };

// Extreme frames put values of any size (up to -2^31) into their first and
// last block; each such block needs up to 31 extra layers.
std::vector<int32_t> RandomFrame(std::mt19937* rng, Kind kind, int32_t frameLength) {
  std::vector<int32_t> p(frameLength, 0);
  for (int32_t i = 0; i < frameLength; ++i) {
    const uint32_t r = (*rng)();
    int32_t& v = p[i];
    switch (kind) {
      case Kind::Silent: break;
      // About one sample in twelve is non-zero, with a value in -2..2.
      case Kind::Sparse: v = r % 12 == 0 ? static_cast<int32_t>(r % 5) - 2 : 0; break;
      case Kind::Dense: v = static_cast<int32_t>(r % 9) - 4; break;
      case Kind::Large: v = static_cast<int32_t>(r % 2001) - 1000; break;
      case Kind::Extreme: {
        // Only the first and last 16 samples are filled, so only the edge blocks carry the huge
        // values.
        if (i >= 16 && i < frameLength - 16) break;
        const int32_t edges[] = {INT32_MIN, INT32_MAX, INT32_MIN + 1, 0, 1, -1, 1 << 20};
        // A quarter of the samples take an edge value; the rest take a random value shifted right
        // by 0 to 30 bits, so every magnitude up to 2^31-1 occurs.
        v = r % 4 == 0 ? edges[(r >> 8) % 7] : static_cast<int32_t>((r >> 1) >> (r % 31));
        // INT32_MIN is left as it is, because negating it would overflow int32.
        if ((r & 0x40) && v != INT32_MIN) v = -v;
        break;
      }
    }
  }
  return p;
}

TEST(PulseEncoder, RoundTripsRandomFrames) {
  std::mt19937 rng(17);
  const int32_t lengths[] = {160, 240, 320, 480};
  const Kind kinds[] = {Kind::Silent, Kind::Sparse, Kind::Dense, Kind::Large, Kind::Extreme};
  auto dec = std::make_unique<SilkRangeDecoder>();
  // The decoder is zeroed once and reused; SilkRangeInit re-points it at each new stream.
  std::memset(dec.get(), 0, sizeof(SilkRangeDecoder));
  for (int32_t frameLength : lengths) {
    for (Kind kind : kinds) {
      for (int rep = 0; rep < 8; ++rep) {
        // Types are drawn from 0..1 and rate levels from 0..8, which spans the accepted range,
        // since 9 is rejected in the next test.
        const int32_t signalType = static_cast<int32_t>(rng() % 2);
        const int32_t offsetType = static_cast<int32_t>(rng() % 2);
        const int32_t rateLevel = static_cast<int32_t>(rng() % 9);
        const std::vector<int32_t> pulses = RandomFrame(&rng, kind, frameLength);
        SCOPED_TRACE(testing::Message() << "length " << frameLength << " kind "
                                        << static_cast<int>(kind) << " rep " << rep);

        RangeEncoder enc;
        RangeEncoderInit(&enc);
        ASSERT_EQ(EncodePulses(&enc, signalType, offsetType, rateLevel, pulses.data(), frameLength), 0);
        const std::vector<uint8_t> bytes = RangeEncoderBytes(&enc);
        // The stream must fit the decoder's 1024-byte packet limit, even for Extreme frames.
        ASSERT_LE(bytes.size(), 1024u);

        SilkRangeInit(dec.get(), bytes.data(), static_cast<int32_t>(bytes.size()));
        SilkFrameParams params{};
        params.signalType = signalType;
        params.offsetType = offsetType;
        // The buffer is prefilled with 12345 so that any position the decoder fails to write shows
        // up as a mismatch.
        std::vector<int32_t> decoded(frameLength, 12345);
        SilkDecodePulses(dec.get(), &params, decoded.data(), frameLength);
        ASSERT_EQ(dec->status, 0);
        EXPECT_EQ(params.pulseRateLevel, rateLevel);
        EXPECT_EQ(decoded, pulses);
        // The decoder's bits, rounded up to whole bytes, must equal the encoder's output size. For
        // example, 97 bits gives (97+7)>>3 = 13 bytes.
        EXPECT_EQ(static_cast<size_t>((SilkRangeBitsUsed(dec.get()) + 7) >> 3), bytes.size());
      }
    }
  }
}

TEST(PulseEncoder, RejectsArgumentsOutOfRange) {
  const std::vector<int32_t> pulses(480, 0);
  const struct {
    int32_t signalType, offsetType, rateLevel, frameLength;
  } cases[] = {{2, 0, 0, 160}, {0, -1, 0, 160}, {0, 0, 9, 160}, {0, 0, 0, 170}, {0, 0, 0, 496}};
  for (const auto& c : cases) {
    RangeEncoder enc;
    RangeEncoderInit(&enc);
    EXPECT_EQ(EncodePulses(&enc, c.signalType, c.offsetType, c.rateLevel, pulses.data(),
                           c.frameLength),
              kPulseEncErrArgs);
  }
}

}  // namespace
