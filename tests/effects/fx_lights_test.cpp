// Omni- and spot-light elements into the renderer's added-light lists:
// the colour scaled by the exposure, the radius, the lights that add
// nothing, and the third spot light of a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_lights.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_added_lights.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/r_fx_standin.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

// Builds effects that hold light elements, draws them with FX_DrawEffectElemList and reads back
// what reached the renderer's scene light lists. The fixture starts each test with no scene
// lights, a fresh effect system and a print sink that gathers warnings in g_printed. drawLights
// makes the definition, the effect and its elements from the type and width a test asks for, and
// the tests compare the counts, colours and radii with values worked out from the fixture's
// exposure.
GfxWorldFront g_world{};
std::vector<std::string> g_printed;
void capture(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_printed.emplace_back(text);
}

class EffectLights : public ::testing::Test {
 protected:
  void SetUp() override {
    FxTest_StartServices();
    R_ClearWarningTimes();
    // Emptied before the sink goes in, so warned() sees this test's lines only.
    g_printed.clear();
    Com_SetPrintSink(capture);
    R_SetWorld(&g_world);
    R_ClearSceneLights();
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    system->camera = system->drawCamera;
    system->msecDraw = 500;
    // The colour tests repeat this 0.002 in their factor, so the two must change together: 1000 /
    // 0.00064516 * 0.002 is about 3100.
    system->lightExposure = 0.002f;
  }
  void TearDown() override {
    FX_ShutdownSystem(0);
    Com_SetPrintSink(nullptr);
    R_SetWorld(nullptr);
    R_ClearSceneLights();
    Dvar_Shutdown();
    fxDvars = FxDvars{};
  }
  // count elements of the type, of width w, drawn as the list-1 pass does.
  void drawLights(uint8_t type, float width, int32_t count, const void* block) {
    FxTestDef d({type});
    d.samples[0].a.width = d.samples[0].a.height = width;
    for (float& m : d.samples[0].a.lightingMultipliers) m = 1.0f;
    // Only the first channel is lowered, so the tests can tell a scaled channel (0.5 times the
    // factor) from a full one.
    d.samples[0].a.color[0] = d.samples[0].b.color[0] = 0.5f;
    // The parameter block hangs from a different field for each light type, and any type but the
    // omni light takes extra48. The block has to outlive the draw below.
    if (type == FX_ELEM_TYPE_OMNI_LIGHT)
      d.elems[0].extra16 = static_cast<uint8_t*>(const_cast<void*>(block));
    else
      d.elems[0].extra48 = static_cast<uint8_t*>(const_cast<void*>(block));
    FxEffect* effect = FxTest_MakeEffect(system, d, nullptr, 100.0f);
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t h = FX_AllocElem(system, effect, 1, 0, 400);
      // A handle divided by 12 is the element's index. Elements sit at the effect's own origin,
      // which the omni test expects at x = 100.
      std::memcpy(system->elems[h / 12].origin, effect->frameNow.origin, 3 * sizeof(float));
    }
    FX_DrawEffectElemList(system, effect, nullptr, 1, system->msecDraw);
  }
  // Matches a part of a line, so text printed around the message does no harm.
  bool warned(const char* text) {
    for (const std::string& line : g_printed)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  FxSystem* system = nullptr;
};

TEST_F(EffectLights, AnOmniLightCarriesItsColourScaledByTheExposureAndItsWidthAsRadius) {
  const GfxOmniLightParams block{3.0f, 0.5f, {7.0f, 8.0f}};
  drawLights(FX_ELEM_TYPE_OMNI_LIGHT, 40.0f, 1, &block);
  ASSERT_EQ(R_GetSceneOmniLightCount(), 1);
  const SceneLight& l = R_GetSceneLights()->omni[0];
  const float factor = 1000.0f / 0.00064516f * 0.002f;
  // About 1550 here and 3100 for the next channel, each within 3.1.
  EXPECT_NEAR(l.color[0], 0.5f * factor, 1e-3f * factor);
  EXPECT_NEAR(l.color[1], factor, 1e-3f * factor);
  EXPECT_FLOAT_EQ(l.radius, 40.0f);
  EXPECT_FLOAT_EQ(l.origin[0], 100.0f);
  EXPECT_FLOAT_EQ(l.physicalSizeW, 3.0f) << "the block is handed as is";
  EXPECT_FLOAT_EQ(l.fadeOffset[1], 8.0f);
}

TEST_F(EffectLights, OmniLightsThatAddNothing) {
  const GfxOmniLightParams block{};
  struct Case {
    const char* what;
    float width;
    // Null leaves both switches on, so the width alone must keep the light out.
    const char* offDvar;
  };
  const Case cases[] = {{"width 0", 0.0f, nullptr}, {"fx_draw_omniLight off", 40.0f, "fx_draw_omniLight"},
                        {"fx_draw off", 40.0f, "fx_draw"}};
  for (const Case& c : cases) {
    // Both go back on first, because the case before may have left one off.
    Dvar_SetBoolByName("fx_draw_omniLight", true);
    Dvar_SetBoolByName("fx_draw", true);
    if (c.offDvar) Dvar_SetBoolByName(c.offDvar, false);
    R_ClearSceneLights();
    drawLights(FX_ELEM_TYPE_OMNI_LIGHT, c.width, 1, &block);
    EXPECT_EQ(R_GetSceneOmniLightCount(), 0) << c.what;
  }
}

TEST_F(EffectLights, TheThirdSpotLightOfAFrameIsDroppedWithTheWarning) {
  GfxSpotLightParams block{};
  block.outerAngleScale = block.innerAngleScale = 1.0f;
  block.radiusScale = 2.0f;
  block.colorScale = 1.0f;
  block.maxRadius = 1000.0f;
  // Three elements in one draw: two fill the list and the third must raise the warning.
  drawLights(FX_ELEM_TYPE_SPOT_LIGHT, 50.0f, 3, &block);
  EXPECT_EQ(R_GetSceneSpotLightCount(), 2);
  EXPECT_TRUE(warned("MAX_ADDED_SPOTLIGHTS(2) exceeded.\n"));
  const SceneLight& l = R_GetSceneLights()->spot[0];
  EXPECT_FLOAT_EQ(l.radius, 100.0f) << "the block's radius scale times the width";
  const float factor = 1000.0f / 0.00064516f * 0.002f;
  EXPECT_NEAR(l.color[1], factor, 1e-3f * factor);
}

}  // namespace
