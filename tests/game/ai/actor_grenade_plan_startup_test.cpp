// Grenade hints through the engine's own start-up: after Com_Init the
// server's spawn of a writer-made level keeps the origins of its
// "info_grenade_hint" entities (which become no entities), an actor made on
// the level's entity plans a throw the level's wall blocks over the hint,
// and the next level, with 513 hints, ends the map with the limit's
// message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "actor_rig.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "support/expect_error.h"
#include "game/ai/actor_grenade_plan.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

void frame(int32_t ms) {
  ShimClock_AdvanceMs(ms);
  Com_Frame();
  SV_WaitServer();
}

std::string hintEntity(float x, float y, float z) {
  return "{\n\"classname\" \"info_grenade_hint\"\n\"origin\" \"" + std::to_string(x) + " " + std::to_string(y) + " " +
         std::to_string(z) + "\"\n}\n";
}

bool writeLevel(const TestInstallFolder& install, const char* name, const std::string& entities, bool walled) {
  TestMapBuilder map;
  map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
  if (walled) {
    const float mins[3] = {190.0f, -512.0f, 0.0f};
    const float maxs[3] = {210.0f, 512.0f, 300.0f};
    map.addBox(mins, maxs);
    map.addCeiling(440.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
  }
  const std::string text = "{\n\"classname\" \"worldspawn\"\n}\n" + entities;
  map.setEntityString(text.c_str());
  TestLevelContent level;
  level.name = name;
  level.map = &map;
  std::string error;
  const bool ok = TestLevel_WriteZone(install.path(), level, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  const std::string soldier = "{\n\"classname\" \"script_model\"\n\"targetname\" \"thrower\"\n\"origin\" \"0 0 7\"\n}\n";
  ASSERT_TRUE(writeLevel(install, "sp_hints", soldier + hintEntity(200, 0, 380) + hintEntity(-300, 40, 16), true));
  std::string crowd;
  for (int i = 0; i <= GRENADE_MAX_HINTS; ++i) crowd += hintEntity(float(i % 32) * 8, float(i / 32) * 8, 16);
  ASSERT_TRUE(writeLevel(install, "sp_hintcrowd", crowd, false));

  frame(10);
  SV_SpawnServer("sp_hints", false, 0, 0, 1);
  frame(10);
  EXPECT_STREQ(Com_GetErrorText(), "");
  ASSERT_EQ(GrenadeHints_Count(), 2);
  EXPECT_EQ(GrenadeHints_Get(0)[2], 380.0f);
  EXPECT_EQ(GrenadeHints_Get(1)[0], -300.0f);
  int32_t entities = 0;
  for (uint32_t i = G_MAX_CLIENTS; i < ENTITYNUM_WORLD; ++i) entities += G_GetEntity(i)->inUse ? 1 : 0;
  EXPECT_EQ(entities, 1) << "the hints became no entities";
  EXPECT_NE(Dvar_FindVar("ai_maxGrenadeThrowSpeed"), nullptr);

  // The wall stops the direct throw; the hint over it carries it.
  GameEntity* ent = G_GetEntity(G_MAX_CLIENTS);
  ASSERT_TRUE(ent->inUse);
  ActorRig rig;
  Actor* actor = rig.spawnOn(ent, AI_SPECIES_HUMAN);
  ASSERT_NE(actor, nullptr);
  const float base[3] = {0, 0, 7};
  const float target[3] = {380, 0, 8};
  float origin[3];
  float v[3];
  EXPECT_TRUE(Actor_PlanGrenadeThrowAt(actor, base, target, origin, v));
  EXPECT_NE(Actor_GetGrenadePlan(actor)->method, nullptr);
  frame(50);

  std::string text;
  EXPECT_EQ(ExpectComError([&] { SV_SpawnServer("sp_hintcrowd", false, 0, 0, 1); }, &text), ERR_DROP);
  EXPECT_EQ(text, "MAX_GRENADE_HINTS (512) exceeded\n");
}

TEST(GrenadePlanStartup, TheLevelsHintsComeWithItsSpawnAndThe513thEndsTheMap) { TestRunInStartedEngine(run); }

}  // namespace
