// Playback of one decoded message through the wave-out layer: the blocks
// that take turns on the device, the end of the message, the position heard,
// pause and seek. No user interface here: what the window shows comes out
// through PlaybackView, and the window hands the device's notices in.
#pragma once

#include <array>
#include <cstdint>

#include "player/wave_out.h"

// What a playing message shows. Called on the thread that calls Playback.
class PlaybackView {
 public:
  // Where the listener is, in percent of the message (0 to 100).
  virtual void ShowProgress(int32_t percent) = 0;

  // The block of Playback::kBlockBytes bytes being heard now (its spectrum
  // is drawn), or null when nothing is heard: paused, ended or stopped.
  virtual void ShowSound(const uint8_t* block) = 0;

  // The message has been heard to its end and the device is closed.
  virtual void PlaybackEnded() = 0;

 protected:
  ~PlaybackView() = default;
};

class Playback {
 public:
  static constexpr int32_t kBlockBytes = 8192;  // 4096 samples: 170.67 ms at 24 kHz
  // Blocks in turn on the device: about one second of sound. A device that
  // keeps a few hundred milliseconds buffered at the sound server hands a
  // block back only once it has been heard, so the rest is what the window
  // may take to refill a block before the device runs dry.
  static constexpr int kBlockCount = 6;

  enum class State {
    Stopped,  // no message
    Playing,
    Paused,
    Ended,  // a message that was played to its end, or whose device failed to open
  };

  // The client receives the device's notices and must hand them back to
  // OnNotice on this object's thread.
  Playback(WaveOut& out, WaveOutClient& client, PlaybackView& view);
  ~Playback();  // stops and closes the device
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Plays data[0, bytes) from its start on a newly opened device, replacing
  // the one in use. The data must stay valid and unchanged until the next
  // Play or Stop. False when no device could be opened: the message is kept
  // (state Ended), so TogglePause or SeekToPercent may try again.
  bool Play(const uint8_t* data, int32_t bytes);

  // Pauses or resumes; after the end, plays the message again from its
  // start. False only when a device was needed and could not be opened.
  bool TogglePause();

  // Goes on from `percent` (0 to 100) of the message, rounded down to a
  // whole block; 100 plays the last block. A paused message stays paused at
  // the new place; an ended one plays from there. False only when a device
  // was needed and could not be opened.
  bool SeekToPercent(int32_t percent);

  // Stops, closes the device and forgets the message.
  void Stop();

  // A notice of the device. Notices of devices replaced since, and those of
  // blocks that a seek took back, are recognised and dropped.
  void OnNotice(const WaveOutNotice& notice);

  State state() const { return m_state; }
  WaveOutHandle device() const { return m_device; }
  int32_t bytes() const { return m_bytes; }
  // Start of the block being heard; 0 when none is (stopped or ended).
  int32_t heardPos() const { return m_heardPos; }
  // Offset of the next block to be queued.
  int32_t playPos() const { return m_playPos; }
  // Percent shown for a position: position * 100 / length.
  int32_t PercentAt(int32_t pos) const;

 private:
  struct Block {
    WaveHeader header;
    std::array<uint8_t, kBlockBytes> data;
    int32_t start = 0;      // message offset of data[0]
    bool queued = false;    // written to the current device, not handed back yet
    int32_t stale = 0;      // notices still to come for writes that were taken back
  };

  bool OpenAndQueueFrom(int32_t pos);
  void QueueFrom(int32_t pos);
  void Refill(Block& block);
  void CloseDevice();
  void TakeBackQueuedBlocks();
  const Block* BlockHeardNow() const;
  void ShowHeard();
  void Rewind();  // back to the start, ended, nothing shown
  void End();

  WaveOut& m_out;
  WaveOutClient& m_client;
  PlaybackView& m_view;
  const uint8_t* m_data = nullptr;
  int32_t m_bytes = 0;
  State m_state = State::Stopped;
  WaveOutHandle m_device = kNoWaveOut;
  int32_t m_playPos = 0;
  int32_t m_heardPos = 0;
  std::array<Block, kBlockCount> m_blocks{};
};
