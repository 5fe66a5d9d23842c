// The client game's map-start initialisation through the engine's real
// start-up: "map" on a writer-made level whose zone holds the HUD menu list
// with a "Compass" menu, the mantle timing table, footstep lists of one
// surface and the default, two physics presets naming one collision set in
// two letter cases, and whiz-by lists. The initialisation runs its steps in
// order, the HUD menus open and give the compass size, the sound media and
// sets come from the zone, and a box dropped in the client's physics world
// plays one speed-scaled collision sound of its preset's set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_init.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_sound_sets.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"
#include "ui/ui_standin.h"
#include "ff_zone.h"
#include "level_writer.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "sound/snd_test_requests.h"

namespace {

constexpr char LEVEL[] = "init_media_level";
constexpr int32_t CONCRETE = 5;
constexpr float COMPASS_WIDTH = 120.0f;
constexpr float COMPASS_HEIGHT = 90.0f;

constexpr const char* ENTITY_STRING =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n\"angle\" \"0\"\n}\n";
constexpr const char* SCRIPT = R"(
file maps/init_media_level
func main
  CheckArgumentCount
  ReturnNothing
)";

constexpr const char* SOUNDS[] = {"step_run_default", "step_run_concrete", "crate_set_default", "whizby_near_00_LR",
                                  "whizby_near_01_L", "whizby_near_01_R", "mantle_up"};

MenuDef* menu(FFZone& z, const char* name, float width, float height) {
  MenuDef* m = z.make<MenuDef>();
  m->data = z.make<MenuData>();
  m->window.name = z.keep(name);
  const float rect[4] = {10.0f, 20.0f, width, height};
  std::memcpy(reinterpret_cast<uint8_t*>(&m->window) + 8, rect, sizeof(rect));
  return m;
}

void addAssets(FFZone& z, const char*) {
  for (const char* name : SOUNDS) {
    SoundAliasList* list = z.make<SoundAliasList>();
    list->name = z.keep(name);
    list->count = 1;
    list->head = z.make<SoundAlias>(1);
    list->head[0].aliasName = z.keep(name);
    z.addAsset(ASSET_TYPE_SOUND, list);
  }
  const char* presets[][2] = {{"crate_a", "Crate_Set"}, {"crate_b", "crate_set"}};
  for (const auto& [name, set] : presets) {
    PhysPreset* p = z.make<PhysPreset>();
    p->name = z.keep(name);
    p->sndAliasPrefix = z.keep(set);
    p->mass = 10.0f;
    p->friction = 0.8f;
    p->contents = 0xFFFFFFFFu;
    p->bulletForceScale = 1.0f;
    p->sndSpeedMin = 0.0f;
    p->sndSpeedMax = 100000.0f;
    p->sndVolumeMin = 0.0f;
    p->sndVolumeMax = 1.0f;
    p->sndPitchMin = p->sndPitchMax = 1.0f;
    z.addAsset(ASSET_TYPE_PHYSPRESET, p);
  }
  MenuFile* hud = z.make<MenuFile>();
  hud->name = z.keep("ui/hud.txt");
  hud->menuCount = 2;
  hud->menus = z.make<MenuDef*>(2);
  hud->menus[0] = menu(z, "Compass", COMPASS_WIDTH, COMPASS_HEIGHT);
  hud->menus[1] = menu(z, "hud_ammo", 50.0f, 40.0f);
  z.addAsset(ASSET_TYPE_MENUFILE, hud);
}

bool writeLevel(const std::filesystem::path& install, std::string* error) {
  TestMapBuilder map;
  map.setEntityString(ENTITY_STRING);
  TestLevelContent content;
  content.name = LEVEL;
  content.map = &map;
  content.scripts = SCRIPT;
  content.addAssets = addAssets;
  content.stringTables = {{"sounddata/mantle_timing.csv", {{"0.5", "mantle_up"}, {"1.25", "no_such_list"}}}};
  return TestLevel_WriteZone(install, content, error);
}

std::string nameOf(const SoundAliasList* l) { return l ? l->name : "null"; }

// The initialisation's steps as they began (main thread).
std::vector<std::string> g_steps;
void noteStep(int32_t step) { g_steps.push_back(std::to_string(step)); }

TEST(InitStartup, TheMapStartRunsItsStepsOpensTheHudAndResolvesTheLevelsSounds) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    std::string error;
    ASSERT_TRUE(writeLevel(install.path(), &error)) << error;
    StandInRecorder& ui = UI_StandInRecorder();
    ui.clear();
    ui.enable(true);
    g_steps.clear();
    CG_SetInitStepObserver(noteStep);
    Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
    CG_SetInitStepObserver(nullptr);
    ui.enable(false);
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int32_t i = 0; i < 4; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    SV_WaitServer();

    // The initialisation's 19 steps, once each and in order, the HUD menus
    // opening within the twelfth.
    std::vector<std::string> expected;
    for (int32_t n = 1; n <= 19; ++n) expected.push_back(std::to_string(n));
    EXPECT_EQ(g_steps, expected);
    int32_t adds = 0;
    std::vector<std::string> opened;
    for (const std::string& line : ui.lines()) {
      if (line.rfind("UI_AddMenu ", 0) == 0) ++adds;
      if (line.rfind("Menus_Open ", 0) == 0) opened.push_back(line.substr(11));
    }
    EXPECT_EQ(adds, 1) << "the level has no patch list";
    EXPECT_EQ(opened, (std::vector<std::string>{"0 Compass", "0 hud_ammo"}));
    float width = 0, height = 0;
    CG_GetCompassSize(&width, &height);
    EXPECT_EQ(width, COMPASS_WIDTH);
    EXPECT_EQ(height, COMPASS_HEIGHT);

    // The sound record of the level's lists.
    const CgSoundMedia* m = CG_GetSoundMedia();
    for (int32_t s = 0; s < CG_SOUND_SURFACES; ++s)
      EXPECT_EQ(nameOf(m->actorSteps[1][s]), s == CONCRETE ? "step_run_concrete" : "step_run_default") << s;
    EXPECT_EQ(nameOf(CG_GetMantleTimingAlias(0)), "mantle_up");
    EXPECT_FLOAT_EQ(CG_GetMantleTimingTime(1), 1.25f);
    EXPECT_EQ(CG_GetMantleTimingAlias(1), nullptr) << "a missing list";
    EXPECT_EQ(CG_GetMantleTimingAlias(2), nullptr);
    EXPECT_EQ(SND_GetWhizbySettings().counts[0], 2);
    const CgWhizbyBand* nearBand = CG_GetWhizbyBand(0);
    EXPECT_EQ(nameOf(nearBand->left[0]), "whizby_near_00_LR");
    EXPECT_EQ(nearBand->right[0], nullptr);
    EXPECT_EQ(nameOf(nearBand->right[1]), "whizby_near_01_R");

    // Both presets play the one set.
    auto* crate = static_cast<const PhysPreset*>(DB_FindAssetHeader(ASSET_TYPE_PHYSPRESET, "crate_a", false).data);
    auto* other = static_cast<const PhysPreset*>(DB_FindAssetHeader(ASSET_TYPE_PHYSPRESET, "crate_b", false).data);
    ASSERT_TRUE(crate && other);
    EXPECT_EQ(crate->type, other->type);
    const CgCollisionSoundSet* set = CG_GetCollisionSoundSet(crate->type);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(nameOf(set->aliases[0]), "crate_set_default");

    // A box dropped on a floor of the client's world lands with one sound of
    // its set, at the bottom of the box.
    const PhysWorldId world = PHYS_ID_CLIENT_ENTS;
    Phys_WaitForWorkerCmds();
    ASSERT_TRUE(Phys_WorldExists(world));
    const PhysBounds floor = {{0, 0, -16.0f}, {512.0f, 512.0f, 16.0f}};
    Phys_ObjAddBox(world, Phys_GetGroundBody(world), &floor, false);
    const float origin[3] = {0, 0, 40};
    const float quat[4] = {0, 0, 0, 1};
    const PhysObjHandle box = Phys_ObjCreate(world, origin, quat, nullptr, crate);
    ASSERT_NE(box, 0u);
    const PhysBounds shape = {{0, 0, 0}, {8, 8, 8}};
    Phys_ObjAddBox(world, box, &shape, false);
    SND_StandInResetClientState();
    int32_t t = Phys_GetCurTime(world);
    for (int32_t i = 0; i < 200 && SND_StandInSpeedSounds().empty(); ++i) Phys_RunToTimeNow(world, t += 17);
    const std::vector<SndSpeedSoundRequest> heard = SND_StandInSpeedSounds();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(nameOf(heard[0].list), "crate_set_default");
    EXPECT_NEAR(heard[0].origin[2], 0.0f, 1.0f);
    EXPECT_GT(heard[0].volume, 0.0f);
    Phys_ObjDestroy(world, box);
    SND_StandInResetClientState();
  });
}

}  // namespace
