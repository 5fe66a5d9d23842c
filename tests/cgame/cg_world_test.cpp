// The client's collision world on a small map: entities linked from their
// solid words, the area query, the trace routine's passes and options, the
// movement trace on the tree against a walk over every entity, and the
// snapshot velocities.
#include "cgame/cg_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xanim.h"
#include "anim/xmodel_trace.h"
#include "bgame/bg_trace.h"
#include "bgame_test_env.h"
#include "cg_test_skel_scratch.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_sector_tree.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_vehicle_hooks.h"
#include "collision/cm_contents.h"
#include "core/memory/scratch_stack.h"
#include "core/standin_recorder.h"
#include "effects/fx_standin.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"
#include "support/effects/dynent_recording.h"

namespace {

// Packs a box the way the server's link does: half x, bottom + 1, top + 32.
uint32_t packedBox(uint32_t half, uint32_t bottomPlusOne, uint32_t topPlus32) {
  return half | bottomPlusOne << 8 | topPlus32 << 16;
}

class ClientWorldTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    map.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    map.install();
  }
  void TearDown() override {
    CM_Shutdown();
    BgameTest::TearDown();
  }
  // An entity in use of a type with a solid word at origin, linked through
  // the client's own link.
  ClientEntity* place(int32_t n, uint8_t type, uint32_t solid, float x, float y, float z) {
    ClientEntity* cent = CG_GetEntity(n);
    cent->inUse = 1;
    cent->currentState.eType = type;
    cent->currentState.modelWord = solid;
    cent->lerpOrigin[0] = x;
    cent->lerpOrigin[1] = y;
    cent->lerpOrigin[2] = z;
    CG_LinkEntityForCollision(0, n);
    return cent;
  }
  TestMapBuilder map;
};

TEST_F(ClientWorldTest, SolidWordsGiveBoundsAndTypesGiveContents) {
  struct Case {
    const char* name;
    uint8_t type;
    uint32_t solid;
    float mid;
    float halfZ;
    uint32_t contents;
  };
  const Case cases[] = {
      {"an actor without model", ET_ACTOR, packedBox(16, 1, 104), 36.0f, 36.0f, CONTENTS_ACTOR},
      {"a player", ET_PLAYER, packedBox(15, 1, 102), 35.0f, 35.0f, CONTENTS_PLAYER_BODY},
      {"a mover box reaching below", CG_ET_SCRIPTMOVER, packedBox(8, 11, 52), 5.0f, 15.0f, CONTENTS_SOLID},
      {"type 15", 15, packedBox(4, 1, 40), 4.0f, 4.0f, CONTENTS_CORPSE},
  };
  for (const Case& c : cases) {
    ClientEntity* cent = place(50, c.type, c.solid, 100.0f, 0.0f, 50.0f);
    EXPECT_TRUE(CG_EntityIsLinked(0, 50)) << c.name;
    EXPECT_FLOAT_EQ(cent->box.midPoint[2], c.mid) << c.name;
    EXPECT_FLOAT_EQ(cent->box.halfSize[2], c.halfZ) << c.name;
    EXPECT_EQ(cent->contents, c.contents) << c.name;
    // Straight down through its box: the hit carries the contents.
    const float start[3] = {100.0f, 0.0f, 400.0f}, end[3] = {100.0f, 0.0f, -10.0f};
    TraceResult r;
    CG_Trace(&r, start, end, nullptr, int32_t(ENTITYNUM_NONE), 0xFFFFFFFFu);
    EXPECT_EQ(Trace_GetEntityHitId(&r), 50) << c.name;
    EXPECT_EQ(r.contents, c.contents) << c.name;
    EXPECT_EQ(r.hitPartIndex, -1) << c.name;
  }
  // Not solid: unlinked and never hit.
  place(50, ET_ACTOR, 0, 100.0f, 0.0f, 50.0f);
  EXPECT_FALSE(CG_EntityIsLinked(0, 50));
  EXPECT_FALSE(CG_EntityHasCollision(0, 50));
}

TEST_F(ClientWorldTest, TheTreeListsEntitiesInTheirNodesAndUnlinkTakesThemOut) {
  CG_InitCollisionWorld(0);
  const CgWorldNode* root = CG_GetWorldSectorNode(0, 1);
  ASSERT_NE(root, nullptr);
  EXPECT_NE(root->upper, 0);
  EXPECT_EQ(CG_GetWorldSectorNode(0, 0), nullptr);
  EXPECT_EQ(CG_GetWorldSectorNode(1, 1), nullptr);
  place(7, ET_ACTOR, packedBox(16, 1, 104), 900.0f, 900.0f, 0.0f);
  place(8, ET_ACTOR, packedBox(16, 1, 104), 900.0f, 900.0f, 0.0f);
  const CgWorldLink* link = CG_GetEntityWorldLink(0, 7);
  ASSERT_NE(link->node, 0);
  EXPECT_EQ(CG_GetEntityWorldLink(0, 8)->node, link->node);
  // Newest first: 8, then 7.
  EXPECT_EQ(CG_GetWorldSectorNode(0, link->node)->head, 9);
  EXPECT_EQ(CG_GetEntityWorldLink(0, 8)->next, 8);
  // A small entity far from the root's split is filed below the root.
  EXPECT_NE(link->node, 1);
  CG_UnlinkEntityFromCollision(8);
  EXPECT_FALSE(CG_EntityIsLinked(0, 8));
  EXPECT_EQ(CG_GetWorldSectorNode(0, link->node)->head, 8);
  // An entity across the root's split stays in the root.
  place(9, ET_ACTOR, packedBox(16, 1, 104), 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(CG_GetEntityWorldLink(0, 9)->node, 1);
}

TEST_F(ClientWorldTest, TheAreaQueryMeetsTheMaskAndTheBoxAndStopsAtItsCapacity) {
  for (int32_t i = 0; i < 10; ++i) place(20 + i, ET_ACTOR, packedBox(16, 1, 104), -1000.0f + 200.0f * i, 300.0f, 0.0f);
  place(40, ET_PLAYER, packedBox(16, 1, 104), -600.0f, 300.0f, 0.0f);
  uint16_t list[16];
  const float centre[3] = {-600.0f, 300.0f, 36.0f}, half[3] = {250.0f, 50.0f, 50.0f};
  int32_t n = CG_AreaEntities(centre, half, list, 16, CONTENTS_ACTOR);
  // Actors at -800, -600 and -400; not the player (its contents miss).
  ASSERT_EQ(n, 3);
  std::sort(list, list + n);
  EXPECT_EQ(list[0], 21);
  EXPECT_EQ(list[1], 22);
  EXPECT_EQ(list[2], 23);
  EXPECT_EQ(CG_AreaEntities(centre, half, list, 16, CONTENTS_ACTOR | CONTENTS_PLAYER_BODY), 4);
  // Touching is not overlapping: the box ends at -384, where the actor at -400 ends.
  const float edge[3] = {-200.0f, 300.0f, 36.0f}, edgeHalf[3] = {184.0f, 10.0f, 10.0f};
  EXPECT_EQ(CG_AreaEntities(edge, edgeHalf, list, 16, CONTENTS_ACTOR), 1) << "the actor at -200 alone";
  // The list is never written past its capacity.
  uint16_t bounded[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
  const float all[3] = {0.0f, 0.0f, 0.0f}, allHalf[3] = {2000.0f, 2000.0f, 200.0f};
  EXPECT_EQ(CG_AreaEntities(all, allHalf, bounded, 2, 0xFFFFFFFFu), 2);
  EXPECT_EQ(bounded[2], 0xBEEF);
  EXPECT_EQ(CG_AreaEntities(all, allHalf, bounded, 0, 0xFFFFFFFFu), 0);
}

TEST_F(ClientWorldTest, APointTraceStartingInSolidEndsAfterTheWorld) {
  place(60, ET_ACTOR, packedBox(16, 1, 104), 0.0f, 500.0f, -40.0f);
  // Wholly inside the floor (and inside the actor's box): the world's
  // fraction 0 ends the trace before the entities.
  const float start[3] = {0.0f, 500.0f, -1.0f}, end[3] = {0.0f, 500.0f, -10.0f};
  TraceResult r;
  CG_Trace(&r, start, end, nullptr, int32_t(ENTITYNUM_NONE), 0xFFFFFFFFu);
  EXPECT_EQ(r.fraction, 0.0f);
  EXPECT_NE(Trace_GetEntityHitId(&r), 60);
  // Entities alone: the actor holds the start.
  r = TraceResult{};
  r.fraction = 1.0f;
  CG_TraceEntities(&r, start, end, int32_t(ENTITYNUM_NONE), 0xFFFFFFFFu);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 60);
  // From above it the actor is hit first.
  const float above[3] = {0.0f, 500.0f, 200.0f};
  CG_Trace(&r, above, start, nullptr, int32_t(ENTITYNUM_NONE), 0xFFFFFFFFu);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 60);
}

TEST_F(ClientWorldTest, ThePassEntityAndTheTraceIgnoreFlag) {
  place(70, CG_ET_SCRIPTMOVER, packedBox(32, 1, 96), 300.0f, -300.0f, 0.0f);
  const float start[3] = {300.0f, -300.0f, 200.0f}, end[3] = {300.0f, -300.0f, 10.0f};
  const bounds box = {{0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f}};
  struct Case {
    const char* name;
    int32_t pass;
    bool ignored;
    bool boxTrace;
    bool hit;
  };
  const Case cases[] = {
      {"point", int32_t(ENTITYNUM_NONE), false, false, true},
      {"box", int32_t(ENTITYNUM_NONE), false, true, true},
      {"point, pass entity", 70, false, false, false},
      {"box, pass entity", 70, false, true, false},
      {"point, ignored", int32_t(ENTITYNUM_NONE), true, false, true},
      {"box, ignored", int32_t(ENTITYNUM_NONE), true, true, false},
  };
  for (const Case& c : cases) {
    CG_SetEntityTraceIgnore(0, 70, c.ignored ? 0 : 1);
    TraceResult r;
    CG_Trace(&r, start, end, c.boxTrace ? &box : nullptr, c.pass, CONTENTS_SOLID);
    EXPECT_EQ(Trace_GetEntityHitId(&r) == 70, c.hit) << c.name;
    EXPECT_EQ(r.fraction < 1.0f, c.hit) << c.name;
  }
  CG_SetEntityTraceIgnore(0, 70, 1);
  // Entities only: the floor below is not seen.
  const float below[3] = {300.0f, -300.0f, -100.0f};
  TraceResult r{};
  r.fraction = 1.0f;
  CG_TraceEntities(&r, start, below, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 70);
  const float aside[3] = {500.0f, -300.0f, 200.0f}, asideEnd[3] = {500.0f, -300.0f, -100.0f};
  r = TraceResult{};
  r.fraction = 1.0f;
  CG_TraceEntities(&r, aside, asideEnd, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(r.fraction, 1.0f) << "no world in the entity trace";
  CG_TraceWorld(&r, aside, asideEnd, nullptr, CONTENTS_SOLID, nullptr);
  EXPECT_LT(r.fraction, 1.0f);
  EXPECT_FALSE(CG_SightTraceWorld(aside, asideEnd, nullptr, CONTENTS_SOLID));
  EXPECT_TRUE(CG_SightTraceWorld(start, aside, nullptr, CONTENTS_SOLID));
}

TEST_F(ClientWorldTest, BoxTracesAlsoClipAgainstTheDynamicEntitiesAndPointTracesDoNot) {
  StandInRecorder& fx = FX_StandInRecorder();
  DynEntTest_RecordCalls(true);
  fx.clear();
  fx.enable(true);
  const float start[3] = {0.0f, 0.0f, 200.0f}, end[3] = {0.0f, 0.0f, 100.0f};
  const bounds box = {{0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f}};
  TraceResult r;
  CG_Trace(&r, start, end, nullptr, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  const auto clips = [&] {
    const std::vector<std::string> names = fx.names();
    return std::count(names.begin(), names.end(), std::string("DynEnt_TraceBrushes"));
  };
  EXPECT_EQ(clips(), 0) << "a point trace";
  CG_Trace(&r, start, end, &box, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(clips(), 1) << "a box trace";
  fx.enable(false);
  fx.clear();
  DynEntTest_RecordCalls(false);
}

TEST_F(ClientWorldTest, MarkedEntitiesAddTheSurfaceFlag) {
  ClientEntity* cent = place(71, CG_ET_SCRIPTMOVER, packedBox(32, 1, 96), -300.0f, -300.0f, 0.0f);
  const float start[3] = {-300.0f, -300.0f, 200.0f}, end[3] = {-300.0f, -300.0f, 10.0f};
  TraceResult r;
  CG_Trace(&r, start, end, nullptr, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_FALSE(r.surfaceFlags & CG_TRACE_MARKED_SURFACE);
  cent->currentState.eFlags |= EF_MARK_HITS;
  CG_Trace(&r, start, end, nullptr, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_TRUE(r.surfaceFlags & CG_TRACE_MARKED_SURFACE);
}

// The tree walk must find what a walk over every entity finds.
TEST_F(ClientWorldTest, TheTreeWalkFindsWhatAWalkOverEveryEntityFinds) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-1900.0f, 1900.0f);
  std::uniform_real_distribution<float> height(0.0f, 200.0f);
  for (int32_t i = 0; i < 400; ++i) {
    ClientEntity* cent = CG_GetEntity(100 + i);
    cent->inUse = 1;
    cent->currentState.eType = ET_ACTOR;
    cent->contents = 1;
    cent->box = {{0.0f, 0.0f, 20.0f}, {10.0f + float(i % 30), 10.0f + float(i % 30), 20.0f}};
    cent->lerpOrigin[0] = coord(rng);
    cent->lerpOrigin[1] = coord(rng);
    cent->lerpOrigin[2] = height(rng);
  }
  CG_BuildSolidList();
  // The traces walk the sector tree: the entities sank below its root, so
  // the comparison crosses its splits.
  const CgSectorTree* tree = CG_GetSectorTree(0);
  ASSERT_NE(tree, nullptr);
  int32_t belowRoot = 0;
  for (int32_t i = 0; i < 400; ++i) {
    const CgSectorLink* link = CG_GetSectorLink(0, 100 + i);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(link->node, 0) << "entity " << 100 + i << " is in the sector tree";
    belowRoot += link->node != 1 ? 1 : 0;
  }
  EXPECT_GT(belowRoot, 300);
  const TraceOptions skipWorld = {0, 0, 1, 0};
  for (int32_t t = 0; t < 300; ++t) {
    const float start[3] = {coord(rng), coord(rng), height(rng) + 10.0f};
    const float end[3] = {coord(rng), coord(rng), height(rng) + 10.0f};
    const float h = float(t % 3) * 8.0f;
    const bounds shape = {{0.0f, 0.0f, h}, {h, h, h}};
    TraceResult viaTree;
    CG_TraceCapsuleEx(&viaTree, start, end, &shape, int32_t(ENTITYNUM_NONE), 1, &skipWorld);
    BgTraceSweep sweep;
    TraceResult reference;
    BG_TraceWorld(&sweep, &reference, start, end, &shape, 1, &skipWorld);
    for (int32_t i = 0; i < 400; ++i) {
      const ClientEntity* cent = CG_GetEntity(100 + i);
      BG_ClipTraceToEntityCapsule(&sweep, &reference, uint16_t(100 + i), cent->lerpOrigin, cent->lerpAngles,
                                  &cent->box, 1);
    }
    ASSERT_EQ(viaTree.fraction, reference.fraction) << t;
    ASSERT_EQ(Trace_GetEntityHitId(&viaTree), Trace_GetEntityHitId(&reference)) << t;
  }
}

TEST_F(ClientWorldTest, EqualSnapshotTimesGiveZeroVelocity) {
  auto prev = std::make_unique<ServerSnapshot>();
  auto snap = std::make_unique<ServerSnapshot>();
  ClientGameState* cgs = CG_GetClientGameState(0);
  const ServerSnapshot* keptPrev = cgs->prevSnap;
  const ServerSnapshot* kept = cgs->snap;
  cgs->prevSnap = prev.get();
  cgs->snap = snap.get();
  ClientEntity* cent = CG_GetEntity(80);
  cent->currentState.pos.trType = TR_LINEAR;
  cent->currentState.pos.trDelta[0] = 100.0f;
  cent->currentState.apos.trType = TR_LINEAR;
  cent->currentState.apos.trDelta[1] = 90.0f;
  float linear[3], angular[3];
  prev->serverTime = 1000;
  snap->serverTime = 1000;
  CG_GetEntityVelocities(cent, linear, angular);
  EXPECT_EQ(linear[0], 0.0f);
  EXPECT_EQ(angular[2], 0.0f);
  EXPECT_EQ(angular[1], 0.0f);
  snap->serverTime = 1050;
  CG_GetEntityVelocities(cent, linear, angular);
  EXPECT_NEAR(linear[0], 100.0f, 1e-3f);
  EXPECT_GT(std::fabs(angular[0]) + std::fabs(angular[1]) + std::fabs(angular[2]), 1.0f);
  cgs->prevSnap = keptPrev;
  cgs->snap = kept;
}

// ---- the traces of effects and sound ------------------------------------------------------

// A floor of surface type 12 under a mover's box: what an effect's element
// and the sound occlusion see of it.
class EffectTraceTest : public BgameTest {
 protected:
  static constexpr uint32_t SURFACE = 12;
  void SetUp() override {
    BgameTest::SetUp();
    const uint16_t stone = map.addMaterial("stone", SURFACE << SURF_TYPE_SHIFT, CONTENTS_SOLID);
    map.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f, stone);
    map.install();
    ClientEntity* cent = CG_GetEntity(MOVER);
    cent->inUse = 1;
    cent->currentState.eType = CG_ET_SCRIPTMOVER;
    // 32 wide, from the origin up to 64.
    cent->currentState.modelWord = 16u | 1u << 8 | 96u << 16;
    cent->lerpOrigin[0] = 400.0f;
    CG_LinkEntityForCollision(0, MOVER);
  }
  void TearDown() override {
    CG_UnlinkEntityFromCollision(MOVER);
    CM_Shutdown();
    BgameTest::TearDown();
  }
  static constexpr int32_t MOVER = 72;
  TestMapBuilder map;
};

TEST_F(EffectTraceTest, ElementsStopOnTheFloorWithItsSurfaceTypeAndOnEntitiesTheyDoNotSkip) {
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  const float cube[3] = {4.0f, 4.0f, 4.0f}, negCube[3] = {-4.0f, -4.0f, -4.0f};
  const float above[3] = {8.0f, 8.0f, 8.0f};
  struct Case {
    const char* name;
    float x;          // the segment runs from (x, 0, 100) to (x, 0, -100)
    const float* mins;
    const float* maxs;
    int32_t skip;
    float fraction;   // where it stops
    int32_t hitEntity;
  };
  const Case cases[] = {
      // A point meets the floor's top at z 0: half way.
      {"point", 0.0f, nullptr, nullptr, int32_t(ENTITYNUM_NONE), 0.5f, -1},
      {"zero box", 0.0f, zero, zero, int32_t(ENTITYNUM_NONE), 0.5f, -1},
      // A box around the segment stops 4 units higher.
      {"centred box", 0.0f, negCube, cube, int32_t(ENTITYNUM_NONE), 0.48f, -1},
      // Corners above the segment: the box's bottom is the segment itself.
      {"box above the segment", 0.0f, zero, above, int32_t(ENTITYNUM_NONE), 0.5f, -1},
      // The mover's top at 64.
      {"onto the mover", 400.0f, nullptr, nullptr, int32_t(ENTITYNUM_NONE), 0.18f, MOVER},
      {"the mover skipped", 400.0f, nullptr, nullptr, MOVER, 0.5f, -1},
  };
  for (const Case& c : cases) {
    const float start[3] = {c.x, 0.0f, 100.0f}, end[3] = {c.x, 0.0f, -100.0f};
    TraceResult r{};
    CG_EffectTrace(&r, start, end, c.mins, c.maxs, CONTENTS_SOLID, c.skip);
    EXPECT_NEAR(r.fraction, c.fraction, 1e-3f) << c.name;
    EXPECT_NEAR(r.normal[2], 1.0f, 1e-5f) << c.name;
    if (c.hitEntity < 0) {
      EXPECT_EQ((r.surfaceFlags >> SURF_TYPE_SHIFT) & SURF_TYPE_MASK, SURFACE) << c.name;
      EXPECT_NE(Trace_GetEntityHitId(&r), MOVER) << c.name;
    } else {
      EXPECT_EQ(Trace_GetEntityHitId(&r), c.hitEntity) << c.name;
    }
    EXPECT_FALSE(r.startSolid) << c.name;
  }
  // Starting inside the floor: start and all solid.
  const float inside[3] = {0.0f, 0.0f, -2.0f}, deeper[3] = {0.0f, 0.0f, -4.0f};
  TraceResult r{};
  CG_EffectTrace(&r, inside, deeper, nullptr, nullptr, CONTENTS_SOLID, int32_t(ENTITYNUM_NONE));
  EXPECT_EQ(r.fraction, 0.0f);
  EXPECT_TRUE(r.startSolid);
  EXPECT_TRUE(r.allSolid);
}

TEST_F(EffectTraceTest, ThePointTraceSeesTheWorldAndTheEntitiesItDoesNotSkip) {
  struct Case {
    float x;
    int32_t skip;
    float fraction;
    bool mover;
  };
  const Case cases[] = {
      {0.0f, int32_t(ENTITYNUM_NONE), 0.5f, false},
      {400.0f, int32_t(ENTITYNUM_NONE), 0.18f, true},
      {400.0f, MOVER, 0.5f, false},
  };
  for (const Case& c : cases) {
    const float start[3] = {c.x, 0.0f, 100.0f}, end[3] = {c.x, 0.0f, -100.0f};
    TraceResult r{};
    CG_PointTrace(&r, start, end, c.skip, CONTENTS_SOLID);
    EXPECT_NEAR(r.fraction, c.fraction, 1e-3f) << c.x << " " << c.skip;
    EXPECT_EQ(Trace_GetEntityHitId(&r) == MOVER, c.mover) << c.x << " " << c.skip;
  }
}

// ---- point traces on animated models ---------------------------------------------------

// Client models on the same map, posed in the test's skeleton scratch: a
// mover whose collision box is 32 x 32 x 64 on its root bone, an actor
// whose collision box, hit volume and packed box each stand at another
// height, so that which of them a trace met shows in the fraction.
class ClientWorldModelTest : public ClientWorldTest {
 protected:
  void SetUp() override {
    ClientWorldTest::SetUp();
    ScratchStack_Init();
    DObjInit();
    Com_InitDObjs();
    CgTestSkelScratch::install();
    const float mins[3] = {-16.0f, -16.0f, 0.0f}, maxs[3] = {16.0f, 16.0f, 64.0f};
    mover_ = models_.boxModel("cgw_mover", mins, maxs, CONTENTS_SOLID);
    // 80 long along the model's x, 16 wide: a turn shows.
    const float longMins[3] = {-40.0f, -8.0f, 0.0f}, longMaxs[3] = {40.0f, 8.0f, 64.0f};
    long_ = models_.boxModel("cgw_long", longMins, longMaxs, CONTENTS_SOLID);
    // Its collision (contents 1) does not share the model's contents word (0).
    bare_ = models_.model("cgw_bare", {"tag_origin"});
    XModelBuilder::setRadius(bare_, 60.0f);
    XModelBuilder::CollisionList list;
    list.triangles = XModelBuilder::boxTriangles(mins, maxs);
    list.contents = CONTENTS_SOLID;
    models_.addCollisionSurface(bare_, {list});
    XModelBuilder::setContents(bare_, 0);
    // The actor: collision top at 50, hit volume top at 60 (its packed box
    // reaches 72).
    const float actorMins[3] = {-10.0f, -10.0f, 0.0f}, actorMaxs[3] = {10.0f, 10.0f, 50.0f};
    actor_ = models_.boxModel("cgw_actor", actorMins, actorMaxs, CONTENTS_ACTOR);
    XModelBuilder::setRadius(actor_, 80.0f);
    const float volumeAt[3] = {0.0f, 0.0f, 30.0f}, volumeHalf[3] = {10.0f, 10.0f, 30.0f};
    models_.setHitVolume(actor_, 0, volumeAt, volumeHalf, 3);
    std::memset(equalModes_, DOBJ_TRACE_MODE_FIRST_PRIORITY, sizeof(equalModes_));
  }
  void TearDown() override {
    for (int32_t n : made_) Com_SafeClientDObjFree(n);
    if (tree_) XAnimFreeTree(tree_, nullptr);
    CgTestSkelScratch::remove();
    CG_ClearEntities();
    Com_ShutdownDObjs();
    DObjShutdown();
    ScratchStack_Shutdown();
    ClientWorldTest::TearDown();
  }
  // The entity with its client model (and anim tree), turned by yaw, linked.
  DObj* placeModel(int32_t n, uint8_t type, uint32_t solid, const float* at, float yaw, XModel* model,
                   XAnimTree* tree = nullptr) {
    DObjModelEntry entry{model, 0, 0};
    DObj* obj = Com_ClientDObjCreate(&entry, 1, tree, n);
    made_.push_back(n);
    CG_GetEntity(n)->lerpAngles[1] = yaw;
    place(n, type, solid, at[0], at[1], at[2]);
    return obj;
  }
  XAnimTree* makeTree() {
    tree_ = XAnimCreateTree(anims_.anims(1), XAnimBuilder::allocate);
    return tree_;
  }
  static void traceDown(TraceResult* r, const float* at, const ClientTraceRequest& options) {
    const float start[3] = {at[0], at[1], 200.0f}, end[3] = {at[0], at[1], 10.0f};
    ClientTraceRequest q = options;
    q.start = start;
    q.end = end;
    CG_TraceRequest(r, q);
  }
  static ClientTraceRequest request(uint32_t mask, uint8_t hitModels = 1) {
    ClientTraceRequest q{};
    q.passEntityNum = uint16_t(ENTITYNUM_NONE);
    q.contentMask = mask;
    q.hitModels = hitModels;
    q.skeleton = 1;
    return q;
  }
  static float downTo(float z) { return (200.0f - z) / 190.0f; }
  // The long box placed at (-300, 300) turned 90 degrees: its long side
  // runs along the world's y; from the side along +x its face is 8 units
  // out, its normal the world's -x.
  static void expectTurnedLongBoxHits(int32_t entity) {
    TraceResult r;
    const float alongY[3] = {-300.0f, 330.0f, 0.0f}, alongX[3] = {-270.0f, 300.0f, 0.0f};
    traceDown(&r, alongY, request(CONTENTS_SOLID));
    EXPECT_EQ(Trace_GetEntityHitId(&r), entity);
    EXPECT_NEAR(r.fraction, downTo(64.0f), 1e-4f);
    traceDown(&r, alongX, request(CONTENTS_SOLID));
    EXPECT_EQ(r.fraction, 1.0f);
    ClientTraceRequest q = request(CONTENTS_SOLID);
    const float start[3] = {-400.0f, 300.0f, 32.0f}, end[3] = {-200.0f, 300.0f, 32.0f};
    q.start = start;
    q.end = end;
    CG_TraceRequest(&r, q);
    EXPECT_EQ(Trace_GetEntityHitId(&r), entity);
    EXPECT_NEAR(r.fraction, 92.0f / 200.0f, 1e-4f);
    EXPECT_NEAR(r.normal[0], -1.0f, 1e-5f);
    EXPECT_NEAR(r.normal[1], 0.0f, 1e-5f);
    EXPECT_FALSE(r.walkable);
  }

  XModelBuilder models_;
  XAnimBuilder anims_;
  XModel* mover_ = nullptr;
  XModel* long_ = nullptr;
  XModel* bare_ = nullptr;
  XModel* actor_ = nullptr;
  XAnimTree* tree_ = nullptr;
  uint8_t equalModes_[256];
  std::vector<int32_t> made_;
};

TEST_F(ClientWorldModelTest, AMoversPosedModelIsHitWithItsPartNormalAndContents) {
  const float at[3] = {300.0f, 300.0f, 0.0f};
  ClientEntity* cent = CG_GetEntity(90);
  DObj* obj = placeModel(90, CG_ET_SCRIPTMOVER, 0, at, 0.0f, mover_);
  ASSERT_NE(obj, nullptr);
  ASSERT_TRUE(CG_EntityIsLinked(0, 90)) << "linked by its model's radius";
  TraceResult r;
  traceDown(&r, at, request(CONTENTS_SOLID));
  EXPECT_EQ(Trace_GetEntityHitId(&r), 90);
  EXPECT_NEAR(r.fraction, downTo(64.0f), 1e-4f);
  EXPECT_NEAR(r.normal[2], 1.0f, 1e-5f);
  EXPECT_TRUE(r.walkable);
  EXPECT_EQ(r.contents, uint32_t(CONTENTS_SOLID));
  EXPECT_EQ(r.hitPartIndex, 0);
  EXPECT_EQ(r.modelPartDetail, uint32_t(XModelBuilder::name("tag_origin")));
  EXPECT_EQ(r.modelPartA, 0);
  EXPECT_FALSE(r.surfaceFlags & CG_TRACE_MARKED_SURFACE);
  EXPECT_TRUE(DObjSkelIsValid(obj, CgTestSkelScratch::get().stamp)) << "the trace posed it for this frame";
  // Without hit models the mover has no box to be hit by.
  const float start[3] = {300.0f, 300.0f, 200.0f}, end[3] = {300.0f, 300.0f, 10.0f};
  CG_Trace(&r, start, end, nullptr, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(r.fraction, 1.0f);
  // Beside the model but within its radius cube: nothing.
  const float beside[3] = {330.0f, 300.0f, 0.0f};
  traceDown(&r, beside, request(CONTENTS_SOLID));
  EXPECT_EQ(r.fraction, 1.0f);
  // Marked hits; the pass entity is never hit.
  cent->currentState.eFlags |= EF_MARK_HITS;
  traceDown(&r, at, request(CONTENTS_SOLID));
  EXPECT_TRUE(r.surfaceFlags & CG_TRACE_MARKED_SURFACE);
  ClientTraceRequest passing = request(CONTENTS_SOLID);
  passing.passEntityNum = 90;
  traceDown(&r, at, passing);
  EXPECT_EQ(r.fraction, 1.0f);
  // The same through the locational trace, and a vehicle alike.
  CG_TraceLocational(&r, start, end, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 90);
  cent->currentState.eType = ET_VEHICLE;
  CG_TraceLocational(&r, start, end, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 90);
}

TEST_F(ClientWorldModelTest, ATurnedMoverIsTracedInItsOwnFrameAndItsNormalComesBackToTheWorld) {
  const float at[3] = {-300.0f, 300.0f, 0.0f};
  placeModel(91, CG_ET_SCRIPTMOVER, 0, at, 90.0f, long_);
  expectTurnedLongBoxHits(91);
}

// A vehicle's model without a tree has its skeleton placed in the world
// relative to the view origin (far from the vehicle here): the trace finds
// its turned box where the model-space skeleton put it, with the same
// normal.
bool boneLessVehicle(int32_t, const ClientEntity*, CgVehicleControl* out) {
  *out = CgVehicleControl{};
  out->bodyBone = out->turretBone = out->barrelBone = out->tiltBone = CG_NO_BONE;
  std::memset(out->wheelBones, CG_NO_BONE, sizeof(out->wheelBones));
  std::memset(out->linkBones, CG_NO_BONE, sizeof(out->linkBones));
  out->suspensionHeight = CG_VEHICLE_NO_SUSPENSION;
  return true;
}

TEST_F(ClientWorldModelTest, AVehicleWhoseSkeletonIsPlacedRelativeToTheViewIsHitWhereItStands) {
  const float at[3] = {-300.0f, 300.0f, 0.0f};
  DObj* obj = placeModel(94, ET_VEHICLE, 0, at, 90.0f, long_);
  ASSERT_NE(obj, nullptr);
  CG_GetEntity(94)->nextState.eType = ET_VEHICLE;
  float* view = CG_GetClientGameState(0)->refdef.origin;
  const float farView[3] = {5000.0f, -3000.0f, 200.0f};
  std::memcpy(view, farView, sizeof(farView));
  CgVehicleHooks row{};
  row.pose = boneLessVehicle;
  for (const bool placed : {false, true}) {
    SCOPED_TRACE(placed ? "placed against the view" : "in model space");
    CG_SetVehicleHooks(placed ? &row : nullptr);
    CgTestSkelScratch::nextFrame();
    expectTurnedLongBoxHits(94);
    EXPECT_EQ(DObjSkelGetPlacementOffset(obj, nullptr), placed) << "the traces posed the skeleton";
  }
  CG_SetVehicleHooks(nullptr);
  CG_GetEntity(94)->nextState.eType = 0;
  std::memset(view, 0, 3 * sizeof(float));
}

TEST_F(ClientWorldModelTest, ContentsMustMeetTheMaskUnlessAHitBoxTableIsGiven) {
  const float at[3] = {300.0f, -300.0f, 0.0f};
  placeModel(92, CG_ET_SCRIPTMOVER, 0, at, 0.0f, bare_);
  const float actorAt[3] = {-300.0f, -300.0f, 0.0f};
  placeModel(93, ET_ACTOR, packedBox(16, 1, 104), actorAt, 0.0f, actor_);
  const uint8_t actors[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  const uint8_t noActors[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  uint8_t closed[256];
  std::memset(closed, 0, sizeof(closed));
  struct Case {
    const char* name;
    const float* at;
    uint32_t mask;
    const void* record;
    const uint8_t* table;
    int32_t hitId;  // -1: nothing
    float z;
    int8_t part;
    uint32_t contents;
  };
  const Case cases[] = {
      {"mover, model contents miss", at, CONTENTS_SOLID, nullptr, nullptr, -1, 0.0f, 0, 0},
      {"mover, contents miss but a table", at, CONTENTS_SOLID, nullptr, equalModes_, 92, 64.0f, 0, 0},
      {"actor without the record: its box", actorAt, CONTENTS_ACTOR, nullptr, nullptr, 93, 72.0f, -1,
       CONTENTS_ACTOR},
      {"actor, the record asks not", actorAt, CONTENTS_ACTOR, noActors, nullptr, 93, 72.0f, -1, CONTENTS_ACTOR},
      {"actor, the record asks: its collision", actorAt, CONTENTS_ACTOR, actors, nullptr, 93, 50.0f, 0,
       CONTENTS_ACTOR},
      {"actor with a table: its hit volume", actorAt, CONTENTS_ACTOR, actors, equalModes_, 93, 60.0f, 0,
       CONTENTS_ACTOR},
      {"actor, contents miss", actorAt, CONTENTS_SOLID, actors, nullptr, -1, 0.0f, 0, 0},
      {"actor, contents miss but a table", actorAt, CONTENTS_SOLID, actors, equalModes_, 93, 60.0f, 0,
       CONTENTS_ACTOR},
      {"actor, a table whose mode skips its class", actorAt, CONTENTS_ACTOR, actors, closed, -1, 0.0f, 0, 0},
  };
  for (const Case& c : cases) {
    ClientTraceRequest q = request(c.mask);
    q.hitModelRecord = c.record;
    q.hitBoxTable = c.table;
    TraceResult r;
    traceDown(&r, c.at, q);
    if (c.hitId < 0) {
      EXPECT_EQ(r.fraction, 1.0f) << c.name;
      continue;
    }
    EXPECT_EQ(Trace_GetEntityHitId(&r), c.hitId) << c.name;
    // (A box hit stops the collision's epsilon short.)
    EXPECT_NEAR(r.fraction, downTo(c.z), 1e-3f) << c.name;
    EXPECT_EQ(r.hitPartIndex, c.part) << c.name;
    EXPECT_EQ(r.contents, c.contents) << c.name;
  }
  // The hit volume's class comes back with the part.
  ClientTraceRequest q = request(CONTENTS_ACTOR);
  q.hitModelRecord = actors;
  q.hitBoxTable = equalModes_;
  TraceResult r;
  traceDown(&r, actorAt, q);
  EXPECT_EQ(r.modelPartB, 3);
}

TEST_F(ClientWorldModelTest, WithoutTheSkeletonFlagOnlyThisFramesPoseIsTraced) {
  const float at[3] = {600.0f, 600.0f, 0.0f};
  DObj* obj = placeModel(94, CG_ET_SCRIPTMOVER, 0, at, 0.0f, mover_, makeTree());
  const float start[3] = {600.0f, 600.0f, 200.0f}, end[3] = {600.0f, 600.0f, 10.0f};
  TraceResult r;
  CG_TraceLocationalNoSkeleton(&r, start, end, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(r.fraction, 1.0f) << "no skeleton this frame";
  EXPECT_FALSE(CG_DObjPrepareBone(obj, 0));
  CG_TraceLocationalNoSkeleton(&r, start, end, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(r.fraction, 1.0f) << "skeleton memory, but its bones not posed";
  uint32_t all[DOBJ_BONE_MASK_WORDS];
  std::memset(all, 0xff, sizeof(all));
  ASSERT_NE(CG_DObjCalcSkel(nullptr, obj, all), nullptr);
  CG_TraceLocationalNoSkeleton(&r, start, end, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 94);
  EXPECT_NEAR(r.fraction, downTo(64.0f), 1e-4f);
  // The pose traced is the skeleton's: lift the root 20 units.
  DObjGetBoneMatrices(obj)[0].trans[2] += 20.0f;
  CG_TraceLocationalNoSkeleton(&r, start, end, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_NEAR(r.fraction, downTo(84.0f), 1e-4f);
  // Next frame the old pose no longer counts; the skeleton flag poses again.
  CgTestSkelScratch::nextFrame();
  CG_TraceLocationalNoSkeleton(&r, start, end, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(r.fraction, 1.0f);
  CG_TraceLocational(&r, start, end, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_NEAR(r.fraction, downTo(64.0f), 1e-4f);
}

TEST_F(ClientWorldModelTest, WithoutAnAnimTreeTheBasePoseIsTracedInTheEntitysFrame) {
  const float at[3] = {-600.0f, 600.0f, 0.0f};
  DObj* obj = placeModel(95, CG_ET_SCRIPTMOVER, 0, at, 90.0f, long_);
  const float alongY[3] = {-600.0f, 630.0f, 200.0f}, alongYEnd[3] = {-600.0f, 630.0f, 10.0f};
  const float alongX[3] = {-570.0f, 600.0f, 200.0f}, alongXEnd[3] = {-570.0f, 600.0f, 10.0f};
  TraceResult r;
  CG_TraceLocationalNoSkeleton(&r, alongY, alongYEnd, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(r.fraction, 1.0f) << "nothing of it this frame";
  // Skeleton memory for this frame, nothing posed, a matrix scribbled on:
  // the base pose is what is traced.
  CG_DObjPrepareBone(obj, 0);
  DObjGetBoneMatrices(obj)[0].trans[2] = 500.0f;
  CG_TraceLocationalNoSkeleton(&r, alongY, alongYEnd, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 95);
  EXPECT_NEAR(r.fraction, downTo(64.0f), 1e-4f);
  EXPECT_NEAR(r.normal[2], 1.0f, 1e-5f);
  CG_TraceLocationalNoSkeleton(&r, alongX, alongXEnd, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(r.fraction, 1.0f) << "turned with the entity";
}

TEST_F(ClientWorldModelTest, BoxTracesUseOnlyTheBoxOfAModelEntity) {
  const float at[3] = {900.0f, -600.0f, 0.0f};
  // Packed box reaching 96 around the model reaching 64.
  placeModel(96, CG_ET_SCRIPTMOVER, packedBox(32, 1, 128), at, 0.0f, mover_);
  const float start[3] = {900.0f, -600.0f, 200.0f}, end[3] = {900.0f, -600.0f, 10.0f};
  const bounds box = {{0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f}};
  TraceResult r;
  CG_TraceLocationalBox(&r, start, &box, end, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID, nullptr);
  EXPECT_EQ(Trace_GetEntityHitId(&r), 96);
  EXPECT_NEAR(r.fraction, downTo(96.0f + 5.0f), 1e-3f) << "the grown box meets the packed box";
  EXPECT_EQ(r.hitPartIndex, -1);
  CG_TraceLocational(&r, start, end, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_NEAR(r.fraction, downTo(64.0f), 1e-4f) << "a point trace meets the model";
  EXPECT_EQ(r.hitPartIndex, 0);
  CG_Trace(&r, start, end, nullptr, int32_t(ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_NEAR(r.fraction, downTo(96.0f), 1e-3f) << "without hit models the box";
}

}  // namespace
