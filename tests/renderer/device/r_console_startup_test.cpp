// The drop-down console through the engine's own start-up: opened, its
// background, rule, printed lines and input line reach the frame the render
// thread executes and rasterises; closed again, they do not.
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
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_backend.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"

#include "r_frame_probe.h"

namespace {

// "toggleconsole" opens the drop-down console: the next frames the render
// thread executes hold its background in the zone's "console" material at
// the layout's rectangle, its "white" rule and the printed lines through
// the ring form of the text command; the rasterised frame shows the
// background there and black outside it. Toggling again closes it.
TEST(TwoDInEngine, TheOpenConsoleReachesTheRasterisedFrame) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const ClientStatic* cls = CL_GetStatic();
    ASSERT_NE(cls->consoleMaterialConsole, nullptr) << "the console material comes from the renderer's zone";
    ASSERT_NE(cls->consoleMaterialWhite, nullptr);
    EXPECT_EQ(cls->consoleMaterialConsole,
              static_cast<Material*>(DB_FindAssetHeader(ASSET_TYPE_MATERIAL, "console", false).data));
    EXPECT_FALSE(Con_IsConsoleOpen());
    Cbuf_AddText(0, "toggleconsole\n");
    Com_Printf(0, "first console line\n");
    Com_Printf(16, "second ^2line");
    Com_Printf(16, " continued\n");
    Com_Printf(6, "only for the log file\n");
    runPresentedFrames(3);
    ASSERT_TRUE(Con_IsConsoleOpen());
    // The frames print lines of their own after ours.
    bool held = false;
    char text[CON_LINE_MAX_BYTES + 1];
    for (int32_t i = 0; Con_GetConsoleLine(i, text, sizeof(text)); ++i) held |= std::string(text) == "second ^2line continued";
    EXPECT_TRUE(held);
    char newest[CON_LINE_MAX_BYTES + 1];
    ASSERT_TRUE(Con_GetConsoleLine(0, newest, sizeof(newest)));

    ConConsoleLayout layout;
    ASSERT_TRUE(Con_GetConsoleLayout(&layout));
    ASSERT_GT(layout.visibleLines, 2);
    DecodedFrame frame = decodeExecutedFrame();
    const RPicCmd* background = nullptr;
    const RPicCmd* rule = nullptr;
    for (const RPicCmd& pic : frame.pics) {
      if (pic.material == cls->consoleMaterialConsole) background = &pic;
      if (pic.material == cls->consoleMaterialWhite) rule = &pic;
    }
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->corners[0][0], layout.x);
    EXPECT_EQ(background->corners[0][1], layout.y);
    EXPECT_EQ(background->corners[2][0], layout.x + layout.w);
    EXPECT_EQ(background->corners[2][1], layout.y + layout.h);
    ASSERT_NE(rule, nullptr);
    EXPECT_GT(rule->corners[0][1], layout.y + float(layout.visibleLines) * layout.lineHeight);
    // The printed lines, newest just above the rule, and the input prompt
    // with its cursor; the log-file line is not among them.
    const RTextCmd* first = nullptr;
    const RTextCmd* second = nullptr;
    const RTextCmd* input = nullptr;
    const RTextCmd* last = nullptr;
    for (const RTextCmd& text : frame.texts) {
      if (text.text == newest) last = &text;
      if (text.text == "first console line") first = &text;
      if (text.text == "second ^2line continued") second = &text;
      if (text.text == "]") input = &text;
      EXPECT_EQ(text.text.find("log file"), std::string::npos);
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(second->font, cls->consoleFont);
    EXPECT_EQ(second->x, layout.textX);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->y, layout.firstBaseline + float(layout.visibleLines - 1) * layout.lineHeight);
    EXPECT_LT(first->y, second->y);
    EXPECT_LE(second->y, last->y);
    EXPECT_EQ(std::fmod(second->y - layout.firstBaseline, layout.lineHeight), 0.0f);
    EXPECT_EQ(second->maxChars, 0x7FFFFFFF);
    EXPECT_TRUE(input->renderFlags & TEXT_RENDERFLAG_CURSOR);
    EXPECT_EQ(input->y, layout.inputBaseline);

    // The rasterised frame: the background's colour inside its rectangle
    // (a corner away from any text), black outside it.
    ShimD3DFrame presented;
    ASSERT_TRUE(ShimD3D_LastFrame(&presented));
    ASSERT_FALSE(presented.color.empty());
    const RDisplayConfig* display = R_GetDisplayConfig();
    ASSERT_EQ(presented.colorWidth, uint32_t(display->width));
    ASSERT_EQ(presented.colorHeight, uint32_t(display->height));
    const uint32_t inside = pixelAt(presented, uint32_t(layout.x + layout.w) - 3, uint32_t(layout.y) + 3);
    EXPECT_NE(inside & 0x00FFFFFFu, 0u) << "the console background is drawn";
    EXPECT_GT((inside >> 16) & 0xFF, inside & 0xFF) << "and tinted blue";
    if (layout.x >= 1 && layout.y >= 1) {
      EXPECT_EQ(pixelAt(presented, 0, 0) & 0x00FFFFFFu, 0u) << "black outside the console";
    }

    Cbuf_AddText(0, "toggleconsole\n");
    runPresentedFrames(3);
    EXPECT_FALSE(Con_IsConsoleOpen());
    frame = decodeExecutedFrame();
    for (const RPicCmd& pic : frame.pics) EXPECT_NE(pic.material, cls->consoleMaterialConsole);
  });
}

}  // namespace
