// The progress reporter: what each verbosity shows, and the live line.

#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Report(Verbosity v, bool live) {
  std::FILE* f = std::tmpfile();
  {
    ProgressReporter p(f, v, live, 2, 1);
    p.FileProgress(0, 48000);
    p.FileProgress(0, 0);
    p.FileDone(true, 1.0, "Wrote a.wav");
    p.Error("b.slk is not a voice file");
    p.FileDone(false, 0, "");
    p.Stop();
    EXPECT_DOUBLE_EQ(p.audioSeconds(), 1.0);
    p.Note("summary");
  }
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

TEST(Progress, EachVerbosityShowsItsLines) {
  EXPECT_EQ(Report(Verbosity::Quiet, true), "tavimo-cli: b.slk is not a voice file\n");
  EXPECT_EQ(Report(Verbosity::Normal, false), "tavimo-cli: b.slk is not a voice file\nsummary\n");
  EXPECT_EQ(Report(Verbosity::Verbose, false),
            "Wrote a.wav\ntavimo-cli: b.slk is not a voice file\nsummary\n");
  // Live: the line (drawn by its own thread, so when is not fixed) is left
  // in its final state at the end.
  const std::string live = Report(Verbosity::Normal, true);
  EXPECT_NE(live.find("tavimo-cli: b.slk is not a voice file\n"), std::string::npos) << live;
  const std::string end = "\r2/2 files, 1.0 s of audio, 0:00 elapsed, 0:00 left\x1b[K\nsummary\n";
  ASSERT_GE(live.size(), end.size());
  EXPECT_EQ(live.substr(live.size() - end.size()), end);
}

TEST(Progress, LiveLineEstimatesTheTimeLeft) {
  EXPECT_EQ(ProgressReporter::LiveLine(0, 10, 0, 1), "0/10 files, 0.0 s of audio, 0:01 elapsed, --:-- left");
  EXPECT_EQ(ProgressReporter::LiveLine(25, 100, 612.5, 30),
            "25/100 files, 612.5 s of audio, 0:30 elapsed, 1:30 left");
  EXPECT_EQ(FormatClock(3725), "1:02:05");
}

}  // namespace
