// After the cell jobs: one visibility byte per scene entity and view kind
// merged from the per-entity marks, the closest distance at which each
// model was considered this frame (for image streaming), and the draw
// records of visible brush models and dynamic entities that "add scene
// ent" turns into surfaces. R_MergeSceneEntVisibility and
// R_BuildDynEntDrawLists themselves are declared with the frame's other
// callees (renderer/front/r_scene_services.h); effect models come in
// through R_AddEffectModel.
#pragma once

#include <cstdint>

#include "renderer/front/r_scene_ent.h"
#include "renderer/r_public.h"

struct GfxSurface;
struct XModel;

// Bit 0 of a merged byte: visible in that view kind.
inline constexpr uint8_t R_SCENE_VIS_BIT = 0x1;
// Flags of an entity that the sun partitions' records exclude.
inline constexpr uint32_t R_SHADOW_EXCLUSION_BITS = 0x1040;
// Flags that make an entity visible by default wherever it is not marked.
inline constexpr uint32_t R_SPECIAL_VIS_BITS = 0xE;
// Render flags that need a special-model lighting record.
inline constexpr uint32_t R_EFFECT_LIGHTING_BITS = 0x1E401F;
// Render flag bit 20: the effect hands its own lighting vectors.
inline constexpr uint32_t R_EFFECT_OWN_LIGHTING = 0x100000;

// Capacities of the closest-use tables (xmodel pool indices past them are
// not tracked) and of the dynamic-entity draw lists.
inline constexpr uint32_t R_CLOSEST_USE_XMODELS = 4096;
inline constexpr uint32_t R_MAX_DYN_MODEL_DRAWS = 4096;
inline constexpr uint32_t R_MAX_DYN_BRUSH_DRAWS = 1024;
// A brush's draw record in the scene surface buffer: its pose, then one
// surface record for each of its surfaces.
inline constexpr uint32_t R_BRUSH_POSE_BYTES = 28;
inline constexpr uint32_t R_BRUSH_SURFACE_RECORD_BYTES = 24;

struct GfxBrushDrawPose {
  float quat[4];
  float origin[3];
};
static_assert(sizeof(GfxBrushDrawPose) == R_BRUSH_POSE_BYTES);

struct GfxBrushDrawSurface {
  const GfxBrushDrawPose* pose;
  const GfxSurface* surface;
  const GfxBrushDrawPose* previousPose;  // null: no motion-blur copy
};
static_assert(sizeof(GfxBrushDrawSurface) == R_BRUSH_SURFACE_RECORD_BYTES);

// Entries of the dynamic-entity draw lists.
struct GfxDynModelDrawEntry {
  // The model's surface-record header (GfxModelSurfaceHeader: flag, the
  // chosen LOD, first record); zero when the model has no placement.
  uint8_t record[4];
  uint16_t dynModel;
};
static_assert(sizeof(GfxDynModelDrawEntry) == 6);
struct GfxDynBrushDrawEntry {
  uint16_t surfaceOffset;  // first surface record, in 4-byte units of the buffer
  uint16_t dynBrush;
};
static_assert(sizeof(GfxDynBrushDrawEntry) == 4);

// ---- merged visibility ----

// The merged bytes of a view kind (0-7): one per scene DObj (512), per
// scene brush (512); scene models keep theirs in GfxSceneModel::viewVisible.
// Null outside the kinds.
uint8_t* R_GetSceneDObjVis(int32_t viewKind);
uint8_t* R_GetSceneBrushVis(int32_t viewKind);
// Whether the scene entity is visible in the view kind (bit 0).
bool R_IsSceneDObjVisible(uint32_t index, int32_t viewKind);
bool R_IsSceneModelVisible(uint32_t index, int32_t viewKind);
bool R_IsSceneBrushVisible(uint32_t index, int32_t viewKind);

// ---- closest use ----

// Every table back to "not used" (FLT_MAX): the scene's start.
void R_ResetClosestUse();
// The smallest scaled distance at which the model was considered this
// frame (FLT_MAX: not at all). xmodels by their pool index.
float R_GetXModelClosestUse(uint32_t xmodelIndex);
float R_GetBrushModelClosestUse(uint32_t brushIndex);
float R_GetEffectModelClosestUse(uint32_t xmodelIndex);
// Lowers a model's entry to distance (a plain min: a lost race only delays
// streaming).
void R_NoteXModelClosestUse(const XModel* model, float distance);

// ---- draw records ----

// Claims the brush's draw record in the frame's scene surface buffer: the
// pose, then per surface {pose, world surface, previous pose or null}.
// *outOffset gets the first surface record's place in 4-byte units. False
// when the brush has no surfaces in the current world, or when the buffer
// is full (warning 9, nothing written). A previous pose that does not fit
// the motion-blur buffer is dropped (warning 98). Any thread.
bool R_AddBrushDrawRecord(uint16_t* outOffset, const GfxBrushModel* brush, const GfxBrushDrawPose* pose,
                          const GfxBrushDrawPose* previousPose);
// The records R_AddBrushDrawRecord wrote at an offset (null outside the
// buffer).
const GfxBrushDrawSurface* R_GetBrushDrawSurfaces(uint16_t offset);

// The draw lists R_BuildDynEntDrawLists built for the last view (counts in
// R_GetDynModelDrawCount / R_GetDynBrushDrawCount).
const GfxDynModelDrawEntry* R_GetDynModelDrawList();
const GfxDynBrushDrawEntry* R_GetDynBrushDrawList();

// ---- effect models ----

// An effect's model for this frame: visible in view kinds 0-3 of the
// effects' view records (their planes; their exclusion masks apply at the
// merge), its LOD from the effects' view, a special-model lighting record
// when its flags need one (with bit 20 the three lighting vectors of 3, 4
// and 4 floats are copied into it: the first into backend[0..2], the
// second into backend[4..7], the third into headQuat). Outside all four
// records only its closest use is lowered. Nothing for a null model or a
// scale of 0 or less; a full model array drops it with the renderer's
// warning. The effects hand their light colour, colour and tint as the
// three vectors (null: 0, 1 and 1) and their element's lighting-handle slot
// (may be null): R_GetFxModelColors (r_scene_ent.h) gives them back by the
// model's index. Any thread.
void R_AddEffectModel(const XModel* model, const GfxFxModelPlacement* placement, uint32_t renderFlags,
                      const float* lightingOrigin, const float* lightingA, const float* lightingB,
                      const float* lightingC, uint16_t* lightingHandle);

void R_NoteEffectModelClosestUse(const XModel* model, float distance);

// Whole state to start-up values (tests).
void R_ResetSceneEntMerge();
