// Fuzz target: the audio reader on arbitrary bytes (WAV, FLAC or MP3 as
// recognised from the first bytes), followed by the conversion to 16 kHz.
// A clean AudioReadError is a valid outcome; anything else (a crash, a
// sanitizer report, another exception) is a finding. The duration limit
// keeps highly compressed inputs from expanding without bound.
#include <cstddef>
#include <cstdint>

#include "import/audio_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavimo_import::ReadOptions options;
  options.maxSeconds = 2.0;
  options.targetRateHz = 16000;
  try {
    const tavimo_import::Audio audio = tavimo_import::ReadAudio(data, size, options);
    if (audio.samples.empty() || audio.sampleRateHz != 16000) __builtin_trap();
  } catch (const tavimo_import::AudioReadError&) {
  }
  return 0;
}
