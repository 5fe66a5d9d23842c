// Dynamic lights through the engine's start-up on the built-in test level:
// an effects fixture adds two omni lights next to the interior wall, where
// the level has put its actor (whose material has the light techniques).
// Each kept light's view is an omni view holding world runs and the
// actor's surface in its lit list, and the floor's static models inside it
// come back as its lit streams; with "r_dlightLimit" 1 only the light
// nearer the player is kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_entity_state.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_frame.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_public.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

// Beside the actor (250, 0) and before the wall at x = 320; the first is
// the nearer to the player at his start.
constexpr float NEAR_LIGHT[3] = {265.0f, -12.0f, 24.0f};
constexpr float FAR_LIGHT[3] = {300.0f, 14.0f, 24.0f};
constexpr float LIGHT_RADIUS = 100.0f;

void addOmni(const float* origin) {
  GfxSceneLights* lights = R_GetSceneLights();
  SceneLight& l = lights->omni[lights->omniCount.fetch_add(1)];
  l = SceneLight{};
  l.type = R_LIGHT_OMNI;
  std::memcpy(l.origin, origin, sizeof(l.origin));
  l.radius = LIGHT_RADIUS;
  l.color[0] = l.color[1] = l.color[2] = 1.0f;
  l.slot = -1;
  l.def = R_GetDefaultLightDef();
}

// The effects fixture: the frame's two lights join before the effects'
// update passes, as an effect's lights do.
void effectsLights(const char* step) {
  if (std::strcmp(step, "CG_EffectsPasses45") != 0) return;
  addOmni(FAR_LIGHT);
  addOmni(NEAR_LIGHT);
}

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

void setDvar(const char* name, int32_t value) {
  Cbuf_ExecuteText(0, 0, (std::string("set ") + name + " " + std::to_string(value) + "\n").c_str());
}

int32_t findActor() {
  for (int32_t e = 0; e < 1024; ++e) {
    const ClientEntity* cent = CG_GetEntity(0, e);
    if (cent && cent->currentState.eType == ET_ACTOR && Com_GetClientDObj(e, 0)) return e;
  }
  return -1;
}

int32_t sceneDObjOf(int32_t entityNum) {
  for (uint32_t i = 0; i < R_GetSceneDObjCount(); ++i)
    if (int32_t(R_SceneEntityNum(R_GetSceneDObjs()[i].packed)) == entityNum) return int32_t(i);
  return -1;
}

// The camera's view of the last frame with dynamic lights (null: none).
const GfxViewLights* litView() {
  for (int32_t view = 0; view < 4; ++view)
    if (const GfxViewLights* v = R_GetViewLights(view); v && v->dynamicCount > 0) return v;
  return nullptr;
}

bool sameOrigin(const float* a, const float* b) { return std::memcmp(a, b, 3 * sizeof(float)) == 0; }

TEST(LightEntityStartup, TwoOmniLightsBesideTheWallListItAndTheActor) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    setDvar(TEST_LEVEL_ACTOR_MODEL_DVAR, 1);
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    int32_t actor = -1;
    for (int32_t i = 0; i < 100 && (actor = findActor()) < 0; ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_GE(actor, 0) << "the level's actor has a client model";
    setDvar(TEST_LEVEL_PLACE_ACTOR_DVAR, 1);
    const ClientEntity* cent = CG_GetEntity(0, actor);
    for (int32_t i = 0; i < 100 && cent->lerpOrigin[0] != TEST_LEVEL_ACTOR_IN_VIEW[0]; ++i)
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
    ASSERT_FLOAT_EQ(cent->lerpOrigin[0], TEST_LEVEL_ACTOR_IN_VIEW[0]) << "the level put the actor in view";

    CG_SetFrameStepTrace(effectsLights);
    ASSERT_NO_FATAL_FAILURE(runFrames(3));
    const GfxViewLights* v = litView();
    ASSERT_NE(v, nullptr) << "the camera kept the added lights";
    ASSERT_EQ(v->dynamicCount, 2u);
    const int32_t scene = sceneDObjOf(actor);
    ASSERT_GE(scene, 0);
    RModelSurfaceInput inputs[4];
    ASSERT_EQ(R_GetDObjSurfaceInputs(uint32_t(scene), inputs, 4), 1) << "the actor's one surface is described";
    for (int32_t s = 0; s < 2; ++s) {
      SCOPED_TRACE(s);
      const GfxLightSlot* slot = R_GetLightSlot(s);
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(slot->view.valid, 1);
      EXPECT_EQ(slot->view.header.technique, TEST_LEVEL_LIGHT_TECHNIQUE) << "an omni light's view";
      EXPECT_EQ(slot->view.header.index, int32_t(v->staticCount) + s);
      EXPECT_NE(slot->view.worldRuns.runs, nullptr) << "the floor and the wall inside the light";
      EXPECT_GT(slot->view.worldRuns.wordCount, 0u);
      bool actorLit = false;
      for (uint32_t i = 0; i < slot->view.surfCount; ++i)
        actorLit = actorLit || (slot->view.surfs[i].fields & 0xFFFF) == inputs[0].recordIndex;
      EXPECT_TRUE(actorLit) << "the actor's surface is in the light's view";
      // The floor's static models inside the light come back as its lit
      // streams (an omni light has no shadow group).
      EXPECT_GT(slot->staticModelCount, 0u);
      const StaticModelViewList* lit = R_GetStaticModelLightList(s, false);
      ASSERT_NE(lit, nullptr);
      uint32_t litBytes = 0;
      for (const StaticModelStreamDesc& d : lit->modes) litBytes += d.bytes;
      EXPECT_GT(litBytes, 0u);
      const StaticModelViewList* shadow = R_GetStaticModelLightList(s, true);
      for (const StaticModelStreamDesc& d : shadow->modes) EXPECT_EQ(d.bytes, 0u);
    }

    // One light a frame: the nearer is kept.
    Cbuf_ExecuteText(0, 0, "set r_dlightLimit 1\n");
    ASSERT_NO_FATAL_FAILURE(runFrames(3));
    CG_SetFrameStepTrace(nullptr);
    v = litView();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->keptCount, 1u);
    EXPECT_TRUE(sameOrigin(v->dynamic[0].origin, NEAR_LIGHT)) << "the nearer light stays";
    EXPECT_EQ(R_GetLightSlot(0)->view.header.technique, TEST_LEVEL_LIGHT_TECHNIQUE);
  });
}

}  // namespace
