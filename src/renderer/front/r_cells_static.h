// What is visible inside the cells a walk activated: world surfaces and
// static models through each cell's bounding-box tree ("cell static"), and
// dynamic models and brushes through the cells' rows of dynamic-entity bits
// ("cell dyn model", "cell dyn brush"). The results are bit sets per view
// kind (31 for static geometry) and visible bytes per view kind (4 for the
// dynamic entities). Jobs for many cells and views run at once on any
// thread: bits are only ever set by atomic OR and bytes by storing 1, and
// nothing is cleared during the frame.
#pragma once

#include <cstdint>

#include "renderer/front/r_frustum.h"

struct GfxCellTreeNode;
struct XModel;
struct GfxWorldFront;

// At most this many planes take part in a box test.
inline constexpr int32_t R_CELL_CULL_MAX_PLANES = 16;
// The tree walk's explicit stack.
inline constexpr int32_t R_CELL_TREE_STACK = 20;

// What the dynamic-entity code gives the culling jobs. Installed by the
// client's dynamic entities; without it no dynamic entity is seen.
struct RDynEntSource {
  // The bounding sphere of a dynamic model's pose (centre, radius); false
  // when the model has no pose.
  bool (*modelSphere)(uint32_t dynModel, float* centreRadius);
  // The brush-model index of a dynamic brush; negative for none.
  int32_t (*brushModel)(uint32_t dynBrush);
  // A dynamic model's model and pose (origin, rotation); false when it has
  // none. Its draw record's level of detail and closest use come from it.
  bool (*modelPlacement)(uint32_t dynModel, const XModel** model, float* origin, float* quat);
};
void R_SetDynEntSource(const RDynEntSource* source);
// The installed source's bounding sphere of a dynamic model (false without
// a source or a pose).
bool R_GetDynModelSphere(uint32_t dynModel, float* centreRadius);
// The installed source's brush-model index of a dynamic brush (negative:
// none or no source).
int32_t R_GetDynBrushModelIndex(uint32_t dynBrush);
const RDynEntSource& R_GetDynEntSource();

// The per-thread culling record: the outputs a tree walk marks and the
// occlusion masks it honours (null: no restriction).
struct CellCullRecord {
  uint32_t* staticModelBits;
  uint32_t* surfaceBits;
  const uint32_t* staticModelMask;
  const uint32_t* surfaceMask;
};
CellCullRecord* R_GetThreadCullRecord();

// A box against planes: outside when some plane's far value is <= 0. A
// plane whose near value is < 0 still cuts the box: its bit (1 << plane
// index) stays in *stillCutting for the box's children.
bool R_BoxOutsidePlanes(const float* centre, const float* halfSize, const DpvsPlane* planes, int32_t planeCount,
                        uint32_t activeMask, uint32_t* stillCutting);
// The tree walk of one cell's tree through the planes, into the thread's
// culling record.
void R_CullBoxTree(const GfxCellTreeNode* root, const DpvsPlane* planes, int32_t planeCount);

// The records of the cell jobs (r_portal.h) and their handlers.
void R_CullCellStaticGeometry(const void* record);  // "cell static"
void R_CellDynModelJob(const void* record);         // "cell dyn model"
void R_CellDynBrushJob(const void* record);         // "cell dyn brush"

// The eye volume that holds the eye marks its surfaces into the camera's
// bits through the view's planes (from the world visibility of view 0).
void R_MarkEyeVolumeSurfaces(const float* eye, const DpvsPlane* planes, int32_t planeCount);

// The frame's start: every visible bit and byte and the occlusion masks
// cleared, the dynamic-entity draw lists emptied.
void R_ClearFrameVisibility();
// A new map or reset dynamic entities: the cells' dynamic-entity rows and
// the draw lists emptied.
void R_ClearDynEntCellBits();
// Sizes every bit set and byte array for the world (null: none).
void R_SizeCellVisibility(const GfxWorldFront* world);

// The lighting state static models are shown in (0: every state until set).
void R_SetLightingState(int32_t state);
int32_t R_GetLightingState();

// The bit sets and bytes (null outside the kinds or without a world).
uint32_t* R_GetStaticModelVisBits(int32_t viewKind);
uint32_t R_GetStaticModelVisWordCount();
// Occlusion masks of view kinds 0-3: static models ((count + 1) bits) and
// surfaces.
uint32_t* R_GetOcclusionStaticModelMask(int32_t viewKind);
uint32_t* R_GetOcclusionSurfaceMask(int32_t viewKind);
uint32_t R_GetOcclusionStaticModelMaskWords();
// Fills both masks of the kind with ones (nothing hidden).
void R_OpenOcclusionMasks(int32_t viewKind);
uint8_t* R_GetDynModelVisBytes(int32_t viewKind);
uint8_t* R_GetDynBrushVisBytes(int32_t viewKind);
// A cell's row of dynamic-entity bits (the link code sets and clears them).
uint32_t* R_GetDynModelCellBits(uint32_t cell);
uint32_t* R_GetDynBrushCellBits(uint32_t cell);
// The dynamic-entity draw lists' counts (their builder raises them).
uint32_t* R_GetDynModelDrawCount();
uint32_t* R_GetDynBrushDrawCount();

