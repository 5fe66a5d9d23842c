// The mantle's animation table in the running engine: after the engine's
// own start-up, a map's spawn loads the level's zones and the game's start
// builds the table from the player mantle animations they hold; a player
// mantles through the server's row; a level whose vault animation comes
// down 12 units instead of 18 ends its map load with the error, which the
// frame's recovery turns into the map's end (no table kept).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_pmove.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_parse.h"
#include "database/records/db_records.h"
#include "database/db_public.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_pmove.h"
#include "ledge_world.h"
#include "mantle_anims.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/shutdown.h"
#include "q7sp/startup.h"
#include "server/sv_public.h"
#include "q7sp/test_engine.h"
#include "test_map_level.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A level zone holding the mantle animations, and its (empty) English
// language zone beside it.
void writeLevel(const std::filesystem::path& install, const std::string& name, const MantleAnimOptions& options) {
  writeFile(install / "zone" / (name + ".ff"), MantleAnims_Write(name, options));
  FFZone language("eng_" + name);
  FFWriteOptions write;
  write.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install / "zone" / "english" / ("eng_" + name + ".ff"), language.write(write));
}

TEST(MantleStartup, ALevelStartBuildsTheTableAndABrokenVaultEndsTheMapLoad) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  EXPECT_FALSE(Mantle_HasAnims()) << "no level yet";

  // The animations' default ("void"), which stands in for a level's
  // animations when the level's zone goes, in a zone of its own that
  // level changes keep.
  MantleAnims_LoadDefaultAnimZone(install.path().string(), "mantle_common");
  writeLevel(install.path(), "mantle_level", MantleAnimOptions());
  MantleAnimOptions broken;
  broken.lastVaultDrop = 12.0f;
  writeLevel(install.path(), "mantle_broken", broken);

  TestLevel_SpawnMap("mantle_level");
  ASSERT_TRUE(Mantle_HasAnims());
  const XAnim* vault = Mantle_GetAnim(MANTLE_ANIM_FIRST_OVER);
  ASSERT_NE(vault, nullptr);
  EXPECT_STREQ(vault->name, "player_mantle_64_over");

  // A player facing the 58 ledge mantles through the row the server game's
  // start installed.
  TestMapBuilder map;
  LedgeWorld_Add(&map);
  map.install();
  GameEntity* player = G_InitEntity(0);
  player->eType = ET_PLAYER;
  player->clipmask = PM_PLAYER_TRACE_MASK;
  GameClient client{};
  player->client = &client;
  PlayerState& ps = client.ps;
  std::memset(&ps, 0, sizeof(ps));
  LedgeWorld_Spot(LEDGE_LANE_58, ps.origin);
  ps.origin[0] = 100.0f;
  ps.origin[2] = 0.125f;
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  ps.gravity = 800;
  ps.speed = 190;
  ps.viewHeightTarget = 60;
  ps.viewHeightCurrent = 60.0f;
  ps.moveSpeedScale = 1.0f;
  ps.commandTime = 10000;
  UserCmd cmd{};
  cmd.serverTime = 10016;
  cmd.buttons = BUTTON_JUMP;
  G_PlayerMove(player, &cmd);
  EXPECT_TRUE(ps.pmFlags & PMF_MANTLE);
  EXPECT_EQ(ps.mantle.type, 1);
  for (int32_t t = 10032; t <= 10700; t += 16) {
    cmd.serverTime = t;
    cmd.buttons = 0;
    G_PlayerMove(player, &cmd);
  }
  EXPECT_FALSE(ps.pmFlags & PMF_MANTLE);
  EXPECT_NEAR(ps.origin[2], 58.125f, 1e-3f) << "on the ledge";
  CM_Shutdown();

  // The broken level: the error ends the map load, and the frame's
  // recovery ends the map.
  bool unwound = false;
  std::string text;
  try {
    TestLevel_SpawnMap("mantle_broken");
  } catch (const ComErrorUnwind& e) {
    unwound = true;
    EXPECT_EQ(e.code, ERR_DROP);
    text = Com_GetErrorText();
  }
  ASSERT_TRUE(unwound);
  EXPECT_NE(text.find("Mantle anim [player_mantle_16_over] has Z translation -12.000000, should be -18.000000"),
            std::string::npos)
      << text;
  Com_ErrorRecoverInFrame();
  Com_ErrorCleanup();
  EXPECT_FALSE(Mantle_HasAnims());
  EXPECT_FALSE(Com_IsHandlingError());

  // The level loads again afterwards; the map's end forgets its table.
  TestLevel_SpawnMap("mantle_level");
  EXPECT_TRUE(Mantle_HasAnims());
  Com_ShutdownGame("EXE_SHUTDOWN");
  EXPECT_FALSE(Mantle_HasAnims());
  ShimClock_UninstallVirtual();
}

}  // namespace
