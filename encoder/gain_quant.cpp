#include "encoder/gain_quant.h"

#include <cmath>

#include "encoder/symbol_cost.h"
#include "silk/side_info.h"
#include "silk/side_info_tables.h"

float SilkGainToIndex(float gain) {
  // The decoder's gain is 2^((27.0794 i + 2176) / 128) in Q16, that is
  // 2^(1 + 0.21156 i) as a linear factor.
  const float g = gain > 1e-6f ? gain : 1e-6f;
  return (std::log2(g) - 1.0f) / (27.0f + 5201.0f / 65536.0f) * 128.0f;
}

void SilkQuantizeGains(const float* target, int32_t* lastIndex, int32_t first,
                       const uint16_t* firstCdf, int32_t symbols[4], int32_t gainsQ16[4]) {
  int32_t last = *lastIndex;
  for (int32_t k = 0; k < 4; ++k) {
    int32_t want = static_cast<int32_t>(std::lround(target[k]));
    if (want < 0) want = 0;
    if (want > 63) want = 63;
    if (k == 0 && first) {
      // Absolute index: the nearest one the table can code.
      for (int32_t d = 0; d < 64; ++d) {
        if (want - d >= 0 && HasWidth(firstCdf, want - d)) {
          want -= d;
          break;
        }
        if (want + d <= 63 && HasWidth(firstCdf, want + d)) {
          want += d;
          break;
        }
      }
      symbols[0] = want;
      last = want;
    } else {
      int32_t step = want - last;
      if (step < -4) step = -4;
      if (step > 40) step = 40;
      // Avoid steps the table cannot code: move towards no change.
      while (!HasWidth(SilkGainDeltaCdf, step + 4) && step != 0) {
        step += step > 0 ? -1 : 1;
      }
      symbols[k] = step + 4;
      last += step;
    }
  }
  int32_t idx = *lastIndex;
  SilkDequantGains(gainsQ16, symbols, &idx, first ? 0 : 1);
  *lastIndex = idx;
}
