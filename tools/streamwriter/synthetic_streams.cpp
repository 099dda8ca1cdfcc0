/*
 * Builds pseudo-speech packets from a single seeded Picker. FrameMaker keeps a Talker whose level,
 * pitch and pulse phase carry over between frames. BuildSyntheticStream first asks it for every
 * packet, then in turn drops packets, attaches redundant copies and damages bytes. Every step
 * draws from the same generator, so the order of the picks fixes the stream. DecodeSyntheticStream
 * feeds packets through the loader's packet queue, and SplitVoiceFile reads packets back out of a
 * voice file.
 */
#include "tools/streamwriter/synthetic_streams.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "silk/nlsf.h"
#include "silk/side_info_tables.h"
#include "silk/silk_decoder.h"
#include "encoder/frame_writer.h"
#include "loader/packet_queue.h"

namespace {

constexpr int32_t kFlatContour = 17;  // the same lag in all four subframes (12 kHz and up)
constexpr int32_t kSmallCorrections = 3;

class Picker {
 public:
  explicit Picker(uint32_t seed) : rng_(seed) {}
  // 0..n-1
  int32_t Pick(int32_t n) { return static_cast<int32_t>(rng_() % static_cast<uint32_t>(n)); }
  // True with chance p/100: never for p <= 0, always for p >= 100. It still consumes one draw
  // either way.
  bool Percent(int32_t p) { return Pick(100) < p; }
  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
};

// The later NLSF stages hold corrections; speech mostly uses the small ones.
// Per codebook and stage, the kSmallCorrections vectors of least magnitude.
struct SmallNlsfCorrections {
  int32_t index[kSilkNlsfMaxStages][kSmallCorrections];
};

// Ranks each correction stage's vectors by the sum of absolute Q15 entries and keeps the three
// smallest. Ties go to the lower index, because the pairs sort by index second. Stage 0 is
// skipped, so its row stays zero. Each later stage must hold at least kSmallCorrections vectors.
SmallNlsfCorrections FindSmallCorrections(const SilkNlsfCodebook& cb, int32_t order) {
  SmallNlsfCorrections r{};
  for (int32_t s = 1; s < cb.stageCount; ++s) {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (int32_t v = 0; v < cb.stages[s].vectorCount; ++v) {
      int32_t size = 0;
      for (int32_t i = 0; i < order; ++i) size += std::abs(cb.stages[s].vectorsQ15[order * v + i]);
      sizes.emplace_back(size, v);
    }
    std::sort(sizes.begin(), sizes.end());
    for (int32_t k = 0; k < kSmallCorrections; ++k) r.index[s][k] = sizes[k].second;
  }
  return r;
}

// LTP rows whose taps add up to at most 0.85: pitch filters that do not ring up.
std::vector<int32_t> TameLtpRows(int32_t periodicity) {
  std::vector<int32_t> rows;
  for (int32_t r = 0; r < SilkLtpCodebookRows[periodicity]; ++r) {
    const int16_t* taps = SilkLtpCodebooks[periodicity] + 5 * r;
    int32_t sum = 0;
    for (int i = 0; i < 5; ++i) sum += taps[i];
    // 13926 is 0.85 in Q14 (0.85 × 16384 ≈ 13926). Rows whose taps sum to zero or less are left
    // out too. If no row qualifies, row 0 is the fallback, so the list is never empty.
    if (sum <= 13926 && sum > 0) rows.push_back(r);
  }
  if (rows.empty()) rows.push_back(0);
  return rows;
}

// The talker: what carries over from frame to frame.
struct Talker {
  int32_t level = 24;     // gain index
  int32_t pitchHz = 140;
  int32_t nextPulse = 0;  // samples from the frame start to the next pitch pulse
  bool voiced = true;
};

class FrameMaker {
 public:
  // The maker keeps references to the options and the caller's Picker, so both must outlive it.
  // small_ is indexed [wideband][signal type], matching the lookup in Frame.
  FrameMaker(const SyntheticStreamOptions& o, Picker* p) : opt_(o), pick_(*p) {
    small_[0][0] = FindSmallCorrections(SilkNlsfCodebookVoiced10, 10);
    small_[0][1] = FindSmallCorrections(SilkNlsfCodebookUnvoiced10, 10);
    small_[1][0] = FindSmallCorrections(SilkNlsfCodebookVoiced16, 16);
    small_[1][1] = FindSmallCorrections(SilkNlsfCodebookUnvoiced16, 16);
    for (int32_t p2 = 0; p2 < 3; ++p2) tame_[p2] = TameLtpRows(p2);
  }

  // The frames of one packet at rateIndex.
  std::vector<FrameSymbols> Packet(int32_t rateIndex, int32_t frames) {
    std::vector<FrameSymbols> out;
    for (int32_t n = 0; n < frames; ++n) {
      out.push_back(Frame(rateIndex, n == 0));
      // Every frame but the last gets end code 1 and the last gets 0. BuildSyntheticStream reads a
      // last-frame code of 0 as "no copy rides here yet".
      out.back().frameEnd = n + 1 < frames ? 1 : 0;
    }
    return out;
  }

 private:
  FrameSymbols Frame(int32_t rateIndex, bool first) {
    const int32_t kHz = SilkRateKhzTable[rateIndex];
    const int32_t length = 20 * kHz;
    // Speech comes in runs: switch the type now and then, towards the share asked for.
    if (pick_.Percent(25)) t_.voiced = pick_.Percent(opt_.voicedPercent);

    FrameSymbols f;
    f.rateIndex = rateIndex;
    const int32_t signalType = t_.voiced ? 0 : 1;
    // Type offsets 0 and 1 are voiced and 2 and 3 are unvoiced, matching signal types 0 and 1.
    f.typeOffset = 2 * signalType + pick_.Pick(2);

    // Gains: a level that wanders within a speaking range, small steps inside the frame.
    const int32_t step = pick_.Pick(5) - 2;
    t_.level = std::clamp(t_.level + step, 12, 36);
    if (first) {
      f.gainIndices[0] = t_.level;
      level_ = t_.level;
    } else {
      // A later frame codes its first gain as a delta from the decoder's level after the previous
      // subframe, plus 4. Both levels stay within 12..36 and the step is -2..2, so the index is
      // 2..6. For example, level_ 30 and a new level 28 give index 2.
      f.gainIndices[0] = t_.level - level_ + 4;
      level_ = t_.level;
    }
    for (int k = 1; k < 4; ++k) {
      // Each subframe step is -1..1, clipped so level_ never leaves 12..36. That gives indices
      // 3..5.
      const int32_t s = std::clamp(pick_.Pick(3) - 1, 12 - level_, 36 - level_);
      f.gainIndices[k] = s + 4;
      level_ += s;
    }
    // Re-syncs the talker with where the decoder's gain ended, so the next frame's step starts
    // from there.
    t_.level = level_;

    const bool narrow = rateIndex == 0;
    const SilkNlsfCodebook* cb =
        narrow ? (t_.voiced ? &SilkNlsfCodebookVoiced10 : &SilkNlsfCodebookUnvoiced10)
               : (t_.voiced ? &SilkNlsfCodebookVoiced16 : &SilkNlsfCodebookUnvoiced16);
    const SmallNlsfCorrections& small = small_[narrow ? 0 : 1][signalType];
    f.nlsfIndices[0] = pick_.Pick(cb->stages[0].vectorCount);
    for (int32_t s = 1; s < cb->stageCount; ++s) {
      // Later stages use only the three smallest corrections of their stage.
      f.nlsfIndices[s] = small.index[s][pick_.Pick(kSmallCorrections)];
    }
    // Interpolation index 4 half the time, otherwise 0..3.
    f.nlsfInterp = pick_.Percent(50) ? 4 : pick_.Pick(4);

    f.pulses.assign(static_cast<size_t>(length), 0);
    if (t_.voiced) {
      t_.pitchHz = std::clamp(t_.pitchHz + pick_.Pick(11) - 5, 90, 250);
      // For example, at 24 kHz and 140 Hz the lag is 171 samples and the lag index is 171 - 48 =
      // 123. At 8 kHz, the 90..250 Hz range gives lags 88..32.
      const int32_t lag = kHz * 1000 / t_.pitchHz;
      f.lagIndex = lag - 2 * kHz;
      // 8 kHz frames have 11 contours and the other rates 34; at the other rates half the frames
      // use the flat one.
      f.contourIndex = narrow ? pick_.Pick(11) : (pick_.Percent(50) ? kFlatContour : pick_.Pick(34));
      f.periodicity = pick_.Pick(3);
      const std::vector<int32_t>& rows = tame_[f.periodicity];
      for (int k = 0; k < 4; ++k) f.ltpRows[k] = rows[pick_.Pick(static_cast<int32_t>(rows.size()))];
      f.ltpScale = pick_.Pick(3);
      f.rateLevel = pick_.Pick(9);
      // A pulse train at the pitch period over sparse small pulses.
      for (int32_t& v : f.pulses) {
        if (pick_.Percent(15)) v = pick_.Percent(50) ? 1 : -1;
      }
      // Continues the pulse phase from the last frame. Capping it at lag - 1 keeps a pitch rise
      // from leaving a gap longer than one period.
      int32_t at = std::min(t_.nextPulse, lag - 1);
      for (; at < length; at += lag) {
        const int32_t a = 3 + pick_.Pick(4);
        f.pulses[static_cast<size_t>(at)] = pick_.Percent(50) ? a : -a;
      }
      // The overshoot becomes next frame's phase. For example, with length 480 and lag 171, pulses
      // land at 0, 171 and 342, and the phase carried on is 33.
      t_.nextPulse = at - length;
      f.vad = 1;
    } else {
      f.rateLevel = pick_.Pick(9);
      // About 22% of samples become ±1 and 5% become ±2 or ±3; the rest stay zero.
      for (int32_t& v : f.pulses) {
        const int32_t r = pick_.Pick(100);
        if (r < 22) {
          v = 1;
        } else if (r < 27) {
          v = 2 + pick_.Pick(2);
        } else {
          continue;
        }
        if (pick_.Percent(50)) v = -v;
      }
      // Resetting the phase makes the next voiced run start its train at the frame start.
      t_.nextPulse = 0;
      f.vad = pick_.Percent(70) ? 1 : 0;
    }
    f.seed = pick_.Pick(4);
    return f;
  }

  const SyntheticStreamOptions& opt_;
  Picker& pick_;
  Talker t_;
  int32_t level_ = 24;  // the decoder's gain index after the last subframe
  SmallNlsfCorrections small_[2][2];
  std::vector<int32_t> tame_[3];
};

}  // namespace

// The same Picker feeds the maker and the loss, copy and damage draws below, so changing any draw
// changes everything after it.
PacketList BuildSyntheticStream(const SyntheticStreamOptions& o) {
  Picker pick(o.seed);
  FrameMaker maker(o, &pick);
  const int32_t frames = std::clamp<int32_t>(o.framesPerPacket, 1, kSilkMaxFramesPerPacket);

  // Every packet's frames first; losses and copies are decided afterwards.
  std::vector<std::vector<FrameSymbols>> symbols;
  PacketList coded;
  for (int32_t i = 0; i < o.packets; ++i) {
    int32_t rate = o.rateIndex;
    // The other rate is any of 0..3 and may equal the usual one.
    if (o.rateChangePercent > 0 && pick.Percent(o.rateChangePercent)) rate = pick.Pick(4);
    symbols.push_back(maker.Packet(rate, frames));
    // coded keeps every packet as built, so a copy always carries the intact original.
    coded.push_back(BuildPacket(symbols.back()));
  }

  PacketList out = coded;
  std::vector<bool> lost(static_cast<size_t>(o.packets), false);
  // The first two and last two packets are never dropped.
  for (int32_t i = 2; i + 2 < o.packets; ++i) {
    if (!pick.Percent(o.lostPercent)) continue;
    lost[static_cast<size_t>(i)] = true;
    out[static_cast<size_t>(i)].clear();
  }
  // A copy of a lost packet rides on the next packet that arrived (one or two
  // places on), behind its last frame, with end code 2 or 3.
  for (int32_t i = 0; i < o.packets; ++i) {
    // The redundancy draw happens only for lost packets, because of the short-circuit.
    if (!lost[static_cast<size_t>(i)] || !pick.Percent(o.redundancyPercent)) continue;
    for (int32_t d = 1; d <= 2 && i + d < o.packets; ++d) {
      const auto j = static_cast<size_t>(i + d);
      if (lost[j]) continue;
      std::vector<FrameSymbols> carrier = symbols[j];
      // A carrier that already holds a copy ends the search, so this copy is dropped rather than
      // moved further on.
      if (carrier.back().frameEnd != 0) break;  // carries a copy already
      // End code 2 means the copy came from the previous packet and 3 means from two places back.
      carrier.back().frameEnd = 1 + d;
      // Storing the changed symbols lets a later lost packet see that this one already carries a
      // copy.
      symbols[j] = carrier;
      out[j] = BuildPacket(carrier, coded[static_cast<size_t>(i)]);
      break;
    }
  }
  for (int32_t i = 0; i < o.packets; ++i) {
    std::vector<uint8_t>& p = out[static_cast<size_t>(i)];
    // Empty (lost) packets and one-byte packets are never damaged.
    if (p.size() < 2 || !pick.Percent(o.corruptPercent)) continue;
    if (pick.Percent(50)) {
      // XOR with 1..255 always changes the chosen byte.
      p[static_cast<size_t>(pick.Pick(static_cast<int32_t>(p.size())))] ^=
          static_cast<uint8_t>(1 + pick.Pick(255));
    } else {
      // Cuts the packet to 1..size-1 bytes: always shorter, never empty.
      p.resize(static_cast<size_t>(1 + pick.Pick(static_cast<int32_t>(p.size()) - 1)));
    }
  }
  return out;
}

int64_t DecodeSyntheticStream(SilkDecoderState* st, const PacketList& packets, int32_t apiRateHz,
                              int16_t* out, int64_t capacity) {
  SilkDecoderReset(st);
  SilkDecControl ctl{};
  ctl.apiRateHz = apiRateHz;
  ctl.packetFrames = 1;
  auto queue = std::make_unique<PacketQueue>();
  PacketQueueReset(queue.get());
  int64_t total = 0;
  // False once the output is full.
  auto decodeHead = [&]() {
    const PacketQueueHead head = PacketQueueDecodeHead(queue.get(), st, &ctl, out + total, capacity - total);
    total += head.samples;
    return !head.outOfRoom;
  };
  for (const std::vector<uint8_t>& p : packets) {
    // After each push at most one ready head is decoded. Heads still waiting are drained after
    // PacketQueueFinish.
    PacketQueuePush(queue.get(), p.data(), static_cast<int32_t>(p.size()));
    if (PacketQueueHeadReady(queue.get()) && !decodeHead()) return total;
  }
  PacketQueueFinish(queue.get());
  while (PacketQueueHeadReady(queue.get())) {
    if (!decodeHead()) return total;
  }
  return total;
}

// For example, 50 packets at 24000 Hz give 50 × 5 × 480 samples plus one largest API frame. The
// vector is then cut to the count actually written.
std::vector<int16_t> DecodeSyntheticStream(const PacketList& packets, int32_t apiRateHz) {
  auto st = std::make_unique<SilkDecoderState>();
  // Five frames per packet at most, and as many for a concealed one.
  std::vector<int16_t> pcm(packets.size() * kSilkMaxFramesPerPacket * (apiRateHz / 50) +
                           kSilkMaxApiFrameLength);
  pcm.resize(static_cast<size_t>(
      DecodeSyntheticStream(st.get(), packets, apiRateHz, pcm.data(), static_cast<int64_t>(pcm.size()))));
  return pcm;
}

// Lengths are little-endian signed 16-bit, so a length of 32768 or more reads as negative and
// throws. A length of zero gives an empty (lost) packet. A single trailing byte is ignored.
PacketList SplitVoiceFile(const std::vector<uint8_t>& file) {
  PacketList packets;
  size_t at = 10;
  while (at + 2 <= file.size()) {
    const auto n = static_cast<int16_t>(file[at] | (file[at + 1] << 8));
    at += 2;
    if (n < 0 || at + static_cast<size_t>(n) > file.size()) {
      throw std::invalid_argument("voice file: packet with a bad length at byte " + std::to_string(at - 2));
    }
    packets.emplace_back(file.begin() + static_cast<ptrdiff_t>(at),
                         file.begin() + static_cast<ptrdiff_t>(at) + n);
    at += static_cast<size_t>(n);
  }
  return packets;
}
