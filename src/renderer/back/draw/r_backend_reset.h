// Resets of the render thread's backend state and the unbinds that come
// before targets are written or resources released: the full reset of the
// code-input template and the immediate device state at device start, the
// view rectangle, the default texture of every shader slot, the unbinding
// of every shader texture and of each shader stage.
#pragma once

#include <cstdint>

struct GfxSourceState;

// Under the GPU context lock: the template zeroed with every target suite
// none, the render thread's source state taken from it, the immediate
// device state on the immediate context with the sampler filters rebuilt
// and its caches reset, the view rectangle reset, and the frame buffer
// bound with its viewport.
void R_ResetBackendState();
// The render thread's source state's view rectangle := the back buffer.
void R_ResetViewRect();
// The render thread's source state (the 2D commands' one).
GfxSourceState* R_GetBackendSourceState();
// Under the GPU context lock: "$white" with sampler byte 1 on vertex slots
// 0-3, domain slots 0-3 and pixel slots 0-15, then the slots sent.
void R_SetDefaultShaderTextures();
// The code-texture table filled, then the default shader textures.
void R_InitCodeTexturesAndDefaults();
// With a usable device (made, not lost, the renderer started): every vertex,
// domain and pixel slot of the immediate device state that holds an image
// cleared and the slots sent; nothing otherwise.
void R_UnbindShaderTextures();
// Each stage of the immediate context let go of its shader (or the input
// assembler of its layout) and the device state's cache cleared.
void R_UnbindVertexShader();
void R_UnbindHullShader();
void R_UnbindDomainShader();
void R_UnbindPixelShader();
void R_UnbindInputLayout();
