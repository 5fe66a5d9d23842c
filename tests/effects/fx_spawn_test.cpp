// Effect spawning: the request stacks between two updates, creation with
// bolts, trails and spark-fountain state, effects kept by game effect
// entities and by elements, runners of bolted effects, the entry points'
// request fields and "fx_enable".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_dvars.h"
#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "renderer/front/r_warnings.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_pending_requests.h"
#include "support/effects/fx_test_services.h"

namespace {

// Used whole as an unturned orientation; some calls also take its first row alone where they want
// a plain vector of three floats.
constexpr float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// The one entity number for which ownerOf answers with an object, so bolts in these tests name it.
constexpr int32_t BOLT_ENTITY = 12;

// An effect definition with the element types given (all one-shot unless
// looping says how many lead).
struct TestDef {
  // def.elemDefs points into elems, so elems must not grow after construction. Effects keep a
  // pointer to def, so a TestDef has to outlive the updates that use it.
  FxEffectDef def{};
  std::vector<FxElemDef> elems;
  // Takes one type per element. The first "looping" entries count as looping and the rest as
  // one-shot, so the order of the list matters.
  explicit TestDef(std::vector<uint8_t> types, int32_t looping = 0, const char* name = "test") {
    elems.resize(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      // What a test does not set stays zero: no flags, no offset from the spawn point.
      std::memset(&elems[i], 0, sizeof(FxElemDef));
      elems[i].elemType = types[i];
      elems[i].visualCount = 1;
      elems[i].lifeSpanMsec = {1000, 0};
      elems[i].spawn = {1, 0};  // one element each
    }
    def.name = name;
    def.elemDefCountLooping = looping;
    def.elemDefCountOneShot = static_cast<int32_t>(types.size()) - looping;
    // An empty list makes a definition without elements, whose effect has nothing to keep it alive
    // once it is created.
    def.elemDefs = elems.empty() ? nullptr : elems.data();
  }
};

// Bones of entity 12 stand at (100 × bone, 0, 0); its origin at (5, 0, 0).
bool ownerOf(int32_t, int32_t entityNum, FxEntityOwner* out) {
  *out = FxEntityOwner{entityNum == BOLT_ENTITY ? reinterpret_cast<DObj*>(0x10) : nullptr, 1, 0, -1};
  // Other entities are answered too, but with a null object. The 1 after the object is the
  // generation tag that the tests expect to find in a packed bolt.
  return true;
}
// The entity number is ignored: whichever is asked for stands at x = 5, which is what turns a
// world position of 25 into 20 relative to the entity.
void orientationOf(int32_t, int32_t, float (*axis)[3], float* origin) {
  std::memcpy(axis, IDENTITY, sizeof(IDENTITY));
  origin[0] = 5.0f;
  origin[1] = origin[2] = 0.0f;
}
// The bone's number can be read off the position: bone 3 is at x = 300. The object pointer is a
// made-up address and must not be followed here.
bool boneOf(int32_t, DObj*, int32_t bone, float (*axis)[3], float* origin) {
  std::memcpy(axis, IDENTITY, sizeof(IDENTITY));
  origin[0] = 100.0f * static_cast<float>(bone);
  origin[1] = origin[2] = 0.0f;
  return true;
}

// Runs the real effect system with made-up entities and bones. The entry points only queue
// requests; process() creates the effects, and the tests then inspect them through liveAt() and
// refs(). System 0 is set up and shut down around each test.
class EffectSpawn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The warning counts outlive a test, and some tests expect exactly one warning.
    FX_ResetWarningCounts();
    R_ClearWarningTimes();
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    // The camera of a previous update: elements spawn only once it exists.
    system->camera.isValid = 1;
    FxClientGameHooks hooks{};
    hooks.entityOwner = ownerOf;
    hooks.entityOrientation = orientationOf;
    hooks.boneOrientation = boneOf;
    FX_SetClientGameHooks(&hooks);
  }
  void TearDown() override {
    FX_SetClientGameHooks(nullptr);
    FX_ShutdownSystem(0);
  }
  // Creates the queued effects under the system's write lock. The result is how many entries went
  // into updateList, which can be fewer than were created, since effects that start later than the
  // system's clock are left out.
  int32_t process(void* fxEntities = nullptr) {
    FX_WriteLock(system->lockWord);
    const int32_t n = FX_ProcessSpawnRequests(system, 1, updateList, 0, fxEntities);
    FX_WriteUnlock(system->lockWord);
    return n;
  }
  // Effects sit in a ring of handles: index 0 is the oldest live one, and the modulo wraps past
  // the end. The index is not checked, so callers compare FX_LiveEffectCount first.
  FxEffect* liveAt(int32_t i) {
    return FX_EffectFromHandle(system, system->effectRing[(system->firstActiveEffect + i) % FX_EFFECT_LIMIT]);
  }
  // The status word also holds the child count and the root flag, so the references have to be
  // masked out.
  uint32_t refs(const FxEffect* e) const { return e->status & FX_STATUS_REF_COUNT_MASK; }
  // Queues a request only; no effect exists until process() has run.
  void play(const FxEffectDef* def, int32_t msec, float x = 0.0f) {
    const float origin[3] = {x, 0, 0};
    FX_PlayOrientedEffect(0, def, msec, origin, IDENTITY);
  }

  FxSystem* system = nullptr;
  // Filled by process() and sized for the case that every effect of the system has started.
  uint32_t updateList[FX_EFFECT_LIMIT];
};

// The loop runs once more than the limit, with start times from 1 upwards, so the last request
// finds no free slot. Creation goes from the newest to the oldest: ring place 0 starts at the
// limit's value and place i starts i earlier.
TEST_F(EffectSpawn, TheRequestAfterTheLimitIsLostAndTheOthersAreCreatedNewestFirst) {
  TestDef sprite({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  for (int32_t i = 0; i <= FX_SPAWN_REQUEST_LIMIT; ++i) play(&sprite.def, i + 1);
  EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_SPAWN_REQUEST_LIMIT), 1);
  EXPECT_EQ(FX_WarningPrintedCount(FX_WARN_SPAWN_REQUEST_LIMIT), 1);
  EXPECT_EQ(FX_LiveEffectCount(system), 0) << "nothing exists before the update";

  // The clock stands at 0 and the earliest start is 1, so the effects are created but none enters
  // the update list.
  EXPECT_EQ(process(), 0) << "none starts before the system's clock";
  ASSERT_EQ(FX_LiveEffectCount(system), FX_SPAWN_REQUEST_LIMIT);
  EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_EFFECT_LIMIT), 0);
  // Steps of 511 sample places across the whole ring instead of checking each one.
  for (int32_t i = 0; i < FX_SPAWN_REQUEST_LIMIT; i += 511) {
    const FxEffect* e = liveAt(i);
    EXPECT_EQ(e->msecBegin, FX_SPAWN_REQUEST_LIMIT - i) << "the newest request is created first";
    // These requests ask for the creation reference to be released at once, so only the element
    // keeps the effect alive.
    EXPECT_EQ(refs(e), 1u) << "its element's reference only";
    EXPECT_EQ(FX_CountElems(system, e, 0), 1);
  }
  // Every request went back to the free stack.
  int32_t free = 0;
  while (FX_PopFreeRequest(system)) ++free;
  // Counting empties the free stack, so this has to stay the last step of the test. A lower number
  // would mean that creation lost a request.
  EXPECT_EQ(free, FX_SPAWN_REQUEST_LIMIT);
}

// The clock is at 100. The newest request, starting at 50, is created first; the one at 150 is
// created but not listed; the one at 100 counts as started because its start equals the clock. The
// list therefore reads 50, 100 and the end mark.
TEST_F(EffectSpawn, TheUpdateListTakesTheEffectsThatStartedAndEndsWithMinusOne) {
  TestDef sprite({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  system->msecNow = 100;
  play(&sprite.def, 100);
  play(&sprite.def, 150);  // not yet
  play(&sprite.def, 50);
  ASSERT_EQ(process(), 2);
  EXPECT_EQ(FX_EffectFromHandle(system, updateList[0])->msecBegin, 50);
  EXPECT_EQ(FX_EffectFromHandle(system, updateList[1])->msecBegin, 100);
  EXPECT_EQ(updateList[2], FX_HANDLE_NONE);
}

// Each case bolts to bone 3 of the entity with owner entity 40 and slot 2. The effect is placed at
// the bone in any case, but takes one of the system's bolts only for a trail or for elements that
// run relative to the effect.
TEST_F(EffectSpawn, ABoltedEffectFollowsItsBoneOnlyWhenItsDefinitionNeedsIt) {
  struct Case {
    const char* what;
    std::vector<uint8_t> types;
    uint32_t runFlags;
    bool follows;
  };
  const Case cases[] = {
      {"sprites in the world", {FX_ELEM_TYPE_SPRITE_BILLBOARD}, 0, false},
      {"a trail", {FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_TRAIL}, 0, true},
      {"elements in the effect's frame", {FX_ELEM_TYPE_SPRITE_BILLBOARD}, FX_ELEM_RUN_RELATIVE_TO_EFFECT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case with an empty system, so the new effect is the only one and liveAt(0) finds
    // it.
    FX_InitSystem(0);
    TestDef def(c.types);
    def.elems[0].flags = c.runFlags;
    ASSERT_TRUE(FX_SpawnBoltedEffect(system, &def.def, 0, BOLT_ENTITY, 3, 40, 2, true));
    process();
    ASSERT_EQ(FX_LiveEffectCount(system), 1);
    const FxEffect* e = liveAt(0);
    EXPECT_FLOAT_EQ(e->frameAtSpawn.origin[0], 300.0f) << "placed at the bone";
    EXPECT_EQ(e->ownerEntnum, 40);
    EXPECT_EQ(e->ownerSlot, 2);
    EXPECT_EQ(e->ownerBone, 3);
    EXPECT_NE(e->effectFlags & FX_EFFECT_KILL_ON_OWNER_LOST, 0);
    if (!c.follows) {
      // Without a bolt there is nothing to look up in the table below.
      EXPECT_EQ(e->boltIndex, FX_HANDLE16_NONE);
      continue;
    }
    // The "none" value lies above the limit, so this check also protects the array access that
    // follows.
    ASSERT_LT(e->boltIndex, FX_BOLT_LIMIT);
    const FxBolt& bolt = system->bolts[e->boltIndex];
    EXPECT_EQ(bolt.packed, FX_PackBolt(BOLT_ENTITY, 1, 3)) << "entity, generation tag and bone";
    EXPECT_FLOAT_EQ(bolt.quat[3], 1.0f) << "a bone's bolt frame is the identity";
    EXPECT_FLOAT_EQ(bolt.offset[0], 0.0f);
    EXPECT_EQ(e->effectFlags & FX_EFFECT_BOLT_TO_ORIGIN, 0);
  }
  // A bone that cannot be placed drops the spawn silently.
  FX_SetClientGameHooks(nullptr);
  TestDef sprite({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  // Refused at the call itself, before anything is queued: without hooks nobody can say where the
  // bone is.
  EXPECT_FALSE(FX_SpawnBoltedEffect(system, &sprite.def, 0, BOLT_ENTITY, 3, 40, 2, false));
  EXPECT_TRUE(FX_TestPendingRequests().empty());
}

// With no bone to follow, the bolt stores where the effect stood relative to the entity: 25 - 5 =
// 20. A bone's bolt stores the identity instead, because such an effect starts on the bone itself.
TEST_F(EffectSpawn, AnEntityFollowedByItsOriginKeepsTheSpawnFrameRelativeToTheEntity) {
  TestDef sprite({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  const float origin[3] = {25, 0, 0};
  FX_PlayEntityEffect(0, &sprite.def, 0, BOLT_ENTITY, origin, IDENTITY, 3999, true);
  process();
  ASSERT_EQ(FX_LiveEffectCount(system), 1);
  const FxEffect* e = liveAt(0);
  ASSERT_LT(e->boltIndex, FX_BOLT_LIMIT);
  EXPECT_FLOAT_EQ(system->bolts[e->boltIndex].offset[0], 20.0f) << "25 seen from the entity at 5";
  // Both flags have to be set; masking and comparing with the pair fails if either is missing.
  EXPECT_EQ(e->effectFlags & (FX_EFFECT_BOLT_TO_ORIGIN | FX_EFFECT_PLAYED_FOR_ENTITY),
            FX_EFFECT_BOLT_TO_ORIGIN | FX_EFFECT_PLAYED_FOR_ENTITY);
}

// Trails hang on the effect as a linked list, and each new one is put at its front, so definition
// 2 comes before definition 0. Definition 1 is a sprite and takes no trail.
TEST_F(EffectSpawn, EachTrailTakesATrailUntilThePoolIsEmpty) {
  TestDef twoTrails({FX_ELEM_TYPE_TRAIL, FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_TRAIL});
  play(&twoTrails.def, 0);
  process();
  const FxEffect* first = liveAt(0);
  ASSERT_NE(first->firstTrailHandle, FX_HANDLE_NONE);
  // Trail handles advance by 6 per entry, so dividing gives the index into the pool.
  const FxTrail& front = system->trails[first->firstTrailHandle / 6];
  EXPECT_EQ(front.defIndex, 2) << "the last trail definition is at the front";
  ASSERT_NE(front.nextTrailHandle, FX_HANDLE_NONE);
  EXPECT_EQ(system->trails[front.nextTrailHandle / 6].defIndex, 0);
  EXPECT_EQ(system->trails[front.nextTrailHandle / 6].nextTrailHandle, FX_HANDLE_NONE);

  // Leave one trail in the pool.
  std::vector<uint32_t> taken;
  // The first effect holds two trails, so taking the limit minus three more leaves exactly one
  // free.
  for (int32_t i = 0; i < FX_TRAIL_LIMIT - 3; ++i) taken.push_back(FX_AllocTrail(system));
  ASSERT_NE(taken.back(), FX_HANDLE_NONE);
  play(&twoTrails.def, 0);
  process();
  const FxEffect* second = liveAt(1);
  ASSERT_NE(second->firstTrailHandle, FX_HANDLE_NONE);
  // The last free trail went to definition 0, which is handled first. The effect is still created,
  // only with a shorter list.
  EXPECT_EQ(system->trails[second->firstTrailHandle / 6].defIndex, 0) << "only the first trail got one";
  EXPECT_EQ(system->trails[second->firstTrailHandle / 6].nextTrailHandle, FX_HANDLE_NONE);
}

TEST_F(EffectSpawn, TheFirstSparkFountainGetsItsBlocks) {
  TestDef fountains({FX_ELEM_TYPE_SPARK_FOUNTAIN, FX_ELEM_TYPE_SPARK_FOUNTAIN});
  // 130 sparks fill two blocks and start a third.
  fountains.elems[0].spawn.base = 130;   // 3 blocks of 64
  fountains.elems[1].spawn.base = 5000;  // never tried
  play(&fountains.def, 0);
  process();
  const FxEffect* e = liveAt(0);
  ASSERT_NE(e->firstSparkFountainState, FX_HANDLE_NONE);
  // The handle is a byte offset into the state array, hence the division by the state's size.
  const FxSparkFountainState& state = system->sparkFountainStates[e->firstSparkFountainState / sizeof(FxSparkFountainState)];
  EXPECT_EQ(state.blockCount, 3u);
  // No second state is linked, so the other fountain definition took none.
  EXPECT_EQ(state.nextState, FX_HANDLE_NONE);
}

// The game's effect entities are raw records here, and creation writes a link with the time and
// the effect into record 7. The link holds a reference of its own: the count goes from 2 to 1 when
// the element is freed and reaches 0 only with the explicit release.
TEST_F(EffectSpawn, AnEffectForAGameEffectEntityOutlivesItsLastElementUntilReleased) {
  TestDef sprite({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  std::vector<uint8_t> records(FX_GAME_ENTITY_COUNT * FX_GAME_ENTITY_SIZE, 0);
  const float origin[3] = {1, 2, 3};
  ASSERT_TRUE(FX_PlayEffectForFxEntity(0, &sprite.def, 0, origin, IDENTITY, 7, 4321));
  process(records.data());
  ASSERT_EQ(FX_LiveEffectCount(system), 1);
  FxEffect* e = liveAt(0);
  FxGameEntityLink link;
  // Copied out, since the records are plain bytes and a link inside them need not be aligned for
  // direct access.
  std::memcpy(&link, records.data() + 7 * FX_GAME_ENTITY_SIZE + FX_GAME_ENTITY_LINK_OFFSET, sizeof(link));
  EXPECT_EQ(link.fxEntityTime, 4321u);
  EXPECT_EQ(link.effect, e);
  EXPECT_EQ(refs(e), 2u) << "the entity's and the element's";

  FX_FreeElem(system, e, 0, e->firstElemHandle[0]);
  // Retiring removes effects without references; with the entity's still there, this pass must
  // leave the effect alone.
  FX_RetireDeadEffects(system);
  EXPECT_EQ(FX_LiveEffectCount(system), 1) << "the entity still holds it";
  FX_ReleaseEffect(system, e);
  FX_RetireDeadEffects(system);
  EXPECT_EQ(FX_LiveEffectCount(system), 0);
}

// First an effect with a sprite is bound to the emitter's element, which stores its handle and
// holds a reference next to the one of the effect's own sprite. Then a definition without elements
// is bound to the same element: its effect is over as soon as it is created, and the emitter
// element goes with it.
TEST_F(EffectSpawn, AnEffectBoundToAnElementHoldsItOrFreesItWhenItDiesAtCreation) {
  TestDef sprite({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  TestDef empty({});
  play(&sprite.def, 0);
  process();
  FxEffect* emitter = liveAt(0);
  const uint32_t emitterHandle = FX_EffectToHandle(system, emitter);
  const uint32_t elem = emitter->firstElemHandle[0];

  FX_SpawnEffectOnElem(system, elem, emitterHandle, 0, FX_HANDLE_NONE, &sprite.def, 0, IDENTITY[0], IDENTITY);
  process();
  ASSERT_EQ(FX_LiveEffectCount(system), 2);
  FxEffect* bound = liveAt(1);
  // Element handles advance by 12 per entry, so this division gives the element's index.
  EXPECT_EQ(system->elemExtraHandles[elem / 12][0], FX_EffectToHandle(system, bound)) << "the element holds it";
  EXPECT_EQ(refs(bound), 2u);

  FX_SpawnEffectOnElem(system, elem, emitterHandle, 0, FX_HANDLE_NONE, &empty.def, 0, IDENTITY[0], IDENTITY);
  process();
  EXPECT_EQ(FX_CountElems(system, emitter, 0), 0) << "the emitter element was freed at once";
  // defIndex also carries the in-use bit, which is how a freed slot is recognised.
  EXPECT_FALSE(system->elems[elem / 12].defIndex & FX_ELEM_IN_USE);
}

// The parent is also the emitter here. Its count starts at 1 for its sprite and rises to 2 while
// the request waits. The refusal gives back the request's reference and frees the emitting
// element, which leaves 0. The parent still counts as live because no retiring pass has run.
TEST_F(EffectSpawn, ARefusedEffectReleasesItsParentAndFreesItsEmitter) {
  TestDef sprite({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  TestDef spot({FX_ELEM_TYPE_SPOT_LIGHT});
  play(&sprite.def, 0);
  process();
  FxEffect* parent = liveAt(0);
  const uint32_t parentHandle = FX_EffectToHandle(system, parent);
  const uint32_t before = refs(parent);
  system->activeSpotLightEffectCount = FX_SPOT_LIGHT_LIMIT;  // both slots taken
  FX_SpawnEffectOnElem(system, parent->firstElemHandle[0], parentHandle, 0, parentHandle, &spot.def, 0, IDENTITY[0],
                       IDENTITY);
  EXPECT_EQ(refs(parent), before + 1) << "the request holds the parent";
  process();
  EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_SPOT_LIGHT_LIMIT), 1);
  EXPECT_EQ(FX_LiveEffectCount(system), 1);
  EXPECT_EQ(FX_CountElems(system, parent, 0), 0) << "its emitter element freed";
  EXPECT_EQ(refs(parent), before - 1) << "the request's and the element's references gone";
}

// The reference that the request held is handed on to the child, not released and taken again, so
// the parent ends at 2. The child is no root, names the parent as its owner and adds one unit to
// the parent's child count.
TEST_F(EffectSpawn, AChildPassesItsRequestsReferenceOnTheParentToTheFamily) {
  TestDef sprite({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  play(&sprite.def, 0);
  process();
  FxEffect* parent = liveAt(0);
  const uint32_t parentHandle = FX_EffectToHandle(system, parent);
  FX_SpawnEffectFromElem(system, parentHandle, &sprite.def, 0, IDENTITY[0], IDENTITY);
  process();
  FxEffect* child = liveAt(1);
  EXPECT_EQ(child->owner, parentHandle);
  EXPECT_EQ(child->status & FX_STATUS_ROOT, 0u);
  EXPECT_EQ(parent->status & FX_STATUS_CHILD_MASK, FX_STATUS_CHILD_UNIT);
  EXPECT_EQ(refs(parent), 2u) << "its element's and its child's";
  // The last argument extends the kill to the children; after it neither effect has a reference
  // left and one retiring pass removes both.
  FX_KillEffect(system, parent, parentHandle, true);
  FX_RetireDeadEffects(system);
  EXPECT_EQ(FX_LiveEffectCount(system), 0) << "the family ends together";
}

// A runner element draws nothing and spawns another effect. The child takes over the spawner's
// bolt although its own definition, a plain sprite, would not ask for one.
TEST_F(EffectSpawn, ARunnerOfABoltedEffectSpawnsAChildOnTheSameBone) {
  TestDef child({FX_ELEM_TYPE_SPRITE_BILLBOARD}, 0, "child");
  TestDef runner({FX_ELEM_TYPE_RUNNER}, 0, "runner");
  runner.elems[0].flags = FX_ELEM_RUN_RELATIVE_TO_EFFECT;
  // The child inherits this sort order; effects played through the entry points are queued with
  // 255.
  runner.elems[0].sortOrder = 9;
  runner.elems[0].visual.effect = &child.def;
  ASSERT_TRUE(FX_SpawnBoltedEffect(system, &runner.def, 0, BOLT_ENTITY, 2, 65535, 255, false));
  // The runner's child is queued during the pass and created by it.
  process();
  // A single pass has to create both: the request that the runner adds while it runs may not wait
  // for the next update.
  ASSERT_EQ(FX_LiveEffectCount(system), 2);
  const FxEffect* spawner = liveAt(0);
  const FxEffect* spawned = liveAt(1);
  EXPECT_EQ(spawner->def, &runner.def);
  EXPECT_EQ(spawned->def, &child.def);
  ASSERT_LT(spawner->boltIndex, FX_BOLT_LIMIT);
  ASSERT_LT(spawned->boltIndex, FX_BOLT_LIMIT);
  EXPECT_EQ(system->bolts[spawned->boltIndex].packed, FX_PackBolt(BOLT_ENTITY, 1, 2)) << "the same bone";
  EXPECT_FLOAT_EQ(spawned->frameAtSpawn.origin[0], 200.0f);
  EXPECT_EQ(spawned->sortOrder, 9);
  EXPECT_EQ(spawned->owner, FX_EffectToHandle(system, spawner)) << "a child of the spawning effect";
  EXPECT_TRUE(FX_TestPendingRequests().empty());
}

// Each entry point queues one request, and the table lists the fields in which they differ. Where
// a call names nothing, the request holds 4095 for the entity, 3999 for the marks, 65535 for the
// owner, and 255 for its slot and bone. Only the game effect entity's request keeps the creation
// reference, because the entity holds the effect until it is released.
TEST_F(EffectSpawn, EachEntryPointQueuesItsFlagsOwnerAndMarks) {
  TestDef sprite({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  const FxEffectDef* def = &sprite.def;
  const float o[3] = {1, 2, 3};
  const uint32_t trajectory[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas capture nothing, so the position and the trajectory
    // come in as arguments.
    void (*play)(const FxEffectDef*, const float*, const uint32_t*);
    uint16_t flags;
    uint32_t entityNum, markEntnum;
    uint16_t ownerEntnum;
    uint8_t ownerSlot, ownerBone;
    uint32_t releaseAtOnce;
    int32_t fxEntity;
  };
  const Case cases[] = {
      {"oriented", [](const FxEffectDef* d, const float* p, const uint32_t*) { FX_PlayOrientedEffect(0, d, 0, p, IDENTITY); },
       0, 4095, 3999, 65535, 255, 255, 1, -1},
      {"entity, turning with it",
       [](const FxEffectDef* d, const float* p, const uint32_t*) {
         FX_PlayEntityEffect(0, d, 0, BOLT_ENTITY, p, IDENTITY, 40, true);
       },
       FX_EFFECT_PLAYED_FOR_ENTITY, BOLT_ENTITY, 40, 65535, 255, 255, 1, -1},
      {"entity, not turning",
       [](const FxEffectDef* d, const float* p, const uint32_t*) {
         FX_PlayEntityEffect(0, d, 0, BOLT_ENTITY, p, IDENTITY, 3999, false);
       },
       0, BOLT_ENTITY, 3999, 65535, 255, 255, 1, -1},
      {"marks on an entity",
       [](const FxEffectDef* d, const float* p, const uint32_t*) {
         FX_PlayOrientedEffectWithMarks(0, d, 0, p, IDENTITY, 44, true);
       },
       FX_EFFECT_MARKS_SKIP_WORLD, 4095, 44, 65535, 255, 255, 1, -1},
      {"owned marks",
       [](const FxEffectDef* d, const float* p, const uint32_t*) { FX_PlayOrientedEffectOwnedMarks(0, d, 0, p, IDENTITY); },
       FX_EFFECT_MARKS_SKIP_WORLD | FX_EFFECT_MARKS_VIEW_MODEL, 4095, 3999, 65535, 255, 255, 1, -1},
      {"owner",
       [](const FxEffectDef* d, const float* p, const uint32_t*) {
         FX_PlayOrientedEffectWithOwner(0, d, 0, p, IDENTITY, 17, 3, 4);
       },
       0, 4095, 3999, 17, 3, 4, 1, -1},
      {"trajectory",
       [](const FxEffectDef* d, const float* p, const uint32_t* t) {
         FX_PlayTrajectoryEffect(0, d, 0, p, IDENTITY, t, 900);
       },
       FX_EFFECT_TRAJECTORY, 4095, 3999, 65535, 255, 255, 1, -1},
      {"no trajectory",
       [](const FxEffectDef* d, const float* p, const uint32_t*) {
         FX_PlayTrajectoryEffect(0, d, 0, p, IDENTITY, nullptr, 900);
       },
       0, 4095, 3999, 65535, 255, 255, 1, -1},
      {"game effect entity",
       [](const FxEffectDef* d, const float* p, const uint32_t*) {
         FX_PlayEffectForFxEntity(0, d, 0, p, IDENTITY, 9, 5);
       },
       0, 4095, 3999, 65535, 255, 255, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing creates the queued effects here, so the previous case's request has to be dropped
    // for the count of one to hold.
    FX_TestDropPendingRequests();
    c.play(def, o, trajectory);
    const std::vector<FxSpawnRequest> queued = FX_TestPendingRequests();
    ASSERT_EQ(queued.size(), 1u);
    const FxSpawnRequest& r = queued[0];
    EXPECT_EQ(r.def, def);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.entityNum, c.entityNum);
    // None of these calls names a bone; 1023 stands for that.
    EXPECT_EQ(r.boneIndex, 1023u);
    EXPECT_EQ(r.markEntnum, c.markEntnum);
    EXPECT_EQ(r.ownerEntnum, c.ownerEntnum);
    EXPECT_EQ(r.ownerSlot, c.ownerSlot);
    EXPECT_EQ(r.ownerBone, c.ownerBone);
    EXPECT_EQ(r.releaseAtOnce, c.releaseAtOnce);
    EXPECT_EQ(r.fxEntity, c.fxEntity);
    EXPECT_EQ(r.parent, FX_HANDLE_NONE);
    EXPECT_EQ(r.sortOrder, 255u);
    EXPECT_EQ(r.emitterElem, FX_HANDLE_NONE);
    EXPECT_FLOAT_EQ(r.origin[2], 3.0f);
    EXPECT_FLOAT_EQ(r.quat[3], 1.0f);
    if (c.flags & FX_EFFECT_TRAJECTORY) {
      // The last of the nine words shows that the trajectory was copied to its end. These fields
      // are checked only with the flag, which a null trajectory does not set.
      EXPECT_EQ(r.trajectory[8], 9u);
      EXPECT_EQ(r.trajectoryEndTime, 900u);
    }
  }
  // The bolted entry points: the owner and killOnLoss.
  FX_TestDropPendingRequests();
  FX_PlayBoltedEffectEx(0, def, 0, BOLT_ENTITY, 1, 8, 6, true);
  FX_SpawnBoltedEffect(system, def, 0, BOLT_ENTITY, 1, 65535, 255, false);
  // The checks below rely on the order of the calls: the first request is the one with an owner
  // and killOnLoss.
  const std::vector<FxSpawnRequest> bolted = FX_TestQueuedRequests();
  ASSERT_EQ(bolted.size(), 2u);
  EXPECT_EQ(bolted[0].flags, FX_EFFECT_KILL_ON_OWNER_LOST);
  EXPECT_EQ(bolted[0].ownerEntnum, 8);
  EXPECT_EQ(bolted[0].ownerSlot, 6);
  EXPECT_EQ(bolted[0].ownerBone, 1);
  EXPECT_EQ(bolted[1].flags, 0);
  EXPECT_EQ(bolted[1].ownerEntnum, 65535);
}

// One call of a sound hook. The queueing hook is not told an owner, so its entries carry -1 there.
struct SoundPlay {
  int32_t owner;
  float origin[3];
  int32_t msec;
  bool queued;
};
// Global because the hooks are lambdas without captures; it is cleared by the test that uses it.
std::vector<SoundPlay> g_soundPlays;
// A made-up address that the hooks only compare and never follow.
const SoundAliasList* const FAKE_ALIAS = reinterpret_cast<const SoundAliasList*>(0x40);

// The calling thread decides the way: the main thread plays the alias at once for the world
// entity, another thread hands it to the queueing hook. The position is the element's offset in
// the spawn frame, here (10, 0, 0) plus 4 upwards.
TEST_F(EffectSpawn, ASoundElementPlaysItsAliasForTheWorldOnTheMainThreadAndQueuesItElsewhere) {
  // Declares the test's thread the main one; the direct path depends on it.
  Sys_InitMainThread();
  // Starts from the installed hooks, so the fixture's entity and bone answers stay in place.
  FxClientGameHooks hooks = FX_GetClientGameHooks();
  hooks.soundAliasFor = [](const char* name) { return std::string(name) == "test_snd" ? FAKE_ALIAS : nullptr; };
  hooks.playSoundAliasAt = [](int32_t, int32_t owner, const float* o, const SoundAliasList* list, int32_t msec) {
    if (list == FAKE_ALIAS) g_soundPlays.push_back({owner, {o[0], o[1], o[2]}, msec, false});
    return 0;
  };
  hooks.queueSoundAliasAt = [](int32_t, const float* o, const SoundAliasList* list, int32_t msec) {
    if (list == FAKE_ALIAS) g_soundPlays.push_back({-1, {o[0], o[1], o[2]}, msec, true});
  };
  FX_SetClientGameHooks(&hooks);
  g_soundPlays.clear();
  TestDef sound({FX_ELEM_TYPE_SOUND});
  sound.elems[0].visual.text = "test_snd";
  sound.elems[0].spawnOrigin[2].base = 4.0f;  // 4 units above the spawn point
  FxSpatialFrame frame{{0, 0, 0, 1}, {10, 0, 0}};
  FX_PlayElemSound(0, nullptr, &sound.elems[0], &frame, 0, 250);
  ASSERT_EQ(g_soundPlays.size(), 1u);
  EXPECT_EQ(g_soundPlays[0].owner, FX_SOUND_WORLD_ENTITY);
  EXPECT_FALSE(g_soundPlays[0].queued);
  EXPECT_FLOAT_EQ(g_soundPlays[0].origin[0], 10.0f);
  EXPECT_FLOAT_EQ(g_soundPlays[0].origin[2], 4.0f);
  EXPECT_EQ(g_soundPlays[0].msec, 250);
  std::thread other([&] { FX_PlayElemSound(0, nullptr, &sound.elems[0], &frame, 0, 300); });
  // The other thread writes to the same unguarded vector, so it has to end before the vector is
  // read.
  other.join();
  ASSERT_EQ(g_soundPlays.size(), 2u);
  EXPECT_TRUE(g_soundPlays[1].queued) << "another thread queues it";
  // A negative time, an unknown alias or no listener (no alias answered):
  // nothing.
  FX_PlayElemSound(0, nullptr, &sound.elems[0], &frame, 0, -1);
  sound.elems[0].visual.text = "other";
  FX_PlayElemSound(0, nullptr, &sound.elems[0], &frame, 0, 300);
  // Still the two sounds from before: the negative time and the unknown name added none.
  EXPECT_EQ(g_soundPlays.size(), 2u);
  // Through creation: a one-shot sound element plays as its effect starts.
  sound.elems[0].visual.text = "test_snd";
  play(&sound.def, 150);
  process();
  ASSERT_EQ(g_soundPlays.size(), 3u);
  // The sound gets the effect's own start time of 150, not the system's clock.
  EXPECT_EQ(g_soundPlays[2].msec, 150);
}

// The switch is checked when an effect is asked for: the request queued before it was turned off
// stays, and the two calls made afterwards add nothing. The bolted call also reports the refusal
// by returning false.
TEST_F(EffectSpawn, NothingIsQueuedWhileEffectsAreOff) {
  FxTest_StartServices();
  // The fixture has already set the system up, but before the settings existed, so it is done
  // again for "fx_enable" to take effect.
  FX_InitSystem(0);  // finds the settings
  TestDef sprite({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  play(&sprite.def, 0);
  EXPECT_EQ(FX_TestPendingRequests().size(), 1u);
  Dvar_SetBoolByName("fx_enable", false);
  play(&sprite.def, 0);
  ASSERT_TRUE(FX_SpawnBoltedEffect(system, &sprite.def, 0, BOLT_ENTITY, 1, 65535, 255, false) == false);
  EXPECT_EQ(FX_TestPendingRequests().size(), 1u);
  Dvar_SetBoolByName("fx_enable", true);
  FX_ShutdownSystem(0);
  Dvar_Shutdown();
  // Forgets the settings that Dvar_Shutdown has just ended, so a later test without them does not
  // use stale ones.
  fxDvars = FxDvars{};
}

}  // namespace
