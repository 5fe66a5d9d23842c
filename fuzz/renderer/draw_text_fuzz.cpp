// libFuzzer target of text drawing: arbitrary bytes as text, with random
// style bits, maxChars, cursor and effect times, laid out through
// R_DrawText into the surface batch (no device: the batch empties as it
// fills). Every code, icon and broken UTF-8 sequence must end safely.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_text.h"
#include "renderer/device/r_font.h"

namespace {

struct FuzzFont {
  GfxTechniqueSet set{};
  GfxMaterialRecord record{};
  Glyph glyphs[FONT_DIRECT_GLYPHS] = {};
  Font font{};
  FuzzFont() {
    record.name = "fuzz_font";
    record.techniqueSet = &set;
    for (int i = 0; i < FONT_DIRECT_GLYPHS; ++i) {
      glyphs[i].letter = uint16_t(FONT_FIRST_DIRECT_CHAR + i);
      glyphs[i].x0 = int8_t(i % 5 - 2), glyphs[i].y0 = -10, glyphs[i].dx = uint8_t(i % 11);
      glyphs[i].pixelWidth = uint8_t(i % 9), glyphs[i].pixelHeight = 12;
      glyphs[i].s1 = glyphs[i].t1 = 1.0f;
    }
    auto* m = reinterpret_cast<Material*>(&record);
    font = {"fuzz_font", 16, FONT_DIRECT_GLYPHS, m, m, glyphs};
  }
};

template <typename T>
T take(const uint8_t*& data, size_t& size) {
  T v{};
  const size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(&v, data, n);
  data += n, size -= n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFont f;
  GfxTextDraw t{};
  t.font = &f.font;
  t.style = take<uint32_t>(data, size) & ~R_TEXT_MATRIX;
  t.maxChars = take<int16_t>(data, size);
  t.cursorPos = take<int8_t>(data, size);
  t.cursorChar = take<uint8_t>(data, size);
  t.fxBirthTime = take<int16_t>(data, size);
  t.fxLetterTime = take<int16_t>(data, size);
  t.fxDecayStartTime = take<int16_t>(data, size);
  t.fxDecayDuration = take<int16_t>(data, size);
  R_SetBackend2DTime(take<int16_t>(data, size));
  t.xScale = t.yScale = 1.5f;
  t.sn = 0.5f, t.cs = 0.8660254f;
  t.rise = 3.0f;
  t.letterSpacing = 1.0f;
  t.color = 0xFFFFFFFFu;
  t.glowColor = 0x80FF8040u;
  t.fxMaterial = t.fxGlowMaterial = f.font.material;
  const std::string text(reinterpret_cast<const char*>(data), size);
  t.text = text.c_str();
  R_DrawText(&t);
  R_ResetSurfaceBatch();
  return 0;
}
