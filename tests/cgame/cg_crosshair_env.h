// The small world the crosshair and indicator tests draw in: the movement
// tests' engine, the client game's dvars (and the client's
// "cg_drawCrosshair"), a snapshot, a view looking down +x with 45-degree
// half angles, a live player at the origin holding a registered weapon, and
// a 2D frame of the test's own. No screen placement is installed, so
// centre-aligned virtual units come out unplaced: (0, 0) is the middle.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bgame/bg_weapons.h"
#include "cgame/cg_crosshair.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_indicators.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "core/dvars/dvar.h"
#include "support/bgame/bgame_test_env.h"
#include "support/renderer/test_2d_frame.h"
#include "support/renderer/test_material.h"

// The rifle's index in the test weapon table; a second, bare weapon.
inline constexpr uint32_t TEST_RIFLE = 1;
inline constexpr uint32_t TEST_BARE = 2;

class CrosshairEnv : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    CG_RegisterDvars();
    if (!Dvar_FindVar("cg_drawCrosshair")) Dvar_RegisterBool("cg_drawCrosshair", true, 64);
    ClientGameState* s = CG_GetClientGameState(0);
    snapshot = std::make_unique<ServerSnapshot>();
    s->snap = snapshot.get();
    s->time = 10000;
    s->refdef = ViewDefinition{};
    s->refdef.width = 640;
    s->refdef.height = 480;
    s->refdef.tanHalfFovX = 1.0f;
    s->refdef.tanHalfFovY = 1.0f;
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(s->refdef.axis, axis, sizeof(axis));
    s->viewAngles[0] = s->viewAngles[1] = s->viewAngles[2] = 0.0f;
    const float origin[3] = {0, 0, 0};
    BgTest_InitPlayer(&s->predictedPlayerState, origin);
    if (CgViewState* v = CG_GetViewState(0)) v->kickAngles[0] = v->kickAngles[1] = v->kickAngles[2] = 0.0f;
    CG_ResetIndicators(0);
    CG_ResetCrosshair(0);
    rifle();
    BgTest_Weapons().at(TEST_BARE);
    ps().weapon = TEST_RIFLE;
    frame = std::make_unique<Test2DFrame>();
  }
  void TearDown() override {
    frame.reset();
    ClientGameState* s = CG_GetClientGameState(0);
    s->snap = nullptr;
    CG_ResetIndicators(0);
    CG_ResetCrosshair(0);
    BgameTest::TearDown();
  }
  // A rifle whose pieces spread from 2 to 10 degrees of hip spread.
  void rifle() {
    TestWeaponTable& w = BgTest_Weapons();
    w.set<int32_t>(TEST_RIFLE, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    w.set<const Material*>(TEST_RIFLE, CG_WEAPON_HUD_CROSSHAIR, pieces.material());
    w.set<const Material*>(TEST_RIFLE, CG_WEAPON_HUD_CROSSHAIR_CENTER, center.material());
    w.set<float>(TEST_RIFLE, CG_WEAPON_HUD_PIECE_SIZE, 16.0f);
    w.set<float>(TEST_RIFLE, CG_WEAPON_HUD_CENTER_SIZE, 8.0f);
    w.set<float>(TEST_RIFLE, CG_WEAPON_HUD_SPREAD_FACTOR, 1.0f);
    w.set<float>(TEST_RIFLE, CG_WEAPON_HUD_MIN_DISTANCE, 4.0f);
    for (uint32_t f : {WEAPON_FIELD_HIP_SPREAD_STAND_MIN, WEAPON_FIELD_HIP_SPREAD_DUCKED_MIN,
                       WEAPON_FIELD_HIP_SPREAD_PRONE_MIN})
      w.set<float>(TEST_RIFLE, f, 2.0f);
    for (uint32_t f : {WEAPON_FIELD_HIP_SPREAD_STAND_MAX, WEAPON_FIELD_HIP_SPREAD_DUCKED_MAX,
                       WEAPON_FIELD_HIP_SPREAD_PRONE_MAX})
      w.set<float>(TEST_RIFLE, f, 10.0f);
  }
  static ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  static PlayerState& ps() { return cgs().predictedPlayerState; }
  static void setBool(const char* name, bool on) { Dvar_SetBool(Dvar_FindVar(name), on); }
  // The draws queued since the last call.
  std::vector<Test2DDraw> take() {
    std::vector<Test2DDraw> d = frame->draws();
    frame->clear();
    return d;
  }
  static std::vector<Test2DDraw> withMaterial(const std::vector<Test2DDraw>& draws, const Material* m) {
    std::vector<Test2DDraw> out;
    for (const Test2DDraw& d : draws)
      if (d.material == m) out.push_back(d);
    return out;
  }
  // The centre of a drawn quad.
  static void centreOf(const Test2DDraw& d, float* out) {
    out[0] = out[1] = 0.0f;
    for (const auto& c : d.quad.corners) out[0] += c[0] * 0.25f, out[1] += c[1] * 0.25f;
  }
  // The screen distance of an angle of spread (degrees) at the view's tanY of 1.
  static float spreadDistance(float degrees) { return std::tan(degrees * 0.017453292f) * 240.0f; }

  std::unique_ptr<ServerSnapshot> snapshot;
  std::unique_ptr<Test2DFrame> frame;
  TestMaterial pieces{nullptr};
  TestMaterial center{nullptr};
  TestMaterial other{nullptr};
};
