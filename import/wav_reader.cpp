// RIFF/WAVE: integer PCM, IEEE float and WAVE_FORMAT_EXTENSIBLE.
//
// Chunks other than "fmt " and "data" are skipped (at most
// kMaxSkippedBytes in all, so an endless stream of junk chunks ends in an
// error). The data chunk is read for its declared size; a size of 0 or of
// at least kUnknownSizeFrom (what writers put there when they cannot seek
// back, e.g. when writing to a pipe) means "to the end of the stream". A
// stream that ends before a declared size is a truncated file.
#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "import/byte_source.h"

namespace tavimo_import::detail {
namespace {

constexpr uint64_t kMaxSkippedBytes = 16u << 20;
constexpr uint32_t kUnknownSizeFrom = 0x7FFF0000u;
constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The GUID tail shared by the standard sub-formats (the first two bytes hold
// the format tag).
constexpr std::array<uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string ChunkName(const uint8_t* id) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += (id[i] >= 0x20 && id[i] < 0x7F) ? static_cast<char>(id[i]) : '?';
  return s;
}

std::string TagName(uint16_t tag) {
  switch (tag) {
    case 0x0002: return "Microsoft ADPCM";
    case 0x0006: return "A-law";
    case 0x0007: return "mu-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0050: return "MPEG";
    case 0x0055: return "MPEG layer 3";
    default: break;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "format tag 0x%04X", tag);
  return buf;
}

struct Format {
  uint16_t tag = 0;  // kTagPcm or kTagFloat after resolving the extensible form
  int channels = 0;
  int rateHz = 0;
  int bits = 0;           // significant bits per sample
  int containerBytes = 0;  // bytes per sample in the stream
  int blockAlign = 0;
};

Format ParseFmt(const uint8_t* p, uint32_t size) {
  Format f;
  uint16_t tag = Le16(p);
  const uint16_t channels = Le16(p + 2);
  const uint32_t rate = Le32(p + 4);
  const uint16_t blockAlign = Le16(p + 12);
  const uint16_t bits = Le16(p + 14);
  if (tag == kTagExtensible) {
    if (size < 40) throw AudioReadError("WAV: extensible format chunk is too short");
    const uint8_t* guid = p + 24;
    if (!std::equal(kGuidTail.begin(), kGuidTail.end(), guid + 2)) {
      throw AudioReadError("WAV: unsupported extensible sub-format");
    }
    tag = Le16(guid);
  }
  if (tag != kTagPcm && tag != kTagFloat) {
    throw AudioReadError("WAV: unsupported compressed format (" + TagName(tag) +
                         "); only PCM and float WAV can be read");
  }
  if (channels == 0) throw AudioReadError("WAV: the format chunk declares 0 channels");
  if (rate == 0 || rate > static_cast<uint32_t>(kMaxSampleRateHz)) {
    throw AudioReadError("WAV: unsupported sample rate " + std::to_string(rate) + " Hz");
  }
  if (tag == kTagPcm && (bits < 1 || bits > 32)) {
    throw AudioReadError("WAV: unsupported integer sample size of " + std::to_string(bits) + " bits");
  }
  if (tag == kTagFloat && bits != 32 && bits != 64) {
    throw AudioReadError("WAV: unsupported float sample size of " + std::to_string(bits) + " bits");
  }
  f.tag = tag;
  f.channels = channels;
  f.rateHz = static_cast<int>(rate);
  f.bits = bits;
  f.containerBytes = (bits + 7) / 8;
  f.blockAlign = blockAlign;
  if (static_cast<long>(blockAlign) != static_cast<long>(channels) * f.containerBytes) {
    throw AudioReadError("WAV: block size " + std::to_string(blockAlign) + " does not match " +
                         std::to_string(channels) + " channels of " + std::to_string(bits) +
                         "-bit samples");
  }
  return f;
}

// One sample in [-1, 1) (integers) or clamped (floats).
double Sample(const Format& f, const uint8_t* p) {
  if (f.tag == kTagFloat) {
    if (f.containerBytes == 4) {
      const uint32_t u = Le32(p);
      float v;
      std::memcpy(&v, &u, sizeof v);
      return SafeFloat(v);
    }
    const uint64_t u = Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32;
    double v;
    std::memcpy(&v, &u, sizeof v);
    return SafeFloat(v);
  }
  switch (f.containerBytes) {
    case 1: return (static_cast<int>(p[0]) - 128) / 128.0;  // 8-bit WAV is unsigned
    case 2: return static_cast<int16_t>(Le16(p)) / 32768.0;
    case 3: {
      const uint32_t u = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                         static_cast<uint32_t>(p[2]) << 24;
      return static_cast<int32_t>(u) / 2147483648.0;
    }
    default: return static_cast<int32_t>(Le32(p)) / 2147483648.0;
  }
}

}  // namespace

Audio ReadWav(ByteSource& src, const ReadOptions& options) {
  uint8_t header[12];
  if (src.Read(header, 12) < 12) throw AudioReadError("WAV: truncated header");
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
    throw AudioReadError("not a RIFF/WAVE file");
  }

  Format format;
  bool haveFormat = false;
  uint64_t skipped = 0;
  for (;;) {
    uint8_t chunk[8];
    const size_t got = src.Read(chunk, 8);
    if (got == 0) throw AudioReadError(haveFormat ? "WAV: no data chunk" : "WAV: no format chunk");
    if (got < 8) throw AudioReadError("WAV: truncated chunk header");
    const uint32_t size = Le32(chunk + 4);
    const uint64_t padded = static_cast<uint64_t>(size) + (size & 1);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) throw AudioReadError("WAV: format chunk is too short");
      if (size > 4096) throw AudioReadError("WAV: format chunk is implausibly large");
      uint8_t body[4096];
      if (src.Read(body, size) < size) throw AudioReadError("WAV: truncated format chunk");
      if ((size & 1) != 0) src.Skip(1);
      format = ParseFmt(body, size);
      haveFormat = true;
      continue;
    }
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) throw AudioReadError("WAV: data chunk before the format chunk");
      Audio audio;
      audio.sampleRateHz = format.rateHz;
      audio.info = {AudioFormat::kWav, format.channels, format.bits, format.tag == kTagFloat,
                    format.rateHz};
      const bool toEnd = size == 0 || size >= kUnknownSizeFrom;
      uint64_t left = toEnd ? UINT64_MAX : size;
      MonoCollector collect(audio.samples, options.maxSeconds, format.rateHz);
      const size_t frame = static_cast<size_t>(format.blockAlign);
      const size_t framesPerRead = std::max<size_t>(1, 65536 / frame);
      std::vector<uint8_t> buf(frame * framesPerRead);
      while (left >= frame && !collect.Full()) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), left / frame * frame));
        const size_t n = src.Read(buf.data(), want);
        if (!toEnd) left -= n;
        const size_t frames = n / frame;
        for (size_t i = 0; i < frames; ++i) {
          const uint8_t* p = buf.data() + i * frame;
          double sum = 0;
          for (int c = 0; c < format.channels; ++c) sum += Sample(format, p + c * format.containerBytes);
          if (!collect.Add(sum, format.channels)) break;
        }
        if (n < want) {
          if (!toEnd) {
            throw AudioReadError("WAV: truncated: the data chunk ends " + std::to_string(left) +
                                 " bytes early");
          }
          break;
        }
      }
      audio.truncated = collect.Full();
      return audio;
    }
    skipped += padded;
    if (skipped > kMaxSkippedBytes) {
      throw AudioReadError("WAV: more than 16 MiB of other chunks before the audio");
    }
    // A last chunk without its pad byte is only missing the pad; anything
    // shorter was cut.
    if (src.Skip(padded) < size) {
      throw AudioReadError("WAV: truncated in chunk '" + ChunkName(chunk) + "'");
    }
  }
}

}  // namespace tavimo_import::detail
