// The renderer's UTF-8 decoder, which localization and the fonts rely on.
#include <gtest/gtest.h>

#include "renderer/r_public.h"

namespace {

struct Utf8Case {
  const char* text;
  uint32_t codePoint;
  int32_t length;
};

TEST(Utf8, DecodingRejectsMalformedAndOverlongSequences) {
  const Utf8Case cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC0\x80", R_BAD_CODE_POINT, 1},          // overlong NUL
      {"\xE0\x80\xAF", R_BAD_CODE_POINT, 1},      // overlong '/'
      {"\xE2\x82", R_BAD_CODE_POINT, 1},          // cut by the terminator
      {"\x80", R_BAD_CODE_POINT, 1},              // lone continuation byte
      {"\xF4\x90\x80\x80", R_BAD_CODE_POINT, 1},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", R_BAD_CODE_POINT, 1},
  };
  for (const Utf8Case& c : cases) {
    int32_t length = -1;
    EXPECT_EQ(R_DecodeUtf8Char(c.text, &length), c.codePoint) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
  EXPECT_EQ(R_DecodeUtf8Char(nullptr, nullptr), R_BAD_CODE_POINT);
}

}  // namespace
