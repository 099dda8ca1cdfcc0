// The output formats of the converter: WAV (the player's export, byte for
// byte at 24 kHz), FLAC (libFLAC, level 5, 16-bit) and MP3 (libmp3lame,
// VBR, with an ID3 tag). Any of them can be resampled first (libsoxr, high
// quality). Every encoder writes its bytes into a ByteSink, so files,
// pipes, devices and standard output are all written the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/safe_output.h"

enum class AudioFormat { Wav, Flac, Mp3 };

constexpr int32_t kStoreRateHz = 24000;
constexpr int32_t kDefaultMp3Quality = 4;  // LAME's VBR scale: 0 best .. 9 smallest

// "wav", "flac" or "mp3".
bool FormatFromName(const std::string& name, AudioFormat* format);
// By the extension of a path (case-insensitive): the text after the last
// dot of its last name. False for any other.
bool FormatFromExtension(const std::string& path, AudioFormat* format);
const char* FormatName(AudioFormat format);  // also the file extension

struct EncodeOptions {
  int32_t rateHz = kStoreRateHz;          // output rate; other than 24 kHz resamples
  int32_t mp3Quality = kDefaultMp3Quality;
  std::string title;                      // the source's name, for the MP3/FLAC tags
};

// Checks the options against the format (rate range, MP3 rates and quality).
bool CheckEncodeOptions(AudioFormat format, const EncodeOptions& options, std::string* error);

// Encodes `bytes` bytes of 16-bit little-endian mono samples at 24 kHz.
// False on failure: when the options, the resampler or the encoder fail,
// *error holds the reason; when the sink refuses a write, *error is set
// empty, for the sink knows why (SafeOutput::WriteFailure).
bool EncodeAudio(AudioFormat format, const uint8_t* pcm, size_t bytes, const EncodeOptions& options,
                 ByteSink& sink, std::string* error);

// UTF-8 to the zero-terminated UTF-16 text with byte-order mark that LAME's
// ID3v2 text frames take (file names are often in other encodings). A byte
// that does not start a well-formed sequence (a stray continuation byte, a
// truncated or overlong sequence, a surrogate, a code point past U+10FFFF)
// becomes U+FFFD, and decoding goes on at the next byte.
std::vector<unsigned short> Utf16ForId3(const std::string& text);

// The 46-byte header of the WAV files the player exports (18-byte format
// chunk), for `dataBytes` bytes of mono 16-bit samples at rateHz.
void BuildWavHeader(uint8_t header[46], uint32_t dataBytes, uint32_t rateHz);
