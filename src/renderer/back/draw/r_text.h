// Text drawing on the render thread: a string laid out glyph by glyph into
// the surface batch with its colour codes, inline icons, line breaks,
// rotation, monospacing, letter spacing, shadows, outlines, glows, cursor
// and the timed reveal-and-decay effect.
//
// Strings come from localized text, menus and scripts: any bytes are taken.
// Broken UTF-8 draws the font's fallback glyph, a colour or icon code cut
// short by the end of the string ends the text there.
#pragma once

#include <cstdint>

struct Font;
struct Material;

// Style bits.
inline constexpr uint32_t R_TEXT_MONOSPACE = 0x1;
inline constexpr uint32_t R_TEXT_CURSOR = 0x2;
inline constexpr uint32_t R_TEXT_SHADOW = 0x4;
inline constexpr uint32_t R_TEXT_SHADOW_FAR = 0x8;
inline constexpr uint32_t R_TEXT_GLOW = 0x10;
inline constexpr uint32_t R_TEXT_GLOW_COLOUR = 0x20;
inline constexpr uint32_t R_TEXT_FX = 0x40;
inline constexpr uint32_t R_TEXT_LETTER_SPACING = 0x80;
inline constexpr uint32_t R_TEXT_HIGHLIGHT = 0x100;
inline constexpr uint32_t R_TEXT_OUTLINE = 0x400;
inline constexpr uint32_t R_TEXT_OUTLINE_WIDE = 0x800;
inline constexpr uint32_t R_TEXT_SLOPED = 0x1000;
inline constexpr uint32_t R_TEXT_MATRIX = 0x4000;
inline constexpr uint32_t R_TEXT_GLOW_MATERIAL = 0x10000;

// The warning a glyph drawn with a fog-variant material raises.
inline constexpr int32_t R_WARN_FOGABLE_TEXT = 72;

struct GfxTextDraw {
  const char* text;
  float x, y;  // pen start in 2D pixels
  const Font* font;
  float xScale, yScale;
  float slant;  // shift of every glyph's top edge
  float rise;   // sloped baseline: total rise over the text's width
  float sn, cs; // rotation
  uint32_t color;  // RGBA, red in the lowest byte
  int32_t maxChars;
  uint32_t style;
  int32_t cursorPos;
  uint8_t cursorChar;
  float letterSpacing;
  uint32_t glowColor;
  int32_t fxBirthTime, fxLetterTime, fxDecayStartTime, fxDecayDuration;
  const Material* fxMaterial;      // 16 cells of scrambled glyphs
  const Material* fxGlowMaterial;
  const float (*matrix)[4];  // glyph corners through it when set
};

void R_DrawText(const GfxTextDraw* text);
// The colours of codes '8' to ';' (set by the front end; white until then).
void R_SetTextExtraColors(const uint32_t* colors4);
// The colour a code index 0-11 gives with the text's colour and style.
uint32_t R_TextCodeColor(int32_t index, uint32_t textColor, uint32_t style);
// In a draw-text command record: with a glow colour whose alpha is not 0,
// style bits 0x30 and the glow colour (0.1 of its RGB, the text alpha times
// its alpha) stored; returns whether it did.
bool R_SetTextGlow(uint8_t* record, const float* color, const float* glowColor);
// The draw-text command's handler.
const uint8_t* R_DrawTextCmd(const uint8_t** cursor);
// Registers the developer font ("fonts/smalldevfont") at renderer start;
// the registered font, or null before.
const Font* R_RegisterDevFont();
const Font* R_GetDevFont();
