// A wave-out device that plays a block only when the test says so. Notices
// go to the client as a real device posts them; a client that queues them
// (FakeWaveOut::Inbox) lets the test deliver them later, as an event loop does.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "player/wave_out.h"

class FakeWaveOut final : public WaveOut {
 public:
  struct Device {
    WaveOutClient* client = nullptr;
    std::deque<WaveHeader*> queue;
    std::vector<uint8_t> played;  // every byte the device played, in order
    bool open = true;
    bool paused = false;
  };

  bool failOpen = false;
  std::map<WaveOutHandle, Device> devices;

  WaveOutHandle Open(const WaveFormat& format, WaveOutClient* client) override {
    if (failOpen || format.samplesPerSecond != 24000 || format.channels != 1 ||
        format.bitsPerSample != 16) {
      return kNoWaveOut;
    }
    const WaveOutHandle handle = ++m_last;
    devices[handle].client = client;
    return handle;
  }
  bool Write(WaveOutHandle handle, WaveHeader* header) override {
    Device* device = OpenDevice(handle);
    if (device == nullptr) return false;
    device->queue.push_back(header);
    return true;
  }
  bool Reset(WaveOutHandle handle) override {
    Device* device = OpenDevice(handle);
    if (device == nullptr) return false;
    HandBackAll(handle, *device);
    return true;
  }
  bool Pause(WaveOutHandle handle) override {
    Device* device = OpenDevice(handle);
    if (device == nullptr) return false;
    device->paused = true;
    return true;
  }
  bool Restart(WaveOutHandle handle) override {
    Device* device = OpenDevice(handle);
    if (device == nullptr) return false;
    device->paused = false;
    return true;
  }
  bool Close(WaveOutHandle handle) override {
    Device* device = OpenDevice(handle);
    if (device == nullptr) return false;
    HandBackAll(handle, *device);
    device->open = false;
    device->client->PostWaveOutNotice({WaveOutNoticeKind::Close, handle, nullptr});
    return true;
  }

  // Plays the first queued block in full and hands it back; nothing while
  // paused or with nothing queued.
  bool PlayNext(WaveOutHandle handle) {
    Device* device = OpenDevice(handle);
    if (device == nullptr || device->paused || device->queue.empty()) return false;
    WaveHeader* header = device->queue.front();
    device->queue.pop_front();
    device->played.insert(device->played.end(), header->data, header->data + header->length);
    device->client->PostWaveOutNotice({WaveOutNoticeKind::Done, handle, header});
    return true;
  }
  bool IsOpen(WaveOutHandle handle) const {
    auto it = devices.find(handle);
    return it != devices.end() && it->second.open;
  }
  bool IsPaused(WaveOutHandle handle) const {
    auto it = devices.find(handle);
    return it != devices.end() && it->second.paused;
  }
  size_t Queued(WaveOutHandle handle) const {
    auto it = devices.find(handle);
    return it == devices.end() ? 0 : it->second.queue.size();
  }
  int OpenedCount() const { return static_cast<int>(devices.size()); }

 private:
  Device* OpenDevice(WaveOutHandle handle) {
    auto it = devices.find(handle);
    return it == devices.end() || !it->second.open ? nullptr : &it->second;
  }
  static void HandBackAll(WaveOutHandle handle, Device& device) {
    while (!device.queue.empty()) {
      WaveHeader* header = device.queue.front();
      device.queue.pop_front();
      device.client->PostWaveOutNotice({WaveOutNoticeKind::Done, handle, header});
    }
  }

  WaveOutHandle m_last = kNoWaveOut;
};
