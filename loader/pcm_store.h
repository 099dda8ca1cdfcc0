// The decoded-audio store and the voice file loader.
//
// A voice file is one byte of any value, the tag "#!SILK_V3", then packets of
// a 16-bit little-endian signed length and that many payload bytes. The
// loader decodes the whole file into 16-bit mono PCM at 24,000 Hz and appends
// it to the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The bytes a voice file opens with: one byte of any value, then the tag.
constexpr size_t kVoiceHeaderBytes = 10;

// Whether the first bytes of a file (`bytesRead` of them, at most
// kVoiceHeaderBytes) open a voice file: all ten are there and bytes 1 to 9
// are the tag.
bool IsVoiceHeader(const char* head, size_t bytesRead);

// What a load found in the packet stream; filled when LoadHooks::stats is set.
struct LoadStats {
  int32_t packets = 0;           // packets in the stream (whole length and payload)
  int32_t emptyPackets = 0;      // length 0: lost on the way
  int32_t recoveredPackets = 0;  // lost packets decoded from a redundant copy
  int32_t overlongPackets = 0;   // payload over 1024 bytes: concealed, never decoded
  int32_t corruptPackets = 0;    // received packets the decoder found damaged
  int32_t framesPerPacket[6] = {};  // received packets by frame count 1..5 ([0] unused)
  uint32_t internalRatesKhz = 0;    // bit set per internal rate seen: 1 << (kHz / 4 - 2)
  int64_t payloadBytes = 0;         // sum of the payload lengths
  int64_t redundantBytes = 0;       // bytes of redundant copies the packets carry
  int64_t streamBytes = 0;          // tag, lengths and payloads of the whole packets
  int64_t samples = 0;              // decoded samples at 24 kHz
  bool tooLong = false;             // more audio than the store holds

  // True when internal rate rateKhz (8, 12, 16 or 24) was seen.
  bool SawRate(int32_t rateKhz) const { return (internalRatesKhz >> (rateKhz / 4 - 2)) & 1u; }
};

// How a caller follows a load. With hooks the loader writes nothing to
// standard error; the callback runs after every decoded packet, in the
// loading thread, so it must be cheap (a store to a counter, no system call).
struct LoadHooks {
  void (*progress)(void* user, int32_t packets, int32_t byteCount) = nullptr;
  void* user = nullptr;
  LoadStats* stats = nullptr;
  // Decode and count only: the store is left alone and the capacity does
  // not end the load (stats->tooLong tells whether it would have). The
  // packet bound for endless input still applies, far above 125 s.
  bool countOnly = false;
  // With stats: whether to count the bytes of redundant copies
  // (stats->redundantBytes). It parses every packet twice more, so a caller
  // that only wants the other counts turns it off.
  bool countRedundantCopies = true;
};

class PcmStore {
 public:
  static constexpr int32_t kCapacityBytes = 6000000;  // 125 s at 24 kHz, 16-bit mono
  static constexpr int32_t kFrameBytes = 960;         // the shortest packet's audio: 20 ms
  // A stream with more packets than this fails as too long before its
  // audio is decoded to the end: every packet after the first yields at
  // least one frame unless nothing was received yet, and the queue holds
  // two packets ahead of decoding. It bounds the work on endless input
  // (a pipe of empty packets) and keeps the packet counter far from overflow.
  static constexpr int32_t kMaxPackets = kCapacityBytes / kFrameBytes + 2;
  // The same bound for a count-only load: 24 hours of 20 ms packets.
  static constexpr int32_t kMaxCountedPackets = 24 * 3600 * 50;

  enum class LoadError { None, CannotOpen, NotVoiceFile, TooLong };

  PcmStore();  // the buffer comes zeroed from the system
  ~PcmStore();
  PcmStore(const PcmStore&) = delete;
  PcmStore& operator=(const PcmStore&) = delete;

  // Decodes the file at path and appends its samples (precondition:
  // byteCount == 0). True when the whole file was decoded and appended.
  // Writes the packet-count line to standard error as it goes.
  bool LoadVoiceFile(const std::string& path);
  // The same, followed through hooks instead of the standard error line.
  bool LoadVoiceFile(const std::string& path, const LoadHooks& hooks);
  // The same from an open stream (standard input, a pipe), read to its end
  // or to the end of the packet stream; the stream is not closed.
  bool LoadVoiceStream(std::FILE* file, const LoadHooks& hooks);

  // Why the last load returned false (None after a success).
  LoadError lastError() const { return m_lastError; }

  uint8_t* buffer;    // kCapacityBytes bytes of signed 16-bit little-endian samples
  int32_t byteCount;  // valid bytes at the start of buffer; always even

 private:
  bool LoadPath(const std::string& path, const LoadHooks* hooks);
  bool Load(std::FILE* file, const LoadHooks* hooks);

  LoadError m_lastError = LoadError::None;
};
