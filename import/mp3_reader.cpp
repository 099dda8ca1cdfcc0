// MPEG audio (layers I-III, in practice MP3) through libmpg123's feed
// interface: bytes from the source are fed in blocks and decoded to float.
// Gapless information (a LAME/Xing header) is honoured by the library.
#include <mpg123.h>

#include <memory>
#include <optional>
#include <string>

#include "import/byte_source.h"

namespace tavimo_import::detail {
namespace {

// Input read without a decoded frame before giving up (room for large ID3
// tags with pictures); an endless stream of junk ends here.
constexpr uint64_t kMaxBytesWithoutAudio = 64u << 20;

struct HandleDeleter {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};

std::string Why(mpg123_handle* h) { return std::string("MP3: ") + mpg123_strerror(h); }

}  // namespace

Audio ReadMp3(ByteSource& src, const ReadOptions& options) {
  mpg123_init();  // a no-op in current libmpg123, needed by old ones
  int err = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleDeleter> h(mpg123_new(nullptr, &err));
  if (!h) throw AudioReadError("MP3: cannot start the decoder");
  mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_format_none(h.get());
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i) {
    if (mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK) {
      throw AudioReadError("MP3: the decoder cannot produce float samples");
    }
  }
  if (mpg123_open_feed(h.get()) != MPG123_OK) throw AudioReadError(Why(h.get()));

  Audio audio;
  audio.info.format = AudioFormat::kMp3;
  std::optional<MonoCollector> collect;
  int channels = 0;
  uint64_t fedSinceAudio = 0;
  std::vector<uint8_t> in(16384);
  std::vector<float> out(16384);
  bool endOfInput = false;
  while (!endOfInput) {
    const size_t n = src.Read(in.data(), in.size());
    if (n < in.size()) endOfInput = true;
    if (n > 0 && mpg123_feed(h.get(), in.data(), n) != MPG123_OK) throw AudioReadError(Why(h.get()));
    fedSinceAudio += n;
    for (;;) {
      size_t done = 0;
      const int ret = mpg123_read(h.get(), out.data(), out.size() * sizeof(float), &done);
      if (ret == MPG123_NEW_FORMAT) {
        long rate = 0;
        int ch = 0;
        int enc = 0;
        mpg123_getformat(h.get(), &rate, &ch, &enc);
        if (enc != MPG123_ENC_FLOAT_32 || ch < 1 || ch > 2 || rate <= 0) {
          throw AudioReadError("MP3: unexpected decoder output format");
        }
        if (!collect) {
          audio.sampleRateHz = static_cast<int>(rate);
          audio.info.sampleRateHz = audio.sampleRateHz;
          audio.info.channels = ch;
          collect.emplace(audio.samples, options.maxSeconds, audio.sampleRateHz);
        } else if (rate != audio.sampleRateHz) {
          throw AudioReadError("MP3: the sample rate changes within the stream");
        }
        channels = ch;
        continue;
      }
      if (done > 0) fedSinceAudio = 0;
      if (done > 0 && collect) {
        const size_t frames = done / sizeof(float) / static_cast<size_t>(channels);
        for (size_t i = 0; i < frames; ++i) {
          double sum = 0;
          for (int c = 0; c < channels; ++c) sum += SafeFloat(out[i * channels + c]);
          if (!collect->Add(sum, channels)) break;
        }
        if (collect->Full()) {
          audio.truncated = true;
          return audio;
        }
      }
      if (ret == MPG123_OK) continue;
      if (ret == MPG123_NEED_MORE || ret == MPG123_DONE) break;
      if (ret == MPG123_ERR) throw AudioReadError(Why(h.get()));
      // Other codes are notices (e.g. a skipped damaged frame): go on.
      if (done == 0) break;
    }
    if (fedSinceAudio > kMaxBytesWithoutAudio) {
      throw AudioReadError("MP3: no decodable audio frame in 64 MiB of input");
    }
  }
  if (audio.samples.empty()) throw AudioReadError("MP3: no decodable audio frame");
  return audio;
}

}  // namespace tavimo_import::detail
