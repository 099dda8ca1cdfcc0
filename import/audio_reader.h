// Reading audio for the encoder: WAV, FLAC and MP3 from a file or a byte
// stream, as mono float samples.
//
// The format is recognised from the first bytes, never from the file name:
//   WAV   RIFF/WAVE with PCM (8-bit unsigned, 16/24/32-bit signed integer),
//         IEEE float (32/64-bit) or WAVE_FORMAT_EXTENSIBLE with one of those
//         sub-formats; any channel count
//   FLAC  native FLAC ("fLaC"), decoded by libFLAC (with an MD5 check)
//   MP3   MPEG audio (an ID3v2 tag or a frame header), decoded by libmpg123
// Every channel is averaged into one. Integer samples are scaled to [-1, 1);
// float samples keep their level, but NaN reads as 0 and magnitudes are
// clamped to kFloatSampleLimit so that later integer conversions stay
// defined.
//
// Limits: reading stops after ReadOptions::maxSeconds of audio (checked
// while reading, so an endless pipe costs no more memory than that) and
// after kMaxSamples mono samples whatever the rate; Audio::truncated then
// says that the input went on. Sizes written in a file are never trusted for
// an allocation: memory grows only with the audio actually read.
//
// Every failure throws AudioReadError with a one-line reason.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavimo_import {

enum class AudioFormat { kWav, kFlac, kMp3 };

// What the input was, for messages.
struct AudioInfo {
  AudioFormat format = AudioFormat::kWav;
  int channels = 0;
  int bitsPerSample = 0;  // per channel; 0 for MP3 (decoded to float)
  bool floatSamples = false;
  int sampleRateHz = 0;  // of the input
};

struct Audio {
  std::vector<float> samples;  // mono, at sampleRateHz
  int sampleRateHz = 0;        // of `samples` (the target rate if one was asked for)
  AudioInfo info;
  bool truncated = false;  // the input holds more than the limits let through
  double Seconds() const {
    return sampleRateHz > 0 ? static_cast<double>(samples.size()) / sampleRateHz : 0.0;
  }
};

// The default duration limit: one hour.
inline constexpr double kDefaultMaxSeconds = 3600.0;
// At most 2^28 mono samples are kept (1 GiB of floats; 93 minutes at 48 kHz).
inline constexpr size_t kMaxSamples = size_t{1} << 28;
// Float samples are clamped to +-16 (24 dB over full scale).
inline constexpr float kFloatSampleLimit = 16.0f;
// Input sample rates outside 1 Hz .. 768 kHz are refused.
inline constexpr int kMaxSampleRateHz = 768000;

struct ReadOptions {
  double maxSeconds = kDefaultMaxSeconds;  // > 0
  int targetRateHz = 0;                    // 0: keep the input rate; else resample (libsoxr)
};

class AudioReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the file at `path`; "-" reads standard input.
Audio ReadAudio(const std::string& path, const ReadOptions& options = {});
// Reads a byte stream to its end (or to the limits).
Audio ReadAudio(std::istream& in, const ReadOptions& options = {});
// Reads bytes in memory.
Audio ReadAudio(const uint8_t* data, size_t size, const ReadOptions& options = {});

// A sample of the read audio (full scale +-1) as 16-bit PCM, rounded and
// clamped.
inline int16_t ToInt16(float x) {
  const float scaled = std::nearbyint(x * 32768.0f);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// "WAV", "FLAC" or "MP3".
const char* FormatName(AudioFormat format);
// A short description for messages, e.g. "WAV, 2 channels, 24-bit integer, 44100 Hz".
std::string Describe(const AudioInfo& info);

}  // namespace tavimo_import
