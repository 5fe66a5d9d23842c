// Bitmap fonts and text measuring: the font asset and its glyphs, the
// lookup of a character's glyph, UTF-8 decoding, and the widths, fit counts
// and wrap positions the HUD, console and menus measure text with before
// they queue it. Text may embed colour codes ("^" and a byte "0" to ";", no
// width) and inline icons ("^", a byte 1 or 2, width, height, a name length
// n and n name bytes).
#pragma once

#include <cstddef>
#include <cstdint>

struct Material;

// One glyph record of a font (24 bytes, as the fast file stores it).
struct Glyph {
  union {
    struct {
      uint16_t letter;  // code point
      int8_t x0;        // placement offsets in pixels
      int8_t y0;
      uint8_t dx;       // advance in pixels
      uint8_t pixelWidth;
      uint8_t pixelHeight;
      uint8_t pad;
      float s0, t0, s1, t1;  // the glyph's rectangle on the glyph page
    };
    uint8_t data[24];  // the record as stored
  };
};
static_assert(sizeof(Glyph) == 24);
static_assert(offsetof(Glyph, dx) == 4 && offsetof(Glyph, s0) == 8);

// The font asset (40 bytes). The first FONT_DIRECT_GLYPHS glyphs are the
// characters 32 to 127 in order; the rest are sorted by character.
struct Font {
  const char* name;
  int32_t pixelHeight;
  int32_t glyphCount;
  Material* material;      // the glyph page
  Material* glowMaterial;
  Glyph* glyphs;
};
static_assert(sizeof(Font) == 40);
static_assert(offsetof(Font, pixelHeight) == 8 && offsetof(Font, glyphCount) == 12 && offsetof(Font, material) == 16 &&
              offsetof(Font, glowMaterial) == 24 && offsetof(Font, glyphs) == 32);

// Characters 32..127 index the glyph array directly; a font needs at least
// that many glyphs, or the lookup would read past its array.
inline constexpr int32_t FONT_DIRECT_GLYPHS = 96;
inline constexpr int32_t FONT_FIRST_DIRECT_CHAR = 32;
// The glyph shown for a character the font lacks: record 14, the ".".
inline constexpr int32_t FONT_FALLBACK_GLYPH = 14;
// R_RegisterFont's image track that asks for no default font.
inline constexpr int32_t FONT_TRACK_NO_DEFAULT = 12;
inline constexpr const char* FONT_BODY_NAME = "fonts/bodyfont";

// Where fonts come from: the asset database's lookup by name (null when
// missing), and its default font of the type (what a missing name gives).
// The database installs it in its start-up; without it every font is the
// renderer's own built-in default.
struct RFontSource {
  Font* (*find)(const char* name);
  Font* (*defaultFont)();
};
void R_SetFontSource(const RFontSource* source);

// The font by name. A font asset with fewer than FONT_DIRECT_GLYPHS glyphs,
// or with no glyph array, is refused (one warning per name) and the default
// font is used; a missing name gives the default font unless imageTrack is
// FONT_TRACK_NO_DEFAULT (null then). Never null otherwise: the renderer keeps
// a built-in default for when no database font exists.
Font* R_RegisterFont(const char* name, int32_t imageTrack);
const char* R_GetFontName(const Font* font);
// scale x 48 / pixel height (the scale unchanged for a font of no height).
float R_NormalizedTextScale(const Font* font, float scale);
// The glyph of a character (the fallback "." glyph when missing); null only
// for a null font.
const Glyph* R_GetCharacterGlyph(const Font* font, uint32_t letter);

// Code point of the UTF-8 character at text and its length (1-4) in
// *outLength. A malformed sequence gives R_BAD_CODE_POINT with length 1, so
// a caller stepping by the length always advances; a terminator inside a
// sequence is never consumed. Overlong forms, surrogates (U+D800-U+DFFF)
// and U+10FFFF and above are invalid.
inline constexpr uint32_t R_BAD_CODE_POINT = 0xFFFFFFFFu;
uint32_t R_DecodeUtf8Char(const char* text, int32_t* outLength);
bool R_IsWhitespaceChar(uint32_t letter);

// The width in unscaled pixels of the widest line of text, measuring at
// most maxChars characters (0 or less: no limit).
int32_t R_TextWidth(const char* text, int32_t maxChars, const Font* font);
// How much of text fits on one line of maxWidth at scale: returns where the
// line ends (after a line break, before the first character that does not
// fit, or the end) and the characters counted in *outCount.
const char* R_TextFitCount(const char* text, float maxWidth, const Font* font, float scale, int32_t* outCount);
// Where a line of text must end within maxBytes (0 or less: no limit) and
// maxWidth: before the last whitespace or icon that precedes the character
// that overflows, after a line feed, or the end. A single word wider than
// the line is not broken. Without a font only the byte limit counts. The
// answer is a byte offset from text.
int32_t R_TextLineWrapPosition(const char* text, int32_t maxBytes, int32_t maxWidth, const Font* font, float scale);
// Width of `length` bytes of a ring buffer of ringSize (a power of two)
// bytes from start, indices wrapping.
int32_t R_RingTextWidth(const char* ring, int32_t ringSize, int32_t start, int32_t length, const Font* font);
// True when text holds a character that is not "_", ".", or whitespace and
// that the body font can draw (any such character when it is not loaded).
bool R_TextHasDrawableChars(const char* text);
// A letter or digit from a seed (the generator advancing a copy of it).
char R_AlnumFromSeed(int32_t seed);

// Width in pixels of an inline icon of the font from its width byte.
int32_t R_InlineIconWidth(const Font* font, uint8_t widthByte);

// Forgets the registered fonts' refusals (the next refused font warns again).
void R_ResetFontRegistry();
