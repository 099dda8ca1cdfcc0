// The player's WAV export: the store behind the 46-byte header, written
// through the safe output.

#include "export/wav_writer.h"

#include <cerrno>

#include "export/audio_encoders.h"
#include "export/safe_output.h"
#include "loader/pcm_store.h"

bool WriteWavFile(const PcmStore& store, const std::string& path) {
  if (path.empty() || path == "-" || store.byteCount < 0 ||
      store.byteCount > PcmStore::kCapacityBytes) {
    errno = EINVAL;
    return false;
  }
  OutputPolicy policy;
  policy.force = true;  // the caller has asked the user already
  SafeOutput out;
  std::string error;
  errno = 0;
  if (!out.Open(path, policy, FileIdSet{}, &error)) {
    if (errno == 0) errno = EACCES;
    return false;
  }
  if (!EncodeAudio(AudioFormat::Wav, store.buffer, static_cast<size_t>(store.byteCount),
                   EncodeOptions{}, out, &error)) {
    const int why = errno != 0 ? errno : EIO;
    out.Abort();
    errno = why;
    return false;
  }
  if (!out.Commit(&error)) {
    if (errno == 0) errno = EIO;
    return false;
  }
  return true;
}
