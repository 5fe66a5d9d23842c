// Mark meshes: the frame's impact-mark geometry. One producer at a time
// (taken with a flag) reserves vertices of 44 bytes and 16-bit indices in
// the frame's buffers, writes them in place and emits draw surfaces over
// runs of its indices, into the mark list or, for the view model's marks,
// the view-model mark list. The buffers start empty with each scene.
#pragma once

#include <cstdint>

struct DObj;
struct Material;
struct XModel;

inline constexpr uint32_t GFX_MARK_SURF_VERT_LIMIT = 24576;
inline constexpr uint32_t GFX_MARK_SURF_INDEX_LIMIT = 36864;
inline constexpr uint32_t GFX_MARK_SURF_LIMIT = 6144;
inline constexpr uint32_t GFX_MARK_VERTEX_SIZE = 44;
// Warnings (renderer/front/r_warnings.h).
inline constexpr int32_t R_WARN_MARK_SURF_LIMIT = 30;
inline constexpr int32_t R_WARN_MARK_INDEX_LIMIT = 57;
inline constexpr int32_t R_WARN_MARK_VERT_LIMIT = 58;

// A mark draw surface: its material, the 12-byte mark context (kind,
// bone, owner, model flags, render parameter, 2 spare bytes, lighting
// word), its first index in the frame's index buffer, its triangles and
// its sort key (the material's sort bits over the low 18 bits of the
// lighting word).
struct GfxMarkMeshSurf {
  const Material* material;
  uint8_t context[12];
  uint32_t firstIndex;
  uint32_t triCount;
  uint32_t pad;
  uint64_t sortKey;
};
static_assert(sizeof(GfxMarkMeshSurf) == 40);

enum GfxMarkMeshList : int32_t {
  R_MARK_LIST_WORLD = 0,
  R_MARK_LIST_VIEW_MODEL = 1,
  R_MARK_LIST_COUNT = 2,
};

// What the frame holds so far.
struct GfxMarkMeshFrame {
  uint32_t vertexCount;
  uint32_t indexCount;
  uint32_t surfCount[R_MARK_LIST_COUNT];
  const GfxMarkMeshSurf* surfs[R_MARK_LIST_COUNT];
  const uint16_t* indices;
  const uint8_t* vertices;
};

// False when marks are off for the frame or another thread is adding marks.
bool R_BeginMarkMeshFill();
void R_EndMarkMeshFill();
// The scene's start: empty buffers. Disabled, every begin fails.
void R_BeginMarkMeshFrame();
void R_SetMarkMeshesEnabled(bool enabled);
// Both or neither: false (with the limit's warning) when either would pass
// its limit. outBase: the first reserved vertex; outIndices: the first
// reserved index slot.
bool R_ReserveMarkMeshVerts(uint32_t vertexCount, uint16_t* outBase, uint32_t indexCount, uint16_t** outIndices);
bool R_ReserveMarkMeshIndices(uint32_t count, uint16_t** outIndices);
uint8_t* R_GetMarkMeshVertex(uint32_t index);
inline uint8_t* R_NextMarkMeshVertex(uint8_t* vertex) { return vertex + GFX_MARK_VERTEX_SIZE; }
// context: 12 bytes. Kind-3 contexts (byte 0) with model flags (byte 4)
// above 127 go to the view-model list.
void R_EmitMarkMeshDrawSurf(const Material* material, const void* context, const uint16_t* firstIndex,
                            uint32_t indexCount);
GfxMarkMeshFrame R_GetMarkMeshFrame();

// The walk over the frame's scene entries that may carry marks: the
// animated models (the view model apart), the rigid scene models and the
// brush models, each with its placement and the overrides of the batch
// context it carries (owner 0, parameter 127 and lighting 0 keep the
// mark's own).
struct RMarkEntityDrawers {
  void (*entityModel)(void* ctx, const DObj* obj, int32_t entityNum, uint16_t owner, uint8_t surfParam,
                      uint32_t lighting);
  void (*viewModel)(void* ctx, const DObj* obj, int32_t entityNum, int32_t slot, uint16_t owner, uint8_t surfParam,
                    uint32_t lighting);
  void (*sceneModel)(void* ctx, const DObj* obj, int32_t entityNum, const float* quat, const float* origin,
                     uint16_t owner, uint8_t surfParam, uint32_t lighting);
  void (*brushModel)(void* ctx, int32_t entityNum, const float* quat, const float* origin, uint16_t owner,
                     uint8_t surfParam, uint32_t lighting);
};
void R_AddEntityMarkMeshes(const RMarkEntityDrawers* drawers, void* ctx, int32_t viewModelSlot);

// The record of worker command 27 ("dyn mark verts"): the scene's static
// model visibility, then what the marks' owner fills in through its hook.
struct GfxDynMarkVertsCmd {
  const uint32_t* visibleStaticModels;  // one bit a static model, most significant first
  uint32_t staticModelCount;
  uint32_t visibleStaticModelCount;
  uint8_t owner[72];
};
static_assert(sizeof(GfxDynMarkVertsCmd) == 88);
using RSetupMarksDrawContextFn = void (*)(int32_t localClientNum, GfxDynMarkVertsCmd* record);
void R_SetMarksDrawContextHook(RSetupMarksDrawContextFn hook);
RSetupMarksDrawContextFn R_GetMarksDrawContextHook();
// What the front end's draw-list stages ask of the marks' owner: stage 2
// the local client's glass-mark surfaces, stage 3 the swap of its
// double-buffered sight-blocking points (R_FxGenerateImpactMarkSurfs and
// R_FxSwapMarkLists, which do nothing while none is set).
using RFxClientStageFn = void (*)(int32_t localClientNum);
void R_SetFxStageHooks(RFxClientStageFn generateImpactMarkSurfs, RFxClientStageFn swapMarkLists);
