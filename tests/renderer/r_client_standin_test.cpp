// The renderer stand-in as the client side drives it: a frame that starts
// the display, registers a font, draws and sets fog, with the calls
// recorded in order and the client game called back where the renderer
// calls it. (The scene submission is the front end's: r_scene_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "renderer/r_public.h"
#include "renderer/r_standin.h"

namespace {

std::vector<std::string> g_callbacks;

class RendererClientStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    R_StandInResetClientState();
    R_StandInRecorder().clear();
    R_StandInRecorder().enable(true);
    g_callbacks.clear();
  }
  void TearDown() override {
    R_SetClientGameHooks(nullptr);
    R_StandInRecorder().enable(false);
    R_StandInResetClientState();
  }
};

TEST_F(RendererClientStandIn, AFrameIsRecordedInOrderAndCallsTheClientGameBack) {
  RClientGameHooks hooks{};
  hooks.resetEntityLightingCache = [](int32_t, int32_t e) { g_callbacks.push_back("lighting " + std::to_string(e)); };
  R_SetClientGameHooks(&hooks);

  // Before any device the display is 640 x 480 of square pixels.
  const RDisplayConfig display = *R_GetDisplayConfig();
  EXPECT_EQ(display.width, 640);
  EXPECT_EQ(display.height, 480);
  EXPECT_FLOAT_EQ(display.pixelAspect, 1.0f);
  EXPECT_FLOAT_EQ(display.displayAspect, 640.0f / 480.0f);

  Font* font = R_RegisterFont("fonts/smalldevfont", 1);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(R_RegisterFont("fonts/smalldevfont", 1), font) << "registered once";
  EXPECT_EQ(R_RegisterFont(nullptr, 1), nullptr);
  // Without a database the renderer's own 16-pixel font answers the name.
  EXPECT_FLOAT_EQ(R_NormalizedTextScale(font, 0.5f), 1.5f);
  EXPECT_EQ(R_TextLineWrapPosition("press a key", 5, 100, font, 1.0f), 5);

  // The 2D writers are real: what they write is read from the frame's command list, not from here.
  R_BeginFrame();
  R_ResetModelLightingCache(0, 12);
  R_EndFrame();

  const std::vector<std::string> want = {
      "R_EndFrame",
  };
  EXPECT_EQ(R_StandInRecorder().lines(), want);
  EXPECT_EQ(g_callbacks, (std::vector<std::string>{"lighting 12"}));
}

TEST_F(RendererClientStandIn, FogSlotsHoldEightBlocksPerClientAndResetToNoFog) {
  ASSERT_EQ(sizeof(GfxFogSlots), 1252u);
  GfxFogBlock fog{};
  for (int i = 0; i < 39; ++i) fog.values[i] = static_cast<float>(i) * 0.5f;
  struct Case {
    int32_t client, slot;
    bool kept;
  } cases[] = {{0, 0, true}, {0, R_FOG_SLOT_OVERRIDE, true}, {0, R_FOG_SLOT_UNDERWATER, true},
               {0, 8, false}, {0, -1, false}, {1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.client) + "/" + std::to_string(c.slot));
    R_SetFogSlot(c.client, &fog, c.slot);
    R_BlendFogSlot(c.client, c.slot, 1000, 250);
    const GfxFogBlock* got = R_GetFogSlot(c.client, c.slot);
    EXPECT_EQ(got != nullptr, c.kept);
    if (got) {
      EXPECT_EQ(got->values[38], 19.0f);
    }
    int32_t start = 0, duration = 0;
    EXPECT_EQ(R_StandInGetFogBlend(c.client, c.slot, &start, &duration), c.kept);
    if (c.kept) {
      EXPECT_EQ(start + duration, 1250);
    }
  }
  R_ResetFogSlots(0);
  const GfxFogSlots* save = R_GetFogSlotsForSave(0);
  ASSERT_NE(save, nullptr);
  for (const GfxFogBlock& b : save->slots)
    for (int i = 0; i < 39; ++i) EXPECT_EQ(b.values[i], i == 5 ? 1.0f : 0.0f) << i;
  EXPECT_FALSE(R_StandInGetFogBlend(0, 1, nullptr, nullptr));
}

TEST_F(RendererClientStandIn, SettingsWithRulesKeepTheirValues) {
  const float colors[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}};
  R_SetPartyColors(colors);
  const uint32_t* packed = R_GetPackedPartyColors();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(packed);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[5], 255);
  EXPECT_EQ(bytes[10], 255);
  EXPECT_EQ(bytes[11], 128);

  for (const auto& [in, out] : {std::pair{2.5f, 2.5f}, std::pair{0.0f, 0.0f}, std::pair{-3.0f, 0.0f}}) {
    R_SetWorldScalar(in);
    EXPECT_EQ(R_GetWorldScalar(), out);
  }
  const float v[3] = {1, 2, 3};

  GfxWorldSettings settings{1, {1, 2, 3, 4, 5, 6}};
  R_SetWorldSettings(&settings);
  R_SetWorldSettings(&settings);
  settings.values[5] = 7;
  R_SetWorldSettings(&settings);
  EXPECT_EQ(R_GetWorldSettingsRebuildCount(), 2) << "an unchanged record rebuilds nothing";

  // Brush models are the loaded world's: none without one.
  EXPECT_EQ(R_GetBrushModel(0), nullptr);
  EXPECT_EQ(R_GetBrushModelCount(), 0u);
  EXPECT_EQ(R_CellForPoint(v), -1);
}

// The region of a point is its x coordinate, for the remap table.
int32_t regionOfX(const float* point) { return static_cast<int32_t>(point[0]); }

TEST_F(RendererClientStandIn, RegionRemapsAddUpdateAndRemoveTheirPairs) {
  R_StandInSetRegionLookup(regionOfX);
  const auto at = [](float x) { return std::vector<float>{x, 0, 0}; };
  struct Step {
    bool remove;
    float a, b;
    std::vector<std::pair<int32_t, int32_t>> table;
  } steps[] = {
      {false, 1, 10, {{1, 10}}},
      {false, 2, 20, {{1, 10}, {2, 20}}},
      {false, 1, 11, {{1, 11}, {2, 20}}},            // A's pair is updated
      {false, 3, 30, {{1, 11}, {2, 20}, {3, 30}}},
      {true, 1, 0, {{2, 20}, {3, 30}}},              // later pairs move up
      {true, 9, 0, {{2, 20}, {3, 30}}},              // no pair: nothing
  };
  for (const Step& step : steps) {
    const std::vector<float> a = at(step.a), b = at(step.b);
    R_SetRegionRemap(step.remove, a.data(), b.data());
    const GfxRegionRemapTable* t = R_GetRegionRemapsForSave();
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t i = 0; i < t->count; ++i) got.emplace_back(t->pairs[i].from, t->pairs[i].to);
    EXPECT_EQ(got, step.table) << "after " << (step.remove ? "removing " : "adding ") << step.a;
  }
  for (int i = 10; i < 20; ++i) {
    const std::vector<float> a = at(static_cast<float>(i));
    R_SetRegionRemap(false, a.data(), a.data());
  }
  EXPECT_EQ(R_GetRegionRemapsForSave()->count, R_MAX_REGION_REMAPS) << "a ninth pair finds no room";
  EXPECT_EQ(R_GetRegionRemapsForSave()->pairs[R_MAX_REGION_REMAPS - 1].from, 15);
}

}  // namespace
