// The DObj pool, the client and server handle tables, the pending client
// copies and the changed bits of server DObjs.
//
// Invariant: a record is in use exactly when some handle (client, server or
// pending) names it; its in-use flag, the free count and the rover change
// only inside CRITSECT_DOBJ_POOL.
#include "anim/dobj_pool.h"

#include <cstring>

#include "anim/xanim.h"
#include "core/error.h"
#include "anim/dobj_physics_hooks.h"
#include "database/db_zone_change.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "script/scr_memorytree.h"

namespace {

void physicsCreate(DObj* obj) {
  if (const auto create = DObjGetPhysicsHooks().create) create(obj);
}
void physicsFree(DObj* obj) {
  if (const auto free = DObjGetPhysicsHooks().free) free(obj);
}

struct DObjPool {
  DObj records[DOBJ_POOL_SIZE];
  DObjPrevSkel prevSkels[DOBJ_POOL_SIZE];
  uint8_t inUse[DOBJ_POOL_SIZE];
  int32_t freeCount;
  uint32_t rover;
  int16_t clientHandles[DOBJ_CLIENT_HANDLE_COUNT];
  int16_t serverHandles[DOBJ_SERVER_HANDLE_COUNT];
  int16_t pendingClientHandles[DOBJ_SERVER_HANDLE_COUNT];
  // Entity n is byte n / 8, bit 1 << (n % 8).
  uint8_t serverChanged[(DOBJ_SERVER_HANDLE_COUNT + 7) / 8];
  bool rebuilt;
};
DObjPool g_pool;

bool isClientEntity(int32_t entnum) { return entnum >= 0 && entnum < DOBJ_CLIENT_HANDLE_COUNT; }
bool isServerEntity(int32_t entnum) { return entnum >= 0 && entnum < DOBJ_SERVER_HANDLE_COUNT; }

// Creating or copying for an entity outside the tables is the caller's
// fault: fatal, as the pool's other limits are.
void checkEntity(const char* what, int32_t entnum, int32_t count) {
  if (entnum < 0 || entnum >= count) Sys_Error("%s: entity number %d outside 0..%d", what, entnum, count - 1);
}

void setChanged(int32_t entnum) { g_pool.serverChanged[entnum >> 3] |= uint8_t(1u << (entnum & 7)); }

DObj* recordOf(int16_t handle) { return handle ? &g_pool.records[handle] : nullptr; }

// A record for a creation: none free is fatal before anything is made.
int32_t allocOrDie() {
  const int32_t index = Com_AllocDObj();
  if (!index) Sys_Error("No free DObjs (%d exhausted).\n", DOBJ_POOL_SIZE);
  return index;
}

// The creation that took the last free record is fatal.
void checkExhausted() {
  if (g_pool.freeCount == 0) Sys_Error("No free DObjs (%d exhausted).\n", DOBJ_POOL_SIZE);
}

// Frees a handed-out record and its contents in one section.
void freeRecord(int16_t handle, bool client) {
  CriticalSectionScope pool(CRITSECT_DOBJ_POOL);
  DObj* obj = &g_pool.records[handle];
  if (client) physicsFree(obj);
  ++g_pool.freeCount;
  g_pool.inUse[handle] = 0;
  DObjFree(obj);
}

}  // namespace

void Com_InitDObjs() {
  // Nothing can reach a record once its handles are cleared: free what is
  // still held so that its memory goes back with it.
  for (int32_t i = 1; i < DOBJ_POOL_SIZE; ++i) {
    if (!g_pool.inUse[i]) continue;
    DObj* obj = &g_pool.records[i];
    physicsFree(obj);
    DObjFree(obj);
  }
  CriticalSectionScope pool(CRITSECT_DOBJ_POOL);
  std::memset(g_pool.inUse, 0, sizeof(g_pool.inUse));
  g_pool.freeCount = DOBJ_POOL_SIZE - 1;
  std::memset(g_pool.serverChanged, 0, sizeof(g_pool.serverChanged));
  std::memset(g_pool.clientHandles, 0, sizeof(g_pool.clientHandles));
  std::memset(g_pool.serverHandles, 0, sizeof(g_pool.serverHandles));
  // Pending copies would name records now free.
  std::memset(g_pool.pendingClientHandles, 0, sizeof(g_pool.pendingClientHandles));
  // The search starts after the rover: from 0 the first creations take
  // records 1, 2, 3, ...
  g_pool.rover = 0;
  g_pool.rebuilt = false;
  // A zone change lets go of the DObjs' models and takes them up again.
  DBZoneListener zones{};
  zones.releaseAssets = Com_ReleaseDObjs;
  zones.restoreAssets = Com_RestoreDObjs;
  DB_SetZoneListener(DB_ZONE_LISTENER_DOBJS, &zones);
}

void Com_ShutdownDObjs() {
  Com_InitDObjs();
  DB_SetZoneListener(DB_ZONE_LISTENER_DOBJS, nullptr);
  CriticalSectionScope pool(CRITSECT_DOBJ_POOL);
  g_pool.freeCount = 0;
  g_pool.rover = 0;
}

int32_t Com_AllocDObj() {
  CriticalSectionScope pool(CRITSECT_DOBJ_POOL);
  // None left (or the pool is shut down).
  if (g_pool.freeCount <= 0) return 0;
  const auto take = [](uint32_t index) {
    g_pool.inUse[index] = 1;
    --g_pool.freeCount;
    g_pool.rover = index;
    return int32_t(index);
  };
  for (uint32_t i = g_pool.rover + 1; i < uint32_t(DOBJ_POOL_SIZE); ++i)
    if (!g_pool.inUse[i]) return take(i);
  for (uint32_t i = 1; i <= g_pool.rover && i < uint32_t(DOBJ_POOL_SIZE); ++i)
    if (!g_pool.inUse[i]) return take(i);
  return 0;
}

DObj* Com_ClientDObjCreate(const DObjModelEntry* entries, int32_t count, XAnimTree* tree, int32_t entnum) {
  checkEntity("Com_ClientDObjCreate", entnum, DOBJ_CLIENT_HANDLE_COUNT);
  const int32_t index = allocOrDie();
  g_pool.clientHandles[entnum] = int16_t(index);
  DObj* obj = &g_pool.records[index];
  DObjCreate(entries, count, tree, obj, uint16_t(entnum + 1));
  physicsCreate(obj);
  checkExhausted();
  return obj;
}

DObj* Com_ServerDObjCreate(const DObjModelEntry* entries, int32_t count, XAnimTree* tree, int32_t entnum) {
  checkEntity("Com_ServerDObjCreate", entnum, DOBJ_SERVER_HANDLE_COUNT);
  const int32_t index = allocOrDie();
  g_pool.serverHandles[entnum] = int16_t(index);
  setChanged(entnum);
  DObj* obj = &g_pool.records[index];
  DObjCreate(entries, count, tree, obj, uint16_t(entnum + 1));
  checkExhausted();
  obj->flags |= DOBJ_FLAG_SERVER;
  DObjLock(obj);
  return obj;
}

DObj* Com_CopyServerDObjToClient(int32_t entnum) {
  const DObj* server = Com_GetServerDObj(entnum);
  if (!server) return nullptr;
  // A copy the client never took over (the server's DObj changed again
  // first) goes back to the pool rather than being lost.
  if (const int16_t stale = g_pool.pendingClientHandles[entnum]) {
    g_pool.pendingClientHandles[entnum] = 0;
    freeRecord(stale, true);
  }
  const int32_t index = allocOrDie();
  g_pool.pendingClientHandles[entnum] = int16_t(index);
  DObj* copy = &g_pool.records[index];
  DObjCopy(server, copy);
  copy->flags &= uint8_t(~DOBJ_FLAG_SERVER);
  physicsCreate(copy);
  checkExhausted();
  return copy;
}

void Com_CommitPendingClientDObj(int32_t entnum) {
  if (!isServerEntity(entnum) || !g_pool.pendingClientHandles[entnum]) return;
  g_pool.clientHandles[entnum] = g_pool.pendingClientHandles[entnum];
  g_pool.pendingClientHandles[entnum] = 0;
}

DObj* Com_GetPendingClientDObj(int32_t entnum) {
  return isServerEntity(entnum) ? recordOf(g_pool.pendingClientHandles[entnum]) : nullptr;
}

DObj* Com_GetClientDObj(int32_t entnum, int32_t) {
  return isClientEntity(entnum) ? recordOf(g_pool.clientHandles[entnum]) : nullptr;
}

DObj* Com_GetServerDObj(int32_t entnum) {
  return isServerEntity(entnum) ? recordOf(g_pool.serverHandles[entnum]) : nullptr;
}

DObj* Com_GetServerDObjForEnt(const GameEntity* ent) {
  if (!ent) return nullptr;
  uint16_t entnum;
  std::memcpy(&entnum, reinterpret_cast<const char*>(ent) + DOBJ_GAME_ENTITY_NUMBER_OFFSET, sizeof(entnum));
  return Com_GetServerDObj(entnum);
}

void Com_SafeClientDObjFree(int32_t entnum) {
  if (!isClientEntity(entnum)) return;
  const int16_t handle = g_pool.clientHandles[entnum];
  if (!handle) return;
  g_pool.clientHandles[entnum] = 0;
  freeRecord(handle, true);
}

void Com_SafeServerDObjFree(int32_t entnum) {
  if (!isServerEntity(entnum)) return;
  const int16_t handle = g_pool.serverHandles[entnum];
  if (!handle) return;
  g_pool.serverHandles[entnum] = 0;
  setChanged(entnum);
  freeRecord(handle, false);
}

bool Com_ServerDObjChanged(int32_t entnum) {
  return isServerEntity(entnum) && (g_pool.serverChanged[entnum >> 3] & (1u << (entnum & 7)));
}

void Com_ClearServerDObjChanged(int32_t entnum) {
  if (isServerEntity(entnum)) g_pool.serverChanged[entnum >> 3] &= uint8_t(~(1u << (entnum & 7)));
}

DObjPrevSkel* Com_GetDObjPrevSkel(const DObj* obj) {
  if (obj < g_pool.records || obj >= g_pool.records + DOBJ_POOL_SIZE) return nullptr;
  return &g_pool.prevSkels[obj - g_pool.records];
}

namespace {
void* allocTreeMemory(int32_t size) { return MT_Alloc(size, MT_TYPE_ANIM_STATE); }
void freeTreeMemory(void* block, int32_t size) { MT_Free(block, size); }
}  // namespace

XAnimTree* Com_XAnimCreateTree(XAnims* anims) { return XAnimCreateTree(anims, allocTreeMemory); }

void Com_XAnimFreeTree(XAnimTree* tree) { XAnimFreeTree(tree, freeTreeMemory); }

void Com_ClearClientDObjSkels() {
  for (int32_t n = 0; n < DOBJ_CLIENT_HANDLE_COUNT; ++n)
    if (DObj* obj = recordOf(g_pool.clientHandles[n])) DObjClearSkel(obj);
}

void Com_ReleaseDObjs() {
  // Pending copies hold the same zone data as the DObjs they will replace.
  for (int32_t n = 0; n < DOBJ_CLIENT_HANDLE_COUNT; ++n) {
    if (DObj* obj = recordOf(g_pool.clientHandles[n])) {
      physicsFree(obj);
      DObjReleaseForReload(obj);
    }
  }
  for (int32_t n = 0; n < DOBJ_SERVER_HANDLE_COUNT; ++n) {
    if (DObj* obj = recordOf(g_pool.pendingClientHandles[n])) {
      physicsFree(obj);
      DObjReleaseForReload(obj);
    }
    if (DObj* obj = recordOf(g_pool.serverHandles[n])) DObjReleaseForReload(obj);
  }
}

void Com_RestoreDObjs() {
  for (int32_t n = 0; n < DOBJ_CLIENT_HANDLE_COUNT; ++n) {
    if (DObj* obj = recordOf(g_pool.clientHandles[n])) {
      DObjRestoreAfterReload(obj);
      physicsCreate(obj);
    }
  }
  for (int32_t n = 0; n < DOBJ_SERVER_HANDLE_COUNT; ++n) {
    if (DObj* obj = recordOf(g_pool.pendingClientHandles[n])) {
      DObjRestoreAfterReload(obj);
      physicsCreate(obj);
    }
    if (DObj* obj = recordOf(g_pool.serverHandles[n])) {
      DObjRestoreAfterReload(obj);
      obj->flags |= DOBJ_FLAG_SERVER;
    }
  }
  g_pool.rebuilt = true;
}

bool Com_AreDObjsRebuilt() { return g_pool.rebuilt; }
void Com_ClearDObjsRebuilt() { g_pool.rebuilt = false; }

int32_t Com_GetDObjFreeCount() { return g_pool.freeCount; }
