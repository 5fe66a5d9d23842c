// The water surface over a small map: a thin water brush whose underside is
// the surface at z = 100. The eye's distance from it gives the water
// weight and the underwater fog word; crossing it plays the effects on the
// view-linked entity that carries them, with the fast splash only for a
// crossing faster than 30 units a second over a real frame. Also the
// "watersheeting" command's block and the remote camera's sound room.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bgame_test_env.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_vision.h"
#include "cgame/cg_water.h"
#include "collision/cm_contents.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "renderer/r_public.h"
#include "sound/snd_standin.h"
#include "cg_test_tag_models.h"
#include "effects/fx_standin.h"
#include "test_map_builder.h"

namespace {

constexpr float SURFACE_Z = 100.0f;
// Traces stop an eighth of a unit short of what they hit: the surface the
// upward trace finds.
constexpr float HIT_Z = SURFACE_Z - 0.125f;
constexpr uint32_t WATER_CONTENTS = 0x20;
constexpr int32_t CARRIER = 50;

int32_t fogWord() {
  int32_t v = 0;
  std::memcpy(&v, &R_GetFogSlot(0, R_FOG_SLOT_UNDERWATER)->values[CG_UNDERWATER_FOG_WORD], sizeof(v));
  return v;
}

// Four distinct effect records the media hands out by index.
FxEffectDef* fakeEffect(int32_t i) {
  static uint8_t storage[4][64];
  return reinterpret_cast<FxEffectDef*>(storage[i]);
}

class WaterTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    if (!Dvar_IsInitialized()) Dvar_Init();
    CG_RegisterWaterDvars();
    Dvar_SetBoolByName("cg_enableWaterSurfaceTransitionFx", true);
    const uint16_t water = map.addMaterial("water", 0x1500000, WATER_CONTENTS);
    const float mins[3] = {-256.0f, -256.0f, SURFACE_Z};
    const float maxs[3] = {256.0f, 256.0f, SURFACE_Z + 1.0f};
    map.addBox(mins, maxs, WATER_CONTENTS, water);
    map.install();
    CG_ClearEntities();
    CG_BuildSolidList();
    CG_ClearVisionState(0);
    CG_ResetWaterSurface(0);
    CG_ResetServerCommandState();
    R_ResetFogSlots(0);
    cgs().time = 1000;
    cgs().frameTime = 50;
    BgTest_InitPlayer(&cgs().predictedPlayerState, origin);
  }
  void TearDown() override {
    FX_StandInRecorder().enable(false);
    FX_StandInRecorder().clear();
    tagModels.reset();
    CM_Shutdown();
    BgameTest::TearDown();
  }
  ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  void eyeAt(float z) {
    cgs().refdef.origin[0] = cgs().refdef.origin[1] = 0.0f;
    cgs().refdef.origin[2] = z;
    CG_UpdateWaterSurface(0);
  }
  void carrierWithEffects() {
    PlayerState& ps = cgs().predictedPlayerState;
    ps.viewLinkedEntityCount = 2;
    ps.viewLinkedEntities[0].entityNum = 49;  // not a carrier
    ps.viewLinkedEntities[1].entityNum = CARRIER;
    ps.viewLinkedEntities[1].linkFlags = VLE_WATER_EFFECTS;
    ClientEntity* cent = CG_GetEntity(0, CARRIER);
    cent->flags |= CG_ENT_IN_SNAPSHOT;
    // The effects go on the carrier's "tag_origin", its model's bone 1.
    tagModels = std::make_unique<CgTestTagModels>();
    tagModels->give(CARRIER, {"tag_root", "tag_origin"});
    cent->currentState.index = 3;
    CgServerCommandState* commands = CG_GetServerCommandState(0);
    CgMedia* media = CG_GetMutableMedia();
    for (int32_t i = 0; i < 4; ++i) {
      commands->waterTransitionEffects[i] = 10 + i;
      media->configstringEffects[10 + i - 1] = fakeEffect(i);
    }
  }
  // The effects system's kill or play of an effect on the carrier's tag.
  std::string call(const char* name, int32_t effect) {
    char text[128];
    if (std::string(name) == "FX_KillBoltedEffect")
      std::snprintf(text, sizeof(text), "%s 0 %p %d 1", name, static_cast<const void*>(fakeEffect(effect)), CARRIER);
    else
      std::snprintf(text, sizeof(text), "%s %p %d %d 1", name, static_cast<const void*>(fakeEffect(effect)),
                    cgs().time, CARRIER);
    return text;
  }
  std::unique_ptr<CgTestTagModels> tagModels;
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  TestMapBuilder map;
};

TEST_F(WaterTest, TheEyesDistanceGivesTheWeightAndTheFogWord) {
  struct Case {
    float eyeZ;
    float weight;
    int32_t word;
    uint8_t under;
  };
  const Case cases[] = {
      {HIT_Z, 1.0f / 1.5f, 66666, 0},  // exactly on the surface
      {HIT_Z + 0.25f, 0.5f, 50000, 0},
      {SURFACE_Z - 20.0f, 1.0f, 100000, 1},
      {SURFACE_Z + 10.0f, 0.0f, 0, 0},
      {SURFACE_Z + 60.0f, 0.0f, 0, 0},    // the trace starts above the surface
      {SURFACE_Z - 300.0f, 0.0f, 0, 0},   // the surface out of the trace's reach
  };
  for (const Case& c : cases) {
    eyeAt(c.eyeZ);
    EXPECT_NEAR(CG_GetVisionState(0)->waterFraction, c.weight, 1e-4f) << c.eyeZ;
    EXPECT_NEAR(fogWord(), c.word, 2) << c.eyeZ;
    EXPECT_EQ(CG_GetWaterSurfaceState(0)->wasUnder, c.under) << c.eyeZ;
  }
  // Exactly on the surface the water line sits at the middle of its range.
  eyeAt(HIT_Z);
  const float s = 1.0f;
  const float waves = std::sin(19.0f * s) * 0.09f + std::sin(6.23f * s) * 0.17f + std::sin(1.03f * s) * 0.11f;
  EXPECT_NEAR(CG_GetWaterSurfaceState(0)->waterLineOffset, -waves, 0.05f);
  // Far above and far below it is pushed to the ends of its range.
  eyeAt(HIT_Z + 20.0f);
  EXPECT_LT(CG_GetWaterSurfaceState(0)->waterLineOffset, -10.0f);
  eyeAt(HIT_Z - 20.0f);
  EXPECT_GT(CG_GetWaterSurfaceState(0)->waterLineOffset, 10.0f);
  // Turned off: no weight, and the fog word goes back to 0.
  eyeAt(SURFACE_Z - 20.0f);
  ASSERT_EQ(fogWord(), 100000);
  Dvar_SetBoolByName("cg_enableWaterSurfaceTransitionFx", false);
  eyeAt(SURFACE_Z - 20.0f);
  EXPECT_FLOAT_EQ(CG_GetVisionState(0)->waterFraction, 0.0f);
  EXPECT_EQ(fogWord(), 0);
}

TEST_F(WaterTest, ShortEyeHeightsStartTheTraceJustBelowTheEye) {
  // The eye 10 above the surface: a trace from 24 below meets it; with an
  // eye height of 5 the trace starts 4 below the eye, above the water, and
  // the start's height stands in for the surface.
  eyeAt(SURFACE_Z + 10.0f);
  EXPECT_FLOAT_EQ(CG_GetWaterSurfaceState(0)->previousDistance, SURFACE_Z + 10.0f - HIT_Z);
  cgs().predictedPlayerState.viewHeightTarget = 5;
  eyeAt(SURFACE_Z + 10.0f);
  EXPECT_FLOAT_EQ(CG_GetWaterSurfaceState(0)->previousDistance, 4.0f);
}

TEST_F(WaterTest, CrossingsPlayTheirEffectsAndOnlyFastOnesOverARealFrameSplash) {
  carrierWithEffects();
  struct Case {
    const char* info;
    float fromZ, toZ;
    int32_t frameTime;
    std::vector<std::string> calls;
  };
  const std::string killAbove = call("FX_KillBoltedEffect", 1);
  const std::string killExit = call("FX_KillBoltedEffect", 3);
  const std::string playUnder = call("FX_PlayBoltedEffect", 0);
  const std::string playEntry = call("FX_PlayBoltedEffect", 2);
  const std::string killUnder = call("FX_KillBoltedEffect", 0);
  const std::string killEntry = call("FX_KillBoltedEffect", 2);
  const std::string playAbove = call("FX_PlayBoltedEffect", 1);
  const std::string playExit = call("FX_PlayBoltedEffect", 3);
  const Case cases[] = {
      {"fast dive", SURFACE_Z + 10.0f, SURFACE_Z - 10.0f, 50, {killAbove, killExit, playUnder, playEntry}},
      {"slow dive", SURFACE_Z + 0.5f, SURFACE_Z - 0.5f, 50, {killAbove, killExit, playUnder}},
      {"frame time 0", SURFACE_Z + 10.0f, SURFACE_Z - 10.0f, 0, {killAbove, killExit, playUnder}},
      {"negative frame time", SURFACE_Z + 10.0f, SURFACE_Z - 10.0f, -5, {killAbove, killExit, playUnder}},
      {"fast rise", SURFACE_Z - 10.0f, SURFACE_Z + 10.0f, 50, {killUnder, killEntry, playAbove, playExit}},
      {"staying under", SURFACE_Z - 10.0f, SURFACE_Z - 30.0f, 50, {}},
      {"touching the surface from above", SURFACE_Z + 10.0f, HIT_Z, 50, {}},
  };
  StandInRecorder& rec = FX_StandInRecorder();
  for (const Case& c : cases) {
    eyeAt(c.fromZ);
    cgs().frameTime = c.frameTime;
    rec.clear();
    rec.enable(true);
    eyeAt(c.toZ);
    rec.enable(false);
    EXPECT_EQ(rec.lines(), c.calls) << c.info;
    cgs().frameTime = 50;
  }
  // No carrier: the crossing plays nothing.
  cgs().predictedPlayerState.viewLinkedEntities[1].linkFlags = 0;
  eyeAt(SURFACE_Z + 10.0f);
  rec.clear();
  rec.enable(true);
  eyeAt(SURFACE_Z - 10.0f);
  rec.enable(false);
  EXPECT_TRUE(rec.lines().empty());
}

TEST_F(WaterTest, TheSheetingCommandFillsTheViewsBlock) {
  struct Case {
    const char* line;
    uint8_t active;
    int32_t duration;
    float radius;
  };
  const Case cases[] = {
      {"watersheeting 1 -5", 1, 3000, 4.44051f},
      {"watersheeting 1 700", 1, 700, 4.44051f},
      {"watersheeting 0 700", 0, 0, 0.0f},
  };
  for (const Case& c : cases) {
    Cmd_TokenizeString(c.line, 0);
    CG_DispatchServerCommand(0, c.line);
    Cmd_EndTokenizedString();
    const ViewWaterSheeting s = CG_GetViewWaterSheeting(&cgs().refdef);
    EXPECT_EQ(s.sheetActive, c.active) << c.line;
    EXPECT_EQ(s.sheetActive2, c.active) << c.line;
    EXPECT_EQ(s.sheetDuration, c.duration) << c.line;
    EXPECT_FLOAT_EQ(s.sheetRadius, c.radius) << c.line;
    if (c.active) {
      EXPECT_EQ(s.sheetStart, 1000) << c.line;
      EXPECT_FLOAT_EQ(s.sheetConstant, 0.3f) << c.line;
      EXPECT_FLOAT_EQ(s.sheetMagnitude, 0.0655388f) << c.line;
      EXPECT_FLOAT_EQ(s.sheetDistortionX, 0.021961f) << c.line;
      EXPECT_FLOAT_EQ(s.sheetDistortionY, 1.0f) << c.line;
    }
  }
}

TEST_F(WaterTest, TheRemoteCameraHandsItsRoomToPriorityFour) {
  StandInRecorder& rec = SND_StandInRecorder();
  rec.clear();
  rec.enable(true);
  CG_SetRemoteCameraSound(true);
  Dvar_SetFromStringByName("RemoteCameraSounds_RoomType", "hangar");
  CG_SetRemoteCameraSound(true);
  CG_SetRemoteCameraSound(false);
  rec.enable(false);
  const std::vector<std::string> expected = {"SND_SetEnvironment 4 underwater 0.8 0.5 0",
                                             "SND_SetEnvironment 4 hangar 0.8 0.5 0",
                                             "SND_ClearEnvironment 4 0"};
  EXPECT_EQ(rec.lines(), expected);
  rec.clear();
}

}  // namespace
