// The sound builtins in the started engine: after Com_Init and the spawn of
// a writer-made level whose zone holds alias lists, the level script's
// PlayMusic, AddSubmix and AmbientPlay reach the client in order with the
// ambient track in its configstring and the sound system's slot,
// SetSoundAliasField changes the loaded alias GetSoundAliasField reads, and
// GetDopplerPitch takes the speed of sound of the zone's Doppler preset that
// SetDopplerPreset made current.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_standin.h"
#include "core/common/test_env.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/builtins/gscr_sound.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "level_script_run.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_configstrings.h"
#include "sound/snd_public.h"
#include "test_map_builder.h"
#include "sound/snd_test_requests.h"

namespace {

constexpr uint32_t BEFORE_FIELD = 4500;
constexpr uint32_t AFTER_FIELD = 4501;
constexpr uint32_t DOPPLER_FIELD = 4502;
constexpr float ZONE_VOL_MAX = 0.9f;

// sound: PlayMusic("s77_music"); AddSubmix("s77_duck"); AmbientPlay("s77_amb", 0.25);
// level.before = GetSoundAliasField("s77_amb", "vol_max");
// SetSoundAliasField("s77_amb", "VOL_MAX", 0.5);
// level.after = GetSoundAliasField("s77_amb", "vol_max").
constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_s77snd
func sound
  CheckArgumentCount
  PushString "s77_music"
  InvokeBuiltin1 0x73
  PopTop
  PushString "s77_duck"
  InvokeBuiltin1 0x76
  PopTop
  PushF32 0.25
  PushString "s77_amb"
  InvokeBuiltin2 0x122
  PopTop
  PushString "vol_max"
  PushString "s77_amb"
  InvokeBuiltin2 0x28C
  StoreLevelField 4500
  PushF32 0.5
  PushString "VOL_MAX"
  PushString "s77_amb"
  InvokeBuiltin3 0x28D
  PopTop
  PushString "vol_max"
  PushString "s77_amb"
  InvokeBuiltin2 0x28C
  StoreLevelField 4501
  ReturnNothing
func doppler
  CheckArgumentCount
  PushString "s77_fast"
  InvokeBuiltin1 0x233
  PopTop
  PushVectorConstant -100 0 0
  PushVectorConstant 100 0 0
  PushVectorConstant 0 0 0
  PushVectorConstant 0 0 0
  InvokeBuiltin4 0x245
  StoreLevelField 4502
  ReturnNothing
)";

float levelFloat(uint32_t field) {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, field);
  const float f = v.type == VAR_FLOAT ? v.u.floatValue : -1.0f;
  Scr_RemoveRefToValue(v);
  return f;
}

std::string configstring(int32_t index) {
  static char text[SND_AMBIENT_TEXT_SIZE];
  SV_GetConfigstring(index, text, sizeof(text));
  return text;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString("{\n\"classname\" \"worldspawn\"\n}\n");
  TestLevelContent level;
  level.name = "sp_s77snd";
  level.map = &map;
  level.scripts = LEVEL_SCRIPT;
  level.addAssets = [](FFZone& zone, const char*) {
    for (const char* name : {"s77_music", "s77_amb"}) {
      SoundAliasList* list = zone.make<SoundAliasList>();
      list->name = zone.keep(name);
      list->count = 1;
      list->head = zone.make<SoundAlias>(1);
      list->head[0].aliasName = zone.keep(name);
      // The alias's raw bytes travel as stored.
      std::memcpy(reinterpret_cast<unsigned char*>(&list->head[0]) + snd_alias::VOL_MAX, &ZONE_VOL_MAX,
                  sizeof(float));
      zone.addAsset(ASSET_TYPE_SOUND, list);
    }
    // A speed of sound of 1000: a source closing at 100 units per second
    // on a still listener sounds 1.1 times higher.
    DopplerPreset* preset = zone.make<DopplerPreset>();
    preset->name = zone.keep("s77_fast");
    preset->speedOfSound = 1000.0f;
    zone.addAsset(ASSET_TYPE_DOPPLERPRESET, preset);
  };
  std::string error;
  ASSERT_TRUE(TestLevel_WriteAndSpawn(install.path(), level, &error)) << error;

  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) TestLevel_RunGameFrame();
  ASSERT_TRUE(player->inUse && player->client);
  CG_StandInClearExecutedServerCommands();
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_s77snd", "sound"));

  EXPECT_FLOAT_EQ(levelFloat(BEFORE_FIELD), ZONE_VOL_MAX) << "the zone's alias as loaded";
  EXPECT_FLOAT_EQ(levelFloat(AFTER_FIELD), 0.5f) << "the write reached the loaded alias";
  const SoundAlias* loaded = SND_GetFirstAliasOfList(SND_FindLoadedAliasList("s77_amb"));
  ASSERT_NE(loaded, nullptr);
  float volMax = 0.0f;
  std::memcpy(&volMax, reinterpret_cast<const unsigned char*>(loaded) + snd_alias::VOL_MAX, sizeof(float));
  EXPECT_FLOAT_EQ(volMax, 0.5f);
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_s77snd", "doppler"));
  EXPECT_NEAR(levelFloat(DOPPLER_FIELD), 1.1f, 1e-4f) << "the loaded preset's speed of sound";
  SND_SetDopplerPreset(nullptr);

  // Both slots free: the track takes slot 1, and, exclusive, slot 0 is emptied.
  const std::string track = "n\\s77_amb\\t\\250\\v\\1000\\e\\1";
  EXPECT_EQ(configstring(CS_AMBIENT_TRACKS + 1), track);
  EXPECT_EQ(configstring(CS_AMBIENT_TRACKS), "");
  char slot[SND_AMBIENT_TEXT_SIZE];
  SND_GetAmbientSlot(1, slot, sizeof(slot));
  EXPECT_EQ(std::string(slot), track);

  const std::string music = "mu_play s77_music 0 1000 1\n";
  const std::string submix = "addsubmix " + std::to_string(ScrString_Find("s77_duck")) + " -1 1.00\n";
  std::vector<std::string> executed;
  const auto at = [&executed](const std::string& text) {
    return std::find(executed.begin(), executed.end(), text) - executed.begin();
  };
  const auto ambientAt = [&executed]() {
    return std::find_if(executed.begin(), executed.end(),
                        [](const std::string& t) { return t.rfind("cs 2387", 0) == 0; }) -
           executed.begin();
  };
  for (int32_t i = 0; i < 100; ++i) {
    TestLevel_RunGameFrame();
    executed = CG_StandInExecutedServerCommands();
    if (at(submix) < std::ssize(executed) && ambientAt() < std::ssize(executed)) break;
  }
  ASSERT_LT(at(music), std::ssize(executed)) << "the music reached the client";
  ASSERT_LT(at(submix), std::ssize(executed)) << "the submix reached the client";
  EXPECT_LT(at(music), at(submix));
  EXPECT_LT(at(submix), ambientAt()) << "the ambient configstring follows the commands sent before it";
}

TEST(SoundBuiltinsStartup, ALevelScriptsMusicSubmixAndAmbientTrackReachTheClientAndItsAliasWriteTheLoadedAlias) {
  TestRunInStartedEngine(run);
}

}  // namespace
