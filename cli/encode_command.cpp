// tavimo-cli encode: recordings (WAV, FLAC, MP3; any rate, mono or stereo)
// to voice files, one file or a batch.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/voice_input.h"
#include "encoder/silk_encoder.h"
#include "export/file_names.h"
#include "export/safe_output.h"
#include "import/audio_reader.h"
#include "loader/pcm_store.h"

namespace fs = std::filesystem;

namespace {

// The player's store holds PcmStore::kCapacityBytes of 24 kHz audio (48000
// bytes a second); a file whose frames decode to that much or more does not
// load.
constexpr double kPlayerSeconds = PcmStore::kCapacityBytes / 48000.0;
// With --allow-long: the reader's own limit.
constexpr double kLongLimitSeconds = tavimo_import::kDefaultMaxSeconds;

// Filled by CLI11 while parsing and read by RunEncode afterwards. The settings' defaults are
// whatever SilkEncoderSettings starts with, and RunEncode sets the redundancy fields from fec and
// fecDistance.
struct EncodeState {
  BatchOptions batch;
  SilkEncoderSettings settings;
  bool fec = false;
  int32_t fecDistance = 0;  // 0: not given
  bool allowLong = false;
  CLI::App* command = nullptr;
};

// Files inside folders that are taken as recordings: by name.
bool HasAudioExtension(const fs::path& path) {
  const std::string ext = LowerExtension(path);
  // Only these four extensions are accepted; the file's content is not looked at.
  return ext == ".wav" || ext == ".wave" || ext == ".flac" || ext == ".mp3";
}

// The two-argument form, `encode IN OUT.slk`: a second name with a voice
// file's extension that is not a folder is the output.
void TakeOutputForm(BatchOptions& b) {
  // Only with no -o and exactly two names; three or more names are all inputs.
  if (!b.output.empty() || b.inputs.size() != 2) return;
  const std::string& second = b.inputs[1];
  std::error_code ec;
  // Standard output, a folder, or a name without a voice extension leaves both names as inputs:
  // `encode a.wav b.wav` converts two files, while `encode a.wav b.slk` writes b.slk.
  if (second == "-" || fs::is_directory(second, ec) || !HasVoiceExtension(second)) return;
  b.output = second;
  b.inputs.pop_back();
}

// Frames of 20 ms that a file of `samples` input samples at the internal
// rate decodes to, including the closing packet that carries the last
// redundant copy.
int64_t DecodedFrames(int64_t samples, const SilkEncoderSettings& s) {
  const int64_t frameLength = 20 * s.rateKhz;
  // Samples are at the internal rate, so a frame is 20 × rateKhz of them. At 16 kHz, 1000 samples
  // give ceil(1000 / 320) = 4 frames, plus 1 with redundancy = 5.
  return (samples + frameLength - 1) / frameLength + (s.redundancy != 0 ? 1 : 0);
}

// Where the encoder's voice file goes: the output, with the bytes counted
// and the progress reported.
struct FileTarget {
  ByteSink* out;
  ProgressReporter* progress;
  int worker;
  int32_t rateKhz;
  int64_t bytesWritten = 0;
  int64_t samplesReported = 0;
};

// Sink for SilkEncodeVoiceStream: returning false when the write fails lets the encoder stop
// early.
bool ToFileTarget(void* context, const uint8_t* bytes, int32_t count, int64_t samplesDone) {
  auto* t = static_cast<FileTarget*>(context);
  if (!t->out->Write(bytes, static_cast<size_t>(count))) return false;
  t->bytesWritten += count;
  // Progress is reported only when it advances, so repeated calls with the same sample count store
  // nothing.
  if (samplesDone > t->samplesReported) {
    // Progress in bytes of 24 kHz audio, as the decoder reports it.
    t->progress->FileProgress(t->worker, samplesDone * 48000 / (t->rateKhz * 1000));
    t->samplesReported = samplesDone;
  }
  return true;
}

int RunEncode(EncodeState& s) {
  TakeOutputForm(s.batch);
  // Either --fec or --fec-distance turns redundancy on, so a nonzero distance alone implies it.
  // The distance replaces the settings' default only when it was given.
  s.settings.redundancy = s.fec || s.fecDistance != 0 ? 1 : 0;
  if (s.fecDistance != 0) s.settings.redundancyDistance = s.fecDistance;
  {
    // The settings are checked once, before any file is touched.
    auto probe = std::make_unique<SilkEncoderState>();
    // Resetting a throwaway state validates the settings, so a bad combination is a usage error
    // before any output is claimed.
    if (SilkEncoderReset(probe.get(), &s.settings) != 0) {
      std::fprintf(stderr, "tavimo-cli: invalid encoder settings\n");
      return kExitUsage;
    }
  }

  BatchNaming naming;
  naming.extension = "slk";
  // Only the name is checked: an explicit output must carry a voice file's extension.
  naming.checkOutputFile = [](const std::string& out) -> std::string {
    if (HasVoiceExtension(out)) return "";
    return "a voice file is named .slk, .amr or .aud, not " + out;
  };

  // prepare makes one encoder state per worker, and convert picks its state by c.worker, so no two
  // workers share one.
  std::vector<std::unique_ptr<SilkEncoderState>> encoders;
  auto prepare = [&](int workers) {
    for (int i = 0; i < workers; ++i) encoders.push_back(std::make_unique<SilkEncoderState>());
  };

  auto convert = [&](const BatchJob& job, JobContext& c) -> JobResult {
    JobResult r;
    const std::string shown = ShownInput(job.input.path);
    SafeOutput out;
    // The output is claimed before reading, so a refused output costs no decoding of the
    // recording.
    if (!out.Open(job.output, c.policy, c.inputs, &r.error)) return r;

    tavimo_import::ReadOptions read;
    // Without --allow-long, the reader stops one second past the player's capacity. A longer file
    // comes back truncated, and a file just under that limit is caught by the exact frame count
    // below.
    read.maxSeconds = s.allowLong ? kLongLimitSeconds : kPlayerSeconds + 1.0;
    // The reader resamples to the internal rate, which DecodedFrames and the seconds below assume.
    read.targetRateHz = s.settings.rateKhz * 1000;
    tavimo_import::Audio audio;
    try {
      audio = tavimo_import::ReadAudio(job.input.path, read);
    } catch (const std::exception& e) {
      r.error = "cannot encode " + shown + ": " + e.what();
      return r;
    }
    if (audio.truncated) {
      r.error = s.allowLong ? shown + " is longer than " + FormatClock(kLongLimitSeconds) +
                                  ", the longest recording tavimo-cli encodes"
                            : shown + " is longer than 125 s, more than the player holds " +
                                  "(use --allow-long to encode it anyway)";
      return r;
    }
    const int64_t frames = DecodedFrames(static_cast<int64_t>(audio.samples.size()), s.settings);
    // The test is >= because a file that fills the store exactly does not load either; the closing
    // redundancy packet is counted too.
    if (!s.allowLong && frames * PcmStore::kFrameBytes >= PcmStore::kCapacityBytes) {
      r.error = shown + " is too long for the player: its " + std::to_string(frames) +
                " frames of 20 ms reach 125 s (use --allow-long to encode it anyway)";
      return r;
    }

    std::vector<int16_t> pcm(audio.samples.size());
    std::transform(audio.samples.begin(), audio.samples.end(), pcm.begin(), tavimo_import::ToInt16);
    // Only the float samples are released before encoding; audio.info is still needed for the
    // note.
    audio.samples = std::vector<float>();

    SilkEncoderState* st = encoders[static_cast<size_t>(c.worker)].get();
    // The state is reset for each file so nothing carries over from the worker's previous file;
    // the probe already showed these settings are valid.
    SilkEncoderReset(st, &s.settings);
    FileTarget target{&out, &c.progress, c.worker, s.settings.rateKhz};
    const int32_t coded = SilkEncodeVoiceStream(st, pcm.data(), static_cast<int64_t>(pcm.size()),
                                                ToFileTarget, &target);
    const int64_t bytes = target.bytesWritten;
    // A sink error is reported as the output's write failure; any other nonzero code is the
    // encoder's own and is shown as a number.
    if (coded != 0) {
      r.error = coded == kSilkEncErrSink
                    ? out.WriteFailure()
                    : "the encoder could not code a packet (code " + std::to_string(coded) + ")";
      r.error = "cannot encode " + shown + ": " + r.error;
      out.Abort();
      return r;
    }
    if (!out.Handover(&r.pending, &r.error)) return r;
    r.ok = true;
    // The duration comes from samples at the internal rate: 32000 samples at 16 kHz give 2.00 s.
    r.audioSeconds = static_cast<double>(pcm.size()) / (s.settings.rateKhz * 1000.0);
    char note[96];
    // The bit rate is bytes × 8 / 1000 / seconds: 6000 bytes over 2 s give 24.0 kbit/s. The 0.02 s
    // floor, one frame, avoids dividing by zero for an empty recording.
    std::snprintf(note, sizeof note, "%.2f s at %d kHz, %.1f kbit/s", r.audioSeconds,
                  s.settings.rateKhz, bytes * 8.0 / 1000.0 / std::max(r.audioSeconds, 0.02));
    r.note = "Wrote " + (job.output == "-" ? std::string("standard output") : job.output) + " (" +
             note + " from " + shown + ", " + tavimo_import::Describe(audio.info) + ")";
    return r;
  };
  // Recordings are chosen by extension alone, unlike decode, which looks at the content.
  auto accept = [](const fs::path& p) { return HasAudioExtension(p); };
  return RunBatch(s.batch, accept, naming, prepare, convert);
}

}  // namespace

CommandMain AddEncodeCommand(CLI::App& app) {
  // The state is shared with the returned function, so it lives as long as CLI11's bindings to it.
  auto s = std::make_shared<EncodeState>();
  CLI::App* cmd = app.add_subcommand(
      "encode",
      "Encode recordings (WAV, FLAC or MP3; any rate, mono or stereo) as voice files.\n"
      "  encode IN OUT.slk      one file\n"
      "  encode IN... [-o DIR]  files and folders (.wav .flac .mp3); next to each input as .slk,\n"
      "                         or the same tree under DIR");
  s->command = cmd;
  AddBatchOptions(cmd, &s->batch);
  // These checks make CLI11 reject other values while parsing, before RunEncode runs.
  cmd->add_option("--rate", s->settings.rateKhz, "Internal rate in kHz: 8, 12, 16 or 24 (default 16)")
      ->check(CLI::IsMember({8, 12, 16, 24}));
  cmd->add_option("--bitrate", s->settings.bitRate,
                  "Average bit rate in bit/s, 5000 to 80000 (default 24000)")
      ->check(CLI::Range(5000, 80000));
  cmd->add_option("--frames", s->settings.framesPerPacket,
                  "20 ms frames per packet, 1 to 5 (default 5)")
      ->check(CLI::Range(1, 5));
  cmd->add_flag("--fec", s->fec,
                "In-band redundancy: packets carry a low-rate copy of the one before, so a "
                "lost packet is recovered");
  cmd->add_option("--fec-distance", s->fecDistance,
                  "With redundancy, how many packets back the copy is: 1 (default) or 2, which "
                  "survives two losses in a row but not the last packet's (implies --fec)")
      ->check(CLI::Range(1, 2));
  cmd->add_option("--complexity", s->settings.complexity, "0 (fastest) to 2 (best); default 1")
      ->check(CLI::Range(0, 2));
  cmd->add_flag("--allow-long", s->allowLong,
                "Encode recordings longer than the player's 125 s (up to an hour)");
  return [s]() { return s->command->parsed() ? RunEncode(*s) : -1; };
}
