// The playback unit on a device that plays one block whenever the test says
// so: what reaches the device, the position shown, the end, pause, seek,
// replay and the notices of devices and blocks that are no longer in use.
#include "player/playback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "tests/player/fake_wave_out.h"

namespace {

constexpr int32_t kBlock = Playback::kBlockBytes;

using Bytes = std::vector<uint8_t>;

// A message whose samples are never 0, so silence stands out.
Bytes Message(int32_t bytes, int seed = 1) {
  Bytes data(static_cast<size_t>(bytes));
  for (int32_t i = 0; i + 1 < bytes; i += 2) {
    const auto sample = static_cast<int16_t>(((i / 2) * (7 + 2 * seed)) % 12000 + 1);
    std::memcpy(&data[static_cast<size_t>(i)], &sample, 2);
  }
  return data;
}

// `data` from `from` on, then silence up to the next whole block.
Bytes PlayedFrom(const Bytes& data, int32_t from) {
  Bytes expected(data.begin() + from, data.end());
  const size_t blocks = (expected.size() + kBlock - 1) / kBlock;
  expected.resize(std::max<size_t>(blocks, 1) * kBlock, 0);
  return expected;
}

// The window's side: queues the device's notices for later delivery and
// records what playback shows.
class Window final : public WaveOutClient, public PlaybackView {
 public:
  std::deque<WaveOutNotice> inbox;
  std::vector<int32_t> progress;
  std::vector<Bytes> sounds;  // a copy of each block shown; empty: silence
  int ended = 0;

  void PostWaveOutNotice(const WaveOutNotice& notice) override { inbox.push_back(notice); }
  void ShowProgress(int32_t percent) override { progress.push_back(percent); }
  void ShowSound(const uint8_t* block) override {
    sounds.push_back(block == nullptr ? Bytes() : Bytes(block, block + kBlock));
  }
  void PlaybackEnded() override { ++ended; }
};

class PlaybackTest : public ::testing::Test {
 protected:
  FakeWaveOut out;
  Window window;
  Playback playback{out, window, window};

  void Deliver() {
    while (!window.inbox.empty()) {
      const WaveOutNotice notice = window.inbox.front();
      window.inbox.pop_front();
      playback.OnNotice(notice);
    }
  }
  // Plays `blocks` blocks (all while the device has any), delivering each notice.
  int Play(int blocks = 100000) {
    int played = 0;
    for (; played < blocks && out.PlayNext(playback.device()); ++played) Deliver();
    Deliver();
    return played;
  }
  const Bytes& Played(WaveOutHandle device) { return out.devices[device].played; }
};

// Every byte of the message reaches the device in order, the end included,
// followed only by silence up to the end of its block; then the device is
// closed, the position goes back to 0 and the end is reported once. Each
// block is shown while it is heard.
TEST_F(PlaybackTest, EveryByteReachesTheDeviceInOrder) {
  for (int32_t bytes : {0, 5000, kBlock, 2 * kBlock + 2, 30000, Playback::kBlockCount * kBlock,
                        Playback::kBlockCount * kBlock + 2, 100000, 6000000 - 2}) {
    SCOPED_TRACE(bytes);
    const Bytes data = Message(bytes);
    window = Window{};
    ASSERT_TRUE(playback.Play(data.data(), bytes));
    const WaveOutHandle device = playback.device();
    const int32_t blocks = std::max<int32_t>(1, (bytes + kBlock - 1) / kBlock);
    EXPECT_EQ(out.Queued(device), size_t(std::min<int32_t>(blocks, Playback::kBlockCount)));

    std::vector<int32_t> heardAt;  // where each shown block starts
    ASSERT_EQ(window.sounds.size(), size_t{1});  // the first block, at the start
    EXPECT_EQ(window.sounds[0], PlayedFrom(data, 0).size() > size_t(kBlock)
                                    ? Bytes(data.begin(), data.begin() + kBlock)
                                    : PlayedFrom(data, 0));
    const size_t shownBefore = window.sounds.size();
    for (int i = 0; out.PlayNext(device); ++i) {
      Deliver();
      if (playback.state() == Playback::State::Playing) heardAt.push_back(playback.heardPos());
    }
    Deliver();
    EXPECT_EQ(Played(device), PlayedFrom(data, 0));
    EXPECT_FALSE(out.IsOpen(device));
    EXPECT_EQ(window.ended, 1);
    EXPECT_EQ(playback.state(), Playback::State::Ended);
    EXPECT_EQ(window.progress.back(), 0);
    EXPECT_TRUE(window.sounds.back().empty());
    // The first block was shown at the start, every later one when the one
    // before it came back.
    ASSERT_EQ(heardAt.size(), size_t(blocks - 1));
    for (size_t i = 0; i < heardAt.size(); ++i) {
      EXPECT_EQ(heardAt[i], int32_t(i + 1) * kBlock);
      Bytes expected = PlayedFrom(data, heardAt[i]);
      expected.resize(kBlock);
      EXPECT_EQ(window.sounds[shownBefore + i], expected);
    }
  }
}

// The slider follows what is heard: the start of the block being played.
TEST_F(PlaybackTest, ProgressFollowsWhatIsHeard) {
  const Bytes data = Message(100000);
  playback.Play(data.data(), 100000);
  Play();
  EXPECT_EQ(window.progress,
            (std::vector<int32_t>{0, 8, 16, 24, 32, 40, 49, 57, 65, 73, 81, 90, 98, 0}));
}

// Pausing stops the device where it is; resuming goes on from there. Blocks
// that come back while paused are refilled, but nothing is shown.
TEST_F(PlaybackTest, PauseAndResumeLoseAndRepeatNothing) {
  const Bytes data = Message(150000);
  playback.Play(data.data(), 150000);
  const WaveOutHandle device = playback.device();
  Play(3);
  ASSERT_TRUE(playback.TogglePause());
  EXPECT_EQ(playback.state(), Playback::State::Paused);
  EXPECT_TRUE(out.IsPaused(device));
  EXPECT_TRUE(window.sounds.back().empty());
  EXPECT_EQ(Play(), 0);  // a paused device plays nothing

  ASSERT_TRUE(playback.TogglePause());
  EXPECT_EQ(playback.state(), Playback::State::Playing);
  EXPECT_FALSE(out.IsPaused(device));
  EXPECT_FALSE(window.sounds.back().empty());
  Play(4);
  playback.TogglePause();
  playback.TogglePause();
  Play();
  EXPECT_EQ(Played(device), PlayedFrom(data, 0));
  EXPECT_EQ(window.ended, 1);
}

// A seek takes back the blocks the device holds and goes on from the block
// that holds the chosen point; 100 % plays the last block. The blocks taken
// back do not count as played when their notices arrive.
TEST_F(PlaybackTest, SeekGoesOnFromTheChosenBlock) {
  const int32_t bytes = 200000;  // 24.4 blocks
  const Bytes data = Message(bytes);
  for (auto [percent, pos] : {std::pair{0, 0}, std::pair{50, 12 * kBlock}, std::pair{100, 24 * kBlock}}) {
    SCOPED_TRACE(percent);
    window = Window{};
    playback.Play(data.data(), bytes);
    const WaveOutHandle device = playback.device();
    Play(2);
    ASSERT_TRUE(playback.SeekToPercent(percent));
    EXPECT_EQ(playback.heardPos(), pos);
    EXPECT_EQ(window.progress.back(), playback.PercentAt(pos));
    Deliver();  // the notices of the blocks taken back
    EXPECT_EQ(out.Queued(device), size_t(std::min(Playback::kBlockCount, 25 - pos / kBlock)));
    Play();
    Bytes expected = PlayedFrom(data, 0);
    expected.resize(2 * kBlock);
    const Bytes rest = PlayedFrom(data, pos);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(Played(device), expected);
    EXPECT_EQ(window.ended, 1);
  }
}

// A notice of a block taken back that arrives after the block was queued
// again (the device posted it before the seek) is told apart by count.
TEST_F(PlaybackTest, SeekWithANoticeAlreadyPosted) {
  const Bytes data = Message(120000);
  playback.Play(data.data(), 120000);
  const WaveOutHandle device = playback.device();
  ASSERT_TRUE(out.PlayNext(device));  // posted, not delivered
  playback.SeekToPercent(50);
  Deliver();
  Play();
  Bytes expected = PlayedFrom(data, 0);
  expected.resize(kBlock);
  const Bytes rest = PlayedFrom(data, 7 * kBlock);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(Played(device), expected);
}

// Seeking while paused stays paused at the new place; after the end it plays
// from there on a newly opened device.
TEST_F(PlaybackTest, SeekWhilePausedAndAfterTheEnd) {
  const Bytes data = Message(100000);
  playback.Play(data.data(), 100000);
  Play(1);
  playback.TogglePause();
  playback.SeekToPercent(50);
  Deliver();
  EXPECT_EQ(playback.state(), Playback::State::Paused);
  EXPECT_EQ(Play(), 0);
  playback.TogglePause();
  Play();
  ASSERT_EQ(playback.state(), Playback::State::Ended);

  const WaveOutHandle before = playback.device();
  ASSERT_TRUE(playback.SeekToPercent(90));
  EXPECT_NE(playback.device(), before);
  EXPECT_EQ(playback.state(), Playback::State::Playing);
  const WaveOutHandle device = playback.device();
  Play();
  EXPECT_EQ(Played(device), PlayedFrom(data, 10 * kBlock));
}

// A new message while one plays: the replaced device's late notices (a block
// it finished before, the blocks its reset handed back, its close) must not
// touch the new device's blocks.
TEST_F(PlaybackTest, ReplacedDeviceNoticesAreDropped) {
  const Bytes first = Message(200000, 1);
  const Bytes second = Message(60000, 2);
  playback.Play(first.data(), 200000);
  const WaveOutHandle old = playback.device();
  Play(3);
  ASSERT_TRUE(out.PlayNext(old));  // its notice is still in the inbox

  playback.Play(second.data(), 60000);
  const WaveOutHandle device = playback.device();
  EXPECT_NE(device, old);
  EXPECT_FALSE(out.IsOpen(old));
  Deliver();
  EXPECT_EQ(out.Queued(device), size_t{Playback::kBlockCount});
  EXPECT_EQ(playback.heardPos(), 0);
  EXPECT_EQ(window.ended, 0);
  Play();
  EXPECT_EQ(Played(device), PlayedFrom(second, 0));
  EXPECT_EQ(window.ended, 1);
}

// Space after the end plays the message again from its start.
TEST_F(PlaybackTest, ReplayAfterTheEnd) {
  const Bytes data = Message(40000);
  playback.Play(data.data(), 40000);
  Play();
  ASSERT_EQ(playback.state(), Playback::State::Ended);
  ASSERT_TRUE(playback.TogglePause());
  const WaveOutHandle device = playback.device();
  EXPECT_TRUE(out.IsOpen(device));
  Play();
  EXPECT_EQ(Played(device), PlayedFrom(data, 0));
  EXPECT_EQ(window.ended, 2);
}

// No device: Play reports it and keeps the message, so that the next start
// (Space) opens a device again and plays it.
TEST_F(PlaybackTest, DeviceThatFailsToOpenIsTriedAgain) {
  const Bytes data = Message(30000);
  out.failOpen = true;
  EXPECT_FALSE(playback.Play(data.data(), 30000));
  EXPECT_EQ(playback.state(), Playback::State::Ended);
  EXPECT_FALSE(playback.TogglePause());
  EXPECT_EQ(out.OpenedCount(), 0);
  out.failOpen = false;
  ASSERT_TRUE(playback.TogglePause());
  const WaveOutHandle device = playback.device();
  Play();
  EXPECT_EQ(Played(device), PlayedFrom(data, 0));
}

// Stop closes the device at once; its notices are dropped and Space does
// nothing without a message.
TEST_F(PlaybackTest, StopClosesTheDevice) {
  const Bytes data = Message(100000);
  playback.Play(data.data(), 100000);
  const WaveOutHandle device = playback.device();
  Play(2);
  playback.Stop();
  EXPECT_FALSE(out.IsOpen(device));
  Deliver();
  EXPECT_EQ(playback.state(), Playback::State::Stopped);
  EXPECT_TRUE(playback.TogglePause());
  EXPECT_TRUE(playback.SeekToPercent(50));
  EXPECT_EQ(out.OpenedCount(), 1);
  EXPECT_EQ(window.ended, 0);
}

}  // namespace
