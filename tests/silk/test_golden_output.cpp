// Golden output: a fixed corpus of streams decodes to exactly the samples it
// decoded to when the hashes below were recorded. Any change to the decoder
// that is meant to keep its output (speed work, clean-ups) must leave every
// hash as it is.
//
// The hashes depend on the trained tables compiled in from
// silk/data/trained_tables.txt and on the synthetic stream builder in
// tools/streamwriter. Re-record them only when one of those changes on
// purpose, and record them with a decoder whose output is trusted (the last
// commit before the change, built with the new tables): run
//   TAVIMO_PRINT_GOLDEN=1 silk_tests --gtest_filter='GoldenOutput*'
// and paste the printed counts and hashes into the rows. The loader's golden
// test (tests/loader) pins some of the same streams read from files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/streamwriter/synthetic_streams.h"

namespace {

// FNV-1a, 64 bits, over the samples as little-endian bytes.
uint64_t Fnv1a64(const std::vector<int16_t>& pcm) {
  uint64_t h = 14695981039346656037ull;
  for (int16_t s : pcm) {
    const auto u = static_cast<uint16_t>(s);
    for (int b = 0; b < 2; ++b) {
      h ^= static_cast<uint8_t>(u >> (8 * b));
      h *= 1099511628211ull;
    }
  }
  return h;
}

struct GoldenCase {
  const char* name;
  SyntheticStreamOptions options;
  int32_t apiRateHz;
  size_t samples;
  uint64_t hash;
};

// rateIndex, voiced %, packets, frames per packet, lost %, redundancy %,
// rate change %, corrupt %, seed.
const GoldenCase kCorpus[] = {
    {"voiced8k", {0, 85, 60, 1, 5, 0, 0, 0, 11}, 24000, 28800, 0xfc8b48c9529203a8ull},
    {"unvoiced8k", {0, 15, 60, 1, 5, 0, 0, 0, 12}, 24000, 28800, 0x69aba154a4057014ull},
    {"voiced12k", {1, 85, 60, 1, 5, 0, 0, 0, 13}, 24000, 28800, 0xcae9c216c63b93d7ull},
    {"unvoiced12k", {1, 15, 60, 1, 5, 0, 0, 0, 14}, 24000, 28800, 0xf3be0d55181a26bdull},
    {"voiced16k", {2, 85, 60, 1, 5, 0, 0, 0, 15}, 24000, 28800, 0xe30dfed5cf854f03ull},
    {"unvoiced16k", {2, 15, 60, 1, 5, 0, 0, 0, 16}, 24000, 28800, 0x00356cad0300a34aull},
    {"voiced24k", {3, 85, 60, 1, 5, 0, 0, 0, 17}, 24000, 28800, 0x07c54d31c4e6f34dull},
    {"unvoiced24k", {3, 15, 60, 1, 5, 0, 0, 0, 18}, 24000, 28800, 0xb56707ca81dac6deull},
    {"threeFramePackets12k", {1, 60, 30, 3, 8, 0, 0, 0, 21}, 24000, 43200, 0xf4450f6d97f168f3ull},
    {"fiveFramePackets24k", {3, 60, 20, 5, 8, 0, 0, 0, 22}, 24000, 48000, 0x82e1f5d48caa56c3ull},
    {"twoFramePackets8k", {0, 60, 40, 2, 8, 0, 0, 0, 23}, 24000, 38400, 0x41475ef632be2018ull},
    {"redundancy16k", {2, 60, 80, 1, 20, 70, 0, 0, 31}, 24000, 38400, 0xa6e9c592127de8fdull},
    {"redundancy24kMultiFrame", {3, 60, 50, 2, 20, 70, 0, 0, 32}, 24000, 48000, 0x8b8434827cd83302ull},
    {"rateChanges", {3, 60, 100, 1, 5, 0, 25, 0, 41}, 24000, 48000, 0xf539954bae6025afull},
    {"corrupt", {2, 60, 100, 1, 5, 30, 10, 15, 51}, 24000, 49440, 0xc2b7cd31b3d70c00ull},
    {"longLoss24k", {3, 70, 60, 1, 45, 0, 0, 0, 61}, 24000, 28800, 0x94130cde3371312eull},
    // Other output rates: the decimating, fractional and 2x resamplers.
    {"mixedTo8k", {3, 60, 60, 1, 5, 30, 20, 5, 71}, 8000, 9600, 0xcf61a52ac0c7d910ull},
    {"mixedTo12k", {3, 60, 60, 1, 5, 30, 20, 5, 72}, 12000, 14400, 0x02ef2dcbc75213b0ull},
    {"mixedTo16k", {3, 60, 60, 1, 5, 30, 20, 5, 73}, 16000, 19200, 0x6ed6b174c6d8e2c2ull},
    {"mixedTo44k", {3, 60, 60, 1, 5, 30, 20, 5, 74}, 44100, 52920, 0x2d70073028a0eccbull},
    {"mixedTo48k", {3, 60, 60, 1, 5, 30, 20, 5, 75}, 48000, 58560, 0x63d1129123959589ull},
};

bool PrintRows() { return std::getenv("TAVIMO_PRINT_GOLDEN") != nullptr; }

void Check(const char* name, const std::vector<int16_t>& pcm, size_t samples, uint64_t hash) {
  const uint64_t h = Fnv1a64(pcm);
  if (PrintRows()) {
    std::printf("%s: %zu samples, hash 0x%016llxull\n", name, pcm.size(),
                static_cast<unsigned long long>(h));
  }
  EXPECT_EQ(pcm.size(), samples) << name;
  EXPECT_EQ(h, hash) << name << std::hex << ": got 0x" << h;
}

TEST(GoldenOutput, SyntheticCorpusDecodesUnchanged) {
  for (const GoldenCase& c : kCorpus) {
    const PacketList packets = BuildSyntheticStream(c.options);
    Check(c.name, DecodeSyntheticStream(packets, c.apiRateHz), c.samples, c.hash);
  }
}

// Voice files made by Tavimo's encoder (the bundled speech samples, see
// samples/make_samples.sh), split into their packets and decoded at 24 kHz.
// Files users have made must decode the same forever: a change here means
// the decoder or its tables no longer decode what the encoder wrote.
TEST(GoldenOutput, FilesOurEncoderWroteDecodeUnchanged) {
  struct Sample {
    const char* file;
    size_t samples;
    uint64_t hash;
  };
  const Sample kSamples[] = {
      {"samples/sample.slk", 167520, 0x5608f9ee52906342ull},
      {"samples/sample_en.slk", 169440, 0xaf867ce77f50a2b4ull},
  };
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.file);
    std::ifstream f(std::string(TAVIMO_SOURCE_DIR) + "/" + s.file, std::ios::binary);
    ASSERT_TRUE(f.good());
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                     std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 10u);
    const PacketList packets = SplitVoiceFile(bytes);
    Check(s.file, DecodeSyntheticStream(packets, 24000), s.samples, s.hash);
  }
}

}  // namespace
