// Effect models into the renderer's scene: the placement, the render
// flags, the colours of tinted models, the models not added.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_models.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_warnings.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

// Draws one effect with a single model element and checks what the effects code puts into the
// renderer's scene for it. Both tests go through draw(), which builds a definition from a Model,
// draws the element list and returns the scene's model count. The effect system is made anew
// inside draw(), while the scene is cleared only when the next draw() starts, so the tests read
// scene entry 0 after the effect itself is gone.
alignas(16) unsigned char g_model[512];
XModel* model() { return reinterpret_cast<XModel*>(g_model); }

class EffectModels : public ::testing::Test {
 protected:
  void SetUp() override {
    FxTest_StartServices();
    Dvar_SetIntByName("fx_alphaThreshold", 10);
    R_ClearWarningTimes();
    R_ClearScene();
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    system->camera = system->drawCamera;
    // Elements are allocated with a start of 400, so the one drawn is 100 ms old.
    system->msecDraw = 500;
  }
  void TearDown() override {
    FX_ShutdownSystem(0);
    R_ClearScene();
    Dvar_Shutdown();
    // The struct outlives Dvar_Shutdown, so it is emptied here rather than carried into the next
    // test.
    fxDvars = FxDvars{};
  }
  // Member order matters: the case table fills it by position as scale, alpha, flags2, flags.
  struct Model {
    float scale = 1.0f;
    float alpha = 1.0f;
    uint8_t flags2 = 0;
    uint32_t flags = 0;
  };
  uint32_t draw(const Model& m) {
    R_ClearScene();
    FxTestDef d({FX_ELEM_TYPE_MODEL});
    FxElemVisStateSample& s = d.samples[0];
    s.a.scale = m.scale;  // base plus a random share of b
    s.b.scale = 0.0f;
    // Both states get the same alpha, so a random share between them cannot move it.
    s.a.color[3] = s.b.color[3] = m.alpha;
    d.elems[0].flags2 = m.flags2;
    d.elems[0].flags = m.flags;
    FxEffect* effect = FxTest_MakeEffect(system, d, nullptr, 100.0f);
    d.elems[0].visual.model = model();
    // A handle is twelve times the element's index: handle 24 is elems[2].
    const uint32_t h = FX_AllocElem(system, effect, 1, 0, 400);
    std::memcpy(system->elems[h / 12].origin, effect->frameNow.origin, 3 * sizeof(float));
    // Kept because the lighting slot is looked up by handle after the system has been made again.
    handle = h;
    FX_DrawEffectElemList(system, effect, nullptr, 1, system->msecDraw);
    // The effect refers to d, which dies at return, so the system is emptied first; camera and
    // time must then be set again for the next call.
    FX_ShutdownSystem(0);
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    system->camera = system->drawCamera;
    system->msecDraw = 500;
    return R_GetSceneModelCount();
  }
  FxSystem* system = nullptr;
  uint32_t handle = 0;
};

TEST_F(EffectModels, AModelIsAddedAtTheElementWithItsScaleFlagsAndLightingSlot) {
  ASSERT_EQ(draw(Model{}), 1u);
  const GfxSceneModel& m = R_GetSceneModels()[0];
  EXPECT_EQ(m.model, model());
  EXPECT_FLOAT_EQ(m.origin[0], 100.0f);
  EXPECT_FLOAT_EQ(m.scale, 1.0f);
  // The flags the effects hand, through the renderer's motion-blur rule.
  EXPECT_EQ(m.renderFlags, R_ApplyMotionBlurRule(0xe00u | 0x10000u) & RF_CALLER_BITS);
  EXPECT_NEAR(m.quat[0] * m.quat[0] + m.quat[1] * m.quat[1] + m.quat[2] * m.quat[2] + m.quat[3] * m.quat[3], 1.0f,
              1e-5f);
  const GfxFxModelColors* c = R_GetFxModelColors(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->lightingHandle, FX_GetElemLightingHandleSlot(0, handle));
}

TEST_F(EffectModels, RenderFlagsAndWhichModelsAreAdded) {
  struct Case {
    const char* what;
    Model m;
    uint32_t wantCount;
    uint32_t wantFlags;
  };
  // A plain model carries 0x10000 and the no-shadow one lacks it; tinting adds 0x100000. Alpha 0
  // drops a model only when it is tinted.
  const Case cases[] = {
      {"scale 0", {0.0f, 1.0f, 0, 0}, 0, 0},
      {"untinted below the threshold: no alpha test", {1.0f, 0.0f, 0, 0}, 1, 0xe00 | 0x10000},
      {"tinted below the threshold", {1.0f, 0.0f, FX_ELEM2_MODEL_TINTED, 0}, 0, 0},
      {"tinted", {1.0f, 1.0f, FX_ELEM2_MODEL_TINTED, 0}, 1, 0xe00 | 0x10000 | 0x100000},
      {"no shadows, render flag 1", {1.0f, 1.0f, FX_ELEM2_MODEL_NO_SHADOW, FX_ELEM_MODEL_RENDER_FLAG_1}, 1, 0xe00 | 0x1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(draw(c.m), c.wantCount) << c.what;
    if (c.wantCount) {
      EXPECT_EQ(R_GetSceneModels()[0].renderFlags, R_ApplyMotionBlurRule(c.wantFlags) & RF_CALLER_BITS) << c.what;
      // The colours come along: the element's colour and tint for a tinted
      // model (white otherwise) and the light colour, which a tinted
      // model's lighting record also holds.
      const GfxFxModelColors* colors = R_GetFxModelColors(0);
      ASSERT_NE(colors, nullptr) << c.what;
      const bool tinted = c.wantFlags & 0x100000u;
      // The second case has alpha 0 but is untinted, so it still expects 1.0.
      EXPECT_FLOAT_EQ(colors->color[3], tinted ? c.m.alpha : 1.0f) << c.what;
      if (tinted) {
        const uint32_t constants = R_SceneConstantsIndex(R_GetSceneModels()[0].packed);
        ASSERT_GT(constants, 0u) << c.what;
        const GfxSpecialModelConstants& k = R_GetSpecialModelConstants()[constants];
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(k.backend[i], colors->lightColor[i]) << c.what;
        EXPECT_EQ(k.backend[7], colors->color[3]) << c.what;
        // headQuat carries the tint here, not a rotation.
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(k.headQuat[i], colors->tint[i]) << c.what;
      }
    }
  }
}

}  // namespace
