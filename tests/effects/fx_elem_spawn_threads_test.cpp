// Element spawning from four threads at once, each spawning and freeing the
// elements of its own effect as the update jobs do, while physics world 1
// steps on a fifth and reports its bodies' contacts into the effects'
// contact records.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "effects/fx_elem_spawn.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "physics/engine/phys_impulse.h"
#include "phys_test_env.h"

namespace {

constexpr int32_t SPAWNERS = 4;
constexpr int32_t FRAMES = 1000;
constexpr int32_t MODELS = 8;
const FxSpatialFrame AT_ORIGIN{{0, 0, 0, 1}, {0, 0, 0}};
// An address used purely as an identity: the preset hook below compares it and the collision hook
// ignores its model argument, so neither reads a model through it.
XModel* const TEST_MODEL = reinterpret_cast<XModel*>(0x100);
// The hooks are lambdas without captures, so the preset reaches them through a global rather than
// a fixture member.
const PhysPreset* g_preset = nullptr;

// def.elemDefs points into elems, so a TestDef has to outlive the effects made from it. It must
// not be copied either: the copy's def would still point at the first one's vector.
struct TestDef {
  FxEffectDef def{};
  std::vector<FxElemDef> elems;
  TestDef(std::vector<uint8_t> types, int32_t looping) {
    elems.resize(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      std::memset(&elems[i], 0, sizeof(FxElemDef));
      elems[i].elemType = types[i];
      elems[i].visualCount = 1;
      elems[i].lifeSpanMsec = {1000000, 0};
      // One element every 10 ms without end, so a 50 ms frame yields five.
      elems[i].spawn = {10, FX_LOOP_ENDLESS};
    }
    def.name = "threads_test";
    def.elemDefCountLooping = looping;
    def.elemDefCountOneShot = static_cast<int32_t>(types.size()) - looping;
    def.elemDefs = elems.data();
  }
};

class ElemSpawnThreads : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    Phys_CreateClientWorlds();
    floorAt(FX_PHYSICS_WORLD, 0.0f);
    g_preset = preset(1.0f, 0.5f, 0.6f);
    // The engine's own services, with a model whose collision is a box and
    // whose preset the test holds.
    FxPhysicsHooks hooks = FX_GetPhysicsHooks();
    ASSERT_NE(hooks.objCreate, nullptr) << "physics start-up installs the services";
    hooks.modelPhysPreset = [](const XModel* m) { return m == TEST_MODEL ? g_preset : nullptr; };
    hooks.objSetModelCollision = [](const XModel*, int32_t world, uint64_t h, int32_t) {
      const PhysBounds b = {{0, 0, 0}, {4, 4, 4}};
      Phys_ObjAddBox(world, h, &b, false);
    };
    FX_SetPhysicsHooks(&hooks);
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    system->camera.isValid = 1;
  }
  void TearDown() override {
    // The effects system goes first because the model elements are still alive at the end of the
    // test and hold physics objects.
    FX_ShutdownSystem(0);
    PhysTest::TearDown();
  }
  FxEffect* makeEffect(const FxEffectDef* def) {
    FxEffect* effect = FX_AllocEffect(system);
    FX_SetupNewEffect(system, effect, def, 0, nullptr, 1);
    FX_PublishNewEffects(system);
    // FX_HANDLE_NONE ends a list, and both the walk over the models and the spawners' freeing
    // loops stop on it, so each list has to start out empty.
    for (uint32_t& h : effect->firstElemHandle) h = FX_HANDLE_NONE;
    effect->firstSpotLightElemHandle = effect->firstTrailHandle = effect->firstSparkFountainState = FX_HANDLE_NONE;
    for (FxSpatialFrame* f : {&effect->frameAtSpawn, &effect->frameNow, &effect->framePrev}) *f = AT_ORIGIN;
    return effect;
  }
  FxSystem* system = nullptr;
};

TEST_F(ElemSpawnThreads, FourSpawnersAndAPhysicsWorldReportingContactsShareThePools) {
  // Model elements dropped onto the floor, each with a contact record.
  TestDef models({FX_ELEM_TYPE_MODEL}, 0);
  models.elems[0].flags = FX_ELEM_USE_MODEL_PHYSICS | FX_ELEM_DIE_ON_TOUCH;
  models.elems[0].visual.model = TEST_MODEL;
  models.elems[0].spawnOrigin[0] = {-200.0f, 400.0f};
  models.elems[0].spawnOrigin[2] = {20.0f, 0.0f};
  models.elems[0].spawn = {MODELS, 0};
  FxEffect* modelEffect = makeEffect(&models.def);
  FX_SpawnOneShotElems(system, false, modelEffect, FX_EffectToHandle(system, modelEffect), false);
  std::vector<const FxElem*> bodies;
  // A handle is the element's index times 12, hence the division. The models sit in list 1,
  // chained through elemNext.
  for (uint32_t h = modelEffect->firstElemHandle[1]; h != FX_HANDLE_NONE; h = system->elemNext[h / 12])
    bodies.push_back(&system->elems[h / 12]);
  ASSERT_EQ(bodies.size(), static_cast<size_t>(MODELS));
  // The contact index is checked here because the count at the end uses it to index
  // physicsContacts.
  for (const FxElem* b : bodies) {
    ASSERT_NE(b->physObject, 0u);
    ASSERT_LT(b->physContact, static_cast<uint32_t>(FX_PHYSICS_CONTACT_LIMIT));
  }

  TestDef sprites({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPARK_CLOUD}, 2);
  FxEffect* effects[SPAWNERS];
  for (FxEffect*& e : effects) e = makeEffect(&sprites.def);
  // Relaxed adds are enough: the total is read after the joins, which make all of them visible.
  std::atomic<int32_t> spawned{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < SPAWNERS; ++t) {
    // t is copied because the loop goes on changing it. The rest is taken by reference and stays
    // alive until the joins.
    threads.emplace_back([&, t] {
      FxEffect* effect = effects[t];
      const uint32_t handle = FX_EffectToHandle(system, effect);
      for (int32_t frame = 0; frame < FRAMES; ++frame) {
        FX_SpawnLoopingAndTrailElements(system, false, effect, handle, 0, 2, &AT_ORIGIN, &AT_ORIGIN, 0, frame * 50,
                                        frame * 50 + 50, 0.0f, 0.0f, 0.0f);
        for (int32_t list : {0, 2}) {
          // Freeing the head until the list is empty leaves nothing over for the next frame. A
          // spawner thus holds at most 10 elements and the four together 40, so the same pool
          // entries are taken and returned again and again.
          while (effect->firstElemHandle[list] != FX_HANDLE_NONE) {
            FX_FreeElement(system, effect->firstElemHandle[list], effect, list);
            spawned.fetch_add(1, std::memory_order_relaxed);
          }
        }
      }
    });
  }
  // The handles are copied before the physics thread starts, so that thread reads no effect
  // element.
  std::vector<PhysObjHandle> handles;
  for (const FxElem* b : bodies) handles.push_back(b->physObject);
  threads.emplace_back([&] {
    int32_t msec = 0;
    for (int32_t frame = 0; frame < FRAMES; ++frame) {
      Phys_RunToTimeNow(FX_PHYSICS_WORLD, msec += 17);
      // Every 25 frames, or 425 ms, each body is pushed upwards so that it can land again and
      // report new contacts while the spawners run.
      if (frame % 25 == 0)
        for (PhysObjHandle h : handles) {
          const float up[3] = {0.0f, 0.0f, 400.0f};
          float at[3];
          Phys_ObjGetPosition(FX_PHYSICS_WORLD, h, at);
          Phys_ObjAddImpulse(FX_PHYSICS_WORLD, h, at, up);
        }
    }
  });
  for (std::thread& t : threads) t.join();

  // 4 spawners * 1000 frames * 2 definitions * 5 elements = 40000.
  EXPECT_EQ(spawned.load(), SPAWNERS * FRAMES * 10) << "five of each definition a frame";
  int32_t contacted = 0;
  for (const FxElem* b : bodies)
    if (system->physicsContacts[b->physContact].msec != -1) ++contacted;
  EXPECT_GT(contacted, 0) << "the floor's contacts reached the records";
  for (FxEffect* e : effects) EXPECT_EQ(e->status & FX_STATUS_REF_COUNT_MASK, 1u) << "only its own reference";
  // Every element came back: the whole pool but the models' is free.
  int32_t free = 0;
  // An index at or past FX_ELEM_LIMIT ends the free list. The second condition stops the walk if
  // the list has become a ring; the count is then FX_ELEM_LIMIT + 1 and the check below fails.
  for (uint32_t i = system->firstFreeElem; i < static_cast<uint32_t>(FX_ELEM_LIMIT) && free <= FX_ELEM_LIMIT;
       i = system->elems[i].nextFree)
    ++free;
  EXPECT_EQ(free, FX_ELEM_LIMIT - MODELS);
}

}  // namespace
