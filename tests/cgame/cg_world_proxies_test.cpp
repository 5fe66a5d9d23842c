// Physics proxies of the client entities in the real client physics worlds:
// which entity kinds get which shape in which worlds, the pose and snapshot
// velocities they carry, contents outside the physics mask, and the
// proxies going with the entity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame_test_env.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_world.h"
#include "game/g_client_services_standin.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "script/scr_stringlist.h"
#include "xmodel_builder.h"

namespace {

// Packs the three box numbers into one word: half in bits 0 to 7, bottomPlusOne from bit 8 and
// topPlus32 from bit 16. packedBox(15, 1, 102) gives 0x66010F. Nothing is masked, so half and
// bottomPlusOne must stay below 256 or they run into the next field.
uint32_t packedBox(uint32_t half, uint32_t bottomPlusOne, uint32_t topPlus32) {
  return half | bottomPlusOne << 8 | topPlus32 << 16;
}

// The tests share this one entity number, so a model, scriptable or proxy given to it in one step
// is still there in the next until something removes it.
constexpr int32_t ENT = 60;
constexpr uint32_t MOVER_BRUSH_CONTENTS = CONTENTS_SOLID;
// Water-like contents the physics objects pass through.
constexpr uint32_t OUTSIDE_MASK_CONTENTS = 0x20;
// The removal test relies on these contents sharing no bit with the mask. If the mask ever gains
// this bit, the build stops here instead of the test failing for an unclear reason.
static_assert((OUTSIDE_MASK_CONTENTS & CG_PHYS_PROXY_CONTENTS_MASK) == 0);

// Builds a map with two brush models, the collision world, the physics worlds and a pair of
// snapshots, so that the tests can change one entity and read the proxies straight from the
// physics.
class ClientProxies : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    // The string table may already be running. The flag records whether this fixture started it,
    // so that TearDown shuts down only what SetUp began.
    ownStrings_ = !ScrString_IsInitialized();
    if (ownStrings_) ScrString_Init();
    DObjInit();
    Com_InitDObjs();
    map.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    const float mins[3] = {-32.0f, -32.0f, 0.0f}, maxs[3] = {32.0f, 32.0f, 64.0f};
    // The index returned here is what the tests put in currentState.index to select this brush.
    // The box starts at z 0 of the model, so an entity at z 16 has its brush top at 80.
    solidBrush = map.beginModel();
    map.addBox(mins, maxs, MOVER_BRUSH_CONTENTS);
    map.endModel();
    waterBrush = map.beginModel();
    map.addBox(mins, maxs, OUTSIDE_MASK_CONTENTS);
    map.endModel();
    map.install();
    CG_InitCollisionWorld(0);
    Phys_Init();
    Phys_CreateClientWorlds();
    ASSERT_TRUE(Phys_WorldExists(PHYS_ID_RAGDOLLS));
    // The client state receives raw pointers to these two snapshots. The fixture keeps ownership,
    // and the pointers found before are saved so that TearDown can put them back.
    prevSnap = std::make_unique<ServerSnapshot>();
    snap = std::make_unique<ServerSnapshot>();
    ClientGameState* cgs = CG_GetClientGameState(0);
    keptPrev = cgs->prevSnap;
    kept = cgs->snap;
    // With equal times there is no interval between the snapshots, and proxies get zero velocity.
    // A test that wants motion moves snap->serverTime forward.
    prevSnap->serverTime = 1000;
    snap->serverTime = 1000;
    cgs->prevSnap = prevSnap.get();
    cgs->snap = snap.get();
  }
  // The saved snapshot pointers go back first, while the fixture's own snapshots still exist. The
  // client model is freed before the model pool shuts down, and the physics worlds before the
  // physics itself.
  void TearDown() override {
    ClientGameState* cgs = CG_GetClientGameState(0);
    cgs->prevSnap = keptPrev;
    cgs->snap = kept;
    Com_SafeClientDObjFree(ENT);
    Scriptable_StandInReset();
    Phys_DestroyClientWorlds();
    Phys_Shutdown();
    CG_ShutdownCollisionWorld(0);
    Com_ShutdownDObjs();
    CM_Shutdown();
    if (ownStrings_) ScrString_Shutdown();
    BgameTest::TearDown();
  }

  // Resets the networked state and the pose but leaves the model, scriptable, proxies and link as
  // they were; the tests use this to change an entity's kind while its old proxies remain. It
  // returns the same entity at each call, so an earlier pointer sees the new state. The index
  // becomes 0 and must be set again for a brush model.
  ClientEntity* entity(uint8_t type, uint32_t solid) {
    ClientEntity* cent = CG_GetEntity(ENT);
    std::memset(&cent->currentState, 0, sizeof(cent->currentState));
    cent->inUse = 1;
    cent->currentState.number = ENT;
    cent->currentState.eType = type;
    cent->currentState.modelWord = solid;
    cent->lerpOrigin[0] = 300.0f;
    cent->lerpOrigin[1] = -200.0f;
    cent->lerpOrigin[2] = 16.0f;
    std::memset(cent->lerpAngles, 0, sizeof(cent->lerpAngles));
    return cent;
  }
  // Frees the previous client model first, so it can be called again for the same entity. The
  // contents given here are what the shape query is expected to report for a model mover.
  void giveModel(uint32_t contents) {
    const float mins[3] = {-16.0f, -16.0f, 0.0f}, maxs[3] = {16.0f, 16.0f, 48.0f};
    XModel* m = models.boxModel("crate", mins, maxs, contents);
    DObjModelEntry entry{m, 0, 0};
    Com_SafeClientDObjFree(ENT);
    ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, ENT), nullptr);
  }
  // Bit w: a proxy in world w, for the first three worlds.
  static uint32_t proxyWorlds() {
    // Worlds 0 and 1 give 0x3, and all three give 0x7.
    uint32_t bits = 0;
    for (PhysWorldId w = 0; w < CG_PHYS_PROXY_WORLD_COUNT; ++w)
      if (Phys_EntityObjGet(w, ENT) != 0) bits |= 1u << w;
    return bits;
  }
  // Also covers the model worlds, which proxyWorlds does not look at, so a result of 0 says more
  // than an empty mask.
  static int32_t proxiesInAnyWorld() {
    int32_t n = 0;
    // The comparison binds tighter than the addition, so each world adds 0 or 1 and not its
    // handle.
    for (PhysWorldId w = 0; w < PHYS_ID_SERVER; ++w) n += Phys_EntityObjGet(w, ENT) != 0;
    return n;
  }

  TestMapBuilder map;
  XModelBuilder models;
  int32_t solidBrush = 0;
  int32_t waterBrush = 0;
  bool ownStrings_ = false;
  std::unique_ptr<ServerSnapshot> prevSnap, snap;
  const ServerSnapshot* keptPrev = nullptr;
  const ServerSnapshot* kept = nullptr;
};

TEST_F(ClientProxies, EachKindGetsItsShapeInItsWorlds) {
  // One row of input state and expected result. The worlds field names the worlds this kind fills
  // itself, which for a capsule differs from the worlds that hold a proxy afterwards.
  struct Case {
    const char* name;
    uint8_t type;
    uint32_t solid;      // 0xffffff: the solid brush model
    uint32_t eFlags;
    uint32_t trType;
    bool model;          // a client model of contents 1
    CgProxyShapeKind kind;
    uint32_t stance;
    uint32_t contents;
    uint32_t worlds;     // bit per world 0..2
    uint32_t slotKind;   // the physics slot's record
  };
  const uint32_t box = packedBox(15, 1, 102);
  // The rows moved by physics repeat setups that get a shape elsewhere in the table and change the
  // trajectory type, so that type alone accounts for the missing proxy. In rows without a shape,
  // the zeros for stance, contents and slot kind are fillers that are not compared.
  const Case cases[] = {
      {"standing player", ET_PLAYER, box, 0, TR_STATIONARY, false, CG_PROXY_CAPSULE, CG_PHYS_STANCE_STAND,
       CONTENTS_PLAYER_BODY, 0x3, PHYS_ENTITY_STANCE},
      {"crouched player", ET_PLAYER, box, EF_CROUCHING, TR_STATIONARY, false, CG_PROXY_CAPSULE,
       CG_PHYS_STANCE_CROUCH, CONTENTS_PLAYER_BODY, 0x3, PHYS_ENTITY_STANCE},
      {"prone player", ET_PLAYER, box, EF_PRONE, TR_STATIONARY, false, CG_PROXY_CAPSULE, CG_PHYS_STANCE_PRONE,
       CONTENTS_PLAYER_BODY, 0x3, PHYS_ENTITY_STANCE},
      {"prone wins over crouched", ET_PLAYER, box, EF_PRONE | EF_CROUCHING, TR_LINEAR, false, CG_PROXY_CAPSULE,
       CG_PHYS_STANCE_PRONE, CONTENTS_PLAYER_BODY, 0x3, PHYS_ENTITY_STANCE},
      {"actor", ET_ACTOR, box, 0, TR_STATIONARY, false, CG_PROXY_CAPSULE, CG_PHYS_STANCE_STAND, CONTENTS_ACTOR,
       0x3, PHYS_ENTITY_STANCE},
      {"actor with a model stays a capsule", ET_ACTOR, box, 0, TR_STATIONARY, true, CG_PROXY_CAPSULE,
       CG_PHYS_STANCE_STAND, CONTENTS_ACTOR, 0x3, PHYS_ENTITY_STANCE},
      {"brush mover", CG_ET_SCRIPTMOVER, CG_SOLID_BRUSH_MODEL, 0, TR_LINEAR, false, CG_PROXY_BRUSH_MODEL, 0,
       MOVER_BRUSH_CONTENTS, 0x7, PHYS_ENTITY_BRUSH_MODEL},
      {"brush vehicle", ET_VEHICLE, CG_SOLID_BRUSH_MODEL, 0, TR_STATIONARY, false, CG_PROXY_BRUSH_MODEL, 0,
       MOVER_BRUSH_CONTENTS, 0x7, PHYS_ENTITY_BRUSH_MODEL},
      {"model mover", CG_ET_SCRIPTMOVER, box, 0, TR_STATIONARY, true, CG_PROXY_MODEL, 0, CONTENTS_SOLID, 0x7,
       PHYS_ENTITY_MODEL},
      {"model vehicle", ET_VEHICLE, 0, 0, TR_STATIONARY, true, CG_PROXY_MODEL, 0, CONTENTS_SOLID, 0x7,
       PHYS_ENTITY_MODEL},
      {"box mover without a model", CG_ET_SCRIPTMOVER, box, 0, TR_STATIONARY, false, CG_PROXY_NONE, 0, 0, 0, 0},
      {"solid item", 3, box, 0, TR_STATIONARY, true, CG_PROXY_NONE, 0, 0, 0, 0},
      {"player moved by physics (9)", ET_PLAYER, box, 0, TR_UNUSED_9, false, CG_PROXY_NONE, 0, 0, 0, 0},
      {"player moved by physics (10)", ET_PLAYER, box, 0, TR_UNUSED_10, false, CG_PROXY_NONE, 0, 0, 0, 0},
      {"mover moved by physics (11)", CG_ET_SCRIPTMOVER, CG_SOLID_BRUSH_MODEL, 0, TR_LINEAR_LATE, false,
       CG_PROXY_NONE, 0, 0, 0, 0},
      {"mover moved by physics (12)", CG_ET_SCRIPTMOVER, box, 0, TR_GRAVITY_LATE, true, CG_PROXY_NONE, 0, 0, 0, 0},
      {"actor moved by physics (13)", ET_ACTOR, box, 0, TR_FIXED, false, CG_PROXY_NONE, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from proxies of another kind everywhere, so that a
    // kind without some world proves it is taken out of it.
    Com_SafeClientDObjFree(ENT);
    // A brush mover is the seed because it fills all three worlds.
    ClientEntity* cent = entity(CG_ET_SCRIPTMOVER, CG_SOLID_BRUSH_MODEL);
    cent->currentState.index = uint16_t(solidBrush);
    CG_UpdateEntityPhysicsProxies(0, ENT);
    ASSERT_EQ(proxyWorlds(), 0x7u) << c.name;

    // Only the entity state changes here; the three seeded proxies stay in their worlds until the
    // update below.
    cent = entity(c.type, c.solid);
    // Set for every row, including players and box movers, so a valid index alone must not turn
    // them into brush models.
    cent->currentState.index = uint16_t(solidBrush);
    cent->currentState.eFlags = c.eFlags;
    cent->currentState.pos.trType = c.trType;
    if (c.model) giveModel(CONTENTS_SOLID);
    // The choice of shape is checked on its own before the update acts on it, which separates a
    // wrong choice from a wrong proxy.
    const CgProxyShape shape = CG_GetEntityProxyShape(0, ENT);
    EXPECT_EQ(shape.kind, c.kind) << c.name;
    if (c.kind == CG_PROXY_CAPSULE) {
      EXPECT_EQ(shape.stance, c.stance) << c.name;
    }
    if (c.kind != CG_PROXY_NONE) {
      EXPECT_EQ(shape.contents, c.contents) << c.name;
    }
    CG_UpdateEntityPhysicsProxies(0, ENT);
    const bool capsule = c.kind == CG_PROXY_CAPSULE;
    // A capsule leaves the mover's proxy of the ragdoll world alone; the
    // others replace or remove it.
    const uint32_t expected = capsule ? (c.worlds | 0x4u) : c.worlds;
    // For a player this is 0x3 | 0x4 = 0x7, the last bit being the seeded mover's proxy. For a row
    // without a shape it is 0.
    EXPECT_EQ(proxyWorlds(), expected) << c.name;
    for (PhysWorldId w = 0; w < CG_PHYS_PROXY_WORLD_COUNT; ++w) {
      // Skips the ragdoll world for capsules, where the slot still describes the seeded brush
      // model and would not match the row.
      if (!(c.worlds & (1u << w))) continue;
      const PhysEntitySlot* slot = Phys_GetEntitySlot(w, ENT);
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(slot->kind, c.slotKind) << c.name << " world " << w;
      if (capsule) {
        // What the key holds depends on the slot kind: the stance for a capsule, the brush model
        // index for a brush model.
        EXPECT_EQ(slot->key, c.stance) << c.name << " world " << w;
      }
      if (c.kind == CG_PROXY_BRUSH_MODEL) {
        EXPECT_EQ(slot->key, uint64_t(solidBrush)) << c.name;
      }
      // The proxies are expected to be kinematic: the entity's state places them, not the
      // simulation.
      EXPECT_TRUE(Phys_ObjIsKinematic(w, slot->obj)) << c.name;
      EXPECT_EQ(Phys_ObjGetContents(w, slot->obj), c.contents) << c.name << " world " << w;
    }
    // Also clears the ragdoll world's leftover after a capsule row, so no proxy passes into the
    // next case.
    CG_DestroyEntityPhysicsProxies(ENT);
    EXPECT_EQ(proxiesInAnyWorld(), 0) << c.name;
  }
}

TEST_F(ClientProxies, AScriptableTakesItsClientCollisionModel) {
  // Any type: the scriptable's brush model, in all three worlds.
  ClientEntity* cent = entity(3, 0);
  // An entity of this type gets no shape by itself, so a brush model found below can only come
  // from the scriptable.
  Scriptable_StandInSetClientScriptable(ENT, 4, uint32_t(solidBrush), nullptr);
  CgProxyShape shape = CG_GetEntityProxyShape(0, ENT);
  EXPECT_EQ(shape.kind, CG_PROXY_BRUSH_MODEL);
  EXPECT_EQ(shape.brushModel, uint16_t(solidBrush));
  CG_UpdateEntityPhysicsProxies(0, ENT);
  EXPECT_EQ(proxyWorlds(), 0x7u);
  // It comes before a mover's own brush model.
  cent = entity(CG_ET_SCRIPTMOVER, CG_SOLID_BRUSH_MODEL);
  // The mover and the scriptable name different brushes, so the index returned tells which of them
  // won.
  cent->currentState.index = uint16_t(waterBrush);
  EXPECT_EQ(CG_GetEntityProxyShape(0, ENT).brushModel, uint16_t(solidBrush));
  // A scriptable without client collision leaves the mover's rule.
  Scriptable_StandInSetClientScriptable(ENT, 4, 0, nullptr);
  shape = CG_GetEntityProxyShape(0, ENT);
  EXPECT_EQ(shape.kind, CG_PROXY_BRUSH_MODEL);
  // The shape query still returns a brush whose contents lie outside the physics mask; the mask
  // matters only when proxies are made.
  EXPECT_EQ(shape.brushModel, uint16_t(waterBrush));
  // A brush model the map does not have is no shape.
  Scriptable_StandInSetClientScriptable(ENT, 4, 999, nullptr);
  // Both sources now name a missing brush model, so neither can supply a shape.
  cent->currentState.index = 998;
  EXPECT_EQ(CG_GetEntityProxyShape(0, ENT).kind, CG_PROXY_NONE);
  // Players stay capsules.
  entity(ET_PLAYER, packedBox(15, 1, 102));
  Scriptable_StandInSetClientScriptable(ENT, 4, uint32_t(solidBrush), nullptr);
  EXPECT_EQ(CG_GetEntityProxyShape(0, ENT).kind, CG_PROXY_CAPSULE);
}

TEST_F(ClientProxies, AnEntityWithoutAShapeLosesItsProxiesInEveryClientWorld) {
  // A proxy of the entity number in a model world (as the model physics
  // keeps for the player).
  constexpr PhysWorldId MODEL_WORLD = PHYS_ID_MODEL_FIRST + 40;
  const float at[3] = {0.0f, 0.0f, 0.0f};
  // Placed directly through the physics, since the entity update makes proxies only in the first
  // three worlds. The same zero vector serves as both vector arguments.
  Phys_EntityObjSetStance(MODEL_WORLD, ENT, at, at, 0, 0xFFFFFFFFu, CONTENTS_PLAYER_BODY);
  ASSERT_NE(Phys_EntityObjGet(MODEL_WORLD, ENT), 0u);
  // A box mover without a model has no shape, so the update must also reach the model world to
  // remove this proxy.
  entity(CG_ET_SCRIPTMOVER, packedBox(8, 1, 40));
  CG_UpdateEntityPhysicsProxies(0, ENT);
  EXPECT_EQ(proxiesInAnyWorld(), 0);
  // A player keeps the other worlds' proxies: only its own two change.
  Phys_EntityObjSetStance(MODEL_WORLD, ENT, at, at, 0, 0xFFFFFFFFu, CONTENTS_PLAYER_BODY);
  entity(ET_PLAYER, packedBox(15, 1, 102));
  CG_UpdateEntityPhysicsProxies(0, ENT);
  // One in the model world plus the capsule's two. The ragdoll world adds none, because the
  // mover's update above had emptied it.
  EXPECT_EQ(proxiesInAnyWorld(), 3);
}

TEST_F(ClientProxies, ContentsOutsideThePhysicsMaskRemoveTheProxies) {
  ClientEntity* cent = entity(CG_ET_SCRIPTMOVER, CG_SOLID_BRUSH_MODEL);
  cent->currentState.index = uint16_t(solidBrush);
  CG_UpdateEntityPhysicsProxies(0, ENT);
  ASSERT_EQ(proxyWorlds(), 0x7u);
  cent->currentState.index = uint16_t(waterBrush);
  // The query reports the contents unfiltered. It is the update that compares them with the mask
  // and removes the proxies.
  EXPECT_EQ(CG_GetEntityProxyShape(0, ENT).contents, OUTSIDE_MASK_CONTENTS);
  CG_UpdateEntityPhysicsProxies(0, ENT);
  EXPECT_EQ(proxyWorlds(), 0u);
  // A model of such contents the same.
  cent->currentState.modelWord = packedBox(8, 1, 40);
  giveModel(OUTSIDE_MASK_CONTENTS);
  EXPECT_EQ(CG_GetEntityProxyShape(0, ENT).kind, CG_PROXY_MODEL);
  CG_UpdateEntityPhysicsProxies(0, ENT);
  EXPECT_EQ(proxyWorlds(), 0u);
  // A capsule's contents follow the entity: not solid is still in the mask,
  // and the proxy's category changes with it.
  cent = entity(ET_PLAYER, packedBox(15, 1, 102));
  CG_UpdateEntityPhysicsProxies(0, ENT);
  EXPECT_EQ(Phys_ObjGetContents(0, Phys_EntityObjGet(0, ENT)), CONTENTS_PLAYER_BODY);
  // A zero word does not take a player's shape away; the capsule stays and only its contents
  // change.
  cent->currentState.modelWord = 0;
  CG_UpdateEntityPhysicsProxies(0, ENT);
  EXPECT_EQ(Phys_ObjGetContents(0, Phys_EntityObjGet(0, ENT)), CG_PHYS_CAPSULE_NOT_SOLID_CONTENTS);
  // No mover proxy was left in the ragdoll world here, so the capsule's own two worlds are all
  // that show.
  EXPECT_EQ(proxyWorlds(), 0x3u);
}

TEST_F(ClientProxies, TheProxyTakesThePoseAndTheSnapshotVelocities) {
  ClientEntity* cent = entity(CG_ET_SCRIPTMOVER, CG_SOLID_BRUSH_MODEL);
  cent->currentState.index = uint16_t(solidBrush);
  cent->currentState.pos.trType = TR_LINEAR;
  // The rates differ per axis and y stays 0, so swapped components would show.
  cent->currentState.pos.trDelta[0] = 100.0f;
  cent->currentState.pos.trDelta[2] = -40.0f;
  cent->currentState.apos.trType = TR_LINEAR;
  cent->currentState.apos.trDelta[1] = 90.0f;
  // The pose comes from the lerp fields and the velocities from the trajectory. This yaw turns the
  // proxy whatever the spin rate set above.
  cent->lerpAngles[1] = 90.0f;
  // Equal snapshot times: still.
  CG_UpdateEntityPhysicsProxies(0, ENT);
  for (PhysWorldId w = 0; w < CG_PHYS_PROXY_WORLD_COUNT; ++w) {
    const PhysObjHandle h = Phys_EntityObjGet(w, ENT);
    ASSERT_NE(h, 0u);
    float p[3], q[4], v[3], spin[3];
    Phys_ObjGetPositionAndQuat(w, h, p, q);
    Phys_ObjGetLinearVelocity(w, h, v);
    Phys_ObjGetAngularVelocity(w, h, spin);
    EXPECT_NEAR(p[0], 300.0f, 1e-3f);
    EXPECT_NEAR(p[1], -200.0f, 1e-3f);
    EXPECT_NEAR(p[2], 16.0f, 1e-3f);
    // A quarter turn about z.
    EXPECT_NEAR(std::fabs(q[2]), std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(std::fabs(q[3]), std::sqrt(0.5f), 1e-4f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(v[i], 0.0f) << "world " << w;
      EXPECT_EQ(spin[i], 0.0f) << "world " << w;
    }
  }
  // 50 ms apart: the trajectory's rates, the yaw as a spin about z.
  snap->serverTime = 1050;
  // The entity has not moved between the two updates, so a speed worked out from its positions
  // would be 0. The 100 expected below can only come from trDelta.
  CG_UpdateEntityPhysicsProxies(0, ENT);
  for (PhysWorldId w = 0; w < CG_PHYS_PROXY_WORLD_COUNT; ++w) {
    const PhysObjHandle h = Phys_EntityObjGet(w, ENT);
    float v[3], spin[3];
    Phys_ObjGetLinearVelocity(w, h, v);
    Phys_ObjGetAngularVelocity(w, h, spin);
    EXPECT_NEAR(v[0], 100.0f, 1e-2f) << "world " << w;
    EXPECT_NEAR(v[1], 0.0f, 1e-2f) << "world " << w;
    EXPECT_NEAR(v[2], -40.0f, 1e-2f) << "world " << w;
    // 90 degrees per second is about 1.571 radians per second. The check leaves the direction of
    // the turn open.
    EXPECT_NEAR(std::fabs(spin[2]), 90.0f * 0.017453292f, 1e-3f) << "world " << w;
  }
  // A capsule moves without turning.
  cent = entity(ET_ACTOR, packedBox(15, 1, 102));
  cent->currentState.pos.trType = TR_LINEAR;
  cent->currentState.pos.trDelta[1] = 60.0f;
  cent->lerpAngles[1] = 90.0f;
  CG_UpdateEntityPhysicsProxies(0, ENT);
  // Looked up again after the update, since the entity has changed from a brush model to a
  // capsule.
  const PhysObjHandle h = Phys_EntityObjGet(0, ENT);
  float p[3], q[4], v[3];
  Phys_ObjGetPositionAndQuat(0, h, p, q);
  Phys_ObjGetLinearVelocity(0, h, v);
  // A w of 1 means no rotation; had the 90 degree yaw been applied, it would be about 0.707.
  EXPECT_NEAR(q[3], 1.0f, 1e-5f);
  EXPECT_NEAR(v[1], 60.0f, 1e-2f);
}

TEST_F(ClientProxies, LinkingUpdatesTheProxiesAndUnlinkingTakesThemAway) {
  ClientEntity* cent = entity(CG_ET_SCRIPTMOVER, CG_SOLID_BRUSH_MODEL);
  cent->currentState.index = uint16_t(solidBrush);
  // Linking alone must create the proxies; this test never calls the proxy update itself.
  CG_LinkEntityForCollision(0, ENT);
  EXPECT_TRUE(CG_EntityIsLinked(0, ENT));
  EXPECT_EQ(proxyWorlds(), 0x7u);
  // Moved and linked again: the proxies follow.
  cent->lerpOrigin[0] = 500.0f;
  CG_LinkEntityForCollision(0, ENT);
  float p[3];
  Phys_ObjGetPosition(PHYS_ID_EFFECTS, Phys_EntityObjGet(PHYS_ID_EFFECTS, ENT), p);
  EXPECT_NEAR(p[0], 500.0f, 1e-3f);
  // The entity leaves (a snapshot departure or a reset).
  CG_UnlinkEntityFromCollision(ENT);
  // Unlinking leaves the entity's state as it was, so the steps below can change that state and
  // link it again.
  EXPECT_FALSE(CG_EntityIsLinked(0, ENT));
  EXPECT_EQ(proxiesInAnyWorld(), 0);
  // A model mover links by its model, with proxies.
  cent->currentState.modelWord = packedBox(8, 1, 40);
  giveModel(CONTENTS_SOLID);
  CG_LinkEntityForCollision(0, ENT);
  EXPECT_TRUE(CG_EntityIsLinked(0, ENT));
  EXPECT_EQ(proxyWorlds(), 0x7u);
  // Nothing to link by: out of the tree, no proxies.
  Com_SafeClientDObjFree(ENT);
  // Both the model and the solid word are cleared, so that neither is left for the entity to be
  // linked by.
  cent->currentState.modelWord = 0;
  CG_LinkEntityForCollision(0, ENT);
  EXPECT_FALSE(CG_EntityIsLinked(0, ENT));
  EXPECT_EQ(proxiesInAnyWorld(), 0);
}

TEST_F(ClientProxies, AScriptableIsLinkedByItsCollisionBoundsAndTracedByItsBrushModel) {
  // An item-like entity (no shape of its own) at (300, -200, 16) whose
  // scriptable has client collision: the brush model, 64 high, stands on
  // the entity's origin.
  entity(3, 0);
  // Given as a midpoint and half sizes. Around the entity's origin this spans x 268 to 332, y -232
  // to -168 and z 16 to 80.
  const bounds collision = {{0.0f, 0.0f, 32.0f}, {32.0f, 32.0f, 32.0f}};
  Scriptable_StandInSetClientScriptable(ENT, 4, uint32_t(solidBrush), &collision);
  CG_LinkEntityForCollision(0, ENT);
  ASSERT_TRUE(CG_EntityIsLinked(0, ENT));
  EXPECT_EQ(proxyWorlds(), 0x7u) << "its proxies first";
  uint16_t list[8];
  // The first point, at z 60, lies inside those bounds; the second, at z 100, is 20 above their
  // top.
  const float inside[3] = {320.0f, -200.0f, 60.0f}, beyond[3] = {300.0f, -200.0f, 100.0f};
  const float small[3] = {1.0f, 1.0f, 1.0f};
  EXPECT_EQ(CG_AreaEntities(inside, small, list, 8, MOVER_BRUSH_CONTENTS), 1) << "within the bounds";
  EXPECT_EQ(list[0], ENT);
  EXPECT_EQ(CG_AreaEntities(beyond, small, list, 8, MOVER_BRUSH_CONTENTS), 0) << "above them";
  TraceResult r;
  const float start[3] = {300.0f, -200.0f, 200.0f}, end[3] = {300.0f, -200.0f, 20.0f};
  CG_Trace(&r, start, end, nullptr, int32_t(ENTITYNUM_NONE), MOVER_BRUSH_CONTENTS);
  EXPECT_EQ(Trace_GetEntityHitId(&r), ENT);
  // The ray falls 180 units from z 200 and meets the brush top at 16 + 64 = 80, after 120 of them,
  // a fraction of about 0.667.
  EXPECT_NEAR(r.fraction, (200.0f - 80.0f) / 180.0f, 1e-3f) << "the brush model's top";
  // Without bounds it falls back to the entity's own rules: nothing here.
  Scriptable_StandInSetClientScriptable(ENT, 4, uint32_t(solidBrush), nullptr);
  // The scriptable still names a brush model, but linking by it needs the bounds as well.
  CG_LinkEntityForCollision(0, ENT);
  EXPECT_FALSE(CG_EntityIsLinked(0, ENT));
}

TEST_F(ClientProxies, WithoutPhysicsWorldsNothingIsMade) {
  // The calls below run with no client world to put a proxy in and must simply do nothing.
  Phys_DestroyClientWorlds();
  ClientEntity* cent = entity(CG_ET_SCRIPTMOVER, CG_SOLID_BRUSH_MODEL);
  cent->currentState.index = uint16_t(solidBrush);
  CG_UpdateEntityPhysicsProxies(0, ENT);
  CG_LinkEntityForCollision(0, ENT);
  CG_UnlinkEntityFromCollision(ENT);
  Phys_CreateClientWorlds();
  // The new worlds start empty, which also shows that none of the calls above was kept and carried
  // out later.
  EXPECT_EQ(proxiesInAnyWorld(), 0);
  // Out-of-range entity numbers are refused.
  CG_UpdateEntityPhysicsProxies(0, -1);
  // With -1 above, this is the first number outside the valid range at either end.
  CG_UpdateEntityPhysicsProxies(0, int32_t(MAX_GENTITIES));
  CG_DestroyEntityPhysicsProxies(int32_t(MAX_GENTITIES));
  // The entity is still set up as a brush mover, so it is the other client number that leaves it
  // without a shape.
  EXPECT_EQ(CG_GetEntityProxyShape(1, ENT).kind, CG_PROXY_NONE);
}

}  // namespace
