// Skeletal animation and models: what the engine core and the asset database
// use of it. A recording stand-in that keeps the init flags of the DObj
// bookkeeping, the DObj pools and the anim system.
#pragma once

#include <cstdint>

struct DObj;
struct XModel;
struct XAnim;
struct XSurface;
struct Material;
struct TraceResult;

// DObj bookkeeping.
void DObj_Init();
void DObj_Shutdown();
// Clears the client and server DObj handle pools and marks them initialised.
void DObj_InitPools();
// Marks the DObj handle pools uninitialised.
void DObj_ShutdownPools();
// Links the anim-info free lists.
void XAnim_Init();
// Drops the anim system's canonical-string reference.
void XAnim_Shutdown();

// Every DObj in use drops what it derived from its models before asset
// headers change, and re-derives it afterwards.
void DObj_BeginAssetChange();
void DObj_EndAssetChange();

// Sum of the u16 values of the array at byte 168 of a loaded 216-byte XAnim
// over the u16 count at byte 146; 0 when the count is 0. Sizes the arrays at
// 0xB0 and 0xB8 for the animation loader.
uint32_t XAnim_SumIndexCounts(const XAnim* anim);

// DObj and model queries of the image-streaming tabulation.
int32_t DObjGetNumModels(const DObj* obj);
const XModel* DObjGetModel(const DObj* obj, int32_t index);
// Copies the DObj's hidden-part mask: 8 words, one bit per bone over all its
// models, the bones of model i following those of model i - 1.
inline constexpr int32_t DOBJ_HIDE_PART_WORDS = 8;
void DObjGetHidePartBits(const DObj* obj, uint32_t* outBits);
// The material references of an LOD's surfaces, in surface order.
Material* const* XModelGetLodMaterials(const XModel* model, int32_t lod);
// Number of surfaces of the LOD and their records (each carries an 8-word
// bone mask).
int32_t XModelGetLodSurfaces(const XModel* model, const XSurface** outSurfaces, int32_t lod);
int32_t XModelNumBones(const XModel* model);

// A model's own collision, which the collision model traces static models
// with. The segment is in model coordinates; a hit nearer than the result's
// writes the fraction and the model-space normal and answers a value of at
// least 0; a miss answers -1.
int32_t XModel_TraceCollision(const XModel* model, TraceResult* result, const float* start, const float* end,
                              uint32_t contentsMask);
// The model's collision contents word.
uint32_t XModelGetFlags(const XModel* model);
