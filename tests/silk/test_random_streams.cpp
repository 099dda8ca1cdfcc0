// Streams of random payloads decode to the end, deterministically, at every
// internal rate: each packet starts with a valid frame and goes on with random
// bytes, and the stream has truncated, corrupt, overlong and lost packets,
// rate changes and changes of the output rate.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "loader/packet_queue.h"
#include "silk/silk_decoder.h"
#include "tools/streamwriter/random_frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Packet {
  Bytes bytes;
  bool lost = false;
  int32_t apiRateHz = 24000;
};

std::vector<Packet> MakeStream(uint32_t seed, int32_t rateIndex, int count) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
  static const int32_t kApiRates[] = {8000, 12000, 16000, 44100, 48000};
  std::vector<Packet> stream;
  int32_t apiRate = 24000;
  for (int i = 0; i < count; ++i) {
    Packet p;
    if (pick(25) == 0) apiRate = pick(2) ? 24000 : kApiRates[pick(5)];
    p.apiRateHz = apiRate;

    const int32_t kind = pick(100);
    if (kind < 10) {
      p.lost = true;
    } else if (kind < 14) {
      p.bytes.resize(1 + pick(1200));  // random bytes only, at times too long
      for (uint8_t& b : p.bytes) b = static_cast<uint8_t>(rng());
    } else {
      // A valid first frame (now and then at another rate), then random bytes.
      const int32_t rate = pick(10) == 0 ? pick(4) : rateIndex;
      Bytes tail(pick(3) == 0 ? 0 : pick(200));
      for (uint8_t& b : tail) b = static_cast<uint8_t>(rng());
      p.bytes = BuildPacket({RandomFrameSymbols(rng, rate, true)}, tail);
      if (kind < 24) {
        p.bytes.resize(pick(static_cast<int32_t>(p.bytes.size())) + 1);  // truncated
      } else if (kind < 34) {
        p.bytes[pick(static_cast<int32_t>(p.bytes.size()))] ^= static_cast<uint8_t>(1 + pick(255));
      }
    }
    stream.push_back(std::move(p));
  }
  return stream;
}

// Decodes the stream through the voice-file reader's packet queue, each
// packet at its own output rate, and returns every output sample.
std::vector<int16_t> DecodeStream(const std::vector<Packet>& stream) {
  std::unique_ptr<SilkDecoderState> st(new SilkDecoderState);
  SilkDecoderReset(st.get());
  SilkDecControl ctl{};
  ctl.apiRateHz = 24000;
  ctl.packetFrames = 1;
  auto queue = std::make_unique<PacketQueue>();
  PacketQueueReset(queue.get());
  std::vector<int16_t> all;
  int16_t out[kSilkMaxFramesPerPacket * kSilkMaxApiFrameLength];
  size_t head = 0;  // the packet the queue decodes next

  auto decodeHead = [&]() {
    const Packet& p = stream[head < stream.size() ? head : stream.size() - 1];
    ctl.apiRateHz = p.apiRateHz;
    const PacketQueueHead h = PacketQueueDecodeHead(queue.get(), st.get(), &ctl, out, std::size(out));
    EXPECT_FALSE(h.outOfRoom);
    EXPECT_EQ(h.samples, h.calls * (p.apiRateHz / 50));
    EXPECT_TRUE(h.firstError == 0 || h.firstError == kSilkErrPayloadTooLong ||
                h.firstError == kSilkErrCorrupt)
        << h.firstError;
    if (h.received) {
      const int32_t limit = p.lost ? int32_t{kSilkRangeMaxPayload} : static_cast<int32_t>(p.bytes.size());
      EXPECT_LE(h.bytes, limit);
    }
    EXPECT_LE(h.calls, kSilkMaxFramesPerPacket);
    EXPECT_LE(ctl.packetFrames, kSilkMaxFramesPerPacket);
    all.insert(all.end(), out, out + h.samples);
    ++head;
  };
  for (const Packet& p : stream) {
    PacketQueuePush(queue.get(), p.bytes.data(), p.lost ? 0 : static_cast<int32_t>(p.bytes.size()));
    if (PacketQueueHeadReady(queue.get())) decodeHead();
  }
  PacketQueueFinish(queue.get());
  while (PacketQueueHeadReady(queue.get())) decodeHead();
  EXPECT_EQ(head, stream.size());
  return all;
}

class RandomStreams : public ::testing::TestWithParam<int32_t> {};

TEST_P(RandomStreams, DecodeToTheEndDeterministically) {
  const int32_t rateIndex = GetParam();
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::vector<Packet> stream =
        MakeStream(seed * 7919u + static_cast<uint32_t>(rateIndex), rateIndex, 120);
    const std::vector<int16_t> first = DecodeStream(stream);
    const std::vector<int16_t> second = DecodeStream(stream);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
  }
}

std::string RateName(const testing::TestParamInfo<int32_t>& param) {
  static const char* const kNames[] = {"8kHz", "12kHz", "16kHz", "24kHz"};
  return kNames[param.param];
}

INSTANTIATE_TEST_SUITE_P(InternalRates, RandomStreams, ::testing::Values(0, 1, 2, 3), RateName);

}  // namespace
