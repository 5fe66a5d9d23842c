// Animated-model surface descriptions. The record stream of one model is
// built in a local buffer on the describing thread's stack and copied whole
// into the frame's scene surface buffer, so that readers of the shared
// buffer never see a half-written stream: they read it only after the
// model's state word (stored with release order) says it is described.
#include "renderer/front/r_xmodel_surfs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/hook_records.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/back/material/r_model_services.h"
#include "renderer/back/model/r_model_pose.h"
#include "renderer/back/model/r_skinning.h"
#include "renderer/r_backend.h"

// The skinning walks read these records as their own.
static_assert(sizeof(GfxDObjSurfaceHeader) == sizeof(GfxSkinSurfaceRecord) &&
              offsetof(GfxDObjSurfaceHeader, basePose) == offsetof(GfxSkinSurfaceRecord, basePose) &&
              offsetof(GfxDObjSurfaceHeader, skinFirstBone) == offsetof(GfxSkinSurfaceRecord, firstBone) &&
              offsetof(GfxDObjSurfaceHeader, skinBoneCount) == offsetof(GfxSkinSurfaceRecord, boneCount) &&
              offsetof(GfxDObjSurfaceHeader, blendWeightIndex) == offsetof(GfxSkinSurfaceRecord, blendWeightIndex) &&
              offsetof(GfxDObjSurfaceHeader, surface) == offsetof(GfxSkinSurfaceRecord, surface));

namespace {

constexpr int32_t WARN_SKINNED_CACHE = 8;
constexpr int32_t WARN_SCENE_SURFS = 9;
constexpr int32_t WARN_SURFACE_BUFFER = 10;
constexpr int32_t WARN_MOTION_BLUR_SURFS = 98;
constexpr int32_t WARN_MOTION_BLUR_WORK = 99;
constexpr uint32_t NO_OFFSET = 0xFFFFFFFFu;
constexpr int32_t MAX_DOBJ_BONES = 256;
constexpr int32_t ENTITY_MARKS = 4096;

// The previous description of an entity, for motion blur.
struct DescriptionMark {
  uint32_t frame;
  uint32_t cacheOffset;
  uint32_t vertexCount;
  uint32_t subdivOffset;
};

struct DObjRecords {
  uint32_t streamOffset;
  uint32_t bytes;
  uint32_t count;
  uint32_t cacheOffset;
  uint32_t cacheVertices;
};

struct State {
  RDObjSurfaceHooks hooks{};
  std::atomic<uint32_t> frame{1};
  float offset[3]{};
  float previousOffset[3]{};
  std::atomic<bool> gpuSkinning{false};
  std::atomic<uint32_t> cacheUsed{0};
  std::atomic<uint32_t> sceneSurfUsed{0};
  std::atomic<uint32_t> motionBlurUsed{0};
  std::atomic<uint32_t> subdivUsed{0};
  std::atomic<uint32_t> stateWords[R_MAX_SCENE_DOBJS];
  DObjRecords records[R_MAX_SCENE_DOBJS];
  // An entity is described by one thread a frame; the marks of two
  // entities never share a slot.
  DescriptionMark marks[ENTITY_MARKS];
  std::atomic<uint32_t> skinRuns{0};
  uint32_t prepared = 0;  // scene DObjs R_PrepareNewSceneDObjs went through this frame
};
State g_s;
// The animation code installs its surface queries at its start-up. It
// keeps no previous-frame pose (no motion-blur bones) and holds nothing the
// description must hand back.
const HookRecordRegistration R_DOBJ_SURFACE_HOOKS_RECORD{
    "RDObjSurfaceHooks", [] { return hookRecord(&g_s.hooks); },
    HOOK_MEMBERS(RDObjSurfaceHooks, HOOK_NEEDED(modelSurfaces), HOOK_NEEDED(hiddenBits),
                 HOOK_OPTIONAL(previousPose), HOOK_OPTIONAL(releasePose))};
// The animation code answers a model's levels from the tables it makes at
// the world's load.
RModelLodSurfaceHooks g_lodHooks{};
const HookRecordRegistration R_MODEL_LOD_SURFACE_HOOKS_RECORD{
    "RModelLodSurfaceHooks", [] { return hookRecord(&g_lodHooks); },
    HOOK_MEMBERS(RModelLodSurfaceHooks, HOOK_NEEDED(lodSurfaces))};
alignas(64) SkinnedVertex g_cache[R_MAX_SKINNED_CACHE_VERTICES];
// World-space poses of the frame's scene DObjs, 8 floats a bone.
alignas(16) float g_poses[R_MAX_SCENE_DOBJS][MAX_DOBJ_BONES * 8];
// The scene surface data of each frame record: the back end draws one
// record's model surfaces from it while the front end fills the other's.
alignas(16) unsigned char g_sceneSurfBuffers[2][R_MAX_SCENE_SURFS_SIZE];
std::atomic<uint32_t> g_sceneSurfRecord{0};
unsigned char* sceneSurfs() { return g_sceneSurfBuffers[g_sceneSurfRecord.load(std::memory_order_relaxed)]; }
alignas(16) unsigned char g_motionBlurSurfs[R_MAX_SCENE_MOTIONBLUR_SURFS_SIZE];

// Claims size bytes of an arena of that capacity; the counter keeps the
// failed claim, so a full arena stays full for the frame.
bool claim(std::atomic<uint32_t>& used, uint32_t size, uint32_t capacity, uint32_t* outStart) {
  const uint32_t start = used.fetch_add(size);
  const uint64_t end = uint64_t{start} + size;
  if (static_cast<int32_t>(start) < 0 || end > capacity) return false;
  *outStart = start;
  return true;
}

int32_t readKind(const unsigned char* p) {
  int32_t k;
  std::memcpy(&k, p, 4);
  return k;
}

GfxDObjSurfaceHeader readHeader(const unsigned char* p) {
  GfxDObjSurfaceHeader h;
  std::memcpy(&h, p, sizeof(h));
  return h;
}

void writeHeader(unsigned char* p, const GfxDObjSurfaceHeader& h) { std::memcpy(p, &h, sizeof(h)); }

bool bitSet(const uint32_t* bits, int32_t bone) {
  return bone >= 0 && bone < MAX_DOBJ_BONES && (bits[bone >> 5] & (0x80000000u >> (bone & 31))) != 0;
}

struct Quat {
  double x, y, z, w;
};
Quat qmul(const Quat& a, const Quat& b) {
  return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
          a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}
void qrotate(const Quat& q, const double* v, double* out) {
  const Quat r = qmul(qmul(q, Quat{v[0], v[1], v[2], 0.0}), Quat{-q.x, -q.y, -q.z, q.w});
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.z;
}

// The skinning transform of a bone: posed rotation times the inverse of the
// base rotation, and the posed position less the turned base position.
void skinTransform(const float* posed, const float* base, Quat* outQ, double* outT) {
  const Quat qw{posed[0], posed[1], posed[2], posed[3]};
  const Quat qbInv{-base[0], -base[1], -base[2], base[3]};
  Quat q = qmul(qw, qbInv);
  const double len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (len > 0.0) q = {q.x / len, q.y / len, q.z / len, q.w / len};
  const double pb[3] = {base[4], base[5], base[6]};
  double turned[3];
  qrotate(q, pb, turned);
  for (int c = 0; c < 3; ++c) outT[c] = posed[4 + c] - turned[c];
  *outQ = q;
}

int32_t fixedTranslation(float offset, double t) {
  return static_cast<int32_t>(std::trunc(static_cast<double>(offset) * R_SKIN_FIXED_ONE)) +
         static_cast<int32_t>(std::trunc(t * R_SKIN_FIXED_ONE));
}

int32_t modelSlots(const DObj* obj) {
  const RSceneDObjHooks& h = R_GetSceneDObjHooks();
  const int32_t n = h.numModels ? h.numModels(obj) : R_SCENE_DOBJ_MODELS;
  return std::clamp(n, 0, R_SCENE_DOBJ_MODELS);
}

// The drawn models of the entity in slot order; their count.
int32_t gatherModels(const GfxSceneEntity& ent, RDObjModelSurfaces* models, int32_t* slots) {
  if (!g_s.hooks.modelSurfaces) return 0;
  int32_t n = 0;
  const int32_t count = modelSlots(ent.obj);
  for (int32_t slot = 0; slot < count; ++slot) {
    if (ent.lods[slot] < 0) continue;
    RDObjModelSurfaces m{};
    if (!g_s.hooks.modelSurfaces(ent.obj, slot, ent.lods[slot], &m) || m.surfaceCount <= 0 || !m.surfaces) continue;
    // The header keeps both in a byte.
    if (m.firstBone < 0 || m.boneCount < 0 || m.boneCount > 255 || m.firstBone + m.boneCount > MAX_DOBJ_BONES) continue;
    models[n] = m;
    slots[n] = slot;
    ++n;
  }
  return n;
}

bool cpuSkinnedSurfaceFits(const RDObjModelSurfaces& model, const RDObjSurface& s) {
  const int32_t verts = R_SkinSurfaceVertexCount(s.skin);
  return verts > 0 && s.verts && model.basePose && R_SkinBlendDataFits(s.skin, model.boneCount);
}

bool boneListFits(const RDObjModelSurfaces& model, const RDObjSurface& s) {
  if (s.boneListCount < 1 || s.boneListCount > MAX_DOBJ_BONES || !s.boneList || !model.basePose) return false;
  for (int32_t i = 0; i < s.boneListCount; ++i)
    if (s.boneList[i] >= model.boneCount) return false;
  return true;
}

uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The compute skinning of a described model's processor-skinned surfaces:
// their records (output offsets already in the cache) into the frame's
// compute command list. The cache holds positions relative to the frame's
// skinning offset, as the processor path writes them, so the pose is
// shifted by it first. Without a frame list nothing is queued.
bool queueGpuSkinning(const unsigned char* records, uint32_t count, const float* pose, const uint32_t* usedBones) {
  GfxComputeCmdList* list = R_GetSubdivCmdBuffer();
  if (!list) return true;
  const bool shifted = g_s.offset[0] != 0.0f || g_s.offset[1] != 0.0f || g_s.offset[2] != 0.0f;
  // Kept on the heap: the describing thread may be a worker with a small
  // stack, and the record buffer already sits on it.
  thread_local std::unique_ptr<float[]> t_shifted;
  if (shifted) {
    if (!t_shifted) t_shifted = std::make_unique<float[]>(MAX_DOBJ_BONES * 8);
    float* to = t_shifted.get();
    // Only the used bones are read (and the caller's pose may hold no more).
    for (int32_t b = 0; b < MAX_DOBJ_BONES; ++b) {
      if (!bitSet(usedBones, b)) continue;
      std::memcpy(to + 8 * b, pose + 8 * b, 8 * sizeof(float));
      for (int c = 0; c < 3; ++c) to[8 * b + 4 + c] += g_s.offset[c];
    }
    pose = to;
  }
  // The front end keeps no blend-shape weights of its own: shapes stay at
  // their base (every weight 0), as on the processor path.
  return R_QueueGpuSkinning(R_ComputeCmdListSink(list), records, pose, usedBones, count, nullptr, false);
}

}  // namespace

uint32_t R_SurfaceEntryBytes(int32_t kind) {
  if (kind == R_SURF_ENTRY_HIDDEN) return 4;
  if (kind < R_SURF_ENTRY_HIDDEN)
    return static_cast<uint32_t>(sizeof(GfxDObjSurfaceHeader) +
                                 sizeof(GfxSurfaceBoneEntry) * static_cast<uint64_t>(R_SURF_ENTRY_HIDDEN - kind));
  return sizeof(GfxDObjSurfaceHeader);
}

void R_SetDObjSurfaceHooks(const RDObjSurfaceHooks* hooks) {
  g_s.hooks = hooks ? *hooks : RDObjSurfaceHooks{};
}

const RDObjSurfaceHooks& R_GetDObjSurfaceHooks() { return g_s.hooks; }

void R_SetModelLodSurfaceHooks(const RModelLodSurfaceHooks* hooks) {
  g_lodHooks = hooks ? *hooks : RModelLodSurfaceHooks{};
}

bool R_GetModelLodSurfaces(const XModel* model, int32_t lod, RDObjModelSurfaces* out) {
  if (!model || lod < 0 || !out || !g_lodHooks.lodSurfaces) return false;
  *out = RDObjModelSurfaces{};
  return g_lodHooks.lodSurfaces(model, lod, out) && out->surfaces && out->surfaceCount > 0;
}

void R_BeginDObjSurfaceFrame(uint32_t frameNumber) {
  g_s.frame.store(frameNumber);
  g_s.cacheUsed.store(0);
  g_s.sceneSurfUsed.store(0);
  if (const GfxBackEndData* record = R_GetFrameData())
    g_sceneSurfRecord.store(record->recordIndex & 1u, std::memory_order_relaxed);
  g_s.motionBlurUsed.store(0);
  g_s.subdivUsed.store(0);
  g_s.prepared = 0;
  // Where the frame skins its processor-skinned surfaces: the frame record
  // latched r_useComputeSkinning when it began (outside a frame the last
  // setting stays).
  if (const GfxBackEndData* frame = R_GetFrameData()) g_s.gpuSkinning.store(frame->computeSkinning);
  R_ResetSkinningFrame();
  for (uint32_t i = 0; i < R_MAX_SCENE_DOBJS; ++i) {
    g_s.stateWords[i].store(R_DOBJ_STATE_NONE, std::memory_order_relaxed);
    g_s.records[i] = DObjRecords{0, 0, 0, NO_OFFSET, 0};
  }
}

void R_ResetSkinningCache(int32_t localClientNum) {
  // One local client plays: its entities own every mark. A new map's
  // entity must not take the last map's vertices as its previous frame,
  // even when the client's frame numbers run on across the change.
  if (localClientNum != 0) return;
  for (DescriptionMark& mark : g_s.marks) mark = DescriptionMark{0, NO_OFFSET, 0, NO_OFFSET};
}

void R_SetSkinningOffset(const float* offset, const float* previousOffset) {
  for (int c = 0; c < 3; ++c) {
    g_s.offset[c] = offset ? offset[c] : 0.0f;
    g_s.previousOffset[c] = previousOffset ? previousOffset[c] : g_s.offset[c];
  }
  R_SetModelPoseOriginOffset(g_s.offset);
}

void R_GetSkinningOffset(float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = g_s.offset[c];
}

void R_SetGpuSkinning(bool gpu) { g_s.gpuSkinning.store(gpu); }

std::atomic<uint32_t>* R_GetSceneDObjStateWord(uint32_t sceneIndex) {
  return sceneIndex < R_MAX_SCENE_DOBJS ? &g_s.stateWords[sceneIndex] : nullptr;
}

bool R_ClaimSceneDObjPose(uint32_t sceneIndex) {
  if (sceneIndex >= R_MAX_SCENE_DOBJS) return false;
  uint32_t expected = R_DOBJ_STATE_NONE;
  return g_s.stateWords[sceneIndex].compare_exchange_strong(expected, R_DOBJ_STATE_POSING);
}

void R_MarkSceneDObjPosed(uint32_t sceneIndex) {
  if (sceneIndex >= R_MAX_SCENE_DOBJS) return;
  uint32_t expected = R_DOBJ_STATE_POSING;
  g_s.stateWords[sceneIndex].compare_exchange_strong(expected, R_DOBJ_STATE_POSED);
}

// ---- allocation ----

uint16_t R_AllocMotionBlurSlot(RMotionBlurTable* table, uint16_t slot, uint32_t value, int32_t which) {
  if (which < 0 || which > 1) return R_NO_MOTION_BLUR_SLOT;
  if (slot < R_NO_MOTION_BLUR_SLOT && slot + 8u <= table->used) {
    table->words[slot / 4 + which] = value;
    return slot;
  }
  if (table->used + 8 > R_MOTION_BLUR_WORK_BYTES) {
    R_WarnOncePerFrame(WARN_MOTION_BLUR_WORK);
    return R_NO_MOTION_BLUR_SLOT;
  }
  const uint16_t fresh = static_cast<uint16_t>(table->used);
  table->words[fresh / 4] = NO_OFFSET;
  table->words[fresh / 4 + 1] = NO_OFFSET;
  table->words[fresh / 4 + which] = value;
  table->used += 8;
  return fresh;
}

bool R_AllocSkinnedCacheBytes(uint32_t size, uint32_t* outOffset) {
  const uint32_t start = g_s.cacheUsed.fetch_add(size);
  // A start that wrapped negative fails without a word.
  if (static_cast<int32_t>(start) < 0) return false;
  if (uint64_t{start} + size > R_SKINNED_CACHE_BYTES) {
    R_WarnOncePerFrame(WARN_SKINNED_CACHE);
    return false;
  }
  *outOffset = start;
  return true;
}

uint32_t R_AllocMotionBlurSurfaces(uint32_t size) {
  uint32_t start = 0;
  if (!claim(g_s.motionBlurUsed, size, R_MAX_SCENE_MOTIONBLUR_SURFS_SIZE, &start)) {
    R_WarnOncePerFrame(WARN_MOTION_BLUR_SURFS);
    return NO_OFFSET;
  }
  return start;
}

bool R_AllocSkinnedCache(unsigned char* records, const unsigned char* end, uint32_t count, uint32_t vertexCount,
                         RMotionBlurTable* table, int32_t entityNum) {
  const uint64_t size = uint64_t{vertexCount} * sizeof(SkinnedVertex);
  if (size > R_SKINNED_CACHE_BYTES) {
    R_WarnOncePerFrame(WARN_SKINNED_CACHE);
    return false;
  }
  uint32_t base = 0;
  if (!R_AllocSkinnedCacheBytes(static_cast<uint32_t>(size), &base)) return false;
  uint32_t previous = NO_OFFSET;
  DescriptionMark* mark = entityNum >= 0 && entityNum < ENTITY_MARKS ? &g_s.marks[entityNum] : nullptr;
  if (mark) {
    const uint32_t frame = g_s.frame.load(std::memory_order_relaxed);
    if (table && mark->frame + 1 == frame && mark->vertexCount == vertexCount) previous = mark->cacheOffset;
    mark->cacheOffset = base;
    mark->vertexCount = vertexCount;
  }
  unsigned char* p = records;
  for (uint32_t i = 0; i < count && p + 4 <= end; ++i) {
    const int32_t kind = readKind(p);
    const uint32_t bytes = R_SurfaceEntryBytes(kind);
    if (p + bytes > end) break;
    if (kind >= 0) {
      GfxDObjSurfaceHeader h = readHeader(p);
      const uint32_t first = static_cast<uint32_t>(kind);
      h.kind = static_cast<int32_t>(base + first * sizeof(SkinnedVertex));
      if (previous != NO_OFFSET)
        h.motionBlurSlot = R_AllocMotionBlurSlot(table, R_NO_MOTION_BLUR_SLOT,
                                                 previous + first * static_cast<uint32_t>(sizeof(SkinnedVertex)), 0);
      writeHeader(p, h);
    }
    p += bytes;
  }
  return true;
}

bool R_AllocSubdivCache(unsigned char* records, const unsigned char* end, uint32_t count, uint32_t words,
                        RMotionBlurTable* table) {
  const uint32_t size = (words + 15u) & ~15u;
  uint32_t start = 0;
  if (words > R_SUBDIV_CACHE_BYTES || !claim(g_s.subdivUsed, size, R_SUBDIV_CACHE_BYTES, &start)) {
    R_WarnOncePerFrame(WARN_SKINNED_CACHE);
    return false;
  }
  unsigned char* p = records;
  for (uint32_t i = 0; i < count && p + 4 <= end; ++i) {
    const int32_t kind = readKind(p);
    const uint32_t bytes = R_SurfaceEntryBytes(kind);
    if (p + bytes > end) break;
    if (kind != R_SURF_ENTRY_HIDDEN) {
      GfxDObjSurfaceHeader h = readHeader(p);
      if (h.subdivision) {
        const uint32_t local = h.subdivOffset;
        h.subdivOffset = start + local;
        h.subdivOffset2 = start + local;
        if (table) h.motionBlurSlot = R_AllocMotionBlurSlot(table, h.motionBlurSlot, start + local, 1);
        writeHeader(p, h);
        // The surface's subdivision set-up with its new offsets: skinned on
        // the processor, its cached vertices are refined; else the GPU
        // evaluates it from its bones. Outside a frame nothing is queued.
        if (GfxComputeCmdList* stream = R_GetSubdivCmdBuffer()) {
          const int32_t level = R_ChooseSubdivLevel(h.surface);
          const bool queued =
              kind >= 0 ? R_QueueSubdivRefinement(stream, h.surface, uint32_t(h.kind), level, h.subdivOffset)
                        : R_QueueSubdivEvaluation(stream, h.surface, level, h.subdivOffset, h.subdivOffset2);
          if (!queued) return false;
        }
      }
    }
    p += bytes;
  }
  return true;
}

bool R_AllocMotionBlurArgs(unsigned char* records, const unsigned char* end, uint32_t count,
                           const RMotionBlurTable* table, uint32_t* outStart) {
  uint32_t start = 0;
  const bool ok = claim(g_s.motionBlurUsed, table->used, R_MAX_SCENE_MOTIONBLUR_SURFS_SIZE, &start);
  if (!ok) R_WarnOncePerFrame(WARN_MOTION_BLUR_SURFS);
  else std::memcpy(g_motionBlurSurfs + start, table->words, table->used);
  unsigned char* p = records;
  for (uint32_t i = 0; i < count && p + 4 <= end; ++i) {
    const int32_t kind = readKind(p);
    const uint32_t bytes = R_SurfaceEntryBytes(kind);
    if (p + bytes > end) break;
    if (kind != R_SURF_ENTRY_HIDDEN) {
      GfxDObjSurfaceHeader h = readHeader(p);
      if (!ok) h.motionBlurSlot = R_NO_MOTION_BLUR_SLOT;
      else if (h.motionBlurSlot != R_NO_MOTION_BLUR_SLOT)
        h.motionBlurSlot = static_cast<uint16_t>((h.motionBlurSlot + start) / 4);
      writeHeader(p, h);
    }
    p += bytes;
  }
  if (ok && outStart) *outStart = start;
  return ok;
}

void R_ComputeSurfaceBoneMatrices(const float* pose, const RDObjModelSurfaces& model, const RDObjSurface& surface,
                                  GfxSurfaceBoneEntry* out, const float* previousPose, const uint32_t* marked,
                                  GfxPrevBoneEntry* prev) {
  for (int32_t i = 0; i < surface.boneListCount; ++i) {
    const int32_t modelBone = surface.boneList[i];
    const int32_t bone = model.firstBone + modelBone;
    const float* base = model.basePose + 8 * modelBone;
    Quat q;
    double t[3];
    skinTransform(pose + 8 * bone, base, &q, t);
    GfxSurfaceBoneEntry& e = out[i];
    e.listPosition = static_cast<uint32_t>(i);
    e.quat[0] = static_cast<float>(q.x);
    e.quat[1] = static_cast<float>(q.y);
    e.quat[2] = static_cast<float>(q.z);
    e.quat[3] = static_cast<float>(q.w);
    for (int c = 0; c < 3; ++c) e.trans[c] = fixedTranslation(g_s.offset[c], t[c]);
    if (!prev) continue;
    if (previousPose && marked && bitSet(marked, bone)) {
      skinTransform(previousPose + 8 * bone, base, &q, t);
      prev[i].quat[0] = static_cast<float>(q.x);
      prev[i].quat[1] = static_cast<float>(q.y);
      prev[i].quat[2] = static_cast<float>(q.z);
      prev[i].quat[3] = static_cast<float>(q.w);
      for (int c = 0; c < 3; ++c) prev[i].trans[c] = fixedTranslation(g_s.previousOffset[c], t[c]);
    } else {
      std::memcpy(prev[i].quat, e.quat, sizeof(e.quat));
      std::memcpy(prev[i].trans, e.trans, sizeof(e.trans));
    }
  }
}

// ---- the description ----

uint32_t R_BuildDObjSurfaceRecords(uint32_t sceneIndex, const float* pose) {
  if (sceneIndex >= R_MAX_SCENE_DOBJS || !pose) return 0;
  const GfxSceneEntity& ent = R_GetSceneDObjs()[sceneIndex];
  const int32_t entityNum = static_cast<int32_t>(R_SceneEntityNum(ent.packed));
  const bool motionBlur = (ent.renderFlags & RF_MOTION_BLUR) != 0;

  RDObjModelSurfaces models[R_SCENE_DOBJ_MODELS];
  int32_t slots[R_SCENE_DOBJ_MODELS];
  const int32_t modelCount = gatherModels(ent, models, slots);
  uint64_t surfaceSum = 0;
  for (int32_t m = 0; m < modelCount; ++m) surfaceSum += static_cast<uint64_t>(models[m].surfaceCount);
  // Every surface writes at least its 4-byte hidden entry.
  alignas(16) unsigned char buffer[R_SURF_RECORD_BUFFER_BYTES];
  if (surfaceSum * 4u > sizeof(buffer)) {
    R_WarnOncePerFrame(WARN_SURFACE_BUFFER);
    return 0;
  }
  const uint32_t totalSurfaces = static_cast<uint32_t>(surfaceSum);

  uint32_t hidden[8]{};
  if (g_s.hooks.hiddenBits) g_s.hooks.hiddenBits(ent.obj, hidden);
  uint32_t marked[8]{};
  const float* previousPose = motionBlur && g_s.hooks.previousPose ? g_s.hooks.previousPose(ent.obj, marked) : nullptr;
  RMotionBlurTable table;
  table.used = 0;

  uint32_t usedBones[8]{};
  uint32_t pos = 0;
  uint32_t written = 0;
  uint32_t cpuVertices = 0;
  uint32_t subdivWords = 0;
  auto writeHidden = [&] {
    const int32_t k = R_SURF_ENTRY_HIDDEN;
    std::memcpy(buffer + pos, &k, 4);
    pos += 4;
    ++written;
  };
  for (int32_t m = 0; m < modelCount; ++m) {
    const RDObjModelSurfaces& model = models[m];
    for (int32_t si = 0; si < model.surfaceCount; ++si) {
      const RDObjSurface& s = model.surfaces[si];
      const uint32_t after = (totalSurfaces - written - 1) * 4u;  // hidden entries still to come
      if (pos > R_SURF_RECORD_MARK) {
        R_WarnOncePerFrame(WARN_SURFACE_BUFFER);
        writeHidden();
        continue;
      }
      bool hide = false;
      for (int w = 0; w < 8; ++w) hide |= (s.partBits[w] & hidden[w]) != 0;
      const bool cpu = (s.flags & R_SURF_FLAG_CPU_SKINNED) != 0;
      // Blend data and bone lists come from the model file: one naming a
      // bone the model does not have is drawn hidden rather than skinned
      // from memory past the pose.
      if (!hide) hide = cpu ? !cpuSkinnedSurfaceFits(model, s) : !boneListFits(model, s);
      if (hide) {
        writeHidden();
        continue;
      }
      const int32_t kind = cpu ? static_cast<int32_t>(cpuVertices) : R_SURF_ENTRY_HIDDEN - s.boneListCount;
      const uint32_t bytes = R_SurfaceEntryBytes(kind);
      if (pos + bytes + after > sizeof(buffer)) {
        R_WarnOncePerFrame(WARN_SURFACE_BUFFER);
        writeHidden();
        continue;
      }
      for (int w = 0; w < 8; ++w) usedBones[w] |= s.partBits[w];
      GfxDObjSurfaceHeader h{};
      h.kind = kind;
      h.firstBone = static_cast<uint8_t>(model.firstBone);
      h.boneCount = static_cast<uint8_t>(model.boneCount);
      h.skinFirstBone = h.firstBone;
      h.skinBoneCount = h.boneCount;
      h.basePose = model.basePose;
      h.motionBlurSlot = R_NO_MOTION_BLUR_SLOT;
      h.surface = s.surface;
      h.subdivOffset2 = R_SURF_NO_SUBDIV;
      h.subdivOffset = cpu ? 0u : floatBits(1.0f);
      if (model.subdivision && s.subdivWords > 0) {
        h.subdivision = 1;
        h.subdivOffset = subdivWords;
        h.subdivOffset2 = subdivWords;
        subdivWords += s.subdivWords;
      }
      if (cpu) {
        cpuVertices += static_cast<uint32_t>(R_SkinSurfaceVertexCount(s.skin));
      } else {
        auto* bones = reinterpret_cast<GfxSurfaceBoneEntry*>(buffer + pos + sizeof(GfxDObjSurfaceHeader));
        GfxPrevBoneEntry prevEntries[MAX_DOBJ_BONES];
        GfxSurfaceBoneEntry entries[MAX_DOBJ_BONES];
        R_ComputeSurfaceBoneMatrices(pose, model, s, entries, previousPose, marked,
                                     motionBlur ? prevEntries : nullptr);
        std::memcpy(bones, entries, sizeof(GfxSurfaceBoneEntry) * static_cast<size_t>(s.boneListCount));
        if (motionBlur) {
          const uint32_t prevBytes = static_cast<uint32_t>(sizeof(GfxPrevBoneEntry)) * s.boneListCount;
          const uint32_t at = R_AllocMotionBlurSurfaces(prevBytes);
          if (at != NO_OFFSET) {
            std::memcpy(g_motionBlurSurfs + at, prevEntries, prevBytes);
            h.motionBlurSlot = R_AllocMotionBlurSlot(&table, R_NO_MOTION_BLUR_SLOT, at, 0);
          }
        }
      }
      writeHeader(buffer + pos, h);
      pos += bytes;
      ++written;
    }
  }

  DObjRecords rec{0, pos, written, NO_OFFSET, 0};
  const bool cpuSkinning = !g_s.gpuSkinning.load(std::memory_order_relaxed);
  if (cpuVertices > 0) {
    if (!R_AllocSkinnedCache(buffer, buffer + pos, written, cpuVertices, motionBlur ? &table : nullptr, entityNum))
      return 0;
    if (entityNum >= 0 && entityNum < ENTITY_MARKS) {
      rec.cacheOffset = g_s.marks[entityNum].cacheOffset;
      rec.cacheVertices = cpuVertices;
    }
    if (!cpuSkinning && !queueGpuSkinning(buffer, written, pose, usedBones)) return 0;
  }
  if (subdivWords > 0 &&
      !R_AllocSubdivCache(buffer, buffer + pos, written, subdivWords, motionBlur ? &table : nullptr))
    return 0;
  if (entityNum >= 0 && entityNum < ENTITY_MARKS) {
    DescriptionMark& mark = g_s.marks[entityNum];
    mark.frame = g_s.frame.load(std::memory_order_relaxed);
    if (cpuVertices == 0) mark.vertexCount = 0;
  }
  if (table.used > 0) R_AllocMotionBlurArgs(buffer, buffer + pos, written, &table, nullptr);

  uint32_t start = 0;
  if (!claim(g_s.sceneSurfUsed, pos, R_MAX_SCENE_SURFS_SIZE, &start)) {
    R_WarnOncePerFrame(WARN_SCENE_SURFS);
    return 0;
  }
  std::memcpy(sceneSurfs() + start, buffer, pos);
  rec.streamOffset = start;
  g_s.records[sceneIndex] = rec;
  // The surface passes find the records through the entity (4-byte units).
  R_GetSceneDObjs()[sceneIndex].firstSurfaceRecord = start / 4;

  if (cpuVertices > 0 && cpuSkinning) {
    GfxSkinModelCmd cmd{};
    cmd.stream = sceneSurfs() + start;
    cmd.pose = pose;
    std::memcpy(cmd.usedBones, usedBones, sizeof(usedBones));
    cmd.surfaceCount = static_cast<uint16_t>(written);
    cmd.modelCount = static_cast<uint16_t>(modelCount);
    cmd.sceneIndex = sceneIndex;
    R_AddWorkerCmd(WRKCMD_SKIN_MODEL, &cmd);
  }
  return written;
}

namespace {

// Takes a posed model's state word to describing; false (with the word's
// state in *state) when it is not posed or another caller took it.
bool claimDescription(uint32_t sceneIndex, uint32_t* state) {
  std::atomic<uint32_t>& word = g_s.stateWords[sceneIndex];
  const uint32_t found = word.load(std::memory_order_acquire);
  if (found >= R_DOBJ_STATE_DESCRIBED) {
    *state = found;
    return false;
  }
  uint32_t expected = R_DOBJ_STATE_POSED;
  if (word.compare_exchange_strong(expected, R_DOBJ_STATE_DESCRIBING, std::memory_order_acq_rel)) return true;
  *state = expected;
  return false;
}

// The description of a model whose word this caller took to describing.
uint32_t describeClaimed(uint32_t sceneIndex, const float* pose) {
  std::atomic<uint32_t>& word = g_s.stateWords[sceneIndex];
  const uint32_t n = R_BuildDObjSurfaceRecords(sceneIndex, pose);
  const GfxSceneEntity& ent = R_GetSceneDObjs()[sceneIndex];
  if (g_s.hooks.releasePose) g_s.hooks.releasePose(ent.obj);
  if (n == 0) g_s.records[sceneIndex] = DObjRecords{0, 0, 0, NO_OFFSET, 0};
  word.store(R_DOBJ_STATE_DESCRIBED + n, std::memory_order_release);
  return R_DOBJ_STATE_DESCRIBED + n;
}

}  // namespace

uint32_t R_DescribeSceneDObj(uint32_t sceneIndex, const float* pose) {
  if (sceneIndex >= R_MAX_SCENE_DOBJS) return R_DOBJ_STATE_NONE;
  uint32_t state = R_DOBJ_STATE_NONE;
  return claimDescription(sceneIndex, &state) ? describeClaimed(sceneIndex, pose) : state;
}

uint32_t R_DescribePosedSceneDObj(uint32_t sceneIndex, DObj* obj, const float* local) {
  if (sceneIndex >= R_MAX_SCENE_DOBJS || !obj || !local) return R_DOBJ_STATE_NONE;
  GfxSceneEntity& ent = R_GetSceneDObjs()[sceneIndex];
  const RModelServices* services = R_GetModelServices();
  const int32_t bones =
      services && services->boneCount ? std::clamp(services->boneCount(obj), 0, MAX_DOBJ_BONES) : 0;
  // The model's world pose is written only by the caller that takes the
  // description: a spot shadow that waited out another thread's pose holds
  // the same pose, and both would write it at once.
  uint32_t state = R_DOBJ_STATE_NONE;
  if (!claimDescription(sceneIndex, &state)) return state;
  float* world = g_poses[sceneIndex];
  // Into the entity's placement: q = placement x bone, p = origin +
  // placement turned bone position. A pose whose roots were placed in the
  // world already is relative to an offset (the view it was posed for):
  // only that offset is added.
  Quat place{ent.quat[0], ent.quat[1], ent.quat[2], ent.quat[3]};
  float origin[3] = {ent.origin[0], ent.origin[1], ent.origin[2]};
  if (services && services->placementOffset && services->placementOffset(obj, origin)) place = Quat{0.0, 0.0, 0.0, 1.0};
  for (int32_t b = 0; b < bones; ++b) {
    const float* m = local + 8 * b;
    const Quat q = qmul(place, Quat{m[0], m[1], m[2], m[3]});
    const double t[3] = {m[4], m[5], m[6]};
    double turned[3];
    qrotate(place, t, turned);
    float* w = world + 8 * b;
    w[0] = static_cast<float>(q.x);
    w[1] = static_cast<float>(q.y);
    w[2] = static_cast<float>(q.z);
    w[3] = static_cast<float>(q.w);
    for (int c = 0; c < 3; ++c) w[4 + c] = static_cast<float>(origin[c] + turned[c]);
    w[7] = m[7];
  }
  return describeClaimed(sceneIndex, world);
}

uint32_t R_PoseAndDescribeSceneDObj(uint32_t sceneIndex) {
  if (sceneIndex >= R_MAX_SCENE_DOBJS) return R_DOBJ_STATE_NONE;
  std::atomic<uint32_t>& word = g_s.stateWords[sceneIndex];
  const uint32_t found = word.load(std::memory_order_acquire);
  if (found >= R_DOBJ_STATE_DESCRIBED) return found;
  GfxSceneEntity& ent = R_GetSceneDObjs()[sceneIndex];
  // The backend's pose guard: one caller turns the state word 0 -> 1 and
  // computes the pose (state 4 when there is none); the others go on.
  GfxModelPoseInstance inst{const_cast<DObj*>(ent.obj), &word, {}, {}, nullptr};
  DObj* claimed = nullptr;
  const float* local = R_PrepareModelPose(&inst, &claimed, false);
  if (!claimed || !local) return word.load(std::memory_order_acquire);
  return R_DescribePosedSceneDObj(sceneIndex, claimed, local);
}

void R_PrepareNewSceneDObjs() {
  const uint32_t count = std::min(R_GetSceneDObjCount(), R_MAX_SCENE_DOBJS);
  const GfxSceneEntity* dobjs = R_GetSceneDObjs();
  for (uint32_t i = g_s.prepared; i < count; ++i)
    if (dobjs[i].obj) R_PoseAndDescribeSceneDObj(i);
  g_s.prepared = std::max(g_s.prepared, count);
}

const float* R_GetSceneDObjPose(uint32_t sceneIndex) {
  return sceneIndex < R_MAX_SCENE_DOBJS ? g_poses[sceneIndex] : nullptr;
}

bool R_GetDObjSurfaceRecords(uint32_t sceneIndex, RDObjSurfaceRecords* out) {
  if (sceneIndex >= R_MAX_SCENE_DOBJS) return false;
  const uint32_t state = g_s.stateWords[sceneIndex].load(std::memory_order_acquire);
  if (state <= R_DOBJ_STATE_DESCRIBED) return false;
  const DObjRecords& r = g_s.records[sceneIndex];
  out->stream = sceneSurfs() + r.streamOffset;
  out->streamOffset = r.streamOffset;
  out->bytes = r.bytes;
  out->count = r.count;
  out->cacheOffset = r.cacheOffset;
  out->cacheVertices = r.cacheVertices;
  out->motionBlurSlots = reinterpret_cast<const int32_t*>(g_motionBlurSurfs);
  return true;
}

int32_t R_GetDObjSurfaceInputs(uint32_t sceneIndex, RModelSurfaceInput* out, int32_t max) {
  RDObjSurfaceRecords r{};
  if (!R_GetDObjSurfaceRecords(sceneIndex, &r) || !out || max <= 0) return 0;
  const GfxSceneEntity& ent = R_GetSceneDObjs()[sceneIndex];
  RDObjModelSurfaces models[R_SCENE_DOBJ_MODELS];
  int32_t slots[R_SCENE_DOBJ_MODELS];
  const int32_t modelCount = gatherModels(ent, models, slots);
  const unsigned char* p = r.stream;
  const unsigned char* end = r.stream + r.bytes;
  int32_t n = 0;
  for (int32_t m = 0; m < modelCount; ++m) {
    for (int32_t si = 0; si < models[m].surfaceCount; ++si) {
      if (n >= max || static_cast<uint32_t>(n) >= r.count || p + 4 > end) return n;
      const int32_t kind = readKind(p);
      const uint32_t bytes = R_SurfaceEntryBytes(kind);
      if (p + bytes > end) return n;
      RModelSurfaceInput& in = out[n++];
      in = RModelSurfaceInput{};
      in.kind = kind;
      in.material = models[m].surfaces[si].material;
      in.recordIndex = static_cast<uint16_t>((r.streamOffset + static_cast<uint32_t>(p - r.stream)) / 4);
      in.motionBlurIndex = R_NO_MOTION_BLUR_SLOT;
      if (kind != R_SURF_ENTRY_HIDDEN) {
        const GfxDObjSurfaceHeader h = readHeader(p);
        in.motionBlurIndex = h.motionBlurSlot;
        in.subdivision = h.subdivision != 0;
      }
      p += bytes;
    }
  }
  return n;
}

RDObjArenaUse R_GetDObjArenaUse() {
  return {g_s.cacheUsed.load(), g_s.sceneSurfUsed.load(), g_s.motionBlurUsed.load(), g_s.subdivUsed.load()};
}

unsigned char* R_ReserveSceneSurfaceBytes(uint32_t size, uint32_t* outStart) {
  uint32_t start = 0;
  if (!claim(g_s.sceneSurfUsed, size, R_MAX_SCENE_SURFS_SIZE, &start)) return nullptr;
  if (outStart) *outStart = start;
  return sceneSurfs() + start;
}

uint32_t R_AddMotionBlurSurfaces(const void* data, uint32_t size) {
  const uint32_t at = R_AllocMotionBlurSurfaces(size);
  if (at != NO_OFFSET) std::memcpy(g_motionBlurSurfs + at, data, size);
  return at;
}

const unsigned char* R_GetMotionBlurSurfaceBuffer() { return g_motionBlurSurfs; }
const SkinnedVertex* R_GetSkinnedVertexCache() { return g_cache; }
const unsigned char* R_GetSceneSurfaceBuffer() { return sceneSurfs(); }

const unsigned char* R_GetFrameSceneSurfaceBuffer(uint32_t recordIndex) {
  return recordIndex < 2 ? g_sceneSurfBuffers[recordIndex] : nullptr;
}

// ---- "skin model" ----

void R_SkinModelCmd(const void* record) {
  GfxSkinModelCmd cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  g_s.skinRuns.fetch_add(1, std::memory_order_relaxed);
  if (cmd.sceneIndex >= R_MAX_SCENE_DOBJS || !cmd.stream || !cmd.pose) return;
  const GfxSceneEntity& ent = R_GetSceneDObjs()[cmd.sceneIndex];
  RDObjModelSurfaces models[R_SCENE_DOBJ_MODELS];
  int32_t slots[R_SCENE_DOBJ_MODELS];
  const int32_t modelCount = gatherModels(ent, models, slots);
  const unsigned char* p = cmd.stream;
  // The stream lies in the data of the record that queued the command.
  const unsigned char* buffer =
      p >= g_sceneSurfBuffers[1] && p < g_sceneSurfBuffers[1] + R_MAX_SCENE_SURFS_SIZE ? g_sceneSurfBuffers[1]
                                                                                         : g_sceneSurfBuffers[0];
  const unsigned char* end = buffer + R_MAX_SCENE_SURFS_SIZE;
  uint32_t seen = 0;
  RSkinBoneMatrix matrices[MAX_DOBJ_BONES];
  RSkinBoneDualQuat dualQuats[MAX_DOBJ_BONES];
  for (int32_t m = 0; m < modelCount && seen < cmd.surfaceCount; ++m) {
    const RDObjModelSurfaces& model = models[m];
    bool bonesReady = false;
    for (int32_t si = 0; si < model.surfaceCount && seen < cmd.surfaceCount; ++si, ++seen) {
      if (p + 4 > end) return;
      const int32_t kind = readKind(p);
      const uint32_t bytes = R_SurfaceEntryBytes(kind);
      if (p + bytes > end) return;
      p += bytes;
      if (kind < 0) continue;
      const RDObjSurface& s = model.surfaces[si];
      // The model may have changed since the description: skin only what
      // still fits the cache space it claimed and the pose.
      if ((s.flags & R_SURF_FLAG_CPU_SKINNED) == 0 || !cpuSkinnedSurfaceFits(model, s)) continue;
      const uint32_t verts = static_cast<uint32_t>(R_SkinSurfaceVertexCount(s.skin));
      if (static_cast<uint64_t>(static_cast<uint32_t>(kind)) + uint64_t{verts} * sizeof(SkinnedVertex) >
          R_SKINNED_CACHE_BYTES)
        continue;
      if (!bonesReady) {
        for (int32_t b = 0; b < model.boneCount; ++b) {
          Quat q;
          double t[3];
          skinTransform(cmd.pose + 8 * (model.firstBone + b), model.basePose + 8 * b, &q, t);
          for (int c = 0; c < 3; ++c) t[c] += g_s.offset[c];
          for (int axis = 0; axis < 3; ++axis) {
            double e[3] = {0, 0, 0}, r[3];
            e[axis] = 1.0;
            qrotate(q, e, r);
            for (int c = 0; c < 3; ++c) matrices[b].rows[axis][c] = static_cast<float>(r[c]);
            matrices[b].rows[axis][3] = 0.0f;
          }
          for (int c = 0; c < 3; ++c) matrices[b].rows[3][c] = static_cast<float>(t[c]);
          matrices[b].rows[3][3] = 1.0f;
          const Quat d = qmul(Quat{t[0], t[1], t[2], 0.0}, q);
          const double real[4] = {q.x, q.y, q.z, q.w};
          const double dual[4] = {0.5 * d.x, 0.5 * d.y, 0.5 * d.z, 0.5 * d.w};
          for (int c = 0; c < 4; ++c) {
            dualQuats[b].real[c] = static_cast<float>(real[c]);
            dualQuats[b].dual[c] = static_cast<float>(dual[c]);
          }
        }
        bonesReady = true;
      }
      auto* out = reinterpret_cast<SkinnedVertex*>(reinterpret_cast<unsigned char*>(g_cache) + kind);
      R_SkinSurfaceVertices(s.verts, s.skin, matrices, dualQuats, out);
    }
  }
}

uint32_t R_GetSkinModelRunCount() { return g_s.skinRuns.load(); }
