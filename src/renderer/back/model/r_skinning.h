// Skinning and blend-shape work of animated models: the GPU buffers of the
// compute path, the walk of a model's surface records, the bone transforms
// (3 x 4 matrices and dual quaternions of inverse base x pose), the queueing
// of compute skinning records and their execution on a compute context, the
// CPU job that skins into the frame's mapped dynamic data, and blend shapes
// applied on the processor.
//
// Bone counts, bone ranges and blend-shape counts come from model assets:
// every walk checks them against the 254-bone capacity of the dual-quaternion
// buffer and the 256-bit used-bone mask before it touches memory by them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "renderer/front/r_skin.h"

class ID3D11Buffer;
class ID3D11ShaderResourceView;
class ID3D11UnorderedAccessView;
struct GfxComputeContext;
struct GfxComputeShader;
struct XSurface;

// ---- limits ----

// Bones "skinningDQBuffer" holds (32 bytes each); a skinned record naming
// more, or a range past the 256-bit used-bone mask, is not skinned.
inline constexpr int32_t R_SKIN_MAX_GPU_BONES = 254;
inline constexpr int32_t R_SKIN_MASK_BONES = 256;
inline constexpr uint32_t R_SKINNING_DQ_BUFFER_BYTES = R_SKIN_MAX_GPU_BONES * sizeof(RSkinBoneDualQuat);
static_assert(R_SKINNING_DQ_BUFFER_BYTES == 8128);
inline constexpr uint32_t R_SKINNING_CONSTANT_BYTES = 12;
inline constexpr uint32_t R_BLEND_SHAPE_CONSTANT_BYTES = 16;
// Tension passes share 16 buffers a frame; slot 0 is never handed out.
inline constexpr int32_t R_SKINNING_TENSION_SLOTS = 16;
inline constexpr uint32_t R_SKINNING_TENSION_BUFFER_BYTES = 28000;
inline constexpr uint32_t R_SKINNING_TENSION_ELEMENT_BYTES = 136;
// Shapes lighter than this are not dispatched on the GPU.
inline constexpr float R_BLEND_SHAPE_MIN_WEIGHT = 0.001f;
// Threads of one skinning or blend-shape group.
inline constexpr uint32_t R_SKINNING_GROUP_SIZE = 64;
// Compute command kind of a skinning record.
inline constexpr int32_t R_COMPUTE_CMD_SKINNING = 0;
// The frame's skinning command records (32 bytes each).
inline constexpr uint32_t R_SKINNING_CMD_AREA_BYTES = 0x20000;

// ---- model surface records ----

// A skinned surface record of the per-model record list the front end
// writes (rigid records and not-drawn markers share the list; their lengths
// are R_ModelSurfaceRecordBytes).
struct GfxSkinSurfaceRecord {
  uint32_t outputOffset;  // byte offset in the frame's skinned-vertex output
  uint32_t pad0;
  const float* basePose;  // 8 floats a bone, indexed by bone - first bone
  uint8_t firstBone;
  uint8_t boneCount;
  uint8_t pad1[18];
  uint16_t blendWeightIndex;
  uint8_t pad2[2];
  const XSurface* surface;
  uint8_t pad3[8];
};
static_assert(sizeof(GfxSkinSurfaceRecord) == 56);
static_assert(offsetof(GfxSkinSurfaceRecord, basePose) == 8 && offsetof(GfxSkinSurfaceRecord, firstBone) == 16 &&
              offsetof(GfxSkinSurfaceRecord, boneCount) == 17 &&
              offsetof(GfxSkinSurfaceRecord, blendWeightIndex) == 36 &&
              offsetof(GfxSkinSurfaceRecord, surface) == 40);

// Whether a skinned record's bones fit: at most 254, inside the mask.
bool R_SkinRecordBonesFit(int32_t firstBone, int32_t boneCount);

// ---- what skinning reads of a model surface (the asset record's layout) ----

// One blend shape: its vertex count, its offsets (32 bytes per vertex, see
// GfxBlendShapeVertex) and their GPU view.
struct GfxBlendShapeHead {
  int32_t vertCount;
  uint32_t pad;
  const uint8_t* verts;
  void* buffer;
  ID3D11ShaderResourceView* view;
};
static_assert(sizeof(GfxBlendShapeHead) == 32);
// One shape vertex: which surface vertex it moves, and by how much.
struct GfxBlendShapeVertex {
  uint32_t vertex;
  float positionOffset[3];
  float normalOffset[3];
  uint32_t pad;
};
static_assert(sizeof(GfxBlendShapeVertex) == 32);

struct GfxSkinXSurface {
  uint8_t flags;  // R_SKIN_SURF_TENSION
  uint8_t pad0;
  uint16_t vertCount;
  uint16_t triCount;
  uint8_t partCount;
  uint8_t subdivLevelCount;
  uint16_t blendVertCounts[R_SKIN_MAX_BONES_PER_VERTEX];
  const SkinnedVertex* verts;
  uint8_t pad1[0x18];
  ID3D11ShaderResourceView* baseVertexView;
  uint8_t pad2[0x18];
  const uint16_t* blendInfo;
  uint8_t pad3[0x10];
  ID3D11ShaderResourceView* weightsView;
  uint8_t pad4[0x38];
  ID3D11ShaderResourceView* tensionAccumView;
  uint8_t pad5[0x08];
  ID3D11ShaderResourceView* tensionDataView;
  uint8_t pad6[0x08];
  const GfxBlendShapeHead* blendShapes;
  uint16_t blendShapeCount;
};
static_assert(offsetof(GfxSkinXSurface, blendVertCounts) == 0x08 && offsetof(GfxSkinXSurface, verts) == 0x18 &&
              offsetof(GfxSkinXSurface, baseVertexView) == 0x38 && offsetof(GfxSkinXSurface, blendInfo) == 0x58 &&
              offsetof(GfxSkinXSurface, weightsView) == 0x70 && offsetof(GfxSkinXSurface, tensionAccumView) == 0xB0 &&
              offsetof(GfxSkinXSurface, tensionDataView) == 0xC0 && offsetof(GfxSkinXSurface, blendShapes) == 0xD0 &&
              offsetof(GfxSkinXSurface, blendShapeCount) == 0xD8);
inline constexpr uint8_t R_SKIN_SURF_TENSION = 0x40;
inline const GfxSkinXSurface* R_SkinSurfaceOf(const XSurface* s) {
  return reinterpret_cast<const GfxSkinXSurface*>(s);
}
// The surface's second count: its blended vertices (the tension inputs).
uint32_t R_SkinSurfaceSecondCount(const GfxSkinXSurface* s);

// ---- bone transforms ----

// A 3 x 4 affine matrix: three axis rows and an origin row (row vectors,
// p' = p.x axis0 + p.y axis1 + p.z axis2 + origin).
struct GfxAffine {
  float axis[3][3];
  float origin[3];
};
// out = a x b (a applied first); out may not alias a or b.
void R_MultiplyAffine(const GfxAffine& a, const GfxAffine& b, GfxAffine* out);
// The rotation rows of a bone pose (quaternion x, y, z, w, translation,
// factor): the pose's matrix with its translation as origin.
void R_BonePoseMatrix(const float* pose, GfxAffine* out);
// The inverse of a base pose: the rows transposed, origin -(T . R).
void R_InverseBonePoseMatrix(const float* basePose, GfxAffine* out);
// inverse base x pose, as the 3 x 4 matrix skinning reads (fourth column
// 0, 0, 0, 1) and its dual quaternion.
void R_BoneSkinMatrix(const float* basePose, const float* pose, RSkinBoneMatrix* outMatrix);
void R_BoneSkinDualQuat(const RSkinBoneMatrix& m, RSkinBoneDualQuat* out);

// ---- the GPU buffers ----

struct GfxSkinningBuffers {
  ID3D11Buffer* skinningConstants;
  ID3D11Buffer* dualQuats;
  ID3D11Buffer* blendShapeConstants;
  ID3D11Buffer* tension[R_SKINNING_TENSION_SLOTS];
  ID3D11ShaderResourceView* tensionViews[R_SKINNING_TENSION_SLOTS];
  ID3D11UnorderedAccessView* tensionUavs[R_SKINNING_TENSION_SLOTS];
};
// Made with the device, released before it goes; the tension slot counter
// is reset by both.
void R_InitSkinningBuffersNow();
void R_ShutdownSkinningBuffers();
const GfxSkinningBuffers* R_GetSkinningBuffers();
// The frame's first use of the tension slots (frame start).
void R_ResetSkinningFrame();
uint32_t R_GetTensionSlotsTaken();
// Skinning records queued into compute command lists and taken by the
// executor since the process started (tests and statistics); a record whose
// shaders have no device object is taken but not dispatched.
struct GfxGpuSkinningCounts {
  uint32_t queued;
  uint32_t executed;
};
GfxGpuSkinningCounts R_GetGpuSkinningCounts();
// The skinned-vertex output buffer the compute passes write (unordered-
// access slot 0) and its view the tension pass reads; while none is set,
// the raw views of the dynamic data buffer of the context's frame record.
void R_SetSkinnedVertexOutput(ID3D11UnorderedAccessView* output, ID3D11ShaderResourceView* view);
// The compute shaders of skinning, found by name in the built-in table when
// the buffers are made; a test may set its own (null: the table's again).
struct GfxSkinningShaders {
  const GfxComputeShader* skin;          // "cs_skinning/cs_skin_main_dqb"
  const GfxComputeShader* copyToOut;     // "cs_blendshapes/cs_blendshapes_copy_to_out"
  const GfxComputeShader* blendShape;    // "cs_blendshapes/cs_blendshapes_main"
  const GfxComputeShader* blendSkin;     // "cs_blendshapes/cs_blendshapes_skin"
  const GfxComputeShader* tensionCalc;   // "cs_skinning/cs_skin_tension_calculate"
  const GfxComputeShader* tensionAccum;  // "cs_skinning/cs_skin_tension_accum"
};
void R_SetSkinningShaders(const GfxSkinningShaders* shaders);

// ---- compute skinning ----

// A skinning record of the compute command list.
struct GfxSkinningCmd {
  const XSurface* surface;
  const RSkinBoneDualQuat* dualQuats;
  const float* blendWeights;  // null when the surface has no blend shapes
  uint32_t outputOffset;
  uint16_t boneCount;
  uint8_t deferBarrier;
  uint8_t pad;
};
static_assert(sizeof(GfxSkinningCmd) == 32);

// The compute command list as skinning records into it: bytes from its
// memory (null when it runs out) and a record appended to a kind's chain
// (false when the list is full).
struct RComputeCmdSink {
  void* list;
  void* (*allocData)(void* list, uint32_t size, uint32_t alignment);
  bool (*addCmd)(void* list, int32_t kind, void* data);
};
// ... and as its executor walks a kind's chain: the data of a record and
// the next record (null: none).
struct RComputeCmdWalk {
  const void* list;
  const void* (*data)(const void* list, const void* record);
  const void* (*next)(const void* list, const void* record);
};

// Per model (front end): queues every skinned record's work. False when the
// compute memory runs out (the model's later surfaces get none).
bool R_QueueGpuSkinning(const RComputeCmdSink& sink, const unsigned char* records, const float* pose,
                        const uint32_t* usedBones, uint32_t recordCount, const float* blendWeights,
                        bool deferBarrier);
// The executor of the skinning kind: from the first record along the chain.
void R_ExecuteSkinningCmds(GfxComputeContext* cc, const RComputeCmdWalk& walk, const void* firstRecord);
// The frame's compute command list as a sink (each 32-byte command record
// copied into the list's own memory, which its records must point into)
// and the executor of its skinning kind, which the skinning buffers'
// creation installs in the list's executor and their release takes out.
struct GfxComputeCmdList;
RComputeCmdSink R_ComputeCmdListSink(GfxComputeCmdList* list);
void R_ExecuteSkinningKind(GfxComputeContext* cc, const GfxComputeCmdList* list, uint32_t firstRecord);
void R_ComputeSkin(GfxComputeContext* cc, const XSurface* surface, uint32_t outputOffset, bool deferBarrier);
void R_ComputeBlendShapesAndSkin(GfxComputeContext* cc, const XSurface* surface, uint32_t outputOffset,
                                 const float* weights, bool deferBarrier);
void R_ComputeTensionCalculate(GfxComputeContext* cc, const XSurface* surface, ID3D11ShaderResourceView* input,
                               int32_t slot);
void R_ComputeTensionAccumulate(GfxComputeContext* cc, const XSurface* surface, ID3D11UnorderedAccessView* output,
                                int32_t slot);

// ---- CPU skinning ----

struct GfxSkinModelJob {
  const unsigned char* records;
  uint32_t recordCount;
  const float* pose;  // 8 floats a bone, then the blend-shape weights
  uint32_t usedBones[8];
  uint32_t poseBoneCount;
  // Where the frame's dynamic data buffer is mapped (null: not mapped).
  unsigned char* output;
  uint32_t outputBytes;
};
// The worker job: nothing without a device, a mapped output or records.
void R_SkinModelJob(const GfxSkinModelJob& job);
// Copies the surface's vertices to dst, then adds each shape whose weight
// is not 0; shape vertices naming no vertex of the surface are skipped.
// src and dst may be the same vertices.
void R_ApplyBlendShapesCpu(const XSurface* surface, const SkinnedVertex* src, const float* weights,
                           SkinnedVertex* dst);
