// Output binding: one render target by id or one of the seven target
// suites, the viewport derived from the bound target or the view rectangle
// and shrunk by the frame's viewport scale, a scissor kept inside the
// viewport, the depth-range modes, the depth-hack flag and a clear of
// what is bound. Every operation compares with the device state first.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

// Clear bits of R_ClearBoundTargets.
inline constexpr uint8_t R_CLEAR_DEPTH = 1;
inline constexpr uint8_t R_CLEAR_STENCIL = 2;
inline constexpr uint8_t R_CLEAR_COLOR = 4;
// Source-state flag word bit.
inline constexpr uint32_t R_SOURCE_DEPTH_HACK = 1;

void R_SetRenderTarget(GfxDrawContext context, uint32_t target);
void R_SetRenderTargetSuite(GfxDrawContext context, uint32_t suite);
bool R_SuiteHasTarget(GfxDrawContext context, uint32_t suite);
// 1: the viewport is the whole target; 0: the view rectangle.
uint32_t R_TargetViewportKind(uint32_t target);
void R_SetTargetViewport(GfxSourceState* source, uint32_t target);
void R_SetRenderSourceSize(GfxSourceState* source, uint32_t target);
void R_GetRenderTargetSize(uint32_t target, uint16_t* width, uint16_t* height);
void R_SetFullTargetViewRect(GfxSourceState* source);
void R_SetViewRect(GfxSourceState* source, const int16_t* rect);
void R_SetViewRectXYWH(GfxSourceState* source, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
// The frame's viewport scale, latched when the backend frame begins.
void R_SetFrameViewportScale(float scale);
float R_GetFrameViewportScale();
void R_CommitViewport(GfxDrawContext context);
void R_CommitViewportScissor(GfxDrawContext context, const int16_t* scissor);
void R_SetViewport(GfxDeviceState* device, const int16_t* rect);
void R_SetViewportAndScissor(GfxDeviceState* device, const int16_t* viewport, const int16_t* scissor);
void R_SetViewportAndScissorIfChanged(GfxDeviceState* device, const int16_t* viewport, const int16_t* scissor);
void R_SetScissor(GfxDeviceState* device, const int16_t* rect);
void R_ClearScissor(GfxDeviceState* device);
// Modes: -1 (0, 1); 0 (0, 63/64); 1 (63/64, 1); 2 (1, 1); 3 (0, 0); others (0, 1).
void R_SetDepthRange(GfxDeviceState* device, int32_t mode);
void R_DepthRangeOfMode(int32_t mode, float* minDepth, float* maxDepth);
uint32_t R_SetDepthHack(GfxSourceState* source, uint32_t flag);
void R_ClearBoundTargets(GfxDeviceState* device, uint8_t what, const float* colour, float depth, uint8_t stencil);
