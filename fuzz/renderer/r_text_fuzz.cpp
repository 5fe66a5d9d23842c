// libFuzzer target for text measuring and text commands: the input makes a
// font (pixel height, glyph count, glyph records, any of them malformed)
// and a text with colour codes, icons and broken UTF-8. Every measuring
// function runs over it, the text is written as a command, and the list is
// decoded back: positions stay inside the text, the decoded text is the
// written one, and the list's commands end exactly where its bytes do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_backend.h"
#include "renderer/r_cmd_decode.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Font: height, glyph count (at most what the input holds), glyphs.
  const int32_t pixelHeight = int8_t(data[0]);
  const size_t wanted = size_t(data[1]) | (size_t(data[2] & 1) << 8);
  const size_t available = (size - 3) / sizeof(Glyph);
  const size_t count = wanted < available ? wanted : available;
  std::vector<Glyph> glyphs(count);
  if (count) std::memcpy(glyphs.data(), data + 3, count * sizeof(Glyph));
  const Font font{"fonts/fuzz", pixelHeight, int32_t(count), nullptr, nullptr, count ? glyphs.data() : nullptr};
  // The text: the rest, in a buffer of exactly its size.
  const size_t used = 3 + count * sizeof(Glyph);
  std::vector<char> text(data + used, data + size);
  text.push_back('\0');
  const char* t = text.data();
  const size_t length = std::strlen(t);

  (void)R_TextWidth(t, 0, &font);
  (void)R_TextWidth(t, int32_t(data[0] % 8), &font);
  int32_t fitted = -1;
  const char* end = R_TextFitCount(t, float(data[1]), &font, 1.0f, &fitted);
  check(end >= t && end <= t + length && fitted >= 0);
  for (const Font* f : {&font, static_cast<const Font*>(nullptr)}) {
    const int32_t wrap = R_TextLineWrapPosition(t, int32_t(data[2] % 32), int32_t(data[0]), f, 1.0f);
    check(wrap >= 0 && size_t(wrap) <= length);
  }
  if (length) {
    size_t ring = 1;
    while (ring < length) ring <<= 1;
    std::vector<char> buffer(ring, 0);
    std::memcpy(buffer.data(), t, length);
    (void)R_RingTextWidth(buffer.data(), int32_t(ring), int32_t(data[1]), int32_t(length), &font);
  }
  (void)R_TextHasDrawableChars(t);

  R_BeginFrameData();
  GfxCmdList* list = R_GetCommandList();
  check(list != nullptr);
  R_AddCmdDrawText(t, 0, &font, 1, 2, 1, 1, 0, nullptr, data[0], length ? -1 : 0, '_');
  uint32_t at = 0, commands = 0;
  RenderCmd cmd;
  while (R_NextRenderCmd(list->base, list->used, &at, &cmd)) {
    RTextCmd decoded;
    check(R_DecodeTextCmd(cmd, &decoded));
    check(decoded.text == std::string(t, decoded.text.size()));
    check(decoded.text.size() == length || length > RC_DRAW_TEXT_MAX_LENGTH);
    ++commands;
  }
  check(at == list->used && commands == 1);
  R_EndFrameCommands();
  R_EndFrameData();
  return 0;
}
