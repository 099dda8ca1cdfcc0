// Case-insensitive file names: the extensions that pick a format or mark a
// voice file match in any case.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>

// The text lower-cased byte by byte (std::tolower: the ASCII letters).
inline std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The extension of the path's last name with its dot, in lower case (".wav"),
// as std::filesystem::path::extension finds it; "" when it has none.
inline std::string LowerExtension(const std::filesystem::path& path) {
  return LowerCase(path.extension().string());
}
