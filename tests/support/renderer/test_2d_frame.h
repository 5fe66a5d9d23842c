// The 2D commands a test's draws wrote, read back as records. Outside a
// frame the 2D writers have no list and write nothing, so a test that
// draws without the engine's frame opens one of its own here; a test in a
// started engine reads the frame the render thread last executed instead.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/r_backend.h"
#include "renderer/r_cmd_decode.h"

// One drawing command: its kind, its material, for the stretch-pic kinds
// the rectangle, texture coordinates and angle as the writer stored them,
// its quad as the backend draws it, its colour (R, G, B, A bytes), and for
// a text command the text record.
struct Test2DDraw {
  uint8_t type = 0;
  const Material* material = nullptr;
  float rect[4]{};  // x, y, w, h
  float st[4]{};    // s0, t0, s1, t1
  float angle = 0.0f;
  RPicCmd quad{};
  uint8_t color[4]{};
  RTextCmd text{};
  bool isText() const { return type == RC_DRAW_TEXT; }
};

inline std::vector<Test2DDraw> Test2DDecodeList(const GfxCmdList* list) {
  std::vector<Test2DDraw> out;
  if (!list || !list->base) return out;
  uint32_t offset = 0;
  RenderCmd cmd;
  while (R_NextRenderCmd(list->base, list->used, &offset, &cmd)) {
    Test2DDraw d;
    d.type = cmd.type;
    auto f = [&](uint32_t at) {
      float v;
      std::memcpy(&v, cmd.bytes + at, sizeof(v));
      return v;
    };
    if (R_DecodePicCmd(cmd, &d.quad)) {
      d.material = d.quad.material;
      std::memcpy(d.color, d.quad.color, sizeof(d.color));
      if (cmd.type >= RC_STRETCH_PIC && cmd.type <= RC_STRETCH_PIC_ROTATE_ST) {
        for (int i = 0; i < 4; ++i) d.rect[i] = f(16 + 4 * i), d.st[i] = f(32 + 4 * i);
        if (cmd.type == RC_STRETCH_PIC_ROTATE) d.angle = f(52);
        if (cmd.type == RC_STRETCH_PIC_ROTATE_ST) d.angle = f(68);
      }
      out.push_back(d);
    } else if (R_DecodeTextCmd(cmd, &d.text)) {
      std::memcpy(d.color, d.text.color, sizeof(d.color));
      out.push_back(d);
    }
  }
  return out;
}

// The drawing commands of the frame the render thread last executed.
inline std::vector<Test2DDraw> Test2DExecutedDraws() {
  const GfxBackEndData* frame = R_GetExecutingFrameData();
  return frame ? Test2DDecodeList(frame->cmdList) : std::vector<Test2DDraw>{};
}

// A frame record of the test's own, open while it lives. The draws it
// holds are the test's to read, not the backend's to draw: the list is
// emptied before the record ends.
class Test2DFrame {
 public:
  Test2DFrame() { R_BeginFrameData(); }
  ~Test2DFrame() {
    clear();
    R_EndFrameData();
  }
  Test2DFrame(const Test2DFrame&) = delete;
  Test2DFrame& operator=(const Test2DFrame&) = delete;
  std::vector<Test2DDraw> draws() const { return Test2DDecodeList(R_GetCommandList()); }
  void clear() {
    if (GfxCmdList* l = R_GetCommandList()) l->used = 0, l->reserveUsed = 0, l->lastCmd = nullptr;
  }
};
