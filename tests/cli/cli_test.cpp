// tavimo-cli as a user runs it: exit status, messages, and the files it
// leaves behind, for one file at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/version.h"
#include "export/wav_writer.h"
#include "loader/pcm_store.h"
#include "tests/cli/run_cli.h"
#include "tests/loader/voice_files.h"

namespace {

namespace fs = std::filesystem;
using tavimo_test::Bytes;
using tavimo_test::ReadBytes;
using tavimo_test::RunCli;
using tavimo_test::TempDir;
using tavimo_test::VoiceFile;

// The WAV the player's export would write for the store the loader fills.
Bytes ExpectedWav(const std::string& voiceFile, const TempDir& dir) {
  PcmStore store;
  store.byteCount = 0;
  testing::internal::CaptureStderr();
  const bool ok = store.LoadVoiceFile(voiceFile);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ok);
  const std::string path = dir.file("expected.wav");
  fs::remove(path);
  EXPECT_TRUE(WriteWavFile(store, path));
  return ReadBytes(path);
}

TEST(Cli, DecodeWritesTheExportedWav) {
  TempDir dir;
  const std::string in = dir.file("voice.slk");
  VoiceFile().Filler(2000).Filler(2000).Length(0).Filler(2000).Save(in);
  const std::string out = dir.file("voice out.wav");

  const auto r = RunCli({"decode", in, out});
  EXPECT_EQ(r.status, 0) << r.err;
  // Standard output stays free for audio; the one-line summary goes to
  // standard error, and no per-packet line with it.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Wrote " + out + " (0.06 s of 24 kHz mono audio from " + in + ")\n");
  EXPECT_EQ(ReadBytes(out), ExpectedWav(in, dir));

  // Without an output name the WAV goes next to the input, with -q silently.
  const auto q = RunCli({"decode", "-q", in});
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.err, "");
  EXPECT_EQ(ReadBytes(dir.file("voice.wav")), ExpectedWav(in, dir));
}

// A file whose packets do not decode cleanly (damaged, or coded with other
// tables) is converted, but the user hears about it: by decode unless -q,
// in a batch's summary too, and by info. The bundled sample has no such
// packet.
TEST(Cli, DamagedPacketsAreWarnedAbout) {
  TempDir dir;
  const std::string damaged = dir.file("damaged.slk");
  VoiceFile().Filler(40).Filler(40).Filler(40).Length(0).Save(damaged);
  const std::string clean = std::string(TAVIMO_SOURCE_DIR) + "/samples/sample.slk";
  const std::string warning = "tavimo-cli: warning: " + damaged +
                              ": 3 of 3 packets did not decode cleanly; the file is damaged, or it "
                              "was coded with other tables than Tavimo's and sounds like noise\n";

  const auto one = RunCli({"decode", damaged, dir.file("one.wav")});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.err.substr(0, warning.size()), warning);
  EXPECT_TRUE(fs::exists(dir.file("one.wav")));

  const auto quiet = RunCli({"decode", "-q", damaged, dir.file("quiet.wav")});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");

  const auto batch = RunCli({"decode", damaged, clean, "-o", dir.file("out/")});
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(batch.err.find(warning), 0u) << batch.err;
  EXPECT_EQ(batch.err.find("tavimo-cli: warning", 1), std::string::npos) << batch.err;  // not for the sample
  EXPECT_NE(batch.err.find("\n1 file converted with a warning (shown above)\n"), std::string::npos)
      << batch.err;

  const auto info = RunCli({"info", damaged, clean});
  EXPECT_EQ(info.status, 0);
  const std::string line = "  warning:           3 of 3 packets did not decode cleanly;";
  EXPECT_EQ(info.out.find(line), info.out.rfind(line)) << info.out;  // once: the damaged file
  EXPECT_LT(info.out.find(line), info.out.find(clean)) << info.out;
}

TEST(Cli, FailuresExplainAndWriteNothing) {
  TempDir dir;
  const std::string notVoice = dir.file("notes.txt");
  tavimo_test::WriteBytes(notVoice, Bytes(40, 'x'));
  const std::string tooLong = dir.file("long.slk");
  {
    VoiceFile file;  // one concealed 20 ms frame per packet, 126 s in all
    for (int i = 0; i < 6300; ++i) file.Filler(1025);
    file.Save(tooLong);
  }
  const std::string good = dir.file("good.slk");
  VoiceFile().Save(good);
  const std::string missing = dir.file("missing.slk");

  struct Case {
    const char* name;
    std::string in;
    std::string out;
    std::string message;
  };
  const Case cases[] = {
      {"missing input", missing, dir.file("a.wav"),
       "tavimo-cli: cannot open " + missing + ": No such file or directory\n"},
      {"not a voice file", notVoice, dir.file("b.wav"),
       "tavimo-cli: " + notVoice + " is not a voice file (no #!SILK_V3 tag after its first byte)\n"},
      {"too long", tooLong, dir.file("c.wav"),
       "tavimo-cli: " + tooLong + " is too long: its audio reaches the 125 s limit\n"},
      {"output folder missing", good, dir.file("nowhere/d.wav"),
       "tavimo-cli: cannot write " + dir.file("nowhere/d.wav") + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RunCli({"decode", c.in, c.out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(c.out));
  }
  // Nothing but the inputs is left in the folder.
  EXPECT_EQ(tavimo_test::Tree(dir.path()), (std::vector<std::string>{"good.slk", "long.slk", "notes.txt"}));
}

TEST(Cli, UsageErrorsExitWithTwoAndWriteNothing) {
  TempDir dir;
  const std::string in = dir.file("voice.slk");
  VoiceFile().Save(in);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // part of standard error
  };
  const Case cases[] = {
      {"unknown subcommand", {"play", in}, 2, ""},
      {"decode without arguments", {"decode"}, 2, ""},
      {"unknown option", {"--loud"}, 2, ""},
      {"unknown extension", {"decode", in, dir.file("x.ogg")}, 2, "cannot tell the format of"},
      {"extension against --format", {"decode", in, dir.file("x.mp3"), "--format", "flac"}, 2,
       "another format"},
      {"unknown format", {"decode", in, "--format", "ogg"}, 2, "unknown format ogg"},
      {"rate out of range", {"decode", in, "--rate", "4000"}, 2, "between 8000 and 192000"},
      {"rate MP3 lacks", {"decode", in, dir.file("x.mp3"), "--rate", "96000"}, 2, "MP3 has no rate"},
      {"quality out of range", {"decode", in, "--format", "mp3", "--quality", "10"}, 2, "0 (best) to 9"},
      {"stdout with two inputs", {"decode", in, in, "-o", "-"}, 2, "takes a single input"},
      {"stdin twice", {"decode", "-", "-", "-o", dir.file("x")}, 2, "only once"},
      {"help", {"--help"}, 0, ""},
      {"decode help", {"decode", "--help"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err, "");
    } else {
      EXPECT_NE(r.out.find("decode"), std::string::npos);
    }
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(tavimo_test::Tree(dir.path()), std::vector<std::string>{"voice.slk"});
}

TEST(Cli, VersionComesFromTheBuild) {
  const auto r = RunCli({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tavimo-cli " TAVIMO_VERSION "\n");
}

// Without arguments the bundled sample is converted to out/sample.wav next
// to the binary's folder, again on every run.
TEST(Cli, NoArgumentsConvertsTheBundledSample) {
  const fs::path sample = fs::path(TAVIMO_SOURCE_DIR) / "samples" / "sample.slk";
  const fs::path bin = fs::path(tavimo_test::CliPath()).parent_path();
  const fs::path out = (bin.parent_path() / "out" / "sample.wav").lexically_normal();
  for (int run = 0; run < 2; ++run) {
    const auto r = RunCli({});
    if (!fs::exists(sample) && !fs::exists(bin / "sample.slk")) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("the bundled sample was not found"), std::string::npos) << r.err;
      return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("Wrote " + out.string() + " (", 0), 0u) << r.err;
  }
  TempDir dir;
  EXPECT_EQ(ReadBytes(out.string()), ExpectedWav(sample.string(), dir));
}

}  // namespace
