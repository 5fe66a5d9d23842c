// Configstrings on the client game's side: "cs" keeps the rest of its line
// and refuses indexes outside the table; a change runs its range's reaction
// once (an unchanged text none); shared configstrings react for local client
// 0 only while it is in use and the state reset replays them; the world
// settings' parsers, the 32-entry HUD material list, the view model's swaps
// and the script menus' file names.
#include "cgame/cg_vehicle_hud.h"
#include "cgame/cg_weapon_names.h"
#include "weapon_def_builder.h"
#include <gtest/gtest.h>

#include "cgame/hud/cg_small_services.h"
#include "renderer/front/r_sun_override.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj_pool.h"
#include "cg_servercmds_fixture.h"
#include "cgame/cg_configstrings.h"
#include "cgame/cg_configstrings_services.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_menus.h"
#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_objectives.h"
#include "cgame/cg_soundcmds.h"
#include "core/calllog.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/text/com_string.h"
#include "renderer/r_standin.h"
#include "support/expect_error.h"

namespace {

bool g_inUse = true;
// Only the connection hook is filled; the others stay null. The lambda reads g_inUse at each call,
// so a test can flip the flag after the hooks are installed.
CgClientHooks clientInUse() {
  CgClientHooks hooks{};
  hooks.localClientConnected = [](int32_t) { return g_inUse; };
  return hooks;
}
// Kept at namespace scope because CG_SetClientHooks takes its address, which has to stay valid
// until TearDown removes it.
const CgClientHooks CLIENT_IN_USE = clientInUse();

class ConfigstringTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    // A test may end with the flag off, as the script menu test does.
    g_inUse = true;
    CG_SetClientHooks(&CLIENT_IN_USE);
    R_StandInRecorder().clear();
    R_StandInRecorder().enable(true);
    CallLog_Clear();
    CallLog_Enable(true);
  }
  void TearDown() override {
    CallLog_Enable(false);
    CallLog_Clear();
    R_StandInRecorder().enable(false);
    R_StandInRecorder().clear();
    // Removed here as well as in the tests, so an ASSERT that leaves a test early cannot pass its
    // lookup on to the next one.
    R_StandInSetMaterialLookup(nullptr);
    CG_SetClientHooks(nullptr);
    CG_SetMenuHooks(nullptr);
    ServerCommandTest::TearDown();
  }
  // What one command made the renderer and the call log record.
  static Lines reactions(const std::string& line) {
    // Both records are emptied first, so the result belongs to this command alone. Renderer lines
    // come before call log entries whatever their real order was, so a list holding both says
    // nothing about order between them.
    R_StandInRecorder().clear();
    CallLog_Clear();
    run(line);
    Lines out = R_StandInRecorder().lines();
    for (const std::string& e : CallLog_Entries()) out.push_back(e);
    return out;
  }
};

TEST_F(ConfigstringTest, TheWeaponSetConfigstringCachesTheWeaponNamesAgain) {
  BgTest_Weapons().set<const char*>(1, WEAPON_FIELD_DISPLAY_NAME, "WEAPON_BEFORE");
  // The text itself does not matter, only that it changes: the second command needs a different
  // one, since an unchanged text runs no reaction.
  run("cs 5374 first set");
  EXPECT_STREQ(CG_GetCachedWeaponName(1), "WEAPON_BEFORE");
  BgTest_Weapons().set<const char*>(1, WEAPON_FIELD_DISPLAY_NAME, "WEAPON_AFTER");
  run("cs 5374 second set");
  EXPECT_STREQ(CG_GetCachedWeaponName(1), "WEAPON_AFTER") << "a key without a localized text reads as itself";
  BgTest_ResetWeapons();
}

TEST_F(ConfigstringTest, CsKeepsTheWholeRestOfItsLineAndRefusesIndexesOutsideTheTable) {
  // The double blank and the quotes survive, which they would not if the text were put together
  // again from parsed arguments.
  run("cs 5300 text with  two blanks \"and quotes\"");
  EXPECT_STREQ(CL_GetConfigstring(5300), "text with  two blanks \"and quotes\"");
  // 5471 is the last valid index; 5472 below is the first one refused.
  run("cs 5471 last");
  EXPECT_STREQ(CL_GetConfigstring(5471), "last");
  run("cs 5300");
  EXPECT_STREQ(CL_GetConfigstring(5300), "") << "no text empties it";
  // 4294967296 is 2^32 and would turn into the valid index 0 if it were cut to 32 bits before the
  // range check.
  for (const char* line : {"cs 5472 past", "cs -1 before", "cs 4294967296 wraps"}) {
    std::string text;
    EXPECT_EQ(ExpectComError([&] { run(line); }, &text), 1) << line;
    // The literal is split after \x1f because a hex escape takes every hex digit that follows:
    // joined, the "c" of "configstring" would become part of it.
    EXPECT_EQ(text, "\x1f" "configstring > MAX_CONFIGSTRINGS") << line;
    // The error leaves the command early, yet its arguments must be gone from the tokenizer
    // afterwards.
    EXPECT_EQ(Cmd_Argc(), 0) << line;
  }
}

TEST_F(ConfigstringTest, EachRangeRunsItsReactionOnceAndAnUnchangedTextNone) {
  struct Case {
    const char* line;
    Lines calls;
  };
  // The cases run in order on one table. A negative scalar is raised to 0, and a vector with only
  // two of its three numbers reaches the renderer not at all. An empty list means that neither
  // recorder saw a call; the client game's own state may still have changed.
  const Case cases[] = {
            {"cs 3 2.5", {"R_SetWorldScalar 2.5"}},
      {"cs 3 -4", {"R_SetWorldScalar 0"}},
      {"cs 4 1 2", {}},
      {"cs 4 1 2 3", {"R_SetConfigVectorC 1 2 3"}},
      {"cs 8 anything", {}},
      {"cs 11 \\state\\1\\str\\OBJ_ONE", {}},  // the objective record (below)
      {"cs 2421 value", {}},  // the compass north (below)
      {"cs 2423 thermal", {"R_RegisterMaterial thermal"}},
      {"cs 2423", {}},  // no material: the renderer's own default
      {"cs 2436 mdl_crate", {"R_RegisterModel mdl_crate"}},
      {"cs 3460 veh_truck", {"Vehicle_RegisterClientDef veh_truck 5"}},
      {"cs 5374 weapons", {}},  // the weapon names are cached again (below)
      {"cs 5375 config", {"Live_SetConfigText 0 config"}},
      {"cs 5135 menu_name", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(reactions(c.line), c.calls) << c.line;
  EXPECT_EQ(CG_GetObjective(0, 0)->state, CG_OBJECTIVE_ACTIVE) << "configstring 11 is objective 0";
  EXPECT_STREQ(CG_GetObjective(0, 0)->text, "OBJ_ONE");
  run("cs 11");
  EXPECT_EQ(CG_GetObjective(0, 0)->state, CG_OBJECTIVE_EMPTY);
}

// Configstring 2 is the sun's colour and 5 its direction: fixed with three
// numbers, a move with more; empty texts give the map's own back.
TEST_F(ConfigstringTest, TheSunConfigstringsSetTheRenderersSunOverrides) {
  // The overrides live in the renderer and outlast a test, so the check starts from none.
  R_SunOverrideClearAll();
  float got[3];
  // The missing third number reads as 0 and the colour still becomes active.
  run("cs 2 1 2");
  ASSERT_EQ(R_SunOverrideGetColour(got), 1);
  EXPECT_EQ(got[0], 1.0f);
  EXPECT_EQ(got[1], 2.0f);
  EXPECT_EQ(got[2], 0.0f);
  run("cs 5 0 0 1");
  const SunOverrideState* s = R_GetSunOverrideState();
  EXPECT_TRUE(s->directionActive);
  EXPECT_FALSE(s->directionMoving);
  EXPECT_TRUE(s->directionLeavesBake);
  EXPECT_EQ(s->fromDirection[2], 1.0f);
  // Ten numbers make a move: from (1, 0, 0) to (0, 1, 0), start 1000, end 3000, then 200 to speed
  // up and 300 to slow down.
  run("cs 5 1 0 0 0 1 0 1000 3000 200 300");
  EXPECT_TRUE(s->directionMoving);
  EXPECT_EQ(s->toDirection[1], 1.0f);
  EXPECT_EQ(s->startTime, 1000);
  EXPECT_EQ(s->endTime, 3000);
  EXPECT_EQ(s->accelTime, 200);
  EXPECT_EQ(s->decelTime, 300);
  // An empty text ends only its own override, so the colour set earlier must still be there.
  run("cs 5");
  EXPECT_FALSE(s->directionActive);
  EXPECT_EQ(R_SunOverrideGetColour(got), 1) << "the colour stays";
  run("cs 2");
  EXPECT_EQ(R_SunOverrideGetColour(got), 0);
}

TEST_F(ConfigstringTest, TheCompassConfigstringsGiveTheMapItsNorthOriginAndSize) {
  // After the material name come two opposite corners, (100, 200) and (1100, -300), so d is (1000,
  // -500). The north arrives only with the next command, which therefore has to work out the size
  // again from the stored text.
  run("cs 2422 compass_map_test 100 200 1100 -300");
  run("cs 2421 90");  // north along +y: the map is read again with it
  const CgCompassMap* m = CG_GetCompassMap(0);
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(m->northYaw, 90.0f);
  EXPECT_NEAR(m->north[0], 0.0f, 1e-6f);
  EXPECT_NEAR(m->north[1], 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(m->origin[0], 100.0f);
  EXPECT_FLOAT_EQ(m->origin[1], 200.0f);
  // Across the map along east (d.x s - d.y c) and down it (-(d.y s + d.x c)).
  EXPECT_NEAR(m->width, 1000.0f, 1e-3f);
  EXPECT_NEAR(m->height, 500.0f, 1e-3f);
  // Equal corners give 0 both ways, and each size falls back to 1000 on its own.
  run("cs 2422 compass_map_test 5 5 5 5");
  EXPECT_FLOAT_EQ(m->width, 1000.0f) << "a map of no size is taken as 1000 units";
  EXPECT_FLOAT_EQ(m->height, 1000.0f);
  run("cs 2422 compass_map_test 7");
  EXPECT_FLOAT_EQ(m->origin[0], 7.0f) << "missing numbers read as 0";
  EXPECT_FLOAT_EQ(m->origin[1], 0.0f);
  // Corners apart only along north (+x with a north yaw of 0): no width,
  // taken as 1000.
  run("cs 2421 0");
  run("cs 2422 compass_map_test 0 0 800 0");
  // With a yaw of 0, s is 0 and c is 1: the width comes out as 0 and is replaced, while the height
  // is -(0 + 800) = -800. Only a zero size is replaced; a negative one is kept.
  EXPECT_FLOAT_EQ(m->width, 1000.0f);
  EXPECT_FLOAT_EQ(m->height, -800.0f);
}

Material g_thermal{};
// Any other name finds nothing. The material's contents do not matter, as the tests compare only
// its address.
Material* thermalLookup(const char* name) { return std::strcmp(name, "mtl_thermal_body") == 0 ? &g_thermal : nullptr; }

TEST_F(ConfigstringTest, TheThermalConfigstringSetsAndClearsTheLevelsThermalMaterial) {
  R_StandInSetMaterialLookup(thermalLookup);
  run("cs 2423 mtl_thermal_body");
  EXPECT_EQ(CG_GetThermalMaterial(0), &g_thermal);
  run("cs 2423");
  EXPECT_EQ(CG_GetThermalMaterial(0), nullptr) << "the renderer's default is used";
  run("cs 2423 mtl_thermal_body");
  // The reset has to drop the material by itself, without an empty configstring arriving first.
  CG_ResetSmallServices(0);
  EXPECT_EQ(CG_GetThermalMaterial(0), nullptr);
  R_StandInSetMaterialLookup(nullptr);
}

TEST_F(ConfigstringTest, AVehicleTargetConfigstringFillsItsTargetAndAnEmptyOneClearsIt) {
  EXPECT_EQ(reactions("cs 202 \\ent\\7\\flags\\3"), Lines{});
  // Configstring 202 lands in target 127. The pointer is fetched once and read again after the
  // clearing command, so the target must be changed in place.
  const VehicleHudTarget* t = CG_GetVehicleHudTarget(127);
  EXPECT_EQ(t->entityNum, 7);
  EXPECT_EQ(t->flags, 3);
  reactions("cs 202");
  EXPECT_EQ(t->entityNum, CG_VEHICLE_HUD_NO_ENTITY);
}

// What the sunlight and world-settings configstrings left in the client
// game, as one line.
std::string worldSettingsLine() {
  const CgWorldSettingsState* w = CG_GetWorldSettingsState(0);
  // The whole state goes into one text, so a case also notices a field it should not have touched.
  // %g prints whole floats without decimals, which keeps the expected lines short.
  char text[160];
  std::snprintf(text, sizeof(text), "mode %d valid %d %g %g %g %g %g %g", w->sunlightMode, w->settings.valid,
                w->settings.values[0], w->settings.values[1], w->settings.values[2], w->settings.values[3],
                w->settings.values[4], w->settings.values[5]);
  return text;
}

TEST_F(ConfigstringTest, SunlightAndWorldSettingsConfigstringsStoreTheModeAndTheRecord) {
  CG_ResetWorldSettings(0);
  struct Case {
    const char* line;
    const char* stored;
  };
  // The mode is the leading number of the text: "1x" gives 1 and "x1" gives 0. A mode of 2 is set
  // before both cases that expect 0, so the 0 must have been written. The record is valid only
  // with all six numbers; with two it keeps those, fills the rest with 0 and is marked not valid.
  const Case cases[] = {
      {"cs 6 1x", "mode 1 valid 0 0 0 0 0 0 0"},
      {"cs 6 2", "mode 2 valid 0 0 0 0 0 0 0"},
      {"cs 6 x1", "mode 0 valid 0 0 0 0 0 0 0"},
      {"cs 6 2", "mode 2 valid 0 0 0 0 0 0 0"},
      {"cs 6", "mode 0 valid 0 0 0 0 0 0 0"},
      {"cs 7 1 2 3 4 5 6", "mode 0 valid 1 1 2 3 4 5 6"},
      {"cs 7 1 2", "mode 0 valid 0 1 2 0 0 0 0"},
  };
  for (const Case& c : cases) {
    // Storing makes no renderer call; the record is handed over later by CG_SetWorldSettings.
    EXPECT_EQ(reactions(c.line), Lines{}) << c.line;
    EXPECT_EQ(worldSettingsLine(), c.stored) << c.line;
  }
  CG_ResetWorldSettings(0);
  EXPECT_EQ(worldSettingsLine(), "mode 0 valid 0 0 0 0 0 0 0");
}

TEST_F(ConfigstringTest, TheFrameHandsTheStoredWorldSettingsToTheRendererWhichRebuildsOnlyOnAChange) {
  CG_ResetWorldSettings(0);
  run("cs 7 1 2 3 4 5 6");
  // The rebuild count runs on across tests, so only its growth from here is compared.
  const int32_t before = R_GetWorldSettingsRebuildCount();
  R_StandInRecorder().clear();
  CG_SetWorldSettings(0);
  CG_SetWorldSettings(0);
  EXPECT_EQ(R_GetWorldSettingsRebuildCount(), before + 1) << "the second frame hands the same record";
  const Lines lines = R_StandInRecorder().lines();
  ASSERT_FALSE(lines.empty());
  // The first number is the valid flag, followed by the six values.
  EXPECT_EQ(lines.front(), "R_SetWorldSettings 1 1 2 3 4 5 6");
  // One value of six differs, which is enough for another rebuild.
  run("cs 7 1 2 3 4 5 7");
  CG_SetWorldSettings(0);
  EXPECT_EQ(R_GetWorldSettingsRebuildCount(), before + 2);
  CG_ResetWorldSettings(0);
}

TEST_F(ConfigstringTest, SharedConfigstringsWhileClientZeroIsNotInUseAreStoredAndReplayedByTheReset) {
  g_inUse = false;
  EXPECT_EQ(reactions("cs 12 \\state\\3\\str\\obj_two"), Lines{});
  EXPECT_STREQ(CL_GetConfigstring(12), "\\state\\3\\str\\obj_two");
  EXPECT_EQ(CG_GetObjective(0, 1)->state, CG_OBJECTIVE_EMPTY) << "stored, not parsed, while not in use";
  EXPECT_EQ(reactions("cs 2421 45"), Lines{});
  reactions("cs 2423 thermal_reset");
  run("cs 6 1");
  EXPECT_EQ(CG_GetWorldSettingsState(0)->sunlightMode, 1) << "an unshared index reacts all the same";
  // Moves the mode away from the stored "1", so the 1 found after the reset can only come from
  // replaying configstring 6.
  CG_SetSunlightMode(0, 2);
  g_inUse = true;
  // Emptied just before the reset, so a registration of the thermal material found below was made
  // by the replay.
  CallLog_Clear();
  CG_StartGameState(0, false);
  EXPECT_EQ(worldSettingsLine(), "mode 1 valid 0 0 0 0 0 0 0") << "the reset replays the stored configstrings";
  const Lines log = CallLog_Entries();
  // A missing entry gives the log's size as its position, which the ASSERT_LT below turns into a
  // failure.
  const auto at = [&](const std::string& e) { return std::find(log.begin(), log.end(), e) - log.begin(); };
  ASSERT_LT(size_t(at("R_RegisterMaterial thermal_reset")), log.size());
  EXPECT_EQ(CG_GetObjective(0, 1)->state, CG_OBJECTIVE_DONE) << "the reset parses every objective";
  EXPECT_STREQ(CG_GetObjective(0, 1)->text, "obj_two");
  EXPECT_FLOAT_EQ(CG_GetCompassMap(0)->northYaw, 45.0f) << "the compass north stored while not in use";
  CG_ResetWorldSettings(0);
}

TEST_F(ConfigstringTest, TheResetClearsTheWaitingPopupAndTheNotices) {
  CgMenuState* menus = CG_GetMenuState(0);
  I_strncpyz(menus->popup.name, "waiting", CG_POPUP_NAME_SIZE);
  // The values written here are arbitrary, chosen only to differ from the 0 the reset must leave.
  menus->noticeStamps[CG_HUD_HEALTH] = 99;
  menus->splashes[2].row = 4;
  CG_StartGameState(0, false);
  EXPECT_STREQ(menus->popup.name, "");
  EXPECT_EQ(menus->noticeStamps[CG_HUD_HEALTH], 0);
  EXPECT_EQ(menus->splashes[2].row, 0);
}

alignas(8) unsigned char g_materials[200][16];
Material* materialByName(const char* name) {
  // "hud_<n>" names material n; "hud_gone_<n>" is not streamed in.
  if (std::strncmp(name, "hud_gone_", 9) == 0) return nullptr;
  if (std::strncmp(name, "hud_", 4) != 0) return nullptr;
  // The number indexes g_materials unchecked, so test names must stay below 200; the highest used
  // is 150.
  return reinterpret_cast<Material*>(g_materials[std::atoi(name + 4)]);
}

TEST_F(ConfigstringTest, TheHudMaterialListHoldsTheFirst32UsableOnesInIndexOrder) {
  R_StandInSetMaterialLookup(materialByName);
  for (int32_t k = 0; k < 40; ++k) {
    const std::string name = (k == 3 ? "hud_gone_" : "hud_") + std::to_string(k);
    // Names go into every second index, so the list must also pass over the empty entries between
    // them.
    CG_SetConfigstring(CS_HUD_MATERIALS + 2 * k, name.c_str());
  }
  CG_CacheHudMaterials();
  ASSERT_EQ(CG_GetHudMaterialCount(), CG_HUD_MATERIAL_LIST_SIZE);
  EXPECT_EQ(CG_GetHudMaterial(0), materialByName("hud_0"));
  // Entries 0 to 2 are hud_0 to hud_2. With hud_3 skipped, each later entry holds the name one
  // higher, up to hud_32 in entry 31; the remaining usable names find no room.
  EXPECT_EQ(CG_GetHudMaterial(3), materialByName("hud_4")) << "one not streamed in is skipped";
  EXPECT_EQ(CG_GetHudMaterial(31), materialByName("hud_32"));
  EXPECT_EQ(CG_GetHudMaterial(32), nullptr);
  // A change in the range registers the name and rebuilds the list.
  CallLog_Clear();
  run("cs 5167 hud_150");
  // The new name takes entry 0 because the list follows configstring order, not the order in which
  // names arrive.
  EXPECT_EQ(CG_GetHudMaterial(0), materialByName("hud_150"));
  EXPECT_EQ(CallLog_Entries().front(), "R_RegisterMaterial hud_150");
}

TEST_F(ConfigstringTest, ViewModelSwapsStopAtTheFirstEmptyReplacement) {
  Com_InitDObjs();
  const int32_t entnum = CG_GetViewModelEntityNum(0, 0);
  // An object without any models is enough: the swaps only need the view model's entity to have
  // one.
  ASSERT_NE(Com_ClientDObjCreate(nullptr, 0, nullptr, entnum), nullptr);
  CG_SetConfigstring(CS_VIEWMODEL_SWAPS_OLD + 0, "mtl_a");
  CG_SetConfigstring(CS_VIEWMODEL_SWAPS_NEW + 0, "mtl_a_new");
  // Pair 1 has an old name but no new one, and pair 2 is complete. The swaps end at pair 1, so
  // mtl_c is never swapped.
  CG_SetConfigstring(CS_VIEWMODEL_SWAPS_OLD + 1, "mtl_b");
  CG_SetConfigstring(CS_VIEWMODEL_SWAPS_OLD + 2, "mtl_c");
  CG_SetConfigstring(CS_VIEWMODEL_SWAPS_NEW + 2, "mtl_c_new");
  EXPECT_EQ(reactions("cs 5409 mtl_b2"), (Lines{"DObj_ClearMaterialSwaps", "DObj_SwapMaterial mtl_a mtl_a_new"}));
  Com_SafeClientDObjFree(entnum);
  // The text differs from the last one so that it counts as a change; without the object not even
  // the clearing call is made.
  EXPECT_EQ(reactions("cs 5409 mtl_b3"), Lines{}) << "no view model: nothing";
  Com_ShutdownDObjs();
}

TEST_F(ConfigstringTest, ScriptMenuNamesThatCouldLeaveTheMenuFolderAreNotLoaded) {
  // Static, because a lambda stored as a plain function pointer cannot capture locals. That is
  // also why the list is cleared before use.
  static std::vector<std::string> loaded;
  static CgMenuHooks menus{};
  menus.loadScriptMenu = [](int32_t, const char* path, int32_t kind) {
    loaded.push_back(std::string(path) + " " + std::to_string(kind));
    return int32_t(1);
  };
  CG_SetMenuHooks(&menus);
  loaded.clear();
  CG_SetConfigstring(CS_SCRIPT_MENUS + 1, "pause");
  CG_LoadScriptMenuConfigstring(CS_SCRIPT_MENUS + 1);
  CG_LoadScriptMenuConfigstring(CS_SCRIPT_MENUS + 2);  // empty: nothing
  // The name is placed between "ui/scriptmenus/" and ".menu". One entry also shows that
  // CG_SetConfigstring only stores the text and that the empty slot was passed over.
  EXPECT_EQ(loaded, Lines{"ui/scriptmenus/pause.menu 7"});
  // Path separators of either kind, ".." and a drive-style colon are each refused with an error
  // before the path reaches the loader.
  for (const char* name : {"..\\x", "a/b", "..", "c:menu", "x\\y"}) {
    CG_SetConfigstring(CS_SCRIPT_MENUS + 3, name);
    std::string text;
    EXPECT_EQ(ExpectComError([] { CG_LoadScriptMenuConfigstring(CS_SCRIPT_MENUS + 3); }, &text), 1) << name;
    EXPECT_EQ(text, std::string("\x1f" "Could not load script menu file '") + name + "'\n");
  }
  EXPECT_EQ(loaded.size(), 1u) << "none of them reached the loader";
  g_inUse = false;
  // This is the same slot that loaded "pause" above, so only the flag can be what stops it.
  CG_LoadScriptMenuConfigstring(CS_SCRIPT_MENUS + 1);
  EXPECT_EQ(loaded.size(), 1u) << "nothing while client 0 is not in use";
}

TEST_F(ConfigstringTest, TheMapNameIsTheMapnameDvarsValue) {
  // The dvar must hold its value before CG_CopyMapName reads it.
  Dvar_RegisterString("mapname", "village_night", 0);
  CG_CopyMapName();
  EXPECT_STREQ(CG_GetMapName(), "village_night");
}

}  // namespace
