// Zone art: the world's art zones carry a fog-and-vision set, a lightset
// and a colour table each. Every frame the zones around the view drive the
// stage vision slot, the renderer's zone fog slot, the current lightset and
// the colour table: a plain zone change fades over the zone's transition
// time, a portal between two zones blends them by position, a script may
// force a set, and a stage change walks a set through its staged sets.
// Eight channels exist; the zones drive channel 0. Main thread.
#pragma once

#include <cstdint>

#include "cgame/cg_fogsets.h"
#include "renderer/r_artzones.h"
#include "renderer/r_public.h"

struct VisionState;

inline constexpr uint32_t ZONE_ART_NO_ZONE = 1024;
inline constexpr int32_t ZONE_ART_CHANNELS = 8;

struct ZoneArtChannel {
  uint32_t fromSet;  // FOG_SET_NONE: none
  uint32_t toSet;
  float blend;       // the portal fraction
};

struct ZoneArtState {
  uint16_t zoneSet[ART_ZONE_MAX + 1];  // the entry past the last zone: the script-forced set
  uint16_t zoneLightset[ART_ZONE_MAX];
  uint32_t zoneCount;  // the zones read at map start (0 for a world with more than 256)
  uint16_t defaultSet;   // the set named like the map
  uint16_t mapLightset;  // the lightset named like the map
  uint32_t scriptZone;
  uint32_t lastScriptZone;
  int32_t scriptFogMs;
  int32_t lastTransitionMs;
  ZoneArtChannel channels[ZONE_ART_CHANNELS];
  int32_t stage;
  int32_t previousStage;
  int32_t stageStart;
  int32_t stageEnd;  // 0: no stage change yet
  uint32_t zoneArtReady;
  GfxFogBlock retrievedFog;
  // The scripted fog's transition ("fog" and "atmosfog") and whether it is on.
  int32_t atmosFogStart;
  int32_t atmosFogEnd;
  uint8_t scriptFogActive;
};

ZoneArtState* CG_GetZoneArtState(int32_t localClientNum);  // null outside the local clients
// Everything forgotten, zone art not ready (a new client-game session).
void CG_ClearZoneArt(int32_t localClientNum);
// The map start: the fog settings file, the lightsets, the zones' sets and
// lightsets, the map's defaults.
void CG_InitZoneArt(int32_t localClientNum);
// The part of the map start after the fog sets and lightsets are read: the
// zones' sets and lightsets, the map's defaults, the channels, the first
// default set and the map's lightset.
void CG_ResolveZoneArtTables(int32_t localClientNum, const char* mapName);
// Once per frame.
void CG_UpdateZoneArt(int32_t localClientNum);
// Whether the point lies in one of the zone's volumes: inside the volume's
// box grown by the margin, and within margin + half thickness of each of
// its slabs (measured from the zone-local point).
bool CG_PointInZone(const WorldArtZones* tree, uint32_t zone, const float* point, float margin, const float* local);
void CG_SetZoneArt(int32_t localClientNum, int32_t channel, uint32_t fromZone, uint32_t toZone, float fraction,
                   int32_t ms);
void CG_ApplyZoneArtSet(int32_t localClientNum, int32_t channel, uint32_t set, int32_t time);
void CG_ApplyZoneArtPair(int32_t localClientNum, int32_t channel, uint32_t setA, uint32_t setB, float fraction,
                         int32_t time);
void CG_BlendFogSets(const VisionFogSet* a, const VisionFogSet* b, VisionFogSet* out, float t);
void CG_RefreshZoneArt(int32_t localClientNum, ZoneArtState* state, int32_t time);
// The set itself, or the set its fogOverride names.
const VisionFogSet* CG_GetFogOfSet(const VisionFogSet* set);
bool CG_ZoneArtEnabled(int32_t localClientNum);
// "setvsovrd": the named set overrides the zones (a name that matches no
// set ends the override).
void CG_SetScriptFogZone(int32_t localClientNum, const char* setName, float seconds);
// "visionset_stage": a new stage starts its blend; the current one is kept.
void CG_SetVisionStage(int32_t localClientNum, int32_t stage, int32_t ms);
// A lightset a command made current (null: one zone art cannot name), so
// that the zones select theirs again.
struct Lightset;
void CG_NoteLightsetSelected(int32_t localClientNum, const Lightset* record);
// The lightset index named like the map (LIGHTSET_NONE for none).
int32_t CG_GetMapLightset(int32_t localClientNum);
