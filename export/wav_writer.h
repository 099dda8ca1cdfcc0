// RIFF/WAVE writer for the decoded store: PCM, mono, 24,000 Hz, 16-bit, with
// an 18-byte format chunk (46-byte header).
#pragma once

#include <string>

class PcmStore;

// Writes store.buffer[0 .. byteCount) to path, replacing an existing file
// the way `tavimo-cli decode --force` does (export/safe_output.h): a regular
// file is written under a temporary name and renamed over path only when
// complete and on disk, so a failure never destroys an existing file and
// leaves no temporary file behind; a link's target is replaced and keeps its
// permission bits; a read-only file is refused. True on success; on failure
// false, with errno telling why.
bool WriteWavFile(const PcmStore& store, const std::string& path);
