// Text layout on the batch's vertices: glyph corners at rotation 0 and 90
// degrees, monospace, letter spacing, the sloped baseline, colour codes,
// carets, maxChars, icons cut short, the timed reveal, the pass order,
// shadows, the cursor, fog-variant materials and the command's record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "batch_scene.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_text.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_backend.h"
#include "renderer/r_cmd_decode.h"

namespace {

// These tests draw strings with R_DrawText or the text command's handler and read the quads back
// from the batch, four vertices to a quad. Text supplies a font with simple measures, so that
// positions can be worked out by hand. TextVertices swaps in an uneven font and folds all that the
// batch receives into a hash, and TextFromWriters builds on it to compare the front end's writers
// with direct calls. The batch is shared and draws append to it, so a test resets it between
// draws, or the quads of the last case would be counted again.
class Text : public BatchScene {
 protected:
  void SetUp() override {
    BatchScene::SetUp();
    source->aspect2D = 1.0f;
    R_SetBackend2DTime(0);
    // Every glyph: placed 1 right and 10 up, 6 x 12 pixels, advance 8;
    // 'i' advances 4 and 'o' 7.
    for (int i = 0; i < FONT_DIRECT_GLYPHS; ++i) {
      Glyph& g = glyphs[i];
      g.letter = uint16_t(FONT_FIRST_DIRECT_CHAR + i);
      g.x0 = 1, g.y0 = -10, g.dx = 8, g.pixelWidth = 6, g.pixelHeight = 12;
      g.s0 = 0.1f, g.t0 = 0.2f, g.s1 = 0.3f, g.t1 = 0.4f;
    }
    // The direct glyphs are indexed by character code minus 32.
    glyphs['i' - 32].dx = 4;
    glyphs['o' - 32].dx = 7;
    font = {"test_font", 16, FONT_DIRECT_GLYPHS, const_cast<Material*>(a.material()),
            const_cast<Material*>(a.material()), glyphs};
  }
  void TearDown() override {
    R_SetBackend2DTime(0);
    BatchScene::TearDown();
  }
  // The defaults draw unrotated, since sn stays 0 and cs is 1, at scale 2, so an advance of 8
  // moves the pen 16 and a 6 x 12 glyph covers 12 x 24. The character limit is the largest int and
  // the cursor is off at -1.
  GfxTextDraw text(const char* s, uint32_t style = 0) {
    GfxTextDraw t{};
    t.text = s;
    t.x = 100, t.y = 50;
    t.font = &font;
    t.xScale = t.yScale = 2.0f;
    t.cs = 1.0f;
    t.color = 0xFF808080u;
    t.maxChars = 0x7FFFFFFF;
    t.style = style;
    t.cursorPos = -1;
    return t;
  }
  static uint32_t quads() { return R_GetBatchSurface()->vertexCount / 4; }
  static const GfxBatchVertex& vtx(uint32_t quad, uint32_t corner) {
    return R_GetBatchSurface()->vertices[quad * 4 + corner];
  }
  // Corners run top left, top right, bottom right, bottom left in the text's own frame. The small
  // tolerance absorbs rounding in the rotation.
  static void expectQuad(uint32_t q, const float (*want)[2]) {
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_NEAR(vtx(q, c).xyzw[0], want[c][0], 1e-4f) << "quad " << q << " corner " << c;
      EXPECT_NEAR(vtx(q, c).xyzw[1], want[c][1], 1e-4f) << "quad " << q << " corner " << c;
    }
  }
  Glyph glyphs[FONT_DIRECT_GLYPHS] = {};
  Font font{};
};

TEST_F(Text, GlyphCornersAtRotationZeroAndNinety) {
  // Pen start (99, 49); glyph at (+2, -20), 12 x 24; the second 16 on.
  GfxTextDraw t = text("ab");
  R_DrawText(&t);
  ASSERT_EQ(quads(), 2u);
  const float a0[4][2] = {{101, 29}, {113, 29}, {113, 53}, {101, 53}};
  const float b0[4][2] = {{117, 29}, {129, 29}, {129, 53}, {117, 53}};
  expectQuad(0, a0);
  expectQuad(1, b0);
  R_ResetSurfaceBatch();
  // 90 degrees: offset (u, v) lands at (99 - v, 49 + u).
  t.sn = 1.0f, t.cs = 0.0f;
  R_DrawText(&t);
  ASSERT_EQ(quads(), 2u);
  // The top left corner of 'a' has the offset (2, -20), so it lands at (99 + 20, 49 + 2) = (119,
  // 51). The second glyph lies 16 further down, because the pen now advances along y.
  const float a90[4][2] = {{119, 51}, {119, 63}, {95, 63}, {95, 51}};
  const float b90[4][2] = {{119, 67}, {119, 79}, {95, 79}, {95, 67}};
  expectQuad(0, a90);
  expectQuad(1, b90);
}

TEST_F(Text, AdvancesWithMonospaceLetterSpacingAndTheSlopedBaseline) {
  struct Case {
    const char* s;
    uint32_t style;
    float spacing;
    float secondX;  // left x of the second glyph
  };
  // The left edge of the second glyph is the pen start 99, plus the scaled advance of the first,
  // plus the glyph's own offset of 1 x 2.
  const Case cases[] = {
      {"io", 0, 0, 99 + 8 + 2},                            // 'i' advances 4 x 2
      {"io", R_TEXT_MONOSPACE, 0, 99 + 14 + 2},            // every advance is 'o''s 7 x 2
      {"ab", R_TEXT_LETTER_SPACING, 3, 99 + 16 + 6 + 2},   // plus 3 x 2
      {"ab", R_TEXT_LETTER_SPACING | R_TEXT_MONOSPACE, 1, 99 + 14 + 2 + 2},
  };
  for (const Case& c : cases) {
    R_ResetSurfaceBatch();
    GfxTextDraw t = text(c.s, c.style);
    t.letterSpacing = c.spacing;
    R_DrawText(&t);
    ASSERT_EQ(quads(), 2u) << c.s;
    EXPECT_FLOAT_EQ(vtx(1, 0).xyzw[0], c.secondX) << c.s << " style " << c.style;
  }
  // Sloped: "ab" is 16 pixels wide, 32 scaled; a rise of 8 moves each
  // glyph's right edge down by 16 x 8 / 32 = 4 over its left.
  R_ResetSurfaceBatch();
  GfxTextDraw t = text("ab", R_TEXT_SLOPED);
  t.rise = 8.0f;
  R_DrawText(&t);
  ASSERT_EQ(quads(), 2u);
  EXPECT_FLOAT_EQ(vtx(0, 0).xyzw[1], 29);
  EXPECT_FLOAT_EQ(vtx(0, 1).xyzw[1], 33);
  // The second glyph starts at the height where the first one ended, 33, so the baseline has no
  // step between glyphs.
  EXPECT_FLOAT_EQ(vtx(1, 0).xyzw[1], 33);
  EXPECT_FLOAT_EQ(vtx(1, 1).xyzw[1], 37);
  EXPECT_FLOAT_EQ(vtx(1, 3).xyzw[1], 33 + 24);
}

TEST_F(Text, ColourCodesTakeNoWidthAndCodeSevenRestores) {
  GfxTextDraw t = text("^1abc^7defgh");
  R_DrawText(&t);
  ASSERT_EQ(quads(), 8u);
  // Red is the lowest byte of a packed colour, so (255, 92, 92) with full alpha reads 0xFF5C5CFF.
  for (uint32_t q = 0; q < 3; ++q) EXPECT_EQ(vtx(q, 0).color, 0xFF5C5CFFu) << q;  // (255, 92, 92)
  for (uint32_t q = 3; q < 8; ++q) EXPECT_EQ(vtx(q, 0).color, t.color) << q;
  // Three glyphs of 16 precede 'd', which starts at 99 + 48 + 2 = 149; an advance for either code
  // would push it right.
  EXPECT_FLOAT_EQ(vtx(3, 0).xyzw[0], 99 + 3 * 16 + 2);
  // Highlight: code 2 under style 0x100.
  EXPECT_EQ(R_TextCodeColor(2, 0xFF000000u, R_TEXT_HIGHLIGHT), (220u << 24) | (230u << 16) | (255u << 8) | 230u);
  // The code replaces red, green and blue, while the alpha of the colour passed in, 0x80, is kept.
  EXPECT_EQ(R_TextCodeColor(2, 0x80000000u, 0), 0x8000FF00u);
}

TEST_F(Text, CaretsThatAreNoCodesAreGlyphs) {
  struct Case {
    const char* s;
    uint32_t glyphs;
  };
  // In "^^1a" the first caret is followed by another caret and is drawn; the second forms a code
  // with '1', so only 'a' follows. "^;" is taken as a code and leaves one glyph.
  const Case cases[] = {{"a^", 2}, {"^x", 2}, {"^^1a", 2}, {"^<", 2}, {"^;a", 1}, {"^", 1}};
  for (const Case& c : cases) {
    R_ResetSurfaceBatch();
    GfxTextDraw t = text(c.s);
    R_DrawText(&t);
    EXPECT_EQ(quads(), c.glyphs) << c.s;
  }
}

TEST_F(Text, MaxCharsCountsGlyphsAndIconsButNoCodes) {
  struct Case {
    const char* s;
    int32_t maxChars;
    uint32_t glyphs;
  };
  // The icon's material is not found: nothing drawn, yet it counts.
  const Case cases[] = {{"abcdef", 3, 3}, {"^1ab^2cdef", 3, 3}, {"a^\x01\x20\x20\x03xyzbcd", 3, 2}};
  for (const Case& c : cases) {
    R_ResetSurfaceBatch();
    GfxTextDraw t = text(c.s);
    t.maxChars = c.maxChars;
    R_DrawText(&t);
    EXPECT_EQ(quads(), c.glyphs) << c.s;
  }
}

// Each string stops at a later point of the icon: after the type, after one size byte, before the
// length, and inside a name that is shorter than its length says. The reader must stop at the
// terminator, and only the 'a' before the icon is drawn.
TEST_F(Text, AnIconCutShortByTheEndEndsTheText) {
  // The length 0xFF in the last string is -1 in a signed char, so it has to be read as an unsigned
  // byte to count as too long.
  const char* cases[] = {"a^\x01", "a^\x01\x20", "a^\x02\x20\x20", "a^\x01\x20\x20\x05xy", "a^\x01\x20\x20\xFFxy"};
  for (const char* s : cases) {
    R_ResetSurfaceBatch();
    GfxTextDraw t = text(s);
    R_DrawText(&t);
    EXPECT_EQ(quads(), 1u);
  }
}

TEST_F(Text, TheTimedRevealShowsThreeLettersTheThirdScrambled) {
  // 250 ms after the birth time at 100 ms a letter, two letters are settled and the third is half
  // way.
  R_SetBackend2DTime(1250);
  GfxTextDraw t = text("abcdef", R_TEXT_FX);
  t.fxBirthTime = 1000;
  t.fxLetterTime = 100;
  t.fxDecayStartTime = 5000;
  t.fxDecayDuration = 1000;
  t.fxMaterial = a.material();
  t.fxGlowMaterial = a.material();
  R_DrawText(&t);
  ASSERT_EQ(quads(), 3u);
  EXPECT_EQ(vtx(0, 0).color, t.color);
  // The letter still being revealed has its alpha scaled by 0xC0 / 255, which gives 192 here.
  EXPECT_EQ(vtx(2, 0).color >> 24, 255u * 0xC0 / 255);
  // Over: nothing. Decay shorter than 34 ms: drawn without a division by 0.
  R_ResetSurfaceBatch();
  // The text's life is the decay start plus the decay duration, 5000 + 1000 ms, so 6001 ms after
  // birth it is over.
  R_SetBackend2DTime(1000 + 6001);
  R_DrawText(&t);
  EXPECT_EQ(quads(), 0u);
  t.fxDecayDuration = 20;
  t.fxDecayStartTime = 700;
  // 710 ms after birth is 10 ms into a decay of 20 ms. Nothing is compared after this draw; it
  // only has to return.
  R_SetBackend2DTime(1000 + 710);
  R_DrawText(&t);
}

TEST_F(Text, GlowUnderOutlineUnderGlyphs) {
  GfxTextDraw t = text("a", R_TEXT_GLOW | R_TEXT_OUTLINE);
  R_DrawText(&t);
  // Four glow quads, eight for the outline around the glyph and the glyph itself. Later quads
  // cover earlier ones, so the glyph has to come last.
  ASSERT_EQ(quads(), 4u + 8u + 1u);
  // 128 x 0.06 is 7.68, which the cast cuts to 7.
  const uint32_t glowRgb = uint32_t(0x80 * 0.06f);
  for (uint32_t q = 0; q < 4; ++q) EXPECT_EQ(vtx(q, 0).color & 0xFF, glowRgb) << q;
  for (uint32_t q = 4; q < 13; ++q) EXPECT_EQ(vtx(q, 0).color, t.color) << q;
  // The outline sits one font pixel (x 2) around the glyph, the glyph last.
  EXPECT_FLOAT_EQ(vtx(4, 0).xyzw[0], 101 - 2);
  EXPECT_FLOAT_EQ(vtx(4, 0).xyzw[1], 29 - 2);
  EXPECT_FLOAT_EQ(vtx(12, 0).xyzw[0], 101);
  // Without the outline: glyphs, then the glow.
  R_ResetSurfaceBatch();
  t.style = R_TEXT_GLOW;
  R_DrawText(&t);
  ASSERT_EQ(quads(), 5u);
  // With no outline the order turns round: quad 0 is the glyph in the text's own colour and the
  // four glow quads follow it.
  EXPECT_EQ(vtx(0, 0).color, t.color);
}

TEST_F(Text, DropShadowOneOrTwoFontPixels) {
  for (uint32_t style : {R_TEXT_SHADOW, R_TEXT_SHADOW | R_TEXT_SHADOW_FAR}) {
    R_ResetSurfaceBatch();
    GfxTextDraw t = text("a", style);
    R_DrawText(&t);
    ASSERT_EQ(quads(), 2u);
    // One font pixel is 2 units at scale 2, and the far shadow moves by two of them, to the right
    // and down.
    const float d = (style & R_TEXT_SHADOW_FAR) ? 4.0f : 2.0f;
    // The shadow is quad 0, so the glyph at its usual place is drawn over it.
    EXPECT_EQ(vtx(0, 0).color, 0xFF000000u);
    EXPECT_FLOAT_EQ(vtx(0, 0).xyzw[0], 101 + d);
    EXPECT_FLOAT_EQ(vtx(0, 0).xyzw[1], 29 + d);
    EXPECT_FLOAT_EQ(vtx(1, 0).xyzw[0], 101);
  }
}

TEST_F(Text, TheCursorBlinksEvery512Ms) {
  struct Case {
    int32_t time;
    int32_t pos;
    uint32_t quads;
  };
  // The cursor is a third quad, shown from 0 to 255 ms and hidden from 256 to 511. Position 5 lies
  // past the end of "ab" and draws no cursor even in the visible half.
  const Case cases[] = {{0, 1, 3}, {255, 2, 3}, {256, 1, 2}, {512, 2, 3}, {0, 5, 2}};
  for (const Case& c : cases) {
    R_ResetSurfaceBatch();
    R_SetBackend2DTime(c.time);
    GfxTextDraw t = text("ab", R_TEXT_CURSOR);
    t.cursorPos = c.pos;
    t.cursorChar = '_';
    R_DrawText(&t);
    EXPECT_EQ(quads(), c.quads) << c.time << " " << c.pos;
  }
}

TEST_F(Text, FogVariantMaterialsDrawNothing) {
  BatchTestMaterial fogged;
  makeMaterial(fogged, 1);
  // A technique in slot 11 is what makes this a fog-variant material; the font then gives no quads
  // at all.
  fogged.set.techniques[11] = fogged.technique();
  font.material = const_cast<Material*>(fogged.material());
  GfxTextDraw t = text("abc");
  R_DrawText(&t);
  EXPECT_EQ(quads(), 0u);
}

TEST_F(Text, TheCommandRecordDrawsAndSetTextGlowMarksIt) {
  const std::string s = "hi";
  // The text starts at byte 172 and its terminator counts; the sum is rounded up to a multiple of
  // 4. For "hi" that is 172 + 3 = 175, rounded to 176.
  const uint16_t size = uint16_t((172 + s.size() + 1 + 3) & ~3u);
  std::vector<uint8_t> rec(size, 0);
  std::memcpy(rec.data(), &size, 2);
  rec[2] = 20;
  const float xy[3] = {100, 50, 0};
  std::memcpy(rec.data() + 4, xy, sizeof(xy));
  const Font* f = &font;
  // The record holds the font's address, not a copy, so the font must live until the handler has
  // run.
  std::memcpy(rec.data() + 16, &f, sizeof(f));
  const float scale[2] = {2, 2};
  std::memcpy(rec.data() + 24, scale, sizeof(scale));
  const uint32_t color = 0xFFFFFFFFu;
  std::memcpy(rec.data() + 44, &color, 4);
  const int32_t maxChars = 0x7FFFFFFF;
  std::memcpy(rec.data() + 48, &maxChars, 4);
  std::memcpy(rec.data() + 172, s.c_str(), s.size() + 1);
  const float glow[4] = {1, 0.5f, 0, 1}, white[4] = {1, 1, 1, 1};
  EXPECT_TRUE(R_SetTextGlow(rec.data(), white, glow));
  const float noGlow[4] = {1, 1, 1, 0};
  // A glow with zero alpha is refused. The flags and colour bytes are read only after this call,
  // so they show the record as both calls left it.
  EXPECT_FALSE(R_SetTextGlow(rec.data(), white, noGlow));
  uint32_t flags;
  std::memcpy(&flags, rec.data() + 52, 4);
  EXPECT_EQ(flags, 0x30u);
  EXPECT_EQ(rec[64], 26);  // 0.1 x 255 + 0.5
  EXPECT_EQ(rec[67], 255);
  const uint8_t* cursor = rec.data();
  // The handler returns the start of the record and moves the cursor on by the record's size, here
  // 176 bytes, to where the next command would begin.
  EXPECT_EQ(R_DrawTextCmd(&cursor), rec.data());
  EXPECT_EQ(cursor, rec.data() + size);
  EXPECT_EQ(quads(), 2u * 5u);  // two glyphs, each with four glow quads
  EXPECT_FLOAT_EQ(vtx(0, 0).xyzw[0], 101);
  // A text that does not end inside its record draws nothing.
  R_ResetSurfaceBatch();
  // This overwrites the terminator and the padding too, so the four bytes left for the text hold
  // no zero.
  std::memset(rec.data() + 172, 'x', size - 172);
  cursor = rec.data();
  R_DrawTextCmd(&cursor);
  EXPECT_EQ(quads(), 0u);
}

// Every vertex, index and material a varied set of strings hands the batch,
// folded into one value per case: the layout may be restructured for speed,
// but what the batch receives must stay bit for bit what it was.
class TextVertices : public Text {
 protected:
  void SetUp() override {
    Text::SetUp();
    // Glyphs of differing placement, size, advance and texture rectangle,
    // and three past the direct range (sorted by character).
    for (int i = 0; i < FONT_DIRECT_GLYPHS; ++i) {
      Glyph& g = wide[i];
      g.letter = uint16_t(FONT_FIRST_DIRECT_CHAR + i);
      g.x0 = int8_t(i % 3 - 1), g.y0 = int8_t(-9 - i % 4), g.dx = uint8_t(5 + i % 7);
      g.pixelWidth = uint8_t(4 + i % 5), g.pixelHeight = uint8_t(10 + i % 3);
      g.s0 = float(i) / 97.0f, g.t0 = float(i % 5) / 7.0f, g.s1 = float(i + 1) / 97.0f, g.t1 = g.t0 + 0.125f;
    }
    // In ascending order, as glyphs past the direct range must be.
    const uint16_t extra[3] = {0xE9, 0x3B1, 0x263A};
    for (int i = 0; i < 3; ++i) {
      Glyph& g = wide[FONT_DIRECT_GLYPHS + i];
      // The whole glyph is copied first and then given its own letter and width; the other way
      // round the copy would overwrite both.
      g = wide['A' - 32 + i];
      g.letter = extra[i];
      g.pixelWidth = uint8_t(9 + i);
    }
    font = {"wide_font", 15, FONT_DIRECT_GLYPHS + 3, const_cast<Material*>(a.material()),
            const_cast<Material*>(b.material()), wide};
    // The filter is a plain function pointer, so fold is static and reaches the fixture through
    // g_self.
    R_SetBatchVertexFilter(&TextVertices::fold);
    g_hash = 1469598103934665603ull;
    g_self = this;
  }
  void TearDown() override {
    g_self = nullptr;
    Text::TearDown();
  }
  // Each byte is mixed in by an exclusive or and a multiplication, so the value depends on the
  // order of the bytes as well as on their content.
  static void mix(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) g_hash = (g_hash ^ p[i]) * 1099511628211ull;
  }
  // Addresses differ from run to run and would change the hash, so each known material is folded
  // as a small fixed number: 0 for none and 4 for one that is not the scene's.
  uint32_t materialId(const void* m) const {
    return m == a.material() ? 1 : m == b.material() ? 2 : m == c.material() ? 3 : m ? 4 : 0;
  }
  // The batch as it stands: its material, vertices and indices.
  void foldBatch() {
    const GfxBatchSurface* s = R_GetBatchSurface();
    // While a capture is running, the vertices are also appended to a list, so a text that fills
    // several batches ends up in one piece, with one material noted for each batch.
    if (captured) {
      captured->insert(captured->end(), s->vertices, s->vertices + s->vertexCount);
      capturedMaterials.push_back(materialId(R_GetImmediateDeviceState()->material));
    }
    const uint32_t id = materialId(R_GetImmediateDeviceState()->material);
    mix(&id, 4);
    // The counts go in ahead of the data, so a text split into batches at another place gives
    // another value even if its vertices are the same.
    mix(&s->vertexCount, 4);
    mix(s->vertices, s->vertexCount * sizeof(GfxBatchVertex));
    mix(&s->indexCount, 4);
    mix(s->indices, s->indexCount * sizeof(uint16_t));
  }
  static void fold(GfxDrawContext, GfxBatchVertex*, uint32_t) { g_self->foldBatch(); }
  // The filter folds what is flushed during the draw, and the closing foldBatch takes what is
  // still waiting in the batch. The hash is seeded after the batch reset, so nothing from before
  // enters it.
  uint64_t drawAndFold(const GfxTextDraw& t) {
    R_ResetSurfaceBatch();
    g_hash = 1469598103934665603ull;
    R_DrawText(&t);
    foldBatch();
    return g_hash;
  }
  Glyph wide[FONT_DIRECT_GLYPHS + 3] = {};
  std::vector<GfxBatchVertex>* captured = nullptr;
  std::vector<uint32_t> capturedMaterials;
  static inline uint64_t g_hash = 0;
  static inline TextVertices* g_self = nullptr;
};

TEST_F(TextVertices, AVariedSetOfStringsGivesTheBatchTheSameVertices) {
  static const float MATRIX[4][4] = {{1.5f, 0.25f, 0, 0}, {-0.5f, 0.75f, 0, 0}, {0, 0, 1, 0}, {12, -7, 0.5f, 1}};
  std::string longText;
  // The characters run from '!' to 'z', 90 of them, and repeat until there are 700.
  for (int i = 0; i < 700; ++i) longText += char('!' + i % 90);
  struct Case {
    const char* name;
    const char* s;
    uint32_t style;
    float degrees, aspect, xScale, yScale;
    int32_t time;
    uint64_t want;
  };
  const uint32_t SH = R_TEXT_SHADOW, FAR = R_TEXT_SHADOW_FAR, GL = R_TEXT_GLOW, OUT = R_TEXT_OUTLINE;
  const Case cases[] = {
      {"plain", "Hello, world! 0123", 0, 0, 1, 2, 2, 0, 0x5aac78d9e65b7baeull},
      {"codes and shadow", "^1Score ^2 12^7 ab^9cd^;e^", SH, 0, 1, 1, 1, 0, 0xe83409c71544d582ull},
      {"far shadow turned", "^3Turned ^6text^0!", SH | FAR, 30, 1.25f, 1.5f, 1.25f, 0, 0x8987fe4f297e503bull},
      {"highlighted outline glow", "^2hi^7 there ^2you", R_TEXT_HIGHLIGHT | GL | OUT | R_TEXT_OUTLINE_WIDE, 0, 1, 2, 2,
       0, 0xcc0987c32492fff9ull},
      {"glow colour", "glowing ^5text", GL | R_TEXT_GLOW_COLOUR, 12, 0.8f, 1, 1, 0, 0x0b215a50df7b4224ull},
      {"monospace spacing", "mono spaced iiii", R_TEXT_MONOSPACE | R_TEXT_LETTER_SPACING | SH, 0, 1, 1.5f, 0.75f, 0, 0xb5d31ad7cb5dc80aull},
      {"sloped", "a sloped baseline", R_TEXT_SLOPED | SH, 0, 1, 2, 2, 0, 0x2f594e23e209030full},
      {"line breaks", "line one\nline two\rback", SH, -45, 1.1f, 1, 1, 0, 0x84949694ac67a62cull},
      {"utf-8", "caf\xC3\xA9 \xCE\xB1 \xE2\x98\xBA \xFF\xC3 x\xE2\x82", SH, 0, 1, 1, 1, 0, 0x279d1404f0a0fe6eull},
      {"icon glyphs", "\x01\x05\x0E\x1C abc", SH, 0, 1, 1, 1, 0, 0x0ce55aa34f4ab14eull},
      {"cursor", "cursor", R_TEXT_CURSOR | SH, 0, 1, 1, 1, 0, 0xe8661f3258a75316ull},
      {"reveal", "revealing letters", R_TEXT_FX | SH, 0, 1, 1, 1, 1250, 0xb788266e45e10081ull},
      {"decay", "decaying letters go", R_TEXT_FX | GL, 0, 1, 1, 1, 1000 + 1450, 0xf94e17700589db0full},
      {"glow material", "^4glow material", R_TEXT_GLOW_MATERIAL | GL | SH, 0, 1, 1, 1, 0, 0x1d9cae918e0cc7c1ull},
      {"icon not found", "a^\x01\x20\x20\x03xyzbcd", SH, 0, 1, 1, 1, 0, 0xb45b4338596c9daeull},
      {"long", longText.c_str(), SH, 0, 1, 1, 1, 0, 0x530e0c70c2a9af91ull},
  };
  for (const Case& c : cases) {
    R_SetBackend2DTime(c.time);
    source->aspect2D = c.aspect;
    GfxTextDraw t = text(c.s, c.style);
    t.x = 37.25f, t.y = 91.5f;
    t.xScale = c.xScale, t.yScale = c.yScale;
    // The factor turns degrees into radians.
    t.sn = std::sin(c.degrees * 0.017453292f), t.cs = std::cos(c.degrees * 0.017453292f);
    t.color = 0xE0C0A080u;
    t.glowColor = 0x40102030u;
    t.letterSpacing = 1.5f;
    t.rise = 6.0f;
    t.slant = (c.style & R_TEXT_SLOPED) ? 2.5f : 0.0f;
    t.cursorPos = 3, t.cursorChar = '|';
    // At time 1250 the text is 250 ms old, before the decay starts at 500 ms. At 2450 it is 1450
    // ms old, 50 ms before the decay ends.
    t.fxBirthTime = 1000, t.fxLetterTime = 100, t.fxDecayStartTime = 500, t.fxDecayDuration = 1000;
    // The loop variable c hides the fixture's material c, which is why this-> is needed. Cases at
    // time 0 use no letter effect and get no effect material.
    t.fxMaterial = c.time ? this->c.material() : nullptr;
    t.fxGlowMaterial = t.fxMaterial;
    EXPECT_EQ(drawAndFold(t), c.want) << c.name;
  }
  // The depth view mode and a transform take their own builders.
  source->aspect2D = 1.3f;
  GfxTextDraw t = text("^1depth ^7and matrix", SH | OUT);
  source->viewMode = R_VIEW_MODE_2D_DEPTH;
  EXPECT_EQ(drawAndFold(t), 0x799dfdc07da78201ull) << "depth";
  // The view mode goes back first, so that the last value depends on the matrix alone.
  source->viewMode = 0;
  t.matrix = MATRIX;
  EXPECT_EQ(drawAndFold(t), 0x0bcd18880deb2d96ull) << "matrix";
}

// The front end's text writers and the text command's handler read one
// record: a string written through each writer draws what the text routine
// draws from the inputs the writer was given (position, scale, rotation,
// colour, maximum characters, the render flags as style bits, cursor, glow,
// letter effect, the fields at +32, +36 and +40, the transform).
class TextFromWriters : public TextVertices {
 protected:
  void SetUp() override {
    TextVertices::SetUp();
    R_ResetCmdCategories();
    R_BeginFrameData();
    // The list belongs to the frame, so it is fetched only after the frame data has begun.
    list = R_GetCommandList();
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    // The frame is closed while the scene it used is still there; the base fixture is taken down
    // last.
    R_EndFrameCommands();
    R_EndFrameData();
    R_ResetCmdCategories();
    TextVertices::TearDown();
  }
  // What the batch receives, flushes included.
  std::vector<GfxBatchVertex> drawn(const std::function<void()>& draw) {
    std::vector<GfxBatchVertex> out;
    // The list is a local, so the pointer to it is cleared again before the function returns and a
    // later fold cannot write to it.
    captured = &out;
    capturedMaterials.clear();
    R_ResetSurfaceBatch();
    draw();
    foldBatch();
    captured = nullptr;
    return out;
  }
  // The commands written since the last call, each through its handler.
  void runWritten() {
    uint32_t offset = 0, texts = 0;
    RenderCmd c;
    // The walk checks that the handler consumes exactly the size each record states, and that one
    // writer call leaves exactly one text command.
    while (R_NextRenderCmd(list->base, list->used, &offset, &c)) {
      ASSERT_EQ(c.type, RC_DRAW_TEXT);
      const uint8_t* cursor = c.bytes;
      EXPECT_EQ(R_DrawTextCmd(&cursor), c.bytes);
      EXPECT_EQ(cursor, c.bytes + c.size);
      ++texts;
    }
    EXPECT_EQ(texts, 1u);
    // The list is emptied so that the next writer starts at its base; the last command would
    // otherwise still point at a record that is about to be overwritten.
    list->used = 0;
    list->lastCmd = nullptr;
  }
  static void expectSame(const std::vector<GfxBatchVertex>& got, const std::vector<GfxBatchVertex>& want,
                         const char* name) {
    // Values are compared exactly, since both sides must go through the same arithmetic. Two empty
    // lists would also match, so an empty result is refused.
    ASSERT_EQ(got.size(), want.size()) << name;
    ASSERT_FALSE(want.empty()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
      for (int j = 0; j < 4; ++j) ASSERT_EQ(got[i].xyzw[j], want[i].xyzw[j]) << name << " vertex " << i;
      ASSERT_EQ(got[i].color, want[i].color) << name << " vertex " << i;
      ASSERT_EQ(got[i].texCoord[0], want[i].texCoord[0]) << name << " vertex " << i;
      ASSERT_EQ(got[i].texCoord[1], want[i].texCoord[1]) << name << " vertex " << i;
    }
  }
  GfxCmdList* list = nullptr;
};

TEST_F(TextFromWriters, AStringWrittenThroughEachWriterDrawsAsTheTextRoutineDoesWithItsInputs) {
  R_SetBackend2DTime(1250);
  source->aspect2D = 1.2f;
  const float COLOR[4] = {1, 0.5f, 0, 1};  // bytes 255, 128, 0, 255
  const uint32_t RGBA = 0xFF0080FFu;
  const float GLOW[4] = {0.5f, 1, 0, 1};
  uint8_t scratch[172] = {};
  // The writers pack the glow from two colours, so the expected value is made by the same routine.
  // It writes to the record's fixed part only, so 172 bytes without a text are enough.
  ASSERT_TRUE(R_SetTextGlow(scratch, COLOR, GLOW));
  uint32_t packedGlow;
  std::memcpy(&packedGlow, scratch + 64, 4);
  const float TRANSFORM[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 8, -4, 0, 1};
  // The writer takes the transform and the text routine its inverse: a move by (8, -4) becomes one
  // by (-8, 4).
  static const float INVERSE[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-8, 4, 0, 1}};
  // Sixteen bytes and a terminator. Reading ten from offset 12 gives "7 hi" and then, from the
  // start, "y ther". The caret of "^7" lies just before the first byte, so the 7 is drawn as a
  // glyph.
  const char ring[17] = "y there^2ab^7 hi";
  const Material* fx = c.material();
  const float angle = 30.0f * 0.017453292f;
  // The inputs every case starts from; each case names what it changes.
  const auto base = [&](const char* s, uint32_t style) {
    GfxTextDraw t = text(s, style);
    t.x = 37.25f, t.y = 91.5f, t.xScale = 1.5f, t.yScale = 1.25f;
    t.color = RGBA;
    return t;
  };
  struct Case {
    const char* name;
    std::function<void()> write;
    GfxTextDraw want;
  };
  // The write functions capture by reference and run only in the loop at the end, so they may use
  // the locals of the test body but not the t of a block that has closed. The expected draw is
  // copied into the case.
  std::vector<Case> cases;
  {
    GfxTextDraw t = base("^1Hi ^7there", R_TEXT_SHADOW | R_TEXT_SHADOW_FAR | R_TEXT_CURSOR);
    // The writer is given 30 degrees, the text routine the sine and cosine of the same angle.
    t.sn = std::sin(angle), t.cs = std::cos(angle);
    t.maxChars = 6, t.cursorPos = 2, t.cursorChar = '|';
    cases.push_back({"shadow, turned, cursor",
                     [&] { R_AddCmdDrawText("^1Hi ^7there", 6, &font, 37.25f, 91.5f, 1.5f, 1.25f, 30, COLOR, 4, 2, '|'); },
                     t});
  }
  {
    // The writer's flag bits differ from the style bits and are translated on the way. Its maximum
    // of 0 means no limit, so the expected draw keeps the largest int.
    const uint32_t style = R_TEXT_OUTLINE | R_TEXT_OUTLINE_WIDE | R_TEXT_MONOSPACE | R_TEXT_GLOW_MATERIAL;
    cases.push_back({"wide outline, monospace, glow material",
                     [&] { R_AddCmdDrawText("outlined", 0, &font, 37.25f, 91.5f, 1.5f, 1.25f, 0, COLOR, 16 | 0x80 | 0x100); },
                     base("outlined", style)});
  }
  {
    GfxTextDraw t = base("revealed", R_TEXT_GLOW | R_TEXT_GLOW_COLOUR | R_TEXT_FX | R_TEXT_LETTER_SPACING);
    t.glowColor = packedGlow;
    // At 1250 ms the text is 250 ms old, so two letters are settled and the third is still being
    // revealed.
    t.fxBirthTime = 1000, t.fxLetterTime = 100, t.fxDecayStartTime = 500, t.fxDecayDuration = 1000;
    t.fxMaterial = t.fxGlowMaterial = fx;
    cases.push_back({"glow and letter effect",
                     [&] {
                       R_AddCmdDrawTextWithEffects("revealed", 0, &font, 37.25f, 91.5f, 1.5f, 1.25f, 0, COLOR, 0, GLOW,
                                                   fx, fx, 1000, 100, 500, 1000);
                     },
                     t});
  }
  {
    GfxTextDraw t = base("offset text", R_TEXT_SLOPED | R_TEXT_SHADOW | 0x2000);
    // These are the writer's last three arguments in the same order: 2.5, 6 and 1.5.
    t.slant = 2.5f, t.rise = 6.0f, t.letterSpacing = 1.5f;
    cases.push_back({"offsets and extra",
                     [&] {
                       R_AddCmdDrawTextWithDropOffset("offset text", 0, &font, 37.25f, 91.5f, 1.5f, 1.25f, 0, COLOR, 2,
                                                      2.5f, 6.0f, 1.5f);
                     },
                     t});
  }
  {
    GfxTextDraw t = base("extra", 0x2000);
    t.letterSpacing = 3.0f;
    cases.push_back({"extra alone",
                     [&] { R_AddCmdDrawTextWithExtraParam("extra", 0, &font, 37.25f, 91.5f, 1.5f, 1.25f, 0, COLOR, 0, 3); },
                     t});
  }
  {
    GfxTextDraw t = base("moved", R_TEXT_MATRIX | 0x2000);
    t.matrix = INVERSE;
    t.letterSpacing = 0.5f;
    cases.push_back({"transform",
                     [&] {
                       R_AddCmdDrawTextWithTransform("moved", 0, &font, 37.25f, 91.5f, 1.5f, 1.25f, 0, COLOR, 0,
                                                     TRANSFORM, 0.5f);
                     },
                     t});
  }
  {
    GfxTextDraw t = base("^2hi^7 there", R_TEXT_HIGHLIGHT | 0x200 | R_TEXT_GLOW | R_TEXT_GLOW_COLOUR);
    t.glowColor = packedGlow;
    cases.push_back({"user-interface glow",
                     [&] {
                       R_AddCmdDrawTextUI("^2hi^7 there", 0, &font, 37.25f, 91.5f, 1.5f, 1.25f, 0, COLOR, 0, GLOW, true);
                     },
                     t});
  }
  {
    // Ten bytes from 12, across the ring's end.
    cases.push_back({"console ring",
                     [&] { R_AddCmdDrawConsoleText(ring, 16, 12, 10, &font, 37.25f, 91.5f, 1.5f, 1.25f, COLOR, 2); },
                     base("7 hiy ther", R_TEXT_SHADOW)});
  }
  for (Case& c : cases) {
    const std::vector<GfxBatchVertex> want = drawn([&] { R_DrawText(&c.want); });
    // Copied now, because the second call of drawn clears the list before it fills it again.
    const std::vector<uint32_t> wantMaterials = capturedMaterials;
    // The writer only puts a record in the list; vertices appear once runWritten hands it to the
    // handler, so both steps belong inside the capture.
    const std::vector<GfxBatchVertex> got = drawn([&] {
      c.write();
      runWritten();
    });
    expectSame(got, want, c.name);
    EXPECT_EQ(capturedMaterials, wantMaterials) << c.name;
  }
}

}  // namespace
