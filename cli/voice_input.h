// Reading voice files for the subcommands: which files count as voice
// files, loading one (a path or "-" for standard input), and the message
// for each way a load fails.
#pragma once

#include <filesystem>
#include <string>

#include "loader/pcm_store.h"

// A voice file by name (.slk, .amr, .aud, any case) or by content (bytes 1
// to 9 are the tag).
bool LooksLikeVoiceFile(const std::filesystem::path& path);

// True for the names of voice files (.slk, .amr, .aud, any case).
bool HasVoiceExtension(const std::filesystem::path& path);

// Loads `path` ("-": standard input) into the store (byteCount is reset
// first). On failure returns false with the message to show.
bool LoadInput(PcmStore& store, const std::string& path, const LoadHooks& hooks, std::string* error);

// Files Tavimo's encoder writes decode without a damaged packet. Damaged
// packets mean a damaged file or one coded with other tables than the
// program's (such packets decode to noise). Returns what to tell the user
// about a loaded file, or "" when every packet decoded cleanly.
std::string DamagedPacketsWarning(const LoadStats& stats);

// How an input is named in messages: its path, or "standard input".
std::string ShownInput(const std::string& path);
