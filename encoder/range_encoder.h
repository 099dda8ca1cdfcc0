// Range encoder: the exact inverse of the decoder in silk/range_decoder.h.
//
// The encoder follows the decoder's arithmetic step by step. It keeps the
// bottom of the current interval as a growing big-endian number with one
// byte per byte the decoder has shifted in (four at the start), adds the
// symbol's offset range * cdf[s] into its low end (carries run towards the
// front), and appends zero bytes exactly where the decoder renormalises.
//
// RangeEncoderFinish picks, inside the final interval, the value with the
// fewest leading bits such that every continuation of those bits stays in
// the interval, and fills the rest of the last byte with ones. So:
//  - decoding the bytes with the same tables (any valid start indices) gives
//    back the symbols with status 0, whatever follows the bytes in the
//    decoder's array (stale bytes, or raw data appended to the packet);
//  - after the last symbol, (SilkRangeBitsUsed + 7) >> 3 equals the number of
//    bytes, and SilkRangeCheckTail passes on them.
// The output is never empty. It is shorter than four bytes when little was
// coded (nothing at all gives one byte, 0x3F); the decoder then takes the
// rest of its initial code from whatever its array holds, which by the
// property above does not change any symbol.
//
// The record is fixed-size (no allocation); copying it saves the coder's
// whole state, which the speech encoder uses to try alternatives.
#pragma once

#include <cstdint>
#include <vector>

enum : int32_t {
  // Bytes of interval bottom the record can hold: more than any packet the
  // decoder accepts (1024 bytes).
  kRangeEncoderCapacity = 1280,
  kRangeEncErrZeroWidth = -1,  // symbol negative or of zero width (encoder unchanged)
  kRangeEncErrFull = -2,       // more bytes than kRangeEncoderCapacity (sticky)
  kRangeEncErrCarry = -3,      // the interval left the code space (sticky; cannot happen
                               // for valid tables)
  kRangeEncErrNarrow = -4,     // no aligned value inside the final interval (Finish only)
};

struct RangeEncoder {
  uint8_t low[kRangeEncoderCapacity];  // bottom of the interval, big-endian, `size` bytes
  int32_t size;                        // 4 + shifts
  uint32_t range;                      // the decoder's range after the last symbol
  uint64_t width;                      // width of the interval in units of the last byte of `low`
  int32_t shifts;                      // bytes the decoder has shifted in after the first four
  int32_t error;                       // 0, or the first sticky error
};

void RangeEncoderInit(RangeEncoder* enc);

// Codes `symbol` with `cdf` (a table as the decoder takes it). Returns 0, or
// kRangeEncErrZeroWidth for a symbol without width (cdf[symbol + 1] <=
// cdf[symbol]; the encoder is unchanged), or the sticky error once the
// encoder has failed.
int32_t RangeEncode(RangeEncoder* enc, int32_t symbol, const uint16_t* cdf);

// Writes the coded bytes to out (capacity bytes) and returns their number,
// or a negative code (the sticky error, kRangeEncErrNarrow, or
// kRangeEncErrFull when out is too small). The encoder is left as it was, so
// coding may go on and a later call gives the bytes of the longer sequence.
int32_t RangeEncoderFinish(const RangeEncoder* enc, uint8_t* out, int32_t capacity);

// The same into a vector; throws std::runtime_error on an encoder error.
std::vector<uint8_t> RangeEncoderBytes(const RangeEncoder* enc);

// The bits the decoder reports as used at this point (SilkRangeBitsUsed).
int32_t RangeEncoderBitsUsed(const RangeEncoder* enc);

// Bytes the packet has at this point: (bits used + 7) >> 3.
inline int32_t RangeEncoderBytesUsed(const RangeEncoder* enc) {
  return (RangeEncoderBitsUsed(enc) + 7) >> 3;
}
