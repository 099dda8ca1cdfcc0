#include "encoder/range_encoder.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "silk/primitives.h"

namespace {

// Adds v to the big-endian number digits[0..n) at its last byte, carrying
// towards the front. Returns false when the carry runs out of the front.
bool AddAtEnd(uint8_t* digits, int32_t n, uint64_t v) {
  for (int32_t i = n; v != 0; --i) {
    if (i == 0) return false;
    const uint64_t sum = static_cast<uint64_t>(digits[i - 1]) + (v & 0xFF);
    digits[i - 1] = static_cast<uint8_t>(sum & 0xFF);
    v = (v >> 8) + (sum >> 8);
  }
  return true;
}

}  // namespace

void RangeEncoderInit(RangeEncoder* enc) {
  std::memset(enc->low, 0, 4);
  enc->size = 4;
  enc->range = 65535;
  enc->width = uint64_t{1} << 32;
  enc->shifts = 0;
  enc->error = 0;
}

int32_t RangeEncode(RangeEncoder* enc, int32_t symbol, const uint16_t* cdf) {
  if (enc->error != 0) return enc->error;
  if (symbol < 0) return kRangeEncErrZeroWidth;
  const uint32_t lo = cdf[symbol];
  const uint32_t hi = cdf[symbol + 1];
  if (hi <= lo) return kRangeEncErrZeroWidth;

  const uint32_t w = enc->range * (hi - lo);
  const int32_t grow = w >= (1u << 24) ? 0 : (w >= (1u << 16) ? 1 : 2);
  if (enc->size + grow > kRangeEncoderCapacity) {
    enc->error = kRangeEncErrFull;
    return enc->error;
  }
  if (!AddAtEnd(enc->low, enc->size, static_cast<uint64_t>(enc->range * lo))) {
    enc->error = kRangeEncErrCarry;
    return enc->error;
  }
  // Renormalise exactly as the decoder does, appending a zero byte to the
  // interval's bottom for every byte the decoder shifts in.
  if (grow == 0) {
    enc->range = w >> 16;
    enc->width = w;
  } else if (grow == 1) {
    enc->range = w >> 8;
    enc->width = static_cast<uint64_t>(w) << 8;
    enc->low[enc->size++] = 0;
  } else {
    enc->range = w;
    enc->width = static_cast<uint64_t>(w) << 16;
    enc->low[enc->size++] = 0;
    enc->low[enc->size++] = 0;
  }
  enc->shifts += grow;
  return 0;
}

int32_t RangeEncoderBitsUsed(const RangeEncoder* enc) {
  return enc->shifts * 8 + clz32(enc->range - 1) - 14;
}

int32_t RangeEncoderFinish(const RangeEncoder* enc, uint8_t* out, int32_t capacity) {
  if (enc->error != 0) return enc->error;
  const int32_t bits = RangeEncoderBitsUsed(enc);
  const int32_t bytes = (bits + 7) >> 3;
  if (bytes > capacity) return kRangeEncErrFull;
  // The bits of `low` below the used ones: 14 to 30 of them. The interval is
  // at least twice this block size wide, so it holds a whole aligned block.
  const int32_t n = enc->size;
  const int32_t freeBits = n * 8 - bits;
  const uint64_t block = uint64_t{1} << freeBits;
  const uint64_t tail = (static_cast<uint64_t>(enc->low[n - 4]) << 24) |
                        (static_cast<uint64_t>(enc->low[n - 3]) << 16) |
                        (static_cast<uint64_t>(enc->low[n - 2]) << 8) | enc->low[n - 1];
  const uint64_t toAligned = (block - tail % block) % block;
  if (toAligned + block > enc->width) return kRangeEncErrNarrow;

  // The first aligned block in the interval, with all its free bits set: the
  // used bits identify the block, and the spare bits of the last byte are ones.
  uint8_t value[kRangeEncoderCapacity];
  std::memcpy(value, enc->low, static_cast<size_t>(n));
  if (!AddAtEnd(value, n, toAligned + block - 1)) return kRangeEncErrCarry;
  std::memcpy(out, value, static_cast<size_t>(bytes));
  return bytes;
}

std::vector<uint8_t> RangeEncoderBytes(const RangeEncoder* enc) {
  std::vector<uint8_t> bytes(kRangeEncoderCapacity);
  const int32_t n = RangeEncoderFinish(enc, bytes.data(), kRangeEncoderCapacity);
  if (n < 0) throw std::runtime_error("range encoder: error " + std::to_string(n));
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}
