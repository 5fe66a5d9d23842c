// The effect draw passes: the walk over live effects, the per-element
// preparation and culls, the dispatch by element type and the code-mesh
// batching that keeps surfaces in the effects' ring order.
#include "effects/fx_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "effects/fx_camera.h"
#include "effects/fx_dvars.h"
#include "effects/fx_line_quads.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_public.h"
#include "effects/fx_services.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_fx_services.h"

namespace {

// ---- the module's deferred queue and drawers ----
// One queue for the module: at most one of the three code-mesh passes draws
// at a time (the worker order keeps them apart; the lock makes sure).
std::mutex g_codeMeshDraw;
// Entries below g_deferredEmitted have gone to the renderer, and those from there up to
// g_deferredCount still wait. The queue functions take no lock themselves: a pass holds
// g_codeMeshDraw from the reset to the last flush.
FxDeferredSurf g_deferred[FX_DEFERRED_SURF_LIMIT];
int32_t g_deferredCount = 0;
int32_t g_deferredEmitted = 0;
// Index storage of the buffer the queue was last reset for. Queued surfaces keep offsets from it
// instead of pointers. It is null before the first reset, and FX_DeferBatch then asks the buffer.
const uint16_t* g_indexBase = nullptr;

// One slot per drawn element type, atomic because installing a routine takes no lock against the
// passes that load it. An empty slot means that elements of that type draw nothing.
std::atomic<FxElemDrawRoutine> g_drawRoutines[FX_DRAWN_ELEM_TYPE_COUNT]{};
std::atomic<FxTrailDrawRoutine> g_trailRoutine{nullptr};

// Guards g_record and g_recordCount. The on switch stays outside it, so a disabled record costs
// each element one relaxed load and no lock.
std::mutex g_recordLock;
std::atomic<bool> g_recordOn{false};
FxDrawRecordEntry g_record[FX_DRAW_RECORD_LIMIT];
int32_t g_recordCount = 0;

// ---- helpers ----

bool boolSetting(const dvar* d, bool fallback) { return d ? Dvar_GetBool(d) : fallback; }

// Only the masked bits of defIndex form the index. Null covers both an effect without definitions
// and an index past the looping, one-shot and emission counts together; callers skip such an
// element.
const FxElemDef* elemDefOf(const FxEffect* effect, const FxElem* elem) {
  if (!effect->def || !effect->def->elemDefs) return nullptr;
  const int32_t index = elem->defIndex & FX_ELEM_DEF_INDEX_MASK;
  if (index >= FX_ElemDefCount(effect->def)) return nullptr;
  return &effect->def->elemDefs[index];
}

// Handles advance by 12 per slot, so handle 24 is slot 2. There is no range check here, so the
// handle must have passed elemOf first.
uint32_t nextElem(const FxSystem* system, uint32_t handle) { return system->elemNext[handle / 12]; }

// Null for a handle between slots (25) or past the pool, so a list walk can stop before it indexes
// out of bounds.
FxElem* elemOf(FxSystem* system, uint32_t handle) {
  return handle % 12 == 0 && handle / 12 < static_cast<uint32_t>(FX_ELEM_LIMIT) ? &system->elems[handle / 12]
                                                                                : nullptr;
}

bool isHidden(const FxSystem* system, const FxEffect* effect) {
  return FX_GetEffectStatus(system, effect) & FX_STATUS_HIDDEN;
}

// A missing fx_draw setting counts as on. The const_cast is there because atomic_ref needs a
// non-const object; the flags are only loaded.
bool drawingOff(const FxSystem* system) {
  const uint32_t flags = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(system->flags)).load(std::memory_order_relaxed);
  return !FX_EffectsEnabled(system) || (flags & FX_SYSTEM_DRAW_DISABLED) || !boolSetting(fxDvars.fx_draw, true);
}

// Splits list 0 between the two camera passes: the translucent pass takes the elements that fail
// this test, the emissive pass those that meet it. An element that meets it also needs
// FX_DEF_EMISSIVE or FX_DEF_EMISSIVE_ALT on its effect, since the emissive pass skips the other
// effects whole.
bool isEmissiveElem(const FxElemDef* def) {
  return (def->flags2 & (FX_ELEM2_EMISSIVE_A | FX_ELEM2_EMISSIVE_B)) || (def->flags & FX_ELEM_USE_OCCLUSION_QUERY);
}

// Searches the live part of the ring from its oldest position. Positions are running counters that
// become slots only through the modulo. The cost grows with the number of live effects, which is
// why record calls this only while recording is on.
uint32_t ringPositionOf(const FxSystem* system, const FxEffect* effect) {
  const uint32_t handle = FX_EffectToHandle(system, effect);
  for (uint32_t i = system->firstActiveEffect; i != system->firstNewEffect; ++i)
    if (system->effectRing[i % FX_EFFECT_LIMIT] == handle) return i;
  return FX_HANDLE_NONE;
}

// The buffer number and ring position are worked out before the lock is taken, so that drawing
// threads hold it just for the append. Elements drawn without a buffer are recorded with -1, and a
// full record drops further entries.
void record(const FxDrawState* ds, uint8_t type) {
  if (!g_recordOn.load(std::memory_order_relaxed)) return;
  const int32_t buffer = ds->buffer ? R_GetCodeMeshBufferIndex(ds->buffer) : -1;
  const uint32_t position = ringPositionOf(ds->system, ds->drawEffect);
  std::lock_guard<std::mutex> hold(g_recordLock);
  if (g_recordCount >= FX_DRAW_RECORD_LIMIT) return;
  g_record[g_recordCount++] = FxDrawRecordEntry{buffer, position, ds->elemHandle, type};
}

void emitSurf(CodeMeshBuffer* buffer, const FxDeferredSurf& e) {
  if (e.indexCount == 0) return;  // a reserved entry never filled
  CodeMeshDrawSurf surf{};
  surf.material = e.material;
  surf.vertexBase = e.vertexBase;
  // The entry's index count from the base becomes a pointer again: a stored 300 addresses the
  // 301st index of the buffer.
  surf.firstIndex = R_GetCodeMeshIndexBase(buffer) + e.firstIndex;
  surf.indexCount = e.indexCount;
  surf.name = e.name;
  surf.sortKey = e.sortKey;
  R_AddCodeMeshDrawSurf(buffer, &surf);
}

}  // namespace

// ---------------------------------------------------------------------------
// Camera cascades
// ---------------------------------------------------------------------------

const FxCameraCascade* FX_GetCameraCascade(const FxCamera* camera, int32_t cascade) {
  // The camera passes' -1 and -2 fall out here as null, as does a cascade past the limit.
  if (cascade < 0 || cascade >= R_SUN_SHADOW_CASCADE_LIMIT) return nullptr;
  // The camera's cascade storage is read as an array of FxCameraCascade, so its size and layout
  // must stay in step with that type.
  return reinterpret_cast<const FxCameraCascade*>(camera->cascades) + cascade;
}
FxCameraCascade* FX_GetCameraCascade(FxCamera* camera, int32_t cascade) {
  if (cascade < 0 || cascade >= R_SUN_SHADOW_CASCADE_LIMIT) return nullptr;
  return reinterpret_cast<FxCameraCascade*>(camera->cascades) + cascade;
}

// ---------------------------------------------------------------------------
// Drawers and the record
// ---------------------------------------------------------------------------

void FX_SetElemDrawRoutine(int32_t elemType, FxElemDrawRoutine routine) {
  // Trails are refused because they are drawn per effect through a routine of another signature.
  // Their slot here stays empty, and FX_DrawElement therefore draws nothing for that type.
  if (elemType >= 0 && elemType < FX_DRAWN_ELEM_TYPE_COUNT && elemType != FX_ELEM_TYPE_TRAIL)
    g_drawRoutines[elemType].store(routine);
}
FxElemDrawRoutine FX_GetElemDrawRoutine(int32_t elemType) {
  return elemType >= 0 && elemType < FX_DRAWN_ELEM_TYPE_COUNT ? g_drawRoutines[elemType].load() : nullptr;
}
void FX_SetTrailDrawRoutine(FxTrailDrawRoutine routine) { g_trailRoutine.store(routine); }

// Switching the record on or off keeps the entries already made; FX_ClearDrawRecord empties it.
void FX_SetDrawRecordEnabled(bool enabled) { g_recordOn.store(enabled); }
int32_t FX_CopyDrawRecord(FxDrawRecordEntry* out, int32_t maxCount) {
  std::lock_guard<std::mutex> hold(g_recordLock);
  const int32_t n = std::min(maxCount, g_recordCount);
  std::copy(g_record, g_record + n, out);
  return n;
}
void FX_ClearDrawRecord() {
  std::lock_guard<std::mutex> hold(g_recordLock);
  g_recordCount = 0;
}

// ---------------------------------------------------------------------------
// Per-element preparation
// ---------------------------------------------------------------------------

void FX_SetupDrawCamera(FxDrawState* ds, const FxCamera* camera) {
  // Without a camera the system's drawCamera serves. ds->system and ds->cascade must be set before
  // this call, since both choose the view.
  if (!camera) camera = &ds->system->drawCamera;
  ds->camera = camera;
  const FxCameraCascade* cascade = ds->cascade >= 0 ? FX_GetCameraCascade(camera, ds->cascade) : nullptr;
  const float (*axis)[3] = cascade ? cascade->axis : camera->axis;
  for (int32_t i = 0; i < 3; ++i) {
    // Forward and left change sign while up is kept: a camera looking along (1, 0, 0) gives
    // basis[0] = (-1, 0, 0), pointing back at the viewer.
    ds->basis[0][i] = -axis[0][i];
    ds->basis[1][i] = -axis[1][i];
    ds->basis[2][i] = axis[2][i];
  }
  ds->basis[0][3] = ds->basis[1][3] = ds->basis[2][3] = 0.0f;
}

void FX_SetupElemLifeTime(FxDrawState* ds, int32_t msecBegin, float* outNormTime) {
  const int32_t life = FX_ElemLifeSpan(ds->elemDef, ds->randomSeed);
  ds->msecLifeSpan = static_cast<float>(life);
  // The subtraction is done in 64 bits so that two distant 32-bit times cannot overflow it.
  const int64_t elapsed = int64_t{ds->msecDraw} - msecBegin;
  float norm;
  // This branch also takes a life span of 0, which keeps the division below away from zero. A
  // finished element is held just short of its end: with a life of 1000 and 1200 elapsed,
  // msecElapsed is 990 while the normalized time is 1. At 250 elapsed the other branch gives 250
  // and 0.25.
  if (elapsed >= life) {
    ds->msecElapsed = 0.99f * static_cast<float>(life);
    norm = 1.0f;
  } else {
    ds->msecElapsed = static_cast<float>(elapsed);
    norm = static_cast<float>(elapsed) / static_cast<float>(life);
  }
  ds->normTime = norm;
  if (outNormTime) *outNormTime = norm;
}

void FX_GetElemWorldOrigin(FxDrawState* ds, const float* localOffset) {
  // The elements of an effect that run in its frame share one orientation.
  FxOrientation scratch;
  // ds->effect must be set. The result may lie in the memo or in scratch, so the origin and axes
  // are copied into the draw state, where FX_GetDrawStateAxis reads them later. ds->origin,
  // written last, feeds the distance fade and the culls.
  const FxOrientation* orient = FX_GetElementOrientationMemo(ds->elemDef, ds->effect, &ds->effect->frameNow,
                                                             ds->randomSeed, ds->camera, &ds->memos.orient, &scratch);
  std::memcpy(ds->orientOrigin, orient->origin, sizeof(ds->orientOrigin));
  std::memcpy(ds->axis, orient->axis, sizeof(ds->axis));
  FX_OrientationTransformPoint(orient, localOffset, ds->origin);
}

// Needs ds->origin and ds->camera. A range of 0 switches that side's fade off.
void FX_ComputeDistanceFade(FxDrawState* ds) {
  const FxElemDef* def = ds->elemDef;
  const float rel[3] = {ds->origin[0] - ds->camera->origin[0], ds->origin[1] - ds->camera->origin[1],
                        ds->origin[2] - ds->camera->origin[2]};
  const float d = std::sqrt(Vec3Dot(rel, rel));
  float far = 1.0f;
  if (def->fadeFarRange != 0.0f) {
    // With a start of 1000 and a range of 500, a distance of 1250 gives 0.5, and 1500 or more
    // gives 0.
    if (d >= def->fadeFarStart + def->fadeFarRange) far = 0.0f;
    else if (d > def->fadeFarStart) far = 1.0f - (d - def->fadeFarStart) / def->fadeFarRange;
  }
  float near = 1.0f;
  if (def->fadeNearRange != 0.0f) {
    // The near side rises with distance: with a start of 50 and a range of 100, the factor is 0
    // below 50, 0.5 at 100 and 1 from 150 on.
    if (d < def->fadeNearStart) near = 0.0f;
    else if (d < def->fadeNearStart + def->fadeNearRange) near = (d - def->fadeNearStart) / def->fadeNearRange;
  }
  // The smaller factor wins and they are not multiplied: 0.5 and 0.8 give 0.5.
  ds->fadeFactor = std::min(far, near);
}

// Moves the effect's visibility one step toward what its occlusion query reports, or toward 1 when
// it has no query. FX_DrawEffectElems calls it once per effect before the elements, because
// FX_ApplyOcclusionScale reads the stored result. effect->def must not be null.
void FX_UpdateEffectOcclusion(FxDrawState* ds) {
  FxEffect* effect = ds->drawEffect;
  float target = 1.0f;
  if (effect->occlusionQuery != FX_HANDLE16_NONE) {
    R_SetOcclusionQueryOrigin(effect->occlusionQuery, effect->frameNow.origin);
    target = std::clamp(R_GetOcclusionQueryVisibility(effect->occlusionQuery), 0.0f, 1.0f);
  }
  // A frame delta of 0 or less becomes a step of 0 milliseconds.
  const float msec = ds->system->msecDelta < 1 ? 0.0f : static_cast<float>(ds->system->msecDelta);
  std::atomic_ref<float> visibility(effect->visibility);
  const float v = R_StepVisibility(visibility.load(std::memory_order_relaxed), target,
                                   effect->def->occlusionFadeInMsec, effect->def->occlusionFadeOutMsec, msec);
  visibility.store(v, std::memory_order_relaxed);
}

// Must follow FX_SampleVisStateSize, which writes the size afresh; a second call would scale it
// again. With base 0.5, slope 0.5 and visibility 0.5 the scale is 0.75, so a width of 8 becomes 6.
void FX_ApplyOcclusionScale(FxDrawState* ds) {
  const float v = std::atomic_ref<float>(ds->drawEffect->visibility).load(std::memory_order_relaxed);
  ds->occlusionFactor = v;
  const float scale = ds->effect->def->occlusionScaleSlope * v + ds->effect->def->occlusionScaleBase;
  ds->visState.size[0] *= scale;
  ds->visState.size[1] *= scale;
}

// Expects FX_SetupElemLifeTime and FX_GetElemWorldOrigin to have run, as it reads normTime,
// msecLifeSpan and the world origin. It leaves the size, fadeFactor and occlusionFactor that the
// culls test.
void FX_SetupElemVisualState(FxDrawState* ds) {
  const FxElemDef* def = ds->elemDef;
  FX_SetupVisStateSampler(def, ds->effect, ds->randomSeed, ds->normTime, &ds->sampler);
  FX_SampleVisStateSize(&ds->sampler, &ds->visState);
  float alpha = 1.0f;
  const bool blocksSight = def->flags & FX_ELEM_BLOCK_SIGHT;
  if (blocksSight) {
    // The colour is sampled into a copy because only its alpha is wanted here. The draw state's
    // own colour is filled later, by FX_CullElemByAlpha.
    FxVisualState colour = ds->visState;
    FX_SampleVisStateColor(&ds->sampler, ds->msecLifeSpan, &colour);
    alpha = colour.color[3];
  }
  FX_ComputeDistanceFade(ds);
  // Queued before the occlusion scale is applied, so the point carries the element's unscaled
  // width.
  if (blocksSight) FX_QueueVisibilityPoint(ds->system, ds->origin, ds->visState.size[0], ds->fadeFactor * alpha);
  ds->occlusionFactor = 1.0f;
  if (def->flags & FX_ELEM_USE_OCCLUSION_QUERY) FX_ApplyOcclusionScale(ds);
}

// Turns the element's age into its rotation time, which eases to a stop once the element has come
// to rest. atRest is a fraction of the life span in 255ths; at 255 the rest time equals the whole
// life span, so the age is used as it is.
void FX_GetDrawStateAxis(const FxDrawState* ds, float axis[3][3]) {
  const float e = ds->msecElapsed;
  const float r = static_cast<float>(ds->atRest) / 255.0f * ds->msecLifeSpan;
  float t = e;
  // The slowdown lasts 300 ms and adds 150 ms of rotation in all. With rest at 1000, an age of
  // 1100 gives about 1083 and any age from 1300 on gives 1150. Both forms meet at 300 ms (300 -
  // 90000 / 600 = 150), so the rotation does not jump.
  if (e > r) t = e - r >= 300.0f ? r + 150.0f : e - (e - r) * (e - r) / 600.0f;
  FxOrientation orient;
  std::memcpy(orient.origin, ds->orientOrigin, sizeof(orient.origin));
  std::memcpy(orient.axis, ds->axis, sizeof(orient.axis));
  float angles[3];
  FX_GetElementAxis(ds->elemDef, ds->randomSeed, &orient, static_cast<int32_t>(t), angles, axis);
}

// True means skip the element. The fade and occlusion factors are tested first because they are
// already known, while the colour still has to be sampled. On false, visState holds the colour;
// for lighting modes 0 to 3 in a camera pass the lighting step has run on it too.
bool FX_CullElemByAlpha(FxDrawState* ds) {
  const FxElemDef* def = ds->elemDef;
  // The setting is in 255ths: 51 means 0.2. With the threshold at 0, the >= tests still drop
  // elements whose factor is exactly 0.
  const float threshold = static_cast<float>(fxDvars.fx_alphaThreshold ? Dvar_GetInt(fxDvars.fx_alphaThreshold) : 0) /
                          255.0f;
  if (threshold >= ds->fadeFactor) return true;
  if ((def->flags & FX_ELEM_USE_OCCLUSION_QUERY) && threshold >= ds->occlusionFactor) return true;
  FX_SampleVisStateColor(&ds->sampler, ds->msecLifeSpan, &ds->visState);
  if (threshold >= ds->visState.color[3]) return true;
  // Shadow passes need coverage only, so they scale the alpha and leave the lighting out. The
  // threshold was tested before this scale.
  if (ds->cascade >= 0) {
    ds->visState.color[3] *= def->shadowAlphaScale;
    return false;
  }
  switch (def->lightingMode) {
    case 0:
      FX_ApplyHdrMultipliers(ds);
      break;
    case 1:
    case 2:
      FX_LightElemColor(ds, false, false);
      break;
    case 3:
      FX_LightElemColor(ds, true, false);
      break;
    default:  // 4: lit per vertex by the quad writer
      break;
  }
  return false;
}

namespace {

bool cullEnabled() { return boolSetting(fxDvars.fx_cull_elem_draw, true); }

// A positive cascade number selects that cascade's planes and so does 0; otherwise the camera's
// planes are used. A cascade that cannot be found culls nothing, and the plane count is capped at
// the array's size.
bool cullSphere(const FxDrawState* ds, const float* point, float radius, bool fivePlanes) {
  if (ds->cascade >= 0) {
    const FxCameraCascade* c = FX_GetCameraCascade(ds->camera, ds->cascade);
    if (!c) return false;
    return FX_CullSphereByPlanes(c->planes, std::min<uint32_t>(c->planeCount, FX_CASCADE_PLANE_LIMIT), point, radius);
  }
  return FX_CullSphere(ds->camera, fivePlanes ? 5u : ds->camera->frustumPlaneCount, point, radius);
}

}  // namespace

bool FX_CullElemSphere(FxDrawState* ds) {
  if (!cullEnabled()) return false;
  // The larger of width and height serves as the radius, so a long thin sprite is tested by its
  // long side.
  const float radius = std::max(ds->visState.size[0], ds->visState.size[1]);
  return cullSphere(ds, ds->origin, radius, ds->elemDef->flags & FX_ELEM_CULL_FIVE_PLANES);
}

bool FX_CullOmniLight(FxDrawState* ds) {
  if (!cullEnabled()) return false;
  return cullSphere(ds, ds->origin, ds->visState.size[0], ds->elemDef->flags & FX_ELEM_CULL_FIVE_PLANES);
}

bool FX_CullSpotLight(FxDrawState* ds, float radiusScale) {
  if (!cullEnabled()) return false;
  return cullSphere(ds, ds->origin, radiusScale * ds->visState.size[0], ds->elemDef->flags & FX_ELEM_CULL_FIVE_PLANES);
}

// Tests a swept sphere from start to end. Both ends must lie beyond the same plane; ends beyond
// two different planes keep the tail, since its middle may still cross the view. For the plane (1,
// 0, 0) at 10 and radius 2, ends at x = 5 and 9 give -3 and 1 and are kept, while 5 and 8 give -3
// and 0 and are culled.
bool FX_CullTail(FxDrawState* ds, const float* start, const float* end, float radius) {
  if (!cullEnabled()) return false;
  const float(*planes)[4] = ds->camera->frustum;
  uint32_t count = (ds->elemDef->flags & FX_ELEM_CULL_FIVE_PLANES) ? 5u : ds->camera->frustumPlaneCount;
  if (ds->cascade >= 0) {
    const FxCameraCascade* c = FX_GetCameraCascade(ds->camera, ds->cascade);
    if (!c) return false;
    planes = c->planes;
    count = std::min<uint32_t>(c->planeCount, FX_CASCADE_PLANE_LIMIT);
  } else {
    count = std::min<uint32_t>(count, FX_CAMERA_PLANE_LIMIT);
  }
  // The capsule is outside when both ends lie beyond one plane by the radius.
  for (uint32_t i = 0; i < count; ++i)
    if (Vec3Dot(start, planes[i]) - planes[i][3] + radius <= 0.0f && Vec3Dot(end, planes[i]) - planes[i][3] + radius <= 0.0f)
      return true;
  return false;
}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

void FX_DrawElement(const FxElemDef* elemDef, FxElem* elem, uint32_t elemHandle, FxDrawState* ds) {
  // The caller has set the effect, camera, time, cascade and buffer; this fills in what belongs to
  // the element, so one draw state can serve a whole list. The tests before the first write leave
  // the state untouched.
  const uint8_t type = elemDef->elemType;
  if (type == FX_ELEM_TYPE_SOUND || type == FX_ELEM_TYPE_VECTOR_FIELD) return;
  if (elemDef->visualCount == 0) return;
  // An element whose start lies after the draw time is not drawn yet. This also keeps its elapsed
  // time from being negative.
  if (elem->msecBegin > ds->msecDraw) return;
  ds->elem = elem;
  ds->elemDef = elemDef;
  ds->elemHandle = elemHandle;
  // Built from values stored with the element and its effect, so that separate passes give the
  // element the same random choices.
  ds->randomSeed = FX_ElemSeed(elem->sequence, ds->effect->randomSeed, elemDef->seedOffset, elem->msecBegin);
  ds->atRest = elem->atRest;
  std::memcpy(ds->velocity, elem->velocity, sizeof(ds->velocity));
  // Only the low byte counts. An element with both view-mode flags is dropped either way, as one
  // of the two tests below fails in each mode.
  const bool viewMode = (ds->camera->viewModeFlags & 0xFFu) != 0;
  if ((elemDef->flags & FX_ELEM_DRAW_VIEW_MODE_SET) && !viewMode) return;
  if ((elemDef->flags & FX_ELEM_DRAW_VIEW_MODE_CLEAR) && viewMode) return;
  // Recorded once the element has passed these tests, even if no routine is installed or the
  // routine then culls it.
  record(ds, type);
  const FxElemDrawRoutine routine = FX_GetElemDrawRoutine(type);
  if (routine) routine(ds);
}

// ---------------------------------------------------------------------------
// Effects and their lists
// ---------------------------------------------------------------------------

namespace {

void initDrawState(FxDrawState* ds, FxSystem* system, FxEffect* effect, CodeMeshBuffer* buffer, int32_t msecDraw,
                   int32_t cascade, const FxCamera* camera) {
  // Zeroing clears the valid marks of the memos as well, so no element can pick up a result from
  // uninitialized memory.
  std::memset(ds, 0, sizeof(*ds));
  ds->system = system;
  ds->effect = effect;
  ds->drawEffect = effect;
  ds->buffer = buffer;
  ds->msecDraw = msecDraw;
  ds->cascade = cascade;
  ds->fadeFactor = 1.0f;
  ds->occlusionFactor = 1.0f;
  // Comes after the system and cascade are stored, because the camera setup reads both.
  FX_SetupDrawCamera(ds, camera);
}

}  // namespace

void FX_SetupEffectLightTerms(FxSystem* system, const FxEffect* effect, FxDrawState* ds) {
  std::memcpy(ds->tint, effect->lightingTint, sizeof(ds->tint));
  // Cleared for each effect because the draw state is reused: without it an effect lacking
  // FX_DEF_DYNAMIC_LIGHTS would inherit the light of the one before.
  ds->dynamicLight[0] = ds->dynamicLight[1] = ds->dynamicLight[2] = 0.0f;
  if (effect->def && (effect->def->flags & FX_DEF_DYNAMIC_LIGHTS))
    R_AddDynamicLightsToPoint(effect->frameNow.origin, system->lightExposureInverse, ds->dynamicLight);
}

void FX_DrawEffectElems(CodeMeshBuffer* buffer, FxSystem* system, FxEffect* effect, int32_t msecDraw,
                        FxDrawState* ds) {
  // A hidden effect, or one with an empty list 0, leaves before the occlusion step, so its
  // visibility stays where it was.
  if (isHidden(system, effect) || effect->firstElemHandle[0] == FX_HANDLE_NONE) return;
  ds->effect = effect;
  ds->drawEffect = effect;
  ds->msecDraw = msecDraw;
  const bool shadow = ds->cascade >= 0;
  const bool emissive = R_GetCodeMeshBufferIndex(buffer) == R_CODE_MESH_EMISSIVE;
  if (!shadow) FX_UpdateEffectOcclusion(ds);
  // The definition's count is read once for the list (elemDefOf's test).
  const FxElemDef* defs = effect->def ? effect->def->elemDefs : nullptr;
  // Without definitions the count is 0, and every element then fails the index test below.
  const int32_t defCount = defs ? FX_ElemDefCount(effect->def) : 0;
  for (uint32_t h = effect->firstElemHandle[0]; h != FX_HANDLE_NONE; h = nextElem(system, h)) {
    FxElem* elem = elemOf(system, h);
    // A bad handle ends the walk, since its next link cannot be looked up.
    if (!elem) break;
    const int32_t index = elem->defIndex & FX_ELEM_DEF_INDEX_MASK;
    if (index >= defCount) continue;
    const FxElemDef* def = &defs[index];
    if (def->visualCount == 0) continue;
    if (shadow) {
      if (!(def->flags & FX_ELEM_DRAW_IN_SHADOWS)) continue;
    } else if (isEmissiveElem(def) != emissive) {
      continue;
    }
    FX_DrawElement(def, elem, h, ds);
  }
}

void FX_DrawEffectElemList(FxSystem* system, FxEffect* effect, const FxDrawState* parent, int32_t list,
                           int32_t msecDraw) {
  if (list < 0 || list >= FX_ELEM_LIST_COUNT || effect->firstElemHandle[list] == FX_HANDLE_NONE ||
      isHidden(system, effect))
    return;
  FxDrawState ds;
  // A separate state without a buffer, so these draws leave the caller's element fields alone. A
  // parent passes on its cascade and its light terms; without one the list counts as a camera pass
  // and the terms are computed here.
  initDrawState(&ds, system, effect, nullptr, msecDraw, parent ? parent->cascade : -1, nullptr);
  if (parent) {
    std::memcpy(ds.tint, parent->tint, sizeof(ds.tint));
    std::memcpy(ds.dynamicLight, parent->dynamicLight, sizeof(ds.dynamicLight));
  } else {
    FX_SetupEffectLightTerms(system, effect, &ds);
  }
  for (uint32_t h = effect->firstElemHandle[list]; h != FX_HANDLE_NONE; h = nextElem(system, h)) {
    FxElem* elem = elemOf(system, h);
    if (!elem) break;
    const FxElemDef* def = elemDefOf(effect, elem);
    if (!def) continue;
    if (ds.cascade < 0 || (def->flags & FX_ELEM_DRAW_IN_SHADOWS)) FX_DrawElement(def, elem, h, &ds);
  }
}

void FX_DrawSystemToCodeMesh(CodeMeshBuffer* buffer, FxSystem* system, int32_t msecDraw) {
  // Held for the whole pass because the deferred queue is shared by the module. std::mutex is not
  // recursive, so nothing called from here may take it again.
  std::lock_guard<std::mutex> hold(g_codeMeshDraw);
  const int32_t index = R_GetCodeMeshBufferIndex(buffer);
  const int32_t cascade = index - 2;
  const bool emissive = index == R_CODE_MESH_EMISSIVE;
  const bool shadow = cascade >= 0;
  if (emissive) R_BeginFlareList();
  std::atomic_ref<uint32_t>(system->cloudDrawCount).store(0, std::memory_order_relaxed);
  system->codeMeshBatch = FxCodeMeshBatch{};
  FX_ResetDeferredSurfs(buffer);

  struct TrailEffect {
    int32_t entry;
    uint32_t ringPosition;
  };
  TrailEffect trails[FX_TRAIL_EFFECT_LIST_LIMIT];
  int32_t trailCount = 0;

  FxDrawState ds;
  initDrawState(&ds, system, nullptr, buffer, msecDraw, shadow ? cascade : emissive ? -1 : -2, nullptr);
  // Read once, so an effect added to the ring during the pass waits for the next one.
  const uint32_t end =
      std::atomic_ref<uint32_t>(system->firstNewEffect).load(std::memory_order_acquire);
  for (uint32_t i = system->firstActiveEffect; i != end; ++i) {
    FxEffect* effect = FX_EffectFromHandle(system, system->effectRing[i % FX_EFFECT_LIMIT]);
    if (!effect || !effect->def) continue;
    const uint32_t defFlags = effect->def->flags;
    if (shadow && !(defFlags & FX_DEF_DRAW_IN_SHADOWS)) continue;
    if (emissive && !(defFlags & (FX_DEF_EMISSIVE | FX_DEF_EMISSIVE_ALT))) continue;
    // Each effect replaces the light terms in the shared draw state. FX_DrawEffectElemList then
    // copies them for the clouds.
    if (!shadow) FX_SetupEffectLightTerms(system, effect, &ds);
    FX_DrawEffectElems(buffer, system, effect, msecDraw, &ds);
    if (effect->firstTrailHandle != FX_HANDLE_NONE) {
      // The running batch is closed first so that this effect's sprites lie ahead of the reserved
      // entry. Otherwise a later effect with the same material could extend the batch, and it
      // would be queued behind the trails.
      FX_DeferBatch(buffer, &system->codeMeshBatch);
      const int32_t entry = FX_ReserveDeferredSurf();
      // Past the list's room the effect's trails are not drawn this pass.
      if (trailCount < FX_TRAIL_EFFECT_LIST_LIMIT) trails[trailCount++] = TrailEffect{entry, i};
    }
    FX_DrawEffectElemList(system, effect, &ds, 2, msecDraw);
  }
  FX_DeferBatch(buffer, &system->codeMeshBatch);

  const FxTrailDrawRoutine drawTrails = g_trailRoutine.load();
  for (int32_t t = 0; t < trailCount; ++t) {
    // Trails are drawn after the walk but must appear at their effect's place. With reserved
    // entries 3 and 7, entries 0 to 2 are emitted, the trails of the first effect follow, then
    // entries 4 to 6 and the second effect's trails.
    FX_FlushDeferredSurfsUpTo(buffer, trails[t].entry);
    FxEffect* effect = FX_EffectFromHandle(system, system->effectRing[trails[t].ringPosition % FX_EFFECT_LIMIT]);
    if (drawTrails && effect) {
      ds.effect = effect;
      ds.drawEffect = effect;
      // Set again because the walk has left the last effect's terms in the shared state.
      if (!shadow) FX_SetupEffectLightTerms(system, effect, &ds);
      drawTrails(&ds, buffer, system, effect, msecDraw);
    }
    // Goes straight to the buffer and not to the queue; a queued batch would land behind the
    // entries that are still waiting.
    FX_FlushBatch(buffer, &system->codeMeshBatch, false, nullptr);
  }
  FX_FlushDeferredSurfs(buffer);
  if (emissive) R_EndFlareList();
}

// ---------------------------------------------------------------------------
// Batching and the deferred queue
// ---------------------------------------------------------------------------

void FX_BeginBatch(CodeMeshBuffer* buffer, uint16_t* firstIndex, FxCodeMeshBatch* batch, const Material* material,
                   uint32_t vertexBase, const char* name, uint16_t sortKey) {
  // The running batch goes on only while material, vertex base and sort key all match; the name is
  // not compared. An empty batch is restarted even on a match, so that firstIndex points at the
  // new indices. The caller adds to indexCount as it writes them, and they must be contiguous.
  if (batch->indexCount != 0 && batch->material == material && batch->vertexBase == vertexBase &&
      batch->sortKey == sortKey)
    return;
  FX_DeferBatch(buffer, batch);
  batch->firstIndex = firstIndex;
  batch->material = material;
  batch->name = name;
  batch->indexCount = 0;
  batch->vertexBase = vertexBase;
  batch->sortKey = sortKey;
}

void FX_DeferBatch(CodeMeshBuffer* buffer, FxCodeMeshBatch* batch) {
  if (batch->indexCount == 0) return;
  // With the queue full the batch is dropped, but its count is still cleared so the caller can
  // begin the next one.
  if (g_deferredCount < FX_DEFERRED_SURF_LIMIT) {
    const uint16_t* base = g_indexBase ? g_indexBase : R_GetCodeMeshIndexBase(buffer);
    FxDeferredSurf& e = g_deferred[g_deferredCount++];
    e.material = batch->material;
    e.vertexBase = batch->vertexBase;
    // Stored as an offset: a batch that starts 120 indices past the base keeps 120.
    e.firstIndex = static_cast<uint32_t>(batch->firstIndex - base);
    e.indexCount = batch->indexCount;
    e.sortKey = batch->sortKey;
    e.name = batch->name;
  }
  // A count of 0 is what marks a batch empty, so deferring or flushing it again does nothing.
  batch->indexCount = 0;
}

void FX_FlushBatch(CodeMeshBuffer* buffer, FxCodeMeshBatch* batch, bool withArgument, const void* argument) {
  if (batch->indexCount == 0) return;
  CodeMeshDrawSurf surf{};
  surf.material = batch->material;
  surf.vertexBase = batch->vertexBase;
  surf.firstIndex = batch->firstIndex;
  surf.indexCount = batch->indexCount;
  surf.name = batch->name;
  surf.sortKey = batch->sortKey;
  int32_t slot = 0;
  // One argument is 16 bytes, and `argument` must point at that many. If the buffer has no room
  // for it, the surface is still added, without an argument.
  if (withArgument && R_ReserveCodeMeshArgs(buffer, 1, &slot)) {
    std::memcpy(R_GetCodeMeshArg(buffer, slot), argument, 16);
    surf.firstArg = slot;
    surf.argCount = 1;
  }
  R_AddCodeMeshDrawSurf(buffer, &surf);
  batch->indexCount = 0;
}

// Must run before a pass defers anything: it drops leftovers and fixes the base that the offsets
// are measured from.
void FX_ResetDeferredSurfs(CodeMeshBuffer* buffer) {
  g_deferredCount = 0;
  g_deferredEmitted = 0;
  g_indexBase = R_GetCodeMeshIndexBase(buffer);
}

// Holds a place in the order by queueing an entry with no indices, which emitSurf passes over.
// Returns -1 when the queue is full.
int32_t FX_ReserveDeferredSurf() {
  if (g_deferredCount >= FX_DEFERRED_SURF_LIMIT) return -1;
  g_deferred[g_deferredCount] = FxDeferredSurf{};
  return g_deferredCount++;
}

void FX_FlushDeferredSurfsUpTo(CodeMeshBuffer* buffer, int32_t entry) {
  // A negative entry, the answer of a full queue, emits everything waiting.
  const int32_t stop = entry < 0 ? g_deferredCount : std::min(entry, g_deferredCount);
  for (; g_deferredEmitted < stop; ++g_deferredEmitted) emitSurf(buffer, g_deferred[g_deferredEmitted]);
  // Steps over the reserved entry itself, as the caller now draws its contents directly.
  if (entry >= 0 && g_deferredEmitted == entry && entry < g_deferredCount) ++g_deferredEmitted;
}

void FX_FlushDeferredSurfs(CodeMeshBuffer* buffer) {
  for (; g_deferredEmitted < g_deferredCount; ++g_deferredEmitted) emitSurf(buffer, g_deferred[g_deferredEmitted]);
  g_deferredCount = 0;
  g_deferredEmitted = 0;
}

int32_t FX_DeferredSurfCount() { return g_deferredCount; }
int32_t FX_DeferredSurfEmittedCount() { return g_deferredEmitted; }

// ---------------------------------------------------------------------------
// Element order
// ---------------------------------------------------------------------------

FxElemSortKey FX_GetElemSortKey(FxSystem* system, const FxEffect* effect, const FxElemDef* elemDef, FxElem* elem) {
  // A fresh zeroed state holds only what FX_GetElemWorldOrigin reads. Distances are taken from
  // system->camera and not from drawCamera, which the draw passes use by default.
  FxDrawState ds;
  std::memset(&ds, 0, sizeof(ds));
  ds.system = system;
  ds.effect = effect;
  ds.elemDef = elemDef;
  ds.camera = &system->camera;
  ds.randomSeed = FX_ElemSeed(elem->sequence, effect->randomSeed, elemDef->seedOffset, elem->msecBegin);
  FX_GetElemWorldOrigin(&ds, elem->origin);
  const float rel[3] = {ds.origin[0] - system->camera.origin[0], ds.origin[1] - system->camera.origin[1],
                        ds.origin[2] - system->camera.origin[2]};
  // The squared distance orders the same as the distance and saves the root: an offset of (3, 4,
  // 0) gives 25.
  return FxElemSortKey{elemDef->sortOrder, Vec3Dot(rel, rel)};
}

// Whether the existing element stays ahead of the added one. Types above 7 do so whatever their
// keys; after that the lower sort order goes first, and within one order the farther element, so
// 400 stays ahead of 100. Equal keys answer false, which puts the added element in front of its
// equal.
bool FX_ElemSortsBefore(const FxElemDef* existingDef, const FxElemSortKey& existing, const FxElemSortKey& added) {
  if (!existingDef || existingDef->visualCount == 0) return false;
  if (existingDef->elemType > FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION) return true;
  if (existing.sortOrder != added.sortOrder) return existing.sortOrder < added.sortOrder;
  return existing.distanceSq > added.distanceSq;
}

// The element must already be linked into list 0. That list is an unsorted part followed by a
// sorted part that starts at firstSortedElemHandle; this moves the element to its place in the
// sorted part. Without a definition the list stays as it is.
void FX_InsertSortedElem(FxSystem* system, FxEffect* effect, FxElem* elem, uint32_t elemHandle) {
  const FxElemDef* def = elemDefOf(effect, elem);
  if (!def) return;
  const FxElemSortKey key = FX_GetElemSortKey(system, effect, def, elem);
  const uint32_t index = elemHandle / 12;
  // Take the element out of the list.
  if (effect->firstSortedElemHandle == elemHandle) effect->firstSortedElemHandle = system->elemNext[index];
  // Unlinking mends both neighbours, or the list head when there is no previous element. If the
  // element itself headed the sorted part, the head has already moved on to its successor.
  const uint32_t prev = system->elemPrev[index];
  const uint32_t next = system->elemNext[index];
  if (prev != FX_HANDLE_NONE) system->elemNext[prev / 12] = next;
  else effect->firstElemHandle[0] = next;
  if (next != FX_HANDLE_NONE) system->elemPrev[next / 12] = prev;
  // Walk the sorted part to the first element not ahead of it.
  uint32_t before = FX_HANDLE_NONE;  // the element it goes in front of
  uint32_t last = FX_HANDLE_NONE;    // the one it follows
  uint32_t h = effect->firstSortedElemHandle;
  if (h == FX_HANDLE_NONE) {
    // No sorted part yet: it follows every element of the list.
    for (uint32_t k = effect->firstElemHandle[0]; k != FX_HANDLE_NONE; k = system->elemNext[k / 12]) last = k;
  } else {
    // Starts with the last unsorted element, or none, so that a new first sorted element is linked
    // behind the unsorted part.
    last = system->elemPrev[h / 12];
  }
  for (; h != FX_HANDLE_NONE; h = system->elemNext[h / 12]) {
    FxElem* other = &system->elems[h / 12];
    const FxElemDef* otherDef = elemDefOf(effect, other);
    // With sorted squared distances 900, 400 and 100 and an equal sort order, a new 250 stops at
    // 100 and goes between 400 and 100. An element without a definition borrows `def` just to form
    // a key; the comparison then answers false before reading it.
    if (!FX_ElemSortsBefore(otherDef, FX_GetElemSortKey(system, effect, otherDef ? otherDef : def, other), key)) {
      before = h;
      break;
    }
    last = h;
  }
  system->elemPrev[index] = last;
  system->elemNext[index] = before;
  if (last != FX_HANDLE_NONE) system->elemNext[last / 12] = elemHandle;
  else effect->firstElemHandle[0] = elemHandle;
  if (before != FX_HANDLE_NONE) system->elemPrev[before / 12] = elemHandle;
  // True when the element went in front of the old head, and also when there was no sorted part,
  // as both handles are then FX_HANDLE_NONE. Either way it becomes the new head.
  if (effect->firstSortedElemHandle == before) effect->firstSortedElemHandle = elemHandle;
}

// ---------------------------------------------------------------------------
// The worker passes
// ---------------------------------------------------------------------------

namespace {

// The command's first bytes hold the system pointer. They are copied out, so the data needs no
// particular alignment.
FxSystem* systemOf(const void* data) {
  void* system = nullptr;
  if (data) std::memcpy(&system, data, sizeof(system));
  return static_cast<FxSystem*>(system);
}

// The entry points of the passes treat a negative time as nothing to draw.
int32_t drawTimeOf(const FxSystem* system) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(system->msecDraw)).load(std::memory_order_acquire);
}

// Claims the buffer, draws the system into it under the read lock (unless
// drawing is off) and gives it back. before: drawn first, without the lock
// and whether or not drawing is off.
void drawPass(FxSystem* system, int32_t owner, int32_t bufferIndex,
              void (*before)(CodeMeshBuffer*, FxSystem*, const FxVertsCmd*) = nullptr,
              const FxVertsCmd* cmd = nullptr) {
  CodeMeshBuffer* buffer = nullptr;
  // If the buffer cannot be claimed, nothing is drawn, `before` included.
  if (!R_LockCodeMeshBuffer(owner, bufferIndex, &buffer) || !buffer) return;
  if (before) before(buffer, system, cmd);
  if (!drawingOff(system)) {
    // The read lock is taken first and g_codeMeshDraw inside it; code that needs both must keep
    // this order.
    FX_ReadLock(system->lockWord);
    FX_DrawSystemToCodeMesh(buffer, system, drawTimeOf(system));
    FX_ReadUnlock(system->lockWord);
  }
  R_UnlockCodeMeshBuffer(buffer);
}

// Before the first camera hand-over there is no view to face.
void drawCodeSprites(CodeMeshBuffer* buffer, FxSystem* system, const FxVertsCmd* cmd) {
  if (!system->drawCamera.isValid) return;
  // Released on return, before drawPass goes on to FX_DrawSystemToCodeMesh, which takes the same
  // mutex.
  std::lock_guard<std::mutex> hold(g_codeMeshDraw);
  // The frame's beams and tracer volumes go ahead of the effects.
  const FxBeamList* beams = cmd && cmd->beams ? static_cast<const FxBeamList*>(cmd->beams) : FX_GetBeams();
  FX_DrawBeams(buffer, beams, &system->drawCamera);
  const FxLineQuadList* list =
      cmd && cmd->lineQuads ? static_cast<const FxLineQuadList*>(cmd->lineQuads) : FX_GetLineQuadList();
  const FxLineQuadQueue lineQuads = FX_LineQuadQueueOf(list);
  FX_DrawLineQuads(buffer, &lineQuads, system);
  FX_DrawCodeSprites(buffer, &system->drawCamera);
}

}  // namespace

void FX_DrawTranslucent(const void* data) {
  FxSystem* system = systemOf(data);
  if (!system || drawTimeOf(system) < 0) return;
  R_BeginLightGridAccess();
  drawPass(system, FX_CODE_MESH_OWNER_TRANSLUCENT, R_CODE_MESH_TRANSLUCENT, nullptr);
  R_EndLightGridAccess();
}

void FX_DrawEmissive(const void* data) {
  FxSystem* system = systemOf(data);
  if (!system || drawTimeOf(system) < 0) return;
  R_BeginLightGridAccess();
  FxVertsCmd cmd;
  // This pass needs the whole command, since its beam and line-quad lists go to drawCodeSprites. A
  // null list falls back to the module's current one.
  std::memcpy(&cmd, data, sizeof(cmd));
  drawPass(system, FX_CODE_MESH_OWNER_EMISSIVE, R_CODE_MESH_EMISSIVE, drawCodeSprites, &cmd);
  R_EndLightGridAccess();
}

void FX_DrawShadowCascades(const void* data) {
  FxSystem* system = systemOf(data);
  if (!system || drawTimeOf(system) < 0) return;
  if (!boolSetting(fxDvars.fx_cast_shadow, true) || !R_SunShadowsActive()) return;
  const int32_t cascades = R_GetSunShadowCascadeCount();
  // Each cascade has its own buffer, claimed and returned in turn, so failing to claim one leaves
  // the others unaffected.
  for (int32_t c = 0; c < cascades; ++c)
    drawPass(system, FX_CODE_MESH_OWNER_SHADOW, R_CODE_MESH_FIRST_SHADOW + c, nullptr);
}

void FX_DrawNonSpriteElems(const void* data) {
  FxPass5Cmd cmd;
  std::memcpy(&cmd, data, sizeof(cmd));
  FxSystem* system = static_cast<FxSystem*>(cmd.system);
  if (system && !drawingOff(system) && drawTimeOf(system) >= 0) {
    R_BeginSparkMesh();
    FX_ReadLock(system->lockWord);
    const int32_t msecDraw = drawTimeOf(system);
    const uint32_t end = std::atomic_ref<uint32_t>(system->firstNewEffect).load(std::memory_order_acquire);
    const uint32_t first = system->firstActiveEffect;
    // The four jobs claim runs of effects: one shared counter bumped per
    // effect costs more in cache traffic than most effects take to draw.
    constexpr uint32_t RUN = 16;
    uint32_t own = first;
    for (;;) {
      // Both forms yield the run's first position and advance by 16. Without a shared cursor,
      // `own` goes from 100 to 116 and yields 100. A shared cursor must count the same ring
      // positions as firstActiveEffect.
      const uint32_t run = cmd.cursor ? cmd.cursor->fetch_add(RUN) : (own += RUN) - RUN;
      // Distances from `first` are compared, so the test still holds when the unsigned counters
      // wrap. With first 100 and end 140 the runs start at 100, 116 and 132; the next, 148, is 48
      // past the start against 40 and stops the job.
      if (run - first >= end - first) break;
      const uint32_t left = end - run;
      // The last run is cut to what is left: from 132 to 140 it covers 8 effects.
      for (uint32_t i = run; i != run + std::min(RUN, left); ++i) {
        FxEffect* effect = FX_EffectFromHandle(system, system->effectRing[i % FX_EFFECT_LIMIT]);
        if (effect && effect->def) FX_DrawEffectElemList(system, effect, nullptr, 1, msecDraw);
      }
    }
    FX_ReadUnlock(system->lockWord);
    R_EndSparkMeshUse();
  }
  // The instance that ends the frame's pass-5 work queues the vertex passes.
  if (cmd.remaining && cmd.remaining->fetch_sub(1) == 1) {
    // fetch_sub returns the value before the decrement, so the last job to finish sees 1. The
    // countdown stands outside the drawing test: the vertex passes are queued even when this job
    // drew nothing.
    FxVertsCmd verts{};
    verts.system = cmd.system;
    verts.beams = cmd.beams;
    verts.lineQuads = cmd.lineQuads;
    R_AddWorkerCmd(WRKCMD_FX_TRANS_VERTS, &verts);
    R_AddWorkerCmd(WRKCMD_FX_SHADOW_VERTS, &verts);
    R_AddWorkerCmd(WRKCMD_FX_VERTS, &verts);
  }
}

void FX_DrawEffectSpotLights(FxSystem* system, const FxCamera* camera, FxEffect* effect, int32_t msecDraw) {
  if (!effect || !effect->def || isHidden(system, effect)) return;
  FxDrawState ds;
  initDrawState(&ds, system, effect, nullptr, msecDraw, -1, camera);
  // Only the tint is taken over; the dynamic light stays zero from the state's initialization.
  std::memcpy(ds.tint, effect->lightingTint, sizeof(ds.tint));
  for (uint32_t h = effect->firstSpotLightElemHandle; h != FX_HANDLE_NONE; h = nextElem(system, h)) {
    FxElem* elem = elemOf(system, h);
    if (!elem) break;
    const FxElemDef* def = elemDefOf(effect, elem);
    if (def) FX_DrawElement(def, elem, h, &ds);
  }
}

void FX_DrawSpotLightEffects(FxSystem* system, const FxCamera* camera) {
  if (!system || drawingOff(system)) return;
  const uint32_t flags = std::atomic_ref<uint32_t>(system->flags).load(std::memory_order_relaxed);
  if ((flags & FX_SYSTEM_SPOT_LIGHTS_HIDDEN) || !boolSetting(fxDvars.fx_draw_spotLight, true)) return;
  for (int32_t s = 0; s < FX_SPOT_LIGHT_LIMIT; ++s) {
    const uint32_t handle = system->spotLightEffect[s];
    // Slots may be empty anywhere in the table, so the scan goes on past them.
    if (handle == FX_HANDLE_NONE) continue;
    FX_DrawEffectSpotLights(system, camera, FX_EffectFromHandle(system, handle), drawTimeOf(system));
  }
}
