// A menu frame's 2D commands through the engine's own start-up: after
// Com_Init each common frame is followed by a frame written through the
// 2D writers (pictures, rotated pictures, text with colour codes and an
// icon, a scissor, a clear). Over 50 frames the render thread runs every
// command through its handler, no list is damaged, no device call is
// refused, every frame is presented with draws on the recording device,
// and every material and the font are found. Warnings other than a
// material pass the batch refuses are none (the built-in content's
// placeholder materials carry no state-bits record, so the batch turns
// their passes down once each) (threads).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/device/r_init.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"

namespace {

std::atomic<uint32_t> g_warnings{0};
std::string g_firstWarning;
void countWarnings(int32_t, const char* text) {
  if (std::strstr(text, "the pass is not drawn")) return;
  if (std::strncmp(text, "^3", 2) == 0 || std::strstr(text, "Error")) {
    if (g_warnings.fetch_add(1) == 0) g_firstWarning = text;
  }
}

// The 2D types the frame writes, each once a frame.
constexpr uint8_t WRITTEN[] = {RC_CLEAR_SCREEN, RC_SET_SCISSOR,   RC_STRETCH_PIC, RC_STRETCH_PIC_ROTATE,
                               RC_DRAW_TEXT,    RC_RESET_SCISSOR};

void writeMenuFrame(const Material* white, const Material* console, const Font* font) {
  R_BeginFrame();
  const float grey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  R_AddClearScreenCmd(RC_CLEAR_COLOR, grey, 1.0f, 0);
  R_AddSetScissorCmd(0, 0, 640, 480);
  R_AddCmdDrawStretchPic(10, 10, 200, 100, 0, 0, 1, 1, red, console);
  R_AddCmdDrawStretchPicRotate(300, 10, 64, 64, 0, 0, 1, 1, 30.0f, red, white);
  // Colour 1, three letters, back to the text's colour, an icon of the
  // white material, then more letters.
  const char text[] = "^1Red^7 menu \x5e\x01\x30\x30\x05white done";
  R_AddCmdDrawText(text, 64, font, 20, 200, 1.0f, 1.0f, 0.0f, grey, 0);
  R_AddResetScissorCmd();
  R_EndFrame();
}

void menuFrames() {
  {
    const Material* white = R_RegisterMaterial("white", 7);
    const Material* console = R_RegisterMaterial("console", 7);
    Font* font = R_RegisterFont("fonts/consoleFont", 0);
    ASSERT_NE(white, nullptr);
    ASSERT_NE(console, nullptr);
    ASSERT_NE(font, nullptr);
    for (int i = 0; i < 3; ++i) {
      ShimClock_AdvanceMs(16);
      Com_Frame();
    }
    R_SyncRenderThread();
    uint32_t before[sizeof(WRITTEN)];
    for (size_t k = 0; k < sizeof(WRITTEN); ++k) before[k] = R_GetBackendHandledCmdCount(WRITTEN[k]);
    const uint32_t damaged = R_GetDamagedCmdListCount();
    const uint64_t presented = ShimD3D_PresentedFrameCount();
    g_warnings.store(0);
    const uint64_t errors = ShimD3D_ErrorCount();
    ShimD3D_ClearLastError();
    Com_SetPrintSink(countWarnings);
    constexpr uint32_t FRAMES = 50;
    for (uint32_t i = 0; i < FRAMES; ++i) {
      ShimClock_AdvanceMs(16);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      writeMenuFrame(white, console, font);
    }
    R_SyncRenderThread();
    Com_SetPrintSink(nullptr);
    EXPECT_EQ(g_warnings.load(), 0u) << g_firstWarning;
    EXPECT_EQ(ShimD3D_ErrorCount(), errors) << "no call refused: " << ShimD3D_LastError();
    for (size_t k = 0; k < sizeof(WRITTEN); ++k)
      EXPECT_GE(R_GetBackendHandledCmdCount(WRITTEN[k]) - before[k], FRAMES) << "type " << int(WRITTEN[k]);
    EXPECT_EQ(R_GetDamagedCmdListCount(), damaged);
    EXPECT_GE(ShimD3D_PresentedFrameCount() - presented, uint64_t(FRAMES));
    EXPECT_EQ(R_GetBatchSurface()->vertexCount, 0u) << "every walk drew what its handlers left";
    // The last frame drew on the device.
    ShimD3DFrame frame;
    ASSERT_TRUE(ShimD3D_LastFrame(&frame));
    uint32_t drawn = 0;
    for (const ShimD3DDrawRecord& d : frame.draws) drawn += !d.dropped;
    EXPECT_GT(drawn, 0u);
    const VidConfig* vid = R_GetVidConfig();
    ASSERT_NE(vid, nullptr);
    EXPECT_FALSE(vid->letterbox);
  }
}

void runMenuFrames(const char* config) {
  // The engine started as TestRunInStartedEngine does, with the settings
  // the display takes at the device's start written into the saved
  // configuration first.
  TestInstallFolder install;
  if (config) std::ofstream("players2/config.cfg", std::ios::app) << config;
  TestConsoleInput console;
  TestStartEngine();
  try {
    menuFrames();
  } catch (const ComErrorUnwind&) {
    ADD_FAILURE() << Com_GetErrorText();
  }
  ShimProcess_SetExitThrows(true);
  EXPECT_THROW(Com_Quit(), ShimProcessExit);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}

TEST(MenuFramesInEngine, TheRenderThreadDrawsTheWrittenCommandsOfFiftyFrames) { runMenuFrames(nullptr); }

}  // namespace
