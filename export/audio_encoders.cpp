/*
 * Turns the store's 24 kHz, 16-bit little-endian mono bytes into a WAV, FLAC or MP3 file written
 * to a ByteSink. EncodeAudio checks the options first. WAV at the store's rate is just a header
 * followed by the untouched bytes; every other case unpacks the samples, resamples them when the
 * rate differs, and hands them to one writer. WAV streams out in chunks, while FLAC and MP3 are
 * built whole in memory because their headers can only be completed after the last sample. Every
 * failure goes through Fail, and an empty reason means the sink refused a write.
 */
#include "export/audio_encoders.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <lame/lame.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "export/file_names.h"
#include "export/resample.h"

namespace {

// 12 bytes of RIFF header, 8 + 18 of format chunk and 8 of data chunk header: 12 + 26 + 8 = 46.
constexpr size_t kWavHeaderBytes = 46;
// One chunk length serves all three writers, bounding their stack and scratch buffers.
constexpr size_t kChunkSamples = 8192;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutId(uint8_t* p, const char* id) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(id[i]);
}

// Pairs of bytes are read low byte first, so 0x34 0x12 gives 0x1234; an odd trailing byte is
// dropped by the halving.
std::vector<int16_t> Samples(const uint8_t* pcm, size_t bytes) {
  std::vector<int16_t> s(bytes / 2);
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
  }
  return s;
}

// Stores the reason and returns false, so callers can write `return Fail(...)`.
bool Fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

bool WriteWavHeader(uint32_t dataBytes, uint32_t rateHz, ByteSink& sink) {
  uint8_t header[kWavHeaderBytes];
  BuildWavHeader(header, dataBytes, rateHz);
  return sink.Write(header, sizeof header);
}

// The header carries the final data size up front, which works because the sample count is known
// before writing starts.
bool WriteWav(const int16_t* samples, size_t count, uint32_t rateHz, ByteSink& sink) {
  if (!WriteWavHeader(static_cast<uint32_t>(2 * count), rateHz, sink)) return false;
  uint8_t chunk[2 * kChunkSamples];
  for (size_t at = 0; at < count; at += kChunkSamples) {
    const size_t n = std::min(kChunkSamples, count - at);
    for (size_t i = 0; i < n; ++i) Put16(chunk + 2 * i, static_cast<uint16_t>(samples[at + i]));
    if (!sink.Write(chunk, 2 * n)) return false;
  }
  return true;
}

// FLAC is encoded into memory (so that the encoder can go back and complete
// its stream header: length, frame sizes, MD5) and then written out whole.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  // Current write position; libFLAC seeks back here to rewrite its header, so it can lie before
  // the end of bytes.
  size_t at = 0;
};

FLAC__StreamEncoderWriteStatus FlacWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                         size_t bytes, uint32_t, uint32_t, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  // The buffer grows only when a write runs past its end; a write after a seek back overwrites
  // bytes in place.
  if (m->at + bytes > m->bytes.size()) m->bytes.resize(m->at + bytes);
  std::copy(buffer, buffer + bytes, m->bytes.begin() + static_cast<std::ptrdiff_t>(m->at));
  m->at += bytes;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus FlacSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  // Seeking to exactly the end is allowed; only a position past it is refused.
  if (offset > m->bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  m->at = static_cast<size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus FlacTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* user) {
  *offset = static_cast<const MemoryFile*>(user)->at;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool WriteFlac(const int16_t* samples, size_t count, const EncodeOptions& o, ByteSink& sink,
               std::string* error) {
  struct Deleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
    void operator()(FLAC__StreamMetadata* m) const { FLAC__metadata_object_delete(m); }
  };
  std::unique_ptr<FLAC__StreamEncoder, Deleter> enc(FLAC__stream_encoder_new());
  if (!enc) return Fail(error, "FLAC: out of memory");
  FLAC__StreamEncoder* e = enc.get();
  // The && chain stops at the first setter that fails, and ok then records the failure.
  bool ok = FLAC__stream_encoder_set_channels(e, 1) &&
            FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
            FLAC__stream_encoder_set_sample_rate(e, static_cast<uint32_t>(o.rateHz)) &&
            FLAC__stream_encoder_set_compression_level(e, 5) &&
            FLAC__stream_encoder_set_total_samples_estimate(e, count);

  // Declared outside the block so the metadata object lives until the encoder has finished with
  // it.
  std::unique_ptr<FLAC__StreamMetadata, Deleter> tags;
  if (ok && !o.title.empty()) {
    tags.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    // With copy set to false, the appended comment takes over the entry's memory rather than
    // copying it.
    ok = tags && FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "TITLE",
                                                                                o.title.c_str()) &&
         FLAC__metadata_object_vorbiscomment_append_comment(tags.get(), entry, false);
    FLAC__StreamMetadata* list[1] = {tags.get()};
    ok = ok && FLAC__stream_encoder_set_metadata(e, list, 1);
  }
  if (!ok) return Fail(error, "FLAC: the encoder refused its settings");

  MemoryFile memory;
  memory.bytes.reserve(count + 4096);
  // Giving seek and tell callbacks lets the encoder go back at finish and fill in the stream
  // header; the read callback is not needed.
  if (FLAC__stream_encoder_init_stream(e, FlacWrite, FlacSeek, FlacTell, nullptr, &memory) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    return Fail(error, "FLAC: the encoder could not start");
  }
  FLAC__int32 chunk[kChunkSamples];
  for (size_t at = 0; at < count && ok; at += kChunkSamples) {
    const size_t n = std::min(kChunkSamples, count - at);
    // The interleaved call takes 32-bit samples, so each 16-bit sample is widened; with one
    // channel, interleaved is plain order.
    for (size_t i = 0; i < n; ++i) chunk[i] = samples[at + i];
    ok = FLAC__stream_encoder_process_interleaved(e, chunk, static_cast<uint32_t>(n));
  }
  // finish comes first in the expression so that it always runs, even after a failed process call,
  // and its own failure is also caught.
  ok = FLAC__stream_encoder_finish(e) && ok;
  if (!ok) {
    return Fail(error, std::string("FLAC: ") +
                           FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)]);
  }
  // The empty reason follows the header's contract: the sink knows why it failed.
  if (!sink.Write(memory.bytes.data(), memory.bytes.size())) return Fail(error, "");
  return true;
}

// MP3 is encoded into memory as well: the VBR header frame at the start can
// only be filled in once every frame is known.
bool WriteMp3(const int16_t* samples, size_t count, const EncodeOptions& o, ByteSink& sink,
              std::string* error) {
  struct Closer {
    void operator()(lame_global_flags* g) const { lame_close(g); }
  };
  std::unique_ptr<lame_global_flags, Closer> lame(lame_init());
  if (!lame) return Fail(error, "MP3: out of memory");
  lame_global_flags* g = lame.get();
  lame_set_in_samplerate(g, o.rateHz);
  lame_set_out_samplerate(g, o.rateHz);
  lame_set_num_channels(g, 1);
  lame_set_mode(g, MONO);
  lame_set_VBR(g, vbr_default);
  lame_set_VBR_quality(g, static_cast<float>(o.mp3Quality));
  // Automatic ID3 writing is off, so the tag is fetched below and placed by hand at the start of
  // the output, ahead of the audio.
  lame_set_bWriteVbrTag(g, 1);
  lame_set_write_id3tag_automatic(g, 0);
  id3tag_init(g);
  id3tag_v2_only(g);
  if (!o.title.empty()) {
    const std::vector<unsigned short> title = Utf16ForId3(o.title);
    id3tag_set_textinfo_utf16(g, "TIT2", title.data());
  }
  if (lame_init_params(g) < 0) return Fail(error, "MP3: the encoder refused its settings");

  std::vector<uint8_t> out;
  // The first call, with a null buffer, only reports the tag's size; the second call fills the
  // buffer.
  const size_t tagBytes = lame_get_id3v2_tag(g, nullptr, 0);
  out.resize(tagBytes);
  if (tagBytes > 0) lame_get_id3v2_tag(g, out.data(), tagBytes);
  // Remembered so that the VBR header frame, which LAME emits as the first audio frame, can be
  // overwritten in place later.
  const size_t audioStart = out.size();

  // LAME's worst-case output bound is 1.25 × samples + 7200 bytes: 10240 + 7200 = 17440 for a full
  // chunk.
  std::vector<unsigned char> chunk(kChunkSamples * 5 / 4 + 7200);
  // The loop makes one pass beyond the data to flush the encoder; with a count of 0 it only
  // flushes.
  for (size_t at = 0;; at += kChunkSamples) {
    const bool last = at >= count;
    int made = 0;
    if (!last) {
      const size_t n = std::min(kChunkSamples, count - at);
      made = lame_encode_buffer(g, samples + at, nullptr, static_cast<int>(n), chunk.data(),
                                static_cast<int>(chunk.size()));
    } else {
      made = lame_encode_flush(g, chunk.data(), static_cast<int>(chunk.size()));
    }
    if (made < 0) return Fail(error, "MP3: encoding failed (code " + std::to_string(made) + ")");
    out.insert(out.end(), chunk.begin(), chunk.begin() + made);
    if (last) break;
  }
  // The first audio frame was left for the VBR header (length and seek
  // table); it is filled in now.
  unsigned char vbr[2880];
  const size_t vbrBytes = lame_get_lametag_frame(g, vbr, sizeof vbr);
  // The finished VBR frame is copied only when it fits both the local buffer and the audio already
  // produced; otherwise the placeholder frame stays.
  if (vbrBytes > 0 && vbrBytes <= sizeof vbr && audioStart + vbrBytes <= out.size()) {
    std::copy(vbr, vbr + vbrBytes, out.begin() + static_cast<std::ptrdiff_t>(audioStart));
  }
  if (!sink.Write(out.data(), out.size())) return Fail(error, "");
  return true;
}

}  // namespace

// The output starts with the byte-order mark and ends with a zero. For example, "é" (C3 A9)
// decodes to 0x03 << 6 | 0x29 = 0xE9, and U+1F600 becomes 0xD83D 0xDE00.
std::vector<unsigned short> Utf16ForId3(const std::string& text) {
  std::vector<unsigned short> out{0xFEFF};
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length and keep only its payload bits in cp.
    size_t len = 0;        // 0: the byte cannot start a sequence
    uint32_t cp = 0;
    uint32_t least = 0;    // the smallest code point this length may carry
    if (lead < 0x80) {
      len = 1;
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      len = 2;
      cp = lead & 0x1Fu;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      len = 3;
      cp = lead & 0x0Fu;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      len = 4;
      cp = lead & 0x07u;
      least = 0x10000;
    }
    // Refuses a sequence that would run past the end of the text.
    bool valid = len != 0 && len <= size - i;
    for (size_t k = 1; valid && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      valid = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // least rejects overlong forms; for example, C0 80 decodes to 0, which is below 0x80 and so
    // becomes U+FFFD.
    valid = valid && cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!valid) {
      cp = 0xFFFD;
      // Only the bad lead byte is consumed, so decoding resumes at the very next byte, which may
      // start a valid sequence.
      len = 1;
    }
    // Code points above the 16-bit range are split into a high and a low surrogate, ten bits each.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<unsigned short>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<unsigned short>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<unsigned short>(cp));
    }
    i += len;
  }
  out.push_back(0);
  return out;
}

void BuildWavHeader(uint8_t h[46], uint32_t dataBytes, uint32_t rateHz) {
  PutId(h + 0, "RIFF");
  // The RIFF size counts everything after its own 8-byte header: 46 − 8 = 38 plus the data.
  Put32(h + 4, 38 + dataBytes);
  PutId(h + 8, "WAVE");
  PutId(h + 12, "fmt ");
  Put32(h + 16, 18);  // the whole wave format record, extra-size field included
  Put16(h + 20, 1);   // PCM
  Put16(h + 22, 1);   // mono
  Put32(h + 24, rateHz);
  // Byte rate: two bytes per mono 16-bit sample.
  Put32(h + 28, rateHz * 2);
  Put16(h + 32, 2);   // block alignment
  Put16(h + 34, 16);  // bits per sample
  Put16(h + 36, 0);   // no extra format bytes
  PutId(h + 38, "data");
  Put32(h + 42, dataBytes);
}

bool FormatFromName(const std::string& name, AudioFormat* format) {
  // Lower-cased first, so "MP3" and "Flac" are accepted.
  const std::string n = LowerCase(name);
  if (n == "wav") {
    *format = AudioFormat::Wav;
  } else if (n == "flac") {
    *format = AudioFormat::Flac;
  } else if (n == "mp3") {
    *format = AudioFormat::Mp3;
  } else {
    return false;
  }
  return true;
}

bool FormatFromExtension(const std::string& path, AudioFormat* format) {
  // The text after the last dot of the last name; unlike
  // std::filesystem::path::extension this also takes a name that is only an
  // extension (".mp3").
  const size_t slash = path.rfind('/');
  // Only '/' is treated as a separator; for "a.b/c" the dot lies before the slash, so there is no
  // extension.
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return FormatFromName(path.substr(dot + 1), format);
}

const char* FormatName(AudioFormat format) {
  switch (format) {
    case AudioFormat::Wav:
      return "wav";
    case AudioFormat::Flac:
      return "flac";
    case AudioFormat::Mp3:
      return "mp3";
  }
  // Reached only for a value outside the enumeration.
  return "wav";
}

bool CheckEncodeOptions(AudioFormat format, const EncodeOptions& o, std::string* error) {
  if (o.rateHz < 8000 || o.rateHz > 192000) {
    return Fail(error, "the rate must be between 8000 and 192000 Hz, not " + std::to_string(o.rateHz));
  }
  if (format == AudioFormat::Mp3) {
    static constexpr int32_t kMp3Rates[] = {8000, 11025, 12000, 16000, 22050,
                                            24000, 32000, 44100, 48000};
    // LAME rejects other rates, so they are refused here with the list of rates it accepts.
    if (std::find(std::begin(kMp3Rates), std::end(kMp3Rates), o.rateHz) == std::end(kMp3Rates)) {
      return Fail(error, "MP3 has no rate of " + std::to_string(o.rateHz) +
                             " Hz (8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000)");
    }
    if (o.mp3Quality < 0 || o.mp3Quality > 9) {
      return Fail(error, "the MP3 quality goes from 0 (best) to 9 (smallest), not " +
                             std::to_string(o.mp3Quality));
    }
  }
  return true;
}

bool EncodeAudio(AudioFormat format, const uint8_t* pcm, size_t bytes, const EncodeOptions& o,
                 ByteSink& sink, std::string* error) {
  if (!CheckEncodeOptions(format, o, error)) return false;
  // WAV at the store's own rate is the store's bytes behind the header.
  if (format == AudioFormat::Wav && o.rateHz == kStoreRateHz) {
    const auto dataBytes = static_cast<uint32_t>(bytes);
    if (!WriteWavHeader(dataBytes, kStoreRateHz, sink) || !sink.Write(pcm, dataBytes)) {
      return Fail(error, "");
    }
    return true;
  }
  std::vector<int16_t> samples = Samples(pcm, bytes);
  if (o.rateHz != kStoreRateHz) {
    // The resampler reports errors by throwing; the message becomes the returned reason.
    try {
      samples = ResampleMono16(samples.data(), samples.size(), kStoreRateHz, o.rateHz);
    } catch (const std::exception& e) {
      return Fail(error, e.what());
    }
  }
  switch (format) {
    case AudioFormat::Wav:
      if (!WriteWav(samples.data(), samples.size(), static_cast<uint32_t>(o.rateHz), sink)) {
        return Fail(error, "");
      }
      return true;
    case AudioFormat::Flac:
      return WriteFlac(samples.data(), samples.size(), o, sink, error);
    case AudioFormat::Mp3:
      return WriteMp3(samples.data(), samples.size(), o, sink, error);
  }
  // Reached only for a format value outside the enumeration.
  return Fail(error, "unknown format");
}
