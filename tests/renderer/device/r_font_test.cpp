// Fonts and text measuring: glyph lookup and its fallback, UTF-8 decoding,
// widths, fit counts and wrap positions from a small font whose advances
// differ per character, and texts that end inside a code or a character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/device/r_font.h"

namespace {

// Advances that differ per letter, so a wrong glyph shows in a width.
uint8_t advanceOf(uint32_t c) { return uint8_t(5 + c % 7); }

// A font of the 96 direct glyphs and a few sorted ones.
struct TestFont {
  // The font points into this vector's storage. Adding a glyph after the constructor, or copying a
  // TestFont, could leave that pointer on the wrong memory.
  std::vector<Glyph> glyphs;
  Font font{};
  // The extra letters must be given in ascending order and lie above the direct ones, because
  // glyphs outside the direct range are found by a search over sorted entries.
  TestFont(const char* name, int32_t direct, std::vector<uint16_t> extra = {0xE9, 0x2022, 0x3042}) {
    // A direct glyph sits at index letter - 32, so 96 of them cover 32 to 127 and 90 stop at 121.
    for (int32_t i = 0; i < direct; ++i) glyphs.push_back(glyph(uint16_t(32 + i)));
    for (uint16_t c : extra) glyphs.push_back(glyph(c));
    font = Font{name, 24, int32_t(glyphs.size()), nullptr, nullptr, glyphs.data()};
  }
  static Glyph glyph(uint16_t c) {
    Glyph g{};
    g.letter = c;
    g.dx = advanceOf(c);
    return g;
  }
};

TestFont& bodyFont() {
  static TestFont f("fonts/bodyfont", FONT_DIRECT_GLYPHS);
  return f;
}
// With no extra glyphs the total stays at 90, below the 96 that registration asks for.
TestFont& shortFont() {
  static TestFont f("fonts/short", 90, {});
  return f;
}
TestFont& defaultFont() {
  static TestFont f("fonts/consolefont", FONT_DIRECT_GLYPHS);
  return f;
}
// Clearing this makes the finder miss the body font, which stands for a font that is not loaded.
bool g_bodyLoaded = true;
Font* findFont(const char* name) {
  if (g_bodyLoaded && std::strcmp(name, "fonts/bodyfont") == 0) return &bodyFont().font;
  if (std::strcmp(name, "fonts/short") == 0) return &shortFont().font;
  return nullptr;
}
// The second function supplies the default font. The finder itself does not know that name and
// returns null for it.
const RFontSource SOURCE{findFont, [] { return &defaultFont().font; }};

// Sums one advance per byte, so it suits plain ASCII only, and colour codes must be left out of
// the argument. For "ab" it is 11 + 5 = 16.
int32_t widthOf(const char* letters) {
  int32_t w = 0;
  for (const char* p = letters; *p; ++p) w += advanceOf(uint8_t(*p));
  return w;
}

// Text in a buffer of exactly its size, so a read past its end is an
// address-sanitizer error.
struct ExactText {
  std::vector<char> bytes;
  explicit ExactText(const std::string& s) : bytes(s.begin(), s.end()) { bytes.push_back('\0'); }
  const char* c_str() const { return bytes.data(); }
};

class Fonts : public ::testing::Test {
 protected:
  // The registry is emptied so that a font registered by an earlier test cannot answer for this
  // one, and the flag is set again because the drawable test changes it.
  void SetUp() override {
    R_SetFontSource(&SOURCE);
    R_ResetFontRegistry();
    g_bodyLoaded = true;
  }
  void TearDown() override { R_SetFontSource(nullptr); }
  const Font* font() const { return &bodyFont().font; }
};

TEST_F(Fonts, RegistrationRefusesFontsTooShortForTheDirectGlyphs) {
  EXPECT_EQ(R_RegisterFont("fonts/bodyfont", 0), &bodyFont().font);
  EXPECT_EQ(R_RegisterFont("fonts/short", 0), &defaultFont().font) << "90 glyphs: the default";
  // Asking again for the refused name must give the default once more, not the short font.
  EXPECT_EQ(R_RegisterFont("fonts/short", 0), &defaultFont().font);
  EXPECT_EQ(R_RegisterFont("fonts/missing", 0), &defaultFont().font);
  // With this flag a missing font is reported as null in place of the default.
  EXPECT_EQ(R_RegisterFont("fonts/missing", FONT_TRACK_NO_DEFAULT), nullptr);
  EXPECT_EQ(R_RegisterFont(nullptr, 0), nullptr);
  R_SetFontSource(nullptr);
  const Font* builtin = R_RegisterFont("fonts/consoleFont", 0);
  ASSERT_NE(builtin, nullptr) << "without a database the renderer's own font";
  EXPECT_GE(builtin->glyphCount, FONT_DIRECT_GLYPHS);
  EXPECT_GT(R_TextWidth("abc", 0, builtin), 0);
}

TEST_F(Fonts, GlyphsAreFoundDirectlyOrBySearchAndMissingOnesShowAsDot) {
  struct Case {
    uint32_t letter;
    uint32_t shown;
  };
  // 127 is the last direct glyph and 31 lies just below the first. 0x4E00 is absent from the extra
  // letters, so the search fails and the dot is returned.
  for (const Case c : {Case{' ', ' '}, Case{'A', 'A'}, Case{127, 127}, Case{0xE9, 0xE9}, Case{0x3042, 0x3042},
                       Case{0x4E00, '.'}, Case{31, '.'}, Case{R_BAD_CODE_POINT, '.'}}) {
    const Glyph* g = R_GetCharacterGlyph(font(), c.letter);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->letter, c.shown) << std::hex << c.letter;
  }
  EXPECT_EQ(R_GetCharacterGlyph(nullptr, 'A'), nullptr);
  EXPECT_FLOAT_EQ(R_NormalizedTextScale(font(), 0.5f), 1.0f);
}

TEST_F(Fonts, DecodingKeepsStepsOfOneAndRejectsSurrogatesAndTheLastCodePoint) {
  struct Case {
    const char* bytes;
    uint32_t code;
    int32_t length;
  };
  // A rejected sequence has length 1 whatever its lead byte promised, so a scan moves on by one
  // byte and tries again. The empty text also reports 1, which means a caller must stop on code 0
  // before stepping, or it would pass the terminator.
  const Case cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE4\xB8\x80", 0x4E00, 3},
      {"\xF4\x8F\xBF\xBE", 0x10FFFE, 4},
      {"\xC0\x80", R_BAD_CODE_POINT, 1},          // overlong zero
      {"\xED\xA0\x80", R_BAD_CODE_POINT, 1},      // a surrogate
      {"\xF4\x8F\xBF\xBF", R_BAD_CODE_POINT, 1},  // U+10FFFF
      {"\xC3", R_BAD_CODE_POINT, 1},              // cut by the terminator
      {"\xE4\xB8", R_BAD_CODE_POINT, 1},
      {"\xBF", R_BAD_CODE_POINT, 1},
      {"", 0, 1},
  };
  for (const Case& c : cases) {
    const ExactText t(c.bytes);
    // Starting from -1 shows whether the decoder wrote a length at all.
    int32_t length = -1;
    EXPECT_EQ(R_DecodeUtf8Char(t.c_str(), &length), c.code) << c.bytes;
    EXPECT_EQ(length, c.length) << c.bytes;
  }
}

TEST_F(Fonts, WidthsMeasureTheWidestLineWithoutCodes) {
  struct Case {
    const char* text;
    int32_t maxChars;
    int32_t width;
  };
  const int32_t dot = advanceOf('.');
  // A limit of 0 means no limit. A caret followed by a digit takes no width, but one before a
  // letter or at the end is drawn as itself. Bytes that do not decode measure as a dot. The "b" is
  // a separate literal because the hex escape before it would otherwise swallow it.
  const Case cases[] = {
      {"ab\ncde", 0, std::max(widthOf("ab"), widthOf("cde"))},
      {"abcdef\rx", 0, widthOf("abcdef")},
      {"^1red", 0, widthOf("red")},
      {"^A", 0, widthOf("^A")},
      {"red^", 0, widthOf("red^")},
      {"a\x1E\x1F" "b", 0, widthOf("ab")},
      {"\xE4\xB8\x80", 0, dot},
      {"\xC3", 0, dot},
      {"abcdef", 3, widthOf("abc")},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    const ExactText t(c.text);
    EXPECT_EQ(R_TextWidth(t.c_str(), c.maxChars, font()), c.width) << c.text;
  }
  EXPECT_EQ(R_TextWidth(nullptr, 0, font()), 0);
}

TEST_F(Fonts, FitCountsStopBeforeTheCharacterThatOverflows) {
  struct Case {
    const char* text;
    float maxWidth;
    int32_t end;  // where the line ends (bytes)
    int32_t count;
  };
  // The end counts bytes and the count counts characters: a line feed is stepped over but not
  // counted, and a colour code adds two bytes and no character. An icon is one character: caret,
  // marker, width, height, name length and the name, here 7 bytes, so "a" plus the icon ends at 8.
  // An icon whose name length of 5 exceeds the 2 bytes left ends the text and is not counted.
  const Case cases[] = {
      {"abcd", float(widthOf("ab")), 2, 2},
      {"abcd", float(widthOf("abcd")), 4, 4},
      {"ab\ncd", 1000.0f, 3, 2},
      {"^2ab", float(widthOf("a")), 3, 1},
      // An icon of width byte 48 is ((48 - 16) x 24 + 16) / 32 = 24 pixels.
      {"a^\x01\x30\x10\x02xyb", float(widthOf("a") + 24), 8, 2},
      {"a^\x01", 1000.0f, 3, 1},  // ends inside the icon
      {"a^\x01\x30\x10\x05xy", 1000.0f, 8, 1},
  };
  for (const Case& c : cases) {
    const ExactText t(c.text);
    int32_t count = -1;
    const char* end = R_TextFitCount(t.c_str(), c.maxWidth, font(), 1.0f, &count);
    EXPECT_EQ(end - t.c_str(), c.end) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

TEST_F(Fonts, LinesWrapBeforeTheLastBreakThatPrecedesTheOverflow) {
  struct Case {
    const char* text;
    int32_t maxBytes;
    int32_t maxWidth;
    bool withFont;
    int32_t position;
  };
  const int32_t fitsHelloW = widthOf("hello w");
  // In the first case the overflow comes after "hello w", so the line goes back to the space at 5.
  // In the icon case "x" and the icon fit with 1 pixel to spare, the "z" of 8 does not, and the
  // break falls before the icon at 1. Without any break before the overflow the word is kept
  // whole, as with "helloworld".
  const Case cases[] = {
      {"hello world", 0, fitsHelloW, true, 5},
      {"hello world", 0, 10000, true, 11},
      {"helloworld", 0, 10, true, 10},     // one word wider than the line
      {"ab\ncd", 0, 10000, true, 3},        // after the line feed
      {"press a key", 5, 100, false, 5},    // the byte limit alone
      {"abcdefgh", 5, 100, false, 5},
      {"abcde", 5, 100, false, 4},          // exactly the limit read
      {"x^\x01\x30\x10\x02zzabc", 0, widthOf("x") + 24 + 1, true, 1},
      {"ab^\x01", 0, 10000, true, 4},       // ends inside the icon
      {"ab^\x01\x30", 0, 10000, true, 5},
      {"", 0, 100, true, 0},
  };
  for (const Case& c : cases) {
    const ExactText t(c.text);
    // A null font turns width measuring off, so the 100 in those cases plays no part and the byte
    // limit decides.
    EXPECT_EQ(R_TextLineWrapPosition(t.c_str(), c.maxBytes, c.maxWidth, c.withFont ? font() : nullptr, 1.0f),
              c.position)
        << c.text;
  }
}

TEST_F(Fonts, RingTextIsMeasuredAcrossTheEnd) {
  char ring[8];
  std::memcpy(ring, "^1cd..ab", 8);  // "ab" at 6..7, then "^1cd" from 0
  // Six bytes from 6 are read at 6, 7, 0, 1, 2 and 3. The code at 0 and 1 adds no width, and the
  // dots at 4 and 5 would widen the result if the read ran on.
  EXPECT_EQ(R_RingTextWidth(ring, 8, 6, 6, font()), widthOf("abcd"));
  EXPECT_EQ(R_RingTextWidth(ring, 7, 6, 6, font()), 0) << "not a power of two";
  EXPECT_EQ(R_RingTextWidth(ring, 8, 6, 1, font()), widthOf("a"));
}

TEST_F(Fonts, DrawableCharactersAreThoseTheBodyFontDraws) {
  struct Case {
    const char* text;
    bool loaded;
    bool drawable;
  };
  // Underscores, dots and whitespace do not count as drawable, so one other character that the
  // font holds is needed. When the font cannot be found, a character it would lack is accepted.
  const Case cases[] = {
      {"__..__", true, false},
      {"\xC2\xA0\xC2\xA0", true, false},
      {" \t\xE2\x80\x8B", true, false},
      {"a", true, true},
      {"..\xC3\xA9", true, true},
      {"\xE4\xB8\x80", true, false},  // the font lacks it
      {"\xE4\xB8\x80", false, true},   // no font to ask
      {"\xC0\x80" "a", true, false},   // decoding stops at the invalid sequence
      {"", true, false},
  };
  for (const Case& c : cases) {
    // The flag changes between cases with no registry reset, and the same text must then give a
    // different answer, so the check has to notice the font's absence at the time of the call.
    g_bodyLoaded = c.loaded;
    EXPECT_EQ(R_TextHasDrawableChars(c.text), c.drawable) << c.text << " " << c.loaded;
  }
}

TEST_F(Fonts, SeedsGiveLettersAndDigitsRepeatably) {
  const std::string alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890";
  std::string seen;
  for (int32_t seed = 0; seed < 200; ++seed) {
    const char c = R_AlnumFromSeed(seed);
    EXPECT_NE(alnum.find(c), std::string::npos);
    EXPECT_EQ(R_AlnumFromSeed(seed), c);
    if (seen.find(c) == std::string::npos) seen += c;
  }
  // There are 62 possible characters. More than 30 different ones from 200 seeds rules out a
  // function that stays on a few of them.
  EXPECT_GT(seen.size(), 30u);
}

TEST_F(Fonts, WhitespaceIsTheListedCharacters) {
  for (uint32_t c : {9u, 10u, 13u, 32u, 0xA0u, 0x2000u, 0x200Bu}) EXPECT_TRUE(R_IsWhitespaceChar(c)) << c;
  // 0x1FFF and 0x200C are the neighbours just outside 0x2000 and 0x200B. 11 and 12 lie between the
  // accepted 10 and 13, so a plain range test from 9 to 13 would be wrong.
  for (uint32_t c : {11u, 12u, uint32_t('a'), 0x1FFFu, 0x200Cu, 0x3000u}) EXPECT_FALSE(R_IsWhitespaceChar(c)) << c;
}

}  // namespace
