// Shared helpers of the encoder tests: speech from espeak-ng at an internal
// rate, test signals, and a whole-signal encode that keeps the packets and
// the encoder's reconstruction.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encoder/silk_encoder.h"
#include "export/resample.h"
#include "tools/streamwriter/synthetic_streams.h"

namespace encoder_test {

// Speech from espeak-ng (voice, words per minute) resampled to rateHz;
// empty when espeak-ng cannot be run.
inline std::vector<int16_t> Speak(const std::string& text, int32_t rateHz,
                                  const std::string& voice = "en-us", int32_t wpm = 150) {
  const std::string cmd =
      "espeak-ng --stdout -v " + voice + " -s " + std::to_string(wpm) + " \"" + text + "\" 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {};
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  pclose(p);
  // espeak-ng writes a 16-bit mono WAV with a 44-byte header (its sizes
  // left open when writing to a pipe).
  if (bytes.size() < 44 + 2 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return {};
  const int32_t rate = bytes[24] | (bytes[25] << 8) | (bytes[26] << 16);
  std::vector<int16_t> pcm((bytes.size() - 44) / 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(bytes[44 + 2 * i] | (bytes[45 + 2 * i] << 8));
  }
  return ResampleMono16(pcm.data(), pcm.size(), rate, rateHz);
}

// A few sentences, some seconds long.
inline const char* kSentences =
    "The quick brown fox jumps over the lazy dog. Please call me back when you get this message, "
    "I will be at home all evening.";

struct Encoded {
  int32_t status = 0;                 // 0, or the first negative result
  PacketList packets;
  std::vector<int16_t> reconstruction;  // the encoder's view of the decoder output
  int32_t mismatches = 0;
  int64_t payloadBytes = 0;
};

inline Encoded EncodeAll(const SilkEncoderSettings& s, const std::vector<int16_t>& pcm) {
  Encoded e;
  auto st = std::make_unique<SilkEncoderState>();
  e.status = SilkEncoderReset(st.get(), &s);
  if (e.status != 0) return e;
  const size_t per = static_cast<size_t>(s.framesPerPacket * 20 * s.rateKhz);
  uint8_t out[kSilkEncMaxPacketBytes];
  auto take = [&](int32_t n) {
    if (n < 0) {
      e.status = n;
      return;
    }
    e.packets.emplace_back(out, out + n);
    e.payloadBytes += n;
    e.reconstruction.insert(e.reconstruction.end(), st->reconstruction,
                            st->reconstruction + st->reconstructionSamples);
  };
  for (size_t done = 0; done < pcm.size() && e.status == 0; done += per) {
    const size_t n = pcm.size() - done < per ? pcm.size() - done : per;
    take(SilkEncodePacket(st.get(), pcm.data() + done, static_cast<int32_t>(n), out, sizeof out));
  }
  if (e.status == 0) {
    const int32_t n = SilkEncoderFinish(st.get(), out, sizeof out);
    if (n > 0) take(n);
    if (n < 0) e.status = n;
  }
  e.mismatches = st->modelMismatches;
  return e;
}

// Decodes packets one by one at rateHz without any loss handling and
// returns the samples; *errors counts calls that returned an error.
inline std::vector<int16_t> DecodeStrict(const PacketList& packets, int32_t rateHz, int32_t* errors) {
  auto st = std::make_unique<SilkDecoderState>();
  SilkDecoderReset(st.get());
  SilkDecControl ctl{};
  ctl.apiRateHz = rateHz;
  ctl.packetFrames = 1;
  std::vector<int16_t> out;
  *errors = 0;
  for (const auto& p : packets) {
    do {
      int16_t buf[kSilkMaxApiFrameLength];
      int16_t n = 0;
      if (SilkDecodePacket(st.get(), &ctl, 0, p.data(), static_cast<int32_t>(p.size()), buf, &n) != 0) {
        *errors += 1;
      }
      out.insert(out.end(), buf, buf + n);
    } while (ctl.moreFrames);
  }
  return out;
}

}  // namespace encoder_test
