#include "encoder/nlsf_quant.h"

#include <cstring>

#include "encoder/symbol_cost.h"

namespace {

struct Candidate {
  int32_t sum[16];  // running sum of the chosen stage vectors
  int32_t indices[kSilkNlsfMaxStages];
  float bits;
  float score;
};

// Keeps the `keep` best of n candidates (by score) at the front, in order.
void KeepBest(Candidate* c, int32_t n, int32_t keep) {
  for (int32_t i = 0; i < keep && i < n; ++i) {
    int32_t best = i;
    for (int32_t j = i + 1; j < n; ++j) {
      if (c[j].score < c[best].score) best = j;
    }
    if (best != i) {
      const Candidate t = c[i];
      c[i] = c[best];
      c[best] = t;
    }
  }
}

}  // namespace

float SilkNlsfDistance(const int32_t* aQ15, const float* bQ15, const float* weights, int32_t order) {
  float d = 0.0f;
  for (int32_t i = 0; i < order; ++i) {
    const float e = (static_cast<float>(aQ15[i]) - bQ15[i]) * (1.0f / 32768.0f);
    d += weights[i] * e * e;
  }
  return d;
}

void SilkNlsfQuantize(const SilkNlsfCodebook* cb, int32_t order, const float* target,
                      const float* weights, int32_t survivors, float lambda,
                      NlsfQuantResult* result) {
  if (survivors < 1) survivors = 1;
  if (survivors > kNlsfMaxSurvivors) survivors = kNlsfMaxSurvivors;
  // Room for every survivor times the largest later stage (16 vectors), and
  // for the whole first stage (at most 128 vectors).
  Candidate pool[kNlsfMaxSurvivors * 16 > 128 ? kNlsfMaxSurvivors * 16 : 128];
  Candidate alive[kNlsfMaxSurvivors];
  int32_t aliveCount = 0;

  for (int32_t s = 0; s < cb->stageCount; ++s) {
    const SilkNlsfStage& stage = cb->stages[s];
    const uint16_t* cdf = cb->stageCdf[s];
    int32_t n = 0;
    const int32_t parents = s == 0 ? 1 : aliveCount;
    for (int32_t p = 0; p < parents; ++p) {
      for (int32_t v = 0; v < stage.vectorCount; ++v) {
        const float bits = SymbolBits(cdf, v);
        if (bits >= kSymbolImpossible) continue;
        Candidate& c = pool[n];
        if (s == 0) {
          std::memset(c.indices, 0, sizeof(c.indices));
          c.bits = 0.0f;
          for (int32_t i = 0; i < order; ++i) c.sum[i] = 0;
        } else {
          std::memcpy(c.indices, alive[p].indices, sizeof(c.indices));
          std::memcpy(c.sum, alive[p].sum, sizeof(int32_t) * static_cast<size_t>(order));
          c.bits = alive[p].bits;
        }
        const int16_t* vec = stage.vectorsQ15 + v * order;
        for (int32_t i = 0; i < order; ++i) c.sum[i] += vec[i];
        c.indices[s] = v;
        c.bits += bits;
        // The vector the decoder would rebuild if the search stopped here.
        int32_t rebuilt[16];
        std::memcpy(rebuilt, c.sum, sizeof(int32_t) * static_cast<size_t>(order));
        SilkNlsfStabilize(rebuilt, cb->minSpacingQ15, order);
        c.score = SilkNlsfDistance(rebuilt, target, weights, order) + lambda * c.bits;
        ++n;
      }
    }
    KeepBest(pool, n, survivors);
    aliveCount = n < survivors ? n : survivors;
    for (int32_t i = 0; i < aliveCount; ++i) alive[i] = pool[i];
  }

  // The best survivor, decoded exactly as the decoder does.
  const Candidate& best = alive[0];
  std::memcpy(result->indices, best.indices, sizeof(result->indices));
  SilkNlsfDecode(cb, best.indices, order, result->nlsfQ15);
  result->distance = SilkNlsfDistance(result->nlsfQ15, target, weights, order);
  result->bits = best.bits;
}
