// The image-stream tabulation in the running engine: "map test_level"
// sets the renderer's world up from the client's map start, and from that
// frame on every frame tabulates the stream priorities, without any test
// saying the world is set up. Before the world is set up, and through a map
// change's load (which clears the old world), nothing is tabulated.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_stream_priority.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_world.h"
#include "test_level_content.h"

// Each case starts the whole engine, which a process does once: the build
// makes one binary per case (ENGINE_CASE).
#ifndef ENGINE_CASE
#define ENGINE_CASE 1
#endif

namespace {

constexpr int32_t MAX_SETUP_FRAMES = 300;
constexpr int32_t LEVEL_FRAMES = 60;

// One frame; the tabulations it ran.
uint32_t tabulationsOfFrame() {
  const uint32_t before = DB_StreamGetTabulationCount();
  ShimClock_AdvanceMs(50);
  Com_Frame();
  EXPECT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  return DB_StreamGetTabulationCount() - before;
}

// Frames until the client's map start set the world up: none of those
// before it tabulates, the one that set it up does.
void runUntilWorldSetUp() {
  for (int32_t i = 0; i < MAX_SETUP_FRAMES && !R_IsWorldSetUp(); ++i) {
    const uint32_t ran = tabulationsOfFrame();
    if (R_IsWorldSetUp())
      EXPECT_GE(ran, 1u) << "the frame that set the world up tabulates after it";
    else
      EXPECT_EQ(ran, 0u) << "frame " << i << ": no world set up yet";
  }
  ASSERT_TRUE(R_IsWorldSetUp()) << "the client's map start sets the world up";
  ASSERT_NE(R_GetWorld(), nullptr);
}

// Every frame of the running level tabulates once (the game's inline
// tabulations may add to a frame, never take one away).
void expectEveryFrameTabulates() {
  int32_t once = 0;
  for (int32_t i = 0; i < LEVEL_FRAMES; ++i) {
    const uint32_t ran = tabulationsOfFrame();
    EXPECT_GE(ran, 1u) << "level frame " << i;
    if (ran == 1) ++once;
  }
  EXPECT_GT(once, LEVEL_FRAMES / 2) << "one tabulation a frame, as a rule";
}

void startLevel() {
  EXPECT_FALSE(R_IsWorldSetUp()) << "no world before the map starts";
  const uint32_t before = DB_StreamGetTabulationCount();
  Cbuf_ExecuteText(0, 0, "map test_level\n");
  ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
  EXPECT_EQ(DB_StreamGetTabulationCount(), before) << "the level's load tabulates nothing without a world";
  ASSERT_NO_FATAL_FAILURE(runUntilWorldSetUp());
}

#if ENGINE_CASE == 1
TEST(WorldStreamStartup, EveryFrameOfTheLevelTabulatesOnceItsWorldIsSetUpAndNoneBefore) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_NO_FATAL_FAILURE(startLevel());
    expectEveryFrameTabulates();
  });
}
#endif

#if ENGINE_CASE == 2
TEST(WorldStreamStartup, AMapChangesLoadClearsTheWorldAndTabulatesNothingUntilTheNewWorldIsSetUp) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_NO_FATAL_FAILURE(startLevel());
    ASSERT_GE(tabulationsOfFrame(), 1u);
    // The change unloads the old level's zones, and with them its world,
    // then loads the new ones: no tabulation runs through it.
    const uint32_t before = DB_StreamGetTabulationCount();
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    EXPECT_EQ(DB_StreamGetTabulationCount(), before) << "nothing tabulated through the load";
    ASSERT_NO_FATAL_FAILURE(runUntilWorldSetUp());
    expectEveryFrameTabulates();
  });
}
#endif

}  // namespace
