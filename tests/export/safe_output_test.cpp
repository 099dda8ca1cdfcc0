// The safe output unit on its own: what an unfinished output leaves behind,
// a name taken while the output was written, and what Open refuses.

#include "export/safe_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/loader/voice_files.h"

namespace {

namespace fs = std::filesystem;
using tavimo_test::Bytes;
using tavimo_test::ReadBytes;
using tavimo_test::TempDir;
using tavimo_test::WriteBytes;

// Collects the plain file names in the directory and sorts them, so a test can compare the whole
// directory with one expected vector whatever order the iterator yields; an open output's
// temporary file is listed too.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Covers three ways an output can end unfinished: leaving scope without Commit, an explicit Abort,
// and a PendingOutput from Handover that is destroyed without being submitted. Each one must leave
// the directory empty.
TEST(SafeOutput, UnfinishedOutputLeavesNothing) {
  TempDir dir;
  {
    SafeOutput out;
    std::string error;
    ASSERT_TRUE(out.Open(dir.file("a.wav"), OutputPolicy{}, FileIdSet{}, &error)) << error;
    ASSERT_TRUE(out.Write("abc", 3));
    EXPECT_EQ(Names(dir).size(), 1u);  // the temporary file
  }  // dropped without Commit
  EXPECT_TRUE(Names(dir).empty());

  SafeOutput out;
  std::string error;
  ASSERT_TRUE(out.Open(dir.file("b.wav"), OutputPolicy{}, FileIdSet{}, &error));
  ASSERT_TRUE(out.Write("abc", 3));
  out.Abort();
  EXPECT_TRUE(Names(dir).empty());

  // Handed over and dropped before it was finished: removed as well.
  {
    PendingOutput pending;
    // The same SafeOutput is opened again after its Abort, so Open has to work on an object that
    // has already been used.
    ASSERT_TRUE(out.Open(dir.file("c.wav"), OutputPolicy{}, FileIdSet{}, &error));
    ASSERT_TRUE(out.Write("abc", 3));
    // After Handover the unfinished output belongs to pending, and pending's destruction at the
    // end of the scope is what must remove the file.
    ASSERT_TRUE(out.Handover(&pending, &error));
    EXPECT_FALSE(pending.empty());
  }
  EXPECT_TRUE(Names(dir).empty());
}

// Handed-over outputs get their names on the committer's thread, in order.
TEST(SafeOutput, BackgroundCommitterFinishesEveryOutput) {
  TempDir dir;
  std::vector<std::string> finished;
  {
    BackgroundCommitter committer;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
      SafeOutput out;
      std::string error;
      ASSERT_TRUE(out.Open(dir.file(name), OutputPolicy{}, FileIdSet{}, &error));
      // Each file's content is the five characters of its own name, so the final check can read
      // b.wav and expect exactly the bytes b.wav.
      ASSERT_TRUE(out.Write(name, 5));
      PendingOutput pending;
      ASSERT_TRUE(out.Handover(&pending, &error));
      // finished is captured by reference and read after Drain, so every callback has to have run
      // by then, in the order the outputs were submitted.
      committer.Submit(std::move(pending), [&finished, name](bool ok, const std::string& e) {
        EXPECT_TRUE(ok) << e;
        finished.push_back(name);
      });
    }
    committer.Drain();
    EXPECT_EQ(finished, (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  EXPECT_EQ(ReadBytes(dir.file("b.wav")), (Bytes{'b', '.', 'w', 'a', 'v'}));
}

// A new output never replaces a file that appeared under its name while it
// was being written (another process, or two jobs with one output).
TEST(SafeOutput, NameTakenMeanwhileIsNotReplaced) {
  TempDir dir;
  SafeOutput out;
  std::string error;
  ASSERT_TRUE(out.Open(dir.file("a.wav"), OutputPolicy{}, FileIdSet{}, &error));
  ASSERT_TRUE(out.Write("new", 3));
  // Another writer creates a.wav after Open and before Commit. Commit must then fail, keep the
  // other writer's bytes and leave no temporary file, so a.wav is the only name left.
  WriteBytes(dir.file("a.wav"), Bytes{'o', 'l', 'd'});
  EXPECT_FALSE(out.Commit(&error));
  EXPECT_EQ(error, dir.file("a.wav") + " appeared while it was being written; it is not replaced");
  EXPECT_EQ(ReadBytes(dir.file("a.wav")), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(Names(dir), std::vector<std::string>{"a.wav"});
}

TEST(SafeOutput, OpenRefusesWithoutTouching) {
  TempDir dir;
  WriteBytes(dir.file("in.slk"), Bytes{1});
  WriteBytes(dir.file("old.wav"), Bytes{2});
  fs::create_directory(dir.file("folder.wav"));
  fs::create_symlink("nowhere.wav", dir.file("dangling.wav"));
  FileId in;
  ASSERT_TRUE(GetFileId(dir.file("in.slk"), &in));
  // The input set holds the identity of in.slk, so a path that resolves to that file is refused
  // even when force is set.
  const FileIdSet inputs{in};
  struct Case {
    std::string path;
    bool force;
    std::string error;
  };
  const Case cases[] = {
      {dir.file("in.slk"), true, dir.file("in.slk") + " is the same file as an input; it is not overwritten"},
      {dir.file("old.wav"), false, dir.file("old.wav") + " exists (use -f or --force to replace it)"},
      {dir.file("folder.wav"), true, dir.file("folder.wav") + " is a folder"},
      {dir.file("dangling.wav"), true,
       "cannot follow the link " + dir.file("dangling.wav") + ": No such file or directory"},
      {dir.file("no/such/x.wav"), false,
       "cannot write " + dir.file("no/such/x.wav") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SafeOutput out;
    OutputPolicy policy;
    policy.force = c.force;
    std::string error;
    EXPECT_FALSE(out.Open(c.path, policy, inputs, &error));
    EXPECT_EQ(error, c.error);
  }
  // The directory still holds exactly the four entries made at the start, with no temporary files,
  // and the dangling link is kept.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"dangling.wav", "folder.wav", "in.slk", "old.wav"}));
  EXPECT_EQ(ReadBytes(dir.file("old.wav")), Bytes{2});
}

}  // namespace
