// What tavimo-cli does to the files it writes over: never an input, never an
// existing file without --force, links and special files handled in place,
// and no temporary file left after an interruption.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_cli.h"
#include "tests/loader/voice_files.h"

namespace {

namespace fs = std::filesystem;
using tavimo_test::Bytes;
using tavimo_test::CliPath;
using tavimo_test::HaveTool;
using tavimo_test::Q;
using tavimo_test::ReadBytes;
using tavimo_test::RunCli;
using tavimo_test::TempDir;
using tavimo_test::Tree;
using tavimo_test::VoiceFile;
using tavimo_test::WriteBytes;

Bytes SmallVoice() { return VoiceFile().Filler(2000).Filler(2000).bytes(); }

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

bool IsWav(const Bytes& b) { return b.size() >= 46 && std::string(b.begin(), b.begin() + 4) == "RIFF"; }

// An output that is the input under any name is refused, even with --force,
// and the voice file stays as it was.
TEST(OutputSafety, OutputNamingAnInputIsRefused) {
  struct Case {
    const char* name;
    std::string output;  // relative to the folder
    bool force;
  };
  const Case cases[] = {
      {"same name", "voice.slk", false},
      {"same name, forced", "voice.slk", true},
      {"through ./", "./voice.slk", true},
      {"a symbolic link to it", "link.slk", true},
      {"a hard link to it", "hard.slk", true},
      {"a link named .wav", "link.wav", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes voice = SmallVoice();
    WriteBytes(dir.file("voice.slk"), voice);
    fs::create_symlink("voice.slk", dir.file("link.slk"));
    fs::create_symlink("voice.slk", dir.file("link.wav"));
    fs::create_hard_link(dir.file("voice.slk"), dir.file("hard.slk"));
    std::vector<std::string> args = {"decode", "voice.slk", c.output};
    if (c.force) args.push_back("--force");
    const auto r = RunCli(args, "", dir.path().string());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "tavimo-cli: " + c.output + " is the same file as an input; it is not overwritten\n");
    EXPECT_EQ(ReadBytes(dir.file("voice.slk")), voice);
    EXPECT_TRUE(fs::is_symlink(dir.file("link.slk")));
    EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"hard.slk", "link.slk", "link.wav", "voice.slk"}));
  }
}

TEST(OutputSafety, ExistingOutputNeedsForce) {
  TempDir dir;
  WriteBytes(dir.file("voice.slk"), SmallVoice());
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(dir.file("voice.wav"), old);

  const auto refused = RunCli({"decode", dir.file("voice.slk"), dir.file("voice.wav")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tavimo-cli: " + dir.file("voice.wav") + " exists (use -f or --force to replace it)\n");
  EXPECT_EQ(ReadBytes(dir.file("voice.wav")), old);

  const auto forced = RunCli({"decode", "-f", dir.file("voice.slk"), dir.file("voice.wav")});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(IsWav(ReadBytes(dir.file("voice.wav"))));
  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"voice.slk", "voice.wav"}));
}

// --force over a symbolic link replaces the link's target and keeps the
// link; over a 0600 file keeps 0600; a read-only file is still refused.
TEST(OutputSafety, ForceKeepsLinksAndPermissions) {
  TempDir dir;
  WriteBytes(dir.file("voice.slk"), SmallVoice());
  fs::create_directory(dir.file("real"));
  WriteBytes(dir.file("real/target.wav"), Bytes{'x'});
  fs::create_symlink("real/target.wav", dir.file("link.wav"));
  WriteBytes(dir.file("private.wav"), Bytes{'x'});
  ::chmod(dir.file("private.wav").c_str(), 0600);
  WriteBytes(dir.file("readonly.wav"), Bytes{'r'});
  ::chmod(dir.file("readonly.wav").c_str(), 0444);

  auto r = RunCli({"decode", "-f", dir.file("voice.slk"), dir.file("link.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("link.wav")));
  EXPECT_TRUE(IsWav(ReadBytes(dir.file("real/target.wav"))));

  r = RunCli({"decode", "-f", dir.file("voice.slk"), dir.file("private.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(IsWav(ReadBytes(dir.file("private.wav"))));
  EXPECT_EQ(ModeOf(dir.file("private.wav")), 0600u);

  r = RunCli({"decode", "-f", dir.file("voice.slk"), dir.file("readonly.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tavimo-cli: " + dir.file("readonly.wav") +
                       " is read-only; it is not replaced, even with --force\n");
  EXPECT_EQ(ReadBytes(dir.file("readonly.wav")), Bytes{'r'});

  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"link.wav", "private.wav", "readonly.wav",
                                                         "real", "real/target.wav", "voice.slk"}));
}

// A FIFO (and so any special file) is written in place: it stays a FIFO and
// the reader gets the whole WAV.
TEST(OutputSafety, ForceWritesIntoAFifo) {
  TempDir dir;
  WriteBytes(dir.file("voice.slk"), SmallVoice());
  const std::string fifo = dir.file("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  TempDir logs;
  const auto proc = tavimo_test::StartCli({"decode", "--force", dir.file("voice.slk"), fifo}, logs);
  const int fd = ::open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Bytes got;
  uint8_t buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
  ::close(fd);
  const auto r = tavimo_test::WaitCli(proc);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(IsWav(got));
  EXPECT_EQ(got.size(), 46u + 2 * 960u);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"pipe.wav", "voice.slk"}));
}

// SIGINT or SIGTERM while the output is being written (the input is a FIFO
// that delivers half a file and then waits) removes the temporary file and
// exits with 128 + the signal.
TEST(OutputSafety, InterruptionLeavesNoTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    TempDir dir;
    const std::string input = dir.file("slow.slk");
    ASSERT_EQ(::mkfifo(input.c_str(), 0644), 0);
    TempDir logs;
    const auto proc = tavimo_test::StartCli({"decode", input, "-o", dir.file("out.wav")}, logs);
    const int fd = ::open(input.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const Bytes half = VoiceFile().Filler(2000).Filler(2000).Filler(2000).bytes();
    ASSERT_EQ(::write(fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));

    // Wait for the temporary output to appear, then interrupt.
    bool sawTemp = false;
    for (int i = 0; i < 2000 && !sawTemp; ++i) {
      for (const auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().filename().string().rfind(".tavimo-", 0) == 0) sawTemp = true;
      }
      if (!sawTemp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(sawTemp) << "the output was not being written";
    ::kill(proc.pid, sig);
    const auto r = tavimo_test::WaitCli(proc);
    ::close(fd);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"slow.slk"});
  }
}

// "-" reads standard input and writes standard output; the bytes are the
// same as for files.
TEST(OutputSafety, StandardInputAndOutput) {
  TempDir dir;
  const std::string in = dir.file("voice.slk");
  WriteBytes(in, SmallVoice());
  ASSERT_EQ(RunCli({"decode", in, dir.file("file.wav")}).status, 0);
  const Bytes expected = ReadBytes(dir.file("file.wav"));

  const auto both = RunCli({"decode", "-"}, in);
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(Bytes(both.out.begin(), both.out.end()), expected);
  EXPECT_EQ(both.err, "Wrote standard output (0.04 s of 24 kHz mono audio from standard input)\n");

  const auto toFile = RunCli({"decode", "-", dir.file("from stdin.wav")}, in);
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(ReadBytes(dir.file("from stdin.wav")), expected);

  const auto toStdout = RunCli({"decode", in, "-o", "-", "-q"});
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(Bytes(toStdout.out.begin(), toStdout.out.end()), expected);
  EXPECT_EQ(toStdout.err, "");

  const auto notVoice = RunCli({"decode", "-", "-o", "-"}, dir.file("file.wav"));
  EXPECT_EQ(notVoice.status, 1);
  EXPECT_EQ(notVoice.out, "");
  EXPECT_EQ(notVoice.err, "tavimo-cli: standard input is not a voice file (no #!SILK_V3 tag after its first byte)\n");

  // A pipe into another encoder works: flac reads the streamed WAV.
  if (HaveTool("flac")) {
    const std::string cmd = Q(CliPath()) + " decode -q " + Q(in) + " -o - | flac -s -f - -o " +
                            Q(dir.file("piped.flac")) + " && flac -s -d -f " + Q(dir.file("piped.flac")) +
                            " -o " + Q(dir.file("piped.wav"));
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Bytes back = ReadBytes(dir.file("piped.wav"));
    ASSERT_GE(back.size(), 44u);
    EXPECT_TRUE(std::equal(expected.begin() + 46, expected.end(), back.end() - (expected.size() - 46)));
  }
}

// Endless input ends: a pipe of empty packets stops with the too-long error
// after the packet bound instead of running forever.
TEST(OutputSafety, EndlessEmptyPacketsEndAsTooLong) {
  TempDir dir;
  const std::string cmd = "{ printf '\\002#!SILK_V3'; head -c 100000000 /dev/zero; } | " + Q(CliPath()) +
                          " decode - -o " + Q(dir.file("x.wav")) + " 2>" + Q(dir.file("err"));
  const int raw = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const Bytes err = ReadBytes(dir.file("err"));
  EXPECT_EQ(std::string(err.begin(), err.end()),
            "tavimo-cli: standard input is too long: its audio reaches the 125 s limit\n");
  EXPECT_FALSE(fs::exists(dir.file("x.wav")));
}

}  // namespace
