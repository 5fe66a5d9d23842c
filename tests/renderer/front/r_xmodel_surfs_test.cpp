// Animated-model surface descriptions on the calling thread: the state
// word, hidden surfaces, cache offsets and the "skin model" job's vertices,
// matrix-skinned bone entries in fixed point, motion-blur slots across two
// frames, the arenas that fill (warnings 8, 9, 10, 98, 99) and the mended
// cases: an entry that would pass the local buffer's end and blend data or
// bone lists that name a bone the model does not have.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/print.h"
#include "renderer/back/model/r_skinning.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/r_backend.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_public.h"

namespace {

// One model a test describes: its bones, base pose and surfaces.
struct FakeModel {
  int32_t firstBone = 0;
  int32_t boneCount = 4;
  std::vector<float> basePose;  // identity rotations at the origin
  std::vector<RDObjSurface> surfaces;
  bool subdivision = false;
};

struct Fixture {
  std::vector<FakeModel> models;
  uint32_t hidden[8]{};
  std::vector<float> previousPose;
  uint32_t previousMarked[8]{};
  int released = 0;
};
Fixture* g_fx = nullptr;

bool modelSurfaces(const DObj*, int32_t slot, int32_t, RDObjModelSurfaces* out) {
  if (slot >= static_cast<int32_t>(g_fx->models.size())) return false;
  const FakeModel& m = g_fx->models[slot];
  *out = RDObjModelSurfaces{m.firstBone, m.boneCount, m.basePose.data(), m.surfaces.data(),
                            static_cast<int32_t>(m.surfaces.size()), m.subdivision};
  return true;
}
void hiddenBits(const DObj*, uint32_t* out) { std::memcpy(out, g_fx->hidden, sizeof(g_fx->hidden)); }
const float* previousPose(const DObj*, uint32_t* marked) {
  std::memcpy(marked, g_fx->previousMarked, sizeof(g_fx->previousMarked));
  return g_fx->previousPose.empty() ? nullptr : g_fx->previousPose.data();
}
void releasePose(const DObj*) { ++g_fx->released; }
constexpr RDObjSurfaceHooks HOOKS{modelSurfaces, hiddenBits, previousPose, releasePose};

std::vector<float> identityPose(int32_t bones, float tx = 0, float ty = 0, float tz = 0) {
  std::vector<float> p(8 * static_cast<size_t>(bones), 0.0f);
  for (int32_t b = 0; b < bones; ++b) {
    p[8 * b + 3] = 1.0f;
    p[8 * b + 4] = tx;
    p[8 * b + 5] = ty;
    p[8 * b + 6] = tz;
    p[8 * b + 7] = 1.0f;
  }
  return p;
}

void setPart(uint32_t* bits, int32_t bone) { bits[bone >> 5] |= 0x80000000u >> (bone & 31); }

struct CpuSurface {
  std::vector<SkinnedVertex> verts;
  std::vector<uint16_t> blend;
};

RDObjSurface cpuSurface(CpuSurface& storage, int32_t vertices, uint16_t boneRef, int32_t partBone) {
  storage.verts.resize(vertices);
  for (int32_t i = 0; i < vertices; ++i) {
    storage.verts[i] = SkinnedVertex{{float(i), 2.0f * i, -1.0f}, 9u, {1u, 2u}, 0x3FF | 511u << 10 | 511u << 20, 0};
  }
  storage.blend.assign(vertices, boneRef);
  RDObjSurface s{};
  s.flags = R_SURF_FLAG_CPU_SKINNED;
  s.verts = storage.verts.data();
  s.skin.vertCounts[0] = static_cast<int16_t>(vertices);
  s.skin.blendData = storage.blend.data();
  setPart(s.partBits, partBone);
  return s;
}

RDObjSurface matrixSurface(const std::vector<uint8_t>& bones, int32_t partBone) {
  RDObjSurface s{};
  s.boneList = bones.data();
  s.boneListCount = static_cast<int32_t>(bones.size());
  setPart(s.partBits, partBone);
  return s;
}

// The surface keeps a pointer to the list: a temporary would dangle.
RDObjSurface matrixSurface(std::vector<uint8_t>&& bones, int32_t partBone) = delete;

std::string g_printed;
void capture(int32_t, const char* text) { g_printed += text; }

class XModelSurfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fx = &fx;
    R_InitWorkerCmdQueues();
    R_ResetSceneEntities();
    R_SetDObjSurfaceHooks(&HOOKS);
    R_SetSkinningOffset(nullptr, nullptr);
    R_SetGpuSkinning(false);
    R_ClearWarningTimes();
    R_BeginDObjSurfaceFrame(frame);
    g_printed.clear();
    Com_SetPrintSink(capture);
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    R_SetDObjSurfaceHooks(nullptr);
    R_ResetSceneEntities();
    g_fx = nullptr;
  }
  // Scene DObj i with every model at LOD 0 and posed.
  void addEntity(uint32_t i, int32_t entityNum, uint32_t renderFlags = 0) {
    GfxSceneEntity& e = R_GetSceneDObjs()[i];
    std::memset(e.lods, -1, sizeof(e.lods));
    for (size_t m = 0; m < fx.models.size(); ++m) e.lods[m] = 0;
    e.packed = static_cast<uint32_t>(entityNum) << 8;
    e.renderFlags = renderFlags;
    ASSERT_TRUE(R_ClaimSceneDObjPose(i));
    R_MarkSceneDObjPosed(i);
  }
  void nextFrame() {
    ++frame;
    R_BeginDObjSurfaceFrame(frame);
  }

  Fixture fx;
  uint32_t frame = 10;
};

std::vector<int32_t> entryKinds(const RDObjSurfaceRecords& r) {
  std::vector<int32_t> kinds;
  const unsigned char* p = r.stream;
  for (uint32_t i = 0; i < r.count; ++i) {
    int32_t k;
    std::memcpy(&k, p, 4);
    kinds.push_back(k);
    p += R_SurfaceEntryBytes(k);
  }
  EXPECT_EQ(static_cast<uint32_t>(p - r.stream), r.bytes);
  return kinds;
}

GfxDObjSurfaceHeader headerAt(const RDObjSurfaceRecords& r, uint32_t entry) {
  const unsigned char* p = r.stream;
  for (uint32_t i = 0; i < entry; ++i) {
    int32_t k;
    std::memcpy(&k, p, 4);
    p += R_SurfaceEntryBytes(k);
  }
  GfxDObjSurfaceHeader h;
  std::memcpy(&h, p, sizeof(h));
  return h;
}

// The described records are the ones the skinning walks read: the GPU
// queue finds the skinned surfaces at their cache offsets, with the model's
// bone range, and steps over the matrix-skinned one.
TEST_F(XModelSurfsTest, DescribedRecordsAreWalkedByTheSkinningQueue) {
  FakeModel m;
  m.firstBone = 2;
  m.boneCount = 4;
  m.basePose = identityPose(4);
  CpuSurface a, b;
  const std::vector<uint8_t> bones{0, 3};
  alignas(16) static unsigned char surfaceBytes[2][264] = {};
  m.surfaces = {cpuSurface(a, 3, 0, 1), matrixSurface(bones, 3), cpuSurface(b, 2, 64, 2)};
  m.surfaces[0].surface = reinterpret_cast<const XSurface*>(surfaceBytes[0]);
  m.surfaces[2].surface = reinterpret_cast<const XSurface*>(surfaceBytes[1]);
  fx.models = {m};
  addEntity(0, 5);
  std::vector<float> pose = identityPose(6);
  for (int32_t bone = 0; bone < 6; ++bone) pose[8 * bone + 7] = 2.0f;
  pose[8 * 3 + 4] = 10.0f;  // bone 3 (the model's second) moves along x
  ASSERT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_DESCRIBED + 3);
  RDObjSurfaceRecords r{};
  ASSERT_TRUE(R_GetDObjSurfaceRecords(0, &r));
  const std::vector<int32_t> kinds = entryKinds(r);

  struct Sink {
    alignas(16) unsigned char pool[4096];
    size_t used = 0;
    std::vector<const GfxSkinningCmd*> cmds;
  } sink;
  const RComputeCmdSink to{&sink,
                           [](void* l, uint32_t size, uint32_t align) -> void* {
                             auto* k = static_cast<Sink*>(l);
                             const size_t at = (k->used + align - 1) / align * align;
                             if (at + size > sizeof(k->pool)) return nullptr;
                             k->used = at + size;
                             return k->pool + at;
                           },
                           [](void* l, int32_t, void* data) {
                             static_cast<Sink*>(l)->cmds.push_back(static_cast<const GfxSkinningCmd*>(data));
                             return true;
                           }};
  uint32_t mask[8];
  std::fill(mask, mask + 8, 0xFFFFFFFFu);
  R_ResetSkinningFrame();
  ASSERT_TRUE(R_QueueGpuSkinning(to, r.stream, pose.data(), mask, r.count, nullptr, false));
  ASSERT_EQ(sink.cmds.size(), 2u);
  EXPECT_EQ(sink.cmds[0]->outputOffset, uint32_t(kinds[0]));
  EXPECT_EQ(sink.cmds[1]->outputOffset, uint32_t(kinds[2]));
  EXPECT_EQ(sink.cmds[0]->surface, m.surfaces[0].surface);
  EXPECT_EQ(sink.cmds[1]->surface, m.surfaces[2].surface);
  EXPECT_EQ(sink.cmds[0]->boneCount, 4);
  EXPECT_EQ(sink.cmds[0]->dualQuats, sink.cmds[1]->dualQuats) << "one bone range, one array";
  // The model's bone 1 is DObj bone 3: its dual part carries half the move.
  EXPECT_NEAR(sink.cmds[0]->dualQuats[1].dual[0], 5.0f, 1e-5);
  EXPECT_NEAR(sink.cmds[0]->dualQuats[0].dual[0], 0.0f, 1e-6);
}

// While the frame skins on the GPU, a description queues its processor-
// skinned surfaces into the frame's compute command list (bone transforms
// against the frame's skinning offset, as the processor path writes the
// cache) and queues no "skin model"; a list that runs out of memory leaves
// the model undrawn.
TEST_F(XModelSurfsTest, GpuSkinningQueuesTheSkinnedSurfacesIntoTheFramesComputeList) {
  struct Case {
    const char* name;
    uint32_t capacity;
    uint32_t wantState;
  };
  const Case cases[] = {
      {"room for both records", 4096, R_DOBJ_STATE_DESCRIBED + 3},
      {"no room for the bone array", 64, R_DOBJ_STATE_DESCRIBED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nextFrame();
    FakeModel m;
    m.firstBone = 2;
    m.boneCount = 2;
    m.basePose = identityPose(2);
    CpuSurface a, b;
    const std::vector<uint8_t> bones{1};
    alignas(16) static unsigned char surfaceBytes[2][264] = {};
    m.surfaces = {cpuSurface(a, 3, 0, 2), matrixSurface(bones, 3), cpuSurface(b, 5, 64, 3)};
    m.surfaces[0].surface = reinterpret_cast<const XSurface*>(surfaceBytes[0]);
    m.surfaces[2].surface = reinterpret_cast<const XSurface*>(surfaceBytes[1]);
    fx.models = {m};
    const std::vector<float> pose = identityPose(4, 10.0f, 0.0f, 0.0f);
    const float offset[3] = {0.5f, 0.25f, 0.0f};
    R_SetSkinningOffset(offset, offset);
    alignas(16) static uint8_t memory[4096];
    GfxComputeCmdList list{};
    R_InitComputeCmdList(&list, memory, c.capacity);
    R_ResetComputeCmdList(&list);
    R_SetSubdivCmdBuffer(&list);
    R_SetGpuSkinning(true);
    addEntity(0, 9);
    const uint32_t runs = R_GetSkinModelRunCount();
    const uint32_t state = R_DescribeSceneDObj(0, pose.data());
    R_SetSubdivCmdBuffer(nullptr);
    R_SetGpuSkinning(false);
    R_WaitWorkerCmdQueue(WRKCMD_SKIN_MODEL);
    EXPECT_EQ(R_GetSkinModelRunCount(), runs) << "no processor skinning";
    ASSERT_EQ(state, c.wantState);
    if (state == R_DOBJ_STATE_DESCRIBED) continue;

    RDObjSurfaceRecords r{};
    ASSERT_TRUE(R_GetDObjSurfaceRecords(0, &r));
    const std::vector<int32_t> kinds = entryKinds(r);
    std::vector<GfxSkinningCmd> cmds;
    for (uint32_t rec = R_ComputeCmdHead(&list, R_COMPUTE_CMD_SKINNING); rec != R_COMPUTE_CMD_NONE;
         rec = R_NextComputeCmd(&list, rec)) {
      GfxSkinningCmd cmd;
      std::memcpy(&cmd, R_ComputeCmdData(&list, rec), sizeof(cmd));
      cmds.push_back(cmd);
    }
    ASSERT_EQ(cmds.size(), 2u) << "the two processor-skinned surfaces, not the matrix-skinned one";
    // The list is pushed at its head: the last surface comes first.
    EXPECT_EQ(cmds[1].surface, m.surfaces[0].surface);
    EXPECT_EQ(cmds[0].surface, m.surfaces[2].surface);
    EXPECT_EQ(cmds[1].outputOffset, uint32_t(kinds[0]));
    EXPECT_EQ(cmds[0].outputOffset, uint32_t(kinds[2]));
    EXPECT_EQ(cmds[0].dualQuats, cmds[1].dualQuats) << "one bone range, one array";
    EXPECT_EQ(cmds[0].boneCount, 2);
    // Bone 2 stands 10 along x; the translation is taken with the offset
    // and the dual part holds half of it.
    const RSkinBoneDualQuat& dq = cmds[0].dualQuats[0];
    EXPECT_NEAR(dq.real[3], 1.0f, 1e-6);
    EXPECT_NEAR(dq.dual[0], 0.5f * (10.0f + 0.5f), 1e-5);
    EXPECT_NEAR(dq.dual[1], 0.5f * 0.25f, 1e-5);
  }
}

TEST_F(XModelSurfsTest, StateWordAndAllHiddenSurfaces) {
  FakeModel m;
  m.basePose = identityPose(4);
  CpuSurface a, b;
  const std::vector<uint8_t> bones{0, 1};
  m.surfaces = {cpuSurface(a, 3, 0, 1), cpuSurface(b, 2, 64, 2), matrixSurface(bones, 3)};
  fx.models = {m};
  setPart(fx.hidden, 1);
  setPart(fx.hidden, 2);
  setPart(fx.hidden, 3);
  const std::vector<float> pose = identityPose(4);

  // Not posed yet: nothing happens and the word is answered.
  GfxSceneEntity& e = R_GetSceneDObjs()[0];
  std::memset(e.lods, -1, sizeof(e.lods));
  e.lods[0] = 0;
  EXPECT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_NONE);
  ASSERT_TRUE(R_ClaimSceneDObjPose(0));
  EXPECT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_POSING);
  R_MarkSceneDObjPosed(0);

  EXPECT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_DESCRIBED + 3);
  EXPECT_EQ(fx.released, 1);
  RDObjSurfaceRecords r{};
  ASSERT_TRUE(R_GetDObjSurfaceRecords(0, &r));
  EXPECT_EQ(entryKinds(r), (std::vector<int32_t>{-3, -3, -3}));
  EXPECT_EQ(R_GetDObjArenaUse().cacheBytes, 0u);
  // Described once: a second call answers the word and claims nothing.
  const uint32_t used = R_GetDObjArenaUse().sceneSurfBytes;
  EXPECT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_DESCRIBED + 3);
  EXPECT_EQ(R_GetDObjArenaUse().sceneSurfBytes, used);
  EXPECT_EQ(fx.released, 1);
}

TEST_F(XModelSurfsTest, CpuSkinnedSurfacesTakeCacheSpaceAndAreSkinned) {
  FakeModel m;
  m.firstBone = 2;
  m.boneCount = 2;
  m.basePose = identityPose(2);
  CpuSurface a, b;
  const std::vector<uint8_t> bones{1};
  m.surfaces = {cpuSurface(a, 3, 0, 2), matrixSurface(bones, 3), cpuSurface(b, 5, 64, 3)};
  fx.models = {m};
  // Pose of the DObj's bones 2 and 3: translations only.
  std::vector<float> pose = identityPose(4, 10.0f, 0.0f, 0.0f);
  pose[8 * 3 + 4] = 0.0f;
  pose[8 * 3 + 6] = -4.0f;
  const float offset[3] = {0.5f, 0.25f, 0.0f};
  R_SetSkinningOffset(offset, offset);
  // Something else claimed the first 64 bytes of the cache this frame.
  uint32_t at = 0;
  ASSERT_TRUE(R_AllocSkinnedCacheBytes(64, &at));
  addEntity(0, 7);

  EXPECT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_DESCRIBED + 3);
  RDObjSurfaceRecords r{};
  ASSERT_TRUE(R_GetDObjSurfaceRecords(0, &r));
  EXPECT_EQ(entryKinds(r), (std::vector<int32_t>{64, -4, 64 + 3 * 32}));
  EXPECT_EQ(R_GetDObjArenaUse().cacheBytes, 64u + 8 * 32);
  EXPECT_EQ(r.cacheOffset, 64u);
  EXPECT_EQ(r.cacheVertices, 8u);
  const GfxDObjSurfaceHeader h = headerAt(r, 1);
  float one;
  std::memcpy(&one, &h.subdivOffset, 4);
  EXPECT_EQ(one, 1.0f);
  EXPECT_EQ(h.subdivOffset2, R_SURF_NO_SUBDIV);
  EXPECT_EQ(h.firstBone, 2);
  EXPECT_EQ(h.boneCount, 2);

  // The "skin model" job was queued; run it here.
  const uint32_t runs = R_GetSkinModelRunCount();
  R_WaitWorkerCmdQueue(WRKCMD_SKIN_MODEL);
  EXPECT_EQ(R_GetSkinModelRunCount(), runs + 1);
  const SkinnedVertex* cache = R_GetSkinnedVertexCache();
  for (int i = 0; i < 3; ++i) {
    const SkinnedVertex& v = cache[(64 + 32 * i) / 32];
    EXPECT_NEAR(v.position[0], i + 10.0f + 0.5f, 1e-4f);
    EXPECT_NEAR(v.position[1], 2.0f * i + 0.25f, 1e-4f);
    EXPECT_EQ(v.word3, 9u);
  }
  for (int i = 0; i < 5; ++i) {
    const SkinnedVertex& v = cache[(64 + 96 + 32 * i) / 32];
    EXPECT_NEAR(v.position[0], i + 0.5f, 1e-4f);
    EXPECT_NEAR(v.position[2], -5.0f, 1e-4f);
  }
}

TEST_F(XModelSurfsTest, BoneEntriesInFixedPointAgainstTheOffset) {
  FakeModel m;
  m.boneCount = 3;
  m.basePose = identityPose(3, 1.0f, 0.0f, 0.0f);
  const std::vector<uint8_t> list{2, 0};
  m.surfaces = {matrixSurface(list, 0)};
  fx.models = {m};
  // Bone 2 turned a quarter about z and moved; bone 0 nearly at its base.
  std::vector<float> pose = identityPose(3, 1.0f, 0.0f, 0.0f);
  const float s = std::sqrt(0.5f);
  pose[16 + 2] = s;
  pose[16 + 3] = s;
  pose[16 + 4] = 5.0f;
  pose[16 + 5] = -3.0f;
  pose[16 + 6] = 2.5f;
  pose[0 + 4] = 1.0f - 0.0001f;  // t = -0.0001: truncates to 0
  const float offset[3] = {-100.3f, 0.75f, 0.0f};
  R_SetSkinningOffset(offset, offset);
  addEntity(0, 1);
  EXPECT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_DESCRIBED + 1);
  RDObjSurfaceRecords r{};
  ASSERT_TRUE(R_GetDObjSurfaceRecords(0, &r));
  ASSERT_EQ(entryKinds(r), (std::vector<int32_t>{-5}));
  GfxSurfaceBoneEntry bones[2];
  std::memcpy(bones, r.stream + sizeof(GfxDObjSurfaceHeader), sizeof(bones));
  EXPECT_EQ(bones[0].listPosition, 0u);
  EXPECT_EQ(bones[1].listPosition, 1u);
  EXPECT_NEAR(bones[0].quat[2], s, 1e-6f);
  EXPECT_NEAR(bones[0].quat[3], s, 1e-6f);
  // Skinning translation: posed position less the turned base (1,0,0) ->
  // (0,1,0): (5, -4, 2.5).
  const auto fixed = [](double o, double t) {
    return static_cast<int32_t>(std::trunc(o * 4096.0)) + static_cast<int32_t>(std::trunc(t * 4096.0));
  };
  EXPECT_EQ(bones[0].trans[0], fixed(-100.3f, 5.0));
  EXPECT_EQ(bones[0].trans[1], fixed(0.75f, -4.0));
  EXPECT_EQ(bones[0].trans[2], fixed(0.0, 2.5));
  EXPECT_EQ(bones[1].trans[0], fixed(-100.3f, 0.0)) << "a tiny negative translation truncates toward zero";
  EXPECT_EQ(fixed(-100.3f, 0.0), -410828);
}

TEST_F(XModelSurfsTest, MotionBlurFindsThePreviousVerticesOnlyForTheSameCount) {
  FakeModel m;
  m.basePose = identityPose(4);
  CpuSurface a;
  m.surfaces = {cpuSurface(a, 4, 0, 0)};
  fx.models = {m};
  const std::vector<float> pose = identityPose(4);
  struct Step {
    int32_t vertices;
    bool expectSlot;
    bool mapResetBefore;  // the client's per-map reset of its skinning cache
  };
  // First description: nothing before. Same count next frame: slot. Other
  // count: none. Same again: slot. After the per-map reset the same count
  // finds nothing, then a slot again.
  const Step steps[] = {{4, false, false}, {4, true, false}, {6, false, false},
                        {6, true, false},  {6, false, true}, {6, true, false}};
  uint32_t previousCache = 0xFFFFFFFFu;
  for (const Step& st : steps) {
    if (st.mapResetBefore) R_ResetSkinningCache(0);
    fx.models[0].surfaces = {cpuSurface(a, st.vertices, 0, 0)};
    // Shift the cache so that this frame's offset differs from the last.
    uint32_t at = 0;
    ASSERT_TRUE(R_AllocSkinnedCacheBytes(32 * (frame % 3 + 1), &at));
    addEntity(0, 42, RF_MOTION_BLUR);
    ASSERT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_DESCRIBED + 1);
    RDObjSurfaceRecords r{};
    ASSERT_TRUE(R_GetDObjSurfaceRecords(0, &r));
    const GfxDObjSurfaceHeader h = headerAt(r, 0);
    if (st.expectSlot) {
      ASSERT_NE(h.motionBlurSlot, R_NO_MOTION_BLUR_SLOT) << st.vertices;
      EXPECT_EQ(static_cast<uint32_t>(r.motionBlurSlots[h.motionBlurSlot]), previousCache);
      EXPECT_EQ(r.motionBlurSlots[h.motionBlurSlot + 1], -1);
    } else {
      EXPECT_EQ(h.motionBlurSlot, R_NO_MOTION_BLUR_SLOT) << st.vertices;
    }
    previousCache = r.cacheOffset;
    R_WaitWorkerCmdQueue(WRKCMD_SKIN_MODEL);
    nextFrame();
  }
}

TEST_F(XModelSurfsTest, MatrixSkinnedMotionBlurTakesThePreviousPoseOfMarkedBones) {
  FakeModel m;
  m.boneCount = 2;
  m.basePose = identityPose(2);
  const std::vector<uint8_t> list{0, 1};
  m.surfaces = {matrixSurface(list, 0)};
  fx.models = {m};
  const std::vector<float> pose = identityPose(2, 2.0f, 0.0f, 0.0f);
  // Bone 0 was elsewhere last frame and is marked; bone 1 is not marked.
  fx.previousPose = identityPose(2, 1.0f, 0.0f, 0.0f);
  setPart(fx.previousMarked, 0);
  addEntity(0, 11, RF_MOTION_BLUR);
  ASSERT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_DESCRIBED + 1);
  RDObjSurfaceRecords r{};
  ASSERT_TRUE(R_GetDObjSurfaceRecords(0, &r));
  const GfxDObjSurfaceHeader h = headerAt(r, 0);
  ASSERT_NE(h.motionBlurSlot, R_NO_MOTION_BLUR_SLOT);
  // The slot's first word is the byte offset of the previous entries in
  // the motion-blur buffer, which starts with them.
  const uint32_t at = static_cast<uint32_t>(r.motionBlurSlots[h.motionBlurSlot]);
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(R_GetDObjArenaUse().motionBlurBytes, 2 * sizeof(GfxPrevBoneEntry) + 8);
  GfxPrevBoneEntry prev[2];
  std::memcpy(prev, reinterpret_cast<const unsigned char*>(r.motionBlurSlots) + at, sizeof(prev));
  EXPECT_EQ(prev[0].trans[0], 4096) << "the marked bone's previous position";
  EXPECT_EQ(prev[1].trans[0], 2 * 4096) << "an unmarked bone copies the current one";
}

TEST_F(XModelSurfsTest, FullArenasWarnAndDrawNothing) {
  FakeModel m;
  m.basePose = identityPose(4);
  CpuSurface a;
  m.surfaces = {cpuSurface(a, 2, 0, 0)};
  fx.models = {m};
  const std::vector<float> pose = identityPose(4);
  uint32_t at = 0;
  ASSERT_TRUE(R_AllocSkinnedCacheBytes(R_SKINNED_CACHE_BYTES - 32, &at));
  addEntity(0, 3);
  EXPECT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_DESCRIBED);
  EXPECT_NE(g_printed.find("R_MAX_SKINNED_CACHE_VERTICES((1024 * 512)) exceeded - not drawing surface"),
            std::string::npos);
  RDObjSurfaceRecords r{};
  EXPECT_FALSE(R_GetDObjSurfaceRecords(0, &r));
  // The cache stays full for the frame, even for one vertex.
  EXPECT_FALSE(R_AllocSkinnedCacheBytes(32, &at));
  R_WaitWorkerCmdQueue(WRKCMD_SKIN_MODEL);

  // The scene surface buffer: models of big matrix-skinned surfaces until
  // it is full.
  nextFrame();
  R_ResetSceneEntities();
  FakeModel big;
  big.boneCount = 255;
  big.basePose = identityPose(255);
  std::vector<uint8_t> bones(200);
  for (int i = 0; i < 200; ++i) bones[i] = static_cast<uint8_t>(i);
  big.surfaces = {matrixSurface(bones, 0), matrixSurface(bones, 0)};
  fx.models = {big};
  const std::vector<float> bigPose = identityPose(255);
  g_printed.clear();
  uint32_t described = 0;
  for (uint32_t i = 0; i < 30; ++i) {
    addEntity(i, static_cast<int32_t>(i + 1));
    if (R_DescribeSceneDObj(i, bigPose.data()) == R_DOBJ_STATE_DESCRIBED + 2) ++described;
  }
  EXPECT_EQ(described, R_MAX_SCENE_SURFS_SIZE / (2 * (56 + 32 * 200)));
  EXPECT_NE(g_printed.find("MAX_SCENE_SURFS_SIZE(( 1 << ( 16 + 2 ) )) exceeded - not drawing surface"),
            std::string::npos);
}

TEST_F(XModelSurfsTest, WideEntryAfterTheMarkBecomesHidden) {
  FakeModel big;
  big.boneCount = 255;
  big.basePose = identityPose(255);
  std::vector<uint8_t> bones(200);
  for (int i = 0; i < 200; ++i) bones[i] = static_cast<uint8_t>(i);
  CpuSurface small;
  // 6456 + 6456 = 12912 bytes: the third starts before the mark but would
  // end past the buffer; the small CPU-skinned one still fits.
  big.surfaces = {matrixSurface(bones, 0), matrixSurface(bones, 0), matrixSurface(bones, 0),
                  cpuSurface(small, 2, 0, 0)};
  fx.models = {big};
  const std::vector<float> pose = identityPose(255);
  addEntity(0, 5);
  EXPECT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_DESCRIBED + 4);
  RDObjSurfaceRecords r{};
  ASSERT_TRUE(R_GetDObjSurfaceRecords(0, &r));
  EXPECT_EQ(entryKinds(r), (std::vector<int32_t>{-203, -203, -3, 0}));
  EXPECT_LE(r.bytes, R_SURF_RECORD_BUFFER_BYTES);
  EXPECT_NE(g_printed.find("max surface buffer exceeded"), std::string::npos);
  R_WaitWorkerCmdQueue(WRKCMD_SKIN_MODEL);
}

TEST_F(XModelSurfsTest, BonesPastTheModelDrawTheSurfaceHidden) {
  FakeModel m;
  m.boneCount = 4;
  m.basePose = identityPose(4);
  CpuSurface fine, past, odd;
  std::vector<uint8_t> okBones{0, 3};
  std::vector<uint8_t> badBones{1, 4};
  // A list longer than any model's bones, each naming bone 0.
  std::vector<uint8_t> longList(300, 0);
  m.surfaces = {cpuSurface(fine, 2, 3 * 64, 0), cpuSurface(past, 2, 4 * 64, 0), cpuSurface(odd, 1, 65, 0),
                matrixSurface(okBones, 0), matrixSurface(badBones, 0), matrixSurface(longList, 0)};
  fx.models = {m};
  const std::vector<float> pose = identityPose(4);
  addEntity(0, 9);
  EXPECT_EQ(R_DescribeSceneDObj(0, pose.data()), R_DOBJ_STATE_DESCRIBED + 6);
  RDObjSurfaceRecords r{};
  ASSERT_TRUE(R_GetDObjSurfaceRecords(0, &r));
  EXPECT_EQ(entryKinds(r), (std::vector<int32_t>{0, -3, -3, -5, -3, -3}));
  EXPECT_EQ(r.cacheVertices, 2u);
  R_WaitWorkerCmdQueue(WRKCMD_SKIN_MODEL);
}

TEST_F(XModelSurfsTest, MotionBlurSlotsAndArgs) {
  RMotionBlurTable table{};
  const uint16_t first = R_AllocMotionBlurSlot(&table, R_NO_MOTION_BLUR_SLOT, 100, 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(R_AllocMotionBlurSlot(&table, first, 200, 1), first);
  EXPECT_EQ(table.words[0], 100u);
  EXPECT_EQ(table.words[1], 200u);
  uint16_t last = first;
  for (uint32_t i = 1; i < R_MOTION_BLUR_WORK_BYTES / 8; ++i)
    last = R_AllocMotionBlurSlot(&table, R_NO_MOTION_BLUR_SLOT, i, 1);
  EXPECT_EQ(last, R_MOTION_BLUR_WORK_BYTES - 8);
  EXPECT_EQ(table.words[last / 4], 0xFFFFFFFFu) << "the other word of a new slot is unset";
  EXPECT_EQ(R_AllocMotionBlurSlot(&table, R_NO_MOTION_BLUR_SLOT, 7, 0), R_NO_MOTION_BLUR_SLOT);
  EXPECT_NE(g_printed.find("motionblur work buffer exceeded"), std::string::npos);

  // Args: slot fields become word indices of the copy; a full buffer turns
  // every slot off.
  GfxDObjSurfaceHeader h{};
  h.kind = 0;
  h.motionBlurSlot = 8;
  unsigned char records[56 + 4];
  const int32_t hiddenKind = R_SURF_ENTRY_HIDDEN;
  std::memcpy(records, &h, 56);
  std::memcpy(records + 56, &hiddenKind, 4);
  RMotionBlurTable small{};
  small.used = 16;
  ASSERT_NE(R_AllocMotionBlurSurfaces(64), 0xFFFFFFFFu);
  uint32_t start = 0;
  ASSERT_TRUE(R_AllocMotionBlurArgs(records, records + sizeof(records), 2, &small, &start));
  EXPECT_EQ(start, 64u);
  GfxDObjSurfaceHeader out;
  std::memcpy(&out, records, 56);
  EXPECT_EQ(out.motionBlurSlot, (8 + 64) / 4);
  EXPECT_EQ(R_AllocMotionBlurSurfaces(R_MAX_SCENE_MOTIONBLUR_SURFS_SIZE), 0xFFFFFFFFu);
  std::memcpy(records, &h, 56);
  EXPECT_FALSE(R_AllocMotionBlurArgs(records, records + sizeof(records), 2, &small, &start));
  std::memcpy(&out, records, 56);
  EXPECT_EQ(out.motionBlurSlot, R_NO_MOTION_BLUR_SLOT);
  EXPECT_NE(g_printed.find("MAX_SCENE_MOTIONBLUR_SURFS_SIZE((64 * (1024))) exceeded - skipping motionblur surface"),
            std::string::npos);
}

}  // namespace
