// The field of view on the client-game state alone: the lerps, the clamp,
// the player scale and the vehicle add, the remote camera and the turret,
// variable zoom outside its states, the focal length and the radar jam.
#include <gtest/gtest.h>

#include <cmath>

#include "bgame/bg_player_state.h"
#include "cgame/cg_fov.h"
#include "cgame/cg_lens.h"
#include "cgame/cg_public.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"

namespace {

// Puts dvars and client 0's state back to known values before each test. Dvars and client state
// are process-wide, so a test that adds a dvar or changes another block of state must have it
// restored in SetUp too.
class FieldOfView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Dvar_IsInitialized()) Dvar_Init();
    CG_RegisterFovDvars();
    CG_RegisterLensDvars();
    Dvar_RegisterFloat("cg_fov", 65.0f, 1.0f, 160.0f, 0);
    Dvar_RegisterFloat("cg_fovNonVehAdd", 0.0f, -90.0f, 90.0f, 0);
    Dvar_RegisterFloat("missileRemoteFOV", 15.0f, 1.0f, 120.0f, 0);
    Dvar_RegisterFloat("radarjamDistMin", 500.0f, 0.0f, 1e9f, 0);
    Dvar_RegisterFloat("radarjamDistMax", 1000.0f, 1.0f, 1e9f, 0);
    Dvar_RegisterBool("radarjamSinCurve", true, 0);
    // Values set by an earlier case stay in the dvars, so each one is put back explicitly; the
    // plain case relies on this to get 65 again.
    for (const char* name : {"cg_fov", "cg_fovNonVehAdd", "missileRemoteFOV", "cg_fovMin", "cg_fovScale",
                             "cg_playerFovScale0", "radarjamDistMin", "radarjamDistMax", "radarjamSinCurve",
                             "r_dof_physical_accurateFov"})
      Dvar_Reset(Dvar_FindVar(name), DVAR_SOURCE_CODE);
    CG_ResetSnapshotState();
    CG_ResetServerCommandState();
    CG_ResetLens();
    *CG_GetViewState(0) = CgViewState{};
    // Each computed frame takes this many milliseconds off a running lerp, so the expected values
    // below depend on it.
    cgs().frameTime = 50;
    cgs().refdef.width = 640;
    cgs().refdef.height = 480;
  }
  ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  PlayerState& ps() { return cgs().predictedPlayerState; }
  CgServerCommandState& sc() { return *CG_GetServerCommandState(0); }
};

TEST_F(FieldOfView, CasesOfTheBaseTheLerpsAndTheClamp) {
  struct Case {
    const char* what;
    // Null leaves every dvar at its SetUp value.
    const char* dvarName;
    float dvarValue;
    float lerpStart, lerpTarget;
    int32_t lerpDuration, lerpRemaining;
    uint32_t eFlags;
    float expected;
  };
  // The frame's 50 ms come off before blending. Half way: 300 - 50 = 250 of 500 ms are left, so
  // the result is 80 + (30 - 80) * 0.5 = 55. With 50 left the remainder reaches 0 and the target
  // 30 is used, or 30 * 0.5 = 15 when scaled. A minimum of 175 still ends at 170.
  const Case cases[] = {
      {"plain", nullptr, 0, 0, 0, 0, 0, 0, 65.0f},
      {"min above the bound", "cg_fovMin", 175.0f, 0, 0, 0, 0, 0, 170.0f},
      {"min", "cg_fovMin", 70.0f, 0, 0, 0, 0, 0, 70.0f},
      {"last lerp frame gives the target", "cg_fovScale", 1.0f, 80.0f, 30.0f, 500, 50, 0, 30.0f},
      {"last lerp frame, scaled target", "cg_fovScale", 0.5f, 80.0f, 30.0f, 500, 50, 0, 15.0f},
      {"half way", nullptr, 0, 80.0f, 30.0f, 500, 300, 0, 55.0f},
      {"player scale", "cg_playerFovScale0", 0.5f, 0, 0, 0, 0, 0, 32.5f},
      {"non-vehicle add", "cg_fovNonVehAdd", 10.0f, 0, 0, 0, 0, 0, 75.0f},
      {"no add in a vehicle seat", "cg_fovNonVehAdd", 10.0f, 0, 0, 0, 0, EF_VEHICLE_SEAT, 65.0f},
      {"turret", nullptr, 0, 0, 0, 0, 0, EF_TURRET_OR_VEHICLE_WEAPON, 40.0f},
  };
  for (const Case& c : cases) {
    // The test framework runs SetUp once per test, not per row, so it is called again here;
    // otherwise the first row's minimum of 175 would carry into the next ones.
    SetUp();
    if (c.dvarName) Dvar_SetFloat(Dvar_FindVar(c.dvarName), c.dvarValue);
    sc().fovLerp = {c.lerpStart, c.lerpTarget, c.lerpDuration, c.lerpRemaining};
    // Set in every row, so the rows without the turret flag also show that this value is ignored
    // there.
    sc().turretFov = 40.0f;
    ps().eFlags = c.eFlags;
    EXPECT_FLOAT_EQ(CG_ComputeFieldOfView(0), c.expected) << c.what;
  }
}

TEST_F(FieldOfView, TheRemoteCameraUsesItsOwnFieldOfView) {
  CG_GetViewState(0)->missileCameraActive = 1;
  EXPECT_FLOAT_EQ(CG_ComputeFieldOfView(0), 15.0f);
}

TEST_F(FieldOfView, VariableZoomOutsideItsTwoStatesGivesNothing) {
  // A zoom is set first, so that a zero result comes from the weapon state and not from a missing
  // zoom.
  CG_SetVariableZoom(0, CG_VARIABLE_ZOOM_TO_1, 0.5f);
  // 46 and 49 leave just 47 and 48 between them, which tests both edges of the range as well as
  // state 0.
  for (uint32_t state : {0u, 46u, 49u}) {
    ps().weaponHands[0].weaponState = state;
    EXPECT_EQ(CG_GetVariableZoomFov(0, &ps(), 1), 0.0f) << state;
  }
}

TEST_F(FieldOfView, TheLerpEndsOnItsTimeAndWritesTheFieldOfViewBack) {
  sc().fovLerp = {65.0f, 30.0f, 100, 100};
  int32_t frames = 0;
  // The remainder goes 100, 50, 0. The limit of 10 frames ends the loop if the lerp never counts
  // down.
  while (sc().fovLerp.remaining > 0 && frames < 10) {
    CG_ComputeFovAndFocalLength(0);
    ++frames;
  }
  EXPECT_EQ(frames, 2) << "100 ms in frames of 50";
  EXPECT_FLOAT_EQ(Dvar_FindVar("cg_fov")->current.value, 30.0f);
  EXPECT_NEAR(cgs().refdef.tanHalfFovY, std::tan(15.0f * 3.14159265f / 180.0f) * 0.75f, 1e-6f);
  // With the lerp over, this frame takes its base from cg_fov; had 30 not been written back, the
  // view would jump to 65 again.
  CG_ComputeFovAndFocalLength(0);
  EXPECT_NEAR(cgs().refdef.tanHalfFovY, std::tan(15.0f * 3.14159265f / 180.0f) * 0.75f, 1e-6f) << "it stays";
}

TEST_F(FieldOfView, FocalLengthFollowsTheFilmAndTheTangent) {
  Dvar_SetFloat(Dvar_FindVar("cg_fov"), 80.0f);
  CG_ComputeFovAndFocalLength(0);
  const ViewDefinition& v = cgs().refdef;
  const float a = v.tanHalfFovX / v.tanHalfFovY;
  // Dividing the diagonal 43.2 by sqrt(a * a + 1) gives the film height for aspect a, and half of
  // that over the vertical tangent is the focal length; 0.0393701 converts millimetres to inches.
  // For a = 4/3 the height is 43.2 / (5/3) = 25.92, and 12.96 / 0.6293 * 0.0393701 is about 0.811.
  EXPECT_FLOAT_EQ(v.focalLength, 43.2f / std::sqrt(a * a + 1.0f) * 0.5f / v.tanHalfFovY * 0.0393701f);
  EXPECT_NEAR(CG_GetZoomScale(0), v.tanHalfFovY * 2.118673f, 1e-6f);

  // The focus-dependent field of view narrows an aimed view focused close.
  Dvar_SetBool(Dvar_FindVar("r_dof_physical_accurateFov"), true);
  CG_GetLensBlock(0)->focusDistance = 2.0f;  // below the minimum of 9
  ps().adsFraction = 1.0f;
  CG_ComputeFovAndFocalLength(0);
  const float f = cgs().refdef.focalLength;
  // Thin lens equation, 1 / image = 1 / f - 1 / 9, with the focus distance of 2 raised to 9. An f
  // of 0.811 gives an image distance of about 0.891; being longer than f, it narrows the angle.
  // The published focal length stays f, not the image distance.
  const float image = f * 9.0f / (9.0f - f);
  const float angle = 2.0f * std::atan(43.2f * 0.0393701f / std::sqrt(a * a + 1.0f) * 0.5f / image);
  EXPECT_NEAR(cgs().refdef.tanHalfFovY, std::tan(angle * 0.5f), 1e-5f);
  EXPECT_NEAR(cgs().refdef.tanHalfFovX / cgs().refdef.tanHalfFovY, a, 1e-5f);
}

TEST_F(FieldOfView, TheLerpsRestoreInTheirSavedOrder) {
  // Nine values written one by one in the documented order read back into
  // the fields they name.
  uint8_t buffer[256];
  MemFile out{};
  MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
  // The stream holds bare bytes without names or tags, so position alone decides the field: first
  // the start, then the target.
  const float floats[] = {70.0f, 30.0f};
  // The remaining time comes before the duration, the reverse of the order in the struct's
  // initialiser.
  const int32_t ints[] = {120, 500};
  // The current scale sits between the lerp's start and target.
  const float scales[] = {1.0f, 0.75f, 0.5f};
  const int32_t scaleInts[] = {40, 200};
  for (const float& v : floats) MemFile_WriteData(&out, 4, &v);
  for (const int32_t& v : ints) MemFile_WriteData(&out, 4, &v);
  for (const float& v : scales) MemFile_WriteData(&out, 4, &v);
  for (const int32_t& v : scaleInts) MemFile_WriteData(&out, 4, &v);
  // The turret view flag is a single byte after the nine values and has its own restore call,
  // which must therefore run second.
  const uint8_t byte = 1;
  MemFile_WriteData(&out, 1, &byte);
  MemFile_StartSegment(&out, -1);

  MemFile in{};
  MemFile_InitForReading(&in, out.size, buffer, false);
  CG_RestoreFovState(&in);
  CG_RestoreViewByte(&in);
  MemFile_MoveToSegment(&in, -1);
  MemFile_Reset();
  const CgServerCommandState& s = sc();
  EXPECT_EQ(s.fovLerp.start, 70.0f);
  EXPECT_EQ(s.fovLerp.target, 30.0f);
  EXPECT_EQ(s.fovLerp.remaining, 120);
  EXPECT_EQ(s.fovLerp.duration, 500);
  EXPECT_EQ(s.fovScaleLerp.start, 1.0f);
  EXPECT_EQ(s.fovScale, 0.75f);
  EXPECT_EQ(s.fovScaleLerp.target, 0.5f);
  EXPECT_EQ(s.fovScaleLerp.remaining, 40);
  EXPECT_EQ(s.fovScaleLerp.duration, 200);
  EXPECT_EQ(CG_GetViewState(0)->turretViewActive, 1);

  // And the save writes what the restore reads.
  uint8_t again[256];
  MemFile out2{};
  MemFile_InitForWriting(&out2, sizeof(again), again, true, false);
  CG_SaveFovState(&out2);
  CG_SaveViewByte(&out2);
  MemFile_StartSegment(&out2, -1);
  // Cleared between save and restore, so the matches below cannot come from values left by the
  // first half.
  CG_ResetServerCommandState();
  CG_GetViewState(0)->turretViewActive = 0;
  MemFile in2{};
  MemFile_InitForReading(&in2, out2.size, again, false);
  CG_RestoreFovState(&in2);
  CG_RestoreViewByte(&in2);
  MemFile_MoveToSegment(&in2, -1);
  MemFile_Reset();
  EXPECT_EQ(sc().fovLerp.remaining, 120);
  EXPECT_EQ(sc().fovScale, 0.75f);
  EXPECT_EQ(sc().fovScaleLerp.duration, 200);
  EXPECT_EQ(CG_GetViewState(0)->turretViewActive, 1);
}

TEST(RadarJam, EdgesOfTheJamRange) {
  if (!Dvar_IsInitialized()) Dvar_Init();
  Dvar_RegisterFloat("radarjamDistMin", 500.0f, 0.0f, 1e9f, 0);
  Dvar_RegisterFloat("radarjamDistMax", 1000.0f, 1.0f, 1e9f, 0);
  dvar* sine = Dvar_RegisterBool("radarjamSinCurve", true, 0);
  struct Case {
    float distance;
    bool sineCurve;
    bool jammed;
    float fraction;
  };
  // Jammed means 0 < distance <= 1000. The fraction is (1000 - distance) / (1000 - 500), held at 1
  // below 500: 750 gives 0.5, or sin(pi / 4) = about 0.707 with the sine curve. At exactly 1000
  // the radar counts as jammed although the fraction is 0, so the two results must not be derived
  // from each other.
  const Case cases[] = {
      {0.0f, false, false, 0.0f},      {-1.0f, false, false, 0.0f}, {1000.0f, false, true, 0.0f},
      {1000.5f, false, false, 0.0f},   {500.0f, false, true, 1.0f}, {100.0f, true, true, 1.0f},
      {750.0f, false, true, 0.5f},     {750.0f, true, true, std::sin(0.5f * 3.14159265f * 0.5f)},
  };
  for (const Case& c : cases) {
    Dvar_SetBool(sine, c.sineCurve);
    EXPECT_EQ(CG_IsRadarJammedAt(c.distance), c.jammed) << c.distance;
    EXPECT_FLOAT_EQ(CG_GetRadarJamFraction(c.distance), c.fraction) << c.distance;
  }
}

}  // namespace
