// What the engine side's own files share: the world records, the engine
// record of each body, the settings, the module state and the helpers that
// turn engine handles and arrays into the library's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory/pool.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_impulse.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_handle.h"
#include "physics/library/qv_polytope.h"
#include "physics/library/qv_tree_mesh.h"
#include "physics/library/qv_vector.h"

struct dvar;
struct qvContactReport;

// Library world index of a world that does not exist.
inline constexpr uint16_t PHYS_NO_LIB_WORLD = 0xFFFF;
// Water bodies a client world keeps.
inline constexpr int32_t PHYS_MAX_WATER_BODIES = 16;
// Seed of a new world's random numbers, plus the world index.
inline constexpr uint32_t PHYS_RAND_SEED_BASE = 0x89ABCDEFu;
// The contents of the ground body: everything.
inline constexpr uint32_t PHYS_GROUND_CONTENTS = 0xFFFFFFFFu;

// The physics arena: every library allocation of every world comes from it.
// The sum of the per-world budgets below.
inline constexpr uint64_t PHYS_ARENA_BUDGET_CLIENT_ENTS = 8723600;
inline constexpr uint64_t PHYS_ARENA_BUDGET_EFFECTS = 9125520;
inline constexpr uint64_t PHYS_ARENA_BUDGET_RAGDOLLS = 9552016;
inline constexpr uint64_t PHYS_ARENA_BUDGET_MODEL = 285592;
inline constexpr uint64_t PHYS_ARENA_BUDGET_SERVER = 9583760;
inline constexpr uint64_t PHYS_ARENA_SIZE = PHYS_ARENA_BUDGET_CLIENT_ENTS + PHYS_ARENA_BUDGET_EFFECTS +
                                            PHYS_ARENA_BUDGET_RAGDOLLS + PHYS_MODEL_WORLD_COUNT * PHYS_ARENA_BUDGET_MODEL +
                                            PHYS_ARENA_BUDGET_SERVER;
static_assert(PHYS_ARENA_SIZE == 65544096);

// Engine records per world: the library body capacity of its definition.
inline constexpr int32_t PHYS_BODIES_CLIENT = 1536;
inline constexpr int32_t PHYS_BODIES_MODEL = 18;
inline constexpr int32_t PHYS_BODIES_SERVER = 1600;
inline constexpr int32_t PHYS_BODY_RECORD_COUNT = 3 * PHYS_BODIES_CLIENT + PHYS_MODEL_WORLD_COUNT * PHYS_BODIES_MODEL +
                                                 PHYS_BODIES_SERVER;
static_assert(PHYS_BODY_RECORD_COUNT == 8008);

// ---- records -------------------------------------------------------------------

// An object's collmap pieces as this object's fixtures share them: the
// stored piece records lie only 4-aligned in zone memory, so each object
// keeps aligned copies of them (the vertex, plane and half-edge arrays stay
// shared in the zone) for as long as its fixtures exist.
struct PhysPieceCopies {
  PhysPieceCopies* next;  // copies of an earlier collmap of the same object
  int32_t count;
  qvPolytopeData pieces[1];  // count of them
};

// The engine record of a body, its library user pointer; zeroed when taken.
struct PhysBodyUserData {
  float prevOrigin[3];
  float prevQuat[4];
  int32_t surfaceType;
  float friction;
  float bounce;
  float mass;
  int32_t lastSplashTime;
  uint32_t ownerValue;
  uint32_t contents;
  PhysObjContactCallback contactCallback;
  void* contactContext;
  PhysPieceCopies* pieceCopies;  // null when none
};

struct PhysWaterPreset;

// One water volume of the physics world map as the asset stores it (the
// records lie only 4-aligned in zone memory: read them with memcpy).
struct PhysWaterVolume {
  const PhysWaterPreset* preset;
  float origin[3];
  uint8_t unread0[4];
  uint16_t brushModel;
  uint8_t unread1[6];
};
static_assert(sizeof(PhysWaterVolume) == 32);
static_assert(offsetof(PhysWaterVolume, origin) == 8 && offsetof(PhysWaterVolume, brushModel) == 24);

// Sensor body of one water volume of the map (client worlds only).
struct PhysWaterBody {
  const PhysWaterPreset* preset;
  const PhysWaterVolume* volume;  // in the map's asset
  uint64_t body;                  // PhysObjHandle
  uint16_t entity;                // always PHYS_WATER_NO_ENTITY
  uint8_t pad[6];
};
static_assert(sizeof(PhysWaterBody) == 32);
static_assert(offsetof(PhysWaterBody, body) == 16 && offsetof(PhysWaterBody, entity) == 24);
inline constexpr uint16_t PHYS_WATER_NO_ENTITY = 3999;

// The world record. World 103's is written byte for byte into level saves:
// its layout is a save format (the callbacks are reinstalled on load).
struct PhysWorld {
  uint16_t libWorld;  // PHYS_NO_LIB_WORLD while the world does not exist
  uint8_t pad0[2];
  uint8_t groundBody[8];  // PhysObjHandle, 4-aligned in the record
  int32_t prevTime;
  int32_t curTime;
  float frac;
  uint8_t reserved0[16];
  PhysVehicleContactCallback vehicleContactCallback;
  PhysGameContactCallback gameContactCallback;
  int32_t jitterCount;
  uint8_t pad1[4];
  PhysJitter jitters[PHYS_MAX_JITTERS];
  uint32_t waterCount;
  uint8_t pad2[4];
  PhysWaterBody waterBodies[PHYS_MAX_WATER_BODIES];
  PhysImpulseWave waves[PHYS_MAX_IMPULSE_WAVES];
  float gravityDir[3];
  uint32_t randSeed;
  uint8_t reserved1[8];
};
static_assert(sizeof(PhysWorld) == 1696);
static_assert(offsetof(PhysWorld, groundBody) == 4 && offsetof(PhysWorld, prevTime) == 12);
static_assert(offsetof(PhysWorld, frac) == 20 && offsetof(PhysWorld, vehicleContactCallback) == 40);
static_assert(offsetof(PhysWorld, gameContactCallback) == 48 && offsetof(PhysWorld, jitterCount) == 56);
static_assert(offsetof(PhysWorld, jitters) == 64 && offsetof(PhysWorld, waterCount) == 576);
static_assert(offsetof(PhysWorld, waterBodies) == 584 && offsetof(PhysWorld, waves) == 1096);
static_assert(offsetof(PhysWorld, gravityDir) == 1672 && offsetof(PhysWorld, randSeed) == 1684);

// What an entity slot's collision was built from.
enum PhysEntityKind : uint32_t {
  PHYS_ENTITY_NONE = 0,
  PHYS_ENTITY_BRUSH_MODEL = 1,
  PHYS_ENTITY_MODEL_INDEX = 2,
  PHYS_ENTITY_MODEL = 3,
  PHYS_ENTITY_STANCE = 4,
};

struct PhysEntitySlot {
  PhysObjHandle obj;  // 0 when empty
  uint64_t key;       // brush or model index, stance, or model pointer
  uint32_t kind;      // PhysEntityKind
};

// The physics world map as the engine reads it: the map's brush models,
// pieces and meshes with the addon entities' after them, in engine-owned
// aligned arrays (the geometry they point at stays in the zones).
struct PhysWorldMapView {
  const char* name;
  PhysBrushModelRec* brushModels;
  qvPolytopeData* pieces;
  qvTreeMeshDesc* meshes;
  uint32_t brushModelCount;  // non-zero: the map has world geometry
  uint32_t pieceCount;
  uint32_t meshCount;
  const PhysWaterVolume* waters;  // the map's own, in its asset
  uint32_t waterCount;
};

// The settings, read every time they are used.
struct PhysDvars {
  const dvar* autoDisableTime;
  const dvar* bulletUpBias;
  const dvar* bulletSpinScale;
  const dvar* dragLinear;
  const dvar* dragAngular;
  const dvar* gravity;
  const dvar* gravityRagdoll;
  const dvar* autoDisableLinear;
  const dvar* gravityChangeWakeupRadius;
  const dvar* jitterMaxMass;
  const dvar* vehMinContactImpulse;
  const dvar* vehStepsPerFrame;
  const dvar* vehMinImpactMomentum;
  const dvar* vehExplodeForce;
  const dvar* vehExplodeSpinScale;
  const dvar* vehJump;
};

struct PhysGlob {
  PhysWorld worlds[PHYS_ID_COUNT];
  int16_t libToEngine[128];  // -1 for library worlds the engine did not make
  FreeListPool bodyPools[PHYS_ID_COUNT];
  int32_t entitySlotsInUse[PHYS_ID_COUNT];
  PhysWorldMapView map;
  bool initialized;
  bool clientWorldsCreated;
  bool serverWorldCreated;
};
extern PhysGlob g_phys;
extern PhysDvars g_physDvars;

// ---- helpers -------------------------------------------------------------------

inline bool Phys_IsClientWorld(PhysWorldId world) { return world < PHYS_ID_SERVER; }
inline bool Phys_IsValidWorldId(PhysWorldId world) { return world >= 0 && world < PHYS_ID_COUNT; }
// Whether the engine world is made. Until Phys_Init marks every world
// unmade the table is all zeros, and 0 is a real library world index, so a
// world exists only while physics is up.
inline bool Phys_WorldIsMade(PhysWorldId world) {
  return g_phys.initialized && Phys_IsValidWorldId(world) && g_phys.worlds[world].libWorld != PHYS_NO_LIB_WORLD;
}
// Minimum step of the world in ms.
int32_t Phys_GetMinStepMsec(PhysWorldId world);

// 0 <-> the library's null handle.
inline qvHandle Phys_ToLib(PhysObjHandle h) { return h ? h : QV_NULL_HANDLE; }
inline PhysObjHandle Phys_FromLib(qvHandle h) { return h == QV_NULL_HANDLE ? 0 : h; }
PhysObjHandle Phys_GetGroundBody(PhysWorldId world);

// The engine record of a live body of this world; null for 0, a stale
// handle, a world that does not exist or a handle of another world.
PhysBodyUserData* Phys_GetUserData(PhysWorldId world, PhysObjHandle h);
// Frees the object's piece copies (its fixtures must be gone).
void Phys_FreePieceCopies(PhysBodyUserData* ud);

// The physics heap (critical section 23). Null only for a size below 1;
// exhaustion of the arena is fatal.
void* Phys_Alloc(int32_t size, int32_t alignment);
void Phys_Free(void* pointer);

inline qvVec Phys_Vec3(const float* v) { return qvVec_Set(v[0], v[1], v[2]); }
inline qvVec Phys_Quat(const float* q) { return qvVec_Set(q[0], q[1], q[2], q[3]); }
inline void Phys_StoreVec3(qvVec v, float* out) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  out[0] = f[0], out[1] = f[1], out[2] = f[2];
}
inline void Phys_StoreQuat(qvVec v, float* out) { _mm_storeu_ps(out, v); }

// The library's filter hook: pieces and mesh triangles of breakable map
// parts collide with nothing once the game says the part is gone.
void Phys_FilterHook(uint16_t libWorld, const qvShape* shape, qvFilter* filter);
// Checks a convex piece from an asset: counts within the half-edge limits,
// every index in range, every face loop closed. False with the reason.
bool Phys_CheckPiece(const qvPolytopeData& piece, char* why, size_t whySize);

// Per-step work of the other files, run by the world step under its lock.
void Phys_ApplyImpulseWaves(PhysWorldId world);
// Called by the contact listener for every report.
void Phys_ApplyJitter(PhysWorldId world, const qvContactReport& report);
// Registers world w's contact listener with its library world.
void Phys_RegisterContactListener(PhysWorldId world);
// Copies each body's pose into its record's previous pose.
void Phys_StorePreviousStates(PhysWorldId world);
// Builds the brush model's fixtures on an object (the ground body takes
// brush model 0 this way).
void Phys_AddBrushModelFixtures(PhysWorldId world, PhysObjHandle h, uint32_t brushModel, uint8_t sensor, bool restore);
// Entity slots: cleared when the server world is made; their objects are
// destroyed with any world.
PhysEntitySlot* Phys_GetEntitySlot(PhysWorldId world, int32_t entity);
void Phys_ClearEntitySlots(PhysWorldId world);
void Phys_DestroyEntitySlots(PhysWorldId world);
// Frees replaced world map views once no world can share their pieces.
void Phys_ReleaseRetiredWorldMaps();
// Every body of the world lets go of its piece copies (world destruction).
void Phys_ReleaseWorldPieceCopies(PhysWorldId world);

// The seeded draws of the physics runs (impulse jitter, bone scatter): the
// linear-congruential generator the game's seeded numbers use (seed *
// 214013 + 2531011, modulo 2^32; a draw is bits 17 to 31 of the new seed),
// so a world steps as it always has.
inline int32_t Phys_RandomDraw(uint32_t* seed) {
  *seed = *seed * 214013u + 2531011u;
  return static_cast<int32_t>((*seed >> 17) & 0x7FFFu);
}
inline float Phys_RandomFloat(uint32_t* seed) { return static_cast<float>(Phys_RandomDraw(seed)) / 32768.0f; }
inline float Phys_RandomFloatRange(float min, float max, uint32_t* seed) {
  return min + (max - min) * static_cast<float>(Phys_RandomDraw(seed)) / 32768.0f;
}
