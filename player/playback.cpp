#include "player/playback.h"

#include <algorithm>
#include <cstring>

Playback::Playback(WaveOut& out, WaveOutClient& client, PlaybackView& view)
    : m_out(out), m_client(client), m_view(view) {}

Playback::~Playback() { Stop(); }

int32_t Playback::PercentAt(int32_t pos) const {
  if (m_bytes <= 0) return 0;
  const int64_t percent = int64_t{pos} * 100 / m_bytes;
  return static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100));
}

bool Playback::Play(const uint8_t* data, int32_t bytes) {
  m_data = data;
  m_bytes = data == nullptr ? 0 : std::max(bytes, 0);
  return OpenAndQueueFrom(0);
}

bool Playback::TogglePause() {
  switch (m_state) {
    case State::Stopped:
      return true;
    case State::Ended:
      return OpenAndQueueFrom(0);
    case State::Playing:
      m_out.Pause(m_device);
      m_state = State::Paused;
      m_view.ShowSound(nullptr);
      return true;
    case State::Paused:
      m_out.Restart(m_device);
      m_state = State::Playing;
      ShowHeard();
      return true;
  }
  return true;
}

bool Playback::SeekToPercent(int32_t percent) {
  if (m_state == State::Stopped) return true;
  percent = std::clamp(percent, 0, 100);
  int32_t pos = static_cast<int32_t>(int64_t{m_bytes} * percent / 100);
  pos -= pos % kBlockBytes;
  if (pos >= m_bytes) pos = m_bytes > 0 ? (m_bytes - 1) / kBlockBytes * kBlockBytes : 0;
  if (m_state == State::Ended) return OpenAndQueueFrom(pos);
  TakeBackQueuedBlocks();
  QueueFrom(pos);
  ShowHeard();
  return true;
}

void Playback::Stop() {
  CloseDevice();
  m_data = nullptr;
  m_bytes = 0;
  m_playPos = 0;
  m_heardPos = 0;
  m_state = State::Stopped;
}

void Playback::OnNotice(const WaveOutNotice& notice) {
  if (notice.kind != WaveOutNoticeKind::Done || m_device == kNoWaveOut ||
      notice.device != m_device) {
    return;
  }
  auto it = std::find_if(m_blocks.begin(), m_blocks.end(),
                         [&](const Block& b) { return &b.header == notice.header; });
  if (it == m_blocks.end()) return;
  Block& block = *it;
  if (block.stale > 0) {  // a write that a seek took back
    --block.stale;
    return;
  }
  if (!block.queued) return;
  block.queued = false;

  // The device hands blocks back in order, so the next one is heard now.
  m_heardPos = std::min(block.start + kBlockBytes, m_bytes);
  if (m_playPos < m_bytes) Refill(block);
  if (BlockHeardNow() == nullptr) {
    End();
    return;
  }
  ShowHeard();
}

bool Playback::OpenAndQueueFrom(int32_t pos) {
  CloseDevice();
  m_device = m_out.Open(WaveFormat{}, &m_client);
  if (m_device == kNoWaveOut) {
    Rewind();
    return false;
  }
  m_state = State::Playing;
  QueueFrom(pos);
  ShowHeard();
  return true;
}

// Queues the blocks that start at pos, all of them if the message is that
// long, at least one (silence for an empty message, which then ends through
// its notice like any other).
void Playback::QueueFrom(int32_t pos) {
  m_playPos = pos;
  m_heardPos = pos;
  for (Block& block : m_blocks) {
    if (&block != &m_blocks[0] && m_playPos >= m_bytes) break;
    Refill(block);
  }
}

// Copies the next block of the message into `block` (silence past the end of
// the message) and queues it.
void Playback::Refill(Block& block) {
  const int32_t available = std::clamp(m_bytes - m_playPos, 0, kBlockBytes);
  if (available > 0) std::memcpy(block.data.data(), m_data + m_playPos, static_cast<size_t>(available));
  std::memset(block.data.data() + available, 0, static_cast<size_t>(kBlockBytes - available));
  block.start = m_playPos;
  m_playPos += kBlockBytes;
  block.header = WaveHeader{block.data.data(), static_cast<uint32_t>(kBlockBytes)};
  block.queued = m_out.Write(m_device, &block.header);
}

// The device keeps playing, but every block it held comes back: one notice
// each, already posted or still to come, which must not count as played.
void Playback::TakeBackQueuedBlocks() {
  m_out.Reset(m_device);
  for (Block& block : m_blocks) {
    if (!block.queued) continue;
    block.queued = false;
    ++block.stale;
  }
}

void Playback::CloseDevice() {
  if (m_device != kNoWaveOut) {
    // Later notices of this device name a handle that is no longer ours.
    m_out.Reset(m_device);
    m_out.Close(m_device);
    m_device = kNoWaveOut;
  }
  for (Block& block : m_blocks) {
    block.queued = false;
    block.stale = 0;
  }
}

const Playback::Block* Playback::BlockHeardNow() const {
  const Block* first = nullptr;
  for (const Block& block : m_blocks) {
    if (block.queued && (first == nullptr || block.start < first->start)) first = &block;
  }
  return first;
}

void Playback::ShowHeard() {
  m_view.ShowProgress(PercentAt(m_heardPos));
  const Block* now = m_state == State::Playing ? BlockHeardNow() : nullptr;
  m_view.ShowSound(now != nullptr ? now->data.data() : nullptr);
}

void Playback::Rewind() {
  m_state = State::Ended;
  m_playPos = 0;
  m_heardPos = 0;
  m_view.ShowProgress(0);
  m_view.ShowSound(nullptr);
}

void Playback::End() {
  CloseDevice();
  Rewind();
  m_view.PlaybackEnded();
}
