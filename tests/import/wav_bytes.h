// Test helper: WAV files built byte by byte, so every header field can be
// set (or broken) on purpose.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavimo_test {

struct WavLayout {
  uint16_t tag = 1;  // 1 PCM, 3 float, 0xFFFE extensible, others compressed
  uint16_t subTag = 1;  // for extensible: 1 PCM or 3 float
  int channels = 1;
  uint32_t rate = 16000;
  int bits = 16;
  int blockAlign = -1;  // -1: channels * bytes
  int64_t dataSize = -1;  // -1: the true size; otherwise written as is
};

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutTag(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }

// One sample in the file's encoding, from a value in [-1, 1].
inline void PutSample(std::vector<uint8_t>& b, const WavLayout& s, double v) {
  const bool isFloat = s.tag == 3 || (s.tag == 0xFFFE && s.subTag == 3);
  if (isFloat && s.bits == 32) {
    const float f = static_cast<float>(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(b, u);
  } else if (isFloat) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    Put32(b, static_cast<uint32_t>(u));
    Put32(b, static_cast<uint32_t>(u >> 32));
  } else if (s.bits == 8) {
    b.push_back(static_cast<uint8_t>(std::lround(std::clamp(v * 128 + 128, 0.0, 255.0))));
  } else {
    const int bytes = s.bits / 8;
    const double full = std::ldexp(1.0, s.bits - 1);
    const auto q = static_cast<int64_t>(std::clamp(std::round(v * full), -full, full - 1));
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(q) >> (8 * i)));
  }
}

// A WAV file of `frames` frames; channel c of frame i is value(i, c).
template <typename Fn>
std::vector<uint8_t> MakeWav(const WavLayout& s, size_t frames, Fn value) {
  std::vector<uint8_t> data;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < s.channels; ++c) PutSample(data, s, value(i, c));
  }
  const int bytes = (s.bits + 7) / 8;
  const uint32_t align = s.blockAlign >= 0 ? static_cast<uint32_t>(s.blockAlign) : s.channels * bytes;
  std::vector<uint8_t> fmt;
  Put16(fmt, s.tag);
  Put16(fmt, static_cast<uint32_t>(s.channels));
  Put32(fmt, s.rate);
  Put32(fmt, s.rate * align);
  Put16(fmt, align);
  Put16(fmt, static_cast<uint32_t>(s.bits));
  if (s.tag == 0xFFFE) {
    Put16(fmt, 22);
    Put16(fmt, static_cast<uint32_t>(s.bits));
    Put32(fmt, 0);  // no speaker positions
    Put16(fmt, s.subTag);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), tail, tail + 14);
  }
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  Put32(out, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, static_cast<uint32_t>(fmt.size()));
  out.insert(out.end(), fmt.begin(), fmt.end());
  PutTag(out, "data");
  Put32(out, s.dataSize >= 0 ? static_cast<uint32_t>(s.dataSize) : static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace tavimo_test
