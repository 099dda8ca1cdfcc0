// The speech encoder end to end: its reconstruction is the decoder's output
// bit for bit, speech survives the round trip, every packet layout and the
// redundancy work, test signals code into valid streams, and the bit rate
// follows the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "encoder/silk_encoder.h"
#include "loader/pcm_store.h"
#include "silk/side_info_tables.h"
#include "silk/silk_decoder.h"
#include "tests/encoder/encoder_support.h"
#include "tools/streamwriter/speech_metrics.h"

namespace {

using namespace encoder_test;

struct SpeechCache {
  std::vector<int16_t> at[4];  // 8, 12, 16, 24 kHz
};

const std::vector<int16_t>& SpeechAt(int32_t khz) {
  static SpeechCache cache;
  const int slot = SilkRateSlot(khz);
  if (cache.at[slot].empty()) cache.at[slot] = Speak(kSentences, khz * 1000);
  return cache.at[slot];
}

#define REQUIRE_SPEECH(pcm)                                        \
  if ((pcm).empty()) GTEST_SKIP() << "espeak-ng is not available"

SilkEncoderSettings Settings(int32_t khz, int32_t bitRate, int32_t frames = 1, int32_t complexity = 1) {
  SilkEncoderSettings s;
  s.rateKhz = khz;
  s.bitRate = bitRate;
  s.framesPerPacket = frames;
  s.complexity = complexity;
  return s;
}

// Every rate, every complexity, several packet sizes: the decoder's output
// at the internal rate is exactly what the encoder reconstructed, and the
// quantiser's per-sample model never disagreed with the decoder's synthesis.
TEST(Encoder, ReconstructionIsTheDecoderOutputAtEveryRate) {
  for (int32_t khz : {8, 12, 16, 24}) {
    const std::vector<int16_t>& pcm = SpeechAt(khz);
    REQUIRE_SPEECH(pcm);
    for (int32_t complexity : {0, 1, 2}) {
      const int32_t frames = 1 + (khz + complexity) % 5;
      SCOPED_TRACE(testing::Message() << khz << " kHz, complexity " << complexity << ", " << frames
                                      << " frames per packet");
      const Encoded e = EncodeAll(Settings(khz, 20000, frames, complexity), pcm);
      ASSERT_EQ(e.status, 0);
      EXPECT_EQ(e.mismatches, 0);
      int32_t errors = 0;
      const std::vector<int16_t> decoded = DecodeStrict(e.packets, khz * 1000, &errors);
      EXPECT_EQ(errors, 0);
      ASSERT_EQ(decoded.size(), e.reconstruction.size());
      EXPECT_TRUE(decoded == e.reconstruction);
    }
  }
}

// Speech round trips at every rate: the length is the input rounded up to
// whole frames, there is no delay, and the decoded speech stays close.
TEST(Encoder, SpeechRoundTripsAtEveryRate) {
  for (int32_t khz : {8, 12, 16, 24}) {
    const std::vector<int16_t>& pcm = SpeechAt(khz);
    REQUIRE_SPEECH(pcm);
    const Encoded e = EncodeAll(Settings(khz, 24000), pcm);
    ASSERT_EQ(e.status, 0);
    const int32_t N = 20 * khz;
    EXPECT_EQ(e.reconstruction.size(), (pcm.size() + N - 1) / N * N);
    const SpeechComparison c = CompareSpeech(pcm, e.reconstruction, khz * 1000, khz * 10);
    SCOPED_TRACE(testing::Message() << khz << " kHz: delay " << c.delay << ", correlation "
                                    << c.correlation << ", SegSNR " << c.segSnrDb);
    EXPECT_EQ(c.delay, 0);
    EXPECT_GT(c.correlation, 0.93);
    EXPECT_GT(c.segSnrDb, 5.0);
  }
}

// 1 to 5 frames per packet: each packet holds that many frames (the last
// one may hold fewer), and the speech is coded about as well either way.
TEST(Encoder, EveryFramesPerPacketSetting) {
  const std::vector<int16_t>& pcm = SpeechAt(16);
  REQUIRE_SPEECH(pcm);
  for (int32_t frames = 1; frames <= 5; ++frames) {
    SCOPED_TRACE(testing::Message() << frames << " frames per packet");
    const Encoded e = EncodeAll(Settings(16, 20000, frames), pcm);
    ASSERT_EQ(e.status, 0);
    const size_t totalFrames = (pcm.size() + 319) / 320;
    EXPECT_EQ(e.packets.size(), (totalFrames + frames - 1) / frames);
    auto st = std::make_unique<SilkDecoderState>();
    SilkDecoderReset(st.get());
    SilkDecControl ctl{};
    ctl.apiRateHz = 16000;
    for (size_t i = 0; i < e.packets.size(); ++i) {
      int32_t calls = 0;
      do {
        int16_t buf[kSilkMaxApiFrameLength], n = 0;
        ASSERT_EQ(SilkDecodePacket(st.get(), &ctl, 0, e.packets[i].data(),
                                   static_cast<int32_t>(e.packets[i].size()), buf, &n),
                  0);
        ++calls;
      } while (ctl.moreFrames);
      const size_t expected = i + 1 < e.packets.size() ? frames : totalFrames - frames * (e.packets.size() - 1);
      EXPECT_EQ(static_cast<size_t>(calls), expected) << "packet " << i;
      EXPECT_EQ(ctl.packetFrames, calls);
    }
    EXPECT_GT(CompareSpeech(pcm, e.reconstruction, 16000, 0).correlation, 0.93);
  }
}

// With redundancy, every fifth packet lost: the loader finds every lost
// packet's copy in the next (or next but one) packet, its output is exactly
// that of decoding those copies in place of the lost packets, and it stays
// close to the output without loss.
TEST(Encoder, RedundancyRecoversEveryFifthPacket) {
  for (int32_t distance : {1, 2}) {
    for (int32_t frames : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "distance " << distance << ", " << frames << " frames");
      const std::vector<int16_t>& pcm = SpeechAt(24);
      REQUIRE_SPEECH(pcm);
      SilkEncoderSettings s = Settings(24, 32000, frames);
      s.redundancy = 1;
      s.redundancyDistance = distance;
      const Encoded e = EncodeAll(s, pcm);
      ASSERT_EQ(e.status, 0);
      EXPECT_EQ(e.mismatches, 0);

      PacketList lossy = e.packets, patched = e.packets;
      int32_t lost = 0;
      for (size_t i = 4; i + 2 < lossy.size(); i += 5) {
        lossy[i].clear();
        uint8_t copy[1024];
        int16_t n = 0;
        const std::vector<uint8_t>& carrier = e.packets[i + static_cast<size_t>(distance)];
        SilkFindRedundancy(carrier.data(), static_cast<int32_t>(carrier.size()), distance, copy, &n);
        ASSERT_GT(n, 0) << "packet " << i << " has no copy";
        patched[i].assign(copy, copy + n);
        ++lost;
      }
      ASSERT_GT(lost, 5);

      // The loader itself, on the lossy file.
      const std::string path =
          (std::filesystem::temp_directory_path() / ("tavimo_fec_" + std::to_string(distance) + ".slk")).string();
      WriteBytesToFile(path, BuildVoiceFile(lossy));
      auto store = std::make_unique<PcmStore>();
      ASSERT_TRUE(store->LoadVoiceFile(path));
      std::filesystem::remove(path);
      const int16_t* loaded = reinterpret_cast<const int16_t*>(store->buffer);
      const std::vector<int16_t> fromLoader(loaded, loaded + store->byteCount / 2);

      int32_t errors = 0;
      const std::vector<int16_t> fromCopies = DecodeStrict(patched, 24000, &errors);
      EXPECT_EQ(errors, 0);
      ASSERT_GE(fromLoader.size(), fromCopies.size());
      EXPECT_TRUE(std::equal(fromCopies.begin(), fromCopies.end(), fromLoader.begin()));

      const std::vector<int16_t> clean = DecodeStrict(e.packets, 24000, &errors);
      const SpeechComparison c = CompareSpeech(clean, fromCopies, 24000, 0);
      EXPECT_GT(c.correlation, 0.9);
    }
  }
}

std::vector<int16_t> TestSignal(const std::string& kind, int32_t rateHz) {
  const size_t n = static_cast<size_t>(rateHz);  // one second
  std::vector<int16_t> x(n, 0);
  std::mt19937 rng(7);
  std::normal_distribution<double> gauss(0.0, 8000.0);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rateHz;
    if (kind == "dc") x[i] = 12000;
    if (kind == "square") x[i] = (static_cast<int64_t>(t * 200) % 2) ? 32767 : -32768;
    if (kind == "noise") x[i] = static_cast<int16_t>(std::clamp(gauss(rng), -32768.0, 32767.0));
    if (kind == "impulse") x[i] = i == n / 3 ? 30000 : 0;
    if (kind == "sweep") {
      // 100 Hz up to 0.45 of the rate over the second.
      const double f0 = 100.0, f1 = 0.45 * rateHz;
      x[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * (f0 * t + 0.5 * (f1 - f0) * t * t)));
    }
  }
  if (kind == "short") x.assign(37, 1000);
  return x;
}

// Test signals code into streams that decode without any error, to exactly
// the reconstruction, with the right length; silence stays silent and a
// sweep stays recognisable.
TEST(Encoder, TestSignalsCodeIntoValidStreams) {
  for (int32_t khz : {8, 16, 24}) {
    for (const char* kind : {"silence", "dc", "square", "noise", "impulse", "sweep", "short"}) {
      for (int32_t bitRate : {5000, 80000}) {
        SCOPED_TRACE(testing::Message() << kind << " at " << khz << " kHz, " << bitRate << " bit/s");
        const std::vector<int16_t> x = TestSignal(kind, khz * 1000);
        SilkEncoderSettings s = Settings(khz, bitRate, 2, 2);
        s.redundancy = bitRate == 80000 ? 1 : 0;
        const Encoded e = EncodeAll(s, x);
        ASSERT_EQ(e.status, 0);
        EXPECT_EQ(e.mismatches, 0);
        int32_t errors = 0;
        const std::vector<int16_t> decoded = DecodeStrict(e.packets, khz * 1000, &errors);
        EXPECT_EQ(errors, 0);
        EXPECT_TRUE(decoded == e.reconstruction);
        const size_t N = static_cast<size_t>(20 * khz);
        EXPECT_GE(decoded.size(), (x.size() + N - 1) / N * N);
        for (const auto& p : e.packets) EXPECT_LE(p.size(), 1024u);
        if (std::string(kind) == "silence") {
          int32_t peak = 0;
          for (int16_t v : decoded) peak = std::max(peak, std::abs(static_cast<int32_t>(v)));
          EXPECT_LE(peak, 8);
        }
        if (std::string(kind) == "sweep" && bitRate == 80000) {
          EXPECT_GT(CompareSpeech(x, decoded, khz * 1000, 0).correlation, 0.8);
        }
      }
    }
  }
}

// Over speech the bit rate lands near the target (payload bytes only, the
// length fields of the file not counted): within 15 %.
TEST(Encoder, BitRateFollowsTheTarget) {
  const std::vector<int16_t>& pcm = SpeechAt(16);
  REQUIRE_SPEECH(pcm);
  const double seconds = pcm.size() / 16000.0;
  for (int32_t target : {12000, 24000, 40000, 64000}) {
    const Encoded e = EncodeAll(Settings(16, target), pcm);
    ASSERT_EQ(e.status, 0);
    const double rate = e.payloadBytes * 8.0 / seconds;
    EXPECT_NEAR(rate / target, 1.0, 0.15) << "target " << target << ": " << rate << " bit/s";
  }
}

// At the highest rate five frames fill a packet: every packet still stays
// within the decoder's 1024 bytes (with or without a redundant copy) and
// decodes to the reconstruction.
TEST(Encoder, HighestRateStaysWithinThePacketLimit) {
  const std::vector<int16_t>& pcm = SpeechAt(24);
  REQUIRE_SPEECH(pcm);
  for (int32_t redundancy : {0, 1}) {
    SilkEncoderSettings s = Settings(24, 80000, 5, 1);
    s.redundancy = redundancy;
    const Encoded e = EncodeAll(s, pcm);
    ASSERT_EQ(e.status, 0);
    size_t largest = 0;
    for (const auto& p : e.packets) largest = std::max(largest, p.size());
    EXPECT_LE(largest, 1024u);
    EXPECT_GT(largest, 700u);
    int32_t errors = 0;
    EXPECT_TRUE(DecodeStrict(e.packets, 24000, &errors) == e.reconstruction);
    EXPECT_EQ(errors, 0);
  }
}

TEST(Encoder, RejectsSettingsAndSampleCountsOutOfRange) {
  const std::function<void(SilkEncoderSettings&)> breakers[] = {
      [](SilkEncoderSettings& s) { s.rateKhz = 44; },   [](SilkEncoderSettings& s) { s.bitRate = 4999; },
      [](SilkEncoderSettings& s) { s.bitRate = 80001; }, [](SilkEncoderSettings& s) { s.framesPerPacket = 0; },
      [](SilkEncoderSettings& s) { s.framesPerPacket = 6; }, [](SilkEncoderSettings& s) { s.complexity = 3; },
      [](SilkEncoderSettings& s) { s.redundancy = 2; }, [](SilkEncoderSettings& s) { s.redundancyDistance = 3; },
  };
  auto st = std::make_unique<SilkEncoderState>();
  for (const auto& b : breakers) {
    SilkEncoderSettings s;
    b(s);
    EXPECT_EQ(SilkEncoderReset(st.get(), &s), kSilkEncErrSettings);
  }
  SilkEncoderSettings s;
  s.framesPerPacket = 2;
  ASSERT_EQ(SilkEncoderReset(st.get(), &s), 0);
  std::vector<int16_t> pcm(641, 0);
  uint8_t out[1024];
  EXPECT_EQ(SilkEncodePacket(st.get(), pcm.data(), 0, out, sizeof out), kSilkEncErrSamples);
  EXPECT_EQ(SilkEncodePacket(st.get(), pcm.data(), 641, out, sizeof out), kSilkEncErrSamples);
  EXPECT_EQ(SilkEncodePacket(st.get(), pcm.data(), 640, out, 2), kSilkEncErrBuffer);
}

}  // namespace
