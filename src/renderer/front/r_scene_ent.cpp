// Scene entity submission (r_scene_ent.h).
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_flares.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_subdiv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_quat.h"
#include "core/memory/static_state.h"
#include "renderer/back/model/r_model_surface_records.h"
#include "renderer/front/r_added_lights.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_client_services.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_glass.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/front/r_markmesh.h"

namespace {

// The WARN_ values go to R_WarnOncePerFrame together with the limit that was reached.
constexpr int32_t WARN_TOO_MANY_MODELS = 1;

// The colours of the effects' models, under their scene model index.
struct FxModelColorState {
  // An entry means something only while fromEffect at the same index is 1. The scene clear wipes
  // just the flags, so old colours stay in the array and must not be read without testing the
  // flag.
  GfxFxModelColors colors[R_MAX_SCENE_MODELS];
  uint8_t fromEffect[R_MAX_SCENE_MODELS];
};
constinit StaticState<FxModelColorState> g_fxModelColors;

constexpr int32_t WARN_TOO_MANY_DOBJS = 2;
constexpr int32_t WARN_TOO_MANY_BRUSHES = 3;
constexpr int32_t WARN_TOO_MANY_SPECIAL_MODELS = 5;
constexpr int32_t WARN_MATERIAL_OVERRIDES = 110;
constexpr uint32_t MATERIAL_OVERRIDE_CONSTANT_BYTES = 256;

// One postponed add of an entity or view model. The DObj and pose are kept as pointers, so both
// must stay valid until the request has run; the lighting origin is copied by value.
struct DObjRequest {
  const DObj* obj;
  const void* pose;
  uint16_t entityNum;
  uint8_t viewModel;
  uint8_t primary;
  uint32_t renderFlags;
  float lightingOrigin[3];
  float materialTime;
  int32_t value;
};

// One postponed brush model add. Null vectors are already replaced when the request is written, so
// the copies here can be passed on without further tests.
struct BrushRequest {
  uint32_t brushModel;
  float origin[3];
  float angles[3];
  float prevOrigin[3];
  float prevAngles[3];
  uint32_t renderFlags;
  uint16_t entityNum;
};

// A runtime material slot: the replacement's record under the slot's own
// identity, with its constants copied.
struct alignas(16) OverrideSlot {
  // 256 bytes make 64 floats, or 16 constants of four floats each.
  float constants[MATERIAL_OVERRIDE_CONSTANT_BYTES / sizeof(float)];
  const Material* material;
};

// The scene of the frame being built: fixed arrays, each with a counter that hands out its slots.
// Models, brushes, constants and overrides are claimed with an atomic add, so several threads may
// add them at once. Each counter sits on its own 64-byte line, so that claims on one do not slow
// down claims on another.
struct Scene {
  GfxSceneEntity dobjs[R_MAX_SCENE_DOBJS];
  GfxSceneModel models[R_MAX_SCENE_MODELS];
  GfxSceneBrush brushes[R_MAX_SCENE_BRUSHES];
  GfxSpecialModelConstants constants[R_MAX_SPECIAL_MODELS];
  OverrideSlot overrides[R_MAX_MATERIAL_OVERRIDES];
  alignas(64) std::atomic<uint32_t> dobjCount{0};  // one adding thread at a time: plain increments
  alignas(64) std::atomic<uint32_t> modelCount{0};
  alignas(64) std::atomic<uint32_t> brushCount{0};
  // Starts at 1 because index 0 in a packed word means that the entity has no constants record.
  alignas(64) std::atomic<uint32_t> constantCount{1};
  alignas(64) std::atomic<uint32_t> overrideCount{0};
  uint32_t lateModelMarker = 0;
  int32_t localClientNum = 0;
  // Index into dobjs, as is firstViewModel; -1 while the frame has no such view model.
  int32_t primaryViewModel = -1;
  int32_t firstViewModel = -1;
  uint32_t viewModelCount = 0;
  int32_t dynamicLightLimit = 8;
  float eyeProjectDist = 0.0f;
  float spotProjectFrac = 0.0f;
  uint32_t effectBlock[R_SCENE_EFFECT_BLOCK_BYTES / 4];
  // deferred adds (main thread appends; queue 36 reads the queued part)
  bool delayed = false;
  // Requests below the mark have been handed to a worker command; those from the mark up to the
  // count are still waiting. Both numbers go back to 0 only after the worker queue has been waited
  // for, since a running command reads straight from these arrays.
  DObjRequest dobjRequests[R_MAX_DEFERRED_DOBJS];
  BrushRequest brushRequests[R_MAX_DEFERRED_BRUSHES];
  uint32_t dobjRequestCount = 0;
  uint32_t dobjRequestMark = 0;
  uint32_t brushRequestCount = 0;
  uint32_t brushRequestMark = 0;
  uint32_t usedDObjs = 0;  // records to zero at the next clear
};
constinit Scene g_scene{};
// Hooks may be unset: the code here tests each one before calling it and has a fallback, so a
// scene can be built before the other modules have registered.
RSceneDObjHooks g_dobjHooks;
RSceneClientHooks g_clientHooks;

const HookRecordRegistration R_SCENE_DOBJ_HOOKS_RECORD{
    "RSceneDObjHooks", [] { return hookRecord(&g_dobjHooks); },
    HOOK_MEMBERS(RSceneDObjHooks, HOOK_NEEDED(numModels), HOOK_NEEDED(model), HOOK_NEEDED(hasTree),
                 HOOK_NEEDED(hasPhysics), HOOK_NEEDED(radius), HOOK_NEEDED(fadeFlag), HOOK_NEEDED(fadeValue),
                 HOOK_NEEDED(hasHeadFlag), HOOK_NEEDED(registerMaterialOverrides), HOOK_NEEDED(bounds),
                 HOOK_NEEDED(modelRadius), HOOK_NEEDED(modelLod), HOOK_NEEDED(lowerStreamingDistance),
                 HOOK_NEEDED(modelIndex))};
const HookRecordRegistration R_SCENE_CLIENT_HOOKS_RECORD{
    "RSceneClientHooks", [] { return hookRecord(&g_clientHooks); },
    HOOK_MEMBERS(RSceneClientHooks, HOOK_NEEDED(placement), HOOK_NEEDED(headQuat), HOOK_NEEDED(setOutsideCells))};

// The dvar pointer may be null, in which case the fallback stands in for the value.
int32_t dvarInt(dvar* d, int32_t fallback) { return d ? Dvar_GetInt(d) : fallback; }
bool dvarBool(dvar* d, bool fallback) { return d ? Dvar_GetBool(d) : fallback; }

// For view models this dvar alone decides the motion blur bit, whatever the caller passed; other
// entities go through R_ApplyMotionBlurRule instead.
uint32_t viewModelMotionBlurFlags(uint32_t flags) {
  return dvarBool(rdv.r_mbDebugViewModelEnable, true) ? flags | RF_MOTION_BLUR : flags & ~RF_MOTION_BLUR;
}

// An outline without a colour counts as no outline: its remaining outline bits are dropped too, so
// they cannot make the entity take a constants record for nothing.
uint32_t hudOutlineFlags(uint32_t flags) {
  if (!dvarBool(rdv.r_hudOutlineEnable, true) || (flags & RF_HUD_OUTLINE_COLOR_MASK) == 0)
    flags &= ~RF_HUD_OUTLINE_BITS;
  return flags;
}

// A null source gives the zero vector, which lets callers leave out optional vectors.
void copy3(float* d, const float* s) {
  d[0] = s ? s[0] : 0.0f;
  d[1] = s ? s[1] : 0.0f;
  d[2] = s ? s[2] : 0.0f;
}

// Takes a constants record; 0 when none is needed, -1 when they ran out
// (the entity is then not drawn at all).
int32_t takeConstants(bool needed, uint32_t flags, float materialTime, int32_t value, float fadeValue) {
  if (!needed) return 0;
  const uint32_t index = g_scene.constantCount.fetch_add(1);
  // The counter is put back to the limit after an overrun so that repeated failures cannot make it
  // grow without bound. It does not drop below the limit, so a slot is not handed out twice.
  if (index >= R_MAX_SPECIAL_MODELS) {
    g_scene.constantCount.store(R_MAX_SPECIAL_MODELS);
    R_WarnOncePerFrame(WARN_TOO_MANY_SPECIAL_MODELS, int(R_MAX_SPECIAL_MODELS));
    return -1;
  }
  GfxSpecialModelConstants& c = g_scene.constants[index];
  // Records are reused from frame to frame without being cleared, so the whole record is reset
  // before its fields are set.
  c = GfxSpecialModelConstants{};
  c.renderFlags = flags & RF_SPECIAL_MODEL_BITS;
  c.materialTime = materialTime;
  c.value = uint32_t(value);
  c.fadeValue = fadeValue;
  // With the other three components zeroed above, this makes the identity rotation, which stays
  // unless a head rotation or effect data replaces it.
  c.headQuat[3] = 1.0f;
  return int32_t(index);
}

struct Placement {
  float origin[3], angles[3], prevOrigin[3], prevAngles[3];
};

// Gets the current and previous placement from the client hook. Without the hook everything is
// zero, which puts the entity at the world origin.
Placement placementOf(const void* pose, int32_t entityNum) {
  Placement p{};
  if (g_clientHooks.placement) g_clientHooks.placement(pose, entityNum, p.origin, p.angles, p.prevOrigin, p.prevAngles);
  return p;
}

// Each attached model's level of detail from the entity's distance to the
// client frame's LOD origin, on the skinned scale (-1: the model is not
// drawn). The descriptions of the model's surfaces read them.
void chooseSceneDObjLods(GfxSceneEntity& e) {
  const GfxLodParms* lod = R_GetClientFrameLodParms();
  // Leaving here keeps the -1 levels that addSceneDObj has just written, so none of the attached
  // models is drawn.
  if (!lod || !e.obj || !g_dobjHooks.model || !g_dobjHooks.modelLod) return;
  const float dx = e.origin[0] - lod->origin[0], dy = e.origin[1] - lod->origin[1], dz = e.origin[2] - lod->origin[2];
  // Distance times scale plus bias: at 1000 units with scale 0.5 and bias 10, s is 510. The hook
  // then gets s multiplied by the plain ramp and by the clamped ramp; a ramp of 2 gives 1020.
  const float s = std::sqrt(dx * dx + dy * dy + dz * dz) * lod->lodScaleSkinned + lod->lodBiasSkinned;
  // A DObj may hold more models than an entity has level slots; the surplus gets no level here.
  const int32_t count = g_dobjHooks.numModels ? std::min(g_dobjHooks.numModels(e.obj), R_SCENE_DOBJ_MODELS) : 0;
  for (int32_t slot = 0; slot < count; ++slot) {
    const XModel* model = g_dobjHooks.model(e.obj, slot);
    e.lods[slot] = model ? int8_t(g_dobjHooks.modelLod(model, lod->ramp * s, lod->clampedRamp * s)) : int8_t(-1);
  }
}

// The scene DObj path of entities and view models; the index or -1.
int32_t addSceneDObj(const DObj* obj, const void* pose, int32_t entityNum, uint32_t flags, const float* lighting,
                     int32_t constants, Placement* placementOut) {
  // A separate load and store is enough because only one thread adds scene DObjs at a time. Two
  // threads here at once could take the same slot.
  const uint32_t index = g_scene.dobjCount.load(std::memory_order_relaxed);
  if (index >= R_MAX_SCENE_DOBJS) {
    R_WarnOncePerFrame(WARN_TOO_MANY_DOBJS, int(R_MAX_SCENE_DOBJS));
    return -1;
  }
  g_scene.dobjCount.store(index + 1, std::memory_order_relaxed);
  // Remembers the highest slot written, so that the next clear wipes exactly the used part of the
  // array.
  g_scene.usedDObjs = std::max(g_scene.usedDObjs, index + 1);
  GfxSceneEntity& e = g_scene.dobjs[index];
  const Placement p = placementOf(pose, entityNum);
  *placementOut = p;
  e.renderFlags = flags & RF_CALLER_BITS;
  // Bits 0 to 7 hold the constants index and bits 8 to 19 the entity number: constants 3 and
  // entity 5 give 0x503. Entity numbers are cut to 12 bits.
  e.packed = uint32_t(constants & 0xFF) | ((uint32_t(entityNum) & 0xFFF) << 8);
  e.obj = obj;
  e.pose = pose;
  AnglesToQuat(p.angles, e.quat);
  copy3(e.origin, p.origin);
  AnglesToQuat(p.prevAngles, e.prevQuat);
  copy3(e.prevOrigin, p.prevOrigin);
  // A first culling box, a cube of the DObj's radius around its origin. R_NotifyDObjLinkState
  // replaces it when the DObj reports real bounds.
  copy3(e.cullCentre, p.origin);
  const float radius = g_dobjHooks.radius ? g_dobjHooks.radius(obj) : 0.0f;
  e.cullHalfSize[0] = e.cullHalfSize[1] = e.cullHalfSize[2] = radius;
  copy3(e.lightingOrigin, lighting);
  e.firstSurfaceRecord = R_NO_SURFACE_RECORDS;
  // Sets each level to -1, not drawn. This must come before chooseSceneDObjLods, which fills in
  // only the models it finds.
  std::memset(e.lods, 0xFF, sizeof(e.lods));
  chooseSceneDObjLods(e);
  e.instanceTag = 0xFF;
  // Lets other passes find the scene slot by entity number. Numbers outside the map's range are
  // still added to the scene but get no entry.
  if (uint16_t* map = R_GetEntitySceneDObjMap(); map && entityNum >= 0 && entityNum < R_GetSceneBufferParms().entityCount)
    map[entityNum] = uint16_t(index);
  return int32_t(index);
}

// Fills the head rotation of the entity's constants record. Index 0 is the shared "no record"
// index and must not be written.
void headRotation(int32_t constants, const void* pose, int32_t entityNum, const DObj* obj, const Placement& p) {
  if (constants <= 0) return;
  float* q = g_scene.constants[constants].headQuat;
  // When the hook is missing or has no answer, the entity's previous angles are used for the head.
  if (!g_clientHooks.headQuat || !g_clientHooks.headQuat(pose, entityNum, obj, q)) AnglesToQuat(p.prevAngles, q);
}

// Picks the level of detail of a rigid model and builds the surface records for it. Origin,
// rotation, scale, radius, packed word and render flags must be set before the call, because they
// all feed the distance or the records.
void chooseSceneModelLod(GfxSceneModel& m, const GfxLodParms* lod) {
  const float dx = m.origin[0] - lod->origin[0], dy = m.origin[1] - lod->origin[1], dz = m.origin[2] - lod->origin[2];
  const float s = std::sqrt(dx * dx + dy * dy + dz * dz) * lod->lodScaleRigid + lod->lodBiasRigid;
  m.mdaoClaim.store(0, std::memory_order_relaxed);
  // A DObj without models draws nothing.
  if (!m.model) {
    m.lod = -1;
    return;
  }
  // Tells streaming how near the model is, measured from its surface with a margin: s 1000 and
  // radius 100 give (1000 - 100 + 256) * 2 = 2312. This happens before the level is tested, so a
  // model too far away to be drawn is reported as well.
  if (g_dobjHooks.lowerStreamingDistance) g_dobjHooks.lowerStreamingDistance(m.model, (s - m.radius + 256.0f) * 2.0f);
  m.mdaoClaim.store(0, std::memory_order_relaxed);
  // Without the hook the model is drawn at level 0.
  m.lod = int8_t(g_dobjHooks.modelLod ? g_dobjHooks.modelLod(m.model, lod->ramp * s, lod->clampedRamp * s) : 0);
  // The chosen level's surface records; the header lives in the model's
  // first word. A model whose records do not fit the frame is not drawn.
  if (m.lod < 0) return;
  // The current and the previous placement both go into the records, along with whether the model
  // takes motion blur.
  GfxModelPlacement now{}, before{};
  std::memcpy(now.quat, m.quat, sizeof(now.quat));
  copy3(now.origin, m.origin);
  std::memcpy(before.quat, m.prevQuat, sizeof(before.quat));
  copy3(before.origin, m.prevOrigin);
  GfxModelSurfaceHeader header{};
  if (R_BuildModelSurfaceRecords(&header, m.model, m.obj, now, m.scale, before, m.packed,
                                 (m.renderFlags & RF_MOTION_BLUR) != 0, m.packed, m.lod))
    std::memcpy(&m.reserved, &header, sizeof(header));
  else
    m.lod = -1;
}

// The client entities (numbers below 64) that hold a scene DObj: those of
// the scene being built and those of the last one, so that an effect pass
// that runs before this frame's adds still sees last frame's bodies.
constinit std::atomic<uint64_t> g_clientEntitiesBuilding{0};
constinit std::atomic<uint64_t> g_clientEntitiesLast{0};

void noteClientEntity(int32_t entityNum) {
  // Only 64 bits are available, one for each number from 0 to 63; a larger shift would be
  // undefined. The atomic OR lets several threads note entities at once.
  if (entityNum >= 0 && entityNum < 64)
    g_clientEntitiesBuilding.fetch_or(uint64_t{1} << entityNum, std::memory_order_relaxed);
}

// Adds one entity on the calling thread, either as an animated scene DObj or as a cheaper rigid
// scene model. A constants record is claimed first because its index is part of the packed word;
// if the records have run out, the entity is left out altogether.
void addDObjDirect(const DObj* obj, const void* pose, int32_t entityNum, uint32_t renderFlags, const float* lighting,
                   float materialTime, int32_t value) {
  if (!obj) return;
  noteClientEntity(entityNum);
  const RSceneDObjHooks& h = g_dobjHooks;
  uint32_t flags = hudOutlineFlags(R_ApplyMotionBlurRule(renderFlags));
  const bool head = h.hasHeadFlag && h.hasHeadFlag(obj);
  // An entity with nothing special to say shares index 0 and saves a record. A DObj with a head
  // flag needs one in any case, since headRotation writes into it further down.
  const bool needed = materialTime != 0.0f || value != 0 || (flags & RF_SPECIAL_MODEL_BITS) != 0 ||
                      (h.fadeFlag && h.fadeFlag(obj) != 0) || head;
  const int32_t constants =
      takeConstants(needed, flags, materialTime, value, h.fadeValue ? h.fadeValue(obj) : 1.17549435e-38f);
  if (constants < 0) return;
  const int32_t modelCount = h.numModels ? h.numModels(obj) : 0;
  // The rigid path can hold just one model with one placement. Several models, an animation tree,
  // physics or the caller's flag therefore send the entity down the scene DObj path.
  const bool animated = (flags & RF_ALWAYS_SCENE_DOBJ) || (h.hasTree && h.hasTree(obj)) || modelCount > 1 ||
                        (h.hasPhysics && h.hasPhysics(obj));
  Placement p{};
  if (animated) {
    const int32_t index = addSceneDObj(obj, pose, entityNum, flags, lighting, constants, &p);
    if (index < 0) return;
    // Only scene DObjs are refined here: their box comes from the DObj's bounds, and the client is
    // told whether the entity is linked to cells.
    R_NotifyDObjLinkState(&g_scene.dobjs[index]);
  } else {
    const uint32_t index = g_scene.modelCount.fetch_add(1);
    if (index >= R_MAX_SCENE_MODELS) {
      g_scene.modelCount.store(R_MAX_SCENE_MODELS);
      R_WarnOncePerFrame(WARN_TOO_MANY_MODELS, int(R_MAX_SCENE_MODELS));
      return;
    }
    GfxSceneModel& m = g_scene.models[index];
    p = placementOf(pose, entityNum);
    // This word later receives the surface record header; zero means that no records have been
    // built for the slot yet.
    m.reserved = 0;
    m.model = h.model ? h.model(obj, 0) : nullptr;
    m.obj = obj;
    AnglesToQuat(p.angles, m.quat);
    copy3(m.origin, p.origin);
    m.scale = 1.0f;
    AnglesToQuat(p.prevAngles, m.prevQuat);
    copy3(m.prevOrigin, p.prevOrigin);
    m.prevScale = 1.0f;
    // The same layout as for scene DObjs: constants index in the low 8 bits, entity number in the
    // 12 bits above.
    m.packed = uint32_t(constants & 0xFF) | ((uint32_t(entityNum) & 0xFFF) << 8);
    m.renderFlags = flags & RF_CALLER_BITS;
    m.radius = h.modelRadius && m.model ? h.modelRadius(m.model) : 0.0f;
    m.pose = pose;
    copy3(m.lightingOrigin, lighting);
    if (uint16_t* map = R_GetEntitySceneModelMap();
        map && entityNum >= 0 && entityNum < R_GetSceneBufferParms().entityCount)
      map[entityNum] = uint16_t(index);
    // Must come last in this branch, as it reads the fields set above and builds the surface
    // records from them.
    chooseSceneModelLod(m, R_GetClientFrameLodParms());
  }
  if (h.registerMaterialOverrides) h.registerMaterialOverrides(obj);
  if (head) headRotation(constants, pose, entityNum, obj, p);
}

// View models take the scene DObj path even when they are a single rigid model. They are not noted
// as client entities, and their culling box stays the radius cube.
void addViewModelDirect(const DObj* obj, const void* pose, int32_t entityNum, uint32_t renderFlags,
                        const float* lighting, float materialTime, int32_t value, uint8_t primary) {
  if (!obj) return;
  const uint32_t flags = hudOutlineFlags(viewModelMotionBlurFlags(renderFlags));
  const bool needed = materialTime != 0.0f || value != 0 || (flags & RF_SPECIAL_MODEL_BITS) != 0;
  const int32_t constants = takeConstants(needed, flags, materialTime, value, 1.17549435e-38f);
  if (constants < 0) return;
  Placement p{};
  const int32_t index = addSceneDObj(obj, pose, entityNum, flags, lighting, constants, &p);
  if (index < 0) return;
  // If several view models are marked primary, the last one added wins, whereas firstViewModel
  // keeps the earliest.
  if (primary) g_scene.primaryViewModel = index;
  if (g_scene.firstViewModel < 0) g_scene.firstViewModel = index;
  ++g_scene.viewModelCount;
  // A view model is reported as outside the cells without asking whether its entity is linked.
  if (g_clientHooks.setOutsideCells) g_clientHooks.setOutsideCells(g_scene.localClientNum, entityNum, true);
  if (g_dobjHooks.registerMaterialOverrides) g_dobjHooks.registerMaterialOverrides(obj);
}

void addBrushDirect(uint32_t brushModel, const float* origin, const float* angles, const float* prevOrigin,
                    const float* prevAngles, int32_t entityNum, uint32_t renderFlags) {
  const GfxBrushModel* bmodel = R_GetBrushModel(brushModel);
  // A brush model without surfaces draws nothing and takes no slot.
  if (!bmodel || bmodel->surfaceCount == 0) return;
  const uint32_t index = g_scene.brushCount.fetch_add(1);
  if (index >= R_MAX_SCENE_BRUSHES) {
    g_scene.brushCount.store(R_MAX_SCENE_BRUSHES);
    R_WarnOncePerFrame(WARN_TOO_MANY_BRUSHES, int(R_MAX_SCENE_BRUSHES));
    return;
  }
  // From here on the slot belongs to this thread alone, so its fields need no further
  // synchronisation.
  GfxSceneBrush& b = g_scene.brushes[index];
  b.firstSurfaceRecord = 0;
  b.entityNum = uint16_t(entityNum);
  b.bmodel = bmodel;
  b.brushIndex = brushModel;
  b.renderFlags = hudOutlineFlags(R_ApplyMotionBlurRule(renderFlags));
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  copy3(b.origin, origin);
  AnglesToQuat(angles ? angles : zero, b.quat);
  // Without a previous origin or angles the brush counts as not having moved: the current values
  // are used, and zero angles if those are missing too.
  copy3(b.prevOrigin, prevOrigin ? prevOrigin : origin);
  AnglesToQuat(prevAngles ? prevAngles : (angles ? angles : zero), b.prevQuat);
}

// Runs a request just as an immediate add would have run, on the main thread or on the worker that
// took the command.
void runDObjRequest(const DObjRequest& r) {
  if (r.viewModel)
    addViewModelDirect(r.obj, r.pose, r.entityNum, r.renderFlags, r.lightingOrigin, r.materialTime, r.value, r.primary);
  else
    addDObjDirect(r.obj, r.pose, r.entityNum, r.renderFlags, r.lightingOrigin, r.materialTime, r.value);
}

void runBrushRequest(const BrushRequest& r) {
  addBrushDirect(r.brushModel, r.origin, r.angles, r.prevOrigin, r.prevAngles, r.entityNum, r.renderFlags);
}

// A full array is not an error: everything pending is added on the spot, and the array is then
// filled from the start again.
void queueDObjRequest(const DObjRequest& r) {
  if (g_scene.dobjRequestCount == R_MAX_DEFERRED_DOBJS) R_FlushDeferredSceneAdds();
  g_scene.dobjRequests[g_scene.dobjRequestCount++] = r;
}

void fill3(float* d, const float* s, const float* fallback) { copy3(d, s ? s : fallback); }

}  // namespace

// The hooks are copied, so the caller's structure need not outlive the call. Null takes them all
// away.
void R_SetSceneDObjHooks(const RSceneDObjHooks* hooks) { g_dobjHooks = hooks ? *hooks : RSceneDObjHooks{}; }
const RSceneDObjHooks& R_GetSceneDObjHooks() { return g_dobjHooks; }
void R_SetSceneClientHooks(const RSceneClientHooks* hooks) { g_clientHooks = hooks ? *hooks : RSceneClientHooks{}; }

// ---- entry points ----

void R_AddDObjToScene(const DObj* obj, const void* pose, int32_t entityNum, uint32_t renderFlags,
                      const float* lightingOrigin, float materialTime, int32_t value) {
  // While adds are postponed, only a request is written here; slots, constants and levels are
  // settled when it runs.
  if (g_scene.delayed) {
    DObjRequest r{obj, pose, uint16_t(entityNum), 0, 0, renderFlags, {}, materialTime, value};
    copy3(r.lightingOrigin, lightingOrigin);
    queueDObjRequest(r);
    return;
  }
  addDObjDirect(obj, pose, entityNum, renderFlags, lightingOrigin, materialTime, value);
}

// Adds at once even while other adds are postponed. It must not overlap a running queue-36
// command, because scene DObj slots are taken with plain increments.
void R_AddDObjToSceneNow(const DObj* obj, const void* pose, int32_t entityNum, uint32_t renderFlags,
                         const float* lightingOrigin, float materialTime, int32_t value) {
  addDObjDirect(obj, pose, entityNum, renderFlags, lightingOrigin, materialTime, value);
}

void R_SceneAddViewModel(const DObj* obj, const void* pose, int32_t entityNum, uint32_t renderFlags,
                         const float* lightingOrigin, float materialTime, int32_t value, uint8_t primary) {
  if (g_scene.delayed) {
    // The 1 marks the request as a view model, so that runDObjRequest sends it down that path.
    DObjRequest r{obj, pose, uint16_t(entityNum), 1, primary, renderFlags, {}, materialTime, value};
    copy3(r.lightingOrigin, lightingOrigin);
    queueDObjRequest(r);
    return;
  }
  addViewModelDirect(obj, pose, entityNum, renderFlags, lightingOrigin, materialTime, value, primary);
}

void R_AddBrushModelToScene(uint32_t brushModel, const float* origin, const float* angles, const float* prevOrigin,
                            const float* prevAngles, int32_t entityNum, uint32_t renderFlags) {
  if (g_scene.delayed) {
    // Makes room before the slot is taken; the flush resets the count to 0.
    if (g_scene.brushRequestCount == R_MAX_DEFERRED_BRUSHES) R_FlushDeferredSceneAdds();
    BrushRequest& r = g_scene.brushRequests[g_scene.brushRequestCount++];
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    r.brushModel = brushModel;
    fill3(r.origin, origin, zero);
    fill3(r.angles, angles, zero);
    // Falls back to the origin just stored in the request, so this must follow the line that fills
    // it. The angles work the same way.
    fill3(r.prevOrigin, prevOrigin, r.origin);
    fill3(r.prevAngles, prevAngles, r.angles);
    r.renderFlags = renderFlags;
    r.entityNum = uint16_t(entityNum);
    return;
  }
  addBrushDirect(brushModel, origin, angles, prevOrigin, prevAngles, entityNum, renderFlags);
}

// ---- deferred adds ----

void R_BeginDeferredSceneAdds() {
  // With the dvar off, the flag stays false: adds then go straight into the scene, and the queue
  // and end calls return without doing anything.
  if (dvarBool(rdv.r_delayAddSceneModels, true)) g_scene.delayed = true;
}

void R_QueueDeferredSceneAdds() {
  if (!g_scene.delayed) return;
  // Only what came in since the last hand-over is sent: with the mark at 10 and the count at 25,
  // the command covers 15 requests starting at index 10.
  const uint32_t dobjs = g_scene.dobjRequestCount - g_scene.dobjRequestMark;
  const uint32_t brushes = g_scene.brushRequestCount - g_scene.brushRequestMark;
  if (dobjs == 0 && brushes == 0) return;
  // One queue-36 command at a time: the scene-DObj count takes plain
  // increments.
  R_WaitWorkerCmdQueue(WRKCMD_ADD_MODELS_TO_SCENE);
  // The command carries pointers into the request arrays, not copies. The main thread may go on
  // appending, since it writes only beyond the range handed over.
  GfxAddModelsCmd cmd{};
  cmd.dobjRequests = g_scene.dobjRequests + g_scene.dobjRequestMark;
  cmd.dobjCount = dobjs;
  cmd.brushRequests = g_scene.brushRequests + g_scene.brushRequestMark;
  cmd.brushCount = brushes;
  g_scene.dobjRequestMark = g_scene.dobjRequestCount;
  g_scene.brushRequestMark = g_scene.brushRequestCount;
  R_AddWorkerCmd(WRKCMD_ADD_MODELS_TO_SCENE, &cmd);
}

// Brings the scene up to date with every request made so far: it waits for the worker's part, then
// runs the rest on the calling thread. The wait protects the plain DObj count and also makes it
// possible to reuse the arrays from the start.
void R_FlushDeferredSceneAdds() {
  R_WaitWorkerCmdQueue(WRKCMD_ADD_MODELS_TO_SCENE);
  for (uint32_t i = g_scene.dobjRequestMark; i < g_scene.dobjRequestCount; ++i) runDObjRequest(g_scene.dobjRequests[i]);
  for (uint32_t i = g_scene.brushRequestMark; i < g_scene.brushRequestCount; ++i)
    runBrushRequest(g_scene.brushRequests[i]);
  g_scene.dobjRequestCount = g_scene.dobjRequestMark = 0;
  g_scene.brushRequestCount = g_scene.brushRequestMark = 0;
}

// Must be called before the next R_BeginScene, which throws away pending requests instead of
// running them.
void R_EndDeferredSceneAdds() {
  if (!g_scene.delayed) return;
  R_FlushDeferredSceneAdds();
  g_scene.delayed = false;
}

void R_AddModelsToSceneCmd(const void* record) {
  GfxAddModelsCmd cmd;
  // Works on a copy of the record, so the queue's raw bytes need no particular alignment.
  std::memcpy(&cmd, record, sizeof(cmd));
  const auto* dobjs = static_cast<const DObjRequest*>(cmd.dobjRequests);
  for (uint32_t i = 0; i < cmd.dobjCount; ++i) runDObjRequest(dobjs[i]);
  const auto* brushes = static_cast<const BrushRequest*>(cmd.brushRequests);
  for (uint32_t i = 0; i < cmd.brushCount; ++i) runBrushRequest(brushes[i]);
}

// ---- the frame ----

void R_ClearScene() {
  // The counters tell how much has to be wiped, so the arrays are cleared first and the counters
  // reset afterwards.
  std::memset(static_cast<void*>(g_scene.dobjs), 0, sizeof(GfxSceneEntity) * g_scene.usedDObjs);
  const uint32_t models = std::min(g_scene.modelCount.load(), R_MAX_SCENE_MODELS);
  for (uint32_t i = 0; i < models; ++i) {
    // Only pointers, flags and the level are reset; adding a model sets its placement and the
    // other fields it needs again.
    GfxSceneModel& m = g_scene.models[i];
    m.model = nullptr;
    m.obj = nullptr;
    m.pose = nullptr;
    m.packed = m.renderFlags = 0;
    m.lod = 0;
  }
  const uint32_t brushes = std::min(g_scene.brushCount.load(), R_MAX_SCENE_BRUSHES);
  std::memset(static_cast<void*>(g_scene.brushes), 0, sizeof(GfxSceneBrush) * brushes);
  g_scene.usedDObjs = 0;
  g_scene.dobjCount.store(0);
  g_scene.modelCount.store(0);
  std::memset(g_fxModelColors.value.fromEffect, 0, sizeof(g_fxModelColors.value.fromEffect));
  g_scene.brushCount.store(0);
  // Back to 1, not 0, to keep index 0 free as the "no record" value.
  g_scene.constantCount.store(1);
  g_scene.overrideCount.store(0);
  std::memset(g_scene.effectBlock, 0, sizeof(g_scene.effectBlock));
  if (R_GetWorld()) R_ResetEntityIndexMaps();
}

void R_BeginScene(int32_t localClientNum) {
  g_scene.localClientNum = localClientNum;
  // The exchange empties the building set and moves it to the last one in a single step. An entity
  // added last frame but not in this one is thus still found during this frame, and is gone after
  // the next call.
  g_clientEntitiesLast.store(g_clientEntitiesBuilding.exchange(0, std::memory_order_relaxed),
                             std::memory_order_relaxed);
  // The last frame's cell jobs were waited for by its views; every cell
  // job of this frame comes after this.
  R_ClearFrameVisibility();
  R_ClearEntityVisibility();
  R_ResetClosestUse();
  R_ResetSceneSurfaceListCounts();
  R_BeginDObjSurfaceFrame(R_GetFrameCount());
  R_ClearSubdivRequests();
  // The lower of the two dvars wins, with 8 standing in for one that is not registered: 4 and 8
  // give 4.
  g_scene.dynamicLightLimit = std::min(dvarInt(rdv.r_dlightLimit, 8), dvarInt(rdv.r_dlightForceLimit, 8));
  R_ClearSceneLights();
  // Effect models of this frame are tested against the last frame's view.
  R_TakeFxModelViewFrustums();
  // The frame's code meshes, glass and particle clouds start empty (the
  // mark and spark meshes are emptied with their frame record).
  R_BeginCodeMeshFrame();
  R_BeginFlareFrame();
  R_ClearGlassSurfaces();
  R_ClearParticleClouds();
  g_scene.eyeProjectDist = rdv.sm_lightScore_eyeProjectDist ? rdv.sm_lightScore_eyeProjectDist->current.value : 0.0f;
  g_scene.spotProjectFrac = rdv.sm_lightScore_spotProjectFrac ? rdv.sm_lightScore_spotProjectFrac->current.value : 0.0f;
  // The previous frame's models count as seen in every view until the
  // visibility passes say otherwise.
  for (uint32_t i = 0; i < R_GetSceneModelCount(); ++i)
    std::memset(g_scene.models[i].viewVisible, 1, sizeof(g_scene.models[i].viewVisible));
  g_scene.primaryViewModel = -1;
  g_scene.firstViewModel = -1;
  g_scene.viewModelCount = 0;
  R_SetSoundUpdateRequest(false);
  // Postponed adds do not carry over: each frame starts in immediate mode with empty request
  // arrays.
  g_scene.delayed = false;
  g_scene.dobjRequestCount = g_scene.dobjRequestMark = 0;
  g_scene.brushRequestCount = g_scene.brushRequestMark = 0;
}

// Remembers how many models the scene holds now. With 40 models the marker is 40, and those added
// afterwards have indices from 40 up.
void R_MarkLateModels() { g_scene.lateModelMarker = std::min(g_scene.modelCount.load(), R_MAX_SCENE_MODELS); }

bool R_SceneEntityExists(int32_t clientNum) {
  // The range test also keeps the shift below within the width of the mask.
  if (clientNum < 0 || clientNum >= 64) return false;
  const uint64_t held = g_clientEntitiesBuilding.load(std::memory_order_relaxed) |
                        g_clientEntitiesLast.load(std::memory_order_relaxed);
  return (held >> clientNum) & 1u;
}

void R_NoteSceneEntity(int32_t entityNum) { noteClientEntity(entityNum); }

// Returns the scene to its starting state. The wait comes first, so that no worker is still adding
// while the arrays are wiped.
void R_ResetSceneEntities() {
  R_WaitWorkerCmdQueue(WRKCMD_ADD_MODELS_TO_SCENE);
  g_clientEntitiesBuilding.store(0, std::memory_order_relaxed);
  g_clientEntitiesLast.store(0, std::memory_order_relaxed);
  // Claims that all arrays are full, so that R_ClearScene wipes every slot and not just those the
  // last frame used.
  g_scene.usedDObjs = R_MAX_SCENE_DOBJS;
  g_scene.modelCount.store(R_MAX_SCENE_MODELS);
  g_scene.brushCount.store(R_MAX_SCENE_BRUSHES);
  R_ClearScene();
  R_ResetSceneEntMerge();
  R_BeginScene(0);
  g_scene.lateModelMarker = 0;
}

// ---- material overrides ----

uint32_t R_GetMaterialOverride(MaterialOverrideEntry* entry) {
  if (!entry || !entry->replacement) return R_NO_MATERIAL_OVERRIDE;
  if (entry->frameSlot < R_MAX_MATERIAL_OVERRIDES) return entry->frameSlot;
  const uint32_t slot = g_scene.overrideCount.fetch_add(1);
  if (slot >= R_MAX_MATERIAL_OVERRIDES) {
    g_scene.overrideCount.store(R_MAX_MATERIAL_OVERRIDES);
    R_WarnOncePerFrame(WARN_MATERIAL_OVERRIDES, int(R_MAX_MATERIAL_OVERRIDES));
    return R_NO_MATERIAL_OVERRIDE;
  }
  OverrideSlot& s = g_scene.overrides[slot];
  s.material = entry->replacement;
  // Clears what an earlier user left behind, so constants that the entry does not supply read as
  // zero.
  std::memset(s.constants, 0, sizeof(s.constants));
  // Cuts the count to the 16 constants that fit: 20 become 16, or 256 bytes, while 5 copy 80 bytes
  // and leave the rest zero.
  const uint32_t count = std::min<uint32_t>(entry->constantCount, MATERIAL_OVERRIDE_CONSTANT_BYTES / 16);
  if (entry->constants && count) std::memcpy(s.constants, entry->constants, size_t(count) * 16);
  entry->frameSlot = slot;
  return slot;
}

// Checks only the array's size, not whether the slot has been claimed this frame, so pass only
// numbers obtained from R_GetMaterialOverride.
const Material* R_GetMaterialOverrideSlot(uint32_t slot) {
  return slot < R_MAX_MATERIAL_OVERRIDES ? g_scene.overrides[slot].material : nullptr;
}
const float* R_GetMaterialOverrideConstants(uint32_t slot) {
  return slot < R_MAX_MATERIAL_OVERRIDES ? g_scene.overrides[slot].constants : nullptr;
}

// ---- reads ----

GfxSceneEntity* R_GetSceneDObjs() { return g_scene.dobjs; }
GfxSceneModel* R_GetSceneModels() { return g_scene.models; }
GfxSceneBrush* R_GetSceneBrushes() { return g_scene.brushes; }
GfxSpecialModelConstants* R_GetSpecialModelConstants() { return g_scene.constants; }
// Needs no upper limit, unlike the counts below: addSceneDObj tests for room before it raises the
// count, while the atomic adds can overshoot for a moment.
uint32_t R_GetSceneDObjCount() { return g_scene.dobjCount.load(std::memory_order_relaxed); }
uint32_t R_GetSceneModelCount() { return std::min(g_scene.modelCount.load(), R_MAX_SCENE_MODELS); }
uint32_t R_GetSceneBrushCount() { return std::min(g_scene.brushCount.load(), R_MAX_SCENE_BRUSHES); }
uint32_t R_GetSpecialModelCount() { return std::min(g_scene.constantCount.load(), R_MAX_SPECIAL_MODELS); }
uint32_t R_GetLateModelMarker() { return g_scene.lateModelMarker; }
int32_t R_GetSceneLocalClient() { return g_scene.localClientNum; }
bool R_AreSceneAddsDelayed() { return g_scene.delayed; }
uint32_t R_GetDeferredDObjCount() { return g_scene.dobjRequestCount; }
int32_t R_GetPrimaryViewModel() { return g_scene.primaryViewModel; }
int32_t R_GetFirstViewModel() { return g_scene.firstViewModel; }
uint32_t R_GetViewModelCount() { return g_scene.viewModelCount; }

int32_t R_GetSceneDynamicLightLimit() { return g_scene.dynamicLightLimit; }
void R_GetSpotLightScoreParms(float* eyeProjectDist, float* spotProjectFrac) {
  if (eyeProjectDist) *eyeProjectDist = g_scene.eyeProjectDist;
  if (spotProjectFrac) *spotProjectFrac = g_scene.spotProjectFrac;
}

// The index counts 32-bit words; beyond the block the answer is null. R_ClearScene sets the words
// to zero.
uint32_t* R_GetSceneEffectSlot(uint32_t index) {
  return index < R_SCENE_EFFECT_BLOCK_BYTES / 4 ? &g_scene.effectBlock[index] : nullptr;
}

void R_GetSceneEntCounts(uint32_t* dobjCount, uint32_t* modelCount, uint32_t* lateModelMarker, uint32_t* brushCount) {
  *dobjCount = R_GetSceneDObjCount();
  *modelCount = R_GetSceneModelCount();
  *lateModelMarker = g_scene.lateModelMarker;
  *brushCount = R_GetSceneBrushCount();
}

// ---- links of scene entities ----

void R_NotifyDObjLinkState(GfxSceneEntity* ent) {
  if (!ent) return;
  if (g_dobjHooks.bounds) {
    float box[6];
    g_dobjHooks.bounds(ent->obj, box);
    // The bounds are the DObj's own: placed at the entity's origin.
    if (box[3] > 0.0f || box[4] > 0.0f || box[5] > 0.0f) {
      for (int i = 0; i < 3; ++i) {
        // With the origin at x 100, a box centre of 4 and a half size of 20, the culling box runs
        // from 84 to 124.
        ent->cullCentre[i] = ent->origin[i] + box[i];
        ent->cullHalfSize[i] = box[3 + i];
      }
    }
  }
  const int32_t entityNum = int32_t(R_SceneEntityNum(ent->packed));
  // Reports the entity as outside the cells exactly when it has no link for the scene's local
  // client.
  if (g_clientHooks.setOutsideCells)
    g_clientHooks.setOutsideCells(g_scene.localClientNum, entityNum,
                                  !R_IsEntityLinked(g_scene.localClientNum, entityNum));
}

// ---- the client game's cell links ----

namespace {
// Link boxes by entity number, as centre and half sizes. They are static, so the box passed to the
// link call stays in place after it returns.
float g_brushLinkBoxes[R_SCENE_MAX_ENTITIES][6];
}  // namespace

void R_SceneLinkBrushModel(int32_t entityNum, const float* mins, const float* maxs) {
  if (!mins || !maxs || entityNum < 0 || entityNum >= R_SCENE_MAX_ENTITIES) return;
  float* box = g_brushLinkBoxes[entityNum];
  for (int i = 0; i < 3; ++i) {
    // Turns corners into centre and half size: mins -16 and maxs 48 give centre 16 and half size
    // 32.
    box[i] = (mins[i] + maxs[i]) * 0.5f;
    box[3 + i] = (maxs[i] - mins[i]) * 0.5f;
  }
  // The links carry the world primary lights that reach the entity.
  R_LinkEntityWithLights(g_scene.localClientNum, entityNum, box);
}

void R_SceneFilterModel(int32_t entityNum, const float* origin, float radius) {
  R_LinkEntitySphereWithLights(g_scene.localClientNum, entityNum, origin, radius);
}

void R_SceneUnlinkEntity(int32_t localClientNum, int32_t entityNum) {
  R_UnlinkEntityWithLights(localClientNum, entityNum);
}

// ---- effect models ----------------------------------------------------------

namespace {

// Fills all n outputs with the fallback when the effect did not supply the values.
void copyN(float* out, const float* in, int32_t n, float fallback) {
  for (int32_t i = 0; i < n; ++i) out[i] = in ? in[i] : fallback;
}

// The culling records effect models are tested against: the main view's
// own and its three sun partitions as the last frame's walk left them
// (the effects add models before this frame's view is set up). Records
// without planes (no view yet) see everything.
constinit CullFrustum g_fxModelFrustums[CULL_FRUSTUMS_PER_VIEW]{};
// Their level of detail comes from the last frame's view as well: the
// effects' draw pass adds them on a worker while the main thread sets this
// frame's view up.
constinit GfxLodParms g_fxModelLod{};

// 1 inside, 2 outside the record (or excluded by its mask).
uint8_t fxModelVisibility(const CullFrustum& record, const float* centre, float radius, uint32_t renderFlags) {
  if (record.exclusionMask & renderFlags) return 2;
  const uint32_t planes = std::min<uint32_t>(record.planeCount, CULL_FRUSTUM_MAX_PLANES);
  for (uint32_t p = 0; p < planes; ++p) {
    const DpvsPlane& plane = record.planes[p];
    // Adds the radius to the signed distance, so a sphere is outside only when it lies wholly
    // behind a plane. For normal (1,0,0), dist -100 and centre x 90, radius 5 gives -5, outside,
    // and radius 15 gives 5, inside.
    const float d = centre[0] * plane.normal[0] + centre[1] * plane.normal[1] + centre[2] * plane.normal[2] +
                    plane.dist + radius;
    if (d <= 0.0f) return 2;
  }
  return 1;
}

}  // namespace

void R_TakeFxModelViewFrustums() {
  CullFrustum all[CULL_VIEW_SLOTS][CULL_FRUSTUMS_PER_VIEW];
  // Slot 0 is the main view. Its records are copied because this frame's view set-up may change
  // the originals while effects are still being added.
  R_CopyViewFrustums(all);
  std::memcpy(g_fxModelFrustums, all[0], sizeof(g_fxModelFrustums));
  g_fxModelLod = *R_GetClientFrameLodParms();
}

void R_SetFxModelViewFrustums(const CullFrustum* records) {
  // The source must hold CULL_FRUSTUMS_PER_VIEW records. Null leaves records without planes, which
  // let every model through.
  if (records) std::memcpy(g_fxModelFrustums, records, sizeof(g_fxModelFrustums));
  else std::memset(g_fxModelFrustums, 0, sizeof(g_fxModelFrustums));
}

namespace {

// A scene model slot for an effect's model, placed where it was and is (an
// effect model has no previous pose of its own); null when the frame's
// array is full (warned once a frame).
GfxSceneModel* claimEffectSceneModel(const XModel* model, const GfxFxModelPlacement* placement,
                                     uint32_t* outIndex) {
  // Shares the counter with ordinary scene models, so effects and entities compete for the same
  // slots; the atomic add keeps their claims apart.
  const uint32_t index = g_scene.modelCount.fetch_add(1);
  if (index >= R_MAX_SCENE_MODELS) {
    g_scene.modelCount.store(R_MAX_SCENE_MODELS);
    R_WarnOncePerFrame(WARN_TOO_MANY_MODELS, int(R_MAX_SCENE_MODELS));
    return nullptr;
  }
  GfxSceneModel& m = g_scene.models[index];
  m.reserved = 0;
  m.model = model;
  m.obj = nullptr;
  std::memcpy(m.quat, placement->quat, sizeof(m.quat));
  std::memcpy(m.origin, placement->origin, sizeof(m.origin));
  m.scale = placement->scale;
  std::memcpy(m.prevQuat, placement->quat, sizeof(m.prevQuat));
  std::memcpy(m.prevOrigin, placement->origin, sizeof(m.prevOrigin));
  m.prevScale = placement->scale;
  *outIndex = index;
  return &m;
}

}  // namespace

// Answers null for ordinary models and for indices past the scene's count, so callers can tell
// effect models from the others.
const GfxFxModelColors* R_GetFxModelColors(uint32_t index) {
  if (index >= R_GetSceneModelCount()) return nullptr;
  FxModelColorState& c = g_fxModelColors.value;
  return c.fromEffect[index] ? &c.colors[index] : nullptr;
}

// The models the effects draw, as the effects' view sees them.
void R_AddEffectModel(const XModel* model, const GfxFxModelPlacement* placement, uint32_t renderFlags,
                      const float* lightingOrigin, const float* lightingA, const float* lightingB,
                      const float* lightingC, uint16_t* lightingHandle) {
  (void)lightingOrigin;  // the record's lighting origin is the placement's, raised
  // Written so that a NaN scale is refused along with zero and negative ones; the scale is a
  // divisor further down.
  if (!model || !placement || !(placement->scale > 0.0f)) return;
  const uint32_t flags = R_ApplyMotionBlurRule(renderFlags);
  const RSceneDObjHooks& hooks = R_GetSceneDObjHooks();
  const float modelRadius = hooks.modelRadius ? hooks.modelRadius(model) : 0.0f;
  const float radius = modelRadius * placement->scale;
  uint8_t visible[CULL_FRUSTUMS_PER_VIEW];
  bool seen = false;
  // Tests the main view and its sun partitions separately. A model that only casts a shadow into
  // the view is therefore kept, since one hit is enough.
  for (int32_t k = 0; k < CULL_FRUSTUMS_PER_VIEW; ++k) {
    // The records' exclusion masks apply at the merge.
    visible[k] = fxModelVisibility(g_fxModelFrustums[k], placement->origin, radius, 0);
    seen |= visible[k] == 1;
  }
  const float* lodOrigin = g_fxModelLod.origin;
  const float d[3] = {placement->origin[0] - lodOrigin[0], placement->origin[1] - lodOrigin[1],
                      placement->origin[2] - lodOrigin[2]};
  const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!seen) {
    // An unseen model takes no scene slot, but its distance is still reported. It is brought back
    // to the model's own size: distance 1000, scale 2, radius 50 and ramp 1 give (500 - 50 + 256)
    // * 2 = 1412.
    R_NoteEffectModelClosestUse(model, (distance / placement->scale - modelRadius + 256.0f) * 2.0f * g_fxModelLod.ramp);
    return;
  }
  const float scaled = distance * g_fxModelLod.lodScaleRigid + g_fxModelLod.lodBiasRigid;
  const int32_t lod =
      hooks.modelLod ? hooks.modelLod(model, g_fxModelLod.ramp * scaled, g_fxModelLod.clampedRamp * scaled) : 0;
  if (lod < 0) return;
  int32_t constants = 0;
  // Only effects with lighting flags need a constants record. If none is left, the model is
  // dropped before it takes a scene slot.
  if (flags & R_EFFECT_LIGHTING_BITS) {
    constants = takeConstants(true, flags, 0.0f, 0, 1.17549435e-38f);
    if (constants < 0) return;
  }
  uint32_t index = 0;
  GfxSceneModel* slot = claimEffectSceneModel(model, placement, &index);
  if (!slot) return;
  GfxSceneModel& m = *slot;
  // An effect model belongs to no entity, so the number reserved for that goes where the entity
  // number normally sits.
  const uint32_t noEntity = uint32_t(R_GetSceneBufferParms().noEntityNum) & 0xFFF;
  m.packed = uint32_t(constants & 0xFF) | (noEntity << 8);
  m.renderFlags = flags & RF_CALLER_BITS;
  m.radius = radius;
  m.pose = nullptr;
  m.lod = int8_t(lod);
  m.mdaoClaim.store(0, std::memory_order_relaxed);
  // The level's surface records, whose header the model keeps in its first
  // word as every scene model does; without them it draws nothing.
  GfxModelPlacement now{};
  std::memcpy(now.quat, placement->quat, sizeof(now.quat));
  copy3(now.origin, placement->origin);
  GfxModelSurfaceHeader header{};
  // The same placement is passed as current and previous, so the model shows no motion of its own.
  if (R_BuildModelSurfaceRecords(&header, model, nullptr, now, placement->scale, now, m.packed,
                                 (flags & RF_MOTION_BLUR) != 0, m.packed, lod))
    std::memcpy(&m.reserved, &header, sizeof(header));
  else
    m.lod = -1;
  std::memcpy(m.lightingOrigin, placement->origin, sizeof(m.lightingOrigin));
  m.lightingOrigin[2] += 4.0f;
  // Keeps the results of the tests above for the first view's records; the slots of the other
  // views are set to 0 by the next line.
  std::memcpy(m.viewVisible, visible, sizeof(visible));
  std::memset(m.viewVisible + CULL_FRUSTUMS_PER_VIEW, 0, sizeof(m.viewVisible) - CULL_FRUSTUMS_PER_VIEW);
  // Effects that bring their own lighting have no head, so the head rotation's four floats carry
  // lightingC. Missing values become 0 here, whereas the colours kept below default to 1 for
  // colour and tint.
  if (constants > 0 && (flags & R_EFFECT_OWN_LIGHTING)) {
    GfxSpecialModelConstants& c = g_scene.constants[constants];
    copyN(c.backend, lightingA, 3, 0.0f);
    copyN(c.backend + 4, lightingB, 4, 0.0f);
    copyN(c.headQuat, lightingC, 4, 0.0f);
  }
  // What the effect handed with the model, kept with its slot: the light
  // colour, the colour and the tint, and its element's lighting-handle slot.
  FxModelColorState& kept = g_fxModelColors.value;
  GfxFxModelColors& out = kept.colors[index];
  copyN(out.color, lightingB, 4, 1.0f);
  copyN(out.tint, lightingC, 4, 1.0f);
  copyN(out.lightColor, lightingA, 3, 0.0f);
  // Only the pointer is kept, so the effect's handle must stay valid for as long as these colours
  // are read.
  out.lightingHandle = lightingHandle;
  // Makes R_GetFxModelColors answer for this slot until the next scene clear resets the flag.
  kept.fromEffect[index] = 1;
}
