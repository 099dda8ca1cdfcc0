// Cost in bits of coding a symbol with one of the decoder's tables. Rate
// decisions take their costs from the tables themselves, so they follow the
// tables when these are trained again.
#pragma once

#include <cmath>
#include <cstdint>

// Cost that stands for "cannot be coded" (a symbol of zero width).
constexpr float kSymbolImpossible = 1e9f;

// Whether the table can code the symbol at all (its width is not zero).
inline bool HasWidth(const uint16_t* cdf, int32_t symbol) { return cdf[symbol + 1] > cdf[symbol]; }

inline float SymbolBits(const uint16_t* cdf, int32_t symbol) {
  const int32_t width = static_cast<int32_t>(cdf[symbol + 1]) - static_cast<int32_t>(cdf[symbol]);
  if (width <= 0) return kSymbolImpossible;
  return 16.0f - std::log2(static_cast<float>(width));
}
