// Reading audio for the encoder: every supported format gives the expected
// mono signal, streams of unknown length are read to their end or to the
// limit, and broken or unsupported inputs fail with a clear reason.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "import/audio_reader.h"
#include "tests/import/wav_bytes.h"
#include "tests/loader/voice_files.h"

namespace {

using tavimo_import::Audio;
using tavimo_import::AudioFormat;
using tavimo_import::AudioReadError;
using tavimo_import::ReadAudio;
using tavimo_import::ReadOptions;
using tavimo_test::Bytes;
using tavimo_test::MakeWav;
using tavimo_test::TempDir;
using tavimo_test::WavLayout;
using tavimo_test::WriteBytes;

constexpr double kPi = 3.14159265358979323846;

// Channel c of frame i: a sine per channel with its own frequency and level,
// so that a wrong channel order, scaling or averaging shows.
double Tone(size_t i, int c, double rate) {
  // The level is 0.5/(c+1) and the frequency is 300+200c Hz. Channel 0 is 0.5 at 300 Hz, channel 1
  // is 0.25 at 500 Hz and channel 2 is about 0.167 at 700 Hz, so every channel stays well inside
  // [-1, 1].
  return (0.5 / (c + 1)) * std::sin(2 * kPi * (300.0 + 200.0 * c) * static_cast<double>(i) / rate);
}
double MonoTone(size_t i, int channels, double rate) {
  // The expected mono signal is the plain mean of all channels. A stereo frame gives
  // (Tone(i,0)+Tone(i,1))/2.
  double sum = 0;
  for (int c = 0; c < channels; ++c) sum += Tone(i, c, rate);
  return sum / channels;
}

Audio ReadBytesAsAudio(const Bytes& b, const ReadOptions& options = {}) {
  return ReadAudio(b.data(), b.size(), options);
}

std::string ErrorOf(const Bytes& b, const ReadOptions& options = {}) {
  try {
    // When nothing is thrown the helper returns "(no error)", so a caller's substring check fails
    // instead of the test crashing.
    ReadBytesAsAudio(b, options);
  } catch (const AudioReadError& e) {
    return e.what();
  }
  return "(no error)";
}

// The bytes of a string literal, embedded zeros included.
template <size_t N>
Bytes Text(const char (&s)[N]) {
  // N counts the terminating zero that every literal has, so N - 1 drops only that byte and keeps
  // zeros written inside the literal.
  return Bytes(s, s + N - 1);
}

// ASSERT in a void helper returns only from the helper, so a failed command marks the test failed
// while the caller goes on.
void Shell(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

struct WavCase {
  const char* name;
  WavLayout layout;
  // One quantisation step of the format. 8-bit uses 1/128 because the writer maps v to v*128+128.
  double tolerance;  // largest sample error expected from the quantisation
};

TEST(ImportWav, EveryEncodingGivesTheChannelAverage) {
  const WavCase cases[] = {
      {"8-bit", {1, 1, 1, 8000, 8}, 1.0 / 128},
      {"16-bit stereo", {1, 1, 2, 44100, 16}, 1.0 / 32768},
      {"24-bit", {1, 1, 1, 48000, 24}, 1e-6},
      {"32-bit integer", {1, 1, 2, 16000, 32}, 1e-7},
      {"32-bit float, 3 channels", {3, 1, 3, 22050, 32}, 1e-7},
      {"64-bit float", {3, 1, 1, 96000, 64}, 1e-7},
      {"extensible 24-bit, 6 channels", {0xFFFE, 1, 6, 48000, 24}, 1e-6},
      {"extensible float", {0xFFFE, 3, 2, 32000, 32}, 1e-7},
  };
  for (const WavCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t frames = 1234;
    const double rate = c.layout.rate;
    // 1234 frames of Tone per channel, written in the layout's encoding and read back as the
    // channel mean.
    const Bytes file = MakeWav(c.layout, frames, [&](size_t i, int ch) { return Tone(i, ch, rate); });
    const Audio a = ReadBytesAsAudio(file);
    EXPECT_EQ(a.info.format, AudioFormat::kWav);
    EXPECT_EQ(a.info.channels, c.layout.channels);
    EXPECT_EQ(a.info.bitsPerSample, c.layout.bits);
    EXPECT_EQ(a.sampleRateHz, static_cast<int>(c.layout.rate));
    EXPECT_FALSE(a.truncated);
    ASSERT_EQ(a.samples.size(), frames);
    double worst = 0;
    for (size_t i = 0; i < frames; ++i) {
      worst = std::max(worst, std::abs(a.samples[i] - MonoTone(i, c.layout.channels, rate)));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(ImportWav, FullScaleIntegersMapToPlusMinusOne) {
  // The writer clamps to [-32768, 32767]. So -1 is stored as -32768 and must read as exactly -1,
  // while +1 is stored as 32767 and must read as 32767/32768, which shows the reader divides by
  // 32768.
  const Bytes file = MakeWav({1, 1, 1, 8000, 16}, 2, [](size_t i, int) { return i == 0 ? -1.0 : 1.0; });
  const Audio a = ReadBytesAsAudio(file);
  ASSERT_EQ(a.samples.size(), 2u);
  EXPECT_EQ(a.samples[0], -1.0f);
  EXPECT_FLOAT_EQ(a.samples[1], 32767.0f / 32768.0f);
}

TEST(ImportWav, NonFiniteFloatsAreMadeSafe) {
  const double values[] = {std::nan(""), INFINITY, -INFINITY, 1e30, 0.25};
  // A 64-bit float layout stores these values unchanged. NaN must read as 0, both infinities and
  // 1e30 clamp to plus or minus kFloatSampleLimit, and 0.25 passes through.
  const Bytes file = MakeWav({3, 1, 1, 8000, 64}, 5, [&](size_t i, int) { return values[i]; });
  const Audio a = ReadBytesAsAudio(file);
  const std::vector<float> expected = {0.0f, tavimo_import::kFloatSampleLimit,
                                       -tavimo_import::kFloatSampleLimit,
                                       tavimo_import::kFloatSampleLimit, 0.25f};
  EXPECT_EQ(a.samples, expected);
}

// A stream that gives its bytes a few at a time, like a pipe, and cannot seek.
class TrickleBuf : public std::streambuf {
 public:
  explicit TrickleBuf(Bytes bytes) : bytes_(std::move(bytes)) {}

 protected:
  // Each underflow exposes at most 7 bytes straight from bytes_, so the reader gets short reads.
  // No seek function is overridden, so seeking fails as in std::streambuf's defaults.
  int_type underflow() override {
    if (pos_ >= bytes_.size()) return traits_type::eof();
    const size_t n = std::min<size_t>(7, bytes_.size() - pos_);
    char* p = reinterpret_cast<char*>(bytes_.data() + pos_);
    setg(p, p, p + n);
    pos_ += n;
    return traits_type::to_int_type(*p);
  }

 private:
  Bytes bytes_;
  size_t pos_ = 0;
};

TEST(ImportWav, UnknownLengthStreamsAreReadToTheirEnd) {
  // What writers put in the size field when they cannot seek back.
  for (const int64_t size : {int64_t{0}, int64_t{0x7FFFF000}, int64_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(size);
    WavLayout layout{1, 1, 2, 8000, 16};
    layout.dataSize = size;
    Bytes file = MakeWav(layout, 1000, [](size_t i, int c) { return Tone(i, c, 8000); });
    // One byte is less than a 4-byte frame, so the result must still be exactly 1000 frames.
    file.push_back(0x12);  // a partial frame at the end is dropped
    TrickleBuf buf(file);
    std::istream in(&buf);
    const Audio a = ReadAudio(in);
    EXPECT_EQ(a.samples.size(), 1000u);
    EXPECT_FALSE(a.truncated);
  }
}

TEST(ImportWav, SkipsOtherChunksAndIgnoresWhatFollowsTheData) {
  Bytes file = MakeWav({1, 1, 1, 8000, 16}, 100, [](size_t i, int) { return Tone(i, 0, 8000); });
  // Insert an odd-sized LIST chunk (with its pad byte) before "fmt ".
  const Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  // Offset 12 is just after RIFF, its size and WAVE. The chunk's declared size of 3 makes the
  // reader skip one pad byte to reach "fmt ".
  file.insert(file.begin() + 12, list.begin(), list.end());
  const Bytes trailer = {'i', 'd', '3', ' ', 4, 0, 0, 0, 1, 2, 3, 4};
  // A chunk after the data is ignored, and the sample count stays 100.
  file.insert(file.end(), trailer.begin(), trailer.end());
  EXPECT_EQ(ReadBytesAsAudio(file).samples.size(), 100u);
}

// FLAC and MP3 files made by the command-line encoders from a WAV file the
// test writes.
TEST(ImportCodecs, FlacAndMp3FromTheCommandLineEncoders) {
  TempDir dir;
  const double rate = 44100;
  const size_t frames = 44100;
  const WavLayout layout{1, 1, 2, 44100, 16};
  WriteBytes(dir.file("in.wav"), MakeWav(layout, frames, [&](size_t i, int c) { return Tone(i, c, rate); }));
  WriteBytes(dir.file("in24.wav"), MakeWav({1, 1, 1, 44100, 24}, frames,
                                           [&](size_t i, int c) { return Tone(i, c, rate); }));
  // Needs the flac and lame programs. d.mp3 is mono at 64 kbit/s, resampled to 22.05 kHz.
  Shell("cd " + dir.path().string() + " && flac -s -o a.flac in.wav && flac -s -o b.flac in24.wav" +
      " && lame --quiet -b 128 in.wav c.mp3 && lame --quiet -m m -b 64 --resample 22.05 in.wav d.mp3");

  const Audio flac16 = ReadAudio(dir.file("a.flac"));
  EXPECT_EQ(tavimo_import::Describe(flac16.info), "FLAC, 2 channels, 16-bit integer, 44100 Hz");
  const Audio wav = ReadAudio(dir.file("in.wav"));
  // Lossless decoding must give exactly the samples the WAV reader gives, for 16-bit here and for
  // 24-bit below.
  EXPECT_EQ(flac16.samples, wav.samples);  // lossless
  const Audio flac24 = ReadAudio(dir.file("b.flac"));
  EXPECT_EQ(flac24.info.bitsPerSample, 24);
  EXPECT_EQ(flac24.samples, ReadAudio(dir.file("in24.wav")).samples);

  struct Mp3Case {
    const char* file;
    int rate;
    int channels;
  };
  for (const Mp3Case& m : {Mp3Case{"c.mp3", 44100, 2}, Mp3Case{"d.mp3", 22050, 1}}) {
    SCOPED_TRACE(m.file);
    const Audio a = ReadAudio(dir.file(m.file));
    EXPECT_EQ(a.info.format, AudioFormat::kMp3);
    EXPECT_EQ(a.info.channels, m.channels);
    EXPECT_EQ(a.sampleRateHz, m.rate);
    // Gapless decoding gives back the input's length (to within a frame).
    EXPECT_NEAR(static_cast<double>(a.samples.size()), frames * m.rate / rate, 1152.0);
    // Close to the original, aligned (gapless) and at the same level.
    double err = 0;
    double ref = 0;
    // Only 0.1 s to 0.9 s is compared, e.g. samples 2205 to 19845 of d.mp3. Sample i is matched
    // with source frame round(i*44100/rate), and the SNR 10*log10(ref/err) must exceed 15 dB.
    const size_t n = std::min<size_t>(a.samples.size(), static_cast<size_t>(m.rate * 0.9));
    for (size_t i = m.rate / 10; i < n; ++i) {
      const double x = MonoTone(static_cast<size_t>(std::llround(i * rate / m.rate)), 2, rate);
      err += (a.samples[i] - x) * (a.samples[i] - x);
      ref += x * x;
    }
    EXPECT_GT(10 * std::log10(ref / err), 15.0) << "MP3 decoded far from its source";
  }
}

TEST(ImportLimits, StopsAtTheDurationLimitAndSaysSo) {
  // 8000 frames at 8000 Hz is one second. A 0.5 s limit keeps 4000 samples and sets truncated. A
  // limit of exactly 1.0 s keeps all 8000 and does not count as truncation.
  const Bytes file = MakeWav({1, 1, 1, 8000, 16}, 8000, [](size_t i, int) { return Tone(i, 0, 8000); });
  ReadOptions half;
  half.maxSeconds = 0.5;
  const Audio cut = ReadBytesAsAudio(file, half);
  EXPECT_EQ(cut.samples.size(), 4000u);
  EXPECT_TRUE(cut.truncated);
  ReadOptions exact;
  exact.maxSeconds = 1.0;
  const Audio whole = ReadBytesAsAudio(file, exact);
  EXPECT_EQ(whole.samples.size(), 8000u);
  EXPECT_FALSE(whole.truncated);
}

// A header followed by endless filler bytes.
class EndlessBuf : public std::streambuf {
 public:
  EndlessBuf(Bytes header, uint8_t filler) : header_(std::move(header)), block_(65536, filler) {}

 protected:
  int_type underflow() override {
    // The first underflow hands out the header. Every later one hands out the same 64 KiB filler
    // block again, so the stream never ends.
    Bytes& src = sentHeader_ ? block_ : header_;
    sentHeader_ = true;
    char* p = reinterpret_cast<char*>(src.data());
    setg(p, p, p + src.size());
    return traits_type::to_int_type(*p);
  }

 private:
  Bytes header_;
  Bytes block_;
  bool sentHeader_ = false;
};

TEST(ImportLimits, EndlessJunkAfterAFlacOrMp3HeaderEndsInAnError) {
  const std::string corpus = std::string(TAVIMO_SOURCE_DIR) + "/fuzz/corpus/import/";
  // The FLAC seed's metadata (everything before the first frame's sync
  // code), then zeros, in which no frame can be found.
  const Bytes flac = tavimo_test::ReadBytes(corpus + "mono16.flac");
  // Scans from offset 42 for the bytes FF F8 and stops at the end of the file if there are none.
  // Everything before that point becomes the header.
  size_t firstFrame = 42;
  while (firstFrame + 1 < flac.size() && !(flac[firstFrame] == 0xFF && flac[firstFrame + 1] == 0xF8)) {
    ++firstFrame;
  }
  // An ID3v2.3 tag of ten bytes (the size is split from the tag's bytes so
  // that it ends its hex escape).
  const Bytes mp3Tag = Text("ID3\x03\0\0\0\0\0\x0a"
                            "0123456789");
  struct Case {
    const char* name;
    Bytes header;
  };
  for (const Case& c : {Case{"FLAC", Bytes(flac.begin(), flac.begin() + static_cast<long>(firstFrame))},
                        Case{"MP3", mp3Tag}}) {
    SCOPED_TRACE(c.name);
    EndlessBuf buf(c.header, 0);
    std::istream in(&buf);
    try {
      ReadAudio(in);
      ADD_FAILURE() << "no error";
    } catch (const AudioReadError& e) {
      // rfind(name, 0) == 0 holds only when the message begins with FLAC or MP3, the name of the
      // format the header announced.
      EXPECT_EQ(std::string(e.what()).rfind(c.name, 0), 0u) << e.what();
    }
  }
}

// An endless WAV stream of unknown length: the reader must stop at the
// limit rather than read (and keep) forever.
TEST(ImportLimits, AnEndlessStreamEndsAtTheLimit) {
  WavLayout layout{1, 1, 2, 48000, 16};
  layout.dataSize = 0xFFFFFFFF;
  // A header with no frames and the largest size field, then endless 0x11 bytes. At 48 kHz a 10 s
  // limit must stop at 480000 samples.
  EndlessBuf buf(MakeWav(layout, 0, [](size_t, int) { return 0.0; }), 0x11);
  std::istream in(&buf);
  ReadOptions options;
  options.maxSeconds = 10;
  const Audio a = ReadAudio(in, options);
  EXPECT_EQ(a.samples.size(), 480000u);
  EXPECT_TRUE(a.truncated);
}

TEST(ImportLimits, ConvertsToATargetRate) {
  // One second at 44.1 kHz becomes exactly 16000 samples at 16 kHz. info keeps the source rate
  // 44100, and the first and last 100 samples are left out of the comparison.
  const Bytes file = MakeWav({1, 1, 1, 44100, 16}, 44100, [](size_t i, int) { return Tone(i, 0, 44100); });
  ReadOptions options;
  options.targetRateHz = 16000;
  const Audio a = ReadBytesAsAudio(file, options);
  EXPECT_EQ(a.sampleRateHz, 16000);
  EXPECT_EQ(a.info.sampleRateHz, 44100);
  ASSERT_EQ(a.samples.size(), 16000u);
  double worst = 0;
  for (size_t i = 100; i < 15900; ++i) worst = std::max(worst, std::abs(a.samples[i] - Tone(i, 0, 16000)));
  EXPECT_LT(worst, 1e-3);
  // One sample at 44.1 kHz is nothing at 16 kHz: an error, not an empty result.
  const Bytes one = MakeWav({1, 1, 1, 44100, 16}, 1, [](size_t, int) { return 0.5; });
  EXPECT_NE(ErrorOf(one, options).find("too short"), std::string::npos);
}


TEST(ImportErrors, BrokenAndUnsupportedInputsFailWithAReason) {
  const auto tone = [](size_t i, int c) { return Tone(i, c, 8000); };
  const Bytes good = MakeWav({1, 1, 1, 8000, 16}, 100, tone);
  WavLayout alaw{6, 1, 1, 8000, 8};
  WavLayout badAlign{1, 1, 2, 8000, 16};
  // 3 bytes per frame where 2 channels of 16 bits make 4.
  badAlign.blockAlign = 3;
  WavLayout noChannels{1, 1, 0, 8000, 16};
  noChannels.blockAlign = 0;
  WavLayout float16{3, 1, 1, 8000, 16};
  WavLayout hugeRate{1, 1, 1, 4000000000u, 16};
  Bytes extUnknown = MakeWav({0xFFFE, 1, 1, 8000, 16}, 10, tone);
  // The 16-byte sub-format identifier starts at offset 44: 20 bytes of RIFF and chunk headers plus
  // 24 bytes of fmt fields. This flips one byte of it.
  extUnknown[44 + 8] ^= 0xFF;  // corrupt the sub-format GUID tail
  Bytes truncated = good;
  // Cuts 21 bytes from the 200 data bytes of 100 frames, so the data ends before the size it
  // declares.
  truncated.resize(good.size() - 21);
  // 36 bytes are the 12-byte RIFF header and the 24-byte fmt chunk, so the file ends where the
  // data chunk would begin.
  Bytes noData(good.begin(), good.begin() + 36);
  Bytes headerOnly = MakeWav({1, 1, 1, 8000, 16}, 0, tone);
  Bytes bigJunk = Text("RIFF\x10\0\0\0WAVEjunk\0\x10\0\0 only a few bytes follow");
  Bytes rifx = good;
  // Turns RIFF into RIFX.
  rifx[3] = 'X';

  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", {}, "empty"},
      {"a few bytes", Text("RIF"), "too short"},
      {"text", Text("Hello, this is not audio at all.\n"), "not a WAV, FLAC or MP3"},
      {"A-law WAV", MakeWav(alaw, 10, tone), "A-law"},
      {"extensible with another sub-format", extUnknown, "sub-format"},
      {"block size that does not match", MakeWav(badAlign, 10, tone), "block size"},
      {"no channels", MakeWav(noChannels, 0, tone), "0 channels"},
      {"16-bit float", MakeWav(float16, 10, tone), "float sample size"},
      {"absurd sample rate", MakeWav(hugeRate, 10, tone), "sample rate"},
      {"truncated data", truncated, "truncated"},
      {"no data chunk", noData, "no data chunk"},
      {"header only", headerOnly, "no audio samples"},
      {"chunk larger than the file", bigJunk, "truncated in chunk 'junk'"},
      {"big-endian WAV", rifx, "RIFX"},
      {"Ogg", Text("OggS\0\x02\0\0\0\0\0\0\0\0\0\0"), "Ogg"},
      {"ID3 tag then junk", Text("ID3\x04\0\0\0\0\0\x05zzzzz and no audio frame follows at all"), "MP3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = ErrorOf(c.bytes);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // Every reason must appear in the message, and the message must fit on one line.
    EXPECT_EQ(why.find('\n'), std::string::npos) << "one line";
  }
}

TEST(ImportErrors, EndlessJunkChunksBeforeTheAudioAreRefused) {
  Bytes file = Text("RIFF\xff\xff\xff\xffWAVE");
  // The size bytes 0,0,1,0 declare 65536 bytes, and that many zeros follow each header. Chunks are
  // added until the file passes 17 MiB, so the reader must give up with a message naming 16 MiB
  // before any audio.
  const Bytes junk = {'j', 'u', 'n', 'k', 0, 0, 1, 0};  // 64 KiB each
  while (file.size() < (17u << 20)) {
    file.insert(file.end(), junk.begin(), junk.end());
    file.resize(file.size() + 65536, 0);
  }
  EXPECT_NE(ErrorOf(file).find("16 MiB"), std::string::npos);
}

TEST(ImportErrors, DamagedFlacFiles) {
  TempDir dir;
  WriteBytes(dir.file("in.wav"), MakeWav({1, 1, 1, 16000, 16}, 16000,
                                         [](size_t i, int) { return Tone(i, 0, 16000); }));
  Shell("cd " + dir.path().string() + " && flac -s -o a.flac in.wav");
  const Bytes flac = tavimo_test::ReadBytes(dir.file("a.flac"));
  // Both damages fall in the audio frames (the first 8 KiB after the
  // header are padding).
  const Bytes cut(flac.begin(), flac.end() - 300);
  EXPECT_NE(ErrorOf(cut).find("FLAC: truncated"), std::string::npos) << ErrorOf(cut);
  Bytes flipped = flac;
  flipped[flac.size() - 300] ^= 0x40;
  EXPECT_NE(ErrorOf(flipped).find("FLAC: corrupt"), std::string::npos) << ErrorOf(flipped);
}

TEST(ImportErrors, PathsThatCannotBeRead) {
  TempDir dir;
  try {
    ReadAudio(dir.file("missing.wav"));
    FAIL();
  } catch (const AudioReadError& e) {
    // A missing file reports the system's "No such file" text, and a directory path must also
    // throw AudioReadError.
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ReadAudio(dir.path().string()), AudioReadError);
}

}  // namespace
