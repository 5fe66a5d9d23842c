// Through the engine's real start-up on the test level: a frame whose
// dynamic data nearly fills its buffer makes the client ask the game for
// "removecorpse" once, after that frame; frames with room ask nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/device/r_buffers.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

void frame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
}

// The front end's skinning fills the frame's entry of the dynamic data
// while the frame is built (the frame start empties the entry it takes):
// the client's menu test, asked once in every frame of an active game
// between its start and its end, writes the fill level meanwhile.
uint32_t g_fill = 0;
ClUiHooks g_installedUi{};
bool fillingMenuVisible(int32_t localClientNum) {
  if (GfxBackEndData* f = R_GetFrameData(); f && f->dynamicData && g_fill)
    const_cast<DynamicBufferSet*>(f->dynamicData)->used = g_fill;
  return g_installedUi.menuVisible && g_installedUi.menuVisible(localClientNum);
}
void fillDynamicData(uint32_t used) { g_fill = used; }

int32_t removeCorpseCommandsSince(int32_t first) {
  int32_t n = 0;
  for (int32_t i = first; i < CL_StandInGetReliableCommandCount(); ++i)
    if (const char* text = CL_StandInGetReliableCommand(i); text && std::strcmp(text, "removecorpse") == 0) ++n;
  return n;
}

TEST(RemoveCorpseInEngine, ANearlyFullFrameAsksForOneCorpseToGo) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(frame());
    ASSERT_GT(R_GetDynamicBuffers()->setCount, 0);
    g_installedUi = CL_GetUiHooks();
    ClUiHooks filling = g_installedUi;
    filling.menuVisible = fillingMenuVisible;
    CL_SetUiHooks(&filling);

    int32_t first = CL_StandInGetReliableCommandCount();
    for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(frame());
    EXPECT_EQ(removeCorpseCommandsSince(first), 0) << "frames with room ask nothing";

    first = CL_StandInGetReliableCommandCount();
    fillDynamicData(R_FRAME_DATA_NEARLY_FULL_BYTES);
    ASSERT_NO_FATAL_FAILURE(frame());
    fillDynamicData(0);
    EXPECT_EQ(removeCorpseCommandsSince(first), 1) << "one request after the full frame";
    const int32_t after = CL_StandInGetReliableCommandCount();
    for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(frame());
    EXPECT_EQ(removeCorpseCommandsSince(after), 0);
    CL_SetUiHooks(&g_installedUi);
  });
}

}  // namespace
