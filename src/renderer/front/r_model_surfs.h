// The surfaces of visible scene entities (animated DObjs, static models,
// brush models) turned into draw-surface records: one technique into one
// list for the light and shadow views, or sorted into the thirteen camera
// regions with the side copies of motion blur, the HUD outline and
// obstruct passes and the depth-hack depth of field. Also the frame's
// nineteen scene surface lists the camera regions fill.
//
// The front end does not read material assets: each surface comes with
// what the passes need of its material (RModelSurfaceMaterial), filled by
// the caller from the sorted material tables.
#pragma once

#include <cstdint>

#include "renderer/r_shared_records.h"

struct GfxSceneEntity;
struct GfxTechniqueSet;
struct Material;

inline constexpr int32_t R_SCENE_SURFACE_LISTS = 19;
inline constexpr int32_t R_CAMERA_REGIONS = 13;
// A camera region byte at or above this draws no camera surface.
inline constexpr uint8_t R_CAMERA_REGION_NONE = 13;
inline constexpr int32_t R_NO_SCENE_LIST = -1;

// Capacity and storage of list i (set by R_InitSceneSurfaceLists).
uint32_t R_GetSceneSurfaceListCapacity(int32_t list);
DrawSurf* R_GetSceneSurfaceList(int32_t list);
uint32_t R_GetSceneSurfaceListCount(int32_t list);
void R_SetSceneSurfaceListCount(int32_t list, uint32_t count);
// The list camera region r fills (R_NO_SCENE_LIST for regions 8 and 13).
int32_t R_SceneListForCameraRegion(int32_t region);
void R_InitSceneSurfaceLists();
void R_ResetSceneSurfaceListCounts();

// A region's write window: current and end.
struct RRegionCursors {
  DrawSurf* current[R_CAMERA_REGIONS];
  DrawSurf* end[R_CAMERA_REGIONS];
};
// Cursors at each region list's count and capacity, and the counts
// written back.
void R_OpenRegionCursors(RRegionCursors* cursors);
void R_CloseRegionCursors(const RRegionCursors* cursors);

// Surface types of DrawSurf key 1 bits 1-5.
inline constexpr uint32_t DRAW_SURF_TYPE_BMODEL = 8;
inline constexpr uint32_t DRAW_SURF_TYPE_RIGID = 9;
inline constexpr uint32_t DRAW_SURF_TYPE_SKINNED = 10;
inline constexpr uint32_t DRAW_SURF_TYPE_RIGID_SUBDIV = 11;
inline constexpr uint32_t DRAW_SURF_TYPE_SKINNED_SUBDIV = 12;
inline constexpr uint32_t DRAW_SURF_TYPE_RIGID_SUBDIV_2 = 13;
inline constexpr uint32_t DRAW_SURF_TYPE_SKINNED_SUBDIV_2 = 14;

// Model surface records: kind -3 is not drawn (4 bytes); below -3 a rigid
// surface of 56 + 32 x (-3 - kind) bytes; 0 or more a skinned one of 56.
inline constexpr int32_t MODEL_SURF_KIND_HIDDEN = -3;
uint32_t R_ModelSurfaceRecordBytes(int32_t kind);

// What the passes need of a surface's material.
struct RModelSurfaceMaterial {
  const char* name;
  DrawSurf drawTemplate;    // the sorted material's template
  uint8_t cameraRegion;     // the asset's byte; above 13 counts as 13
  uint8_t sortByte;
  uint8_t depthOfFieldFlags;
  bool hasThermalTechnique;
  bool hasAltTechnique;
  // The asset's technique set (null: none); the light and shadow lists
  // take a surface only when its slot of the asked kind holds a technique.
  const GfxTechniqueSet* techniqueSet;
  const Material* asset;  // the material described
};

// The view's switches of the camera forms.
struct RModelOutlineSettings {
  bool hudOutlineEnabled;
  bool depthHackDof;         // the view draws the depth-hack depth of field
  bool separateMotionBlur;   // the view draws motion blur in its own pass
  bool thermalVision;
  bool subsurfaceScattering; // "r_sssLimit" on and a depth prepass
  uint8_t earlySortThreshold;
  uint8_t lateSortThreshold;
};

// One surface of a scene DObj as the camera form walks it.
struct RModelSurfaceInput {
  const RModelSurfaceMaterial* material;
  int32_t kind;
  uint16_t recordIndex;     // in 4-byte units
  uint16_t motionBlurIndex; // 0xFFFF: no previous positions
  bool subdivision;         // record byte and geometry flag both set
};

// The built-in copy materials: "m/hud_outline_stencil_0N",
// "m/hud_obstruct_0N" (N colour 1-7), "dof_depthhack",
// "m/thermalbody_default". The material source answers them (null: that
// copy is not drawn).
struct RModelCopyMaterials {
  const RModelSurfaceMaterial* (*find)(const char* name);
};
void R_SetModelCopyMaterials(const RModelCopyMaterials* source);

// The camera region a surface of a scene DObj lands in (R_CAMERA_REGION_NONE:
// skipped), for the entity's render flags.
int32_t R_DObjSurfaceCameraRegion(const RModelOutlineSettings& settings, uint8_t materialRegion, uint32_t renderFlags,
                                  bool hasConstants, bool hasDObj, bool thermalTechnique);
// The region-3 sort key: 0 at or below the early threshold, the depth key
// below the late one, else 0xFFFF.
uint32_t R_TranslucentSortKey(const RModelOutlineSettings& settings, uint8_t sortByte, uint32_t depthKey);

// The camera form of a scene DObj's surfaces. Marks nothing and stops at
// the first full list ("R_AddDObjSurfacesCamera" warning); side copies
// that find their list full are skipped alone. The motion-blur slot table
// (word per index; -1: no previous vertices) may be null.
void R_AddDObjSurfacesCamera(const RModelOutlineSettings& settings, const GfxSceneEntity& ent,
                             const RModelSurfaceInput* surfaces, int32_t surfaceCount, uint16_t lightSet,
                             RRegionCursors* cursors, uint32_t depthKey, const int32_t* motionBlurSlots);
// A static scene model as the surface passes see it: flags byte (bit 0
// goes to instanceFlags bit 24), LOD and first surface record.
struct RModelSurfaceInfo {
  uint8_t flags;
  int8_t lod;
  uint16_t firstRecord;
};
// The camera form of a static model's surfaces: as the DObj form without
// the subsurface demotion, the depth-hack remapping, region 12 and the
// outline-list and depth-of-field copies; region 4 becomes 3 and region 3
// always takes the depth key with render flag bit 16; the thermal body
// material only for thermal bits of exactly 1.
void R_AddXModelSurfacesCamera(const RModelOutlineSettings& settings, const RModelSurfaceInfo& info,
                               const RModelSurfaceInput* surfaces, int32_t surfaceCount, uint16_t lightSet,
                               bool depthHack, RRegionCursors* cursors, uint8_t instanceTag, uint32_t thermalBits,
                               uint32_t renderFlags, uint32_t depthKey);
// One surface entry of a brush model (24 bytes in the frame, six record
// units): its world surface's material, lighting selector and light set.
struct RBModelSurfaceInput {
  const RModelSurfaceMaterial* material;
  uint16_t entryIndex;
  uint8_t lightingSelector;  // 5 bits
  uint16_t lightSet;
};
// The camera form of a brush model: its surfaces in their regions, and
// per surface an outline copy (region 9), an obstruct copy (region 4) and,
// when the brush moved since the last frame, a motion-blur copy (region 11).
void R_AddBModelSurfacesCamera(const RModelOutlineSettings& settings, const RBModelSurfaceInput* surfaces,
                               int32_t surfaceCount, RRegionCursors* cursors, uint8_t instanceTag,
                               uint32_t renderFlags, uint32_t depthKey, bool hasPreviousPlacement);
// The light and shadow form of a static model's LOD.
DrawSurf* R_AddXModelSurfaces(const RModelSurfaceInfo& info, const RModelSurfaceInput* surfaces, int32_t surfaceCount,
                              DrawSurf* current, DrawSurf* end);
// The light and shadow form of a brush model.
DrawSurf* R_AddBModelSurfaces(const RBModelSurfaceInput* surfaces, int32_t surfaceCount, DrawSurf* current,
                              DrawSurf* end);
// The light and shadow form: every drawable surface into one list;
// returns the new current pointer.
DrawSurf* R_AddDObjSurfaces(const GfxSceneEntity& ent, const RModelSurfaceInput* surfaces, int32_t surfaceCount,
                            DrawSurf* current, DrawSurf* end, const char* excludedText);

// The frame's light-used-by-models bit sets (DObjs, static models, brush
// models), 65 words each.
inline constexpr int32_t R_LIGHT_USED_WORDS = 65;
uint32_t* R_GetModelLightUsedBits(int32_t kind);
void R_ClearModelLightUsedBits();
