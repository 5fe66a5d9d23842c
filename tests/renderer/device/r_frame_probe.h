// What the render thread executed and presented, for tests that run the
// engine's frames: a presented pixel, frames until more are presented, the
// 2D commands of the frame the render thread executes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "renderer/r_backend.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"

// A presented frame's colour at (x, y).
inline uint32_t pixelAt(const ShimD3DFrame& f, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, f.color.data() + (size_t(y) * f.colorWidth + x) * 4, 4);
  return v;
}

// Common frames until the render thread has presented `count` more.
inline void runPresentedFrames(uint64_t count) {
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ShimD3D_PresentedFrameCount() < presented + count && std::chrono::steady_clock::now() < until) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(ShimD3D_PresentedFrameCount(), presented + count);
  R_SyncRenderThread();
}

struct DecodedFrame {
  std::vector<RPicCmd> pics;
  std::vector<RTextCmd> texts;
};
inline DecodedFrame decodeExecutedFrame() {
  DecodedFrame out;
  const GfxBackEndData* frame = R_GetExecutingFrameData();
  if (!frame || !frame->cmdList) return out;
  uint32_t at = 0;
  RenderCmd cmd;
  while (R_NextRenderCmd(frame->cmdList->base, frame->cmdList->used, &at, &cmd)) {
    RPicCmd pic;
    RTextCmd text;
    if (R_DecodePicCmd(cmd, &pic)) out.pics.push_back(pic);
    if (R_DecodeTextCmd(cmd, &text)) out.texts.push_back(text);
  }
  return out;
}
