// tavimo-cli info: what a voice file holds, for people or (--json) scripts.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/voice_input.h"
#include "export/audio_encoders.h"
#include "loader/pcm_store.h"

namespace {

// Filled by CLI11 while parsing; files holds the names as given, including -.
struct InfoState {
  std::vector<std::string> files;
  bool json = false;
  CLI::App* command = nullptr;
};

// The order in which rates are listed; RatesText shows only those the load saw.
constexpr int32_t kRates[] = {8, 12, 16, 24};

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// When ok is false, error holds why the file could not be read, and the counts are not shown.
struct FileInfo {
  std::string path;
  bool ok = false;
  std::string error;
  LoadStats stats;
  double seconds = 0;
  double bitRate = 0;  // bits per second of the packet stream
  bool loads = false;
};

FileInfo Inspect(PcmStore& store, const std::string& path) {
  FileInfo info;
  info.path = path;
  LoadHooks hooks;
  hooks.stats = &info.stats;
  // Only statistics are gathered, so a file too long for the player is still measured.
  hooks.countOnly = true;
  if (!LoadInput(store, path, hooks, &info.error)) {
    // A count-only load fails only on the tag, on opening, or at the bound
    // of a day's worth of packets.
    if (store.lastError() != PcmStore::LoadError::TooLong) return info;
    info.error.clear();
  }
  info.ok = true;
  // Samples are at the store rate: 240000 at 24 kHz give 10 s, and 30000 stream bytes over that
  // time give 24000 bit/s. Zero seconds give a bit rate of 0.
  info.seconds = static_cast<double>(info.stats.samples) / kStoreRateHz;
  info.bitRate = info.seconds > 0 ? static_cast<double>(info.stats.streamBytes) * 8.0 / info.seconds : 0;
  info.loads = !info.stats.tooLong;
  return info;
}

// Text mode gives "8 kHz, 16 kHz" or says none; JSON gets "8,16", or nothing, which leaves an
// empty array.
std::string RatesText(const LoadStats& s, bool json) {
  std::string text;
  for (int32_t r : kRates) {
    if (!s.SawRate(r)) continue;
    if (!text.empty()) text += json ? "," : ", ";
    text += std::to_string(r);
    if (!json) text += " kHz";
  }
  return text.empty() && !json ? "none (no packet decoded)" : text;
}

void PrintText(const FileInfo& f) {
  const LoadStats& s = f.stats;
  std::printf("%s\n", ShownInput(f.path).c_str());
  std::printf("  duration:          %.2f s\n", f.seconds);
  std::printf("  packets:           %d (empty %d, of them %d recovered from redundant copies; "
              "over-long %d; corrupt %d)\n",
              s.packets, s.emptyPackets, s.recoveredPackets, s.overlongPackets, s.corruptPackets);
  std::string frames;
  // framesPerPacket is indexed by frame count, 1 to 5; counts of zero are left out.
  for (int n = 1; n <= 5; ++n) {
    if (s.framesPerPacket[n] == 0) continue;
    if (!frames.empty()) frames += ", ";
    frames += std::to_string(n) + " in " + std::to_string(s.framesPerPacket[n]) + " packets";
  }
  std::printf("  frames per packet: %s\n", frames.empty() ? "none decoded" : frames.c_str());
  std::printf("  internal rates:    %s\n", RatesText(s, false).c_str());
  std::printf("  redundant copies:  %lld bytes\n", static_cast<long long>(s.redundantBytes));
  std::printf("  average bit rate:  %.1f kbit/s\n", f.bitRate / 1000.0);
  std::printf("  loads in player:   %s\n", f.loads ? "yes (fits in 125 s)" : "no (longer than 125 s)");
  if (s.corruptPackets > 0) {
    std::printf("  warning:           %s\n", DamagedPacketsWarning(s).c_str());
  }
}

std::string JsonFor(const FileInfo& f) {
  std::string j = "{\"file\":" + JsonString(ShownInput(f.path));
  // A failed file carries only its name, ok and error.
  if (!f.ok) return j + ",\"ok\":false,\"error\":" + JsonString(f.error) + "}";
  const LoadStats& s = f.stats;
  char num[64];
  std::snprintf(num, sizeof num, "%.3f", f.seconds);
  j += ",\"ok\":true,\"duration_s\":" + std::string(num);
  j += ",\"packets\":{\"total\":" + std::to_string(s.packets) + ",\"empty\":" +
       std::to_string(s.emptyPackets) + ",\"recovered\":" + std::to_string(s.recoveredPackets) +
       ",\"overlong\":" + std::to_string(s.overlongPackets) + ",\"corrupt\":" +
       std::to_string(s.corruptPackets) + "}";
  j += ",\"frames_per_packet\":{";
  bool first = true;
  for (int n = 1; n <= 5; ++n) {
    if (s.framesPerPacket[n] == 0) continue;
    // The first key has no leading comma, as in {"1":3,"5":40}.
    j += (first ? "\"" : ",\"") + std::to_string(n) + "\":" + std::to_string(s.framesPerPacket[n]);
    first = false;
  }
  j += "},\"internal_rates_khz\":[" + RatesText(s, true) + "]";
  j += ",\"redundant_bytes\":" + std::to_string(s.redundantBytes);
  // Rounded to whole bits per second.
  std::snprintf(num, sizeof num, "%.0f", f.bitRate);
  j += ",\"bit_rate_bps\":" + std::string(num);
  j += std::string(",\"loads_in_player\":") + (f.loads ? "true" : "false") + "}";
  return j;
}

// One store serves every file in turn, and discovery errors become failed entries. In JSON every
// file gets an object; in text only readable files are printed, while errors go to standard error.
// Any failure makes the exit status kExitFailed.
int RunInfo(const InfoState& st) {
  PcmStore store;
  std::vector<BatchInput> inputs = DiscoverInputs(st.files, LooksLikeVoiceFile);
  bool failed = false;
  std::string json = "[";
  for (size_t i = 0; i < inputs.size(); ++i) {
    FileInfo f;
    if (!inputs[i].error.empty()) {
      f.path = inputs[i].path;
      f.error = inputs[i].error;
    } else {
      f = Inspect(store, inputs[i].path);
    }
    if (!f.ok) {
      failed = true;
      std::fprintf(stderr, "tavimo-cli: %s\n", f.error.c_str());
    }
    if (st.json) {
      // Objects after the first start a new line, giving [{…},\n {…}]; with no inputs the output
      // is [].
      json += (i == 0 ? "" : ",\n ") + JsonFor(f);
    } else if (f.ok) {
      if (i > 0) std::printf("\n");
      PrintText(f);
    }
  }
  if (st.json) std::printf("%s]\n", json.c_str());
  return failed ? kExitFailed : kExitOk;
}

}  // namespace

CommandMain AddInfoCommand(CLI::App& app) {
  auto s = std::make_shared<InfoState>();
  CLI::App* cmd = app.add_subcommand(
      "info", "Show what voice files hold: duration, packets (empty, over-long, corrupt), frames per "
              "packet, internal rates, redundant copies, bit rate, and whether the player loads them");
  s->command = cmd;
  // required() makes a missing FILE a parse error.
  cmd->add_option("FILE", s->files, "Voice files or folders; - is standard input")->required();
  cmd->add_flag("--json", s->json, "One JSON array with an object per file");
  return [s]() { return s->command->parsed() ? RunInfo(*s) : -1; };
}
