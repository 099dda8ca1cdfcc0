// Decodes one fixed stream once and prints the number of output samples:
// the workload scripts/callgrind.sh counts instructions on. Only RunDecode
// is measured there (callgrind --toggle-collect), not the building or
// reading of the stream. REPEAT decodes it that many times (for sampling
// profilers).
//   tavimo-decode-once RATE_KHZ voiced|unvoiced|lossy [SECONDS] [REPEAT]
//   tavimo-decode-once --file VOICE.slk [--lose PERCENT] [REPEAT]
// The first form builds a synthetic benchmark stream ("lossy": mostly
// voiced with 45 % of the packets lost and none of them carried as a
// copy, for heavy concealment). The second reads a voice file, e.g. speech
// from the encoder; --lose drops that share of its packets, chosen by a
// fixed generator so that every run loses the same ones.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_streams.h"
#include "silk/silk_decoder.h"

extern "C" __attribute__((noinline)) int64_t RunDecode(SilkDecoderState* decoder,
                                                       const PacketList* packets, int16_t* pcm,
                                                       int64_t capacity) {
  return DecodeSyntheticStream(decoder, *packets, 24000, pcm, capacity);
}

namespace {

int Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s RATE_KHZ voiced|unvoiced|lossy [SECONDS] [REPEAT]\n"
               "       %s --file VOICE.slk [--lose PERCENT] [REPEAT]\n",
               self, self);
  return 2;
}

// The packets of a voice file (leading byte, tag, length-prefixed packets),
// up to the first length or payload that is cut short.
bool ReadVoiceFile(const char* path, PacketList* packets) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char head[10];
  bool ok = std::fread(head, 1, 10, f) == 10 && std::memcmp(head + 1, "#!SILK_V3", 9) == 0;
  while (ok) {
    uint8_t len[2];
    if (std::fread(len, 1, 2, f) != 2) break;
    const auto n = static_cast<int16_t>(static_cast<uint16_t>(len[0] | (len[1] << 8)));
    if (n < 0) break;
    std::vector<uint8_t> p(static_cast<size_t>(n));
    if (n > 0 && std::fread(p.data(), 1, p.size(), f) != p.size()) break;
    packets->push_back(std::move(p));
  }
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage(argv[0]);
  PacketList packets;
  int32_t repeat = 1;
  if (std::strcmp(argv[1], "--file") == 0) {
    if (!ReadVoiceFile(argv[2], &packets)) {
      std::fprintf(stderr, "%s: cannot read the voice file %s\n", argv[0], argv[2]);
      return 1;
    }
    int arg = 3;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--lose") == 0) {
      const uint32_t percent = static_cast<uint32_t>(std::atoi(argv[arg + 1]));
      uint32_t x = 12345;
      for (std::vector<uint8_t>& p : packets) {
        x = x * 1664525u + 1013904223u;
        if ((x >> 16) % 100 < percent) p.clear();
      }
      arg += 2;
    }
    if (arg < argc) repeat = std::atoi(argv[arg]);
  } else {
    const int32_t rateKhz = std::atoi(argv[1]);
    if (rateKhz != 8 && rateKhz != 12 && rateKhz != 16 && rateKhz != 24) {
      std::fprintf(stderr, "rate must be 8, 12, 16 or 24\n");
      return 2;
    }
    const bool lossy = std::strcmp(argv[2], "lossy") == 0;
    const bool voiced = std::strcmp(argv[2], "unvoiced") != 0;
    const int32_t seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    repeat = argc > 4 ? std::atoi(argv[4]) : 1;
    SyntheticStreamOptions o = BenchStreamOptions(rateKhz, voiced, seconds);
    if (lossy) {
      o.lostPercent = 45;
      o.redundancyPercent = 0;
    }
    packets = BuildSyntheticStream(o);
  }

  std::vector<int16_t> pcm(packets.size() * kSilkMaxFramesPerPacket * 480 + 2 * kSilkMaxApiFrameLength);
  auto decoder = std::make_unique<SilkDecoderState>();
  int64_t samples = 0;
  for (int32_t r = 0; r < repeat; ++r) {
    samples = RunDecode(decoder.get(), &packets, pcm.data(), static_cast<int64_t>(pcm.size()));
  }
  std::printf("%lld\n", static_cast<long long>(samples));
  return 0;
}
