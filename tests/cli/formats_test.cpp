// The output formats and `info`: FLAC decodes back to exactly the WAV's
// samples, MP3 keeps the length and the level, --rate resamples, and info
// counts what a file with lost packets and redundant copies holds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "loader/pcm_store.h"
#include "tests/cli/run_cli.h"
#include "tests/loader/voice_files.h"
#include "encoder/frame_writer.h"
#include "tools/streamwriter/synthetic_streams.h"

namespace {

namespace fs = std::filesystem;
using tavimo_test::Bytes;
using tavimo_test::ReadBytes;
using tavimo_test::RunCli;
using tavimo_test::HaveTool;
using tavimo_test::Q;
using tavimo_test::TempDir;

// Reads little-endian signed 16-bit samples from offset on; an odd trailing byte is dropped.
// offset must not exceed bytes.size(), or the count underflows. Callers pass 46 to skip the WAV
// header and 0 for raw output.
std::vector<int16_t> Samples(const Bytes& bytes, size_t offset) {
  std::vector<int16_t> s((bytes.size() - offset) / 2);
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<int16_t>(bytes[offset + 2 * i] | (bytes[offset + 2 * i + 1] << 8));
  }
  return s;
}

// An empty vector gives 0 instead of dividing by zero.
double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// Five seconds of speech-like 24 kHz audio, with lost packets of which some
// ride as redundant copies on later packets.
PacketList Speech(int lostPercent, int redundancyPercent) {
  // 250 packets of 20 ms make the five seconds. The fixed seed makes every call with the same
  // percentages build the same stream.
  SyntheticStreamOptions o;
  o.rateIndex = 3;
  o.packets = 250;
  o.voicedPercent = 70;
  o.lostPercent = lostPercent;
  o.redundancyPercent = redundancyPercent;
  o.seed = 77;
  return BuildSyntheticStream(o);
}

// The fixture writes a loss-free stream and converts it to WAV through the CLI. The WAV's samples
// after its 46-byte header are the reference that the other formats are compared to.
struct Converted {
  TempDir dir;
  std::string voice;
  std::vector<int16_t> wavSamples;
  Converted() {
    voice = dir.file("speech.slk");
    WriteBytesToFile(voice, BuildVoiceFile(Speech(0, 0)));
    const auto r = RunCli({"decode", voice, dir.file("speech.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    wavSamples = Samples(ReadBytes(dir.file("speech.wav")), 46);
  }
};

TEST(Formats, FlacDecodesBackExactly) {
  if (!HaveTool("flac")) GTEST_SKIP() << "flac is not installed";
  Converted c;
  const auto r = RunCli({"decode", c.voice, c.dir.file("speech.flac")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes flac = ReadBytes(c.dir.file("speech.flac"));
  ASSERT_GE(flac.size(), 4u);
  EXPECT_EQ(std::string(flac.begin(), flac.begin() + 4), "fLaC");
  // flac's own decoder checks the stream's MD5 and writes raw samples.
  const std::string raw = c.dir.file("back.raw");
  // The FLAC is decoded back to headerless little-endian signed samples and must match the WAV
  // sample for sample.
  ASSERT_EQ(std::system(("flac -s -d --force-raw-format --endian=little --sign=signed " +
                         Q(c.dir.file("speech.flac")) + " -o " + Q(raw))
                            .c_str()),
            0);
  EXPECT_TRUE(Samples(ReadBytes(raw), 0) == c.wavSamples);
  // The source's name is the title.
  EXPECT_NE(std::string(flac.begin(), flac.end()).find("TITLE=speech.slk"), std::string::npos);
}

TEST(Formats, Mp3KeepsLengthAndLevel) {
  if (!HaveTool("mpg123")) GTEST_SKIP() << "mpg123 is not installed";
  Converted c;
  const std::string mp3 = c.dir.file("speech.mp3");
  auto r = RunCli({"decode", c.voice, mp3});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes bytes = ReadBytes(mp3);
  ASSERT_GE(bytes.size(), 10u);
  // The MP3 must begin with an ID3 tag that holds a TIT2 (title) frame.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("TIT2"), std::string::npos);

  const std::string raw = c.dir.file("mp3.raw");
  ASSERT_EQ(std::system(("mpg123 -q -s " + Q(mp3) + " > " + Q(raw)).c_str()), 0);
  const std::vector<int16_t> decoded = Samples(ReadBytes(raw), 0);
  // Gapless decoding through the VBR header: the length within one frame.
  EXPECT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(c.wavSamples.size()), 576.0);
  // The level within 1 dB.
  const double db = 20 * std::log10(Rms(decoded) / Rms(c.wavSamples));
  EXPECT_LT(std::fabs(db), 1.0) << db;

  // A lower quality makes a smaller file.
  r = RunCli({"decode", c.voice, "-o", c.dir.file("small.mp3"), "--quality", "9"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(fs::file_size(c.dir.file("small.mp3")), fs::file_size(mp3));
}

TEST(Formats, RateResamplesEveryFormat) {
  Converted c;
  for (const char* ext : {"wav", "flac", "mp3"}) {
    SCOPED_TRACE(ext);
    const std::string out = c.dir.file(std::string("16k.") + ext);
    const auto r = RunCli({"decode", c.voice, out, "--rate", "16000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("of 16 kHz mono audio"), std::string::npos) << r.err;
    // sox --i -r prints the rate and -s the sample count. MP3 is left out of this check.
    // Resampling from 24 kHz to 16 kHz keeps two samples in three: 120000 source samples become
    // 80000.
    if (HaveTool("sox") && std::string(ext) != "mp3") {
      FILE* p = popen(("sox --i -r " + Q(out) + " && sox --i -s " + Q(out)).c_str(), "r");
      char buf[64] = {};
      std::string got;
      while (std::fgets(buf, sizeof buf, p) != nullptr) got += buf;
      pclose(p);
      EXPECT_EQ(got, "16000\n" + std::to_string(c.wavSamples.size() * 2 / 3) + "\n");
    }
  }
  // The WAV at 16 kHz: the same header layout, and the level of the source.
  const Bytes wav = ReadBytes(c.dir.file("16k.wav"));
  ASSERT_GE(wav.size(), 46u);
  // Bytes 24 to 26 hold the low three bytes of the header's little-endian sample-rate field,
  // enough for 16000.
  EXPECT_EQ(wav[24] | (wav[25] << 8) | (wav[26] << 16), 16000);
  const double db = 20 * std::log10(Rms(Samples(wav, 46)) / Rms(c.wavSamples));
  EXPECT_LT(std::fabs(db), 0.5) << db;
}

TEST(Info, CountsLostPacketsAndRedundancy) {
  TempDir dir;
  const PacketList packets = Speech(10, 60);
  int empty = 0;
  // Empty packets stand for lost ones. The test needs at least one, or the recovery counts below
  // prove nothing.
  for (const auto& p : packets) empty += p.empty() ? 1 : 0;
  ASSERT_GT(empty, 0);
  const std::string voice = dir.file("lossy.slk");
  WriteBytesToFile(voice, BuildVoiceFile(packets));

  PcmStore store;
  store.byteCount = 0;
  // The loader's own statistics give the expected counts for info to match.
  LoadStats stats;
  LoadHooks hooks;
  hooks.stats = &stats;
  ASSERT_TRUE(store.LoadVoiceFile(voice, hooks));
  EXPECT_GT(stats.recoveredPackets, 0);
  EXPECT_GT(stats.redundantBytes, 0);

  char duration[32];
  // Formatted to three decimals, the way info writes duration_s.
  std::snprintf(duration, sizeof duration, "%.3f", store.byteCount / 48000.0);
  const auto r = RunCli({"info", "--json", voice, dir.file("missing.slk")});
  // One missing file makes the whole run exit with 1, while the readable file is still reported.
  EXPECT_EQ(r.status, 1);  // the missing file
  const std::string expected =
      "[{\"file\":\"" + voice + "\",\"ok\":true,\"duration_s\":" + duration +
      ",\"packets\":{\"total\":" + std::to_string(packets.size()) + ",\"empty\":" + std::to_string(empty) +
      ",\"recovered\":" + std::to_string(stats.recoveredPackets) +
      ",\"overlong\":0,\"corrupt\":0},\"frames_per_packet\":{\"1\":" +
      std::to_string(packets.size() - static_cast<size_t>(empty) +
                     static_cast<size_t>(stats.recoveredPackets)) +
      "},\"internal_rates_khz\":[24],\"redundant_bytes\":" + std::to_string(stats.redundantBytes) +
      ",\"bit_rate_bps\":";
  // Only the prefix up to bit_rate_bps is compared, because that field's value is not checked.
  EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
  EXPECT_NE(r.out.find(",\"loads_in_player\":true},\n {\"file\":\"" + dir.file("missing.slk") +
                       "\",\"ok\":false,\"error\":\"cannot open "),
            std::string::npos)
      << r.out;

  const auto text = RunCli({"info", voice});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("  packets:           " + std::to_string(packets.size()) + " (empty " +
                          std::to_string(empty) + ", of them " + std::to_string(stats.recoveredPackets) +
                          " recovered from redundant copies; over-long 0; corrupt 0)\n"),
            std::string::npos)
      << text.out;
  // A five-second file fits under the 125 s limit, so info says it loads.
  EXPECT_NE(text.out.find("  loads in player:   yes (fits in 125 s)\n"), std::string::npos);
}

// 6400 packets of 20 ms make 128 s. info still measures the file and exits with 0, reports every
// packet as over-long, and says that the player will not load it.
TEST(Info, LongFileDoesNotLoadInThePlayerButIsMeasured) {
  TempDir dir;
  tavimo_test::VoiceFile f;
  for (int i = 0; i < 6400; ++i) f.Filler(1025);  // 128 s of concealed frames
  f.Save(dir.file("long.slk"));
  const auto r = RunCli({"info", "--json", dir.file("long.slk")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"duration_s\":128.000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"overlong\":6400"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"loads_in_player\":false"), std::string::npos) << r.out;
}

}  // namespace
