// Element update and the effect update pass: pending and dying elements,
// along-path emission and its residual, collision, rest and death on touch,
// physics contacts, sound elements, trail elements and trails, the
// occlusion query's return, repeated and forced updates, looping life,
// elements spawned during a list's update, batches that keep bolted effects
// for later, and the lighting tint's sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/fx_client_hooks.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "effects/fx_update.h"
#include "effects/fx_vector_field.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_fx_standin.h"
#include "support/effects/fx_pending_requests.h"

namespace {

// No rotation, as a quaternion with w last, and no offset, so positions in effect space and in the
// world are the same numbers.
const FxSpatialFrame AT_ORIGIN{{0, 0, 0, 1}, {0, 0, 0}};

// Effects and queued spawn requests point at def, and def points into elems, so an instance must
// stay in place for as long as either is in use. By default each element type is a one-shot with a
// single element that lives 1000 ms.
struct TestDef {
  FxEffectDef def{};
  std::vector<FxElemDef> elems;
  TestDef(std::vector<uint8_t> types, int32_t looping = 0) {
    elems.resize(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      std::memset(&elems[i], 0, sizeof(FxElemDef));
      elems[i].elemType = types[i];
      elems[i].visualCount = 1;
      elems[i].lifeSpanMsec = {1000, 0};
      elems[i].spawn = {1, 0};
    }
    def.name = "update_test";
    def.elemDefCountLooping = looping;
    def.elemDefCountOneShot = static_cast<int32_t>(types.size()) - looping;
    def.elemDefs = elems.data();
  }
};

// The ground: the plane z = 0, solid below.
void groundTrace(int32_t, const float* start, const float* end, const float*, const float*, uint32_t,
                 FxElemTraceResult* out) {
  *out = FxElemTraceResult{1.0f, {0, 0, 0}, 0, 0, 0};
  // The margin of 0.01 lets an element resting a hair below the surface trace again as a contact
  // instead of counting as stuck in the ground.
  if (start[2] < -0.01f) {
    out->startSolid = 1;
    return;
  }
  // A move that ends on or above the plane keeps the fraction of 1 set above, which means no hit.
  if (end[2] >= 0.0f) return;
  // The share of the move made before the plane. From z = 10 to z = -10 it is 10 / 20 = 0.5. A
  // start between -0.01 and 0 is clamped to 0 and hits at once. The divisor is positive because
  // the end is below 0 here.
  out->fraction = std::max(0.0f, start[2]) / (std::max(0.0f, start[2]) - end[2]);
  out->normal[2] = 1.0f;
}

// The sound hooks are lambdas without captures, so their count and their instructions live in
// globals, which SetUp resets for each test.
int32_t g_soundPlays = 0;
void spawnDuringPlay();
FxEffect* g_spawnInto = nullptr;
int32_t g_spawnDef = -1;
// A non-null address that the alias hook returns for whatever name it is asked, so that the sound
// counts as found.
const SoundAliasList* const FAKE_ALIAS = reinterpret_cast<const SoundAliasList*>(0x40);

// A play; when asked, it spawns an element into the effect's list while
// the list is updated.
void spawnDuringPlay() {
  ++g_soundPlays;
  if (!g_spawnInto || g_spawnDef < 0) return;
  FxSystem* s = FX_GetSystem(0);
  FxEffect* e = g_spawnInto;
  // Cleared before the spawn, so one request gives one element even if further sounds play in the
  // same pass.
  g_spawnInto = nullptr;
  FX_SpawnElement(s, false, e, FX_EffectToHandle(s, e), g_spawnDef, &e->frameNow, 0, 1);
}

class ElemUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    FX_ResetWarningCounts();
    R_ClearWarningTimes();
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    system->camera.isValid = 1;
    g_soundPlays = 0;
    g_spawnInto = nullptr;
    g_spawnDef = -1;
    // Zeroed first, so the hooks not set here stay null.
    FxClientGameHooks hooks{};
    hooks.elemTrace = groundTrace;
    hooks.soundAliasFor = [](const char*) { return FAKE_ALIAS; };
    hooks.playSoundAliasAt = [](int32_t, int32_t, const float*, const SoundAliasList*, int32_t) {
      spawnDuringPlay();
      return 0;
    };
    // Playing at once and queueing go to the same function, so the count holds whichever way a
    // sound element's play takes.
    hooks.queueSoundAliasAt = [](int32_t, const float*, const SoundAliasList*, int32_t) { spawnDuringPlay(); };
    FX_SetClientGameHooks(&hooks);
    VectorField_ClearInstances();
  }
  void TearDown() override {
    // Requests hold pointers to the tests' local definitions, which are already gone when TearDown
    // runs, so what is still queued is dropped rather than spawned.
    FX_TestDropPendingRequests();
    FX_SetClientGameHooks(nullptr);
    FX_SetPhysicsHooks(nullptr);
    FX_ShutdownSystem(0);
  }
  FxEffect* makeEffect(const FxEffectDef* def, int32_t msecBegin = 0) {
    FxEffect* effect = FX_AllocEffect(system);
    FX_SetupNewEffect(system, effect, def, msecBegin, nullptr, 1);
    FX_PublishNewEffects(system);
    for (FxSpatialFrame* f : {&effect->frameAtSpawn, &effect->frameNow, &effect->framePrev}) *f = AT_ORIGIN;
    // The trail tests depend on this call: they take effect->firstTrailHandle straight after
    // makeEffect and expect a trail there.
    FX_AllocEffectExtras(system, effect, def);
    return effect;
  }
  uint32_t handleOf(const FxEffect* effect) { return FX_EffectToHandle(system, effect); }
  // One element of definition d in its list, at msecBegin, at origin.
  uint32_t addElem(FxEffect* effect, int32_t d, int32_t msecBegin, const float* origin = nullptr,
                   const float* velocity = nullptr) {
    // A type for which the lookup gives a negative list goes into list 1.
    const int32_t list = FX_ElemListOfType(effect->def->elemDefs[d].elemType);
    const uint32_t h = FX_AllocElem(system, effect, list < 0 ? 1 : list, d, msecBegin);
    FxElem& e = system->elems[h / 12];
    // With a null origin or velocity the element keeps the values FX_AllocElem left in it.
    if (origin) std::memcpy(e.origin, origin, sizeof(e.origin));
    if (velocity) std::memcpy(e.velocity, velocity, sizeof(e.velocity));
    system->elemExtraHandles[h / 12][0] = FX_HANDLE16_NONE;
    return h;
  }
  // Updates one element over the interval from `from` to `to`, in ms, without the rest of the
  // effect pass. The result is 0 when the element died in it and non-zero when it lives on or is
  // not yet due.
  int32_t update(FxEffect* effect, uint32_t h, int32_t from, int32_t to) {
    return FX_UpdateElement(system, effect, handleOf(effect), &system->elems[h / 12], h, from, to);
  }
  FxSystem* system = nullptr;
};

// ---------------------------------------------------------------------------
// One element
// ---------------------------------------------------------------------------

TEST_F(ElemUpdate, AnElementNotYetDueStaysPendingAndUnchanged) {
  TestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  d.elems[0].flags = FX_ELEM_HAS_GRAVITY;
  d.elems[0].gravity = {1.0f, 0.0f};
  FxEffect* effect = makeEffect(&d.def);
  const float at[3] = {1, 2, 3}, v[3] = {10, 0, 0};
  const uint32_t h = addElem(effect, 0, 1000, at, v);
  // A copy, not a reference, so the comparison below covers the whole element. Its velocity and
  // gravity would show up in the origin and velocity if the update moved it before its start at
  // 1000.
  const FxElem before = system->elems[h / 12];
  EXPECT_EQ(update(effect, h, 900, 950), 1);
  EXPECT_EQ(std::memcmp(&before, &system->elems[h / 12], sizeof(FxElem)), 0);
}

// Dead at 1200: without an emitter it dies where it was; with an along-path
// emitter it moves up to 1200 (emitting on the way) and then dies.
TEST_F(ElemUpdate, AnElementPastItsDeathDiesWithoutMovingUnlessItEmitsAlongItsPath) {
  // A definition without elements is enough, since the test looks at the queued request and not at
  // what it would spawn.
  TestDef emitted({});
  for (bool emits : {false, true}) {
    SCOPED_TRACE(emits ? "along-path emitter" : "no emitter");
    TestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
    d.elems[0].flags = FX_ELEM_HAS_GRAVITY;
    if (emits) {
      d.elems[0].linkedEffects[FX_LINKED_EFFECT_EMITTED] = &emitted.def;
      d.elems[0].emitDist = {10.0f, 0.0f};
    }
    FxEffect* effect = makeEffect(&d.def);
    const float at[3] = {0, 0, 0}, v[3] = {100, 0, 0};
    // Born at 200 with a life of 1000 ms, so it dies at 1200, in the middle of the update from
    // 1100 to 1300. Moving for the full 200 ms would carry it 20 units and give a second emission.
    const uint32_t h = addElem(effect, 0, 200, at, v);
    // Empties the queue so that the count below covers this update alone.
    FX_TestDropPendingRequests();
    EXPECT_EQ(update(effect, h, 1100, 1300), 0);
    const FxElem& e = system->elems[h / 12];
    if (!emits) {
      EXPECT_EQ(e.origin[0], 0.0f);
      EXPECT_TRUE(FX_TestPendingRequests().empty());
    } else {
      EXPECT_NEAR(e.origin[0], 10.0f, 1e-3f) << "100 units/s for the 100 ms up to its death";
      const std::vector<FxSpawnRequest> plays = FX_TestQueuedRequests();
      ASSERT_EQ(plays.size(), 1u) << "one emission 10 units along";
      EXPECT_NEAR(plays[0].origin[0], 10.0f, 1e-3f);
      EXPECT_LE(plays[0].msecBegin, 1200);
    }
    FX_TestDropPendingRequests();
    // The effect has to go before d leaves scope at the end of the round, because it points at
    // d.def.
    FX_KillEffect(system, effect, handleOf(effect), true);
  }
}

TEST_F(ElemUpdate, TheResidualCarriesTheUnusedDistanceAndStaysWhenTheEmitterDoesNotMove) {
  TestDef emitted({});
  TestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  const float D = 8.0f;
  d.elems[0].linkedEffects[FX_LINKED_EFFECT_EMITTED] = &emitted.def;
  d.elems[0].emitDist = {D, 0.0f};
  FxEffect* effect = makeEffect(&d.def);
  // FX_EmitEffectsAlongPath is called without an element update around it, so the state is filled
  // by hand with the effect, the definition and the interval from 0 to 100 ms.
  FxElemUpdateState st{};
  st.effect = effect;
  st.elemDef = &d.elems[0];
  st.system = system;
  st.msecUpdateBegin = 0;
  st.msecUpdateEnd = 100;
  FxSpatialFrame a = AT_ORIGIN, b = AT_ORIGIN;
  EXPECT_EQ(FX_EmitEffectsAlongPath(system, &st, 77, &a, &b), 77) << "no distance: the residual stays";
  EXPECT_TRUE(FX_TestPendingRequests().empty());
  b.origin[0] = 2.5f * D;
  // The path is 20 units with an emission every 8, so effects start at 8 and 16 and 4 units are
  // left over. The residual counts in 256ths of the emission distance: 4 / 8 * 256 = 128.
  EXPECT_EQ(FX_EmitEffectsAlongPath(system, &st, 0, &a, &b), 128);
  const std::vector<FxSpawnRequest> plays = FX_TestQueuedRequests();
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_NEAR(plays[0].origin[0], D, 1e-4f);
  EXPECT_NEAR(plays[1].origin[0], 2.0f * D, 1e-4f);
  // Start times are spread along the interval by distance: 8 / 20 of 100 ms is 40, and 16 / 20 is
  // 80.
  EXPECT_EQ(plays[0].msecBegin, 40);
  EXPECT_EQ(plays[1].msecBegin, 80);
}

// A falling colliding element with no bounce comes to rest on the ground
// and is left there by later updates.
TEST_F(ElemUpdate, AGroundHitWhoseReflectionIsSmallAtTheStartOfAStepComesToRest) {
  TestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  d.elems[0].flags = FX_ELEM_USE_COLLISION | FX_ELEM_HAS_GRAVITY;
  d.elems[0].gravity = {1.0f, 0.0f};
  d.elems[0].reflectionFactor = {0.0f, 0.0f};
  // Long enough that neither update reaches its death; the second ends at 1500.
  d.elems[0].lifeSpanMsec = {5000, 0};
  FxEffect* effect = makeEffect(&d.def);
  // With gravity 1, which is 800 units/s², a fall of 16 units takes sqrt(2 * 16 / 800) = 0.2 s.
  // The first update therefore holds the hit and 800 ms after it, time enough to come to rest.
  const float at[3] = {0, 0, 16};
  const uint32_t h = addElem(effect, 0, 0, at);
  EXPECT_EQ(update(effect, h, 0, 1000), 1);
  const FxElem& e = system->elems[h / 12];
  // 255 stands for an element still moving; a smaller value marks one at rest.
  EXPECT_LT(e.atRest, 255) << "at rest";
  EXPECT_NEAR(e.origin[2], 0.0f, 0.02f) << "on the ground";
  // Copied because e is a reference and would change along with the element in the next update.
  const FxElem rested = e;
  EXPECT_EQ(update(effect, h, 1000, 1500), 1);
  EXPECT_EQ(std::memcmp(rested.origin, e.origin, sizeof(e.origin)), 0) << "later updates leave it alone";
}

TEST_F(ElemUpdate, DieOnTouchSpawnsTheImpactEffectAtTheHitAndDiesInTheSameUpdate) {
  TestDef impact({});
  TestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  d.elems[0].flags = FX_ELEM_USE_COLLISION | FX_ELEM_DIE_ON_TOUCH;
  d.elems[0].linkedEffects[FX_LINKED_EFFECT_ON_IMPACT] = &impact.def;
  FxEffect* effect = makeEffect(&d.def);
  // At 100 units/s the floor is 100 ms away, halfway through the update, so the impact effect has
  // to start at 100 and not at the update's end at 200.
  const float at[3] = {0, 0, 10}, v[3] = {0, 0, -100};
  const uint32_t h = addElem(effect, 0, 0, at, v);
  FX_TestDropPendingRequests();
  EXPECT_EQ(update(effect, h, 0, 200), 0);
  const std::vector<FxSpawnRequest> plays = FX_TestQueuedRequests();
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].def, &impact.def);
  EXPECT_NEAR(plays[0].origin[2], 0.0f, 1e-3f) << "at the floor";
  EXPECT_EQ(plays[0].msecBegin, 100);
}

// A model element's physics object reported a contact no older than the
// previous update: with flag 0x200 it dies, even without an impact effect.
TEST_F(ElemUpdate, APhysicsModelWithDieOnTouchDiesOnTheFirstUpdateAfterARecentContact) {
  // Only the two state queries are set and the other hooks stay null, so the test has to avoid
  // anything that would call them.
  FxPhysicsHooks phys{};
  phys.objGetInterpolatedState = [](int32_t, uint64_t, float* p, float* q) {
    p[0] = 5, p[1] = 6, p[2] = 7;
    q[0] = q[1] = q[2] = 0, q[3] = 1;
  };
  phys.objGetLinearVelocity = [](int32_t, uint64_t, float* v) { v[0] = v[1] = v[2] = 0; };
  FX_SetPhysicsHooks(&phys);
  struct Case {
    uint32_t flags;
    int32_t contactMsec;
    bool alive;
  };
  // The previous update was at 1000 - 50 = 950. A contact at exactly 950 still counts and one at
  // 900 is too old. The last case has a fresh contact but lacks the die-on-touch flag, so it
  // lives.
  for (const Case& c : {Case{FX_ELEM_USE_MODEL_PHYSICS | FX_ELEM_DIE_ON_TOUCH, 950, false},
                        Case{FX_ELEM_USE_MODEL_PHYSICS | FX_ELEM_DIE_ON_TOUCH, 900, true},
                        Case{FX_ELEM_USE_MODEL_PHYSICS, 990, true}}) {
    SCOPED_TRACE(c.contactMsec);
    TestDef d({FX_ELEM_TYPE_MODEL});
    d.elems[0].flags = c.flags;
    d.elems[0].lifeSpanMsec = {5000, 0};
    FxEffect* effect = makeEffect(&d.def);
    const uint32_t h = addElem(effect, 0, 0);
    FxElem& e = system->elems[h / 12];
    // Any non-zero handle will do, as both hooks ignore it.
    e.physObject = 42;
    e.physContact = FX_PoolPop(&system->firstFreePhysicsContact, system->physicsContacts, sizeof(FxPhysicsContact),
                               FX_PHYSICS_CONTACT_LIMIT);
    system->physicsContacts[e.physContact].msec = c.contactMsec;
    system->msecNow = 1000;
    system->msecDelta = 50;
    EXPECT_EQ(update(effect, h, 950, 1000) != 0, c.alive);
    // Checked in the dying case too: the position is taken from the physics object before the
    // element dies.
    EXPECT_FLOAT_EQ(e.origin[0], 5.0f) << "the object's interpolated position";
    // The handle belongs to no real object, so it is cleared before the effect is killed and its
    // elements are released.
    e.physObject = 0;
    FX_KillEffect(system, effect, handleOf(effect), true);
  }
}

TEST_F(ElemUpdate, APendingSoundElementPlaysAtItsFirstUpdateOnOrAfterItsTimeAndDiesWithItsDeathEffect) {
  TestDef death({});
  TestDef d({FX_ELEM_TYPE_SOUND});
  d.elems[0].visual.text = "beep";
  d.elems[0].linkedEffects[FX_LINKED_EFFECT_ON_DEATH] = &death.def;
  FxEffect* effect = makeEffect(&d.def);
  const uint32_t h = addElem(effect, 0, 1000);
  // The element is due at 1000 and this update ends at 990, so it stays pending. The next one,
  // from 990 to 1040, contains its start.
  EXPECT_EQ(update(effect, h, 900, 990), 1);
  EXPECT_EQ(g_soundPlays, 0);
  FX_TestDropPendingRequests();
  // It dies on playing, although its life of 1000 ms has hardly begun: a sound element is finished
  // once its sound has started.
  EXPECT_EQ(update(effect, h, 990, 1040), 0);
  EXPECT_EQ(g_soundPlays, 1);
  const std::vector<FxSpawnRequest> plays = FX_TestQueuedRequests();
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].def, &death.def);
}

TEST_F(ElemUpdate, ATrailElementsVerticalVelocityIsClampedWhenStored) {
  TestDef d({FX_ELEM_TYPE_TRAIL}, 1);
  d.elems[0].flags = FX_ELEM_HAS_GRAVITY;
  d.elems[0].gravity = {-1.0f, 0.0f};  // upwards: 800 units/s² up
  d.elems[0].lifeSpanMsec = {10000, 0};
  FxEffect* effect = makeEffect(&d.def);
  FxTrail* trail = FX_TrailFromHandle(system, effect->firstTrailHandle);
  ASSERT_NE(trail, nullptr);
  FX_SpawnTrailElement(system, effect, handleOf(effect), trail, &AT_ORIGIN, 0, 0.0f);
  FxTrailElem* te = FX_TrailElemFromHandle(system, trail->firstTrailElemHandle);
  ASSERT_NE(te, nullptr);
  // The field holds thousandths of a unit per second, so this is 32 units/s. The update adds 800 *
  // 0.1 = 80, which makes 112000. Cut to 16 bits without the clamp, that would become -19072 and
  // send the rising element downwards.
  te->verticalVelocity = 32000;
  EXPECT_TRUE(FX_UpdateTrailElement(system, effect, handleOf(effect), trail, te, 0, 100));
  EXPECT_EQ(te->verticalVelocity, 32767) << "32 + 80 units/s is beyond the 16 bits";
  EXPECT_GT(te->origin[2], 0.0f);
}

TEST_F(ElemUpdate, TheOcclusionQueryGoesBackWithItsLastUser) {
  TestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_MODEL});
  for (FxElemDef& e : d.elems) e.flags = FX_ELEM_USE_OCCLUSION_QUERY;
  FxEffect* effect = makeEffect(&d.def);
  // Records 0-6 of the renderer's pool in use: the effect's are 5 and 6.
  R_InitOcclusionQueryRecords();
  // The pool hands out indices in order from 0 after its reset, which makes 5 and 6 valid records
  // for the effect to own.
  for (int32_t i = 0; i <= 6; ++i) ASSERT_EQ(R_AllocOcclusionQuery(0, nullptr, true, 0.0f, false), i);
  // Counts how many of records 5 and 6 have been given back so far, so the expected number grows
  // from 1 to 2. The record is read only if the lookup succeeded.
  const auto freed = [] {
    int32_t n = 0;
    for (uint16_t i : {uint16_t(5), uint16_t(6)}) {
      GfxOcclusionQueryRecord q;
      n += R_GetOcclusionQueryRecord(i, &q) && !q.inUse;
    }
    return n;
  };
  // Two list-0 users: the first freed keeps it, the last gives it back.
  effect->occlusionQuery = 5;
  const uint32_t a = addElem(effect, 0, 0), b = addElem(effect, 0, 0);
  FX_FreeElement(system, a, effect, 0);
  EXPECT_EQ(effect->occlusionQuery, 5);
  FX_FreeElement(system, b, effect, 0);
  EXPECT_EQ(effect->occlusionQuery, FX_HANDLE16_NONE);
  EXPECT_EQ(freed(), 1);
  // A list-1 user while no list-0 element uses it gives it back too.
  effect->occlusionQuery = 6;
  const uint32_t m = addElem(effect, 1, 0);
  FX_FreeElement(system, m, effect, 1);
  EXPECT_EQ(effect->occlusionQuery, FX_HANDLE16_NONE);
  EXPECT_EQ(freed(), 2);
  // Records 0 to 4 are still in use, so the pool is reset for the tests that follow.
  R_InitOcclusionQueryRecords();
}

// ---------------------------------------------------------------------------
// The effect update pass
// ---------------------------------------------------------------------------

TEST_F(ElemUpdate, ASecondUpdateAtTheSameTimeDoesNothingUnlessForced) {
  TestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  FxEffect* effect = makeEffect(&d.def);
  // The force bit is cleared so that the first two updates are decided by the time alone; with it
  // set, the second would run as well.
  effect->status &= ~FX_STATUS_UPDATE_NOW;
  system->msecNow = 100;
  FX_UpdateEffect(system, false, effect, handleOf(effect));
  EXPECT_EQ(effect->frameCounter, 1);
  EXPECT_EQ(effect->msecLastUpdate, 100);
  FX_UpdateEffect(system, false, effect, handleOf(effect));
  EXPECT_EQ(effect->frameCounter, 1) << "the same time: nothing";
  effect->status |= FX_STATUS_UPDATE_NOW;
  FX_UpdateEffect(system, false, effect, handleOf(effect));
  EXPECT_EQ(effect->frameCounter, 2) << "forced";
  EXPECT_EQ(effect->status & FX_STATUS_UPDATE_NOW, 0u) << "the force is spent";
}

TEST_F(ElemUpdate, LoopingStopsInTheFirstUpdateEndingMoreThanTheLoopingLifeAfterTheStart) {
  TestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD}, 1);
  // An endless loop every 100 ms, so nothing but the looping life can stop it.
  d.elems[0].spawn = {100, FX_LOOP_ENDLESS};
  d.def.msecLoopingLife = 1000;
  FxEffect* effect = makeEffect(&d.def);
  // The effect starts at 0. An update ending at exactly 1000 still loops and the one at 1001 stops
  // it, so the comparison is strictly greater.
  for (int32_t t : {500, 1000}) {
    system->msecNow = t;
    FX_UpdateEffect(system, false, effect, handleOf(effect));
    EXPECT_NE(effect->status & FX_STATUS_LOOPING, 0u) << t;
  }
  system->msecNow = 1001;
  FX_UpdateEffect(system, false, effect, handleOf(effect));
  EXPECT_EQ(effect->status & FX_STATUS_LOOPING, 0u);
}

// A sound element's play spawns a moving element into list 1 while list 1
// is updated: the new element moves in the same pass.
TEST_F(ElemUpdate, AnElementSpawnedWhileItsListIsUpdatedIsUpdatedInTheSamePass) {
  TestDef d({FX_ELEM_TYPE_SOUND, FX_ELEM_TYPE_MODEL});
  d.elems[0].visual.text = "beep";
  d.elems[1].flags = FX_ELEM_HAS_GRAVITY;
  d.elems[1].gravity = {1.0f, 0.0f};
  FxEffect* effect = makeEffect(&d.def);
  addElem(effect, 0, 0);
  // Armed after the sound element is in place. The hook then adds the model to the list being
  // walked, from inside the sound element's own update.
  g_spawnInto = effect;
  g_spawnDef = 1;
  // The walk starts at the list's head, which is the sound element, and runs to the end of the
  // list over 0 to 100 ms.
  FX_UpdateElementList(system, effect, handleOf(effect), 0, 100, effect->firstElemHandle[1], FX_HANDLE_NONE, 1);
  EXPECT_EQ(g_soundPlays, 1);
  ASSERT_EQ(FX_CountElems(system, effect, 1), 1) << "the sound died, the model lives";
  const FxElem& model = system->elems[effect->firstElemHandle[1] / 12];
  // It spawned at height 0, so a negative height shows that gravity was applied to it after the
  // spawn.
  EXPECT_LT(model.origin[2], 0.0f) << "it fell in this pass";
}

TEST_F(ElemUpdate, TrailsLoseTheirDeadElementsFromTheHead) {
  struct Case {
    std::vector<int32_t> lives;  // per element, oldest first
    size_t left;
  };
  // An element with life 50 gets the start -950 and is dead at 100; one with 5000 starts at 4000
  // and is not. In the first case one dead element goes and two elements remain: a dead one stays
  // ahead of the living one. With all three dead the trail ends up empty.
  for (const Case& c : {Case{{50, 50, 5000}, 2}, Case{{50, 50, 50}, 0}}) {
    TestDef d({FX_ELEM_TYPE_TRAIL}, 1);
    d.elems[0].lifeSpanMsec = {1000, 0};
    FxEffect* effect = makeEffect(&d.def);
    // Looping is stopped so that the count below reflects removals and not new elements.
    effect->status &= ~FX_STATUS_LOOPING;
    FxTrail* trail = FX_TrailFromHandle(system, effect->firstTrailHandle);
    for (int32_t life : c.lives) {
      FX_SpawnTrailElement(system, effect, handleOf(effect), trail, &AT_ORIGIN, 0, 0.0f);
      // Its life: a start so early (or late) that 100 ms lies past (or
      // inside) it.
      FX_TrailElemFromHandle(system, trail->lastTrailElemHandle)->msecBegin = life - 1000;
    }
    FX_UpdateTrail(system, effect, handleOf(effect), trail, 0, 100, 0.0f, FX_HANDLE_NONE, FX_HANDLE_NONE,
                   &effect->frameNow);
    size_t n = 0;
    for (uint32_t h = trail->firstTrailElemHandle; h != FX_HANDLE_NONE; h = FX_TrailElemFromHandle(system, h)->nextTrailElemHandle)
      ++n;
    EXPECT_EQ(n, c.left);
    // A trail emptied from the head has to drop its last handle too, or it would go on naming a
    // freed element.
    if (c.left == 0) {
      EXPECT_EQ(trail->lastTrailElemHandle, FX_HANDLE_NONE);
    }
  }
}

TEST_F(ElemUpdate, TheNewestTrailElementFollowsTheEmitterUnlessTheTrailHasASpawnDelay) {
  for (int32_t delay : {0, 20}) {
    SCOPED_TRACE(delay);
    // Both rounds run in one test, so counts and times are reset here as well; otherwise the
    // second round's warning count would depend on the first.
    FX_ResetWarningCounts();
    R_ClearWarningTimes();
    TestDef d({FX_ELEM_TYPE_TRAIL}, 1);
    d.elems[0].lifeSpanMsec = {5000, 0};
    d.elems[0].spawnDelayMsec = {delay, 0};
    // Far beyond the update's end at 100, so the effect is still looping and its newest element
    // can follow the emitter.
    d.def.msecLoopingLife = 100000;
    FxEffect* effect = makeEffect(&d.def);
    FxTrail* trail = FX_TrailFromHandle(system, effect->firstTrailHandle);
    FX_SpawnTrailElement(system, effect, handleOf(effect), trail, &AT_ORIGIN, 0, 0.0f);
    FX_SpawnTrailElement(system, effect, handleOf(effect), trail, &AT_ORIGIN, 0, 0.0f);
    // The emitter moves after both elements have spawned at 0, so an x of 50 can come from
    // following it and from nothing else.
    effect->frameNow.origin[0] = 50.0f;
    FX_UpdateTrail(system, effect, handleOf(effect), trail, 0, 100, 50.0f, FX_HANDLE_NONE, FX_HANDLE_NONE,
                   &effect->frameNow);
    const FxTrailElem* newest = FX_TrailElemFromHandle(system, trail->lastTrailElemHandle);
    if (delay == 0) {
      EXPECT_FLOAT_EQ(newest->origin[0], 50.0f);
      // Following renews the start time as well: the newest element counts as born at the update's
      // end.
      EXPECT_EQ(newest->msecBegin, 100);
      EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_TRAIL_DELAY), 0);
    } else {
      EXPECT_FLOAT_EQ(newest->origin[0], 0.0f) << "stays where it spawned";
      EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_TRAIL_DELAY), 1);
    }
    FX_KillEffect(system, effect, handleOf(effect), true);
  }
}

TEST_F(ElemUpdate, ABatchWithSkipBoltedKeepsTheBoltedEffectFirstAndUpdatesTheOthers) {
  TestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  FxEffect* a = makeEffect(&d.def);
  FxEffect* b = makeEffect(&d.def);
  FxEffect* c = makeEffect(&d.def);
  // Written by hand to make b count as bolted; the value itself plays no part in the checks.
  b->boltIndex = 3;
  system->msecNow = 100;
  uint32_t list[FX_BATCH_LIMIT];
  // Unused entries must hold FX_HANDLE_NONE, since the list passes no length along.
  std::fill(std::begin(list), std::end(list), FX_HANDLE_NONE);
  list[0] = handleOf(a), list[1] = handleOf(b), list[2] = handleOf(c);
  // The third field makes the batch skip bolted effects; the fourth selects deferred mode and is
  // off here.
  FxUpdateBatchContext context{system, list, 1, 0};
  // The result is the number of effects kept for later. They are moved to the front of the list
  // and the entries behind them are cleared, so b goes from place 1 to place 0 and the same array
  // can be passed on again.
  EXPECT_EQ(FX_UpdateEffectBatchAndDeferred(&context), 1);
  EXPECT_EQ(list[0], handleOf(b));
  EXPECT_EQ(list[1], FX_HANDLE_NONE);
  EXPECT_EQ(list[2], FX_HANDLE_NONE);
  EXPECT_EQ(a->msecLastUpdate, 100);
  EXPECT_EQ(c->msecLastUpdate, 100);
  EXPECT_EQ(b->msecLastUpdate, 0);
  // No bolt was set up behind the index, so it is removed before TearDown shuts the system down.
  b->boltIndex = FX_HANDLE16_NONE;
}

// In deferred mode the elements are updated by the deferred pass from the
// effect's last update, and the batch finish moves the update time.
TEST_F(ElemUpdate, DeferredBatchesUpdateEveryElementOnceThroughTheDeferredList) {
  TestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  d.elems[0].flags = FX_ELEM_HAS_GRAVITY;
  d.elems[0].gravity = {1.0f, 0.0f};
  FxEffect* effect = makeEffect(&d.def);
  const uint32_t h = addElem(effect, 0, 0);
  system->msecNow = 100;
  uint32_t list[FX_BATCH_LIMIT];
  std::fill(std::begin(list), std::end(list), FX_HANDLE_NONE);
  list[0] = handleOf(effect);
  FxUpdateBatchContext context{system, list, 0, 1};
  EXPECT_EQ(FX_UpdateEffectBatchAndDeferred(&context), 0);
  // Half of 800 * 0.1² is 4 units, so the element must be at -4. Running the same interval both
  // directly and through the deferred list would take it lower.
  EXPECT_NEAR(system->elems[h / 12].origin[2], -0.5f * 800.0f * 0.01f, 1e-3f) << "½ g t² once";
  EXPECT_EQ(effect->msecLastUpdate, 100);
  EXPECT_EQ(system->newElemCount, 0);
}

TEST_F(ElemUpdate, TheLightingTintIsSampledAtTheOffsetPointInsideTheBracketOfTheUpdateJob) {
  TestDef d({});
  d.def.flags = FX_DEF_LIGHTING_EACH_UPDATE | FX_DEF_DYNAMIC_LIGHTS;
  FxEffect* effect = makeEffect(&d.def);
  const float grey[3] = {0.25f, 0.5f, 0.75f};
  R_FxStandInSetLightGridColor(grey);
  // Cleared and switched on after makeEffect, so calls made while the effect was created are not
  // among those counted.
  R_FxStandInRecorder().clear();
  R_FxStandInRecorder().enable(true);
  system->msecNow = 50;
  system->lightExposureInverse = 2.0f;
  effect->frameNow.origin[2] = 30.0f;
  uint32_t list[FX_BATCH_LIMIT];
  std::fill(std::begin(list), std::end(list), FX_HANDLE_NONE);
  list[0] = handleOf(effect);
  const FxUpdateBatchContext context{system, list, 0, 0};
  // The job is called directly here, so the test takes the ticket on the system's lock itself. The
  // batch tests above go through FX_UpdateEffectBatchAndDeferred and take none.
  FX_TakeTicket(system->lockWord);
  FX_UpdateEffectsJob(&context);
  std::vector<std::string> names;
  for (const StandInCall& c : R_FxStandInRecorder().calls()) names.push_back(c.name);
  // An ASSERT, because the lines below index the first three calls.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "R_BeginLightGridAccess");
  EXPECT_EQ(names[1], "R_SampleLightGridAtPoint");
  // The first three numbers are the sample point, which is the effect's current origin with its
  // height of 30.
  EXPECT_EQ(R_FxStandInRecorder().calls()[1].args, "0 0 30 1 2 8");
  EXPECT_EQ(names[2], "R_EndLightGridAccess");
  // The sampled green of 0.5 times the inverse exposure of 2 gives 1.
  EXPECT_FLOAT_EQ(effect->lightingTint[1], 1.0f);
  // The recorder and the light colour are shared by all tests in the program, so both are put
  // back.
  R_FxStandInRecorder().enable(false);
  R_FxStandInSetLightGridColor(nullptr);
}

}  // namespace
