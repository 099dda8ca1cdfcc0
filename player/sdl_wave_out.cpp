#include "player/sdl_wave_out.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// State of one open device. The audio thread takes sound from the block
// queue in the callback; the user-interface thread changes the queue in
// Write, Reset, Pause and Close. Both hold the mutex while they touch it.
struct SdlWaveOut::Device {
  static constexpr size_t kMaxBlocks = 16;  // written and not handed back yet

  // A block the callback has taken in full, waiting to be heard.
  struct Taken {
    WaveHeader* header = nullptr;
    uint64_t heardAt = 0;  // value of `clock` at which it has been heard
  };

  WaveOutHandle handle = kNoWaveOut;
  SDL_AudioDeviceID sdlDevice = 0;
  WaveOutClient* client = nullptr;
  uint8_t silence = 0;
  // Bytes of sound between the callback and the speaker, as estimated: a
  // block is handed back once that much more has been taken after its end.
  uint32_t latencyBytes = 0;

  std::mutex mutex;
  // Ring buffers: no allocation while playing.
  std::array<WaveHeader*, kMaxBlocks> queue{};
  size_t first = 0;
  size_t count = 0;
  uint32_t playedOfFirst = 0;  // bytes of queue[first] already taken
  std::array<Taken, kMaxBlocks> taken{};
  size_t takenFirst = 0;
  size_t takenCount = 0;
  uint64_t clock = 0;  // bytes the callback has produced, silence included
  bool paused = false;
  bool closed = false;

  void Post(WaveOutNoticeKind kind, WaveHeader* header) {
    client->PostWaveOutNotice({kind, handle, header});
  }

  // Hands back, in order, the taken blocks heard by the time `upTo`.
  void HandBackTaken(uint64_t upTo) {
    while (takenCount > 0 && taken[takenFirst].heardAt <= upTo) {
      Post(WaveOutNoticeKind::Done, taken[takenFirst].header);
      takenFirst = (takenFirst + 1) % kMaxBlocks;
      --takenCount;
    }
  }

  // Hands back the taken blocks that have been heard by now.
  void HandBackHeard() { HandBackTaken(clock); }

  // Hands every block back, in the order written. Caller holds the mutex.
  void HandBackAll() {
    HandBackTaken(UINT64_MAX);
    while (count > 0) {
      Post(WaveOutNoticeKind::Done, queue[first]);
      first = (first + 1) % kMaxBlocks;
      --count;
    }
    playedOfFirst = 0;
  }
};

namespace {

// Runs on SDL's audio thread: copies queued blocks into the output (silence
// when paused or when nothing is queued) and hands each block back once the
// sound after it has pushed it through the buffers to the speaker.
void FillOutput(void* userdata, Uint8* stream, int length) {
  auto* device = static_cast<SdlWaveOut::Device*>(userdata);
  std::lock_guard<std::mutex> lock(device->mutex);
  const auto total = static_cast<uint32_t>(length);
  uint32_t done = 0;
  while (!device->closed && !device->paused && done < total && device->count > 0) {
    WaveHeader* header = device->queue[device->first];
    uint32_t n = header->length - device->playedOfFirst;
    if (n > total - done) n = total - done;
    std::memcpy(stream + done, header->data + device->playedOfFirst, n);
    done += n;
    device->playedOfFirst += n;
    if (device->playedOfFirst >= header->length) {
      const size_t slot = (device->takenFirst + device->takenCount) % SdlWaveOut::Device::kMaxBlocks;
      device->taken[slot] = {header, device->clock + done + device->latencyBytes};
      ++device->takenCount;
      device->first = (device->first + 1) % SdlWaveOut::Device::kMaxBlocks;
      --device->count;
      device->playedOfFirst = 0;
    }
  }
  std::memset(stream + done, device->silence, total - done);
  device->clock += total;
  if (!device->closed) device->HandBackHeard();
}

// The server buffer asked for, in milliseconds: ours unless the user set one.
int ServerBufferMs() {
  const char* value = std::getenv("PULSE_LATENCY_MSEC");
  const int ms = value != nullptr ? std::atoi(value) : 0;
  return ms > 0 ? ms : SdlWaveOut::kServerBufferMs;
}

}  // namespace

SdlWaveOut::SdlWaveOut() {
  // SDL would otherwise catch SIGINT and SIGTERM and turn them into quit
  // events that nobody here reads, so the player could not be terminated.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL asks a PulseAudio (or PipeWire) server to buffer no more than one
  // SDL buffer, 43 ms, which a loaded machine overruns. The client library
  // takes the buffer length from this variable; a value the user set wins.
  setenv("PULSE_LATENCY_MSEC", std::to_string(kServerBufferMs).c_str(), 0);
  m_audioReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

SdlWaveOut::~SdlWaveOut() {
  // Devices still open at this point have clients that may be gone: close
  // them without posting anything.
  for (auto& entry : m_devices) SDL_CloseAudioDevice(entry.second->sdlDevice);
  m_devices.clear();
  if (m_audioReady) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SdlWaveOut::Device* SdlWaveOut::Find(WaveOutHandle device) {
  auto it = m_devices.find(device);
  return it == m_devices.end() ? nullptr : it->second.get();
}

WaveOutHandle SdlWaveOut::Open(const WaveFormat& format, WaveOutClient* client) {
  if (client == nullptr || format.bitsPerSample != 16) return kNoWaveOut;
  // A start that failed before (no sound server yet, say) is tried again.
  if (!m_audioReady) m_audioReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!m_audioReady) return kNoWaveOut;

  auto device = std::make_unique<Device>();
  device->client = client;
  SDL_AudioSpec wanted{};
  wanted.freq = format.samplesPerSecond;
  wanted.format = AUDIO_S16LSB;
  wanted.channels = static_cast<Uint8>(format.channels);
  wanted.samples = kDeviceSamples;
  wanted.callback = FillOutput;
  wanted.userdata = device.get();
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts to whatever the hardware wants.
  device->sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device->sdlDevice == 0) {
    // The driver SDL chose at start may be the wrong one now; the next
    // attempt chooses again.
    if (m_devices.empty()) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      m_audioReady = false;
    }
    return kNoWaveOut;
  }
  device->silence = obtained.silence;
  // SDL's own buffer and the one it is writing into the driver; through a
  // sound server, the server's buffer on top.
  uint64_t latency = 2ull * obtained.size;
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver != nullptr && std::strcmp(driver, "pulseaudio") == 0) {
    latency += uint64_t(ServerBufferMs()) * uint64_t(format.samplesPerSecond) *
               uint64_t(format.channels) * 2 / 1000;
  }
  device->latencyBytes = static_cast<uint32_t>(latency);
  device->handle = ++m_lastHandle;
  const WaveOutHandle handle = device->handle;
  SDL_PauseAudioDevice(device->sdlDevice, 0);
  m_devices.emplace(handle, std::move(device));
  return handle;
}

bool SdlWaveOut::Write(WaveOutHandle handle, WaveHeader* header) {
  Device* device = Find(handle);
  if (device == nullptr || header == nullptr || header->data == nullptr) return false;
  std::lock_guard<std::mutex> lock(device->mutex);
  if (device->count + device->takenCount == Device::kMaxBlocks) return false;
  device->queue[(device->first + device->count) % Device::kMaxBlocks] = header;
  ++device->count;
  return true;
}

bool SdlWaveOut::Reset(WaveOutHandle handle) {
  Device* device = Find(handle);
  if (device == nullptr) return false;
  std::lock_guard<std::mutex> lock(device->mutex);
  device->HandBackAll();
  return true;
}

bool SdlWaveOut::Pause(WaveOutHandle handle) {
  Device* device = Find(handle);
  if (device == nullptr) return false;
  std::lock_guard<std::mutex> lock(device->mutex);
  device->paused = true;
  return true;
}

bool SdlWaveOut::Restart(WaveOutHandle handle) {
  Device* device = Find(handle);
  if (device == nullptr) return false;
  std::lock_guard<std::mutex> lock(device->mutex);
  device->paused = false;
  return true;
}

bool SdlWaveOut::Close(WaveOutHandle handle) {
  auto it = m_devices.find(handle);
  if (it == m_devices.end()) return false;
  std::unique_ptr<Device> device = std::move(it->second);
  m_devices.erase(it);
  {
    // From here on the callback only plays silence and posts nothing.
    std::lock_guard<std::mutex> lock(device->mutex);
    device->closed = true;
    device->HandBackAll();
    device->Post(WaveOutNoticeKind::Close, nullptr);
  }
  // Stops the audio thread of this device; the callback has returned for good.
  SDL_CloseAudioDevice(device->sdlDevice);
  return true;
}
