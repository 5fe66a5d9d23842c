// Steps of the client game's start-up tests on the built-in test level:
// common frames (50 ms of the virtual clock each) that must raise no error,
// the spawn of the level with "map", and the game breaking a pane.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_glass.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "server/sv_public.h"
#include "test_level_content.h"

inline void CgTest_RunFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

// The game breaks one of the level's panes while the server thread is idle;
// the next snapshot tells the client.
inline void CgTest_ServerBreaksGlass(int32_t pane, const float* direction = nullptr) {
  SV_WaitServer();
  ASSERT_TRUE(Glass_DestroyPiece(pane, direction)) << "pane " << pane << " was whole";
}

inline void CgTest_SpawnTestLevel() {
  Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
  ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
  ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));
}
