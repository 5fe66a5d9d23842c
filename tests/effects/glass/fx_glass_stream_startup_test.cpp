// The client's glass and image streaming through the engine's real
// start-up on the built-in test level: the panes the frames draw give
// their definition's nearest distance to the tabulation, which asks the
// definition's material to be that sharp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cg_level_frames.h"
#include "database/db_image_stream.h"
#include "database/db_lookup.h"
#include "database/db_stream_priority.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_world.h"
#include "test_level_content.h"

namespace {

// The panes the frames draw tell image streaming how near their definition
// comes: the start's view stands 64 units before pane 0 (radius 45.25).
TEST(GlassStreamStartup, TheDrawnPanesGiveImageStreamingTheirDefinitionsNearestDistance) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    // The priorities are tabulated (and the frame's distances folded) once
    // the client's map start has set the renderer's world up.
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    float distance = DB_StreamGetGlassDistance(0);
    for (int32_t i = 0; i < 40 && distance >= 1e6f; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      distance = DB_StreamGetGlassDistance(0);
    }
    ASSERT_LT(distance, 1e6f) << "the drawn panes reported their definition";
    const float* pane = TEST_LEVEL_GLASS_PANE_ORIGIN[0];
    const float radius = std::sqrt(2.0f * 32.0f * 32.0f);
    EXPECT_GE(distance, pane[0] - radius - 1.0f);
    EXPECT_LE(distance, std::sqrt(pane[0] * pane[0] + 64.0f * 64.0f) - radius) << "as near as the nearer pane";
    EXPECT_EQ(DB_StreamGetGlassDistance(1), 1e6f) << "the level has one glass definition";
    // The next tabulation asks the definition's material (intact and
    // shattered alike) to be as sharp as that distance at the smaller of
    // its two scales (the shattered one over "glass_shattered_scale" 48).
    // The level's start seeded the world's surfaces, the panes' among them,
    // and the material is not streamed, so nothing put it back at rest
    // since: it starts at rest here, between frames.
    const uint32_t material = DB_GetMaterialIndexByName(TEST_LEVEL_WORLD_GLASS);
    ASSERT_LT(material, STREAM_MAX_MATERIALS);
    ASSERT_FALSE(DB_StreamIsTabulationPending());
    DB_GetStreamTables()->materialState[material].texelValue = STREAM_TEXEL_AT_REST;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    const float now = DB_StreamGetGlassDistance(0);
    const float texel = DB_GetStreamTables()->materialState[material].texelValue;
    const float scale = std::min(TEST_LEVEL_GLASS_STREAM_SCALE[0], TEST_LEVEL_GLASS_STREAM_SCALE[1] / 48.0f);
    EXPECT_NEAR(texel, now * scale, 0.5f) << "the view stands still";
  });
}

}  // namespace
