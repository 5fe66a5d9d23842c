// Pass set-up and shader-argument upload. Before a draw one pass of the
// current technique is made current on a draw context: its shaders, render
// state and material constant buffers bound, the input layout chosen by
// the geometry's vertex format, then the pass's arguments uploaded into
// three per-pass constant buffers (per primitive, per object, stable) with
// a change key per staging register, and its textures and samplers set.
//
// Calling order of every draw path: R_SetupPass, the vertex format into
// the device state, R_SetVertexShaderAndLayout, R_UploadStableArgs, per
// object R_UploadPerObjectArgs, per draw R_UploadPerPrimArgs, the draw.
//
// Argument records come from fast files: each pass is checked once (the
// mark lives in the pass) and a pass that fails draws nothing.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_pass_records.h"

struct dvar;

inline constexpr uint32_t R_CATEGORY_REGISTERS[R_ARG_CATEGORIES] = {R_PER_PRIM_REGISTERS, R_PER_OBJECT_REGISTERS,
                                                                    R_STABLE_REGISTERS};
inline constexpr uint64_t R_INVALID_ARG_KEY = ~uint64_t(0);
// Source-state flag bit: debug image replacement applies to this drawing.
inline constexpr uint8_t R_SOURCE_FLAG_DEBUG_IMAGES = 0x08;

// ---- the pass check ----

// Whether every argument of the pass is in range (kinds, code ids, rows,
// registers, slots, buffer sizes) and its state-bits record exists; the
// first call decides and marks the pass, a refused pass warns once naming
// material, technique and pass.
bool R_CheckPass(const GfxMaterialRecord* material, const GfxTechnique* technique, GfxTechniquePass* pass,
                 uint32_t techniqueType, uint32_t passIndex);
// The same test without the mark or the warning.
bool R_PassArgumentsInRange(const GfxTechniquePass* pass);

// ---- pass set-up ----

// The technique of the device state's material and technique type; false
// (and nothing bound) for a pass that is missing or refused.
bool R_SetupPass(GfxDrawContext context, uint32_t passIndex);
void R_SetPixelShader(GfxDeviceState* device, const GfxShaderRecord* shader);
void R_SetHullDomainShaders(GfxDeviceState* device, const GfxShaderRecord* hull, const GfxShaderRecord* domain);
void R_SetMaterialConstantBuffers(GfxDeviceState* device, const Material* material);
void R_SetPassTessResources(GfxDrawContext context, const GfxTechniquePass* pass);
// Fatal when the pass's declaration cannot feed the device state's vertex
// format.
void R_SetVertexShaderAndLayout(GfxDeviceState* device);

// What the set-up binds that other parts make (null until they do): the
// frame's subdivision view (hull slot 1) and the view's exposure buffer
// (vertex and pixel slot 4).
void R_SetPassFrameResources(ID3D11ShaderResourceView* subdivisionView, ID3D11Buffer* exposureBuffer);
// The exposure buffer alone (the tone map's start and shutdown).
void R_SetPassExposureBuffer(ID3D11Buffer* exposureBuffer);

// ---- argument upload ----

void R_UploadPerPrimArgs(GfxDrawContext context);
void R_UploadPerObjectArgs(GfxDrawContext context);
void R_UploadStableArgs(GfxDrawContext context);
bool R_SetPerPrimArgs(GfxDrawContext context, const ShaderArgument* args, uint32_t count);
bool R_SetPerObjectArgs(GfxDrawContext context, const ShaderArgument* args, uint32_t count);
bool R_SetStableArgs(GfxDrawContext context, const ShaderArgument* args, uint32_t count);
bool R_BindPerPrimBuffer(GfxDeviceState* device, const GfxTechniquePass* pass);
bool R_BindPerObjectBuffer(GfxDeviceState* device, const GfxTechniquePass* pass);
bool R_BindStableBuffer(GfxDeviceState* device, const GfxTechniquePass* pass);
// Whether the registers of a code-matrix argument are current; when not,
// their keys are set (the first register at `keys`).
bool R_CodeMatrixArgCurrent(const GfxSourceState* source, uint64_t* keys, const ShaderArgument* arg);
// From texture entry `cursor` on, the entry of the argument's name hash is
// bound; answers the cursor of the next search (unchanged on a miss).
uint32_t R_SetMaterialTextureArg(GfxDrawContext context, const ShaderArgument* arg, uint32_t cursor);
// Binds the image (null: none) at the slot of every stage the mask names.
void R_SetTextureOnStages(GfxDeviceState* device, uint8_t stageMask, uint32_t slot, const GfxImage* image);
// The uploads keep where a material texture argument's search of the
// texture table ended (checked against the entry's name hash at each use);
// whoever frees material records or rewrites their tables other than an
// entry's image or sampler byte calls this first.
void R_MaterialTablesChanged();

// ---- debug image replacement ----

// The frame's copies of the debug map settings, in these values: colour,
// specular, specular occlusion, environment BRDF and emissive maps 0
// black, 1 unchanged, 2 white, 3 grey; detail 0 hidden, 1 unchanged;
// normal 0 flat, 1 unchanged; displacement 0 flat 0, 1 flat 1, 2
// unchanged; mip mode 0 unchanged, 1 force trilinear, 2 force bilinear, 3
// mipmaps off.
struct GfxDebugImageSettings {
  int32_t colorMap, detailMap, normalMap, specularMap, displacementMap, specOccMap, envBrdfLutMap, emissiveMap;
  int32_t texShowMipMode;
  bool enabled;  // any but the emissive map away from its neutral value
};
// At the backend's frame start, from the dvars.
void R_LatchDebugImageSettings();
void R_SetDebugImageSettings(const GfxDebugImageSettings* settings);  // enabled is derived
const GfxDebugImageSettings* R_GetDebugImageSettings();
// A dvar's value in the numbering above, read by the name of its value.
int32_t R_DebugMapMode(const dvar* setting, int32_t neutral);
void R_OverrideDebugImage(GfxImage** image, const GfxMaterialTexture* entry);
GfxImage* R_DebugImageForMode(int32_t mode);

// ---- water ----

// Regenerates a water image for the time its record holds (the front end
// installs it; none: the image stays).
void R_SetWaterImageUpdater(void (*update)(GfxWaterRecord* water));
// The time water images are made for while r_drawWater is off.
inline constexpr float R_WATER_FIXED_TIME = 0.0f;

// ---- per-object constant buffers ----

void R_CreateObjectConstantBuffers();
void R_ClearObjectConstantBuffers();
// The 80-byte (false) or 128-byte (true) per-object buffer.
ID3D11Buffer* R_GetObjectConstantBuffer(bool large);
