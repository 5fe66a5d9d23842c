// Particle simulation animation playback through the draw passes: which
// frame plays at which time, the decoded quads, the element's and each
// particle's colour, the back-to-front order, the frames too large to sort
// or to address with one surface, and frames the asset cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_particle_sim.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_fx_standin.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

// Builds particle simulation assets in memory, plays them on an effect element and checks the
// quads that reach the translucent code mesh. A TestSimAsset gathers states and frames, finish()
// ties them into the 96-byte record, play() hangs the record on an element that starts at 1000 ms,
// and drawAt() draws the system at a given time and returns the recorded mesh. Two tests drive the
// buffer by hand, because they need mesh state in place that the reset in drawAt() would come
// after. The vertex helpers read the renderer's current mesh, so they go with the latest draw
// only.
alignas(16) unsigned char g_materials[2][512];
// Entry 0 goes to the effect definition and entry 1 to the asset, so a surface shows which of the
// two it took.
Material* materialN(int32_t n) { return reinterpret_cast<Material*>(g_materials[n]); }

// A "particlesimanimation" record laid out as the fast file keeps it.
struct TestSimAsset {
  // The last pointer is written at 88 and ends at byte 96. Whatever is not written stays zero,
  // such as byte 68, the switch for per-particle colour.
  alignas(32) uint8_t bytes[96]{};
  std::vector<FxSimParticleState> states;
  std::vector<uint32_t> frames;  // first, count
  std::vector<float> colors;
  template <typename T>
  void put(size_t offset, T v) {
    std::memcpy(bytes + offset, &v, sizeof(v));
  }
  // Position range 100 per axis from (-50, -50, -50); size range 2.
  TestSimAsset(float fps, float duration, bool sorted) {
    put<const Material*>(8, materialN(1));
    put(16, fps);
    put(20, duration);
    // Encoded 0 gives -50, 65535 gives 50, and 32768 gives -50 + 100 × 32768 / 65535, about
    // 0.0008.
    const float posMin[3] = {-50, -50, -50}, posRange[3] = {100, 100, 100}, sizeRange[2] = {2, 2};
    std::memcpy(bytes + 28, posMin, sizeof(posMin));
    std::memcpy(bytes + 40, posRange, sizeof(posRange));
    std::memcpy(bytes + 52, sizeRange, sizeof(sizeRange));
    bytes[69] = sorted ? 1 : 0;
    // Entry 0 is white and entry 1 is 0.5 in all four channels.
    colors = {1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f};
  }
  // A particle standing at the encoded position (both ends of the frame),
  // half the size range, of colour entry `color`.
  static FxSimParticleState at(uint16_t x, uint16_t y, uint16_t z, uint16_t id, uint16_t color = 0) {
    FxSimParticleState s{};
    s.pos[0] = s.nextPos[0] = x;
    s.pos[1] = s.nextPos[1] = y;
    s.pos[2] = s.nextPos[2] = z;
    s.size[0] = s.size[1] = s.nextSize[0] = s.nextSize[1] = 32768;
    s.id = id;
    s.colorStart = s.colorEnd = color;
    return s;
  }
  void addFrame(const std::vector<FxSimParticleState>& particles) {
    // The first index is taken before the states are appended. Frames of one and then two
    // particles are kept as 0, 1, 1, 2.
    frames.push_back(static_cast<uint32_t>(states.size()));
    frames.push_back(static_cast<uint32_t>(particles.size()));
    states.insert(states.end(), particles.begin(), particles.end());
  }
  // Call it after the last addFrame(): the record keeps raw pointers into the vectors, which
  // growth could move. Values changed in place afterwards are still seen by the asset, and some
  // tests rely on that. The TestSimAsset must stay where it is while it plays, as the returned
  // pointer is to its own bytes.
  ParticleSimAnimation* finish() {
    put<uint32_t>(24, static_cast<uint32_t>(frames.size() / 2));
    put<uint32_t>(60, static_cast<uint32_t>(colors.size() / 4));
    put<uint32_t>(64, static_cast<uint32_t>(states.size()));
    put<const void*>(72, states.data());
    put<const void*>(80, frames.data());
    put<const void*>(88, colors.data());
    return reinterpret_cast<ParticleSimAnimation*>(bytes);
  }
};

class ParticleSims : public ::testing::Test {
 protected:
  void SetUp() override {
    FxTest_StartServices();
    R_FxStandInResetCodeMesh();
    R_ClearWarningTimes();
    FX_InitSystem(0);  // installs the drawer
    system = FX_GetSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    system->camera = system->drawCamera;
  }
  void TearDown() override {
    FX_ShutdownSystem(0);
    R_FxStandInResetCodeMesh();
    Dvar_Shutdown();
    fxDvars = FxDvars{};
  }
  // An effect at (200, 0, 0) whose element started at 1000 plays the asset.
  FxEffect* play(FxTestDef& d, ParticleSimAnimation* asset) {
    FxEffect* effect = FxTest_MakeEffect(system, d, materialN(0), 200.0f);
    d.elems[0].visual.particleSim = asset;
    // Five seconds outlasts the one-second animations, so when nothing is drawn at their end it is
    // the animation that ended, not the element.
    d.elems[0].lifeSpanMsec = {5000, 0};
    const uint32_t h = FX_AllocElem(system, effect, 0, 0, 1000);
    std::memcpy(system->elems[h / 12].origin, effect->frameNow.origin, 3 * sizeof(float));
    system->elems[h / 12].atRest = 255;
    return effect;
  }
  RFxCodeMeshRecord drawAt(int32_t msecDraw) {
    system->msecDraw = msecDraw;
    R_FxStandInResetCodeMesh();
    CodeMeshBuffer* buffer = nullptr;
    EXPECT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer));
    FX_DrawSystemToCodeMesh(buffer, system, msecDraw);
    R_UnlockCodeMeshBuffer(buffer);
    return R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT);
  }
  // Indices count from the surface's vertexBase, not from the start of the buffer.
  static GfxCodeMeshVertex vertex(const CodeMeshDrawSurf& s, uint32_t i) {
    return R_FxStandInCodeMeshVertex(R_CODE_MESH_TRANSLUCENT, s.vertexBase + i);
  }
  // The centre of the quad whose first index is at index 6 q of the surface.
  static void centre(const CodeMeshDrawSurf& s, int32_t q, float* c) {
    // Relies on the quad's four vertices lying together, starting at the one its first index
    // names.
    const uint16_t v = s.firstIndex[6 * q];
    for (int32_t k = 0; k < 3; ++k) {
      c[k] = 0.0f;
      for (uint16_t i = 0; i < 4; ++i) c[k] += 0.25f * vertex(s, uint16_t(v + i)).xyzw[k];
    }
  }
  FxSystem* system = nullptr;
};

TEST_F(ParticleSims, NothingPlaysAtTheDurationAndTheLastFrameJustBelow) {
  TestSimAsset a(8.0f, 1.0f, false);
  // Frame f holds f + 1 particles, so the index count tells which frame was drawn.
  for (uint16_t f = 0; f < 8; ++f) a.addFrame(std::vector<FxSimParticleState>(f + 1u, TestSimAsset::at(32768, 32768, 32768, f)));
  FxTestDef d({FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION});
  play(d, a.finish());
  EXPECT_TRUE(drawAt(2000).surfs.empty()) << "t = the duration";
  // 0.999 s × 8 fps is 7.992, cut to frame 7: 8 quads, 48 indices.
  const RFxCodeMeshRecord last = drawAt(1999);
  ASSERT_EQ(last.surfs.size(), 1u);
  EXPECT_EQ(last.surfs[0].indexCount, 6u * 8) << "frame 7 of eight particles";
  EXPECT_STREQ(last.surfs[0].name, "ParticleSimAnimation");
  EXPECT_EQ(last.surfs[0].material, materialN(1)) << "the asset's material";
  EXPECT_EQ(last.surfs[0].sortKey, 0);
  // 0.25 × 8 is exactly 2, and frame 2 has three particles, 18 indices.
  EXPECT_EQ(drawAt(1000 + 250).surfs[0].indexCount, 6u * 3) << "0.25 s: frame 2";
}

TEST_F(ParticleSims, AQuadIsThePositionInTheElementsFrameAcrossTheView) {
  TestSimAsset a(1.0f, 1.0f, false);
  // Decodes to the offset (0, 50, -50), which is added to the effect's (200, 0, 0).
  a.addFrame({TestSimAsset::at(32768, 65535, 0, 0)});
  FxTestDef d({FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION});
  d.samples[0].a.width = 3.0f;  // the element's own size scales the particle's
  play(d, a.finish());
  const RFxCodeMeshRecord mesh = drawAt(1100);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  EXPECT_EQ(mesh.vertexCount, 4);
  float c[3];
  centre(mesh.surfs[0], 0, c);
  EXPECT_NEAR(c[0], 200.0f, 1e-2f);
  EXPECT_NEAR(c[1], 50.0f, 1e-2f);
  EXPECT_NEAR(c[2], -50.0f, 1e-2f);
  // Camera along +x: the width axis is -y; half the size range × 3.
  const uint16_t v = mesh.surfs[0].firstIndex[0];
  const GfxCodeMeshVertex corner0 = vertex(mesh.surfs[0], v);
  const GfxCodeMeshVertex corner2 = vertex(mesh.surfs[0], uint16_t(v + 2));
  // The decoded size, about 1, reaches from the centre to each side, hence the factor 2: -2 × 3 ×
  // 1 is -6.
  EXPECT_NEAR(corner2.xyzw[1] - corner0.xyzw[1], -2.0f * 3.0f * (32768.0f / 65535.0f * 2.0f), 1e-2f);
}

TEST_F(ParticleSims, AFrameOfZeroParticlesAddsNoSurfaceAndLeavesTheBatch) {
  TestSimAsset a(1.0f, 1.0f, false);
  a.addFrame({});
  FxTestDef d({FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION});
  play(d, a.finish());
  system->msecDraw = 1100;
  CodeMeshBuffer* buffer = nullptr;
  ASSERT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer));
  uint16_t* indices = nullptr;
  ASSERT_TRUE(R_ReserveCodeMeshSpace(buffer, 4, 6, 0, nullptr, nullptr, &indices, nullptr));
  // An already open batch of one quad. The draw function is called directly so that this batch is
  // there when the empty frame is met.
  system->codeMeshBatch = FxCodeMeshBatch{indices, materialN(0), "open", 6, 0, 0, {}};
  FxDrawState ds{};
  ds.system = system;
  ds.effect = ds.drawEffect = FX_EffectFromHandle(system, system->effectRing[system->firstActiveEffect % FX_EFFECT_LIMIT]);
  ds.buffer = buffer;
  ds.elemDef = &d.elems[0];
  ds.camera = &system->drawCamera;
  ds.msecElapsed = 100.0f;
  const float A[3] = {0, -1, 0}, B[3] = {0, 0, 1}, N[3] = {-1, 0, 0};
  FX_DrawParticleSimAnimation(&ds, A, B, N);
  EXPECT_EQ(system->codeMeshBatch.indexCount, 6u) << "the open batch as it was";
  R_UnlockCodeMeshBuffer(buffer);
  EXPECT_TRUE(R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT).surfs.empty());
}

TEST_F(ParticleSims, SortedQuadsComeFarthestFirst) {
  TestSimAsset a(1.0f, 1.0f, true);
  std::vector<FxSimParticleState> particles;
  // The multipliers scatter the particles so that stored order is not distance order: i = 1 gives
  // 7919 and 104729 - 65536 = 39193.
  for (uint16_t i = 0; i < 40; ++i)
    particles.push_back(TestSimAsset::at(uint16_t((i * 7919u) % 65536u), uint16_t((i * 104729u) % 65536u), 32768, i));
  // Two particles less than one square unit apart: either order is right.
  particles.push_back(TestSimAsset::at(1000, 32768, 32768, 40));
  // One step is 100 / 65535, about 0.0015 units; at x near 151.5 the squared distances differ by
  // about 0.46.
  particles.push_back(TestSimAsset::at(1001, 32768, 32768, 41));
  a.addFrame(particles);
  FxTestDef d({FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION});
  play(d, a.finish());
  const RFxCodeMeshRecord mesh = drawAt(1100);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  ASSERT_EQ(mesh.surfs[0].indexCount, 6u * 42);
  float last = 1e30f;
  for (int32_t q = 0; q < 42; ++q) {
    float c[3];
    centre(mesh.surfs[0], q, c);
    const float dSq = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    // The slack of 1 matches the sort, which treats squared distances less than one apart as
    // equal.
    EXPECT_LE(dSq, last + 1.0f) << q;
    last = dSq;
  }
}

TEST_F(ParticleSims, CompareSortDistanceIsTheWholeDifferenceFarthestFirst) {
  // near and almost differ by 0.5, which has no whole part, so they compare equal both ways round.
  const FxSimSortEntry near{100.0f, 0}, far{400.0f, 4}, almost{100.5f, 8};
  EXPECT_LT(FX_CompareSortDistance(&far, &near), 0);
  EXPECT_GT(FX_CompareSortDistance(&near, &far), 0);
  EXPECT_EQ(FX_CompareSortDistance(&near, &almost), 0);
  EXPECT_EQ(FX_CompareSortDistance(&almost, &near), 0);
}

TEST_F(ParticleSims, TheElementsColourTimesEachParticlesAndPerParticleStates) {
  TestSimAsset a(1.0f, 1.0f, false);
  FxSimParticleState young = TestSimAsset::at(32768, 32768, 32768, 0, 1);  // colour entry 1: 0.5
  FxSimParticleState old = TestSimAsset::at(32768, 32768, 32768, 1, 0);
  old.life = 65535;  // normalised time 1 (duration 1)
  a.addFrame({young, old});
  ParticleSimAnimation* asset = a.finish();
  // The element's colour fades from white at its start to black at its end.
  FxTestDef d({FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION});
  // Two samples bound one interval. Colours are the same in a and b, so nothing varies at random.
  std::vector<FxElemVisStateSample> graph(2);
  for (FxElemVisStateSample& s : graph) {
    std::memset(&s, 0, sizeof(s));
    s.a.width = s.a.height = s.a.scale = 1.0f;
  }
  for (int32_t k = 0; k < 4; ++k) graph[0].a.color[k] = graph[0].b.color[k] = 1.0f;
  graph[1].a.color[3] = graph[1].b.color[3] = 1.0f;
  d.elems[0].visSamples = reinterpret_cast<FxSecondSample*>(graph.data());
  d.elems[0].visStateIntervalCount = 1;
  play(d, asset);
  // At 0.1 s the element's own colour is 0.98 (life 5 s).
  RFxCodeMeshRecord mesh = drawAt(1100);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  const float element = 1.0f - 100.0f / 5000.0f;
  // Unsorted, the quads keep stored order: indices 0 and 6 belong to young and old. The values are
  // 0.5 × 0.98 = 0.49 and 0.98.
  EXPECT_NEAR(vertex(mesh.surfs[0], mesh.surfs[0].firstIndex[0]).color[0], 0.5f * element, 1e-3f);
  EXPECT_NEAR(vertex(mesh.surfs[0], mesh.surfs[0].firstIndex[6]).color[0], element, 1e-3f);
  // Per particle: the old one takes the element's colour at its own time.
  a.bytes[68] = 1;
  mesh = drawAt(1100);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  // The young one's time is the frame's fraction, 0.1: 0.9 × 0.5.
  EXPECT_NEAR(vertex(mesh.surfs[0], mesh.surfs[0].firstIndex[0]).color[0], 0.45f, 1e-3f);
  // Its own life has already reached 1, where the graph is black.
  EXPECT_NEAR(vertex(mesh.surfs[0], mesh.surfs[0].firstIndex[6]).color[0], 0.0f, 1e-3f) << "past its end: black";
}

TEST_F(ParticleSims, ASortedFrameBeyondOneSurfaceIsWrittenInDrawingOrderAcrossTwo) {
  TestSimAsset a(1.0f, 1.0f, true);
  std::vector<FxSimParticleState> particles;
  // The largest count that still sorts; the next test goes one above it.
  for (uint32_t i = 0; i < uint32_t(FX_SIM_SORT_LIMIT); ++i)
    particles.push_back(TestSimAsset::at(uint16_t((i * 7919u) % 65536u), uint16_t((i * 104729u) % 65536u), 32768, 0));
  a.addFrame(particles);
  FxTestDef d({FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION});
  play(d, a.finish());
  const RFxCodeMeshRecord mesh = drawAt(1100);
  EXPECT_EQ(a.bytes[69], 1) << "within the sort array: still sorted";
  ASSERT_EQ(mesh.surfs.size(), 2u);
  float last = 1e30f;
  // Counted rather than expected quad by quad, so a broken order gives one failure and not
  // thousands.
  int32_t outOfOrder = 0;
  for (const CodeMeshDrawSurf& s : mesh.surfs)
    for (uint32_t q = 0; q < s.indexCount / 6; ++q) {
      float c[3];
      centre(s, int32_t(q), c);
      const float dSq = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
      // last is carried from one surface to the next, so the step across the seam is checked too.
      outOfOrder += dSq > last + 1.0f;
      last = dSq;
    }
  EXPECT_EQ(outOfOrder, 0) << "farthest first through both surfaces";
}

TEST_F(ParticleSims, AFrameBeyondTheSortArrayTurnsSortingOffAndLargeFramesSplitIntoSurfaces) {
  TestSimAsset a(1.0f, 1.0f, true);
  a.addFrame(std::vector<FxSimParticleState>(FX_SIM_SORT_LIMIT + 1, TestSimAsset::at(32768, 32768, 32768, 0)));
  FxTestDef d({FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION});
  play(d, a.finish());
  R_FxStandInSetCodeMeshLimits(R_CODE_MESH_TRANSLUCENT, -1, -1, -1, -1);
  const RFxCodeMeshRecord mesh = drawAt(1100);
  EXPECT_EQ(a.bytes[69], 0) << "sorting off for the asset for good";
  // More quads than 16-bit indices reach: one surface per run of 16384.
  uint32_t quads = 0;
  for (const CodeMeshDrawSurf& s : mesh.surfs) {
    // 16384 quads use 65536 vertices, indices 0 to 65535, the full range of 16 bits.
    EXPECT_LE(s.indexCount, 6u * FX_SIM_QUADS_PER_SURFACE);
    quads += s.indexCount / 6;
  }
  EXPECT_EQ(mesh.surfs.size(), 2u);
  EXPECT_EQ(quads, uint32_t(FX_SIM_SORT_LIMIT + 1));
}

TEST_F(ParticleSims, AFrameNamingStatesTheAssetLacksIsNotDrawn) {
  TestSimAsset a(1.0f, 1.0f, false);
  a.addFrame({TestSimAsset::at(0, 0, 0, 0)});
  ParticleSimAnimation* asset = a.finish();
  // finish() stored the address of the frames, so the edit reaches the asset.
  a.frames[1] = 5;  // five states from the first: the asset has one
  FxTestDef d({FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION});
  play(d, asset);
  EXPECT_TRUE(drawAt(1100).surfs.empty());
  a.frames[1] = 1;
  // The table has two entries. colorEnd still names entry 0, also white, so the result is 1.0 at
  // any time in the frame.
  a.states[0].colorStart = 900;  // a colour the table lacks: white
  const RFxCodeMeshRecord mesh = drawAt(1100);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  EXPECT_FLOAT_EQ(vertex(mesh.surfs[0], mesh.surfs[0].firstIndex[0]).color[0], 1.0f);
}

TEST_F(ParticleSims, NoRoomInTheBufferDrawsNothing) {
  TestSimAsset a(1.0f, 1.0f, false);
  a.addFrame(std::vector<FxSimParticleState>(10, TestSimAsset::at(0, 0, 0, 0)));
  FxTestDef d({FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION});
  play(d, a.finish());
  system->msecDraw = 1100;
  R_FxStandInResetCodeMesh();
  // Ten quads need 40 vertices, one more than 39. The limit is set after the reset, and drawAt()
  // is not used because it would reset again before drawing.
  R_FxStandInSetCodeMeshLimits(R_CODE_MESH_TRANSLUCENT, -1, 39, -1, -1);
  CodeMeshBuffer* buffer = nullptr;
  ASSERT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer));
  FX_DrawSystemToCodeMesh(buffer, system, 1100);
  R_UnlockCodeMeshBuffer(buffer);
  const RFxCodeMeshRecord mesh = R_FxStandInCodeMesh(R_CODE_MESH_TRANSLUCENT);
  EXPECT_TRUE(mesh.surfs.empty());
  // Refusal is for the whole frame: the nine quads that would fit are not written.
  EXPECT_EQ(mesh.vertexCount, 0);
}

}  // namespace
