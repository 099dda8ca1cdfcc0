// Fuzz target: the speech encoder on arbitrary PCM and settings.
//
// Input format: byte 0 picks the internal rate (% 4: 8, 12, 16, 24 kHz),
// byte 1 the bit rate (5000 + b * 75000 / 255), byte 2 the frames per packet
// (% 5 + 1 in its low bits), redundancy (bit 3), its distance (bit 4: two
// packets back) and the complexity (bits 5-6, % 3); the rest is 16-bit
// little-endian PCM at the internal rate (at most two seconds are used).
// Every packet must be at most 1024 bytes and decode without any decoder
// error to exactly the encoder's reconstruction.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "encoder/silk_encoder.h"
#include "silk/silk_decoder.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  SilkEncoderSettings s;
  const int32_t rates[4] = {8, 12, 16, 24};
  s.rateKhz = rates[data[0] % 4];
  s.bitRate = 5000 + data[1] * 75000 / 255;
  s.framesPerPacket = (data[2] & 7) % 5 + 1;
  s.redundancy = (data[2] >> 3) & 1;
  s.redundancyDistance = 1 + ((data[2] >> 4) & 1);
  s.complexity = ((data[2] >> 5) & 3) % 3;

  std::vector<int16_t> pcm((size - 3) / 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(data[3 + 2 * i] | (data[4 + 2 * i] << 8));
  }
  if (pcm.size() > static_cast<size_t>(2000 * s.rateKhz)) pcm.resize(static_cast<size_t>(2000 * s.rateKhz));

  auto enc = std::make_unique<SilkEncoderState>();
  Check(SilkEncoderReset(enc.get(), &s) == 0);
  auto dec = std::make_unique<SilkDecoderState>();
  SilkDecoderReset(dec.get());
  SilkDecControl ctl{};
  ctl.apiRateHz = 1000 * s.rateKhz;
  ctl.packetFrames = 1;

  const size_t perPacket = static_cast<size_t>(s.framesPerPacket * 20 * s.rateKhz);
  uint8_t packet[kSilkEncMaxPacketBytes];
  auto decodeAndCompare = [&](int32_t bytes) {
    Check(bytes > 0 && bytes <= kSilkEncMaxPacketBytes);
    int32_t at = 0;
    do {
      int16_t out[kSilkMaxApiFrameLength];
      int16_t n = 0;
      Check(SilkDecodePacket(dec.get(), &ctl, 0, packet, bytes, out, &n) == 0);
      Check(at + n <= enc->reconstructionSamples);
      Check(std::memcmp(out, enc->reconstruction + at, sizeof(int16_t) * static_cast<size_t>(n)) == 0);
      at += n;
    } while (ctl.moreFrames);
    Check(at == enc->reconstructionSamples);
  };
  for (size_t done = 0; done < pcm.size(); done += perPacket) {
    const size_t n = pcm.size() - done < perPacket ? pcm.size() - done : perPacket;
    decodeAndCompare(SilkEncodePacket(enc.get(), pcm.data() + done, static_cast<int32_t>(n), packet,
                                      sizeof packet));
  }
  const int32_t last = SilkEncoderFinish(enc.get(), packet, sizeof packet);
  Check(last >= 0);
  if (last > 0) decodeAndCompare(last);
  Check(enc->modelMismatches == 0);
  return 0;
}
