// The 2D commands and fonts through the engine's own start-up: the fonts the
// client registers come from the database's built-in zones (the source the
// database's start installs), and the common frames' screen refresh writes
// its clear into the frame's command list, which the render thread decodes
// and rasterises.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/cl_console_view.h"
#include "client/cl_main.h"
#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/print.h"
#include "database/db_lookup.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_text.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_backend.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"

#include "r_frame_probe.h"

namespace {

TEST(TwoDInEngine, FontsComeFromTheZonesAndTheRefreshClearReachesTheRasterisedFrame) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // The client's console font is the zone's, with its glyphs.
    for (const char* name : {"fonts/consoleFont", "fonts/bodyFont", "fonts/smalldevfont"}) {
      const Font* font = R_RegisterFont(name, 0);
      ASSERT_NE(font, nullptr) << name;
      EXPECT_STRCASEEQ(R_GetFontName(font), name);
      EXPECT_GT(font->glyphCount, FONT_DIRECT_GLYPHS) << name;
      EXPECT_EQ(R_GetCharacterGlyph(font, 0xE9)->letter, 0xE9) << "a sorted glyph of " << name;
    }
    EXPECT_EQ(R_RegisterFont("fonts/none", FONT_TRACK_NO_DEFAULT), nullptr);
    // The renderer's start registered the developer font from the zones.
    EXPECT_EQ(R_GetDevFont(), R_RegisterFont("fonts/smalldevfont", 0));
    EXPECT_GT(R_TextWidth("console", 0, R_RegisterFont("fonts/consoleFont", 0)), 0);

    const uint64_t presented = ShimD3D_PresentedFrameCount();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ShimD3D_PresentedFrameCount() < presented + 3 && std::chrono::steady_clock::now() < until) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(ShimD3D_PresentedFrameCount(), presented + 3);
    R_SyncRenderThread();
    // The last frame the render thread executed holds the refresh's clear
    // (colour, opaque black) and ends with the end-of-list command.
    const GfxBackEndData* frame = R_GetExecutingFrameData();
    ASSERT_NE(frame, nullptr);
    const GfxCmdList* list = frame->cmdList;
    uint32_t at = 0;
    RenderCmd cmd;
    bool cleared = false;
    while (R_NextRenderCmd(list->base, list->used, &at, &cmd)) {
      RClearCmd clear;
      if (R_DecodeClearCmd(cmd, &clear) && clear.flags == RC_CLEAR_COLOR && clear.color[3] == 1.0f &&
          clear.color[0] == 0.0f)
        cleared = true;
    }
    EXPECT_TRUE(cleared);
    EXPECT_EQ(at + RC_END_OF_LIST_SIZE, list->used) << "the list ends with its end marker";
    EXPECT_EQ(list->base[at + 2], RC_END_OF_LIST);
    ShimD3DFrame presentedFrame;
    ASSERT_TRUE(ShimD3D_LastFrame(&presentedFrame));
    ASSERT_FALSE(presentedFrame.color.empty());
    EXPECT_EQ(pixelAt(presentedFrame, presentedFrame.colorWidth / 2, presentedFrame.colorHeight / 2) & 0x00FFFFFFu,
              0u)
        << "the screen is cleared to black";
  });
}

}  // namespace
