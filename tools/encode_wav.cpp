// Developer tool: encodes a 16-bit mono WAV at the internal rate (prepare it
// with sox, e.g. `sox in.wav -r 16000 -c 1 -b 16 x.wav`) to a voice file.
//
//   tavimo-encode-wav IN.wav OUT.slk [--rate KHZ] [--bitrate BPS] [--frames N]
//                     [--fec] [--fec-distance 1|2] [--complexity 0|1|2]
//                     [--report] [--drop N]
//
// --report decodes the result at the internal rate (every Nth packet dropped
// with --drop N, to try the redundancy) and prints its delay, correlation,
// segmental SNR and log-spectral distance against the input.
//
//   tavimo-encode-wav --compare REF.wav DECODED.wav
//
// prints the same figures for any decoded WAV of the same rate (for example
// another codec's output), searching delays up to 20 ms.
//
// Without --rate the WAV's own rate is used (8000, 12000, 16000 or 24000 Hz).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "encoder/frame_writer.h"
#include "encoder/silk_encoder.h"
#include "import/audio_reader.h"
#include "tools/streamwriter/speech_metrics.h"
#include "tools/streamwriter/synthetic_streams.h"

namespace {

// The samples and rate of a PCM WAV with one 16-bit channel (up to an hour
// long); false otherwise. The reader scales them to [-1, 1); converting back
// gives the file's samples exactly.
bool ReadWav(const std::string& path, std::vector<int16_t>* pcm, int32_t* rate, std::string* why) {
  tavimo_import::Audio audio;
  try {
    audio = tavimo_import::ReadAudio(path);
  } catch (const std::exception& e) {
    *why = e.what();
    return false;
  }
  const tavimo_import::AudioInfo& info = audio.info;
  if (info.format != tavimo_import::AudioFormat::kWav || info.channels != 1 ||
      info.bitsPerSample != 16 || info.floatSamples) {
    *why = "not a 16-bit mono PCM WAV";
    return false;
  }
  if (audio.truncated) {
    *why = "longer than an hour";
    return false;
  }
  *rate = audio.sampleRateHz;
  pcm->resize(audio.samples.size());
  for (size_t i = 0; i < pcm->size(); ++i) (*pcm)[i] = tavimo_import::ToInt16(audio.samples[i]);
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: tavimo-encode-wav IN.wav OUT.slk [--rate KHZ] [--bitrate BPS] [--frames N]\n"
               "                         [--fec] [--fec-distance 1|2] [--complexity 0|1|2]\n"
               "                         [--report] [--drop N]\n"
               "       tavimo-encode-wav --compare REF.wav DECODED.wav\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--compare") {
    std::vector<int16_t> ref, dec;
    int32_t refRate = 0, decRate = 0;
    std::string why;
    if (!ReadWav(argv[2], &ref, &refRate, &why) || !ReadWav(argv[3], &dec, &decRate, &why)) {
      std::fprintf(stderr, "tavimo-encode-wav: %s\n", why.c_str());
      return 1;
    }
    if (refRate != decRate) {
      std::fprintf(stderr, "tavimo-encode-wav: the two files have different rates\n");
      return 1;
    }
    const SpeechComparison c = CompareSpeech(ref, dec, refRate, refRate / 50);
    std::printf("delay %d  correlation %.4f  SNR %.2f dB  SegSNR %.2f dB  LSD %.2f dB\n", c.delay,
                c.correlation, c.snrDb, c.segSnrDb, c.lsdDb);
    return 0;
  }
  if (argc < 3) return Usage();
  const std::string in = argv[1], outPath = argv[2];
  SilkEncoderSettings s;
  int32_t rateKhz = 0;
  int32_t report = 0, drop = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](int32_t* v) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      *v = static_cast<int32_t>(std::strtol(argv[++i], &end, 10));
      return end != nullptr && *end == '\0';
    };
    bool ok = true;
    if (a == "--rate") ok = value(&rateKhz);
    else if (a == "--bitrate") ok = value(&s.bitRate);
    else if (a == "--frames") ok = value(&s.framesPerPacket);
    else if (a == "--fec") s.redundancy = 1;
    else if (a == "--fec-distance") ok = value(&s.redundancyDistance);
    else if (a == "--complexity") ok = value(&s.complexity);
    else if (a == "--report") report = 1;
    else if (a == "--drop") ok = value(&drop);
    else ok = false;
    if (!ok) return Usage();
  }
  std::vector<int16_t> pcm;
  int32_t wavRate = 0;
  std::string why;
  if (!ReadWav(in, &pcm, &wavRate, &why)) {
    std::fprintf(stderr, "tavimo-encode-wav: %s: %s\n", in.c_str(), why.c_str());
    return 1;
  }
  s.rateKhz = rateKhz != 0 ? rateKhz : wavRate / 1000;
  if (wavRate != s.rateKhz * 1000) {
    std::fprintf(stderr, "tavimo-encode-wav: %s is at %d Hz, not the internal rate %d kHz (resample with sox)\n",
                 in.c_str(), wavRate, s.rateKhz);
    return 1;
  }
  std::vector<uint8_t> file;
  const int32_t r = SilkEncodeVoiceFile(s, pcm.data(), static_cast<int64_t>(pcm.size()), &file);
  if (r != 0) {
    std::fprintf(stderr, "tavimo-encode-wav: encoding failed (%s, code %d)\n",
                 r == kSilkEncErrSettings ? "settings out of range" : "encoder error", r);
    return 1;
  }
  try {
    WriteBytesToFile(outPath, file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavimo-encode-wav: %s\n", e.what());
    return 1;
  }
  const double seconds = static_cast<double>(pcm.size()) / wavRate;
  std::printf("%s: %zu bytes, %.2f s, %.1f kbit/s (payload and length fields)\n", outPath.c_str(),
              file.size(), seconds, seconds > 0 ? (file.size() - 10) * 8.0 / seconds / 1000.0 : 0.0);
  if (report) {
    // Split the file back into packets and decode them at the internal rate.
    PacketList packets = SplitVoiceFile(file);
    if (drop > 0) {
      for (size_t i = static_cast<size_t>(drop) - 1; i < packets.size(); i += static_cast<size_t>(drop)) {
        packets[i].clear();
      }
    }
    const std::vector<int16_t> decoded = DecodeSyntheticStream(packets, wavRate);
    const SpeechComparison c = CompareSpeech(pcm, decoded, wavRate, wavRate / 100);
    std::printf("delay %d  correlation %.4f  SNR %.2f dB  SegSNR %.2f dB  LSD %.2f dB\n", c.delay,
                c.correlation, c.snrDb, c.segSnrDb, c.lsdDb);
  }
  return 0;
}
