// Golden output of the loader: voice files decode to exactly the samples
// recorded below. The rows repeat streams of the decoder's golden corpus
// (tests/silk/test_golden_output.cpp), read from files this time, so they
// carry the same hashes; they depend on the trained tables and the synthetic
// stream builder in the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "loader/pcm_store.h"
#include "tests/loader/voice_files.h"
#include "encoder/frame_writer.h"
#include "tools/streamwriter/synthetic_streams.h"

namespace {

// FNV-1a, 64 bits, over the store's little-endian sample bytes.
uint64_t Fnv1a64(const uint8_t* bytes, int32_t n) {
  uint64_t h = 14695981039346656037ull;
  for (int32_t i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h;
}

struct LoadCase {
  const char* name;
  SyntheticStreamOptions options;
  int32_t samples;
  uint64_t hash;
};

const LoadCase kFiles[] = {
    {"voiced8k", {0, 85, 60, 1, 5, 0, 0, 0, 11}, 28800, 0xfc8b48c9529203a8ull},
    {"unvoiced24k", {3, 15, 60, 1, 5, 0, 0, 0, 18}, 28800, 0xb56707ca81dac6deull},
    {"threeFramePackets12k", {1, 60, 30, 3, 8, 0, 0, 0, 21}, 43200, 0xf4450f6d97f168f3ull},
    {"redundancy16k", {2, 60, 80, 1, 20, 70, 0, 0, 31}, 38400, 0xa6e9c592127de8fdull},
    {"redundancy24kMultiFrame", {3, 60, 50, 2, 20, 70, 0, 0, 32}, 48000, 0x8b8434827cd83302ull},
    {"corrupt", {2, 60, 100, 1, 5, 30, 10, 15, 51}, 49440, 0xc2b7cd31b3d70c00ull},
};

struct Loaded {
  bool ok;
  int32_t samples;
  uint64_t hash;
};

Loaded LoadFile(const std::string& path) {
  PcmStore store;
  testing::internal::CaptureStderr();  // the progress line
  const bool ok = store.LoadVoiceFile(path);
  testing::internal::GetCapturedStderr();
  return {ok, store.byteCount / 2, Fnv1a64(store.buffer, store.byteCount)};
}

TEST(GoldenLoad, SyntheticFilesDecodeUnchanged) {
  tavimo_test::TempDir dir;
  for (const LoadCase& c : kFiles) {
    const std::string path = dir.file(std::string(c.name) + ".slk");
    tavimo_test::WriteBytes(path, BuildVoiceFile(BuildSyntheticStream(c.options)));
    const Loaded r = LoadFile(path);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.samples, c.samples) << c.name;
    EXPECT_EQ(r.hash, c.hash) << c.name << std::hex << ": got 0x" << r.hash;
  }
}

// The bundled sample, speech coded by Tavimo's encoder: the loader must keep
// decoding it exactly as it did when it was made.
TEST(GoldenLoad, BundledSampleDecodesUnchanged) {
  const Loaded r = LoadFile(std::string(TAVIMO_SOURCE_DIR) + "/samples/sample.slk");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.samples, 167520);
  EXPECT_EQ(r.hash, 0x5608f9ee52906342ull) << std::hex << "got 0x" << r.hash;
}

}  // namespace
