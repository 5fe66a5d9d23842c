// An animated model's surfaces described once per frame: which are hidden,
// which are skinned on the processor into the skinned-vertex cache and
// which are drawn with per-bone transforms; their records in the frame's
// scene surface buffer, the cache and subdivision space they claim, the
// previous frame's vertices for motion blur, and the "skin model" job that
// fills the cache.
//
// The frame's four arenas are claimed with atomic adds from any thread and
// never freed before the next frame; an arena that overflows stays so for
// the rest of the frame. A model is described by exactly one thread: the
// one whose compare-and-swap of its state word from 2 (posed) to 3 wins.
//
// The renderer sits below the animation code: what it reads of a DObj's
// surfaces comes through RDObjSurfaceHooks, which the animation code
// installs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "renderer/front/r_skin.h"

struct DObj;
struct GfxSceneEntity;
struct RModelSurfaceInput;
struct RModelSurfaceMaterial;
struct XModel;
struct XSurface;

// ---- arenas of the frame ----

// Skinned-vertex cache: 524288 vertices of 32 bytes (warning 8 names the
// vertex count).
inline constexpr uint32_t R_SKINNED_CACHE_BYTES = 0x1000000;
inline constexpr uint32_t R_MAX_SKINNED_CACHE_VERTICES = 1024 * 512;
static_assert(R_MAX_SKINNED_CACHE_VERTICES * sizeof(SkinnedVertex) == R_SKINNED_CACHE_BYTES);
// Scene surface buffer (warning 9: MAX_SCENE_SURFS_SIZE).
inline constexpr uint32_t R_MAX_SCENE_SURFS_SIZE = 1u << (16 + 2);
// Motion-blur surface buffer (warning 98: MAX_SCENE_MOTIONBLUR_SURFS_SIZE).
inline constexpr uint32_t R_MAX_SCENE_MOTIONBLUR_SURFS_SIZE = 64 * 1024;
// Subdivision buffer, in bytes of claimed words.
inline constexpr uint32_t R_SUBDIV_CACHE_BYTES = 0x1000000;
// The per-description table of motion-blur slots (8-byte pairs of cache
// offsets; warning 99 when full).
inline constexpr uint32_t R_MOTION_BLUR_WORK_BYTES = 8192;
inline constexpr uint16_t R_NO_MOTION_BLUR_SLOT = 0xFFFF;

// The local record stream: a full entry only while the write position has
// not passed the mark; the room behind it takes the entry that crosses it
// and the hidden entries that follow. Every entry is also checked against
// the room left (a wide matrix-skinned surface would pass the end).
inline constexpr uint32_t R_SURF_RECORD_MARK = 14280;
inline constexpr uint32_t R_SURF_RECORD_SLACK = 4248;
inline constexpr uint32_t R_SURF_RECORD_BUFFER_BYTES = R_SURF_RECORD_MARK + R_SURF_RECORD_SLACK;

// ---- the state word ----

inline constexpr uint32_t R_DOBJ_STATE_NONE = 0;
inline constexpr uint32_t R_DOBJ_STATE_POSING = 1;
inline constexpr uint32_t R_DOBJ_STATE_POSED = 2;
inline constexpr uint32_t R_DOBJ_STATE_DESCRIBING = 3;
// 4 + n: described with n surface records (4 alone: nothing drawn).
inline constexpr uint32_t R_DOBJ_STATE_DESCRIBED = 4;

// ---- records ----

// Entry kinds: hidden -3 (the kind word alone); matrix-skinned -3 - b
// (header then b bone entries); 0 or more a CPU-skinned surface whose kind
// is its first vertex's byte offset in the skinned-vertex cache.
inline constexpr int32_t R_SURF_ENTRY_HIDDEN = -3;
inline constexpr uint32_t R_SURF_NO_SUBDIV = static_cast<uint32_t>(-5);
// A surface whose flag bit 2 is set is skinned on the processor.
inline constexpr uint8_t R_SURF_FLAG_CPU_SKINNED = 0x4;

struct GfxDObjSurfaceHeader {
  int32_t kind;
  uint8_t firstBone;       // the model's first DObj bone
  uint8_t boneCount;       // the model's bones
  uint16_t lightingHandle; // written by the camera pass
  const float* basePose;   // the model's base pose, 8 floats a bone
  // The bone range again where the skinning walks read it (bytes 16 and
  // 17), and the first blend-shape weight of the surface (byte 36).
  uint8_t skinFirstBone;
  uint8_t skinBoneCount;
  uint8_t pad0[6];
  const void* lightingData;  // written by the camera pass
  uint16_t motionBlurSlot;   // R_NO_MOTION_BLUR_SLOT, or a word of the copied slot table
  uint8_t subdivision;       // the surface carries subdivision data
  uint8_t pad1;
  uint16_t blendWeightIndex;
  uint8_t pad2[2];
  const XSurface* surface;
  uint32_t subdivOffset;   // matrix-skinned without subdivision: the float 1.0
  uint32_t subdivOffset2;  // R_SURF_NO_SUBDIV without subdivision data
};
static_assert(sizeof(GfxDObjSurfaceHeader) == 56);
static_assert(offsetof(GfxDObjSurfaceHeader, lightingHandle) == 6 && offsetof(GfxDObjSurfaceHeader, basePose) == 8 &&
              offsetof(GfxDObjSurfaceHeader, lightingData) == 24 &&
              offsetof(GfxDObjSurfaceHeader, motionBlurSlot) == 32 &&
              offsetof(GfxDObjSurfaceHeader, subdivision) == 34 && offsetof(GfxDObjSurfaceHeader, surface) == 40 &&
              offsetof(GfxDObjSurfaceHeader, subdivOffset) == 48 &&
              offsetof(GfxDObjSurfaceHeader, subdivOffset2) == 52 &&
              offsetof(GfxDObjSurfaceHeader, skinFirstBone) == 16 &&
              offsetof(GfxDObjSurfaceHeader, skinBoneCount) == 17 &&
              offsetof(GfxDObjSurfaceHeader, blendWeightIndex) == 36);

// One bone of a matrix-skinned surface, relative to the frame's skinning
// offset: translation in fixed point with 12 fractional bits.
inline constexpr double R_SKIN_FIXED_ONE = 4096.0;
struct GfxSurfaceBoneEntry {
  uint32_t listPosition;
  float quat[4];
  int32_t trans[3];
};
static_assert(sizeof(GfxSurfaceBoneEntry) == 32);
// The previous frame's transform of the bone (motion blur).
struct GfxPrevBoneEntry {
  float quat[4];
  int32_t trans[3];
};
static_assert(sizeof(GfxPrevBoneEntry) == 28);

// Bytes of an entry of that kind.
uint32_t R_SurfaceEntryBytes(int32_t kind);

// ---- what the animation code answers ----

// One surface of a model's LOD.
struct RDObjSurface {
  const XSurface* surface;
  const RModelSurfaceMaterial* material;  // what the surface passes need of it
  uint8_t flags;  // R_SURF_FLAG_CPU_SKINNED
  const SkinnedVertex* verts;
  RSkinSurface skin;                // CPU-skinned surfaces
  uint32_t partBits[8];             // the DObj bones it uses (most significant bit first)
  const uint8_t* boneList;          // matrix-skinned: model bones in the surface's order
  int32_t boneListCount;
  uint32_t subdivWords;             // with subdivision data: words it needs
};
// One model of the DObj at a LOD.
struct RDObjModelSurfaces {
  int32_t firstBone;       // its first DObj bone
  int32_t boneCount;
  const float* basePose;   // 8 floats a model bone: quaternion, position, 1
  const RDObjSurface* surfaces;
  int32_t surfaceCount;
  bool subdivision;        // the LOD has subdivision data and its set-up succeeded
};
struct RDObjSurfaceHooks {
  // The model of the slot at that LOD; false: the slot draws nothing.
  bool (*modelSurfaces)(const DObj* obj, int32_t slot, int32_t lod, RDObjModelSurfaces* out);
  // The DObj's hidden bones (8 words, most significant bit first).
  void (*hiddenBits)(const DObj* obj, uint32_t* outBits);
  // The previous frame's pose (8 floats a DObj bone) and the bones marked
  // in it; null: none.
  const float* (*previousPose)(const DObj* obj, uint32_t* outMarked);
  // The pose is handed back once the description is made.
  void (*releasePose)(const DObj* obj);
};
void R_SetDObjSurfaceHooks(const RDObjSurfaceHooks* hooks);
// The installed record (tests).
const RDObjSurfaceHooks& R_GetDObjSurfaceHooks();

// A model's level of detail without a DObj: the scene's static models and
// the world's dynamic models draw one model whole, so only its surfaces and
// their materials are asked (bones and part bits go unread).
struct RModelLodSurfaceHooks {
  // false: the model's level is not known (nothing is drawn).
  bool (*lodSurfaces)(const XModel* model, int32_t lod, RDObjModelSurfaces* out);
};
void R_SetModelLodSurfaceHooks(const RModelLodSurfaceHooks* hooks);
// The level's surfaces through the installed hook; false without one.
bool R_GetModelLodSurfaces(const XModel* model, int32_t lod, RDObjModelSurfaces* out);

// ---- the frame ----

// Arenas and state words to empty for a new frame (the scene's start).
void R_BeginDObjSurfaceFrame(uint32_t frameNumber);
// The per-map reset of a local client's skinning cache: every entity's
// previous-frame cache space is forgotten (R_ResetSkinningCache, r_public.h).
// The skinning offset of the frame and the previous frame's (bone
// translations are stored relative to it).
void R_SetSkinningOffset(const float* offset, const float* previousOffset);
void R_GetSkinningOffset(float out[3]);
// Whether the frame skins on the GPU (then nothing is skinned here).
void R_SetGpuSkinning(bool gpu);

// The scene DObj's state word (index below R_MAX_SCENE_DOBJS).
std::atomic<uint32_t>* R_GetSceneDObjStateWord(uint32_t sceneIndex);
// The pose routine's transitions: 0 -> 1 (true: the caller builds it) and
// 1 -> 2 once built.
bool R_ClaimSceneDObjPose(uint32_t sceneIndex);
void R_MarkSceneDObjPosed(uint32_t sceneIndex);

// Describes the scene DObj once the pose (8 floats a DObj bone, world
// space) is built: returns its state word (4 + records, or a value below
// 4 while another thread or the pose is not done).
uint32_t R_DescribeSceneDObj(uint32_t sceneIndex, const float* pose);
// The pose of a scene DObj the first time a view finds it visible this
// frame (the animation code's pose in the entity's placement, world space),
// then its description; any thread. Returns the state word.
uint32_t R_PoseAndDescribeSceneDObj(uint32_t sceneIndex);
// The description of a scene DObj whose pose (8 floats a bone, the
// model's own space) a caller computed: the pose into the entity's
// placement, then R_DescribeSceneDObj. Returns the state word.
uint32_t R_DescribePosedSceneDObj(uint32_t sceneIndex, DObj* obj, const float* localPose);
// Poses and describes every scene DObj added since the last call this
// frame, in order (the camera's visibility set-up, main thread), so that
// models no cell job finds are described as well.
void R_PrepareNewSceneDObjs();
// The world-space pose that call built (null before).
const float* R_GetSceneDObjPose(uint32_t sceneIndex);
// The records of one model: their number (0 on failure, nothing drawn).
uint32_t R_BuildDObjSurfaceRecords(uint32_t sceneIndex, const float* pose);

// A description's records, for the surface passes.
struct RDObjSurfaceRecords {
  const unsigned char* stream;  // in the scene surface buffer
  uint32_t streamOffset;        // bytes from the buffer's start
  uint32_t bytes;
  uint32_t count;
  uint32_t cacheOffset;         // first cache byte (0xFFFFFFFF: none)
  uint32_t cacheVertices;
  const int32_t* motionBlurSlots;  // word table of the copied slots (null: none)
};
bool R_GetDObjSurfaceRecords(uint32_t sceneIndex, RDObjSurfaceRecords* out);
// The described surfaces as the surface passes walk them (hidden entries
// included, in record order); their count, at most max.
int32_t R_GetDObjSurfaceInputs(uint32_t sceneIndex, RModelSurfaceInput* out, int32_t max);

// ---- allocation (the description's steps; tests call them alone) ----

struct RMotionBlurTable {
  uint32_t words[R_MOTION_BLUR_WORK_BYTES / 4];
  uint32_t used;  // bytes
};
uint16_t R_AllocMotionBlurSlot(RMotionBlurTable* table, uint16_t slot, uint32_t value, int32_t which);
bool R_AllocSkinnedCacheBytes(uint32_t size, uint32_t* outOffset);
uint32_t R_AllocMotionBlurSurfaces(uint32_t size);
// Walks the entries in [records, end) of count entries.
bool R_AllocSkinnedCache(unsigned char* records, const unsigned char* end, uint32_t count, uint32_t vertexCount,
                         RMotionBlurTable* table, int32_t entityNum);
bool R_AllocSubdivCache(unsigned char* records, const unsigned char* end, uint32_t count, uint32_t words,
                        RMotionBlurTable* table);
bool R_AllocMotionBlurArgs(unsigned char* records, const unsigned char* end, uint32_t count,
                           const RMotionBlurTable* table, uint32_t* outStart);
// The bone entries of one matrix-skinned surface (bones in its list order)
// and, with prev, their previous-frame entries.
void R_ComputeSurfaceBoneMatrices(const float* pose, const RDObjModelSurfaces& model, const RDObjSurface& surface,
                                  GfxSurfaceBoneEntry* out, const float* previousPose, const uint32_t* marked,
                                  GfxPrevBoneEntry* prev);

// Frame arenas as they stand (tests and the frame statistics).
struct RDObjArenaUse {
  uint32_t cacheBytes, sceneSurfBytes, motionBlurBytes, subdivBytes;
};
RDObjArenaUse R_GetDObjArenaUse();
// Reserves size bytes of the frame's scene surface data (an atomic add that
// is not taken back): where they start, or null once the data would pass
// R_MAX_SCENE_SURFS_SIZE (no warning: the caller names its own).
unsigned char* R_ReserveSceneSurfaceBytes(uint32_t size, uint32_t* outStart);
// Copies size bytes into the frame's motion-blur surface data: their byte
// offset there, or 0xFFFFFFFF when it is full (warning 98).
uint32_t R_AddMotionBlurSurfaces(const void* data, uint32_t size);
const unsigned char* R_GetMotionBlurSurfaceBuffer();
// The skinned-vertex cache (null when the CPU skinning buffers do not
// exist).
const SkinnedVertex* R_GetSkinnedVertexCache();
// The scene surface data the frame being built writes.
const unsigned char* R_GetSceneSurfaceBuffer();
// That of frame record `recordIndex` (0 or 1; null otherwise), which its
// back end draws from: R_MAX_SCENE_SURFS_SIZE bytes.
const unsigned char* R_GetFrameSceneSurfaceBuffer(uint32_t recordIndex);

// ---- "skin model" ----

struct GfxSkinModelCmd {
  const unsigned char* stream;
  const float* pose;
  uint32_t usedBones[8];
  uint16_t surfaceCount;
  uint16_t modelCount;
  uint32_t sceneIndex;
};
static_assert(sizeof(GfxSkinModelCmd) == 56);
void R_SkinModelCmd(const void* record);
// Runs of "skin model" since the process started (tests).
uint32_t R_GetSkinModelRunCount();
