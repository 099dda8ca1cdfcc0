// Native FLAC through libFLAC's stream decoder, fed from the byte source.
// The decoder checks frame CRCs and, for a stream read to its end, the MD5
// signature of the audio; a stream shorter than its STREAMINFO says is a
// truncated file.
#include <FLAC/stream_decoder.h>

#include <memory>
#include <optional>
#include <string>

#include "import/byte_source.h"

namespace tavimo_import::detail {
namespace {

constexpr uint64_t kMaxBytesWithoutFrame = 64u << 20;

struct FlacContext {
  ByteSource* src = nullptr;
  const ReadOptions* options = nullptr;
  Audio audio;
  std::optional<MonoCollector> collect;
  uint64_t totalSamples = 0;  // from STREAMINFO; 0 when unknown
  uint64_t framesDecoded = 0;
  uint64_t bytesSinceFrame = 0;  // input read since the last decoded frame
  std::string error;  // the first decoding error, if any
  bool lostSync = false;  // the only error was a loss of synchronisation
};

FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                   void* data) {
  auto* ctx = static_cast<FlacContext*>(data);
  if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  // Metadata and frames are far smaller than this; an endless stream with
  // no decodable frame in it ends here instead of being read forever.
  if (ctx->bytesSinceFrame > kMaxBytesWithoutFrame) {
    ctx->error = "FLAC: no decodable frame in 64 MiB of input";
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  try {
    *bytes = ctx->src->Read(buffer, *bytes);
  } catch (const AudioReadError& e) {
    ctx->error = e.what();
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
  ctx->bytesSinceFrame += *bytes;
  return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                     : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                     const FLAC__int32* const buffer[], void* data) {
  auto* ctx = static_cast<FlacContext*>(data);
  const auto& h = frame->header;
  const int rate = static_cast<int>(h.sample_rate);
  const int channels = static_cast<int>(h.channels);
  const int bits = static_cast<int>(h.bits_per_sample);
  if (!ctx->collect) {
    if (rate <= 0 || rate > kMaxSampleRateHz) {
      ctx->error = "FLAC: unsupported sample rate " + std::to_string(rate) + " Hz";
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    ctx->audio.sampleRateHz = rate;
    ctx->audio.info = {AudioFormat::kFlac, channels, bits, false, rate};
    ctx->collect.emplace(ctx->audio.samples, ctx->options->maxSeconds, rate);
  } else if (rate != ctx->audio.sampleRateHz || channels != ctx->audio.info.channels ||
             bits != ctx->audio.info.bitsPerSample) {
    ctx->error = "FLAC: the stream changes its format between frames";
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  if (bits < 1 || bits > 32) {
    ctx->error = "FLAC: unsupported sample size of " + std::to_string(bits) + " bits";
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const double scale = 1.0 / static_cast<double>(uint64_t{1} << (bits - 1));
  for (unsigned i = 0; i < h.blocksize; ++i) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += buffer[c][i] * scale;
    if (!ctx->collect->Add(sum, channels)) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  ctx->framesDecoded += h.blocksize;
  ctx->bytesSinceFrame = 0;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
  auto* ctx = static_cast<FlacContext*>(data);
  if (m->type == FLAC__METADATA_TYPE_STREAMINFO) ctx->totalSamples = m->data.stream_info.total_samples;
}

void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
  auto* ctx = static_cast<FlacContext*>(data);
  if (!ctx->error.empty()) return;
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
      ctx->error = "FLAC: corrupt frame (checksum mismatch)";
      break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
      ctx->error = "FLAC: unsupported stream";
      break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
      ctx->error = "FLAC: corrupt frame header";
      break;
    default:
      ctx->error = "FLAC: corrupt stream (lost synchronisation)";
      ctx->lostSync = true;
      break;
  }
}

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
};

}  // namespace

Audio ReadFlac(ByteSource& src, const ReadOptions& options) {
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (!decoder) throw AudioReadError("FLAC: out of memory");
  FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
  FlacContext ctx;
  ctx.src = &src;
  ctx.options = &options;
  if (FLAC__stream_decoder_init_stream(decoder.get(), Read, nullptr, nullptr, nullptr, nullptr, Write,
                                       Metadata, Error, &ctx) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    throw AudioReadError("FLAC: cannot start the decoder");
  }
  // Stops at the end of the stream, on an error, or when the limit aborts
  // the write callback.
  FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  const bool limitReached = ctx.collect && ctx.collect->Full();
  if (limitReached) {
    ctx.audio.truncated = true;
    return std::move(ctx.audio);
  }
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder.get());
  // A cut file ends in a partial frame, which loses synchronisation: the
  // shortfall says more than that.
  if (state == FLAC__STREAM_DECODER_END_OF_STREAM && (ctx.error.empty() || ctx.lostSync) &&
      ctx.totalSamples != 0 &&
      ctx.framesDecoded < ctx.totalSamples) {
    throw AudioReadError("FLAC: truncated: " + std::to_string(ctx.framesDecoded) + " of " +
                         std::to_string(ctx.totalSamples) + " samples present");
  }
  if (!ctx.error.empty()) throw AudioReadError(ctx.error);
  if (state != FLAC__STREAM_DECODER_END_OF_STREAM) {
    throw AudioReadError(std::string("FLAC: decoding failed (") + FLAC__StreamDecoderStateString[state] + ")");
  }
  if (!FLAC__stream_decoder_finish(decoder.get())) {
    throw AudioReadError("FLAC: the audio does not match its MD5 signature");
  }
  return std::move(ctx.audio);
}

}  // namespace tavimo_import::detail
