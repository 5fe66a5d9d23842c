// Text layout into the surface batch. Every pass walks the string from the
// start with its own copy of the colour and of the effect's random seed, so
// the shadow, outline and glow of a glyph sit under the very glyph the
// normal pass draws.
#include "renderer/back/draw/r_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_random.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/device/r_font.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_public.h"

namespace {

// Turns draw-text command records and ready-made text descriptions into glyph quads in the surface
// batch. The command handler checks a record, copies its fields into a GfxTextDraw and hands that
// to R_DrawText, which gathers the shared values into a Layout and runs the string walk for one to
// three passes. The walk parses colour codes, inline icons, line breaks and UTF-8, keeps the pen
// in unrotated text space, and sends each quad through drawGlyph, which rotates its position and
// appends it. Between calls the code keeps just the four extra colours and the developer font, so
// both must be set before text relies on them.
constexpr uint32_t CODE_TABLE[7][3] = {{0, 0, 0},     {255, 92, 92},  {0, 255, 0},   {230, 200, 25},
                                       {0, 0, 255},   {0, 255, 255},  {255, 92, 255}};
uint32_t g_extraColors[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
const Font* g_devFont = nullptr;

// Indices into a technique set's table; a material with either slot filled counts as having a fog
// variant.
constexpr uint32_t TECHNIQUE_FOG_A = 11;
constexpr uint32_t TECHNIQUE_FOG_B = 15;
constexpr int32_t FX_CELLS = 16;
constexpr int32_t ICON_MATERIAL_FLAGS = 7;

// Packs red into the lowest byte, so rgba(255, 92, 92, 255) is 0xFF5C5CFF. The parts are not
// masked: one above 255 would spill into its neighbour.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
uint32_t alphaOf(uint32_t c) { return c >> 24; }
// Replaces the alpha and keeps the colour bytes. The clamp matters because 256 shifted up by 24
// bits would drop out of the word and give alpha 0.
uint32_t withAlpha(uint32_t c, uint32_t a) { return (c & 0x00FFFFFFu) | (std::min(a, 255u) << 24); }

// Control codes whose glyphs are pictures: the walk draws them in white with the current alpha, so
// colour codes do not tint them. Codes 10 and 13 stay outside the ranges, since the walk takes
// them as line breaks.
bool isIconGlyph(uint32_t letter) {
  return (letter >= 1 && letter <= 6) || (letter >= 14 && letter <= 25) || (letter >= 28 && letter <= 31);
}

bool hasFogVariant(const Material* material) {
  const auto* record = reinterpret_cast<const GfxMaterialRecord*>(material);
  const GfxTechniqueSet* set = record ? record->techniqueSet : nullptr;
  return set && (set->techniques[TECHNIQUE_FOG_A] || set->techniques[TECHNIQUE_FOG_B]);
}

enum class Pass { Normal, Glow, Outline };

// What a string's glyphs share, gathered once: the walk keeps it in a local
// copy, so that the stores into the batch never make the values be read
// again from the command.
struct Layout {
  // Borrowed: the description, its string and its matrix must outlive the passes.
  const GfxTextDraw* t;
  float p;        // the 2D pixel aspect of the rotation about the pen start
  float quadP;    // the pixel aspect the glyph quad is turned under
  float x0, y0;   // the pen start
  float sn, cs, slant, xScale, yScale;
  uint32_t style;
  // Null when the text takes the ordinary 2D road.
  const float (*matrix)[4];
  const Material* material;
  // The advance of 'o' times the x scale, used for every glyph of monospaced text; 0 when the font
  // has no 'o'.
  float monoAdvance;
  float slopeWidth;  // the text's width in 2D pixels (sloped baseline)
  GfxTextFxTiming fx;
  int32_t decaySteps;
  uint32_t directGlyphs;  // glyphs reached by character without a search
  GfxBatchSurface* batch;
  GfxDeviceState* device;
  // The last material asked about fog variants, and the answer: glyphs of
  // one string mostly share one.
  const Material* fogChecked;
  bool fogged;
};

// A point at offset (u, v) from the pen start, turned with the text.
void place(const Layout& L, float u, float v, float* x, float* y) {
  *x = L.x0 + u * L.cs - v * L.sn / L.p;
  *y = L.y0 + v * L.cs + u * L.sn * L.p;
}

const Glyph* glyphOf(const Layout& L, uint32_t letter) {
  // The subtraction is unsigned, so a letter below the first direct character wraps to a huge
  // number and fails the same single comparison that rejects letters past the table. Both kinds go
  // to the search.
  const uint32_t direct = letter - uint32_t(FONT_FIRST_DIRECT_CHAR);
  return direct < L.directGlyphs ? L.t->font->glyphs + direct : R_GetCharacterGlyph(L.t->font, letter);
}

// The rare roads, out of line: they take no address of the walk's state,
// which may then stay in registers across the batch's stores.
[[gnu::noinline, gnu::cold]] void warnFogable(const char* text, const Material* material) {
  const auto* record = reinterpret_cast<const GfxMaterialRecord*>(material);
  R_WarnOncePerFrame(R_WARN_FOGABLE_TEXT, record->name ? record->name : "", text);
}

[[gnu::noinline]] void drawTransformed(const float (*matrix)[4], const Material* material, float x, float y, float w,
                                       float h, float tx0, float ty0, float tx1, float ty1, uint32_t color) {
  R_BeginBatchSurface(material, R_TECHNIQUE_2D);
  // Four corners and six indices must fit together, since a quad cannot be split between two
  // batches. The check follows the surface begin because it is that surface which must have the
  // room.
  if (!R_BatchHasRoom(R_GetBatchSurface(), 4, 6)) R_RestartBatchSurface();
  R_BatchGlyphQuadTransformed(x, y, w, h, tx0, ty0, tx1, ty1, color, matrix);
}

}  // namespace

// A glyph quad with the font material, refused for fog-variant materials.
// Without a matrix it is the glyph quad of the 2D builders (the depth mode's
// when the command state draws at a passed depth, which differs only in its
// pixel aspect of 1), written straight into the batch.
[[gnu::always_inline]] static inline void drawGlyph(Layout& L, const Material* material, float u, float v, float w,
                                                    float h, const GfxGlyphTurn& turn, float dl, float dr, float tx0,
                                                    float ty0, float tx1, float ty1, uint32_t color) {
  // The Layout starts zeroed, so a null material matches the empty cache and counts as not fogged,
  // which is also what hasFogVariant answers for null.
  if (material != L.fogChecked) {
    L.fogChecked = material;
    L.fogged = hasFogVariant(material);
  }
  if (L.fogged) {
    warnFogable(L.t->text, material);
    return;
  }
  float x, y;
  // Only the position is turned here; the turn of the quad's own corners comes ready in the turn
  // argument, worked out once per glyph and shared by its shadow, outline and glow copies.
  place(L, u, v, &x, &y);
  // On this road the turn, the slant and the baseline rise are not passed on: the matrix alone
  // shapes the quad around the placed position.
  if (L.matrix) {
    drawTransformed(L.matrix, material, x, y, w, h, tx0, ty0, tx1, ty1, color);
    return;
  }
  if (!material) return;
  // Beginning a surface is needed only when the material or technique changes, so a run of glyphs
  // from one font skips the call.
  if (L.device->material != material || L.device->techniqueType != R_TECHNIQUE_2D)
    R_BeginBatchSurface(material, R_TECHNIQUE_2D);
  if (!R_BatchHasRoom(L.batch, 4, 6)) R_RestartBatchSurface();
  R_AppendGlyphQuad(L.batch, x, y, turn, dl, dr, L.slant, tx0, ty0, tx1, ty1, color, 0.0f);
}

uint32_t R_TextCodeColor(int32_t index, uint32_t textColor, uint32_t style) {
  const uint32_t a = alphaOf(textColor);
  // The highlight form of code 2 is a pale green, slightly more transparent than the text: alpha
  // 255 becomes 220, and 128 becomes 110.
  if (index == 2 && (style & R_TEXT_HIGHLIGHT)) return rgba(230, 255, 230, a * 220 / 255);
  // Every table colour takes the text's alpha, so a fading string fades its coloured parts too.
  // Index 7 and anything outside 0 to 11 fall through to the text colour.
  if (index >= 0 && index < 7) return rgba(CODE_TABLE[index][0], CODE_TABLE[index][1], CODE_TABLE[index][2], a);
  // The alpha stored with an extra colour is ignored in favour of the text's.
  if (index >= 8 && index < 12) return withAlpha(g_extraColors[index - 8], a);
  return textColor;
}

void R_SetTextExtraColors(const uint32_t* colors4) {
  // The four values are copied, so the caller's array need not live on; null puts all four back to
  // white.
  for (int i = 0; i < 4; ++i) g_extraColors[i] = colors4 ? colors4[i] : 0xFFFFFFFFu;
}

namespace {

// One pass over the string.
void walkPass(const Layout& layout, Pass pass) {
  Layout L = layout;
  const GfxTextDraw* t = L.t;
  const Font* font = t->font;
  const auto* p = reinterpret_cast<const uint8_t*>(t->text);
  const uint32_t style = L.style;
  const float xScale = L.xScale, yScale = L.yScale;
  const uint32_t textColor = t->color;
  const int32_t cursorPos = t->cursorPos;
  uint32_t color = textColor;
  bool highlighted = false;
  uint32_t seed = L.fx.seed;
  // Visible characters still to be walked. Glyphs and inline icons use it up, colour codes and
  // line breaks do not.
  int32_t remaining = L.fx.visible;
  // The two counters differ: index is the position compared with the cursor, where a colour code
  // counts 2 and an icon or a multi-byte character counts 1, while drawnCount numbers just glyphs
  // and icons and finds the last visible one for the reveal effect.
  int32_t index = 0, drawnCount = 0;
  float u = 0.0f, v = 0.0f, riseSoFar = 0.0f;
  const float space = (style & R_TEXT_LETTER_SPACING) ? t->letterSpacing * xScale : 0.0f;
  const Material* glowMaterial = font->glowMaterial ? font->glowMaterial : L.material;
  const bool fxDecoding = L.fx.decoding, fxDecaying = L.fx.decaying;
  const bool cursor = pass == Pass::Normal && (style & R_TEXT_CURSOR);

  // Draws the cursor at the pen when the walk stands at its position. It captures the pen and
  // colour by reference, so it must be called before the pen and index move past the glyph.
  auto cursorHere = [&] {
    if (!cursor || index != cursorPos) return;
    if ((R_GetBackend2DTime() / 256) & 1) return;  // blinks every 512 ms
    const Glyph* g = R_GetCharacterGlyph(font, t->cursorChar);
    if (!g) return;
    const uint32_t c = isIconGlyph(t->cursorChar) ? withAlpha(0xFFFFFFFFu, alphaOf(textColor)) : color;
    const float w = g->pixelWidth * xScale, h = g->pixelHeight * yScale;
    drawGlyph(L, L.material, u + g->x0 * xScale, v + g->y0 * yScale, w, h, R_GlyphTurn(w, h, L.sn, L.cs, L.quadP), 0,
              0, g->s0, g->t0, g->s1, g->t1, c);
  };

  while (*p && remaining > 0) {
    // The characters '0' to ';' are consecutive, so the code is a plain difference: '^1' gives 1
    // and '^;' gives 11.
    if (p[0] == '^' && p[1] >= '0' && p[1] <= ';') {
      const int32_t code = p[1] - '0';
      color = code == 7 ? textColor : R_TextCodeColor(code, textColor, style);
      highlighted = code == 2 && (style & R_TEXT_HIGHLIGHT);
      if (code == 7) highlighted = false;
      p += 2;
      index += 2;
      continue;
    }
    if (p[0] == '^' && (p[1] == 1 || p[1] == 2)) {
      // Width, height and name length, then the name: all of it must lie
      // before the terminator, or the text ends here.
      if (!p[2] || !p[3] || !p[4] || strnlen(reinterpret_cast<const char*>(p + 5), p[4]) < p[4]) break;
      const bool mirrored = p[1] == 2;
      // Sizes are in 32nds of the font height, biased by 16, with 16 added for rounding. With a
      // 16-pixel font, byte 48 gives (32 * 16 + 16) / 32 = 16, a full font height, and byte 16
      // gives 0.
      const float w = float(((int32_t(p[2]) - 16) * font->pixelHeight + 16) / 32) * xScale;
      const float h = float(((int32_t(p[3]) - 16) * font->pixelHeight + 16) / 32) * yScale;
      const uint8_t length = p[4];
      float advance = w;
      if (w <= 0.0f || h <= 0.0f) {
        // An icon without area draws nothing but still moves the pen by at least one pixel.
        advance = w > 1.0f ? w : 1.0f;
      } else if (pass == Pass::Normal) {
        // The length is one byte, at most 255, so the name and its terminator always fit.
        char name[256];
        std::memcpy(name, p + 5, length);
        name[length] = 0;
        if (const Material* icon = R_RegisterMaterial(name, ICON_MATERIAL_FLAGS)) {
          // Centres the icon on the line, which reaches up from the baseline by the font height.
          // With a height of 16 and an icon of 8 the raise is 12, so the icon covers 12 to 4 above
          // the baseline.
          const float raise = (font->pixelHeight * yScale + float(h)) * 0.5f;
          // A mirrored icon swaps its left and right texture coordinates; the quad itself stays
          // the same.
          drawGlyph(L, icon, u, v - raise, w, h, R_GlyphTurn(w, h, L.sn, L.cs, L.quadP), 0, 0, mirrored ? 1.0f : 0.0f,
                    0.0f, mirrored ? 0.0f : 1.0f, 1.0f, color);
        }
      }
      u += advance + space;
      ++index;
      --remaining;
      ++drawnCount;
      p += 5 + length;
      continue;
    }
    if (p[0] == '\n' || p[0] == '\r') {
      // Both characters bring the pen back to the line start, but only '\n' moves it down, so
      // "\r\n" gives one new line.
      u = 0.0f;
      if (p[0] == '\n') v += font->pixelHeight * yScale;
      ++p;
      ++index;
      continue;
    }
    uint32_t letter = p[0];
    if (letter < 0x80) {
      ++p;
    } else {
      int32_t length = 1;
      letter = R_DecodeUtf8Char(reinterpret_cast<const char*>(p), &length);
      // At least one byte is consumed whatever the decoder reports, so the walk cannot stall on
      // bad input.
      p += std::max(length, 1);
    }
    const Glyph* real = glyphOf(L, letter);
    // A character with no glyph at all ends this pass; the cursor check after the loop still runs.
    if (!real) break;
    uint32_t glyphColor = isIconGlyph(letter) ? withAlpha(0xFFFFFFFFu, alphaOf(color)) : color;
    const Glyph* drawn = real;
    const Material* material = pass == Pass::Glow ? glowMaterial : L.material;
    int32_t fxCell = -1;
    bool hidden = false;
    // While the text is being revealed, the newest visible character is shown scrambled: at 0xC0 /
    // 255 of its alpha (255 becomes 192), and by the seed's low bit as a random letter or digit or
    // as a cell of the effect material.
    if (fxDecoding && drawnCount == L.fx.visible - 1) {
      glyphColor = withAlpha(glyphColor, alphaOf(glyphColor) * 0xC0 / 255);
      if ((RandWithSeed(&seed) & 1) == 0)
        drawn = R_GetCharacterGlyph(font, uint8_t(R_AlnumFromSeed(int32_t(seed))));
      else
        fxCell = RandWithSeed(&seed);
    } else if (fxDecaying) {
      // Each glyph draws its own moment of vanishing from the seed. For a 1000 ms decay there are
      // 30 steps of 33 ms, so a draw of 12 gives 396 ms. The step count is at least 1, which keeps
      // both divisions defined.
      const int32_t k = L.decaySteps;
      const int32_t m = int32_t(uint32_t(RandWithSeed(&seed)) % uint32_t(k)) * (t->fxDecayDuration / k);
      const int32_t e = L.fx.decayElapsed;
      if (e >= m) {
        // A hidden glyph still takes its draw from the seed and moves the pen, so the rest of the
        // text keeps its places and its own vanishing times.
        hidden = true;
      } else if (e >= m - 60) {
        // The scramble of the last 60 ms runs on a second seed, so that the main one gives exactly
        // one draw per glyph. It depends on the elapsed time, so the shape changes as time passes
        // but agrees between passes.
        uint32_t s2 = uint32_t(int32_t(letter) + e + t->fxBirthTime);
        if ((RandWithSeed(&s2) & 1) == 0)
          drawn = R_GetCharacterGlyph(font, uint8_t(R_AlnumFromSeed(int32_t(s2))));
        else
          fxCell = RandWithSeed(&s2);
        // Fades to nothing over the 60 ms before the glyph vanishes. With m at 396 and 366 ms
        // elapsed, f is 0.5 and alpha 255 becomes 128.
        const float f = 1.0f - float(e - m + 60) / 60.0f;
        const int32_t a = int32_t(std::floor(f * float(alphaOf(glyphColor)) + 0.5f));
        glyphColor = withAlpha(glyphColor, uint32_t(std::clamp(a, 0, 255)));
      }
    }
    if (fxCell >= 0 && t->fxMaterial) {
      // The cells have no metrics of their own, so the quad takes the size and offsets of 'O'.
      // Without an effect material the branch below drops the cell and the real glyph is drawn.
      drawn = R_GetCharacterGlyph(font, 'O');
      material = pass == Pass::Glow && t->fxGlowMaterial ? t->fxGlowMaterial : t->fxMaterial;
    } else {
      fxCell = -1;
    }
    if (!drawn) drawn = real;
    // A substitute is centred in the real glyph's width: 6 pixels standing in for 10 shift right
    // by 2. The advance further down also uses the real glyph, so scrambling never moves the
    // neighbours.
    const float centring = drawn != real ? (real->pixelWidth - drawn->pixelWidth) * 0.5f : 0.0f;
    const float gx = u + (drawn->x0 + centring) * xScale;
    const float gy = v + drawn->y0 * yScale;
    const float gw = drawn->pixelWidth * xScale, gh = drawn->pixelHeight * yScale;
    float tx0 = drawn->s0, ty0 = drawn->t0, tx1 = drawn->s1, ty1 = drawn->t1;
    if (fxCell >= 0) {
      // The cells lie side by side across the texture: cell 5 covers 0.3125 to 0.375 of its width
      // and the full height.
      const int32_t cell = fxCell % FX_CELLS;
      tx0 = float(cell) / FX_CELLS, tx1 = float(cell + 1) / FX_CELLS, ty0 = 0.0f, ty1 = 1.0f;
    }
    const float advance = ((style & R_TEXT_MONOSPACE) ? L.monoAdvance : float(real->dx) * xScale) + space;
    float dl = 0.0f, dr = 0.0f;
    // Each glyph climbs by its share of the total rise, and its left edge starts where the
    // previous right edge ended. With a rise of 20 over a width of 100, an advance of 10 adds 2.
    // The width check keeps the division defined.
    if ((style & R_TEXT_SLOPED) && L.slopeWidth > 0.0f) {
      dl = riseSoFar;
      dr = riseSoFar + advance * t->rise / L.slopeWidth;
    }
    if (!hidden) {
      const GfxGlyphTurn turn = R_GlyphTurn(gw, gh, L.sn, L.cs, L.quadP);
      if (pass == Pass::Normal) {
        // The cursor goes into the batch ahead of the glyph at its position, with the pen still at
        // that glyph's start.
        cursorHere();
        if (style & R_TEXT_SHADOW) {
          // The offset is in font pixels, so it grows with the text scale. The shadow is black
          // with the glyph's alpha and is appended before the glyph to lie beneath it.
          const float d = (style & R_TEXT_SHADOW_FAR) ? 2.0f : 1.0f;
          drawGlyph(L, material, gx + d * xScale, gy + d * yScale, gw, gh, turn, dl, dr, tx0, ty0, tx1, ty1,
                    rgba(0, 0, 0, alphaOf(glyphColor)));
        }
        drawGlyph(L, material, gx, gy, gw, gh, turn, dl, dr, tx0, ty0, tx1, ty1, glyphColor);
      } else if (pass == Pass::Outline) {
        static constexpr float OFFSETS[8][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const float o = (style & R_TEXT_OUTLINE_WIDE) == R_TEXT_OUTLINE_WIDE ? 1.3f : 1.0f;
        for (const auto& d : OFFSETS)
          drawGlyph(L, material, gx + d[0] * o * xScale, gy + d[1] * o * yScale, gw, gh, turn, dl, dr, tx0, ty0, tx1,
                    ty1, glyphColor);
      } else if (!(style & R_TEXT_HIGHLIGHT) || highlighted) {
        // Without a glow colour of its own the text glows in 6% of the glyph's colour: a channel
        // of 255 becomes 15.
        const uint32_t rgb =
            (style & R_TEXT_GLOW_COLOUR)
                ? (t->glowColor & 0x00FFFFFFu)
                : rgba(uint32_t((glyphColor & 0xFF) * 0.06f), uint32_t(((glyphColor >> 8) & 0xFF) * 0.06f),
                       uint32_t(((glyphColor >> 16) & 0xFF) * 0.06f), 0);
        // The alpha comes from the glyph in both cases, so the glow fades with the decay effect;
        // the alpha byte of glowColor is not used here.
        const uint32_t glow = withAlpha(rgb, alphaOf(glyphColor));
        static constexpr float OFFSETS[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        // Moves the four copies left by 5% of the glyph's width and up by 2.5% of its height.
        const float sx = -0.05f * gw, sy = -0.025f * gh;
        for (const auto& d : OFFSETS)
          drawGlyph(L, material, gx + d[0] * 2.0f * xScale + sx, gy + d[1] * 2.0f * yScale + sy, gw, gh, turn, dl, dr,
                    tx0, ty0, tx1, ty1, glow);
      }
    }
    riseSoFar = dr;
    u += advance;
    --remaining;
    ++index;
    ++drawnCount;
  }
  // Covers a cursor standing after the last character, which the loop never reaches, and the
  // cursor of an empty string.
  cursorHere();
}

}  // namespace

void R_DrawText(const GfxTextDraw* t) {
  if (!t || !t->text || !t->font || !t->font->glyphs) return;
  Layout L{};
  L.t = t;
  const GfxDrawContext context = R_GetBatchDrawContext();
  const GfxSourceState* state = context.source;
  L.p = state->aspect2D;
  // The 2D builders turn a glyph under the source's aspect (1 when not
  // positive), the depth mode's under none; the rotation about the pen
  // start takes the aspect only when it is finite as well.
  L.quadP = state->viewMode == R_VIEW_MODE_2D_DEPTH ? 1.0f : (L.p > 0.0f ? L.p : 1.0f);
  if (!(L.p > 0.0f) || !std::isfinite(L.p)) L.p = 1.0f;
  // The pen starts half a scaled pixel left of and above the given point.
  L.x0 = t->x - 0.5f * t->xScale;
  L.y0 = t->y - 0.5f * t->yScale;
  L.sn = t->sn, L.cs = t->cs, L.slant = t->slant, L.xScale = t->xScale, L.yScale = t->yScale;
  L.style = t->style;
  L.matrix = t->matrix;
  L.batch = R_GetBatchSurface();
  L.device = context.device;
  L.directGlyphs = t->font->glyphCount > 0 ? uint32_t(std::min(t->font->glyphCount, FONT_DIRECT_GLYPHS)) : 0;
  L.material = (t->style & R_TEXT_GLOW_MATERIAL) && t->font->glowMaterial ? t->font->glowMaterial : t->font->material;
  const Glyph* o = R_GetCharacterGlyph(t->font, 'o');
  L.monoAdvance = o ? float(o->dx) * t->xScale : 0.0f;
  if (t->style & R_TEXT_SLOPED) L.slopeWidth = float(R_TextWidth(t->text, 0, t->font)) * t->xScale;
  // No passes run when the timing function answers false.
  if (!R_TextFxTiming(t->text, t->maxChars, int32_t(t->style), t->fxBirthTime, t->fxLetterTime, t->fxDecayStartTime,
                      t->fxDecayDuration, &L.fx))
    return;
  // A decay shorter than 34 ms would give no steps at all: one at least.
  L.decaySteps = std::max(1, int32_t(float(t->fxDecayDuration) / 1000.0f * 30.0f));
  // Passes append in drawing order. With an outline the order is glow, outline, normal, so the
  // plain glyphs come last; without one the glow quads follow the normal ones.
  if (t->style & R_TEXT_OUTLINE) {
    if (t->style & R_TEXT_GLOW) walkPass(L, Pass::Glow);
    walkPass(L, Pass::Outline);
    walkPass(L, Pass::Normal);
  } else {
    walkPass(L, Pass::Normal);
    if (t->style & R_TEXT_GLOW) walkPass(L, Pass::Glow);
  }
}

bool R_SetTextGlow(uint8_t* record, const float* color, const float* glow) {
  // Null glow or zero glow alpha leaves the record untouched.
  if (!record || !glow || glow[3] == 0.0f) return false;
  uint32_t flags;
  // Offsets 52 and 64 are the style and glow colour that R_DrawTextCmd reads back, so the two
  // functions must change together.
  std::memcpy(&flags, record + 52, 4);
  flags |= R_TEXT_GLOW | R_TEXT_GLOW_COLOUR;
  std::memcpy(record + 52, &flags, 4);
  const float alpha = color ? color[3] : 1.0f;
  // A glow channel of 0.5 becomes 0.05 and is stored as 13. A null text colour counts as alpha 1.
  const float c[4] = {glow[0] * 0.1f, glow[1] * 0.1f, glow[2] * 0.1f, alpha * glow[3]};
  for (int i = 0; i < 4; ++i)
    record[64 + i] = uint8_t(std::clamp(int32_t(std::floor(c[i] * 255.0f + 0.5f)), 0, 255));
  return true;
}

namespace {
template <typename T>
T at(const uint8_t* b, uint32_t offset) {
  T v;
  std::memcpy(&v, b + offset, sizeof(v));
  return v;
}
// Offset of the text in the record. The last fixed field, the 64-byte matrix at 104, ends at 168.
constexpr uint16_t TEXT_FIXED = 172;

// The inverse of a 4 x 4 matrix by cofactors; false when singular.
bool invert4(const float (*m)[4], float (*out)[4]) {
  float a[16], inv[16];
  std::memcpy(a, m, sizeof(a));
  // The entries are the adjugate: each cofactor is written to the transposed place, so inv[4]
  // belongs to element a[1]. That lets the determinant below reuse inv[0], inv[4], inv[8] and
  // inv[12] with the first row.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // The finite test also catches NaN, which is not equal to 0. The output is written only after
  // this point, so a refused matrix leaves it as it was.
  if (det == 0.0f || !std::isfinite(det)) return false;
  for (int i = 0; i < 16; ++i) inv[i] /= det;
  std::memcpy(out, inv, sizeof(inv));
  return true;
}
}  // namespace

const uint8_t* R_DrawTextCmd(const uint8_t** cursor) {
  const uint8_t* cmd = *cursor;
  // The size covers the whole record, text included. The cursor moves on before any check, so a
  // refused record is skipped and the next command is still found.
  const uint16_t size = at<uint16_t>(cmd, 0);
  *cursor += size;
  if (size <= TEXT_FIXED) return cmd;
  // The text must end inside the record.
  const char* text = reinterpret_cast<const char*>(cmd + TEXT_FIXED);
  // A result equal to the limit means no terminator was found. A record of 180 bytes has 8 for
  // text, so at most 7 characters and the zero.
  if (strnlen(text, size_t(size - TEXT_FIXED)) == size_t(size - TEXT_FIXED)) return cmd;
  GfxTextDraw t{};
  t.text = text;
  t.x = at<float>(cmd, 4);
  t.y = at<float>(cmd, 8);
  // The record holds degrees; the factor is pi / 180.
  const float angle = at<float>(cmd, 12) * 0.017453292f;
  t.sn = std::sin(angle);
  t.cs = std::cos(angle);
  // Fonts and materials travel as raw pointers in 8-byte fields, so they must still be valid when
  // the command runs.
  t.font = at<const Font*>(cmd, 16);
  t.xScale = at<float>(cmd, 24);
  t.yScale = at<float>(cmd, 28);
  t.slant = at<float>(cmd, 32);
  t.rise = at<float>(cmd, 36);
  t.letterSpacing = at<float>(cmd, 40);
  t.color = at<uint32_t>(cmd, 44);
  t.maxChars = at<int32_t>(cmd, 48);
  t.style = at<uint32_t>(cmd, 52);
  t.cursorPos = at<int32_t>(cmd, 56);
  t.cursorChar = cmd[60];
  t.glowColor = at<uint32_t>(cmd, 64);
  t.fxBirthTime = at<int32_t>(cmd, 68);
  t.fxLetterTime = at<int32_t>(cmd, 72);
  t.fxDecayStartTime = at<int32_t>(cmd, 76);
  t.fxDecayDuration = at<int32_t>(cmd, 80);
  t.fxMaterial = at<const Material*>(cmd, 88);
  t.fxGlowMaterial = at<const Material*>(cmd, 96);
  float stored[4][4], inverse[4][4];
  if (t.style & R_TEXT_MATRIX) {
    std::memcpy(stored, cmd + 104, sizeof(stored));
    // Glyphs go through the inverse of the stored matrix, so with a singular one the text is not
    // drawn. The inverse lives in this frame, which is long enough because R_DrawText finishes
    // with it before returning.
    if (!invert4(stored, inverse)) return cmd;
    t.matrix = inverse;
  }
  R_DrawText(&t);
  return cmd;
}

const Font* R_RegisterDevFont() {
  g_devFont = R_RegisterFont("fonts/smalldevfont", 0);
  return g_devFont;
}
const Font* R_GetDevFont() { return g_devFont; }
