// The MP3 title: UTF-8 file names to the UTF-16 text of the ID3 tag, with
// every malformed byte replaced rather than passed on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/audio_encoders.h"

namespace {

TEST(Id3Title, Utf8ToUtf16) {
  struct Case {
    const char* what;
    std::string utf8;
    std::vector<unsigned short> units;  // without the byte-order mark and the terminator
  };
  const Case cases[] = {
      {"ascii", "ab", {'a', 'b'}},
      {"two bytes", "\xC3\xA9", {0x00E9}},
      {"three bytes", "\xE4\xBD\xA0", {0x4F60}},
      {"four bytes", "\xF0\x9F\x8E\xB5", {0xD83C, 0xDFB5}},
      {"highest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"stray continuation byte", "a\x80" "b", {'a', 0xFFFD, 'b'}},
      {"lead without its continuation", "\xC3" "a", {0xFFFD, 'a'}},
      {"truncated at the end", "a\xE4\xBD", {'a', 0xFFFD, 0xFFFD}},
      {"overlong slash", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"overlong three bytes", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"no such lead byte", "\xFF" "a", {0xFFFD, 'a'}},
      // "你好" in GBK: C4 E3 BA C3.
      {"GBK bytes", "\xC4\xE3\xBA\xC3", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned short> want{0xFEFF};
    want.insert(want.end(), c.units.begin(), c.units.end());
    want.push_back(0);
    EXPECT_EQ(Utf16ForId3(c.utf8), want) << c.what;
  }
}

}  // namespace
