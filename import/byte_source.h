// Internal to the import library: a byte stream with a look-ahead buffer
// (the format is recognised from the first bytes, which the decoders then
// read again), and the shared state that collects mono samples within the
// limits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include "import/audio_reader.h"

namespace tavimo_import::detail {

class ByteSource {
 public:
  explicit ByteSource(std::istream& in) : in_(in) {}

  // Makes at least `n` bytes visible through Peek() unless the stream ends
  // first; returns how many are visible.
  size_t Fill(size_t n) {
    while (buffered_.size() - pos_ < n && !eof_) {
      const size_t want = n - (buffered_.size() - pos_);
      const size_t old = buffered_.size();
      buffered_.resize(old + want);
      in_.read(reinterpret_cast<char*>(buffered_.data() + old), static_cast<std::streamsize>(want));
      const auto got = static_cast<size_t>(in_.gcount());
      buffered_.resize(old + got);
      if (got < want) {
        eof_ = true;
        if (in_.bad()) throw AudioReadError("read error");
      }
    }
    return buffered_.size() - pos_;
  }
  const uint8_t* Peek() const { return buffered_.data() + pos_; }

  // Reads up to n bytes; fewer only at the end of the stream.
  size_t Read(uint8_t* out, size_t n) {
    size_t done = 0;
    const size_t fromBuffer = std::min(n, buffered_.size() - pos_);
    if (fromBuffer > 0) {
      std::memcpy(out, buffered_.data() + pos_, fromBuffer);
      pos_ += fromBuffer;
      done = fromBuffer;
      if (pos_ == buffered_.size()) {
        buffered_.clear();
        pos_ = 0;
      }
    }
    while (done < n && !eof_) {
      in_.read(reinterpret_cast<char*>(out + done), static_cast<std::streamsize>(n - done));
      const auto got = static_cast<size_t>(in_.gcount());
      done += got;
      if (got == 0 || done < n) {
        eof_ = true;
        if (in_.bad()) throw AudioReadError("read error");
      }
    }
    return done;
  }

  // Skips up to n bytes; returns how many were skipped.
  uint64_t Skip(uint64_t n) {
    uint8_t scratch[4096];
    uint64_t done = 0;
    while (done < n) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof scratch, n - done));
      const size_t got = Read(scratch, want);
      done += got;
      if (got < want) break;
    }
    return done;
  }

 private:
  std::istream& in_;
  std::vector<uint8_t> buffered_;
  size_t pos_ = 0;
  bool eof_ = false;
};

// Collects mono samples up to the frame limit derived from the options and
// the input rate. Decoders add one interleaved frame at a time via Add();
// once full, Full() tells them to stop.
class MonoCollector {
 public:
  MonoCollector(std::vector<float>& out, double maxSeconds, int rateHz) : out_(out) {
    const double byTime = std::floor(maxSeconds * rateHz);
    limit_ = byTime >= static_cast<double>(kMaxSamples) ? kMaxSamples : static_cast<size_t>(byTime);
  }
  // Returns false (and adds nothing) when the limit is reached.
  bool Add(double sumOfChannels, int channels) {
    if (out_.size() >= limit_) {
      full_ = true;
      return false;
    }
    out_.push_back(static_cast<float>(sumOfChannels / channels));
    return true;
  }
  bool Full() const { return full_; }
  // Marks the input as longer than the limit (used when more frames are
  // known to follow without reading them).
  void SetFull() { full_ = true; }
  size_t Remaining() const { return limit_ - out_.size(); }

 private:
  std::vector<float>& out_;
  size_t limit_ = 0;
  bool full_ = false;
};

// A float sample made safe: NaN to 0, magnitude clamped.
inline double SafeFloat(double v) {
  if (std::isnan(v)) return 0.0;
  return std::clamp(v, -static_cast<double>(kFloatSampleLimit), static_cast<double>(kFloatSampleLimit));
}

Audio ReadWav(ByteSource& src, const ReadOptions& options);
Audio ReadFlac(ByteSource& src, const ReadOptions& options);
Audio ReadMp3(ByteSource& src, const ReadOptions& options);

}  // namespace tavimo_import::detail
