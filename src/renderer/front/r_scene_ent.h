// The models the client game adds to each frame's scene: animated and
// multi-model entities as scene DObjs, single static models as scene
// models, first-person view models and moving brush models; the records
// of per-entity shader constants ("special models"), the per-frame
// material-override slots, and the deferred queue that lets the adds run
// on a worker (queue 36) while the client game goes on. The public entry
// points (R_AddDObjToScene and the others) are in renderer/r_public.h.
//
// The renderer sits below the animation code and the client game: what it
// asks of a DObj comes through RSceneDObjHooks (the animation code
// installs it), the entity placements through RSceneClientHooks (the
// client game).
#pragma once

#include <atomic>
#include <cstdint>

#include "renderer/r_public.h"

struct DObj;
struct XModel;
struct Material;

inline constexpr uint32_t R_MAX_SCENE_DOBJS = 512;
inline constexpr uint32_t R_MAX_SCENE_MODELS = 1536;
inline constexpr uint32_t R_MAX_SCENE_BRUSHES = 512;
inline constexpr uint32_t R_MAX_SPECIAL_MODELS = 256;
inline constexpr uint32_t R_MAX_MATERIAL_OVERRIDES = 256;
inline constexpr uint32_t R_MAX_DEFERRED_DOBJS = 1536;
inline constexpr uint32_t R_MAX_DEFERRED_BRUSHES = 512;
inline constexpr uint32_t R_SCENE_EFFECT_BLOCK_BYTES = 8192;
// Models of one scene DObj with a LOD byte each.
inline constexpr int32_t R_SCENE_DOBJ_MODELS = 32;
// R_GetMaterialOverride's answer for no override.
inline constexpr uint32_t R_NO_MATERIAL_OVERRIDE = 512;

// Render flag bits.
inline constexpr uint32_t RF_DEPTH_HACK = 0x1;
inline constexpr uint32_t RF_HUD_OUTLINE_COLOR_MASK = 0xE;  // bits 1-3
inline constexpr uint32_t RF_HUD_OBSTRUCT = 0x10;
inline constexpr uint32_t RF_THERMAL_HOT = 0x400;
inline constexpr uint32_t RF_MOTION_BLUR = 0x800;
inline constexpr uint32_t RF_ALWAYS_SCENE_DOBJ = 0x2000;
inline constexpr uint32_t RF_HUD_OUTLINE_VARIANT = 0x4000;
inline constexpr uint32_t RF_REGION_12 = 0x8000;
inline constexpr uint32_t RF_STATIC_TRANSLUCENT = 0x10000;
inline constexpr uint32_t RF_HUD_OUTLINE_BITS = 0x401E;
inline constexpr uint32_t RF_SPECIAL_MODEL_BITS = 0x1E401F;
inline constexpr uint32_t RF_CALLER_BITS = 0x1FFFFF;  // bits 0-20

struct GfxSceneEntity {
  float lightingOrigin[3];
  float quat[4];
  float origin[3];
  float prevQuat[4];
  float prevOrigin[3];
  float cullCentre[3];
  float cullHalfSize[3];
  // Bounds and visibility of the link and merge passes.
  uint32_t firstSurfaceRecord;  // R_NO_SURFACE_RECORDS: none
  int8_t lods[R_SCENE_DOBJ_MODELS];  // per model, -1: not drawn
  uint8_t instanceTag;
  uint8_t pad[3];
  uint32_t packed;  // constants index in bits 0-7, entity number in bits 8-19
  uint32_t renderFlags;
  const DObj* obj;
  const void* pose;  // the client game's record the placement came from
};

struct GfxSceneModel {
  uint32_t reserved;
  const XModel* model;
  const DObj* obj;
  float quat[4];
  float origin[3];
  float scale;
  float prevQuat[4];
  float prevOrigin[3];
  float prevScale;
  uint32_t packed;
  uint32_t renderFlags;
  float radius;
  const void* pose;
  float lightingOrigin[3];
  int8_t lod;
  uint8_t viewVisible[8];  // per view kind; the next frame's start sets them to 1
  uint8_t pad[3];
  std::atomic<uint32_t> mdaoClaim;
};

struct GfxSceneBrush {
  uint16_t firstSurfaceRecord;
  uint16_t entityNum;
  const GfxBrushModel* bmodel;
  uint32_t brushIndex;
  float quat[4];
  float origin[3];
  float prevQuat[4];
  float prevOrigin[3];
  uint32_t renderFlags;
};

struct GfxSpecialModelConstants {
  uint32_t renderFlags;  // masked with RF_SPECIAL_MODEL_BITS
  float materialTime;
  uint32_t value;
  float fadeValue;
  float headQuat[4];
  float backend[8];  // filled by the backend
};
static_assert(sizeof(GfxSpecialModelConstants) == 64);

inline constexpr uint32_t R_NO_SURFACE_RECORDS = 0xFFFFFFFFu;

inline uint32_t R_SceneConstantsIndex(uint32_t packed) { return packed & 0xFF; }
inline uint32_t R_SceneEntityNum(uint32_t packed) { return (packed >> 8) & 0xFFF; }

// What the renderer asks of a DObj and its models.
struct RSceneDObjHooks {
  int32_t (*numModels)(const DObj* obj);
  const XModel* (*model)(const DObj* obj, int32_t slot);
  bool (*hasTree)(const DObj* obj);
  bool (*hasPhysics)(const DObj* obj);
  float (*radius)(const DObj* obj);
  uint8_t (*fadeFlag)(const DObj* obj);
  float (*fadeValue)(const DObj* obj);
  bool (*hasHeadFlag)(const DObj* obj);
  void (*registerMaterialOverrides)(const DObj* obj);
  // Centre then half size of the DObj's current bounds.
  void (*bounds)(const DObj* obj, float* outBox);
  float (*modelRadius)(const XModel* model);
  // The first LOD beyond dist, the last only beyond cullDist, else -1.
  int32_t (*modelLod)(const XModel* model, float dist, float cullDist);
  // The model's image-streaming distance lowered to dist when smaller.
  void (*lowerStreamingDistance)(const XModel* model, float dist);
  // The model's index in the xmodel pool (the closest-use tables' row).
  uint32_t (*modelIndex)(const XModel* model);
};
void R_SetSceneDObjHooks(const RSceneDObjHooks* hooks);
const RSceneDObjHooks& R_GetSceneDObjHooks();

// What the renderer asks of the client game about the entities it adds.
struct RSceneClientHooks {
  // Origin and angles now and one frame earlier of the record the entity
  // was posed from (pose may be null: the entity's own record).
  void (*placement)(const void* pose, int32_t entityNum, float* origin, float* angles, float* prevOrigin,
                    float* prevAngles);
  // The "j_head" rotation of the DObj; false when it has no such bone.
  bool (*headQuat)(const void* pose, int32_t entityNum, const DObj* obj, float* outQuat);
  // Whether the entity lies in no cell of the current local client.
  void (*setOutsideCells)(int32_t localClientNum, int32_t entityNum, bool outside);
};
void R_SetSceneClientHooks(const RSceneClientHooks* hooks);

// One material override of a DObj: the base material, its replacement,
// the replacement's constants (16 bytes each) and this frame's slot.
struct MaterialOverrideEntry {
  const Material* baseMaterial;
  const Material* replacement;
  const float (*constants)[4];
  uint32_t constantCount;
  uint32_t frameSlot;  // R_NO_MATERIAL_OVERRIDE until used this frame
};
// The runtime slot of the entry this frame (R_NO_MATERIAL_OVERRIDE when
// the 256 slots are used up).
uint32_t R_GetMaterialOverride(MaterialOverrideEntry* entry);
// A slot's material record and its constant buffer (256 bytes).
const Material* R_GetMaterialOverrideSlot(uint32_t slot);
const float* R_GetMaterialOverrideConstants(uint32_t slot);

// The direct add path whatever the delay: for worker jobs (the effects'
// models), which never touch the deferred lists. Safe from several threads
// at once for models that are not scene DObjs.
void R_AddDObjToSceneNow(const DObj* obj, const void* pose, int32_t entityNum, uint32_t renderFlags,
                         const float* lightingOrigin, float materialTime, int32_t value);

// What the client game's entry points (renderer/r_public.h) do here: the
// view model's add, a brush model's box link and a model's sphere link
// for the scene's local client, an entity's unlink.
void R_SceneAddViewModel(const DObj* obj, const void* pose, int32_t entityNum, uint32_t renderFlags,
                         const float* lightingOrigin, float materialTime, int32_t value, uint8_t primary);
void R_SceneLinkBrushModel(int32_t entityNum, const float* mins, const float* maxs);
void R_SceneFilterModel(int32_t entityNum, const float* origin, float radius);
void R_SceneUnlinkEntity(int32_t localClientNum, int32_t entityNum);

// Frame steps.
void R_BeginScene(int32_t localClientNum);
void R_ClearScene();
void R_MarkLateModels();
void R_BeginDeferredSceneAdds();
void R_QueueDeferredSceneAdds();
void R_EndDeferredSceneAdds();
void R_FlushDeferredSceneAdds();
// The handler of queue 36.
struct GfxAddModelsCmd {
  const void* dobjRequests;
  uint32_t dobjCount;
  uint32_t pad0;
  const void* brushRequests;
  uint32_t brushCount;
  uint32_t pad1;
};
static_assert(sizeof(GfxAddModelsCmd) == 32);
void R_AddModelsToSceneCmd(const void* record);

// The frame's arrays.
GfxSceneEntity* R_GetSceneDObjs();
GfxSceneModel* R_GetSceneModels();
GfxSceneBrush* R_GetSceneBrushes();
GfxSpecialModelConstants* R_GetSpecialModelConstants();
uint32_t R_GetSceneDObjCount();
uint32_t R_GetSceneModelCount();
uint32_t R_GetSceneBrushCount();
uint32_t R_GetSpecialModelCount();
uint32_t R_GetLateModelMarker();
int32_t R_GetSceneLocalClient();
bool R_AreSceneAddsDelayed();
uint32_t R_GetDeferredDObjCount();
// View models: the primary's scene-DObj index (-1 none), the first's and
// their number this frame.
int32_t R_GetPrimaryViewModel();
int32_t R_GetFirstViewModel();
uint32_t R_GetViewModelCount();
// The frame's dynamic-light limit (the smaller of "r_dlightLimit" and
// "r_dlightForceLimit") and the spot-light scoring copies of
// "sm_lightScore_eyeProjectDist" and "sm_lightScore_spotProjectFrac".
int32_t R_GetSceneDynamicLightLimit();
void R_GetSpotLightScoreParms(float* eyeProjectDist, float* spotProjectFrac);
// The effects' 32-bit element of the per-frame block (null outside it).
uint32_t* R_GetSceneEffectSlot(uint32_t index);
// After a scene DObj was added: its cull box from the DObj's bounds, and
// the client game hears whether the entity lies in no cell.
void R_NotifyDObjLinkState(GfxSceneEntity* ent);
// Whole-frame state to start-up values (renderer start and tests).
void R_ResetSceneEntities();
// Whether a scene DObj was added for that client's entity (client numbers
// are the players' entity numbers, below 64) in this scene or the last one.
bool R_SceneEntityExists(int32_t clientNum);
// Counts the entity as drawn in the scene being built, as adding its DObj
// does (a scene add without a model: tests).
void R_NoteSceneEntity(int32_t entityNum);

// ---- effect models ----------------------------------------------------------
// An effect's model instance (added through R_AddEffectModel,
// r_entity_merge.h): placement, render flags, the element's lighting-handle
// slot (kept by the effects, one per element) and the colours the effect
// hands with it. Claimed lock-free in the frame's model array; the colours
// sit in a parallel array under the same index.
struct GfxFxModelPlacement {
  float quat[4];
  float origin[3];
  float scale;
};
struct GfxFxModelColors {
  float color[4];
  float tint[4];
  float lightColor[3];
  uint16_t* lightingHandle;
};
// Takes the effects' view records from the current view slots (the
// scene's start does), or sets them (tests; null: records that see
// everything). A CullFrustum[4].
struct CullFrustum;
void R_TakeFxModelViewFrustums();
void R_SetFxModelViewFrustums(const CullFrustum* records);
// The colours of scene model `index` when an effect added it (else null).
const GfxFxModelColors* R_GetFxModelColors(uint32_t index);
