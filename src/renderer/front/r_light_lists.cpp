// Per-light surface lists: the world surfaces and static models inside each
// kept dynamic light, the scene's entities it reaches, and the light views
// the backend draws.
#include "renderer/front/r_light_lists.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_ent_lists.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_sphere_query.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// Element s belongs to the light at index s of the current view's dynamic array. The slots are not
// keyed by view, so building, entity adding and view setup have to finish for one view before
// another view's lists are built.
GfxLightSlot g_slots[R_MAX_LIGHT_SLOTS];
// Borrowed, not copied, so the record has to outlive its use here. While it is null, scene DObjs,
// models and brushes add nothing to the lists; dynamic models and brushes bring their own surfaces
// and do not need it.
const RLightSurfaceSource* g_surfaceSource = nullptr;
const RFxLightHooks* g_fxLightHooks = nullptr;

const HookRecordRegistration R_FX_LIGHT_HOOKS_RECORD{
    "RFxLightHooks", [] { return hookRecord(g_fxLightHooks); },
    HOOK_MEMBERS(RFxLightHooks, HOOK_NEEDED(spotLightOwners))};

// One light at a time: the static-model callbacks read these.
struct PassState {
  // One bit per static model, highest bit first. Null makes the callbacks refuse every static
  // model unless all of them are allowed.
  const uint32_t* cameraStaticBits = nullptr;
  bool allStaticModels = false;
  // Planes of the spot light being processed. R_StaticModelInSpotLight reads them from here, not
  // from its parms, so they must be set before the static models are filtered.
  LightPlanes spotPlanes{};
  // Storage behind the query's bit pointers, refilled for each light.
  std::vector<uint32_t> surfaceEntryBits;
  std::vector<uint32_t> staticModelBits;
};
PassState g_pass;

bool dvarOn(const dvar* d, bool fallback) { return d ? d->current.enabled : fallback; }

// Bit 0 is the top bit of word 0. For i = 35 the word is 1 and the mask is 0x80000000 >> 3 =
// 0x10000000. The index is not checked, so the caller must keep it inside the set.
bool bitHighFirst(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] & (0x80000000u >> (i & 31))) != 0; }

LightBox toBox(const float* centre, const float* halfSize) {
  return LightBox{{centre[0], centre[1], centre[2]}, {halfSize[0], halfSize[1], halfSize[2]}};
}

// Turns corners into centre and half extent: mins -8 and maxs 24 on an axis give centre 8 and half
// size 16.
LightBox boxFromBounds(const float* mins, const float* maxs) {
  LightBox b;
  for (int32_t i = 0; i < 3; ++i) {
    b.centre[i] = 0.5f * (mins[i] + maxs[i]);
    b.halfSize[i] = 0.5f * (maxs[i] - mins[i]);
  }
  return b;
}

// A brush's box against a light: an omni light's sphere, a spot light's
// planes.
bool boxReachedByLight(const LightBox& box, const SceneLight& light, const LightPlanes& planes) {
  // The planes are read only for a spot light, so a caller may pass an unfilled element for an
  // omni light. The sphere test takes the squared radius.
  if (light.type != R_LIGHT_SPOT) return !R_BoxOutsideSphere(&box, light.origin, light.radius * light.radius);
  return R_BoxInsidePlanes(&planes, &box) != 0;
}

// A missing world, a missing box array or an index past the world's surfaces counts as outside, so
// such a surface is rejected instead of read.
bool surfaceBoxInPlanes(uint32_t surface, const LightPlanes* planes) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !w->statics.surfaceBoxes || surface >= w->surfaceCount) return false;
  const GfxCullBox& box = w->statics.surfaceBoxes[surface];
  const LightBox b = toBox(box.centre, box.halfSize);
  return R_BoxInsidePlanes(planes, &b) != 0;
}

// Sizes the query's bit sets for the current world and runs it.
void queryWorld(GfxSphereQuery* q, const LightSphere& sphere) {
  const GfxWorldFront* w = R_GetWorld();
  const uint32_t entries = w ? w->statics.surfaceEntryCount : 0;
  const uint32_t models = w ? w->statics.staticModelCount : 0;
  // Rounds up to whole words and adds one, so 64 entries take 3 words and an empty world still has
  // a word to point at. The assign also zeroes the words, which keeps the previous light's hits
  // out of this query.
  g_pass.surfaceEntryBits.assign((entries + 31) / 32 + 1, 0u);
  g_pass.staticModelBits.assign((models + 31) / 32 + 1, 0u);
  // The query only borrows these vectors. Its pointers are good until the next call reassigns
  // them, so a light's filtering must be done before the next light is queried.
  q->surfaceEntryBits = g_pass.surfaceEntryBits.data();
  q->staticModelBits = g_pass.staticModelBits.data();
  std::memcpy(q->centre, sphere.centre, sizeof(q->centre));
  q->radius = sphere.radius;
  q->radiusSq = sphere.radiusSq;
  R_SphereQueryWorld(q);
}

void buildRuns(const GfxSurface** refs, uint32_t count, int32_t capacity, WorldSurfRunList* out,
               const GfxViewInfo* viewInfo) {
  *out = WorldSurfRunList{};
  // The list was reset just above, so a light without surfaces ends with an empty run list and not
  // with the runs it had before.
  if (!count) return;
  const WorldRunCapacity cap{capacity, out};
  // Depth sorting needs the view's origin, so without a view the plain order is used even when the
  // dvar is on.
  if (dvarOn(rdv.r_depthSortEnable, false) && viewInfo)
    R_AddWorldSurfacesLightDepthSorted(refs, static_cast<int32_t>(count), cap, viewInfo->viewParms.origin);
  else
    R_AddWorldSurfacesLight(refs, static_cast<int32_t>(count), cap);
}

// Appends at the list's count; the adders stop at the list's end.
template <typename Add>
void appendTo(GfxLightSurfList& list, Add add) {
  // The adder gets the first free element and the end, and returns the position after its last
  // write. With a count of 100 and three surfaces written it returns surfs + 103, and the count
  // becomes 103.
  DrawSurf* begin = list.surfs + list.count;
  DrawSurf* end = list.surfs + R_LIGHT_LIST_SURFS;
  DrawSurf* after = add(begin, end);
  list.count = static_cast<uint32_t>(after - list.surfs);
}

// The index is the entity's position in the scene array, which the source uses to find its
// surfaces. They are consumed at once, because the scene's source reuses its buffers on the next
// call.
void addDObj(uint32_t index, const GfxSceneEntity& ent, uint32_t technique, GfxLightSurfList& list) {
  if (!g_surfaceSource || !g_surfaceSource->dobjSurfaces) return;
  const RModelSurfaceInput* surfs = nullptr;
  const int32_t n = g_surfaceSource->dobjSurfaces(index, technique, &surfs);
  if (n <= 0 || !surfs) return;
  appendTo(list, [&](DrawSurf* cur, DrawSurf* end) {
    return R_AddDObjSurfaces(ent, surfs, n, cur, end, R_LIGHT_EXCLUDED_MATERIAL_TEXT);
  });
}

void addModel(uint32_t index, uint32_t technique, GfxLightSurfList& list) {
  if (!g_surfaceSource || !g_surfaceSource->modelSurfaces) return;
  const RModelSurfaceInput* surfs = nullptr;
  RModelSurfaceInfo info{};
  const int32_t n = g_surfaceSource->modelSurfaces(index, technique, &info, &surfs);
  if (n <= 0 || !surfs) return;
  appendTo(list, [&](DrawSurf* cur, DrawSurf* end) { return R_AddXModelSurfaces(info, surfs, n, cur, end); });
}

void addBrush(uint32_t index, uint32_t technique, GfxLightSurfList& list) {
  if (!g_surfaceSource || !g_surfaceSource->brushSurfaces) return;
  const RBModelSurfaceInput* surfs = nullptr;
  const int32_t n = g_surfaceSource->brushSurfaces(index, technique, &surfs);
  if (n <= 0 || !surfs) return;
  appendTo(list, [&](DrawSurf* cur, DrawSurf* end) { return R_AddBModelSurfaces(surfs, n, cur, end); });
}

// Such a light would fill neither list: the lit list refuses dopl lights, and without a dynamic
// shadow it is not treated as a caster. The entity loops use this to skip it before any bounds
// test.
bool isOplWithoutShadow(const SceneLight& l) { return l.dopl && !l.dynamicShadow; }

// ---- the scene's source ----------------------------------------------------

// The light lists run on one thread at a time: the answers live here until
// the next call.
struct SceneSourceScratch {
  std::vector<RModelSurfaceInput> described;
  // Shared by DObjs, scene models and dynamic models. Each filtering overwrites the one before, so
  // a returned pointer must be used up before the next request.
  std::vector<RModelSurfaceInput> kept;
  std::vector<RBModelSurfaceInput> keptBrush;
  std::vector<RBModelSurfaceInput> dynBrushSurfaces;
  std::vector<RLightDynBrushEntry> dynBrushes;
  std::vector<RModelSurfaceInput> dynModelSurfaces;
  std::vector<RDynModelDrawEntry> dynModels;
  // Where each entry's surfaces start while the surfaces still grow.
  std::vector<size_t> firsts;
};
// Built on first use and kept for the life of the program, so the vectors retain their capacity
// and later frames seldom allocate.
SceneSourceScratch& sceneScratch() {
  static SceneSourceScratch scratch;
  return scratch;
}
constexpr int32_t MAX_DOBJ_LIGHT_SURFACES = 2048;

int32_t keepWithTechnique(const RModelSurfaceInput* in, int32_t n, uint32_t technique,
                          const RModelSurfaceInput** out) {
  // Filters by copying into the shared buffer. Null input or a count of zero or less gives 0, and
  // the output pointer may then be null, so callers test the count first.
  std::vector<RModelSurfaceInput>& kept = sceneScratch().kept;
  kept.clear();
  for (int32_t i = 0; in && i < n; ++i)
    if (in[i].kind != MODEL_SURF_KIND_HIDDEN && R_ModelMaterialHasTechnique(in[i].material, technique))
      kept.push_back(in[i]);
  *out = kept.data();
  return static_cast<int32_t>(kept.size());
}

int32_t sceneDObjSurfaces(uint32_t sceneDObj, uint32_t technique, const RModelSurfaceInput** out) {
  std::vector<RModelSurfaceInput>& described = sceneScratch().described;
  // The vector stays at this size between calls, so only the first one allocates. The same
  // constant is passed as the limit, which keeps the writer inside the buffer.
  described.resize(MAX_DOBJ_LIGHT_SURFACES);
  const int32_t n = R_GetDObjSurfaceInputs(sceneDObj, described.data(), MAX_DOBJ_LIGHT_SURFACES);
  return keepWithTechnique(described.data(), n, technique, out);
}

int32_t sceneModelSurfaces(uint32_t sceneModel, uint32_t technique, RModelSurfaceInfo* info,
                           const RModelSurfaceInput** out) {
  const RModelSurfaceInput* surfs = nullptr;
  const int32_t n = R_GetSceneModelSurfaces(sceneModel, info, &surfs);
  return keepWithTechnique(surfs, n, technique, out);
}

int32_t sceneBrushSurfaces(uint32_t sceneBrush, uint32_t technique, const RBModelSurfaceInput** out) {
  const RBModelSurfaceInput* surfs = nullptr;
  const int32_t n = R_GetSceneBrushSurfaces(sceneBrush, &surfs);
  // Same scheme as keepWithTechnique, but with no hidden-surface test. The buffer is also used by
  // addDynBrush.
  std::vector<RBModelSurfaceInput>& kept = sceneScratch().keptBrush;
  kept.clear();
  for (int32_t i = 0; surfs && i < n; ++i)
    if (R_ModelMaterialHasTechnique(surfs[i].material, technique)) kept.push_back(surfs[i]);
  *out = kept.data();
  return static_cast<int32_t>(kept.size());
}

// Has static storage, so the pointer handed out by R_GetSceneLightSurfaceSource stays valid. It
// takes effect only once it is passed to R_SetLightSurfaceSource.
constexpr RLightSurfaceSource SCENE_SOURCE{sceneDObjSurfaces, sceneModelSurfaces, sceneBrushSurfaces,
                                           R_AddStaticModelsLight};

// A dynamic model of the view's draw list, by its bounding sphere, as a
// static scene model; its surfaces kept to the technique.
void addDynBrush(const RLightDynBrushEntry& d, uint32_t technique, GfxLightSurfList& list) {
  // The entry already carries its surfaces, so this path bypasses g_surfaceSource and filters them
  // directly.
  std::vector<RBModelSurfaceInput>& kept = sceneScratch().keptBrush;
  kept.clear();
  for (int32_t i = 0; d.surfaces && i < d.surfaceCount; ++i)
    if (R_ModelMaterialHasTechnique(d.surfaces[i].material, technique)) kept.push_back(d.surfaces[i]);
  if (kept.empty()) return;
  appendTo(list, [&](DrawSurf* cur, DrawSurf* end) {
    return R_AddBModelSurfaces(kept.data(), static_cast<int32_t>(kept.size()), cur, end);
  });
}

void addDynModel(const RDynModelDrawEntry& d, uint32_t technique, GfxLightSurfList& list) {
  const RModelSurfaceInput* surfs = nullptr;
  // The filtered copy lives in the shared scratch and is appended before anything else can
  // overwrite it.
  const int32_t n = keepWithTechnique(d.surfaces, d.surfaceCount, technique, &surfs);
  if (n <= 0) return;
  appendTo(list, [&](DrawSurf* cur, DrawSurf* end) { return R_AddXModelSurfaces(d.info, surfs, n, cur, end); });
}

}  // namespace

// ---- slots -----------------------------------------------------------------

GfxLightSlot* R_GetLightSlot(int32_t slot) { return slot >= 0 && slot < R_MAX_LIGHT_SLOTS ? &g_slots[slot] : nullptr; }

// Clears the view and the lit count only. The shadow view pointer, the shadow list and the static
// models stay as they were; R_BuildDynamicLightLists renews the latter two. A slot out of range is
// ignored.
void R_ResetLightSlot(int32_t slot) {
  GfxLightSlot* s = R_GetLightSlot(slot);
  if (!s) return;
  s->view = GfxLightView{};
  s->lit.count = 0;
}

// A null view turns off the world's shadow gathering for a spot light in this slot, and for a dopl
// spot light its static models too. The pointer is kept, so the view must live until the lists are
// built.
void R_SetLightSlotShadowView(int32_t slot, GfxLightView* shadowView) {
  if (GfxLightSlot* s = R_GetLightSlot(slot)) s->shadowView = shadowView;
}

// Borrows the upper half of the list's own storage for the gathered surface pointers. They must be
// turned into runs before draw surfaces are appended, since a list that grows past its middle
// overwrites them.
const GfxSurface** R_LightSlotSurfaceRefs(GfxLightSurfList* list) {
  return reinterpret_cast<const GfxSurface**>(&list->surfs[R_LIGHT_LIST_SURFS / 2]);
}

void R_SetLightSurfaceSource(const RLightSurfaceSource* source) { g_surfaceSource = source; }
const RLightSurfaceSource* R_GetLightSurfaceSource() { return g_surfaceSource; }
const RLightSurfaceSource* R_GetSceneLightSurfaceSource() { return &SCENE_SOURCE; }

// Checks the technique against the table's size before indexing. A null material or technique set
// counts as not having it, which drops the surface from the light.
bool R_ModelMaterialHasTechnique(const RModelSurfaceMaterial* material, uint32_t technique) {
  return material && material->techniqueSet && technique < R_TECHNIQUE_TYPE_COUNT &&
         material->techniqueSet->techniques[technique] != nullptr;
}
void R_SetFxLightHooks(const RFxLightHooks* hooks) { g_fxLightHooks = hooks; }

// ---- callbacks -------------------------------------------------------------

bool R_SurfaceMayBeLit(uint32_t surface, void* parms) {
  // Without lit bits no surface can be ruled out, so every one is accepted.
  const uint32_t* bits = static_cast<const RLightSurfaceParms*>(parms)->litBits;
  return !bits || bitHighFirst(bits, surface);
}

bool R_SurfaceInSpotLight(uint32_t surface, void* parms) {
  const RLightSurfaceParms* p = static_cast<const RLightSurfaceParms*>(parms);
  // The bit test comes first because it is cheaper than the box test and may settle the answer
  // alone.
  return R_SurfaceMayBeLit(surface, parms) && surfaceBoxInPlanes(surface, &p->planes);
}

// Does not look at the lit bits: a surface that receives no dynamic light can still block it.
bool R_SurfaceCastsSpotShadow(uint32_t surface, void* parms) {
  const RLightSurfaceParms* p = static_cast<const RLightSurfaceParms*>(parms);
  return dvarOn(rdv.r_spotLightShadows, true) && surfaceBoxInPlanes(surface, &p->planes);
}

bool R_StaticModelLitByOmni(uint32_t staticModel, void* parms) {
  // This flag bypasses camera visibility, so models off screen are accepted too.
  if (static_cast<const RLightStaticModelParms*>(parms)->allStaticModels) return true;
  return g_pass.cameraStaticBits && bitHighFirst(g_pass.cameraStaticBits, staticModel);
}

bool R_StaticModelInSpotLight(uint32_t staticModel, void* parms) {
  // Visibility or the override has to pass first, then the box is tested against the planes of the
  // light in progress. A model without bounds is refused.
  if (!R_StaticModelLitByOmni(staticModel, parms)) return false;
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !w->statics.staticModelBounds || staticModel >= w->statics.staticModelCount) return false;
  const GfxStaticModelBounds& b = w->statics.staticModelBounds[staticModel];
  const LightBox box = toBox(b.centre, b.halfSize);
  return R_BoxInsidePlanes(&g_pass.spotPlanes, &box) != 0;
}

// ---- world surfaces and static models --------------------------------------

void R_GatherOmniLightSurfaces(const SceneLight* light, const LightSphere*, const GfxSphereQuery* candidates,
                               int32_t slot, GfxLightView* slotView, const GfxViewInfo* viewInfo) {
  GfxLightSlot* s = R_GetLightSlot(slot);
  if (!s || !light || !candidates) return;
  const GfxWorldFront* w = R_GetWorld();
  // The planes stay empty because R_SurfaceMayBeLit, the only callback used here, reads just the
  // lit bits.
  RLightSurfaceParms parms{w ? w->surfaceLitBits : nullptr, {}};
  // An omni light has no shadow list here, so the second callback and list are null and the mode
  // restricts the filter to the first.
  const RSphereSurfaceAccept accepts[2] = {R_SurfaceMayBeLit, nullptr};
  const GfxSurface** refs = R_LightSlotSurfaceRefs(&s->lit);
  const GfxSurface** const lists[2] = {refs, nullptr};
  uint32_t counts[2] = {0, 0};
  if (R_FilterSphereSurfaces(candidates, candidates->surfaceEntryBits, accepts, &parms, lists, R_LIGHT_LIST_SURFS,
                             counts, R_SPHERE_SURFACES_FIRST_LIST_ONLY))
    R_WarnOncePerFrame(R_WARN_OMNI_SURF_LIST_FULL, static_cast<int32_t>(R_LIGHT_LIST_SURFS),
                       static_cast<double>(light->origin[0]), static_cast<double>(light->origin[1]),
                       static_cast<double>(light->origin[2]));
  // World surfaces reach the view as runs, not as draw surfaces, so the draw list starts at zero
  // for the entities that are appended later.
  s->lit.count = 0;
  if (slotView) buildRuns(refs, counts[0], R_LIGHT_WORLD_RUN_WORDS, &slotView->worldRuns, viewInfo);
}

void R_GatherSpotLightSurfaces(const SceneLight* light, const LightSphere*, const GfxSphereQuery* candidates,
                               int32_t slot, GfxLightView* slotView, GfxLightView* shadowView,
                               const GfxViewInfo* viewInfo) {
  GfxLightSlot* s = R_GetLightSlot(slot);
  if (!s || !light || !candidates) return;
  const GfxWorldFront* w = R_GetWorld();
  RLightSurfaceParms parms{w ? w->surfaceLitBits : nullptr, {}};
  // Both callbacks test against these planes, so they have to be ready before the filter runs.
  R_SpotLightPlanes(light, &parms.planes);
  const RSphereSurfaceAccept accepts[2] = {R_SurfaceInSpotLight, R_SurfaceCastsSpotShadow};
  const GfxSurface** litRefs = R_LightSlotSurfaceRefs(&s->lit);
  const GfxSurface** shadowRefs = R_LightSlotSurfaceRefs(&s->shadow);
  const GfxSurface** const lists[2] = {litRefs, shadowRefs};
  uint32_t counts[2] = {0, 0};
  // Mode 0 fills the lit and the shadow list in one pass. Without a shadow view the second list
  // would have no taker, so only the first is filled.
  const int32_t mode = shadowView ? 0 : R_SPHERE_SURFACES_FIRST_LIST_ONLY;
  if (R_FilterSphereSurfaces(candidates, candidates->surfaceEntryBits, accepts, &parms, lists, R_LIGHT_LIST_SURFS,
                             counts, mode))
    R_WarnOncePerFrame(R_WARN_SPOT_SURF_LIST_FULL, static_cast<int32_t>(R_LIGHT_LIST_SURFS),
                       static_cast<double>(light->origin[0]), static_cast<double>(light->origin[1]),
                       static_cast<double>(light->origin[2]));
  if (!shadowView) counts[1] = 0;
  s->lit.count = 0;
  if (slotView) buildRuns(litRefs, counts[0], R_LIGHT_WORLD_RUN_WORDS, &slotView->worldRuns, viewInfo);
  // As with the lit list, only the count is reset; entity casters are appended from the front once
  // the runs have been made.
  s->shadow.count = 0;
  if (shadowView) buildRuns(shadowRefs, counts[1], R_LIGHT_SHADOW_RUN_WORDS, &shadowView->worldRuns, viewInfo);
}

// First step for a view's lights: it empties the slot lists and gathers the world.
// R_AddLightSceneEntities must come after it, or its surfaces would be dropped by the resets, and
// R_SetupLightViews comes last because it hands over the finished lists.
void R_BuildDynamicLightLists(GfxViewInfo* viewInfo) {
  if (!viewInfo) return;
  GfxViewLights* v = R_GetViewLights(viewInfo->viewIndex);
  if (!v) return;
  g_pass.cameraStaticBits = R_GetWorld() ? R_GetStaticModelVisBits(0) : nullptr;
  g_pass.allStaticModels = dvarOn(rdv.sm_dynlightAllSModels, false);
  RLightStaticModelParms modelParms{g_pass.allStaticModels};
  // The light index doubles as slot index, so lights past the last slot are left out.
  const uint32_t lights = std::min<uint32_t>(v->dynamicCount, R_MAX_LIGHT_SLOTS);
  for (uint32_t s = 0; s < lights; ++s) {
    const SceneLight& light = v->dynamic[s];
    GfxLightSlot& slot = g_slots[s];
    // The slot's shadow list starts empty for every light; the world
    // gathering of a spot light fills it.
    slot.shadow.count = 0;
    LightSphere sphere;
    if (light.type == R_LIGHT_SPOT)
      R_SpotLightBoundingSphere(&sphere, &light);
    else
      R_OmniLightSphere(&sphere, &light);
    GfxSphereQuery query{};
    queryWorld(&query, sphere);
    RSphereStaticModelAccept accept = nullptr;
    if (light.type == R_LIGHT_SPOT) {
      R_GatherSpotLightSurfaces(&light, &sphere, &query, static_cast<int32_t>(s), &slot.view, slot.shadowView,
                                viewInfo);
      // The gathering above kept its planes in local parms. The static-model callback reads
      // g_pass, so they are computed again for it.
      R_SpotLightPlanes(&light, &g_pass.spotPlanes);
      // A dopl spot light takes static models only when it has a shadow view; a dopl omni light
      // below takes none. A null accept means that the filter is not run.
      if (!(light.dopl && !slot.shadowView)) accept = R_StaticModelInSpotLight;
    } else {
      R_GatherOmniLightSurfaces(&light, &sphere, &query, static_cast<int32_t>(s), &slot.view, viewInfo);
      if (!light.dopl) accept = R_StaticModelLitByOmni;
    }
    // Reset even when nothing is accepted, so the slot does not keep the models of an earlier
    // light.
    slot.staticModelCount = 0;
    if (accept) {
      slot.staticModelCount = R_FilterSphereStaticModels(&query, query.staticModelBits, accept, &modelParms,
                                                         slot.staticModels, R_LIGHT_MAX_STATIC_MODELS);
      // A full array is reported even if exactly that many models fit, since the count alone
      // cannot show whether more were left out.
      if (slot.staticModelCount == R_LIGHT_MAX_STATIC_MODELS)
        R_WarnOncePerFrame(R_WARN_LIGHT_STATIC_MODELS, static_cast<int32_t>(R_LIGHT_MAX_STATIC_MODELS));
    }
    // Called for every light, also with a count of zero, so the source must cope with an empty
    // list.
    if (g_surfaceSource && g_surfaceSource->staticModelsLight)
      g_surfaceSource->staticModelsLight(viewInfo, static_cast<int32_t>(s), slot.staticModels,
                                         slot.staticModelCount);
  }
}

// ---- scene entities --------------------------------------------------------

void R_AddLightSceneEntities(GfxViewInfo* viewInfo) {
  // The frame's dynamic models and brushes, with the surfaces of the draw
  // records the view's draw lists made for them.
  std::vector<RModelSurfaceInput>& modelSurfaces = sceneScratch().dynModelSurfaces;
  std::vector<RDynModelDrawEntry>& models = sceneScratch().dynModels;
  std::vector<size_t>& firsts = sceneScratch().firsts;
  modelSurfaces.clear();
  models.clear();
  firsts.clear();
  const uint32_t modelsDrawn = std::min(*R_GetDynModelDrawCount(), R_MAX_DYN_MODEL_DRAWS);
  for (uint32_t i = 0; i < modelsDrawn; ++i) {
    RDynModelDrawEntry entry{};
    if (!R_GetDynModelDrawSurfaces(i, &entry)) continue;
    // Stores an index because a pointer would dangle when the vector reallocates. Two models with
    // 3 and 5 surfaces give starts 0 and 3.
    firsts.push_back(modelSurfaces.size());
    modelSurfaces.insert(modelSurfaces.end(), entry.surfaces, entry.surfaces + entry.surfaceCount);
    models.push_back(entry);
  }
  // The copied entries still point at the getter's surfaces; now that the vector has stopped
  // growing they are redirected to the gathered copy.
  for (size_t k = 0; k < models.size(); ++k) models[k].surfaces = modelSurfaces.data() + firsts[k];
  const RDynModelDrawList dynModels{models.data(), static_cast<int32_t>(models.size())};
  std::vector<RBModelSurfaceInput>& surfaces = sceneScratch().dynBrushSurfaces;
  std::vector<RLightDynBrushEntry>& entries = sceneScratch().dynBrushes;
  surfaces.clear();
  entries.clear();
  // The dynamic models have their final pointers by now, so the starts can be reused for the
  // brushes.
  firsts.clear();
  const uint32_t drawn = std::min(*R_GetDynBrushDrawCount(), R_MAX_DYN_BRUSH_DRAWS);
  for (uint32_t i = 0; i < drawn; ++i) {
    uint32_t dynBrush = 0;
    const RBModelSurfaceInput* surfs = nullptr;
    const int32_t n = R_GetDynBrushSurfaces(i, &dynBrush, &surfs);
    if (n <= 0) continue;
    firsts.push_back(surfaces.size());
    surfaces.insert(surfaces.end(), surfs, surfs + n);
    entries.push_back(RLightDynBrushEntry{dynBrush, nullptr, n});
  }
  // The entries point into the surfaces once these stop growing.
  for (size_t k = 0; k < entries.size(); ++k) entries[k].surfaces = surfaces.data() + firsts[k];
  const RLightDynBrushList dynBrushes{entries.data(), static_cast<int32_t>(entries.size())};
  // Counts are clamped to the array limits before the loops index with them, and empty dynamic
  // lists are passed as null so that their loops are skipped.
  const RLightSceneEntities scene{R_GetSceneDObjs(),   std::min(R_GetSceneDObjCount(), R_MAX_SCENE_DOBJS),
                                  R_GetSceneModels(),  std::min(R_GetSceneModelCount(), R_MAX_SCENE_MODELS),
                                  R_GetSceneBrushes(), std::min(R_GetSceneBrushCount(), R_MAX_SCENE_BRUSHES),
                                  models.empty() ? nullptr : &dynModels,
                                  entries.empty() ? nullptr : &dynBrushes};
  R_AddLightSceneEntitiesFrom(viewInfo, scene);
}

void R_AddLightSceneEntitiesFrom(GfxViewInfo* viewInfo, const RLightSceneEntities& scene) {
  if (!viewInfo) return;
  GfxViewLights* v = R_GetViewLights(viewInfo->viewIndex);
  if (!v) return;
  const uint32_t lights = std::min<uint32_t>(v->dynamicCount, R_MAX_LIGHT_SLOTS);
  // Indexed by slot, with only the spot lights' elements filled. Code that reads an element must
  // test the light's type first.
  LightPlanes planes[R_MAX_LIGHT_SLOTS];
  int32_t spotCount = 0;
  for (uint32_t s = 0; s < lights; ++s) {
    if (v->dynamic[s].type != R_LIGHT_SPOT) continue;
    R_SpotLightPlanes(&v->dynamic[s], &planes[s]);
    ++spotCount;
  }
  // Room for two owners, which is why the hook's returned count is clamped to 0 to 2 before it is
  // used as a bound.
  void* owners[2] = {nullptr, nullptr};
  int32_t ownerCount = 0;
  if (g_fxLightHooks && g_fxLightHooks->spotLightOwners)
    ownerCount = std::clamp(g_fxLightHooks->spotLightOwners(viewInfo->localClientNum, owners), 0, 2);
  const bool spotShadows = dvarOn(rdv.r_spotLightShadows, true);
  // Entity shadows need both dvars: turning off spot light shadows as a whole turns these off too.
  const bool entityShadows = spotShadows && dvarOn(rdv.r_spotLightEntityShadows, true);

  // Animated models.
  const GfxSceneEntity* dobjs = scene.dobjs;
  const uint32_t dobjCount = scene.dobjCount;
  for (uint32_t e = 0; dobjs && e < dobjCount; ++e) {
    const GfxSceneEntity& ent = dobjs[e];
    if (!ent.obj) continue;
    const LightBox box = toBox(ent.cullCentre, ent.cullHalfSize);
    // Numbers the spot lights for this entity, to pair them with the owners. With an omni light in
    // slot 0 and spots in slots 1 and 2, the spots get numbers 0 and 1.
    int32_t k = 0;
    for (uint32_t s = 0; s < lights; ++s) {
      const SceneLight& light = v->dynamic[s];
      if (isOplWithoutShadow(light)) continue;
      if (light.type != R_LIGHT_SPOT) {
        if (R_BoxOutsideSphere(&box, light.origin, light.radius * light.radius)) continue;
      } else {
        // Counted before the bounds test, so a spot light that misses this entity still uses up
        // its number and the next one keeps its own owner.
        const int32_t spot = k++;
        // Owners are paired with lights by number only when there are as many of one as of the
        // other. The owning entity is then left out of its light's lit and shadow lists.
        if (ownerCount == spotCount && spot < ownerCount && owners[spot] == ent.obj) continue;
        if (ownerCount == 2 && spotCount == 1 && owners[0] == ent.obj) continue;
        if (!R_BoxInsidePlanes(&planes[s], &box) || (ent.renderFlags & RF_NO_SPOT_LIGHT)) continue;
      }
      // A dopl light that gets this far has a dynamic shadow, so it can only add to the shadow
      // list.
      if (!light.dopl) addDObj(e, ent, TECHNIQUE_LIGHT_OMNI, g_slots[s].lit);
      if (light.type == R_LIGHT_SPOT && entityShadows && !(ent.renderFlags & RF_NO_SPOT_SHADOW))
        addDObj(e, ent, TECHNIQUE_SHADOWMAP_CASTER, g_slots[s].shadow);
    }
  }

  // Static scene models, by their sphere.
  const GfxSceneModel* models = scene.models;
  const uint32_t modelCount = scene.modelCount;
  for (uint32_t m = 0; models && m < modelCount; ++m) {
    const GfxSceneModel& model = models[m];
    if (!model.model) continue;
    for (uint32_t s = 0; s < lights; ++s) {
      const SceneLight& light = v->dynamic[s];
      if (isOplWithoutShadow(light)) continue;
      if (light.type != R_LIGHT_SPOT) {
        const float d[3] = {model.origin[0] - light.origin[0], model.origin[1] - light.origin[1],
                            model.origin[2] - light.origin[2]};
        // Spheres meet when the distance is at most the sum of the radii. Radii 30 and 100 give a
        // reach of 130, so squared distances up to 16900 pass, and no square root is needed.
        const float reach = model.radius + light.radius;
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > reach * reach) continue;
      } else if (!R_SphereInsidePlanes(&planes[s], model.origin, model.radius)) {
        continue;
      }
      if (!light.dopl) addModel(m, TECHNIQUE_LIGHT_OMNI, g_slots[s].lit);
      if (light.type == R_LIGHT_SPOT && entityShadows) addModel(m, TECHNIQUE_SHADOWMAP_CASTER, g_slots[s].shadow);
    }
  }

  // Dynamic models of the view's draw list that the camera sees, by their
  // bounding sphere, with the rules of the static scene models.
  const uint8_t* dynVis = R_GetDynModelVisBytes(0);
  const GfxWorldFront* world = R_GetWorld();
  const uint32_t dynCount = world ? world->statics.dynModelCount : 0;
  for (int32_t m = 0; scene.dynModels && dynVis && m < scene.dynModels->count; ++m) {
    const RDynModelDrawEntry& d = scene.dynModels->entries[m];
    // The index is checked before the byte is read. The relaxed atomic load gives a whole value if
    // another thread writes it, but orders no other memory. Only the value 1 counts as seen.
    if (d.dynEntIndex >= dynCount || __atomic_load_n(&dynVis[d.dynEntIndex], __ATOMIC_RELAXED) != 1) continue;
    // Centre in the first three elements, radius in the fourth.
    float sphere[4];
    if (!d.surfaces || !R_GetDynModelSphere(d.dynEntIndex, sphere)) continue;
    for (uint32_t s = 0; s < lights; ++s) {
      const SceneLight& light = v->dynamic[s];
      if (isOplWithoutShadow(light)) continue;
      if (light.type != R_LIGHT_SPOT) {
        const float dx[3] = {sphere[0] - light.origin[0], sphere[1] - light.origin[1], sphere[2] - light.origin[2]};
        const float reach = sphere[3] + light.radius;
        if (dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2] > reach * reach) continue;
      } else if (!R_SphereInsidePlanes(&planes[s], sphere, sphere[3])) {
        continue;
      }
      if (!light.dopl) addDynModel(d, TECHNIQUE_LIGHT_OMNI, g_slots[s].lit);
      if (light.type == R_LIGHT_SPOT && entityShadows) addDynModel(d, TECHNIQUE_SHADOWMAP_CASTER, g_slots[s].shadow);
    }
  }

  // Brush models, by their bounds; no OPL rule.
  const GfxSceneBrush* brushes = scene.brushes;
  const uint32_t brushCount = scene.brushCount;
  for (uint32_t b = 0; brushes && b < brushCount; ++b) {
    const GfxSceneBrush& brush = brushes[b];
    if (!brush.bmodel) continue;
    const LightBox box = boxFromBounds(brush.bmodel->worldMins, brush.bmodel->worldMaxs);
    for (uint32_t s = 0; s < lights; ++s) {
      const SceneLight& light = v->dynamic[s];
      // Unlike the model loops, this one does not skip dopl lights, so they put brush surfaces
      // into the lit list as well.
      if (!boxReachedByLight(box, light, planes[s])) continue;
      addBrush(b, TECHNIQUE_LIGHT_OMNI, g_slots[s].lit);
      if (light.type == R_LIGHT_SPOT && entityShadows) addBrush(b, TECHNIQUE_SHADOWMAP_CASTER, g_slots[s].shadow);
    }
  }

  // Dynamic brushes of the view's draw list that the camera sees, by the
  // bounds of their brush model; no OPL rule.
  const uint8_t* dynBrushVis = R_GetDynBrushVisBytes(0);
  const uint32_t dynBrushCount = world ? world->statics.dynBrushCount : 0;
  for (int32_t e = 0; scene.dynBrushes && dynBrushVis && e < scene.dynBrushes->count; ++e) {
    const RLightDynBrushEntry& d = scene.dynBrushes->entries[e];
    if (d.dynEntIndex >= dynBrushCount || __atomic_load_n(&dynBrushVis[d.dynEntIndex], __ATOMIC_RELAXED) != 1)
      continue;
    // A negative index means there is no brush model, and it must be caught before the cast would
    // turn it into a huge unsigned number.
    const int32_t index = R_GetDynBrushModelIndex(d.dynEntIndex);
    const GfxBrushModel* bmodel = index >= 0 ? R_GetBrushModel(static_cast<uint32_t>(index)) : nullptr;
    if (!bmodel || !d.surfaces) continue;
    const LightBox box = boxFromBounds(bmodel->worldMins, bmodel->worldMaxs);
    for (uint32_t s = 0; s < lights; ++s) {
      const SceneLight& light = v->dynamic[s];
      if (!boxReachedByLight(box, light, planes[s])) continue;
      addDynBrush(d, TECHNIQUE_LIGHT_OMNI, g_slots[s].lit);
      if (light.type == R_LIGHT_SPOT && entityShadows) addDynBrush(d, TECHNIQUE_SHADOWMAP_CASTER, g_slots[s].shadow);
    }
  }
}

// ---- light views -----------------------------------------------------------

void R_SetupLightViews(GfxViewInfo* viewInfo, const float* viewOrigin) {
  if (!viewInfo) return;
  GfxViewLights* v = R_GetViewLights(viewInfo->viewIndex);
  if (!v) return;
  const GfxBackEndData* frame = viewInfo->frame;
  const bool spotShadows = dvarOn(rdv.r_spotLightShadows, true) && viewInfo->setup.sun.block[1] > 0.0f;
  // Three limits apply: the lights kept, the lights present in the array and the slots available.
  // Slots beyond the smallest get no view here.
  const uint32_t lights = std::min<uint32_t>(v->keptCount, std::min<uint32_t>(v->dynamicCount, R_MAX_LIGHT_SLOTS));
  for (uint32_t i = 0; i < lights; ++i) {
    GfxLightSlot& slot = g_slots[i];
    const SceneLight& light = v->dynamic[i];
    // Sorted in place before the hand-over to the frame pool, so all entity surfaces must have
    // been appended by now.
    std::sort(slot.lit.surfs, slot.lit.surfs + slot.lit.count, DrawSurf_Less);
    // The view numbers its static lights first: with 3 static lights, dynamic light 2 becomes view
    // light 5.
    const uint32_t viewLight = v->staticCount + i;
    uint32_t technique = TECHNIQUE_LIGHT_OMNI;
    if (light.type == R_LIGHT_SPOT) {
      // The mask counts from the lowest bit, unlike the visibility bits above: view light 37 is
      // bit 5 of word 1. The word test keeps the read within 8 words, so lights from 256 up count
      // as unshadowed.
      const bool shadowed = frame && (viewLight >> 5) < 8 &&
                            (frame->shadowCastingLights[viewLight >> 5] & (1u << (viewLight & 31))) != 0;
      if (spotShadows && shadowed)
        technique = light.def && light.def->cucoloris.image ? TECHNIQUE_LIGHT_SPOT_SHADOW_CUCOLORIS
                                                            : TECHNIQUE_LIGHT_SPOT_SHADOW;
      else
        technique = TECHNIQUE_LIGHT_SPOT;
    }
    // Added after the choice, so each technique that can be chosen here needs its variant at this
    // same distance.
    if (viewInfo->setup.altTechnique) technique += TECHNIQUE_LIGHT_VARIANT_OFFSET;
    GfxDrawListHeader& h = slot.view.header;
    h.technique = technique;
    h.viewInfo = viewInfo;
    // Without an origin the header keeps the one it already holds.
    if (viewOrigin) std::memcpy(h.origin, viewOrigin, sizeof(h.origin));
    h.index = static_cast<int32_t>(viewLight);
    h.one = 1;
    h.flag = 0;
    slot.view.valid = 1;
    // Zeroed before the pool is asked, so if it returns null the view is left with no surfaces
    // instead of an old count beside a null pointer.
    slot.view.surfCount = 0;
    slot.view.surfs = R_AddDrawSurfsToFramePool(slot.lit.surfs, slot.lit.count);
    if (slot.view.surfs) slot.view.surfCount = slot.lit.count;
  }
}
