/*
 * Draws each symbol of one frame uniformly from its allowed range, using plain modulo picks on the
 * caller's generator, so a given seed always yields the same frame. The ranges come from the rate
 * index, the voicing implied by the type offset, and the decoder's NLSF, pitch and LTP tables.
 */
#include "tools/streamwriter/random_frames.h"

#include "encoder/frame_writer.h"
#include "silk/side_info_tables.h"

FrameSymbols RandomFrameSymbols(std::mt19937& rng, int32_t rateIndex, bool firstInPacket) {
  auto pick = [&rng](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
  const int32_t frameLength = FrameLengthForRateIndex(rateIndex);
  const bool narrow = rateIndex == 0;
  FrameSymbols f;
  f.rateIndex = rateIndex;
  f.typeOffset = pick(4);
  // A packet's first frame takes an absolute gain index 0..63; a later frame takes a delta index
  // 0..44.
  f.gainIndices[0] = firstInPacket ? pick(64) : pick(45);
  for (int k = 1; k < 4; ++k) f.gainIndices[k] = pick(12);
  const bool voiced = f.typeOffset < 2;
  const SilkNlsfCodebook* cb = NlsfCodebookFor(narrow ? 8 : 16, voiced ? 0 : 1);
  for (int32_t s = 0; s < cb->stageCount; ++s) f.nlsfIndices[s] = pick(cb->stages[s].vectorCount);
  f.nlsfInterp = pick(5);
  f.lagIndex = pick(kPitchLagSymbols[rateIndex]);
  f.contourIndex = pick(narrow ? 11 : 34);
  f.periodicity = pick(3);
  for (int k = 0; k < 4; ++k) f.ltpRows[k] = pick(SilkLtpCodebookRows[f.periodicity]);
  f.ltpScale = pick(3);
  f.seed = pick(4);
  f.rateLevel = pick(9);
  f.pulses.assign(frameLength, 0);
  for (int32_t& v : f.pulses) {
    const int32_t r = pick(100);
    // About 80% of samples are zero, 17% fall in -3..3 and 3% fall in -40..40.
    v = r < 80 ? 0 : (r < 97 ? pick(7) - 3 : pick(81) - 40);
  }
  f.vad = pick(2);
  f.frameEnd = pick(4);
  return f;
}
