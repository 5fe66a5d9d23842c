// The vehicle HUD: target configstrings read key by key (missing and
// unreadable keys, entity numbers outside the real entities), the edge
// clamp's codes, the markers' flags, smoothing and lock countdown, the two
// reticles and the target lock lines, drawn through the renderer recorder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_player_state.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_vehicle_hud.h"
#include "core/dvars/dvar.h"
#include "renderer/r_standin.h"
#include "script/scr_stringlist.h"
#include "script/scr_test_engine.h"
#include "support/renderer/test_2d_frame.h"

namespace {

// Zeroed material records: no flags and no fog techniques, so the 2D
// commands keep them as given.
alignas(8) unsigned char g_materials[8][480];
Material* fakeMaterial(int32_t i) { return reinterpret_cast<Material*>(g_materials[i]); }

CgVehicleHudVehicle g_vehicle{};
bool g_inVehicle = false;
const CgVehicleHudHooks VEHICLE_HOOKS = {
    [](int32_t, CgVehicleHudVehicle* out) {
      *out = g_vehicle;
      return g_inVehicle;
    },
    nullptr,
    nullptr,
};

class VehicleHudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTest_StartEngine();
    ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    CG_RegisterVehicleHudDvars();
    CG_SetClientHooks(nullptr);
    CG_ResetSnapshotState();
    CG_ResetVehicleHud();
    CG_SetVehicleHudHooks(&VEHICLE_HOOKS);
    g_inVehicle = false;
    g_vehicle = CgVehicleHudVehicle{};
    R_StandInSetMaterialLookup([](const char* name) -> Material* {
      return std::strcmp(name, "hud_target") == 0 ? fakeMaterial(0) : std::strcmp(name, "hud_arrow") == 0 ? fakeMaterial(1) : nullptr;
    });
    CG_SetConfigstring(CG_CS_VEHICLE_HUD_MATERIALS + 1, "hud_target");
    CG_SetConfigstring(CG_CS_VEHICLE_HUD_MATERIALS + 2, "hud_arrow");
    CG_SetConfigstring(CG_CS_VEHICLE_HUD_MATERIALS + 3, "");
    for (int32_t i = 0; i < 4; ++i) CG_GetMutableMedia()->vehicleHudMaterials[i] = fakeMaterial(2 + i);
    ClientGameState& c = cgs();
    c.time = 5000;
    c.frameTime = 50;
    c.refdef.tanHalfFovX = 1.0f;
    c.refdef.tanHalfFovY = 0.75f;
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(c.refdef.axis, axis, sizeof(axis));
  }
  void TearDown() override {
    CG_SetVehicleHudHooks(nullptr);
    R_StandInSetMaterialLookup(nullptr);
    for (int32_t i = 0; i < 4; ++i) CG_GetMutableMedia()->vehicleHudMaterials[i] = nullptr;
    R_StandInRecorder().enable(false);
    R_StandInRecorder().clear();
    CG_ResetVehicleHud();
    CG_ReleaseConfigstrings();
    ScrString_Shutdown();
    ScrTest_StopEngine();
  }
  static ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  static void parse(int32_t i, const char* text) {
    CG_SetConfigstring(CG_CS_VEHICLE_HUD_TARGETS + i, text);
    CG_ParseVehicleHudTarget(0, CG_CS_VEHICLE_HUD_TARGETS + i);
  }
  static void placeEntity(int32_t n, float x, float y, float z) {
    ClientEntity* cent = CG_GetEntity(n);
    cent->inUse = true;
    cent->lerpOrigin[0] = x;
    cent->lerpOrigin[1] = y;
    cent->lerpOrigin[2] = z;
  }
  template <typename F>
  static std::vector<Test2DDraw> drawn(F draw) {
    Test2DFrame frame;
    draw();
    return frame.draws();
  }
  static CgVehicleHudItem item() {
    CgVehicleHudItem i{};
    i.horzAlign = i.vertAlign = 2;
    return i;
  }
  static std::vector<Test2DDraw> targets() {
    return drawn([] { CG_DrawVehicleTargets(0, item(), nullptr); });
  }
};

TEST_F(VehicleHudTest, ATargetConfigstringIsReadKeyByKeyWithDefaultsForMissingOrUnreadableKeys) {
  struct Case {
    const char* text;
    int32_t entity;
    float offset[3];
    int32_t mat, offmat;
    float radius;
    int32_t minSize, maxSize;
    float timing[4];
    float color[4];
    int32_t flags;
  };
  const Case cases[] = {
      {"\\ent\\12\\offs\\1 2 3\\mat\\4\\offmat\\5\\entradius\\16\\minsize\\8\\maxsize\\64\\delay\\250 500 3 "
       "40\\color\\255 0 51\\flags\\2048",
       12, {1, 2, 3}, 4, 5, 16, 8, 64, {0.25f, 0.5f, 3, 40}, {1, 0, 0.2f, 1}, 2048},
      // A missing "color" leaves all four zero; every other key its default.
      {"\\ent\\12", 12, {0, 0, 0}, -1, -1, -1, -1, -1, {-1, 0, 0, 0}, {0, 0, 0, 0}, 0},
      {"\\ent\\3997\\offs\\1 x 3\\delay\\1 2\\color\\9 9\\mat\\m", 3997, {0, 0, 0}, -1, -1, -1, -1, -1,
       {-1, 0, 0, 0}, {0, 0, 0, 0}, 0},
      // Entity numbers from 4000 on (the pose-only records) and negative ones
      // are none.
      {"\\ent\\4000", 3999, {0, 0, 0}, -1, -1, -1, -1, -1, {-1, 0, 0, 0}, {0, 0, 0, 0}, 0},
      {"\\ent\\-5", 3999, {0, 0, 0}, -1, -1, -1, -1, -1, {-1, 0, 0, 0}, {0, 0, 0, 0}, 0},
      {"\\ent\\3998", 3999, {0, 0, 0}, -1, -1, -1, -1, -1, {-1, 0, 0, 0}, {0, 0, 0, 0}, 0},
      {"\\ent\\99999999999999999999", 3999, {0, 0, 0}, -1, -1, -1, -1, -1, {-1, 0, 0, 0}, {0, 0, 0, 0}, 0},
      {"\\ent\\7x\\flags\\5", 3999, {0, 0, 0}, -1, -1, -1, -1, -1, {-1, 0, 0, 0}, {0, 0, 0, 0}, 5},
      {"\\flags\\5", 3999, {0, 0, 0}, -1, -1, -1, -1, -1, {-1, 0, 0, 0}, {0, 0, 0, 0}, 5},
  };
  for (const Case& c : cases) {
    parse(3, c.text);
    const VehicleHudTarget* t = CG_GetVehicleHudTarget(3);
    EXPECT_EQ(t->entityNum, c.entity) << c.text;
    for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(t->offset[i], c.offset[i]) << c.text;
    EXPECT_EQ(t->material, c.mat) << c.text;
    EXPECT_EQ(t->offscreenMaterial, c.offmat) << c.text;
    EXPECT_FLOAT_EQ(t->entityRadius, c.radius) << c.text;
    EXPECT_EQ(t->minSize, c.minSize) << c.text;
    EXPECT_EQ(t->maxSize, c.maxSize) << c.text;
    EXPECT_FLOAT_EQ(t->delay, c.timing[0]) << c.text;
    EXPECT_FLOAT_EQ(t->lockTime, c.timing[1]) << c.text;
    EXPECT_FLOAT_EQ(t->lockDistance, c.timing[2]) << c.text;
    EXPECT_FLOAT_EQ(t->snapDistance, c.timing[3]) << c.text;
    for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(t->color[i], c.color[i]) << c.text;
    EXPECT_EQ(t->flags, c.flags) << c.text;
  }
}

TEST_F(VehicleHudTest, AnEmptyConfigstringClearsTheTargetAndTheSameEntityLaterKeepsItsDrawingState) {
  parse(0, "\\ent\\12\\mat\\1");
  VehicleHudTarget* t = CG_GetVehicleHudTarget(0);
  t->lastPos[0] = 10.0f;
  t->lastDrawTime = 4990;
  t->drawState = 3;
  parse(0, "\\ent\\12\\mat\\2");
  EXPECT_EQ(t->drawState, 3) << "the same entity keeps its drawing state";
  EXPECT_EQ(t->lastPos[0], 10.0f);
  EXPECT_EQ(t->lastDrawTime, 4990);
  EXPECT_EQ(t->material, 2);
  parse(0, "");
  EXPECT_EQ(t->entityNum, CG_VEHICLE_HUD_NO_ENTITY);
  EXPECT_EQ(t->material, 2) << "an empty string changes the entity alone";
  EXPECT_EQ(t->drawState, 3);
  EXPECT_TRUE(targets().empty()) << "a cleared target draws nothing";
  // The entity came back after the clear: a new entity to the record.
  parse(0, "\\ent\\12\\mat\\1");
  EXPECT_EQ(t->drawState, -1);
  EXPECT_EQ(t->lastDrawTime, 0);
  EXPECT_EQ(t->lastPos[0], CG_VEHICLE_HUD_UNDRAWN);
  EXPECT_EQ(t->lastPos[1], CG_VEHICLE_HUD_UNDRAWN);
}

TEST_F(VehicleHudTest, ClampingToTheScreenEdgeReportsTheEdgeItScaledTo) {
  struct Case {
    float in[2];
    int32_t code;
    float out[2];
  };
  const Case cases[] = {
      {{0, 0}, 0, {0, 0}},
      {{100, -50}, 0, {100, -50}},
      // Far to the left (a target behind and to the left projects there).
      {{-2000, 10}, 4, {-320, 1.6f}},
      {{1000, 0}, 3, {320, 0}},
      // Above and to the left: the y clamp's code wins.
      {{-1000, -1000}, 1, {-240, -240}},
      {{0, 960}, 2, {0, 240}},
  };
  for (const Case& c : cases) {
    float p[2] = {c.in[0], c.in[1]};
    EXPECT_EQ(CG_ClampToScreenEdge(0, p), c.code) << c.in[0] << " " << c.in[1];
    EXPECT_NEAR(p[0], c.out[0], 1e-3f) << c.in[0] << " " << c.in[1];
    EXPECT_NEAR(p[1], c.out[1], 1e-3f) << c.in[0] << " " << c.in[1];
  }
  Dvar_SetFloat(Dvar_FindVar("vehHudTargetScreenEdgeClampBufferLeft"), 20.0f);
  float p[2] = {-2000, 0};
  EXPECT_EQ(CG_ClampToScreenEdge(0, p), 4);
  EXPECT_FLOAT_EQ(p[0], -300.0f) << "the buffer moves the edge in";
  Dvar_SetFloat(Dvar_FindVar("vehHudTargetScreenEdgeClampBufferLeft"), 0.0f);
}

TEST_F(VehicleHudTest, TargetFlagsChooseThePiecesColourAndVisibility) {
  placeEntity(5, 400, 0, 0);
  struct Case {
    const char* text;
    size_t pieces;
  };
  const Case cases[] = {
      {"\\ent\\5\\mat\\1", 8},
      {"\\ent\\5\\mat\\1\\flags\\128", 4},
      {"\\ent\\5\\mat\\1\\flags\\2048", 1},
      {"\\ent\\3999\\mat\\1", 0},
      {"\\ent\\5\\mat\\3", 0},   // a material index whose configstring is empty
      {"\\ent\\5\\mat\\200", 0},  // past the material table
      {"\\ent\\5", 0},
      {"\\ent\\5\\mat\\1\\flags\\2", 0},  // only while aiming down a sight
      {"\\ent\\5\\mat\\1\\flags\\4", 0},  // hidden for client 0
      {"\\ent\\5\\mat\\1\\flags\\8", 8},
      {"\\ent\\9\\mat\\1", 0},  // an entity not in use
  };
  for (const Case& c : cases) {
    parse(0, c.text);
    EXPECT_EQ(targets().size(), c.pieces) << c.text;
    parse(0, "");
  }
  // Flag 0x200: the record's own colour instead of the item's.
  parse(0, "\\ent\\5\\mat\\1\\flags\\2560\\color\\0 255 0");
  const std::vector<Test2DDraw> own = targets();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(own[0].color, own[0].color + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
  // Behind the view: nothing.
  placeEntity(5, -400, 0, 0);
  EXPECT_TRUE(targets().empty());
}

TEST_F(VehicleHudTest, AnOffScreenTargetUsesItsOffScreenMaterialTurnedToTheEdge) {
  // In front but far to the left (+y is left): clamped to the left edge.
  placeEntity(5, 100, 1000, 0);
  parse(0, "\\ent\\5\\mat\\1\\offmat\\2\\flags\\2048");
  const std::vector<Test2DDraw> lines = targets();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].type, RC_STRETCH_PIC_ROTATE);
  EXPECT_FLOAT_EQ(lines[0].angle, 270.0f);
  EXPECT_EQ(lines[0].material, fakeMaterial(1));
  // On screen it uses the plain material, unturned.
  placeEntity(5, 400, 0, 0);
  const std::vector<Test2DDraw> on = targets();
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].type, RC_STRETCH_PIC);
}

TEST_F(VehicleHudTest, TheSizeComesFromTheRadiusAndIsHeldWithinTheLimits) {
  placeEntity(5, 400, 0, 0);
  struct Case {
    const char* text;
    float size;  // drawn width of the stretched marker; 0: not drawn
  };
  // Radius 40 at 400 units with a 90 degree field: 40 / 400 x 320 = 32 half.
  const Case cases[] = {
      {"\\ent\\5\\mat\\1\\flags\\2048", 30},
      {"\\ent\\5\\mat\\1\\flags\\2048\\entradius\\40", 64},
      {"\\ent\\5\\mat\\1\\flags\\2048\\entradius\\40\\maxsize\\50", 50},
      {"\\ent\\5\\mat\\1\\flags\\2048\\entradius\\40\\minsize\\80", 80},
      {"\\ent\\5\\mat\\1\\flags\\2304\\entradius\\40\\minsize\\80", 0},  // 0x100: too small is hidden
  };
  for (const Case& c : cases) {
    parse(0, c.text);
    const std::vector<Test2DDraw> lines = targets();
    if (c.size == 0.0f) {
      EXPECT_TRUE(lines.empty()) << c.text;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.text;
      ASSERT_EQ(lines[0].type, RC_STRETCH_PIC) << c.text;
      const float x = lines[0].rect[0], w = lines[0].rect[2];
      EXPECT_NEAR(w, c.size, 1e-3f) << c.text;
      EXPECT_NEAR(x + w * 0.5f, 0.0f, 1e-3f) << "centred on the target: " << c.text;
    }
    parse(0, "");
  }
}

TEST_F(VehicleHudTest, AMarkerBlendsTowardItsLastRectangleAndLocksAfterItsCountdown) {
  VehicleHudTarget t{};
  t.entityNum = 5;
  t.lastPos[0] = t.lastPos[1] = CG_VEHICLE_HUD_UNDRAWN;
  const float* none = nullptr;
  auto drawAt = [&](float x, int32_t time) {
    const float rect[4] = {x, 0, 10, 10};
    drawn([&] { CG_DrawVehicleTarget(0, item(), none, fakeMaterial(0), rect, &t, VEH_TARGET_STRETCHED, time); });
  };
  // Half-way blending: the first draw is remembered as is.
  t.delay = 0.5f;
  drawAt(0, 1000);
  EXPECT_FLOAT_EQ(t.lastPos[0], -10.0f);
  drawAt(20, 1050);
  EXPECT_FLOAT_EQ(t.lastPos[0], 0.0f) << "half way from -10 to 10";
  drawAt(20, 1300);
  EXPECT_FLOAT_EQ(t.lastPos[0], 10.0f) << "more than 100 ms later: no smoothing";

  // The lock: within the lock distance the countdown runs, then the snap
  // distance turns negative and the marker stays put.
  t = VehicleHudTarget{};
  t.lastPos[0] = t.lastPos[1] = CG_VEHICLE_HUD_UNDRAWN;
  t.delay = 0.0f;
  t.lockTime = 0.1f;
  t.lockDistance = 5.0f;
  t.snapDistance = 40.0f;
  int32_t time = 2000;
  drawAt(0, time);
  for (int32_t i = 0; i < 4 && t.snapDistance > 0.0f; ++i) drawAt(1, time += 50);
  EXPECT_LT(t.snapDistance, 0.0f) << "a completed lock";
  const float locked = t.lastPos[0];
  drawAt(15, time += 50);
  EXPECT_FLOAT_EQ(t.lastPos[0], locked) << "locked: the remembered position stays";
  drawAt(200, time += 50);
  EXPECT_GT(t.snapDistance, 0.0f) << "moved past the snap distance: unlocked";
}

TEST_F(VehicleHudTest, TheDiamondBouncesFreelySitsOnTheTargetAtRadiusZeroAndStopsOnACompletedLock) {
  float* d = CG_GetBouncingDiamondState(0);
  g_inVehicle = true;
  g_vehicle.weapon = 3;
  g_vehicle.reticleType = 2;
  // Unlocked: it moves by its velocity.
  const std::vector<Test2DDraw> free = drawn([] { CG_DrawVehicleReticle(0, item(), nullptr); });
  EXPECT_TRUE(free.empty()) << "not in a vehicle seat";
  cgs().predictedPlayerState.eFlags |= EF_VEHICLE_SEAT;
  EXPECT_EQ(drawn([] { CG_DrawVehicleReticle(0, item(), nullptr); }).size(), 1u);
  EXPECT_NEAR(std::hypot(d[2], d[3]), 300.0f, 1e-2f);
  EXPECT_NEAR(std::hypot(d[0], d[1]), 15.0f, 1e-2f) << "300 units per second for 50 ms";

  // Radius 0: the diamond sits on the target (no lock: the centre).
  Dvar_SetFloat(Dvar_FindVar("vehHudReticleBouncingRadius"), 0.0f);
  CG_DrawBouncingDiamondReticle(0, item(), nullptr);
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_EQ(d[1], 0.0f);
  Dvar_SetFloat(Dvar_FindVar("vehHudReticleBouncingRadius"), 80.0f);

  // A completed lock on an entity ahead and to the left: on its point, and
  // it stays there frame after frame.
  placeEntity(6, 400, 100, 0);
  CG_SetVehicleReticleLock(0, 6, 1000, cgs().time - 1500);
  for (int32_t i = 0; i < 3; ++i) {
    CG_DrawBouncingDiamondReticle(0, item(), nullptr);
    cgs().time += 50;
    EXPECT_NEAR(d[0], -80.0f, 1e-3f);
    EXPECT_NEAR(d[1], 0.0f, 1e-3f);
  }
  // Half way through the lock: pulled fully (2f = 1) but the radius is half.
  CG_SetVehicleReticleLock(0, 6, 1000, cgs().time - 500);
  d[0] = d[1] = d[2] = d[3] = 0.0f;
  CG_DrawBouncingDiamondReticle(0, item(), nullptr);
  EXPECT_LT(d[0], -10.0f) << "outside the halved radius: it heads back toward the target";
  EXPECT_NEAR(std::hypot(d[2], d[3]), 300.0f, 1e-2f);
}

TEST_F(VehicleHudTest, PipOnAStickDrawsTheStickOnlyWhenTheCirclesAreApart) {
  cgs().predictedPlayerState.eFlags |= EF_VEHICLE_SEAT;
  g_inVehicle = true;
  g_vehicle.entityNum = 7;
  g_vehicle.weapon = 3;
  g_vehicle.reticleType = 1;
  g_vehicle.weaponRange = 1000.0f;
  g_vehicle.hasMuzzle = true;
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::memcpy(g_vehicle.muzzleAxis, axis, sizeof(axis));
  struct Case {
    float vehicleZ;
    size_t quads, pics;
  };
  // The aim point 100 below the view at 1000 units: 32 units below the
  // centre, more than the circles' 18.75; level with the view: together.
  const Case cases[] = {{-100.0f, 1, 2}, {0.0f, 0, 2}};
  for (const Case& c : cases) {
    placeEntity(7, 0, 0, c.vehicleZ);
    size_t quads = 0, pics = 0;
    for (const Test2DDraw& l : drawn([] { CG_DrawVehicleReticle(0, item(), nullptr); })) {
      if (l.type == RC_QUAD_ST) ++quads;
      if (l.type == RC_STRETCH_PIC) ++pics;
    }
    EXPECT_EQ(quads, c.quads) << c.vehicleZ;
    EXPECT_EQ(pics, c.pics) << c.vehicleZ;
  }
  // No weapon, or another reticle type: nothing.
  g_vehicle.weapon = 0;
  EXPECT_TRUE(drawn([] { CG_DrawVehicleReticle(0, item(), nullptr); }).empty());
  g_vehicle.weapon = 3;
  g_vehicle.reticleType = 3;
  EXPECT_TRUE(drawn([] { CG_DrawVehicleReticle(0, item(), nullptr); }).empty());
}

TEST_F(VehicleHudTest, LockLinesCrossAtAnOnScreenLockedTargetAndNotAtAnOffScreenOne) {
  parse(4, "\\ent\\5\\mat\\1");
  PlayerTargetIndicator& lock = cgs().predictedPlayerState.targetIndicator;
  lock.entityNum = 5;
  auto lines = [] { return drawn([] { CG_DrawTargetLockLines(0, item(), nullptr, fakeMaterial(0)); }); };
  placeEntity(5, 400, 100, 0);
  EXPECT_TRUE(lines().empty()) << "not locked";
  lock.flags = TARGET_INDICATOR_LOCKED;
  const std::vector<Test2DDraw> on = lines();
  ASSERT_EQ(on.size(), 2u);
  const float expected[2][4] = {{-81, -240, 2, 480}, {-320, -1, 640, 2}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(on[i].type, RC_STRETCH_PIC) << i;
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(on[i].rect[k], expected[i][k]) << i << " " << k;
  }
  placeEntity(5, 100, 1000, 0);
  EXPECT_TRUE(lines().empty()) << "off screen";
  lock.entityNum = 6;
  placeEntity(6, 400, 0, 0);
  EXPECT_TRUE(lines().empty()) << "no target record holds the entity";
}

}  // namespace
