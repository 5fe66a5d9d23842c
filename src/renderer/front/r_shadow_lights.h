// Light services the views, the light lists and the shadow set-ups share:
// draw surfaces into the frame's pool and a list, the choice of the spot
// lights that get a shadow map (faded in and out over frames), the light
// sets of points, spheres and boxes, the bits recording which dynamic world
// primary lights reach which model, the sun shadow lists of a frame's
// partitions and the axes of a cube-face view.
#pragma once

#include <cstdint>

struct DrawSurf;
struct GfxCodeMeshSurf;
struct GfxDrawList;
struct GfxWorldPrimaryLight;
struct GfxViewInfo;
struct SceneLight;

// ---- draw surfaces and lists -----------------------------------------------

// Copies count records into the frame pool and points the list at them;
// when they do not fit (warning 26) nothing is copied and false answered.
bool R_AddDrawSurfsToList(const DrawSurf* surfs, uint32_t count, GfxDrawList* list);
// The whole record zeroed (the label names the list in diagnostics only).
void R_ClearSurfaceList(GfxDrawList* list, const char* label = nullptr);
// count bits cleared from bit first (bit i: word i / 32, bit i % 32).
void R_ClearBitRange(uint32_t* bits, uint32_t first, uint32_t count);

// ---- spot shadow selection -------------------------------------------------

inline constexpr int32_t R_MAX_SPOT_SHADOW_SLOTS = 4;
inline constexpr int32_t R_SPOT_SHADOW_LIGHT_WORDS = 65;  // a 260-byte light bit set
inline constexpr float R_SPOT_SHADOW_MAX_SCORE = 3.4028235e38f;
inline constexpr float R_SPOT_SHADOW_SCORE_LIMIT = 3.3028235e38f;

struct SpotShadowSlot {
  uint16_t light;  // view light index
  float score;
  float fade;      // 0 to 1
  uint8_t refreshed;
};
// A view's state across frames: the lights it used, its last time and
// its slots by descending score.
struct SpotShadowState {
  uint32_t lightBits[R_SPOT_SHADOW_LIGHT_WORDS];
  int32_t lastTime;
  uint32_t slotCount;
  SpotShadowSlot slots[R_MAX_SPOT_SHADOW_SLOTS];
};
struct SpotShadowCandidate {
  uint16_t light;
  float score;
};

// What a view's selection reads: its time, eye and forward axis, its light
// list (count, and the light of an index), where its static world lights
// end, the frame's sun direction, its slot limit and sample size, and the
// frame's shadowed-light set it marks (bit i of word i / 32, 256 lights).
struct SpotShadowView {
  int32_t time;
  const float* eye;
  const float* forward;
  uint32_t lightCount;
  const SceneLight* (*light)(const void* context, uint32_t index);
  const void* context;
  uint32_t staticLightCount;  // view lights 1 .. this - 1 are static world lights
  const float* sunDirection;
  uint32_t limit;
  float sampleSize;
  uint32_t* shadowedBits;
  uint32_t shadowedWords;
};

SpotShadowState* R_GetSpotShadowState(int32_t viewIndex);
void R_ClearSpotShadowState(int32_t viewIndex);
// Runs the selection for one view; answers the slot count.
uint32_t R_SelectSpotShadowLightsFor(const uint32_t* usedBits, const uint32_t* preferBits, const SpotShadowView& view,
                                     SpotShadowState* state);
// The front-end frame's call: the view's used and entity-only light bits.
void R_SelectSpotShadowLights(GfxViewInfo* viewInfo);
void R_FadeShadowSlots(const uint32_t* usedBits, SpotShadowState* state, float step);
uint32_t R_ScoreShadowLight(const SpotShadowView& view, uint32_t light, SpotShadowCandidate* candidates,
                            uint32_t count, float weight);
void R_RefreshShadowSlot(SpotShadowState* state, uint32_t limit, uint16_t light, float score, float step);
float R_SpotLightScore(const float* eye, const float* forward, const SceneLight* light);

// ---- light tests -----------------------------------------------------------

// True when point is at least radius + margin from the light's origin or,
// for a spot with a cone, outside the cone by margin.
bool R_LightOutsideSphere(const GfxWorldPrimaryLight* light, const float* point, float margin);
bool R_PointOutsideLightVolumes(const GfxWorldPrimaryLight* light, const float* point);
bool R_SphereOutsideLightVolumes(const GfxWorldPrimaryLight* light, const float* point, float radius);
// Light n of the current world is one of its primary lights.
bool R_IsWorldPrimaryLight(uint32_t light);
// Dynamic world primary lights: numbers first .. end - 1.
uint32_t R_FirstDynamicPrimaryLight();
uint32_t R_DynamicPrimaryLightEnd();

// The light-set number of the dynamic world primary lights (the current
// client sees) that reach the shape; 0 for none or no record. The sphere
// and box forms fall back to the point at their centre when a fifth light
// qualifies or no record holds the four.
uint32_t R_LightSetForPoint(const float* point, int32_t localClient = 0);
uint32_t R_LightSetForSphere(const float* point, float radius, int32_t localClient = 0);
uint32_t R_LightSetForBox(const float* mins, const float* maxs, int32_t localClient = 0);

// ---- model light bits ------------------------------------------------------

inline constexpr uint32_t R_LIGHT_BIT_VIEWS = 4;
inline constexpr uint32_t R_LIGHT_BIT_MODELS = 1024;
inline constexpr uint32_t R_LIGHT_BIT_WORDS = 64;  // 2048 dynamic lights
inline constexpr uint32_t R_STATIC_LIGHT_BIT_KINDS = 3;  // static models, dynamic models, dynamic brushes

// Rows sized for the current world (its static models and dynamic
// entities), all clear.
void R_ResetModelLightBits();
void R_UpdateModelLightBits(int32_t viewIndex, uint32_t model, const float* mins, const float* maxs);
void R_UpdateModelLightBitsSphere(int32_t viewIndex, uint32_t model, const float* point, float radius);
void R_UpdateStaticModelLightBits(uint32_t model, uint32_t kind, const float* mins, const float* maxs);
void R_ClearModelLightBits(int32_t viewIndex, uint32_t model);
void R_ClearStaticModelLightBits(uint32_t model, uint32_t kind);
bool R_ModelLightBit(int32_t viewIndex, uint32_t model, uint32_t light);
bool R_StaticModelLightBit(uint32_t model, uint32_t kind, uint32_t light);
// A static model's light set (kind 0), 0 for none.
uint32_t R_StaticModelLightSet(uint32_t model);
// 1 when one of the frame's shadowed spot lights (a world primary light)
// reaches the entity or model.
int32_t R_EntityLitByShadowedSpot(uint32_t entity, uint32_t kind);
int32_t R_ModelLitByShadowedSpot(int32_t viewIndex, uint32_t model);
// The view whose spot shadow slots the fast link reads (-1: none).
void R_SetLightLinkShadowView(int32_t viewIndex);

// ---- sun shadow lists and cube faces -------------------------------------

inline constexpr uint32_t R_SUN_CODE_MESH_PER_CASCADE = 2048;
inline constexpr int32_t R_WARN_CODE_MESH_SUN_SHADOW_LIMIT = 48;
inline constexpr uint8_t R_SURFACE_LIST_SUN_SHADOW = 6;
// The partitions' lists of the view: 25 + i with the partition's static
// casters, the cached tiles' lists (40 + 9i + k) empty, and 29 + i with
// the cascade's code-mesh shadow surfaces.
void R_SetupSunShadowLists(GfxViewInfo* viewInfo, int32_t partitionCount);
// The scene entities each sun partition view sees (R_AddSunPartitionCasters)
// added behind the static casters of the view's partition lists, once the
// entities' visibility for the partitions is merged.
void R_AddSunShadowEntityCasters(GfxViewInfo* v);
// The static sun-shadow casters of partition i this frame (appended to
// list 25 + i), and the code-mesh shadow surfaces of a cascade.
void R_AddSunShadowStaticSurfs(int32_t partition, const DrawSurf* surfs, uint32_t count);
void R_AddSunShadowCodeMeshSurfs(int32_t cascade, const GfxCodeMeshSurf* surfs, uint32_t count);
// Once the effects have drawn their shadow quads (code-mesh buffers 2 + c),
// each partition's buffer is sorted into list 29 + i of the view; a view
// without partitions takes none.
void R_AddSunShadowCodeMeshLists(GfxViewInfo* viewInfo);
// The frame's start: no casters, no code meshes used.
void R_ResetSunShadowLists();
uint32_t R_GetSunCodeMeshUsed(int32_t cascade);
GfxDrawList* R_GetSunTileList(int32_t viewIndex, int32_t partition, int32_t tile);

struct CubeFaceView {
  uint32_t first;
  uint16_t width;
  uint16_t height;
  float scale[2];
  float axis[3][3];  // forward, left, up
  uint32_t last;
};
void R_SetupCubeFaceView(CubeFaceView* view, int32_t face, int32_t size, int32_t border);
