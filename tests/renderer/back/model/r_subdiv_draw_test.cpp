// Drawing subdivided surfaces: the level choice and the drawn level under
// each r_adaptiveSubdiv setting, sizes, the stream and index binds on the
// recording device (no call for what is bound), the level draw loop and its
// patch constants, the skinned and velocity binds, the subdomain mapping
// table against hand-built slots, and the releases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/model/r_subdiv_draw.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"

namespace {

// Holds subdivision settings in place for one block and passes null on leaving it. The destructor
// does not put back what was set before, so scopes do not stack: once an inner scope ends, the
// outer one's values are gone too.
struct SettingsScope {
  explicit SettingsScope(const GfxSubdivSettings& s) { R_SetSubdivSettings(&s); }
  ~SettingsScope() { R_SetSubdivSettings(nullptr); }
};

// A cube reaching 10 units from its centre, with size 100 and four levels. The levels pointer
// stays null, so it suits only calls that read the surface's own fields and never a level record.
GfxSubdivSurface boxSurface() {
  GfxSubdivSurface s{};
  s.boundsHalfSize[0] = s.boundsHalfSize[1] = s.boundsHalfSize[2] = 10.0f;
  s.sizeValue = 100.0f;
  s.levelCount = 4;
  return s;
}

constexpr float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The level is log2 of (size / distance) over the base size, floored at 0 and capped by the limit.
// A size of 100 counting as 4 base sizes makes the base size 25: at x = 12 the box face is 2 away,
// 100 / 2 = 50, 50 / 25 = 2, level 1. At x = 18 the ratio is 0.5, whose negative logarithm becomes
// level 0.
TEST(SubdivLevels, TheViewsLevelFollowsTheDistanceToTheBoxOnABase2LogScale) {
  // With a base factor of 25000, a size of 100 is 4 base sizes: level 2.
  const SettingsScope scope({R_ADAPTIVE_SUBDIV_TAGGED, 3, 25000.0f, 1.0f});
  const GfxSubdivSurface s = boxSurface();
  GfxSubdivSurface minOne = s;
  // The flag raises a result of 0 to 1 and leaves higher levels alone, so the two columns differ
  // only in the last two rows.
  minOne.flags = R_SUBDIV_MIN_ONE_LEVEL;
  const float origin[3] = {0, 0, 0};
  struct Case {
    float viewX;
    uint32_t level, minOneLevel;
  } cases[] = {
      {0.0f, 2, 2},   // inside the box: distance 0 counts as 1
      {10.5f, 2, 2},  // half a unit off its face counts as 1
      {11.0f, 2, 2},  // 1: size 100
      {12.0f, 1, 1},  // 2: size 50, two base sizes
      {14.0f, 0, 1},  // 4: one base size, and the flag's minimum
      {18.0f, 0, 1},  // 8: below one base size
  };
  for (const Case& c : cases) {
    const GfxSubdivView view{{c.viewX, 0, 0}, 1.0f};
    EXPECT_EQ(R_SubdivLevelForView(&view, &s, origin, IDENTITY, 1.0f), c.level) << c.viewX;
    EXPECT_EQ(R_SubdivLevelForView(&view, &minOne, origin, IDENTITY, 1.0f), c.minOneLevel) << c.viewX;
  }
  // The instance's placement: a box centred 5 units along its x axis,
  // turned onto world y and doubled, at (100, 0, 0): centre (100, 10, 0),
  // half-size 20; a view 22 units off in x is 2 from it, at twice the size.
  GfxSubdivSurface off = s;
  off.boundsCenter[0] = 5.0f;
  // The first row is where the surface's own x axis points in the world, here +y. The centre
  // offset of 5 is doubled to 10 and added along y.
  const float turned[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  const float at[3] = {100, 0, 0};
  const GfxSubdivView view{{122, 10, 0}, 1.0f};
  // The box face lies at x = 100 + 20 = 120, which puts the view 2 away. The scale also doubles
  // the size value: 200 / 2 = 100, four base sizes, level 2. Without the doubled size the result
  // would be 50 and level 1.
  EXPECT_EQ(R_SubdivLevelForView(&view, &off, at, turned, 2.0f), 2u);
  // The limit caps it.
  const SettingsScope capped({R_ADAPTIVE_SUBDIV_ALWAYS, 1, 25000.0f, 1.0f});
  EXPECT_EQ(R_SubdivLevelForView(&view, &off, at, turned, 2.0f), 1u);
}

TEST(SubdivLevels, DisabledAdaptiveSubdivisionGivesTheLimitToEveryInstance) {
  const SettingsScope scope({R_ADAPTIVE_SUBDIV_DISABLED, 2, 25000.0f, 1.0f});
  const GfxSubdivSurface s = boxSurface();
  const float origin[3] = {0, 0, 0};
  // At x = 50 the box is 40 units away and its size of 2.5 would give level 0 if distance counted.
  // The expected 2 at each distance is the limit itself.
  for (float x : {0.0f, 50.0f, 5000.0f}) {
    const GfxSubdivView view{{x, 0, 0}, 1.0f};
    EXPECT_EQ(R_SubdivLevelForView(&view, &s, origin, IDENTITY, 1.0f), 2u) << x;
  }
  // Its patch constants take the fixed edge scale.
  uint32_t w[6];
  // The patch constants are six 32-bit words: three floats first, then three integers. memcpy
  // reads a float's bits back out of its word without breaking the aliasing rules.
  R_SubdivPatchWords(&s, 0, 1, 0, 0, w);
  float edge;
  std::memcpy(&edge, &w[0], 4);
  // This is the largest finite float.
  EXPECT_EQ(edge, 3.4028235e38f);
}

// The drawn level is one less than a starting level that is first held to the surface's level
// count, and it stops at 0. An unflagged surface in tagged mode starts from the chosen level; the
// other rows start from the limit. Chosen 9 with 4 levels gives 4 - 1 = 3, above what a limit of 3
// would allow, so the limit is not applied again to a chosen level here. In the always row, a
// limit of 2 gives 1 although 3 was chosen.
TEST(SubdivLevels, TheDrawnLevelByTheSetting) {
  struct Case {
    uint32_t mode;
    uint32_t flags;
    uint32_t levelCount, chosen, limit;
    uint32_t drawn;
  } cases[] = {
      {R_ADAPTIVE_SUBDIV_TAGGED, 0, 4, 3, 3, 2},              // the chosen level less one
      {R_ADAPTIVE_SUBDIV_TAGGED, 0, 4, 9, 3, 3},              // within the surface's levels
      {R_ADAPTIVE_SUBDIV_TAGGED, 0, 4, 0, 3, 0},              // never below level 0
      {R_ADAPTIVE_SUBDIV_TAGGED, R_SUBDIV_FIXED, 4, 1, 3, 2},  // fixed: the limit less one
      {R_ADAPTIVE_SUBDIV_TAGGED, R_SUBDIV_FIXED, 4, 1, 0, 0},
      {R_ADAPTIVE_SUBDIV_ALWAYS, 0, 4, 3, 2, 1},
      {R_ADAPTIVE_SUBDIV_DISABLED, 0, 2, 3, 3, 1},
  };
  for (const Case& c : cases) {
    // A fresh scope for each row, because the limit is read from the current settings and is not
    // passed to the call.
    const SettingsScope scope({c.mode, c.limit, 1.0f, 1.0f});
    GfxSubdivSurface s{};
    s.flags = c.flags;
    s.levelCount = c.levelCount;
    EXPECT_EQ(R_SubdivDrawLevel(&s, c.chosen), c.drawn) << c.mode << " " << c.flags << " " << c.chosen;
  }
}

// Vertex sizes fit a 24-byte base, 4 more with colour and 20 more with vertex lighting, so a
// coloured, lit vertex takes 24 + 4 + 20 = 48. Lighting values 128 and 255 both count as lit.
TEST(SubdivLevels, SizesOfALevelsVerticesAndPatches) {
  GfxSubdivLevel lv[2] = {};
  lv[1].outputVertexCount = 10, lv[1].outputVertexOffset = 5;
  lv[1].regularPatchCount = 7, lv[1].irregularPatchCount = 2;
  GfxSubdivSurface s{};
  s.levelCount = 2, s.levels = lv;
  struct Case {
    uint8_t flags, lighting;
    uint32_t vertexBytes;
  } cases[] = {{R_SUBDIV_SURF_NO_COLOR, 0, 24},
               {R_SUBDIV_SURF_TENSION, 0, 28},
               {R_SUBDIV_SURF_NO_COLOR, 128, 44},
               {0, 255, 48}};
  for (const Case& c : cases) {
    s.surfaceFlags = c.flags;
    EXPECT_EQ(R_SubdivVertexBytes(&s, c.lighting), c.vertexBytes);
    // The size runs from the start of the vertex buffer to the end of the level's output: 5
    // vertices before it plus its own 10, hence 15.
    EXPECT_EQ(R_SubdivLevelVertexBytes(&s, 1, c.lighting), 15 * c.vertexBytes);
  }
  // Regular and irregular patches both count, at 4 bytes each: (7 + 2) * 4 = 36.
  EXPECT_EQ(R_SubdivLevelPatchBytes(&s, 1), 36u);
  EXPECT_EQ(R_SubdivLevelPatchBytes(&s, 2), 0u) << "no such level";
}

// ---- binds and draws on the recording device ----------------------------------

class SubdivDraw : public ::testing::Test {
 protected:
  // Runs once, before the first SetUp of this fixture, so the critical sections and the main
  // thread are set up before any test starts the device and takes the context lock.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  // Buffers by index: 0 backs all the views, 1 to 3 hold the levels' patch indices, 4 to 6 their
  // triangle indices, 7 the surface's vertices, 8 the vertex-lit entry, 9 this frame's dynamic
  // data and 10 the previous frame's. Views 0 to 5 go to the levels in pairs, 6 and 7 to the two
  // dynamic sets. Tests recognise a bind by which of these objects turns up.
  void SetUp() override {
    TestStartRenderDevice();
    R_SetSubdivSettings(nullptr);
    device = std::make_unique<GfxDeviceState>();
    device->context = R_GetCreatedContext();
    // Held through the whole test body and given back in TearDown, just before the device stops.
    R_LockGfxContext();
    source = std::make_unique<GfxSourceState>();
    // Each buffer gets all three bind flags, since the same array serves as vertex streams, index
    // buffers and raw views.
    for (auto& b : buffers)
      ASSERT_NE(R_AllocGpuBuffer(4096, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER,
                                 D3D11_USAGE_DEFAULT, nullptr, "test", &b), nullptr);
    for (auto& v : views) ASSERT_EQ(R_CreateRawBufferView(buffers[0], "test", &v), S_OK);
    for (uint32_t l = 0; l < 3; ++l) {
      levels[l].patchIndexBuffer = buffers[1 + l];
      levels[l].triangleIndexBuffer = buffers[4 + l];
      levels[l].patchViews[0] = views[2 * l];
      levels[l].patchViews[1] = views[2 * l + 1];
    }
    // Output ranges lie end to end behind the 10 base vertices: level 0 starts at 10, level 1 at
    // 10 + 40 = 50, level 2 at 50 + 160 = 210. The expected stream offsets in the tests below are
    // built on these numbers.
    levels[0].outputVertexCount = 40, levels[0].outputVertexOffset = 10;
    levels[1].outputVertexCount = 160, levels[1].outputVertexOffset = 50;
    levels[2].outputVertexCount = 640, levels[2].outputVertexOffset = 210;
    surface.surfaceFlags = R_SUBDIV_SURF_NO_COLOR;  // A = 8: 24-byte vertices
    surface.baseVertexCount = 10;
    surface.levelCount = 3;
    surface.levels = levels;
    surface.vertices = {1, buffers[7], nullptr, nullptr};
    // A byte offset, added in front of the vertex offset when an instance reads its vertices from
    // the lit entry.
    surface.vertexLitBase = 1000;
    lit = {buffers[8], nullptr, nullptr};
    dynamic = DynamicBufferSet{0, 4096, nullptr, buffers[9], views[6], nullptr};
    previous = DynamicBufferSet{0, 4096, nullptr, buffers[10], views[7], nullptr};
    frame = std::make_unique<GfxBackEndData>();
    frame->dynamicData = &dynamic;
    frame->previousDynamicData = &previous;
    R_SetSubdivDrawFrame(frame.get());
    // Closes the frame that recorded the setup's own calls, so a test's first count starts from
    // nothing.
    present();
  }
  // The shared pointers to the frame, settings and lookup are reset first, because they refer to
  // objects that die with the fixture. ClearState must come before the releases: a bound resource
  // is kept alive by the context, and the count of live objects at the end has to be zero.
  void TearDown() override {
    R_SetSubdivDrawFrame(nullptr);
    R_SetSubdivSettings(nullptr);
    R_SetSubdivSurfaceLookup(nullptr);
    device->context->ClearState();
    for (auto& v : views) R_ReleaseAndClear(&v);
    for (auto& b : buffers) R_ReleaseAndClearGpuBuffer(&b);
    present();
    R_UnlockGfxContext();
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
  // Ends the current frame and returns its record. Each call therefore also marks the start of the
  // next count, and some tests call it only to discard calls they do not want counted.
  ShimD3DFrame present() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame f;
    EXPECT_TRUE(ShimD3D_LastFrame(&f));
    return f;
  }
  static uint32_t countOf(const ShimD3DFrame& f, ShimD3DOp op) {
    uint32_t n = 0;
    for (const ShimD3DCallRecord& c : f.calls) n += c.op == op;
    return n;
  }
  // Compares the stream state kept in the device structure, not the recorded calls, so it also
  // holds when a bind was skipped because nothing had changed.
  void expectStream(uint32_t k, const ID3D11Buffer* buffer, uint32_t offset, uint32_t stride) {
    EXPECT_EQ(device->streams[k].buffer, buffer) << "stream " << k;
    EXPECT_EQ(device->streams[k].offset, offset) << "stream " << k;
    EXPECT_EQ(device->streams[k].stride, stride) << "stream " << k;
  }
  GfxDrawContext ctx() { return {source.get(), device.get()}; }

  std::unique_ptr<GfxDeviceState> device;
  std::unique_ptr<GfxSourceState> source;
  // Null from the start, so every slot has a defined value before SetUp fills it.
  ID3D11Buffer* buffers[11] = {};
  ID3D11ShaderResourceView* views[8] = {};
  GfxSubdivLevel levels[3] = {};
  GfxSubdivSurface surface{};
  GfxSubdivLitEntry lit{};
  DynamicBufferSet dynamic{}, previous{};
  std::unique_ptr<GfxBackEndData> frame;
};

// Binding compares each stream's buffer, offset and stride with the device state and sends only
// what differs. In the third bind only the second stream's offset moves, from 64 to 128, which
// gives one call on slot 1.
TEST_F(SubdivDraw, BindingTheSameStreamsTwiceMakesNoCallAndAChangeSendsOnlyItsSpan) {
  R_SetSubdivVertexStreams(device.get(), buffers[0], 0, 16, buffers[0], 64, 8);
  ShimD3DFrame f = present();
  EXPECT_EQ(countOf(f, SHIM_D3D_OP_SET_VERTEX_BUFFER), 2u) << "streams 0 and 1; stream 2 was clear";
  R_SetSubdivVertexStreams(device.get(), buffers[0], 0, 16, buffers[0], 64, 8);
  EXPECT_EQ(countOf(present(), SHIM_D3D_OP_SET_VERTEX_BUFFER), 0u);
  R_SetSubdivVertexStreams(device.get(), buffers[0], 0, 16, buffers[0], 128, 8);
  f = present();
  ASSERT_EQ(countOf(f, SHIM_D3D_OP_SET_VERTEX_BUFFER), 1u);
  for (const ShimD3DCallRecord& c : f.calls) {
    if (c.op == SHIM_D3D_OP_SET_VERTEX_BUFFER) {
      EXPECT_EQ(c.slot, 1u);
    }
  }
  // A third stream left bound by another draw is cleared.
  R_SetVertexStream(device.get(), 2, buffers[1], 4, 0);
  // Drops the call that bound stream 2, so that the next count holds nothing but the call that
  // clears it.
  present();
  R_SetSubdivVertexStreams(device.get(), buffers[0], 0, 16, buffers[0], 128, 8);
  EXPECT_EQ(countOf(present(), SHIM_D3D_OP_SET_VERTEX_BUFFER), 1u);
  expectStream(2, nullptr, 0, 0);
}

// A level refines what the level before it wrote, and level 0 reads the base vertices at the start
// of the buffer. Within such a range all 16-byte positions come first and the attributes follow,
// which is why stream 1 starts at the range's offset plus its vertex count times 16.
TEST_F(SubdivDraw, ALevelsInputStreamsFollowThePreviousLevelsOutput) {
  R_BindSubdivLevel(device.get(), &surface, 0, nullptr);
  expectStream(0, buffers[7], 0, 16);
  expectStream(1, buffers[7], 10 * 16, 8);
  R_BindSubdivLevel(device.get(), &surface, 2, nullptr);
  // Level 2 reads level 1's output: 50 * 24 = 1200 for positions, then 1200 + 160 * 16 = 3760 for
  // attributes.
  expectStream(0, buffers[7], 50 * 24, 16);
  expectStream(1, buffers[7], 50 * 24 + 160 * 16, 8);
  // A vertex-lit instance reads its lighting entry from the surface's
  // vertex-lit base, with 28-byte attributes.
  R_BindSubdivLevel(device.get(), &surface, 1, &lit);
  // Lit vertices take 44 bytes, so level 0's output starts at 1000 + 10 * 44 = 1440 and its
  // attributes at 1440 + 640 = 2080. The attribute stride of 28 is what remains of 44 after the
  // position.
  expectStream(0, buffers[8], 1000 + 10 * 44, 16);
  expectStream(1, buffers[8], 1000 + 10 * 44 + 40 * 16, 28);
  // The refined output of a level, and none for a level without quads.
  levels[1].quadCount = 30;
  // Binding level 1's output gives the same streams as binding level 2's input, now together with
  // level 1's triangle indices.
  R_BindSubdivLevelOutput(device.get(), &surface, 1, nullptr);
  EXPECT_EQ(device->indexBuffer, buffers[5]);
  expectStream(0, buffers[7], 50 * 24, 16);
  expectStream(1, buffers[7], 50 * 24 + 160 * 16, 8);
  present();
  // Level 2 has no quads, so the call returns before touching the device, and the index buffer of
  // level 1 stays bound.
  R_BindSubdivLevelOutput(device.get(), &surface, 2, nullptr);
  EXPECT_EQ(present().calls.size(), 0u);
  EXPECT_EQ(device->indexBuffer, buffers[5]);
}

// Levels 0 to 2 are drawn in order, each with its own patch indices and constants. The first-patch
// index grows by 4 for each regular patch: 100, then 112 after level 0's three patches, then 120
// after level 2's two.
TEST_F(SubdivDraw, TheLevelLoopDrawsEachLevelsPatchesAndALevelWithoutThemDrawsNothing) {
  levels[0].regularPatchCount = 3;
  levels[1].regularPatchCount = 0;
  levels[2].regularPatchCount = 2;
  const uint32_t next = R_DrawSubdivLevels(ctx(), &surface, 2, nullptr, 100);
  EXPECT_EQ(next, 100u + 4 * 3 + 4 * 2) << "level 1 leaves the first-patch index as it was";
  const ShimD3DFrame f = present();
  ASSERT_EQ(f.draws.size(), 2u);
  // Each regular patch takes 16 indices, matching the 16-point patch topology.
  EXPECT_EQ(f.draws[0].count, 3u * 16);
  EXPECT_EQ(f.draws[1].count, 2u * 16);
  ShimD3DPipelineState s{};
  ASSERT_TRUE(ShimD3D_DrawState(f, 1, &s));
  EXPECT_EQ(s.topology, D3D11_PRIMITIVE_TOPOLOGY(R_PATCH_TOPOLOGY_16));
  EXPECT_EQ(s.indexBuffer, ShimD3D_ObjectId(buffers[3])) << "level 2's patch indices";
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_HS].views[0], ShimD3D_ObjectId(levels[2].patchViews[1]));
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_HS].constantBuffers[R_SUBDIV_PATCH_CONSTANTS_SLOT],
            ShimD3D_ObjectId(R_GetSubdivPatchConstantBuffer()));
  // The patch constants of the last draw.
  std::vector<uint8_t> bytes;
  // One constant buffer serves the whole loop, so reading it afterwards shows only what the last
  // draw, level 2, wrote.
  ASSERT_TRUE(ShimD3D_ReadTexels(R_GetSubdivPatchConstantBuffer(), 0, &bytes));
  uint32_t w[6];
  std::memcpy(w, bytes.data(), sizeof(w));
  EXPECT_EQ(w[3], 2u) << "the level";
  // The index before level 2's patches are added: 100 + 4 * 3. The 120 returned above is the value
  // for whatever is drawn next.
  EXPECT_EQ(w[4], 112u) << "the running first-patch index";
}

// The third word is 2 to the power (drawn - level + 1): drawn 2 at level 0 gives 8, at level 2
// gives 2. Adaptive surfaces get a finite edge scale and a maximum of 15; the others get the
// largest float and the level factor as their maximum. The fixed flag counts in tagged mode but
// not in always mode. Sources 1 and 3 both give 1 << 24, so the last word holds a flag and not the
// source number.
TEST_F(SubdivDraw, PatchConstantsByTheSettingAndTheDepthHackFlag) {
  struct Case {
    uint32_t mode, flags;
    uint32_t level, drawn;
    uint8_t source;
    float edge, maxFactor, levelFactor;
    uint32_t word5;
  } cases[] = {
      {R_ADAPTIVE_SUBDIV_TAGGED, 0, 0, 2, 0, 250.0f, 15.0f, 8.0f, 0},
      {R_ADAPTIVE_SUBDIV_TAGGED, R_SUBDIV_FIXED, 1, 2, 1, 3.4028235e38f, 4.0f, 4.0f, 1u << 24},
      {R_ADAPTIVE_SUBDIV_ALWAYS, R_SUBDIV_FIXED, 2, 2, 0, 250.0f, 15.0f, 2.0f, 0},
      {R_ADAPTIVE_SUBDIV_DISABLED, 0, 0, 0, 3, 3.4028235e38f, 2.0f, 2.0f, 1u << 24},
  };
  for (const Case& c : cases) {
    const SettingsScope scope({c.mode, 3, 1.0f, 4.0f});
    surface.flags = c.flags;
    uint32_t w[6];
    R_SubdivPatchWords(&surface, c.level, c.drawn, 9, c.source, w);
    // Only the first three words are floats; the remaining three are compared as integers below.
    float f[3];
    std::memcpy(f, w, sizeof(f));
    EXPECT_FLOAT_EQ(f[0], c.edge);
    EXPECT_FLOAT_EQ(f[1], c.maxFactor);
    EXPECT_FLOAT_EQ(f[2], c.levelFactor);
    EXPECT_EQ(w[3], c.level);
    EXPECT_EQ(w[4], 9u);
    EXPECT_EQ(w[5], c.word5);
  }
}

TEST_F(SubdivDraw, SkinnedLevelsReadTheFramesDynamicDataAndVelocityThePreviousFrames) {
  // The count and first index start at 99 so that the 24 and 0 checked below can only have come
  // from the call.
  GfxDrawPrimArgs draw{99, 99, 0};
  EXPECT_FALSE(R_BindSubdivTriangles(ctx(), &surface, 1, 512, &draw)) << "no quads";
  levels[1].quadCount = 12;
  ASSERT_TRUE(R_BindSubdivTriangles(ctx(), &surface, 1, 512, &draw));
  // Two triangles for each of the 12 quads.
  EXPECT_EQ(draw.primCount, 24u);
  EXPECT_EQ(draw.baseIndex, 0u);
  EXPECT_EQ(device->indexBuffer, buffers[5]);
  // Triangles draw the finished level, so the offset is level 1's own output behind the instance's
  // base: 512 + 50 * 24 = 1712.
  expectStream(0, buffers[9], 512 + 50 * 24, 16);
  expectStream(1, buffers[9], 512 + 50 * 24 + 160 * 16, 8);

  levels[1].regularPatchCount = 4;
  present();
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
  R_BindSubdivVelocity(ctx(), &surface, 1, 512, 2048, true, false);
  // Velocity draws patches, so it reads level 1's input, which is level 0's output: 512 + 10 * 24
  // = 752.
  expectStream(0, buffers[9], 512 + 10 * 24, 16);
  expectStream(1, buffers[9], 512 + 10 * 24 + 40 * 16, 8);
  EXPECT_EQ(device->indexBuffer, buffers[2]) << "level 1's patch indices";
  // Points into the source state, so the check after the second bind sees the values that bind
  // wrote.
  const float* parms = source->input.consts[CONST_SRC_CODE_MODEL_VELOCITY_SKINNED_PARMS];
  EXPECT_EQ(parms[1], 0.0f);
  // The byte stride of a position.
  EXPECT_EQ(parms[2], 16.0f);
  EXPECT_EQ(parms[3], float(2048 + 10 * 24)) << "the previous frame's positions";
  ShimD3DPipelineState s{};
  ShimD3D_GetContextState(device->context, &s);
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_VS].views[5], ShimD3D_ObjectId(previous.rawView));
  // With -1 as the previous base, the view and the offset both fall back to the current frame: 512
  // + 240 = 752, the same place stream 0 reads from.
  R_BindSubdivVelocity(ctx(), &surface, 1, 512, -1, true, true);
  ShimD3D_GetContextState(device->context, &s);
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_VS].views[5], ShimD3D_ObjectId(dynamic.rawView)) << "no previous base";
  EXPECT_EQ(parms[3], float(512 + 10 * 24));
}

TEST_F(SubdivDraw, TheInstanceOperationsReadTheSurfacesSubdivisionRecord) {
  const GfxSubdivDrawOps* ops = R_BuiltinSubdivDrawOps();
  // Static because the lookup is passed as a plain function pointer: a lambda that captures would
  // not convert to one, while a static local can be used without capture.
  static GfxSubdivSurface* g_surface;
  g_surface = &surface;
  // The pointer is only an opaque handle here. The lookup ignores its argument and hands back the
  // fixture's surface, so nothing in the test reads it as a real XSurface.
  const auto* xsurface = reinterpret_cast<const XSurface*>(&surface);
  GfxSubdivLevelInfo info{};
  EXPECT_FALSE(ops->level(xsurface, 0, &info)) << "no subdivision records without their loader";
  R_SetSubdivSurfaceLookup([](const XSurface*) -> const GfxSubdivSurface* { return g_surface; });
  levels[2].quadCount = 5, levels[2].regularPatchCount = 6;
  ASSERT_TRUE(ops->level(xsurface, 2, &info));
  EXPECT_EQ(info.quadCount, 5u);
  EXPECT_EQ(info.patchCount, 6u);
  // The surface has three levels, so 3 is the first index past the end.
  EXPECT_FALSE(ops->level(xsurface, 3, &info));
  const SettingsScope scope({R_ADAPTIVE_SUBDIV_TAGGED, 3, 1.0f, 1.0f});
  // In tagged mode a chosen level of 2 is drawn as level 1.
  EXPECT_EQ(ops->drawLevel(xsurface, 2), 1u);
  ops->bindLevel(ctx(), xsurface, 2);
  expectStream(0, buffers[7], 50 * 24, 16);
}

TEST_F(SubdivDraw, ReleasingASurfaceReleasesAndNullsEveryLevelObjectAndItsBuffer) {
  ID3D11Device* d = R_GetCreatedDevice();
  GfxSubdivLevel own[2] = {};
  for (GfxSubdivLevel& lv : own) {
    const uint32_t bind = D3D11_BIND_INDEX_BUFFER | D3D11_BIND_SHADER_RESOURCE;
    lv.patchIndexBuffer = R_AllocGpuBuffer(64, bind, D3D11_USAGE_DEFAULT, nullptr, "t", nullptr);
    lv.triangleIndexBuffer = R_AllocGpuBuffer(64, bind, D3D11_USAGE_DEFAULT, nullptr, "t", nullptr);
    ASSERT_NE(lv.patchIndexBuffer, nullptr);
    ASSERT_NE(lv.triangleIndexBuffer, nullptr);
    // The views are made on the fixture's buffer, which outlives the release, so it does not enter
    // into the difference counted below.
    for (auto& v : lv.patchViews) ASSERT_EQ(R_CreateRawBufferView(buffers[0], "t", &v), S_OK);
    for (auto& v : lv.topologyViews) ASSERT_EQ(R_CreateRawBufferView(buffers[0], "t", &v), S_OK);
    ASSERT_EQ(R_CreateRawBufferView(buffers[0], "t", &lv.transitionView), S_OK);
    ASSERT_EQ(R_CreateRawBufferView(buffers[0], "t", &lv.thirdPatchView), S_OK);
  }
  GfxSubdivSurface s{};
  s.levelCount = 2, s.levels = own;
  s.vertices.buffer = R_AllocGpuBuffer(64, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, nullptr, "t", nullptr);
  ASSERT_EQ(R_CreateRawBufferView(s.vertices.buffer, "t", &s.vertices.view), S_OK);
  (void)d;
  // Taken after everything is created, so the later comparison measures only what the release
  // removed.
  const uint32_t live = ShimD3D_LiveObjectCount();
  // A buffer record not in use is left alone.
  R_ReleaseSubdivBuffer(&s.vertices);
  EXPECT_NE(s.vertices.buffer, nullptr);
  s.vertices.inUse = 1;
  R_ReleaseSubdivSurface(&s);
  // Each of the two levels owns ten objects, two buffers and eight views, and the vertex record
  // owns a buffer and its view: 22 fewer in all.
  EXPECT_EQ(ShimD3D_LiveObjectCount(), live - 2 * 10 - 2);
  for (const GfxSubdivLevel& lv : own) {
    EXPECT_EQ(lv.patchIndexBuffer, nullptr);
    EXPECT_EQ(lv.triangleIndexBuffer, nullptr);
    for (auto* v : lv.topologyViews) EXPECT_EQ(v, nullptr);
    EXPECT_EQ(lv.transitionView, nullptr);
  }
  EXPECT_EQ(s.vertices.buffer, nullptr);
  EXPECT_EQ(s.vertices.inUse, 0u);
}

// ---- the subdomain mapping ----------------------------------------------------

using Slot = std::vector<float>;
// The table is flat: entries follow one another, each with a fixed number of slots, and each slot
// with a fixed number of floats.
Slot slotOf(const std::vector<float>& table, uint32_t entry, uint32_t slot) {
  const size_t at = (size_t(entry) * R_SUBDOMAIN_SLOTS + slot) * R_SUBDOMAIN_SLOT_FLOATS;
  return Slot(table.begin() + ptrdiff_t(at), table.begin() + ptrdiff_t(at + R_SUBDOMAIN_SLOT_FLOATS));
}
// Corner coordinates are written in 24ths, so the three of a point add up to 24. Elements 3 and 7
// are not coordinates and are left undivided: 3 marks a used slot and 7 is zero. The vectors are
// compared exactly, without tolerance.
Slot in24ths(std::initializer_list<float> v) {
  Slot s(v);
  for (size_t i = 0; i < s.size(); ++i)
    if (i != 3 && i != 7) s[i] /= 24.0f;
  return s;
}
// Counts marked slots wherever they stand. It gives the index of the first free slot only as long
// as the used ones come first, which the check for stray floats relies on.
uint32_t slotsUsed(const std::vector<float>& table, uint32_t entry) {
  uint32_t n = 0;
  for (uint32_t k = 0; k < R_SUBDOMAIN_SLOTS; ++k) n += slotOf(table, entry, k)[3] == 1.0f;
  return n;
}

// The records of the built-in stream for (0, 0, 0), (1, 1, 0), (2, 1, 0)
// and (3, 2, 1).
const std::vector<uint8_t> FOUR_RECORDS = {
    64, 18, 56, 7, 18, 7, 0, 18, 0, 56,
    69, 18, 56, 36, 18, 36, 7, 18, 7, 4, 18, 4, 0, 18, 0, 56,
    70, 18, 56, 42, 18, 42, 21, 18, 21, 7, 18, 7, 4, 18, 4, 0, 18, 0, 56,
    91, 18, 56, 49, 18, 49, 36, 18, 36, 14, 18, 14, 7, 18, 7, 5, 18, 5, 2, 18, 2, 0, 18, 0, 32, 18, 32, 56,
    255,
};

TEST(SubdomainMapping, EntriesOfFourRecordsEqualHandBuiltSlotsAndEveryOtherEntryIsZero) {
  // Filled with -1 so that the final zero check proves the builder clears what it does not write.
  std::vector<float> table(R_SUBDOMAIN_FLOATS, -1.0f);
  ASSERT_TRUE(R_BuildSubdomainMapping(FOUR_RECORDS.data(), FOUR_RECORDS.size(), table.data()));

  // (0, 0, 0): three sub-triangles about the centre (8, 8, 8), written as
  // the plain (t 0) and the t 1 entry, u from component 2, v from 0.
  for (uint32_t entry : {R_SubdomainEntry(0, 0, 0, 0, 0), R_SubdomainEntry(0, 0, 0, 1, 0)}) {
    ASSERT_EQ(slotsUsed(table, entry), 3u) << entry;
    // Corners (8, 8, 8), (24, 0, 0), (0, 24, 0): P1 (24, 0, 0).
    EXPECT_EQ(slotOf(table, entry, 0), in24ths({0, 8, 0, 1, -24, -16, 24, 0}));
    // (8, 8, 8), (0, 24, 0), (0, 0, 24): P1 (0, 24, 0).
    EXPECT_EQ(slotOf(table, entry, 1), in24ths({24, 8, 0, 1, 0, 8, 0, 0}));
    // (8, 8, 8), (0, 0, 24), (24, 0, 0): P1 (0, 0, 24).
    EXPECT_EQ(slotOf(table, entry, 2), in24ths({-24, -16, 24, 1, 24, 8, 0, 0}));
  }
  // (1, 1, 0): five sub-triangles. Its first emission (c, b, a) = (0, 1, 1),
  // t 1, no mirror, rotation 0; corners (8, 8, 8), (24, 0, 0), (12, 12, 0).
  const uint32_t first = R_SubdomainEntry(0, 1, 1, 1, 0);
  EXPECT_EQ(first, 11u);
  ASSERT_EQ(slotsUsed(table, first), 5u);
  EXPECT_EQ(slotOf(table, first, 0), in24ths({0, 8, 0, 1, -12, -16, 24, 0}));
  // Its mirrored emission (c, b, a, t 1, rotation 2): u from component 2,
  // v from 1, the corners read as bytes 0, 2, 1: (8, 8, 8), (12, 12, 0),
  // (24, 0, 0).
  const uint32_t mirrored = R_SubdomainEntry(0, 1, 1, 1, 1);
  EXPECT_EQ(mirrored, 10u);
  // With P1 = (12, 12, 0), P2 = (24, 0, 0) and v from component 1, the v row is 0 - 12, 8 - 12,
  // 12. Swapping the last two corners changes which point the differences are taken from.
  EXPECT_EQ(slotOf(table, mirrored, 0), in24ths({0, 8, 0, 1, -12, -4, 12, 0}));
  // (2, 1, 0) and (3, 2, 1): all edge levels differ, every rotation and
  // mirror of both variants; 6 and 9 sub-triangles.
  EXPECT_EQ(slotsUsed(table, R_SubdomainEntry(0, 1, 2, 1, 0)), 6u);
  EXPECT_EQ(slotsUsed(table, R_SubdomainEntry(2, 0, 1, 0, 1)), 6u);
  EXPECT_EQ(slotsUsed(table, R_SubdomainEntry(1, 2, 3, 1, 0)), 9u);
  EXPECT_EQ(slotsUsed(table, R_SubdomainEntry(3, 1, 2, 0, 0)), 9u);
  // Nothing else: 2 + 6 + 12 + 12 entries written, each only in its slots.
  uint32_t written = 0, strayFloats = 0;
  // An edge triple has 1, 3, 6 and 6 distinct orders in the four records, and each order has two
  // entries, which gives the 32 expected.
  for (uint32_t e = 0; e < R_SUBDOMAIN_ENTRIES; ++e) {
    const uint32_t used = slotsUsed(table, e);
    written += used != 0;
    for (uint32_t k = used; k < R_SUBDOMAIN_SLOTS; ++k)
      for (float v : slotOf(table, e, k)) strayFloats += v != 0.0f;
  }
  EXPECT_EQ(written, 32u);
  EXPECT_EQ(strayFloats, 0u);
}

TEST(SubdomainMapping, TheBuiltInStreamHasARecordPerTripleAndDamagedStreamsAreRefused) {
  size_t size = 0;
  const uint8_t* source = R_SubdomainSource(&size);
  uint32_t headers = 0;
  // Bytes from 64 to 127 are taken as record headers. Four levels on three edges, ignoring order,
  // make 20 triples.
  for (size_t i = 0; i < size; ++i) headers += source[i] >= 64 && source[i] <= 127;
  EXPECT_EQ(headers, 20u);
  EXPECT_EQ(source[size - 1], 255);
  std::vector<float> table(R_SUBDOMAIN_FLOATS);
  EXPECT_TRUE(R_BuildSubdomainMapping(source, size, table.data()));
  uint32_t written = 0;
  for (uint32_t e = 0; e < R_SUBDOMAIN_ENTRIES; ++e) written += slotsUsed(table, e) != 0;
  EXPECT_EQ(written, R_SUBDOMAIN_ENTRIES) << "every variant of every triple";

  const std::vector<std::vector<uint8_t>> damaged = {
      {64, 18, 56, 7, 18, 7},                                           // no end byte
      {64, 18, 56, 255},                                                // a broken corner group
      {200, 255},                                                       // not a header
      {64, 18, 56, 7, 18, 7, 0, 18, 0, 56, 18, 56, 7, 18, 56, 7, 18, 56, 7, 18, 56, 7, 18, 56, 7, 18, 56, 7, 18, 56,
       7, 18, 56, 7, 18, 56, 7, 18, 56, 7, 255},                        // 13 sub-triangles
  };
  // The stream's length is printed on failure to show which row was accepted.
  for (const std::vector<uint8_t>& s : damaged)
    EXPECT_FALSE(R_BuildSubdomainMapping(s.data(), s.size(), table.data())) << s.size();
}

TEST_F(SubdivDraw, TheDeviceMakesTheMappingFromTheBuiltInStreamAndEveryDeviceStateResetBindsIt) {
  ID3D11Buffer* mapping = R_GetSubdomainMapping();
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(R_GetDeviceStateDefaults()->subdomainMapping, mapping);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ShimD3D_ReadTexels(mapping, 0, &bytes));
  // Must hold before the memcmp below, which takes its length from the bytes read back.
  ASSERT_EQ(bytes.size(), size_t(R_SUBDOMAIN_MAPPING_BYTES));
  std::vector<float> table(R_SUBDOMAIN_FLOATS);
  size_t size = 0;
  const uint8_t* source = R_SubdomainSource(&size);
  ASSERT_TRUE(R_BuildSubdomainMapping(source, size, table.data()));
  EXPECT_EQ(std::memcmp(bytes.data(), table.data(), bytes.size()), 0);
  EXPECT_NE(R_GetSubdivPatchConstantBuffer(), nullptr);
  R_ResetDeviceState(device.get());
  ShimD3DPipelineState s{};
  ShimD3D_GetContextState(device->context, &s);
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_HS].constantBuffers[R_SUBDOMAIN_MAPPING_SLOT], ShimD3D_ObjectId(mapping));
  s = {};
  // Clears the context directly, without going through the device structure. The mapping has to be
  // sent again all the same, so the bind cannot be skipped on the strength of remembered state.
  device->context->ClearState();
  R_BindSubdomainMapping(device.get());
  ShimD3D_GetContextState(device->context, &s);
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_HS].constantBuffers[R_SUBDOMAIN_MAPPING_SLOT], ShimD3D_ObjectId(mapping));
}

TEST(SubdivLevels, TheLatchTakesTheSettingsFromTheRenderersDvars) {
  // The string list and the dvars belong to the whole process and may already have been set up by
  // another test, so each is initialised only if needed.
  if (!ScrString_IsInitialized()) ScrString_Init();
  if (!Dvar_IsInitialized()) Dvar_Init();
  R_RegisterDvars();
  Dvar_SetIntByName("r_subdivLimit", 2);
  Dvar_SetFloatByName("r_adaptiveSubdivBaseFactor", 5000.0f);
  Dvar_SetFloatByName("r_adaptiveSubdivPatchFactor", 4.0f);
  // Set by name, as the console sets it.
  Dvar_SetFromStringByName("r_adaptiveSubdiv", "Disabled");
  // Changed dvars reach the level choice through this call, so each change below is followed by
  // another latch.
  R_LatchSubdivSettings();
  GfxSubdivSettings s = R_GetSubdivSettings();
  EXPECT_EQ(s.adaptive, uint32_t(R_ADAPTIVE_SUBDIV_DISABLED));
  EXPECT_EQ(s.limit, 2u);
  EXPECT_EQ(s.baseFactor, 5000.0f);
  EXPECT_EQ(s.patchFactor, 4.0f);
  const GfxSubdivSurface surface = boxSurface();
  const float origin[3] = {0, 0, 0};
  const GfxSubdivView far{{1e6f, 0, 0}, 1.0f};
  // From a million units away the size is close to zero, so only disabled adaptation can give the
  // limit of 2. The same view gives 0 once the setting is adaptive.
  EXPECT_EQ(R_SubdivLevelForView(&far, &surface, origin, IDENTITY, 1.0f), 2u);
  Dvar_SetFromStringByName("r_adaptiveSubdiv", "Enabled if tagged");
  R_LatchSubdivSettings();
  EXPECT_EQ(R_GetSubdivSettings().adaptive, uint32_t(R_ADAPTIVE_SUBDIV_TAGGED));
  EXPECT_EQ(R_SubdivLevelForView(&far, &surface, origin, IDENTITY, 1.0f), 0u);
  // A surface tagged for fixed subdivision is adaptive only when the
  // setting says always.
  GfxSubdivSurface fixed = surface;
  fixed.flags |= R_SUBDIV_FIXED;
  EXPECT_FALSE(R_SubdivIsAdaptive(&fixed));
  Dvar_SetFromStringByName("r_adaptiveSubdiv", "Always enabled");
  R_LatchSubdivSettings();
  EXPECT_EQ(R_GetSubdivSettings().adaptive, uint32_t(R_ADAPTIVE_SUBDIV_ALWAYS));
  EXPECT_TRUE(R_SubdivIsAdaptive(&fixed));
  EXPECT_EQ(R_SubdivLevelForView(&far, &surface, origin, IDENTITY, 1.0f), 0u);
  // The dvar outlives this test, so its mode is put back to tagged and the latched settings are
  // dropped.
  Dvar_SetFromStringByName("r_adaptiveSubdiv", "Enabled if tagged");
  R_SetSubdivSettings(nullptr);
}

}  // namespace
