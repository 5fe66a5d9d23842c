// The model lighting cache: each lit model instance keeps a slot whose
// lighting is sampled from the light grid once and kept while the model
// stays put, stored as a 4 x 4 x 4 texel block of the lighting atlas
// ("<model lighting>", 1024 texels wide) that model shaders read. Dynamic
// slots are taken with a three-frame guard (a slot left this frame is
// only taken again once two further frames passed, as the GPU may still
// read it); static models of the map have slots of their own, reclaimed
// after 4 unused frames, and 80-byte constant buffers.
#pragma once

#include <cstdint>

#include "renderer/back/model/r_light_grid.h"

struct GfxSourceState;
struct GfxImage;
struct GfxStaticModelDrawInst;
struct GfxStaticModelLighting;
class ID3D11Buffer;

inline constexpr uint32_t R_MODEL_LIGHTING_ATLAS_WIDTH = 1024;
inline constexpr uint32_t R_MODEL_LIGHTING_SLOTS_PER_ROW = 256;
inline constexpr uint32_t R_MODEL_LIGHTING_DYNAMIC_PER_BLOCK = 4096;
inline constexpr uint32_t R_MODEL_LIGHTING_MIN_STATIC = 4096;
// Handles are u16 with 0 meaning none: at most 2^16 - 1 slots in all.
inline constexpr uint32_t R_MODEL_LIGHTING_MAX_BLOCKS = 7;
inline constexpr uint32_t R_MODEL_LIGHTING_DEFAULT_BLOCKS = 1;
inline constexpr uint32_t R_STATIC_LIGHTING_RECLAIM_FRAMES = 4;
inline constexpr uint32_t R_SMODEL_CONSTANT_BYTES = 80;
inline constexpr uint16_t R_SMODEL_FLAG_CACHE_LIT = 0x240;

struct GfxModelLightingSizes {
  uint32_t dynamicSlots;  // N
  uint32_t staticSlots;   // S
  uint32_t totalSlots;    // T = 2^bits
  uint32_t bits;
  uint32_t atlasHeight;   // H
  float texelHeight;      // 1 / H
};
GfxModelLightingSizes R_ModelLightingSizes(uint32_t blockCount);

// The atlas lookup coordinates of a handle (u, v, 0.5, 1).
void R_GetBaseLightingCoords(uint16_t handle, float* out);
void R_SetBaseLightingCoords(uint16_t handle, GfxSourceState* state);
void R_SetLightProbeAmbient(const uint16_t* halves, GfxSourceState* state);

struct GfxModelLightingViewParms {
  GfxImage* atlas;
  float scale[3];
};
void R_SetModelLightingViewParms(GfxModelLightingViewParms* out);

// A frame's completed slot lighting, as the upload takes it (128 bytes).
struct GfxModelLightingRecord {
  uint16_t slot;  // handle - 1
  uint8_t changed;
  uint8_t pad;
  float setFactor;
  GfxPackedLighting packed;
  uint8_t pad50[48];
};
static_assert(sizeof(GfxModelLightingRecord) == 128);

// Sizes from blockCount (default 1) and the slot arrays; the free does the
// reverse and leaves no state.
void R_InitModelLightingCache();
void R_InitModelLightingCacheWithBlocks(uint32_t blockCount);
void R_FreeModelLightingCache();
bool R_ModelLightingCacheReady();
const GfxModelLightingSizes* R_GetModelLightingSizes();

// The atlas and its two staging textures on the created device.
void R_InitModelLightingImagesNow();
void R_ReleaseModelLightingImagesNow();
GfxImage* R_GetModelLightingImage();

void R_ResetModelLightingCache();
void R_ModelLightingFrameStart();
uint32_t R_GetModelLightingFrame();

// The light a sample routine finds for a model (a light-set number).
using RModelLightSampleFn = uint32_t (*)(const float* position, const void* arg);

// Takes or keeps a dynamic slot for a model; the handle, 0 when no slot
// is free (warning 6). outRecord: the 64-bit lighting value (low 16 bits
// the light, byte 4 the reflection probe).
uint16_t R_AllocModelLighting(const float* lightingOrigin, const float* samplePos, uint16_t* handle,
                              RModelLightSampleFn sample, const void* arg, uint64_t* outRecord,
                              const float* ambientOffset, const float* forcedOffset, bool moving);
uint16_t R_AllocModelLightingAtPoint(const float* origin, uint16_t* handle, uint64_t* outRecord, bool moving);
uint16_t R_AllocModelLightingForStaticModel(const float* origin, uint32_t staticModel, uint16_t* handle,
                                            uint64_t* outRecord);
uint16_t R_AllocModelLightingWithRadius(const float* origin, float radius, uint16_t* handle, uint64_t* outRecord,
                                        bool moving);

// The scene's models keep their slot from frame to frame by a handle the
// cache holds per entity number (below R_MODEL_LIGHTING_ENTITIES); a model
// of no entity gets a slot for this call alone. Lit at the origin; the
// handle, 0 when no slot is free (or the cache is not started).
inline constexpr uint32_t R_MODEL_LIGHTING_ENTITIES = 4095;
uint16_t R_AllocEntityModelLighting(uint32_t entityNum, const float* origin, uint64_t* outRecord, bool moving);
// The handle an entity holds (0: none).
uint16_t R_GetEntityModelLightingHandle(uint32_t entityNum);

uint64_t R_GetModelLightingValue(uint16_t handle);
uint64_t R_GetModelLightingGridResult(uint16_t handle);
uint32_t R_GetModelLightingLowWaterMark();
bool R_ModelLightingFull();

// Static models of the loaded map.
bool R_CreateStaticModelBuffers(const GfxStaticModelDrawInst* models, const GfxStaticModelLighting* lighting,
                                uint32_t count);
void R_ReleaseStaticModelBuffers();
// Around a device reset: the models' constant buffers go while the models,
// their lighting slots and handles stay, and are made again from them (a
// buffer already present is kept).
void R_ReleaseStaticModelConstantBuffers();
void R_RecreateStaticModelConstantBuffers();
bool R_AllocStaticModelLighting(uint32_t staticModel);
uint16_t R_GetStaticModelLightingHandle(uint32_t staticModel);
void R_UpdateStaticModelLighting();
void R_ClearStaticModelLitMask();
// The five float4 of a static model's constants.
void R_StaticModelConstants(const GfxStaticModelDrawInst& model, const GfxStaticModelLighting* lighting,
                            uint16_t handle, float* out);
ID3D11Buffer* R_GetStaticModelConstantBuffer(uint32_t staticModel, int32_t which);

// Writes the frame's changed slots into the atlas.
void R_UploadModelLighting(const GfxModelLightingRecord* records, uint32_t count);
// Completes the frame's lighting requests and uploads them (scene pass).
void R_UpdateModelLightingCache();
// The CPU copy of the atlas (four slices of 1024 x H x 8 bytes).
const uint8_t* R_GetModelLightingShadow();
// The texel rows last recorded for staging texture i (low, high; high < low: none).
void R_GetModelLightingUploadRange(int32_t staging, int32_t* low, int32_t* high);
