// What each kept dynamic light touches, as the backend draws it: the world
// surfaces inside the light's volume (as surface runs on the light's view
// record), the static models inside it, and the scene's animated models,
// static models and brush models it reaches, added with the dynamic-light
// technique to the light's lit list and, for a spot light that may cast
// shadows, with the shadow-map technique to its shadow list. At the end of
// the frame's list building each lit list is sorted and published as the
// light's view. One thread at a time per frame: the light slots are single
// instances.
#pragma once

#include <cstdint>

#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_light_volume.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_shared_records.h"

struct RDynModelDrawList;
struct GfxSceneBrush;
struct GfxSceneEntity;
struct GfxSceneModel;
struct GfxSphereQuery;
struct GfxViewInfo;
struct GfxSurface;
struct SceneLight;

inline constexpr int32_t R_MAX_LIGHT_SLOTS = 8;
inline constexpr uint32_t R_LIGHT_LIST_SURFS = 1024;
inline constexpr uint32_t R_LIGHT_MAX_STATIC_MODELS = 1024;
inline constexpr int32_t R_LIGHT_WORLD_RUN_WORDS = 3072;
inline constexpr int32_t R_LIGHT_SHADOW_RUN_WORDS = 1536;
inline constexpr int32_t R_WARN_LIGHT_STATIC_MODELS = 15;
inline constexpr int32_t R_WARN_OMNI_SURF_LIST_FULL = 24;
inline constexpr int32_t R_WARN_SPOT_SURF_LIST_FULL = 25;

// Technique kinds of the light lists and views.
inline constexpr uint32_t TECHNIQUE_SHADOWMAP_CASTER = 6;
inline constexpr uint32_t TECHNIQUE_LIGHT_SPOT = 37;
inline constexpr uint32_t TECHNIQUE_LIGHT_OMNI = 38;
inline constexpr uint32_t TECHNIQUE_LIGHT_SPOT_SHADOW = 39;
inline constexpr uint32_t TECHNIQUE_LIGHT_SPOT_SHADOW_CUCOLORIS = 40;
inline constexpr uint32_t TECHNIQUE_LIGHT_VARIANT_OFFSET = 6;

// Render flags the spot lights read of an animated model.
inline constexpr uint32_t RF_NO_SPOT_LIGHT = 0x80;
inline constexpr uint32_t RF_NO_SPOT_SHADOW = 0x1000;
// Animated-model materials whose name holds this are never lit by a light.
inline constexpr char R_LIGHT_EXCLUDED_MATERIAL_TEXT[] = "_clk";

// A draw-surface list of a light: while the light's world surfaces are
// gathered the upper half of `surfs` holds up to 1024 world-surface
// references, turned into runs before any draw surface is written.
struct GfxLightSurfList {
  uint32_t count;
  DrawSurf surfs[R_LIGHT_LIST_SURFS];
};
static_assert(sizeof(DrawSurf) * (R_LIGHT_LIST_SURFS / 2) == sizeof(const GfxSurface*) * R_LIGHT_LIST_SURFS);

// A light's view as the backend draws it: the draw-list header (the light
// index in `index`), the sorted model surfaces (a run of the frame's
// pool) and the world's runs.
struct GfxLightView {
  GfxDrawListHeader header;
  const DrawSurf* surfs;
  uint32_t surfCount;
  WorldSurfRunList worldRuns;
  uint8_t valid;
};

struct GfxLightSlot {
  GfxLightSurfList lit;
  GfxLightSurfList shadow;
  GfxLightView view;
  // The spot-shadow view of this frame (null: none); the backend's spot
  // shadow set-up sets it.
  GfxLightView* shadowView;
  uint16_t staticModels[R_LIGHT_MAX_STATIC_MODELS];
  uint32_t staticModelCount;
};

GfxLightSlot* R_GetLightSlot(int32_t slot);
// The selection's start of a kept light: an empty view record and lit list.
void R_ResetLightSlot(int32_t slot);
void R_SetLightSlotShadowView(int32_t slot, GfxLightView* shadowView);
// The world-surface references of a slot's list while they are gathered.
const GfxSurface** R_LightSlotSurfaceRefs(GfxLightSurfList* list);

// Where the scene's models get their surfaces from: those whose material
// has a technique of the asked kind (count; *out points at them, valid
// until the next call). Empty members give no surfaces.
struct RLightSurfaceSource {
  int32_t (*dobjSurfaces)(uint32_t sceneDObj, uint32_t technique, const RModelSurfaceInput** out);
  int32_t (*modelSurfaces)(uint32_t sceneModel, uint32_t technique, RModelSurfaceInfo* info,
                           const RModelSurfaceInput** out);
  int32_t (*brushSurfaces)(uint32_t sceneBrush, uint32_t technique, const RBModelSurfaceInput** out);
  // The static models of kept light `slot` (its list on the slot) into the
  // light's lit and shadow streams.
  void (*staticModelsLight)(const GfxViewInfo* viewInfo, int32_t slot, const uint16_t* models, uint32_t count);
};
void R_SetLightSurfaceSource(const RLightSurfaceSource* source);
const RLightSurfaceSource* R_GetLightSurfaceSource();
// The scene's own source, which the renderer's start-up installs: the
// described surfaces of the scene's DObjs and the camera's surfaces of its
// static and brush models, kept to those whose material has a technique of
// the asked kind, and the static models' light job (R_AddStaticModelsLight).
// Answers are valid until the next call (one thread).
const RLightSurfaceSource* R_GetSceneLightSurfaceSource();
// Whether the material's technique set holds a technique of that kind.
bool R_ModelMaterialHasTechnique(const RModelSurfaceMaterial* material, uint32_t technique);

// What the light lists ask of the effects: the animated models of the
// entities the local client's spot-light effects are attached to (at most
// two, in order; the count).
struct RFxLightHooks {
  int32_t (*spotLightOwners)(int32_t localClientNum, void** models);
};
void R_SetFxLightHooks(const RFxLightHooks* hooks);

// The callbacks of the sphere filters.
struct RLightSurfaceParms {
  const uint32_t* litBits;  // the world's may-be-lit surfaces (null: all)
  LightPlanes planes;
};
bool R_SurfaceMayBeLit(uint32_t surface, void* parms);
bool R_SurfaceInSpotLight(uint32_t surface, void* parms);
bool R_SurfaceCastsSpotShadow(uint32_t surface, void* parms);
struct RLightStaticModelParms {
  bool allStaticModels;
};
bool R_StaticModelLitByOmni(uint32_t staticModel, void* parms);
bool R_StaticModelInSpotLight(uint32_t staticModel, void* parms);

// World surfaces and static models of every dynamic light of the view.
void R_BuildDynamicLightLists(GfxViewInfo* viewInfo);
void R_GatherOmniLightSurfaces(const SceneLight* light, const LightSphere* sphere, const GfxSphereQuery* candidates,
                               int32_t slot, GfxLightView* slotView, const GfxViewInfo* viewInfo);
void R_GatherSpotLightSurfaces(const SceneLight* light, const LightSphere* sphere, const GfxSphereQuery* candidates,
                               int32_t slot, GfxLightView* slotView, GfxLightView* shadowView,
                               const GfxViewInfo* viewInfo);
// The scene's entities into the lit and shadow lists.
void R_AddLightSceneEntities(GfxViewInfo* viewInfo);
// One dynamic brush of the view's draw list: its byte in the dynamic-brush
// visibility arrays and its brush model's surfaces.
struct RLightDynBrushEntry {
  uint32_t dynEntIndex;
  const RBModelSurfaceInput* surfaces;
  int32_t surfaceCount;
};
struct RLightDynBrushList {
  const RLightDynBrushEntry* entries;
  int32_t count;
};
// The same over given arrays (the scene's, or a test's).
struct RLightSceneEntities {
  const GfxSceneEntity* dobjs;
  uint32_t dobjCount;
  const GfxSceneModel* models;
  uint32_t modelCount;
  const GfxSceneBrush* brushes;
  uint32_t brushCount;
  // The view's dynamic-model draw list (null: none); entries whose byte of
  // the camera's dynamic-model visibility is 1 take part.
  const RDynModelDrawList* dynModels;
  // The view's dynamic-brush draw list (null: none), by the same byte of
  // the dynamic brushes.
  const RLightDynBrushList* dynBrushes;
};
void R_AddLightSceneEntitiesFrom(GfxViewInfo* viewInfo, const RLightSceneEntities& scene);
// Sorts each kept light's lit list and publishes it as the light's view.
void R_SetupLightViews(GfxViewInfo* viewInfo, const float* viewOrigin);
