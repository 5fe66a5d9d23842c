// Skinning and blend-shape work. A model's surface records are walked the
// same way by the GPU queue and the CPU job: markers (-3) and rigid records
// (below -3) are stepped over by their lengths, every other record is a
// 56-byte skinned record whose bone range is checked before any bone of it
// is read or written.
#include "renderer/back/model/r_skinning.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/math/math_matrix.h"
#include "core/print.h"
#include "renderer/back/draw/r_compute_context.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_warnings.h"

namespace {

constexpr int32_t RECORD_HIDDEN = -3;
constexpr uint32_t SKINNED_RECORD_BYTES = sizeof(GfxSkinSurfaceRecord);
constexpr uint32_t DQ_SLOT = 2;
constexpr uint32_t SKIN_CONSTANT_SLOT = 1;
constexpr uint32_t SHAPE_CONSTANT_SLOT = 3;

struct State {
  GfxSkinningBuffers buffers{};
  GfxSkinningShaders tableShaders{};
  GfxSkinningShaders testShaders{};
  bool useTestShaders = false;
  std::atomic<uint32_t> tensionSlots{0};
  // Skinning records queued and run since the process started.
  std::atomic<uint32_t> queuedRecords{0};
  std::atomic<uint32_t> executedRecords{0};
  ID3D11UnorderedAccessView* output = nullptr;
  ID3D11ShaderResourceView* outputView = nullptr;
  // Two frames' command records: the render thread may still walk the
  // previous frame's while the main thread starts the next.
  std::atomic<uint32_t> cmdUsed{0};
  std::atomic<uint32_t> cmdArea{0};
};
State g_s;
alignas(16) unsigned char g_cmdAreas[2][R_SKINNING_CMD_AREA_BYTES];

const GfxSkinningShaders& shaders() { return g_s.useTestShaders ? g_s.testShaders : g_s.tableShaders; }

const GfxComputeShader* tableShader(const char* name) {
  return static_cast<const GfxComputeShader*>(R_FindBuiltinComputeShader(name));
}

// The built-in table is filled after the device's buffers are made and
// again on every renderer restart: its shaders are looked up when the
// buffers are made and each time a frame's skinning runs.
void findTableShaders() {
  GfxSkinningShaders& s = g_s.tableShaders;
  s.skin = tableShader("cs_skinning/cs_skin_main_dqb");
  s.copyToOut = tableShader("cs_blendshapes/cs_blendshapes_copy_to_out");
  s.blendShape = tableShader("cs_blendshapes/cs_blendshapes_main");
  s.blendSkin = tableShader("cs_blendshapes/cs_blendshapes_skin");
  s.tensionCalc = tableShader("cs_skinning/cs_skin_tension_calculate");
  s.tensionAccum = tableShader("cs_skinning/cs_skin_tension_accum");
}

bool hasObject(const GfxComputeShader* shader) { return shader && shader->cs; }

bool maskHas(const uint32_t* mask, int32_t bone) { return (mask[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

uint32_t groups(uint32_t count) { return (count + R_SKINNING_GROUP_SIZE - 1) / R_SKINNING_GROUP_SIZE; }

// Calls fn(record) for each skinned record of the list.
template <typename Fn>
bool walkRecords(const unsigned char* p, uint32_t count, Fn&& fn) {
  for (uint32_t i = 0; i < count; ++i) {
    int32_t kind;
    std::memcpy(&kind, p, sizeof(kind));
    if (kind == RECORD_HIDDEN) {
      p += 4;
      continue;
    }
    if (kind < RECORD_HIDDEN) {
      p += SKINNED_RECORD_BYTES + 32 * static_cast<uint64_t>(int64_t{RECORD_HIDDEN} - kind);
      continue;
    }
    GfxSkinSurfaceRecord r;
    std::memcpy(&r, p, sizeof(r));
    if (!fn(r)) return false;
    p += SKINNED_RECORD_BYTES;
  }
  return true;
}

bool recordFits(const GfxSkinSurfaceRecord& r) {
  if (R_SkinRecordBonesFit(r.firstBone, r.boneCount)) return true;
  Com_PrintWarning(R_WARNING_CHANNEL,
                   "skinned surface names bones %d to %d, past the %d-bone skinning limit - not skinning surface\n",
                   r.firstBone, r.firstBone + r.boneCount - 1, R_SKIN_MAX_GPU_BONES);
  return false;
}

void writeSkinConstants(GfxComputeContext* cc, const GfxSkinXSurface* s, uint32_t outputOffset) {
  auto* c = static_cast<uint32_t*>(R_MapComputeConstants(cc, SKIN_CONSTANT_SLOT, g_s.buffers.skinningConstants));
  if (!c) return;
  c[0] = s->vertCount;
  c[1] = R_SkinSurfaceSecondCount(s);
  c[2] = outputOffset;
  R_UnmapComputeConstants(cc, g_s.buffers.skinningConstants);
}

// The skinned-vertex output: the one set for the frame, else the raw views
// of the dynamic data buffer the context's frame record was begun with.
ID3D11UnorderedAccessView* outputUav(const GfxComputeContext* cc) {
  if (g_s.output) return g_s.output;
  const DynamicBufferSet* d = R_GetFrameDynamicData(cc->backEndData);
  return d ? d->rawUav : nullptr;
}
ID3D11ShaderResourceView* outputView(const GfxComputeContext* cc) {
  if (g_s.outputView) return g_s.outputView;
  const DynamicBufferSet* d = R_GetFrameDynamicData(cc->backEndData);
  return d ? d->rawView : nullptr;
}

void bindSurfaceInputs(GfxComputeContext* cc, const GfxSkinXSurface* s) {
  ID3D11ShaderResourceView* in[2] = {s->baseVertexView, s->weightsView};
  R_SetComputeResources(cc, 0, 2, in);
  ID3D11UnorderedAccessView* out = outputUav(cc);
  R_SetComputeUavs(cc, 0, 1, &out);
}

// Per-thread scratch of the CPU blend shapes (on the heap: worker stacks
// are small), grown to the largest surface seen.
// A shape's walk through the surface a range of vertices at a time: its
// next shape vertex and the surface vertex it moved last.
struct ShapeCursor {
  const unsigned char* verts;
  int32_t count;
  int32_t next;
  uint32_t last;
  float weight;
};

struct BlendScratch {
  struct AlignedDelete {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t(16)); }
  };
  std::unique_ptr<float[], AlignedDelete> records;
  uint32_t capacity = 0;
  std::vector<ShapeCursor> cursors;  // one per shape that moves anything
};
BlendScratch& blendScratch(uint32_t vertCount) {
  thread_local std::unique_ptr<BlendScratch> scratch;
  if (!scratch) scratch = std::make_unique<BlendScratch>();
  if (scratch->capacity < vertCount) {
    scratch->records.reset(new (std::align_val_t(16)) float[8 * size_t{vertCount}]);
    scratch->capacity = vertCount;
  }
  return *scratch;
}

}  // namespace

bool R_SkinRecordBonesFit(int32_t firstBone, int32_t boneCount) {
  return firstBone >= 0 && boneCount > 0 && boneCount <= R_SKIN_MAX_GPU_BONES &&
         firstBone + boneCount <= R_SKIN_MASK_BONES;
}

uint32_t R_SkinSurfaceSecondCount(const GfxSkinXSurface* s) {
  uint32_t total = 0;
  for (uint16_t c : s->blendVertCounts) total += c;
  return total;
}

// ===========================================================================
// Bone transforms
// ===========================================================================

void R_MultiplyAffine(const GfxAffine& a, const GfxAffine& b, GfxAffine* out) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out->axis[i][j] = a.axis[i][0] * b.axis[0][j] + a.axis[i][1] * b.axis[1][j] + a.axis[i][2] * b.axis[2][j];
  for (int j = 0; j < 3; ++j)
    out->origin[j] =
        a.origin[0] * b.axis[0][j] + a.origin[1] * b.axis[1][j] + a.origin[2] * b.axis[2][j] + b.origin[j];
}

namespace {

// The rotation rows of a pose; transposed: the rows of its inverse.
template <bool TRANSPOSED>
inline void poseAxes(const float* pose, float axis[3][3]) {
  const float x = pose[0], y = pose[1], z = pose[2], w = pose[3], f = pose[7];
  const float xx = f * x * x, yy = f * y * y, zz = f * z * z;
  const float xy = f * x * y, xz = f * x * z, yz = f * y * z;
  const float xw = f * x * w, yw = f * y * w, zw = f * z * w;
  axis[0][0] = 1.0f - (yy + zz);
  axis[1][1] = 1.0f - (xx + zz);
  axis[2][2] = 1.0f - (xx + yy);
  const float r01 = xy + zw, r02 = xz - yw, r10 = xy - zw, r12 = yz + xw, r20 = xz + yw, r21 = yz - xw;
  axis[0][1] = TRANSPOSED ? r10 : r01;
  axis[0][2] = TRANSPOSED ? r20 : r02;
  axis[1][0] = TRANSPOSED ? r01 : r10;
  axis[1][2] = TRANSPOSED ? r21 : r12;
  axis[2][0] = TRANSPOSED ? r02 : r20;
  axis[2][1] = TRANSPOSED ? r12 : r21;
}

}  // namespace

void R_BonePoseMatrix(const float* pose, GfxAffine* out) {
  poseAxes<false>(pose, out->axis);
  for (int c = 0; c < 3; ++c) out->origin[c] = pose[4 + c];
}

void R_InverseBonePoseMatrix(const float* basePose, GfxAffine* out) {
  poseAxes<true>(basePose, out->axis);
  const float* t = basePose + 4;
  for (int j = 0; j < 3; ++j) out->origin[j] = -(t[0] * out->axis[0][j] + t[1] * out->axis[1][j] + t[2] * out->axis[2][j]);
}

void R_BoneSkinMatrix(const float* basePose, const float* pose, RSkinBoneMatrix* outMatrix) {
  GfxAffine inverseBase, posed, m;
  R_InverseBonePoseMatrix(basePose, &inverseBase);
  R_BonePoseMatrix(pose, &posed);
  R_MultiplyAffine(inverseBase, posed, &m);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) outMatrix->rows[r][c] = m.axis[r][c];
    outMatrix->rows[r][3] = 0.0f;
  }
  for (int c = 0; c < 3; ++c) outMatrix->rows[3][c] = m.origin[c];
  outMatrix->rows[3][3] = 1.0f;
}

void R_BoneSkinDualQuat(const RSkinBoneMatrix& m, RSkinBoneDualQuat* out) {
  float q[4];
  MatrixToQuat44(m.rows, q);
  const float* t = m.rows[3];
  for (int c = 0; c < 4; ++c) out->real[c] = q[c];
  out->dual[0] = 0.5f * (t[0] * q[3] + t[1] * q[2] - t[2] * q[1]);
  out->dual[1] = 0.5f * (t[1] * q[3] - t[0] * q[2] + t[2] * q[0]);
  out->dual[2] = 0.5f * (t[0] * q[1] - t[1] * q[0] + t[2] * q[3]);
  out->dual[3] = -0.5f * (t[0] * q[0] + t[1] * q[1] + t[2] * q[2]);
}

// ===========================================================================
// GPU buffers
// ===========================================================================

void R_InitSkinningBuffersNow() {
  GfxSkinningBuffers& b = g_s.buffers;
  R_CreateDynamicConstantBuffer(R_SKINNING_CONSTANT_BYTES, "skinningConstantBuffer", &b.skinningConstants);
  R_CreateDynamicConstantBuffer(R_SKINNING_DQ_BUFFER_BYTES, "skinningDQBuffer", &b.dualQuats);
  R_CreateDynamicConstantBuffer(R_BLEND_SHAPE_CONSTANT_BYTES, "blendShapeConstantBuffer", &b.blendShapeConstants);
  if (R_GetCreatedDevice()) {
    for (int32_t i = 0; i < R_SKINNING_TENSION_SLOTS; ++i) {
      R_AllocGpuBuffer(R_SKINNING_TENSION_BUFFER_BYTES, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                       D3D11_USAGE_DEFAULT, nullptr, "skinningTensionBuffer", &b.tension[i]);
      if (!b.tension[i]) continue;
      if (FAILED(R_CreateRawBufferView(b.tension[i], "skinningTensionView", &b.tensionViews[i])))
        b.tensionViews[i] = nullptr;
      if (FAILED(R_CreateRawBufferUav(b.tension[i], "skinningTensionRWView", &b.tensionUavs[i])))
        b.tensionUavs[i] = nullptr;
    }
  }
  findTableShaders();
  g_s.tensionSlots.store(0);
  R_SetComputeSkinningRoutine(R_ExecuteSkinningKind);
}

void R_ShutdownSkinningBuffers() {
  R_SetComputeSkinningRoutine(nullptr);
  GfxSkinningBuffers& b = g_s.buffers;
  for (int32_t i = 0; i < R_SKINNING_TENSION_SLOTS; ++i) {
    R_ReleaseAndClear(&b.tensionViews[i]);
    R_ReleaseAndClear(&b.tensionUavs[i]);
    R_ReleaseAndClearGpuBuffer(&b.tension[i]);
  }
  R_ReleaseAndClearGpuBuffer(&b.skinningConstants);
  R_ReleaseAndClearGpuBuffer(&b.dualQuats);
  R_ReleaseAndClearGpuBuffer(&b.blendShapeConstants);
  g_s.tableShaders = GfxSkinningShaders{};
  g_s.tensionSlots.store(0);
  g_s.output = nullptr;
  g_s.outputView = nullptr;
}

const GfxSkinningBuffers* R_GetSkinningBuffers() { return &g_s.buffers; }

void R_ResetSkinningFrame() {
  g_s.tensionSlots.store(0);
  g_s.cmdArea.fetch_xor(1u);
  g_s.cmdUsed.store(0);
}

uint32_t R_GetTensionSlotsTaken() { return g_s.tensionSlots.load(); }

GfxGpuSkinningCounts R_GetGpuSkinningCounts() {
  return {g_s.queuedRecords.load(std::memory_order_relaxed), g_s.executedRecords.load(std::memory_order_relaxed)};
}

void R_SetSkinnedVertexOutput(ID3D11UnorderedAccessView* output, ID3D11ShaderResourceView* view) {
  g_s.output = output;
  g_s.outputView = view;
}

void R_SetSkinningShaders(const GfxSkinningShaders* s) {
  g_s.useTestShaders = s != nullptr;
  g_s.testShaders = s ? *s : GfxSkinningShaders{};
}

// ===========================================================================
// Compute skinning
// ===========================================================================

bool R_QueueGpuSkinning(const RComputeCmdSink& sink, const unsigned char* records, const float* pose,
                        const uint32_t* usedBones, uint32_t recordCount, const float* blendWeights,
                        bool deferBarrier) {
  if (!records || !pose || !usedBones || !sink.allocData || !sink.addCmd) return recordCount == 0;
  int32_t lastFirst = -1, lastCount = -1;
  RSkinBoneDualQuat* dualQuats = nullptr;
  int32_t lastWeightIndex = -1, lastShapeCount = -1;
  float* weights = nullptr;
  return walkRecords(records, recordCount, [&](const GfxSkinSurfaceRecord& r) {
    if (!r.surface || !r.basePose || !recordFits(r)) return true;
    if (r.firstBone != lastFirst || r.boneCount != lastCount) {
      dualQuats = static_cast<RSkinBoneDualQuat*>(
          sink.allocData(sink.list, r.boneCount * uint32_t{sizeof(RSkinBoneDualQuat)}, 16));
      if (!dualQuats) return false;
      for (int32_t b = r.firstBone; b < r.firstBone + r.boneCount; ++b) {
        if (!maskHas(usedBones, b)) continue;
        RSkinBoneMatrix m;
        R_BoneSkinMatrix(r.basePose + 8 * (b - r.firstBone), pose + 8 * b, &m);
        R_BoneSkinDualQuat(m, &dualQuats[b - r.firstBone]);
      }
      lastFirst = r.firstBone;
      lastCount = r.boneCount;
    }
    const GfxSkinXSurface* s = R_SkinSurfaceOf(r.surface);
    const int32_t shapes = s->blendShapeCount;
    const float* cmdWeights = nullptr;
    if (shapes > 0) {
      if (r.blendWeightIndex != lastWeightIndex || shapes != lastShapeCount) {
        weights = static_cast<float*>(sink.allocData(sink.list, uint32_t(shapes) * sizeof(float), 4));
        if (!weights) return false;
        if (blendWeights)
          std::memcpy(weights, blendWeights + r.blendWeightIndex, size_t(shapes) * sizeof(float));
        else
          std::fill(weights, weights + shapes, 0.0f);
        lastWeightIndex = r.blendWeightIndex;
        lastShapeCount = shapes;
      }
      cmdWeights = weights;
    }
    const uint32_t at = g_s.cmdUsed.fetch_add(sizeof(GfxSkinningCmd));
    if (uint64_t{at} + sizeof(GfxSkinningCmd) > R_SKINNING_CMD_AREA_BYTES) return false;
    auto* cmd = reinterpret_cast<GfxSkinningCmd*>(g_cmdAreas[g_s.cmdArea.load(std::memory_order_relaxed)] + at);
    *cmd = GfxSkinningCmd{r.surface, dualQuats, cmdWeights, r.outputOffset, r.boneCount,
                          uint8_t(deferBarrier ? 1 : 0), 0};
    if (!sink.addCmd(sink.list, R_COMPUTE_CMD_SKINNING, cmd)) return false;
    g_s.queuedRecords.fetch_add(1, std::memory_order_relaxed);
    return true;
  });
}

void R_ExecuteSkinningCmds(GfxComputeContext* cc, const RComputeCmdWalk& walk, const void* firstRecord) {
  if (!g_s.useTestShaders) findTableShaders();
  const GfxSkinningShaders& sh = shaders();
  const RSkinBoneDualQuat* uploaded = nullptr;
  for (const void* rec = firstRecord; rec; rec = walk.next(walk.list, rec)) {
    const auto* cmd = static_cast<const GfxSkinningCmd*>(walk.data(walk.list, rec));
    if (!cmd || !cmd->surface || cmd->boneCount > R_SKIN_MAX_GPU_BONES) continue;
    g_s.executedRecords.fetch_add(1, std::memory_order_relaxed);
    // Without its shaders' device objects (content without them, or not
    // made yet) a surface is not skinned: a dispatch with no shader bound
    // is an error of the device.
    const bool shapes = R_SkinSurfaceOf(cmd->surface)->blendShapeCount > 0;
    if (shapes ? !hasObject(sh.copyToOut) || !hasObject(sh.blendShape) || !hasObject(sh.blendSkin)
               : !hasObject(sh.skin))
      continue;
    if (cmd->dualQuats != uploaded) {
      if (void* to = R_MapComputeConstants(cc, DQ_SLOT, g_s.buffers.dualQuats)) {
        std::memcpy(to, cmd->dualQuats, size_t{cmd->boneCount} * sizeof(RSkinBoneDualQuat));
        R_UnmapComputeConstants(cc, g_s.buffers.dualQuats);
      }
      uploaded = cmd->dualQuats;
    }
    if (shapes)
      R_ComputeBlendShapesAndSkin(cc, cmd->surface, cmd->outputOffset, cmd->blendWeights, cmd->deferBarrier != 0);
    else
      R_ComputeSkin(cc, cmd->surface, cmd->outputOffset, cmd->deferBarrier != 0);
  }
}

namespace {

void* listAllocData(void* list, uint32_t size, uint32_t alignment) {
  return R_AllocComputeCmdDataAligned(static_cast<GfxComputeCmdList*>(list), size, alignment);
}

bool listAddCmd(void* list, int32_t kind, void* data) {
  auto* l = static_cast<GfxComputeCmdList*>(list);
  if (kind != R_COMPUTE_CMD_SKINNING || !data) return false;
  void* copy = R_AllocComputeCmdDataAligned(l, sizeof(GfxSkinningCmd), alignof(GfxSkinningCmd));
  if (!copy) return false;
  std::memcpy(copy, data, sizeof(GfxSkinningCmd));
  return R_AddComputeCmd(l, uint32_t(kind), copy);
}

// Records of the list are handed to the chain walk as addresses of their
// 8 bytes in the list's memory.
const void* recordAt(const GfxComputeCmdList* list, uint32_t record) {
  return record == R_COMPUTE_CMD_NONE ? nullptr : list->base + record;
}
uint32_t recordOffset(const GfxComputeCmdList* list, const void* record) {
  return uint32_t(static_cast<const uint8_t*>(record) - list->base);
}
const void* walkData(const void* list, const void* record) {
  const auto* l = static_cast<const GfxComputeCmdList*>(list);
  return R_ComputeCmdData(l, recordOffset(l, record));
}
const void* walkNext(const void* list, const void* record) {
  const auto* l = static_cast<const GfxComputeCmdList*>(list);
  return recordAt(l, R_NextComputeCmd(l, recordOffset(l, record)));
}

}  // namespace

RComputeCmdSink R_ComputeCmdListSink(GfxComputeCmdList* list) { return RComputeCmdSink{list, listAllocData, listAddCmd}; }

void R_ExecuteSkinningKind(GfxComputeContext* cc, const GfxComputeCmdList* list, uint32_t firstRecord) {
  if (!list || !list->base) return;
  const RComputeCmdWalk walk{list, walkData, walkNext};
  R_ExecuteSkinningCmds(cc, walk, recordAt(list, firstRecord));
}

void R_ComputeSkin(GfxComputeContext* cc, const XSurface* surface, uint32_t outputOffset, bool deferBarrier) {
  const GfxSkinXSurface* s = R_SkinSurfaceOf(surface);
  writeSkinConstants(cc, s, outputOffset);
  R_SetComputeShader(cc, shaders().skin);
  bindSurfaceInputs(cc, s);
  R_DispatchCompute(cc, groups(s->vertCount), 1, 1);
  if ((s->flags & R_SKIN_SURF_TENSION) == 0) return;
  if (!deferBarrier) R_ComputeBarrier(cc);
  const uint32_t slot = g_s.tensionSlots.fetch_add(1) + 1;
  if (slot >= uint32_t(R_SKINNING_TENSION_SLOTS)) return;
  R_ComputeTensionCalculate(cc, surface, outputView(cc), int32_t(slot));
  R_ComputeTensionAccumulate(cc, surface, outputUav(cc), int32_t(slot));
}

void R_ComputeBlendShapesAndSkin(GfxComputeContext* cc, const XSurface* surface, uint32_t outputOffset,
                                 const float* weights, bool deferBarrier) {
  const GfxSkinXSurface* s = R_SkinSurfaceOf(surface);
  writeSkinConstants(cc, s, outputOffset);
  R_SetComputeShader(cc, shaders().copyToOut);
  bindSurfaceInputs(cc, s);
  R_DispatchCompute(cc, groups(s->vertCount), 1, 1);
  R_ComputeBarrier(cc);
  const int32_t count = s->blendShapes ? s->blendShapeCount : 0;
  float total = 0.0f;
  for (int32_t i = 0; weights && i < count; ++i) total += weights[i];
  total = std::max(total, 1.0f);
  bool first = true;
  for (int32_t i = 0; weights && i < count; ++i) {
    const GfxBlendShapeHead& shape = s->blendShapes[i];
    const float w = weights[i];
    if (!(w >= R_BLEND_SHAPE_MIN_WEIGHT) || shape.vertCount <= 0) continue;
    if (first) {
      R_SetComputeShader(cc, shaders().blendShape);
      ID3D11UnorderedAccessView* out = outputUav(cc);
      R_SetComputeUavs(cc, 0, 1, &out);
      first = false;
    }
    ID3D11ShaderResourceView* view = shape.view;
    R_SetComputeResources(cc, 2, 1, &view);
    if (auto* c = static_cast<uint32_t*>(
            R_MapComputeConstants(cc, SHAPE_CONSTANT_SLOT, g_s.buffers.blendShapeConstants))) {
      const float parts[2] = {w, w / total};
      c[0] = uint32_t(shape.vertCount);
      std::memcpy(c + 1, parts, sizeof(parts));
      R_UnmapComputeConstants(cc, g_s.buffers.blendShapeConstants);
    }
    R_DispatchCompute(cc, groups(uint32_t(shape.vertCount)), 1, 1);
    R_ComputeBarrier(cc);
  }
  R_SetComputeShader(cc, shaders().blendSkin);
  bindSurfaceInputs(cc, s);
  R_DispatchCompute(cc, groups(s->vertCount), 1, 1);
  if ((s->flags & R_SKIN_SURF_TENSION) != 0 && !deferBarrier) R_ComputeBarrier(cc);
}

void R_ComputeTensionCalculate(GfxComputeContext* cc, const XSurface* surface, ID3D11ShaderResourceView* input,
                               int32_t slot) {
  if (slot <= 0 || slot >= R_SKINNING_TENSION_SLOTS || !hasObject(shaders().tensionCalc)) return;
  const GfxSkinXSurface* s = R_SkinSurfaceOf(surface);
  R_SetComputeShader(cc, shaders().tensionCalc);
  R_SetComputeUavs(cc, 0, 1, &g_s.buffers.tensionUavs[slot]);
  ID3D11ShaderResourceView* in[2] = {input, s->tensionDataView};
  R_SetComputeResources(cc, 0, 2, in);
  R_DispatchCompute(cc, groups(R_SkinSurfaceSecondCount(s)), 1, 1);
  R_ComputeBarrier(cc);
}

void R_ComputeTensionAccumulate(GfxComputeContext* cc, const XSurface* surface, ID3D11UnorderedAccessView* output,
                                int32_t slot) {
  if (slot <= 0 || slot >= R_SKINNING_TENSION_SLOTS || !hasObject(shaders().tensionAccum)) return;
  const GfxSkinXSurface* s = R_SkinSurfaceOf(surface);
  R_SetComputeShader(cc, shaders().tensionAccum);
  R_SetComputeUavs(cc, 0, 1, &output);
  ID3D11ShaderResourceView* in[3] = {s->tensionDataView, g_s.buffers.tensionViews[slot], s->tensionAccumView};
  R_SetComputeResources(cc, 0, 3, in);
  R_DispatchCompute(cc, groups(s->vertCount), 1, 1);
}

// ===========================================================================
// CPU skinning
// ===========================================================================

namespace {

#define Q7_BLEND_INLINE __attribute__((always_inline)) inline

// A packed direction's x, y, z in lanes 0-2 (lane 3 is 0): the same floats
// as R_UnpackDirection, field by field.
Q7_BLEND_INLINE __m128 unpackNormalLanes(uint32_t packed) {
  const __m128i fields = _mm_and_si128(_mm_set1_epi32(static_cast<int32_t>(packed)),
                                       _mm_setr_epi32(0x3FF, 0xFFC00, 0x3FF00000, 0));
  const __m128 bias = _mm_setr_ps(R_PACKED_SCALE_X, R_PACKED_SCALE_Y, R_PACKED_SCALE_Z, 0.0f);
  // The reciprocals of the field scales as R_UnpackDirection has them.
  const __m128 recip = _mm_castsi128_ps(_mm_setr_epi32(0x3B002008, 0x36002008, 0x31002008, 0));
  return _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(fields), bias), recip);
}

// Lanes 0-2 clamped to [-1, 1] and packed as R_PackDirection packs them
// (w bits set; lane 3 is scaled by 0 and masked off).
Q7_BLEND_INLINE uint32_t packNormalLanes(__m128 v) {
  const __m128 one = _mm_set1_ps(1.0f);
  v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1.0f)), one);
  const __m128 scale = _mm_setr_ps(R_PACKED_SCALE_X, R_PACKED_SCALE_Y, R_PACKED_SCALE_Z, 0.0f);
  const __m128i fields = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(v, one), scale)),
                                       _mm_setr_epi32(0x3FF, 0xFFC00, 0x3FF00000, 0));
  __m128i folded = _mm_or_si128(fields, _mm_shuffle_epi32(fields, _MM_SHUFFLE(1, 0, 3, 2)));
  folded = _mm_or_si128(folded, _mm_shuffle_epi32(folded, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(folded)) | R_PACKED_W_BITS;
}

// 1 / sqrt(len2): the hardware estimate refined by one Newton step (well
// past the packed normal's 10 bits); a length that is not above 0 counts
// as 1.
Q7_BLEND_INLINE __m128 inverseLength(__m128 len2) {
  __m128 inv = _mm_rsqrt_ps(len2);
  inv = _mm_mul_ps(inv, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), len2),
                                                                 _mm_mul_ps(inv, inv))));
  const __m128 positive = _mm_cmpgt_ps(len2, _mm_setzero_ps());
  return _mm_or_ps(_mm_and_ps(positive, inv), _mm_andnot_ps(positive, _mm_set1_ps(1.0f)));
}

// A vertex's scratch record is 8 floats: its position (lane 3 unused) and
// its unpacked normal, whose lane 3 becomes TOUCHED once a shape moved the
// vertex. Only touched vertices are packed again: a vertex no shape moved
// keeps its packed normal bit for bit.
constexpr float TOUCHED = 1.0f;
Q7_BLEND_INLINE __m128 touchedLane() { return _mm_setr_ps(0.0f, 0.0f, 0.0f, TOUCHED); }

Q7_BLEND_INLINE const float* shapeFloats(const unsigned char* sv, size_t offset) {
  return reinterpret_cast<const float*>(sv + offset);
}

// One shape vertex moves the position by w times its offset (bytes 4-15;
// lane 3 picks up the normal offset's x and is never written back) and
// turns the normal, renormalised at once. The sums are taken in the same
// order as blendFour's, so that a vertex gets the same floats whichever
// path moves it.
Q7_BLEND_INLINE void blendOne(float* pos, const unsigned char* sv, __m128 w) {
  _mm_store_ps(pos, _mm_add_ps(_mm_load_ps(pos), _mm_mul_ps(w, _mm_loadu_ps(shapeFloats(sv, 4)))));
  const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  const __m128 nv = _mm_and_ps(xyz, _mm_add_ps(_mm_load_ps(pos + 4), _mm_mul_ps(w, _mm_loadu_ps(shapeFloats(sv, 16)))));
  const __m128 sq = _mm_mul_ps(nv, nv);
  const __m128 len2 = _mm_add_ss(_mm_add_ss(sq, _mm_shuffle_ps(sq, sq, 1)), _mm_movehl_ps(sq, sq));
  const __m128 inv = inverseLength(len2);
  _mm_store_ps(pos + 4, _mm_or_ps(_mm_mul_ps(nv, _mm_shuffle_ps(inv, inv, 0)), touchedLane()));
}

// Four shape vertices (sv, 128 bytes) naming four distinct surface vertices
// whose records are r0-r3: the normals are turned side by side.
Q7_BLEND_INLINE void blendFour(float* r0, float* r1, float* r2, float* r3, const unsigned char* sv, __m128 w) {
  _mm_store_ps(r0, _mm_add_ps(_mm_load_ps(r0), _mm_mul_ps(w, _mm_loadu_ps(shapeFloats(sv, 4)))));
  _mm_store_ps(r1, _mm_add_ps(_mm_load_ps(r1), _mm_mul_ps(w, _mm_loadu_ps(shapeFloats(sv, 36)))));
  _mm_store_ps(r2, _mm_add_ps(_mm_load_ps(r2), _mm_mul_ps(w, _mm_loadu_ps(shapeFloats(sv, 68)))));
  _mm_store_ps(r3, _mm_add_ps(_mm_load_ps(r3), _mm_mul_ps(w, _mm_loadu_ps(shapeFloats(sv, 100)))));
  __m128 x = _mm_load_ps(r0 + 4), y = _mm_load_ps(r1 + 4), z = _mm_load_ps(r2 + 4), t = _mm_load_ps(r3 + 4);
  _MM_TRANSPOSE4_PS(x, y, z, t);
  __m128 ox = _mm_loadu_ps(shapeFloats(sv, 16)), oy = _mm_loadu_ps(shapeFloats(sv, 48)),
         oz = _mm_loadu_ps(shapeFloats(sv, 80)), ot = _mm_loadu_ps(shapeFloats(sv, 112));
  _MM_TRANSPOSE4_PS(ox, oy, oz, ot);
  x = _mm_add_ps(x, _mm_mul_ps(w, ox));
  y = _mm_add_ps(y, _mm_mul_ps(w, oy));
  z = _mm_add_ps(z, _mm_mul_ps(w, oz));
  const __m128 inv =
      inverseLength(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
  x = _mm_mul_ps(x, inv);
  y = _mm_mul_ps(y, inv);
  z = _mm_mul_ps(z, inv);
  t = _mm_set1_ps(TOUCHED);
  _MM_TRANSPOSE4_PS(x, y, z, t);
  _mm_store_ps(r0 + 4, x);
  _mm_store_ps(r1 + 4, y);
  _mm_store_ps(r2 + 4, z);
  _mm_store_ps(r3 + 4, t);
}

Q7_BLEND_INLINE float* recordOf(float* records, uint32_t vertex) { return records + 8 * size_t{vertex}; }

Q7_BLEND_INLINE uint32_t shapeVertexAt(const unsigned char* sv, int32_t k) {
  uint32_t vertex;
  std::memcpy(&vertex, sv + size_t(k) * sizeof(GfxBlendShapeVertex), sizeof(vertex));
  return vertex;
}

// Vertices [first, end) of `in` into their scratch records, none touched.
void loadRecords(const SkinnedVertex* in, float* records, uint32_t first, uint32_t end) {
  for (uint32_t v = first; v < end; ++v) {
    _mm_store_ps(recordOf(records, v), _mm_loadu_ps(in[v].position));
    _mm_store_ps(recordOf(records, v) + 4, unpackNormalLanes(in[v].normal));
  }
}

// Vertices [first, end) written out whole. Only the directions change: the
// top two bits (the tangent's sign) stay as the vertex had them and the
// tangent keeps its direction.
void storeRecords(const SkinnedVertex* in, float* records, SkinnedVertex* dst, uint32_t first, uint32_t end) {
  for (uint32_t v = first; v < end; ++v) {
    const float* record = recordOf(records, v);
    const __m128 n = _mm_load_ps(record + 4);
    const uint32_t touched = uint32_t(_mm_movemask_ps(_mm_cmpneq_ps(n, _mm_setzero_ps())) >> 3);
    const uint32_t keep = R_PACKED_W_BITS | ~(0u - touched);
    const uint32_t normal = (packNormalLanes(n) & ~keep) | (in[v].normal & keep);
    // The record's x, y, z with the vertex's fourth word, built in
    // registers (built in memory, the wide store would wait on narrow ones).
    const __m128 p = _mm_load_ps(record);
    const __m128 lo = _mm_loadu_ps(in[v].position);
    const __m128 hi = _mm_loadu_ps(reinterpret_cast<const float*>(in[v].words));
    const __m128 zw = _mm_unpackhi_ps(p, lo);  // p.z, lo.z, p.w, lo.w
    _mm_storeu_ps(dst[v].position, _mm_shuffle_ps(p, zw, _MM_SHUFFLE(3, 0, 1, 0)));
    _mm_storeu_ps(reinterpret_cast<float*>(dst[v].words), hi);
    dst[v].normal = normal;
  }
}

// One whole shape over the records, in its order: four shape vertices at a
// time where they name four distinct vertices of the surface; a group that
// names a vertex twice or one past the surface goes one by one, so that
// the result is the same as in order.
void blendShape(const unsigned char* shapeVerts, int32_t shapeVertCount, float* records, uint32_t vertCount,
                __m128 w) {
  int32_t k = 0;
  for (; k + 4 <= shapeVertCount; k += 4) {
    const unsigned char* sv = shapeVerts + size_t(k) * sizeof(GfxBlendShapeVertex);
    const uint32_t v0 = shapeVertexAt(sv, 0), v1 = shapeVertexAt(sv, 1), v2 = shapeVertexAt(sv, 2),
                   v3 = shapeVertexAt(sv, 3);
    // Ascending (the usual layout) settles both at once.
    const bool ascending = v0 < v1 && v1 < v2 && v2 < v3 && v3 < vertCount;
    if (!ascending) {
      const bool inside = v0 < vertCount && v1 < vertCount && v2 < vertCount && v3 < vertCount;
      const bool distinct = v0 != v1 && v0 != v2 && v0 != v3 && v1 != v2 && v1 != v3 && v2 != v3;
      if (!inside || !distinct) {
        for (int j = 0; j < 4; ++j)
          if (const uint32_t v = shapeVertexAt(sv, j); v < vertCount) blendOne(recordOf(records, v), sv + 32 * j, w);
        continue;
      }
    }
    blendFour(recordOf(records, v0), recordOf(records, v1), recordOf(records, v2), recordOf(records, v3), sv, w);
  }
  for (; k < shapeVertCount; ++k)
    if (const uint32_t v = shapeVertexAt(shapeVerts, k); v < vertCount)
      blendOne(recordOf(records, v), shapeVerts + size_t(k) * sizeof(GfxBlendShapeVertex), w);
}

// The cursor's shape vertices that name vertices below `end`, in order.
// False when one names a vertex below the one before it: the shape is not
// in ascending order, and ranges cannot keep its order.
bool blendShapeUpTo(ShapeCursor& c, float* records, uint32_t end) {
  const __m128 w = _mm_set1_ps(c.weight);
  const unsigned char* const verts = c.verts;
  const int32_t count = c.count;
  int32_t next = c.next;
  uint32_t last = c.last;
  bool ordered = true;
  while (next < count) {
    const unsigned char* sv = verts + size_t(next) * sizeof(GfxBlendShapeVertex);
    if (next + 4 <= count) {
      const uint32_t v0 = shapeVertexAt(sv, 0), v1 = shapeVertexAt(sv, 1), v2 = shapeVertexAt(sv, 2),
                     v3 = shapeVertexAt(sv, 3);
      if (last <= v0 && v0 < v1 && v1 < v2 && v2 < v3 && v3 < end) {
        blendFour(recordOf(records, v0), recordOf(records, v1), recordOf(records, v2), recordOf(records, v3), sv,
                  w);
        last = v3;
        next += 4;
        continue;
      }
    }
    const uint32_t vertex = shapeVertexAt(sv, 0);
    if (vertex >= end) break;
    if (vertex < last) {
      ordered = false;
      break;
    }
    blendOne(recordOf(records, vertex), sv, w);
    last = vertex;
    ++next;
  }
  c.next = next;
  c.last = last;
  return ordered;
}

// Vertices a range: its records stay in the first-level cache while every
// shape moves them.
constexpr uint32_t BLEND_RANGE = 256;

// The shapes applied a range of vertices at a time, each range written out
// once every shape has moved it. False (dst partly written) when a shape
// turns out not to be in ascending order.
bool blendByRanges(const SkinnedVertex* in, SkinnedVertex* dst, uint32_t vertCount, ShapeCursor* cursors,
                   int32_t cursorCount, float* records) {
  for (uint32_t first = 0; first < vertCount; first += BLEND_RANGE) {
    const uint32_t end = std::min(vertCount, first + BLEND_RANGE);
    loadRecords(in, records, first, end);
    for (int32_t i = 0; i < cursorCount; ++i)
      if (!blendShapeUpTo(cursors[i], records, end)) return false;
    storeRecords(in, records, dst, first, end);
  }
  // What is left of a shape must name no vertex of the surface.
  for (int32_t i = 0; i < cursorCount; ++i)
    for (int32_t k = cursors[i].next; k < cursors[i].count; ++k)
      if (shapeVertexAt(cursors[i].verts, k) < vertCount) return false;
  return true;
}

#undef Q7_BLEND_INLINE

}  // namespace

void R_ApplyBlendShapesCpu(const XSurface* surface, const SkinnedVertex* src, const float* weights,
                           SkinnedVertex* dst) {
  const GfxSkinXSurface* s = R_SkinSurfaceOf(surface);
  const uint32_t vertCount = s->vertCount;
  const int32_t count = s->blendShapes && weights ? s->blendShapeCount : 0;
  const size_t bytes = size_t{vertCount} * sizeof(SkinnedVertex);
  bool any = false;
  for (int32_t i = 0; i < count && !any; ++i) {
    const GfxBlendShapeHead& shape = s->blendShapes[i];
    any = weights[i] != 0.0f && shape.vertCount > 0 && shape.verts;
  }
  if (!any || vertCount == 0) {
    if (src != dst) std::memmove(dst, src, bytes);
    return;
  }
  // Each vertex's position and unpacked normal live in a 32-byte scratch
  // record while the shapes move it (the normal renormalised after each
  // shape, in full precision); each is packed once, when written out.
  BlendScratch& scratch = blendScratch(vertCount);
  float* records = scratch.records.get();
  // The shapes that move anything, in order.
  std::vector<ShapeCursor>& cursors = scratch.cursors;
  cursors.clear();
  uint64_t shapeVerts = 0;
  for (int32_t i = 0; i < count; ++i) {
    const GfxBlendShapeHead& shape = s->blendShapes[i];
    if (weights[i] == 0.0f || shape.vertCount <= 0 || !shape.verts) continue;
    cursors.push_back({shape.verts, shape.vertCount, 0, 0, weights[i]});
    shapeVerts += uint64_t(shape.vertCount);
  }
  const auto srcAt = reinterpret_cast<uintptr_t>(src), dstAt = reinterpret_cast<uintptr_t>(dst);
  const bool apart = srcAt >= dstAt + bytes || dstAt >= srcAt + bytes;
  // Ranges visit every shape once a range: worth it while that is no more
  // visits than the shapes have vertices (many small shapes go one at a
  // time).
  const uint64_t visits = uint64_t(cursors.size()) * ((vertCount + BLEND_RANGE - 1) / BLEND_RANGE);
  if (apart && visits <= shapeVerts) {
    // Shapes in ascending order (as models have them) are applied a range
    // at a time; the vertices are read from src again should one not be.
    if (blendByRanges(src, dst, vertCount, cursors.data(), int32_t(cursors.size()), records)) return;
  } else if (src != dst) {
    std::memmove(dst, src, bytes);
  }
  // In place, many small shapes or a shape out of order: one shape at a
  // time over the whole surface.
  const SkinnedVertex* in = apart ? src : dst;
  loadRecords(in, records, 0, vertCount);
  for (const ShapeCursor& c : cursors) blendShape(c.verts, c.count, records, vertCount, _mm_set1_ps(c.weight));
  storeRecords(in, records, dst, 0, vertCount);
}

void R_SkinModelJob(const GfxSkinModelJob& job) {
  if (!R_GetCreatedDevice() || job.recordCount == 0 || !job.records || !job.pose || !job.output) return;
  alignas(16) RSkinBoneMatrix matrices[R_SKIN_MASK_BONES];
  alignas(16) RSkinBoneDualQuat dualQuats[R_SKIN_MASK_BONES];
  int32_t lastFirst = -1, lastCount = -1;
  const uint32_t poseBones = std::min<uint32_t>(job.poseBoneCount, R_SKIN_MASK_BONES);
  walkRecords(job.records, job.recordCount, [&](const GfxSkinSurfaceRecord& r) {
    if (!r.surface || !r.basePose || !recordFits(r) || uint32_t(r.firstBone + r.boneCount) > poseBones) return true;
    const GfxSkinXSurface* s = R_SkinSurfaceOf(r.surface);
    RSkinSurface skin{};
    for (int32_t b = 0; b < R_SKIN_MAX_BONES_PER_VERTEX; ++b) skin.vertCounts[b] = int16_t(s->blendVertCounts[b]);
    skin.blendData = s->blendInfo;
    const int32_t verts = R_SkinSurfaceVertexCount(skin);
    // Blend data and counts come from the model: skin only what stays
    // inside the surface's vertices, the record's bones and the output.
    if (verts <= 0 || uint32_t(verts) > s->vertCount || !s->verts || !R_SkinBlendDataFits(skin, r.boneCount))
      return true;
    if (uint64_t{r.outputOffset} + uint64_t{s->vertCount} * sizeof(SkinnedVertex) > job.outputBytes) return true;
    if (r.firstBone != lastFirst || r.boneCount != lastCount) {
      for (int32_t b = r.firstBone; b < r.firstBone + r.boneCount; ++b) {
        if (!maskHas(job.usedBones, b)) {
          // A bone the pose left out holds still rather than skinning
          // from whatever the arrays held.
          matrices[b] = RSkinBoneMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
          dualQuats[b] = RSkinBoneDualQuat{{0, 0, 0, 1}, {0, 0, 0, 0}};
          continue;
        }
        R_BoneSkinMatrix(r.basePose + 8 * (b - r.firstBone), job.pose + 8 * b, &matrices[b]);
        R_BoneSkinDualQuat(matrices[b], &dualQuats[b]);
      }
      lastFirst = r.firstBone;
      lastCount = r.boneCount;
    }
    auto* out = reinterpret_cast<SkinnedVertex*>(job.output + r.outputOffset);
    const SkinnedVertex* in = s->verts;
    if (s->blendShapeCount > 0) {
      R_ApplyBlendShapesCpu(r.surface, s->verts, job.pose + 8 * size_t{job.poseBoneCount} + r.blendWeightIndex, out);
      in = out;
    }
    R_SkinSurfaceVertices(in, skin, matrices + r.firstBone, dualQuats + r.firstBone, out);
    return true;
  });
}
