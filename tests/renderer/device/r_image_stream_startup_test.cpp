// Image streaming through the engine's own start-up (threads): the
// physical memory's range block is handed to the streaming arena whole,
// and "map test_level" runs on it with the arena's pending work done and
// its space all given back but the shadow maps'.
#include <gtest/gtest.h>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/physmem.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/device/r_image_stream.h"
#include "renderer/front/r_client_services.h"

namespace {

TEST(ImageStreamInEngine, TheRangeBlockIsTheArenaAndTheTestLevelRunsOnIt) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    EXPECT_EQ(R_StreamArenaBytes(), PMEM_RANGE_BLOCK_SIZE) << "the range block is the arena";
    EXPECT_EQ(PMem_GetRangeAllocatorTotal(), PMEM_RANGE_BLOCK_SIZE);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 8; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    R_StreamFlushPending();
    const RStreamCounts counts = R_StreamGetCounts();
    EXPECT_EQ(counts.pending, 0);
    EXPECT_EQ(counts.copies, 0);
    EXPECT_EQ(counts.blocks, 0) << "no level's data stays once uploaded";
    // Everything is given back but the shadow maps' memory, held while
    // "sm_enable" is on.
    ASSERT_TRUE(R_AreShadowMapsEnabled());
    EXPECT_EQ(R_StreamFreeBytes() + R_SUN_SHADOW_MAP_BYTES + R_SPOT_SHADOW_MAP_BYTES, R_StreamArenaBytes());
  });
}

}  // namespace
