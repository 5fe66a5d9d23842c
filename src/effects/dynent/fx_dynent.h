// The client's dynamic entities: the map's small movable props that never
// become game entities (clutter, destructibles, hinged flaps, scriptable
// instances, physics pieces the server releases, props that follow an
// entity). Their definitions come with the collision map; this module
// keeps their poses, health and physics, pushes and breaks them when
// bullets and explosions reach them, and keeps each of the two lists in a
// 2D tree for queries and traces. Everything runs for local client 0 only.
//
// The services it needs of the modules above effects come through three
// hook records: physics (FxPhysicsHooks, installed by physics), the client
// game (FxDynEntClientHooks: the map's lists, collision, models, entities,
// the renderer's placement records; installed by the client game) and the
// game (FxDynEntGameHooks: the hinge pool and the scriptables; installed by
// the game).
#pragma once

#include <cstddef>
#include <cstdint>

struct FxEffectDef;
struct PhysPreset;
struct SoundAliasList;
struct XModel;

// ---- limits and numbers ----------------------------------------------------

inline constexpr int32_t DYNENT_LIST_COUNT = 2;
inline constexpr int32_t DYNENT_LIST_MODEL = 0;
inline constexpr int32_t DYNENT_LIST_BRUSH = 1;
// Nodes of one list's tree; node 0 is unused, node 1 the root. Node numbers
// are u16 in the links.
inline constexpr int32_t DYNENT_TREE_NODES = 1024;
// A child node is made only for a box longer than this on its longer axis.
inline constexpr float DYNENT_TREE_MIN_NODE_SIZE = 512.0f;
// Contents every query and trace of this module matches.
inline constexpr uint32_t DYNENT_CONTENTS_MASK = 0x802013u;
// The most a query collects, and what the nearest searches keep.
inline constexpr int32_t DYNENT_QUERY_MAX = 4096;
inline constexpr int32_t DYNENT_NEAREST_MAX = 32;
inline constexpr int32_t DYNENT_NEAREST_SMALL_MAX = 5;
// A sleeping physics dynent farther than this from the viewer loses its
// object; the wake each frame reaches as far.
inline constexpr float DYNENT_VIEW_WAKE_RADIUS = 30.0f;
// Attacker of the impact damage the frame update applies (the world).
inline constexpr int32_t DYNENT_ATTACKER_WORLD = 3998;
inline constexpr int32_t DYNENT_MOD_EXPLOSIVE = 17;
inline constexpr int32_t DYNENT_MOD_IMPACT = 18;
// Physics world of the dynents.
inline constexpr int32_t DYNENT_PHYSICS_WORLD = 0;

// ---- types ---------------------------------------------------------------------

enum DynEntityType : uint32_t {
  DYNENT_TYPE_INVALID = 0,
  DYNENT_TYPE_CLUTTER = 1,
  DYNENT_TYPE_DESTRUCT = 2,
  DYNENT_TYPE_HINGE = 3,
  DYNENT_TYPE_SCRIPTABLEINST = 4,
  DYNENT_TYPE_SCRIPTABLEPHYS = 5,
  DYNENT_TYPE_LINKED = 6,
  DYNENT_TYPE_LINKED_NOSHADOW = 7,
  DYNENT_TYPE_COUNT = 8,
};

// One row of the type table.
struct DynEntityProps {
  const char* name;
  uint8_t valid;
  uint8_t clientTrace;
  uint8_t physics;
  uint8_t takesDamage;
  uint8_t serverReleased;
  uint8_t pad[3];
};
static_assert(sizeof(DynEntityProps) == 16);
// The type's row; types past the table answer "invalid".
const DynEntityProps* DynEnt_GetProps(uint32_t type);

// ---- records -------------------------------------------------------------------

// What a hinge definition holds: pivot and axis (world space), then at
// floats 7 and 8 the angle limits in degrees.
struct DynEntityHingeDef {
  float pivot[3];
  float axis[3];
  float unused6;
  float minAngle;
  float maxAngle;
  float unused9[2];
};
static_assert(sizeof(DynEntityHingeDef) == 44);
static_assert(offsetof(DynEntityHingeDef, minAngle) == 28);

// Where a linked dynent sits relative to its parent entity.
struct DynEntityLinkDef {
  uint16_t parent;  // the parent is client entity parent + 1
  uint8_t pad2[2];
  float origin[3];
  float angles[3];  // degrees
};
static_assert(sizeof(DynEntityLinkDef) == 28);

// A definition, part of the map data. The map's array is only 4-byte
// aligned: read a definition through DynEnt_GetDef (a copy).
struct DynEntityDef {
  uint32_t type;
  float baseQuat[4];
  float baseOrigin[3];
  const XModel* model;  // list 0
  uint16_t brushModel;  // list 1
  uint16_t physCollmap;  // 0: none
  uint16_t scriptable;  // type 4
  uint16_t health;
  const FxEffectDef* destroyFx;
  const SoundAliasList* destroySound;
  const PhysPreset* physPreset;
  const DynEntityHingeDef* hinge;  // type 3
  const DynEntityLinkDef* link;    // types 6 and 7
  float centerOfMass[3];          // without a model
  uint8_t pad100[24];
  uint32_t contents;
  float impactThreshold;
  float impactDamageScale;
};
static_assert(sizeof(DynEntityDef) == 136);
static_assert(offsetof(DynEntityDef, baseOrigin) == 20 && offsetof(DynEntityDef, model) == 32);
static_assert(offsetof(DynEntityDef, brushModel) == 40 && offsetof(DynEntityDef, health) == 46);
static_assert(offsetof(DynEntityDef, destroyFx) == 48 && offsetof(DynEntityDef, physPreset) == 64);
static_assert(offsetof(DynEntityDef, hinge) == 72 && offsetof(DynEntityDef, link) == 80);
static_assert(offsetof(DynEntityDef, centerOfMass) == 88 && offsetof(DynEntityDef, contents) == 124);
static_assert(offsetof(DynEntityDef, impactThreshold) == 128 && offsetof(DynEntityDef, impactDamageScale) == 132);

struct DynEntityPose {
  float quat[4];
  float origin[3];
  float radius;
  uint32_t rendererWord;  // cleared by the update each frame; the renderer sets it
};
static_assert(sizeof(DynEntityPose) == 36);

inline constexpr uint16_t DYNENT_CF_PRESENT = 0x1;   // found by queries, simulated, damageable
inline constexpr uint16_t DYNENT_CF_INTACT = 0x2;    // accumulated impact damage is applied
inline constexpr uint16_t DYNENT_CF_LINKED = 0x4;    // linked into the tree
inline constexpr uint16_t DYNENT_CF_FOLLOWS = 0x8;   // follows a parent entity
inline constexpr uint16_t DYNENT_CF_NO_SHADOW = 0x10;

// The client state. The map's array is only 4-byte aligned: read and write
// it through DynEnt_GetClient / DynEnt_SetClient (copies).
struct DynEntityClient {
  uint64_t physObj;  // 0: none
  uint16_t flags;
  uint16_t saved;    // kept by the level save only
  uint16_t health;
  uint8_t pad14[2];
  void* hinge;  // a record of the game's hinge pool, or null
  const XModel* model;
  float impactDamage;
  uint32_t contents;
};
static_assert(sizeof(DynEntityClient) == 40);
static_assert(offsetof(DynEntityClient, hinge) == 16 && offsetof(DynEntityClient, impactDamage) == 32);

struct DynEntityLink {
  uint16_t node;  // 0: not linked
  uint16_t next;  // next dynent of the node, index + 1; 0 ends
  float mins[2];
  float maxs[2];
};
static_assert(sizeof(DynEntityLink) == 20);

struct DynEntityNode {
  float split;
  uint16_t axis;    // 0 x, 1 y
  uint16_t parent;  // while free: the next free node
  uint16_t child[2];  // above the split, below it; 0 none
  uint32_t contents;  // OR of everything in the node and below
  uint16_t first;     // first dynent, index + 1
  uint8_t pad18[2];
};
static_assert(sizeof(DynEntityNode) == 20);

struct DynEntityTree {
  float center[3];
  float halfSize[3];
  uint16_t freeHead;
  uint8_t pad26[2];
  DynEntityNode nodes[DYNENT_TREE_NODES];
};
static_assert(offsetof(DynEntityTree, nodes) == 28);

// ---- services from above -------------------------------------------------------

// One list of the map: count and the parallel arrays (definitions read
// only; poses, client states and links are the map's run-time memory).
struct FxDynEntMapList {
  uint16_t count;
  const void* defs;  // count × 136 bytes
  DynEntityPose* poses;
  void* clients;  // count × 40 bytes
  DynEntityLink* links;
};

struct FxDynEntTraceHit {
  float fraction;  // 1: nothing hit
  float normal[3];
  uint32_t surfaceFlags;
};

struct FxDynEntClientHooks {
  // The map's list (count 0 without a map).
  void (*mapList)(int32_t list, FxDynEntMapList* out);
  // Collision model 0's box (centre, half extents) and a brush model's
  // local bounds (centre, half extents).
  void (*worldBounds)(float* outCenterHalf);
  void (*brushModelBounds)(uint16_t brushModel, float* outCenterHalf);
  // A segment against a brush model at a pose (axis rows forward, left,
  // up); a nearer hit lowers hit->fraction and sets the normal.
  void (*traceBrushModel)(uint16_t brushModel, const float (*axis)[3], const float* origin, const float* start,
                          const float* end, uint32_t contents, FxDynEntTraceHit* hit);
  // A segment against a model in the model's own frame; a nearer hit
  // lowers hit->fraction and sets the model-space normal.
  void (*traceModel)(const XModel* model, const float* start, const float* end, uint32_t contents,
                     FxDynEntTraceHit* hit);
  // Models: bounds, radius, contents word, whether it has a physics
  // collision map, its centre of mass (collision map's, else its own).
  void (*modelBounds)(const XModel* model, float* mins, float* maxs);
  float (*modelRadius)(const XModel* model);
  uint32_t (*modelFlags)(const XModel* model);
  bool (*modelHasPhysCollmap)(const XModel* model);
  void (*modelCenterOfMass)(const XModel* model, float* out);
  // A client entity's origin and angles; false when it is not valid.
  bool (*entityPose)(int32_t localClientNum, int32_t entityNum, float* origin, float* angles);
  // Whether the entity is a player that is not the local player (its hits
  // do not count here).
  bool (*isOtherPlayer)(int32_t localClientNum, int32_t entityNum);
  // The impact type (0..13) of the entity's weapon.
  int32_t (*weaponImpactType)(int32_t localClientNum, int32_t entityNum, bool altWeapon);
  // The view origin of the client.
  void (*viewOrigin)(int32_t localClientNum, float* out);
  // The renderer's records of a dynent: a model placed (null model:
  // removed) or a brush's model index (-1: removed).
  void (*placeModel)(uint32_t index, const XModel* model, const float* origin, const float* quat, float radius);
  void (*placeBrush)(uint32_t index, int32_t brushModel);
};

struct FxDynEntGameHooks {
  // The hinge pool: a hinge of the definition (null when full).
  void* (*hingeCreate)(const DynEntityHingeDef* def, const PhysPreset* preset, const float* centerOfMassOffset,
                       float angleDegrees);
  void (*hingeAddImpulse)(void* hinge, const float* point, const float* impulse);
  void (*hingeGetCenterOfMass)(const void* hinge, float* out);
  void (*hingeGetRotation)(const void* hinge, float* outQuat);
  bool (*hingeIsAtRest)(const void* hinge);
  // Moves it on by dt seconds.
  void (*hingeUpdate)(void* hinge, float dt);
  void (*hingeFree)(void* hinge);
  void (*hingeClearAll)();
  // The scriptables: a "scriptableinst" dynent joins its scriptable, takes
  // damage through it and casts a shadow when it does.
  void (*scriptableRegister)(int32_t dynEntIndex, int32_t scriptableIndex);
  void (*scriptableDamage)(int32_t localClientNum, int32_t dynEntIndex, int32_t scriptableIndex, int32_t attacker,
                           const float* point, const float* direction, int32_t meansOfDeath, int32_t damage);
  bool (*scriptableCastsShadow)(int32_t localClientNum, int32_t scriptableIndex);
};

// Seams for the tests of the client game, which check what it hands the
// dynamic entities: a member that is set takes the call in place of this
// module (the running engine sets none).
struct FxDynEntSeams {
  void (*initClient)(int32_t localClientNum);
  void (*shutdownClient)(int32_t localClientNum);
  bool (*bulletHit)(int32_t localClientNum, uint16_t attackerEnt, const float* start, const float* end,
                    int32_t damage, int32_t meansOfDeath, bool meleeSound, uint8_t altWeapon);
  void (*explosionEvent)(int32_t localClientNum, uint16_t attackerEnt, bool flat, const float* origin,
                         float innerRadius, float outerRadius, const float* direction, float forceScale,
                         int32_t maxDamage, int32_t minDamage, bool small);
  void (*playImpactEffects)(int32_t localClientNum, uint16_t attackerEnt, uint32_t surfaceFlags, const float* point,
                            const float* normal, uint8_t altWeapon);
  void (*wakeInRadius)(const float* origin, float radius);
  void (*wakeForGravityChange)(int32_t localClientNum);
  void (*traceBrushes)(const float* start, const float* end, FxDynEntTraceHit* results);
};

// Install the records (copied; null: none).
void DynEnt_SetClientHooks(const FxDynEntClientHooks* hooks);
void DynEnt_SetGameHooks(const FxDynEntGameHooks* hooks);
void DynEnt_SetSeams(const FxDynEntSeams* seams);

// ---- called by the client game ------------------------------------------------

// Registers "dynEnt_active" (bool, default on).
void DynEnt_RegisterDvars();
// Map start: every dynent of both lists gets its base pose and is linked.
void DynEnt_InitClient(int32_t localClientNum);
// Physics objects and hinges of every dynent are released.
void DynEnt_ShutdownClient(int32_t localClientNum);
// Once per client-game frame.
void DynEnt_Update(int32_t localClientNum);
// Whether a dynent was hit along start-end.
bool DynEnt_BulletHit(int32_t localClientNum, uint16_t attackerEnt, const float* start, const float* end,
                      int32_t damage, int32_t meansOfDeath, bool meleeSound, uint8_t altWeapon);
// Direct pushes and damage of an explosion (direction null or zero: none).
void DynEnt_ExplosionEvent(int32_t localClientNum, uint16_t attackerEnt, bool flat, const float* origin,
                           float innerRadius, float outerRadius, const float* direction, float forceScale,
                           int32_t maxDamage, int32_t minDamage, bool small);
// Gives physics objects to the dynents near the explosion, then hands it to
// the physics world with a and b unchanged.
void DynEnt_AddPhysicsExplosion(int32_t localClientNum, const float* origin, float innerRadius, float outerRadius,
                                float a, float b);
void DynEnt_PlayImpactEffects(int32_t localClientNum, uint16_t attackerEnt, uint32_t surfaceFlags,
                              const float* point, const float* normal, uint8_t altWeapon);
// Radius 0 wakes nothing.
void DynEnt_WakeInRadius(const float* origin, float radius);
// After a gravity change: "phys_gravityChangeWakeupRadius" around the view.
void DynEnt_WakeForGravityChange(int32_t localClientNum);
// A line trace against the brush dynents whose type admits client traces
// (no type does): results are left as they are.
void DynEnt_TraceBrushes(const float* start, const float* end, FxDynEntTraceHit* results);

// ---- called by the game ----------------------------------------------------------

void DynEnt_SetModel(int32_t localClientNum, uint16_t index, const XModel* model);
void DynEnt_SetPose(int32_t localClientNum, uint16_t index, const float* origin, const float* angles);
void DynEnt_ReleaseScriptablePhys(int32_t localClientNum, const XModel* model, const float* origin,
                                  const float (*axis)[3], const float* direction, float force, bool useImpulse);
void DynEnt_GetCenterOfMassOffset(const DynEntityDef* def, float* out);
void DynEnt_Unlink(uint16_t index, int32_t list);
void DynEnt_SetPhysicsCollision(const DynEntityDef* def, uint64_t physObj, int32_t flag);

// ---- the parts, for the start-up and the tests --------------------------------

uint16_t DynEnt_GetCount(int32_t list);
// False for an index outside the list.
bool DynEnt_GetDef(int32_t list, uint16_t index, DynEntityDef* out);
bool DynEnt_GetClient(int32_t list, uint16_t index, DynEntityClient* out);
bool DynEnt_SetClient(int32_t list, uint16_t index, const DynEntityClient* in);
const DynEntityPose* DynEnt_GetPose(int32_t list, uint16_t index);
const DynEntityTree* DynEnt_GetTree(int32_t list);

void DynEnt_ClearTree(int32_t list);
void DynEnt_LinkToTree(int32_t list, uint16_t index, const float* mins, const float* maxs);
void DynEnt_UnlinkFromTree(int32_t list, uint16_t index);
void DynEnt_SortNode(int32_t list, uint16_t node);
// A free node (0 when none is left).
uint16_t DynEnt_AllocNode(int32_t list);
// Present dynents with matching contents within radius (2D for the
// cylinder) of origin; the number written to out (at most max).
int32_t DynEnt_QueryCylinder(int32_t list, const float* origin, float radius, uint32_t contents, uint16_t* out,
                             int32_t max);
int32_t DynEnt_QuerySphere(int32_t list, const float* origin, float radius, uint32_t contents, uint16_t* out,
                           int32_t max);
// The nearest (5 when small, else 32) within radius, nearest first when
// more were found.
int32_t DynEnt_FindNearest(int32_t list, const float* origin, float radius, bool flat, bool small, uint16_t* out);
// The nearest hit of the segment in the list's tree: its fraction lowers
// hit->fraction; the index hit goes to outIndex (65535: none).
void DynEnt_TraceNode(int32_t list, const float* start, const float* end, uint32_t contents, FxDynEntTraceHit* hit,
                      uint16_t* outIndex);
void DynEnt_ApplyDamage(int32_t localClientNum, uint16_t index, uint16_t attackerEnt, int32_t list,
                        const float* point, const float* direction, int32_t damage, int32_t meansOfDeath);
// A physics object in world 0 at the pose (0 when none could be made).
uint64_t DynEnt_CreatePhysObj(const DynEntityDef* def, const DynEntityPose* pose, uint16_t index, int32_t list);
void DynEnt_ImpactDamageCallback(const float* position, const float* normal, float impulse, uint8_t contact,
                                 uint8_t surfaceType, uint64_t userData);
// A hinge record for the dynent (null when the pool is full or it has no
// hinge definition).
void* DynEnt_CreateHinge(const DynEntityDef* def, const DynEntityPose* pose);
