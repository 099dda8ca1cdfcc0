// tavimo-cli decode: voice files to WAV, FLAC or MP3, one file or a batch.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/voice_input.h"
#include "export/audio_encoders.h"
#include "export/safe_output.h"
#include "loader/pcm_store.h"

namespace fs = std::filesystem;

namespace {

struct DecodeState {
  BatchOptions batch;
  std::string format;  // --format; empty: by the output's extension, else WAV
  int32_t rateHz = kStoreRateHz;
  int32_t quality = kDefaultMp3Quality;
  CLI::App* command = nullptr;
};

std::string RateText(int32_t rateHz) {
  char text[32];
  if (rateHz % 1000 == 0) {
    std::snprintf(text, sizeof text, "%d kHz", rateHz / 1000);
  } else {
    std::snprintf(text, sizeof text, "%g kHz", rateHz / 1000.0);
  }
  return text;
}

// The loader's progress hook; `user` is the job's JobContext.
void ReportPackets(void* user, int32_t, int32_t byteCount) {
  auto* c = static_cast<JobContext*>(user);
  c->progress.FileProgress(c->worker, byteCount);
}

// The old two-argument form, `decode IN OUT`: a second name that is neither
// a folder nor a voice file is the output.
void TakeOldOutputForm(BatchOptions& b) {
  if (!b.output.empty() || b.inputs.size() != 2) return;
  const std::string& second = b.inputs[1];
  std::error_code ec;
  FileId first;
  FileId other;
  const bool sameFile = GetFileId(b.inputs[0], &first) && GetFileId(second, &other) && first == other;
  if (second != "-" && fs::is_directory(second, ec)) return;
  if (!sameFile && second != "-" && (HasVoiceExtension(second) || (fs::is_regular_file(second, ec) &&
                                                       LooksLikeVoiceFile(second)))) {
    return;
  }
  b.output = second;
  b.inputs.pop_back();
}

int RunDecode(DecodeState& s) {
  TakeOldOutputForm(s.batch);

  AudioFormat chosen = AudioFormat::Wav;
  const bool formatGiven = !s.format.empty();
  if (formatGiven && !FormatFromName(s.format, &chosen)) {
    std::fprintf(stderr, "tavimo-cli: unknown format %s (wav, flac or mp3)\n", s.format.c_str());
    return kExitUsage;
  }
  EncodeOptions checkOnly;
  checkOnly.rateHz = s.rateHz;
  checkOnly.mp3Quality = s.quality;
  std::string problem;
  if (!CheckEncodeOptions(chosen, checkOnly, &problem)) {
    std::fprintf(stderr, "tavimo-cli: %s\n", problem.c_str());
    return kExitUsage;
  }

  // A single output file names its format by its extension.
  AudioFormat format = chosen;
  BatchNaming naming;
  naming.extension = FormatName(chosen);
  naming.checkOutputFile = [&](const std::string& out) -> std::string {
    AudioFormat byName;
    const bool known = FormatFromExtension(out, &byName);
    if (formatGiven) {
      if (known && byName != chosen) {
        return out + " has the extension of another format than --format " + s.format;
      }
      return "";
    }
    if (!known) {
      return "cannot tell the format of " + out +
             " from its extension: use .wav, .flac or .mp3, or --format";
    }
    format = byName;
    std::string why;
    EncodeOptions o = checkOnly;
    return CheckEncodeOptions(format, o, &why) ? "" : why;
  };

  std::vector<std::unique_ptr<PcmStore>> stores;
  auto prepare = [&](int workers) {
    for (int i = 0; i < workers; ++i) stores.push_back(std::make_unique<PcmStore>());
  };

  auto convert = [&](const BatchJob& job, JobContext& c) -> JobResult {
    JobResult r;
    PcmStore& store = *stores[static_cast<size_t>(c.worker)];
    LoadStats stats;
    LoadHooks hooks;
    hooks.progress = ReportPackets;
    hooks.user = &c;
    hooks.stats = &stats;  // for the damaged packets
    hooks.countRedundantCopies = false;
    // The output is claimed first: a refused output costs no decoding, and
    // a failed decode removes the temporary file again.
    SafeOutput out;
    if (!out.Open(job.output, c.policy, c.inputs, &r.error)) return r;
    if (!LoadInput(store, job.input.path, hooks, &r.error)) return r;
    EncodeOptions o;
    o.rateHz = s.rateHz;
    o.mp3Quality = s.quality;
    o.title = job.input.path == "-" ? std::string() : fs::path(job.input.path).filename().string();
    if (!EncodeAudio(format, store.buffer, static_cast<size_t>(store.byteCount), o, out, &r.error)) {
      if (r.error.empty()) r.error = out.WriteFailure();
      out.Abort();
      return r;
    }
    if (!out.Handover(&r.pending, &r.error)) return r;
    r.ok = true;
    const std::string damaged = DamagedPacketsWarning(stats);
    if (!damaged.empty()) r.warning = ShownInput(job.input.path) + ": " + damaged;
    r.audioSeconds = store.byteCount / (2.0 * kStoreRateHz);
    char note[64];
    std::snprintf(note, sizeof note, "%.2f s of %s mono audio", r.audioSeconds, RateText(s.rateHz).c_str());
    r.note = "Wrote " + (job.output == "-" ? std::string("standard output") : job.output) + " (" +
             note + " from " + ShownInput(job.input.path) + ")";
    return r;
  };
  return RunBatch(s.batch, LooksLikeVoiceFile, naming, prepare, convert);
}

// The folder of the running executable, or an empty path if unknown.
fs::path ExecutableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace

CommandMain AddDecodeCommand(CLI::App& app) {
  auto s = std::make_shared<DecodeState>();
  CLI::App* cmd = app.add_subcommand(
      "decode",
      "Decode voice files to WAV (24 kHz mono 16-bit, as the player exports), FLAC or MP3.\n"
      "  decode IN OUT          one file (the format follows OUT's extension)\n"
      "  decode IN... [-o DIR]  files and folders; next to each input, or the same tree under DIR");
  s->command = cmd;
  AddBatchOptions(cmd, &s->batch);
  cmd->add_option("--format", s->format, "Output format: wav, flac or mp3 (default: by the output's "
                                         "extension, else wav)");
  cmd->add_option("--rate", s->rateHz, "Resample to this rate in Hz (high-quality libsoxr)");
  cmd->add_option("--quality", s->quality, "MP3 VBR quality, 0 (best) to 9 (smallest); default 4");
  return [s]() { return s->command->parsed() ? RunDecode(*s) : -1; };
}

// With no arguments the CLI converts the bundled sample: it is looked for next
// to the executable first, then in the source tree it was built from. The WAV
// goes to out/sample.wav beside the executable's folder (build/out/ for a
// binary in build/bin/), replacing the one an earlier run wrote.
int RunBundledSample() {
  const fs::path exeDir = ExecutableDir();
  std::vector<fs::path> candidates;
  if (!exeDir.empty()) candidates.push_back(exeDir / "sample.slk");
#ifdef TAVIMO_SOURCE_DIR
  candidates.push_back(fs::path(TAVIMO_SOURCE_DIR) / "samples" / "sample.slk");
#endif
  fs::path sample;
  std::string looked;
  for (const fs::path& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) {
      sample = c;
      break;
    }
    looked += (looked.empty() ? "" : ", ") + c.string();
  }
  if (sample.empty()) {
    std::fprintf(stderr, "tavimo-cli: the bundled sample was not found (looked for %s)\n", looked.c_str());
    return kExitFailed;
  }
  const fs::path outDir = exeDir.empty() ? fs::path("out") : exeDir.parent_path() / "out";
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec) {
    std::fprintf(stderr, "tavimo-cli: cannot create %s: %s\n", outDir.string().c_str(), ec.message().c_str());
    return kExitFailed;
  }
  DecodeState s;
  s.batch.inputs = {sample.lexically_normal().string()};
  s.batch.output = (outDir / "sample.wav").lexically_normal().string();
  s.batch.force = true;
  return RunDecode(s);
}
