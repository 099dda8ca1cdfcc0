// The packet queue on its own: when a head is due, what the flush adds,
// recovery and concealment of a lost head, the limits of its buffers, and
// that the loader and the stream-decoding helper, which both drive it, give
// the same samples for the same packets.
#include "loader/packet_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "encoder/frame_writer.h"
#include "loader/pcm_store.h"
#include "silk/silk_decoder.h"
#include "tests/loader/voice_files.h"
#include "tools/streamwriter/synthetic_streams.h"

namespace {

using tavimo_test::Bytes;

// A voiced one- or more-frame packet at 24 kHz; `level` varies its sound.
Bytes Packet(int32_t level, int32_t frames = 1, int32_t endCode = 0, const Bytes& copy = {}) {
  std::vector<FrameSymbols> fs;
  for (int32_t i = 0; i < frames; ++i) {
    FrameSymbols f;
    f.rateIndex = 3;
    f.gainIndices[0] = 20 + level + i;
    f.pulses.assign(480, 0);
    for (size_t k = static_cast<size_t>(level + i) % 7; k < 480; k += 41) f.pulses[k] = k % 2 ? 1 : -1;
    f.frameEnd = i + 1 < frames ? 1 : endCode;
    fs.push_back(f);
  }
  return BuildPacket(fs, copy);
}

// A decoder and a queue driven over a list of packets, head by head.
struct QueueRun {
  std::unique_ptr<SilkDecoderState> st = std::make_unique<SilkDecoderState>();
  std::unique_ptr<PacketQueue> q = std::make_unique<PacketQueue>();
  SilkDecControl ctl{};
  std::vector<PacketQueueHead> heads;
  int32_t dueWhilePushing = 0;  // heads decoded before PacketQueueFinish
  std::vector<int16_t> samples;

  explicit QueueRun(const std::vector<Bytes>& packets, int64_t room = 5 * kSilkMaxApiFrameLength) {
    SilkDecoderReset(st.get());
    ctl.apiRateHz = 24000;
    ctl.packetFrames = 1;
    PacketQueueReset(q.get());
    std::vector<int16_t> out(static_cast<size_t>(room));
    auto decode = [&] {
      heads.push_back(PacketQueueDecodeHead(q.get(), st.get(), &ctl, out.data(), room));
      samples.insert(samples.end(), out.begin(), out.begin() + heads.back().samples);
    };
    for (const Bytes& p : packets) {
      PacketQueuePush(q.get(), p.data(), static_cast<int32_t>(p.size()));
      if (PacketQueueHeadReady(q.get())) {
        decode();
        ++dueWhilePushing;
      }
    }
    PacketQueueFinish(q.get());
    while (PacketQueueHeadReady(q.get())) decode();
  }
};

TEST(PacketQueue, HeadIsDueTwoPacketsLaterAndTheFlushTakesTwoMore) {
  struct Case {
    const char* name;
    std::vector<Bytes> packets;
    int32_t dueWhilePushing;
    std::vector<int32_t> calls;  // decoder calls per head
  };
  const Case cases[] = {
      // Nothing decoded yet: the first empty head conceals the one frame the
      // control record starts with; then the decoder reports 0 frames.
      {"no packets", {}, 0, {1, 0}},
      {"one packet", {Packet(1, 3)}, 0, {3, 3}},
      {"two packets", {Packet(1), Packet(2, 2)}, 0, {1, 2}},
      {"five packets, one lost", {Packet(1, 2), Packet(2), {}, Packet(3), Packet(4)}, 3, {2, 1, 1, 1, 1}},
      {"lost packets at the end", {Packet(1, 4), {}, {}}, 1, {4, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QueueRun r(c.packets);
    EXPECT_EQ(r.dueWhilePushing, c.dueWhilePushing);
    ASSERT_EQ(r.heads.size(), c.calls.size());
    for (size_t i = 0; i < c.calls.size(); ++i) {
      EXPECT_EQ(r.heads[i].calls, c.calls[i]) << "head " << i;
      EXPECT_EQ(r.heads[i].samples, 480 * c.calls[i]) << "head " << i;
      EXPECT_FALSE(r.heads[i].outOfRoom);
    }
  }
}

TEST(PacketQueue, LostHeadTakesTheNearestCopyOrIsConcealed) {
  const Bytes lostOne = Packet(9, 2);
  const Bytes copy1 = Packet(3, 1, 2, lostOne);  // carries the packet one place back
  const Bytes copy2 = Packet(4, 1, 3, lostOne);  // two places back
  struct Case {
    const char* name;
    std::vector<Bytes> packets;
    bool recovered;
  };
  const Case cases[] = {
      {"next packet", {Packet(1, 3), {}, copy1, Packet(6)}, true},
      {"next but one", {Packet(1, 3), {}, Packet(6), copy2}, true},
      {"the nearer copy wins", {Packet(1, 3), {}, copy1, Packet(7, 1, 3, Packet(12))}, true},
      {"a copy for another distance", {Packet(1, 3), {}, Packet(6), Packet(7, 1, 2, lostOne)}, false},
      {"no copy", {Packet(1, 3), {}, Packet(6), Packet(7)}, false},
      {"lost copy carrier", {Packet(1, 3), {}, {}, Packet(7)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QueueRun r(c.packets);
    ASSERT_EQ(r.heads.size(), c.packets.size());
    const PacketQueueHead& h = r.heads[1];
    EXPECT_EQ(h.recovered, c.recovered);
    EXPECT_EQ(h.received, c.recovered);
    if (c.recovered) {
      EXPECT_EQ(h.bytes, static_cast<int32_t>(lostOne.size()));
      EXPECT_EQ(h.calls, 2);  // the copy's own frames
      // The same samples as if the packet had arrived.
      std::vector<Bytes> arrived = c.packets;
      arrived[1] = lostOne;
      EXPECT_TRUE(QueueRun(arrived).samples == r.samples);
    } else {
      EXPECT_EQ(h.calls, 3);  // as many frames as the packet before
      EXPECT_EQ(h.bytes, 0);
    }
  }
}

TEST(PacketQueue, StopsAtTheRoomGivenAndKeepsLongPayloadsBounded) {
  // A call needs room for the largest frame (960 samples): with room for
  // 1440, a three-frame packet at 24 kHz stops after two frames.
  const QueueRun tight({Packet(1, 3), Packet(2), Packet(3)}, kSilkMaxApiFrameLength + 480);
  EXPECT_EQ(tight.heads[0].calls, 2);
  EXPECT_TRUE(tight.heads[0].outOfRoom);
  const QueueRun none({Packet(1)}, kSilkMaxApiFrameLength - 1);
  EXPECT_EQ(none.heads[0].calls, 0);
  EXPECT_TRUE(none.heads[0].outOfRoom);

  // A payload far over the queue's share: only its first bytes are queued,
  // the decoder refuses it as too long and conceals one frame, and the
  // packets around it are untouched.
  Bytes huge(3 * kPacketQueueMaxPayload, 0x5A);
  const QueueRun r({Packet(1), huge, Packet(2), Packet(3)});
  ASSERT_EQ(r.heads.size(), 4u);
  EXPECT_EQ(r.heads[1].bytes, kPacketQueueMaxPayload);
  EXPECT_EQ(r.heads[1].firstError, kSilkErrPayloadTooLong);
  EXPECT_EQ(r.heads[1].calls, 1);
  const QueueRun without({Packet(1), {}, Packet(2), Packet(3)});
  EXPECT_TRUE(r.samples == without.samples) << "the long packet decodes as a loss";
}

// The loader (through a file) and the stream-decoding helper share the
// queue: same packets, same samples, losses and copies included, also
// with lost packets in the flush.
TEST(PacketQueue, LoaderAndStreamHelperAgree) {
  SyntheticStreamOptions o;
  o.packets = 60;
  o.framesPerPacket = 2;
  o.lostPercent = 20;
  o.redundancyPercent = 60;
  o.seed = 77;
  PacketList packets = BuildSyntheticStream(o);
  for (const bool lostAtEnd : {false, true}) {
    SCOPED_TRACE(lostAtEnd ? "last two lost" : "as built");
    if (lostAtEnd) packets[packets.size() - 2].clear();
    const std::vector<int16_t> helper = DecodeSyntheticStream(packets, 24000);

    tavimo_test::TempDir dir;
    tavimo_test::WriteBytes(dir.file("v.slk"), BuildVoiceFile(packets));
    auto store = std::make_unique<PcmStore>();
    LoadHooks hooks;
    ASSERT_TRUE(store->LoadVoiceFile(dir.file("v.slk"), hooks));
    const auto* loaded = reinterpret_cast<const int16_t*>(store->buffer);
    EXPECT_TRUE(std::vector<int16_t>(loaded, loaded + store->byteCount / 2) == helper);
  }
}

}  // namespace
