// Format recognition from the first bytes, the entry points, and the
// optional conversion to a target rate.
#include "import/audio_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>

#include "export/resample.h"
#include "import/byte_source.h"

namespace tavimo_import {
namespace {

using detail::ByteSource;

// Length in bytes of the MPEG audio frame whose header starts at p, or 0 if
// p holds no valid header (reserved version, layer, bit rate or rate;
// free-format streams are not recognised).
size_t MpegFrameLength(const uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const int version = (p[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  const int layer = (p[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const int bitrateIndex = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  const int padding = (p[2] >> 1) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  static constexpr int kBitrates[2][3][15] = {
      // MPEG-1: layer I, II, III
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      // MPEG-2 and 2.5
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  const int kbps = kBitrates[version == 3 ? 0 : 1][3 - layer][bitrateIndex];
  if (layer == 3) return static_cast<size_t>((12 * kbps * 1000 / rate + padding) * 4);
  const int factor = (layer == 1 && version != 3) ? 72 : 144;
  return static_cast<size_t>(factor * kbps * 1000 / rate + padding);
}

// An MPEG audio stream: an ID3v2 tag, or a frame header followed by a
// second one where the first frame ends (when that much is at hand).
bool LooksLikeMpeg(const uint8_t* p, size_t n) {
  if (n >= 10 && std::memcmp(p, "ID3", 3) == 0 && p[3] < 0xFF && p[4] < 0xFF) return true;
  if (n < 4) return false;
  const size_t len = MpegFrameLength(p);
  if (len == 0) return false;
  if (n < len + 4) return true;
  return MpegFrameLength(p + len) != 0;
}

std::string HexStart(const uint8_t* p, size_t n) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < std::min<size_t>(n, 4); ++i) {
    std::snprintf(buf, sizeof buf, "%s%02x", i ? " " : "", p[i]);
    s += buf;
  }
  return s;
}

Audio Decode(ByteSource& src, const ReadOptions& options) {
  if (!(options.maxSeconds > 0)) throw AudioReadError("the duration limit must be positive");
  if (options.targetRateHz < 0 || options.targetRateHz > kMaxSampleRateHz) {
    throw AudioReadError("unsupported target rate " + std::to_string(options.targetRateHz) + " Hz");
  }
  const size_t n = src.Fill(4096);
  const uint8_t* p = src.Peek();
  if (n == 0) throw AudioReadError("the input is empty");
  Audio audio;
  if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0) {
    audio = detail::ReadWav(src, options);
  } else if (n >= 4 && std::memcmp(p, "fLaC", 4) == 0) {
    audio = detail::ReadFlac(src, options);
  } else if (LooksLikeMpeg(p, n)) {
    audio = detail::ReadMp3(src, options);
  } else if (n >= 4 && std::memcmp(p, "RIFX", 4) == 0) {
    throw AudioReadError("big-endian WAV (RIFX) is not supported");
  } else if (n >= 4 && std::memcmp(p, "RF64", 4) == 0) {
    throw AudioReadError("RF64 WAV is not supported");
  } else if (n >= 4 && std::memcmp(p, "OggS", 4) == 0) {
    throw AudioReadError("Ogg files are not supported (use WAV, FLAC or MP3)");
  } else if (n < 12) {
    throw AudioReadError("the input is too short to be audio (" + std::to_string(n) + " bytes)");
  } else {
    throw AudioReadError("not a WAV, FLAC or MP3 file (it starts with bytes " + HexStart(p, n) + ")");
  }
  if (audio.samples.empty()) {
    throw AudioReadError(std::string(FormatName(audio.info.format)) + ": the file holds no audio samples");
  }
  if (options.targetRateHz != 0 && options.targetRateHz != audio.sampleRateHz) {
    audio.samples = ResampleMono(audio.samples.data(), audio.samples.size(), audio.sampleRateHz,
                                 options.targetRateHz);
    audio.sampleRateHz = options.targetRateHz;
    if (audio.samples.empty()) {
      throw AudioReadError(std::string(FormatName(audio.info.format)) +
                           ": too short to convert to " + std::to_string(options.targetRateHz) + " Hz");
    }
  }
  return audio;
}

}  // namespace

Audio ReadAudio(std::istream& in, const ReadOptions& options) {
  ByteSource src(in);
  return Decode(src, options);
}

Audio ReadAudio(const std::string& path, const ReadOptions& options) {
  if (path == "-") return ReadAudio(std::cin, options);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw AudioReadError(path + " is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AudioReadError("cannot open " + path + ": " + std::strerror(errno));
  return ReadAudio(in, options);
}

Audio ReadAudio(const uint8_t* data, size_t size, const ReadOptions& options) {
  // A read-only view of the bytes as a stream; nothing is copied. The get
  // area is only read from (the stream is never written or put back into).
  struct MemoryBuf : std::streambuf {
    MemoryBuf(const uint8_t* p, size_t n) {
      char* begin = const_cast<char*>(reinterpret_cast<const char*>(p));
      setg(begin, begin, begin + n);
    }
  } buf(data, size);
  std::istream in(&buf);
  return ReadAudio(in, options);
}

const char* FormatName(AudioFormat format) {
  switch (format) {
    case AudioFormat::kWav: return "WAV";
    case AudioFormat::kFlac: return "FLAC";
    case AudioFormat::kMp3: return "MP3";
  }
  return "?";
}

std::string Describe(const AudioInfo& info) {
  std::string s = FormatName(info.format);
  s += ", " + std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels");
  if (info.bitsPerSample > 0) {
    s += ", " + std::to_string(info.bitsPerSample) + (info.floatSamples ? "-bit float" : "-bit integer");
  }
  s += ", " + std::to_string(info.sampleRateHz) + " Hz";
  return s;
}

}  // namespace tavimo_import
