// The effect draw passes: the worker commands that turn the live effects
// into code-mesh geometry (translucent, emissive and one buffer per sun
// shadow cascade) and scene-list additions, the walk over effects and
// their element lists, the per-element preparation (life and time, seed,
// position, visual state, fades, occlusion, culls), the dispatch to the
// drawer of each element type, and the batching that joins consecutive
// quads into few draw surfaces while keeping effects in ring order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "effects/fx_defs.h"
#include "effects/fx_system.h"

struct CodeMeshBuffer;

inline constexpr int32_t FX_DEFERRED_SURF_LIMIT = 16896;
// Effects with trails one buffer's drawing keeps in order; the trails of
// further effects are not drawn in that pass (their other elements are).
inline constexpr int32_t FX_TRAIL_EFFECT_LIST_LIMIT = 512;
inline constexpr int32_t FX_CODE_MESH_OWNER_TRANSLUCENT = 1;
inline constexpr int32_t FX_CODE_MESH_OWNER_EMISSIVE = 2;
inline constexpr int32_t FX_CODE_MESH_OWNER_SHADOW = 3;
// The element types the dispatcher has drawers for (0 to 13; 5, trails,
// are drawn per effect).
inline constexpr int32_t FX_DRAWN_ELEM_TYPE_COUNT = 14;

// Draw-pass bits of an element definition: emissive elements go only to
// the emissive buffer.
inline constexpr uint8_t FX_ELEM2_EMISSIVE_A = 0x08;
inline constexpr uint8_t FX_ELEM2_EMISSIVE_B = 0x40;

// One sun-shadow cascade of the camera: its planes, their count and its
// view axis.
inline constexpr int32_t FX_CASCADE_PLANE_LIMIT = 14;
struct FxCameraCascade {
  float planes[FX_CASCADE_PLANE_LIMIT][4];
  uint32_t planeCount;
  float axis[3][3];
};
static_assert(sizeof(FxCameraCascade) == 264);
static_assert(3 * sizeof(FxCameraCascade) <= sizeof(FxCamera::cascades));
const FxCameraCascade* FX_GetCameraCascade(const FxCamera* camera, int32_t cascade);
FxCameraCascade* FX_GetCameraCascade(FxCamera* camera, int32_t cascade);

// A queued code-mesh surface. The first index and the index count are full
// 32-bit words: a buffer holds more indices than 16 bits can count.
struct FxDeferredSurf {
  const Material* material;
  uint32_t vertexBase;
  uint32_t firstIndex;  // from the start of the buffer's index memory
  uint32_t indexCount;  // 0: a reserved entry never filled
  uint16_t sortKey;
  uint8_t pad[2];
  const char* name;
};
static_assert(sizeof(FxDeferredSurf) == 32);

// ---- the worker passes (each takes the job record: the system first) ----
void FX_DrawTranslucent(const void* data);
void FX_DrawEmissive(const void* data);
void FX_DrawShadowCascades(const void* data);
// "fx pass 5" (an FxPass5Cmd): list 1 of the effects, the four instances
// sharing the record's effect cursor; the instance that ends the frame's
// pass-5 work queues the three vertex passes.
void FX_DrawNonSpriteElems(const void* data);
// The spot lights of the (at most two) effects that own them, seen from
// the camera the caller passes.
void FX_DrawSpotLightEffects(FxSystem* system, const FxCamera* camera);
void FX_DrawEffectSpotLights(FxSystem* system, const FxCamera* camera, FxEffect* effect, int32_t msecDraw);

// ---- inner operations ----
void FX_DrawSystemToCodeMesh(CodeMeshBuffer* buffer, FxSystem* system, int32_t msecDraw);
void FX_DrawEffectElems(CodeMeshBuffer* buffer, FxSystem* system, FxEffect* effect, int32_t msecDraw,
                        FxDrawState* drawState);
void FX_DrawEffectElemList(FxSystem* system, FxEffect* effect, const FxDrawState* parent, int32_t list,
                           int32_t msecDraw);
void FX_DrawElement(const FxElemDef* elemDef, FxElem* elem, uint32_t elemHandle, FxDrawState* drawState);
// The effect's tint and the dynamic-light colour at its origin (definition
// flag 0x8) into the draw state.
void FX_SetupEffectLightTerms(FxSystem* system, const FxEffect* effect, FxDrawState* drawState);

void FX_SetupDrawCamera(FxDrawState* drawState, const FxCamera* camera);
// Life span from the seed, elapsed time from the draw time: a life run out
// draws at 0.99 of it with normalised time 1.
void FX_SetupElemLifeTime(FxDrawState* drawState, int32_t msecBegin, float* outNormTime);
// Orientation by the element's frame rules; world position = orientation
// origin + axis × localOffset.
void FX_GetElemWorldOrigin(FxDrawState* drawState, const float* localOffset);
// Sampler and size, the sight-blocking point, distance fade and occlusion.
void FX_SetupElemVisualState(FxDrawState* drawState);
// True when the element is not drawn: the alpha threshold against the
// fade, the occlusion and (after the full colour evaluation) the alpha;
// a drawn element is then lit by its lighting mode (in a shadow pass its
// alpha is scaled instead).
bool FX_CullElemByAlpha(FxDrawState* drawState);
// The element's axis at its age, its turning eased out once it comes to rest.
void FX_GetDrawStateAxis(const FxDrawState* drawState, float axis[3][3]);
void FX_ComputeDistanceFade(FxDrawState* drawState);
void FX_ApplyOcclusionScale(FxDrawState* drawState);
void FX_UpdateEffectOcclusion(FxDrawState* drawState);
// The frustum tests (true = outside); nothing is culled while
// "fx_cull_elem_draw" is off.
bool FX_CullElemSphere(FxDrawState* drawState);
bool FX_CullOmniLight(FxDrawState* drawState);
bool FX_CullSpotLight(FxDrawState* drawState, float radiusScale);
bool FX_CullTail(FxDrawState* drawState, const float* start, const float* end, float radius);

// ---- batching ----
void FX_BeginBatch(CodeMeshBuffer* buffer, uint16_t* firstIndex, FxCodeMeshBatch* batch, const Material* material,
                   uint32_t vertexBase, const char* name, uint16_t sortKey);
void FX_FlushBatch(CodeMeshBuffer* buffer, FxCodeMeshBatch* batch, bool withArgument, const void* argument);
void FX_DeferBatch(CodeMeshBuffer* buffer, FxCodeMeshBatch* batch);
void FX_ResetDeferredSurfs(CodeMeshBuffer* buffer);
int32_t FX_ReserveDeferredSurf();
void FX_FlushDeferredSurfsUpTo(CodeMeshBuffer* buffer, int32_t entry);
void FX_FlushDeferredSurfs(CodeMeshBuffer* buffer);
// Entries written and already emitted (tests).
int32_t FX_DeferredSurfCount();
int32_t FX_DeferredSurfEmittedCount();

// ---- element order within an effect ----
struct FxElemSortKey {
  uint8_t sortOrder;
  float distanceSq;
};
FxElemSortKey FX_GetElemSortKey(FxSystem* system, const FxEffect* effect, const FxElemDef* elemDef, FxElem* elem);
// Whether an element already in the list stays ahead of the new one.
bool FX_ElemSortsBefore(const FxElemDef* existingDef, const FxElemSortKey& existing, const FxElemSortKey& added);
// Links a list-0 element spawned since the last sort into the sorted part.
void FX_InsertSortedElem(FxSystem* system, FxEffect* effect, FxElem* elem, uint32_t elemHandle);

// ---- drawers ----
// The drawer of an element type and of an effect's trails, installed by
// the modules that draw them; a type without one is skipped.
using FxElemDrawRoutine = void (*)(FxDrawState* drawState);
using FxTrailDrawRoutine = void (*)(const FxDrawState* parent, CodeMeshBuffer* buffer, FxSystem* system,
                                    FxEffect* effect, int32_t msecDraw);
void FX_SetElemDrawRoutine(int32_t elemType, FxElemDrawRoutine routine);
FxElemDrawRoutine FX_GetElemDrawRoutine(int32_t elemType);
void FX_SetTrailDrawRoutine(FxTrailDrawRoutine routine);

// What the passes handed to the dispatcher, kept while the record is on
// (off by default): the buffer (-1 for the scene-list passes), the
// effect's ring position, the element's handle and type.
struct FxDrawRecordEntry {
  int32_t bufferIndex;
  uint32_t ringPosition;
  uint32_t elemHandle;
  uint8_t elemType;
};
inline constexpr int32_t FX_DRAW_RECORD_LIMIT = 4096;
void FX_SetDrawRecordEnabled(bool enabled);
int32_t FX_CopyDrawRecord(FxDrawRecordEntry* out, int32_t maxCount);
void FX_ClearDrawRecord();
