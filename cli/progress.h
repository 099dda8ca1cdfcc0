// What a batch tells the user while it runs, on standard error.
//
// On a terminal: one line rewritten in place (files done of total, seconds
// of audio, time elapsed and left). Elsewhere: nothing but errors, warnings
// and the summary. Quiet: errors only. Verbose: a line per finished file as well.
// Workers report through lock-free counters; only a reporter thread (on a
// terminal) and finished files touch the stream.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

enum class Verbosity { Quiet, Normal, Verbose };

class ProgressReporter {
 public:
  // `stream` is where everything goes; `live` turns the rewritten line on
  // (normally: the stream is a terminal and not quiet).
  ProgressReporter(std::FILE* stream, Verbosity verbosity, bool live, int64_t totalFiles,
                   int workers);
  ~ProgressReporter();
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // Decoded audio of the file a worker is on, in bytes at 24 kHz: called
  // per packet, so it only stores a number.
  void FileProgress(int worker, int64_t bytes) {
    m_partial[static_cast<size_t>(worker)].value.store(bytes, std::memory_order_relaxed);
  }
  // A file is finished: `audioSeconds` counted, `line` shown when verbose.
  void FileDone(bool ok, double audioSeconds, const std::string& line);
  // An error line ("tavimo-cli: " + message), shown in every mode.
  void Error(const std::string& message);
  // A warning line ("tavimo-cli: warning: " + message), shown unless quiet.
  void Warning(const std::string& message);
  // A line shown unless quiet (the summary).
  void Note(const std::string& line);
  // Stops the live line and ends it.
  void Stop();

  int64_t done() const { return m_done.load(); }
  double audioSeconds() const;
  double elapsedSeconds() const;

  // The live line's text, for the given state (exposed for tests).
  static std::string LiveLine(int64_t done, int64_t total, double audioSeconds, double elapsed);

 private:
  struct alignas(64) Partial {
    std::atomic<int64_t> value{0};
  };
  void Loop();
  void DrawLocked();
  void ClearLocked();

  std::FILE* m_stream;
  Verbosity m_verbosity;
  bool m_live;
  int64_t m_total;
  std::chrono::steady_clock::time_point m_start;
  std::atomic<int64_t> m_done{0};
  std::atomic<int64_t> m_doneMicroseconds{0};  // audio of finished files, in µs
  std::unique_ptr<Partial[]> m_partial;
  int m_workers;
  std::mutex m_lock;  // the stream
  std::condition_variable m_wake;
  bool m_stopping = false;
  bool m_lineShown = false;
  std::thread m_thread;
};

// "1:05", "12:00:03": a duration for people.
std::string FormatClock(double seconds);
