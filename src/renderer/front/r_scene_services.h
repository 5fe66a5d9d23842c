// The callees of the front-end frame whose own code is not built yet: the
// view-info set-up, camera visibility, the entity merges, the draw lists,
// the light and shadow lists, the effects' mark surfaces and the world's
// primary lights. Each does the least its caller relies on (mostly
// nothing) and is replaced by the subsystem that owns it.
#pragma once

#include <cstdint>

#include "renderer/front/r_scene.h"
#include "renderer/r_public.h"

struct GfxViewLighting;

// The scene-entity record handed to the merge and to "add scene ent".
struct GfxSceneEntRecord {
  GfxViewInfo* viewInfo;
  uint32_t lateModels;  // 1: the scene models added after the late-model marker
  uint32_t firstModel;
  uint32_t modelCount;
  uint32_t dobjCount;
  uint32_t brushCount;
  // The dynamic-entity record: the draw lists' entries of the view.
  uint32_t dynModelCount;
  uint32_t dynBrushCount;
  // Where the view's entries start in the frame's draw lists.
  uint32_t firstDynModel;
  uint32_t firstDynBrush;
  uint8_t pad[8];
};
static_assert(sizeof(GfxSceneEntRecord) == 56);

// What the client game installed for the renderer (a copy; empty members
// where it installed none).
RClientGameHooks R_GetClientGameHooks();

// The world's primary lights (none without a renderer world).
uint32_t R_GetWorldPrimaryLightCount();
// The world's lightmaps (none without a renderer world) and the rewrite of
// their texture slots from the override images (null: the lightmap's own).
uint32_t R_GetWorldLightmapCount();
void R_ApplyLightmapOverride(const char* primaryImage, const char* secondaryImage);
// The value of the view's lighting record that the sun flare reads.
float R_GetViewLightingSunValue(const GfxViewLighting* lighting);
// The client game asked for a sound update during the scene: taken once.
bool R_TakeSceneSoundUpdateRequest();
// (Whether shadow maps are enabled: renderer/front/r_client_services.h.)

// (The view-info set-up: renderer/front/r_viewinfo.h; the draw lists:
// renderer/front/r_drawlists.h; the frustum marks and the motion-blur
// rule: renderer/front/r_entity_vis.h.)
// Dynamic models and brushes: their draw records, for "add scene ent".
void R_BuildDynEntDrawLists(GfxViewInfo* viewInfo, GfxSceneEntRecord* out);
// Scene entities' visibility, LODs and draw records (the client game hears
// which of its entities were drawn).
void R_MergeSceneEntVisibility(int32_t localClientNum, GfxSceneEntRecord* record);
// The drawn and culled entities a test gave the client stand-in, told to the
// client game.
void R_StandInReportSceneEntities(int32_t localClientNum);
void R_GetSceneEntCounts(uint32_t* dobjCount, uint32_t* modelCount, uint32_t* lateModelMarker, uint32_t* brushCount);
void R_UpdateClientRagdolls(int32_t localClientNum);
// Light bit sets and shadow lists.
// (R_SelectSpotShadowLights: renderer/front/r_shadow_lights.h.)
// (R_GatherCachedSunTiles: renderer/front/r_sun_shadow.h.)
bool R_SpotShadowInView(const GfxViewInfo* viewInfo);
void R_AddShadowSceneEntities(GfxViewInfo* viewInfo);
// Draw lists of the stages.
void R_StreamTabulateView(int32_t localClientNum);
// The effects' impact-mark surfaces and their double-buffered lists
// (through the hooks of renderer/front/r_markmesh.h).
void R_FxGenerateImpactMarkSurfs(int32_t localClientNum);
void R_FxSwapMarkLists(int32_t localClientNum);
