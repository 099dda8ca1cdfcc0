/*
 * Decides whether a path is a voice file, by its extension or by the first bytes of its content.
 * It loads one from a path or from standard input ("-") into a PcmStore. When a load fails, it
 * turns the store's last error, together with the errno saved at load time, into a message.
 * ShownInput names the input in every message.
 */
#include "cli/voice_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "export/file_names.h"

bool HasVoiceExtension(const std::filesystem::path& path) {
  const std::string ext = LowerExtension(path);
  return ext == ".slk" || ext == ".amr" || ext == ".aud";
}

bool LooksLikeVoiceFile(const std::filesystem::path& path) {
  if (HasVoiceExtension(path)) return true;
  // The content is read only when the extension does not match. A file that cannot be opened
  // counts as not a voice file, and a short file passes its shorter byte count n to IsVoiceHeader.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char head[kVoiceHeaderBytes];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return IsVoiceHeader(head, n);
}

std::string ShownInput(const std::string& path) { return path == "-" ? "standard input" : path; }

std::string DamagedPacketsWarning(const LoadStats& stats) {
  if (stats.corruptPackets == 0) return "";
  // Empty packets do not count as received. For example, 10 packets with 2 empty and 3 corrupt
  // give "3 of 8 packets".
  const int32_t received = stats.packets - stats.emptyPackets;
  return std::to_string(stats.corruptPackets) + " of " + std::to_string(received) +
         " packets did not decode cleanly; the file is damaged, or it was coded with other tables "
         "than Tavimo's and sounds like noise";
}

bool LoadInput(PcmStore& store, const std::string& path, const LoadHooks& hooks, std::string* error) {
  store.byteCount = 0;
  // errno is cleared before the load and saved right after it, so the cause of an open failure
  // survives the string building below.
  errno = 0;
  const bool ok = path == "-" ? store.LoadVoiceStream(stdin, hooks) : store.LoadVoiceFile(path, hooks);
  const int why = errno;
  if (ok) return true;
  const std::string shown = ShownInput(path);
  switch (store.lastError()) {
    case PcmStore::LoadError::CannotOpen:
      *error = "cannot open " + shown + (why != 0 ? std::string(": ") + std::strerror(why) : "");
      break;
    case PcmStore::LoadError::NotVoiceFile:
      *error = shown + " is not a voice file (no #!SILK_V3 tag after its first byte)";
      break;
    case PcmStore::LoadError::TooLong:
      *error = shown + " is too long: its audio reaches the 125 s limit";
      break;
    // A failed load that reports no specific error gets the generic decoding message.
    case PcmStore::LoadError::None:
      *error = "cannot decode " + shown;
      break;
  }
  return false;
}
