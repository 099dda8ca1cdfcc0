// Batches: folders and several inputs, the output tree, the summary, the
// failure list and the exit status; and the pieces of the batch runner.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/voice_input.h"
#include "tests/cli/run_cli.h"
#include "tests/loader/voice_files.h"

namespace {

namespace fs = std::filesystem;
using tavimo_test::Bytes;
using tavimo_test::ReadBytes;
using tavimo_test::RunCli;
using tavimo_test::TempDir;
using tavimo_test::Tree;
using tavimo_test::VoiceFile;
using tavimo_test::WriteBytes;

// A chat folder of 30 voice files in nested folders (one with another name,
// recognised by its tag), two of them broken, and files that are not voice
// files at all.
struct ChatFolder {
  TempDir dir;
  std::vector<std::string> expectedOutputs;
  ChatFolder() {
    const fs::path root = dir.path() / "chats";
    for (int i = 0; i < 27; ++i) {
      const std::string sub = i % 3 == 0 ? "" : i % 3 == 1 ? "alice/" : "bob/2024/";
      const std::string ext = i % 4 == 0 ? ".amr" : i % 4 == 1 ? ".aud" : i % 4 == 2 ? ".slk" : ".SLK";
      std::string name = sub + "msg" + std::to_string(i) + ext;
      fs::create_directories((root / name).parent_path());
      VoiceFile f;
      for (int p = 0; p <= i % 5; ++p) f.Filler(1500);
      f.Save((root / name).string());
      expectedOutputs.push_back(fs::path(name).replace_extension(".wav").string());
    }
    // Found by its tag, whatever its name.
    VoiceFile().Filler(1500).Save((root / "bob/by-tag.bin").string());
    expectedOutputs.push_back("bob/by-tag.wav");
    // Broken: a real AMR file named .amr, and a voice file cut inside its tag.
    WriteBytes((root / "alice/real.amr").string(), Bytes{'#', '!', 'A', 'M', 'R', '\n', 1, 2, 3});
    WriteBytes((root / "bob/cut.slk").string(), Bytes{2, '#', '!', 'S', 'I'});
    // Not inputs.
    WriteBytes((root / "notes.txt").string(), Bytes(20, 'x'));
    WriteBytes((root / "alice/photo.jpg").string(), Bytes(50, 0xFF));
    std::sort(expectedOutputs.begin(), expectedOutputs.end());
  }
};

TEST(Batch, FolderTreeUnderOutputFolderWithFailuresListed) {
  ChatFolder chats;
  const std::string out = chats.dir.file("out");
  const auto r = RunCli({"decode", chats.dir.file("chats"), "-o", out, "-j", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");

  // The 28 good files in the same tree; nothing for the broken ones, no
  // temporary files.
  std::vector<std::string> files;
  for (const std::string& name : Tree(out)) {
    if (fs::is_regular_file(fs::path(out) / name)) files.push_back(name);
  }
  EXPECT_EQ(files, chats.expectedOutputs);
  for (const std::string& name : files) {
    const Bytes wav = ReadBytes((fs::path(out) / name).string());
    EXPECT_GE(wav.size(), 46u + 960u) << name;
  }

  // Errors as they happen, then the summary with every failure and its reason.
  const std::string amr = chats.dir.file("chats/alice/real.amr");
  const std::string cut = chats.dir.file("chats/bob/cut.slk");
  const std::string notVoice = " is not a voice file (no #!SILK_V3 tag after its first byte)";
  EXPECT_NE(r.err.find("tavimo-cli: " + amr + notVoice + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tavimo-cli: " + cut + notVoice + "\n"), std::string::npos) << r.err;
  const size_t summary = r.err.find("28 converted, 2 failed, ");
  ASSERT_NE(summary, std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(r.err.find("\nFailed:\n", summary)),
            "\nFailed:\n  " + amr + notVoice + "\n  " + cut + notVoice + "\n");
}

TEST(Batch, SeveralInputsGoNextToThemselvesOrIntoAFolder) {
  TempDir dir;
  VoiceFile().Filler(1500).Save(dir.file("a.slk"));
  fs::create_directory(dir.file("sub"));
  VoiceFile().Filler(1500).Filler(1500).Save(dir.file("sub/b.aud"));

  auto r = RunCli({"decode", dir.file("a.slk"), dir.file("sub/b.aud"), "--format", "flac", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.file("a.flac")));
  EXPECT_TRUE(fs::exists(dir.file("sub/b.flac")));
  EXPECT_NE(r.err.find("Wrote " + dir.file("sub/b.flac") + " ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 converted, 0 failed, "), std::string::npos) << r.err;

  // A second run refuses both outputs (no --force) and says so for each.
  r = RunCli({"decode", dir.file("a.slk"), dir.file("sub/b.aud"), "--format", "flac"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("0 converted, 2 failed"), std::string::npos) << r.err;

  // Named files keep only their names under -o DIR; two with the same name
  // would collide, and the second is refused instead of overwriting the first.
  VoiceFile().Filler(1500).Save(dir.file("sub/a.slk"));
  r = RunCli({"decode", dir.file("a.slk"), dir.file("sub/a.slk"), "-o", dir.file("flat")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Tree(dir.file("flat")), std::vector<std::string>{"a.wav"});
  EXPECT_NE(r.err.find(dir.file("sub/a.slk") + ": its output " + dir.file("flat/a.wav") +
                       " is already written from " + dir.file("a.slk")),
            std::string::npos)
      << r.err;
}

TEST(BatchRunner, OutputNames) {
  struct Case {
    BatchInput input;
    std::string folder;
    std::string expected;
  };
  const Case cases[] = {
      {{"chats/a/voice.slk", "a/voice.slk", ""}, "", "chats/a/voice.mp3"},
      {{"chats/a/voice.slk", "a/voice.slk", ""}, "out", "out/a/voice.mp3"},
      {{"voice", "voice", ""}, "", "voice.mp3"},
      {{"/x/v.1.amr", "v.1.amr", ""}, "/o/", "/o/v.1.mp3"},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputNameFor(c.input, c.folder, "mp3"), c.expected);
}

TEST(BatchRunner, DiscoveryTakesNamedFilesAndFiltersFolders) {
  TempDir dir;
  fs::create_directories(dir.file("f/g"));
  VoiceFile().Save(dir.file("f/g/x.bin"));
  WriteBytes(dir.file("f/y.txt"), Bytes(20, 'y'));
  WriteBytes(dir.file("f/z.Aud"), Bytes(3, 0));
  const auto found = DiscoverInputs({dir.file("f/y.txt"), dir.file("f"), "-", dir.file("none")},
                                    LooksLikeVoiceFile);
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].path, dir.file("f/y.txt"));  // named: taken as is
  EXPECT_EQ(found[1].relative, "g/x.bin");        // by its tag
  EXPECT_EQ(found[2].relative, "z.Aud");          // by its name
  EXPECT_EQ(found[3].path, "-");
  EXPECT_EQ(found[4].error, "cannot open " + dir.file("none") + ": No such file or directory");
}

// A sub-folder that cannot be read is an input error of its own; the folders
// after it are still searched. Root reads every folder, so as root the walk
// runs in a child process that has given up its privileges.
TEST(BatchRunner, UnreadableSubfolderIsAnErrorAndTheWalkGoesOn) {
  TempDir dir;
  for (const char* sub : {"f/a", "f/b", "f/c"}) fs::create_directories(dir.file(sub));
  VoiceFile().Save(dir.file("f/a/x.slk"));
  VoiceFile().Save(dir.file("f/c/y.slk"));
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.file("f/b"), fs::perms::none);

  auto check = [&]() -> std::string {
    const auto found = DiscoverInputs({dir.file("f")}, LooksLikeVoiceFile);
    const std::vector<std::string> expected = {
        "a/x.slk|", "b|cannot read " + dir.file("f/b") + ": Permission denied", "c/y.slk|"};
    std::vector<std::string> got;
    for (const BatchInput& in : found) got.push_back(in.relative + "|" + in.error);
    if (got == expected) return "";
    std::string text = "found " + std::to_string(got.size()) + " inputs:\n";
    for (const std::string& g : got) text += "  " + g + "\n";
    return text;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(check(), "");
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const std::string problem = check();
    if (!problem.empty()) std::fputs(problem.c_str(), stderr);
    _exit(problem.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the walk found something else (printed above)";
}

}  // namespace
