/*
 * Counts a batch's progress and writes it to one stream. Workers store the decoded bytes of their
 * current file in per-worker atomics padded to a cache line. FileDone adds a finished file's
 * seconds to a microsecond counter, and audioSeconds adds the two together. When live, a thread
 * redraws one line every 200 ms under m_lock, and Error and Warning clear that line, print, and
 * draw it again. Stop ends the thread and leaves the final line on screen; the destructor calls
 * it, and any later call does nothing.
 */
#include "cli/progress.h"

#include <cinttypes>
#include <cmath>

namespace {

// 24000 samples a second, two bytes each.
constexpr double kBytesPerSecond = 48000.0;  // 24 kHz, 16-bit mono
constexpr auto kRedraw = std::chrono::milliseconds(200);

}  // namespace

std::string FormatClock(double seconds) {
  // Rounded to whole seconds, with negatives taken as 0: 65.4 gives "1:05" and 3723 gives
  // "1:02:03".
  const auto total = static_cast<int64_t>(std::llround(seconds < 0 ? 0 : seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", total / 3600,
                  static_cast<int>(total / 60 % 60), static_cast<int>(total % 60));
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(total / 60),
                  static_cast<int>(total % 60));
  }
  return text;
}

std::string ProgressReporter::LiveLine(int64_t done, int64_t total, double audioSeconds,
                                       double elapsed) {
  char text[160];
  std::string left = "--:--";
  // Time left scales the elapsed time by files remaining per file done: 10 s for 4 of 12 gives 10
  // × 8 / 4 = 20 s, shown as "0:20". Before any file is done it stays "--:--".
  if (done > 0 && done < total) left = FormatClock(elapsed * static_cast<double>(total - done) / static_cast<double>(done));
  if (done >= total) left = "0:00";
  std::snprintf(text, sizeof text, "%" PRId64 "/%" PRId64 " files, %.1f s of audio, %s elapsed, %s left",
                done, total, audioSeconds, FormatClock(elapsed).c_str(), left.c_str());
  return text;
}

ProgressReporter::ProgressReporter(std::FILE* stream, Verbosity verbosity, bool live,
                                   int64_t totalFiles, int workers)
    : m_stream(stream),
      m_verbosity(verbosity),
      m_live(live && verbosity != Verbosity::Quiet),
      m_total(totalFiles),
      m_start(std::chrono::steady_clock::now()),
      m_partial(new Partial[static_cast<size_t>(workers > 0 ? workers : 1)]),
      m_workers(workers > 0 ? workers : 1) {
  if (m_live) m_thread = std::thread([this] { Loop(); });
}

ProgressReporter::~ProgressReporter() { Stop(); }

double ProgressReporter::audioSeconds() const {
  double s = static_cast<double>(m_doneMicroseconds.load()) / 1e6;
  for (int i = 0; i < m_workers; ++i) {
    s += static_cast<double>(m_partial[static_cast<size_t>(i)].value.load(std::memory_order_relaxed)) /
         kBytesPerSecond;
  }
  return s;
}

double ProgressReporter::elapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void ProgressReporter::FileDone(bool ok, double audioSeconds, const std::string& line) {
  // Seconds are added as whole microseconds so an atomic integer add is enough; failed files add
  // nothing.
  if (ok) m_doneMicroseconds.fetch_add(std::llround(audioSeconds * 1e6));
  m_done.fetch_add(1);
  if (m_verbosity == Verbosity::Verbose && !line.empty()) {
    std::lock_guard<std::mutex> lock(m_lock);
    ClearLocked();
    std::fprintf(m_stream, "%s\n", line.c_str());
    if (m_live) DrawLocked();
  }
}

void ProgressReporter::Error(const std::string& message) {
  std::lock_guard<std::mutex> lock(m_lock);
  ClearLocked();
  std::fprintf(m_stream, "tavimo-cli: %s\n", message.c_str());
  std::fflush(m_stream);
  if (m_live) DrawLocked();
}

void ProgressReporter::Warning(const std::string& message) {
  if (m_verbosity == Verbosity::Quiet) return;
  std::lock_guard<std::mutex> lock(m_lock);
  ClearLocked();
  std::fprintf(m_stream, "tavimo-cli: warning: %s\n", message.c_str());
  std::fflush(m_stream);
  if (m_live) DrawLocked();
}

void ProgressReporter::Note(const std::string& line) {
  if (m_verbosity == Verbosity::Quiet) return;
  std::lock_guard<std::mutex> lock(m_lock);
  ClearLocked();
  std::fprintf(m_stream, "%s\n", line.c_str());
  std::fflush(m_stream);
}

void ProgressReporter::ClearLocked() {
  if (m_lineShown) {
    // Carriage return, then erase to the end of the line.
    std::fputs("\r\x1b[K", m_stream);
    m_lineShown = false;
  }
}

void ProgressReporter::DrawLocked() {
  const std::string line = LiveLine(m_done.load(), m_total, audioSeconds(), elapsedSeconds());
  // Erasing after the text removes whatever a longer earlier line left behind.
  std::fprintf(m_stream, "\r%s\x1b[K", line.c_str());
  std::fflush(m_stream);
  m_lineShown = true;
}

void ProgressReporter::Loop() {
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_stopping) {
    DrawLocked();
    // wait_for releases m_lock while waiting and returns early once Stop sets m_stopping.
    m_wake.wait_for(lock, kRedraw, [this] { return m_stopping; });
  }
}

void ProgressReporter::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopping) return;
    m_stopping = true;
  }
  m_wake.notify_all();
  // The thread is joined before the final draw, so it cannot draw at the same time.
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_live) {
    DrawLocked();  // the final state stays on screen
    std::fputc('\n', m_stream);
    m_lineShown = false;
  }
}
