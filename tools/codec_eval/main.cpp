// tavimo-codec-eval REF DEG: scores a decoded signal against its reference.
//
// Both files are read with the import library (WAV, FLAC or MP3, any rate,
// channels averaged), resampled to the comparison rate, aligned (the
// degraded signal's delay is found by cross-correlation) and trimmed to
// their overlap; then the level difference is checked and the four measures
// are computed (see metrics.h). With --tsv one line of tab-separated values
// is printed for scripts:
//   rate_hz seconds delay_ms correlation level_db segsnr_db lsd_db mcd_db stoi
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "import/audio_reader.h"
#include "tools/codec_eval/metrics.h"

int main(int argc, char** argv) {
  CLI::App app("Scores a decoded speech signal against its reference", "tavimo-codec-eval");
  std::string refPath;
  std::string degPath;
  tavimo_eval::CompareOptions options;
  bool tsv = false;
  app.add_option("REF", refPath, "Reference (original) audio file")->required();
  app.add_option("DEG", degPath, "Degraded (decoded) audio file")->required();
  app.add_option("--rate", options.rateHz,
                 "Comparison rate in Hz; both signals are band-limited to it (STOI then works at 10 kHz)")
      ->check(CLI::Range(8000, 48000));
  app.add_option("--max-delay-ms", options.maxDelayMs, "Delay search range in ms, both directions")
      ->check(CLI::Range(0.0, 5000.0));
  app.add_flag("--match-level", options.matchLevel, "Scale the degraded signal to the reference's energy");
  app.add_flag("--tsv", tsv, "Print one line of tab-separated values");
  CLI11_PARSE(app, argc, argv);

  try {
    tavimo_import::ReadOptions read;
    read.maxSeconds = 3600;
    const tavimo_import::Audio ref = tavimo_import::ReadAudio(refPath, read);
    const tavimo_import::Audio deg = tavimo_import::ReadAudio(degPath, read);
    const tavimo_eval::Scores s =
        tavimo_eval::Compare(ref.samples, ref.sampleRateHz, deg.samples, deg.sampleRateHz, options);
    if (s.correlation < 0.5) {
      std::fprintf(stderr, "tavimo-codec-eval: warning: weak correlation %.2f at the best delay; "
                           "the signals may not match\n", s.correlation);
    }
    if (std::abs(s.levelDb) > 1.0) {
      std::fprintf(stderr, "tavimo-codec-eval: warning: the level differs by %+.1f dB\n", s.levelDb);
    }
    if (tsv) {
      std::printf("%d\t%.3f\t%.3f\t%.4f\t%.2f\t%.2f\t%.2f\t%.2f\t%.4f\n", s.rateHz, s.seconds, s.delayMs,
                  s.correlation, s.levelDb, s.segSnr, s.lsd, s.mcd, s.stoi);
    } else {
      std::printf("comparison rate  %d Hz\n", s.rateHz);
      std::printf("length compared  %.2f s\n", s.seconds);
      std::printf("delay            %.3f ms (correlation %.4f)\n", s.delayMs, s.correlation);
      std::printf("level            %+.2f dB\n", s.levelDb);
      std::printf("SegSNR           %.2f dB\n", s.segSnr);
      std::printf("LSD              %.2f dB\n", s.lsd);
      std::printf("MCD              %.2f dB\n", s.mcd);
      std::printf("STOI             %.4f\n", s.stoi);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavimo-codec-eval: %s\n", e.what());
    return 1;
  }
  return 0;
}
