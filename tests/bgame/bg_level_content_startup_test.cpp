// The shared game code's level content in the running engine: the engine's
// own start-up read the omnvar table (none in this installation); a map's
// spawn loads the level's zone, whose loading hands its animations with
// scripted blend times to the registered table, and the game's start loads
// the level's .sva table and keeps the registered animations; the weapon
// pass plays a scripted animation with the hooks the game's start
// installed; a shock file of the zone loads through the database's raw
// files; the map's end forgets the scripted animations.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bg_omnvars.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_shock.h"
#include "bgame/bg_weapon_states.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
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

XAnim* addAnim(FFZone& z, const char* name, uint16_t frames, const float* blend) {
  XAnim* a = z.make<XAnim>();
  a->name = z.keep(name);
  a->numframes = frames;
  a->framerate = 30.0f;
  if (blend) {
    a->scriptedViewmodel = z.make<uint8_t>(8);
    std::memcpy(a->scriptedViewmodel, blend, 8);
  }
  z.addAsset(ASSET_TYPE_XANIM, a);
  return a;
}

void writeZone(const std::filesystem::path& install, FFZone& zone, const std::string& name) {
  FFWriteOptions write;
  write.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install / "zone" / (name + ".ff"), zone.write(write));
  FFZone language("eng_" + name);
  writeFile(install / "zone" / "english" / ("eng_" + name + ".ff"), language.write(write));
}

std::string shockText() {
  std::string text;
  for (const char* key :
       {"bg_shock_screenBlurBlendTime 0.5", "bg_shock_screenBlurBlendFadeTime 1", "bg_shock_screenFlashWhiteFadeTime 0",
        "bg_shock_screenFlashShotFadeTime 0", "bg_shock_viewKickPeriod 0.75", "bg_shock_viewKickRadius 0.05",
        "bg_shock_viewKickFadeTime 3", "bg_shock_soundLoop a", "bg_shock_soundLoopSilent b", "bg_shock_soundEnd c",
        "bg_shock_soundEndAbort d", "bg_shock_sound 1", "bg_shock_soundFadeInTime 1", "bg_shock_soundFadeOutTime 1",
        "bg_shock_soundLoopFadeTime 1", "bg_shock_soundLoopEndDelay 1", "bg_shock_soundRoomType e",
        "bg_shock_soundDryLevel 1", "bg_shock_soundWetLevel 1", "bg_shock_soundModEndDelay 1",
        "bg_shock_soundSubmix f", "bg_shock_lookControl 1", "bg_shock_lookControl_maxpitchspeed 1",
        "bg_shock_lookControl_maxyawspeed 1", "bg_shock_lookControl_mousesensitivityscale 1",
        "bg_shock_lookControl_fadeTime 1", "bg_shock_movement 1", "bg_shock_screenType flashed"})
    text += std::string(key) + "\n";
  return text;
}

TEST(LevelContentStartup, TheEngineLoadsTheLevelsScriptedAnimationsShockFilesAndOmnvars) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  EXPECT_EQ(BG_GetOmnvarCount(), 0) << "no omnvar table in this installation";
  EXPECT_EQ(BG_FindOmnvarIndex("ui_hud"), -1);

  // The animations' default, kept across level changes, in a zone of its own.
  {
    FFZone common("sva_common");
    addAnim(common, "void", 1, nullptr);
    writeZone(install.path(), common, "sva_common");
    const XZoneInfo zone{"sva_common", DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
    DB_LoadZones(&zone, 1, DB_LOAD_SYNC);
  }
  {
    FFZone level("sva_level");
    MantleAnims_AddToZone(&level);  // every level's game start needs them
    addAnim(level, "vm_wave", 30, nullptr);
    const float blend[2] = {120.0f, 240.0f};
    addAnim(level, "vm_registered", 45, blend);
    level.addStringTable("maps/scripted_viewmodel_anims/sva_level.sva", {{"1", "vm_wave", "0.2", "0.3"}});
    level.addRawFile("shock/level.shock", shockText());
    writeZone(install.path(), level, "sva_level");
  }

  TestLevel_SpawnMap("sva_level");
  const ScriptedViewmodelAnim* wave = BG_GetScriptedViewmodelAnim(1);
  ASSERT_NE(wave->anim, nullptr);
  EXPECT_STREQ(wave->name, "vm_wave");
  EXPECT_EQ(wave->lengthMs, 1000u);
  EXPECT_EQ(wave->blendOutMs, 300);
  EXPECT_EQ(BG_FindRegisteredScriptedAnim("vm_registered"), 1) << "registered while the zone loaded, kept at start";
  EXPECT_EQ(BG_GetRegisteredScriptedAnimCount(), 1);
  Dvar_SetBool(bg_dvars.use_new_sva_system, true);
  EXPECT_EQ(BG_GetScriptedAnimIndex("vm_registered"), 1);
  EXPECT_FLOAT_EQ(BG_GetScriptedAnimBlendTime(1, false), 0.24f);
  Dvar_SetBool(bg_dvars.use_new_sva_system, false);

  // The server's weapon pass plays it for its length plus 50 ms.
  PlayerState ps{};
  ps.scriptedAnimIndex = 1;
  Pmove pm{};
  pm.ps = &ps;
  pm.handler = PMOVE_HANDLER_SERVER;
  PmoveLocals pml{};
  pml.msec = 50;
  PM_Weapon(&pm, &pml);
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_SCRIPTED_ANIM);
  EXPECT_EQ(ps.weaponHands[0].weaponTime, 1050);

  ASSERT_TRUE(BG_LoadShockFile("level"));
  ShockParams* shock = BG_GetShockParams(1);
  BG_SetShockParamsFromDvars(shock);
  EXPECT_EQ(shock->screenType, SHOCK_SCREEN_FLASHED);
  EXPECT_EQ(shock->blurBlendTime, 500);
  EXPECT_FALSE(BG_LoadShockFile("elsewhere")) << "no default shock file in this installation";

  Com_ShutdownGame("EXE_SHUTDOWN");
  EXPECT_EQ(BG_GetScriptedViewmodelAnim(1)->anim, nullptr);
  EXPECT_EQ(BG_GetRegisteredScriptedAnimCount(), 0);
  ShimClock_UninstallVirtual();
}

}  // namespace
