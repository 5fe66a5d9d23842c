// Level saves of the server world and the physics of an animated model:
// writing and reading both phases of a world of 500 settled boxes on a
// floor (bytes per save reported), and one update of a DObj whose 16
// physics bones hang as a chain from a kinematic root. Run a Release build:
//   ./bench/physics/q7_physics_save_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "anim/dobj.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "database/records/db_records.h"
#include "physics/engine/phys_bones.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_save.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

namespace {

// Times writing and reading a physics world through a memory file, and stepping the physics of one
// jointed model. Each benchmark builds its own world on the shared engine, loops over the measured
// calls and destroys that world again. A save writes phase 1, then phase 2, then starts segment
// -1. A load follows the same order, but has to put the floor and the box shapes back between the
// two phases.
constexpr PhysWorldId W = PHYS_ID_SERVER;
constexpr float IDENTITY[4] = {0, 0, 0, 1}, ZERO[3] = {0, 0, 0};
constexpr float HALF = 8.0f;

struct Engine {
  PhysPreset preset;
  Engine() {
    Sys_SetUnattended();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    Phys_Init();
    std::memset(&preset, 0, sizeof(preset));
    preset.mass = 10.0f;
    preset.friction = 0.6f;
    preset.contents = 0xFFFFFFFFu;
    preset.type = 3;
  }
};

// Google Benchmark may call a benchmark function several times while it looks for an iteration
// count, so start-up must happen once only. The object is never deleted, which keeps the preset's
// address good for the static bones that store it.
Engine& engine() {
  static Engine* e = new Engine;
  return *e;
}

// Centre -16 and half height 16 put the top of the floor at z = 0.
void floorOn() {
  const PhysBounds floor = {{0, 0, -16}, {1024, 1024, 16}};
  Phys_ObjAddBox(W, Phys_GetGroundBody(W), &floor, false);
}

// Stacks stand 40 apart, leaving 24 between boxes 16 wide. Layer k is centred at 8 + 16k + 0.1, so
// 8.1 for the lowest and 72.1 for the highest: the boxes of a stack start face to face, 0.1 above
// the floor.
std::vector<PhysObjHandle> settledBoxes() {
  Engine& e = engine();
  Phys_CreateServerWorld();
  floorOn();
  std::vector<PhysObjHandle> boxes;
  const PhysBounds b = {{0, 0, 0}, {HALF, HALF, HALF}};
  for (int32_t k = 0; k < 5; ++k)
    for (int32_t i = 0; i < 10; ++i)
      for (int32_t j = 0; j < 10; ++j) {
        const float at[3] = {40.0f * i, 40.0f * j, HALF + 2 * HALF * k + 0.1f};
        const PhysObjHandle h = Phys_ObjCreate(W, at, IDENTITY, ZERO, &e.preset);
        Phys_ObjAddBox(W, h, &b, false);
        boxes.push_back(h);
      }
  // 60 steps of 1/60 s: one second to settle, a fixed time and not a test for sleep.
  for (int i = 0; i < 60; ++i) Phys_RunFrame(W, 0.05f / 3.0f);
  return boxes;
}

size_t save(std::vector<uint8_t>& storage) {
  MemFile f;
  MemFile_InitForWriting(&f, storage.size(), storage.data(), true, false);
  Phys_SaveRestorePhase1(&f);
  Phys_SaveRestorePhase2(&f);
  MemFile_StartSegment(&f, -1);
  return f.size;
}

void BM_SaveServerWorld(benchmark::State& state) {
  settledBoxes();
  std::vector<uint8_t> storage(1 << 24);
  size_t bytes = 0;
  for (auto _ : state) bytes = save(storage);
  state.counters["bytes"] = static_cast<double>(bytes);
  Phys_DestroyServerWorld(false);
}
BENCHMARK(BM_SaveServerWorld)->Unit(benchmark::kMillisecond);

void BM_LoadServerWorld(benchmark::State& state) {
  const std::vector<PhysObjHandle> boxes = settledBoxes();
  std::vector<uint8_t> storage(1 << 24);
  // The argument is evaluated first, so save still has the full 16 MB to write into; the vector
  // then shrinks to the size it returned.
  storage.resize(save(storage));
  const PhysBounds b = {{0, 0, 0}, {HALF, HALF, HALF}};
  for (auto _ : state) {
    // The reader takes a writable pointer, so each pass gets a fresh copy. Making that copy is
    // part of the measured time.
    std::vector<uint8_t> file = storage;
    MemFile f;
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    Phys_SaveRestorePhase1(&f);
    floorOn();
    // These handles date from before the save, so phase 1 has to bring the bodies back under the
    // same handles.
    for (PhysObjHandle h : boxes) Phys_ObjAddBox(W, h, &b, true);
    Phys_SaveRestorePhase2(&f);
    MemFile_MoveToSegment(&f, -1);
  }
  Phys_DestroyServerWorld(false);
}
BENCHMARK(BM_LoadServerWorld)->Unit(benchmark::kMillisecond);

void BM_AnimatedModelPhysicsUpdate(benchmark::State& state) {
  Engine& e = engine();
  Phys_CreateClientWorlds();
  constexpr int32_t BONES = 17, PHYS = 16;
  static uint32_t joint[10] = {};  // spherical
  alignas(16) static XModel model;
  // The model is static and this function can be entered again, so it is cleared and refilled each
  // time.
  std::memset(&model, 0, sizeof(model));
  static uint8_t parents[BONES];
  static uint8_t info[28 * BONES];
  static XModelPhysBone bones[PHYS];
  model.name = "bench_chain";
  model.numBones = BONES;
  model.numRootBones = 1;
  std::memset(parents, 1, sizeof(parents));
  model.parentList = parents;
  model.boneInfo = info;
  for (int32_t i = 0; i < PHYS; ++i) {
    bones[i] = {};
    bones[i].preset = &e.preset;
    // Bone 0 is the root: weight 1, no parent, no joint. The others have weight 0 and hang from
    // the one before, so bone 5 has parent 4.
    bones[i].kinematicWeight = i == 0 ? 1.0f : 0.0f;
    bones[i].bone = static_cast<uint8_t>(i);
    bones[i].parent = i == 0 ? DOBJ_PHYS_NONE : static_cast<uint8_t>(i - 1);
    bones[i].joint = i == 0 ? nullptr : joint;
  }
  model.numPhysParts = PHYS;
  model.physParts = reinterpret_cast<XModelPhysPart*>(bones);
  XModel* models[2] = {&model, nullptr};
  DObj obj;
  std::memset(&obj, 0, sizeof(obj));
  obj.numModels = 1;
  obj.numBones = BONES;
  obj.models = models;
  std::vector<DObjAnimMat> mats(BONES, DObjAnimMat{{0, 0, 0, 1}, {0, 0, 0}, 2.0f});
  // Bone i starts at height 200 - 10i: 200 for the root, 40 for bone 16, which has no physics
  // part.
  for (int32_t i = 0; i < BONES; ++i) mats[i].trans[2] = 200.0f - 10.0f * static_cast<float>(i);
  obj.skel.mat = mats.data();
  DObjPhysics_Create(&obj);
  for (auto _ : state) {
    DObjPhysics_AdvanceTime(16);
    DObjPhysics_Update(&obj);
  }
  DObjPhysics_Free(&obj);
  Phys_DestroyClientWorlds();
}
BENCHMARK(BM_AnimatedModelPhysicsUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
