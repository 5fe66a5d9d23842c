// Streamed images on the running test level (threads): the level's image
// pack holds four parts of each of its streamed images. While the player
// holds the motion tracker, the client game asks for the tracker's
// materials, the database thread reads their images' parts into the arena
// and the uploads give the images ever larger textures. Then, with the
// tracker put away and a texture budget too small for everything, a
// material asked for afresh takes the place of the least wanted levels,
// which are evicted; with the budget back the tracker's images stream in
// again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "cgame/cg_snapshot.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_asset_types.h"
#include "database/db_lookup.h"
#include "database/db_stream_priority.h"
#include "renderer/front/r_world.h"
#include "game/g_entity.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image_stream.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

void runFrame() {
  ShimClock_AdvanceMs(50);
  Com_Frame();
  ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  SV_WaitServer();
  // The database thread reads and uploads between frames.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

const GfxImage* findImage(const char* name) {
  return static_cast<const GfxImage*>(DB_FindAssetHeader(ASSET_TYPE_IMAGE, name, false).data);
}

// The streamed level an image shows (-1: none read yet), checked against
// its texture: the level's edge and mip count.
int32_t shownLevel(const GfxImage* image) {
  const RStreamImageView v = R_StreamDescribeImage(image);
  for (int32_t level = 0; level < TEST_LEVEL_STREAMED_LEVELS; ++level)
    if (v.width == TestLevel_StreamedEdge(level)) {
      EXPECT_EQ(v.textureWidth, v.width) << image->name << " level " << level;
      EXPECT_EQ(v.textureMips, uint32_t(4 + level)) << image->name << " level " << level;
      EXPECT_EQ(v.cardMemory, TestLevel_StreamedLevelBytes(level)) << image->name;
      return level;
    }
  return -1;
}

uint32_t heldWeapon() { return BG_GetWeaponIndex(CG_GetClientGameState(0)->predictedPlayerState.weapon); }

void armPlayer(const char* dvarName, const char* weaponName) {
  Cbuf_ExecuteText(0, 0, (std::string("set ") + dvarName + " 1\n").c_str());
  const uint32_t weapon = BG_FindWeaponByName(weaponName);
  ASSERT_NE(weapon, 0u) << weaponName;
  for (int32_t i = 0; i < 100 && heldWeapon() != weapon; ++i) ASSERT_NO_FATAL_FAILURE(runFrame());
  ASSERT_EQ(heldWeapon(), weapon) << "the level armed the player with " << weaponName;
}

TEST(ImageStreamOnTheLevel, TheTrackerStreamsItsImagesInAndALowBudgetEvictsTheLeastWantedLevelsFirst) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // No room for streamed levels while the level loads and settles.
    R_StreamSetBudgetLimit(1);
    // The priorities are tabulated each frame once the client's map start
    // has set the renderer's world up.
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    const GameEntity* player = G_GetEntity(0);
    for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(runFrame());
    ASSERT_TRUE(player->inUse && player->client);
    for (int32_t i = 0; i < 8; ++i) ASSERT_NO_FATAL_FAILURE(runFrame());
    const GfxImage* a = findImage(TEST_LEVEL_STREAMED_A);
    const GfxImage* b = findImage(TEST_LEVEL_STREAMED_B);
    const GfxImage* c = findImage(TEST_LEVEL_STREAMED_C);
    ASSERT_TRUE(a && b && c) << "the level's streamed images are loaded";
    for (const GfxImage* image : {a, b, c}) EXPECT_EQ(shownLevel(image), -1) << image->name << ": no room yet";
    const uint32_t cMaterial = DB_GetMaterialIndexByName(TEST_LEVEL_STREAMED_MATERIAL);

    // The tracker is raised with still no room, and a few frames drawn with
    // it, so that what its drawing makes on the device (a fixed amount, made
    // once) is in the total the budget starts from.
    ASSERT_NO_FATAL_FAILURE(armPlayer(TEST_LEVEL_GIVE_TRACKER_DVAR, TEST_LEVEL_TRACKER));
    for (int32_t i = 0; i < 8; ++i) ASSERT_NO_FATAL_FAILURE(runFrame());
    // Asked for, the tracker's images take their first level, which is read
    // whatever the budget; the unasked one takes nothing.
    EXPECT_LE(shownLevel(a), 0);
    EXPECT_LE(shownLevel(b), 0);
    EXPECT_EQ(shownLevel(c), -1) << "still no room";
    // Room for the tracker's two images at their largest and a little: the
    // tracker's images grow level by level to their largest, while the
    // image nobody asks for gets no more than the little.
    constexpr int32_t TOP = TEST_LEVEL_STREAMED_LEVELS - 1;
    uint64_t budget = R_GetGpuMemoryTotal() + TestLevel_StreamedLevelBytes(1) + 1000;
    for (const GfxImage* image : {a, b})
      budget += TestLevel_StreamedLevelBytes(TOP) - (shownLevel(image) == 0 ? TestLevel_StreamedLevelBytes(0) : 0);
    R_StreamSetBudgetLimit(budget);
    int32_t lastA = shownLevel(a);
    bool grewThroughALowerLevel = false;
    for (int32_t i = 0; i < 600 && !(shownLevel(a) == TOP && shownLevel(b) == TOP); ++i) {
      ASSERT_NO_FATAL_FAILURE(runFrame());
      const int32_t now = shownLevel(a);
      EXPECT_GE(now, lastA) << "levels only arrive while the tracker is held";
      if (now > lastA && now < TOP) grewThroughALowerLevel = true;
      lastA = now;
    }
    ASSERT_EQ(shownLevel(a), TOP);
    ASSERT_EQ(shownLevel(b), TOP);
    EXPECT_TRUE(grewThroughALowerLevel) << "the smaller levels come first";
    for (int32_t i = 0; i < 8; ++i) ASSERT_NO_FATAL_FAILURE(runFrame());
    EXPECT_LE(shownLevel(c), 1) << "the unasked image does not push the asked ones out";
    EXPECT_LE(R_GetGpuMemoryTotal(), budget);

    // The rifle: nothing asks for the tracker's images now, and the third
    // image's material is asked for. Its largest level takes the place of
    // the least wanted resident level, one tracker image's largest, and of
    // nothing more.
    ASSERT_NO_FATAL_FAILURE(armPlayer("test_level_give_rifle", TEST_LEVEL_RIFLE));
    constexpr int32_t TOP_C = TEST_LEVEL_STREAMED_C_LEVELS - 1;
    for (int32_t i = 0; i < 600 && shownLevel(c) < TOP_C; ++i) {
      // As the client game asks for a material it draws, between frames.
      DB_StreamForceMaterial(cMaterial);
      ASSERT_NO_FATAL_FAILURE(runFrame());
    }
    ASSERT_EQ(shownLevel(c), TOP_C) << "the material asked for streams in";
    for (int32_t i = 0; i < 8; ++i) {
      DB_StreamForceMaterial(cMaterial);
      ASSERT_NO_FATAL_FAILURE(runFrame());
    }
    const int32_t la = shownLevel(a), lb = shownLevel(b);
    EXPECT_TRUE((la == TOP - 1 && lb == TOP) || (la == TOP && lb == TOP - 1))
        << "one tracker image gave up its largest level: " << la << " " << lb;
    EXPECT_LE(R_GetGpuMemoryTotal(), budget);

    // The budget back and the tracker again: its images stream back in.
    R_StreamSetBudgetLimit(0);
    ASSERT_NO_FATAL_FAILURE(armPlayer(TEST_LEVEL_GIVE_TRACKER_DVAR, TEST_LEVEL_TRACKER));
    for (int32_t i = 0; i < 600 && !(shownLevel(a) == TOP && shownLevel(b) == TOP); ++i)
      ASSERT_NO_FATAL_FAILURE(runFrame());
    EXPECT_EQ(shownLevel(a), TOP);
    EXPECT_EQ(shownLevel(b), TOP);
    EXPECT_EQ(shownLevel(c), TOP_C) << "nothing pressed the third image out";
    R_StreamFlushPending();
    EXPECT_EQ(R_StreamGetCounts().pending, 0);
  });
}

}  // namespace
