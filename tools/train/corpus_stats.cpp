/*
 * Gathers training statistics by encoding corpus files and watching each frame through the
 * encoder's observer callback. EncodeFile picks an encoder setup from a fixed mix by file index,
 * reads the audio at that rate and encodes it in five-frame packets. OnFrame records NLSF targets,
 * LTP correlations, lag, gain and shell-split counts and per-setup bit and distortion figures into
 * the CorpusStats. Append merges stats gathered separately, and CorpusFiles lists the corpus from
 * its manifest.
 */
#include "tools/train/corpus_stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "encoder/frame_writer.h"
#include "encoder/nlsf_quant.h"
#include "encoder/silk_encoder.h"
#include "encoder/symbol_cost.h"
#include "import/audio_reader.h"
#include "silk/pulse_tables.h"
#include "silk/pulses.h"
#include "silk/side_info_tables.h"
#include "silk/trained_tables.h"

namespace tavimo_train {

const std::vector<EncodeConfig>& Mix() {
  // Twenty slots: half of the speech at 16 kHz (the default rate, most of it
  // at the default 24 kbit/s), the rest spread over the other rates.
  static const std::vector<EncodeConfig> k = {
      {16, 24000}, {8, 12000},  {16, 24000}, {12, 24000}, {16, 12000}, {24, 40000}, {16, 24000},
      {8, 24000},  {16, 40000}, {12, 12000}, {16, 24000}, {24, 24000}, {16, 12000}, {8, 12000},
      {16, 24000}, {12, 24000}, {16, 40000}, {24, 40000}, {16, 24000}, {24, 12000},
  };
  return k;
}

// Sample lists are concatenated and counts are added. figures grows to the longer list and is
// summed slot by slot, so stats from runs over different files merge into one total.
void CorpusStats::Append(const CorpusStats& o) {
  for (int b = 0; b < 4; ++b) nlsf[b].insert(nlsf[b].end(), o.nlsf[b].begin(), o.nlsf[b].end());
  ltp.insert(ltp.end(), o.ltp.begin(), o.ltp.end());
  pulses.insert(pulses.end(), o.pulses.begin(), o.pulses.end());
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 385; ++i) lagCounts[r][i] += o.lagCounts[r][i];
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 64; ++i) gainCounts[t][i] += o.gainCounts[t][i];
  for (int t = 0; t < 2; ++t)
    for (int p = 0; p < 19; ++p)
      for (int k = 0; k < 19; ++k) shellCounts[t][p][k] += o.shellCounts[t][p][k];
  if (figures.size() < o.figures.size()) figures.resize(o.figures.size());
  for (size_t i = 0; i < o.figures.size(); ++i) figures[i] += o.figures[i];
  seconds += o.seconds;
  files += o.files;
}

// Throws when the manifest cannot be opened. The first line is skipped, and each later line's
// first tab-separated field is taken relative to dir's parent; lines with an empty first field are
// skipped. Sorting makes each file's index, and so its mix slot, independent of manifest order.
std::vector<std::string> CorpusFiles(const std::string& dir) {
  std::ifstream m(dir + "/manifest.tsv");
  if (!m) throw std::runtime_error("no " + dir + "/manifest.tsv (build the corpus first)");
  std::vector<std::string> files;
  std::string line;
  bool header = true;
  while (std::getline(m, line)) {
    if (header) {  // column names
      header = false;
      continue;
    }
    const std::string file = line.substr(0, line.find('\t'));
    if (!file.empty()) files.push_back(dir + "/../" + file);
  }
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

// Handed to OnFrame as its void* context. framesPerPacket must match the encoder's setting so that
// OnFrame can tell the first frame of each packet.
struct Observer {
  CorpusStats* stats;
  ConfigFigures* fig;
  int framesPerPacket;
};

// Magnitudes of a block without the low bits that escapes move out, as the
// pulse coder plans them; returns the number of extra layers.
int BlockTop(const int32_t* pulses, uint32_t top[16]) {
  uint32_t mag[16];
  for (int i = 0; i < 16; ++i) {
    const uint32_t u = static_cast<uint32_t>(pulses[i]);
    mag[i] = pulses[i] < 0 ? 0u - u : u;
  }
  for (int layers = 0; layers < 32; ++layers) {
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i) {
      top[i] = mag[i] >> layers;
      total += top[i];
    }
    if (total <= static_cast<uint32_t>(kSilkMaxBlockCount)) return layers;
  }
  return 31;
}

// Counts the splits of the 8- and 16-sample levels of one block.
void CountSplits(const uint32_t* v, int level, CorpusStats* s) {
  // Level 3 splits a 16-sample block into halves of 8 and level 2 splits an 8-sample half into 4 +
  // 4. These go to shellCounts[1] and [0], indexed by parent total and left share. Parents over 18
  // are not counted, and a zero parent stops the recursion, since its children are zero.
  const int half = 1 << level;
  uint32_t left = 0, right = 0;
  for (int i = 0; i < half; ++i) {
    left += v[i];
    right += v[half + i];
  }
  const uint32_t parent = left + right;
  if (parent == 0) return;
  if (level >= 2 && parent <= 18) s->shellCounts[level - 2][parent][left] += 1.0;
  if (level > 2) {
    CountSplits(v, level - 1, s);
    CountSplits(v + half, level - 1, s);
  }
}

void OnFrame(void* context, const SilkEncoderFrameInfo* info) {
  // Redundant copies are skipped, so each frame counts once.
  if (info->redundant) return;
  Observer* ob = static_cast<Observer*>(context);
  CorpusStats* s = ob->stats;
  ConfigFigures* fig = ob->fig;
  const FrameIndices& idx = *info->indices;
  const int L = info->lpcOrder;
  const int khz = info->rateKhz;
  const int N = 20 * khz;
  const int type = info->signalType;
  fig->frames += 1;
  fig->bits += info->bits;

  // NLSF: the target and its weights.
  const int book = BookIndex(khz, type);
  const SilkNlsfCodebook* cb = NlsfCodebookFor(khz, type);
  NlsfSample ns;
  std::memset(&ns, 0, sizeof(ns));
  for (int i = 0; i < L; ++i) {
    ns.target[i] = info->nlsfQ15[i];
    ns.weight[i] = info->nlsfWeights[i];
  }
  for (int st = 0; st < cb->stageCount; ++st) {
    fig->nlsfBits += SymbolBits(cb->stageCdf[st], idx.nlsfIndices[st]);
  }
  s->nlsf[book].push_back(ns);
  fig->nlsfDist += SilkNlsfDistance(info->nlsfQuantQ15, info->nlsfQ15, info->nlsfWeights, L);

  // Gains.
  const bool first = info->frameNumber % ob->framesPerPacket == 0;
  if (first) {
    s->gainCounts[type][idx.gainIndices[0]] += 1.0;
    fig->gainBits += SymbolBits(type == 0 ? SilkGainCdfVoiced : SilkGainCdfUnvoiced, idx.gainIndices[0]);
  } else {
    fig->gainBits += SymbolBits(SilkGainDeltaCdf, idx.gainIndices[0]);
  }
  for (int k = 1; k < 4; ++k) fig->gainBits += SymbolBits(SilkGainDeltaCdf, idx.gainIndices[k]);

  // Voiced frames: pitch and LTP.
  if (type == 0) {
    const int r = idx.rateIndex;
    s->lagCounts[r][idx.lagIndex] += 1.0;
    fig->voicedFrames += 1;
    fig->pitchBits += SymbolBits(SilkPitchLagCdfs[r], idx.lagIndex) +
                      SymbolBits(khz == 8 ? SilkPitchContourCdf8k : SilkPitchContourCdf, idx.contourIndex);
    LtpFrame f;
    const int p = idx.periodicity;
    f.scaleQ14 = SilkLtpScales[idx.ltpScale];
    fig->ltpBits += SymbolBits(SilkPeriodicityCdf, p) + SymbolBits(SilkLtpScaleCdf, idx.ltpScale);
    // The subframe length is N/4. The 1e-3 × sub + 1 term keeps the weight finite on silent
    // subframes and weights them low.
    const float sub = static_cast<float>(N / 4);
    for (int k = 0; k < 4; ++k) {
      int n = 0;
      // Packs the upper triangle of the 5×5 correlation matrix, 15 entries per subframe.
      for (int i = 0; i < 5; ++i)
        for (int j = i; j < 5; ++j) f.R[k][n++] = info->ltpR[k][i][j];
      for (int i = 0; i < 5; ++i) f.c[k][i] = info->ltpC[k][i];
      f.energy[k] = info->ltpEnergy[k];
      f.norm[k] = 1.0f / (info->ltpEnergy[k] + 1e-3f * sub + 1.0f);
      fig->ltpBits += SymbolBits(SilkLtpIndexCdfs[p], idx.ltpRows[k]);
      // The chosen row's error (subframe 0 sees the row times the LTP scale).
      const int16_t* row = SilkLtpCodebooks[p] + 5 * idx.ltpRows[k];
      const float sc = k == 0 ? f.scaleQ14 / 16384.0f : 1.0f;
      double e = info->ltpEnergy[k];
      // Expands the quadratic error energy − 2·b·c + bᵀRb for the chosen taps b.
      for (int i = 0; i < 5; ++i) {
        const double bi = row[i] / 16384.0 * sc;
        e -= 2.0 * bi * info->ltpC[k][i];
        for (int j = 0; j < 5; ++j) e += bi * info->ltpR[k][i][j] * (row[j] / 16384.0 * sc);
      }
      fig->ltpSubframes += 1;
      fig->ltpNormErr += e * f.norm[k];
    }
    s->ltp.push_back(f);
  }

  // Pulses: first-row symbols per block, signs, and the shell splits.
  PulseFrame pf;
  std::memset(&pf, 0, sizeof(pf));
  pf.signalType = static_cast<uint8_t>(type);
  pf.offsetType = static_cast<uint8_t>(info->offsetType);
  pf.level = static_cast<uint8_t>(idx.rateLevel);
  for (int b = 0; b < N / 16; ++b) {
    const int32_t* v = info->pulses + 16 * b;
    uint32_t top[16];
    const int layers = BlockTop(v, top);
    uint32_t count = 0;
    for (int i = 0; i < 16; ++i) count += top[i];
    // Any block that needs extra layers is counted under the escape symbol instead of its total.
    pf.hist[layers > 0 ? static_cast<uint32_t>(kSilkPulseCountEscape) : count] += 1;
    CountSplits(top, 3, s);
    for (int i = 0; i < 16; ++i) {
      if (v[i] > 0) pf.positives += 1;
      if (v[i] < 0) pf.negatives += 1;
    }
  }
  s->pulses.push_back(pf);
}

}  // namespace

void EncodeFile(const std::string& path, size_t index, CorpusStats* stats) {
  // Consecutive indices cycle through the twenty mix slots.
  const EncodeConfig& cfg = Mix()[index % Mix().size()];
  tavimo_import::ReadOptions ro;
  ro.targetRateHz = cfg.rateKhz * 1000;
  const tavimo_import::Audio audio = tavimo_import::ReadAudio(path, ro);
  std::vector<int16_t> pcm(audio.samples.size());
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = tavimo_import::ToInt16(audio.samples[i]);
  // Resizing keeps the figures already there and makes room for every slot.
  stats->figures.resize(Mix().size());
  ConfigFigures* fig = &stats->figures[index % Mix().size()];
  Observer ob{stats, fig, 5};
  SilkEncoderSettings settings;
  settings.rateKhz = cfg.rateKhz;
  settings.bitRate = cfg.bitRate;
  settings.framesPerPacket = 5;
  settings.observer = OnFrame;
  settings.observerContext = &ob;
  auto st = std::make_unique<SilkEncoderState>();
  if (SilkEncoderReset(st.get(), &settings) != 0) throw std::runtime_error("encoder settings");
  const int N = 20 * cfg.rateKhz;
  const int perPacket = 5 * N;
  uint8_t packet[kSilkEncMaxPacketBytes];
  for (size_t done = 0; done < pcm.size(); done += perPacket) {
    const size_t left = pcm.size() - done;
    // The last packet may be shorter than five frames.
    const int n = static_cast<int>(left < static_cast<size_t>(perPacket) ? left : perPacket);
    if (SilkEncodePacket(st.get(), pcm.data() + done, n, packet, sizeof packet) < 0) {
      throw std::runtime_error("encoding failed: " + path);
    }
    // Segmental SNR of the decoder's output over the frames with speech.
    for (int f = 0; f * N < n; ++f) {
      double sig = 0, err = 0;
      const int m = std::min(N, n - f * N);
      for (int i = 0; i < m; ++i) {
        const double x = pcm[done + f * N + i];
        const double d = x - st->reconstruction[f * N + i];
        sig += x * x;
        err += d * d;
      }
      // sig < 100² × m means an RMS below 100. Frames that pass are clamped to -10..35 dB, as in
      // CompareSpeech.
      if (sig < 100.0 * 100.0 * m) continue;  // quieter than about -50 dBFS
      double snr = 10.0 * std::log10((sig + 1.0) / (err + 1.0));
      snr = std::min(35.0, std::max(-10.0, snr));
      fig->snrFrames += 1;
      fig->segSnr += snr;
    }
  }
  stats->seconds += audio.Seconds();
  stats->files += 1;
}

}  // namespace tavimo_train
