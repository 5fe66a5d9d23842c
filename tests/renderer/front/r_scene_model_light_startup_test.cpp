// A scene model through the engine's start-up on the built-in test level:
// an effects fixture adds two omni lights beside the level's actor and, at
// the same step, an effect's model wearing the actor's model between them.
// The model's surfaces come from the records its level of detail got when
// it was added, with the materials the animation code described for that
// level: the camera's lists hold them, and so does each light's view.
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
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene_ent_lists.h"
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

// An effect's model wearing the actor's model, between the two lights: a
// scene model the effects add each frame at the same step.
constexpr float EFFECT_MODEL_ORIGIN[3] = {282.0f, 0.0f, 16.0f};
const XModel* g_effectModel = nullptr;

void effectsLightsAndModel(const char* step) {
  effectsLights(step);
  if (std::strcmp(step, "CG_EffectsPasses45") != 0 || !g_effectModel) return;
  GfxFxModelPlacement at{};
  at.quat[3] = 1.0f;
  std::memcpy(at.origin, EFFECT_MODEL_ORIGIN, sizeof(at.origin));
  at.scale = 1.0f;
  R_AddEffectModel(g_effectModel, &at, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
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

// The camera's view of the last frame with dynamic lights (null: none).
const GfxViewLights* litView() {
  for (int32_t view = 0; view < 4; ++view)
    if (const GfxViewLights* v = R_GetViewLights(view); v && v->dynamicCount > 0) return v;
  return nullptr;
}

bool sameOrigin(const float* a, const float* b) { return std::memcmp(a, b, 3 * sizeof(float)) == 0; }

int32_t effectSceneModel() {
  for (uint32_t i = 0; i < R_GetSceneModelCount(); ++i)
    if (R_GetSceneModels()[i].model == g_effectModel && sameOrigin(R_GetSceneModels()[i].origin, EFFECT_MODEL_ORIGIN))
      return int32_t(i);
  return -1;
}

bool holdsRecord(const DrawSurf* surfs, uint32_t count, uint16_t record) {
  for (uint32_t j = 0; surfs && j < count; ++j)
    if ((surfs[j].fields & 0xFFFF) == record) return true;
  return false;
}

bool inCameraLists(uint16_t record) {
  for (int32_t region = 0; region < R_CAMERA_REGIONS; ++region) {
    const int32_t list = R_SceneListForCameraRegion(region);
    if (list >= 0 && holdsRecord(R_GetSceneSurfaceList(list), R_GetSceneSurfaceListCount(list), record)) return true;
  }
  return false;
}

// The level's actor placed in view, after the map's start.
int32_t startWithActorInView() {
  setDvar(TEST_LEVEL_ACTOR_MODEL_DVAR, 1);
  Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
  EXPECT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
  runFrames(4);
  int32_t actor = -1;
  for (int32_t i = 0; i < 100 && (actor = findActor()) < 0; ++i) runFrames(1);
  if (actor < 0) return -1;
  setDvar(TEST_LEVEL_PLACE_ACTOR_DVAR, 1);
  const ClientEntity* cent = CG_GetEntity(0, actor);
  for (int32_t i = 0; i < 100 && cent->lerpOrigin[0] != TEST_LEVEL_ACTOR_IN_VIEW[0]; ++i) runFrames(1);
  return cent->lerpOrigin[0] == TEST_LEVEL_ACTOR_IN_VIEW[0] ? actor : -1;
}

TEST(SceneModelLightStartup, AnEffectModelInsideTwoLightsIsInTheirViewsAndTheCameraLists) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const int32_t actor = startWithActorInView();
    ASSERT_GE(actor, 0) << "the level put its actor in view";
    ASSERT_FALSE(HasFailure());
    g_effectModel = DObjGetModel(Com_GetClientDObj(actor, 0), 0);
    ASSERT_NE(g_effectModel, nullptr);
    CG_SetFrameStepTrace(effectsLightsAndModel);
    int32_t scene = -1;
    RModelSurfaceInfo info{};
    const RModelSurfaceInput* surfs = nullptr;
    int32_t n = 0;
    // The model's surfaces once a frame has drawn it (a loaded machine may
    // take a few frames before the effects' step adds it in view).
    for (int32_t i = 0; i < 60 && n <= 0; ++i) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      scene = effectSceneModel();
      n = scene >= 0 ? R_GetSceneModelSurfaces(uint32_t(scene), &info, &surfs) : 0;
    }
    CG_SetFrameStepTrace(nullptr);
    ASSERT_GE(scene, 0) << "the effect's model is in the scene";
    ASSERT_EQ(n, 1) << "the actor model's one surface at its level";
    EXPECT_GE(info.lod, 0);
    EXPECT_NE(surfs[0].kind, MODEL_SURF_KIND_HIDDEN);
    ASSERT_NE(surfs[0].material, nullptr) << "the level's material, as the animation code described it";
    EXPECT_TRUE(R_ModelMaterialHasTechnique(surfs[0].material, TEST_LEVEL_LIGHT_TECHNIQUE));
    const uint16_t record = surfs[0].recordIndex;
    EXPECT_TRUE(R_IsSceneModelVisible(uint32_t(scene), 0));
    EXPECT_TRUE(inCameraLists(record)) << "the camera lists the scene model";
    const GfxViewLights* v = litView();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->dynamicCount, 2u);
    for (int32_t s = 0; s < 2; ++s) {
      SCOPED_TRACE(s);
      const GfxLightSlot* slot = R_GetLightSlot(s);
      ASSERT_NE(slot, nullptr);
      ASSERT_EQ(slot->view.valid, 1);
      EXPECT_TRUE(holdsRecord(slot->view.surfs, slot->view.surfCount, record))
          << "the scene model is in the light's view";
    }
    g_effectModel = nullptr;
  });
}

}  // namespace
