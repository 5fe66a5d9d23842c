// The subdivision compute passes on the recording device: barriers only
// before the next non-empty kind after one that needs them, group counts,
// the whole-surface kind's passes, shaders and outputs, the per-level
// bindings, the worker path against the immediate path; and the CPU data:
// point words, the tessellation-factor block and the variant and size
// tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "support/renderer/test_render_device.h"

namespace {

// What the context had bound at one dispatch.
struct DispatchSeen {
  std::string shader;
  uint32_t groups;
  // Bindings are kept as object ids, and 0 means nothing was bound in that slot.
  uint32_t uav[2];
  uint32_t srv[9];
};

std::vector<char> g_vendorCalls;
void fakeBegin(ID3D11DeviceContext*) { g_vendorCalls.push_back('b'); }
void fakeEnd(ID3D11DeviceContext*) { g_vendorCalls.push_back('e'); }
const GfxUavOverlapVendor FAKE_VENDOR{fakeBegin, fakeEnd};

std::vector<uint32_t> g_skinned;
// Stands in for the skinning routine. It follows the chain from first to R_COMPUTE_CMD_NONE and
// notes the number in each record. It makes no dispatch, which the barrier test allows for when it
// counts them.
void countSkinning(GfxComputeContext*, const GfxComputeCmdList* list, uint32_t first) {
  for (uint32_t r = first; r != R_COMPUTE_CMD_NONE; r = R_NextComputeCmd(list, r)) {
    uint32_t v;
    std::memcpy(&v, R_ComputeCmdData(list, r), 4);
    g_skinned.push_back(v);
  }
}

class SubdivCompute : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  // The device is started for each test, not once for the suite, so TearDown can demand that no
  // device object is left alive.
  void SetUp() override {
    TestStartRenderDevice();
    ID3D11Device* d = R_GetCreatedDevice();
    ASSERT_NE(R_GetSubdivConstantBuffer(), nullptr) << "made with the device";
    R_SetSubdivSettings(nullptr);
    // The loop runs one past the subdivision shaders, and the extra place holds the barrier
    // shader. The shader's name is passed as its bytecode, and names maps the object id back to
    // it, so a recorded call can be read as a shader name.
    for (uint32_t s = 0; s <= R_SUBDIV_CS_COUNT; ++s) {
      const std::string name = s < R_SUBDIV_CS_COUNT ? R_SubdivShaderName(s) : "cs_fence/cs_nop";
      ASSERT_EQ(d->CreateComputeShader(name.data(), name.size(), nullptr, &cs[s]), S_OK);
      records[s] = {s < R_SUBDIV_CS_COUNT ? R_SubdivShaderName(s) : "cs_fence/cs_nop", cs[s]};
      table[s] = &records[s];
      names[ShimD3D_ObjectId(cs[s])] = name;
    }
    R_SetSubdivShaders(table);
    R_SetComputeBarrierShader(&records[R_SUBDIV_CS_COUNT]);
    ASSERT_NE(R_AllocGpuBuffer(4096, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, D3D11_USAGE_DEFAULT,
                               nullptr, "test", &buffer), nullptr);
    for (auto& v : views) ASSERT_EQ(R_CreateRawBufferView(buffer, "test", &v), S_OK);
    for (auto& u : uavs) ASSERT_EQ(R_CreateRawBufferUav(buffer, "test", &u), S_OK);
    // All views cover the same buffer, so only their ids tell the outputs apart: uavs[0] is the
    // frame's dynamic data, uavs[1] the surface's own vertices and uavs[2] the lighting entry.
    dynamic = DynamicBufferSet{0, 4096, nullptr, buffer, views[0], uavs[0]};
    frame = std::make_unique<GfxBackEndData>();
    memory.assign(1 << 16, 0);
    // The list works in this vector's storage, so memory must not be resized while the list is in
    // use.
    R_InitComputeCmdList(&frame->computeCmds, memory.data(), uint32_t(memory.size()));
    R_ResetComputeCmdList(&frame->computeCmds);
    frame->dynamicData = &dynamic;

    // Two levels; views 1-4 level 0's topology, 5-6 its patches, 7 its
    // transitions; views 8-11 level 1's topology, 12-13 patches, 14 transitions.
    for (uint32_t l = 0; l < 2; ++l) {
      GfxSubdivLevel& lv = levels[l];
      for (uint32_t k = 0; k < 4; ++k) lv.topologyViews[k] = views[1 + 7 * l + k];
      lv.patchViews[0] = views[5 + 7 * l];
      lv.patchViews[1] = views[6 + 7 * l];
      lv.transitionView = views[7 + 7 * l];
      // Both levels share views[15] here, unlike the other views, which differ by level.
      lv.thirdPatchView = views[15];
    }
    surface.baseVertexCount = 100;
    surface.levelCount = 2;
    surface.levels = levels;
    surface.vertices = {1, buffer, views[16], uavs[1]};
    surface.packedVertices = views[17];
    surface.lightmapStream = views[18];
    surface.vertexLitBase = 4096;
    surface.lightingStreamIndex = 3;
    lit = {buffer, uavs[2], views[19]};
    // Ends the frame that holds the setup's own calls, so the next present() answers with the
    // test's calls alone.
    present();
  }
  void TearDown() override {
    // The routines were handed pointers to members of this fixture, so they are set back to null
    // before the objects are released and the fixture goes away.
    R_SetSubdivShaders(nullptr);
    R_SetComputeBarrierShader(nullptr);
    R_SetUavOverlapSettings(nullptr);
    R_SetComputeSkinningRoutine(nullptr);
    R_SetSubdivSettings(nullptr);
    for (auto& v : views) R_ReleaseAndClear(&v);
    for (auto& u : uavs) R_ReleaseAndClear(&u);
    for (auto& c : cs) R_ReleaseAndClear(&c);
    R_ReleaseAndClearGpuBuffer(&buffer);
    present();
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
  // Ends the current frame and answers the calls recorded in it. A second call without work in
  // between therefore does not see the first one's calls again.
  std::vector<ShimD3DCallRecord> present() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame f;
    EXPECT_TRUE(ShimD3D_LastFrame(&f));
    return f.calls;
  }
  // Copies the record into the list's own memory, so a temporary may be passed. A failed ASSERT
  // leaves only this function, and the test goes on without the record.
  template <typename T>
  void add(uint32_t kind, const T& record) {
    void* data = R_AllocComputeCmdDataAligned(&frame->computeCmds, sizeof(T), 8);
    ASSERT_NE(data, nullptr);
    std::memcpy(data, &record, sizeof(T));
    ASSERT_TRUE(R_AddComputeCmd(&frame->computeCmds, kind, data));
  }
  // Runs the list on the render thread's path and answers the dispatches
  // with what was bound at each.
  std::vector<DispatchSeen> run() {
    // Flushing and presenting belong together: the recorded calls are read from the frame that the
    // present closes.
    R_FlushComputeCmds(frame.get());
    return dispatchesOf(present());
  }
  std::vector<DispatchSeen> dispatchesOf(const std::vector<ShimD3DCallRecord>& calls) {
    std::vector<DispatchSeen> out;
    // Bindings persist from one dispatch to the next, as on a real context, so now is carried
    // through the loop and copied at each dispatch. It is not cleared in between.
    DispatchSeen now{};
    for (const ShimD3DCallRecord& c : calls) {
      // Unordered views and dispatches pass whatever stage their record names. Other calls count
      // only when they are for the compute stage, so a pixel shader's resource cannot overwrite a
      // slot here.
      if (c.stage != SHIM_D3D_STAGE_CS && c.op != SHIM_D3D_OP_DISPATCH && c.op != SHIM_D3D_OP_SET_UAV) continue;
      if (c.op == SHIM_D3D_OP_SET_SHADER) now.shader = c.object ? names[c.object] : "";
      // The slot test keeps the write inside the array; bindings in higher slots are ignored.
      if (c.op == SHIM_D3D_OP_SET_UAV && c.slot < 2) now.uav[c.slot] = c.object;
      if (c.op == SHIM_D3D_OP_SET_SHADER_RESOURCE && c.slot < 9) now.srv[c.slot] = c.object;
      if (c.op == SHIM_D3D_OP_DISPATCH) {
        now.groups = c.a;
        out.push_back(now);
      }
    }
    return out;
  }
  uint32_t id(const IUnknown* object) const { return ShimD3D_ObjectId(object); }

  ID3D11ComputeShader* cs[R_SUBDIV_CS_COUNT + 1] = {};
  GfxComputeShader records[R_SUBDIV_CS_COUNT + 1] = {};
  const GfxComputeShader* table[R_SUBDIV_CS_COUNT + 1] = {};
  std::map<uint32_t, std::string> names;
  ID3D11Buffer* buffer = nullptr;
  ID3D11ShaderResourceView* views[20] = {};
  ID3D11UnorderedAccessView* uavs[3] = {};
  DynamicBufferSet dynamic{};
  std::unique_ptr<GfxBackEndData> frame;
  std::vector<uint8_t> memory;
  GfxSubdivLevel levels[2] = {};
  GfxSubdivSurface surface{};
  GfxSubdivLitEntry lit{};
};

TEST_F(SubdivCompute, ABarrierComesOnlyBeforeTheNextNonEmptyKindAfterOneThatNeedsIt) {
  // A level pass with a count of 0 makes no dispatch, so every pass the cases list needs a count
  // here. Level 0's vertices and normals stay at 0 to serve as empty kinds.
  levels[0].faceCount = levels[0].edgeCount = levels[0].transitionCount = 10;
  levels[1].transitionCount = 10;
  levels[1].regularPatchCount = 5;
  R_SetComputeSkinningRoutine(countSkinning);
  struct Case {
    std::vector<uint32_t> kinds;
    uint32_t barriers;  // the final one included
  } cases[] = {
      {{}, 1},
      {{0}, 1},      // skinning first: nothing before it needs a barrier
      {{2}, 2},      // kind 1 is empty but leaves one pending
      {{0, 2}, 2},
      {{5}, 2},      // face points of level 0 after the empty kinds 1 and 3
      {{5, 6}, 3},   // edge points need one of their own
      {{5, 10}, 3},  // level 0's empty edge, vertex and normal kinds leave one for level 1
      {{9}, 2},      // level 1's factors run without, but the kinds before them do not
      {{4, 5}, 2},   // transitions and faces of level 0 share one
  };
  // A kind that needs a barrier asks for one even when it is empty, and the request waits for the
  // next kind with work, itself included. Several requests merge into one. For {5, 6}, kinds 1 and
  // 3 lead to one barrier before 5, kind 6 asks for its own, and the final one makes 3.
  for (const Case& c : cases) {
    R_ResetComputeCmdList(&frame->computeCmds);
    for (uint32_t kind : c.kinds) {
      if (kind == 0) add(kind, uint32_t(7));
      if (kind == 2) add(kind, GfxSubdivUnpackCmd{&surface, 10, 0, 0});
      if (kind == 9) add(kind, GfxTessFactorCmd{R_TESS_SKINNED, 1, &surface, 0, {}});
      if (kind == 4 || kind == 5 || kind == 6 || kind == 10) add(kind, GfxSubdivLevelCmd{&surface, 0});
    }
    // The count is a running total, so the cases compare the difference.
    const uint32_t before = R_ComputeBarrierCount();
    const std::vector<DispatchSeen> seen = run();
    EXPECT_EQ(R_ComputeBarrierCount() - before, c.barriers) << "kinds " << ::testing::PrintToString(c.kinds);
    // Without overlap settings a barrier is counted but makes no dispatch, so there is one
    // dispatch for each listed kind. Skinning is the exception, as its routine only takes notes,
    // and so one is taken off when the list starts with kind 0.
    EXPECT_EQ(seen.size(), c.kinds.size() - (c.kinds.empty() ? 0 : (c.kinds[0] == 0 ? 1 : 0)));
  }
  // Two of the cases list kind 0, each with one record holding 7.
  EXPECT_EQ(g_skinned, (std::vector<uint32_t>{7, 7}));
}

TEST_F(SubdivCompute, ABarrierRunsBeforeTheWaitingKindAndTheOverlapClosesAtTheEnd) {
  // With these settings a barrier shows up as a dispatch of the fence shader, so its place among
  // the passes can be read from the order of dispatches.
  const GfxUavOverlapSettings overlap{true, true, false, &FAKE_VENDOR, nullptr};
  R_SetUavOverlapSettings(&overlap);
  g_vendorCalls.clear();
  // 70 faces need two groups of 64, while the 10 edges fit in one.
  levels[0].faceCount = 70;
  levels[0].edgeCount = 10;
  add(5, GfxSubdivLevelCmd{&surface, 0});
  add(6, GfxSubdivLevelCmd{&surface, 0});
  std::vector<std::string> order;
  for (const DispatchSeen& d : run()) order.push_back(d.shader + " " + std::to_string(d.groups));
  EXPECT_EQ(order, (std::vector<std::string>{"cs_fence/cs_nop 1", "subdiv/cs_face_point 2", "cs_fence/cs_nop 1",
                                             "subdiv/cs_edge_point 1", "cs_fence/cs_nop 1"}));
  // Opened, each barrier ends and reopens it, closed at the end.
  EXPECT_EQ(std::string(g_vendorCalls.begin(), g_vendorCalls.end()), "bebebebe");
}

TEST_F(SubdivCompute, DispatchesRoundTheirCountUpToGroupsOf64) {
  // The counts stand on both sides of 64 and 128. Dividing and then adding one would pass for 63
  // and 65 but give 2 groups for 64.
  const uint32_t cases[][2] = {{1, 1}, {63, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}};
  for (const auto& c : cases) {
    R_ResetComputeCmdList(&frame->computeCmds);
    levels[0].faceCount = c[0];
    add(5, GfxSubdivLevelCmd{&surface, 0});
    const std::vector<DispatchSeen> seen = run();
    ASSERT_EQ(seen.size(), 1u) << c[0];
    EXPECT_EQ(seen[0].groups, c[1]) << c[0];
  }
}

TEST_F(SubdivCompute, TheWholeSurfaceKindUnpacksThenRunsEachLevelsNonEmptyPassesWithABarrierAfterEach) {
  levels[0].faceCount = 10;
  levels[0].vertexCount = 5;
  levels[0].normalCount = 20;
  levels[1].faceCount = 65;
  levels[1].transitionCount = 3;
  // The null second field means there is no lighting entry, so the passes write to the surface's
  // own vertex buffer.
  add(1, GfxSubdivSurfaceCmd{&surface, nullptr});
  const uint32_t before = R_ComputeBarrierCount();
  const std::vector<DispatchSeen> seen = run();
  std::vector<std::string> order;
  for (const DispatchSeen& d : seen) order.push_back(d.shader + " " + std::to_string(d.groups));
  // The unpack covers the 100 base vertices in two groups, and level 1's 65 faces also need two.
  // Passes left at 0, such as the edges of both levels, are missing from the list. With no surface
  // flags set, the unpack, normal and transition shaders come in their colour variants.
  EXPECT_EQ(order, (std::vector<std::string>{"subdiv/cs_packed_to_subdiv_color 2", "subdiv/cs_face_point 1",
                                             "subdiv/cs_vertex_point 1", "subdiv/cs_normal_color 1",
                                             "subdiv/cs_face_point 2", "subdiv/cs_transition_point_color 1"}));
  // One before the kind, one after the unpack and after each pass, the final one.
  EXPECT_EQ(R_ComputeBarrierCount() - before, 1u + 1u + 5u + 1u);
  for (const DispatchSeen& d : seen) EXPECT_EQ(d.uav[0], id(uavs[1])) << "the surface's own buffer";
  EXPECT_EQ(seen[0].srv[7], id(surface.packedVertices));
  EXPECT_EQ(seen[0].srv[8], 0u) << "no extra input without a lightmap";

  // A count of 0 skips the pass: a surface with no vertices and empty
  // levels makes no dispatch at all.
  R_ResetComputeCmdList(&frame->computeCmds);
  // A copy is changed, with levels of its own, so the fixture's surface keeps its counts.
  GfxSubdivSurface empty = surface;
  GfxSubdivLevel none[2] = {};
  empty.baseVertexCount = 0;
  empty.levels = none;
  add(1, GfxSubdivSurfaceCmd{&empty, nullptr});
  EXPECT_TRUE(run().empty());
}

TEST_F(SubdivCompute, APassWhoseShaderTheContentLacksIsLeftOut) {
  // The table itself is there, but each of its entries is null.
  const GfxComputeShader* none[R_SUBDIV_CS_COUNT] = {};
  R_SetSubdivShaders(none);
  // These 10 faces and the surface's 100 base vertices would give dispatches if the shaders were
  // there, so an empty result is due to the missing shaders and not to empty counts.
  levels[0].faceCount = 10;
  add(5, GfxSubdivLevelCmd{&surface, 0});
  add(1, GfxSubdivSurfaceCmd{&surface, nullptr});
  EXPECT_TRUE(run().empty()) << "no dispatch without a compute shader";
}

TEST_F(SubdivCompute, AVertexLitInstanceWritesItsLightingEntryAndReadsItsLightingStream) {
  // The same surface and flags run twice, first with a lighting entry and then without. The entry
  // alone moves the shaders from the lightmap variant to the vertex-lit one and changes the output
  // buffer and the stream in slot 8.
  surface.surfaceFlags = R_SUBDIV_SURF_NO_COLOR | R_SUBDIV_SURF_LIGHTMAP;
  levels[0].normalCount = 4;
  add(1, GfxSubdivSurfaceCmd{&surface, &lit});
  const std::vector<DispatchSeen> seen = run();
  // One dispatch unpacks and one handles level 0's 4 normals; the other counts are 0.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].shader, "subdiv/cs_packed_to_subdiv_vertexlit");
  EXPECT_EQ(seen[1].shader, "subdiv/cs_normal_vertexlit");
  EXPECT_EQ(seen[0].uav[0], id(lit.uav));
  EXPECT_EQ(seen[0].srv[8], id(lit.lightingStream));

  R_ResetComputeCmdList(&frame->computeCmds);
  add(1, GfxSubdivSurfaceCmd{&surface, nullptr});
  const std::vector<DispatchSeen> own = run();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own[0].shader, "subdiv/cs_packed_to_subdiv_lightmap");
  EXPECT_EQ(own[0].srv[8], id(surface.lightmapStream));
}

TEST_F(SubdivCompute, TransitionPassesBindTheirViewsAndTakeLevel0sPatchesWhenTheSurfaceAsks) {
  levels[1].transitionCount = 8;
  // The flag changes only where slots 5 and 6 come from. The topology in slots 0 to 3 and the
  // transitions in slot 4 stay those of level 1 in both rounds.
  for (uint32_t flags : {0u, R_SUBDIV_TRANSITION_LEVEL0}) {
    surface.flags = flags;
    R_ResetComputeCmdList(&frame->computeCmds);
    add(R_SubdivLevelKind(1, R_SUBDIV_PASS_TRANSITION), GfxSubdivLevelCmd{&surface, 256});
    const std::vector<DispatchSeen> seen = run();
    ASSERT_EQ(seen.size(), 1u);
    const GfxSubdivLevel& patches = levels[flags ? 0 : 1];
    EXPECT_EQ(seen[0].uav[0], id(uavs[0])) << "the frame's dynamic data";
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(seen[0].srv[k], id(levels[1].topologyViews[k]));
    EXPECT_EQ(seen[0].srv[4], id(levels[1].transitionView));
    EXPECT_EQ(seen[0].srv[5], id(patches.patchViews[0])) << flags;
    EXPECT_EQ(seen[0].srv[6], id(patches.patchViews[1])) << flags;
  }
}

TEST_F(SubdivCompute, TheWorkerPathSendsTheSameCallsAsTheRenderThread) {
  levels[0].faceCount = 10;
  levels[0].edgeCount = 20;
  levels[1].regularPatchCount = 3;
  levels[1].vertexCount = 7;
  // The list mixes a whole-surface record, level passes of both levels and a factor record, so the
  // comparison covers both kinds of output buffer as well as constant writes.
  add(1, GfxSubdivSurfaceCmd{&surface, nullptr});
  add(6, GfxSubdivLevelCmd{&surface, 64});
  add(9, GfxTessFactorCmd{R_TESS_SKINNED, 1, &surface, 0, {}});
  add(R_SubdivLevelKind(1, R_SUBDIV_PASS_VERTEX), GfxSubdivLevelCmd{&surface, 64});

  // Turns the calls into text that can be compared and drops those that differ only because of the
  // path taken.
  auto significant = [](const std::vector<ShimD3DCallRecord>& calls) {
    std::vector<std::string> out;
    for (const ShimD3DCallRecord& c : calls) {
      // A deferred context's list opens with a state clear, and replays a
      // map-and-unmap as the write of the bytes the map left.
      if (c.op == SHIM_D3D_OP_EXECUTE_COMMAND_LIST || c.op == SHIM_D3D_OP_FLUSH || c.op == SHIM_D3D_OP_CLEAR_STATE ||
          c.op == SHIM_D3D_OP_UNMAP)
        continue;
      if (c.op == SHIM_D3D_OP_MAP || c.op == SHIM_D3D_OP_UPDATE_SUBRESOURCE) {
        // Only the buffer written and its place in the order are compared, not the bytes. An unmap
        // is dropped above because its map already counts as the write.
        out.push_back("write " + std::to_string(c.object));
        continue;
      }
      out.push_back(std::string(ShimD3D_OpName(c.op)) + " " + std::to_string(c.stage) + " " +
                    std::to_string(c.slot) + " " + std::to_string(c.object) + " " + std::to_string(c.a));
    }
    return out;
  };
  // The list is not reset after this flush, so the worker below runs the very same records.
  R_FlushComputeCmds(frame.get());
  const std::vector<std::string> immediate = significant(present());

  ID3D11DeviceContext* deferred = nullptr;
  ASSERT_EQ(R_GetCreatedDevice()->CreateDeferredContext(0, &deferred), S_OK);
  const GfxComputeCmdStats before = R_GetComputeCmdStats();
  // After this the job owns the recording, and the flush that follows finishes it and plays the
  // list on the immediate context. That is why the deferred context is released only at the end of
  // the test.
  R_QueueComputeCmdsFor(frame.get(), deferred);
  EXPECT_EQ(frame->stageDone[0].load(), 1u) << "the compute work is marked present";
  R_FlushComputeCmds(frame.get());
  EXPECT_EQ(frame->computePending.load(), 0u);
  // One more worker run shows that the commands took the worker path. Without this check, a fall
  // back to the immediate path would also give equal calls.
  EXPECT_EQ(R_GetComputeCmdStats().workerRuns, before.workerRuns + 1);
  const std::vector<ShimD3DCallRecord> calls = present();
  bool executed = false;
  for (const ShimD3DCallRecord& c : calls) executed = executed || c.op == SHIM_D3D_OP_EXECUTE_COMMAND_LIST;
  EXPECT_TRUE(executed) << "the deferred context's list runs on the immediate context";
  const std::vector<std::string> worker = significant(calls);
  // Two empty lists would compare as equal, so the first one must hold something.
  EXPECT_FALSE(immediate.empty());
  EXPECT_EQ(worker, immediate);
  deferred->Release();
}

// A frame dropped at a lost presentation never flushes its compute job; the
// job records into its record's deferred context, so releasing the record
// meshes lets it end first.
TEST_F(SubdivCompute, ReleasingTheRecordMeshesLetsAQueuedComputeJobEndFirst) {
  const GfxRecordMeshes* meshes = R_GetRecordMeshes(0);
  ASSERT_NE(meshes, nullptr);
  ASSERT_NE(meshes->deferred, nullptr);
  add(6, GfxSubdivLevelCmd{&surface, 64});
  const GfxComputeCmdStats before = R_GetComputeCmdStats();
  // The job is queued but on purpose not flushed, so the shutdown below is the only step that can
  // wait for it.
  R_QueueComputeCmdsFor(frame.get(), meshes->deferred);
  R_ShutdownDynamicMesh();
  EXPECT_EQ(frame->computePending.load(), 0u);
  EXPECT_EQ(R_GetComputeCmdStats().workerRuns, before.workerRuns + 1) << "the job ran before its context went";
  // The shutdown released the context this pointed to, so the frame must not keep the address.
  frame->computeDeferred = nullptr;
  // Makes the meshes again, so that TearDown stops a device in the state SetUp left it.
  R_InitDynamicMesh();
}

// ---- CPU data ----------------------------------------------------------------

GfxSubdivSurface threeLevels(GfxSubdivLevel (&lv)[3]) {
  // Clears the caller's array before filling it. The surface returned holds a pointer to that
  // array, so the array has to outlive the surface.
  lv[0] = {};
  lv[1] = {};
  lv[2] = {};
  // The outputs lie one behind the other after the 50 base vertices: level 0 starts at 50, level 1
  // at 50 + 200 = 250 and level 2 at 250 + 800 = 1050.
  lv[0].outputVertexCount = 200, lv[0].outputVertexOffset = 50;
  lv[1].outputVertexCount = 800, lv[1].outputVertexOffset = 250;
  lv[2].outputVertexCount = 3200, lv[2].outputVertexOffset = 1050;
  // Level 2's values run from 11 to 19 without a repeat, so two swapped words show up in the
  // comparison.
  lv[2].faceCount = 11, lv[2].faceValue = 12, lv[2].edgeCount = 13, lv[2].edgeValues[0] = 14;
  lv[2].edgeValues[1] = 15, lv[2].vertexCount = 16, lv[2].vertexValue = 17, lv[2].normalCount = 18;
  lv[2].transitionCount = 19;
  GfxSubdivSurface s{};
  s.baseVertexCount = 50;
  s.levelCount = 3;
  s.levels = lv;
  return s;
}

TEST(SubdivConstants, PointWordsOfLevel0AndLevel2) {
  GfxSubdivLevel lv[3];
  const GfxSubdivSurface s = threeLevels(lv);
  uint32_t w[R_SUBDIV_POINT_WORDS];
  // A = 12: a vertex takes 28 bytes.
  R_SubdivPointWords(&s, 0, 4096, 12, w);
  EXPECT_EQ(w[9], 12u);
  // Words 10 and 11 say where a level reads positions and attributes, words 12 and 13 where it
  // writes them. A block of vertices holds all its positions, 16 bytes each, and then all its
  // attributes. Here the output starts at 4096 + 50 x 28 = 5496, and its attributes at 5496 + 200
  // x 16 = 8696.
  EXPECT_EQ(w[10], 4096u) << "level 0 reads from the base";
  EXPECT_EQ(w[11], 4096u + 50 * 16) << "behind the base vertices' positions";
  EXPECT_EQ(w[12], 4096u + 50 * 28);
  EXPECT_EQ(w[13], 4096u + 50 * 28 + 200 * 16);
  R_SubdivPointWords(&s, 2, 4096, 12, w);
  // Level 2 reads what level 1 wrote, from 4096 + 250 x 28 = 11096, with attributes at 11096 + 800
  // x 16 = 23896. It writes from 33496, with attributes at 84696.
  const uint32_t expected[R_SUBDIV_POINT_WORDS] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 12,
                                                   4096 + 250 * 28, 4096 + 250 * 28 + 800 * 16,
                                                   4096 + 1050 * 28, 4096 + 1050 * 28 + 3200 * 16};
  for (uint32_t i = 0; i < R_SUBDIV_POINT_WORDS; ++i) EXPECT_EQ(w[i], expected[i]) << "word " << i;
}

// The block is a plain byte array, so the value is copied out; reading it through a cast pointer
// would break the aliasing rules and might be misaligned.
float f32At(const uint8_t* block, uint32_t at) {
  float v;
  std::memcpy(&v, block + at, 4);
  return v;
}
uint32_t u32At(const uint8_t* block, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, block + at, 4);
  return v;
}

TEST(SubdivConstants, TheTessellationBlockLaysOutItsFieldsAndScalesByTheSetting) {
  GfxSubdivLevel lv[3];
  GfxSubdivSurface s = threeLevels(lv);
  // The last two numbers are the first patch and the patch count. Part 1 starts behind the 6
  // patches of part 0 and has 9, which together make the level's 15 regular patches.
  const GfxSubdivLevelPart parts[2] = {{0, 0, 0, 6}, {0, 0, 6, 9}};
  lv[1].parts = parts, lv[1].partCount = 2;
  lv[1].regularPatchCount = 15, lv[1].irregularPatchCount = 5;
  GfxSubdivFrameView view{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) view.viewProjection[i][j] = float(i * 4 + j);
  view.origin[0] = 100, view.origin[1] = 200, view.origin[2] = 300;
  const GfxSubdivSettings adaptive{R_ADAPTIVE_SUBDIV_TAGGED, 3, 1.0f, 2.0f};
  R_SetSubdivSettings(&adaptive);

  GfxTessFactorCmd world{R_TESS_WORLD, 2, &s, 1000, {}};
  // The 1 names the part to draw and 2.0 is the scale. The position is in world units, while the
  // transform built for comparison below holds it multiplied by 4096.
  world.world = {{0, 0, 0, 1}, {10, 20, 30}, 1, 2.0f};
  uint8_t b[R_SUBDIV_CONSTANTS_BYTES];
  uint32_t patches = 0;
  ASSERT_TRUE(R_BuildTessFactorBlock(&world, 1, &view, b, &patches));
  EXPECT_EQ(patches, 9u) << "the named part's patches";
  const uint32_t a = 12;  // coloured, not lightmapped
  // Level 0's output starts behind the 50 base vertices of 28 bytes, at 1400, and its attributes
  // follow its 200 positions, at 4600.
  EXPECT_EQ(u32At(b, 40), 50u * (a + 16)) << "level 1 reads level 0's output";
  EXPECT_EQ(u32At(b, 44), 50u * (a + 16) + 200 * 16);
  EXPECT_EQ(u32At(b, 48), 1000u + 5 * 4);
  EXPECT_EQ(u32At(b, 76), 6u);
  EXPECT_EQ(u32At(b, 80), 9u);
  EXPECT_FLOAT_EQ(f32At(b, 84), 500.0f) << "1 / (2 x 0.001)";
  EXPECT_FLOAT_EQ(f32At(b, 88), 15.0f);
  EXPECT_FLOAT_EQ(f32At(b, 92), 4.0f) << "2^(2 - 1 + 1)";
  float m[4][4];
  const GfxInstanceTransform t{{0, 0, 0, 1}, {10 * 4096, 20 * 4096, 30 * 4096}};
  const float scale[4] = {2, 2, 2, 2}, eye[4] = {100, 200, 300, -1};
  // The expected matrix comes from the same builder with the inputs spelled out. The check of row
  // 3 then pins one number by hand: 10 - 100 = -90.
  R_BuildInstanceMatrix(m, t, scale, eye);
  EXPECT_EQ(std::memcmp(b + 96, m, 64), 0);
  EXPECT_FLOAT_EQ(f32At(b, 96 + 48), -90.0f) << "row 3: the position less the view origin";
  EXPECT_EQ(std::memcmp(b + 160, view.viewProjection, 64), 0);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(f32At(b, 224 + 4 * i), 0.0f) << "world surfaces are not re-centred";

  // A fixed surface under "Enabled if tagged", and the same surface
  // "Always enabled"; a whole-surface record takes the level's count.
  s.flags = R_SUBDIV_FIXED;
  // A part of -1 stands for the whole level, so the first patch becomes 0 and the count the
  // level's 15.
  world.world.part = -1;
  ASSERT_TRUE(R_BuildTessFactorBlock(&world, 1, &view, b, &patches));
  EXPECT_EQ(u32At(b, 76), 0u);
  EXPECT_EQ(u32At(b, 80), 15u);
  // This is the largest finite float. Tagged mode gives it to a fixed surface, and "Always
  // enabled" brings the 500 back for the same surface.
  EXPECT_FLOAT_EQ(f32At(b, 84), 3.4028235e38f);
  EXPECT_FLOAT_EQ(f32At(b, 88), 4.0f);
  const GfxSubdivSettings always{R_ADAPTIVE_SUBDIV_ALWAYS, 3, 1.0f, 2.0f};
  R_SetSubdivSettings(&always);
  ASSERT_TRUE(R_BuildTessFactorBlock(&world, 1, &view, b, &patches));
  EXPECT_FLOAT_EQ(f32At(b, 84), 500.0f);

  // A vertex-lit static model instance: its base, its placement, re-centred.
  GfxTessFactorCmd inst{R_TESS_STATIC_MODEL, 1, &s, 0, {}};
  inst.instance = {{1, 2, 3}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 3.0f, R_TESS_INSTANCE_VERTEX_LIT, nullptr};
  // The record holds a pointer to s, so a base set after the record was made still counts.
  s.vertexLitBase = 8192;
  lv[0].regularPatchCount = 4;
  ASSERT_TRUE(R_BuildTessFactorBlock(&inst, 0, &view, b, &patches));
  EXPECT_EQ(u32At(b, 40), 8192u);
  // The first axis (0, 1, 0) times 3 puts 3 in row 0, column 1, and the second axis (-1, 0, 0)
  // puts -3 in row 1, column 0. The origin in row 3 is not scaled.
  EXPECT_FLOAT_EQ(f32At(b, 96 + 4), 3.0f) << "axes times the scale";
  EXPECT_FLOAT_EQ(f32At(b, 96 + 16), -3.0f);
  EXPECT_FLOAT_EQ(f32At(b, 96 + 12), 0.0f);
  EXPECT_FLOAT_EQ(f32At(b, 96 + 48 + 8), 3.0f) << "row 3: the origin";
  EXPECT_FLOAT_EQ(f32At(b, 96 + 60), 1.0f);
  // The instance's matrix does not have the view origin taken off, so the block carries that
  // origin separately; a world surface has zeros here.
  EXPECT_FLOAT_EQ(f32At(b, 224 + 4), 200.0f) << "the view origin";

  // No patches: the record is skipped.
  lv[0].regularPatchCount = 0;
  EXPECT_FALSE(R_BuildTessFactorBlock(&inst, 0, &view, b, &patches));
  // The settings are global and this suite has no fixture to reset them, so the test does so
  // itself.
  R_SetSubdivSettings(nullptr);
}

TEST(SubdivConstants, VariantsAndAttributeSizesFollowTheSurfaceFlags) {
  struct Case {
    uint8_t flags;
    bool vertexLit;
    uint32_t attributes;
    const char* normal;
    const char* unpack;
  } cases[] = {
      {R_SUBDIV_SURF_NO_COLOR, false, 8, "subdiv/cs_normal", "subdiv/cs_packed_to_subdiv"},
      {0, false, 12, "subdiv/cs_normal_color", "subdiv/cs_packed_to_subdiv_color"},
      {R_SUBDIV_SURF_LIGHTMAP | R_SUBDIV_SURF_NO_COLOR, false, 16, "subdiv/cs_normal_lightmap",
       "subdiv/cs_packed_to_subdiv_lightmap"},
      {R_SUBDIV_SURF_LIGHTMAP, false, 20, "subdiv/cs_normal_lightmap_color", "subdiv/cs_packed_to_subdiv_lightmap_color"},
      {R_SUBDIV_SURF_TENSION, false, 12, "subdiv/cs_normal_tension", "subdiv/cs_packed_to_subdiv_color"},
      {R_SUBDIV_SURF_TENSION | R_SUBDIV_SURF_NO_COLOR, false, 12, "subdiv/cs_normal_tension",
       "subdiv/cs_packed_to_subdiv"},
      {R_SUBDIV_SURF_LIGHTMAP | R_SUBDIV_SURF_NO_COLOR, true, 28, "subdiv/cs_normal_vertexlit",
       "subdiv/cs_packed_to_subdiv_vertexlit"},
      {R_SUBDIV_SURF_TENSION, true, 32, "subdiv/cs_normal_vertexlit_color", "subdiv/cs_packed_to_subdiv_vertexlit_color"},
  };
  // The sizes add up as 8 bytes, plus 4 for colour or tension, plus 8 for a lightmap. Vertex
  // lighting adds 20 in place of the lightmap's 8: 8 + 20 = 28, and 32 with colour. Colour and
  // tension together still add only 4.
  for (const Case& c : cases) {
    GfxSubdivSurface s{};
    s.surfaceFlags = c.flags;
    // The size function takes a number where the variant function takes a flag; in these cases 200
    // counts as vertex lit and 127 does not.
    EXPECT_EQ(R_SubdivAttributeSize(&s, c.vertexLit ? 200 : 127), c.attributes) << int(c.flags);
    EXPECT_STREQ(R_SubdivShaderName(R_SubdivVariant(R_SUBDIV_CS_NORMAL, &s, c.vertexLit)), c.normal);
    // Tension does not change the unpack shader, which follows colour alone in those cases; only
    // the normal and transition shaders have a tension variant.
    EXPECT_STREQ(R_SubdivShaderName(R_SubdivVariant(R_SUBDIV_CS_UNPACK, &s, c.vertexLit)), c.unpack);
    // "subdiv/" is 7 characters and "cs_normal" is 9, so the replacement swaps the stem and keeps
    // the suffix: "subdiv/cs_normal_color" becomes "subdiv/cs_transition_point_color".
    const std::string transition = std::string(c.normal).replace(7, 9, "cs_transition_point");
    EXPECT_STREQ(R_SubdivShaderName(R_SubdivVariant(R_SUBDIV_CS_TRANSITION, &s, c.vertexLit)), transition.c_str());
  }
}

TEST(SubdivConstants, OnlyTheKindsTheTableNamesRunWithoutABarrier) {
  std::string runs;
  for (uint32_t k = 0; k < R_COMPUTE_CMD_KINDS; ++k) runs += R_ComputeKindRunsWithoutBarrier(k) ? 'y' : 'n';
  // 0-2, then per level: factors (no only at level 0), transitions, faces,
  // edges, vertices, normals.
  EXPECT_EQ(runs, "yny" "nyynnn" "yyynnn" "yyynnn" "yyynnn");
}

}  // namespace
