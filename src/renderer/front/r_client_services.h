// Front-end services the client game, the effects, zone loading and the
// frame start call: the shadow-map switch ("sm_enable") and the memory of
// the two shadow-map images, the per-client fog blend into the frame's fog
// record, the per-frame gates (thermal vision, skinned-cache frame, sound
// update during the scene), entity links with their light bits, and two
// getters.
#pragma once

#include <cstdint>

#include "renderer/r_public.h"

struct Material;

// ---- shadow maps ----

// The memory the sun and spot shadow-map images take in the streamed-image
// arena while shadow maps are on: the top of its largest range.
inline constexpr uint32_t R_SUN_SHADOW_MAP_BYTES = 2048u * 1024u * 4u;
inline constexpr uint32_t R_SPOT_SHADOW_MAP_BYTES = 1024u * 1024u * 4u;

// Image streaming is held while the images' memory changes (the database
// installs the hold; none: nothing is held).
struct RImageStreamingHold {
  void (*hold)();
  void (*resume)();
};
void R_SetImageStreamingHold(const RImageStreamingHold* hold);

// (R_UpdateShadowMapEnable: r_public.h.) Nothing until the database is
// ready; a change pauses the render thread, waits for every worker command,
// holds image streaming and takes the device lock around the arena change.
bool R_AreShadowMapsEnabled();
// Where the two images' memory lies (null while off) and how many changes
// were made, each with the render thread paused.
const uint8_t* R_GetShadowMapMemory();
uint32_t R_GetShadowMapChangeCount();
uint32_t R_GetShadowMapChangesWithRenderThreadRunning();
// Back to off with nothing reserved (renderer shutdown and tests); the
// reserved range, if any, is given back.
void R_ResetShadowMapEnable();

// ---- fog ----

// The fog record: 39 32-bit fields. Field numbers below count from 1.
inline constexpr int32_t R_FOG_FIELDS = 39;
inline constexpr int32_t R_FOG_FIELD_FLAGS = 3;        // flag byte (first byte)
inline constexpr int32_t R_FOG_FIELD_NO_FOG = 6;       // 1.0 for no fog
inline constexpr int32_t R_FOG_FIELD_MODE = 16;        // mode byte: 0 simple, 1 atmospheric
inline constexpr int32_t R_FOG_FIELD_ATMOS_STRENGTH = 20;
inline constexpr int32_t R_FOG_FIELD_SUN_DIR = 26;     // 26-28
inline constexpr int32_t R_FOG_FIELD_START_TIME = 30;  // overlay: weight x 100000
inline constexpr int32_t R_FOG_FIELD_END_TIME = 31;
inline constexpr int32_t R_FOG_FIELD_SIMPLE_COLOR_A = 32;
inline constexpr int32_t R_FOG_FIELD_SIMPLE_STRENGTH = 33;
inline constexpr int32_t R_FOG_FIELD_SIMPLE_COLOR_B = 34;
inline constexpr int32_t R_FOG_FIELD_ATMOS_COLOR_A = 38;
inline constexpr int32_t R_FOG_FIELD_ATMOS_COLOR_B = 39;

float R_FogFloat(const GfxFogBlock& fog, int32_t field);
void R_SetFogFloat(GfxFogBlock* fog, int32_t field, float value);
uint32_t R_FogWord(const GfxFogBlock& fog, int32_t field);
void R_SetFogWord(GfxFogBlock* fog, int32_t field, uint32_t value);

// A client's six records: the current fog, the transition's source and
// target (the timed settings slots 2, 3 and 4), the thermal fog, the
// blended result and the overlay.
enum RClientFogRecord : int32_t {
  R_CLIENT_FOG_CURRENT,
  R_CLIENT_FOG_SOURCE,
  R_CLIENT_FOG_TARGET,
  R_CLIENT_FOG_THERMAL,
  R_CLIENT_FOG_BLENDED,
  R_CLIENT_FOG_OVERLAY,
  R_CLIENT_FOG_RECORDS
};
GfxFogBlock* R_GetClientFog(int32_t localClientNum, RClientFogRecord which);

GfxFogBlock* R_LerpFog(GfxFogBlock* out, const GfxFogBlock* from, const GfxFogBlock* to, float factor);
// t: the frame time in milliseconds (R_GetFrameTime's clock, the client's).
void R_BlendClientFogAt(int32_t localClientNum, int32_t timeMs, bool thermalFogActive, bool thermalFogRising);
void R_BlendClientFog(int32_t localClientNum, int32_t unused, bool thermalFogActive, bool thermalFogRising);
void R_ResetSceneFog();
const GfxFogBlock* R_GetFrameFog();

// ---- per-frame gates and getters ----

void R_SetThermalVision(bool on, bool secondFlag, const Material* bodyMaterial);
struct RThermalState {
  bool on;
  bool secondFlag;
  const Material* bodyMaterial;  // null: "m/thermalbody_default"
  const char* bodyMaterialName;
};
RThermalState R_GetThermalVision();
void R_SetSkinCacheFrame(uint32_t frameNumber, uint8_t flag);
uint32_t R_GetSkinCacheFrame();
uint8_t R_GetSkinCacheFrameFlag();
// What the sound system answers (a pending restore); none: no restore.
void R_SetSoundRestorePendingQuery(bool (*pending)());
void R_RequestSceneSoundUpdate();
float R_GetZNear();
bool R_IsNvidiaGpu();

// ---- entity links with their light bits ----

void R_LinkEntityWithLights(int32_t localClientNum, int32_t entityNum, const float* box);
void R_LinkEntitySphereWithLights(int32_t localClientNum, int32_t entityNum, const float* origin, float radius);
void R_UpdateEntitySphereLights(int32_t localClientNum, int32_t entityNum, const float* origin, float radius);
void R_UnlinkEntityWithLights(int32_t localClientNum, int32_t entityNum);
// Kind 0 dynamic models, 1 dynamic brushes; box: centre then half size.
inline constexpr uint32_t R_DYN_ENT_MODEL = 0;
inline constexpr uint32_t R_DYN_ENT_BRUSH = 1;
void R_LinkDynEnt(uint32_t dynEnt, uint32_t kind, const float* box);
void R_UnlinkDynEnt(uint32_t dynEnt, uint32_t kind);
