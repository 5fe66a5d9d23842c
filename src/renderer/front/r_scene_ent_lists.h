// Visible scene entities into the surface lists: the "add scene ent" job
// lights each animated model, static model and brush model the camera sees,
// finds the dynamic lights that touch it and adds its surfaces to the
// camera's thirteen regions; two sister routines add the shadow casters of
// the sun partitions and of a spot light's shadow view to their lists.
//
// What the front end cannot answer itself comes through RSceneEntListHooks:
// the model lighting of the backend, the reflection probe for a point and
// the surfaces of static and brush models with their materials.
#pragma once

#include <cstdint>

#include "renderer/front/r_model_surfs.h"

struct GfxSceneBrush;
struct GfxSceneModel;
struct GfxViewInfo;

// A model names no probe.
inline constexpr uint8_t R_NO_MODEL_PROBE = 127;
// Dynamic light i touches the entity: bit (15 + i) mod 32 of the mask.
inline constexpr int32_t R_DYN_LIGHT_MASK_SHIFT = 15;
inline constexpr int32_t R_MAX_SCENE_DYN_LIGHTS = 32;
// A dynamic model of the draw list that casts no shadow (its flags byte).
inline constexpr uint8_t R_DYN_MODEL_NO_SHADOW = 0x10;

struct RSceneEntListHooks {
  // The model lighting at the point (probe R_NO_MODEL_PROBE: chosen there);
  // false when it cannot be computed: the model leaves the camera.
  bool (*modelLighting)(const float* origin, uint8_t probe, uint32_t renderFlags, uint16_t* outLightSet);
  // The reflection probe for a point (volumes, the cell's list, then the
  // nearest of the map).
  uint8_t (*probeForPoint)(const float* point);
  // A static model's surfaces at its LOD and its surface info; their count.
  int32_t (*staticModelSurfaces)(const GfxSceneModel& model, RModelSurfaceInfo* info,
                                 const RModelSurfaceInput** outSurfaces);
  // A brush model's surfaces; their count.
  int32_t (*brushSurfaces)(const GfxSceneBrush& brush, const RBModelSurfaceInput** outSurfaces);
};
void R_SetSceneEntListHooks(const RSceneEntListHooks* hooks);
// A scene model's and a scene brush's surfaces as the camera takes them
// (index into the scene's arrays); their count. Without an installed hook
// a scene model's surfaces are those of the records its level got when it
// was added.
int32_t R_GetSceneModelSurfaces(uint32_t sceneModel, RModelSurfaceInfo* info, const RModelSurfaceInput** outSurfaces);
int32_t R_GetSceneBrushSurfaces(uint32_t sceneBrush, const RBModelSurfaceInput** outSurfaces);
// The surfaces of entry drawEntry of the frame's dynamic-brush draw list
// and its dynamic brush; their count (0 outside the list). Without an
// installed brush hook a brush's surfaces are its draw record's entries.
int32_t R_GetDynBrushSurfaces(uint32_t drawEntry, uint32_t* outDynBrush, const RBModelSurfaceInput** outSurfaces);

// ---- dynamic lights ----

struct RSceneDynLight {
  float origin[3];
  float radius;
};
// The scene view's dynamic lights (the dynamic-light code sets them for
// each view; at most R_MAX_SCENE_DYN_LIGHTS are taken).
void R_SetSceneDynLights(const RSceneDynLight* lights, int32_t count);
// ORs into the mask the bit of every light that reaches the box (centre,
// half size) or the sphere.
void R_DynLightMaskForBox(const float* box, uint32_t* inoutMask);
void R_DynLightMaskForSphere(const float* centre, float radius, uint32_t* inoutMask);

// ---- the camera ----

// The handler of "add scene ent" (record: GfxSceneEntRecord). One record at
// a time fills the regions.
void R_AddSceneEntSurfacesCamera(const void* record);
// Records the camera job ran since the process started (tests).
uint32_t R_GetSceneEntCameraRunCount();
// The last camera pass's light set and dynamic-light mask of a scene DObj.
uint16_t R_GetSceneDObjLightSet(uint32_t sceneIndex);
uint32_t R_GetSceneDObjDynLightMask(uint32_t sceneIndex);
// Its model-lighting handle in the last camera pass (0: not lit from the
// model-lighting cache).
uint16_t R_GetSceneDObjLightingHandle(uint32_t sceneIndex);

// ---- shadows ----

// One dynamic model of the view's draw list.
struct RDynModelDrawEntry {
  uint32_t dynEntIndex;  // its byte in the dynamic-model visibility arrays
  uint8_t flags;         // R_DYN_MODEL_NO_SHADOW
  RModelSurfaceInfo info;
  const RModelSurfaceInput* surfaces;
  int32_t surfaceCount;
};
// Entry drawEntry of the frame's dynamic-model draw list with the surfaces
// of its model's level, from the records the draw list made for it (valid
// until the thread's next call); false outside the list or without
// surfaces.
bool R_GetDynModelDrawSurfaces(uint32_t drawEntry, RDynModelDrawEntry* out);
struct RDynModelDrawList {
  const RDynModelDrawEntry* entries;
  int32_t count;
};
// A shadow view's list.
struct RShadowCasterList {
  DrawSurf* surfs;
  uint32_t capacity;
  uint32_t count;
};
// The casters of partition views 1 .. partitionCount into lists[k - 1].
// Without a dynamic-model list the frame's draw list is read, each model
// with the surfaces of its records (R_GetDynModelDrawSurfaces).
void R_AddSunPartitionCasters(RShadowCasterList* lists, int32_t partitionCount, const RDynModelDrawList* dynModels);
// The casters of spot shadow view spotShadow (view kind spotShadow + 4).
void R_AddSpotShadowCasters(int32_t spotShadow, int32_t lightIndex, RShadowCasterList* list,
                            const RDynModelDrawList* dynModels);
