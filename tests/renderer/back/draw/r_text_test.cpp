// Text layout on the batch's vertices: glyph corners at rotation 0 and 90
// degrees, monospace, letter spacing, the sloped baseline, colour codes,
// carets, maxChars, icons cut short, the timed reveal, the pass order,
// shadows, the cursor, fog-variant materials and the command's record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "batch_scene.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_text.h"
#include "renderer/device/r_font.h"

namespace {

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
    glyphs['i' - 32].dx = 4;
    glyphs['o' - 32].dx = 7;
    font = {"test_font", 16, FONT_DIRECT_GLYPHS, const_cast<Material*>(a.material()),
            const_cast<Material*>(a.material()), glyphs};
  }
  void TearDown() override {
    R_SetBackend2DTime(0);
    BatchScene::TearDown();
  }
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
  EXPECT_FLOAT_EQ(vtx(1, 0).xyzw[1], 33);
  EXPECT_FLOAT_EQ(vtx(1, 1).xyzw[1], 37);
  EXPECT_FLOAT_EQ(vtx(1, 3).xyzw[1], 33 + 24);
}

TEST_F(Text, ColourCodesTakeNoWidthAndCodeSevenRestores) {
  GfxTextDraw t = text("^1abc^7defgh");
  R_DrawText(&t);
  ASSERT_EQ(quads(), 8u);
  for (uint32_t q = 0; q < 3; ++q) EXPECT_EQ(vtx(q, 0).color, 0xFF5C5CFFu) << q;  // (255, 92, 92)
  for (uint32_t q = 3; q < 8; ++q) EXPECT_EQ(vtx(q, 0).color, t.color) << q;
  EXPECT_FLOAT_EQ(vtx(3, 0).xyzw[0], 99 + 3 * 16 + 2);
  // Highlight: code 2 under style 0x100.
  EXPECT_EQ(R_TextCodeColor(2, 0xFF000000u, R_TEXT_HIGHLIGHT), (220u << 24) | (230u << 16) | (255u << 8) | 230u);
  EXPECT_EQ(R_TextCodeColor(2, 0x80000000u, 0), 0x8000FF00u);
}

TEST_F(Text, CaretsThatAreNoCodesAreGlyphs) {
  struct Case {
    const char* s;
    uint32_t glyphs;
  };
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

TEST_F(Text, AnIconCutShortByTheEndEndsTheText) {
  const char* cases[] = {"a^\x01", "a^\x01\x20", "a^\x02\x20\x20", "a^\x01\x20\x20\x05xy", "a^\x01\x20\x20\xFFxy"};
  for (const char* s : cases) {
    R_ResetSurfaceBatch();
    GfxTextDraw t = text(s);
    R_DrawText(&t);
    EXPECT_EQ(quads(), 1u);
  }
}

TEST_F(Text, TheTimedRevealShowsThreeLettersTheThirdScrambled) {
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
  EXPECT_EQ(vtx(2, 0).color >> 24, 255u * 0xC0 / 255);
  // Over: nothing. Decay shorter than 34 ms: drawn without a division by 0.
  R_ResetSurfaceBatch();
  R_SetBackend2DTime(1000 + 6001);
  R_DrawText(&t);
  EXPECT_EQ(quads(), 0u);
  t.fxDecayDuration = 20;
  t.fxDecayStartTime = 700;
  R_SetBackend2DTime(1000 + 710);
  R_DrawText(&t);
}

TEST_F(Text, GlowUnderOutlineUnderGlyphs) {
  GfxTextDraw t = text("a", R_TEXT_GLOW | R_TEXT_OUTLINE);
  R_DrawText(&t);
  ASSERT_EQ(quads(), 4u + 8u + 1u);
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
  EXPECT_EQ(vtx(0, 0).color, t.color);
}

TEST_F(Text, DropShadowOneOrTwoFontPixels) {
  for (uint32_t style : {R_TEXT_SHADOW, R_TEXT_SHADOW | R_TEXT_SHADOW_FAR}) {
    R_ResetSurfaceBatch();
    GfxTextDraw t = text("a", style);
    R_DrawText(&t);
    ASSERT_EQ(quads(), 2u);
    const float d = (style & R_TEXT_SHADOW_FAR) ? 4.0f : 2.0f;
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
  fogged.set.techniques[11] = fogged.technique();
  font.material = const_cast<Material*>(fogged.material());
  GfxTextDraw t = text("abc");
  R_DrawText(&t);
  EXPECT_EQ(quads(), 0u);
}

TEST_F(Text, TheCommandRecordDrawsAndSetTextGlowMarksIt) {
  const std::string s = "hi";
  const uint16_t size = uint16_t((172 + s.size() + 1 + 3) & ~3u);
  std::vector<uint8_t> rec(size, 0);
  std::memcpy(rec.data(), &size, 2);
  rec[2] = 20;
  const float xy[3] = {100, 50, 0};
  std::memcpy(rec.data() + 4, xy, sizeof(xy));
  const Font* f = &font;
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
  EXPECT_FALSE(R_SetTextGlow(rec.data(), white, noGlow));
  uint32_t flags;
  std::memcpy(&flags, rec.data() + 52, 4);
  EXPECT_EQ(flags, 0x30u);
  EXPECT_EQ(rec[64], 26);  // 0.1 x 255 + 0.5
  EXPECT_EQ(rec[67], 255);
  const uint8_t* cursor = rec.data();
  EXPECT_EQ(R_DrawTextCmd(&cursor), rec.data());
  EXPECT_EQ(cursor, rec.data() + size);
  EXPECT_EQ(quads(), 2u * 5u);  // two glyphs, each with four glow quads
  EXPECT_FLOAT_EQ(vtx(0, 0).xyzw[0], 101);
  // A text that does not end inside its record draws nothing.
  R_ResetSurfaceBatch();
  std::memset(rec.data() + 172, 'x', size - 172);
  cursor = rec.data();
  R_DrawTextCmd(&cursor);
  EXPECT_EQ(quads(), 0u);
}

}  // namespace
