// Skinning on the recording device and on the processor: the buffers made
// and released with the device, the bone transforms of random poses against
// a double-precision matrix reference, the record walk (markers, rigid
// records, shared bone arrays, weights, memory running out, bone ranges the
// buffers cannot hold), the compute passes per surface (blend shapes, the
// weight threshold, tension slots) and the CPU job with blend shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_compute_context.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/model/r_skinning.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_warnings.h"
#include "skinning_fixture.h"
#include "support/renderer/test_render_device.h"

namespace {

// Text from the print sink, kept for counting warnings. SetUp empties it before each test.
std::string g_printed;
void capture(int32_t, const char* text) { g_printed += text; }

// Counts the places where the phrase occurs, so a test can tell one warning from two. An empty
// phrase is not meant to be passed.
int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Poses that leave a point where it is: x, y, z of the rotation and the translation are 0 and w is
// 1. Float 7 is 2 in each pose made here, and tests that change the translation leave it alone.
std::vector<float> identityPoses(int32_t bones) {
  std::vector<float> p(8 * size_t(bones), 0.0f);
  for (int32_t b = 0; b < bones; ++b) p[8 * b + 3] = 1.0f, p[8 * b + 7] = 2.0f;
  return p;
}

// Eight words are 256 bits, the most bones a mask can name.
void fullMask(uint32_t* mask) { std::fill(mask, mask + 8, 0xFFFFFFFFu); }

// Starts a recording device for each test and stops it again. The shaders and the output views are
// unset while the device still exists, and the count of live objects comes last: an object that a
// test or the skinning code keeps past the stop fails that test.
class Skinning : public ::testing::Test {
 protected:
  // Critical sections and the main thread are set up once for the suite, before the first device
  // starts.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_ResetSkinningFrame();
    g_printed.clear();
    Com_SetPrintSink(capture);
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    R_SetSkinningShaders(nullptr);
    R_SetSkinnedVertexOutput(nullptr, nullptr);
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
};

TEST_F(Skinning, BuffersAreMadeWithTheDeviceAndGoWithIt) {
  // The same structure is filled when buffers are made and cleared when they go, so this pointer
  // stays good across the shutdown below.
  const GfxSkinningBuffers* b = R_GetSkinningBuffers();
  ASSERT_NE(b->skinningConstants, nullptr);
  ASSERT_NE(b->dualQuats, nullptr);
  ASSERT_NE(b->blendShapeConstants, nullptr);
  EXPECT_EQ(R_GetGpuBufferSize(b->skinningConstants), 16u);
  // 254 bones at 32 bytes each, two quaternions of four floats. This size is where the limit on a
  // record's bone count comes from.
  EXPECT_EQ(R_GetGpuBufferSize(b->dualQuats), 8128u);
  EXPECT_EQ(R_GetGpuBufferSize(b->blendShapeConstants), 16u);
  EXPECT_STREQ(ShimD3D_ObjectName(b->dualQuats), "skinningDQBuffer");
  for (int32_t i = 0; i < R_SKINNING_TENSION_SLOTS; ++i) {
    ASSERT_NE(b->tension[i], nullptr) << i;
    EXPECT_EQ(R_GetGpuBufferSize(b->tension[i]), 28000u);
    EXPECT_NE(b->tensionViews[i], nullptr);
    EXPECT_NE(b->tensionUavs[i], nullptr);
  }
  R_ShutdownSkinningBuffers();
  // Shutdown has to clear the pointers as well as release the buffers, or a later shutdown would
  // release them a second time.
  EXPECT_EQ(b->dualQuats, nullptr);
  EXPECT_EQ(b->tension[15], nullptr);
  R_InitSkinningBuffersNow();  // the device's stop releases them again
}

// inverse base x pose, as the queue's dual quaternions and as the matrices
// the CPU job skins one-bone vertices with, against the reference.
TEST_F(Skinning, RandomPosesMoveBasePointsAsTheMatrixReference) {
  std::mt19937 rng(196);
  // The record's bones start at 3 in the pose array, while its base poses start at 0. A mix-up of
  // the two indices would move points by the wrong bone.
  constexpr int32_t BONES = 40, FIRST = 3;
  std::vector<float> pose(8 * (FIRST + BONES)), base(8 * BONES);
  for (int32_t b = 0; b < FIRST + BONES; ++b) TestRandomPose(rng, &pose[8 * b]);
  for (int32_t b = 0; b < BONES; ++b) TestRandomPose(rng, &base[8 * b]);
  std::uniform_real_distribution<float> near(-2.0f, 2.0f);

  // One-bone vertices, one per bone, each near its bone's base position;
  // then two-bone vertices naming one bone twice (the dual-quaternion path).
  TestSkinSurface s;
  // The first 40 vertices have one bone and the next 40 have two. The blend data has to follow in
  // that order, with one value for a one-bone vertex and three for a two-bone vertex.
  s.setCounts({BONES, BONES}, 2 * BONES);
  for (int32_t i = 0; i < 2 * BONES; ++i) {
    const int32_t b = i % BONES;
    // Points stay within 2 units of their bone's base position, so the rounding of the rotations
    // is not multiplied by a long arm and the bound of 1e-4 can be tight.
    for (int c = 0; c < 3; ++c) s.verts[i].position[c] = base[8 * b + 4 + c] + near(rng);
  }
  // Blend data names a bone by its number times 64, counted from the record's first bone: bone 3
  // is 192.
  for (int32_t b = 0; b < BONES; ++b) s.blend.push_back(uint16_t(b * 64));
  // Two bones and the weight between them. Both name the same bone, so the result must be that
  // bone's own transform whatever the weight is, and the one-bone reference serves for these
  // vertices too.
  for (int32_t b = 0; b < BONES; ++b)
    for (uint16_t v : {uint16_t(b * 64), uint16_t(b * 64), uint16_t(20000)}) s.blend.push_back(v);
  s.finish();

  TestRecordList list;
  list.skinned(0, base.data(), FIRST, BONES, s.surface());
  uint32_t mask[8];
  fullMask(mask);

  TestComputeList compute;
  ASSERT_TRUE(R_QueueGpuSkinning(compute.sink(), list.bytes.data(), pose.data(), mask, list.count, nullptr, false));
  ASSERT_EQ(compute.records.size(), 1u);
  const GfxSkinningCmd& cmd = compute.cmd(0);
  EXPECT_EQ(cmd.boneCount, BONES);
  // The queue's bone array has to start on a 16-byte boundary, as aligned four-float loads and
  // stores need.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cmd.dualQuats) % 16, 0u);
  double worst = 0;
  for (int32_t i = 0; i < BONES; ++i) {
    // The reference takes the point out of the base pose and then into the current one. The base
    // is indexed by the record's bone i, the pose by the skeleton's bone 3 + i.
    const auto want = TestSkinPoint(&base[8 * i], &pose[8 * (FIRST + i)], s.verts[i].position);
    const auto got = TestDualQuatPoint(cmd.dualQuats[i], s.verts[i].position);
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(want[c] - got[c]));
  }
  EXPECT_LT(worst, 1e-4) << "dual quaternions";

  std::vector<SkinnedVertex> out(2 * BONES);
  GfxSkinModelJob job{list.bytes.data(), list.count, pose.data(), {}, uint32_t(FIRST + BONES),
                      reinterpret_cast<unsigned char*>(out.data()), uint32_t(out.size() * sizeof(SkinnedVertex))};
  // The job was made with an empty bone mask, and it has to be filled before the job runs because
  // bones outside the mask are not worked out.
  fullMask(job.usedBones);
  R_SkinModelJob(job);
  worst = 0;
  for (int32_t i = 0; i < 2 * BONES; ++i) {
    // Vertices 0-39 and 40-79 use the same 40 bones, so vertex 43 is checked against bone 3.
    const int32_t b = i % BONES;
    const auto want = TestSkinPoint(&base[8 * b], &pose[8 * (FIRST + b)], s.verts[i].position);
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(want[c] - out[i].position[c]));
  }
  EXPECT_LT(worst, 1e-4) << "CPU skinning by the job's matrices and dual quaternions";
}

TEST_F(Skinning, MultiplyAffineAppliesTheFirstThenTheSecond) {
  std::mt19937 rng(7);
  float pa[8], pb[8];
  TestRandomPose(rng, pa);
  TestRandomPose(rng, pb);
  GfxAffine a, b, ab;
  R_BonePoseMatrix(pa, &a);
  R_BonePoseMatrix(pb, &b);
  R_MultiplyAffine(a, b, &ab);
  // The reference multiplies row-vector matrices, so the left one acts first. With random
  // rotations a swapped order gives a different matrix and fails.
  const TestMat4 want = TestMultiply(TestPoseMatrix(pa), TestPoseMatrix(pb));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(ab.axis[i][j], want[i][j], 1e-5);
    EXPECT_NEAR(ab.origin[i], want[3][i], 1e-4);
  }
  // The inverse of a base pose undoes it.
  GfxAffine inverse, id;
  R_InverseBonePoseMatrix(pa, &inverse);
  // Pose first, inverse second must end at the identity: unit axes and no translation.
  R_MultiplyAffine(a, inverse, &id);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(id.axis[i][j], i == j ? 1.0f : 0.0f, 1e-5);
    EXPECT_NEAR(id.origin[i], 0.0f, 1e-4);
  }
}

// The walk: markers and rigid records stepped over by their lengths,
// consecutive records of one bone range sharing one array, weights copied
// per weight index, bones outside the mask left alone.
TEST_F(Skinning, QueueSharesBoneArraysAndCopiesWeights) {
  const std::vector<float> base = identityPoses(8);
  std::vector<float> pose = identityPoses(16);
  // With identity rotations the x of the dual part is half the translation. Entry 3 of a range
  // that starts at bone 4 is bone 7, so it must read 3.5.
  for (int32_t b = 0; b < 16; ++b) pose[8 * b + 4] = float(b);  // translation x = bone number
  TestSkinSurface plain, shaped;
  plain.setCounts({1}, 1);
  plain.blend = {0};
  plain.finish();
  shaped.setCounts({1}, 1);
  shaped.blend = {0};
  // Two shapes mean two weights for each record of this surface. The plain surface has none and
  // must get no weights at all.
  shaped.shapes.resize(2);
  shaped.shapeVerts.resize(2);
  shaped.finish();
  const float weights[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};

  TestRecordList list;
  // The first three skinned records use bones 4-11, the last one 8-15. The marker and the rigid
  // records between them must neither shift the walk nor end the sharing.
  list.skinned(0, base.data(), 4, 8, plain.surface());
  list.marker();
  list.rigid(3);
  list.skinned(64, base.data(), 4, 8, shaped.surface(), 2);
  list.skinned(128, base.data(), 4, 8, shaped.surface(), 2);
  list.rigid(1);
  list.skinned(192, base.data(), 8, 8, shaped.surface(), 4);
  uint32_t mask[8] = {0x0F000000u, 0, 0, 0, 0, 0, 0, 0};  // bones 4-7 only

  TestComputeList compute;
  // The memory is filled with 7s beforehand, so an entry the queue did not write can be told from
  // one it worked out.
  const RSkinBoneDualQuat poison{{7, 7, 7, 7}, {7, 7, 7, 7}};
  std::fill(reinterpret_cast<RSkinBoneDualQuat*>(compute.pool),
            reinterpret_cast<RSkinBoneDualQuat*>(compute.pool + sizeof(compute.pool)), poison);
  ASSERT_TRUE(R_QueueGpuSkinning(compute.sink(), list.bytes.data(), pose.data(), mask, list.count, weights, true));
  ASSERT_EQ(compute.records.size(), 4u);
  const GfxSkinningCmd &c0 = compute.cmd(0), &c1 = compute.cmd(1), &c2 = compute.cmd(2), &c3 = compute.cmd(3);
  EXPECT_EQ(c0.dualQuats, c1.dualQuats);
  EXPECT_EQ(c1.dualQuats, c2.dualQuats);
  // The last record has as many bones but starts at bone 8, so it needs its own array. Sharing by
  // count alone would be wrong.
  EXPECT_NE(c2.dualQuats, c3.dualQuats);
  EXPECT_EQ(c0.blendWeights, nullptr);
  ASSERT_NE(c1.blendWeights, nullptr);
  EXPECT_EQ(c1.blendWeights, c2.blendWeights) << "same index and count: one copy";
  EXPECT_NE(c2.blendWeights, c3.blendWeights);
  // The weight index counts single weights: index 2 with two shapes gives weights[2] and
  // weights[3], and index 4 gives the next pair.
  EXPECT_FLOAT_EQ(c1.blendWeights[0], 0.3f);
  EXPECT_FLOAT_EQ(c1.blendWeights[1], 0.4f);
  EXPECT_FLOAT_EQ(c3.blendWeights[0], 0.5f);
  for (uint32_t i = 0; i < 4; ++i) {
    // Commands keep the order of the records, and each carries its own output offset even where
    // the bone array is shared.
    EXPECT_EQ(compute.cmd(i).outputOffset, 64 * i);
    EXPECT_EQ(compute.cmd(i).boneCount, 8);
    EXPECT_EQ(compute.cmd(i).deferBarrier, 1);
  }
  // Bones 4-7 of the first range are in the mask, 8-11 are not.
  for (int32_t e = 0; e < 4; ++e) EXPECT_NEAR(c0.dualQuats[e].dual[0], 0.5f * float(4 + e), 1e-6) << e;
  // Entries 4-7 are bones 8-11, outside the mask. Their room is part of the array, but the values
  // from before must still be there.
  for (int32_t e = 4; e < 8; ++e) EXPECT_EQ(c0.dualQuats[e].real[0], 7.0f) << e;
  // The second range starts at bone 8: all outside the mask.
  for (int32_t e = 0; e < 8; ++e) EXPECT_EQ(c3.dualQuats[e].real[0], 7.0f) << e;
}

TEST_F(Skinning, QueueIsFalseWhenTheComputeMemoryRunsOut) {
  const std::vector<float> base = identityPoses(4), pose = identityPoses(16);
  TestSkinSurface s;
  s.setCounts({1}, 1);
  s.blend = {0};
  s.finish();
  TestRecordList list;
  // Three records with three different bone ranges, so none can share and each asks for an array
  // of its own.
  list.skinned(0, base.data(), 0, 4, s.surface());
  list.skinned(32, base.data(), 4, 4, s.surface());
  list.skinned(64, base.data(), 8, 4, s.surface());
  uint32_t mask[8];
  fullMask(mask);
  TestComputeList compute;
  // 2 x 4 x 32 = 256 bytes, enough for two of the arrays. The third record is the one that runs
  // short.
  compute.budget = 2 * 4 * sizeof(RSkinBoneDualQuat);  // two bone arrays
  EXPECT_FALSE(R_QueueGpuSkinning(compute.sink(), list.bytes.data(), pose.data(), mask, list.count, nullptr, false));
  EXPECT_EQ(compute.records.size(), 2u) << "the surfaces before the shortage keep their work";
  TestComputeList full;
  // Here there is memory for the bones, but the command itself is refused. That has to fail the
  // queue as well.
  full.refuseRecords = true;
  EXPECT_FALSE(R_QueueGpuSkinning(full.sink(), list.bytes.data(), pose.data(), mask, list.count, nullptr, false));
}

// A bone count is a byte of the record while the dual-quaternion buffer
// holds 254 bones and the mask 256: such records are skipped, each with
// one warning, by the queue and by the CPU job alike.
TEST_F(Skinning, BoneRangesPastTheBuffersAreSkippedWithAWarning) {
  struct Case {
    int32_t first, count;
    bool skinned;
  };
  // Two limits apply: at most 254 bones in a record, and first + count at most 256. So 2 + 254
  // fits, 3 + 254 and 250 + 7 both reach 257, and 255 bones from 0 fail by the count alone. A
  // count of 0 is turned down too.
  const Case cases[] = {{0, 254, true}, {2, 254, true}, {0, 255, false}, {3, 254, false},
                        {250, 6, true}, {250, 7, false}, {0, 0, false}};
  const std::vector<float> base = identityPoses(256), pose = identityPoses(256);
  TestSkinSurface s;
  s.setCounts({1}, 1);
  s.blend = {0};
  s.finish();
  uint32_t mask[8];
  fullMask(mask);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " + " << c.count);
    g_printed.clear();
    R_ResetSkinningFrame();
    TestRecordList list;
    list.skinned(0, base.data(), c.first, c.count, s.surface());
    TestComputeList compute;
    // A skipped record is not a failure: the queue still answers true, so the rest of the model
    // would go on being queued.
    EXPECT_TRUE(R_QueueGpuSkinning(compute.sink(), list.bytes.data(), pose.data(), mask, list.count, nullptr, false));
    EXPECT_EQ(compute.records.size(), c.skinned ? 1u : 0u);
    EXPECT_EQ(R_SkinRecordBonesFit(c.first, c.count), c.skinned);
    // A skipped record gives one warning, the empty one included, and a skinned one gives none.
    // This is counted before the CPU job runs, as the job may print its own.
    const int warnings = c.count > 0 ? (c.skinned ? 0 : 1) : 1;
    EXPECT_EQ(countOf(g_printed, "skinning limit"), warnings) << g_printed;

    SkinnedVertex out[1] = {};
    // No skinned result can be 99 here: the vertex is at 0 and the poses are identities. If the
    // value is still there, the job left the output alone.
    out[0].position[0] = 99.0f;
    GfxSkinModelJob job{list.bytes.data(), list.count, pose.data(), {}, 256, reinterpret_cast<unsigned char*>(out),
                        sizeof(out)};
    fullMask(job.usedBones);
    R_SkinModelJob(job);
    EXPECT_EQ(out[0].position[0] != 99.0f, c.skinned);
  }
}

// ---- the compute passes on the recording device ----

class SkinningPasses : public Skinning {
 protected:
  // The base class starts the device first. Then come the six shaders and the output buffer, and
  // only after that the graphics lock and the compute context. The last takeCalls drops the calls
  // of this setup, so a test's first one holds its own work.
  void SetUp() override {
    Skinning::SetUp();
    ID3D11Device* d = R_GetCreatedDevice();
    const uint8_t bytes[8] = {0x44, 0x58, 0x42, 0x43, 1, 2, 3, 4};
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(d->CreateComputeShader(bytes, sizeof(bytes), nullptr, &cs[i]), S_OK);
      // The same index i is used in cs, names, short_names and the order of the set below, so a
      // shader added or moved has to change in all of them.
      shader[i] = GfxComputeShader{names[i], cs[i]};
    }
    set = GfxSkinningShaders{&shader[0], &shader[1], &shader[2], &shader[3], &shader[4], &shader[5]};
    R_SetSkinningShaders(&set);
    ASSERT_NE(R_AllocGpuBuffer(4096, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, D3D11_USAGE_DEFAULT,
                               nullptr, "test output", &outBuffer), nullptr);
    ASSERT_EQ(R_CreateRawBufferUav(outBuffer, "test", &outUav), S_OK);
    ASSERT_EQ(R_CreateRawBufferView(outBuffer, "test", &outView), S_OK);
    R_SetSkinnedVertexOutput(outUav, outView);
    R_LockGfxContext();
    device = std::make_unique<GfxDeviceState>();
    device->context = R_GetCreatedContext();
    R_BeginComputeContext(&cc, device.get());
    takeCalls();
  }
  // Undoes SetUp backwards. The compute context ends while its views still exist, and the shaders,
  // views and buffer go before the base class stops the device and counts what is left alive.
  void TearDown() override {
    R_EndComputeContext(&cc);
    takeCalls();
    R_UnlockGfxContext();
    R_ReleaseAndClear(&outUav);
    R_ReleaseAndClear(&outView);
    R_ReleaseAndClearGpuBuffer(&outBuffer);
    for (auto*& c : cs) R_ReleaseAndClear(&c);
    Skinning::TearDown();
  }
  // Presenting closes the recorded frame, so this returns the calls since the previous take and
  // starts afresh. Calling it twice in a row loses nothing but the second list.
  std::vector<ShimD3DCallRecord> takeCalls() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame frame;
    EXPECT_TRUE(ShimD3D_LastFrame(&frame));
    return frame.calls;
  }
  // The dispatches of the calls as "shader:groups" in order.
  std::vector<std::string> dispatches(const std::vector<ShimD3DCallRecord>& calls) {
    std::vector<std::string> out;
    uint32_t& bound = boundShader;  // a shader stays bound across frames
    for (const ShimD3DCallRecord& c : calls) {
      if (c.op == SHIM_D3D_OP_SET_SHADER && c.stage == SHIM_D3D_STAGE_CS) bound = c.object;
      if (c.op != SHIM_D3D_OP_DISPATCH) continue;
      // Stays a question mark when a dispatch ran with a shader that is not one of the six, which
      // then fails the comparison.
      std::string name = "?";
      for (int i = 0; i < 6; ++i)
        if (ShimD3D_ObjectId(cs[i]) == bound) name = short_names[i];
      // The number is the dispatch's first group count.
      out.push_back(name + ":" + std::to_string(c.a));
    }
    return out;
  }
  // What the last map of a dynamic buffer wrote: the recording device
  // hands a discard-map the same bytes again.
  std::vector<uint8_t> lastWritten(ID3D11Buffer* buffer, size_t bytes) {
    // This map goes through the same recorded context, so take the test's calls first, or the
    // read-back would be counted among them by maps().
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(device->context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
    std::vector<uint8_t> out(bytes);
    if (m.pData) std::memcpy(out.data(), m.pData, bytes);
    device->context->Unmap(buffer, 0);
    return out;
  }
  // Whether the calls set this view as an unordered-access view at any point, not whether it is
  // still set at the end.
  bool bound(const std::vector<ShimD3DCallRecord>& calls, const IUnknown* view) {
    for (const ShimD3DCallRecord& c : calls)
      if (c.op == SHIM_D3D_OP_SET_UAV && c.object == ShimD3D_ObjectId(view)) return true;
    return false;
  }
  // Counts how often a buffer was mapped. Constants and bone arrays are uploaded by mapping, so
  // this is the number of uploads.
  int maps(const std::vector<ShimD3DCallRecord>& calls, ID3D11Buffer* buffer) {
    int n = 0;
    for (const ShimD3DCallRecord& c : calls) n += c.op == SHIM_D3D_OP_MAP && c.object == ShimD3D_ObjectId(buffer);
    return n;
  }
  const char* names[6] = {"cs_skinning/cs_skin_main_dqb", "cs_blendshapes/cs_blendshapes_copy_to_out",
                          "cs_blendshapes/cs_blendshapes_main", "cs_blendshapes/cs_blendshapes_skin",
                          "cs_skinning/cs_skin_tension_calculate", "cs_skinning/cs_skin_tension_accum"};
  const char* short_names[6] = {"skin", "copy", "shape", "blendskin", "tcalc", "taccum"};
  ID3D11ComputeShader* cs[6] = {};
  // The shader left bound by the calls looked at so far. It is a member because a frame that
  // dispatches with the same shader may hold no call that sets it.
  uint32_t boundShader = 0;
  GfxComputeShader shader[6] = {};
  GfxSkinningShaders set{};
  ID3D11Buffer* outBuffer = nullptr;
  ID3D11UnorderedAccessView* outUav = nullptr;
  ID3D11ShaderResourceView* outView = nullptr;
  std::unique_ptr<GfxDeviceState> device;
  GfxComputeContext cc{};
};

TEST_F(SkinningPasses, SurfacesGetTheirPassesByWeightsAndShapes) {
  struct Case {
    const char* name;
    std::vector<float> weights;
    std::vector<int32_t> shapeVerts;
    std::vector<std::string> want;
  };
  // 130 vertices: 3 groups; shapes of 70 and 10 vertices: 2 and 1.
  const Case cases[] = {
      {"no shapes", {}, {}, {"skin:3"}},
      {"all weights under the threshold", {0.0009f, 0.0f}, {70, 10}, {"copy:3", "blendskin:3"}},
      {"one shape heavy enough", {0.0009f, 0.5f}, {70, 10}, {"copy:3", "shape:1", "blendskin:3"}},
      {"both, the empty shape skipped", {2.0f, 0.001f, 1.0f}, {70, 10, 0}, {"copy:3", "shape:2", "shape:1", "blendskin:3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSkinSurface s;
    s.setCounts({130}, 130);
    s.blend.assign(130, 0);
    s.shapes.resize(c.shapeVerts.size());
    s.shapeVerts.resize(c.shapeVerts.size());
    // Only the count decides the number of groups, so the shape's vertex data can stay empty here.
    for (size_t i = 0; i < c.shapeVerts.size(); ++i) s.shapes[i].vertCount = c.shapeVerts[i];
    s.finish();
    if (c.weights.empty())
      R_ComputeSkin(&cc, s.surface(), 0, false);
    else
      R_ComputeBlendShapesAndSkin(&cc, s.surface(), 0, c.weights.data(), false);
    const std::vector<ShimD3DCallRecord> calls = takeCalls();
    EXPECT_EQ(dispatches(calls), c.want);
    // One upload for each shape pass. The copy and the skinning pass take none, hence minus 2:
    // four dispatches give 2 uploads. The surface without shapes has one dispatch and gives 1 - 2
    // + 1 = 0.
    EXPECT_EQ(maps(calls, R_GetSkinningBuffers()->blendShapeConstants), int(c.want.size()) - 2 + (c.weights.empty() ? 1 : 0));
  }
}

TEST_F(SkinningPasses, ShapeConstantsCarryWeightOverTotalOfAtLeastOne) {
  // The recording device keeps what a map wrote: read the constants back.
  TestSkinSurface s;
  s.setCounts({64}, 64);
  s.blend.assign(64, 0);
  s.shapes.resize(2);
  s.shapeVerts.resize(2);
  s.shapes[0].vertCount = 5;
  s.shapes[1].vertCount = 6;
  s.finish();
  // The weights add up to 0.5. Dividing by that would give 0.5 for each shape; with the total held
  // at 1 they stay 0.25.
  const float light[2] = {0.25f, 0.25f};
  R_ComputeBlendShapesAndSkin(&cc, s.surface(), 32, light, true);
  std::vector<uint8_t> bytes = lastWritten(R_GetSkinningBuffers()->blendShapeConstants, 12);
  uint32_t count;
  float w[2];
  std::memcpy(&count, bytes.data(), 4);
  std::memcpy(w, bytes.data() + 4, 8);
  // The buffer is written anew for each shape, so what remains is the second one, with its 6
  // vertices.
  EXPECT_EQ(count, 6u);
  EXPECT_FLOAT_EQ(w[0], 0.25f);
  EXPECT_FLOAT_EQ(w[1], 0.25f) << "a total under 1 counts as 1";
  bytes = lastWritten(R_GetSkinningBuffers()->skinningConstants, 12);
  uint32_t k[3];
  std::memcpy(k, bytes.data(), 12);
  EXPECT_EQ(k[0], 64u);
  EXPECT_EQ(k[1], 64u);
  // The output offset passed to the call above.
  EXPECT_EQ(k[2], 32u);
  takeCalls();
}

TEST_F(SkinningPasses, TheSixteenthTensionSurfaceOfAFrameGetsNoTensionPass) {
  TestSkinSurface s;
  s.setCounts({64}, 64);
  s.blend.assign(64, 0);
  // This flag is what asks for the two tension passes after the skinning.
  s.head().flags = R_SKIN_SURF_TENSION;
  s.finish();
  // Counted from 1 because the first tension surface of a frame takes slot 1. The last slot is 15,
  // so fifteen surfaces get their tension passes and the sixteenth is only skinned.
  for (int32_t i = 1; i <= 16; ++i) {
    SCOPED_TRACE(i);
    R_ComputeSkin(&cc, s.surface(), 0, false);
    const std::vector<std::string> want =
        i < 16 ? std::vector<std::string>{"skin:1", "tcalc:1", "taccum:1"} : std::vector<std::string>{"skin:1"};
    const std::vector<ShimD3DCallRecord> calls = takeCalls();
    EXPECT_EQ(dispatches(calls), want);
    if (i < 16) {
      // Tension slot i's own unordered-access view is written, never slot 0's.
      EXPECT_TRUE(bound(calls, R_GetSkinningBuffers()->tensionUavs[i]));
      EXPECT_FALSE(bound(calls, R_GetSkinningBuffers()->tensionUavs[0]));
    }
  }
  // The surface that got no slot is counted too, so the number can reach 16 although the last slot
  // is 15.
  EXPECT_EQ(R_GetTensionSlotsTaken(), 16u);
  // Slots are given back by this reset alone. Without it each later surface would go without
  // tension.
  R_ResetSkinningFrame();
  R_ComputeSkin(&cc, s.surface(), 0, false);
  EXPECT_EQ(dispatches(takeCalls()), (std::vector<std::string>{"skin:1", "tcalc:1", "taccum:1"})) << "a new frame";
}

TEST_F(SkinningPasses, ConsecutiveRecordsSharingABoneArrayUploadItOnce) {
  const std::vector<float> base = identityPoses(8), pose = identityPoses(16);
  TestSkinSurface s;
  s.setCounts({64}, 64);
  s.blend.assign(64, 0);
  s.finish();
  TestRecordList list;
  list.skinned(0, base.data(), 0, 8, s.surface());
  list.skinned(2048, base.data(), 0, 8, s.surface());
  list.marker();
  list.skinned(4096, base.data(), 0, 8, s.surface());
  // The same count but a different first bone, so this record needs a second array and a second
  // upload. The marker before the third record must not cause one.
  list.skinned(8192, base.data(), 8, 8, s.surface());
  uint32_t mask[8];
  fullMask(mask);
  TestComputeList compute;
  ASSERT_TRUE(R_QueueGpuSkinning(compute.sink(), list.bytes.data(), pose.data(), mask, list.count, nullptr, false));
  ASSERT_EQ(compute.records.size(), 4u);
  R_ExecuteSkinningCmds(&cc, compute.walk(), compute.first());
  const std::vector<ShimD3DCallRecord> calls = takeCalls();
  // The executor can tell by the array's address that the bones are already in the buffer. Four
  // uploads would draw the same, but cost twice the copying.
  EXPECT_EQ(maps(calls, R_GetSkinningBuffers()->dualQuats), 2) << "one upload per bone array";
  EXPECT_EQ(dispatches(calls), (std::vector<std::string>{"skin:1", "skin:1", "skin:1", "skin:1"}));
  // Eight bones at 32 bytes, 256 bytes in all, compared with the array the last command points to.
  const std::vector<uint8_t> bytes = lastWritten(R_GetSkinningBuffers()->dualQuats, 8 * sizeof(RSkinBoneDualQuat));
  EXPECT_EQ(std::memcmp(bytes.data(), compute.cmd(3).dualQuats, bytes.size()), 0);
  takeCalls();
}

// Content whose skinning shaders have no device object (placeholder bytes
// the device refused, or a table filled before the device) skins nothing:
// no dispatch without a bound shader, which the device reports as an error.
TEST_F(SkinningPasses, RecordsWhoseShadersHaveNoObjectAreNotDispatched) {
  const std::vector<float> base = identityPoses(8), pose = identityPoses(16);
  TestSkinSurface s;
  s.setCounts({64}, 64);
  s.blend.assign(64, 0);
  s.finish();
  TestRecordList list;
  list.skinned(0, base.data(), 0, 8, s.surface());
  uint32_t mask[8];
  fullMask(mask);
  TestComputeList compute;
  ASSERT_TRUE(R_QueueGpuSkinning(compute.sink(), list.bytes.data(), pose.data(), mask, list.count, nullptr, false));
  // The table entry is there but its shader object is null, so a check of the entry's pointer
  // alone would not catch this.
  GfxComputeShader empty{names[0], nullptr};
  GfxSkinningShaders none = set;
  none.skin = &empty;
  R_SetSkinningShaders(&none);
  const uint64_t errors = ShimD3D_ErrorCount();
  // Taken before the run, because the counter goes on from earlier work and only the difference
  // says anything.
  const uint32_t taken = R_GetGpuSkinningCounts().executed;
  R_ExecuteSkinningCmds(&cc, compute.walk(), compute.first());
  // The set and the entry it names are locals of this test, so the member set is put back before
  // they can go out of use.
  R_SetSkinningShaders(&set);
  EXPECT_EQ(dispatches(takeCalls()), std::vector<std::string>{});
  EXPECT_EQ(ShimD3D_ErrorCount(), errors) << ShimD3D_LastError();
  EXPECT_EQ(R_GetGpuSkinningCounts().executed, taken + 1) << "the record was taken";
}

// The front end's path: the same records queued into a frame's compute
// command list and run by the list's executor through the routine the
// skinning buffers installed.
TEST_F(SkinningPasses, RecordsQueuedIntoTheFramesListAreRunByItsExecutor) {
  const std::vector<float> base = identityPoses(8), pose = identityPoses(16);
  TestSkinSurface s;
  s.setCounts({64}, 64);
  s.blend.assign(64, 0);
  s.finish();
  TestRecordList list;
  // The first two records share bones 0-7 and the third uses 8-15, so the list should hold three
  // commands and two bone arrays.
  list.skinned(0, base.data(), 0, 8, s.surface());
  list.skinned(2048, base.data(), 0, 8, s.surface());
  list.skinned(8192, base.data(), 8, 8, s.surface());
  uint32_t mask[8];
  fullMask(mask);
  auto frame = std::make_unique<GfxBackEndData>();
  std::vector<uint8_t> memory(1 << 16);
  // The list writes into this memory and does not own it, so the vector has to outlive the run
  // below. 65536 bytes are ample for three small records.
  R_InitComputeCmdList(&frame->computeCmds, memory.data(), uint32_t(memory.size()));
  R_ResetComputeCmdList(&frame->computeCmds);
  ASSERT_TRUE(R_QueueGpuSkinning(R_ComputeCmdListSink(&frame->computeCmds), list.bytes.data(), pose.data(), mask,
                                 list.count, nullptr, false));
  // Three records of kind 0, each command copied into the list's memory.
  std::vector<GfxSkinningCmd> cmds;
  for (uint32_t r = R_ComputeCmdHead(&frame->computeCmds, R_COMPUTE_SKINNING); r != R_COMPUTE_CMD_NONE;
       r = R_NextComputeCmd(&frame->computeCmds, r)) {
    const auto* at = static_cast<const uint8_t*>(R_ComputeCmdData(&frame->computeCmds, r));
    // The command must lie inside the list's own memory. A pointer to the queue's local copy would
    // be stale by the time the list is run.
    ASSERT_GE(at, memory.data());
    ASSERT_LT(at, memory.data() + memory.size());
    cmds.emplace_back();
    std::memcpy(&cmds.back(), at, sizeof(GfxSkinningCmd));
  }
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].outputOffset, 8192u) << "newest first";
  EXPECT_EQ(cmds[1].dualQuats, cmds[2].dualQuats);
  EXPECT_NE(cmds[0].dualQuats, cmds[1].dualQuats);
  takeCalls();
  R_ExecuteComputeCmds(&cc, frame.get());
  const std::vector<ShimD3DCallRecord> calls = takeCalls();
  // The list runs newest first, the reverse of the queueing. Records that share an array are still
  // neighbours in that order, so it is uploaded once.
  EXPECT_EQ(maps(calls, R_GetSkinningBuffers()->dualQuats), 2) << "one upload per bone array";
  EXPECT_EQ(dispatches(calls), (std::vector<std::string>{"skin:1", "skin:1", "skin:1"}));
  // A list too small for a command's copy fails the model's queue.
  std::vector<uint8_t> small(R_COMPUTE_CMD_HEADS_BYTES + 8 * sizeof(RSkinBoneDualQuat) + 32);
  // Past the list heads there is room for one array of 8 bones, 256 bytes, and 32 bytes more. The
  // bones fit but the command does not.
  GfxComputeCmdList tiny;
  R_InitComputeCmdList(&tiny, small.data(), uint32_t(small.size()));
  R_ResetComputeCmdList(&tiny);
  EXPECT_FALSE(R_QueueGpuSkinning(R_ComputeCmdListSink(&tiny), list.bytes.data(), pose.data(), mask, list.count,
                                  nullptr, false));
}

// ---- blend shapes on the processor ----

TEST_F(Skinning, CpuBlendShapesMatchTheReference) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  constexpr int32_t VERTS = 50;
  TestSkinSurface s;
  s.setCounts({VERTS}, VERTS);
  s.blend.assign(VERTS, 0);
  std::vector<std::array<float, 3>> normal(VERTS), tangent(VERTS);
  for (int32_t i = 0; i < VERTS; ++i) {
    float n[3] = {u(rng), u(rng), u(rng)}, t[3] = {u(rng), u(rng), u(rng)};
    const float ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Brought to length 1 because a vertex no shape moves is compared with this normal as it is.
    // The tangents may be of any length: the blend only passes them through.
    for (float& c : n) c /= ln;
    s.verts[i].position[0] = float(i);
    s.verts[i].normal = R_PackDirection(n) & ~R_PACKED_W_BITS;           // sign bits 00
    // Odd and even vertices get different top bits, so a sign that is lost or set to one fixed
    // value shows up.
    s.verts[i].tangent = (R_PackDirection(t) & ~R_PACKED_W_BITS) | (i % 2 ? 0x40000000u : 0x80000000u);
    s.verts[i].words[0] = 0x1234u + i;
    // The reference starts from the unpacked values, not the ones drawn above, so the loss of the
    // first packing does not count against the blend.
    R_UnpackDirection(s.verts[i].normal, normal[i].data());
    R_UnpackDirection(s.verts[i].tangent, tangent[i].data());
  }
  // Shape 0 moves every third vertex, shape 1 (weight 0) would move all,
  // shape 2 turns vertex 4's normal to nothing (length 0 counts as 1) and
  // names a vertex the surface does not have.
  s.shapes.resize(3);
  s.shapeVerts.resize(3);
  for (int32_t i = 0; i < VERTS; i += 3)
    s.shapeVerts[0].push_back({uint32_t(i), {1, 2, 3}, {u(rng), u(rng), u(rng)}, 0});
  for (int32_t i = 0; i < VERTS; ++i) s.shapeVerts[1].push_back({uint32_t(i), {100, 100, 100}, {1, 1, 1}, 0});
  const float weights[3] = {0.5f, 0.0f, 1.0f};
  // Vertex 4 is not a multiple of 3, so shape 0 leaves it alone and this offset cancels its normal
  // exactly.
  s.shapeVerts[2].push_back({4, {0, 0, 0}, {-normal[4][0], -normal[4][1], -normal[4][2]}, 0});
  // Vertex 50 of a surface with vertices 0-49: the entry has to be skipped, not written into the
  // extra element after the output.
  s.shapeVerts[2].push_back({VERTS, {5, 5, 5}, {0, 0, 0}, 0});
  for (int i = 0; i < 3; ++i) s.shapes[i].vertCount = int32_t(s.shapeVerts[i].size());
  s.finish();

  std::vector<SkinnedVertex> out(VERTS + 1);
  out[VERTS].position[0] = -7.0f;  // past the surface: untouched
  R_ApplyBlendShapesCpu(s.surface(), s.verts.data(), weights, out.data());
  EXPECT_EQ(out[VERTS].position[0], -7.0f);
  for (int32_t i = 0; i < VERTS; ++i) {
    SCOPED_TRACE(i);
    const bool moved = i % 3 == 0;
    float want[3] = {float(i), 0, 0};
    std::array<float, 3> n = normal[i];
    if (moved) {
      // Shape 0 lists vertices 0, 3, 6 and so on, so vertex 6 is its entry 2.
      const GfxBlendShapeVertex& sv = s.shapeVerts[0][size_t(i / 3)];
      for (int c = 0; c < 3; ++c) want[c] += 0.5f * sv.positionOffset[c], n[c] += 0.5f * sv.normalOffset[c];
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (float& c : n) c /= len;
    }
    if (i == 4) {
      for (int c = 0; c < 3; ++c) n[c] -= normal[4][c];
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // The cancelled normal has length 0. Dividing by 1 instead keeps it a zero vector, where a
      // plain division would give not-a-number.
      for (float& c : n) c /= (len == 0.0f ? 1.0f : len);
    }
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out[i].position[c], want[c]);
    float gotN[3], gotT[3];
    R_UnpackDirection(out[i].normal, gotN);
    R_UnpackDirection(out[i].tangent, gotT);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(gotN[c], n[c], 3e-3);
      EXPECT_NEAR(gotT[c], tangent[i][c], 3e-3);
    }
    // The top two bits are no part of the direction and have to come through the blend unchanged.
    EXPECT_EQ(out[i].tangent & R_PACKED_W_BITS, s.verts[i].tangent & R_PACKED_W_BITS) << "tangent sign";
    EXPECT_EQ(out[i].words[0], s.verts[i].words[0]);
    if (moved && i != 4) {
      const float len = std::sqrt(gotN[0] * gotN[0] + gotN[1] * gotN[1] + gotN[2] * gotN[2]);
      EXPECT_NEAR(len, 1.0f, 4e-3) << "renormalised";
    }
  }
}

// A shape naming one vertex twice moves it twice, in order, wherever the
// two entries fall; an entry past the surface is skipped alone.
TEST_F(Skinning, CpuBlendShapeEntriesApplyInOrderEvenWhenRepeated) {
  TestSkinSurface s;
  s.setCounts({10}, 10);
  s.blend.assign(10, 0);
  const float up[3] = {0, 0, 1};
  // All normals start straight up, so the turn toward x can be worked out by hand.
  for (SkinnedVertex& v : s.verts) v.normal = R_PackDirection(up);
  s.shapes.resize(1);
  s.shapeVerts.resize(1);
  // Groups of four: {7, 2, 7, 40}, {3, 4, 5, 6}, then 7 once more.
  for (uint32_t v : {7u, 2u, 7u, 40u, 3u, 4u, 5u, 6u, 7u})
    s.shapeVerts[0].push_back({v, {1, 0, 0}, {1, 0, 0}, 0});
  s.shapes[0].vertCount = int32_t(s.shapeVerts[0].size());
  s.finish();
  const float weight = 1.0f;
  std::vector<SkinnedVertex> out(10);
  R_ApplyBlendShapesCpu(s.surface(), s.verts.data(), &weight, out.data());
  // Vertex 7 is named twice in the first four entries and once at the end, so three moves of 1 add
  // up. Working on four vertices at once from one loaded copy would lose one of them.
  EXPECT_FLOAT_EQ(out[7].position[0], 3.0f);
  EXPECT_FLOAT_EQ(out[2].position[0], 1.0f);
  EXPECT_FLOAT_EQ(out[0].position[0], 0.0f);
  // Vertex 7's normal: (0,0,1) + (1,0,0) renormalised, three times over.
  float n[3] = {0, 0, 1};
  // The length is brought back to 1 after each entry, so x goes 0.707, 0.924, 0.981. Adding the
  // three offsets first and normalising once would give 3 / sqrt(10) = 0.949, outside the
  // tolerance.
  for (int i = 0; i < 3; ++i) {
    n[0] += 1.0f;
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& c : n) c /= len;
  }
  float got[3];
  R_UnpackDirection(out[7].normal, got);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], n[c], 3e-3);
  R_UnpackDirection(out[2].normal, got);
  EXPECT_NEAR(got[0], std::sqrt(0.5f), 3e-3);
  EXPECT_EQ(out[0].normal, s.verts[0].normal) << "an untouched vertex keeps its packed normal";
}

// The shapes in plain floats, one shape vertex after another: positions
// moved, normals turned and renormalised (a zero length counts as 1) after
// each, packed once at the end with the vertex's top two bits; a vertex no
// shape moved keeps its packed normal.
std::vector<SkinnedVertex> blendShapesReference(const TestSkinSurface& s, const float* weights,
                                                std::vector<bool>& touched) {
  std::vector<SkinnedVertex> out = s.verts;
  // Normals stay in floats through all the shapes. Packing after each one would add a rounding
  // error per shape.
  std::vector<std::array<float, 3>> normal(out.size());
  touched.assign(out.size(), false);
  for (size_t v = 0; v < out.size(); ++v) R_UnpackDirection(out[v].normal, normal[v].data());
  for (size_t i = 0; i < s.shapes.size(); ++i) {
    // A weight of 0 must not mark the vertex as touched, or its normal would be packed again and
    // could lose its exact bits.
    if (weights[i] == 0.0f) continue;
    for (const GfxBlendShapeVertex& sv : s.shapeVerts[i]) {
      // The vertex number is unsigned, so this one comparison also turns down 0xFFFFFFFF.
      if (sv.vertex >= out.size()) continue;
      std::array<float, 3>& n = normal[sv.vertex];
      for (int c = 0; c < 3; ++c) {
        out[sv.vertex].position[c] += weights[i] * sv.positionOffset[c];
        n[c] += weights[i] * sv.normalOffset[c];
      }
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // A length of 0 divides by 1, so the normal stays zero instead of turning into not-a-number.
      for (float& c : n) c /= len > 0.0f ? len : 1.0f;
      touched[sv.vertex] = true;
    }
  }
  // Only touched vertices are packed again. The direction comes from the blend and the top two
  // bits from the vertex's old normal.
  for (size_t v = 0; v < out.size(); ++v)
    if (touched[v])
      out[v].normal = (R_PackDirection(normal[v].data()) & ~R_PACKED_W_BITS) | (out[v].normal & R_PACKED_W_BITS);
  return out;
}

// Random surfaces and shapes of every layout a model may have (in order,
// with gaps, repeated, shuffled, naming vertices past the surface) against
// the reference; blending in place gives the same vertices bit for bit.
TEST_F(Skinning, CpuBlendShapesMatchThePlainReferenceForEveryShapeLayout) {
  // How the entries of a shape follow each other. Most kinds are in rising order with one break
  // each, so code that treats ordered shapes in a faster way is tried at each place where the
  // order can end.
  enum Layout { EVERY, GAPS, REPEATED, SHUFFLED, PAST_AT_END, PAST_IN_MIDDLE, BACK_AT_END, TWO_RUNS, TWO_VERTICES };
  struct Case {
    const char* name;
    uint16_t vertCount;
    std::vector<Layout> shapes;
    std::vector<float> weights;
  };
  // The weights are matched to the shapes by position, so both lists of a case must have the same
  // length. The case of 3 vertices is there for surfaces smaller than one group of four.
  const Case cases[] = {
      {"four shapes moving every vertex", 1000, {EVERY, EVERY, EVERY, EVERY}, {0.2f, 0.4f, 0.6f, 0.8f}},
      {"gaps, a weight of 0 and a negative one", 1000, {GAPS, EVERY, GAPS}, {0.7f, 0.0f, -0.5f}},
      {"a vertex named twice in a row", 700, {REPEATED, GAPS}, {1.0f, 0.3f}},
      {"a shuffled shape after ordered ones", 1000, {EVERY, GAPS, SHUFFLED}, {0.5f, 0.5f, 0.9f}},
      {"vertices past the surface at the end", 300, {PAST_AT_END, EVERY}, {0.6f, 0.4f}},
      {"a vertex past the surface before smaller ones", 600, {GAPS, PAST_IN_MIDDLE}, {0.4f, 0.8f}},
      {"an ordered shape going back at its last vertex", 1000, {EVERY, BACK_AT_END}, {0.3f, 0.6f}},
      {"an ordered run, then another from the start", 1000, {GAPS, TWO_RUNS}, {0.5f, 0.5f}},
      {"fewer vertices than a group", 3, {EVERY, SHUFFLED}, {1.0f, 1.0f}},
      {"many shapes of two vertices", 1000, std::vector<Layout>(40, TWO_VERTICES), std::vector<float>(40, 0.3f)},
  };
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t n = c.vertCount;
    TestSkinSurface s;
    s.setCounts({n}, n);
    s.blend.assign(n, 0);
    for (uint16_t i = 0; i < n; ++i) {
      SkinnedVertex& v = s.verts[i];
      for (float& p : v.position) p = 10.0f * u(rng);
      // Bits that are not meant as a number sit right behind the position. Code that loads and
      // stores four floats at once must hand them through unchanged, so they are compared as an
      // integer later.
      std::memcpy(&v.word3, &v.position[0], sizeof(v.word3));
      v.word3 ^= 0x00800001u;  // a bit pattern that is no plain float
      const float d[3] = {u(rng), u(rng), u(rng)}, t[3] = {u(rng), u(rng), u(rng)};
      // Normals go through all four values of the top two bits and tangents through three, so
      // keeping only one of the bits would fail.
      v.normal = (R_PackDirection(d) & ~R_PACKED_W_BITS) | (uint32_t(i % 4) << 30);
      v.tangent = (R_PackDirection(t) & ~R_PACKED_W_BITS) | (uint32_t(i % 3) << 30);
      v.words[0] = 0xA000u + i;
      v.words[1] = 0xB000u + i;
    }
    // Draws fresh offsets on each call. It advances the shared generator, so adding a case or an
    // entry changes the data of all that follow.
    auto entry = [&](uint32_t vertex) {
      return GfxBlendShapeVertex{vertex, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, 0};
    };
    s.shapes.resize(c.shapes.size());
    s.shapeVerts.resize(c.shapes.size());
    for (size_t i = 0; i < c.shapes.size(); ++i) {
      std::vector<GfxBlendShapeVertex>& sv = s.shapeVerts[i];
      switch (c.shapes[i]) {
        case EVERY:
          for (uint32_t v = 0; v < n; ++v) sv.push_back(entry(v));
          break;
        case GAPS:
          // Starts at vertex 0, 1 or 2 and steps by 1 to 5, so runs of neighbours and gaps are
          // mixed.
          for (uint32_t v = rng() % 3; v < n; v += 1 + rng() % 5) sv.push_back(entry(v));
          break;
        case REPEATED:
          for (uint32_t v = 0; v < n; v += 1 + rng() % 3) {
            sv.push_back(entry(v));
            // About one vertex in four is named again straight away. The second entry must build
            // on the result of the first.
            if (rng() % 4 == 0) sv.push_back(entry(v));
          }
          break;
        case SHUFFLED:
          for (uint32_t v = 0; v < n; ++v)
            if (rng() % 2) sv.push_back(entry(v));
          // Rising order with no repeats before this; after it the entries may go back at any
          // place.
          std::shuffle(sv.begin(), sv.end(), rng);
          break;
        case PAST_AT_END:
          for (uint32_t v = 0; v < n; v += 2) sv.push_back(entry(v));
          // The first number past the surface, one a little further on and the largest there is.
          // The last would overflow if it were multiplied or added to in 32 bits.
          for (uint32_t v : {uint32_t(n), uint32_t(n) + 7, 0xFFFFFFFFu}) sv.push_back(entry(v));
          break;
        case PAST_IN_MIDDLE:
          for (uint32_t v = 0; v < n / 2; v += 2) sv.push_back(entry(v));
          sv.push_back(entry(n));
          // After the entry past the surface come valid ones that start again from vertex 1.
          // Stopping at the first bad entry would lose them.
          for (uint32_t v = 1; v < n; v += 3) sv.push_back(entry(v));
          break;
        case BACK_AT_END:
          for (uint32_t v = 0; v < n; ++v) sv.push_back(entry(v));
          // The order breaks at the very last entry, so a look at the start of the shape would
          // take it for ordered. Vertex 0 is moved a second time.
          sv.push_back(entry(0));
          break;
        case TWO_VERTICES:
          // One vertex from each half, so the two are in order and never the same: with 1000
          // vertices, one of 0-499 and one of 500-999.
          sv.push_back(entry(rng() % (n / 2)));
          sv.push_back(entry(n / 2 + rng() % (n / 2)));
          break;
        case TWO_RUNS:
          for (uint32_t v = 0; v < n / 2; ++v) sv.push_back(entry(v));
          // The second run starts at 0 again and covers the first one, so vertices in the lower
          // half move twice.
          for (uint32_t v = 0; v < n; ++v) sv.push_back(entry(v));
          break;
      }
      // The count has to match the entries made above and be set before finish().
      s.shapes[i].vertCount = int32_t(sv.size());
    }
    s.finish();

    std::vector<bool> moved;
    const std::vector<SkinnedVertex> want = blendShapesReference(s, c.weights.data(), moved);
    std::vector<SkinnedVertex> out(n);
    R_ApplyBlendShapesCpu(s.surface(), s.verts.data(), c.weights.data(), out.data());
    for (uint16_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      // Positions have to agree to a few units in the last place, while the normals below get 3e-3
      // because they went through the packed form.
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out[i].position[k], want[i].position[k]);
      float got[3], ref[3];
      R_UnpackDirection(out[i].normal, got);
      R_UnpackDirection(want[i].normal, ref);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], ref[k], 3e-3);
      if (!moved[i]) {
        EXPECT_EQ(out[i].normal, s.verts[i].normal) << "not moved";
      }
      EXPECT_EQ(out[i].normal & R_PACKED_W_BITS, s.verts[i].normal & R_PACKED_W_BITS);
      EXPECT_EQ(out[i].word3, s.verts[i].word3);
      EXPECT_EQ(out[i].words[0], s.verts[i].words[0]);
      EXPECT_EQ(out[i].words[1], s.verts[i].words[1]);
      EXPECT_EQ(out[i].tangent, s.verts[i].tangent) << "the tangent and its sign";
      // One bad vertex is enough to find a fault; without this a broken shape could print
      // thousands of lines.
      if (::testing::Test::HasFailure()) break;
    }
    std::vector<SkinnedVertex> inPlace = s.verts;
    // Source and output are the same array here. The blend must have read what it needs of a
    // vertex before writing over it, and no copy of the source is left to fall back on.
    R_ApplyBlendShapesCpu(s.surface(), inPlace.data(), c.weights.data(), inPlace.data());
    EXPECT_EQ(std::memcmp(inPlace.data(), out.data(), size_t{n} * sizeof(SkinnedVertex)), 0) << "in place";
  }
}

// The job blends into the output and skins from there: the same vertices
// as blending into a copy and skinning that.
TEST_F(Skinning, JobSkinsBlendedVerticesAtTheRecordsOutputOffset) {
  std::mt19937 rng(11);
  // Six poses of eight floats, then four floats for blend weights. The job finds the weights
  // behind the poses, so its bone count also decides where they start.
  std::vector<float> pose(8 * 6 + 4, 0.0f), base(8 * 2);
  for (int32_t b = 0; b < 6; ++b) TestRandomPose(rng, &pose[8 * b], 3.0f);
  for (int32_t b = 0; b < 2; ++b) TestRandomPose(rng, &base[8 * b], 3.0f);
  // Weights after the 6 bones: index 1 and 2 are this record's.
  pose[8 * 6 + 1] = 0.75f;
  pose[8 * 6 + 2] = 0.25f;
  TestSkinSurface s;
  s.setCounts({4, 2}, 6);
  for (int32_t i = 0; i < 6; ++i) s.verts[i].position[0] = float(i), s.verts[i].normal = 0x3FF00000u >> 1;
  // Four one-bone vertices take a value each, then two vertices take two bones and a weight: 4 + 2
  // x 3 = 10 values. A bone is again its number times 64.
  s.blend = {0, 64, 0, 64, 64, 0, 40000, 0, 64, 30000};
  s.shapes.resize(2);
  s.shapeVerts.resize(2);
  // Vertex 5 is one of the two-bone vertices and vertex 1 a one-bone one, so both kinds are
  // skinned from a blended position.
  s.shapeVerts[0] = {{1, {0.5f, 0, 0}, {0, 0, 0}, 0}, {5, {0, 1, 0}, {0, 0, 0}, 0}};
  s.shapeVerts[1] = {{2, {0, 0, 2}, {0, 0, 0}, 0}};
  s.shapes[0].vertCount = 2;
  s.shapes[1].vertCount = 1;
  s.finish();
  TestRecordList list;
  list.marker();
  // Output offset 64 is two vertices of 32 bytes, the record uses bones 4 and 5 of the pose, and
  // its weights start at index 1.
  list.skinned(64, base.data(), 4, 2, s.surface(), 1);
  std::vector<SkinnedVertex> out(8);
  // The bone count of 6 places the weights at float 48. With the record's weight index 1 they are
  // read from floats 49 and 50, the two set above.
  GfxSkinModelJob job{list.bytes.data(), list.count, pose.data(), {}, 6, reinterpret_cast<unsigned char*>(out.data()),
                      uint32_t(out.size() * sizeof(SkinnedVertex))};
  fullMask(job.usedBones);
  R_SkinModelJob(job);

  std::vector<SkinnedVertex> blended(6), want(6);
  // The expected result is built step by step from the same weights: blend into a separate array,
  // then skin that one.
  R_ApplyBlendShapesCpu(s.surface(), s.verts.data(), &pose[8 * 6 + 1], blended.data());
  RSkinBoneMatrix m[2];
  RSkinBoneDualQuat dq[2];
  for (int b = 0; b < 2; ++b) {
    // The record's bone b is bone 4 + b of the pose but b of the base poses. The dual quaternion
    // is made from the finished matrix, so this order has to be kept.
    R_BoneSkinMatrix(&base[8 * b], &pose[8 * (4 + b)], &m[b]);
    R_BoneSkinDualQuat(m[b], &dq[b]);
  }
  RSkinSurface skin{{4, 2}, s.blend.data()};
  R_SkinSurfaceVertices(blended.data(), skin, m, dq, want.data());
  // The six results must start at out[2] and match bit for bit, since the job is meant to run the
  // same steps.
  EXPECT_EQ(std::memcmp(out.data() + 2, want.data(), 6 * sizeof(SkinnedVertex)), 0);
  EXPECT_EQ(out[0].position[0], 0.0f);
  EXPECT_EQ(out[1].position[0], 0.0f) << "nothing before the record's offset";
  // No device, nothing mapped or no records: nothing is written.
  std::vector<SkinnedVertex> untouched(8);
  job.output = reinterpret_cast<unsigned char*>(untouched.data());
  // Without records the job returns with the new output as it was, though the records, the mask
  // and the output pointer are all still set.
  job.recordCount = 0;
  R_SkinModelJob(job);
  EXPECT_EQ(untouched[2].position[0], 0.0f);
}

}  // namespace
