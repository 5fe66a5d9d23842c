// The effect system's pools, ring, references and owners: the effect limit
// and handle reuse, the spot-light limit, kill versus stop of a family of
// effects, bolts whose owner changed or moved, definitions without elements
// and the settings' flags word.
#include <gtest/gtest.h>

#include "renderer/front/r_scene_ent.h"

#include <cstring>
#include <vector>

#include "effects/fx_client_hooks.h"
#include "effects/fx_frame.h"
#include "effects/fx_system.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_fx_standin.h"

namespace {

// Checks the bookkeeping of the effect system without drawing anything. Each fixture starts system
// 0 afresh and shuts it down; effects made by start carry one reference for their creator, which
// tests give back once elements, children or looping hold the effect. An effect whose count falls
// to zero stays in the ring until FX_RetireDeadEffects reclaims it, so release, retire and count
// is the usual order of steps. The bolt tests add hooks that answer from the shared g_owner, which
// a test changes to stand for a lost owner.
class EffectSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests compare exact warning counts, and printing is limited by time, so both records must
    // start clean for each test.
    FX_ResetWarningCounts();
    R_ClearWarningTimes();
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    // All counts are zero, so this definition has no elements; tests that need some alive allocate
    // them by hand.
    std::memset(&plainDef, 0, sizeof(plainDef));
    plainDef.name = "plain";
  }
  void TearDown() override {
    FX_SetClientGameHooks(nullptr);
    FX_ShutdownSystem(0);
  }

  // A live root (or child) effect held only by its creator.
  FxEffect* start(const FxEffectDef* def, FxEffect* parent = nullptr, int32_t msec = 100) {
    // Null once the pool is full, which the limit test relies on.
    FxEffect* effect = FX_AllocEffect(system);
    if (!effect) return nullptr;
    // Set-up comes before publishing, which brings the effect into the live range of the ring.
    // Given a parent, the new effect also adds a reference and a child unit to that parent.
    FX_SetupNewEffect(system, effect, def, msec, parent, 7);
    FX_PublishNewEffects(system);
    return effect;
  }
  // The status word carries the child count and the looping and hidden bits as well, so the
  // reference count has to be masked out.
  uint32_t refs(const FxEffect* e) const { return FX_GetEffectStatus(system, e) & FX_STATUS_REF_COUNT_MASK; }
  uint32_t handle(const FxEffect* e) const { return FX_EffectToHandle(system, e); }

  FxSystem* system = nullptr;
  FxEffectDef plainDef{};
};

TEST_F(EffectSystem, HandlesAreSeventeenAndTwelveUnitsPerRecord) {
  // The first records, one in the middle and the last of the pool; index 100, for example, has
  // handle 1700.
  const int32_t indices[] = {0, 1, 2, 100, 2047};
  for (int32_t i : indices) {
    FxEffect* effect = FX_EffectFromIndex(0, i);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(FX_EffectToHandle(system, effect), 17u * i);
    EXPECT_EQ(FX_EffectFromHandle(system, 17u * i), effect);
    EXPECT_EQ(FX_EffectToIndex(0, effect), i);
    EXPECT_EQ(system->effectRing[i], 17u * i) << "the ring starts with every effect in order";
  }
  const int32_t elems[] = {0, 1, 5000, 16383};
  for (int32_t i : elems) {
    EXPECT_EQ(FX_ElemFromHandle(system, 12u * i), &system->elems[i]);
    EXPECT_EQ(FX_ElemToHandle(system, &system->elems[i]), 12u * i);
  }
  // A handle between records or past the pool names nothing.
  EXPECT_EQ(FX_EffectFromHandle(system, 18), nullptr);
  // The last valid handle is 17 x 2047, so this one is the first past the end.
  EXPECT_EQ(FX_EffectFromHandle(system, 17u * 2048), nullptr);
  // 13 lies between the handles of elements 1 and 2, which are 12 and 24.
  EXPECT_EQ(FX_ElemFromHandle(system, 13), nullptr);
  EXPECT_EQ(FX_EffectFromIndex(0, 2048), nullptr);
  EXPECT_EQ(FX_EffectFromIndex(1, 0), nullptr) << "one local client";
}

TEST_F(EffectSystem, InitialisationLinksEveryPoolAndTheRequestStacks) {
  EXPECT_EQ(system->flags & FX_SYSTEM_INITIALISED, FX_SYSTEM_INITIALISED);
  EXPECT_EQ(system->frameCount, 1u);
  EXPECT_EQ(system->msecLastFrame, -1);
  EXPECT_FLOAT_EQ(system->lightExposure, 0.001f);
  EXPECT_EQ(system->spotLightEffect[0], FX_HANDLE_NONE);
  EXPECT_EQ(system->elemNext[0], FX_HANDLE_NONE);
  EXPECT_EQ(system->elemExtraHandles[16383][1], FX_HANDLE16_NONE);
  // Every free list holds its whole pool once, ending with -1.
  struct Pool {
    uint32_t head;
    const void* first;
    size_t size;
    int32_t count;
  } pools[] = {{system->firstFreeElem, system->elems, sizeof(FxElem), FX_ELEM_LIMIT},
               {system->firstFreeBolt, system->bolts, sizeof(FxBolt), FX_BOLT_LIMIT},
               {system->firstFreeTrail, system->trails, sizeof(FxTrail), FX_TRAIL_LIMIT},
               {system->firstFreeSparkFountainBlock, system->sparkFountainBlocks, sizeof(FxSparkFountainBlock),
                FX_SPARK_FOUNTAIN_BLOCK_LIMIT},
               {system->firstFreePhysicsContact, system->physicsContacts, sizeof(FxPhysicsContact),
                FX_PHYSICS_CONTACT_LIMIT}};
  for (const Pool& p : pools) {
    int32_t n = 0;
    // The first four bytes of a free record hold the index of the next free one, whatever the
    // record's type. The bound on n ends the walk if a list loops: n then comes to count + 1 and
    // the check fails.
    for (uint32_t i = p.head; i != FX_HANDLE_NONE && n <= p.count; ++n)
      std::memcpy(&i, static_cast<const uint8_t*>(p.first) + i * p.size, sizeof(i));
    EXPECT_EQ(n, p.count);
  }
  // The request pool is on the free stack; nothing is pending.
  EXPECT_EQ(FX_PopPendingRequest(system), nullptr);
  int32_t requests = 0;
  while (FX_PopFreeRequest(system)) ++requests;
  // The last pop returns null and ends the loop; that one refusal is the single warning expected
  // below.
  EXPECT_EQ(requests, FX_SPAWN_REQUEST_LIMIT);
  EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_SPAWN_REQUEST_LIMIT), 1) << "the 2049th request is refused";
}

TEST_F(EffectSystem, TheEffectLimitRefusesTheNextAndAReclaimedHandleIsReused) {
  std::vector<FxEffect*> live;
  // The start time i serves as a tag, by which each effect can be recognised later.
  for (int32_t i = 0; i < FX_EFFECT_LIMIT; ++i) live.push_back(start(&plainDef, nullptr, i));
  ASSERT_EQ(FX_LiveEffectCount(system), FX_EFFECT_LIMIT);
  EXPECT_EQ(start(&plainDef), nullptr);
  EXPECT_EQ(start(&plainDef), nullptr);
  // Both refusals are counted, but only the first is printed, as they fall in the same interval.
  EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_EFFECT_LIMIT), 2);
  EXPECT_EQ(FX_WarningPrintedCount(FX_WARN_EFFECT_LIMIT), 1) << "once per interval";
  for (int32_t i = 0; i < FX_EFFECT_LIMIT; ++i) {
    ASSERT_EQ(live[i]->msecBegin, i) << "the live effects are untouched";
    ASSERT_EQ(refs(live[i]), 1u);
  }
  // One dies; the reclaim keeps the others in order and frees its handle.
  FxEffect* dying = live[700];
  const uint32_t dyingHandle = handle(dying);
  FX_ReleaseEffect(system, dying);
  // Dropping the last reference only marks the system; the record stays in the ring until the
  // reclaim.
  EXPECT_NE(system->flags & FX_SYSTEM_NEEDS_RECLAIM, 0u);
  FX_RetireDeadEffects(system);
  EXPECT_EQ(system->flags & FX_SYSTEM_NEEDS_RECLAIM, 0u);
  EXPECT_EQ(FX_LiveEffectCount(system), FX_EFFECT_LIMIT - 1);
  int32_t expect = 0;
  // The ring positions are running counters, wrapped only when they index the array, so the walk
  // also works when the live range crosses the end.
  for (uint32_t pos = system->firstActiveEffect; pos != system->firstNewEffect; ++pos, ++expect) {
    // Steps over the reclaimed effect: 699 must be followed by 701.
    if (expect == 700) ++expect;
    ASSERT_EQ(FX_EffectFromHandle(system, system->effectRing[pos % FX_EFFECT_LIMIT])->msecBegin, expect);
  }
  FxEffect* next = start(&plainDef, nullptr, 5000);
  ASSERT_NE(next, nullptr);
  // The pool had a single free record, so the new effect has to take the one just given back.
  EXPECT_EQ(handle(next), dyingHandle);
}

TEST_F(EffectSystem, TwoSpotLightEffectsAtATimeWhileOthersAreStillAccepted) {
  FxElemDef spot{};
  spot.elemType = FX_ELEM_TYPE_SPOT_LIGHT;
  FxEffectDef spotDef{};
  spotDef.elemDefCountLooping = 1;
  spotDef.elemDefs = &spot;
  // start itself does not look at the spot-light limit; this wrapper tests it first, raises the
  // warning on refusal and claims the slot once the effect exists.
  auto startChecked = [&](const FxEffectDef* def) -> FxEffect* {
    if (FX_EffectDefHasSpotLight(def) && system->activeSpotLightEffectCount >= FX_SPOT_LIGHT_LIMIT) {
      FX_RaiseWarning(FX_WARN_SPOT_LIGHT_LIMIT);
      return nullptr;
    }
    FxEffect* effect = start(def);
    if (effect && FX_EffectDefHasSpotLight(def)) {
      EXPECT_TRUE(FX_ClaimSpotLightSlot(system, effect));
    }
    return effect;
  };
  FxEffect* first = startChecked(&spotDef);
  FxEffect* second = startChecked(&spotDef);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(system->activeSpotLightEffectCount, 2);
  struct Case {
    const FxEffectDef* def;
    bool accepted;
  } cases[] = {{&spotDef, false}, {&plainDef, true}, {&spotDef, false}};
  for (const Case& c : cases) EXPECT_EQ(startChecked(c.def) != nullptr, c.accepted) << c.def->name;
  // Only the two spot-light cases were refused by the limit; the plain effect passed while both
  // slots were taken.
  EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_SPOT_LIGHT_LIMIT), 2);
  // The refusal holds even for an effect that already has a slot.
  EXPECT_FALSE(FX_ClaimSpotLightSlot(system, first)) << "both slots are taken";
  // The reclaim of a spot-light effect gives its slot back.
  FX_ReleaseEffect(system, first);
  FX_RetireDeadEffects(system);
  EXPECT_EQ(system->activeSpotLightEffectCount, 1);
  EXPECT_NE(startChecked(&spotDef), nullptr);
}

// A root with two elements, a child with one and a grandchild with one; the
// creators' references are given back, so elements and children hold them.
struct Family {
  FxEffect* root;
  FxEffect* child;
  FxEffect* grandchild;
};

TEST_F(EffectSystem, KillingARootKillsItsDescendantsInTheSameCall) {
  Family f{start(&plainDef), nullptr, nullptr};
  f.child = start(&plainDef, f.root);
  f.grandchild = start(&plainDef, f.child);
  // The root is listed twice so that it gets two elements.
  for (FxEffect* e : {f.root, f.root, f.child, f.grandchild}) FX_AllocElem(system, e, 0, 0, 0);
  // A second element for the child, in another element class, so the kill has to clear more than
  // class 0.
  FX_AllocElem(system, f.child, 2, 0, 0);
  for (FxEffect* e : {f.root, f.child, f.grandchild}) FX_ReleaseEffect(system, e);
  EXPECT_EQ(refs(f.root), 3u) << "two elements and its child";
  // Children are also counted in their own bits of the status, besides the reference each one
  // holds.
  EXPECT_EQ(FX_GetEffectStatus(system, f.root) & FX_STATUS_CHILD_MASK, FX_STATUS_CHILD_UNIT);
  const uint32_t freeElemsBefore = system->firstFreeElem;
  FX_KillEffect(system, f.root, handle(f.root), true);
  // Checked before the retire: the kill itself brings all three counts to zero, and the retire
  // then only clears the ring.
  for (FxEffect* e : {f.root, f.child, f.grandchild}) EXPECT_EQ(refs(e), 0u);
  FX_RetireDeadEffects(system);
  EXPECT_EQ(FX_LiveEffectCount(system), 0);
  // Freed records go to the front of the free list, so its head must have changed.
  EXPECT_NE(system->firstFreeElem, freeElemsBefore) << "the elements went back to their pool";
}

TEST_F(EffectSystem, StoppingARootLetsTheElementsFinishAndEachEffectDiesWithItsLast) {
  FxEffectDef looping = plainDef;
  // A looping life above zero is what makes the effect start with its looping bit set.
  looping.msecLoopingLife = 1000;
  Family f{start(&looping), nullptr, nullptr};
  f.child = start(&plainDef, f.root);
  f.grandchild = start(&plainDef, f.child);
  // The handles are kept so that each element can be freed by hand, with the class it was
  // allocated in.
  const uint32_t rootElem = FX_AllocElem(system, f.root, 0, 0, 0);
  const uint32_t childElem = FX_AllocElem(system, f.child, 1, 0, 0);
  const uint32_t grandElem = FX_AllocElem(system, f.grandchild, 0, 0, 0);
  for (FxEffect* e : {f.root, f.child, f.grandchild}) FX_ReleaseEffect(system, e);
  ASSERT_NE(FX_GetEffectStatus(system, f.root) & FX_STATUS_LOOPING, 0u);
  // Unlike a kill, this leaves the elements alone, so nothing has reached zero references yet.
  FX_StopEffect(system, f.root);
  EXPECT_EQ(FX_GetEffectStatus(system, f.root) & FX_STATUS_LOOPING, 0u) << "no more looping spawns";
  FX_RetireDeadEffects(system);
  EXPECT_EQ(FX_LiveEffectCount(system), 3) << "their elements play out";
  // The grandchild's only reference goes. Its parent stays, as the child still has an element of
  // its own.
  FX_FreeElem(system, f.grandchild, 0, grandElem);
  FX_RetireDeadEffects(system);
  EXPECT_EQ(FX_LiveEffectCount(system), 2);
  FX_FreeElem(system, f.root, 0, rootElem);
  FX_RetireDeadEffects(system);
  EXPECT_EQ(FX_LiveEffectCount(system), 2) << "the root is held by its child";
  // This ends two effects: the child loses its last reference, and its end takes the last one from
  // the root, so the count falls from 2 to 0 in one retire.
  FX_FreeElem(system, f.child, 1, childElem);
  FX_RetireDeadEffects(system);
  EXPECT_EQ(FX_LiveEffectCount(system), 0);
}

TEST_F(EffectSystem, AnEffectWithoutElementsDiesWhenItsReferencesAreReleased) {
  FxEffect* effect = start(&plainDef);
  EXPECT_EQ(FX_ElemDefCount(&plainDef), 0);
  FX_StartLooping(system, effect);
  FX_StartLooping(system, effect);
  // One reference is the creator's and one is for looping; the second FX_StartLooping adds
  // nothing.
  EXPECT_EQ(refs(effect), 2u) << "looping takes one reference once";
  // Gives back the looping reference; the release after it gives back the creator's, and the count
  // reaches zero.
  FX_StopLooping(system, effect);
  FX_ReleaseEffect(system, effect);
  EXPECT_EQ(refs(effect), 0u);
  FX_MarkEffectStopping(system, effect);
  EXPECT_EQ(effect->effectFlags & FX_EFFECT_STOPPING, 0) << "a dead effect is not marked";
  // A stray release of a dead effect leaves its flags alone.
  const uint32_t dead = FX_GetEffectStatus(system, effect);
  // The returned status equals the one before the call, so the count does not run below zero.
  EXPECT_EQ(FX_ReleaseEffect(system, effect), dead);
  FX_RetireDeadEffects(system);
  EXPECT_EQ(FX_LiveEffectCount(system), 0);
}

TEST_F(EffectSystem, AnEmptyBoltPoolRefusesWithItsWarningAndAFreedBoltIsTakenAgain) {
  std::vector<uint16_t> bolts;
  for (int32_t i = 0; i < FX_BOLT_LIMIT; ++i) bolts.push_back(FX_AllocBolt(system));
  // A fresh pool hands out its records in index order, so the last one taken has the highest
  // index.
  EXPECT_EQ(bolts.back(), FX_BOLT_LIMIT - 1);
  EXPECT_EQ(FX_AllocBolt(system), FX_HANDLE16_NONE);
  EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_BOLT_LIMIT), 1);
  FX_FreeBolt(system, bolts[37]);
  // The pool was empty before the free, so 37 is the only bolt it can give.
  EXPECT_EQ(FX_AllocBolt(system), 37);
  // Trails and spark-fountain blocks run out without a warning: a state
  // then has fewer blocks.
  for (int32_t i = 0; i < FX_TRAIL_LIMIT; ++i) ASSERT_NE(FX_AllocTrail(system), FX_HANDLE_NONE);
  EXPECT_EQ(FX_AllocTrail(system), FX_HANDLE_NONE);
  int32_t blocks = 0;
  // Thirty states ask for 16 blocks each, 480 in all. Every request must still yield a state, and
  // the blocks granted must add up to exactly the pool.
  for (int32_t i = 0; i < 30; ++i) {
    const uint32_t link = FX_AllocSparkFountainState(system, 16);
    ASSERT_NE(link, FX_HANDLE_NONE);
    // The link is a byte offset into the states, so dividing by the record size gives the index.
    blocks += static_cast<int32_t>(system->sparkFountainStates[link / sizeof(FxSparkFountainState)].blockCount);
  }
  EXPECT_EQ(blocks, FX_SPARK_FOUNTAIN_BLOCK_LIMIT);
}

// ---- bolts -----------------------------------------------------------------

struct Owner {
  // Stands for the generation of the entity; a bolt packed with another value no longer belongs to
  // this owner.
  uint32_t tag = 0;
  bool valid = true;
  float origin[3] = {100, 0, 0};
  float axis[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};  // turned a quarter about z
};
// The hooks are plain functions without a context argument, so the state they answer from is
// global. EffectBolt::SetUp resets it for each test.
Owner g_owner;

// Answers the same for any entity. The DObj pointer is only an address to hand round; boneOf
// ignores it.
bool ownerOf(int32_t, int32_t, FxEntityOwner* out) {
  *out = FxEntityOwner{reinterpret_cast<DObj*>(&g_owner), g_owner.tag, 0, -1};
  return g_owner.valid;
}
void orientationOf(int32_t, int32_t, float (*axis)[3], float* origin) {
  std::memcpy(axis, g_owner.axis, sizeof(g_owner.axis));
  std::memcpy(origin, g_owner.origin, sizeof(g_owner.origin));
}
// Gives a bone the pose of the whole entity, so bone bolts and origin bolts are expected at the
// same place.
bool boneOf(int32_t, DObj*, int32_t, float (*axis)[3], float* origin) {
  orientationOf(0, 0, axis, origin);
  return true;
}

class EffectBolt : public EffectSystem {
 protected:
  void SetUp() override {
    // The base starts the system first; the hooks are installed on top of it.
    EffectSystem::SetUp();
    g_owner = Owner{};
    FxClientGameHooks hooks{};
    hooks.entityOwner = ownerOf;
    hooks.entityOrientation = orientationOf;
    hooks.boneOrientation = boneOf;
    FX_SetClientGameHooks(&hooks);
  }
  // A looping effect with one element, bolted to entity 12 (bone or origin).
  FxEffect* bolted(uint16_t effectFlags, uint32_t bone) {
    // Kept in the fixture so that the definition outlives this call, as the effect started from it
    // does.
    looping = plainDef;
    looping.msecLoopingLife = 1000;
    FxEffect* effect = start(&looping);
    FX_AllocElem(system, effect, 0, 0, 0);
    // The element now holds the effect, so the creator's reference can go without ending it.
    FX_ReleaseEffect(system, effect);
    effect->effectFlags = effectFlags;
    effect->boltIndex = FX_AllocBolt(system);
    FxBolt& bolt = system->bolts[effect->boltIndex];
    // Packed with generation 0, which matches a fresh g_owner until a test changes its tag.
    bolt.packed = FX_PackBolt(12, 0, bone);
    // An identity rotation with an offset of 10 along the owner's forward axis.
    bolt.quat[3] = 1.0f;
    bolt.offset[0] = 10.0f;
    return effect;
  }
  FxEffectDef looping{};
};

TEST_F(EffectBolt, AnOwnerWhoseGenerationChangedEndsTheEffectAndFreesTheBolt) {
  struct Case {
    uint16_t flags;
    bool killed;
  } cases[] = {{0, false}, {FX_EFFECT_KILL_ON_OWNER_LOST, true}};
  for (const Case& c : cases) {
    FxEffect* effect = bolted(c.flags, 3);
    const uint16_t bolt = effect->boltIndex;
    // The bolt was packed with 0 and the owner now answers 1, as when the entity's place has been
    // taken by another.
    g_owner.tag = 1;
    FX_UpdateEffectBolt(system, effect);
    EXPECT_EQ(effect->boltIndex, FX_HANDLE16_NONE);
    EXPECT_EQ(system->firstFreeBolt, bolt) << "the bolt is back on its pool";
    EXPECT_NE(effect->effectFlags & FX_EFFECT_STOPPING, 0);
    EXPECT_EQ(FX_GetEffectStatus(system, effect) & FX_STATUS_LOOPING, 0u);
    // Both cases stop the effect and free its bolt; only the flag decides whether the living
    // element is removed too or plays out.
    EXPECT_EQ(FX_CountElems(system, effect, 0), c.killed ? 0 : 1) << c.flags;
    // Put back so that the next case starts with a matching owner.
    g_owner.tag = 0;
  }
}

TEST_F(EffectBolt, AnOriginBoltWithoutFlag40MovesTheEffectButKeepsItsOrientation) {
  struct Case {
    uint16_t flags;
    bool turns;
  } cases[] = {{FX_EFFECT_BOLT_TO_ORIGIN, false},
               {FX_EFFECT_BOLT_TO_ORIGIN | FX_EFFECT_PLAYED_FOR_ENTITY, true},
               {0, true}};
  for (const Case& c : cases) {
    // The cases with flags are bolted to the entity's origin, the one without to bone 2.
    FxEffect* effect = bolted(c.flags, c.flags ? FX_BOLT_BONE_ORIGIN : 2);
    FX_UpdateEffectBolt(system, effect);
    ASSERT_NE(effect->boltIndex, FX_HANDLE16_NONE);
    // The offset (10 forward) is turned with the owner: forward is +y.
    EXPECT_FLOAT_EQ(effect->frameNow.origin[0], 100.0f) << c.flags;
    // The offset (10, 0, 0) turned a quarter about z is (0, 10, 0); added to the owner's (100, 0,
    // 0) it gives (100, 10, 0).
    EXPECT_FLOAT_EQ(effect->frameNow.origin[1], 10.0f) << c.flags;
    // A quarter turn about z would make both of these about 0.707, so the two parts are enough to
    // tell whether the effect turned.
    const bool identity = effect->frameNow.quat[3] == 1.0f && effect->frameNow.quat[2] == 0.0f;
    EXPECT_EQ(!identity, c.turns) << c.flags;
    if (c.turns) {
      EXPECT_FLOAT_EQ(effect->framePrev.quat[2], effect->frameNow.quat[2]) << "the previous frame follows";
    }
  }
}

TEST_F(EffectBolt, AHiddenOwnerHidesTheEffectUntilItIsDrawnAgain) {
  FxEffect* effect = bolted(0, 2);
  // Starts from the hooks already installed, so only the owner's answer differs and the pose hooks
  // keep working.
  FxClientGameHooks hooks = FX_GetClientGameHooks();
  hooks.entityOwner = [](int32_t, int32_t, FxEntityOwner* out) {
    *out = FxEntityOwner{reinterpret_cast<DObj*>(&g_owner), 0, 1, 3};
    return true;
  };
  FX_SetClientGameHooks(&hooks);
  // Client 3 has no body in the scene until its DObj is added.
  ASSERT_FALSE(R_SceneEntityExists(3));
  FX_UpdateEffectBolt(system, effect);
  EXPECT_NE(FX_GetEffectStatus(system, effect) & FX_STATUS_HIDDEN, 0u);
  // The scene entity alone does not show the effect; the hidden bit is cleared by the next bolt
  // update.
  R_NoteSceneEntity(3);
  ASSERT_TRUE(R_SceneEntityExists(3));
  FX_UpdateEffectBolt(system, effect);
  EXPECT_EQ(FX_GetEffectStatus(system, effect) & FX_STATUS_HIDDEN, 0u);
}

// ---- settings and whole-system calls -------------------------------------------

TEST(EffectSettings, TheFlagsWordFollowsTheFiveSettingsAndKeepsTheOtherBits) {
  struct Case {
    bool enable, draw, spot, defer, omni;
    uint32_t want;
  } cases[] = {
      {true, true, true, false, true, 0},
      {false, true, true, false, true, FX_SYSTEM_DISABLED},
      {true, false, true, false, true, FX_SYSTEM_DRAW_DISABLED},
      {true, true, false, false, true, FX_SYSTEM_SPOT_LIGHTS_HIDDEN},
      {true, true, true, true, true, FX_SYSTEM_DEFER_ELEMS},
      {true, true, true, false, false, FX_SYSTEM_OMNI_LIGHTS_HIDDEN},
  };
  // Two bits outside the settings, which must come through each case unchanged.
  const uint32_t kept = FX_SYSTEM_INITIALISED | FX_SYSTEM_NEEDS_RECLAIM;
  for (const Case& c : cases) {
    EXPECT_EQ(FX_SettingsFlags(kept, c.enable, c.draw, c.spot, c.defer, c.omni), kept | c.want);
    // The same result is wanted when the word starts with the bits of 0xC7 already set, so
    // settings bits must be cleared as well as set.
    EXPECT_EQ(FX_SettingsFlags(kept | 0xC7, c.enable, c.draw, c.spot, c.defer, c.omni), kept | c.want);
  }
}

TEST_F(EffectSystem, KillAllLeavesNoLiveEffectAndDoesNothingBeforeStartUp) {
  FxEffect* root = start(&plainDef);
  FxEffect* child = start(&plainDef, root);
  FX_AllocElem(system, root, 0, 0, 0);
  FX_AllocElem(system, child, 1, 0, 0);
  FX_ReleaseEffect(system, root);
  FX_ReleaseEffect(system, child);
  // A pending request (of no definition, naming nothing) is taken by the
  // flush and makes no effect.
  FxSpawnRequest* request = FX_PopFreeRequest(system);
  // The request was taken off the free stack by hand, so the fields that could refer to other
  // records are set to name nothing.
  request->parent = request->emitterElem = FX_HANDLE_NONE;
  request->fxEntity = -1;
  FX_PushPendingRequest(system, request);
  FX_KillAllEffects(0);
  EXPECT_EQ(FX_LiveEffectCount(system), 0);
  EXPECT_EQ(FX_PopPendingRequest(system), nullptr) << "pending requests are dropped";
  // The calls made by hand above left no ticket in the lock, so the single one comes from
  // FX_KillAllEffects.
  EXPECT_EQ(*system->lockWord & 0xFFFF, 0x0101u) << "one write ticket served";
  // An effect a caller keeps outlives FX_KillAllEffects; FX_FreeActiveEffects
  // takes its elements at once.
  FxEffect* kept = start(&plainDef);
  FX_AllocElem(system, kept, 0, 0, 0);
  FX_FreeActiveEffects(0);
  EXPECT_EQ(FX_CountElems(system, kept, 0), 0);
  // The creator's reference was never released, so the effect stays alive without any element.
  EXPECT_EQ(FX_LiveEffectCount(system), 1);
  FX_ShutdownSystem(0);
  // The calls that follow must cope with a system that is down, and TearDown will then shut it
  // down a second time.
  EXPECT_EQ(system->flags, 0u);
  FX_KillAllEffects(0);
  FX_FreeActiveEffects(0);
  EXPECT_FALSE(FX_KillEffectsUsingDef(&plainDef));
}

TEST_F(EffectSystem, KillingTheEffectsOfADefinitionTellsWhetherAnyRan) {
  // A copy with the same contents and name, so only the address can tell the two definitions
  // apart.
  FxEffectDef other = plainDef;
  for (const FxEffectDef* def : {&plainDef, &other}) {
    FxEffect* effect = start(def);
    FX_AllocElem(system, effect, 0, 0, 0);
    FX_ReleaseEffect(system, effect);
  }
  // A new system's ring holds the effects in order, so positions 0 and 1 are the two just started.
  const FxEffect* killed = FX_EffectFromHandle(system, system->effectRing[0]);
  const FxEffect* kept = FX_EffectFromHandle(system, system->effectRing[1]);
  EXPECT_TRUE(FX_KillEffectsUsingDef(&plainDef));
  EXPECT_EQ(system->restartCount, 1u) << "its root is kept for the restart";
  EXPECT_EQ(system->restartList[0], killed);
  EXPECT_EQ(FX_CountElems(system, killed, 0), 0);
  EXPECT_EQ(FX_CountElems(system, kept, 0), 1) << "another definition's effect plays on";
  // Empties the restart list and starts the kept root again; its definition has no elements, so
  // nothing holds it alive afterwards.
  FX_RestartKilledEffects();
  EXPECT_EQ(system->restartCount, 0u);
  EXPECT_FALSE(FX_KillEffectsUsingDef(&plainDef)) << "the restarted effect had nothing to spawn and ended";
}

}  // namespace
