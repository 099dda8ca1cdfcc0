// Runs tavimo-cli as a user would: arguments without a shell, standard
// input from a file (or /dev/null), standard output and error captured, and
// a time limit after which it is killed and reported as unfinished.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/loader/voice_files.h"

namespace tavimo_test {

inline std::string CliPath() {
  const char* env = std::getenv("TAVIMO_BIN_DIR");
  return std::string(env != nullptr ? env : TAVIMO_BINARY_DIR "/bin") + "/tavimo-cli";
}

struct CliResult {
  bool finished = false;
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct CliProcess {
  pid_t pid = -1;
  std::string outPath;
  std::string errPath;
};

// Starts tavimo-cli in `cwd` (empty: the current folder) with stdin from
// `stdinPath` ("" for /dev/null).
inline CliProcess StartCli(const std::vector<std::string>& args, const TempDir& logs,
                           const std::string& stdinPath = "", const std::string& cwd = "") {
  const std::string cli = CliPath();
  EXPECT_TRUE(std::filesystem::exists(cli)) << cli << " has not been built";
  CliProcess p;
  p.outPath = logs.file("stdout");
  p.errPath = logs.file("stderr");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(cli.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  p.pid = fork();
  if (p.pid == 0) {
    const int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
    const int out = open(p.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(p.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execv(cli.c_str(), argv.data());
    _exit(127);
  }
  EXPECT_GT(p.pid, 0);
  return p;
}

inline CliResult WaitCli(const CliProcess& p, std::chrono::seconds limit = std::chrono::seconds(60)) {
  CliResult r;
  int raw = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pid_t done = waitpid(p.pid, &raw, WNOHANG);
    if (done == p.pid) {
      r.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(p.pid, SIGKILL);
      waitpid(p.pid, &raw, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (r.finished) r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  const Bytes out = ReadBytes(p.outPath);
  const Bytes err = ReadBytes(p.errPath);
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  return r;
}

inline CliResult RunCli(const std::vector<std::string>& args, const std::string& stdinPath = "",
                        const std::string& cwd = "") {
  TempDir logs;
  return WaitCli(StartCli(args, logs, stdinPath, cwd));
}

// Whether a command-line tool (sox, flac, lame ...) is installed.
inline bool HaveTool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// A path quoted for the shell (test paths hold no quotes).
inline std::string Q(const std::string& s) { return "'" + s + "'"; }

// The names in a folder, sorted; recursive names are relative paths.
inline std::vector<std::string> Tree(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    names.push_back(e.path().lexically_relative(dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tavimo_test
