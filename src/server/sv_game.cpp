// Server services for the game: game data, skeleton memory, the entity DObj
// forwarders, the script dvar filter and the values passed between the
// game, the server and the client.
#include "server/sv_game.h"

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "anim/xanim_update.h"
#include "anim/xmodel.h"
#include "client/cl_restore.h"
#include "database/records/db_records.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/hunk.h"
#include "game/g_entity.h"
#include "server/sv_sync.h"

namespace {

// Where the sync checksum is fed from (the co-op peers compare the sums,
// not the places).
constexpr const char* SYNC_SOURCE = "server\\sv_game";
constexpr int32_t SYNC_LINE_NAME = 1858;
constexpr int32_t SYNC_LINE_VALUE = 1859;

constexpr uint32_t HUNK_MODEL_ALIGN = 32;

// The arrays belong to the game; only their addresses and sizes are kept here, so they must
// outlive their use or be located again.
struct GameData {
  GameEntity* entities;
  int32_t entityCount;
  GameClient* clients;
  // The distance in bytes from one client record to the next. Indexing goes by it and not by
  // sizeof(GameClient).
  int32_t clientSize;
};

// The arena block lives across maps; its cursor and stamps are per level.
struct SkeletonArena {
  // The block's own alignment matters as much as the cursor's: together they make each returned
  // address a multiple of 16.
  alignas(SV_SKELETON_ALIGN) unsigned char block[SV_SKELETON_ARENA_SIZE];
  uint32_t used;  // a multiple of SV_SKELETON_ALIGN
  // Names the current period. A skeleton counts as existing only under the stamp it was made with,
  // so changing this number drops them all at once without visiting any DObj.
  uint32_t stamp;
  uint32_t previousStamp;
};

struct GameServices {
  GameData data;
  SkeletonArena arena;
  uint32_t mapChecksum;
};
GameServices g_services;

// Stamps never take 0: a DObj whose skeleton carries 0 has none.
void advanceStamp() {
  // After 0xFFFFFFFF the increment wraps to 0, which is skipped, so the next stamp is 1.
  SkeletonArena& a = g_services.arena;
  ++a.stamp;
  if (a.stamp == 0) a.stamp = 1;
}

DObj* entityDObj(const GameEntity* ent) { return Com_GetServerDObjForEnt(ent); }

// Bones count from the top bit of each word: bone 33 is bit 0x40000000 of word 1, the word being
// bone >> 5.
inline uint32_t boneBit(int32_t bone) { return 0x80000000u >> (bone & 31); }

// Gives the DObj a skeleton of this period; false when it had none.
bool ensureSkeleton(DObj* obj) {
  // A buffer from an earlier period needs no freeing, as its arena space was given back when that
  // period ended.
  const uint32_t stamp = g_services.arena.stamp;
  if (DObjSkelExists(obj, stamp)) return true;
  void* buffer = SV_AllocSkeleton(uint32_t(DObjGetSkelAllocSize(obj)));
  // The allocation may have started a new period.
  DObjSetSkel(obj, static_cast<DObjAnimMat*>(buffer), g_services.arena.stamp);
  return false;
}

}  // namespace

// ---- game data -------------------------------------------------------------------

void SV_LocateGameData(GameEntity* entities, int32_t entityCount, GameClient* clients, int32_t clientSize) {
  g_services.data = {entities, entityCount, clients, clientSize};
}

GameClient* SV_GameClientNum(int32_t n) {
  const GameData& d = g_services.data;
  // Only the low end is checked, because the number of clients is not kept here; the caller has to
  // keep n inside the array.
  if (!d.clients || n < 0) return nullptr;
  return reinterpret_cast<GameClient*>(reinterpret_cast<unsigned char*>(d.clients) + size_t(n) * size_t(d.clientSize));
}

GameEntity* SV_GetGameEntities() { return g_services.data.entities; }
int32_t SV_GetGameEntityCount() { return g_services.data.entityCount; }

// ---- skeleton memory -------------------------------------------------------------

void* SV_AllocSkeleton(uint32_t size) {
  // This has to come before the rounding, where a size near the top of uint32_t would wrap to a
  // small one. Past this check neither the rounding nor a.used + size can overflow.
  if (size > SV_SKELETON_ARENA_SIZE)
    Com_Error(ERR_DROP, "SV_AllocSkeleton: %u bytes exceed the skeleton arena of %u bytes", size,
              SV_SKELETON_ARENA_SIZE);
  SkeletonArena& a = g_services.arena;
  // Rounds up to the next multiple of 16: 100 becomes 112, and 112 stays 112. The arena size is
  // itself such a multiple, so a size that passed the check still fits after rounding.
  size = (size + SV_SKELETON_ALIGN - 1) & ~(SV_SKELETON_ALIGN - 1);
  if (a.used + size <= SV_SKELETON_ARENA_SIZE) {
    void* block = a.block + a.used;
    a.used += size;
    return block;
  }
  // The old stamp is saved before it advances. Blocks handed out earlier are now open to being
  // overwritten, so a matrix pointer taken before this call must not be used after it.
  a.previousStamp = a.stamp;
  advanceStamp();
  a.used = size;
  return a.block;
}

void SV_ResetSkeletonArena() {
  // Unlike an overflow, a reset leaves previousStamp alone.
  g_services.arena.used = 0;
  advanceStamp();
}

// The arena's cursor stays where it is. No skeleton should be made until SV_ResetSkeletonArena has
// moved the stamp on to 1, since one stamped 0 counts as none.
void SV_ClearSkeletonStamp() { g_services.arena.stamp = 0; }
uint32_t SV_GetSkeletonStamp() { return g_services.arena.stamp; }
uint32_t SV_GetPreviousSkeletonStamp() { return g_services.arena.previousStamp; }
uint32_t SV_GetSkeletonArenaUsed() { return g_services.arena.used; }

bool SV_DObjCreateSkelForBone(DObj* obj, int32_t bone) {
  // A skeleton made just now has no computed bones, so the answer is false without asking; the
  // next call in the same period looks at the bone itself.
  if (!ensureSkeleton(obj)) return false;
  return DObjSkelIsBoneUpToDate(obj, bone);
}

bool SV_DObjCreateSkelForBones(DObj* obj, const uint32_t* boneMask) {
  if (!ensureSkeleton(obj)) return false;
  return DObjSkelAreBonesUpToDate(obj, boneMask);
}

// ---- an entity's server DObj -----------------------------------------------------

bool SV_EntityHasDObj(const GameEntity* ent) { return entityDObj(ent) != nullptr; }

int32_t SV_DObjGetBoneIndex(const GameEntity* ent, ScrString tagName) {
  const DObj* obj = entityDObj(ent);
  if (!obj) return -1;
  // No index is cached between calls: the byte starts as unset each time, so the tag is looked up
  // anew.
  uint8_t index = SV_BONE_INDEX_UNSET;
  return DObjGetBoneIndex(obj, tagName, &index) ? int32_t(index) : -1;
}

ScrString SV_DObjGetBoneName(const GameEntity* ent, int32_t index) {
  const DObj* obj = entityDObj(ent);
  if (!obj || index < 0) return 0;
  // index shrinks by the bone count of each model passed. With models of 20 and 5 bones, index 22
  // is bone 2 of the second model, and 25 runs off the end and gives 0.
  for (int32_t slot = 0; slot < DObjGetNumModels(obj); ++slot) {
    const XModel* model = DObjGetModel(obj, slot);
    const int32_t count = int32_t(model->numBones);
    if (index < count) return model->boneNames ? model->boneNames[index] : 0;
    index -= count;
  }
  return 0;
}

bool SV_DObjGetBounds(const GameEntity* ent, float* outBounds) {
  const DObj* obj = entityDObj(ent);
  if (!obj) return false;
  const float radius = DObjGetRadius(obj);
  for (int i = 0; i < 3; ++i) {
    outBounds[i] = 0.0f;
    outBounds[3 + i] = radius;
  }
  return true;
}

DObjAnimMat* SV_DObjGetBoneMatrices(const GameEntity* ent) {
  const DObj* obj = entityDObj(ent);
  return obj ? DObjGetBoneMatrices(obj) : nullptr;
}

void SV_DObjUpdateAnimTime(const GameEntity* ent, float dtime) {
  DObj* obj = entityDObj(ent);
  if (obj && obj->tree) XAnimPrepareUpdate(obj, dtime);
}

bool SV_DObjMarkBoneComputed(const GameEntity* ent, const uint32_t* boneMask, int32_t bone) {
  DObj* obj = entityDObj(ent);
  // The upper limit keeps bone >> 5 inside both boneMask and computed.
  if (!obj || bone < 0 || bone >= DOBJ_BONE_MASK_WORDS * 32) return false;
  if (!(boneMask[bone >> 5] & boneBit(bone))) return false;
  uint32_t computed[DOBJ_BONE_MASK_WORDS];
  DObjGetSkelBits(obj, computed, nullptr);
  // A bone already marked gives false, so within one skeleton a caller gets true once per bone and
  // knows it is the one to compute it.
  if (computed[bone >> 5] & boneBit(bone)) return false;
  // All words are read, one bit is set and all are written back, which relies on no other thread
  // marking bones of this DObj meanwhile.
  computed[bone >> 5] |= boneBit(bone);
  DObjSetSkelBits(obj, computed, nullptr);
  return true;
}

bool SV_DObjAdvanceAnims(const GameEntity* ent, float dtime, bool notify) {
  DObj* obj = entityDObj(ent);
  return obj ? XAnimUpdateToNextNotify(obj, dtime, notify) : false;
}

// ---- values ----------------------------------------------------------------------

const char* SV_ScriptDvarValue(const char* name, const char* defaultText) {
  const char* result = defaultText;
  const dvar* d = Dvar_FindVar(name);
  // One of the flags is enough. A dvar with none of them is treated like a missing one, so the
  // script sees its default and not the real value.
  if (d && (d->flags & SV_SCRIPT_DVAR_FLAGS)) {
    const char* text = Dvar_CurrentValueToString(d);
    result = text && text[0] ? text : defaultText;
  }
  // Both strings are fed on every path, also when the default was used, so peers whose scripts got
  // different values end up with different sums. An early return above this point would break
  // that.
  SV_SyncHashString(name, SYNC_SOURCE, SYNC_LINE_NAME);
  SV_SyncHashString(result, SYNC_SOURCE, SYNC_LINE_VALUE);
  return result;
}

// Stays 0 until SV_SetMapChecksum is called; the value is only kept here, not computed.
uint32_t SV_GetMapChecksum() { return g_services.mapChecksum; }
void SV_SetMapChecksum(uint32_t checksum) { g_services.mapChecksum = checksum; }

void SV_SetClientRestoreValues(int32_t client, int32_t number, ScrString text1, ScrString text2) {
  CL_SetRestoreValues(client, number, text1, text2);
}

void* SV_AllocHunkAligned(int32_t size) { return Hunk_AllocAlign(size, int32_t(HUNK_MODEL_ALIGN)); }
