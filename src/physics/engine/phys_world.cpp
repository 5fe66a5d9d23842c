// The engine's physics worlds: start-up, settings, the physics heap, world
// creation and destruction, the per-world lock and the physics frame.
//
// A world runs to a target time in at most two steps (one for the model
// worlds), each at least the world's minimum step, the last one always
// reaching the target; so a world can run ahead of the time asked for, and
// the fraction (t - prevTime) / (curTime - prevTime) tells readers where the
// asked time lies between the last two poses.
#include "physics/engine/phys_world.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "anim/dobj_physics_hooks.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "effects/fx_physics_hooks.h"
#include "database/db_zone_change.h"
#include "core/error.h"
#include "core/memory/mem_alloc.h"
#include "core/memory/small_heap.h"
#include "core/print.h"
#include "physics/engine/phys_bones.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_save.h"
#include "physics/engine/phys_water.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_diag.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_memory.h"
#include "physics/library/qv_world.h"
#include "physics/phys_public.h"
#include "physics/phys_game_hooks.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_public.h"

PhysGlob g_phys;
PhysDvars g_physDvars;

namespace {

// Installed by the vehicles (Phys_SetServerVehicleContactHandler); kept
// across physics restarts like the other hook rows.
PhysVehicleContactCallback g_serverVehicleContact = nullptr;

// The physics arena: one block taken from the system at the first start and
// kept for the process's life (pointers into it may be freed after a
// shutdown), so a running game never asks the system for physics memory.
// Its pages are given as the heap first touches them: a process that never
// starts physics pays nothing for them, and a leak check scanning static
// storage at exit no longer reads 64 MiB of untouched pages. The arena holds
// the library's own objects only: nothing in it owns heap memory.
uint8_t* physArena = nullptr;
SmallHeapArena arena;
SmallHeap heap;
bool heapAttached;

// Engine records of every world's bodies, cut into one slice per world.
PhysBodyUserData bodyRecords[PHYS_BODY_RECORD_COUNT];

// The five library world definitions and which one each world uses.
enum WorldDefKind : int32_t { DEF_CLIENT_ENTS, DEF_EFFECTS, DEF_RAGDOLLS, DEF_MODEL, DEF_SERVER, DEF_COUNT };
qvWorldDef worldDefs[DEF_COUNT];

struct WorldDefValues {
  uint32_t bodies, fixtures, convexContacts, meshContacts;
  uint32_t plane, revolute, shoulder, spherical;
  uint32_t stackBytes, stackEntries;
  uint32_t treeNodes, moveBuffer, pairBuffer;
  uint8_t continuousAgainstKinematic;
};
constexpr WorldDefValues WORLD_DEF_VALUES[DEF_COUNT] = {
    {PHYS_BODIES_CLIENT, 2048, 1024, 1024, 0, 0, 0, 0, 3651584, 43008, 4096, 2048, 2048, 0},
    {PHYS_BODIES_CLIENT, 2048, 1024, 1024, 0, 512, 0, 0, 3652096, 43520, 4096, 2048, 2048, 0},
    {PHYS_BODIES_CLIENT, 2048, 1024, 1024, 0, 512, 512, 0, 3652608, 44032, 4096, 2048, 2048, 0},
    {PHYS_BODIES_MODEL, 34, 32, 32, 16, 16, 16, 16, 114176, 1288, 68, 34, 64, 0},
    {PHYS_BODIES_SERVER, 2112, 1088, 1088, 0, 0, 0, 0, 4108032, 45568, 4224, 2112, 2176, 1},
};

WorldDefKind defKindOf(PhysWorldId world) {
  if (world <= PHYS_ID_RAGDOLLS) return static_cast<WorldDefKind>(world);
  return world < PHYS_ID_SERVER ? DEF_MODEL : DEF_SERVER;
}

// First engine record of the world's slice.
int32_t firstRecordOf(PhysWorldId world) {
  if (world <= PHYS_ID_RAGDOLLS) return world * PHYS_BODIES_CLIENT;
  if (world < PHYS_ID_SERVER) return 3 * PHYS_BODIES_CLIENT + (world - PHYS_ID_MODEL_FIRST) * PHYS_BODIES_MODEL;
  return 3 * PHYS_BODIES_CLIENT + PHYS_MODEL_WORLD_COUNT * PHYS_BODIES_MODEL;
}
static_assert(3 * PHYS_BODIES_CLIENT + PHYS_MODEL_WORLD_COUNT * PHYS_BODIES_MODEL + PHYS_BODIES_SERVER ==
              PHYS_BODY_RECORD_COUNT);

void buildWorldDefs() {
  for (int32_t k = 0; k < DEF_COUNT; ++k) {
    const WorldDefValues& v = WORLD_DEF_VALUES[k];
    qvWorldDef& d = worldDefs[k];
    std::memset(&d, 0, sizeof(d));
    d.gravity = qvVec_Zero();  // set before every step
    d.bodyCapacity = v.bodies;
    d.fixtureCapacity = v.fixtures;
    d.convexContactCapacity = v.convexContacts;
    d.meshContactCapacity = v.meshContacts;
    // Distance, mouse and weld pools start empty and grow on demand.
    d.jointCapacities[2] = v.plane;
    d.jointCapacities[3] = v.revolute;
    d.jointCapacities[4] = v.shoulder;
    d.jointCapacities[5] = v.spherical;
    d.stackBytes = v.stackBytes;
    d.stackEntries = v.stackEntries;
    d.treeNodeCapacity = v.treeNodes;
    d.moveBufferCapacity = v.moveBuffer;
    d.pairBufferCapacity = v.pairBuffer;
    d.continuousAgainstKinematic = v.continuousAgainstKinematic;
  }
}

void buildBodyPool(PhysWorldId world) {
  FreeListPool* pool = &g_phys.bodyPools[world];
  *pool = {};
  const int32_t first = firstRecordOf(world);
  const int32_t count = static_cast<int32_t>(WORLD_DEF_VALUES[defKindOf(world)].bodies);
  Pool_Init(pool, &bodyRecords[first], static_cast<int32_t>(sizeof(PhysBodyUserData)), count);
}

// The library's messages are dropped: the engine reports what matters
// through its own results.
void dropLibraryMessage(const char*) {}

// ---- the physics heap ------------------------------------------------------------

bool inArena(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return physArena && b >= physArena && b < physArena + PHYS_ARENA_SIZE;
}

void* libraryAlloc(int32_t size, int32_t alignment) { return Phys_Alloc(size, alignment); }

// ---- settings ----------------------------------------------------------------------

void registerDvars() {
  PhysDvars& d = g_physDvars;
  d.autoDisableTime = Dvar_RegisterFloat("phys_autoDisableTime", 0.9f, 0.0f, FLT_MAX, DVAR_NO_CONFIG);
  d.bulletUpBias = Dvar_RegisterFloat("phys_bulletUpBias", 0.5f, 0.0f, 2.0f, DVAR_NO_CONFIG);
  d.bulletSpinScale =
      Dvar_RegisterFloat("phys_bulletSpinScale", 3.0f, -1.0f, 100.0f, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  d.dragLinear = Dvar_RegisterFloat("phys_dragLinear", 0.03f, 0.0f, FLT_MAX, DVAR_NO_CONFIG);
  d.dragAngular = Dvar_RegisterFloat("phys_dragAngular", 0.5f, 0.0f, FLT_MAX, DVAR_NO_CONFIG);
  d.gravity = Dvar_RegisterFloat("phys_gravity", -800.0f, -FLT_MAX, FLT_MAX, DVAR_SAVEGAME);
  d.gravityRagdoll = Dvar_RegisterFloat("phys_gravity_ragdoll", -800.0f, -FLT_MAX, FLT_MAX, DVAR_SAVEGAME);
  d.autoDisableLinear = Dvar_RegisterFloat("phys_autoDisableLinear", 20.0f, 0.0f, FLT_MAX, DVAR_SAVEGAME);
  d.gravityChangeWakeupRadius =
      Dvar_RegisterFloat("phys_gravityChangeWakeupRadius", 120.0f, 0.0f, FLT_MAX, DVAR_SAVEGAME);
  d.jitterMaxMass = Dvar_RegisterFloat("phys_jitterMaxMass", 200.0f, 0.1f, FLT_MAX, 0);
  d.vehMinContactImpulse = Dvar_RegisterFloat("physVeh_minContactImpulse", 60.0f, 0.0f, FLT_MAX, DVAR_NO_CONFIG);
  d.vehStepsPerFrame = Dvar_RegisterInt("physVeh_StepsPerFrame", 3, 1, 50, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  d.vehMinImpactMomentum = Dvar_RegisterFloat("physVeh_minImpactMomentum", 17.6f, 0.0f, FLT_MAX, DVAR_NO_CONFIG);
  d.vehExplodeForce =
      Dvar_RegisterFloat("physVeh_explodeForce", 800.0f, 0.0f, FLT_MAX, DVAR_NO_CONFIG | DVAR_SAVEGAME);
  d.vehExplodeSpinScale = Dvar_RegisterFloat("physVeh_explodeSpinScale", 3.0f, 0.0f, FLT_MAX, DVAR_NO_CONFIG);
  d.vehJump = Dvar_RegisterBool("physVeh_jump", false, DVAR_NO_CONFIG);
}

// ---- worlds ----------------------------------------------------------------------

void setGroundBody(PhysWorld* w, qvHandle h) { std::memcpy(w->groundBody, &h, sizeof(h)); }

void createWorld(PhysWorldId world) {
  PhysWorld* w = &g_phys.worlds[world];
  const uint16_t lib = qvWorld_Create(worldDefs[defKindOf(world)]);
  if (lib == QV_INVALID_WORLD) {
    // The library has more slots than the engine has worlds; only a world
    // made behind the engine's back could take them.
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "Phys_CreateWorld: no library world is free for world %d\n", world);
    return;
  }
  w->libWorld = lib;
  g_phys.libToEngine[lib] = static_cast<int16_t>(world);
  w->gravityDir[0] = 0.0f;
  w->gravityDir[1] = 0.0f;
  w->gravityDir[2] = -1.0f;
  setGroundBody(w, QV_NULL_HANDLE);
  w->frac = 1.0f;
  w->randSeed = PHYS_RAND_SEED_BASE + static_cast<uint32_t>(world);
  // No body of this world exists yet: every record of its slice is free,
  // whatever the owners of the last world of this index left behind.
  buildBodyPool(world);
  Phys_RegisterContactListener(world);

  PhysObjDesc desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.kind = PHYS_BODY_STATIC;
  desc.quat[3] = 1.0f;
  desc.contents = PHYS_GROUND_CONTENTS;
  desc.friction = PHYS_DEFAULT_FRICTION;
  desc.surfaceType = PHYS_SURFACE_NONE;
  desc.sleepingAllowed = 1;
  desc.asleep = 1;
  desc.active = 1;
  const PhysObjHandle ground = Phys_ObjCreateFromDesc(world, &desc, false);
  if (ground && g_phys.map.brushModelCount) Phys_AddBrushModelFixtures(world, ground, 0, 0, false);
  setGroundBody(w, Phys_ToLib(ground));

  if (world == PHYS_ID_SERVER) Phys_ClearEntitySlots(world);
  else Phys_CreateWaterBodies(world);
}

void destroyWorld(PhysWorldId world) {
  // Waves of every world go: their times belong to clocks that restart.
  Phys_ClearImpulseWaves();
  PhysWorld* w = &g_phys.worlds[world];
  if (w->libWorld == PHYS_NO_LIB_WORLD) return;
  if (Phys_IsClientWorld(world)) Phys_DestroyWaterBodies(world);
  else Phys_ForgetPendingLoad();
  Phys_DestroyEntitySlots(world);
  Phys_ObjDestroy(world, Phys_GetGroundBody(world));
  setGroundBody(w, QV_NULL_HANDLE);
  Phys_LockWorld(world);
  Phys_ReleaseWorldPieceCopies(world);
  qvWorld_Destroy(w->libWorld);
  Phys_UnlockWorld(world);
  g_phys.libToEngine[w->libWorld] = -1;
  w->libWorld = PHYS_NO_LIB_WORLD;
  Phys_ReleaseRetiredWorldMaps();
}

void effectiveGravity(PhysWorldId world, float* out) {
  const float g = (world == PHYS_ID_RAGDOLLS ? g_physDvars.gravityRagdoll : g_physDvars.gravity)->current.value;
  const PhysWorld& w = g_phys.worlds[world];
  for (int i = 0; i < 3; ++i) out[i] = -g * w.gravityDir[i];
}

// One step of dt seconds under the world lock.
void stepWorld(PhysWorldId world, float dt) {
  Phys_LockWorld(world);
  const uint16_t lib = g_phys.worlds[world].libWorld;
  qvWorld_SetContinuous(lib, 1);
  qvWorld_SetWarmStarting(lib, 1);
  qvWorld_SetSleepingAllowed(lib, 1);
  float g[3];
  effectiveGravity(world, g);
  qvWorld_SetGravity(lib, Phys_Vec3(g));
  if (Phys_IsClientWorld(world)) dt = std::min(dt, PHYS_CLIENT_MAX_STEP_SECONDS);
  Phys_ApplyImpulseWaves(world);
  Phys_ApplyWaterBodies(world);
  qvWorld_Step(lib, dt, PHYS_VELOCITY_ITERATIONS, PHYS_POSITION_ITERATIONS, 1);
  Phys_UnlockWorld(world);
}

bool worldExists(PhysWorldId world) { return Phys_WorldIsMade(world); }

}  // namespace

// ---- the physics heap ----------------------------------------------------------------

void* Phys_Alloc(int32_t size, int32_t alignment) {
  if (size < 1) return nullptr;
  CriticalSectionScope lock(CRITSECT_PHYSICS_ALLOC);
  if (!heapAttached) {
    // Outside the engine's physics lifetime the library serves itself.
    const size_t align = std::max<size_t>(static_cast<size_t>(alignment), sizeof(void*));
    return std::aligned_alloc(align, (static_cast<size_t>(size) + align - 1) & ~(align - 1));
  }
  void* p = SmallHeap_Alloc(&heap, static_cast<uint64_t>(size), static_cast<uint64_t>(alignment));
  if (!p) Sys_Error("Phys_Alloc: the physics arena of %llu bytes cannot give %d more bytes",
                      static_cast<unsigned long long>(PHYS_ARENA_SIZE), size);
  return p;
}

void Phys_Free(void* pointer) {
  if (!pointer) return;
  CriticalSectionScope lock(CRITSECT_PHYSICS_ALLOC);
  if (inArena(pointer))
    SmallHeap_Free(pointer);  // ignored once the heap is detached
  else
    std::free(pointer);
}

// ---- start-up and shutdown ---------------------------------------------------------

void Phys_Init() {
  if (g_phys.initialized) Phys_Shutdown();
  registerDvars();

  for (PhysWorld& w : g_phys.worlds) {
    std::memset(&w, 0, sizeof(w));
    w.libWorld = PHYS_NO_LIB_WORLD;
  }
  for (int16_t& e : g_phys.libToEngine) e = -1;
  g_phys.clientWorldsCreated = false;
  g_phys.serverWorldCreated = false;
  std::memset(g_phys.entitySlotsInUse, 0, sizeof(g_phys.entitySlotsInUse));
  Phys_UnloadWorld();

  {
    CriticalSectionScope lock(CRITSECT_PHYSICS_ALLOC);
    if (!physArena) physArena = static_cast<uint8_t*>(Mem_VirtualAlloc(PHYS_ARENA_SIZE));
    SmallHeapArena_Init(&arena, physArena, PHYS_ARENA_SIZE);
    SmallHeap_Init(&heap, &arena, 1);
    heapAttached = true;
  }
  qvSetAllocator(libraryAlloc, Phys_Free);
  buildWorldDefs();
  for (PhysWorldId w = 0; w < PHYS_ID_COUNT; ++w) buildBodyPool(w);

  qvSetLogHandler(dropLibraryMessage);
  qvSetWarningHandler(dropLibraryMessage);
  qvSetFilterHook(Phys_FilterHook);
  // The renderer's worker threads run the queued world runs.
  R_SetQueuedWorkerCmdHandler(PHYS_WORKER_QUEUE, Phys_RunWorldToTime, sizeof(PhysRunCmd));
  // A zone change first waits for the queued runs, which read assets.
  DBZoneListener zones{};
  zones.drainWork = Phys_WaitForWorkerCmds;
  DB_SetZoneListener(DB_ZONE_LISTENER_PHYSICS, &zones);
  // Animated models reach their physics bones through this row.
  const DObjPhysicsHooks bones{DObjPhysicsCreate, DObjPhysicsFree, DObjPhysics_GetBoneMask, DObjPhysics_Update};
  DObjSetPhysicsHooks(&bones);
  Phys_InstallEffectsHooks();
  g_phys.initialized = true;
}

void Phys_Shutdown() {
  if (!g_phys.initialized) return;
  Phys_WaitForWorkerCmds();
  Phys_DestroyClientWorlds();
  if (g_phys.serverWorldCreated) Phys_DestroyServerWorld(false);
  for (PhysWorldId w = 0; w < PHYS_ID_COUNT; ++w)
    if (worldExists(w)) destroyWorld(w);
  Phys_UnloadWorld();
  R_SetQueuedWorkerCmdHandler(PHYS_WORKER_QUEUE, nullptr, 0);
  DB_SetZoneListener(DB_ZONE_LISTENER_PHYSICS, nullptr);
  DObjSetPhysicsHooks(nullptr);
  FX_SetPhysicsHooks(nullptr);
  qvSetFilterHook(nullptr);
  qvSetLogHandler(nullptr);
  qvSetWarningHandler(nullptr);
  {
    CriticalSectionScope lock(CRITSECT_PHYSICS_ALLOC);
    SmallHeap_Shutdown(&heap);
    heapAttached = false;
  }
  g_phys.initialized = false;
}

bool Phys_IsInitialized() { return g_phys.initialized; }

// The engine frees physics memory at quit by detaching the heap.
void Phys_FreeMemory() { Phys_Shutdown(); }

// ---- worlds --------------------------------------------------------------------------

void Phys_CreateClientWorlds() {
  if (!g_phys.initialized || g_phys.clientWorldsCreated) return;
  for (PhysWorldId w = 0; w < PHYS_ID_SERVER; ++w) createWorld(w);
  g_phys.clientWorldsCreated = true;
  // The animated models' records own the model worlds.
  DObjPhysics_Init(false);
}

void Phys_DestroyClientWorlds() {
  if (!g_phys.clientWorldsCreated) return;
  Phys_WaitForWorkerCmds();
  DObjPhysics_Shutdown();
  for (PhysWorldId w = 0; w < PHYS_ID_SERVER; ++w) destroyWorld(w);
  g_phys.clientWorldsCreated = false;
}

void Phys_SetServerVehicleContactHandler(PhysVehicleContactCallback callback) {
  g_serverVehicleContact = callback;
  if (worldExists(PHYS_ID_SERVER)) Phys_SetVehicleContactCallback(PHYS_ID_SERVER, callback);
}

namespace {
const HookRecordRegistration PHYS_SET_SERVER_VEHICLE_CONTACT_HANDLER_RECORD{
    "Phys_SetServerVehicleContactHandler", [] { return hookRecord(&g_serverVehicleContact); },
    HOOK_POINTER(decltype(g_serverVehicleContact), callback, HOOK_USE_NEEDED)};
}  // namespace

void Phys_CreateServerWorld() {
  if (!g_phys.initialized) return;
  if (worldExists(PHYS_ID_SERVER)) destroyWorld(PHYS_ID_SERVER);
  createWorld(PHYS_ID_SERVER);
  Phys_SetGameContactCallback(PHYS_ID_SERVER, Phys_GetServerGameHooks()->contact);
  Phys_SetVehicleContactCallback(PHYS_ID_SERVER, g_serverVehicleContact);
  g_phys.serverWorldCreated = true;
}

void Phys_DestroyServerWorld(bool keep) {
  g_phys.serverWorldCreated = false;
  if (!keep) destroyWorld(PHYS_ID_SERVER);
}

bool Phys_WorldExists(PhysWorldId world) { return worldExists(world); }
bool Phys_ClientWorldsExist() { return g_phys.clientWorldsCreated; }

void Phys_LockWorld(PhysWorldId world) { Sys_EnterCriticalSection(Sys_PhysicsWorldCriticalSection(world)); }
void Phys_UnlockWorld(PhysWorldId world) { Sys_LeaveCriticalSection(Sys_PhysicsWorldCriticalSection(world)); }

PhysObjHandle Phys_GetGroundBody(PhysWorldId world) {
  qvHandle h;
  std::memcpy(&h, g_phys.worlds[world].groundBody, sizeof(h));
  return Phys_FromLib(h);
}

int32_t Phys_GetMinStepMsec(PhysWorldId world) {
  if (world < PHYS_ID_MODEL_FIRST) return PHYS_MIN_STEP_MSEC_CLIENT;
  return world < PHYS_ID_SERVER ? PHYS_MIN_STEP_MSEC_MODEL : PHYS_MIN_STEP_MSEC_SERVER;
}

// ---- the physics frame -------------------------------------------------------------

void Phys_QueueRunToTime(PhysWorldId world, int32_t timeMsec) {
  const PhysRunCmd cmd = {1, world, timeMsec, 0};
  R_AddWorkerCmd(PHYS_WORKER_QUEUE, &cmd);
}

void Phys_QueueEffectsRunToTime(PhysWorldId world, int32_t timeMsec) {
  const PhysRunCmd cmd = {0, world, timeMsec, 0};
  R_AddWorkerCmd(PHYS_WORKER_QUEUE, &cmd);
}

void Phys_RunToTimeNow(PhysWorldId world, int32_t timeMsec) {
  const PhysRunCmd cmd = {1, world, timeMsec, 0};
  Phys_RunToTime(&cmd);
}

void Phys_RunWorldToTime(const void* record) {
  PhysRunCmd cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  Phys_RunToTime(&cmd);
}

void Phys_RunToTime(const PhysRunCmd* cmd) {
  const PhysWorldId world = cmd->world;
  if (!worldExists(world)) return;
  // The previous poses, the steps and the fraction change together under
  // the world's lock: readers of interpolated poses on other workers take
  // it too.
  Phys_LockWorld(world);
  const int32_t t = cmd->timeMsec;
  PhysWorld* w = &g_phys.worlds[world];
  if (t < w->prevTime) Phys_ResetTime(world, t);
  if (w->curTime < t) {
    w->prevTime = w->curTime;
    Phys_StorePreviousStates(world);
    const int32_t minStep = Phys_GetMinStepMsec(world);
    int32_t stepsLeft = (world >= PHYS_ID_MODEL_FIRST && world < PHYS_ID_SERVER) ? 1 : 2;
    // The last step always reaches t, so the count never runs out first.
    while (w->curTime < t && stepsLeft > 0) {
      const int32_t s = std::max(minStep, (t - w->curTime) / stepsLeft);
      --stepsLeft;
      stepWorld(world, static_cast<float>(s) * 0.001f);
      w->curTime += s;
    }
    w->jitterCount = 0;
  }
  if (w->curTime > w->prevTime)
    w->frac = static_cast<float>(t - w->prevTime) / static_cast<float>(w->curTime - w->prevTime);
  else
    w->frac = 1.0f;
  Phys_UnlockWorld(world);
}

void Phys_RunFrame(PhysWorldId world, float dt) {
  if (!worldExists(world)) return;
  Phys_StorePreviousStates(world);
  stepWorld(world, dt);
  g_phys.worlds[world].jitterCount = 0;
}

void Phys_ResetTime(PhysWorldId world, int32_t timeMsec) {
  PhysWorld* w = &g_phys.worlds[world];
  if (w->curTime > w->prevTime) {
    const float f = static_cast<float>(timeMsec - w->prevTime) / static_cast<float>(w->curTime - w->prevTime);
    if (f >= w->frac) return;
    if (f >= 0.0f && f <= 1.0f) {
      w->frac = f;
      return;
    }
  }
  w->prevTime = timeMsec;
  w->curTime = timeMsec;
  w->frac = 1.0f;
}

void Phys_WaitForWorkerCmds() {
  if (Sys_IsMainThread())
    R_WaitWorkerCmdQueueMainThread(PHYS_WORKER_QUEUE);
  else
    R_WaitWorkerCmdQueue(PHYS_WORKER_QUEUE);
}

int32_t Phys_GetPrevTime(PhysWorldId world) { return g_phys.worlds[world].prevTime; }
int32_t Phys_GetCurTime(PhysWorldId world) { return g_phys.worlds[world].curTime; }
float Phys_GetFrac(PhysWorldId world) { return g_phys.worlds[world].frac; }

// ---- gravity and callbacks -----------------------------------------------------------

void Phys_SetGravityDir(PhysWorldId world, const float* dir) {
  for (int i = 0; i < 3; ++i) g_phys.worlds[world].gravityDir[i] = dir[i];
}

void Phys_SetClientGravityDir(const float* dir) {
  for (PhysWorldId w = 0; w < PHYS_ID_SERVER; ++w) Phys_SetGravityDir(w, dir);
}

void Phys_SetServerGravityDir(const float* dir) { Phys_SetGravityDir(PHYS_ID_SERVER, dir); }

void Phys_GetGravity(PhysWorldId world, float* out) { effectiveGravity(world, out); }

void Phys_SetGameContactCallback(PhysWorldId world, PhysGameContactCallback callback) {
  g_phys.worlds[world].gameContactCallback = callback;
}

void Phys_SetVehicleContactCallback(PhysWorldId world, PhysVehicleContactCallback callback) {
  g_phys.worlds[world].vehicleContactCallback = callback;
}
