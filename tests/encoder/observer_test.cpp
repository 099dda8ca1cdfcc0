// The observer sees every coded frame with its unquantised analysis and the
// symbols chosen, consistently with the coded packets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "encoder/silk_encoder.h"
#include "tests/encoder/encoder_support.h"

namespace {

using namespace encoder_test;

struct Seen {
  std::vector<int32_t> bits;  // primary frames, in order
  int32_t redundant = 0;
  int32_t voiced = 0;
  int32_t failures = 0;
};

void Record(void* context, const SilkEncoderFrameInfo* f) {
  Seen* seen = static_cast<Seen*>(context);
  // The settings leave rate and order at their defaults, which this check expects to be 16 kHz and
  // order 16.
  bool ok = f->lpcOrder == 16 && f->rateKhz == 16 && f->bits > 0;
  for (int32_t i = 0; i < f->lpcOrder; ++i) {
    // The NLSFs must rise strictly, staying inside (0, 32768).
    ok = ok && f->nlsfQ15[i] > (i == 0 ? 0.0f : f->nlsfQ15[i - 1]) && f->nlsfQ15[i] < 32768.0f;
    ok = ok && f->nlsfWeights[i] > 0.0f;
    ok = ok && f->nlsfQuantQ15[i] > 0 && f->nlsfQuantQ15[i] < 32768;
  }
  ok = ok && f->indices->typeOffset == 2 * f->signalType + f->offsetType;
  if (f->signalType == 0) {
    for (int32_t k = 0; k < 4; ++k) {
      ok = ok && f->pitchLags[k] == f->params->pitchLags[k] && f->pitchLags[k] > 0;
      ok = ok && f->ltpEnergy[k] >= 0.0f;
      for (int i = 0; i < 5; ++i) {
        ok = ok && std::isfinite(f->ltpOptimal[k][i]) && f->ltpR[k][i][i] >= 0.0f;
        // The LTP correlation matrix must be symmetric, with a non-negative diagonal.
        for (int j = 0; j < 5; ++j) ok = ok && f->ltpR[k][i][j] == f->ltpR[k][j][i];
      }
    }
    seen->voiced += f->redundant ? 0 : 1;
  }
  for (int32_t k = 0; k < 4; ++k) ok = ok && f->targetGains[k] >= 0.0f && f->params->gains[k] > 0;
  // Failures are counted rather than asserted inside the callback, and the test checks the total
  // after encoding.
  if (!ok) seen->failures += 1;
  if (f->redundant) {
    seen->redundant += 1;
  } else {
    seen->bits.push_back(f->bits);
  }
}

TEST(EncoderObserver, SeesEveryFrameWithItsAnalysisAndBits) {
  const std::vector<int16_t> pcm = Speak(kSentences, 16000);
  if (pcm.empty()) GTEST_SKIP() << "espeak-ng is not available";
  for (int32_t redundancy : {0, 1}) {
    Seen seen;
    SilkEncoderSettings s;
    s.framesPerPacket = 2;
    s.redundancy = redundancy;
    s.observer = &Record;
    s.observerContext = &seen;
    const Encoded e = EncodeAll(s, pcm);
    ASSERT_EQ(e.status, 0);
    // At 16 kHz a frame is 320 samples, so every primary frame must have been reported exactly
    // once.
    const size_t frames = e.reconstruction.size() / 320;
    EXPECT_EQ(seen.bits.size(), frames);
    EXPECT_EQ(seen.failures, 0);
    EXPECT_GT(seen.voiced, static_cast<int32_t>(frames / 5));
    if (redundancy == 0) {
      EXPECT_EQ(seen.redundant, 0);
      // A packet is its frames' bits (after the coder's initial 2) in whole bytes.
      for (size_t p = 0; p < e.packets.size(); ++p) {
        // For example, frames of 300 and 250 bits give 552 bits, which is 69 bytes. A last packet
        // with only one frame adds 0 for the missing second frame.
        const int32_t bits = 2 + seen.bits[2 * p] + (2 * p + 1 < frames ? seen.bits[2 * p + 1] : 0);
        EXPECT_EQ(e.packets[p].size(), static_cast<size_t>((bits + 7) >> 3)) << "packet " << p;
      }
    } else {
      // With redundancy, copies of more than half the frames must also be reported.
      EXPECT_GT(seen.redundant, static_cast<int32_t>(frames / 2));
    }
  }
}

}  // namespace
