/*
 * Checks each symbol of a frame against its table, then range-codes the symbols in the order the
 * decoder reads them; it also builds packets and voice files from the coded bytes.
 * FrameWriterBegin must run before FrameWriterPut. The writer keeps the packet's rate and the
 * previous type-and-offset symbol, which later frames use to pick their tables. WriteFrame wraps
 * FrameWriterPut with exceptions, and BuildPacket runs Begin, one WriteFrame per frame, then
 * Finish.
 */
#include "encoder/frame_writer.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "encoder/pulse_encoder.h"
#include "silk/side_info_tables.h"
#include "silk/trained_tables.h"

// Upper bounds for lagIndex, indexed by the rate slot that SilkRateSlot returns.
const int32_t kPitchLagSymbols[4] = {129, 193, 257, 385};

namespace {

// True only for 0 <= symbol < symbols.
bool InTable(int32_t symbol, int32_t symbols) { return symbol >= 0 && symbol < symbols; }

}  // namespace

int32_t FrameLengthForRateIndex(int32_t rateIndex) {
  if (rateIndex < 0 || rateIndex > 3) throw std::out_of_range("frame writer: rate index");
  // Frames hold 20 samples per kHz of the rate, so 24 kHz gives 480.
  return 20 * SilkRateKhzTable[rateIndex];
}

// The 8 kHz rate uses the order-10 codebooks and every other rate the order-16 ones; signal type 0
// is voiced.
const SilkNlsfCodebook* NlsfCodebookFor(int32_t rateKhz, int32_t signalType) {
  if (rateKhz == 8) return signalType == 0 ? &SilkNlsfCodebookVoiced10 : &SilkNlsfCodebookUnvoiced10;
  return signalType == 0 ? &SilkNlsfCodebookVoiced16 : &SilkNlsfCodebookUnvoiced16;
}

void FrameWriterBegin(FrameWriter* w) {
  RangeEncoderInit(&w->enc);
  w->framesWritten = 0;
  w->rateKhz = 0;
  w->lastTypeOffset = 0;
}

int32_t FrameWriterPut(FrameWriter* w, const FrameIndices& f, const int32_t* pulses,
                       const char** what) {
  const bool first = w->framesWritten == 0;
  const char* bad = nullptr;
  // Every symbol is checked against its table before anything is coded.
  if (first && !InTable(f.rateIndex, 4)) bad = "rate index";
  // With a bad rate index, rate 0 only avoids indexing the table; bad is already set, so nothing
  // gets coded.
  const int32_t rateKhz = first ? (bad ? 0 : SilkRateKhzTable[f.rateIndex]) : w->rateKhz;
  const int32_t signalType = f.typeOffset >> 1;
  const int32_t slot = SilkRateSlot(rateKhz);
  if (!bad && !InTable(f.typeOffset, 4)) bad = "type and offset";
  // The first frame codes an absolute gain 0..63, and later frames code step symbols 0..44.
  if (!bad && !InTable(f.gainIndices[0], first ? 64 : 45)) bad = first ? "first gain index" : "gain step";
  for (int k = 1; k < 4 && !bad; ++k) {
    if (!InTable(f.gainIndices[k], 45)) bad = "gain step";
  }
  // The codebook is looked up only while no check has failed, so the coding loop below always has
  // a non-null cb.
  const SilkNlsfCodebook* cb = bad ? nullptr : NlsfCodebookFor(rateKhz, signalType);
  for (int32_t s = 0; cb && s < cb->stageCount && !bad; ++s) {
    if (!InTable(f.nlsfIndices[s], cb->stages[s].vectorCount)) bad = "NLSF stage index";
  }
  if (!bad && !InTable(f.nlsfInterp, 5)) bad = "NLSF interpolation";
  if (!bad && signalType == 0) {
    if (!InTable(f.lagIndex, kPitchLagSymbols[slot])) bad = "lag index";
    if (!bad && !InTable(f.contourIndex, rateKhz == 8 ? 11 : 34)) bad = "contour index";
    if (!bad && !InTable(f.periodicity, 3)) bad = "periodicity";
    for (int k = 0; k < 4 && !bad; ++k) {
      // Periodicity was checked just above, so indexing SilkLtpCodebookRows with it stays in
      // range.
      if (!InTable(f.ltpRows[k], SilkLtpCodebookRows[f.periodicity])) bad = "LTP row";
    }
    if (!bad && !InTable(f.ltpScale, 3)) bad = "LTP scale";
  }
  if (!bad && !InTable(f.seed, 4)) bad = "seed";
  if (!bad && !InTable(f.rateLevel, 9)) bad = "rate level";
  if (!bad && !InTable(f.vad, 2)) bad = "voice activity";
  if (!bad && !InTable(f.frameEnd, 4)) bad = "frame end";
  // This returns before any symbol is coded, so the encoder is untouched by a range error.
  if (bad) {
    if (what) *what = bad;
    return kFrameWriteErrRange;
  }

  RangeEncoder* enc = &w->enc;
  int32_t status = 0;
  // Keeps only the first non-zero encoder status while the remaining symbols are still passed to
  // the encoder.
  auto put = [&](int32_t symbol, const uint16_t* cdf) {
    const int32_t r = RangeEncode(enc, symbol, cdf);
    if (status == 0) status = r;
  };
  if (first) put(f.rateIndex, SilkRateCdf);
  // The type-offset table depends on the previous frame's symbol, which is why lastTypeOffset is
  // updated only after a frame succeeds.
  put(f.typeOffset, first ? SilkTypeOffsetFirstCdf : SilkTypeOffsetCdf[w->lastTypeOffset]);
  if (first) {
    put(f.gainIndices[0], signalType == 0 ? SilkGainCdfVoiced : SilkGainCdfUnvoiced);
  } else {
    put(f.gainIndices[0], SilkGainDeltaCdf);
  }
  for (int k = 1; k < 4; ++k) put(f.gainIndices[k], SilkGainDeltaCdf);
  for (int32_t s = 0; s < cb->stageCount; ++s) put(f.nlsfIndices[s], cb->stageCdf[s]);
  put(f.nlsfInterp, SilkNlsfInterpCdf);
  if (signalType == 0) {
    put(f.lagIndex, SilkPitchLagCdfs[slot]);
    put(f.contourIndex, rateKhz == 8 ? SilkPitchContourCdf8k : SilkPitchContourCdf);
    put(f.periodicity, SilkPeriodicityCdf);
    for (int k = 0; k < 4; ++k) put(f.ltpRows[k], SilkLtpIndexCdfs[f.periodicity]);
    put(f.ltpScale, SilkLtpScaleCdf);
  }
  put(f.seed, SilkSeedCdf);
  // Pulses are coded only if every symbol so far was coded without error.
  if (status == 0) {
    status = EncodePulses(enc, signalType, f.typeOffset & 1, f.rateLevel, pulses, 20 * rateKhz);
  }
  put(f.vad, SilkVadCdf);
  put(f.frameEnd, SilkFrameEndCdf);
  if (status != 0) {
    if (what) *what = "symbol";
    return status;
  }
  // The writer's state advances only on success, so a failed frame is neither counted nor used as
  // the previous frame.
  w->rateKhz = rateKhz;
  w->lastTypeOffset = f.typeOffset;
  w->framesWritten += 1;
  return 0;
}

void WriteFrame(FrameWriter* w, const FrameSymbols& f) {
  // With an invalid rate index the rate is 0: empty pulses then pass the length check and
  // FrameWriterPut names the rate index, while given pulses throw the length error instead.
  const int32_t rateKhz =
      w->framesWritten == 0 ? (InTable(f.rateIndex, 4) ? SilkRateKhzTable[f.rateIndex] : 0)
                            : w->rateKhz;
  std::vector<int32_t> pulses = f.pulses;
  // Empty pulses become all zero, for example 480 zeros at 24 kHz.
  if (pulses.empty()) pulses.assign(static_cast<size_t>(20 * rateKhz), 0);
  if (static_cast<int32_t>(pulses.size()) != 20 * rateKhz) {
    throw std::invalid_argument("frame writer: " + std::to_string(pulses.size()) +
                                " pulses for a frame of " + std::to_string(20 * rateKhz));
  }
  const char* what = "";
  const int32_t r = FrameWriterPut(w, f, pulses.data(), &what);
  // Range errors name the symbol; pulse or encoder errors report their code.
  if (r == kFrameWriteErrRange) throw std::out_of_range(std::string("frame writer: ") + what);
  if (r != 0) {
    throw std::invalid_argument("frame writer: cannot code the frame (error " + std::to_string(r) +
                                ")");
  }
}

std::vector<uint8_t> FrameWriterFinish(FrameWriter* w, const std::vector<uint8_t>& trailing) {
  // The trailing bytes are appended raw after the range-coded bytes, without being coded.
  std::vector<uint8_t> bytes = RangeEncoderBytes(&w->enc);
  bytes.insert(bytes.end(), trailing.begin(), trailing.end());
  return bytes;
}

std::vector<uint8_t> BuildPacket(const std::vector<FrameSymbols>& frames,
                                 const std::vector<uint8_t>& trailing) {
  FrameWriter w;
  // FrameWriterBegin sets every field of the writer. With no frames, the result is the encoder's
  // bytes for no symbols plus the trailing bytes.
  FrameWriterBegin(&w);
  for (const FrameSymbols& f : frames) WriteFrame(&w, f);
  return FrameWriterFinish(&w, trailing);
}

std::vector<uint8_t> BuildVoiceFile(const std::vector<std::vector<uint8_t>>& packets,
                                    uint8_t leadingByte) {
  // Header, plus a two-byte prefix and the bytes of each packet, so the vector is reserved only
  // once.
  size_t total = kVoiceFileHeaderBytes;
  for (const std::vector<uint8_t>& p : packets) total += kVoicePacketPrefixBytes + p.size();
  std::vector<uint8_t> file;
  file.reserve(total);
  uint8_t header[kVoiceFileHeaderBytes];
  PutVoiceFileHeader(leadingByte, header);
  file.insert(file.end(), header, header + kVoiceFileHeaderBytes);
  for (const std::vector<uint8_t>& p : packets) {
    // Keeps the length within a non-negative int16; an empty packet is written as length 0.
    if (p.size() > 32767) throw std::invalid_argument("voice file: packet longer than 32767 bytes");
    uint8_t prefix[kVoicePacketPrefixBytes];
    PutVoicePacketLength(static_cast<uint16_t>(p.size()), prefix);
    file.insert(file.end(), prefix, prefix + kVoicePacketPrefixBytes);
    file.insert(file.end(), p.begin(), p.end());
  }
  return file;
}

void WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // unique_ptr closes the file if anything throws. On success the file is released and closed
  // here, so a failing close is reported.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) throw std::runtime_error("cannot create " + path);
  // Writing is skipped for no bytes, so an empty file is still created.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
    throw std::runtime_error("cannot write " + path);
  }
  if (std::fclose(f.release()) != 0) throw std::runtime_error("cannot write " + path);
}
