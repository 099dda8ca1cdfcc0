// The wave-out layer over SDL2 audio.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "player/wave_out.h"

class SdlWaveOut final : public WaveOut {
 public:
  // What the sound server is asked to keep buffered ahead of the speaker:
  // two playback blocks' worth and a little more, so that a busy machine
  // that leaves the player without the processor for a few hundred
  // milliseconds does not starve it.
  static constexpr int kServerBufferMs = 350;
  // Samples per SDL buffer (one call of the audio callback): 42.7 ms. Small,
  // because closing a device waits for two of them to drain.
  static constexpr uint16_t kDeviceSamples = 1024;

  SdlWaveOut();   // asks for the server buffer and initialises SDL's audio subsystem
  ~SdlWaveOut() override;  // closes every device still open, without notices
  SdlWaveOut(const SdlWaveOut&) = delete;
  SdlWaveOut& operator=(const SdlWaveOut&) = delete;

  // When no device can be opened and none is open, the audio subsystem is
  // shut down, so the next Open starts it afresh and finds a sound server or
  // driver that has appeared meanwhile.
  WaveOutHandle Open(const WaveFormat& format, WaveOutClient* client) override;
  bool Write(WaveOutHandle device, WaveHeader* header) override;
  bool Reset(WaveOutHandle device) override;
  bool Pause(WaveOutHandle device) override;
  bool Restart(WaveOutHandle device) override;
  bool Close(WaveOutHandle device) override;

  struct Device;

 private:
  Device* Find(WaveOutHandle device);

  bool m_audioReady = false;
  WaveOutHandle m_lastHandle = kNoWaveOut;
  std::map<WaveOutHandle, std::unique_ptr<Device>> m_devices;
};
