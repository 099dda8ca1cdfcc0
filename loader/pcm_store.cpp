// The voice file loader: reads the length-prefixed packets of a voice file
// into the packet queue (which decides what the decoder gets: a packet, a
// later packet's redundant copy of it, or concealment) and appends what the
// decoder makes of every queue head.

#include "loader/pcm_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "loader/packet_queue.h"
#include "silk/silk_decoder.h"

namespace {

constexpr int32_t kApiRateHz = 24000;
constexpr const char kTag[] = "#!SILK_V3";

constexpr int32_t kOutputSamples = 9600;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Reads a 16-bit little-endian signed packet length. False when the file
// ends before both bytes were read.
bool ReadLength(std::FILE* f, int16_t* length) {
  uint8_t b[2];
  if (std::fread(b, 1, 2, f) != 2) return false;
  *length = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
  return true;
}

// Reads a payload of `length` bytes (length >= 0) to `dest`. Only the first
// kPacketQueueMaxPayload bytes are kept; the rest is read and dropped so that
// the next length is found in its place. Returns the number of bytes kept, or
// -1 when the file ended early (the bytes that did arrive stay in dest).
int32_t ReadPayload(std::FILE* f, int32_t length, uint8_t* dest) {
  const int32_t kept = length < kPacketQueueMaxPayload ? length : kPacketQueueMaxPayload;
  if (kept > 0 && std::fread(dest, 1, static_cast<size_t>(kept), f) != static_cast<size_t>(kept)) {
    return -1;
  }
  uint8_t discard[512];
  int32_t rest = length - kept;
  while (rest > 0) {
    const int32_t n = rest < static_cast<int32_t>(sizeof discard) ? rest : sizeof discard;
    if (std::fread(discard, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) return -1;
    rest -= n;
  }
  return kept;
}

// The progress line, "\rPackets decoded:" and the count, after every
// packet. The lines are gathered and written in batches (one write for about
// a hundred packets, and the rest when the load returns): the same bytes
// reach stderr without a system call per packet.
class ProgressLine {
 public:
  ProgressLine() = default;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { Flush(); }

  // `prefix` is the line up to the count; count >= 0.
  void Add(const char* prefix, int32_t count) {
    const size_t prefixBytes = std::strlen(prefix);
    if (m_used + prefixBytes + kMaxDigits > sizeof m_text) Flush();
    std::memcpy(m_text + m_used, prefix, prefixBytes);
    m_used += prefixBytes;
    char digits[kMaxDigits];
    size_t n = 0;
    auto value = static_cast<uint32_t>(count);
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) m_text[m_used++] = digits[--n];
  }

  void Flush() {
    if (m_used > 0) std::fwrite(m_text, 1, m_used, stderr);
    m_used = 0;
  }

 private:
  static constexpr size_t kMaxDigits = 10;
  char m_text[4096];
  size_t m_used = 0;
};

constexpr const char kMainLine[] = "\rPackets decoded:             ";
constexpr const char kFlushLine[] = "\rPackets decoded:              ";

// Everything one load works on; lives for a single LoadVoiceFile call.
struct LoadContext {
  SilkDecoderState* state;
  SilkDecControl control;
  PacketQueue queue;
  uint8_t redundancy[kSilkRangeMaxPayload];  // for counting the copies a packet carries
  int16_t output[kOutputSamples];
  LoadStats* stats;  // null unless the caller asked for them
  bool countCopies;  // with stats: count the redundant copies too
};

// Counts what the decoder made of one received packet: its frames, the
// internal rate it was coded at, and whether a frame was damaged.
void CountReceived(LoadContext& ctx, int32_t frames, bool corrupt) {
  LoadStats& s = *ctx.stats;
  if (frames >= 1 && frames <= kSilkMaxFramesPerPacket) ++s.framesPerPacket[frames];
  const int32_t rate = ctx.state->rateKhz;
  if (rate == 8 || rate == 12 || rate == 16 || rate == 24) s.internalRatesKhz |= 1u << (rate / 4 - 2);
  if (corrupt) ++s.corruptPackets;
}

// Decodes the head of the queue into ctx.output and counts what it was.
// Returns the number of samples written.
int32_t DecodeHead(LoadContext& ctx) {
  const PacketQueueHead head =
      PacketQueueDecodeHead(&ctx.queue, ctx.state, &ctx.control, ctx.output, kOutputSamples);
  if (ctx.stats != nullptr) {
    if (head.recovered) ++ctx.stats->recoveredPackets;
    if (head.received && head.bytes <= kSilkRangeMaxPayload) CountReceived(ctx, head.calls, head.corrupt);
  }
  return head.samples;
}

// Counts the redundant copies a newly queued packet carries for the one or
// two packets before it.
void CountRedundancy(LoadContext& ctx, const uint8_t* payload, int32_t bytes) {
  if (!ctx.countCopies || bytes <= 0 || bytes > kSilkRangeMaxPayload) return;
  for (int32_t distance = 1; distance <= 2; ++distance) {
    int16_t found = 0;
    SilkFindRedundancy(payload, bytes, distance, ctx.redundancy, &found);
    ctx.stats->redundantBytes += found;
  }
}

void CountPacket(LoadContext& ctx, int32_t length) {
  LoadStats& s = *ctx.stats;
  ++s.packets;
  if (length == 0) ++s.emptyPackets;
  if (length > kSilkRangeMaxPayload) ++s.overlongPackets;
  s.payloadBytes += length;
  s.streamBytes += 2 + length;
}

}  // namespace

bool IsVoiceHeader(const char* head, size_t bytesRead) {
  // Compared as text that ends right after byte 9; the bytes a short read
  // did not fill stay zero, and the tag has none.
  char text[kVoiceHeaderBytes + 1] = {};
  std::memcpy(text, head, bytesRead < kVoiceHeaderBytes ? bytesRead : kVoiceHeaderBytes);
  return std::strcmp(text + 1, kTag) == 0;
}

// calloc takes a buffer of this size straight from the system as zero pages:
// nothing is filled by hand, and pages never written cost nothing.
PcmStore::PcmStore() : buffer(static_cast<uint8_t*>(std::calloc(kCapacityBytes, 1))), byteCount(0) {
  if (buffer == nullptr) throw std::bad_alloc();
}

PcmStore::~PcmStore() { std::free(buffer); }

bool PcmStore::LoadVoiceFile(const std::string& path) { return LoadPath(path, nullptr); }

bool PcmStore::LoadVoiceFile(const std::string& path, const LoadHooks& hooks) {
  return LoadPath(path, &hooks);
}

bool PcmStore::LoadPath(const std::string& path, const LoadHooks* hooks) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    m_lastError = LoadError::CannotOpen;
    return false;
  }
  return Load(file.get(), hooks);
}

bool PcmStore::LoadVoiceStream(std::FILE* file, const LoadHooks& hooks) { return Load(file, &hooks); }

bool PcmStore::Load(std::FILE* f, const LoadHooks* hooks) {
  m_lastError = LoadError::None;
  LoadStats* const stats = hooks != nullptr ? hooks->stats : nullptr;
  if (stats != nullptr) *stats = LoadStats{};
  const bool countOnly = hooks != nullptr && hooks->countOnly;
  const int32_t maxPackets = countOnly ? kMaxCountedPackets : kMaxPackets;

  // The tag must stand at bytes 1..9.
  char header[kVoiceHeaderBytes];
  if (!IsVoiceHeader(header, std::fread(header, 1, kVoiceHeaderBytes, f))) {
    m_lastError = LoadError::NotVoiceFile;
    return false;
  }

  // Working storage of this call, zero-filled on every load so that reads
  // past the last queued packet see the same bytes each time. The decoder
  // state is the only heap object; both go away on every return path.
  LoadContext ctx{};
  PacketQueueReset(&ctx.queue);
  ctx.control.apiRateHz = kApiRateHz;
  ctx.control.packetFrames = 1;
  auto state = std::make_unique<SilkDecoderState>();  // zero-filled
  ctx.state = state.get();
  ctx.stats = stats;
  ctx.countCopies = hooks == nullptr || hooks->countRedundantCopies;
  SilkDecoderReset(ctx.state);
  if (stats != nullptr) stats->streamBytes = kVoiceHeaderBytes;

  // Without hooks the count goes to standard error as the packet-count
  // line; with hooks to the caller's callback.
  ProgressLine progress;  // written out on every return path
  auto report = [&](const char* line, int32_t count) {
    if (hooks == nullptr) {
      progress.Add(line, count);
    } else if (hooks->progress != nullptr) {
      hooks->progress(hooks->user, count, byteCount);
    }
  };
  int32_t packets = 0;      // decoded heads and the two priming reads: the count shown
  int32_t packetsRead = 0;  // whole packets read; bounded by maxPackets
  bool streamEnded = false;

  // Reads the payload of a packet of `length` bytes (length >= 0) into the
  // queue's tail, queues it and counts it. False when the file ends inside
  // the payload.
  auto readPacket = [&](int16_t length) {
    uint8_t* tail = PacketQueueTail(&ctx.queue);
    const int32_t kept = ReadPayload(f, length, tail);
    if (kept < 0) return false;
    PacketQueueCommit(&ctx.queue, kept);
    ++packetsRead;
    if (stats != nullptr) {
      if (packetsRead > kMaxPackets) stats->tooLong = true;  // only a count-only load gets here
      CountPacket(ctx, length);
      CountRedundancy(ctx, tail, kept);
    }
    return true;
  };

  // Prime the queue with the first two packets. A negative length, a missing
  // length or a short payload ends the stream here already.
  for (int32_t slot = 0; slot < 2; ++slot) {
    int16_t length = 0;
    if (!ReadLength(f, &length) || length < 0 || !readPacket(length)) {
      streamEnded = true;
      break;
    }
    ++packets;
  }

  // Append the decoded samples as little-endian bytes; reaching the
  // capacity fails the load and keeps what was appended before.
  int64_t counted = 0;  // bytes of a count-only load
  auto append = [&](int32_t samples) {
    const int32_t bytes = 2 * samples;
    if (stats != nullptr) stats->samples += samples;
    if (countOnly) {
      counted += bytes;
      if (counted >= kCapacityBytes && stats != nullptr) stats->tooLong = true;
      return true;
    }
    if (byteCount + bytes >= kCapacityBytes) {
      if (stats != nullptr) stats->tooLong = true;
      return false;
    }
    uint8_t* out = buffer + byteCount;
    for (int32_t i = 0; i < samples; ++i) {
      const auto v = static_cast<uint16_t>(ctx.output[i]);
      out[2 * i] = static_cast<uint8_t>(v & 0xFF);
      out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    byteCount += bytes;
    return true;
  };

  // Main loop: every newly read packet lets the oldest queued one be decoded.
  int16_t length = 0;
  if (!streamEnded && ReadLength(f, &length) && length >= 0) {
    for (;;) {
      // More packets than a message in the store can have: too long, and
      // the end of the work on a stream that might never end.
      if (packetsRead >= maxPackets) {
        if (stats != nullptr) stats->tooLong = true;
        m_lastError = LoadError::TooLong;
        return false;
      }
      // A short payload ends the stream. Its bytes stay behind the queue end
      // without a slot; only the flush's last search may still read them.
      if (!readPacket(length)) break;

      const int32_t samples = DecodeHead(ctx);
      ++packets;
      if (!append(samples)) {
        m_lastError = LoadError::TooLong;
        return false;
      }
      report(kMainLine, packets);

      if (!ReadLength(f, &length) || length < 0) break;
    }
  }

  // Flush: two more heads, whatever the queue holds.
  PacketQueueFinish(&ctx.queue);
  while (PacketQueueHeadReady(&ctx.queue)) {
    const int32_t samples = DecodeHead(ctx);
    ++packets;
    if (!append(samples)) {
      m_lastError = LoadError::TooLong;
      return false;
    }
    report(kFlushLine, packets);
  }
  return true;
}
