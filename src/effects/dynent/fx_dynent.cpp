// The client's dynamic entities: placement, the two trees, hits,
// explosions, breaking, hinges and physics objects.
//
// The lists live in the collision map's memory, which is only 4-byte
// aligned: definitions and client states (which hold 8-byte members) are
// always copied in and out whole; poses and links hold 4-byte members only
// and are used in place. Contacts of physics objects arrive on the physics
// worker while the main thread owns the client states, so the impact damage
// they report waits in a small locked queue that the frame update drains.
#include "effects/dynent/fx_dynent.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_quat.h"
#include "core/math/math_random.h"
#include "core/math/math_vector.h"
#include "core/memory/static_state.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_public.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_client_services.h"
#include "renderer/r_public.h"

namespace {

// Rows are indexed straight by type number, so their order must match the DYNENT_TYPE constants.
// DynEnt_GetProps falls back to the "invalid" row for a number outside the table.
constexpr DynEntityProps TYPE_TABLE[DYNENT_TYPE_COUNT] = {
    {"invalid", 0, 0, 0, 0, 0, {}},        {"clutter", 1, 0, 1, 0, 0, {}},
    {"destruct", 1, 0, 1, 1, 0, {}},       {"hinge", 1, 0, 1, 0, 0, {}},
    {"scriptableinst", 1, 0, 0, 1, 0, {}}, {"scriptablephys", 1, 0, 1, 0, 1, {}},
    {"linked", 1, 0, 0, 0, 0, {}},         {"linked_noshadow", 1, 0, 0, 0, 0, {}},
};

// Contacts reported on the physics worker, waiting for the frame update,
// which alone reads the lists (a level's end may change them while a step
// still runs). A full queue drops the report (a lost scrape, never a lost
// object).
constexpr int32_t PENDING_IMPACT_LIMIT = 256;
// One contact as the physics worker saw it. It holds only a key and a number, so a report that
// outlives its object or level holds no pointer into them.
struct PendingImpact {
  // The same packing DynEnt_CreatePhysObj hands to the physics world: list 1, index 5 becomes
  // 0x100000005, and drainPendingImpacts takes it apart with a shift and a mask.
  uint64_t key;  // index | list << 32
  float impulse;
};

// The module's single shared state. The lists point into the map's memory, while the trees are
// owned here and refer to dynents by index only.
struct DynEntState {
  FxDynEntMapList lists[DYNENT_LIST_COUNT];
  DynEntityTree trees[DYNENT_LIST_COUNT];
  FxDynEntClientHooks client;
  FxDynEntGameHooks game;
  FxDynEntSeams seams;
  // Null until DynEnt_RegisterDvars has run; activeFor then treats the system as switched on.
  const dvar* active;
  // Means something only while haveUpdateTime is set. DynEnt_InitClient clears that flag, so the
  // first frame of a level steps hinges by zero seconds instead of by the gap since the last
  // level.
  int32_t lastUpdateTime;
  bool haveUpdateTime;
};
constinit StaticState<DynEntState> g_state;
DynEntState& st() { return g_state.value; }

// Every physics object the dynents hold, kept apart from the lists: a
// level's end may take the lists' memory away before the client game shuts
// the dynents down, and the objects must go with the level all the same.
// Past the limit no further object is made (the dynent is not pushed).
constexpr int32_t LIVE_BODY_LIMIT = 2048;
// A packed array in no order: the first count entries are live handles and the rest is leftover
// data.
struct LiveBodies {
  uint64_t handles[LIVE_BODY_LIMIT];
  int32_t count;
};
constinit StaticState<LiveBodies> g_bodies;

// False means the list is full and the handle was not taken. DynEnt_CreatePhysObj tests the limit
// before it makes an object, so it can ignore the result.
bool addLiveBody(uint64_t handle) {
  LiveBodies& b = g_bodies.value;
  if (b.count >= LIVE_BODY_LIMIT) return false;
  b.handles[b.count++] = handle;
  return true;
}
// A linear search; a handle that is not listed is left alone.
void removeLiveBody(uint64_t handle) {
  LiveBodies& b = g_bodies.value;
  for (int32_t k = 0; k < b.count; ++k)
    if (b.handles[k] == handle) {
      // The last entry fills the gap, so order is lost but the array stays packed: removing B from
      // A B C D leaves A D C.
      b.handles[k] = b.handles[--b.count];
      return;
    }
}

// Guards g_pending and g_pendingCount together. Take it for resets as well, since contacts may
// arrive from the physics worker at the same moment.
constinit std::mutex g_pendingLock;
PendingImpact g_pending[PENDING_IMPACT_LIMIT];
int32_t g_pendingCount = 0;

// Publishes the hook table by name and member. The mandatory marks do not free the code below from
// testing a hook for null before it calls it.
const HookRecordRegistration DYNENT_CLIENT_HOOKS_RECORD{
    "FxDynEntClientHooks", [] { return hookRecord(&g_state.value.client); },
    HOOK_MEMBERS(FxDynEntClientHooks, HOOK_NEEDED(mapList), HOOK_NEEDED(worldBounds), HOOK_NEEDED(brushModelBounds),
                 HOOK_NEEDED(traceBrushModel), HOOK_NEEDED(traceModel), HOOK_NEEDED(modelBounds),
                 HOOK_NEEDED(modelRadius), HOOK_NEEDED(modelFlags), HOOK_NEEDED(modelHasPhysCollmap),
                 HOOK_NEEDED(modelCenterOfMass), HOOK_NEEDED(entityPose), HOOK_NEEDED(isOtherPlayer),
                 HOOK_NEEDED(weaponImpactType), HOOK_NEEDED(viewOrigin), HOOK_NEEDED(placeModel),
                 HOOK_NEEDED(placeBrush))};

const HookRecordRegistration DYNENT_GAME_HOOKS_RECORD{
    "FxDynEntGameHooks", [] { return hookRecord(&g_state.value.game); },
    HOOK_MEMBERS(FxDynEntGameHooks, HOOK_LEVEL(hingeCreate), HOOK_LEVEL(hingeAddImpulse),
                 HOOK_LEVEL(hingeGetCenterOfMass), HOOK_LEVEL(hingeGetRotation), HOOK_LEVEL(hingeIsAtRest),
                 HOOK_LEVEL(hingeUpdate), HOOK_LEVEL(hingeFree), HOOK_LEVEL(hingeClearAll),
                 HOOK_LEVEL(scriptableRegister), HOOK_LEVEL(scriptableDamage), HOOK_LEVEL(scriptableCastsShadow))};

const HookRecordRegistration DYNENT_SEAMS_RECORD{
    "FxDynEntSeams", [] { return hookRecord(&g_state.value.seams); },
    HOOK_MEMBERS(FxDynEntSeams, HOOK_SEAM(initClient), HOOK_SEAM(shutdownClient), HOOK_SEAM(bulletHit),
                 HOOK_SEAM(explosionEvent), HOOK_SEAM(playImpactEffects), HOOK_SEAM(wakeInRadius),
                 HOOK_SEAM(wakeForGravityChange), HOOK_SEAM(traceBrushes))};

const FxPhysicsHooks& phys() { return FX_GetPhysicsHooks(); }

bool validList(int32_t list) { return list >= 0 && list < DYNENT_LIST_COUNT; }
// The list number is tested first, so a bad one is never used as an array index. A list let go has
// count 0 and rejects each index, which keeps late requests away from departed memory.
bool validIndex(int32_t list, uint32_t index) { return validList(list) && index < st().lists[list].count; }

// Only local client 0 has dynents. Before the dvar is registered the answer for that client is
// yes.
bool activeFor(int32_t localClientNum) {
  if (localClientNum != 0) return false;
  return !st().active || st().active->current.enabled != 0;
}

// Reads one preset field by byte offset. A null preset yields zero, so a dynent without one gets
// no bullet or explosion force, no preset spread and no cylinder shape.
template <typename T>
T presetValue(const PhysPreset* preset, size_t offset) {
  T value{};
  if (preset) std::memcpy(&value, reinterpret_cast<const uint8_t*>(preset) + offset, sizeof(value));
  return value;
}
// The offsets in these four readers are tied to the memory layout of PhysPreset and must change
// along with it.
float presetBulletScale(const PhysPreset* p) { return presetValue<float>(p, 24); }
float presetExplosionScale(const PhysPreset* p) { return presetValue<float>(p, 28); }
float presetSpreadScale(const PhysPreset* p) { return presetValue<float>(p, 32); }
bool presetUsesCylinder(const PhysPreset* p) { return presetValue<uint8_t>(p, 88) != 0; }

// Without the clock hook time stands at 0, which also holds the hinge step at zero.
int32_t currentTime() {
  const auto now = FX_GetClientGameHooks().currentTime;
  return now ? now() : 0;
}

// Squared distance, so callers compare it with a squared radius. With flat set the height is
// ignored: points that differ by (3, 4, 12) give 25 instead of 169.
float dist2(const float* a, const float* b, bool flat) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = flat ? 0.0f : a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// Returns false and leaves the vector as it was when its length is zero or not a number; the
// negated test catches both. Callers that ignore the result go on with a zero vector.
bool normalize(float* v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(len > 0.0f)) return false;
  for (int i = 0; i < 3; ++i) v[i] /= len;
  return true;
}

// Points into the map's memory and does not check the index. Callers must have validated it, and
// must not keep the pointer past the life of the lists.
DynEntityLink* linkOf(int32_t list, uint16_t index) { return &st().lists[list].links[index]; }
DynEntityPose* poseOf(int32_t list, uint16_t index) { return &st().lists[list].poses[index]; }

// Returns a copy, so changing it does not change the map's definition.
DynEntityDef defOf(int32_t list, uint16_t index) {
  DynEntityDef def;
  std::memcpy(&def, static_cast<const uint8_t*>(st().lists[list].defs) + size_t(index) * sizeof(DynEntityDef),
              sizeof(def));
  return def;
}
// Returns a snapshot. Edits reach the list only through storeClient, and a call in between that
// stores the state itself (linking, unlinking, damage, making an object) makes the snapshot stale,
// so it must be read again before it is stored.
DynEntityClient clientOf(int32_t list, uint16_t index) {
  DynEntityClient c;
  std::memcpy(&c, static_cast<const uint8_t*>(st().lists[list].clients) + size_t(index) * sizeof(DynEntityClient),
              sizeof(c));
  return c;
}
void storeClient(int32_t list, uint16_t index, const DynEntityClient& c) {
  std::memcpy(static_cast<uint8_t*>(st().lists[list].clients) + size_t(index) * sizeof(DynEntityClient), &c,
              sizeof(c));
}

const DynEntityProps& propsOf(uint32_t type) { return *DynEnt_GetProps(type); }

// ---- tree helpers --------------------------------------------------------------

DynEntityNode& nodeAt(int32_t list, uint16_t node) { return st().trees[list].nodes[node]; }

// The 2D box a node covers: the world box cut by the splits above it.
void nodeBox(int32_t list, uint16_t node, float* mins, float* maxs) {
  // Starts from the world box and cuts it once for each split between the root and the node. Nodes
  // do not store their box, so it is worked out on demand.
  const DynEntityTree& tree = st().trees[list];
  for (int i = 0; i < 2; ++i) {
    mins[i] = tree.center[i] - tree.halfSize[i];
    maxs[i] = tree.center[i] + tree.halfSize[i];
  }
  uint16_t path[DYNENT_TREE_NODES];
  int32_t depth = 0;
  // Climbing gives the path from the bottom up, without the root; the loop below reads it
  // backwards to go down from node 1.
  for (uint16_t n = node; n > 1 && depth < DYNENT_TREE_NODES; n = tree.nodes[n].parent) path[depth++] = n;
  uint16_t parent = 1;
  for (int32_t k = depth - 1; k >= 0; --k) {
    const DynEntityNode& p = tree.nodes[parent];
    // Child 0 is the side above the split, so it raises the lower bound. With a world of 0 to 100
    // on the axis and a split at 50, child 0 covers 50 to 100 and child 1 covers 0 to 50.
    if (p.child[0] == path[k]) mins[p.axis] = std::max(mins[p.axis], p.split);
    else maxs[p.axis] = std::min(maxs[p.axis], p.split);
    parent = path[k];
  }
}

// Inserts the dynent into the node's list, kept sorted by index.
void insertInNode(int32_t list, uint16_t node, uint16_t index) {
  DynEntityNode& n = nodeAt(list, node);
  // Links hold index + 1 so that 0 can end the chain: dynent 0 is stored as 1. Holding the address
  // of the link instead of a node lets the head and the middle of the list be handled alike.
  uint16_t* at = &n.first;
  while (*at && uint16_t(*at - 1) < index) at = &linkOf(list, uint16_t(*at - 1))->next;
  DynEntityLink* link = linkOf(list, index);
  link->next = *at;
  *at = uint16_t(index + 1);
  // Records the owner, which DynEnt_UnlinkFromTree relies on to find the list again without a
  // search of the tree.
  link->node = node;
}

void removeFromNode(int32_t list, uint16_t node, uint16_t index) {
  uint16_t* at = &nodeAt(list, node).first;
  // The guard ends the walk after 65536 steps, more than 16-bit links can name, so a chain that
  // loops cannot hang the frame.
  for (int32_t guard = 0; *at && guard <= 65535; ++guard) {
    if (*at == index + 1) {
      *at = linkOf(list, index)->next;
      break;
    }
    at = &linkOf(list, uint16_t(*at - 1))->next;
  }
  // Cleared even when the dynent was not found in the list, so its link no longer names a node.
  DynEntityLink* link = linkOf(list, index);
  link->next = 0;
  link->node = 0;
}

// The side of a node's split a box lies wholly on: 0 above, 1 below, -1
// across.
int32_t sideOf(const DynEntityNode& n, const float* mins, const float* maxs) {
  // Both tests are strict, so a box that touches the split counts as across and stays in the
  // parent. With a split at 50, a box of 51 to 60 gives 0, 10 to 49 gives 1, and 50 to 60 gives
  // -1.
  if (mins[n.axis] > n.split) return 0;
  if (maxs[n.axis] < n.split) return 1;
  return -1;
}

// Works the node's mask out anew from its own dynents and its direct children. It does not
// descend, so the children's masks must be right already; DynEnt_UnlinkFromTree therefore climbs
// from the bottom up.
void rebuildContents(int32_t list, uint16_t node) {
  DynEntityNode& n = nodeAt(list, node);
  uint32_t contents = 0;
  for (uint16_t c : n.child)
    if (c) contents |= nodeAt(list, c).contents;
  for (uint16_t e = n.first; e; e = linkOf(list, uint16_t(e - 1))->next)
    contents |= clientOf(list, uint16_t(e - 1)).contents;
  n.contents = contents;
}

// Finds the deepest existing node whose side of each split wholly holds the box. It makes no
// nodes; splitting further is left to DynEnt_SortNode.
uint16_t findLinkNode(int32_t list, const float* mins, const float* maxs, uint32_t orContents) {
  uint16_t node = 1;
  for (int32_t guard = 0; guard < DYNENT_TREE_NODES; ++guard) {
    DynEntityNode& n = nodeAt(list, node);
    // The bits are added on the way down because walks skip a node, with everything under it, when
    // its mask lacks the wanted bits. Bits are only added here; rebuildContents is what takes them
    // away.
    n.contents |= orContents;
    const int32_t side = sideOf(n, mins, maxs);
    if (side < 0 || !n.child[side]) break;
    node = n.child[side];
  }
  return node;
}

// ---- placement -------------------------------------------------------------------

void rotatedBox(const float* quat, const float* localCenter, const float* localHalf, const float* origin,
                float* center, float* half) {
  // Builds the upright box that encloses the turned one. Summing absolute values gives the reach
  // on each world axis: half sizes (10, 2, 1) turned a quarter about z become (2, 10, 1).
  Axis axis;
  UnitQuatToAxis(quat, axis);
  for (int i = 0; i < 3; ++i) {
    center[i] = origin[i];
    half[i] = 0.0f;
    for (int j = 0; j < 3; ++j) {
      // Axis rows are the images of the unit axes: world = sum local[j] * row j.
      center[i] += localCenter[j] * axis[j][i];
      half[i] += localHalf[j] * std::fabs(axis[j][i]);
    }
  }
}

// Linked dynents without contents could match no query mask, so they stay out of the tree. They
// are still given to the renderer.
bool neverInTree(const DynEntityDef& def, const DynEntityClient& c) {
  return (def.type == DYNENT_TYPE_LINKED || def.type == DYNENT_TYPE_LINKED_NOSHADOW) && c.contents == 0;
}

// Brings everything derived from the pose up to date: radius, world box, tree place, renderer link
// and scene placement. Call it after the new pose and client state are stored, as it reads both
// back from the lists.
void linkDynEnt(int32_t list, uint16_t index) {
  const DynEntityDef def = defOf(list, index);
  const DynEntityClient c = clientOf(list, index);
  DynEntityPose* pose = poseOf(list, index);
  const FxDynEntClientHooks& h = st().client;
  float center[3], half[3];
  if (list == DYNENT_LIST_MODEL) {
    float mins[3] = {}, maxs[3] = {};
    if (c.model && h.modelBounds) h.modelBounds(c.model, mins, maxs);
    // Queries and traces work from the pose, so the radius is kept there. Without a model or hook
    // it is 0, and sphereMissed then rules the dynent out of traces.
    pose->radius = c.model && h.modelRadius ? h.modelRadius(c.model) : 0.0f;
    const float lc[3] = {(mins[0] + maxs[0]) * 0.5f, (mins[1] + maxs[1]) * 0.5f, (mins[2] + maxs[2]) * 0.5f};
    const float lh[3] = {(maxs[0] - mins[0]) * 0.5f, (maxs[1] - mins[1]) * 0.5f, (maxs[2] - mins[2]) * 0.5f};
    rotatedBox(pose->quat, lc, lh, pose->origin, center, half);
  } else {
    float local[6] = {};
    // The hook fills the centre first and the half size after it, unlike modelBounds, which gives
    // lowest and highest corners.
    if (h.brushModelBounds) h.brushModelBounds(def.brushModel, local);
    rotatedBox(pose->quat, local, local + 3, pose->origin, center, half);
    float r[3];
    // The sphere is centred on the dynent's origin, not on the box, so it must reach the farthest
    // corner. Centre (10, 0, 0) with half size (5, 5, 5) gives (15, 5, 5), a radius of about 16.6.
    for (int i = 0; i < 3; ++i) r[i] = std::fabs(local[i]) + local[3 + i];
    pose->radius = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // The renderer keeps its own copy of a brush model's bounds and pose, which must be rewritten
    // on each move or the model would be drawn at its old place.
    if (GfxBrushModel* bmodel = R_GetBrushModel(def.brushModel)) {
      std::memcpy(bmodel->localCenter, local, sizeof(bmodel->localCenter));
      std::memcpy(bmodel->localHalfSize, local + 3, sizeof(bmodel->localHalfSize));
      for (int i = 0; i < 3; ++i) {
        bmodel->worldMins[i] = center[i] - half[i];
        bmodel->worldMaxs[i] = center[i] + half[i];
      }
      std::memcpy(bmodel->origin, pose->origin, sizeof(bmodel->origin));
      std::memcpy(bmodel->quat, pose->quat, sizeof(bmodel->quat));
    }
  }
  if (!neverInTree(def, c)) {
    // The tree divides the world by x and y only, so the height is left out here.
    const float mins2[2] = {center[0] - half[0], center[1] - half[1]};
    const float maxs2[2] = {center[0] + half[0], center[1] + half[1]};
    DynEnt_LinkToTree(list, index, mins2, maxs2);
  }
  const float box[6] = {center[0], center[1], center[2], half[0], half[1], half[2]};
  // Runs for dynents kept out of the tree too: visibility does not depend on tree membership.
  R_LinkDynEnt(index, uint32_t(list), box);
  if (list == DYNENT_LIST_MODEL) {
    if (h.placeModel) h.placeModel(index, c.model, pose->origin, pose->quat, pose->radius);
  } else if (h.placeBrush) {
    h.placeBrush(index, def.brushModel);
  }
}

// ---- physics and hinges --------------------------------------------------------

uint64_t ensurePhysObj(int32_t list, uint16_t index) {
  // Returns the object the dynent has, or makes one and stores its handle. A failure stores 0, so
  // the next wake or hit tries again. Client copies taken earlier by the caller do not hold the
  // new handle.
  DynEntityClient c = clientOf(list, index);
  if (c.physObj) return c.physObj;
  const DynEntityDef def = defOf(list, index);
  c.physObj = DynEnt_CreatePhysObj(&def, poseOf(list, index), index, list);
  storeClient(list, index, c);
  return c.physObj;
}

// The hinge counterpart of ensurePhysObj: null means no hinge could be made, and a later call
// tries again.
void* ensureHinge(int32_t list, uint16_t index) {
  DynEntityClient c = clientOf(list, index);
  if (c.hinge) return c.hinge;
  const DynEntityDef def = defOf(list, index);
  c.hinge = DynEnt_CreateHinge(&def, poseOf(list, index));
  storeClient(list, index, c);
  return c.hinge;
}

void destroyPhysObj(uint64_t handle) {
  if (!handle) return;
  // Done before and apart from the hook call: the loops that empty g_bodies run until its count is
  // 0 and would never end if a missing hook kept the handle listed.
  removeLiveBody(handle);
  if (phys().objDestroy) phys().objDestroy(DYNENT_PHYSICS_WORLD, handle);
}

void freeHinge(void* hinge) {
  if (hinge && st().game.hingeFree) st().game.hingeFree(hinge);
}

// ---- queries ---------------------------------------------------------------------

template <typename Visit>
void walkTree(int32_t list, uint32_t contents, Visit visit) {
  // Goes through the nodes whose mask shares a bit with contents. Nothing is ruled out by
  // position, so the visitor does its own range test. Each node has one parent and is pushed at
  // most once, so a stack of DYNENT_TREE_NODES is enough.
  uint16_t stack[DYNENT_TREE_NODES];
  int32_t top = 0;
  stack[top++] = 1;
  while (top > 0) {
    const DynEntityNode& n = nodeAt(list, stack[--top]);
    // The mask covers the whole subtree, so one failed test drops the children as well.
    if (!(n.contents & contents)) continue;
    for (uint16_t e = n.first; e; e = linkOf(list, uint16_t(e - 1))->next) visit(uint16_t(e - 1));
    for (uint16_t child : n.child)
      if (child && top < DYNENT_TREE_NODES) stack[top++] = child;
  }
}

// Collects present dynents whose origin lies within the radius, its edge included. The result is
// in tree order, not by distance, and a body that reaches into the radius from an origin outside
// it is not found.
int32_t query(int32_t list, const float* origin, float radius, uint32_t contents, uint16_t* out, int32_t max,
              bool flat) {
  if (!validList(list) || !st().lists[list].count || max <= 0) return 0;
  const float r2 = radius * radius;
  int32_t count = 0;
  walkTree(list, contents, [&](uint16_t index) {
    // This leaves only the visitor, not the walk. Once out is full, later finds are dropped by
    // tree order, so a nearer dynent can be among them.
    if (count >= max) return;
    const DynEntityClient c = clientOf(list, index);
    // Tested again for each dynent because the node's mask only says that something in the subtree
    // matches.
    if (!(c.flags & DYNENT_CF_PRESENT) || !(c.contents & contents)) return;
    if (dist2(poseOf(list, index)->origin, origin, flat) <= r2) out[count++] = index;
  });
  return count;
}

void sortByDistance(int32_t list, const float* origin, bool flat, uint16_t* items, int32_t count) {
  std::sort(items, items + count, [&](uint16_t a, uint16_t b) {
    const float da = dist2(poseOf(list, a)->origin, origin, flat);
    const float db = dist2(poseOf(list, b)->origin, origin, flat);
    // Equal distances fall back to the index, which keeps the result the same from run to run.
    return da < db || (da == db && a < b);
  });
}

// ---- traces ----------------------------------------------------------------------

struct TraceWalk {
  int32_t list;
  float start[3];
  float end[3];
  uint32_t contents;
  // Set by DynEnt_TraceBrushes to skip types whose properties do not ask for client traces.
  bool clientTraceOnly;
  // The best hit so far, shared by the whole walk. Its fraction only shrinks, which shortens the
  // rest of the trace and lets more dynents and far sides be skipped.
  FxDynEntTraceHit* hit;
  uint16_t* outIndex;
};

// Cheap test before the exact trace: measures from the centre to the nearest point of the segment.
// A sphere that is merely touched counts as missed.
bool sphereMissed(const TraceWalk& w, const float* center, float radius) {
  float d[3], rel[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = w.end[i] - w.start[i];
    rel[i] = center[i] - w.start[i];
  }
  const float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // A trace of zero length would divide by zero, so it is tested at its start point.
  float t = len2 > 0.0f ? (rel[0] * d[0] + rel[1] * d[1] + rel[2] * d[2]) / len2 : 0.0f;
  // Only the part before the best hit matters. On a trace from x = 0 to 100 with fraction 0.5, a
  // sphere at x = 80 with radius 20 is measured from x = 50, is 30 away, and is skipped.
  t = std::clamp(t, 0.0f, w.hit->fraction);
  float q2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float e = w.start[i] + d[i] * t - center[i];
    q2 += e * e;
  }
  return q2 >= radius * radius;
}

// Traces one dynent, the cheap tests first, and takes over the shared hit only if this one is
// nearer.
void traceDynEnt(const TraceWalk& w, uint16_t index) {
  const DynEntityClient c = clientOf(w.list, index);
  if (!(c.flags & DYNENT_CF_PRESENT) || !(c.contents & w.contents)) return;
  const DynEntityDef def = defOf(w.list, index);
  if (w.clientTraceOnly && !propsOf(def.type).clientTrace) return;
  const DynEntityPose* pose = poseOf(w.list, index);
  if (sphereMissed(w, pose->origin, pose->radius)) return;
  // Works on a copy that starts as the best hit. At the end only a strictly smaller fraction
  // replaces the shared one, so of two equal hits the earlier stands.
  FxDynEntTraceHit h = *w.hit;
  const FxDynEntClientHooks& hooks = st().client;
  if (w.list == DYNENT_LIST_BRUSH) {
    if (!hooks.traceBrushModel) return;
    Axis axis;
    UnitQuatToAxis(pose->quat, axis);
    hooks.traceBrushModel(def.brushModel, axis, pose->origin, w.start, w.end, w.contents, &h);
  } else {
    if (!hooks.traceModel || !c.model) return;
    // Models are traced in their own space: both ends are moved by the origin and turned by the
    // inverse rotation. This keeps lengths in proportion, so the fraction can be compared with
    // hits found in world space.
    float inv[4], ls[3], le[3], rs[3], re[3];
    QuatInverse(pose->quat, inv);
    for (int i = 0; i < 3; ++i) {
      rs[i] = w.start[i] - pose->origin[i];
      re[i] = w.end[i] - pose->origin[i];
    }
    QuatTransform(inv, rs, ls);
    QuatTransform(inv, re, le);
    hooks.traceModel(c.model, ls, le, w.contents, &h);
    // Only a new normal is in model space. Without a nearer hit h still holds the earlier hit's
    // world normal, which must not be turned.
    if (h.fraction < w.hit->fraction) {
      float n[3];
      QuatTransform(pose->quat, h.normal, n);
      std::memcpy(h.normal, n, sizeof(n));
    }
  }
  if (h.fraction < w.hit->fraction) {
    *w.hit = h;
    *w.outIndex = index;
  }
}

// Follows the part of the trace from t0 to t1 through a node, near side first, so that an early
// hit can spare the far side.
void traceNodeRange(const TraceWalk& w, uint16_t node, float t0, float t1, int32_t depth) {
  if (!node || depth > DYNENT_TREE_NODES) return;
  const DynEntityNode& n = nodeAt(w.list, node);
  if (!(n.contents & w.contents)) return;
  // The node's own dynents lie across its split or could not be moved down, so they are tested
  // whichever side the trace is on.
  for (uint16_t e = n.first; e; e = linkOf(w.list, uint16_t(e - 1))->next) traceDynEnt(w, uint16_t(e - 1));
  const int a = n.axis;
  // Distances of the two ends from the split, positive above it, matching child 0.
  const float p0 = w.start[a] + (w.end[a] - w.start[a]) * t0 - n.split;
  const float p1 = w.start[a] + (w.end[a] - w.start[a]) * t1 - n.split;
  // A start exactly on the split takes the side the trace heads for. Boxes that touch the split
  // stay in the parent, so nothing in a child can be missed at the plane itself.
  const int32_t nearSide = p0 > 0.0f || (p0 == 0.0f && p1 > 0.0f) ? 0 : 1;
  const bool crosses = (p0 > 0.0f && p1 < 0.0f) || (p0 < 0.0f && p1 > 0.0f);
  if (!crosses) {
    traceNodeRange(w, n.child[nearSide], t0, t1, depth + 1);
    return;
  }
  // The crossing point by similar triangles: with t from 0 to 1, p0 = 30 and p1 = -10, tc is 30 /
  // 40 = 0.75.
  const float tc = t0 + (t1 - t0) * (p0 / (p0 - p1));
  traceNodeRange(w, n.child[nearSide], t0, tc, depth + 1);
  // The near side may have shortened the trace. A hit at or before the crossing cannot be beaten
  // by anything beyond it.
  if (w.hit->fraction == 0.0f || tc >= w.hit->fraction) return;
  traceNodeRange(w, n.child[nearSide ^ 1], tc, t1, depth + 1);
}

// Builds an orientation whose forward row is the surface normal; the turn about the normal is
// whatever PerpendicularVector picks. The caller rules out a zero normal first.
void axisFromNormal(const float* normal, float (*axis)[3]) {
  std::memcpy(axis[0], normal, sizeof(axis[0]));
  PerpendicularVector(axis[0], axis[2]);
  // left = up x forward keeps the rows right-handed (forward x left = up).
  axis[1][0] = axis[2][1] * axis[0][2] - axis[2][2] * axis[0][1];
  axis[1][1] = axis[2][2] * axis[0][0] - axis[2][0] * axis[0][2];
  axis[1][2] = axis[2][0] * axis[0][1] - axis[2][1] * axis[0][0];
}

// A null sound or a missing hook means silence, so callers pass optional sounds without a test.
void playSoundAt(const float* origin, const SoundAliasList* sound) {
  if (!sound) return;
  if (const auto play = FX_GetClientGameHooks().playSoundAliasByName) play(0, DYNENT_ATTACKER_WORLD, origin, sound);
}

// Wakes the dynent if need be and pushes it. The direction is expected to have unit length, with
// the strength in force.
void pushImpulse(int32_t list, uint16_t index, const DynEntityDef& def, const float* direction, float force,
                 bool small) {
  const DynEntityPose* pose = poseOf(list, index);
  if (def.type == DYNENT_TYPE_HINGE) {
    void* hinge = ensureHinge(list, index);
    if (!hinge || !st().game.hingeAddImpulse) return;
    // The pose's origin stands in when no hook supplies a centre of mass.
    float com[3] = {pose->origin[0], pose->origin[1], pose->origin[2]};
    if (st().game.hingeGetCenterOfMass) st().game.hingeGetCenterOfMass(hinge, com);
    const float impulse[3] = {direction[0] * force * 60.0f, direction[1] * force * 60.0f,
                              direction[2] * force * 60.0f};
    st().game.hingeAddImpulse(hinge, com, impulse);
    return;
  }
  const uint64_t obj = ensurePhysObj(list, index);
  if (!obj || !phys().objAddImpulse) return;
  float com[3] = {pose->origin[0], pose->origin[1], pose->origin[2]};
  if (phys().objGetCenterOfMass) phys().objGetCenterOfMass(DYNENT_PHYSICS_WORLD, obj, com);
  const float spread = presetSpreadScale(def.physPreset);
  // The point of attack is shifted at random from the centre of mass, so the push turns the object
  // as well as moving it. With radius 20, spread 0.5 and a large blast, each axis moves by up to
  // 10 + 3 = 13 units.
  for (int i = 0; i < 3; ++i) {
    const float r1 = RandomFloatRange(-1.0f, 1.0f);
    const float r2 = RandomFloatRange(-1.0f, 1.0f);
    com[i] += r1 * pose->radius * spread + r2 * (small ? 1.0f : 3.0f);
  }
  const float impulse[3] = {direction[0] * force, direction[1] * force, direction[2] * force};
  phys().objAddImpulse(DYNENT_PHYSICS_WORLD, obj, com, impulse);
}

// Lists the collision map no longer holds went with their level: they are
// let go unread (their objects with them).
void forgetDepartedLists() {
  // Must run before anything reads the lists in a frame or at shutdown, because the pointers held
  // may refer to a level that is gone. It compares pointers and counts without following them.
  bool departed = false;
  for (int32_t list = 0; list < DYNENT_LIST_COUNT; ++list) {
    FxDynEntMapList& held = st().lists[list];
    if (!held.count) continue;
    // Starts empty, so without the mapList hook a held list also counts as departed.
    FxDynEntMapList now{};
    if (st().client.mapList) st().client.mapList(list, &now);
    if (now.count == held.count && now.defs == held.defs && now.poses == held.poses && now.clients == held.clients &&
        now.links == held.links)
      continue;
    held = FxDynEntMapList{};
    DynEnt_ClearTree(list);
    departed = true;
  }
  // The handles are taken from g_bodies because the client states that also hold them can no
  // longer be read.
  if (departed)
    while (g_bodies.value.count > 0) destroyPhysObj(g_bodies.value.handles[0]);
}

// Turns the worker's reports into damage stored on the client states; updateOne applies it later
// in the same frame.
void drainPendingImpacts() {
  PendingImpact taken[PENDING_IMPACT_LIMIT];
  int32_t count = 0;
  {
    // The lock is held only for the copy, so the physics worker does not wait while the lists are
    // read and written.
    std::lock_guard<std::mutex> hold(g_pendingLock);
    count = g_pendingCount;
    std::memcpy(taken, g_pending, sizeof(PendingImpact) * size_t(count));
    g_pendingCount = 0;
  }
  for (int32_t k = 0; k < count; ++k) {
    const int32_t list = int32_t(taken[k].key >> 32);
    const uint32_t index = uint32_t(taken[k].key & 0xffffffffu);
    // A report can be older than a change of lists, so its key is checked against what is held
    // now.
    if (!validIndex(list, index)) continue;
    DynEntityClient c = clientOf(list, uint16_t(index));
    if (!c.physObj) continue;  // the object went before its report
    const DynEntityDef def = defOf(list, uint16_t(index));
    // Each contact must pass the threshold alone. With threshold 100 and scale 0.1, an impulse of
    // 150 adds 5 damage, while two of 80 add none. The negated test also turns away a value that
    // is not a number.
    if (!(taken[k].impulse > def.impactThreshold)) continue;
    c.impactDamage += (taken[k].impulse - def.impactThreshold) * def.impactDamageScale;
    storeClient(list, uint16_t(index), c);
  }
}

// Physics types get their objects and hinges their records within radius.
void wakeAround(const float* origin, float radius) {
  // The negated comparison also rejects a radius that is not a number.
  if (!origin || !(radius > 0.0f)) return;
  for (int32_t list = 0; list < DYNENT_LIST_COUNT; ++list) {
    uint16_t found[DYNENT_QUERY_MAX];
    const int32_t count = DynEnt_QuerySphere(list, origin, radius, DYNENT_CONTENTS_MASK, found, DYNENT_QUERY_MAX);
    for (int32_t k = 0; k < count; ++k) {
      const DynEntityDef def = defOf(list, found[k]);
      // Hinges are tested first so that they never reach the physics branch, which would give them
      // an object beside their hinge record.
      if (def.type == DYNENT_TYPE_HINGE) ensureHinge(list, found[k]);
      else if (propsOf(def.type).physics) ensurePhysObj(list, found[k]);
    }
  }
}

// Moves one dynent by the first driver that applies: its physics object, its hinge, or the entity
// it follows. The rest of the function is skipped once one has been used.
void updateOne(int32_t localClientNum, int32_t list, uint16_t index, const float* view, float hingeDt) {
  DynEntityPose* pose = poseOf(list, index);
  pose->rendererWord = 0;
  DynEntityClient c = clientOf(list, index);
  const FxPhysicsHooks& p = phys();
  if ((c.flags & DYNENT_CF_PRESENT) && c.physObj) {
    // Starts from the current pose, so a missing hook leaves the dynent in place.
    float origin[3] = {pose->origin[0], pose->origin[1], pose->origin[2]};
    float quat[4] = {pose->quat[0], pose->quat[1], pose->quat[2], pose->quat[3]};
    if (p.objGetInterpolatedState) p.objGetInterpolatedState(DYNENT_PHYSICS_WORLD, c.physObj, origin, quat);
    std::memcpy(pose->quat, quat, sizeof(quat));
    if (p.objIsAsleep && p.objIsAsleep(DYNENT_PHYSICS_WORLD, c.physObj)) {
      // Objects that sleep far from the viewer are given back, and the dynent stays where it came
      // to rest. The distance is the one DynEnt_Update wakes within, so a nearer object is not
      // freed here just to be made again at the end of the frame.
      if (dist2(origin, view, false) > DYNENT_VIEW_WAKE_RADIUS * DYNENT_VIEW_WAKE_RADIUS) {
        destroyPhysObj(c.physObj);
        c.physObj = 0;
        storeClient(list, index, c);
      }
    } else if (c.flags & DYNENT_CF_INTACT) {
      // Rounds to the nearest whole number: 2.6 becomes 3. Less than half a point becomes 0 and
      // stays stored to add up with later contacts. A sleeping object does not get here, so its
      // damage waits until it moves.
      const int32_t damage = int32_t(c.impactDamage + 0.5f);
      if (damage != 0) {
        // Cleared and stored before the damage is applied, since DynEnt_ApplyDamage works from the
        // stored state and would otherwise carry the same damage along again.
        c.impactDamage = 0.0f;
        storeClient(list, index, c);
        const float zero[3] = {};
        DynEnt_ApplyDamage(localClientNum, index, DYNENT_ATTACKER_WORLD, list, zero, zero, damage,
                           DYNENT_MOD_IMPACT);
        // If the dynent broke, it has just been unlinked and its object destroyed; going on could
        // link it back into the tree.
        if (!(clientOf(list, index).flags & DYNENT_CF_PRESENT)) return;
      }
    }
    // Measured from the origin of the last link, which is not overwritten for smaller moves. A
    // slow drift therefore adds up until it reaches 0.01 and causes a relink.
    if (dist2(origin, pose->origin, false) >= 0.01f * 0.01f) {
      std::memcpy(pose->origin, origin, sizeof(origin));
      linkDynEnt(list, index);
    }
    return;
  }
  if (c.hinge) {
    const FxDynEntGameHooks& g = st().game;
    const DynEntityDef def = defOf(list, index);
    if (g.hingeUpdate) g.hingeUpdate(c.hinge, hingeDt);
    // No rotation, which puts the dynent back in its base pose if the hook is missing.
    float rot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (g.hingeGetRotation) g.hingeGetRotation(c.hinge, rot);
    float pivot[3] = {};
    // The pivot is read from the first three floats of the hinge definition, so that layout must
    // stay.
    if (def.hinge) std::memcpy(pivot, reinterpret_cast<const uint8_t*>(def.hinge), sizeof(pivot));
    float rel[3], turned[3];
    for (int i = 0; i < 3; ++i) rel[i] = def.baseOrigin[i] - pivot[i];
    QuatTransform(rot, rel, turned);
    // Swings the base position round the pivot: with the pivot at (0, 0, 0) and a base of (10, 0,
    // 0), a quarter turn about z gives (0, 10, 0). Starting from the base each time keeps rounding
    // errors from building up.
    for (int i = 0; i < 3; ++i) pose->origin[i] = pivot[i] + turned[i];
    // DynEnt_CreateHinge undoes this product with the inverse of baseQuat, so the order of the
    // operands must match there.
    QuatMultiply(def.baseQuat, rot, pose->quat);
    // Freed only after the pose has taken the last rotation. The next wake recovers the angle from
    // that pose, so the hinge goes on from where it stopped.
    if (g.hingeIsAtRest && g.hingeIsAtRest(c.hinge)) {
      freeHinge(c.hinge);
      c.hinge = nullptr;
      storeClient(list, index, c);
    }
    linkDynEnt(list, index);
    return;
  }
  if (c.flags & DYNENT_CF_FOLLOWS) {
    const DynEntityDef def = defOf(list, index);
    if (!def.link || !st().client.entityPose) return;
    DynEntityLinkDef link;
    // Copied out because the link definition lies in the map's memory, which may not be aligned
    // for direct use.
    std::memcpy(&link, def.link, sizeof(link));
    float eo[3], ea[3];
    // If the parent has no pose, the dynent stays where it was last put.
    if (!st().client.entityPose(localClientNum, int32_t(link.parent) + 1, eo, ea)) return;
    float eq[4], lq[4], q[4], off[3], origin[3];
    AnglesToQuatNormalized(ea, eq);
    AnglesToQuatNormalized(link.angles, lq);
    // The link's own rotation is combined with the entity's, while the offset is turned by the
    // entity's alone, as it is given in the entity's space.
    QuatMultiply(lq, eq, q);
    QuatTransform(eq, link.origin, off);
    for (int i = 0; i < 3; ++i) origin[i] = eo[i] + off[i];
    float dq = 0.0f;
    for (int i = 0; i < 4; ++i) dq += (q[i] - pose->quat[i]) * (q[i] - pose->quat[i]);
    // Skips the relink while both changes are small. A quaternion distance of 0.1 is a turn of
    // about 11.5 degrees; smaller turns add up, because the pose keeps the last rotation that was
    // stored.
    if (dist2(origin, pose->origin, false) < 0.01f * 0.01f && std::sqrt(dq) < 0.1f) return;
    std::memcpy(pose->origin, origin, sizeof(origin));
    std::memcpy(pose->quat, q, sizeof(q));
    linkDynEnt(list, index);
  }
}

}  // namespace

// ---- set-up -------------------------------------------------------------------------

const DynEntityProps* DynEnt_GetProps(uint32_t type) {
  // Never null, so callers can use the result directly.
  return &TYPE_TABLE[type < DYNENT_TYPE_COUNT ? type : DYNENT_TYPE_INVALID];
}

// The table is copied, so the caller's need not outlive the call. Null clears all the hooks.
void DynEnt_SetClientHooks(const FxDynEntClientHooks* hooks) {
  st().client = hooks ? *hooks : FxDynEntClientHooks{};
}
void DynEnt_SetGameHooks(const FxDynEntGameHooks* hooks) { st().game = hooks ? *hooks : FxDynEntGameHooks{}; }
void DynEnt_SetSeams(const FxDynEntSeams* seams) { st().seams = seams ? *seams : FxDynEntSeams{}; }

void DynEnt_RegisterDvars() { st().active = Dvar_RegisterBool("dynEnt_active", true, 1); }

uint16_t DynEnt_GetCount(int32_t list) { return validList(list) ? st().lists[list].count : 0; }

bool DynEnt_GetDef(int32_t list, uint16_t index, DynEntityDef* out) {
  if (!validIndex(list, index) || !out) return false;
  *out = defOf(list, index);
  return true;
}
bool DynEnt_GetClient(int32_t list, uint16_t index, DynEntityClient* out) {
  if (!validIndex(list, index) || !out) return false;
  *out = clientOf(list, index);
  return true;
}
// Replaces the whole state, including the flags and the object and hinge handles, without
// relinking. Start from what DynEnt_GetClient returned and change only what is meant to change.
bool DynEnt_SetClient(int32_t list, uint16_t index, const DynEntityClient* in) {
  if (!validIndex(list, index) || !in) return false;
  storeClient(list, index, *in);
  return true;
}
// Points at the live pose in the map's memory, null for a bad index. It follows later moves and
// must not be kept past the level.
const DynEntityPose* DynEnt_GetPose(int32_t list, uint16_t index) {
  return validIndex(list, index) ? poseOf(list, index) : nullptr;
}
const DynEntityTree* DynEnt_GetTree(int32_t list) { return validList(list) ? &st().trees[list] : nullptr; }

// Takes the map's lists for a new level in two passes: the first puts the records into a known
// state, the second sets flags and links. Tree work reads other dynents' records, so none may
// still hold old data when linking starts.
void DynEnt_InitClient(int32_t localClientNum) {
  if (st().seams.initClient) return st().seams.initClient(localClientNum);
  if (localClientNum != 0) return;
  R_ClearDynEntCellBits();
  if (st().game.hingeClearAll) st().game.hingeClearAll();
  {
    std::lock_guard<std::mutex> hold(g_pendingLock);
    // Reports left from the last level would name dynents of this one.
    g_pendingCount = 0;
  }
  st().haveUpdateTime = false;
  for (int32_t list = 0; list < DYNENT_LIST_COUNT; ++list) {
    FxDynEntMapList& l = st().lists[list];
    l = FxDynEntMapList{};
    if (st().client.mapList) st().client.mapList(list, &l);
    // A list that lacks one of its four arrays is treated as empty, so the code below needs to
    // test only the index.
    if (!l.defs || !l.poses || !l.clients || !l.links) l = FxDynEntMapList{};
    DynEnt_ClearTree(list);
    for (uint16_t i = 0; i < l.count; ++i) {
      const DynEntityDef def = defOf(list, i);
      DynEntityPose* pose = poseOf(list, i);
      std::memcpy(pose->quat, def.baseQuat, sizeof(pose->quat));
      std::memcpy(pose->origin, def.baseOrigin, sizeof(pose->origin));
      pose->radius = 0.0f;
      pose->rendererWord = 0;
      DynEntityClient c{};
      c.health = def.health;
      c.model = def.model;
      c.contents = def.contents;
      storeClient(list, i, c);
      *linkOf(list, i) = DynEntityLink{};
    }
    for (uint16_t i = 0; i < l.count; ++i) {
      const DynEntityDef def = defOf(list, i);
      // These stay out of sight, neither present nor linked, until DynEnt_ReleaseScriptablePhys
      // picks them.
      if (def.type == DYNENT_TYPE_SCRIPTABLEPHYS) continue;
      DynEntityClient c = clientOf(list, i);
      c.flags |= DYNENT_CF_INTACT;
      if (propsOf(def.type).valid) c.flags |= DYNENT_CF_PRESENT;
      if ((def.type == DYNENT_TYPE_LINKED || def.type == DYNENT_TYPE_LINKED_NOSHADOW) && def.link)
        c.flags |= DYNENT_CF_FOLLOWS;
      if (def.type == DYNENT_TYPE_LINKED_NOSHADOW) c.flags |= DYNENT_CF_NO_SHADOW;
      if (def.type == DYNENT_TYPE_SCRIPTABLEINST && st().game.scriptableCastsShadow &&
          !st().game.scriptableCastsShadow(localClientNum, def.scriptable))
        c.flags |= DYNENT_CF_NO_SHADOW;
      // Must be stored before linking: DynEnt_LinkToTree adds its linked flag to the stored state,
      // and storing this copy afterwards would wipe it.
      storeClient(list, i, c);
      linkDynEnt(list, i);
      if (def.type == DYNENT_TYPE_SCRIPTABLEINST && st().game.scriptableRegister)
        st().game.scriptableRegister(i, def.scriptable);
    }
  }
}

// Frees objects and hinges while the lists can still be read, then lets the lists go.
void DynEnt_ShutdownClient(int32_t localClientNum) {
  if (st().seams.shutdownClient) return st().seams.shutdownClient(localClientNum);
  if (localClientNum != 0) return;
  // First, so that the loop below does not read lists whose memory has gone.
  forgetDepartedLists();
  for (int32_t list = 0; list < DYNENT_LIST_COUNT; ++list) {
    for (uint16_t i = 0; i < st().lists[list].count; ++i) {
      DynEntityClient c = clientOf(list, i);
      if ((c.flags & DYNENT_CF_PRESENT) && c.physObj) {
        destroyPhysObj(c.physObj);
        c.flags &= uint16_t(~DYNENT_CF_PRESENT);
        c.physObj = 0;
      } else if (c.hinge) {
        freeHinge(c.hinge);
        c.hinge = nullptr;
      }
      storeClient(list, i, c);
    }
    // The lists are the level's memory: nothing is read from them again
    // until the next level's start.
    st().lists[list] = FxDynEntMapList{};
    DynEnt_ClearTree(list);
  }
  // The objects of lists that went unread.
  while (g_bodies.value.count > 0) destroyPhysObj(g_bodies.value.handles[0]);
  std::lock_guard<std::mutex> hold(g_pendingLock);
  g_pendingCount = 0;
}

// ---- the tree --------------------------------------------------------------------

void DynEnt_ClearTree(int32_t list) {
  // Empties the tree without touching the dynents' links, so the records must be reset or dropped
  // along with it, as the callers do.
  if (!validList(list)) return;
  DynEntityTree& tree = st().trees[list];
  std::memset(&tree, 0, sizeof(tree));
  float bounds[6] = {};
  if (st().client.worldBounds) st().client.worldBounds(bounds);
  std::memcpy(tree.center, bounds, sizeof(tree.center));
  std::memcpy(tree.halfSize, bounds + 3, sizeof(tree.halfSize));
  // Nodes from 2 up form a chain of free nodes threaded through parent: 2 points to 3, 3 to 4, and
  // the last holds 0. Nodes 0 and 1 are never in it.
  tree.freeHead = 2;
  for (int32_t n = 2; n < DYNENT_TREE_NODES; ++n)
    tree.nodes[n].parent = uint16_t(n + 1 < DYNENT_TREE_NODES ? n + 1 : 0);
  DynEntityNode& root = tree.nodes[1];
  // The root is cut across its longer side, with a tie going to y. Half sizes of (400, 100) give a
  // split on x at the centre.
  root.axis = tree.halfSize[1] >= tree.halfSize[0] ? 1 : 0;
  root.split = tree.center[root.axis];
}

uint16_t DynEnt_AllocNode(int32_t list) {
  // Takes the head of the free chain. 0 means the nodes have run out, and callers then leave the
  // dynent in the larger node.
  if (!validList(list)) return 0;
  DynEntityTree& tree = st().trees[list];
  const uint16_t node = tree.freeHead;
  if (!node || node >= DYNENT_TREE_NODES) return 0;
  // While a node is free its parent field holds the next free one, so it must be read before the
  // node is cleared.
  tree.freeHead = tree.nodes[node].parent;
  tree.nodes[node] = DynEntityNode{};
  return node;
}

void DynEnt_SortNode(int32_t list, uint16_t node) {
  // Moves each dynent that lies wholly on one side of the split into that child, makes the child
  // when needed, and then sorts the children likewise. It goes by the box stored in the link,
  // which must be up to date.
  if (!validList(list) || node == 0 || node >= DYNENT_TREE_NODES) return;
  uint16_t touched[2] = {0, 0};
  // The node's box does not change while its list is sorted: found once,
  // when a first child is wanted.
  bool haveBox = false;
  float box[4];
  // The link that points at the current dynent: one that moves down is
  // taken out of the list right there rather than by a walk from the head.
  uint16_t* at = &nodeAt(list, node).first;
  while (*at) {
    const uint16_t index = uint16_t(*at - 1);
    DynEntityLink* link = linkOf(list, index);
    DynEntityNode& n = nodeAt(list, node);
    const int32_t side = sideOf(n, link->mins, link->maxs);
    if (side < 0) {
      at = &link->next;
      continue;
    }
    if (!n.child[side]) {
      if (!haveBox) {
        nodeBox(list, node, box, box + 2);
        haveBox = true;
      }
      float mins[2] = {box[0], box[1]}, maxs[2] = {box[2], box[3]};
      // The new child's box is this node's box cut at the split.
      if (side == 0) mins[n.axis] = n.split;
      else maxs[n.axis] = n.split;
      const float sx = maxs[0] - mins[0], sy = maxs[1] - mins[1];
      // A region this small is not divided further, so the dynent stays here. This also limits the
      // depth of the recursion.
      if (std::max(sx, sy) <= DYNENT_TREE_MIN_NODE_SIZE) {
        at = &link->next;
        continue;
      }
      const uint16_t child = DynEnt_AllocNode(list);
      if (!child) {
        at = &link->next;
        continue;
      }
      DynEntityNode& c = nodeAt(list, child);
      // Again cut in half across the longer side: a child covering x 200 to 400 and y 0 to 100
      // splits on x at 300.
      c.axis = sy >= sx ? 1 : 0;
      c.split = (mins[c.axis] + maxs[c.axis]) * 0.5f;
      c.parent = node;
      nodeAt(list, node).child[side] = child;
    }
    // After the removal the current link already points at the next dynent, so it is not moved on.
    const uint16_t child = nodeAt(list, node).child[side];
    *at = link->next;
    link->next = 0;
    link->node = 0;
    insertInNode(list, child, index);
    nodeAt(list, child).contents |= clientOf(list, index).contents;
    // Noted and sorted once after the loop, instead of once for each dynent that moves.
    touched[side] = child;
  }
  for (uint16_t child : touched)
    if (child) DynEnt_SortNode(list, child);
}

// Places a dynent or moves one already placed. mins and maxs hold x and y only.
void DynEnt_LinkToTree(int32_t list, uint16_t index, const float* mins, const float* maxs) {
  if (!validIndex(list, index)) return;
  DynEntityLink* link = linkOf(list, index);
  DynEntityClient c = clientOf(list, index);
  uint16_t node = findLinkNode(list, mins, maxs, c.contents);
  // A dynent whose node is unchanged keeps its place in the list; only its box is renewed and the
  // node sorted, since the new box may now fit deeper.
  if (link->node != node || !(c.flags & DYNENT_CF_LINKED)) {
    DynEnt_UnlinkFromTree(list, index);
    // Looked up again because unlinking can free the node found before, and because its mask
    // rebuild can drop the bits the first descent added.
    node = findLinkNode(list, mins, maxs, c.contents);
    insertInNode(list, node, index);
  }
  // Must follow the unlinking, which clears the whole link, and come before the sort, which reads
  // this box.
  std::memcpy(link->mins, mins, sizeof(link->mins));
  std::memcpy(link->maxs, maxs, sizeof(link->maxs));
  // Read again because DynEnt_UnlinkFromTree may have stored new flags.
  c = clientOf(list, index);
  c.flags |= DYNENT_CF_LINKED;
  storeClient(list, index, c);
  DynEnt_SortNode(list, node);
}

// Takes the dynent out, then climbs to the root, freeing nodes left empty and rebuilding the masks
// of the others. For a dynent in no node it only clears the link and the flag.
void DynEnt_UnlinkFromTree(int32_t list, uint16_t index) {
  if (!validIndex(list, index)) return;
  DynEntityLink* link = linkOf(list, index);
  uint16_t node = link->node;
  if (node) {
    removeFromNode(list, node, index);
    DynEntityTree& tree = st().trees[list];
    for (int32_t guard = 0; node && guard < DYNENT_TREE_NODES; ++guard) {
      DynEntityNode& n = tree.nodes[node];
      // Kept before the node can be cleared, as the climb goes on from it.
      const uint16_t parent = n.parent;
      // The root is never freed. A node whose last child was freed a step earlier can go in its
      // turn.
      if (node != 1 && !n.first && !n.child[0] && !n.child[1]) {
        DynEntityNode& p = tree.nodes[parent];
        for (uint16_t& ch : p.child)
          if (ch == node) ch = 0;
        n = DynEntityNode{};
        n.parent = tree.freeHead;
        tree.freeHead = node;
      } else {
        rebuildContents(list, node);
      }
      node = node == 1 ? 0 : parent;
    }
  }
  *link = DynEntityLink{};
  DynEntityClient c = clientOf(list, index);
  c.flags &= uint16_t(~DYNENT_CF_LINKED);
  storeClient(list, index, c);
}

// Ignores height, so dynents far above or below the origin are found too.
int32_t DynEnt_QueryCylinder(int32_t list, const float* origin, float radius, uint32_t contents, uint16_t* out,
                             int32_t max) {
  return query(list, origin, radius, contents, out, max, true);
}

int32_t DynEnt_QuerySphere(int32_t list, const float* origin, float radius, uint32_t contents, uint16_t* out,
                           int32_t max) {
  return query(list, origin, radius, contents, out, max, false);
}

// Out must have room for the limit that goes with small. When no more than that are found they are
// returned unsorted; otherwise the nearest are kept, chosen from the at most DYNENT_QUERY_MAX that
// the query gave back.
int32_t DynEnt_FindNearest(int32_t list, const float* origin, float radius, bool flat, bool small, uint16_t* out) {
  uint16_t found[DYNENT_QUERY_MAX];
  const int32_t count = flat ? DynEnt_QueryCylinder(list, origin, radius, DYNENT_CONTENTS_MASK, found, DYNENT_QUERY_MAX)
                             : DynEnt_QuerySphere(list, origin, radius, DYNENT_CONTENTS_MASK, found, DYNENT_QUERY_MAX);
  const int32_t limit = small ? DYNENT_NEAREST_SMALL_MAX : DYNENT_NEAREST_MAX;
  if (count > limit) sortByDistance(list, origin, flat, found, count);
  const int32_t kept = std::min(count, limit);
  std::memcpy(out, found, sizeof(uint16_t) * size_t(kept));
  return kept;
}

// The caller sets hit->fraction beforehand. Only nearer hits change hit and outIndex, so several
// calls can share one hit and the last list to write its index holds the nearest.
void DynEnt_TraceNode(int32_t list, const float* start, const float* end, uint32_t contents, FxDynEntTraceHit* hit,
                      uint16_t* outIndex) {
  if (!validList(list) || !hit || !outIndex || !st().lists[list].count) return;
  TraceWalk w{list, {start[0], start[1], start[2]}, {end[0], end[1], end[2]}, contents, false, hit, outIndex};
  traceNodeRange(w, 1, 0.0f, 1.0f, 0);
}

void DynEnt_TraceBrushes(const float* start, const float* end, FxDynEntTraceHit* results) {
  if (st().seams.traceBrushes) return st().seams.traceBrushes(start, end, results);
  // A result already at fraction 0 cannot be improved.
  if (!results || results->fraction == 0.0f || !st().lists[DYNENT_LIST_BRUSH].count) return;
  uint16_t index = 65535;
  TraceWalk w{DYNENT_LIST_BRUSH, {start[0], start[1], start[2]}, {end[0], end[1], end[2]}, DYNENT_CONTENTS_MASK,
              true, results, &index};
  traceNodeRange(w, 1, 0.0f, 1.0f, 0);
}

// ---- hits, explosions and damage ---------------------------------------------

bool DynEnt_BulletHit(int32_t localClientNum, uint16_t attackerEnt, const float* start, const float* end,
                      int32_t damage, int32_t meansOfDeath, bool meleeSound, uint8_t altWeapon) {
  if (st().seams.bulletHit)
    return st().seams.bulletHit(localClientNum, attackerEnt, start, end, damage, meansOfDeath, meleeSound, altWeapon);
  // Returns true when the shot struck a dynent, whether or not it did damage.
  if (!activeFor(localClientNum)) return false;
  const FxDynEntClientHooks& h = st().client;
  if (h.isOtherPlayer && h.isOtherPlayer(localClientNum, attackerEnt)) return false;
  FxDynEntTraceHit hit{1.0f, {0.0f, 0.0f, 0.0f}, 0};
  uint16_t brushIndex = 65535, modelIndex = 65535;
  // Both lists share one hit, so a model's index is set only if it lies nearer than the brush.
  // With a brush at 0.6, a model at 0.4 wins and one at 0.7 leaves modelIndex at 65535, the mark
  // for no hit.
  DynEnt_TraceNode(DYNENT_LIST_BRUSH, start, end, DYNENT_CONTENTS_MASK, &hit, &brushIndex);
  if (hit.fraction != 0.0f) DynEnt_TraceNode(DYNENT_LIST_MODEL, start, end, DYNENT_CONTENTS_MASK, &hit, &modelIndex);
  const int32_t list = modelIndex != 65535 ? DYNENT_LIST_MODEL : DYNENT_LIST_BRUSH;
  const uint16_t index = modelIndex != 65535 ? modelIndex : brushIndex;
  if (index == 65535) return false;
  float point[3], dir[3];
  for (int i = 0; i < 3; ++i) {
    point[i] = start[i] + (end[i] - start[i]) * hit.fraction;
    dir[i] = end[i] - start[i];
  }
  normalize(dir);
  // A melee hit plays its own sound in place of the weapon's impact effect and sound.
  if (meleeSound) {
    const auto melee = FX_GetClientGameHooks().meleeDynEntSound;
    playSoundAt(point, melee ? melee() : nullptr);
  } else {
    DynEnt_PlayImpactEffects(localClientNum, attackerEnt, hit.surfaceFlags, point, hit.normal, altWeapon);
  }
  const DynEntityDef def = defOf(list, index);
  const DynEntityProps& props = propsOf(def.type);
  const float bulletScale = presetBulletScale(def.physPreset);
  if (def.type == DYNENT_TYPE_HINGE) {
    void* hinge = ensureHinge(list, index);
    if (hinge && st().game.hingeAddImpulse) {
      const float k = bulletScale * 1000.0f * 30.0f;
      const float impulse[3] = {dir[0] * k, dir[1] * k, dir[2] * k};
      st().game.hingeAddImpulse(hinge, point, impulse);
    }
  } else if (props.physics) {
    const uint64_t obj = ensurePhysObj(list, index);
    if (obj && phys().objBulletImpact)
      phys().objBulletImpact(DYNENT_PHYSICS_WORLD, obj, point, dir, 1000.0f, bulletScale);
  }
  if (props.takesDamage && damage != 0)
    DynEnt_ApplyDamage(localClientNum, index, attackerEnt, list, point, dir, damage, meansOfDeath);
  return true;
}

void DynEnt_PlayImpactEffects(int32_t localClientNum, uint16_t attackerEnt, uint32_t surfaceFlags,
                              const float* point, const float* normal, uint8_t altWeapon) {
  if (st().seams.playImpactEffects)
    return st().seams.playImpactEffects(localClientNum, attackerEnt, surfaceFlags, point, normal, altWeapon);
  if (localClientNum != 0 || !point) return;
  const FxDynEntClientHooks& h = st().client;
  const int32_t impactType = h.weaponImpactType ? h.weaponImpactType(localClientNum, attackerEnt, altWeapon != 0) : 0;
  // The surface type is the six bits from bit 20 up: flags of 0x00500000 give row entry 5.
  const uint32_t surface = (surfaceFlags >> 20) & 0x3fu;
  // Other impact types have no effect or sound here; without the weapon hook the type is 0 and
  // nothing plays.
  const bool tabled = (impactType >= 1 && impactType <= 6) || impactType == 12 || impactType == 13;
  const auto tablesOf = FX_GetClientGameHooks().impactTables;
  const FxImpactTables* tables = tabled && tablesOf ? tablesOf() : nullptr;
  if (!tables) return;
  const FxEffectDef* fx = tables->effects[impactType][surface];
  const SoundAliasList* sound = tables->sounds[impactType][surface];
  const bool hasNormal = normal && (normal[0] != 0.0f || normal[1] != 0.0f || normal[2] != 0.0f);
  // This flag holds back only the effect; the sound below still plays.
  if (!(surfaceFlags & 16u) && fx && hasNormal) {
    float axis[3][3];
    axisFromNormal(normal, axis);
    FX_PlayOrientedEffect(localClientNum, fx, currentTime(), point, axis);
  }
  playSoundAt(point, sound);
}

void DynEnt_ApplyDamage(int32_t localClientNum, uint16_t index, uint16_t attackerEnt, int32_t list,
                        const float* point, const float* direction, int32_t damage, int32_t meansOfDeath) {
  if (!validIndex(list, index) || damage <= 0) return;
  const DynEntityDef def = defOf(list, index);
  // Scriptable instances keep their own health in the game code, so the damage is passed on and
  // the client state is not touched.
  if (def.type == DYNENT_TYPE_SCRIPTABLEINST) {
    if (st().game.scriptableDamage)
      st().game.scriptableDamage(localClientNum, index, def.scriptable, attackerEnt, point, direction, meansOfDeath,
                                 damage);
    return;
  }
  DynEntityClient c = clientOf(list, index);
  // Damage equal to the health breaks the dynent: 100 health less 30 leaves 70, and a further 70
  // breaks it. The test also keeps the unsigned subtraction from wrapping.
  if (damage < int32_t(c.health)) {
    c.health = uint16_t(c.health - damage);
    storeClient(list, index, c);
    return;
  }
  c.flags &= uint16_t(~(DYNENT_CF_PRESENT | DYNENT_CF_INTACT));
  c.health = 0;
  if (c.physObj) {
    destroyPhysObj(c.physObj);
    c.physObj = 0;
  } else if (c.hinge) {
    freeHinge(c.hinge);
    c.hinge = nullptr;
  }
  // Stored before the unlink, which reads and rewrites the stored flags; storing this copy later
  // would bring the linked flag back.
  storeClient(list, index, c);
  DynEnt_Unlink(index, list);
  // Unlinking leaves the pose alone, so the effect can still be placed by it.
  const DynEntityPose* pose = poseOf(list, index);
  if (def.destroyFx) {
    Axis axis;
    UnitQuatToAxis(pose->quat, axis);
    FX_PlayOrientedEffect(localClientNum, def.destroyFx, currentTime(), pose->origin, axis);
  }
  playSoundAt(point ? point : pose->origin, def.destroySound);
}

void DynEnt_ExplosionEvent(int32_t localClientNum, uint16_t attackerEnt, bool flat, const float* origin,
                           float innerRadius, float outerRadius, const float* direction, float forceScale,
                           int32_t maxDamage, int32_t minDamage, bool small) {
  if (st().seams.explosionEvent)
    return st().seams.explosionEvent(localClientNum, attackerEnt, flat, origin, innerRadius, outerRadius, direction,
                                     forceScale, maxDamage, minDamage, small);
  if (!activeFor(localClientNum) || !origin || outerRadius == 0.0f) return;
  // A zero vector counts as no direction, and the push then goes outwards from the blast.
  const bool haveDirection =
      direction && (direction[0] != 0.0f || direction[1] != 0.0f || direction[2] != 0.0f);
  for (int32_t list = 0; list < DYNENT_LIST_COUNT; ++list) {
    uint16_t found[DYNENT_NEAREST_MAX];
    // The query measures to origins, so the reach is widened by 64 units to catch bodies whose
    // edge is inside the blast while their origin is outside.
    const int32_t count = DynEnt_FindNearest(list, origin, outerRadius + 64.0f, flat, small, found);
    for (int32_t k = 0; k < count; ++k) {
      const uint16_t index = found[k];
      const DynEntityPose* pose = poseOf(list, index);
      // Measures to the edge of the dynent's sphere; a blast inside the sphere counts as distance
      // 0.
      const float d = std::max(0.0f, std::sqrt(dist2(origin, pose->origin, flat)) - pose->radius);
      if (d >= outerRadius) continue;
      float s = 1.0f;
      // Full strength up to the inner radius, then a straight fall to 0 at the outer: with radii
      // 100 and 300, a distance of 200 gives 0.5.
      if (d > innerRadius)
        s = outerRadius <= innerRadius ? 0.0f : std::max(0.0f, (outerRadius - d) / (outerRadius - innerRadius));
      const DynEntityDef def = defOf(list, index);
      const DynEntityProps& props = propsOf(def.type);
      if (props.physics) {
        const float force = s * forceScale * presetExplosionScale(def.physPreset) * (small ? 3500.0f : 12500.0f);
        float dir[3] = {};
        bool push = true;
        if (haveDirection) {
          std::memcpy(dir, direction, sizeof(dir));
        } else if (force < (small ? 5.0f : 20.0f)) {
          push = false;
        } else {
          for (int i = 0; i < 3; ++i) dir[i] = pose->origin[i] - origin[i];
          if (flat) dir[2] = 0.0f;
          normalize(dir);
          // Tilts the push upwards: (1, 0, 0) becomes (1, 0, 0.5) and, at unit length again, about
          // (0.89, 0, 0.45).
          dir[2] += 0.5f;
          normalize(dir);
        }
        if (push && force > 0.0f) pushImpulse(list, index, def, dir, force, small);
      }
      if (props.takesDamage) {
        // Runs from maxDamage down to minDamage as the strength falls, cutting off the fraction:
        // 100 and 20 at strength 0.5 give 60.
        const int32_t damage = int32_t(float(maxDamage - minDamage) * s + float(minDamage));
        if (damage != 0) {
          float away[3];
          for (int i = 0; i < 3; ++i) away[i] = pose->origin[i] - origin[i];
          normalize(away);
          DynEnt_ApplyDamage(localClientNum, index, attackerEnt, list, pose->origin, haveDirection ? direction : away,
                             damage, DYNENT_MOD_EXPLOSIVE);
        }
      }
    }
  }
}

void DynEnt_AddPhysicsExplosion(int32_t localClientNum, const float* origin, float innerRadius, float outerRadius,
                                float a, float b) {
  // Wakes the dynents in reach first, because the physics world's explosion can only move objects
  // that exist. It deals no damage itself and leaves hinges out.
  if (!activeFor(localClientNum) || !origin || outerRadius == 0.0f) return;
  for (int32_t list = 0; list < DYNENT_LIST_COUNT; ++list) {
    uint16_t found[DYNENT_QUERY_MAX];
    int32_t count =
        DynEnt_QueryCylinder(list, origin, outerRadius + 64.0f, DYNENT_CONTENTS_MASK, found, DYNENT_QUERY_MAX);
    // With too many in reach, only the nearest get objects, which limits the bodies one explosion
    // can add.
    if (count > DYNENT_NEAREST_MAX) {
      sortByDistance(list, origin, true, found, count);
      count = DYNENT_NEAREST_MAX;
    }
    for (int32_t k = 0; k < count; ++k) {
      const DynEntityDef def = defOf(list, found[k]);
      if (propsOf(def.type).physics && def.type != DYNENT_TYPE_HINGE) ensurePhysObj(list, found[k]);
    }
  }
  if (phys().addExplosion) phys().addExplosion(DYNENT_PHYSICS_WORLD, origin, innerRadius, outerRadius, a, b);
}

// ---- physics objects and hinges ------------------------------------------------

uint64_t DynEnt_CreatePhysObj(const DynEntityDef* def, const DynEntityPose* pose, uint16_t index, int32_t list) {
  // Makes the body at rest in the pose given. The caller owns storing the handle; ensurePhysObj
  // does so.
  if (!def || !pose || !phys().objCreate) return 0;
  const float still[3] = {0.0f, 0.0f, 0.0f};
  // Tested before the body is made, so that no object can exist without an entry in g_bodies.
  if (g_bodies.value.count >= LIVE_BODY_LIMIT) return 0;
  const uint64_t obj = phys().objCreate(DYNENT_PHYSICS_WORLD, pose->origin, pose->quat, still, def->physPreset);
  if (!obj) return 0;
  addLiveBody(obj);
  DynEnt_SetPhysicsCollision(def, obj, 0);
  // Only types that take damage report contacts. The inner cast to 32 bits keeps a list number
  // from spreading its sign over the upper half of the key.
  if (propsOf(def->type).takesDamage && phys().objSetImpactCallback)
    phys().objSetImpactCallback(DYNENT_PHYSICS_WORLD, obj, DynEnt_ImpactDamageCallback,
                                uint64_t(index) | (uint64_t(uint32_t(list)) << 32));
  return obj;
}

// Picks the first shape available: the model's own collision, then one of the map's collision
// maps, and last a cylinder or box made from the bounds.
void DynEnt_SetPhysicsCollision(const DynEntityDef* def, uint64_t physObj, int32_t flag) {
  if (!def || !physObj) return;
  const FxDynEntClientHooks& h = st().client;
  const FxPhysicsHooks& p = phys();
  if (def->model && h.modelHasPhysCollmap && h.modelHasPhysCollmap(def->model)) {
    if (p.objSetModelCollision) p.objSetModelCollision(def->model, DYNENT_PHYSICS_WORLD, physObj, flag);
    return;
  }
  // Else one of the map's physics collision maps, carrying the definition's
  // centre of mass; a map without that collision map leaves the box.
  if (def->physCollmap && p.objSetCollmapCollision) {
    float com[3];
    if (def->model && h.modelCenterOfMass) h.modelCenterOfMass(def->model, com);
    else std::memcpy(com, def->centerOfMass, sizeof(com));
    if (p.objSetCollmapCollision(DYNENT_PHYSICS_WORLD, physObj, def->physCollmap, com, flag)) return;
  }
  float center[3] = {}, half[3] = {};
  if (def->model) {
    float mins[3] = {}, maxs[3] = {};
    if (h.modelBounds) h.modelBounds(def->model, mins, maxs);
    for (int i = 0; i < 3; ++i) {
      center[i] = (mins[i] + maxs[i]) * 0.5f;
      half[i] = (maxs[i] - mins[i]) * 0.5f;
    }
  } else {
    float local[6] = {};
    if (h.brushModelBounds) h.brushModelBounds(def->brushModel, local);
    std::memcpy(center, local, sizeof(center));
    std::memcpy(half, local + 3, sizeof(half));
  }
  // Falls through to the box when the preset wants a cylinder but the hook is missing.
  if (presetUsesCylinder(def->physPreset) && p.objSetCylinderCollision)
    p.objSetCylinderCollision(DYNENT_PHYSICS_WORLD, physObj, center, half, flag);
  else if (p.objSetBoxCollision)
    p.objSetBoxCollision(DYNENT_PHYSICS_WORLD, physObj, center, half, flag);
}

// Only queues the report, as it runs beside the main thread and must not touch the lists. The user
// data is the key DynEnt_CreatePhysObj registered.
void DynEnt_ImpactDamageCallback(const float*, const float*, float impulse, uint8_t, uint8_t, uint64_t userData) {
  // Each contact is weighed against the threshold on its own, at the frame.
  std::lock_guard<std::mutex> hold(g_pendingLock);
  if (g_pendingCount < PENDING_IMPACT_LIMIT) g_pending[g_pendingCount++] = PendingImpact{userData, impulse};
}

// Gives the offset from the hinge's pivot to the centre of mass in the base pose. With no
// rotation, a base of (10, 0, 0), a centre of (2, 0, 0) and a pivot at (0, 0, 0) it is (12, 0, 0).
void DynEnt_GetCenterOfMassOffset(const DynEntityDef* def, float* out) {
  float com[3] = {};
  if (def->model && st().client.modelCenterOfMass) st().client.modelCenterOfMass(def->model, com);
  else std::memcpy(com, def->centerOfMass, sizeof(com));
  float turned[3];
  QuatTransform(def->baseQuat, com, turned);
  float pivot[3] = {};
  if (def->hinge) std::memcpy(pivot, reinterpret_cast<const uint8_t*>(def->hinge), sizeof(pivot));
  for (int i = 0; i < 3; ++i) out[i] = turned[i] + def->baseOrigin[i] - pivot[i];
}

// Works out how far the pose is turned from the base and starts the hinge there, so that one freed
// at rest resumes at its old angle.
void* DynEnt_CreateHinge(const DynEntityDef* def, const DynEntityPose* pose) {
  if (!def || !pose || !def->hinge || !st().game.hingeCreate) return nullptr;
  DynEntityHingeDef hd;
  std::memcpy(&hd, def->hinge, sizeof(hd));
  float inv[4], rel[4];
  QuatInverse(def->baseQuat, inv);
  QuatMultiply(inv, pose->quat, rel);
  // Rounding can push w just past 1, where acos has no result.
  const float w = std::clamp(rel[3], -1.0f, 1.0f);
  float angle = 2.0f * std::acos(w) * (180.0f / 3.14159265f);
  // The quaternion gives the size of the turn, from 0 to 360 degrees; a vector part that points
  // against the hinge's axis makes it negative.
  if (rel[0] * hd.axis[0] + rel[1] * hd.axis[1] + rel[2] * hd.axis[2] < 0.0f) angle = -angle;
  if (std::isfinite(angle) && std::isfinite(hd.minAngle) && std::isfinite(hd.maxAngle)) {
    // Bounded: the angle lies within ±360 of 0 and the limits' window is
    // at least 2 wide.
    for (int32_t k = 0; k < 8 && angle < hd.minAngle - 1.0f; ++k) angle += 360.0f;
    // The angle is shifted by whole turns towards the hinge's range: 350 degrees with limits of
    // -90 and 90 becomes -10.
    for (int32_t k = 0; k < 8 && angle > hd.maxAngle + 1.0f; ++k) angle -= 360.0f;
  }
  float offset[3];
  DynEnt_GetCenterOfMassOffset(def, offset);
  return st().game.hingeCreate(def->hinge, def->physPreset, offset, angle);
}

// ---- frame, wakes and requests ---------------------------------------------

void DynEnt_Update(int32_t localClientNum) {
  if (localClientNum != 0) return;
  forgetDepartedLists();
  drainPendingImpacts();
  const int32_t now = currentTime();
  float hingeDt = 0.0f;
  // Milliseconds to seconds, held between 0 and 0.1: 16 ms gives 0.016, a stall of 500 ms gives
  // 0.1, and a clock that ran backwards gives 0.
  if (st().haveUpdateTime) hingeDt = std::clamp(float(now - st().lastUpdateTime) * 0.001f, 0.0f, 0.1f);
  st().lastUpdateTime = now;
  st().haveUpdateTime = true;
  float view[3] = {};
  if (st().client.viewOrigin) st().client.viewOrigin(localClientNum, view);
  for (int32_t list = 0; list < DYNENT_LIST_COUNT; ++list)
    for (uint16_t i = 0; i < st().lists[list].count; ++i) updateOne(localClientNum, list, i, view, hingeDt);
  // Runs after the updates, so an object made here first drives its dynent on the next frame.
  wakeAround(view, DYNENT_VIEW_WAKE_RADIUS);
}

void DynEnt_WakeInRadius(const float* origin, float radius) {
  if (st().seams.wakeInRadius) return st().seams.wakeInRadius(origin, radius);
  wakeAround(origin, radius);
}

void DynEnt_WakeForGravityChange(int32_t localClientNum) {
  if (st().seams.wakeForGravityChange) return st().seams.wakeForGravityChange(localClientNum);
  if (localClientNum != 0) return;
  const dvar* radius = Dvar_FindVar("phys_gravityChangeWakeupRadius");
  float view[3] = {};
  if (st().client.viewOrigin) st().client.viewOrigin(localClientNum, view);
  // 120 units serve when the dvar does not exist.
  wakeAround(view, radius ? radius->current.value : 120.0f);
}

// Takes the dynent out of the tree, the renderer and the scene, but leaves its present flag to the
// caller. The index comes before the list here, the reverse of the tree functions.
void DynEnt_Unlink(uint16_t index, int32_t list) {
  if (!validIndex(list, index)) return;
  DynEnt_UnlinkFromTree(list, index);
  R_UnlinkDynEnt(index, uint32_t(list));
  const FxDynEntClientHooks& h = st().client;
  if (list == DYNENT_LIST_MODEL) {
    // A null model and pose, or a brush model of -1 below, ask for the placement to be removed.
    if (h.placeModel) h.placeModel(index, nullptr, nullptr, nullptr, 0.0f);
  } else if (h.placeBrush) {
    h.placeBrush(index, -1);
  }
}

void DynEnt_SetModel(int32_t localClientNum, uint16_t index, const XModel* model) {
  if (localClientNum != 0 || !validIndex(DYNENT_LIST_MODEL, index)) return;
  const DynEntityDef def = defOf(DYNENT_LIST_MODEL, index);
  // Physics types keep their model, as their collision was built from the definition.
  if (propsOf(def.type).physics) return;
  DynEntityClient c = clientOf(DYNENT_LIST_MODEL, index);
  const uint32_t flags = model && st().client.modelFlags ? st().client.modelFlags(model) : 0;
  // Linking again would only add bits to the masks, so the old contents are taken out by a full
  // unlink first. This also removes a linked dynent whose contents become 0, which linkDynEnt
  // would not touch in the tree.
  if (flags != c.contents) {
    DynEnt_Unlink(index, DYNENT_LIST_MODEL);
    // Read again because the unlink has changed the stored flags.
    c = clientOf(DYNENT_LIST_MODEL, index);
    c.contents = flags;
  }
  c.model = model;
  storeClient(DYNENT_LIST_MODEL, index, c);
  if (c.flags & DYNENT_CF_PRESENT) linkDynEnt(DYNENT_LIST_MODEL, index);
}

void DynEnt_SetPose(int32_t localClientNum, uint16_t index, const float* origin, const float* angles) {
  if (localClientNum != 0 || !origin || !angles || !validIndex(DYNENT_LIST_MODEL, index)) return;
  DynEntityPose* pose = poseOf(DYNENT_LIST_MODEL, index);
  float quat[4];
  AnglesToQuat(angles, quat);
  // An exact comparison: an unchanged pose costs no relink, while the smallest change does.
  if (std::memcmp(pose->origin, origin, sizeof(pose->origin)) == 0 && std::memcmp(pose->quat, quat, sizeof(quat)) == 0)
    return;
  DynEnt_Unlink(index, DYNENT_LIST_MODEL);
  std::memcpy(pose->origin, origin, sizeof(pose->origin));
  std::memcpy(pose->quat, quat, sizeof(quat));
  // A dynent that is not present keeps the new pose but is not shown.
  if (clientOf(DYNENT_LIST_MODEL, index).flags & DYNENT_CF_PRESENT) linkDynEnt(DYNENT_LIST_MODEL, index);
}

void DynEnt_ReleaseScriptablePhys(int32_t localClientNum, const XModel* model, const float* origin,
                                  const float (*axis)[3], const float* direction, float force, bool useImpulse) {
  if (localClientNum != 0 || !origin || !axis || !direction) return;
  // Brings out the first waiting dynent of this model, and one call releases at most one. When
  // none is left, nothing happens.
  for (uint16_t i = 0; i < st().lists[DYNENT_LIST_MODEL].count; ++i) {
    const DynEntityDef def = defOf(DYNENT_LIST_MODEL, i);
    DynEntityClient c = clientOf(DYNENT_LIST_MODEL, i);
    if (def.type != DYNENT_TYPE_SCRIPTABLEPHYS || (c.flags & DYNENT_CF_PRESENT) || def.model != model) continue;
    // The present flag also marks the dynent as used, so the next call passes over it.
    c.flags |= DYNENT_CF_PRESENT | DYNENT_CF_INTACT;
    storeClient(DYNENT_LIST_MODEL, i, c);
    DynEntityPose* pose = poseOf(DYNENT_LIST_MODEL, i);
    std::memcpy(pose->origin, origin, sizeof(pose->origin));
    AxisToQuat(axis, pose->quat);
    linkDynEnt(DYNENT_LIST_MODEL, i);
    const uint64_t obj = ensurePhysObj(DYNENT_LIST_MODEL, i);
    // Without an object the dynent stays visible where it was placed, but is not pushed.
    if (!obj) return;
    if (!useImpulse) {
      if (phys().objBulletImpact)
        phys().objBulletImpact(DYNENT_PHYSICS_WORLD, obj, origin, direction, 1000.0f,
                               force * presetBulletScale(def.physPreset));
      return;
    }
    float com[3] = {origin[0], origin[1], origin[2]};
    if (phys().objGetCenterOfMass) phys().objGetCenterOfMass(DYNENT_PHYSICS_WORLD, obj, com);
    // Shifts the point of attack by up to 3 units on each axis, so that the released pieces
    // tumble.
    for (float& v : com) v += 3.0f * RandomFloatRange(-1.0f, 1.0f);
    const float k = force * presetExplosionScale(def.physPreset) * 12500.0f;
    const float impulse[3] = {direction[0] * k, direction[1] * k, direction[2] * k};
    if (phys().objAddImpulse) phys().objAddImpulse(DYNENT_PHYSICS_WORLD, obj, com, impulse);
    return;
  }
}
