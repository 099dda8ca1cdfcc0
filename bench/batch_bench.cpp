// The converter on a batch: 1,000 copies of a 10 s, 24 kHz message converted
// to WAV by one `tavimo-cli decode DIR -o OUT -j 2` process, against one
// process per file (two at a time, as `xargs -P 2` would run them), and the
// cost of durability (each temporary file synced before its rename, against
// --no-sync). ms_per_file is wall time per file; decode_ms is the loader
// alone on one file in this process, the floor that no batch can go under
// on two cores (decode_ms / 2).
//
// TAVIMO_BENCH_FILES changes the number of copies. The files live in the
// system's temporary folder.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_streams.h"
#include "loader/pcm_store.h"
#include "encoder/frame_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kCli = TAVIMO_BINARY_DIR "/bin/tavimo-cli";

int FileCount() {
  const char* env = std::getenv("TAVIMO_BENCH_FILES");
  const int n = env != nullptr ? std::atoi(env) : 1000;
  return n > 0 ? n : 1000;
}

// The input folder, made once per process.
struct Corpus {
  fs::path root;
  fs::path inputs;
  std::vector<fs::path> files;
  Corpus() {
    root = fs::temp_directory_path() / ("tavimo-batch-bench-" + std::to_string(::getpid()));
    inputs = root / "in";
    fs::create_directories(inputs);
    const std::vector<uint8_t> voice = BuildVoiceFile(BuildSyntheticStream(BenchStreamOptions(24, true, 10)));
    const int n = FileCount();
    for (int i = 0; i < n; ++i) {
      files.push_back(inputs / ("msg" + std::to_string(i) + ".slk"));
      WriteBytesToFile(files.back().string(), voice);
    }
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

bool WaitOk(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Report(benchmark::State& state, double seconds, int files, bool ok) {
  if (!ok) state.SkipWithError("tavimo-cli failed");
  state.counters["files"] = files;
  state.counters["ms_per_file"] = seconds * 1000.0 / files;
}

// One process, -j 2: arg 1 syncs every temporary file (the default), 0 uses
// --no-sync.
void BM_BatchOneProcess(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const fs::path out = c.root / "out";
  double seconds = 0;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    ::sync();
    state.ResumeTiming();
    std::vector<std::string> args = {kCli, "decode", c.inputs.string(), "-o", out.string(), "-j", "2", "-q"};
    if (state.range(0) == 0) args.push_back("--no-sync");
    const auto t0 = std::chrono::steady_clock::now();
    ok = WaitOk(Spawn(args)) && ok;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
  }
  Report(state, seconds, static_cast<int>(c.files.size()), ok);
}

// One process per file, two running at a time.
void BM_BatchProcessPerFile(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const fs::path out = c.root / "out";
  double seconds = 0;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    ::sync();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    pid_t running[2] = {-1, -1};
    for (size_t i = 0; i < c.files.size(); ++i) {
      const size_t slot = i % 2;
      if (running[slot] > 0) ok = WaitOk(running[slot]) && ok;
      running[slot] = Spawn({kCli, "decode", c.files[i].string(), "-o",
                             (out / ("msg" + std::to_string(i) + ".wav")).string(), "-q"});
    }
    for (pid_t p : running) {
      if (p > 0) ok = WaitOk(p) && ok;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
  }
  Report(state, seconds, static_cast<int>(c.files.size()), ok);
}

// The loader alone on one of the files, store reused.
void BM_DecodeOneFile(benchmark::State& state) {
  Corpus& c = TheCorpus();
  PcmStore store;
  LoadHooks quiet;
  bool ok = true;
  for (auto _ : state) {
    store.byteCount = 0;
    ok = store.LoadVoiceFile(c.files[0].string(), quiet) && ok;
  }
  if (!ok) state.SkipWithError("the file did not load");
}

}  // namespace

BENCHMARK(BM_BatchOneProcess)->Arg(1)->Arg(0)->ArgName("sync")->Iterations(1)->Repetitions(3)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchProcessPerFile)->Iterations(1)->Repetitions(3)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOneFile)->Unit(benchmark::kMillisecond);
