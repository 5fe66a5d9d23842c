// Element spawning: seeds and the random table's readings, when sound
// elements play and when elements are dead on arrival, the looping spawner's
// counts, skips and the interval below a millisecond, the full element pool,
// trail thinning, physics-model and spark-fountain set-ups and the arc
// tracing of sparks.
#include <gtest/gtest.h>

#include "renderer/back/post/r_occlusion_queries.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "effects/fx_client_hooks.h"
#include "effects/fx_elem_spawn.h"
#include "effects/marks/fx_marks.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_standin.h"
#include "effects/fx_system.h"
#include "renderer/front/r_warnings.h"

namespace {

// The identity rotation at the origin: with this frame, effect coordinates and world coordinates
// are the same.
const FxSpatialFrame AT_ORIGIN{{0, 0, 0, 1}, {0, 0, 0}};

// An effect definition of the given element definitions (the first
// `looping` of them looping), each living a second by default.
struct TestDef {
  // def points into the storage of elems, so a TestDef must not be copied and its elems must not
  // grow after construction. Changing the elements in place, as the tests do, is fine.
  FxEffectDef def{};
  std::vector<FxElemDef> elems;
  // The looping definitions come first in the array and the one-shot ones follow, so the two
  // counts add up to the number of types. With three types and looping 1, index 0 loops and
  // indexes 1 and 2 are one-shot.
  TestDef(std::vector<uint8_t> types, int32_t looping = 0) {
    elems.resize(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      std::memset(&elems[i], 0, sizeof(FxElemDef));
      elems[i].elemType = types[i];
      elems[i].visualCount = 1;
      // Such pairs are a base and an amplitude. An amplitude of 0 leaves nothing to chance, so the
      // life is exactly 1000 ms.
      elems[i].lifeSpanMsec = {1000, 0};
      // The pair is read in two ways: as base and amplitude of the count for a one-shot
      // definition, which gives one element here, and as interval in ms and count for a looping
      // one.
      elems[i].spawn = {1, 0};
    }
    def.name = "elem_test";
    def.elemDefCountLooping = looping;
    def.elemDefCountOneShot = static_cast<int32_t>(types.size()) - looping;
    def.elemDefs = elems.data();
  }
};

struct SoundPlay {
  int32_t msec;
};
// The hook lambdas capture nothing, so they report through this global; SetUp empties it for each
// test.
std::vector<SoundPlay> g_plays;
// A non-null marker. The fake hooks below never read through it.
const SoundAliasList* const FAKE_ALIAS = reinterpret_cast<const SoundAliasList*>(0x40);

// The fixture gives each test a fresh effect system for client 0, with sounds going to g_plays.
// Tests build an effect with makeEffect, spawn into it and read the result back with elemsOf.
class ElemSpawn : public ::testing::Test {
 protected:
  void SetUp() override {
    // Warning counts and print times outlive a test, so both are cleared; otherwise the pool test
    // could find its counts off or its one print held back.
    FX_ResetWarningCounts();
    R_ClearWarningTimes();
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    // Elements are refused while the camera is invalid, so the tests need this unless they are
    // about that refusal.
    system->camera.isValid = 1;
    g_plays.clear();
    FxClientGameHooks hooks{};
    hooks.soundAliasFor = [](const char*) { return FAKE_ALIAS; };
    hooks.playSoundAliasAt = [](int32_t, int32_t, const float*, const SoundAliasList*, int32_t msec) {
      g_plays.push_back({msec});
      return 0;
    };
    // Sounds played and sounds queued land in the same list, so a test counts a sound whichever
    // way it is sent.
    hooks.queueSoundAliasAt = [](int32_t, const float*, const SoundAliasList*, int32_t msec) {
      g_plays.push_back({msec});
    };
    FX_SetClientGameHooks(&hooks);
  }
  void TearDown() override {
    // Client game and physics hooks are taken out here, before the system goes down, so the tests
    // that install their own need not remove them.
    FX_SetClientGameHooks(nullptr);
    FX_SetPhysicsHooks(nullptr);
    FX_ShutdownSystem(0);
  }
  // A live effect of the definition at the origin, with no elements yet.
  FxEffect* makeEffect(const FxEffectDef* def, int32_t msecBegin = 0, uint16_t seed = 77) {
    // The steps depend on their order: the effect is set up and published first, then its seed,
    // lists and frames are overwritten with known values, and only then are its extras allocated.
    FxEffect* effect = FX_AllocEffect(system);
    FX_SetupNewEffect(system, effect, def, msecBegin, nullptr, 1);
    FX_PublishNewEffects(system);
    // A fixed seed makes the drawn values predictable; tests that compute an expected value pass
    // the same number to FX_ElemSeed.
    effect->randomSeed = seed;
    // The lists start empty, so what a test finds in them is what it spawned itself.
    for (uint32_t& h : effect->firstElemHandle) h = FX_HANDLE_NONE;
    effect->firstSpotLightElemHandle = effect->firstTrailHandle = effect->firstSparkFountainState = FX_HANDLE_NONE;
    for (FxSpatialFrame* f : {&effect->frameAtSpawn, &effect->frameNow, &effect->framePrev}) *f = AT_ORIGIN;
    // This has to follow the reset of the handles above. It attaches the trail and the spark
    // fountain state that later tests look up, and a reset after it would lose them.
    FX_AllocEffectExtras(system, effect, def);
    return effect;
  }
  // msecBase is the time before the definition's spawn delay is added, so the element may begin
  // later than the time given here.
  void spawn(FxEffect* effect, int32_t def, int32_t msecBase, int32_t sequence = 0) {
    FX_SpawnElement(system, false, effect, FX_EffectToHandle(system, effect), def, &effect->frameAtSpawn, msecBase,
                    sequence);
  }
  // The elements come in the order of the list, which need not be the order of spawning. The
  // pointers go into the system's pool and are good only while the elements live. The tests find
  // sprites in list 0 and sounds, models and spark fountains in list 1.
  std::vector<const FxElem*> elemsOf(const FxEffect* effect, int32_t list) {
    std::vector<const FxElem*> out;
    // A handle divided by 12 is the index in the pool, so handle 36 names elems[3]. The same index
    // finds the next handle in elemNext.
    for (uint32_t h = effect->firstElemHandle[list]; h != FX_HANDLE_NONE; h = system->elemNext[h / 12])
      out.push_back(&system->elems[h / 12]);
    return out;
  }
  FxSystem* system = nullptr;
};

// ---------------------------------------------------------------------------
// Seeds
// ---------------------------------------------------------------------------

TEST(ElemSeeds, TheSeedRuleTheFractionAndTheIntegerRangeReadTheTableAsStated) {
  // The seed is (sequence × 10111 + effect seed + seed offset + time) modulo 16361.
  EXPECT_EQ(FX_ElemSeed(0, 0, 0, 0), 0);
  // The sum is 10223, still below 16361, so the remainder leaves it as it is.
  EXPECT_EQ(FX_ElemSeed(1, 5, 7, 100), (10111 + 5 + 7 + 100) % 16361);
  // The offset and the time both count as 0xFFFFFFFF, and together they wrap to minus 2. The sum
  // is 2578305 + 16000 - 2 = 2594303, whose remainder is 9265. Signed or 64-bit arithmetic would
  // not follow the same rule.
  EXPECT_EQ(FX_ElemSeed(255, 16000, 0xFFFFFFFFu, -1), static_cast<int32_t>((255u * 10111u + 16000u + 0xFFFFFFFFu +
                                                                            0xFFFFFFFFu) % 16361u))
      << "unsigned 32-bit sums";
  // Minus one times 10111 plus the effect seed 10111 cancels to 0.
  EXPECT_EQ(FX_TrailElemSeed(-1, 10111, 0), 0) << "a trail's sequence is signed";
  // The first entry 0.23653272: its bit pattern's low 16 bits.
  float first = 0.23653272f;
  uint32_t bits;
  std::memcpy(&bits, &first, sizeof(bits));
  EXPECT_EQ(FX_RandomFraction16(0, 0), bits & 0xFFFFu);
  const uint32_t r = bits & 0xFFFFu;
  struct Case {
    int32_t base, amplitude, expected;
  };
  // The range includes both ends: amplitude 9 means ten values. The fraction r is 13730 here, so
  // 137300 >> 16 is 2 and the result is 7. With amplitude 65535 the product shifts back to r
  // itself, which gives 13727.
  for (const Case& c : {Case{5, 0, 5}, Case{5, 9, 5 + static_cast<int32_t>((r * 10) >> 16)},
                        Case{-3, 65535, -3 + static_cast<int32_t>(r)}})
    EXPECT_EQ(FX_RandomIntRange(0, 0, c.base, c.amplitude), c.expected) << c.base << " " << c.amplitude;
  // The repeated tail: a read past 16361 walks the same sequence again.
  for (int32_t k = 0; k < 30; ++k) EXPECT_EQ(FX_RandomValue(16361, k), FX_RandomValue(0, k));
}

TEST_F(ElemSpawn, TheSameSeedGivesTheSameValuesTwice) {
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  // Base -50 and amplitude 100 spread each axis over -50 to 50, so an equal origin is unlikely to
  // come about by chance.
  for (FxFloatRange& axis : def.elems[0].spawnOrigin) axis = {-50.0f, 100.0f};
  def.elems[0].flags = FX_ELEM_SPAWN_OFFSET_SPHERE;
  def.elems[0].spawnOffsetRadius = {10.0f, 5.0f};
  def.elems[0].seedOffset = 321;
  FxEffect* a = makeEffect(&def.def, 0, 900);
  FxEffect* b = makeEffect(&def.def, 0, 900);
  // The third effect differs from the other two in its seed alone.
  FxEffect* c = makeEffect(&def.def, 0, 901);
  for (FxEffect* e : {a, b, c}) spawn(e, 0, 40, 3);
  const FxElem* ea = elemsOf(a, 0).at(0);
  const FxElem* eb = elemsOf(b, 0).at(0);
  const FxElem* ec = elemsOf(c, 0).at(0);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(ea->origin[k], eb->origin[k]);
  EXPECT_NE(std::memcmp(ea->origin, ec->origin, sizeof(ea->origin)), 0) << "another effect seed";
  // And it is the seed rule's: the spawn origin's slots, the sphere's
  // direction and radius.
  const int32_t seed = FX_ElemSeed(3, 900, 321, 40);
  float dir[3];
  FX_RandomUnitVectorFromTable(seed, dir);
  const float radius = 10.0f + 5.0f * FX_RandomValue(seed, FX_RAND_OFFSET_RADIUS);
  // Slots 6, 7 and 8 of the table place x, y and z, and the point on the sphere is added on top.
  // Changing a slot number changes the look of every effect that uses it, and this check would
  // show it.
  for (int32_t k = 0; k < 3; ++k)
    EXPECT_FLOAT_EQ(ea->origin[k], -50.0f + 100.0f * FX_RandomValue(seed, 6 + k) + radius * dir[k]);
  EXPECT_EQ(ea->sequence, 3);
}

TEST_F(ElemSpawn, ADelayWithoutAmplitudeDrawsNothingButTheSeedStillHoldsTheDelayBase) {
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD});
  // The wide range on x serves as a probe: the origin shows which seed it was drawn with.
  for (FxElemDef& e : def.elems) e.spawnOrigin[0] = {0.0f, 1000.0f};
  def.elems[0].spawnDelayMsec = {30, 0};
  def.elems[1].spawnDelayMsec = {30, 200};
  FxEffect* effect = makeEffect(&def.def);
  spawn(effect, 0, 100);
  spawn(effect, 1, 100);
  // The definition index says which case an element belongs to, so the check does not rely on the
  // order of the list.
  for (const FxElem* e : elemsOf(effect, 0)) {
    const int32_t index = e->defIndex & FX_ELEM_DEF_INDEX_MASK;
    int32_t expected = 130;
    // Two seeds are in play. The extra delay is drawn with the seed of time 130, that is 100 plus
    // the base of 30. Once it is added, the start time has changed and the seed is formed again;
    // the origin below is drawn with that second one.
    if (index == 1) expected += FX_RandomIntRange(FX_ElemSeed(0, 77, 0, 130), FX_RAND_SPAWN_DELAY, 0, 200);
    EXPECT_EQ(e->msecBegin, expected) << index;
    const int32_t seed = FX_ElemSeed(0, 77, 0, e->msecBegin);
    EXPECT_FLOAT_EQ(e->origin[0], 1000.0f * FX_RandomValue(seed, 6)) << "the seed of the final start time";
  }
}

// ---------------------------------------------------------------------------
// Sounds and dead-on-arrival
// ---------------------------------------------------------------------------

TEST_F(ElemSpawn, ASoundDueWithin200MsPlaysAtOnceAndALaterOneWaitsAsAListOneElement) {
  TestDef def({FX_ELEM_TYPE_SOUND});
  def.elems[0].visual.text = "snd";
  struct Case {
    int32_t due;
    size_t plays;
    size_t elems;
  };
  // With the clock at 1000, a sound due in 199 ms plays at once and one due in exactly 200 ms
  // waits, so the limit itself belongs to the waiting side.
  system->msecNow = 1000;
  for (const Case& c : {Case{150, 1, 0}, Case{199, 1, 0}, Case{200, 0, 1}, Case{250, 0, 1}}) {
    g_plays.clear();
    // A new effect for each case keeps an element left waiting by one case out of the count of the
    // next.
    FxEffect* effect = makeEffect(&def.def, 1000);
    spawn(effect, 0, 1000 + c.due);
    EXPECT_EQ(g_plays.size(), c.plays) << c.due;
    EXPECT_EQ(elemsOf(effect, 1).size(), c.elems) << c.due;
    // A waiting sound keeps its own due time, 1200 for the case of 200, and not the time at which
    // it was spawned.
    if (c.elems) {
      EXPECT_EQ(elemsOf(effect, 1)[0]->msecBegin, 1000 + c.due);
    }
  }
}

TEST_F(ElemSpawn, AnElementWhoseLifeIsOverIsNotSpawnedUnlessItStartsAnEffect) {
  TestDef impact({});
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  def.elems[0].lifeSpanMsec = {100, 0};
  struct Case {
    int32_t before;
    bool withImpact;
    size_t expected;
  };
  system->msecNow = 5000;
  // A life of 100 ms begun at 4900 ends exactly at 5000 and counts as over; begun at 4901 it has
  // one ms left. With an impact effect linked, the element is made in both cases.
  for (const Case& c : {Case{100, false, 0}, Case{99, false, 1}, Case{100, true, 1}, Case{99, true, 1}}) {
    // The linked definition has no elements: that the link is set is enough to change the outcome.
    def.elems[0].linkedEffects[FX_LINKED_EFFECT_ON_IMPACT] = c.withImpact ? &impact.def : nullptr;
    FxEffect* effect = makeEffect(&def.def, 0);
    spawn(effect, 0, 5000 - c.before);
    EXPECT_EQ(elemsOf(effect, 0).size(), c.expected) << c.before << (c.withImpact ? " with impact" : "");
  }
}

// An element that asks for an occlusion query gets its effect one query
// from the client game's allocator, once, with the definition's depth
// bias; an element that does not ask takes none.
struct OcclusionCalls {
  int32_t calls = 0;
  float bias = 0.0f;
};
OcclusionCalls g_occlusion;

TEST_F(ElemSpawn, AnOcclusionQueryElementGivesItsEffectOneQueryWithTheDepthBias) {
  // The record is a global, so it starts from zero here even when the test is run more than once.
  g_occlusion = OcclusionCalls{};
  FX_SetOcclusionQueryAlloc([](int32_t, const float*, int32_t, float bias) -> uint16_t {
    ++g_occlusion.calls;
    g_occlusion.bias = bias;
    // An arbitrary number that is easy to recognise in the effect afterwards.
    return 9;
  });
  TestDef plain({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  FxEffect* without = makeEffect(&plain.def);
  spawn(without, 0, 0);
  EXPECT_EQ(without->occlusionQuery, FX_HANDLE16_NONE);
  EXPECT_EQ(g_occlusion.calls, 0);
  TestDef queried({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD});
  for (FxElemDef& e : queried.elems) e.flags = FX_ELEM_USE_OCCLUSION_QUERY;
  queried.def.occlusionDepthBias = 2.5f;
  FxEffect* with = makeEffect(&queried.def);
  spawn(with, 0, 0);
  // The effect already has its query by now, so this spawn must not ask the allocator for another.
  spawn(with, 1, 0);
  EXPECT_EQ(with->occlusionQuery, 9);
  EXPECT_EQ(g_occlusion.calls, 1) << "the second element shares the effect's query";
  EXPECT_FLOAT_EQ(g_occlusion.bias, 2.5f);
  // TearDown does not remove this allocator. Left in place, it would answer 9 in the next test,
  // which needs the renderer's own pool.
  FX_SetOcclusionQueryAlloc(nullptr);
}

// Without an installed allocator the query is a record of the renderer's
// pool, held until the effect gives it back.
TEST_F(ElemSpawn, AnEffectsOcclusionQueryIsARecordOfTheRenderersPool) {
  // The records start out free, so the checks for queries in use speak of this test alone.
  R_InitOcclusionQueryRecords();
  TestDef queried({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  queried.elems[0].flags = FX_ELEM_USE_OCCLUSION_QUERY;
  FxEffect* with = makeEffect(&queried.def);
  spawn(with, 0, 0);
  const uint16_t query = with->occlusionQuery;
  ASSERT_LT(query, R_SUN_OCCLUSION_QUERY) << "a record of the first kind";
  EXPECT_TRUE(R_HasOcclusionQueries(0));
  // The record is taken: the next query is another one.
  const uint16_t next = R_AllocOcclusionQuery(0, nullptr, true, 0.0f, false);
  EXPECT_NE(next, query);
  R_FreeOcclusionQuery(next);
  R_FreeOcclusionQuery(query);
  // The test has given the record back by hand, so the effect must no longer name it when TearDown
  // shuts the system down.
  with->occlusionQuery = FX_HANDLE16_NONE;
  EXPECT_FALSE(R_HasOcclusionQueries(0));
}

TEST_F(ElemSpawn, AFullElementPoolPrintsWarning65OnceAndDropsTheSpawns) {
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  // Four effects hold the whole pool (an effect counts at most 8191
  // references).
  for (int32_t e = 0; e < 4; ++e) {
    FxEffect* holder = makeEffect(&def.def);
    // Allocating directly skips the spawn rules, so each call takes one slot. Stopping at the
    // first failure makes sure that the pool really is full before the spawns below are tried.
    for (int32_t i = 0; i < FX_ELEM_LIMIT / 4; ++i) ASSERT_NE(FX_AllocElem(system, holder, 0, 0, 0), FX_HANDLE_NONE);
  }
  FxEffect* effect = makeEffect(&def.def);
  // A refused spawn must leave the reference count as it was; an extra reference would belong to
  // no element.
  const uint32_t refs = effect->status & FX_STATUS_REF_COUNT_MASK;
  // Each of the three attempts raises the warning, but they fall within one repeat interval, so
  // one line is printed.
  for (int32_t i = 0; i < 3; ++i) spawn(effect, 0, 0, i);
  EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_ELEM_LIMIT), 3);
  EXPECT_EQ(FX_WarningPrintedCount(FX_WARN_ELEM_LIMIT), 1) << "once per repeat interval";
  EXPECT_EQ(effect->status & FX_STATUS_REF_COUNT_MASK, refs) << "nothing else changed";
  EXPECT_EQ(FX_CountElems(system, effect, 0), 0);
}

TEST_F(ElemSpawn, WithoutAValidCullViewOrOutsideTheSpawnRangeNothingSpawns) {
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  FxEffect* effect = makeEffect(&def.def);
  system->camera.isValid = 0;
  spawn(effect, 0, 0);
  EXPECT_TRUE(elemsOf(effect, 0).empty());
  system->camera.isValid = 1;
  // The pair is the start and the length of the range: 100 to 150 units from the camera, both ends
  // included.
  def.elems[0].spawnRange = {100.0f, 50.0f};
  struct Case {
    float distance;
    size_t expected;
  };
  for (const Case& c : {Case{99.0f, 0}, Case{100.0f, 1}, Case{150.0f, 1}, Case{151.0f, 0}}) {
    FxEffect* e = makeEffect(&def.def);
    // The effect stays at the origin and the camera moves, so its x is the distance.
    system->camera.origin[0] = c.distance;
    spawn(e, 0, 0);
    EXPECT_EQ(elemsOf(e, 0).size(), c.expected) << c.distance;
  }
  // The frustum: a plane the spawn lies more than the cull radius behind.
  def.elems[0].spawnRange = {0.0f, 0.0f};
  def.elems[0].flags = FX_ELEM_SPAWN_FRUSTUM_CULL;
  def.elems[0].spawnFrustumCullRadius = 5.0f;
  system->camera.frustumPlaneCount = 1;
  const float plane[4] = {1.0f, 0.0f, 0.0f, 10.0f};  // x ≥ 10 is inside
  std::memcpy(system->camera.frustum[0], plane, sizeof(plane));
  // The number is now the spawn's x. At 4 it lies 6 units behind the plane, more than the radius
  // of 5, and is culled; at 6 it lies 4 behind and spawns. The camera still stands at 151 from the
  // last case, so this also shows that a range of 0 and 0 switches the distance check off.
  for (const Case& c : {Case{4.0f, 0}, Case{6.0f, 1}}) {
    FxEffect* e = makeEffect(&def.def);
    e->frameAtSpawn.origin[0] = c.distance;
    spawn(e, 0, 0);
    EXPECT_EQ(elemsOf(e, 0).size(), c.expected) << c.distance;
  }
}

// ---------------------------------------------------------------------------
// Looping spawns
// ---------------------------------------------------------------------------

TEST_F(ElemSpawn, ALoopingCountOfThreeSpawnsOnlySequencesBelowThreeOverSixIntervals) {
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD}, 1);
  // One element every 100 ms, three in all.
  def.elems[0].spawn = {100, 3};
  // The long life keeps the elements from being dropped as already dead, so the count alone limits
  // them.
  def.elems[0].lifeSpanMsec = {10000, 0};
  FxEffect* effect = makeEffect(&def.def);
  const uint32_t handle = FX_EffectToHandle(system, effect);
  // This makes sequence 0 at time 0. The update below covers the times after its start up to and
  // including its end, so it would not make that one itself.
  FX_SpawnInitialLoopingElems(system, false, effect, handle, false);
  // The span holds six intervals, at 100 to 600 ms, which stand for sequences 1 to 6. Those from 3
  // on are past the count and are left out.
  FX_SpawnLoopingElements(system, false, effect, handle, 0, &AT_ORIGIN, &AT_ORIGIN, 0, 0, 600);
  std::set<int32_t> sequences, times;
  for (const FxElem* e : elemsOf(effect, 0)) {
    sequences.insert(e->sequence);
    times.insert(e->msecBegin);
  }
  EXPECT_EQ(sequences, (std::set<int32_t>{0, 1, 2}));
  EXPECT_EQ(times, (std::set<int32_t>{0, 100, 200}));
}

TEST_F(ElemSpawn, ATenSecondGapSpawnsOnlyTheLast501MsForElementsLiving500Ms) {
  // An impact effect keeps dead-on-arrival spawns alive, so only the skip
  // keeps the early ones out.
  TestDef impact({});
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD}, 1);
  def.elems[0].spawn = {100, FX_LOOP_ENDLESS};
  def.elems[0].lifeSpanMsec = {400, 100};
  def.elems[0].linkedEffects[FX_LINKED_EFFECT_ON_IMPACT] = &impact.def;
  // The longest life is the base plus the whole amplitude, 400 + 100. With the second argument
  // true the looping is counted in as well, and an endless loop runs up to the cap given.
  EXPECT_EQ(FX_GetElementDefMaxLife(&def.elems[0], false, 10000), 500);
  EXPECT_EQ(FX_GetElementDefMaxLife(&def.elems[0], true, 10000), 10000) << "endless loops, capped";
  FxEffect* effect = makeEffect(&def.def);
  // An element begun before 9500 would be over by now even with the longest life, so the spawner
  // starts at 10000 - 500. Both ends count, which makes 501 ms and six spawns.
  system->msecNow = 10000;
  FX_SpawnLoopingElements(system, false, effect, FX_EffectToHandle(system, effect), 0, &AT_ORIGIN, &AT_ORIGIN, 0, 0,
                          10000);
  std::set<int32_t> times;
  for (const FxElem* e : elemsOf(effect, 0)) times.insert(e->msecBegin);
  EXPECT_EQ(times, (std::set<int32_t>{9500, 9600, 9700, 9800, 9900, 10000}));
}

TEST_F(ElemSpawn, AnIntervalOfZeroSpawnsAtMostOncePerMillisecond) {
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD}, 1);
  // An interval of 0 is treated as 1 ms, so sequence n falls at n ms. Sequence 0 belongs to time
  // 0, which the span leaves out, and 1 to 4 remain of the five.
  def.elems[0].spawn = {0, 5};
  FxEffect* effect = makeEffect(&def.def);
  FX_SpawnLoopingElements(system, false, effect, FX_EffectToHandle(system, effect), 0, &AT_ORIGIN, &AT_ORIGIN, 0, 0,
                          100);
  std::set<int32_t> times;
  for (const FxElem* e : elemsOf(effect, 0)) times.insert(e->msecBegin);
  EXPECT_EQ(times, (std::set<int32_t>{1, 2, 3, 4}));
}

TEST_F(ElemSpawn, TheRemainingSpawnsOfFiniteLoopsAreMadeAtOnceAtTheirOwnTimes) {
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD}, 2);
  // The four spawns fall at 0, 50, 100 and 150 ms.
  def.elems[0].spawn = {50, 4};
  def.elems[1].spawn = {50, FX_LOOP_ENDLESS};
  for (FxElemDef& e : def.elems) e.lifeSpanMsec = {100000, 0};
  FxEffect* effect = makeEffect(&def.def);
  // By 60 ms the spawns at 0 and 50 are already past, so 100 and 150 are the ones still owed.
  effect->msecLastUpdate = 60;
  // The spawns are made now but keep the times they would have had, as the begin times below show.
  FX_SpawnRemainingLoopingElements(system, false, effect, FX_EffectToHandle(system, effect));
  std::set<int32_t> times;
  for (const FxElem* e : elemsOf(effect, 0)) {
    EXPECT_EQ(e->defIndex & FX_ELEM_DEF_INDEX_MASK, 0) << "endless loops are left to the update";
    times.insert(e->msecBegin);
  }
  EXPECT_EQ(times, (std::set<int32_t>{100, 150}));
}

TEST_F(ElemSpawn, OneShotCountsComeFromTheEffectSeedAndAMutualRunnerCycleHasAFiniteLife) {
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  // Base 2 and amplitude 3 allow two to five elements.
  def.elems[0].spawn = {2, 3};
  FxEffect* effect = makeEffect(&def.def, 0, 500);
  FX_SpawnOneShotElems(system, false, effect, FX_EffectToHandle(system, effect), false);
  // The count is drawn from the effect's own seed of 500, not from an element seed, as it must be
  // known before any element has a sequence.
  EXPECT_EQ(static_cast<int32_t>(elemsOf(effect, 0).size()), FX_RandomIntRange(500, FX_RAND_ONE_SHOT_COUNT, 2, 3));
  // A runner whose child is its own definition.
  TestDef runner({FX_ELEM_TYPE_RUNNER});
  // The definition runs itself, so a walk that followed the link without limit would never end.
  // Each level adds a life of 0, and the result is 0.
  runner.elems[0].visual.effect = &runner.def;
  runner.elems[0].lifeSpanMsec = {0, 0};
  EXPECT_EQ(FX_GetEffectDefMaxLife(&runner.def, 1000), 0);
}

TEST_F(ElemSpawn, ADecalGoesToTheMarksAndTakesNoElement) {
  // The fixture starts the effect system only; the marks are a system of their own and are needed
  // here.
  FX_InitMarksSystem(0);
  TestDef def({FX_ELEM_TYPE_DECAL});
  FxEffect* effect = makeEffect(&def.def);
  effect->markEntnum = 42;
  effect->effectFlags |= FX_EFFECT_MARKS_VIEW_MODEL;
  spawn(effect, 0, 0);
  // Without a visual-state graph its size is 0: no mark either.
  EXPECT_EQ(FX_GetMarksSystem(0)->allocedMarkCount, 0u);
  for (int32_t list = 0; list < FX_ELEM_LIST_COUNT; ++list) EXPECT_TRUE(elemsOf(effect, list).empty());
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

TEST_F(ElemSpawn, AnElementRunningInTheEffectsFrameKeepsItsOriginLocalToIt) {
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  def.elems[0].flags = FX_ELEM_RUN_RELATIVE_TO_EFFECT | FX_ELEM_SPAWN_RELATIVE_TO_EFFECT;
  // Ten units along the effect's forward axis, with no random part.
  def.elems[0].spawnOrigin[0] = {10.0f, 0.0f};
  FxEffect* effect = makeEffect(&def.def);
  // A quarter turn about z, at (100, 0, 0): forward is +y.
  const float half = 0.70710678f;
  // The two equal parts of the quaternion, z and w, are the sine and cosine of 45 degrees, half of
  // the turn.
  effect->frameAtSpawn = FxSpatialFrame{{0, 0, half, half}, {100, 0, 0}};
  spawn(effect, 0, 0);
  const FxElem* e = elemsOf(effect, 0).at(0);
  // The stored origin is still (10, 0, 0): neither the turn nor the position of the effect has
  // gone into it.
  EXPECT_NEAR(e->origin[0], 10.0f, 1e-4f);
  EXPECT_NEAR(e->origin[1], 0.0f, 1e-4f);
  // Placed back in the world through the run-mode orientation.
  FxOrientation orient;
  FX_GetElementOrientation(&def.elems[0], effect, &effect->frameAtSpawn, 0, &orient, &system->camera);
  float world[3];
  FX_OrientationTransformPoint(&orient, e->origin, world);
  // The turn takes (10, 0, 0) to (0, 10, 0) and the effect's position adds 100 on x, which gives
  // (100, 10, 0).
  EXPECT_NEAR(world[0], 100.0f, 1e-3f);
  EXPECT_NEAR(world[1], 10.0f, 1e-3f);
  // In world run mode the same spawn keeps world coordinates.
  def.elems[0].flags = FX_ELEM_SPAWN_RELATIVE_TO_EFFECT;
  FxEffect* inWorld = makeEffect(&def.def);
  inWorld->frameAtSpawn = effect->frameAtSpawn;
  spawn(inWorld, 0, 0);
  // Without the run flag the turn and position go in at the spawn, so y is 10 in the element
  // itself.
  EXPECT_NEAR(elemsOf(inWorld, 0).at(0)->origin[1], 10.0f, 1e-4f);
}

TEST_F(ElemSpawn, TheVelocityGraphBlendsItsWorldSamplesInUnitsPerSecond) {
  TestDef def({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  def.elems[0].flags = FX_ELEM_VELOCITY_WORLD;
  // One interval has two samples, one at each end of the life.
  def.elems[0].velIntervalCount = 1;
  float samples[2][24] = {};
  samples[0][12] = 0.001f;  // world velocity x in units per ms
  samples[1][12] = 0.003f;
  def.elems[0].velSamples = reinterpret_cast<FxFirstSample*>(samples);
  // Identity axes, so the world samples and the element's axes agree and no rotation hides in the
  // result.
  FxOrientation orient{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const float own[3] = {0, 0, 5};
  struct Case {
    int32_t age;
    float x;
  };
  // At age 500 of 1000 the blend is halfway between 0.001 and 0.003, that is 0.002 units per ms or
  // 2 per second.
  for (const Case& c : {Case{0, 1.0f}, Case{500, 2.0f}, Case{1000, 3.0f}}) {
    float v[3];
    FX_GetElementVelocity(&def.elems[0], 0, 1000, c.age, &orient, own, v);
    EXPECT_NEAR(v[0], c.x, 1e-4f) << c.age;
    EXPECT_FLOAT_EQ(v[2], 5.0f) << "plus its own velocity";
  }
}

TEST_F(ElemSpawn, EveryTrailStartsWithTwoTrailElements) {
  TestDef def({FX_ELEM_TYPE_TRAIL}, 1);
  FxEffect* effect = makeEffect(&def.def);
  FX_SpawnInitialLoopingElems(system, false, effect, FX_EffectToHandle(system, effect), false);
  // A trail handle divided by 6 is the trail's index, and a trail element handle divided by 9 is
  // that element's. The divisor must match the pool.
  const FxTrail* trail = &system->trails[effect->firstTrailHandle / 6];
  int32_t count = 0;
  for (uint32_t h = trail->firstTrailElemHandle; h != FX_HANDLE_NONE; h = system->trailElems[h / 9].nextTrailElemHandle)
    ++count;
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(elemsOf(effect, 0).empty()) << "a trail definition makes no element of its own";
}

// ---------------------------------------------------------------------------
// Trails
// ---------------------------------------------------------------------------

TEST_F(ElemSpawn, TrailThinningAtR100WithTheCamera250AwayKeepsCountersZeroAndMultiplesOfFour) {
  TestDef def({FX_ELEM_TYPE_TRAIL}, 1);
  // R is the start plus the length of the range, 60 + 40.
  def.elems[0].spawnRange = {60.0f, 40.0f};
  FxEffect* effect = makeEffect(&def.def);
  // The handle must name a trail before it is turned into an index.
  ASSERT_NE(effect->firstTrailHandle, FX_HANDLE_NONE);
  FxTrail* trail = &system->trails[effect->firstTrailHandle / 6];
  // With no valid camera, the distance is taken from viewOrigin, which the next line puts 250
  // units away, two and a half times R.
  system->camera.isValid = 0;
  system->viewOrigin[0] = 250.0f;
  for (int32_t i = 0; i < 16; ++i)
    FX_TrySpawnTrailElement(system, effect, FX_EffectToHandle(system, effect), trail, &AT_ORIGIN, 0, 0.0f);
  std::vector<int32_t> kept;
  for (uint32_t h = trail->firstTrailElemHandle; h != FX_HANDLE_NONE; h = system->trailElems[h / 9].nextTrailElemHandle)
    kept.push_back(system->trailElems[h / 9].sequence);
  // The list runs from the oldest element to the newest, so the kept counters come out in rising
  // order.
  EXPECT_EQ(kept, (std::vector<int32_t>{0, 4, 8, 12}));
  EXPECT_EQ(trail->sequence, 16) << "the counter advances past thinned elements";
  // Within 250 units of a valid camera nothing is thinned.
  system->camera.isValid = 1;
  for (int32_t i = 0; i < 4; ++i)
    FX_TrySpawnTrailElement(system, effect, FX_EffectToHandle(system, effect), trail, &AT_ORIGIN, 0, 0.0f);
  int32_t count = 0;
  for (uint32_t h = trail->firstTrailElemHandle; h != FX_HANDLE_NONE; h = system->trailElems[h / 9].nextTrailElemHandle)
    ++count;
  // The four elements kept earlier plus all four of this round.
  EXPECT_EQ(count, 8);
}

TEST_F(ElemSpawn, TrailElementsFollowThePathByDistanceAndKeepTheOwedFraction) {
  TestDef def({FX_ELEM_TYPE_TRAIL}, 1);
  const float rates[5] = {0, 0, 0.1f, 0.0f, 0.0f};  // one element per 10 units
  // For a trail definition the rates are reached through the mesh pointer, so the array must live
  // as long as the definition is used.
  def.elems[0].mesh = reinterpret_cast<FxElementMesh*>(const_cast<float*>(rates));
  FxEffect* effect = makeEffect(&def.def);
  FxTrail* trail = &system->trails[effect->firstTrailHandle / 6];
  FxSpatialFrame end = AT_ORIGIN;
  end.origin[0] = 35.0f;
  // The path of 35 units at 0.1 per unit owes 3.5 elements. Three are placed, at 10, 20 and 30,
  // and the half is kept in spawnResidual for the next stretch, so that many short moves make as
  // many elements as one long one.
  FX_SpawnTrailElementsAlongPath(system, effect, FX_EffectToHandle(system, effect), trail, &AT_ORIGIN, &end, 0, 0,
                                 0.0f, 35.0f, 0.0f);
  std::vector<float> xs;
  for (uint32_t h = trail->firstTrailElemHandle; h != FX_HANDLE_NONE; h = system->trailElems[h / 9].nextTrailElemHandle)
    xs.push_back(system->trailElems[h / 9].origin[0]);
  ASSERT_EQ(xs.size(), 3u);
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], 10.0f * static_cast<float>(i + 1), 1e-3f);
  EXPECT_NEAR(trail->spawnResidual, 0.5f, 1e-5f);
  // Turn angle: a half turn about z is π.
  effect->frameNow.quat[2] = 1.0f;
  effect->frameNow.quat[3] = 0.0f;
  EXPECT_NEAR(FX_GetEffectTurnAngle(effect), 3.14159265f, 1e-4f);
}

// ---------------------------------------------------------------------------
// Physics models
// ---------------------------------------------------------------------------

struct PhysCalls {
  // What the fake physics was asked to do. The position and the callback are those of the latest
  // call, and the counts run over the whole test.
  int32_t creates = 0;
  int32_t destroys = 0;
  float position[3] = {};
  uint64_t userData = 0;
  FxPhysContactCallback callback = nullptr;
  bool collisionFlagZero = false;
};
PhysCalls g_phys;
// The addresses below are markers to be compared, never read through by the fakes.
const PhysPreset* const FAKE_PRESET = reinterpret_cast<const PhysPreset*>(0x80);
XModel* const WITH_PRESET = reinterpret_cast<XModel*>(0x100);
XModel* const WITHOUT_PRESET = reinterpret_cast<XModel*>(0x200);

void installFakePhysics() {
  g_phys = PhysCalls{};
  FxPhysicsHooks hooks{};
  hooks.objCreate = [](int32_t world, const float* p, const float*, const float*, const PhysPreset* preset) -> uint64_t {
    // A wrong world or preset gets 0, which stands for no object, so creates counts only the
    // requests that were made as expected.
    if (world != FX_PHYSICS_WORLD || preset != FAKE_PRESET) return 0;
    std::memcpy(g_phys.position, p, sizeof(g_phys.position));
    // Objects are numbered from 1, which keeps the first one apart from the 0 of a refusal.
    return ++g_phys.creates;
  };
  hooks.objDestroy = [](int32_t, uint64_t) { ++g_phys.destroys; };
  hooks.objSetModelCollision = [](const XModel*, int32_t, uint64_t, int32_t flag) { g_phys.collisionFlagZero = flag == 0; };
  hooks.objSetAngularVelocity = [](int32_t, uint64_t, const float*) {};
  hooks.objSetContactCallback = [](int32_t, uint64_t, FxPhysContactCallback cb, uint64_t user) {
    g_phys.callback = cb;
    g_phys.userData = user;
  };
  hooks.modelPhysPreset = [](const XModel* m) { return m == WITH_PRESET ? FAKE_PRESET : nullptr; };
  FX_SetPhysicsHooks(&hooks);
}

TEST_F(ElemSpawn, AModelWithAPresetBecomesAnObjectWithAContactRecordAndOtherwiseIsFreedAtOnce) {
  installFakePhysics();
  TestDef def({FX_ELEM_TYPE_MODEL});
  def.elems[0].flags = FX_ELEM_USE_MODEL_PHYSICS | FX_ELEM_DIE_ON_TOUCH;
  // A height other than zero, so the position check below can tell the element's origin from a
  // default.
  def.elems[0].spawnOrigin[2] = {64.0f, 0.0f};
  def.elems[0].visual.model = WITH_PRESET;
  FxEffect* effect = makeEffect(&def.def);
  spawn(effect, 0, 0);
  ASSERT_EQ(elemsOf(effect, 1).size(), 1u);
  const FxElem* elem = elemsOf(effect, 1)[0];
  EXPECT_EQ(elem->physObject, 1u);
  EXPECT_FLOAT_EQ(g_phys.position[2], 64.0f);
  EXPECT_TRUE(g_phys.collisionFlagZero);
  ASSERT_LT(elem->physContact, static_cast<uint32_t>(FX_PHYSICS_CONTACT_LIMIT));
  // A time of -1 marks a record that has had no contact yet.
  EXPECT_EQ(system->physicsContacts[elem->physContact].msec, -1);
  ASSERT_EQ(g_phys.callback, &FX_RecordPhysicsContact);
  // The index sits in the upper 32 bits and the client in the lower ones: record 3 of client 0
  // would be 0x300000000. The callback finds its record from this number alone.
  EXPECT_EQ(g_phys.userData, uint64_t{elem->physContact} << 32) << "client 0, the record's index";
  // The contact is stamped with the system's clock, so the time is set before the callback is run
  // by hand.
  system->msecNow = 345;
  const float at[3] = {1, 2, 3}, up[3] = {0, 0, 1};
  g_phys.callback(at, up, 7.5f, 2, 9, g_phys.userData);
  const FxPhysicsContact& contact = system->physicsContacts[elem->physContact];
  EXPECT_EQ(contact.msec, 345);
  EXPECT_FLOAT_EQ(contact.strength, 7.5f);
  EXPECT_EQ(contact.surfaceType, 9);
  // Freed: its object and record go with it.
  FX_FreeElement(system, effect->firstElemHandle[1], effect, 1);
  EXPECT_EQ(g_phys.destroys, 1);

  // No preset, or spawned before the client game's previous frame: no
  // object, no element.
  def.elems[0].visual.model = WITHOUT_PRESET;
  FxEffect* bare = makeEffect(&def.def);
  spawn(bare, 0, 0);
  EXPECT_TRUE(elemsOf(bare, 1).empty());
  def.elems[0].visual.model = WITH_PRESET;
  // The new hook is added to a copy of the installed set, so the fixture's sound hooks stay in
  // place.
  FxClientGameHooks hooks = FX_GetClientGameHooks();
  hooks.isBeforePreviousFrameTime = [](int32_t, int32_t msec) { return msec < 100; };
  FX_SetClientGameHooks(&hooks);
  FxEffect* old = makeEffect(&def.def);
  spawn(old, 0, 50);
  EXPECT_TRUE(elemsOf(old, 1).empty());
  // Still the one object of the first spawn: neither refused spawn got as far as making one.
  EXPECT_EQ(g_phys.creates, 1);
}

// ---------------------------------------------------------------------------
// Spark fountains
// ---------------------------------------------------------------------------

struct SparkDef {
  TestDef def{{FX_ELEM_TYPE_SPARK_FOUNTAIN}};
  // The element definition points into this array, so a SparkDef must stay where it was built
  // while it is used.
  float params[13] = {};
  explicit SparkDef(float spread, uint32_t flags = 0) {
    // Times are in ms here, so gravity is in units per ms squared and the speeds of 0.2 to 0.4 are
    // 200 to 400 units per second.
    params[0] = -0.001f;  // gravity
    params[1] = 0.5f;     // bounce
    params[2] = 0.0f;     // bounce spread
    params[7] = 0.2f;     // min speed
    params[8] = 0.4f;     // max speed
    params[9] = spread;
    def.elems[0].extra52 = reinterpret_cast<uint8_t*>(params);
    def.elems[0].spawn = {64, 0};
    def.elems[0].flags = flags;
  }
};

// Reads from the first block only, so i must be below FX_SPARK_BLOCK_PARTICLES. The effect needs a
// fountain state for definition 0, which is used without a check.
const FxSparkFountainParticle& particle(FxSystem* system, FxEffect* effect, int32_t i) {
  FxSparkFountainState* state = FX_FindSparkFountainState(system, effect, 0);
  return FX_SparkFountainBlock(system, state->blocks[0])->particles[i];
}

TEST_F(ElemSpawn, LaunchSpreadZeroSendsEveryParticleForwardAndOneAnywhere) {
  struct Case {
    float spread;
    bool allForward;
  };
  for (const Case& c : {Case{0.0f, true}, Case{1.0f, false}}) {
    SparkDef spark(c.spread);
    FxEffect* effect = makeEffect(&spark.def.def);
    spawn(effect, 0, 0);
    ASSERT_EQ(elemsOf(effect, 1).size(), 1u);
    int32_t forward = 0;
    for (int32_t i = 0; i < FX_SPARK_BLOCK_PARTICLES; ++i) {
      const FxSparkFountainParticle& p = particle(system, effect, i);
      const float* v = p.segmentVelocity[0];
      const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      EXPECT_GE(speed, 0.2f - 1e-5f);
      EXPECT_LE(speed, 0.4f + 1e-5f);
      // The x part of the unit direction is the cosine of the angle to forward, so above 0.9999
      // means within about 0.8 degrees.
      if (v[0] / speed > 0.9999f) ++forward;
      // A launched particle has one segment, begun at time 0. FLT_MAX as the start of the second
      // means that no bounce is known yet.
      EXPECT_EQ(p.segmentStart[0], 0.0f);
      EXPECT_EQ(p.segmentStart[1], FLT_MAX);
    }
    if (c.allForward)
      EXPECT_EQ(forward, FX_SPARK_BLOCK_PARTICLES) << "along the element's forward axis";
    else
      EXPECT_LT(forward, 4) << "fully random directions";
  }
}

TEST_F(ElemSpawn, TwoElementsOfOneFountainDefinitionShareItsBlocks) {
  SparkDef spark(0.5f);
  spark.def.def.elemDefCountOneShot = 1;
  FxEffect* effect = makeEffect(&spark.def.def);
  spawn(effect, 0, 0, 0);
  // A copy, not a reference, since it has to keep the values from before the second spawn.
  const FxSparkFountainParticle first = particle(system, effect, 17);
  spawn(effect, 0, 0, 1);
  EXPECT_EQ(elemsOf(effect, 1).size(), 2u);
  EXPECT_EQ(std::memcmp(&first, &particle(system, effect, 17), sizeof(first)), 0) << "not launched again";
  FxSparkFountainState* state = FX_FindSparkFountainState(system, effect, 0);
  EXPECT_EQ(state->simulated, 1);
  EXPECT_EQ(state->simBlock, 0);
  // An effect without a state for the definition frees the element.
  FxEffect* stateless = makeEffect(&spark.def.def);
  // Dropping the handle leaves the effect without the state its fountain needs, so the element
  // must not stay in the list.
  stateless->firstSparkFountainState = FX_HANDLE_NONE;
  spawn(stateless, 0, 0);
  EXPECT_TRUE(elemsOf(stateless, 1).empty());
}

// Each entry is one traced chord, its start first and its end second.
std::vector<std::pair<std::vector<float>, std::vector<float>>> g_chords;

TEST_F(ElemSpawn, ASparkArcIsNeverTracedInItsFirst10MsAndBouncesOffWhatItHits) {
  g_chords.clear();
  FxClientGameHooks hooks = FX_GetClientGameHooks();
  // A floor at z = -2: a chord that goes down through it hits it.
  hooks.particleTrace = [](int32_t, const float* s, const float* e, uint32_t, float* fraction, float* normal) {
    g_chords.push_back({{s[0], s[1], s[2]}, {e[0], e[1], e[2]}});
    *fraction = 1.0f;
    // Only a downward crossing counts as a hit. The fraction is the part of the chord above the
    // floor: from z = -1 to z = -3 it is 1 / 2.
    if (e[2] < -2.0f && s[2] >= -2.0f) {
      *fraction = (s[2] + 2.0f) / (s[2] - e[2]);
      normal[0] = normal[1] = 0.0f;
      normal[2] = 1.0f;
    }
  };
  FX_SetClientGameHooks(&hooks);
  const float start[3] = {0, 0, 0};
  // The free arc meets the floor where 0.05 t + 0.0005 t² = 2, at about 30.6 ms, well after the 10
  // ms that are not traced.
  const float velocity[3] = {0.1f, 0.0f, -0.05f};  // leaving the floor downward
  float t, hit[3], normal[3], corrected[3];
  const bool bounced = FX_TraceParticleArc(start, velocity, -0.001f, 5000.0f, 0x2001, &t, hit, normal, corrected);
  ASSERT_FALSE(g_chords.empty());
  // At 0.1 units per ms the particle has moved 1 unit on x by then.
  EXPECT_FLOAT_EQ(g_chords[0].first[0], 1.0f) << "the first chord starts at 10 ms";
  EXPECT_TRUE(bounced);
  EXPECT_GT(t, 20.0f);
  EXPECT_NEAR(hit[2], -2.0f, 1e-4f);
  // The corrected velocity makes the arc pass through the hit point.
  EXPECT_NEAR(corrected[2] * t - 0.0005f * t * t, -2.0f, 1e-3f);
  // A spark launched upward falls back through its start to the floor and
  // bounces: its second segment starts on the floor moving up.
  g_chords.clear();
  // Spread 0 sends all the particles exactly along the forward axis, so the path can be worked
  // out.
  SparkDef spark(0.0f);
  spark.def.elems[0].spawnAngles[1] = {-1.5707964f, 0.0f};  // forward turned to face up
  FxEffect* effect = makeEffect(&spark.def.def);
  spawn(effect, 0, 0);
  FxSparkFountainState* state = FX_FindSparkFountainState(system, effect, 0);
  FX_SimulateParticleBounces(system, &spark.def.elems[0], state);
  // One call takes the offset on to 16, past particle 0, which is read below.
  EXPECT_EQ(state->simParticleOffset, 16);
  const FxSparkFountainParticle& p = particle(system, effect, 0);
  // The second segment now has a real start time in place of FLT_MAX. For speeds of 0.2 to 0.4 the
  // fall back to z = -2 takes about 410 to 805 ms.
  EXPECT_GT(p.segmentStart[1], 0.0f);
  EXPECT_LT(p.segmentStart[1], 5000.0f);
  EXPECT_NEAR(p.segmentOrigin[1][2], -2.0f, 1e-3f);
  EXPECT_GT(p.segmentVelocity[1][2], 0.0f) << "reflected off the floor";
}

// The roots are those of a t² + b t + c = 0, and 0 is also the answer when there is none to give.
TEST(ElemRoots, TheSmallestNonNegativeRoot) {
  struct Case {
    float a, b, c, expected;
  };
  // Among the cases, a = 0 is the linear equation: 2t - 4 gives 2, while 2t + 4 has only the root
  // -2 and gives 0. For 1, -3, 2 the roots are 1 and 2 and the smaller wins; for 1, 3, 2 both are
  // negative. The case with a = -1 shows that the order of the roots does not depend on the sign
  // of a.
  for (const Case& c : {Case{0, 2, -4, 2}, Case{0, 2, 4, 0}, Case{0, 0, 1, 0}, Case{1, 0, -4, 2}, Case{1, 0, 4, 0},
                        Case{-1, 0, 4, 2}, Case{1, -3, 2, 1}, Case{1, 3, 2, 0}})
    EXPECT_NEAR(FX_SmallestNonNegativeRoot(c.a, c.b, c.c), c.expected, 1e-5f) << c.a << " " << c.b << " " << c.c;
}

}  // namespace
