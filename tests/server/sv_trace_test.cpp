// The server world's queries on small built maps with linked entities:
// traces (world first, pass and owner rules, hit boxes), sight tests and
// their one's-complement answers, point contents, contacts, and a property
// test of the sector walk against a loop over every linked entity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_trace.h"
#include "bgame_test_env.h"
#include "collision/cm_public.h"
#include "core/memory/scratch_stack.h"
#include "game/g_entity.h"
#include "server/sv_world.h"
#include "xmodel_builder.h"

namespace {

// One contents bit stands for every actor-like entity, and MASK joins it with world solid, so a
// trace with MASK can be stopped by the floor, the pillar or a box, and one with BODY alone leaves
// out entities that carry only CONTENTS_SOLID.
constexpr uint32_t BODY = 0x2000000;
constexpr uint32_t MASK = CONTENTS_SOLID | BODY;
const int32_t NO_PASS[2] = {int32_t(ENTITYNUM_NONE), int32_t(ENTITYNUM_NONE)};
// All zero: a sweep with this shape is a point trace, which takes a different path through the
// entities than a sized shape does. Several tests therefore run both POINT and capsule.
const bounds POINT = {};

// The base fixture comes up first, then the map, the entity links, the DObjs and the scratch
// stack. TearDown takes them down in the opposite order, so nothing is released while a later
// stage still stands on it.
class SvTraceTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    // The floor lies at z 0 and reaches 2048 units each way. The tests trace at z 30 or higher so
    // that the floor itself does not end the sweep.
    map.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    // A pillar of world solid at x in [-80, -40].
    const float pillarLo[3] = {-80.0f, -20.0f, 0.0f}, pillarHi[3] = {-40.0f, 20.0f, 200.0f};
    map.addBox(pillarLo, pillarHi);
    map.install();
    CM_ClearWorld();
    Com_InitDObjs();
    // The hit-box traces compute skeletons in the scratch stack.
    ScratchStack_Init();
  }
  void TearDown() override {
    ScratchStack_Shutdown();
    // Run again at the end so that server DObjs made by a test are not carried into the next one,
    // which may use the same entity numbers.
    Com_InitDObjs();
    CM_Shutdown();
    BgameTest::TearDown();
  }

  // An upright box entity (an actor's size) standing at (x, y).
  GameEntity* box(uint32_t number, float x, float y, uint32_t contents = BODY) {
    GameEntity* ent = G_InitEntity(number);
    ent->contents = contents;
    ent->solid = SOLID_BOX;
    // The midpoint is 36 above the origin with a half height of 36, so the box spans z 0 to 72 and
    // reaches 16 units to each side.
    ent->box = {{0.0f, 0.0f, 36.0f}, {16.0f, 16.0f, 36.0f}};
    ent->currentOrigin[0] = x;
    ent->currentOrigin[1] = y;
    // Linking comes last because it derives the absolute bounds and the sector from the fields set
    // above. A test that moves the entity afterwards has to link it again.
    SV_LinkEntity(ent);
    return ent;
  }

  // The defaults give a plain trace: no pass entity, both contents, and no hit boxes, since
  // clientFlag and modelFlag are 0. Only the hit-box tests raise those two flags.
  TraceResult trace(const float* start, const float* end, const bounds& shape, const int32_t* pass = NO_PASS,
                    uint32_t mask = MASK, uint8_t clientFlag = 0, uint8_t modelFlag = 0) {
    TraceResult r;
    SV_Trace(&r, start, end, &shape, pass, mask, clientFlag, modelFlag, 0, 0);
    return r;
  }

  TestMapBuilder map;
  // The midpoint is raised by its own half height, so the shape covers z 0 to 20 above the traced
  // point and 8 units to each side. A sweep at z 30 thus occupies z 30 to 50.
  const bounds capsule = {{0.0f, 0.0f, 10.0f}, {8.0f, 8.0f, 10.0f}};
};

TEST_F(SvTraceTest, AStartInWorldSolidStopsBeforeAnyEntity) {
  box(10, -60.0f, 0.0f);  // inside the pillar as well
  // The whole sweep lies in the pillar: the world's fraction 0 ends it, the
  // entity the sweep also starts in is not reported.
  const float start[3] = {-66.0f, 0.0f, 30.0f}, end[3] = {-54.0f, 0.0f, 30.0f};
  // The capsule also stays within the pillar for the whole move: it covers x -74 to -58 at the
  // start and -62 to -46 at the end, between the pillar's faces at -80 and -40.
  for (const bounds& shape : {POINT, capsule}) {
    const TraceResult r = trace(start, end, shape);
    EXPECT_EQ(r.fraction, 0.0f);
    EXPECT_TRUE(r.startSolid);
    EXPECT_EQ(Trace_GetEntityHitId(&r), ENTITYNUM_WORLD);
  }
  // Outside the pillar the same entity is met from its start.
  G_GetEntity(10)->currentOrigin[0] = 60.0f;
  G_GetEntity(10)->currentOrigin[1] = 300.0f;
  // The entity now covers x 44 to 76 around y 300. Without this second link the sector walk would
  // still look for it at its old place in the pillar.
  SV_LinkEntity(G_GetEntity(10));
  const float inEntity[3] = {54.0f, 300.0f, 30.0f}, out[3] = {66.0f, 300.0f, 30.0f};
  const TraceResult fromEntity = trace(inEntity, out, POINT);
  EXPECT_EQ(Trace_GetEntityHitId(&fromEntity), 10);
  // From outside the pillar the entity beyond it is hit.
  box(11, 100.0f, 0.0f);
  const float clear[3] = {0.0f, 0.0f, 30.0f}, beyond[3] = {200.0f, 0.0f, 30.0f};
  const TraceResult r = trace(clear, beyond, capsule);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 11);
  // The capsule's front meets the box face after 100 - 16 - 8 = 76 units, a fraction of 0.38. The
  // tolerance of 0.01 allows 2 units on this line of 200, room for a small gap kept before the
  // surface.
  EXPECT_NEAR(r.fraction, (100.0f - 16.0f - 8.0f) / 200.0f, 0.01f);
}

// Each row changes only owners, pass numbers and the skip mark; the geometry stays put. The target
// is the one thing on the line, as the pillar, the sibling and the player all lie at negative x.
TEST_F(SvTraceTest, PassEntitiesAndOwnersAreSkippedByTheirRules) {
  GameEntity* target = box(20, 100.0f, 0.0f);
  GameEntity* sibling = box(21, -500.0f, 500.0f);  // out of the way; owned like the target in some cases
  GameEntity* player = box(22, -500.0f, -500.0f);
  player->eType = ET_PLAYER;
  static GameClient client{};
  // The player's traces are told by its eType alone here, with no client behind it.
  player->client = nullptr;
  struct Case {
    const char* name;
    int32_t pass0, pass1;
    uint16_t targetOwner, siblingOwner;
    uint8_t targetPlayerSkip;
    bool point;  // a point trace (the hit-box walk and the pass record)
    bool hits;
  };
  // The same "none" number is needed in two widths, because owners are stored as uint16_t while
  // pass entities are int32_t.
  const uint16_t NONE = uint16_t(ENTITYNUM_NONE);
  const int32_t N = int32_t(ENTITYNUM_NONE);
  // Numbers 7 and 8 belong to entities this test never sets up, so those rows rest purely on
  // comparing numbers. Rows with 21 or 22 need the sibling or the player, whose own fields decide
  // the outcome.
  const Case cases[] = {
      {"no pass entity", N, N, NONE, NONE, 0, false, true},
      {"the pass entity itself", 20, N, NONE, NONE, 0, false, false},
      {"the second pass entity itself is traced", N, 20, NONE, NONE, 0, false, true},
      {"owned by the first pass entity", 7, N, 7, NONE, 0, false, false},
      {"owned by the second pass entity", N, 7, 7, NONE, 0, false, false},
      {"owned by another", 8, N, 7, NONE, 0, false, true},
      {"a box trace: the same owner as the pass entity counts not", 21, N, 7, 7, 0, false, true},
      {"a point trace: the same owner as the pass entity is skipped", 21, N, 7, 7, 0, true, false},
      {"a point trace: the pass entity's owner is traced", 21, N, NONE, 20, 0, true, true},
      {"a point trace: owned by the pass entity", 7, N, 7, NONE, 0, true, false},
      {"passable for a player's traces", 22, N, NONE, NONE, 1, false, false},
      {"passable, but not a player's trace", N, N, NONE, NONE, 1, false, true},
  };
  const float start[3] = {0.0f, 0.0f, 30.0f}, end[3] = {200.0f, 0.0f, 30.0f};
  for (const Case& c : cases) {
    // All three fields are written for every row, so no row inherits a rule from the one before.
    // They do not affect the entity's bounds, and no new link is needed.
    target->ownerNum = c.targetOwner;
    sibling->ownerNum = c.siblingOwner;
    target->playerTraceSkip = c.targetPlayerSkip;
    const int32_t pass[2] = {c.pass0, c.pass1};
    const TraceResult r = trace(start, end, c.point ? POINT : capsule, pass);
    EXPECT_EQ(r.fraction < 1.0f, c.hits) << c.name;
    if (c.hits) {
      EXPECT_EQ(Trace_GetEntityHitId(&r), 20) << c.name;
    }
  }
  // A player whose client the traces pass through.
  target->ownerNum = NONE;
  // The last row left this at 1. Clearing it makes the client's trace flag the only possible
  // reason for the target to be passed through.
  target->playerTraceSkip = 0;
  target->eType = ET_PLAYER;
  target->client = &client;
  client.traceFlags = GCLIENT_TRACE_NONE;
  EXPECT_EQ(trace(start, end, capsule).fraction, 1.0f);
  client.traceFlags = 0;
  // The same trace with the flag cleared shows that the miss above came from the flag and not from
  // the entity having become a player.
  EXPECT_LT(trace(start, end, capsule).fraction, 1.0f);
  target->client = nullptr;
}

TEST_F(SvTraceTest, HitsOnMarkedEntitiesCarryTheSurfaceFlag) {
  GameEntity* target = box(20, 100.0f, 0.0f);
  const float start[3] = {0.0f, 0.0f, 30.0f}, end[3] = {200.0f, 0.0f, 30.0f};
  EXPECT_FALSE(trace(start, end, capsule).surfaceFlags & SV_SURF_MARKED_ENTITY);
  target->flags = FL_MARK_TRACE_HITS;
  EXPECT_TRUE(trace(start, end, capsule).surfaceFlags & SV_SURF_MARKED_ENTITY);
  // The capsule and the point trace reach the entity by different paths, and both have to add the
  // flag.
  EXPECT_TRUE(trace(start, end, POINT).surfaceFlags & SV_SURF_MARKED_ENTITY);
}

// Hit boxes of entities with a server DObj: an actor's hit volume (0x2),
// its radius box (0x10) and a model's collision surfaces (0x4).
class SvHitboxTest : public SvTraceTest {
 protected:
  // An actor at (200, 0): a small box at its feet, a hit volume at z 10..70.
  GameEntity* actor(uint8_t svFlags, float radius) {
    // A test may call actor() several times with another radius, so the serial number gives each
    // model a name of its own.
    XModel* body = models.model("body_" + std::to_string(serial++), {"root"});
    const float offset[3] = {0.0f, 0.0f, 40.0f}, half[3] = {10.0f, 10.0f, 30.0f};
    models.setHitVolume(body, 0, offset, half, 3);
    XModelBuilder::setRadius(body, radius);
    XModelBuilder::setContents(body, BODY);
    GameEntity* ent = G_InitEntity(30);
    ent->contents = BODY;
    ent->solid = SOLID_BOX;
    // This box ends at z 8, far below the test line at z 60. A hit can therefore come only from
    // the hit volume, never from the entity's own box.
    ent->box = {{0.0f, 0.0f, 4.0f}, {4.0f, 4.0f, 4.0f}};
    ent->currentOrigin[0] = 200.0f;
    ent->svFlags = svFlags;
    // Repeated calls reuse entity 30, so the DObj of the previous call has to go before a new one
    // is created under that number.
    Com_SafeServerDObjFree(30);
    const DObjModelEntry entry{body, 0, 0};
    // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions that
    // return void.
    EXPECT_NE(Com_ServerDObjCreate(&entry, 1, nullptr, 30), nullptr);
    // The link must follow the DObj's creation: for hit-box entities the linked bounds can depend
    // on the model's radius, not just on ent->box.
    SV_LinkEntity(ent);
    return ent;
  }
  // The models belong to the fixture object, which is destroyed after TearDown, so they still
  // exist when the DObjs that use them are cleared there.
  XModelBuilder models;
  int serial = 0;
  const float start[3] = {0.0f, 0.0f, 60.0f};
  const float end[3] = {400.0f, 0.0f, 60.0f};
};

TEST_F(SvHitboxTest, AnActorsHitVolumeIsTracedWhenModelHitsAndActorBoxesAreAsked) {
  actor(SVF_ACTOR_HITBOXES, 80.0f);
  struct Case {
    const char* name;
    uint8_t clientFlag, modelFlag;
    bool hits;
  };
  const Case cases[] = {
      {"model hits with actor boxes", 1, 1, true},
      {"no model hits: its small box is missed", 1, 0, false},
      {"actor boxes not allowed", 0, 1, false},
  };
  for (const Case& c : cases) {
    const TraceResult r = trace(start, end, POINT, NO_PASS, MASK, c.clientFlag, c.modelFlag);
    EXPECT_EQ(r.fraction < 1.0f, c.hits) << c.name;
    if (!c.hits) continue;
    // The volume is 10 units deep on each side of x 200, so its near face is at 190 and the
    // fraction is 0.475. The tolerance is 0.04 units on this line of 400.
    EXPECT_NEAR(r.fraction, 190.0f / 400.0f, 1e-4f) << c.name;
    EXPECT_EQ(Trace_GetEntityHitId(&r), 30);
    EXPECT_EQ(r.hitPartIndex, 0);
    EXPECT_EQ(r.contents, BODY);
    EXPECT_NEAR(r.normal[0], -1.0f, 1e-4f);
    EXPECT_FALSE(r.walkable);
  }
  // Turned a quarter: the normal is turned back into the world.
  G_GetEntity(30)->currentAngles[1] = 90.0f;
  // With a yaw of 90 the world's +x direction is the actor's -y, so the line enters through the
  // volume's local +y face. The local normal (0, 1, 0) has to become (-1, 0, 0) in the world; left
  // unturned, its x would be 0. The square footprint keeps the hit itself in place.
  SV_LinkEntity(G_GetEntity(30));
  const TraceResult r = trace(start, end, POINT, NO_PASS, MASK, 1, 1);
  ASSERT_LT(r.fraction, 1.0f);
  EXPECT_NEAR(r.normal[0], -1.0f, 1e-4f);
}

TEST_F(SvHitboxTest, HitBoxEntitiesAreLinkedAsFarAsTheirHitBoxesReach) {
  actor(SVF_ACTOR_HITBOXES, 80.0f);
  EXPECT_FLOAT_EQ(CM_GetEntityLink(30)->mins[0], 200.0f - SV_ACTOR_HITBOX_HALF_XY);
  EXPECT_FLOAT_EQ(CM_GetEntityLink(30)->maxs[1], SV_ACTOR_HITBOX_HALF_XY);
  actor(SVF_ACTOR_HITBOXES | SVF_RADIUS_BOX, 80.0f);
  // The radius replaces the fixed actor extent: 200 + 80 = 280.
  EXPECT_FLOAT_EQ(CM_GetEntityLink(30)->maxs[0], 280.0f) << "the model's radius";
  actor(SVF_MODEL_HITBOXES, 90.0f);
  // A radius of 90 instead of 80 makes the expected 290 differ from the bound of the call before,
  // so a stale link could not pass.
  EXPECT_FLOAT_EQ(CM_GetEntityLink(30)->maxs[0], 290.0f);
}

TEST_F(SvHitboxTest, TheRadiusFlagBoundsTheActorsVolumeByTheModelsRadius) {
  // The radius box (z -30..30) does not reach the segment at z 60.
  actor(SVF_ACTOR_HITBOXES | SVF_RADIUS_BOX, 30.0f);
  EXPECT_EQ(trace(start, end, POINT, NO_PASS, MASK, 1, 1).fraction, 1.0f);
  // Now the radius box reaches z 80, above the segment, and the hit volume gets its turn. Only the
  // radius differs from the miss above, though the volume crosses z 60 in both.
  actor(SVF_ACTOR_HITBOXES | SVF_RADIUS_BOX, 80.0f);
  EXPECT_LT(trace(start, end, POINT, NO_PASS, MASK, 1, 1).fraction, 1.0f);
}

TEST_F(SvHitboxTest, AModelsCollisionSurfacesAreTracedWhenItCarriesTheContents) {
  const float lo[3] = {-10.0f, -10.0f, 0.0f}, hi[3] = {10.0f, 10.0f, 80.0f};
  XModel* crate = models.boxModel("crate", lo, hi, BODY);
  GameEntity* ent = G_InitEntity(31);
  ent->contents = BODY;
  ent->solid = SOLID_BOX;  // no box of its own: only the model answers
  ent->currentOrigin[0] = 200.0f;
  ent->svFlags = SVF_MODEL_HITBOXES;
  const DObjModelEntry entry{crate, 0, 0};
  ASSERT_NE(Com_ServerDObjCreate(&entry, 1, nullptr, 31), nullptr);
  SV_LinkEntity(ent);
  // The client flag is 0: a model's collision surfaces need only the model flag, unlike the
  // actor's hit volume, which needs both.
  TraceResult r = trace(start, end, POINT, NO_PASS, MASK, 0, 1);
  ASSERT_LT(r.fraction, 1.0f);
  EXPECT_NEAR(r.fraction, 190.0f / 400.0f, 1e-4f);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 31);
  EXPECT_EQ(trace(start, end, POINT, NO_PASS, MASK, 0, 0).fraction, 1.0f) << "no model hits";
  // The entity itself now matches a CONTENTS_SOLID mask while its model still carries BODY alone,
  // so the miss below is decided by the model's contents.
  ent->contents = BODY | CONTENTS_SOLID;
  SV_LinkEntity(ent);
  EXPECT_EQ(trace(start, end, POINT, NO_PASS, CONTENTS_SOLID, 0, 1).fraction, 1.0f)
      << "the model lacks the mask's contents";
}

TEST_F(SvTraceTest, SightTestsAnswerTheOnesComplementOfTheBlockingEntity) {
  box(40, 100.0f, 0.0f);
  const float start[3] = {0.0f, 0.0f, 30.0f}, end[3] = {200.0f, 0.0f, 30.0f};
  const float mins[3] = {-4.0f, -4.0f, -4.0f}, maxs[3] = {4.0f, 4.0f, 4.0f}, zero[3] = {};
  // The first pass is a point sight test, the second a box of 4 units each way. The pointer
  // comparison picks the maxs that belong to the chosen mins.
  for (const float* m : {zero, mins}) {
    const float* M = m == zero ? zero : maxs;
    int32_t hit = 0;
    SV_SightTrace(&hit, start, end, m, M, int32_t(ENTITYNUM_NONE), int32_t(ENTITYNUM_NONE), int32_t(MASK));
    // The complement of 40 is -41. Since ~0 is -1, even entity 0 gives a negative answer, which
    // stays apart from 0 for a clear line and from the world's positive ids.
    EXPECT_EQ(hit, ~int32_t(40));
    hit = 0;
    // Here the second pass entity is itself skipped, whereas SV_Trace skips only what that entity
    // owns and still traces the entity.
    SV_SightTrace(&hit, start, end, m, M, int32_t(ENTITYNUM_NONE), 40, int32_t(MASK));
    EXPECT_EQ(hit, 0) << "either pass entity is passed through";
  }
  EXPECT_EQ(SV_EntitySightTest(start, end, 40, MASK), ~int32_t(40));
  EXPECT_EQ(SV_EntitySightTest(start, end, 40, CONTENTS_SOLID), 0) << "contents outside the mask";
  const float aside[3] = {0.0f, 300.0f, 30.0f}, asideEnd[3] = {200.0f, 300.0f, 30.0f};
  EXPECT_EQ(SV_EntitySightTest(aside, asideEnd, 40, MASK), 0);
  // The box widens the overlap test; the entity's own test is the segment's.
  const bounds wide = {{0.0f, 0.0f, 0.0f}, {8.0f, 290.0f, 8.0f}};
  // The half width of 290 brings the line at y 300 down to y 10, inside the entity's reach of 16,
  // so the overlap test passes. The bare segment still misses, and the answer is 0.
  EXPECT_EQ(SV_EntitySightTestBox(aside, asideEnd, &wide, 40, MASK), 0);
  EXPECT_EQ(SV_EntitySightTestBox(start, end, &wide, 40, MASK), ~int32_t(40));
  EXPECT_FALSE(SV_TracePassed(start, end, &POINT, int32_t(ENTITYNUM_NONE), int32_t(ENTITYNUM_NONE), MASK, 0, 0, false));
  EXPECT_TRUE(SV_TracePassed(start, end, &POINT, 40, int32_t(ENTITYNUM_NONE), MASK, 0, 0, false));
  // The world blocks first: its own blocker id, not a complement.
  const float behind[3] = {-200.0f, 0.0f, 30.0f};
  // This line runs the other way, from x 0 into the pillar's face at -40, so entity 40 at x 100
  // cannot be what blocks it.
  int32_t hit = 0;
  SV_SightTrace(&hit, start, behind, zero, zero, int32_t(ENTITYNUM_NONE), int32_t(ENTITYNUM_NONE), int32_t(MASK));
  EXPECT_GT(hit, 0);
  EXPECT_NE(SV_WorldSightTrace(0, start, behind, &POINT, 0, MASK), 0u);
}

TEST_F(SvTraceTest, APointInsideTwoOverlappingEntitiesGetsBothContents) {
  box(50, 300.0f, 0.0f, BODY);
  // The boxes cover x 284 to 316 and 294 to 326. The point at 305 lies in both, and the one at 285
  // only in the first.
  box(51, 310.0f, 0.0f, 0x4000);
  const float inBoth[3] = {305.0f, 0.0f, 30.0f}, inOne[3] = {285.0f, 0.0f, 30.0f};
  EXPECT_EQ(SV_PointContents(inBoth, int32_t(ENTITYNUM_NONE), 0xFFFFFFFFu), BODY | 0x4000u);
  EXPECT_EQ(SV_PointContents(inBoth, 51, 0xFFFFFFFFu), BODY) << "the pass entity adds nothing";
  EXPECT_EQ(SV_PointContents(inBoth, int32_t(ENTITYNUM_NONE), 0x4000u), 0x4000u);
  EXPECT_EQ(SV_PointContents(inOne, int32_t(ENTITYNUM_NONE), 0xFFFFFFFFu), BODY);
  const float inPillar[3] = {-60.0f, 0.0f, 30.0f};
  // Only the solid bit is compared, so the world may report further contents for the pillar
  // without failing the test.
  EXPECT_EQ(SV_PointContents(inPillar, int32_t(ENTITYNUM_NONE), 0xFFFFFFFFu) & CONTENTS_SOLID, CONTENTS_SOLID);
}

// The collision model's walks are open to any caller; a walk none of the
// server's queries started carries no query and sees no entity.
TEST_F(SvTraceTest, AWalkTheServerDidNotStartSeesNoEntity) {
  // The fixture does not install these hooks. Without them the walks below would not reach the
  // server's entity code, and finding nothing would prove nothing.
  SV_InstallCollisionHooks();
  box(50, 300.0f, 0.0f);
  // The fourth component runs from 0 at the start to 1 at the end, the fractions of the move. The
  // line crosses entity 50, so a walk that did consider entities would be stopped.
  const CmMoveClip clip = {{200.0f, 0.0f, 30.0f, 0.0f}, {400.0f, 0.0f, 30.0f, 1.0f}, {8.0f, 8.0f, 10.0f}, MASK, nullptr};
  TraceResult r;
  CM_ClearTraceResult(&r, nullptr);
  CM_ClipMoveToEntities(&clip, &r);
  EXPECT_EQ(r.fraction, 1.0f);
  EXPECT_EQ(CM_ClipSightTraceToEntities(&clip), 0u);
  const CmPointTrace point = {{200.0f, 0.0f, 30.0f, 0.0f}, {400.0f, 0.0f, 30.0f, 1.0f}, MASK, 0, nullptr};
  EXPECT_EQ(CM_PointSightTraceToEntities(&point), 0u);
  CM_PointTraceToEntities(&point, &r);
  EXPECT_EQ(r.fraction, 1.0f);
  // The server's own trace along the same line meets the entity.
  const float start[3] = {200.0f, 0.0f, 30.0f}, end[3] = {400.0f, 0.0f, 30.0f};
  // This is the control: it shows the entity was linked and in the way during the walks above.
  EXPECT_LT(trace(start, end, capsule).fraction, 1.0f);
}

TEST_F(SvTraceTest, ContactFollowsTheSolidType) {
  GameEntity* ent = box(60, 0.0f, 500.0f);
  const float near[3] = {10.0f, 500.0f, 30.0f}, far[3] = {400.0f, 500.0f, 30.0f};
  const float nearMin[3] = {near[0] - 8, near[1] - 8, near[2] - 8}, nearMax[3] = {near[0] + 8, near[1] + 8, near[2] + 8};
  const float farMin[3] = {far[0] - 8, far[1] - 8, far[2] - 8}, farMax[3] = {far[0] + 8, far[1] + 8, far[2] + 8};
  struct Case {
    const char* name;
    uint8_t solid;
  };
  for (const Case& c : {Case{"box", SOLID_BOX}, Case{"cylinder", SOLID_CYLINDER}, Case{"other", 2}}) {
    ent->solid = c.solid;
    // The near point is 10 units from the entity, within the reach of 44, and the far one is 400
    // away. With the usual half size of 16 the sum would be -40, which no distance could meet. The
    // change stays in the entity, so this case must come last.
    if (c.solid == 2) ent->box.halfSize[0] = 100.0f;  // reach 100 + 8 - 64 = 44
    EXPECT_TRUE(SV_EntityContact(nearMin, nearMax, ent)) << c.name;
    EXPECT_FALSE(SV_EntityContact(farMin, farMax, ent)) << c.name << ": a far entity does not touch";
    EXPECT_TRUE(SV_EntityContactPoint(near, ent)) << c.name;
    EXPECT_FALSE(SV_EntityContactPoint(far, ent)) << c.name;
  }
  // The cylinder's height counts.
  ent->solid = SOLID_CYLINDER;
  // Undoes the widening made by the last case of the loop.
  ent->box.halfSize[0] = 16.0f;
  // Sideways this point is only 10 units off, inside the radius of 16, so nothing but its height
  // above the top at z 72 can rule it out.
  const float above[3] = {10.0f, 500.0f, 200.0f};
  EXPECT_FALSE(SV_EntityContactPoint(above, ent));
}

// The sector walk against what it replaces: every linked entity clipped in
// a loop, in entity-number order, over the same world sweep.
TEST_F(SvTraceTest, TracesThroughTheSectorsHitWhatALoopOverEveryEntityHits) {
  constexpr uint32_t COUNT = 600;
  // The fixed seed makes every run build the same world and the same traces, so a trace number in
  // a failure message can be reproduced.
  uint32_t seed = 12345;
  auto next = [&seed](float lo, float hi) {
    // Unsigned arithmetic wraps by definition, which the generator relies on. The upper 24 bits
    // are then used because a float holds them exactly.
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
  };
  for (uint32_t n = 0; n < COUNT; ++n) {
    GameEntity* ent = G_InitEntity(100 + n);
    // Every third entity is solid and the others are BODY, so the traces with the BODY mask have
    // entities to leave out.
    ent->contents = n % 3 ? BODY : CONTENTS_SOLID;
    ent->solid = SOLID_BOX;
    const float half = next(6.0f, 40.0f);
    // The calls to next() in a braced list run from left to right, which keeps the sequence of
    // numbers the same for every compiler.
    ent->box = {{0.0f, 0.0f, next(20.0f, 50.0f)}, {half, half, next(10.0f, 50.0f)}};
    ent->currentOrigin[0] = next(-1900.0f, 1900.0f);
    ent->currentOrigin[1] = next(-1900.0f, 1900.0f);
    // Every fourth entity is turned, so its linked bounds are wider than its box and the walk also
    // meets candidates that the exact clip then rejects.
    ent->currentAngles[1] = n % 4 == 0 ? next(0.0f, 360.0f) : 0.0f;
    SV_LinkEntity(ent);
  }
  int32_t hits = 0;
  for (int32_t i = 0; i < 400; ++i) {
    const float start[3] = {next(-2000.0f, 2000.0f), next(-2000.0f, 2000.0f), next(2.0f, 100.0f)};
    const float end[3] = {start[0] + next(-1500.0f, 1500.0f), start[1] + next(-1500.0f, 1500.0f), next(2.0f, 100.0f)};
    const bounds shape = i % 2 ? POINT : bounds{{0.0f, 0.0f, 8.0f}, {6.0f, 6.0f, 8.0f}};
    // No start inside an entity (where the loop's order would pick among
    // the ones it starts in).
    bool inside = false;
    for (uint32_t n = 0; n < COUNT && !inside; ++n) {
      const GameEntity* ent = G_GetEntity(100 + n);
      bool in = true;
      // Bounds that merely touch count as inside, and a turned entity is judged by its wider
      // absolute bounds. This may drop a usable trace but keeps no start that lies within an
      // entity.
      for (int a = 0; a < 3 && in; ++a)
        in = std::fabs(start[a] + shape.midPoint[a] - ent->absMidPoint[a]) <= ent->absHalfSize[a] + shape.halfSize[a];
      inside = in;
    }
    // All random draws for this trace are already made, so skipping it does not shift the numbers
    // of the later ones.
    if (inside) continue;
    // The shape alternates by 2 and the mask by 3, so any six successive traces cover each pairing
    // of shape and mask.
    const uint32_t mask = i % 3 ? MASK : BODY;
    TraceResult walked;
    SV_Trace(&walked, start, end, &shape, NO_PASS, mask, 0, 0, 0, 0);

    BgTraceSweep sweep;
    TraceResult looped;
    // Fills the sweep that each clip below works from and puts the world's hit into looped, so
    // entities can only improve on it, as in SV_Trace.
    BG_TraceWorld(&sweep, &looped, start, end, &shape, mask, nullptr);
    for (uint32_t n = 0; n < COUNT; ++n) {
      const GameEntity* ent = G_GetEntity(100 + n);
      // The direct clip is called per entity, so the loop filters by contents itself.
      if (!(ent->contents & mask)) continue;
      BG_ClipTraceToEntityCapsule(&sweep, &looped, ent->number, ent->currentOrigin, ent->currentAngles, &ent->box,
                                  ent->contents);
    }
    // Equality is exact on purpose, down to the bits of the normal below: both sides should do the
    // same arithmetic on the same entity, whatever order the sectors offer them in.
    ASSERT_EQ(walked.fraction, looped.fraction) << "trace " << i;
    ASSERT_EQ(Trace_GetEntityHitId(&walked), Trace_GetEntityHitId(&looped)) << "trace " << i;
    ASSERT_EQ(std::memcmp(walked.normal, looped.normal, sizeof(walked.normal)), 0) << "trace " << i;
    if (walked.hitType == TRACE_HITTYPE_ENTITY && walked.hitId != ENTITYNUM_WORLD) ++hits;
  }
  // Without this count the test could pass with every start skipped or every trace ended by the
  // world.
  EXPECT_GT(hits, 40) << "enough of the traces meet an entity to say something";
}

}  // namespace
