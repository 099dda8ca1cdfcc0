// Writes the tone test fixture (a steady voiced 150 Hz tone built from chosen
// symbols, see tools/streamwriter/sample_voice.h) to the path given. The
// bundled sample, samples/sample.slk, is speech made by
// samples/make_samples.sh; this file is for tests and experiments.
#include <cstdio>
#include <exception>
#include <string>

#include "encoder/frame_writer.h"
#include "tools/streamwriter/sample_voice.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavimo-make-sample OUT.slk\n");
    return 2;
  }
  const std::string path = argv[1];
  try {
    const std::vector<uint8_t> file = BuildSampleVoiceFile();
    WriteBytesToFile(path, file);
    std::printf("%s: %zu bytes\n", path.c_str(), file.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavimo-make-sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
