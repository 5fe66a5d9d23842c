// The shadow-map passes of a frame (render thread): the spot shadows with
// their sixteen-slot cache of static depth (redrawn or patched, copied into
// the shadow-map tile, the dynamic casters drawn on top), then the sun
// partitions and their cache cells. A list a worker recorded is executed at
// its place; any other is drawn here on the immediate context.
//
// Every decision a pass takes is recorded in the scene-pass trace while it
// is on (R_TraceScenePasses), so the order can be read and checked.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

struct GfxBackEndData;
struct GfxDrawList;
struct GfxScenePassView;
struct GfxSpotShadowFrame;
struct GfxSpotShadowRecord;
struct GfxViewInfo;

// The stencil modes the passes set on the command state.
inline constexpr uint32_t R_STENCIL_SPOT_SHADOW_LIST = 7;
inline constexpr uint32_t R_STENCIL_SPOT_SHADOW_COPY = 9;

void R_DrawSpotShadows(GfxBackEndData* frame, GfxScenePassView* view);
void R_DrawSpotShadowList(GfxScenePassView* view, const GfxDrawList* list, int32_t index,
                          ID3D11DeviceContext* context, bool cached);
struct GfxSpotShadowListArgs {
  int32_t index;
  bool cached;
  uint32_t cacheMode;
  const GfxSpotShadowRecord* record;
  const GfxDrawList* list;
  GfxBackEndData* frame;
  // The view whose static-model lists (32 + index and 36 + index) join
  // the list's surfaces; null: the surfaces alone.
  const GfxViewInfo* info = nullptr;
};
void R_DrawSpotShadowListCallback(const void* args, GfxDrawContext context);
void R_UpdateSpotShadowCache(GfxDrawContext context, const GfxSpotShadowRecord* record, const GfxDrawList* list,
                             uint32_t cacheMode, uint32_t bufferIndex, int32_t index,
                             const GfxViewInfo* info = nullptr);
void R_CopyCachedSpotShadows(GfxBackEndData* frame, GfxScenePassView* view);
// usedTargets: [0] the large map was copied into, [1] the small one.
void R_CopyCachedSpotShadow(GfxDrawContext context, const GfxSpotShadowFrame* shadows, int32_t index,
                            uint8_t* usedTargets);
// The material and stencil mode the copy of a current record takes.
struct GfxSpotShadowCopyChoice {
  const char* material;
  uint32_t stencilMode;
};
GfxSpotShadowCopyChoice R_ChooseSpotShadowCopy(const GfxSpotShadowRecord* record, uint32_t cacheMode);
void R_DrawSunShadows(GfxBackEndData* frame, GfxScenePassView* view);
