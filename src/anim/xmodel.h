// Model queries: what the animation code, the renderer, physics and the game
// read of a loaded model asset (bounds, radius, base pose, bone counts, LOD
// choice and LOD surfaces, contents, physics data), and the same questions
// asked of the models of a DObj. A composite model (XMODEL_FLAG_COMPOSITE) is
// made of part models; the queries that say so answer from its parts.
// Queries never fail: a missing LOD answers null or 0.
#pragma once

#include <cstdint>

struct DObj;
struct DObjAnimMat;
struct Material;
struct PhysCollmap;
struct PhysPreset;
struct XAnim;
struct XModel;
struct XSurface;

// LOD records a model has room for; numLods beyond it counts as this many.
inline constexpr int32_t XMODEL_MAX_LODS = 6;
// The flag of a model that gives its DObj DOBJ_FLAG_MODEL_FLAG_100.
inline constexpr uint16_t XMODEL_FLAG_100 = 0x100;

// A box as centre and half extents.
struct XModelBounds {
  float midPoint[3];
  float halfSize[3];
};

// ---------------------------------------------------------------------------
// One model
// ---------------------------------------------------------------------------

const char* XModelGetName(const XModel* model);
// Bones of the model; for a composite, the sum over its parts.
int32_t XModelNumBones(const XModel* model);
// Model-space base pose of every bone; a composite's first part's.
const DObjAnimMat* XModelGetBasePose(const XModel* model);
// The bounding box; for a composite the box around all its parts.
void XModelGetBounds(const XModel* model, XModelBounds* out);
float XModelGetRadius(const XModel* model);
// The contents word.
uint32_t XModelGetFlags(const XModel* model);
// Blend-shape counts; for a composite the 16-bit sums over its parts.
uint16_t XModelGetBlendShapeTargetCount(const XModel* model);
uint16_t XModelGetBlendShapeWeightCount(const XModel* model);
// Physics data; a composite's first part's.
PhysPreset* XModelGetPhysPreset(const XModel* model);
PhysCollmap* XModelGetPhysCollmap(const XModel* model);
uint8_t XModelGetLodRampType(const XModel* model);
// The first LOD below the last whose distance lies beyond dist; else the
// last when its distance lies beyond cullDist; else -1 (not drawn).
int32_t XModelGetLodForDist(const XModel* model, float dist, float cullDist);
// The LOD's first material slot; null for a LOD outside the model.
Material* const* XModelGetLodMaterials(const XModel* model, int32_t lod);
int32_t XModelGetLodSurfaceCount(const XModel* model, int32_t lod);
// The LOD's surfaces through outSurfaces; returns their count.
int32_t XModelGetLodSurfaces(const XModel* model, const XSurface** outSurfaces, int32_t lod);
// The box around all collision surfaces; with none, an empty box (half
// extents -131072) and false.
bool XModelGetCollBounds(const XModel* model, XModelBounds* out);
// Whether the model is a default standing in for a missing asset.
bool XModelIsDefault(const XModel* model);
// The model asset of that name; a default when it is missing.
XModel* XModelPrecache(const char* name);

// ---------------------------------------------------------------------------
// The models of a DObj
// ---------------------------------------------------------------------------

// Model of slot 0 and its name (null for a DObj without models).
XModel* DObjGetFirstModel(const DObj* obj);
const char* DObjGetName(const DObj* obj);
// XModelGetBounds of slot 0 (an all-zero box without models).
void DObjGetBounds(const DObj* obj, XModelBounds* out);
// Centre 0, half extents all the DObj's radius.
void DObjGetRadiusBounds(const DObj* obj, XModelBounds* out);
int32_t DObjGetNumRootBones(const DObj* obj);
PhysPreset* DObjGetPhysPreset(const DObj* obj);
PhysCollmap* DObjGetPhysCollmap(const DObj* obj);
// OR of every model's contents word (the two answer alike).
uint32_t DObjGetContents(const DObj* obj);
uint32_t DObjGetModelFlags(const DObj* obj);
bool DObjHasContents(const DObj* obj, uint32_t mask);
bool DObjHasBlendShapes(const DObj* obj);
// One LOD per model slot for a DObj at that position, from the renderer's
// LOD settings (outLods[slot], 255 for not drawn); notes each model's
// streaming distance with the database.
void DObjGetLods(const DObj* obj, const float* position, uint8_t* outLods);
// The bones the chosen LODs' surfaces use (each model's part bits moved to
// its first DObj bone) into outBits[8]; returns the number of their
// surfaces. A first LOD of 255 (negative) answers no bones and counts 0 for
// slot 0.
int32_t DObjGetLodBoneBits(const DObj* obj, uint32_t* outBits, const uint8_t* lods);
