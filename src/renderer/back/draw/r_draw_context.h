// The backend draw context: the pair of records every draw routine gets
// by value. The source state holds what shaders may read (code matrices,
// code constants and textures, the view, the viewport, the view mode); the
// device state caches what is bound on one device context, so that a call
// equal to the cached state is not sent again. The render thread owns one
// long-lived pair for its immediate context; a worker recording a draw list
// makes a fresh pair on its stack around its deferred context.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/math/math_types.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/front/r_view.h"

struct GfxImage;
struct GfxLightingWorld;
struct GfxStateBits;
struct GfxViewInfo;
struct Material;

// ---------------------------------------------------------------------------
// The source state
// ---------------------------------------------------------------------------

// View modes.
inline constexpr uint32_t R_VIEW_MODE_NONE = 0;
inline constexpr uint32_t R_VIEW_MODE_3D = 1;
inline constexpr uint32_t R_VIEW_MODE_2D = 2;        // screen space at depth 1
inline constexpr uint32_t R_VIEW_MODE_2D_DEPTH = 3;  // screen space, depth passed through

// Source-state flag bits.
inline constexpr uint8_t R_SOURCE_FLAG_SCENE_DEPTH_RANGE = 0x01;
inline constexpr uint8_t R_SOURCE_FLAG_VIEWPORT_DIRTY = 0x02;
inline constexpr uint8_t R_SOURCE_FLAG_LIGHT_SCALE_A = 0x04;
inline constexpr uint8_t R_SOURCE_FLAG_MERGED_BATCH = 0x08;
inline constexpr uint8_t R_SOURCE_FLAG_VIEWPORT_SET = 0x10;
inline constexpr uint8_t R_SOURCE_FLAG_LIGHT_SCALE_B = 0x20;
// Technique flag bits.
inline constexpr uint32_t R_TECH_FLAG_NEEDS_FLAG = 0x1;
inline constexpr uint32_t R_TECH_FLAG_OWN_MODEL_COLOR = 1u << 20;

// The leading part of the view-parameter block the front end builds for a
// view, as the backend copies it at set-up.
struct GfxBackendViewParms {
  float viewOffset;
  float time;  // seconds of view time
  GfxImage* sunShadowMap;
  GfxImage* transSunShadowMap;
  float sunShadowPixelAdjust[2];
  float sunShadowCascadeVClamp[4];
  float sunShadowNearFarPlane[4];
};

// A placement: rotation quaternion, origin and scale.
struct GfxPlacement {
  float quat[4];
  float origin[3];
  float scale;
};

inline constexpr uint32_t R_VERSION_BUCKET_VECTORS = 16;
inline constexpr uint32_t R_VERSION_VECTOR_BUCKETS =
    (R_CODE_VECTOR_COUNT + R_VERSION_BUCKET_VECTORS - 1) / R_VERSION_BUCKET_VECTORS;
inline constexpr uint32_t R_VERSION_BUCKETS = R_VERSION_VECTOR_BUCKETS + R_CODE_MATRIX_GROUPS;

struct GfxSourceState {
  Mat44 matrices[R_CODE_MATRIX_COUNT];  // slot k: code matrix 348 + k
  GfxCodeInput input;
  GfxViewParms viewParms;  // the camera block, taken when 3D mode is entered
  float eyeOrigin[4];
  float prevEyeOrigin[4];
  Mat44 shadowLookupInput[4];
  uint16_t constVersions[R_CODE_CONSTANT_COUNT];
  uint16_t matrixVersions[R_CODE_MATRIX_GROUPS];
  const GfxViewInfo* viewInfo;
  const GfxViewParms* eyeOffsetSource;
  GfxBackendViewParms viewParmsCopy;
  uint8_t samplerFilterCap;
  uint32_t viewMode;
  int16_t viewport[4];  // x, y, width, height
  uint32_t depthStencilMode;
  uint32_t targetViewportKind;
  uint16_t targetWidth;
  uint16_t targetHeight;
  uint32_t currentLightSet;
  uint32_t lightCount;
  uint16_t lightIds[4];
  uint8_t flags;
  uint32_t techniqueFlags;
  float surfaceTimeOffset;
  uint32_t lastModelColor;
  float lastScriptParm;
  float colorTransform[4];
  float modelColorData[11];
  uint8_t forceTargetSetRebind;
  uint32_t targetSuites[7][3];
  uint32_t stateFlags;  // bit 0: depth-hack drawing
  float aspect2D;       // the 2D aspect factor  // the render-target ids of every suite (304: none)
  uint8_t useTessellatedTechniques;
  uint8_t eyeRelativeWorldSet;
  const Material* material;  // the material being drawn (its model-colour class)
  float depthHackProjectionTerm;  // row 3 column 2 of the projection under the depth hack
  GfxPlacement prevWorldPlacement;  // of the previous-frame world matrix
  uint8_t prevWorldPlacementSet;
  float headRotation[4];  // the last head-rotation quaternion
  float sceneTime;        // seconds, what water images are made for
  const GfxPlacement* currentPlacement;  // what the world matrix was last set from (null: unknown)
  // By bucket of versions the argument upload reads (runs of 16 code
  // vectors, then one per matrix group): a new value, from one counter for
  // every source state, whenever a version of the bucket moves. Two states
  // with the same stamp in a bucket hold the same versions there, copies
  // included. 0: unknown.
  uint64_t versionStamps[R_VERSION_BUCKETS];
  // The loaded world's lighting (its light sets and falloff table) that a
  // light set decodes against when the caller's lighting view names no
  // world; null without a world.
  const GfxLightingWorld* worldLighting;
  // A new value (R_NewVersionStamp) with every change of the code images
  // or code samplers of input (R_CodeSlotsChanged); 0: unknown. Like the
  // version stamps, copies of the state share it while their tables agree.
  uint64_t codeSlotStamp;
};

inline constexpr uint32_t R_VersionBucketOfConst(uint32_t id) { return id / R_VERSION_BUCKET_VECTORS; }
inline constexpr uint32_t R_VersionBucketOfGroup(uint32_t group) { return R_VERSION_VECTOR_BUCKETS + group; }

// Every change of a code vector's or a matrix group's version goes
// through these.
extern std::atomic<uint64_t> g_sourceVersionStamps;
inline uint64_t R_NewVersionStamp() { return g_sourceVersionStamps.fetch_add(1, std::memory_order_relaxed) + 1; }
inline void R_RaiseConstVersion(GfxSourceState* s, uint32_t id) {
  ++s->constVersions[id];
  s->versionStamps[R_VersionBucketOfConst(id)] = R_NewVersionStamp();
}
inline void R_RaiseMatrixVersion(GfxSourceState* s, uint32_t group) {
  ++s->matrixVersions[group];
  s->versionStamps[R_VersionBucketOfGroup(group)] = R_NewVersionStamp();
}
// Whoever writes input.codeImages or input.codeSamplers of a source state
// calls this after.
inline void R_CodeSlotsChanged(GfxSourceState* s) { s->codeSlotStamp = R_NewVersionStamp(); }

// ---------------------------------------------------------------------------
// The device state
// ---------------------------------------------------------------------------

inline constexpr uint32_t R_VERTEX_STREAMS = 3;
inline constexpr uint32_t R_VS_SAMPLER_SLOTS = 4;
inline constexpr uint32_t R_DS_SAMPLER_SLOTS = 4;
inline constexpr uint32_t R_PS_SAMPLER_SLOTS = 16;
inline constexpr uint32_t R_VS_TEXTURE_SLOTS = 4;
inline constexpr uint32_t R_DS_TEXTURE_SLOTS = 4;
inline constexpr uint32_t R_PS_TEXTURE_SLOTS = 64;
// Staging registers (16 bytes each) of the three argument categories.
inline constexpr uint32_t R_ARG_CATEGORIES = 3;
inline constexpr uint32_t R_PER_PRIM_REGISTERS = 80;
inline constexpr uint32_t R_PER_OBJECT_REGISTERS = 64;
inline constexpr uint32_t R_STABLE_REGISTERS = 76;
inline constexpr uint16_t R_NO_SCISSOR_EXTENT = 8192;
inline constexpr uint32_t R_RENDERTARGET_SET_NONE = 8;
inline constexpr uint32_t R_DEFAULT_SAMPLER_INDEX = 1;
// Applied state word 0: the bound target is written through its sRGB view.
inline constexpr uint32_t R_STATE0_SRGB_WRITE = 0x40;

struct GfxVertexStream {
  uint32_t stride;
  ID3D11Buffer* buffer;
  uint32_t offset;
};
// Slots first..last changed since the last flush; empty while first > last.
struct GfxDirtyRange {
  int32_t first;
  int32_t last;
};
inline constexpr uint32_t R_RECORDED_BUCKETS = 4;
inline constexpr uint32_t R_SHARED_RUN_ARGS = 16;
// The leading code constants of the category as an upload last left them
// all up to date, kept for the passes whose arguments hold the same run
// (a technique's passes often read the same per-object constants): while
// the keys, the loose key writes and the source's stamps stay as they were
// then, a walk of that run writes nothing, whichever pass holds it.
struct GfxSharedCodeRun {
  uint64_t serial;  // raised whenever the run held changes; 0: none held
  uint8_t count;
  bool current;
  uint64_t keysAt;
  uint64_t looseKeysAt;
  uint64_t sourceAt[R_RECORDED_BUCKETS];  // by the buckets of the records holding the run
  uint64_t args[R_SHARED_RUN_ARGS];       // by argument: destination << 32 | bytes 8-11
};
// What every upload reads comes first, in one cache line.
struct GfxArgCategory {
  ID3D11Buffer* vertexPixelBuffer;
  ID3D11Buffer* hullDomainBuffer;
  uint64_t keyStamp;          // raised by every write of the keys (R_KeysChanged)
  uint64_t sharedRunSerials;  // the last serial given
  GfxSharedCodeRun sharedRun;
  uint64_t cacheKeys[R_PER_PRIM_REGISTERS];  // all ones: invalid
  alignas(16) float registers[R_PER_PRIM_REGISTERS][4];  // the largest category's count
};
inline void R_KeysChanged(GfxArgCategory& c) { ++c.keyStamp; }

inline constexpr uint32_t R_RECORDED_SLOT_ARGS = 16;
inline constexpr uint32_t R_RECORDED_WATCHES = 16;
// A texture or sampler argument as a walk resolved it. The values bound
// are read again at every use (code images and samplers, the filter cap,
// the entry's image and sampler byte, the image's view, the bound slots):
// only the search of the material's texture table is kept, as the entry it
// found, which must still hold the argument's name hash.
struct GfxSlotBinding {
  uint8_t kind;  // a texture or sampler kind of ShaderArgument
  uint8_t stageMask;
  uint8_t slot;
  uint8_t entry;  // material kinds: the texture table's entry
  uint32_t word;  // code kinds: the code texture id; material kinds: the name hash
};
// What an upload keeps of one category of a pass. The fields every upload
// reads come first, in one cache line.
struct alignas(64) GfxArgCategoryRecord {
  // After a walk that left every code constant up to date (current): the
  // stamps of the source's version buckets the constants read, and the key
  // stamps, it saw. While all stay, the constants are still up to date.
  bool current;
  // Whether the upload's short path serves the category: the constants
  // lead and are recorded, the pass has no tessellation stage (which
  // re-uploads every call) and its slot arguments, if any, are listed.
  bool lean;
  uint8_t bucketCount;  // of the code constants; above R_RECORDED_BUCKETS: never recorded
  // The arguments other than code and material constants, by index in the
  // category (above R_RECORDED_SLOT_ARGS: too many to list, all walked).
  uint8_t slotCount;
  uint8_t buckets[R_RECORDED_BUCKETS];
  // The serial of the category's shared run when it was found to hold
  // this record's run (0: not known to).
  uint64_t sharedRunSerial;
  uint64_t keysAt;
  uint64_t looseKeysAt;
  uint64_t sourceAt[R_RECORDED_BUCKETS];
  // The code constants lead the category (codeRun of them) and nothing
  // after them writes a register (no code constant, no literal): they are
  // walked on their own, ahead of the slot arguments, as in place.
  bool codeRunLeads;
  uint8_t codeRun;
  // Their register spans are disjoint: after any walk of them every one
  // is up to date, so a walk that wrote still leaves them current.
  bool codeSpansDisjoint;
  // What the slot bindings read and left, after a walk or a replay of
  // them (unchangedKnown): while the source state's code tables
  // (codeSlots) and filter cap, the material and its table, the device's
  // slots (deviceSlots) and the words watched (the table entries read, the
  // images' views) all stay, binding them again would change nothing and
  // is skipped.
  bool unchangedKnown;
  uint8_t filterCap;
  uint8_t watchCount;
  // The slot arguments in walk order, once a walk resolved every one of
  // them (bindingsKnown); the material table searches hold while the
  // material and the tables' generation (R_MaterialTablesChanged) stay.
  bool bindingsKnown;
  bool bindingsReadTable;  // a material texture or sampler among them
  uint8_t bindingCount;
  uint32_t bindingTables;
  const Material* bindingMaterial;
  uint64_t codeSlots;
  const void* table;
  uint32_t deviceSlots;
  struct {
    const void* at;  // 8 bytes, read by copy
    uint64_t value;
  } watches[R_RECORDED_WATCHES];
  uint8_t slotIndex[R_RECORDED_SLOT_ARGS];
  GfxSlotBinding bindings[R_RECORDED_SLOT_ARGS];
};
static_assert(offsetof(GfxArgCategoryRecord, sourceAt) + sizeof(uint64_t) * R_RECORDED_BUCKETS <= 64);

// The constant buffers a pass addresses, as last looked up (valid while the
// device's buffer generation stays).
struct GfxPassBufferEntry {
  const void* pass;
  uint32_t generation;
  uint32_t passChecks;  // the count of published pass checks when made
  ID3D11Buffer* buffers[R_ARG_CATEGORIES];
  uint32_t bytes[R_ARG_CATEGORIES];  // what an upload copies: the pass's size within the buffer's
  bool tessellated;                  // the pass has a hull or a domain shader
  // By category: an upload found that the category's upload would do
  // nothing, its constants up to date by the record's own stamps
  // (R_QUIET_OWN) or by those of the category's shared run, which the
  // record holds (R_QUIET_SHARED), under the upload epoch quietEpoch. While
  // the epoch, the bound buffer, those stamps, the slot writes (none
  // pending) and the slot inputs the record watches all stay, the next
  // upload does nothing either, and is told so by these alone.
  uint8_t quiet[R_ARG_CATEGORIES];
  uint64_t quietEpoch;
  GfxArgCategoryRecord records[R_ARG_CATEGORIES];
};
inline constexpr uint32_t R_PASS_BUFFER_CACHE_SIZE = 8;
inline constexpr uint8_t R_QUIET_OWN = 1;
inline constexpr uint8_t R_QUIET_SHARED = 2;

struct GfxDeviceState {
  ID3D11DeviceContext* context;
  ID3D11Buffer* indexBuffer;
  uint32_t vertexFormat;
  uint32_t topology;
  GfxVertexStream streams[R_VERTEX_STREAMS];
  GfxArgCategory categories[R_ARG_CATEGORIES];
  uint8_t vsSamplers[R_VS_SAMPLER_SLOTS];
  uint8_t dsSamplers[R_DS_SAMPLER_SLOTS];
  uint8_t psSamplers[R_PS_SAMPLER_SLOTS];
  ID3D11ShaderResourceView* vsTextures[R_VS_TEXTURE_SLOTS];
  ID3D11ShaderResourceView* dsTextures[R_DS_TEXTURE_SLOTS];
  ID3D11ShaderResourceView* psTextures[R_PS_TEXTURE_SLOTS];
  GfxDirtyRange vsSamplerDirty, dsSamplerDirty, psSamplerDirty;
  GfxDirtyRange vsTextureDirty, dsTextureDirty, psTextureDirty;
  const Material* material;
  uint32_t techniqueType;
  const void* technique;
  const void* pass;
  uint32_t passIndex;
  int32_t depthRangeMode;  // -1: full range
  float depthRange[2];
  uint8_t techniqueNeedsFlag;
  uint32_t appliedStateBits[6];  // the six state words as bound
  const void* pixelShader;  // all ones forces the next bind
  int16_t scissor[4];
  uint32_t renderTarget;     // R_RENDERTARGET_NONE when none
  uint32_t renderTargetSet;  // suite 0-6, 8 none
  // Render-state caches (a null object forces the next bind).
  const GfxStateBits* passStateBits;  // the current pass's record
  ID3D11RasterizerState* rasterizerState;
  ID3D11BlendState* blendState;
  ID3D11DepthStencilState* depthStencilState;
  uint32_t stencilRef;
  float blendFactor[4];
  uint32_t sampleMask;
  uint8_t srgbRequested;
  uint8_t srgbInForce;
  uint32_t suiteTargets[3];  // the bound suite's ids
  int16_t viewport[4];       // the bound viewport
  ID3D11ComputeShader* computeShader;  // of the direct compute wrappers
  // Pass set-up: the bound shader records, layout and per-stage buffers.
  const void* vertexShader;
  const void* hullShader;
  const void* domainShader;
  ID3D11InputLayout* inputLayout;
  ID3D11Buffer* materialBuffers[4];  // slot 3 of the vertex, hull, domain and pixel stages
  ID3D11Buffer* exposureBuffer;      // slot 4 of the vertex and pixel stages
  GfxPassBufferEntry passBuffers[R_PASS_BUFFER_CACHE_SIZE];
  // Raised by every write of the sampler and texture slots above
  // (R_DeviceSlotsChanged): equal counts, the same slots. A slot's dirty
  // range only widens with a write, so while the count is the one the last
  // flush left (slotWritesFlushed) nothing is pending.
  uint32_t slotWrites;
  uint32_t slotWritesFlushed;
};
inline void R_DeviceSlotsChanged(GfxDeviceState* d) { ++d->slotWrites; }

// Two pointers, source first; always passed by value.
struct GfxDrawContext {
  GfxSourceState* source;
  GfxDeviceState* device;
};
static_assert(sizeof(GfxDrawContext) == 16);

// What a device-state reset binds that other parts make (each may be
// null until its owner installs it): the default sampler object of every
// sampler slot and the subdomain-mapping buffer of hull slot 5. The
// per-instance buffers of vertex slots 6 and 7 are the device's dynamic
// buffers.
struct GfxDeviceStateDefaults {
  ID3D11SamplerState* defaultSampler;
  ID3D11Buffer* subdomainMapping;
};
void R_SetDeviceStateDefaults(const GfxDeviceStateDefaults* defaults);
const GfxDeviceStateDefaults* R_GetDeviceStateDefaults();

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

// From the global template or a view's copy; perView sets flags bit 0.
void R_InitSourceState(GfxSourceState* state, const GfxCodeInput* input, bool perView);
void R_SetupSourceStateForView(GfxSourceState* state, const GfxBackendViewParms* viewParms, const GfxViewInfo* view,
                               const GfxViewParms* eyeOffsetSource);
void R_ResetDeviceState(GfxDeviceState* device);
// What a reset of a record with this context sends to it, in the same
// order, touching no record: for a record that is overwritten next.
void R_SendDeviceStateDefaults(ID3D11DeviceContext* context);
// Makes `to` what a byte copy of `from` would make it (records made zero
// or reset only: see the pass-buffer cache), copying less.
void R_CopyDeviceState(GfxDeviceState* to, const GfxDeviceState* from);
void R_SetViewportConstants(GfxSourceState* state, const int16_t* rect);
void R_Set3DMode(GfxSourceState* state);
void R_Set2DMode(GfxSourceState* state);
void R_Set2DDepthMode(GfxSourceState* state);
void R_Set2DModeWithRect(GfxSourceState* state, const int16_t* rect);
// The viewport rectangle of a source state: its viewport, or the whole
// target when the target's viewport kind is 1.
void R_GetViewportRect(const GfxSourceState* state, int16_t* rect);
float* R_GetWorldMatrixForWrite(GfxSourceState* state);
float* R_GetObjectMatrixForWrite(GfxSourceState* state, uint32_t index);
float* R_GetPrevWorldMatrixForWrite(GfxSourceState* state);
void R_MarkObjectMatrixWritten(GfxSourceState* state, uint32_t index);
void R_SetShadowLookupMatrix(GfxSourceState* state, const float* matrix, uint32_t index);
void R_SetNearPlaneConstants(GfxSourceState* state);
void R_SetGameTimeConstant(GfxSourceState* state, float seconds);
void R_SetScriptParmsConstant(GfxSourceState* state, float value);
void R_SetGenericMaterialData(GfxSourceState* state, uint32_t packedColor);
void R_ResetEffectModelColor(GfxSourceState* state, uint32_t modelColorClass);
void R_UploadObjectConstants(GfxDeviceState* device, ID3D11Buffer* buffer, const void* data, uint32_t size);
void R_UploadObjectConstantsTess(GfxDeviceState* device, ID3D11Buffer* buffer, const void* data, uint32_t size);
// The 80-byte and 128-byte object buffers.
inline constexpr uint32_t R_OBJECT_CONSTANTS_SMALL = 80;
inline constexpr uint32_t R_OBJECT_CONSTANTS_LARGE = 128;
void R_UploadObjectConstants80(GfxDeviceState* device, ID3D11Buffer* buffer, const void* data);
void R_UploadObjectConstants128(GfxDeviceState* device, ID3D11Buffer* buffer, const void* data);
void R_UnbindTextureEverywhere(GfxDeviceState* device, const GfxImage* image);
// Flushes the dirty sampler and texture ranges to the context
// (R_FlushSlotBindings).
void R_FlushDeviceSlots(GfxDeviceState* device);
void R_UnbindRenderTargets(GfxDrawContext context);
void R_UnbindRenderTargetIfCurrent(GfxDrawContext context, uint32_t target);
bool R_IsSssStencilMode(uint32_t mode);
