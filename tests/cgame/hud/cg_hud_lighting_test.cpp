// The HUD lighting's record, read back from the frame's 2D list: computed
// once a frame inside the HUD-lighting view, the light change's cross-fade
// through black, the tint, the two presets, the light from a primary light
// and the saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstring>
#include <vector>

#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hud_lighting.h"
#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/memory/memfile.h"
#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/device/r_2d.h"
#include "renderer/r_backend.h"
#include "renderer/r_backend_standin.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_standin.h"
#include "support/renderer/test_2d_frame.h"

namespace {

constexpr float AXIS[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // forward +x, left +y, up +z
constexpr float ORIGIN[3] = {0, 0, 0};

// The commands of interest from one frame's list, in list order. The constant's number and its w
// are integers in the command; they are turned to float so that one vector holds all five values
// and compares with a plain literal.
struct Queued {
  std::vector<HudLightingOutput> records;
  std::vector<std::vector<float>> codeVectors;  // number, x, y, z, w
};

// Walks the current command list with the renderer's own decoder and copies the payloads out. The
// tests call it while their Test2DFrame is still in scope; without a list the result is empty
// instead of a failure.
Queued queued() {
  Queued q;
  const GfxCmdList* list = R_GetCommandList();
  if (!list) return q;
  uint32_t offset = 0;
  RenderCmd cmd;
  while (R_NextRenderCmd(list->base, list->used, &offset, &cmd)) {
    if (cmd.type == RC_HUD_LIGHTING) {
      HudLightingOutput out;
      // The payload starts after the first four bytes of the command. It is copied with memcpy
      // because the byte stream promises no alignment for the struct.
      std::memcpy(&out, cmd.bytes + 4, sizeof(out));
      q.records.push_back(out);
    } else if (cmd.type == RC_SET_CODE_CONSTANT) {
      uint32_t number, w;
      float xyz[3];
      std::memcpy(&number, cmd.bytes + 4, 4);
      std::memcpy(xyz, cmd.bytes + 8, 12);
      std::memcpy(&w, cmd.bytes + 20, 4);
      // Layout as read above: the number at byte 4, three floats at 8 to 19, and w at 20 as an
      // unsigned integer, not a float.
      q.codeVectors.push_back({float(number), xyz[0], xyz[1], xyz[2], float(w)});
    }
  }
  return q;
}

// The direction points toward the light and is stored as given, so callers pass a unit vector.
GfxPrimaryLight directional(float r, float g, float b, float x, float y, float z) {
  GfxPrimaryLight l{};
  l.type = R_LIGHT_DIRECTIONAL;
  l.color[0] = r, l.color[1] = g, l.color[2] = b;
  l.dir[0] = x, l.dir[1] = y, l.dir[2] = z;
  return l;
}

// Every test starts with the state reset, light 1 sampled at ambient 0.25, 50 ms frames and the
// view open. A test that leaves the state alone therefore begins its first frame with a change
// from light 0 to light 1, which starts a 150 ms cross-fade.
class HudLightingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    CG_RegisterHudLightingDvars();
    R_StandInForgetBackendServices();
    R_StandInSetLightingHandle(0);
    // Light 1 shines from straight above, light 2 from the left.
    lights = {GfxPrimaryLight{}, directional(1, 1, 1, 0, 0, 1), directional(0.5f, 0.5f, 0.5f, 0, 1, 0)};
    // The table is a member, not a local of SetUp, so the array passed here lives through the
    // test's frames.
    R_SetPrimaryLightTable(lights.data(), int32_t(lights.size()));
    sampleLight(1, 0.25f);
    state = CG_GetHudLightingState();
    CG_ResetHudLightingState(state);
    // The ambient override is kept outside the fixture, and one test ends with it set, so it is
    // cleared before each test.
    CG_SetHudLightingAmbientOverride(nullptr);
    CG_GetClientGameState(0)->frameTime = 50;
    // Without an open view an update queues no record, and frame() would fail its count.
    CG_BeginHudLightingView(0, ORIGIN, AXIS);
  }
  void TearDown() override {
    CG_ResetHudLightingView();
    R_StandInForgetBackendServices();
    Dvar_Shutdown();
  }
  // Makes a one-entry table whose ambient components are all equal, so checking one channel is
  // enough. The values 0.25 and 3.0 are exact as half floats.
  static void sampleLight(uint8_t light, float ambient) {
    GfxLightingData d{};
    d.primaryLightIndex = light;
    for (uint16_t& a : d.ambient) a = FloatToHalf(ambient);
    R_SetLightingTable(&d, 1);
  }
  // One renderer frame's first lit draw; the record it queued.
  HudLightingOutput frame() {
    // A new 2D frame for each call makes the update compute again, which also moves the cross-fade
    // and the tint on by frameTime.
    Test2DFrame f;
    CG_UpdateHudLighting();
    const Queued q = queued();
    EXPECT_EQ(q.records.size(), 1u);
    // A missing record has already failed the check above; the zeroed one only keeps the index
    // valid.
    return q.records.empty() ? HudLightingOutput{} : q.records[0];
  }
  std::vector<GfxPrimaryLight> lights;
  HudLightingState* state = nullptr;
};

TEST_F(HudLightingTest, TheDvarsAreRegisteredOnceWithTheirDefaultsAndRanges) {
  struct Case {
    const char* name;
    float value, min, max;
  } cases[] = {{"cg_hudLighting_fadeSharpness", 4.0f, 0.0f, 100.0f},
               {"cg_hudLighting_basic_specExponent", 33.0f, 0.0f, 100.0f},
               {"cg_hudLighting_blood_ambientLumScale", 1.978f, 0.0f, 10.0f},
               {"cg_hudLighting_blood_specLumOffset", -0.039f, -10.0f, 10.0f},
               {"cg_hudLighting_blood_diffuseLumScale", 0.0f, 0.0f, 10.0f}};
  for (const Case& c : cases) {
    const dvar* d = Dvar_FindVar(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_FLOAT_EQ(d->current.value, c.value) << c.name;
    EXPECT_EQ(d->domain.value.min, c.min) << c.name;
    EXPECT_EQ(d->domain.value.max, c.max) << c.name;
    // Only the low byte of the flags is compared; higher bits may differ.
    EXPECT_EQ(d->flags & 0xFFu, DVAR_SAVEGAME) << c.name;
  }
  const dvar* tint = Dvar_FindVar("cg_hudLighting_blood_specScale");
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(tint->type, DVAR_TYPE_COLOR_VEC3);
  EXPECT_FLOAT_EQ(tint->current.vector[1], 0.233f);
  const int32_t count = Dvar_GetCount();
  CG_RegisterHudLightingDvars();
  EXPECT_EQ(Dvar_GetCount(), count) << "registered again, they exist once";
  EXPECT_NE(Dvar_FindVar("cg_hudLighting_basic_additiveOffset"), nullptr);
}

TEST_F(HudLightingTest, TwoLitDrawsInAFrameComputeTheRecordOnce) {
  {
    // The inner scope closes this 2D frame before frame() opens the next one.
    Test2DFrame f;
    CG_UpdateHudLighting();
    CG_UpdateHudLighting();
    const Queued q = queued();
    EXPECT_EQ(q.records.size(), 1u);
    // Each of the two constants appears once although the update ran twice, so they follow the
    // record's once-a-frame rule.
    const std::vector<std::vector<float>> vectors = {{146, 255, 30, 15, 0}, {147, 175, 138, 76, 0}};
    EXPECT_EQ(q.codeVectors, vectors);
  }
  // One step of 50 ms from 150 leaves 100; a second step in the same frame would have left 50.
  EXPECT_EQ(state->fadeTimeLeft, 100) << "the state moved once";
  frame();  // the next frame computes again
  EXPECT_EQ(state->fadeTimeLeft, 50);
  CG_EndHudLightingView(0);
  // A fresh frame, so the record is missing because the view is closed and not because this frame
  // already has one.
  Test2DFrame f;
  CG_UpdateHudLighting();
  EXPECT_TRUE(queued().records.empty()) << "outside the view";
}

// The first frame leaves 100 ms of the fade from light 0 to 1. Light 2 is sampled from then on,
// but the fade first runs to 50 and 0; the frame after that takes the change and starts again at
// 150 - 50 = 100.
TEST_F(HudLightingTest, ALightChangeDuringTheCrossFadeWaitsForItsEnd) {
  frame();
  EXPECT_EQ(state->currentLight, 1);
  EXPECT_EQ(state->previousLight, 0);
  sampleLight(2, 0.25f);
  struct Step {
    int32_t current, previous, fadeLeft;
  } steps[] = {{1, 0, 50}, {1, 0, 0}, {2, 1, 100}, {2, 1, 50}};
  for (const Step& s : steps) {
    frame();
    EXPECT_EQ(state->currentLight, s.current);
    EXPECT_EQ(state->previousLight, s.previous);
    EXPECT_EQ(state->fadeTimeLeft, s.fadeLeft);
  }
}

TEST_F(HudLightingTest, TheCrossFadePassesThroughBlackHalfway) {
  // Two frames of 75 ms cover the 150 ms fade, so the first lands exactly on the halfway point.
  CG_GetClientGameState(0)->frameTime = 75;
  const HudLightingOutput mid = frame();  // f = 75 / 150
  EXPECT_FLOAT_EQ(mid.basic.diffuse[0], 0.0f);
  const HudLightingOutput end = frame();  // f = 0: the new light alone
  EXPECT_FLOAT_EQ(end.basic.diffuse[0], 1.0f);
  EXPECT_FLOAT_EQ(end.lightDir[1], 2.0f) << "from above: up, doubled";
}

TEST_F(HudLightingTest, ThePresetsFromTheirDefaultDvars) {
  // The current light now equals the sampled one, so the record shows light 1 at full strength in
  // the first frame.
  state->currentLight = 1;  // no change: no cross-fade
  const HudLightingOutput out = frame();
  EXPECT_FLOAT_EQ(out.fadeSharpness, 4.0f);
  EXPECT_FLOAT_EQ(out.basic.specExponent, 33.0f);
  EXPECT_FLOAT_EQ(out.blood.specExponent, 100.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(out.basic.diffuse[i], 1.0f);
    EXPECT_FLOAT_EQ(out.basic.ambient[i], 0.25f);
    EXPECT_FLOAT_EQ(out.blood.diffuse[i], 0.0f) << "the blood preset's diffuse lum scale is 0";
  }
  EXPECT_FLOAT_EQ(out.blood.ambient[0], 0.25f * 1.0f * 1.978f + 0.058f + 0.909f);
  // About -0.032: the negative offset outweighs the scaled tint, and the result is not clamped at
  // zero.
  EXPECT_FLOAT_EQ(out.blood.specular[1], 1.0f * 0.233f * 0.03f - 0.039f);
  // The half vector between "up" and forward, doubled.
  const float h = 2.0f / std::sqrt(2.0f);
  EXPECT_FLOAT_EQ(out.halfVector[1], h);
  EXPECT_FLOAT_EQ(out.halfVector[2], h);
}

TEST_F(HudLightingTest, TheAmbientIsCappedAndGreyWithoutASample) {
  struct Case {
    const char* what;
    bool sample;
    float sampled;
    const float* override;
    float expected;
  };
  // Half of the 0.2 expected below, which also shows that an override wins over a sampled 0.25.
  const float dim[3] = {0.1f, 0.1f, 0.1f};
  const Case cases[] = {{"sampled", true, 0.25f, nullptr, 0.25f},
                        {"capped", true, 3.0f, nullptr, 0.5f},
                        {"no sample", false, 0.0f, nullptr, 0.5f},
                        {"overridden, doubled", true, 0.25f, dim, 0.2f}};
  for (const Case& c : cases) {
    if (c.sample)
      sampleLight(1, c.sampled);
    else
      R_SetLightingTable(nullptr, 0);
    CG_SetHudLightingAmbientOverride(c.override);
    // The cases share one running state. The first is read with 100 of the fade's 150 ms left and
    // still has the full ambient, so the cross-fade does not dim it.
    EXPECT_FLOAT_EQ(frame().basic.ambient[0], c.expected) << c.what;
  }
}

TEST_F(HudLightingTest, ARestoredLightPastTheWorldsLightsIsNoLight) {
  // The table holds lights 0 to 2, so both 200 and the previous light 7 lie outside it. Sampling
  // the same 200 as the current light keeps a cross-fade from starting.
  sampleLight(200, 0.25f);
  state->currentLight = 200;
  state->previousLight = 7;
  const HudLightingOutput out = frame();
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out.basic.diffuse[i], 0.0f);
  EXPECT_FLOAT_EQ(out.lightDir[2], 2.0f) << "forward";
  // The same through a cross-fade from a restored previous light.
  state->fadeTimeLeft = 100;
  state->currentLight = 1;
  sampleLight(1, 0.25f);
  const HudLightingOutput fading = frame();
  // Previous light 7 still takes part in this blend. A light without a direction must not turn the
  // normalised result into NaN.
  EXPECT_TRUE(std::isfinite(fading.lightDir[0]));
}

TEST_F(HudLightingTest, TheTintMovesToItsTargetAndARestoredOneWithoutDurationIsThere) {
  struct Case {
    const char* what;
    int32_t left, duration;
    float expected;
  } cases[] = {{"halfway", 100, 100, 0.5f}, {"the last frame", 40, 100, 1.0f}, {"no duration", 30, 0, 1.0f}};
  for (const Case& c : cases) {
    // The reset puts the tint's start back to zero and clears the current light, so the light is
    // set again after it.
    CG_ResetHudLightingState(state);
    state->currentLight = 1;
    for (int i = 0; i < 3; ++i) state->tintTarget[i] = 1.0f;
    // With 50 ms frames, 100 left of 100 becomes 50 left, which is 0.5 of the way. 40 left would
    // go below zero and ends on the target, as does the case whose duration of 0 cannot be divided
    // by.
    state->tintTimeLeft = c.left;
    state->tintDuration = c.duration;
    const HudLightingOutput out = frame();
    EXPECT_FLOAT_EQ(state->tint[0], c.expected) << c.what;
    EXPECT_FLOAT_EQ(out.basic.additive[0], c.expected) << c.what;
  }
}

TEST_F(HudLightingTest, TheLightOfAPrimaryLight) {
  // A white light on the x axis whose axis points down -x. The cosines matter only for the spot;
  // the omni cases pass zeros.
  auto local = [](uint8_t type, float x, float radius, float cosOuter, float cosInner) {
    GfxPrimaryLight l{};
    l.type = type;
    l.color[0] = l.color[1] = l.color[2] = 1.0f;
    l.origin[0] = x;
    l.dir[0] = -1.0f;  // its axis: from the lit region toward the light
    l.radius = radius;
    l.cosOuter = cosOuter;
    l.cosInner = cosInner;
    return l;
  };
  struct Case {
    const char* what;
    GfxPrimaryLight light;
    bool none;
    float color;
    float dir[3];
  };
  // The view at (0, 0, 0) looks down +x; the local lights stand behind it.
  const Case cases[] = {
      {"none", {}, true, 0.0f, {0, 0, 1}},
      {"kind 0", GfxPrimaryLight{}, false, 0.0f, {0, 0, 1}},
      {"directional from the left", directional(1, 1, 1, 0, 1, 0), false, 1.0f, {1, 0, 0}},
      {"omni at half its radius", local(R_LIGHT_OMNI, -50, 100, 0, 0), false, 0.5f, {0, 0, -1}},
      {"omni past its radius", local(R_LIGHT_OMNI, -150, 100, 0, 0), false, 0.0f, {0, 0, -1}},
      {"spot on its axis", local(R_LIGHT_SPOT, -50, 100, 0.5f, 0.9f), false, 0.5f, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    float color[3], dir[3], half[3];
    CG_HudLightFromPrimaryLight(color, dir, half, ORIGIN, AXIS, c.none ? nullptr : &c.light);
    EXPECT_FLOAT_EQ(color[0], c.color) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(dir[i], c.dir[i], 1e-6f) << c.what;
    // For a light straight behind, its direction and forward cancel to zero, yet the half vector
    // must still have length 1. Here the vectors are unit length; the doubling is seen only in the
    // queued record.
    const float len = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    EXPECT_NEAR(len, 1.0f, 1e-5f) << c.what;
  }
  // The cone: off the axis by an angle whose cosine lies between the outer
  // and inner cosines fades linearly; equal cosines make a step.
  struct Cone {
    float cosOuter, cosInner;
    float y;  // the light's sideways offset at x = -100
    float expected;
  };
  const float c60 = std::cos(std::numbers::pi_v<float> / 3.0f);
  // At y = 173.2 the light is 200 away and the cosine to its axis is 100 / 200 = 0.5, halfway
  // between 0 and 1. With both cosines at 0.9, y = 10 gives 0.995 and full light, while y = 100
  // gives 0.707 and none.
  const Cone cones[] = {{0.0f, 1.0f, 100.0f * std::tan(std::numbers::pi_v<float> / 3.0f), c60},
                        {0.9f, 0.9f, 10.0f, 1.0f},
                        {0.9f, 0.9f, 100.0f, 0.0f}};
  for (const Cone& k : cones) {
    // The huge radius makes the distance falloff almost 1, so the result shows the cone alone.
    GfxPrimaryLight l = local(R_LIGHT_SPOT, -100, 1e9f, k.cosOuter, k.cosInner);
    l.origin[1] = k.y;
    float color[3];
    // The direction and half vector outputs are optional; null skips them.
    CG_HudLightFromPrimaryLight(color, nullptr, nullptr, ORIGIN, AXIS, &l);
    const float distance = std::sqrt(100.0f * 100.0f + k.y * k.y);
    EXPECT_NEAR(color[0], (1.0f - distance / 1e9f) * k.expected, 1e-4f) << k.cosOuter << " " << k.y;
  }
}

TEST_F(HudLightingTest, TheSavedStateLeavesTheSampleCacheOut) {
  // Distinct non-zero values, so that a swapped or skipped one shows up. A new saved field needs a
  // value here too: left at zero it would match the zeroed restored state even if it were never
  // archived.
  HudLightingState saved{};
  saved.sampleCache = 9;
  saved.currentLight = 3;
  saved.previousLight = 2;
  saved.fadeTimeLeft = 60;
  saved.tint[0] = 0.1f, saved.tintStart[1] = 0.2f, saved.tintTarget[2] = 0.3f;
  saved.tintTimeLeft = 40;
  saved.tintDuration = 80;
  static uint8_t buffer[1024];
  MemFile out{};
  MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
  CG_ArchiveHudLightingState(&out, &saved);
  MemFile_StartSegment(&out, -1);
  HudLightingState restored{};
  restored.sampleCache = 5;
  MemFile in{};
  MemFile_InitForReading(&in, out.size, buffer, false);
  // The same function writes and reads, depending on how the MemFile was opened, so both
  // directions share one field order.
  CG_ArchiveHudLightingState(&in, &restored);
  MemFile_MoveToSegment(&in, -1);
  EXPECT_EQ(restored.sampleCache, 5);
  // The cache is made equal only after its own check, so the byte comparison covers the rest of
  // the struct.
  restored.sampleCache = saved.sampleCache;
  EXPECT_EQ(std::memcmp(&restored, &saved, sizeof(saved)), 0);
}

}  // namespace
