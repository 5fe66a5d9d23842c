// A view's draw lists as the backend draws them: the frame's scene surface
// lists copied into runs of the frame's draw-surface pool, each list's
// header (technique, view, origin), and the "draw" passes queued so that a
// worker records a pass's command list while the front end goes on. Also
// the frame's light-usage bit sets and their per-view merge, the choice of
// the post-opaque technique and the static-model stream merge key.
#pragma once

#include <atomic>
#include <cstdint>

#include "renderer/front/r_added_lights.h"
#include "renderer/r_shared_records.h"

struct GfxViewInfo;
struct GfxViewParms;
struct GfxSceneDef;
struct GfxBackEndData;
struct GfxCodeMeshSurf;
struct GlassSurf;

inline constexpr int32_t R_VIEW_DRAW_LISTS = 32;
inline constexpr uint32_t R_POST_OPAQUE_LIST_CAPACITY = 1024;
inline constexpr uint32_t R_FRAME_DRAWSURF_POOL = 16384;
inline constexpr int32_t R_WARN_MAX_DRAWSURFS = 26;
inline constexpr int32_t R_LIGHT_USAGE_WORDS = 65;

// Draw-list techniques.
inline constexpr uint32_t TECHNIQUE_LIST_LIT = 13;
inline constexpr uint32_t TECHNIQUE_LIST_NO_DLIGHTS = 8;
inline constexpr uint32_t TECHNIQUE_LIST_MOTION_BLUR = 57;
inline constexpr uint32_t TECHNIQUE_POST_OPAQUE = 9;
inline constexpr uint32_t TECHNIQUE_POST_OPAQUE_ALT = 10;
inline constexpr uint32_t TECHNIQUE_POST_OPAQUE_SPOT = 11;
inline constexpr uint32_t TECHNIQUE_POST_OPAQUE_SPOT_ALT = 12;

// Pass numbers: 0-24 the main pass of list n, 67-83 the depth prepass of
// list (pass - 67), sun shadows from 25.
inline constexpr int32_t R_PASS_PREPASS_BASE = 67;
inline constexpr int32_t R_PASS_POST_OPAQUE = 28;
inline constexpr int32_t R_PASS_SUN_SHADOW = 25;
inline constexpr int32_t R_PASS_SUN_SHADOW_END = 29;
inline constexpr int32_t R_PASS_SUN_TILE_BASE = 40;
inline constexpr int32_t R_PASS_SUN_TILES = 9;

struct GfxDrawListHeader {
  uint32_t technique;
  const GfxViewInfo* viewInfo;
  float origin[3];
  uint32_t one;    // always 1
  uint32_t flag;   // 0 or 1
  int32_t index;   // -1 or 0
};

struct GfxDrawList {
  GfxDrawListHeader header;
  const DrawSurf* surfs;  // the model-surface stream, a run of the frame pool
  uint32_t surfCount;
  // The additional streams (code meshes, effects, decals, clouds): their
  // capacities as attached and the entries moved in.
  uint32_t streamCapacity[2];
  uint32_t codeMeshCount;
  uint8_t initialised;
  // The code-mesh stream in drawing order (lists 16 and the post-opaque
  // list), and list 23's two glass streams (by material, then list 0).
  const GfxCodeMeshSurf* codeMeshSurfs;
  const GlassSurf* glassSurfs[2];
  uint32_t glassCount[2];
  // The shadow lists' fields: kind (6 a sun shadow list), the partition
  // number plus 2 of a code-mesh list and its code-surface sub-list.
  uint8_t kind;
  uint8_t partitionPlus2;
  const GfxCodeMeshSurf* codeSurfs;
  uint32_t codeSurfCount;
  uint32_t cleared[2];
};

struct WorldSurfRunList;
struct GfxPostOpaqueList {
  GfxDrawList list;
  const WorldSurfRunList* worldRuns;  // the world's fixed surfaces (null: none)
  uint32_t worldRunCount;  // words of runs, within R_POST_OPAQUE_LIST_CAPACITY
  uint32_t decalCapacity;
  uint32_t cloudCapacity;
  GfxParticleCloudStream clouds;  // the frame's clouds in drawing order
  int32_t spotPrimaryLight;  // -1: none
  uint8_t special;
  uint8_t specialMaterialFlag;
};

// The view's lists and what the stages decide on the way.
struct GfxViewDrawLists {
  GfxDrawList lists[R_VIEW_DRAW_LISTS];
  GfxPostOpaqueList postOpaque;
  uint8_t balanced;           // lists 1-12 were balanced
  uint8_t hudOutlineEnabled;  // cleared when nothing is outlined
  uint8_t depthHackDof;
  uint8_t cachedSunShadows;
  int32_t selectedSpotLight;  // -1: none
  int32_t selectedSpotLightSet;
  uint32_t lightUsed[R_LIGHT_USAGE_WORDS];
  uint32_t lightUsedByEntitiesOnly[R_LIGHT_USAGE_WORDS];
};

// The order R_InitViewDrawLists clears the lists in (18 of the 32).
inline constexpr int32_t R_INIT_DRAW_LIST_ORDER[] = {1,  18, 0,  13, 23, 14, 19, 15, 16,
                                                      17, 28, 29, 30, 31, 24, 20, 21, 22};

void R_InitViewDrawLists(GfxViewInfo* viewInfo);
// Queues the "draw" job of a pass when the backend records lists on
// workers and "r_smp_backend" is on; otherwise the backend draws the pass
// itself and nothing is queued.
void R_QueueDrawPass(GfxViewInfo* viewInfo, int32_t pass);
// Copies a scene surface list into the next run of the frame pool and
// points the draw list at it (warning 26 and an empty list when full).
void R_CopySceneListToDrawList(GfxDrawList* list, int32_t sceneList);

// The camera's visibility: the world's per-frame state at the frame's first
// view, the frustum, the portal walk and occlusion queries, the "glass
// light" job, and the frame's sun direction straight up without sun shadows.
void R_SetupCameraVisibility(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, const GfxViewParms* cullParms,
                             bool sunShadowsActive);
// The cell marks cleared, the shadowed spot lights chosen, then the jobs
// "add staticmodel" (the view) and "glass verts".
void R_QueueStaticModelAndGlass(GfxViewInfo* viewInfo);
// The added spot lights visible to the view join its light list (none
// while the scene adds no spot lights).
void R_SelectShadowedSpotLights(GfxViewInfo* viewInfo);
void R_QueueDynMarkVerts(int32_t localClientNum);

// The world's last (fixed) surface range as runs of the post-opaque list.
void R_AddFixedWorldSurfaces(GfxViewInfo* viewInfo);

// The stages of "gen drawsurfs".
void R_SubmitLitLists(GfxViewInfo* viewInfo);
void R_SubmitEmissiveLists(GfxViewInfo* viewInfo);
void R_SetupCodeMeshLists(GfxViewInfo* viewInfo);
void R_SubmitPostOpaqueLists(GfxViewInfo* viewInfo);
void R_SubmitPostEffectList(GfxViewInfo* viewInfo);
void R_QueueSunShadowPasses(GfxViewInfo* viewInfo, int32_t partitionCount, const uint32_t* tilesToUpdate);

uint32_t R_ChoosePostOpaqueTechnique(const GfxViewInfo* viewInfo, int32_t lightSet, uint32_t requested);
// The key of a static-model stream's current group among the other
// streams of a list; groupKey is the group's 8-byte StaticModelKey.
uint64_t R_StaticModelMergeKey(uint64_t groupKey, uint32_t stream);

// The frame's light-usage bit sets: 0 static world, 1 added lights,
// 2 DObjs, 3 static models, 4 brush models, 5 glass.
inline constexpr int32_t R_LIGHT_USAGE_SETS = 6;
uint32_t* R_GetLightUsageBits(int32_t set);
void R_ClearLightUsageBits();
void R_MergeLightUsage(GfxViewInfo* viewInfo);
// The sets the view of that index merged last (its previous frame's when
// this frame's merge is still to come): the spot-shadow choice of a view
// that does not wait for its static world passes reads these.
void R_TakeLastLightUsage(GfxViewInfo* viewInfo);
// A new world: no view has merged its lights yet.
void R_ClearLastLightUsage();

// The frame's shadowed spot lights (primary-light numbers).
void R_ClearShadowedSpotLights();
void R_AddShadowedSpotLight(int32_t primaryLight);
int32_t R_GetShadowedSpotLightCount();

// The frame pool of the frame being built: its records and count.
const DrawSurf* R_GetFrameDrawSurfPool();
uint32_t R_GetFrameDrawSurfCount();
// Copies count records into the frame pool: where they went, or null
// (warning 26, nothing copied) when they do not fit.
const DrawSurf* R_AddDrawSurfsToFramePool(const DrawSurf* surfs, uint32_t count);
// A new frame's pool starts empty (the frame's first view).
void R_ResetFrameDrawSurfPool();

// Each list R_InitViewDrawLists clears, in order (tests; null stops).
void R_SetDrawListInitTrace(void (*trace)(int32_t list));
