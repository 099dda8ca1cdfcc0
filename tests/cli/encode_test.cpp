// tavimo-cli encode: recordings of every supported kind become voice files
// that load in the player at the input's length; bad inputs fail with a
// reason and leave nothing behind; the settings reach the file; a recording
// too long for the player is refused unless asked for.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "loader/pcm_store.h"
#include "tests/cli/run_cli.h"
#include "tests/loader/voice_files.h"

namespace {

namespace fs = std::filesystem;
using tavimo_test::Bytes;
using tavimo_test::ReadBytes;
using tavimo_test::RunCli;
using tavimo_test::HaveTool;
using tavimo_test::Q;
using tavimo_test::TempDir;

// Runs the command through the shell with its error output thrown away, so a failing tool shows up
// only as false: std::system returns 0 only when the command exits with status 0.
bool Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// Two seconds of a voiced sound at 16 kHz: a 140 Hz buzz through a vowel-like
// resonance, with a rising and falling level (sox).
bool MakeVoiceLike(const std::string& path, const std::string& soxFormat) {
  // sox -n synthesises from nothing: 2 s of a 140 Hz sawtooth, band-passed around 700 Hz, faded in
  // and out over 0.2 s and lowered by 6 dB. soxFormat goes in as output options before the path,
  // and callers pass none, so sox picks the file type from the path's extension.
  return Shell("sox -n -r 16000 -c 1 -b 16 " + soxFormat + " " + Q(path) +
               " synth 2 sawtooth 140 bandpass 700 300 fade 0.2 2 0.2 gain -6");
}

// Decodes a voice file the way the player does; seconds of audio, or -1.
double PlayerSeconds(const std::string& path) {
  // The loader fills 16-bit mono samples at 24 kHz, which is 48000 bytes per second. For example,
  // 96000 bytes in byteCount give 2.0 s.
  PcmStore store;
  store.byteCount = 0;
  if (!store.LoadVoiceFile(path)) return -1;
  return store.byteCount / 48000.0;
}

// Takes the root mean square of the loaded 16-bit samples (n = byteCount / 2). A failed load gives
// -1, and a load with no samples gives 0 instead of dividing by zero.
double PlayerRms(const std::string& path) {
  PcmStore store;
  store.byteCount = 0;
  if (!store.LoadVoiceFile(path)) return -1;
  const auto* s = reinterpret_cast<const int16_t*>(store.buffer);
  double sum = 0;
  const int32_t n = store.byteCount / 2;
  // The sum is kept in a double because 48000 near-full-scale squares would overflow an int.
  for (int32_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
  return n > 0 ? std::sqrt(sum / n) : 0;
}

// Each case converts the one 16 kHz source with another tool, encodes it with no -o, and checks
// the voice file's tag, its length as the player decodes it, and that it is not silent.
TEST(Encode, EveryInputKindBecomesAVoiceFileOfItsLength) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* name;
    const char* file;
    std::string make;  // a shell command that turns voice.wav into `file`
    double slack;      // seconds the decoded length may exceed the input's
  };
  TempDir dir;
  const std::string source = dir.file("voice.wav");
  ASSERT_TRUE(MakeVoiceLike(source, ""));
  const std::vector<Case> cases = {
      {"16-bit WAV, stereo, 44.1 kHz", "a.wav",
       "sox " + Q(source) + " -r 44100 -c 2 " + Q(dir.file("a.wav")), 0.12},
      {"float WAV, 48 kHz", "b.wav", "sox " + Q(source) + " -r 48000 -e float -b 32 " + Q(dir.file("b.wav")),
       0.12},
      {"8-bit WAV, 8 kHz", "c.wav", "sox " + Q(source) + " -r 8000 -b 8 " + Q(dir.file("c.wav")), 0.12},
      {"24-bit FLAC, 22.05 kHz", "d.flac",
       "sox " + Q(source) + " -r 22050 -b 24 " + Q(dir.file("d.flac")), 0.12},
      // MP3 decoders keep some encoder padding.
      {"MP3", "e.mp3", "lame --quiet -b 64 " + Q(source) + " " + Q(dir.file("e.mp3")), 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The MP3 case needs lame to make its input, so without lame it is skipped rather than failed.
    if (std::string(c.file) == "e.mp3" && !HaveTool("lame")) continue;
    ASSERT_TRUE(Shell(c.make));
    const auto r = RunCli({"encode", dir.file(c.file)});
    ASSERT_EQ(r.status, 0) << r.err;
    // With no -o, encode writes next to the input, swapping the extension for .slk.
    const std::string voice = (fs::path(dir.file(c.file)).replace_extension(".slk")).string();
    const Bytes bytes = ReadBytes(voice);
    ASSERT_GT(bytes.size(), 10u);
    // The file must begin with byte 2 followed by the #!SILK_V3 tag.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), std::string("\x02#!SILK_V3", 10));
    const double seconds = PlayerSeconds(voice);
    // The decoded length may fall short of the 2 s input by at most 10 ms, and may exceed it by at
    // most the case's slack.
    EXPECT_GE(seconds, 2.0 - 0.01);
    EXPECT_LE(seconds, 2.0 + c.slack);
    EXPECT_GT(PlayerRms(voice), 300.0);  // the sound is there, not silence
  }
}

// Each option is checked through what info --json reports about the written file, not by parsing
// the file here.
TEST(Encode, SettingsReachTheFile) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  ASSERT_TRUE(MakeVoiceLike(dir.file("v.wav"), ""));
  const auto r = RunCli({"encode", dir.file("v.wav"), "-o", dir.file("v.aud"), "--rate", "8", "--frames",
                         "2", "--fec", "--bitrate", "16000", "--complexity", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto info = RunCli({"info", "--json", dir.file("v.aud")});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"internal_rates_khz\":[8]"), std::string::npos) << info.out;
  // With --frames 2, fifty packets of two 20 ms frames cover the 2 s, and one more packet holds a
  // single frame.
  EXPECT_NE(info.out.find("\"frames_per_packet\":{\"1\":1,\"2\":50}"), std::string::npos) << info.out;
  // With --fec, the file must carry redundant copies, so redundant_bytes must not be 0.
  EXPECT_EQ(info.out.find("\"redundant_bytes\":0,"), std::string::npos) << info.out;

  // Copies two packets back: the file ends with the silent packet that
  // carries the copy of the one before the last.
  const auto two = RunCli({"encode", dir.file("v.wav"), "-o", dir.file("v2.slk"), "--fec-distance", "2"});
  ASSERT_EQ(two.status, 0) << two.err;
  const auto info2 = RunCli({"info", "--json", dir.file("v2.slk")});
  EXPECT_EQ(info2.out.find("\"redundant_bytes\":0,"), std::string::npos) << info2.out;
  // A distance of 3 is refused as a usage error (status 2), while 2 is accepted above.
  EXPECT_EQ(RunCli({"encode", dir.file("v.wav"), "-o", dir.file("v3.slk"), "--fec-distance", "3"}).status, 2);
}

TEST(Encode, BadInputsFailAndLeaveNothing) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  tavimo_test::WriteBytes(dir.file("empty.wav"), {});
  tavimo_test::WriteBytes(dir.file("text.wav"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  // This a-law WAV is a well-formed file whose encoding the encoder does not take.
  ASSERT_TRUE(Shell("sox -n -r 8000 -c 1 -e a-law " + Q(dir.file("alaw.wav")) + " synth 1 sine 440"));
  // trim 0 0 leaves a valid WAV header with no samples, which must fail with a "no audio" reason.
  ASSERT_TRUE(Shell("sox -n -r 8000 -c 1 -b 16 " + Q(dir.file("nothing.wav")) + " trim 0 0"));
  struct Case {
    const char* file;
    const char* reason;
  };
  for (const Case& c : {Case{"empty.wav", "cannot encode"}, Case{"text.wav", "cannot encode"},
                        Case{"alaw.wav", "cannot encode"}, Case{"nothing.wav", "no audio"},
                        Case{"missing.wav", "missing.wav"}}) {
    SCOPED_TRACE(c.file);
    const auto r = RunCli({"encode", dir.file(c.file)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fs::path(dir.file(c.file)).replace_extension(".slk")));
  }
  // Only empty, text, alaw and nothing exist. No .slk and no other file may be left behind by any
  // failed run.
  EXPECT_EQ(tavimo_test::Tree(dir.path()).size(), 4u);  // the four inputs, nothing else
}

// in.wav is never created. Status 2 rather than 1 shows that each of these arguments is rejected
// before any input is read, including bounds just outside the accepted ones (4999 and 80001
// bit/s).
TEST(Encode, UsageErrors) {
  TempDir dir;
  const std::string in = dir.file("in.wav");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"encode", in, "--rate", "11"}, {"encode", in, "--bitrate", "4999"},
        {"encode", in, "--bitrate", "80001"}, {"encode", in, "--frames", "6"},
        {"encode", in, "--complexity", "3"}, {"encode", in, "-o", dir.file("out.wav")}}) {
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
  }
}

TEST(Encode, TooLongForThePlayerUnlessAllowed) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  const std::string in = dir.file("long.wav");
  // 125 s of audio reaches the player's limit. The lowest rate, bit rate and complexity keep the
  // encoding quick.
  ASSERT_TRUE(Shell("sox -n -r 8000 -c 1 -b 16 " + Q(in) + " synth 125 sine 300 gain -20"));
  const auto refused = RunCli({"encode", in, "--rate", "8", "--bitrate", "6000", "--complexity", "0"});
  EXPECT_EQ(refused.status, 1);
  // The refusal must name --allow-long, and it must write no file.
  EXPECT_NE(refused.err.find("--allow-long"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir.file("long.slk")));

  const auto allowed = RunCli(
      {"encode", in, "--rate", "8", "--bitrate", "6000", "--complexity", "0", "--allow-long"});
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  const auto info = RunCli({"info", "--json", dir.file("long.slk")});
  // With --allow-long the file is written, but info reports that the player cannot load it.
  EXPECT_NE(info.out.find("\"loads_in_player\":false"), std::string::npos) << info.out;
}

TEST(Encode, StandardInputToStandardOutput) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  ASSERT_TRUE(MakeVoiceLike(dir.file("v.wav"), ""));
  // The second argument is the file fed to the CLI as standard input. "-o -" sends the voice file
  // to standard output.
  const auto r = RunCli({"encode", "-", "-o", "-"}, dir.file("v.wav"));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GT(r.out.size(), 10u);
  EXPECT_EQ(r.out.substr(0, 10), std::string("\x02#!SILK_V3", 10));
  // The piped bytes are saved to disk so that the player's loader, which reads a path, can measure
  // them.
  tavimo_test::WriteBytes(dir.file("piped.slk"), Bytes(r.out.begin(), r.out.end()));
  EXPECT_NEAR(PlayerSeconds(dir.file("piped.slk")), 2.0, 0.12);
}

}  // namespace
