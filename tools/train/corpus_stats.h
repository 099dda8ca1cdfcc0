// Encoding the training speech and collecting what the table estimation
// needs: the encoder's unquantised NLSF targets and weights, the LTP
// statistics of voiced subframes, the chosen symbols and the pulses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavimo_train {

// One encoder setting of the training mix.
struct EncodeConfig {
  int rateKhz;
  int bitRate;
};

// The mix: file i of the sorted corpus is coded with Mix()[i % Mix().size()].
const std::vector<EncodeConfig>& Mix();

// NLSF codebook index: 0 voiced10, 1 unvoiced10, 2 voiced16, 3 unvoiced16.
inline int BookIndex(int rateKhz, int signalType) { return (rateKhz == 8 ? 0 : 2) + signalType; }

struct NlsfSample {
  float target[16];
  float weight[16];
};

// A voiced frame: per subframe the lagged-residual correlations (R upper
// triangle row by row, 15 values), the cross-correlation c, the energy and
// the search's normalisation; the LTP scale of subframe 0 (Q14) and the
// encoder's choice.
struct LtpFrame {
  float R[4][15];
  float c[4][5];
  float energy[4];
  float norm[4];
  int32_t scaleQ14;
};

// A frame's pulse-count symbols (counts 0..18, 19 escape) as the first row
// codes them, and its sign counts.
struct PulseFrame {
  uint8_t signalType;
  uint8_t offsetType;
  uint8_t level;
  uint16_t hist[20];
  uint16_t positives;
  uint16_t negatives;
};

// Figures of one iteration, per setting of the mix.
struct ConfigFigures {
  double frames = 0, bits = 0;
  double nlsfDist = 0, nlsfBits = 0;
  double ltpSubframes = 0, ltpNormErr = 0, ltpBits = 0;
  double voicedFrames = 0, pitchBits = 0;
  double gainBits = 0;
  double snrFrames = 0, segSnr = 0;

  ConfigFigures& operator+=(const ConfigFigures& b) {
    frames += b.frames;
    bits += b.bits;
    nlsfDist += b.nlsfDist;
    nlsfBits += b.nlsfBits;
    ltpSubframes += b.ltpSubframes;
    ltpNormErr += b.ltpNormErr;
    ltpBits += b.ltpBits;
    voicedFrames += b.voicedFrames;
    pitchBits += b.pitchBits;
    gainBits += b.gainBits;
    snrFrames += b.snrFrames;
    segSnr += b.segSnr;
    return *this;
  }
};

struct CorpusStats {
  std::vector<NlsfSample> nlsf[4];
  std::vector<LtpFrame> ltp;
  std::vector<PulseFrame> pulses;
  double lagCounts[4][385] = {};
  double gainCounts[2][64] = {};          // first frame of a packet, by signal type
  double shellCounts[2][19][19] = {};     // [0] T2 (8-sample parents), [1] T3; [parent][left]
  std::vector<ConfigFigures> figures;     // one per Mix() entry
  double seconds = 0;
  int files = 0;

  void Append(const CorpusStats& other);
};

// The WAV files listed in DIR/manifest.tsv (first column), sorted.
std::vector<std::string> CorpusFiles(const std::string& dir);

// Codes file i of `files` with its setting of the mix and adds what the
// encoder saw to `stats` (figures sized to the mix).
void EncodeFile(const std::string& path, size_t index, CorpusStats* stats);

}  // namespace tavimo_train
