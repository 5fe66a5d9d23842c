// Placing objects in small collision worlds: the sentry placement (server
// and client traces, the four feet, the entity ground, the parallel trace
// option) and the server's settling of the placing player; the riot
// shield's planting trace and its model variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bgame/bg_ammo.h"
#include "bgame/bg_public.h"
#include "bgame/bg_riotshield.h"
#include "bgame/bg_sentry.h"
#include "bgame/bg_weapons.h"
#include "bgame_test_env.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_sentry.h"
#include "core/calllog.h"
#include "game/g_pmove.h"
#include "game/g_sentry.h"
#include "server/sv_world.h"

namespace {

constexpr float DEG = 3.14159265f / 180.0f;
constexpr uint32_t PLATFORM_ENTITY = 40;

class PlacementTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    // The game links what it places through the server's row, as SV_Init
    // installs it.
    SV_InstallGameHooks();
  }
  void TearDown() override {
    if (installed_) CM_Shutdown();
    BgameTest::TearDown();
  }
  void install() {
    map_.install();
    installed_ = true;
  }
  // A floor slab with its top at z.
  void floor(float z, float x0 = -400.0f, float y0 = -400.0f, float x1 = 400.0f, float y1 = 400.0f) {
    map_.addFloor(z, x0, y0, x1, y1);
  }
  // A plane rising along +x at `degrees`, at height h over x = 0.
  void slope(float degrees, float h) {
    const float t = std::tan(degrees * DEG);
    map_.addSlope(-200.0f, 200.0f, -400.0f, 400.0f, h - 200.0f * t - 20.0f, h - 200.0f * t, h + 200.0f * t);
  }
  // A box wall across the look direction (+x) from x0 to x0 + 16.
  void wall(float x0) {
    const float mins[3] = {x0, -200.0f, -10.0f}, maxs[3] = {x0 + 16.0f, 200.0f, 200.0f};
    map_.addBox(mins, maxs);
  }
  // A flat platform entity with its top at z = 0 around (x, 0), of that
  // entity type, on both sides; installs the world.
  void platformEntity(TestMapBuilder& world, float x, uint8_t eType) {
    const uint32_t model = static_cast<uint32_t>(world.beginModel());
    const float mins[3] = {-100.0f, -100.0f, -8.0f}, maxs[3] = {100.0f, 100.0f, 0.0f};
    world.addBox(mins, maxs);
    world.endModel();
    world.install();
    G_InitEntities();
    CG_ClearEntities();
    GameEntity* ent = G_InitEntity(PLATFORM_ENTITY);
    ent->eType = eType;
    ent->contents = CONTENTS_SOLID;
    ent->solid = SOLID_BRUSHMODEL;
    ent->collisionModel = model;
    ent->currentOrigin[0] = x;
    ent->box = bounds{{0.0f, 0.0f, -4.0f}, {100.0f, 100.0f, 4.0f}};
    G_LinkEntity(ent);
    ClientEntity* cent = CG_GetEntity(PLATFORM_ENTITY);
    cent->inUse = 1;
    cent->currentState.eType = eType;
    cent->contents = CONTENTS_SOLID;
    cent->collisionModel = model;
    cent->lerpOrigin[0] = x;
    cent->box = ent->box;
    CG_BuildSolidList();
  }

  TestMapBuilder map_;
  bool installed_ = false;
};

// ---------------------------------------------------------------------------
// Sentry placement
// ---------------------------------------------------------------------------

struct Placement {
  bool placeable;
  float pos[3];
  float angles[3];
  uint16_t ground;
};

class SentryTest : public PlacementTest {
 protected:
  // From the origin at eye height 60, looking along yaw.
  Placement place(int32_t side, float yaw, float reach = -1.0f) {
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float eye[3] = {0.0f, 0.0f, 60.0f};
    const float view[3] = {0.0f, yaw, 0.0f};
    Placement p{};
    p.placeable = BG_SentryPlacementTrace(side, 0, 0, origin, eye, view, p.pos, p.angles, &p.ground, reach);
    return p;
  }
  // The probe point along +x: 47 units at 20 degrees down.
  static float probeX() { return 47.0f * std::cos(20.0f * DEG); }
};

TEST_F(SentryTest, FlatGroundAcceptsThePlacementOnBothSides) {
  floor(0.0f);
  install();
  for (int32_t side : {SENTRY_SIDE_CLIENT, SENTRY_SIDE_SERVER}) {
    SCOPED_TRACE(side);
    const Placement p = place(side, 0.0f);
    EXPECT_TRUE(p.placeable);
    EXPECT_NEAR(p.pos[0], probeX(), 1e-3f);
    EXPECT_NEAR(p.pos[1], 0.0f, 1e-3f);
    EXPECT_NEAR(p.pos[2], 0.0f, 0.2f) << "the object's foot on the floor";
    EXPECT_NEAR(p.angles[0], 0.0f, 1e-3f);
    EXPECT_NEAR(p.angles[2], 0.0f, 1e-3f);
    EXPECT_EQ(p.ground, ENTITYNUM_NONE) << "the world is no ground entity";
  }
}

TEST_F(SentryTest, AWallWithin47PlusReachOfTheEyeRefuses) {
  struct Case {
    float wallX;
    float reach;
    bool placeable;
  };
  // The eye's clearance trace ends at 47 cos 20 + reach along the look.
  const Case cases[] = {
      {70.0f, -1.0f, false},  // default reach 30: 44.2 + 30 = 74.2
      {76.0f, -1.0f, true},
      {50.0f, 10.0f, false},  // 44.2 + 10
      {64.0f, 10.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wallX);
    TestMapBuilder world;
    world.addFloor(0.0f, -400.0f, -400.0f, 400.0f, 400.0f);
    const float mins[3] = {c.wallX, -200.0f, -10.0f}, maxs[3] = {c.wallX + 16.0f, 200.0f, 200.0f};
    world.addBox(mins, maxs);
    world.install();
    const Placement p = place(SENTRY_SIDE_SERVER, 0.0f, c.reach);
    EXPECT_EQ(p.placeable, c.placeable);
    if (!c.placeable) {
      EXPECT_NEAR(p.pos[0], probeX(), 1e-3f) << "the ghost stands at the probe";
      EXPECT_EQ(p.pos[2], 0.0f) << "at the player's height";
    }
    CM_Shutdown();
  }
}

TEST_F(SentryTest, ASlopeSteeperThanTheMinimumNormalRefuses) {
  struct Case {
    float degrees;
    bool placeable;
  };
  // acos(0.7) is 45.57 degrees. The slope rises across the look (+y), so
  // the object stands on it rolled.
  for (const Case& c : {Case{44.0f, true}, Case{46.0f, false}}) {
    SCOPED_TRACE(c.degrees);
    TestMapBuilder world;
    const float t = std::tan(c.degrees * DEG);
    world.addSlope(-200.0f, 200.0f, -400.0f, 400.0f, -200.0f * t - 20.0f, -200.0f * t, 200.0f * t);
    world.install();
    const Placement p = place(SENTRY_SIDE_SERVER, 90.0f);
    EXPECT_EQ(p.placeable, c.placeable);
    if (c.placeable) {
      // The look's 20 degrees down, laid onto the slope, also turns the
      // object a little downhill: the roll is a little under the slope's.
      EXPECT_NEAR(std::fabs(p.angles[2]), c.degrees, 1.5f) << "rolled onto the slope";
      EXPECT_GT(p.angles[1], 90.0f) << "turned downhill (toward -x)";
    } else {
      EXPECT_EQ(p.pos[2], 0.0f) << "a refused drop stands at the player's height";
    }
    CM_Shutdown();
  }
}

TEST_F(SentryTest, TwoFeetOverALedgeRefuseOneIsAccepted) {
  // The front feet stand 17 ahead of the probe point (at x = 61), the back
  // ones 17 behind it, 20 to each side.
  {
    TestMapBuilder world;
    world.addFloor(0.0f, -400.0f, -400.0f, 55.0f, 400.0f);  // both front feet over the edge
    world.addFloor(-200.0f, 55.0f, -400.0f, 400.0f, 400.0f);
    world.install();
    EXPECT_FALSE(place(SENTRY_SIDE_SERVER, 0.0f).placeable);
    CM_Shutdown();
  }
  {
    // Only the front-left foot (y = +20) over a hole; the back-right foot
    // on a 2-unit block: the front-left foot counts as raised by 2 as well,
    // so the object stays level.
    TestMapBuilder world;
    world.addFloor(0.0f, -400.0f, -400.0f, 55.0f, 400.0f);
    world.addFloor(0.0f, 55.0f, -400.0f, 400.0f, 10.0f);
    world.addFloor(-200.0f, 55.0f, 10.0f, 400.0f, 400.0f);
    world.addStep(0.0f, 2.0f, probeX() - 17.0f - 4.0f, -20.0f - 4.0f, probeX() - 17.0f + 4.0f, -20.0f + 4.0f);
    world.install();
    const Placement p = place(SENTRY_SIDE_SERVER, 0.0f);
    EXPECT_TRUE(p.placeable);
    EXPECT_NEAR(p.angles[0], 0.0f, 1e-3f);
    EXPECT_NEAR(p.angles[2], 0.0f, 1e-3f);
    EXPECT_NEAR(p.pos[2], 0.0f, 0.2f) << "the lower diagonal pair (0, 0) sets the height, not (-2, -2)";
    CM_Shutdown();
  }
}

TEST_F(SentryTest, TheFeetStandAtTheirOffsetsWhateverTheProbePitch) {
  // A steep probe (70 degrees down) with a small reach: the probe point is
  // 47 cos 70 = 16.1 ahead and the front feet 17 further, past an edge at
  // 28. Feet laid out on a frame shrunk by the probe's pitch would stand
  // short of the edge.
  Dvar_SetFloatByName("sentry_placement_trace_pitch", 70.0f);
  floor(0.0f, -400.0f, -400.0f, 28.0f, 400.0f);
  floor(-200.0f, 28.0f, -400.0f, 400.0f, 400.0f);
  install();
  const Placement p = place(SENTRY_SIDE_SERVER, 0.0f, 5.0f);
  EXPECT_NEAR(p.pos[0], 47.0f * std::cos(70.0f * DEG), 1e-3f);
  EXPECT_FALSE(p.placeable) << "both front feet over the edge";
}

TEST_F(SentryTest, TheFeetTiltTheObjectOntoUnevenGround) {
  // The back feet on a 4-unit step, the front ones on the floor: the
  // object pitches forward by atan(4 / 34).
  floor(0.0f);
  map_.addStep(0.0f, 4.0f, -400.0f, -400.0f, probeX() - 10.0f, 400.0f);
  install();
  const Placement p = place(SENTRY_SIDE_SERVER, 0.0f);
  EXPECT_TRUE(p.placeable);
  EXPECT_NEAR(p.angles[0], std::atan(4.0f / 34.0f) / DEG, 0.5f) << "pitched down toward the front";
}

TEST_F(SentryTest, OnlyEntitiesOfType5AreGround) {
  for (uint8_t eType : {uint8_t(5), uint8_t(3)}) {
    SCOPED_TRACE(int(eType));
    TestMapBuilder world;
    world.addFloor(-300.0f, -400.0f, -400.0f, 400.0f, 400.0f);
    platformEntity(world, probeX(), eType);
    for (int32_t side : {SENTRY_SIDE_CLIENT, SENTRY_SIDE_SERVER}) {
      const Placement p = place(side, 0.0f);
      EXPECT_EQ(p.placeable, eType == 5) << "side " << side;
      EXPECT_NEAR(p.pos[2], 0.0f, 0.2f);
    }
    CM_Shutdown();
  }
}

TEST_F(PlacementTest, GlassIsNeverGround) {
  // A glass pane lying flat where the object or the shield would stand.
  const float mins[3] = {-400.0f, -400.0f, -4.0f}, maxs[3] = {400.0f, 400.0f, 0.0f};
  map_.addGlass(mins, maxs, 3);
  install();
  const float origin[3] = {0.0f, 0.0f, 0.0f}, eye[3] = {0.0f, 0.0f, 60.0f}, view[3] = {0.0f, 0.0f, 0.0f};
  float pos[3], angles[3];
  EXPECT_FALSE(BG_SentryPlacementTrace(SENTRY_SIDE_SERVER, 0, 0, origin, eye, view, pos, angles, nullptr, -1.0f));
  PlayerState ps;
  BgTest_InitPlayer(&ps, origin);
  EXPECT_FALSE(BG_RiotShieldDeployTrace(&ps, pos, angles, PMOVE_HANDLER_SERVER));
}

std::vector<int> g_parallelSeen;
void recordingTrace(TraceResult* results, const float* start, const float* end, const bounds* shape,
                    int32_t passEntityNum, uint32_t contentMask, const TraceOptions* options) {
  g_parallelSeen.push_back(options ? options->parallelTriangles : -1);
  G_TraceCapsuleEx(results, start, end, shape, passEntityNum, contentMask, options);
}

TEST_F(SentryTest, TheParallelDvarSetsTheTraceOptionOnlyAt1) {
  floor(0.0f);
  install();
  PmoveHandler row = *G_GetPmoveHandler();
  row.trace = recordingTrace;
  BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, &row);
  for (int32_t mode : {1, 0, 2}) {
    SCOPED_TRACE(mode);
    Dvar_SetIntByName("sentry_placement_trace_parallel", mode);
    g_parallelSeen.clear();
    EXPECT_TRUE(place(SENTRY_SIDE_SERVER, 0.0f).placeable);
    ASSERT_EQ(g_parallelSeen.size(), 7u) << "clearance, drop, ground entity, four feet";
    for (int seen : g_parallelSeen) EXPECT_EQ(seen, mode == 1 ? 1 : 0);
  }
  BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, G_GetPmoveHandler());
}

TEST_F(SentryTest, ThePlayerAndTheClientsPredictedPlayerPlaceAlike) {
  floor(0.0f);
  install();
  PlayerState ps;
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  BgTest_InitPlayer(&ps, origin);
  ps.clientNum = 2;
  ps.viewAngles[1] = 30.0f;
  Placement server{};
  server.placeable = BG_PlayerSentryPlacementTrace(&ps, server.pos, server.angles, &server.ground, -1.0f);
  EXPECT_TRUE(server.placeable);
  EXPECT_NEAR(server.angles[1], 30.0f, 0.01f);

  *CG_GetPredictedPlayerState(0) = ps;
  ClientEntity* me = CG_GetEntity(7);
  me->inUse = 1;
  me->currentState.eType = ET_PLAYER;
  me->currentState.clientByte = 2;
  float pos[3] = {}, angles[3] = {};
  EXPECT_TRUE(CG_LocalSentryPlacementTrace(0, 7, pos, angles, -1.0f));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pos[i], server.pos[i]);
  // Another player, an entity that is no player, another local client.
  me->currentState.clientByte = 3;
  EXPECT_FALSE(CG_LocalSentryPlacementTrace(0, 7, pos, angles, -1.0f));
  me->currentState.clientByte = 2;
  me->currentState.eType = 5;
  EXPECT_FALSE(CG_LocalSentryPlacementTrace(0, 7, pos, angles, -1.0f));
  me->currentState.eType = ET_PLAYER;
  EXPECT_FALSE(CG_LocalSentryPlacementTrace(1, 7, pos, angles, -1.0f));
}

TEST_F(SentryTest, ThePlacingPlayerSettlesClearOfItsObject) {
  struct Case {
    float otherX;
    float expectedX;
  };
  // Facing +x; the referenced entity 10 ahead: the player steps 19.125 on
  // to 29.125 from it. One 40 away leaves the player where it is.
  for (const Case& c : {Case{110.0f, 100.0f + 19.125f}, Case{140.0f, 100.0f}}) {
    SCOPED_TRACE(c.otherX);
    G_InitEntities();
    GameClient client{};
    GameEntity* player = G_InitEntity(0);
    player->eType = ET_PLAYER;
    player->client = &client;
    player->currentOrigin[0] = 100.0f;
    player->ownerNum = 9;
    GameEntity* other = G_InitEntity(9);
    other->currentOrigin[0] = c.otherX;
    other->currentOrigin[2] = 50.0f;  // heights do not count
    // The server's row, counting the links of the player.
    static int32_t playerLinks;
    playerLinks = 0;
    GServerHooks counting{};
    counting.linkEntity = [](GameEntity* ent) {
      if (ent->number == 0) ++playerLinks;
      SV_LinkEntity(ent);
    };
    G_SetServerHooks(&counting);
    G_SettlePlacedEntity(player);
    SV_InstallGameHooks();
    EXPECT_NEAR(player->currentOrigin[0], c.expectedX, 1e-4f);
    EXPECT_NEAR(client.ps.origin[0], c.otherX == 110.0f ? c.expectedX : 0.0f, 1e-4f);
    EXPECT_TRUE(player->linkFlags & ENT_LINKED);
    EXPECT_TRUE(player->contents & CONTENTS_SOLID);
    EXPECT_EQ(player->box.midPoint[2], 28.0f);
    EXPECT_EQ(player->box.halfSize[0], 14.0f);
    EXPECT_EQ(player->box.halfSize[2], 28.0f);
    EXPECT_EQ(playerLinks, 1);
  }
}

// ---------------------------------------------------------------------------
// Riot shield
// ---------------------------------------------------------------------------

class ShieldTest : public PlacementTest {
 protected:
  bool deploy(float yaw, float* pos = nullptr, float* angles = nullptr) {
    PlayerState ps;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&ps, origin);
    ps.viewAngles[1] = yaw;
    float p[3], a[3];
    const bool answer = BG_RiotShieldDeployTrace(&ps, pos ? pos : p, angles ? angles : a, PMOVE_HANDLER_SERVER);
    return answer;
  }
};

TEST_F(ShieldTest, FlatGroundTakesTheShieldWithPitchZero) {
  floor(0.0f);
  install();
  float pos[3], angles[3];
  EXPECT_TRUE(deploy(45.0f, pos, angles));
  const float ahead = 26.0f * std::cos(20.0f * DEG);
  EXPECT_NEAR(pos[0], ahead * std::cos(45.0f * DEG), 1e-3f);
  EXPECT_NEAR(pos[1], ahead * std::sin(45.0f * DEG), 1e-3f);
  EXPECT_NEAR(pos[2], 0.0f, 0.2f);
  EXPECT_EQ(angles[0], 0.0f);
  EXPECT_NEAR(angles[1], 45.0f, 1e-3f);
}

TEST_F(ShieldTest, TheGroundsTiltLimits) {
  struct Case {
    const char* name;
    float degrees;
    float yaw;  // 0: the slope rises ahead (pitch); 90: across (roll)
    bool deployable;
  };
  const Case cases[] = {
      {"pitch 15", 15.0f, 0.0f, true},
      {"pitch 25", 25.0f, 0.0f, false},
      {"roll 22", 22.0f, 90.0f, true},
      {"roll 28", 28.0f, 90.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMapBuilder world;
    const float t = std::tan(c.degrees * DEG);
    // At height -5 under the player, so the box starts clear of it.
    world.addSlope(-200.0f, 200.0f, -400.0f, 400.0f, -5.0f - 200.0f * t - 20.0f, -5.0f - 200.0f * t,
                   -5.0f + 200.0f * t);
    world.install();
    float pos[3], angles[3];
    EXPECT_EQ(deploy(c.yaw, pos, angles), c.deployable);
    EXPECT_EQ(angles[0], 0.0f) << "the answer's pitch is always 0";
    CM_Shutdown();
  }
}

TEST_F(ShieldTest, GroundFarBelowThePlayerRefuses) {
  for (float depth : {8.0f, 31.0f}) {
    SCOPED_TRACE(depth);
    TestMapBuilder world;
    world.addFloor(-depth, -400.0f, -400.0f, 400.0f, 400.0f);
    world.install();
    EXPECT_EQ(deploy(0.0f), depth < 30.0f);
    CM_Shutdown();
  }
}

TEST_F(ShieldTest, AnEntityRefusesEvenWhenFlat) {
  floor(-300.0f);
  platformEntity(map_, 0.0f, 5);
  installed_ = true;
  EXPECT_FALSE(deploy(0.0f));
}

TEST_F(ShieldTest, TheModelVariantNeedsAVariantViewModel) {
  alignas(8) static uint8_t modelBytes[2][64];
  static const XModel* withVariant[2] = {reinterpret_cast<const XModel*>(modelBytes[0]),
                                         reinterpret_cast<const XModel*>(modelBytes[1])};
  static const XModel* withoutVariant[2] = {reinterpret_cast<const XModel*>(modelBytes[0]), nullptr};
  BgTest_Weapons().set<const XModel* const*>(1, WEAPON_FIELD_VIEW_MODELS, withVariant);
  BgTest_Weapons().set<int32_t>(1, WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_SHIELD);
  BgTest_Weapons().set<int32_t>(1, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_RIOTSHIELD);
  BgTest_Weapons().set<const XModel* const*>(2, WEAPON_FIELD_VIEW_MODELS, withoutVariant);
  EXPECT_EQ(BG_GetWeaponViewModel(1, false, 1), withVariant[1]);
  EXPECT_EQ(BG_GetWeaponViewModel(2, false, 1), nullptr);

  PlayerState ps;
  const float origin[3] = {};
  BgTest_InitPlayer(&ps, origin);
  ps.heldWeapons[0] = 1;
  ps.heldWeapons[1] = 2;
  ps.weapon = 1;
  BG_SetShieldModelVariant(&ps, true);
  EXPECT_EQ(ps.weapon, 1u | WEAPON_MODEL_BIT);
  EXPECT_EQ(ps.heldWeapons[0], 1u | WEAPON_MODEL_BIT);
  ps.weapon = 2;
  BG_SetShieldModelVariant(&ps, true);
  EXPECT_EQ(ps.weapon, 2u) << "no variant model: nothing changes";
  BG_ResetShieldModelVariants(&ps);
  EXPECT_EQ(ps.heldWeapons[0], 1u);
  EXPECT_EQ(std::string(BG_GetNpcRiotShieldWeaponName()), "npc_exo_riot_shield");
}

}  // namespace
