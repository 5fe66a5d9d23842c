// Scene entities into the camera regions and the shadow lists.
#include "renderer/front/r_scene_ent_lists.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "platform/shim/win32/clock.h"
#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_probes.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_backend.h"
#include "renderer/back/material/r_model_services.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/back/model/r_model_pose.h"
#include "renderer/back/model/r_model_surface_records.h"

namespace {

constexpr int32_t MAX_ENTITY_SURFACES = 2048;

struct State {
  RSceneEntListHooks hooks{};
  RSceneDynLight lights[R_MAX_SCENE_DYN_LIGHTS]{};
  int32_t lightCount = 0;
  uint16_t lightSets[R_MAX_SCENE_DOBJS]{};
  uint32_t dynLightMasks[R_MAX_SCENE_DOBJS]{};
  uint16_t lightingHandles[R_MAX_SCENE_DOBJS]{};
  // The regions' cursors are opened at the lists' counts and written back:
  // two records filling them at once would lose surfaces.
  std::mutex cameraLock;
  std::atomic<uint32_t> cameraRuns{0};
};
State g_s;
const HookRecordRegistration R_SCENE_ENT_LIST_HOOKS_RECORD{
    "RSceneEntListHooks", [] { return hookRecord(&g_s.hooks); },
    HOOK_MEMBERS(RSceneEntListHooks, HOOK_OPTIONAL(modelLighting), HOOK_UNOWNED(probeForPoint),
                 HOOK_UNOWNED(staticModelSurfaces), HOOK_UNOWNED(brushSurfaces))};

// A model is lit from the model-lighting cache: its entity keeps its slot
// between frames, and a cache with no slot free leaves the model out of
// the camera (the cache warns). A caller's hook answers instead; with the
// cache not started the sampled lighting stands in and never fails.
bool modelLighting(const float* origin, uint8_t probe, uint32_t renderFlags, uint32_t entityNum, bool moving,
                   uint16_t* outLightSet, uint16_t* outHandle) {
  *outHandle = 0;
  if (g_s.hooks.modelLighting) return g_s.hooks.modelLighting(origin, probe, renderFlags, outLightSet);
  if (R_ModelLightingCacheReady()) {
    uint64_t record = 0;
    const uint16_t handle = R_AllocEntityModelLighting(entityNum, origin, &record, moving);
    if (handle == 0) return false;
    *outHandle = handle;
    *outLightSet = uint16_t(record & 0xFFFFu);
    return true;
  }
  *outLightSet = R_SampleLighting(origin, 0.0f);
  return true;
}

// The world's own probe choice unless a caller installed another.
uint8_t probeForPoint(const float* point) {
  return g_s.hooks.probeForPoint ? g_s.hooks.probeForPoint(point) : R_ProbeForPoint(point);
}

// Per-thread room for one brush's surface entries: the camera job, the
// shadow callers and the light lists each fill their own.
std::vector<RBModelSurfaceInput>& brushScratch() {
  thread_local std::unique_ptr<std::vector<RBModelSurfaceInput>> scratch;
  if (!scratch) scratch = std::make_unique<std::vector<RBModelSurfaceInput>>(MAX_ENTITY_SURFACES);
  return *scratch;
}

// A brush's surfaces: the installed hook's, else the entries of the draw
// record the merge made for it this frame.
int32_t brushSurfaces(const GfxBrushModel* bmodel, uint16_t firstRecord, const RBModelSurfaceInput** out) {
  std::vector<RBModelSurfaceInput>& room = brushScratch();
  const int32_t n = R_GetBrushSurfaceInputs(bmodel, firstRecord, room.data(), MAX_ENTITY_SURFACES);
  *out = room.data();
  return n;
}
int32_t sceneBrushSurfaces(const GfxSceneBrush& b, const RBModelSurfaceInput** out) {
  if (g_s.hooks.brushSurfaces) return g_s.hooks.brushSurfaces(b, out);
  return brushSurfaces(b.bmodel, b.firstSurfaceRecord, out);
}

// Per-thread room for one model's surface inputs, as for the brushes.
std::vector<RModelSurfaceInput>& modelScratch() {
  thread_local std::unique_ptr<std::vector<RModelSurfaceInput>> scratch;
  if (!scratch) scratch = std::make_unique<std::vector<RModelSurfaceInput>>(MAX_ENTITY_SURFACES);
  return *scratch;
}

// The surfaces of a model drawn whole at a level, from the records the
// header names in the frame's scene surface data: one input per surface of
// the level, a marker a hidden one. The walk stops at the data's end or at
// a record that is not one, so a stale header draws less, never garbage.
int32_t modelRecordSurfaces(const XModel* model, const GfxModelSurfaceHeader& header, RModelSurfaceInfo* info,
                            const RModelSurfaceInput** out) {
  RDObjModelSurfaces lod{};
  if (!R_GetModelLodSurfaces(model, header.lod, &lod)) return 0;
  *info = RModelSurfaceInfo{header.flag, static_cast<int8_t>(header.lod), header.firstRecord};
  std::vector<RModelSurfaceInput>& room = modelScratch();
  const unsigned char* base = R_GetSceneSurfaceBuffer();
  const uint32_t used = std::min(R_GetDObjArenaUse().sceneSurfBytes, R_MAX_SCENE_SURFS_SIZE);
  uint32_t at = uint32_t(header.firstRecord) * 4;
  int32_t n = 0;
  for (int32_t i = 0; i < lod.surfaceCount && n < MAX_ENTITY_SURFACES && at + 4 <= used; ++i) {
    int32_t kind;
    std::memcpy(&kind, base + at, sizeof(kind));
    RModelSurfaceInput& in = room[static_cast<size_t>(n)];
    in = RModelSurfaceInput{};
    in.material = lod.surfaces[i].material;
    in.recordIndex = static_cast<uint16_t>(at / 4);
    in.motionBlurIndex = R_NO_MOTION_BLUR_SLOT;
    if (kind == R_MODEL_SURF_MARKER) {
      in.kind = MODEL_SURF_KIND_HIDDEN;
      at += 4;
      ++n;
      continue;
    }
    GfxModelSurfaceRecord r;
    if (kind != R_MODEL_SURF_RIGID || at + sizeof(r) > used) break;
    std::memcpy(&r, base + at, sizeof(r));
    if (r.instance.partIndex != R_MODEL_SURF_LAST) break;
    in.kind = R_MODEL_SURF_RIGID;
    in.subdivision = r.list.subdivCache != R_MODEL_SURF_NO_SUBDIV;
    at += sizeof(r);
    ++n;
  }
  *out = room.data();
  return n;
}

// A scene model's surfaces: the installed hook's, else those of the records
// its level of detail got when it was added.
int32_t sceneModelSurfaces(const GfxSceneModel& m, RModelSurfaceInfo* info, const RModelSurfaceInput** out) {
  if (g_s.hooks.staticModelSurfaces) return g_s.hooks.staticModelSurfaces(m, info, out);
  if (!m.model || m.lod < 0) return 0;
  GfxModelSurfaceHeader header;
  static_assert(sizeof(header) == sizeof(m.reserved));
  std::memcpy(&header, &m.reserved, sizeof(header));
  return modelRecordSurfaces(m.model, header, info, out);
}

// Entry drawEntry of the frame's dynamic-model draw list with its model's
// surfaces (false: no model or no surfaces).
bool dynModelDrawSurfaces(uint32_t drawEntry, RDynModelDrawEntry* out, float* origin) {
  if (drawEntry >= std::min(*R_GetDynModelDrawCount(), R_MAX_DYN_MODEL_DRAWS)) return false;
  const GfxDynModelDrawEntry& e = R_GetDynModelDrawList()[drawEntry];
  const RDynEntSource& source = R_GetDynEntSource();
  const XModel* model = nullptr;
  float quat[4];
  if (!source.modelPlacement || !source.modelPlacement(e.dynModel, &model, origin, quat) || !model) return false;
  GfxModelSurfaceHeader header;
  static_assert(sizeof(header) == sizeof(e.record));
  std::memcpy(&header, e.record, sizeof(header));
  *out = RDynModelDrawEntry{};
  out->dynEntIndex = e.dynModel;
  out->surfaceCount = modelRecordSurfaces(model, header, &out->info, &out->surfaces);
  return out->surfaceCount > 0;
}

// A dynamic brush of the frame's draw list: its brush model (null: none).
const GfxBrushModel* dynBrushModel(const GfxDynBrushDrawEntry& e) {
  const int32_t index = R_GetDynBrushModelIndex(e.dynBrush);
  return index >= 0 ? R_GetBrushModel(static_cast<uint32_t>(index)) : nullptr;
}

uint32_t lightBit(int32_t i) { return 1u << ((R_DYN_LIGHT_MASK_SHIFT + i) % 32); }

bool visible(const uint8_t* vis, uint32_t e) { return vis && __atomic_load_n(&vis[e], __ATOMIC_RELAXED) == 1; }
void clearVisible(uint8_t* vis, uint32_t e) { __atomic_store_n(&vis[e], uint8_t{0}, __ATOMIC_RELAXED); }

RModelOutlineSettings cameraSettings() {
  RModelOutlineSettings s{};
  s.hudOutlineEnabled = rdv.r_hudOutlineEnable && Dvar_GetBool(rdv.r_hudOutlineEnable);
  return s;
}

bool movedSinceLastFrame(const GfxSceneBrush& b) {
  return std::memcmp(b.origin, b.prevOrigin, sizeof(b.origin)) != 0 || std::memcmp(b.quat, b.prevQuat, sizeof(b.quat)) != 0;
}

bool dynModelSeen(const RDynModelDrawEntry& d, const uint8_t* dynVis) {
  const GfxWorldFront* w = R_GetWorld();
  return dynVis && w && d.dynEntIndex < w->statics.dynModelCount &&
         __atomic_load_n(&dynVis[d.dynEntIndex], __ATOMIC_RELAXED) == 1;
}

bool entityCulled(uint32_t e) {
  const uint32_t* bits = R_GetSceneEntCulledBits();
  return bits && (__atomic_load_n(&bits[e / 32], __ATOMIC_RELAXED) & (1u << (e % 32))) != 0;
}

// The first spot shadow view's kind (spot shadow s is view kind s + 4).
constexpr int32_t R_SPOT_SHADOW_VIEW_KIND = 4;

struct ShadowPoseContext {
  uint32_t sceneIndex;
};

void describeWithShadowPose(void* context, DObj* obj, const float* pose) {
  const auto* c = static_cast<const ShadowPoseContext*>(context);
  R_DescribePosedSceneDObj(c->sceneIndex, obj, pose);
  // The pose-use hook held the pose while the description read it.
  if (const RModelServices* sv = R_GetModelServices(); sv && sv->releasePose) sv->releasePose(obj);
}

// A scene DObj nothing posed this frame (its state word still 0) gets its
// pose from the spot shadow; one another caller is posing or describing is
// left to it, and the shadow waits for that description: its surfaces are
// read right after. Whoever takes the word off 0 carries it to a final
// state (described, or no pose), so the wait ends.
void prepareShadowPose(uint32_t sceneIndex) {
  std::atomic<uint32_t>* word = R_GetSceneDObjStateWord(sceneIndex);
  if (!word) return;
  if (word->load(std::memory_order_acquire) == R_DOBJ_STATE_NONE) {
    GfxSceneEntity& ent = R_GetSceneDObjs()[sceneIndex];
    GfxModelPoseInstance inst{const_cast<DObj*>(ent.obj), word, {}, {}, nullptr};
    ShadowPoseContext context{sceneIndex};
    R_PrepareEntityShadowPose(&inst, describeWithShadowPose, &context);
  }
  while (word->load(std::memory_order_acquire) < R_DOBJ_STATE_DESCRIBED) ShimClock_SleepReal(0);
}

// The shadow form of every kind's casters whose byte of the view kind is
// 1; dynamic models pass acceptDyn and carry no no-shadow flag.
template <typename AcceptBrush, typename AcceptDyn>
void addShadowCasters(int32_t viewKind, RShadowCasterList* list, const RDynModelDrawList* dynModels,
                      AcceptBrush&& acceptBrush, AcceptDyn&& acceptDyn) {
  if (!list || !list->surfs) return;
  DrawSurf* cur = list->surfs + std::min(list->count, list->capacity);
  DrawSurf* const end = list->surfs + list->capacity;
  const uint8_t* vis = R_GetSceneEntVisBytes(viewKind);
  const uint32_t entityCount = static_cast<uint32_t>(R_GetSceneBufferParms().entityCount);
  auto seen = [&](uint32_t e) { return e < entityCount && visible(vis, e); };

  // The sun partitions read the bytes the merge made of the marks; a spot
  // shadow asks an animated model's own mark, since a model only the spot
  // light sees has no pose yet and the merge leaves such a model unseen.
  const bool spot = viewKind >= R_SPOT_SHADOW_VIEW_KIND;
  RModelSurfaceInput inputs[MAX_ENTITY_SURFACES];
  const GfxSceneEntity* dobjs = R_GetSceneDObjs();
  for (uint32_t i = 0; i < R_GetSceneDObjCount() && i < R_MAX_SCENE_DOBJS; ++i) {
    if (!dobjs[i].obj) continue;
    if (spot ? !seen(R_SceneEntityNum(dobjs[i].packed)) : !R_IsSceneDObjVisible(i, viewKind)) continue;
    // A model only a spot light's shadow sees has no pose yet this frame:
    // the shadow takes it now and describes the model with it.
    if (spot) prepareShadowPose(i);
    const int32_t n = R_GetDObjSurfaceInputs(i, inputs, MAX_ENTITY_SURFACES);
    if (n > 0) cur = R_AddDObjSurfaces(dobjs[i], inputs, n, cur, end, nullptr);
  }
  const GfxSceneModel* models = R_GetSceneModels();
  for (uint32_t i = 0; i < R_GetSceneModelCount() && i < R_MAX_SCENE_MODELS; ++i) {
    if (!models[i].model || !R_IsSceneModelVisible(i, viewKind)) continue;
    RModelSurfaceInfo info{};
    const RModelSurfaceInput* surfs = nullptr;
    const int32_t n = sceneModelSurfaces(models[i], &info, &surfs);
    if (n > 0 && surfs) cur = R_AddXModelSurfaces(info, surfs, n, cur, end);
  }
  if (dynModels) {
    const uint8_t* dynVis = R_GetDynModelVisBytes(viewKind);
    for (int32_t i = 0; i < dynModels->count; ++i) {
      const RDynModelDrawEntry& d = dynModels->entries[i];
      if ((d.flags & R_DYN_MODEL_NO_SHADOW) || !acceptDyn(d, dynVis) || !d.surfaces) continue;
      cur = R_AddXModelSurfaces(d.info, d.surfaces, d.surfaceCount, cur, end);
    }
  } else {
    // The frame's draw list, each model with the surfaces of its records.
    const uint8_t* dynVis = R_GetDynModelVisBytes(viewKind);
    const uint32_t drawn = std::min(*R_GetDynModelDrawCount(), R_MAX_DYN_MODEL_DRAWS);
    for (uint32_t i = 0; dynVis && i < drawn; ++i) {
      RDynModelDrawEntry d{};
      float origin[3];
      if (!dynModelDrawSurfaces(i, &d, origin) || !acceptDyn(d, dynVis)) continue;
      cur = R_AddXModelSurfaces(d.info, d.surfaces, d.surfaceCount, cur, end);
    }
  }
  const GfxSceneBrush* brushes = R_GetSceneBrushes();
  for (uint32_t i = 0; i < R_GetSceneBrushCount() && i < R_MAX_SCENE_BRUSHES; ++i) {
    if (!brushes[i].bmodel || !acceptBrush(i, brushes[i])) continue;
    const RBModelSurfaceInput* surfs = nullptr;
    const int32_t n = sceneBrushSurfaces(brushes[i], &surfs);
    if (n > 0 && surfs) cur = R_AddBModelSurfaces(surfs, n, cur, end);
  }
  // The frame's dynamic brushes whose byte of the view kind is 1.
  const uint8_t* dynBrushVis = R_GetDynBrushVisBytes(viewKind);
  const GfxWorldFront* w = R_GetWorld();
  const uint32_t dynBrushes = std::min(*R_GetDynBrushDrawCount(), R_MAX_DYN_BRUSH_DRAWS);
  for (uint32_t i = 0; dynBrushVis && w && i < dynBrushes; ++i) {
    const GfxDynBrushDrawEntry& e = R_GetDynBrushDrawList()[i];
    if (e.dynBrush >= w->statics.dynBrushCount || !visible(dynBrushVis, e.dynBrush)) continue;
    const RBModelSurfaceInput* surfs = nullptr;
    const int32_t n = brushSurfaces(dynBrushModel(e), e.surfaceOffset, &surfs);
    if (n > 0) cur = R_AddBModelSurfaces(surfs, n, cur, end);
  }
  list->count = static_cast<uint32_t>(cur - list->surfs);
}

}  // namespace

void R_SetSceneEntListHooks(const RSceneEntListHooks* hooks) { g_s.hooks = hooks ? *hooks : RSceneEntListHooks{}; }

int32_t R_GetSceneModelSurfaces(uint32_t sceneModel, RModelSurfaceInfo* info, const RModelSurfaceInput** outSurfaces) {
  if (!info || !outSurfaces) return 0;
  if (sceneModel >= std::min(R_GetSceneModelCount(), R_MAX_SCENE_MODELS)) return 0;
  const GfxSceneModel& m = R_GetSceneModels()[sceneModel];
  if (!m.model) return 0;
  const int32_t n = sceneModelSurfaces(m, info, outSurfaces);
  return n > 0 && *outSurfaces ? n : 0;
}

int32_t R_GetSceneBrushSurfaces(uint32_t sceneBrush, const RBModelSurfaceInput** outSurfaces) {
  if (!outSurfaces) return 0;
  if (sceneBrush >= std::min(R_GetSceneBrushCount(), R_MAX_SCENE_BRUSHES)) return 0;
  const GfxSceneBrush& b = R_GetSceneBrushes()[sceneBrush];
  if (!b.bmodel) return 0;
  const int32_t n = sceneBrushSurfaces(b, outSurfaces);
  return n > 0 && *outSurfaces ? n : 0;
}

bool R_GetDynModelDrawSurfaces(uint32_t drawEntry, RDynModelDrawEntry* out) {
  float origin[3];
  return out && dynModelDrawSurfaces(drawEntry, out, origin);
}

int32_t R_GetDynBrushSurfaces(uint32_t drawEntry, uint32_t* outDynBrush, const RBModelSurfaceInput** outSurfaces) {
  if (!outSurfaces || !outDynBrush || drawEntry >= std::min(*R_GetDynBrushDrawCount(), R_MAX_DYN_BRUSH_DRAWS))
    return 0;
  const GfxDynBrushDrawEntry& e = R_GetDynBrushDrawList()[drawEntry];
  *outDynBrush = e.dynBrush;
  const int32_t n = brushSurfaces(dynBrushModel(e), e.surfaceOffset, outSurfaces);
  return n > 0 ? n : 0;
}

void R_SetSceneDynLights(const RSceneDynLight* lights, int32_t count) {
  g_s.lightCount = lights ? std::clamp(count, 0, R_MAX_SCENE_DYN_LIGHTS) : 0;
  if (g_s.lightCount > 0) std::memcpy(g_s.lights, lights, sizeof(RSceneDynLight) * g_s.lightCount);
}

void R_DynLightMaskForBox(const float* box, uint32_t* inoutMask) {
  for (int32_t i = 0; i < g_s.lightCount; ++i) {
    const RSceneDynLight& l = g_s.lights[i];
    float distSq = 0.0f;
    for (int c = 0; c < 3; ++c) {
      const float d = std::max(0.0f, std::abs(l.origin[c] - box[c]) - box[3 + c]);
      distSq += d * d;
    }
    if (distSq > l.radius * l.radius) continue;
    *inoutMask |= lightBit(i);
  }
}

void R_DynLightMaskForSphere(const float* centre, float radius, uint32_t* inoutMask) {
  for (int32_t i = 0; i < g_s.lightCount; ++i) {
    const RSceneDynLight& l = g_s.lights[i];
    float distSq = 0.0f;
    for (int c = 0; c < 3; ++c) distSq += (l.origin[c] - centre[c]) * (l.origin[c] - centre[c]);
    const float reach = l.radius + radius;
    if (reach * reach < distSq) continue;
    *inoutMask |= lightBit(i);
  }
}

uint32_t R_GetSceneEntCameraRunCount() { return g_s.cameraRuns.load(); }

uint16_t R_GetSceneDObjLightSet(uint32_t sceneIndex) {
  return sceneIndex < R_MAX_SCENE_DOBJS ? g_s.lightSets[sceneIndex] : 0;
}

uint16_t R_GetSceneDObjLightingHandle(uint32_t sceneIndex) {
  return sceneIndex < R_MAX_SCENE_DOBJS ? g_s.lightingHandles[sceneIndex] : 0;
}

uint32_t R_GetSceneDObjDynLightMask(uint32_t sceneIndex) {
  return sceneIndex < R_MAX_SCENE_DOBJS ? g_s.dynLightMasks[sceneIndex] : 0;
}

void R_AddSceneEntSurfacesCamera(const void* record) {
  GfxSceneEntRecord rec;
  std::memcpy(&rec, record, sizeof(rec));
  g_s.cameraRuns.fetch_add(1, std::memory_order_relaxed);
  if (!rec.viewInfo) return;
  std::lock_guard<std::mutex> hold(g_s.cameraLock);
  const RModelOutlineSettings settings = cameraSettings();
  const float* viewOrigin = rec.viewInfo->viewParms.origin;
  if (!R_GetSceneEntVisBytes(0)) return;
  RRegionCursors cursors;
  R_OpenRegionCursors(&cursors);

  RModelSurfaceInput inputs[MAX_ENTITY_SURFACES];
  GfxSceneEntity* dobjs = R_GetSceneDObjs();
  const uint32_t dobjEnd = std::min({rec.dobjCount, R_GetSceneDObjCount(), R_MAX_SCENE_DOBJS});
  for (uint32_t i = 0; i < dobjEnd; ++i) {
    GfxSceneEntity& ent = dobjs[i];
    // The camera byte the merge made of the view's marks.
    if (!ent.obj || !R_IsSceneDObjVisible(i, 0)) continue;
    uint16_t lightSet = 0;
    uint16_t lightingHandle = 0;
    const bool lit = modelLighting(ent.lightingOrigin, R_NO_MODEL_PROBE, ent.renderFlags, R_SceneEntityNum(ent.packed),
                                   true, &lightSet, &lightingHandle);
    g_s.lightingHandles[i] = lightingHandle;
    if (!lit) {
      clearVisible(R_GetSceneDObjVis(0), i);
      continue;
    }
    uint32_t mask = 0;
    const float box[6] = {ent.cullCentre[0],   ent.cullCentre[1],   ent.cullCentre[2],
                          ent.cullHalfSize[0], ent.cullHalfSize[1], ent.cullHalfSize[2]};
    R_DynLightMaskForBox(box, &mask);
    g_s.lightSets[i] = lightSet;
    g_s.dynLightMasks[i] = mask;
    const int32_t n = R_GetDObjSurfaceInputs(i, inputs, MAX_ENTITY_SURFACES);
    if (n <= 0) continue;
    RDObjSurfaceRecords records{};
    R_GetDObjSurfaceRecords(i, &records);
    const uint32_t depthKey = static_cast<uint32_t>(R_CalcDepthSortKey(ent.origin, viewOrigin, 0));
    R_AddDObjSurfacesCamera(settings, ent, inputs, n, lightSet, &cursors, depthKey, records.motionBlurSlots);
  }

  GfxSceneModel* models = R_GetSceneModels();
  const uint32_t modelEnd = std::min({rec.modelCount, R_GetSceneModelCount(), R_MAX_SCENE_MODELS});
  for (uint32_t i = rec.firstModel; i < modelEnd; ++i) {
    GfxSceneModel& m = models[i];
    if (!m.model || !R_IsSceneModelVisible(i, 0)) continue;
    uint16_t lightSet = 0;
    uint16_t lightingHandle = 0;
    if (!modelLighting(m.lightingOrigin, R_NO_MODEL_PROBE, m.renderFlags, R_SceneEntityNum(m.packed), false,
                       &lightSet, &lightingHandle)) {
      clearVisible(m.viewVisible, 0);
      continue;
    }
    uint32_t mask = 0;
    R_DynLightMaskForSphere(m.origin, m.radius, &mask);
    RModelSurfaceInfo info{};
    const RModelSurfaceInput* surfs = nullptr;
    const int32_t n = sceneModelSurfaces(m, &info, &surfs);
    if (n <= 0 || !surfs) continue;
    const uint32_t depthKey = static_cast<uint32_t>(R_CalcDepthSortKey(m.origin, viewOrigin, 0));
    R_AddXModelSurfacesCamera(settings, info, surfs, n, lightSet, (m.renderFlags & RF_DEPTH_HACK) != 0, &cursors, 0,
                              (m.renderFlags >> 10) & 3u, m.renderFlags & RF_CALLER_BITS, depthKey);
  }

  // The view's dynamic models the camera sees, lit at their pose's origin.
  // They are no entities: they take no slot of the model-lighting cache,
  // whose slots are the entities' own, and are lit by the sampled lighting
  // unless a caller's hook answers.
  uint8_t* dynModelVis = R_GetDynModelVisBytes(0);
  const GfxWorldFront* dynWorld = R_GetWorld();
  const uint32_t dynModelEnd = std::min({rec.firstDynModel + rec.dynModelCount, *R_GetDynModelDrawCount(),
                                         R_MAX_DYN_MODEL_DRAWS});
  for (uint32_t i = rec.firstDynModel; dynModelVis && dynWorld && i < dynModelEnd; ++i) {
    const uint32_t d = R_GetDynModelDrawList()[i].dynModel;
    if (d >= dynWorld->statics.dynModelCount || !visible(dynModelVis, d)) continue;
    RDynModelDrawEntry entry{};
    float origin[3];
    if (!dynModelDrawSurfaces(i, &entry, origin)) continue;
    uint16_t lightSet = 0;
    if (g_s.hooks.modelLighting) {
      if (!g_s.hooks.modelLighting(origin, R_NO_MODEL_PROBE, 0, &lightSet)) {
        clearVisible(dynModelVis, d);
        continue;
      }
    } else {
      lightSet = R_SampleLighting(origin, 0.0f);
    }
    const uint32_t depthKey = static_cast<uint32_t>(R_CalcDepthSortKey(origin, viewOrigin, 0));
    R_AddXModelSurfacesCamera(settings, entry.info, entry.surfaces, entry.surfaceCount, lightSet, false, &cursors, 0, 3,
                              0, depthKey);
  }

  GfxSceneBrush* brushes = R_GetSceneBrushes();
  const uint32_t brushEnd = std::min({rec.brushCount, R_GetSceneBrushCount(), R_MAX_SCENE_BRUSHES});
  for (uint32_t i = 0; i < brushEnd; ++i) {
    GfxSceneBrush& b = brushes[i];
    if (!b.bmodel || !R_IsSceneBrushVisible(i, 0)) continue;
    // The probe is what the brush's surfaces are lit with; a brush outside
    // every cell still gets the map's nearest.
    const uint8_t probe = probeForPoint(b.origin);
    const RBModelSurfaceInput* surfs = nullptr;
    const int32_t n = sceneBrushSurfaces(b, &surfs);
    if (n <= 0 || !surfs) continue;
    const uint32_t depthKey = static_cast<uint32_t>(R_CalcDepthSortKey(b.origin, viewOrigin, 0));
    R_AddBModelSurfacesCamera(settings, surfs, n, &cursors, probe, b.renderFlags, depthKey, movedSinceLastFrame(b));
  }

  // The view's dynamic brushes the camera sees, lit by the probe at their
  // placement.
  const uint8_t* dynBrushVis = R_GetDynBrushVisBytes(0);
  const GfxWorldFront* world = R_GetWorld();
  const uint32_t dynEnd = std::min({rec.firstDynBrush + rec.dynBrushCount, *R_GetDynBrushDrawCount(),
                                    R_MAX_DYN_BRUSH_DRAWS});
  for (uint32_t i = rec.firstDynBrush; dynBrushVis && world && i < dynEnd; ++i) {
    const GfxDynBrushDrawEntry& e = R_GetDynBrushDrawList()[i];
    if (e.dynBrush >= world->statics.dynBrushCount || !visible(dynBrushVis, e.dynBrush)) continue;
    const GfxBrushModel* bmodel = dynBrushModel(e);
    const RBModelSurfaceInput* surfs = nullptr;
    const int32_t n = brushSurfaces(bmodel, e.surfaceOffset, &surfs);
    if (n <= 0) continue;
    const uint8_t probe = probeForPoint(bmodel->origin);
    const uint32_t depthKey = static_cast<uint32_t>(R_CalcDepthSortKey(bmodel->origin, viewOrigin, 0));
    R_AddBModelSurfacesCamera(settings, surfs, n, &cursors, probe, 0, depthKey, false);
  }
  R_CloseRegionCursors(&cursors);
}

void R_AddSunPartitionCasters(RShadowCasterList* lists, int32_t partitionCount, const RDynModelDrawList* dynModels) {
  if (!lists) return;
  for (int32_t k = 1; k <= std::min(partitionCount, 3); ++k) {
    // The merged byte of the partition (the brushes' merge covers kinds 0-3).
    addShadowCasters(
        k, &lists[k - 1], dynModels, [k](uint32_t i, const GfxSceneBrush&) { return R_IsSceneBrushVisible(i, k); },
        dynModelSeen);
  }
}

void R_AddSpotShadowCasters(int32_t spotShadow, int32_t lightIndex, RShadowCasterList* list,
                            const RDynModelDrawList* dynModels) {
  (void)lightIndex;
  if (spotShadow < 0 || spotShadow > 3) return;
  // Brushes are merged for the camera and the sun only: a spot shadow asks
  // the entity's own byte of its kind, and a brush whose draw record failed
  // (culled) has no surfaces to cast.
  const uint8_t* vis = R_GetSceneEntVisBytes(spotShadow + 4);
  const uint32_t entityCount = static_cast<uint32_t>(R_GetSceneBufferParms().entityCount);
  addShadowCasters(
      spotShadow + 4, list, dynModels,
      [vis, entityCount](uint32_t, const GfxSceneBrush& b) {
        return b.entityNum < entityCount && visible(vis, b.entityNum) && !entityCulled(b.entityNum);
      },
      dynModelSeen);
}
