// Bitmap fonts and text measuring.
//
// Every walk over text here reads a byte only after it has seen that the
// bytes before it were not the terminator: an inline icon or a multi-byte
// character cut by the end of the text ends the walk there.
#include "renderer/device/r_font.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <mutex>

#include "core/hook_records.h"
#include "core/math/math_random.h"
#include "core/print.h"

namespace {

// The range "0" to ";" is 0x30 to 0x3B in ASCII: the ten digits, then ":" and ";", twelve codes in
// all.
constexpr uint8_t COLOR_CODE_FIRST = '0';
constexpr uint8_t COLOR_CODE_LAST = ';';
constexpr int32_t REFUSED_FONT_SLOTS = 32;
// Without a database each name gets a font of its own over the built-in
// glyphs (so a font keeps its name); names beyond these share one.
constexpr int32_t NAMED_BUILTIN_FONTS = 16;
constexpr size_t FONT_NAME_BYTES = 64;

// The renderer's own font for when the database has none: 96 glyphs of
// 8 x 16 pixels.
constexpr int32_t BUILTIN_PIXEL_HEIGHT = 16;
constexpr uint8_t BUILTIN_ADVANCE = 8;

// The built-in font points into this object's own glyph array, and each named font is a copy that
// shares those glyphs, so the state must stay at one address.
struct FontState {
  const RFontSource* source = nullptr;
  Glyph builtinGlyphs[FONT_DIRECT_GLYPHS];
  Font builtin;
  const Font* refused[REFUSED_FONT_SLOTS] = {};
  int32_t refusedCount = 0;
  Font named[NAMED_BUILTIN_FONTS] = {};
  char names[NAMED_BUILTIN_FONTS][FONT_NAME_BYTES] = {};
  int32_t namedCount = 0;
  std::mutex lock;  // the refusals and named fonts (any thread registers)
  FontState() {
    for (int32_t i = 0; i < FONT_DIRECT_GLYPHS; ++i) {
      Glyph& g = builtinGlyphs[i];
      g = Glyph{};
      g.letter = uint16_t(FONT_FIRST_DIRECT_CHAR + i);
      g.dx = BUILTIN_ADVANCE;
      g.pixelWidth = BUILTIN_ADVANCE;
      g.pixelHeight = BUILTIN_PIXEL_HEIGHT;
    }
    builtin = Font{"fonts/builtin", BUILTIN_PIXEL_HEIGHT, FONT_DIRECT_GLYPHS, nullptr, nullptr, builtinGlyphs};
  }
};
// Built on first use, so a caller that runs during static initialisation still finds the glyphs
// filled in.
FontState& fonts() {
  static FontState s;
  return s;
}

// The text walks index the first 96 glyphs without a further check, so a font must pass this
// before registration hands it out.
bool usable(const Font* font) { return font && font->glyphs && font->glyphCount >= FONT_DIRECT_GLYPHS; }

// Refusals are remembered by font pointer, not by name. Once the slots are full a further font
// still warns but is not recorded, so it warns again on its next registration.
void refuse(const Font* font, const char* name) {
  FontState& s = fonts();
  std::lock_guard<std::mutex> hold(s.lock);
  for (int32_t i = 0; i < s.refusedCount; ++i)
    if (s.refused[i] == font) return;
  if (s.refusedCount < REFUSED_FONT_SLOTS) s.refused[s.refusedCount++] = font;
  Com_PrintWarning(0, "Font '%s' has %d glyphs, fewer than the %d it needs; using the default font\n", name,
                   font->glyphCount, FONT_DIRECT_GLYPHS);
}

// The source's default must pass the same test as a named font; otherwise the built-in one stands
// in, so the result is never null.
Font* defaultFont() {
  FontState& s = fonts();
  if (s.source && s.source->defaultFont) {
    Font* f = s.source->defaultFont();
    if (usable(f)) return f;
  }
  return &s.builtin;
}

Font* builtinNamed(const char* name) {
  FontState& s = fonts();
  std::lock_guard<std::mutex> hold(s.lock);
  for (int32_t i = 0; i < s.namedCount; ++i)
    if (std::strcmp(s.names[i], name) == 0) return &s.named[i];
  // A name of 63 characters still fits with its terminator; a longer one shares the unnamed
  // built-in font, as do new names once the slots are used up.
  if (s.namedCount == NAMED_BUILTIN_FONTS || std::strlen(name) >= FONT_NAME_BYTES) return &s.builtin;
  const int32_t i = s.namedCount++;
  std::strcpy(s.names[i], name);
  s.named[i] = s.builtin;
  // The font must point at the stored copy of the name, since the caller's string may not outlive
  // this call.
  s.named[i].name = s.names[i];
  return &s.named[i];
}

bool isColorByte(uint8_t b) { return b >= COLOR_CODE_FIRST && b <= COLOR_CODE_LAST; }
bool isIconKind(uint8_t b) { return b == 1 || b == 2; }

// The bytes an inline icon takes after its "^", or 0 when the text ends
// inside it.
int32_t iconLength(const uint8_t* afterCaret) {
  // The four bytes are kind, width, height and name length. A zero in any of them, the name length
  // included, reads as the end of the text. With a name length of 3 the result is 7.
  for (int32_t i = 0; i < 4; ++i)
    if (!afterCaret[i]) return 0;
  const int32_t n = afterCaret[3];
  for (int32_t i = 0; i < n; ++i)
    if (!afterCaret[4 + i]) return 0;
  return 4 + n;
}

int32_t advance(const Font* font, uint32_t letter) {
  const Glyph* g = R_GetCharacterGlyph(font, letter);
  return g ? g->dx : 0;
}

// Tab to carriage return covers 9 to 13, so vertical tab and form feed count here though
// R_IsWhitespaceChar leaves them out; the no-break space is the reverse case.
bool cSpace(uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Only the pointer is kept, so the record must outlive every later font registration.
void R_SetFontSource(const RFontSource* source) { fonts().source = source; }

namespace {
const HookRecordRegistration R_FONT_SOURCE_RECORD{
    "RFontSource", [] { return hookRecord(fonts().source); },
    HOOK_MEMBERS(RFontSource,
                 HOOK_NEEDED(find),
                 HOOK_NEEDED(defaultFont))};
}  // namespace

Font* R_RegisterFont(const char* name, int32_t imageTrack) {
  if (!name) return nullptr;
  FontState& s = fonts();
  Font* found = s.source && s.source->find ? s.source->find(name) : nullptr;
  if (found) {
    if (usable(found)) return found;
    // A refused font gives the default even under FONT_TRACK_NO_DEFAULT; that track yields null
    // only when the lookup finds nothing.
    refuse(found, name);
    return defaultFont();
  }
  if (imageTrack == FONT_TRACK_NO_DEFAULT) return nullptr;
  if (!s.source) return builtinNamed(name);
  return defaultFont();
}

const char* R_GetFontName(const Font* font) { return font && font->name ? font->name : ""; }

float R_NormalizedTextScale(const Font* font, float scale) {
  if (!font || font->pixelHeight <= 0) return scale;
  // A scale of 0.5 on a font 24 pixels high becomes 1.0, so fonts of different heights draw at the
  // same size.
  return scale * 48.0f / float(font->pixelHeight);
}

const Glyph* R_GetCharacterGlyph(const Font* font, uint32_t letter) {
  static const Glyph NONE{};
  if (!font) return nullptr;
  if (!font->glyphs || font->glyphCount <= 0) return &NONE;
  // The subtraction is unsigned, so one comparison rejects both ends: "A" (65) gives index 33,
  // while a line feed (10) wraps to a huge value and fails.
  const uint32_t direct = letter - uint32_t(FONT_FIRST_DIRECT_CHAR);
  if (direct < uint32_t(FONT_DIRECT_GLYPHS) && direct < uint32_t(font->glyphCount)) return &font->glyphs[direct];
  // Stored letters are 16 bits wide, so larger code points, R_BAD_CODE_POINT among them, go
  // straight to the fallback. The binary search relies on the glyphs after the direct ones being
  // sorted by letter.
  if (letter <= 0xFFFF && font->glyphCount > FONT_DIRECT_GLYPHS) {
    const Glyph* first = font->glyphs + FONT_DIRECT_GLYPHS;
    const Glyph* last = font->glyphs + font->glyphCount;
    const Glyph* at =
        std::lower_bound(first, last, letter, [](const Glyph& g, uint32_t c) { return g.letter < c; });
    if (at != last && at->letter == letter) return at;
  }
  return font->glyphCount > FONT_FALLBACK_GLYPH ? &font->glyphs[FONT_FALLBACK_GLYPH] : &NONE;
}

uint32_t R_DecodeUtf8Char(const char* text, int32_t* outLength) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (outLength) *outLength = 1;
  if (!s) return R_BAD_CODE_POINT;
  uint32_t c = s[0];
  int32_t length;
  uint32_t minimum;
  // A terminator comes back as 0 with length 1, so callers must test the result before they step.
  if (c < 0x80) return c;
  if ((c & 0xE0) == 0xC0) {
    length = 2, c &= 0x1F, minimum = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, c &= 0x0F, minimum = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, c &= 0x07, minimum = 0x10000;
  } else {
    return R_BAD_CODE_POINT;  // a continuation byte or an invalid lead byte
  }
  for (int32_t i = 1; i < length; ++i) {
    // A terminator fails this test too, so the read never passes the end.
    if ((s[i] & 0xC0) != 0x80) return R_BAD_CODE_POINT;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 x 64 + 41 = 233.
    c = (c << 6) | (s[i] & 0x3F);
  }
  // The minimum catches overlong forms: C0 AF decodes to 0x2F, below the 0x80 a two-byte form must
  // reach. The length is still 1 here, so the caller retries from the next byte.
  if (c < minimum || (c >= 0xD800 && c <= 0xDFFF) || c >= 0x10FFFF) return R_BAD_CODE_POINT;
  if (outLength) *outLength = length;
  return c;
}

bool R_IsWhitespaceChar(uint32_t c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == 0xA0 || (c >= 0x2000 && c <= 0x200B);
}

int32_t R_InlineIconWidth(const Font* font, uint8_t widthByte) {
  const int32_t height = font ? font->pixelHeight : 0;
  // The width byte is biased by 16, and 32 steps make one font height: at height 16, byte 48 gives
  // 16 pixels and byte 16 gives 0. Smaller bytes give a negative width, which moves the pen back.
  return ((int32_t(widthByte) - 16) * height + 16) / 32;
}

int32_t R_TextWidth(const char* text, int32_t maxChars, const Font* font) {
  if (!text || !*text || !font) return 0;
  // Only measured characters use up this limit; colour codes, line breaks and the bytes 30 and 31
  // are passed over without being counted.
  const int32_t limit = maxChars > 0 ? maxChars : INT_MAX;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  int32_t line = 0, widest = 0, counted = 0;
  // Printable ASCII indexes the direct glyphs without the decoder.
  const bool direct = font->glyphs && font->glyphCount >= FONT_DIRECT_GLYPHS;
  while (counted < limit) {
    const uint8_t b = *p;
    if (direct && b > FONT_FIRST_DIRECT_CHAR - 1 && b < 0x80 && b != '^') {
      line += font->glyphs[b - FONT_FIRST_DIRECT_CHAR].dx;
      ++p;
      ++counted;
      if (line > widest) widest = line;
      continue;
    }
    int32_t length;
    const uint32_t c = R_DecodeUtf8Char(reinterpret_cast<const char*>(p), &length);
    if (!c) break;
    p += length;
    if (c == '\r' || c == '\n') {
      line = 0;
      continue;
    }
    if (c == '^' && isColorByte(*p)) {
      ++p;
      continue;
    }
    if (c == 30 || c == 31) continue;
    line += advance(font, c);
    ++counted;
    widest = std::max(widest, line);
  }
  return widest;
}

const char* R_TextFitCount(const char* text, float maxWidth, const Font* font, float scale, int32_t* outCount) {
  int32_t count = 0;
  if (outCount) *outCount = 0;
  if (!text) return text;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  int32_t width = 0;
  for (;;) {
    const uint8_t* start = p;
    int32_t length;
    const uint32_t c = R_DecodeUtf8Char(reinterpret_cast<const char*>(p), &length);
    if (!c) break;
    p += length;
    if (c == '\n' || c == '\r') break;
    int32_t add;
    if (c == '^' && isColorByte(*p)) {
      ++p;
      continue;
    }
    if (c == '^' && isIconKind(*p)) {
      const int32_t icon = iconLength(p);
      if (!icon) {
        p += std::strlen(reinterpret_cast<const char*>(p));  // the text ends inside the icon
        break;
      }
      add = R_InlineIconWidth(font, p[1]);
      p += icon;
    } else {
      add = advance(font, c);
    }
    // The unscaled sum is scaled once, so rounding does not build up. With advances of 8, scale
    // 0.5 and maxWidth 10, two characters take 8 and the third would make 12, so the count is 2.
    // If the first character is too wide, text itself comes back with count 0.
    if (float(width + add) * scale > maxWidth) {
      p = start;
      break;
    }
    width += add;
    ++count;
  }
  if (outCount) *outCount = count;
  return reinterpret_cast<const char*>(p);
}

int32_t R_TextLineWrapPosition(const char* text, int32_t maxBytes, int32_t maxWidth, const Font* font, float scale) {
  if (!text) return 0;
  const int64_t limit = maxBytes > 0 ? maxBytes : 0x7FFFFFFF;
  const auto* base = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* p = base;
  const uint8_t* lastStart = base;
  int32_t width = 0;
  // The byte offset of the latest place to break, or -1 for none. Offset 0 is never taken, so a
  // leading space or icon cannot produce an empty line.
  int64_t candidate = -1;
  for (;;) {
    const uint8_t* start = p;
    int32_t length;
    const uint32_t c = R_DecodeUtf8Char(reinterpret_cast<const char*>(p), &length);
    if (!c) break;
    lastStart = start;
    p += length;
    if (c == '\r') {
      width = 0;
    } else if (c == '\n') {
      return int32_t(p - base);
    } else if (c == '^' && isColorByte(*p)) {
      ++p;
    } else if (c == '^' && isIconKind(*p)) {
      const int32_t icon = iconLength(p);
      if (!icon) {
        p += std::strlen(reinterpret_cast<const char*>(p));  // the text ends inside the icon
        break;
      }
      if (font) width += R_InlineIconWidth(font, p[1]);
      p += icon;
      if (start != base) candidate = start - base;
    } else {
      if (font) width += advance(font, c);
      if (start != base && c <= 255 && cSpace(c)) candidate = start - base;
    }
    // With advances of 8, scale 1 and maxWidth 30, "ab cd" reaches 32 at "c" and returns 2, the
    // offset of the space itself, so the space is left to the next line.
    if (candidate >= 0 && float(width) * scale > float(maxWidth)) return int32_t(candidate);
    // Falling back to the start of the current character keeps a multi-byte character or an icon
    // from being split by the byte limit.
    if (p - base > limit) return int32_t(candidate >= 0 ? candidate : start - base);
  }
  const int64_t read = p - base;
  if (read == 0) return 0;
  // Text that ends exactly on the byte limit is cut back too: "abc" gives 2 with maxBytes 3, but 3
  // with maxBytes 4.
  if (read == limit) return int32_t(candidate >= 0 ? candidate : lastStart - base);
  return int32_t(read);
}

int32_t R_RingTextWidth(const char* ring, int32_t ringSize, int32_t start, int32_t length, const Font* font) {
  if (!ring || !font || ringSize <= 0 || (ringSize & (ringSize - 1)) || length <= 0) return 0;
  const uint32_t mask = uint32_t(ringSize - 1);
  // The mask replaces a modulo, which is why the size must be a power of two. Unsigned sums let a
  // negative start wrap: -1 in a ring of 8 reads index 7.
  const auto at = [&](int32_t i) { return uint8_t(ring[(uint32_t(start) + uint32_t(i)) & mask]); };
  int32_t width = 0;
  for (int32_t i = 0; i < length;) {
    // Up to four bytes of the character, never past the measured length.
    char bytes[5] = {};
    // The character may straddle the ring's end, so it is copied out flat; the fifth byte stays
    // zero and terminates it for the decoder.
    for (int32_t k = 0; k < 4 && i + k < length; ++k) bytes[k] = char(at(i + k));
    int32_t n;
    const uint32_t c = R_DecodeUtf8Char(bytes, &n);
    if (c == '^' && i + 1 < length && isColorByte(at(i + 1))) {
      i += 2;
      continue;
    }
    if (c == '^' && i + 1 < length && isIconKind(at(i + 1))) {
      if (i + 4 >= length) break;
      width += R_InlineIconWidth(font, at(i + 2));
      // Five bytes cover the caret, kind, width, height and name length; a name of 3 bytes makes
      // the step 8.
      i += 5 + at(i + 4);
      continue;
    }
    width += advance(font, c);
    i += std::max(n, 1);
  }
  return width;
}

bool R_TextHasDrawableChars(const char* text) {
  if (!text) return false;
  const Font* font = R_RegisterFont(FONT_BODY_NAME, FONT_TRACK_NO_DEFAULT);
  const char* p = text;
  for (;;) {
    int32_t length;
    const uint32_t c = R_DecodeUtf8Char(p, &length);
    // A malformed sequence ends the search with false, even if drawable characters follow it.
    if (!c || c == R_BAD_CODE_POINT) return false;
    p += length;
    if (c == '_' || c == '.' || R_IsWhitespaceChar(c)) continue;
    if (!font) return true;
    const Glyph* g = R_GetCharacterGlyph(font, c);
    // The lookup reports a missing character by returning the fallback glyph, so comparing
    // addresses detects it. A real "." was skipped above and cannot be mistaken for one.
    if (font->glyphCount <= FONT_FALLBACK_GLYPH || g != &font->glyphs[FONT_FALLBACK_GLYPH]) return true;
  }
}

char R_AlnumFromSeed(int32_t seed) {
  static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890";
  static_assert(sizeof(LETTERS) - 1 == 62);
  uint32_t copy = uint32_t(seed);
  // The unsigned cast keeps the remainder within 0 to 61 even for a negative value.
  return LETTERS[uint32_t(RandWithSeed(&copy)) % 62u];
}

void R_ResetFontRegistry() {
  FontState& s = fonts();
  std::lock_guard<std::mutex> hold(s.lock);
  // Named built-in fonts are left alone, because callers may still hold pointers to them.
  s.refusedCount = 0;
  std::fill(std::begin(s.refused), std::end(s.refused), nullptr);
}
