// Sprite quads through the draw passes over the renderer's code-mesh
// buffers: the quad writer's vertices and indices, shared surfaces, the
// placement of each type (billboards, spherical sprites, tails), the
// view-relative scale, and the atlas rules called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_services.h"
#include "effects/fx_sprite.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_fx_standin.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

// Draws hand-placed elements through the effect system and reads back the vertices, indices,
// surfaces and arguments that were written. A test builds a definition, makes an effect of it,
// adds elements at a fixed spawn time and draws into a chosen code-mesh buffer; the returned
// record leads to the quad corners, which are compared with worked positions. A test that draws
// more than once resets the code mesh in between, so that counts belong to one draw. The atlas
// tests at the end need no running system, as they fill a draw state by hand and call the
// coordinate rules directly.
alignas(16) unsigned char g_materials[2][512];
// Only the address matters to the checks, which compare material pointers. There are two blocks,
// so n must be 0 or 1.
Material* materialN(int32_t n) { return reinterpret_cast<Material*>(g_materials[n]); }

// Takes one of the two half floats packed in a word: 0 is the low 16 bits (s of a texCoord), 1 the
// high 16 (t).
float halfAt(uint32_t word, int32_t which) { return HalfToFloat(static_cast<uint16_t>(word >> (16 * which))); }

class SpriteQuads : public ::testing::Test {
 protected:
  void SetUp() override {
    FxTest_StartServices();
    R_FxStandInResetCodeMesh();
    R_ClearWarningTimes();
    R_SetDepthSortState(true, 10000.0f);
    FX_InitSystem(0);  // installs the sprite drawers
    system = FX_GetSystem(0);
    system->drawCamera = FxTest_CameraAlongX();
    system->camera = system->drawCamera;
    // addElem spawns at 400, so every element is 100 ms old when drawn.
    system->msecDraw = 500;
  }
  void TearDown() override {
    // A test may have installed hooks; removing them here keeps them from reaching the next test.
    FX_SetClientGameHooks(nullptr);
    FX_ShutdownSystem(0);
    R_FxStandInResetCodeMesh();
    Dvar_Shutdown();
    // Put back to its initial value once the dvars are gone, so the next test starts without this
    // one's settings.
    fxDvars = FxDvars{};
  }
  FxEffect* makeEffect(FxTestDef& d, float x = 100.0f) { return FxTest_MakeEffect(system, d, materialN(0), x); }
  // Elements of world-run definitions keep their world position: at the
  // effect's.
  uint32_t addElem(FxEffect* effect, int32_t d, const float* velocity = nullptr) {
    // Element handles step by 12 for each record, so h / 12 is the pool index: handle 24 is
    // elems[2].
    const uint32_t h = FX_AllocElem(system, effect, 0, d, 400);
    std::memcpy(system->elems[h / 12].origin, effect->frameNow.origin, 3 * sizeof(float));
    if (velocity) std::memcpy(system->elems[h / 12].velocity, velocity, 3 * sizeof(float));
    return h;
  }
  RFxCodeMeshRecord drawInto(int32_t bufferIndex) {
    CodeMeshBuffer* buffer = nullptr;
    EXPECT_TRUE(R_LockCodeMeshBuffer(1, bufferIndex, &buffer));
    // The pass has to run between the lock and the unlock; the record is read after both.
    FX_DrawSystemToCodeMesh(buffer, system, system->msecDraw);
    R_UnlockCodeMeshBuffer(buffer);
    return R_FxStandInCodeMesh(bufferIndex);
  }
  // The four corners of surface s (its first quad) as written.
  std::vector<GfxCodeMeshVertex> quad(int32_t buffer, const CodeMeshDrawSurf& s, int32_t quadIndex = 0) {
    std::vector<GfxCodeMeshVertex> out;
    // A quad takes six indices, the first of which is its corner 0, and its other corners follow
    // in vertex order. Indices count from the surface's vertexBase, so quad 2 starts at
    // firstIndex[12] and its corner k is vertexBase + first + k.
    const uint16_t first = s.firstIndex[6 * quadIndex];
    for (int32_t k = 0; k < 4; ++k) out.push_back(R_FxStandInCodeMeshVertex(buffer, s.vertexBase + first + k));
    return out;
  }
  static void centreOf(const std::vector<GfxCodeMeshVertex>& q, float* c) {
    // The corners lie in opposite pairs about the centre, so their offsets cancel in the average
    // whatever the size or roll of the quad.
    for (int32_t i = 0; i < 3; ++i) c[i] = 0.25f * (q[0].xyzw[i] + q[1].xyzw[i] + q[2].xyzw[i] + q[3].xyzw[i]);
  }
  FxSystem* system = nullptr;
};

TEST_F(SpriteQuads, ABillboardWritesFourCornersInOrderWithHalfFloatCoordinatesAndSixIndices) {
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  FxEffect* effect = makeEffect(d);
  addElem(effect, 0);
  const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  EXPECT_EQ(mesh.vertexCount, 4);
  EXPECT_EQ(mesh.indexCount, 6);
  const CodeMeshDrawSurf& s = mesh.surfs[0];
  EXPECT_EQ(s.material, materialN(0));
  const uint16_t f = s.firstIndex[0];
  // Two triangles, 0 1 2 and 2 3 0, which share the diagonal between corners 0 and 2.
  const uint16_t want[6] = {f, uint16_t(f + 1), uint16_t(f + 2), uint16_t(f + 2), uint16_t(f + 3), f};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(s.firstIndex[i], want[i]);
  const auto q = quad(R_CODE_MESH_TRANSLUCENT, s);
  float c[3];
  centreOf(q, c);
  // Camera along +x: right is -y, up +z. Corner 0 is centre - W + H.
  const float signs[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};  // (along right, along up)
  // t grows downwards: corner 0, left of and below the centre, reads (0, 1), and corner 1 straight
  // above it reads (0, 0).
  const float st[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(q[k].xyzw[0], c[0], 1e-4f);
    EXPECT_NEAR(-(q[k].xyzw[1] - c[1]), signs[k][0], 1e-4f) << k;
    EXPECT_NEAR(q[k].xyzw[2] - c[2], signs[k][1], 1e-4f) << k;
    // Exact comparison is fine here because 0 and 1 have exact half-float forms.
    EXPECT_EQ(halfAt(q[k].texCoord, 0), st[k][0]) << k;
    EXPECT_EQ(halfAt(q[k].texCoord, 1), st[k][1]) << k;
    EXPECT_EQ(q[k].xyzw[3], 0.0f) << "a one-frame atlas";
    const float back[3] = {-1, 0, 0};
    // The sprite lies ahead of the camera on +x, so facing the viewer means -x. Both sides go
    // through the same packing, which lets the words be compared whole.
    EXPECT_EQ(q[k].normal, FX_PackCodeMeshUnitVec(back));
  }
}

TEST_F(SpriteQuads, QuadsOfOneMaterialShareASurfaceAndAnotherMaterialStartsOne) {
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_BILLBOARD});
  FxEffect* effect = makeEffect(d);
  addElem(effect, 0);
  addElem(effect, 0);
  addElem(effect, 0);
  RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  // Three quads of six indices make 18, and of four vertices make 12.
  EXPECT_EQ(mesh.surfs[0].indexCount, 18u) << "three billboards, one surface";
  EXPECT_EQ(mesh.vertexCount, 12);
  d.elems[1].visual.material = materialN(1);
  addElem(effect, 1);
  // Empties the buffer, so that the surface count below comes from the second draw alone.
  R_FxStandInResetCodeMesh();
  mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  // Four quads are drawn now, three with material 0 and one with material 1; the single change of
  // material gives two surfaces.
  EXPECT_EQ(mesh.surfs.size(), 2u);
}

TEST_F(SpriteQuads, ANoRollBillboardLooksingStraightUpFallsBackToTheXAxis) {
  FxCameraView view{};
  // This view direction is parallel to world up, so a cross product of the two has no length and
  // gives no sideways axis.
  view.axis[0][2] = 1.0f;  // forward +z
  view.axis[1][1] = 1.0f;  // left +y
  view.axis[2][0] = -1.0f; // up -x
  view.tanHalfFov[0] = view.tanHalfFov[1] = 1.0f;
  FX_BuildCamera(&view, 0.0f, 0, &system->drawCamera);
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  d.elems[0].flags2 = FX_ELEM2_NO_ROLL;
  FxEffect* effect = makeEffect(d, 0.0f);
  // Must come before addElem, which copies frameNow.origin into the element; 100 up puts the
  // sprite in front of the upward view.
  effect->frameNow.origin[2] = effect->frameAtSpawn.origin[2] = 100.0f;
  addElem(effect, 0);
  const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  const float x[3] = {1, 0, 0};
  // The camera's own right is -y here, so a tangent of +x can't have come from the camera's axes.
  EXPECT_EQ(quad(R_CODE_MESH_TRANSLUCENT, mesh.surfs[0])[0].tangent, FX_PackCodeMeshUnitVec(x));
}

// Type 3 reaches 2h back from the particle along its velocity, type 4 2h
// ahead; both turn about their length to face the viewer.
TEST_F(SpriteQuads, TailsOfHeightHReachTwoHBehindOrAhead) {
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_TAIL, FX_ELEM_TYPE_TAIL_AHEAD});
  const float h = 3.0f;
  for (FxElemVisStateSample& s : d.samples) s.a.width = s.a.height = h;
  FxEffect* effect = makeEffect(d);
  // The velocity is at right angles to the view, so the whole length of a tail shows up in z.
  const float up[3] = {0, 0, 10};
  addElem(effect, 0, up);
  addElem(effect, 1, up);
  addElem(effect, 2, up);
  const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  ASSERT_EQ(mesh.surfs[0].indexCount, 18u);
  // The list is newest first: tail ahead, tail, billboard.
  float particle[3];
  // The billboard is centred on its particle. All three elements share spawn time, origin and
  // velocity, so this centre is also the point both tails are measured from.
  centreOf(quad(R_CODE_MESH_TRANSLUCENT, mesh.surfs[0], 2), particle);
  struct Case {
    int32_t quadIndex;
    float from, to;
  };
  // With h = 3 the tail behind, quad 1, spans z from -6 to 0, and the tail ahead, quad 0, from 0
  // to 6.
  const Case cases[] = {{1, -2.0f * h, 0.0f}, {0, 0.0f, 2.0f * h}};
  for (const Case& c : cases) {
    const auto q = quad(R_CODE_MESH_TRANSLUCENT, mesh.surfs[0], c.quadIndex);
    float lo = 1e9f, hi = -1e9f;
    for (const auto& v : q) {
      lo = std::min(lo, v.xyzw[2] - particle[2]);
      hi = std::max(hi, v.xyzw[2] - particle[2]);
      EXPECT_NEAR(v.xyzw[0], particle[0], 1e-3f) << "in the plane facing the camera";
    }
    EXPECT_NEAR(lo, c.from, 1e-3f) << c.quadIndex;
    EXPECT_NEAR(hi, c.to, 1e-3f) << c.quadIndex;
    const float toCamera[3] = {-1, 0, 0};
    EXPECT_EQ(q[0].normal, FX_PackCodeMeshUnitVec(toCamera));
  }
}

TEST_F(SpriteQuads, InAShadowPassTailsFaceTheCascadeNotTheCamera) {
  R_FxStandInSetSunShadows(true, 1);
  FxCameraCascade* cascade = FX_GetCameraCascade(&system->drawCamera, 0);
  // With no planes there is nothing for the cascade to cull the tail against.
  cascade->planeCount = 0;
  const float axis[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};  // looking along -y
  std::memcpy(cascade->axis, axis, sizeof(axis));
  FxTestDef d({FX_ELEM_TYPE_TAIL});
  // The definition and its element each carry a shadow flag, and both are set for this draw.
  d.def.flags = FX_DEF_DRAW_IN_SHADOWS;
  d.elems[0].flags = FX_ELEM_DRAW_IN_SHADOWS;
  FxEffect* effect = makeEffect(d);
  const float up[3] = {0, 0, 10};
  addElem(effect, 0, up);
  const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_FIRST_SHADOW);
  ASSERT_EQ(mesh.surfs.size(), 1u);
  // The cascade looks along -y, so facing it is +y. A tail turned to the camera would have a
  // normal of -x.
  const float towardCascade[3] = {0, 1, 0};
  EXPECT_EQ(quad(R_CODE_MESH_FIRST_SHADOW, mesh.surfs[0])[0].normal, FX_PackCodeMeshUnitVec(towardCascade));
  // Put back here because neither SetUp nor TearDown makes a call for this setting.
  R_FxStandInSetSunShadows(false, 0);
}

// Wider than its distance - 5: on the plane 5 units in front, facing back
// along the view; its argument still describes the unmoved centre. Each is
// its own surface with one argument.
TEST_F(SpriteQuads, ASphericalSpriteTooWideForItsDistanceSitsOnTheNearPlane) {
  struct Case {
    float x, width;
    float wantX;
  };
  // The quad is drawn one width nearer than its centre but no nearer than 5. For the first case 8
  // - 4 = 4 is too near, which gives 5; for the second 100 - 1 = 99 stands.
  const Case cases[] = {{8.0f, 4.0f, 5.0f}, {100.0f, 1.0f, 99.0f}};
  for (const Case& c : cases) {
    R_FxStandInResetCodeMesh();
    FxTestDef d({FX_ELEM_TYPE_SPRITE_SPHERICAL});
    d.samples[0].a.width = c.width;
    d.elems[0].flags = 0;
    FxEffect* effect = makeEffect(d, c.x);
    addElem(effect, 0);
    const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
    ASSERT_EQ(mesh.surfs.size(), 1u) << c.x;
    EXPECT_EQ(mesh.surfs[0].argCount, 1);
    float centre[3];
    centreOf(quad(R_CODE_MESH_TRANSLUCENT, mesh.surfs[0]), centre);
    EXPECT_NEAR(centre[0], c.wantX, 1e-3f) << c.x;
    float arg[4];
    CodeMeshBuffer* buffer = nullptr;
    // Reading an argument takes the buffer pointer, so the buffer is locked again, and the values
    // are copied out before the unlock.
    ASSERT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer));
    std::memcpy(arg, R_GetCodeMeshArg(buffer, mesh.surfs[0].firstArg), sizeof(arg));
    R_UnlockCodeMeshBuffer(buffer);
    EXPECT_NEAR(arg[2], c.x, 1e-3f) << "-(d . forward) of the unmoved centre";
    // Widths 4 and 1 give 0.25 and 1. The floor of 0.5 bounds the result at 2 and is not reached
    // by either case.
    EXPECT_NEAR(arg[3], 1.0f / std::max(c.width, 0.5f), 1e-5f);
    // The effect has to be gone before the next pass of the loop: it would add a second surface
    // there, and its definition d ends with this scope.
    FX_KillEffect(system, effect, FX_EffectToHandle(system, effect), true);
    FX_RetireDeadEffects(system);
  }
}

TEST_F(SpriteQuads, AViewRelativeBillboardKeepsItsPlaceAt65DegreesAndMovesOutAtNarrowerViews) {
  EXPECT_NEAR(FX_ViewRelativeForwardScale(65.0f), 1.0f, 1e-5f);
  // tan(32.5) / tan(15) is about 0.637 / 0.268, or 2.38.
  EXPECT_NEAR(FX_ViewRelativeForwardScale(30.0f), std::tan(32.5f * 3.14159265f / 180.0f) / std::tan(15.0f * 3.14159265f / 180.0f), 1e-4f);
  // Static so that the hook, a lambda without captures, can read it while the loop changes it.
  static float fov = 65.0f;
  FxClientGameHooks hooks{};
  hooks.viewFov = [](int32_t) { return fov; };
  FX_SetClientGameHooks(&hooks);
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  d.elems[0].flags = FX_ELEM_RUN_RELATIVE_TO_CAMERA;
  FxEffect* effect = makeEffect(d, 0.0f);
  const uint32_t h = addElem(effect, 0);
  // Set after addElem, which has just written the effect's origin here. For an element that runs
  // relative to the camera this is an offset from the viewer, 50 units ahead.
  system->elems[h / 12].origin[0] = 50.0f;
  float at[2][3];
  for (int32_t i = 0; i < 2; ++i) {
    fov = i == 0 ? 65.0f : 30.0f;
    R_FxStandInResetCodeMesh();
    const RFxCodeMeshRecord mesh = drawInto(R_CODE_MESH_TRANSLUCENT);
    ASSERT_EQ(mesh.surfs.size(), 1u);
    centreOf(quad(R_CODE_MESH_TRANSLUCENT, mesh.surfs[0]), at[i]);
  }
  EXPECT_NEAR(at[0][0], 50.0f, 1e-3f);
  // 50 x 2.38 puts the sprite about 119 units out.
  EXPECT_NEAR(at[1][0], 50.0f * FX_ViewRelativeForwardScale(30.0f), 1e-2f);
}

// ---------------------------------------------------------------------------
// Atlas rules
// ---------------------------------------------------------------------------

struct AtlasFixture {
  FxElemDef def{};
  FxElem elem{};
  FxDrawState ds{};
  AtlasFixture(uint8_t flags, int16_t frames, uint8_t colBits, uint8_t rowBits) {
    def.atlas.flags = flags;
    def.atlas.frameCount = frames;
    // The grid is given as powers of two: 1 and 1 make 2 x 2 cells, 2 and 0 make one row of 4.
    def.atlas.colIndexBits = colBits;
    def.atlas.rowIndexBits = rowBits;
    def.atlas.loopCount = 1;
    // The draw state points into this same object, so a copied fixture would still refer to the
    // original; the tests build each one in place.
    ds.elemDef = &def;
    ds.elem = &elem;
  }
};

TEST(SpriteAtlas, OneFrameUsesTheWholeTextureWhateverTheFlags) {
  for (uint8_t flags : {uint8_t(0), uint8_t(0x3F)}) {
    // The bits describe a 4 x 4 grid, yet a frame count of 1 decides the result.
    AtlasFixture f(flags, 1, 2, 2);
    f.ds.normTime = 0.7f;
    FxAtlasCoords c;
    FX_GetAtlasTexCoords(&f.ds, &c);
    EXPECT_EQ(c.s0, 0.0f);
    EXPECT_EQ(c.t0, 0.0f);
    EXPECT_EQ(c.ds, 1.0f);
    EXPECT_EQ(c.dt, 1.0f);
    EXPECT_EQ(c.atlasValue, 0.0f);
    EXPECT_EQ(c.nextS, 0.0f);
  }
}

// Playing over life at normalised time 1 reaches frame n, which wraps to
// frame 0, unless the last frame is clamped to n - 1.
TEST(SpriteAtlas, PlayOverLifeAtTheEndWrapsUnlessClamped) {
  struct Case {
    uint8_t flags;
    float s0, t0;
  };
  // 4 frames in 2 x 2 cells: frame 3 is at (0.5, 0.5).
  const Case cases[] = {{FX_ATLAS_PLAY_OVER_LIFE, 0.0f, 0.0f},
                        {FX_ATLAS_PLAY_OVER_LIFE | FX_ATLAS_CLAMP_LAST, 0.5f, 0.5f}};
  for (const Case& c : cases) {
    AtlasFixture f(c.flags, 4, 1, 1);
    // 1.0 x 4 frames is frame 4, and 4 modulo 4 is 0. Clamped, frame 3 falls in column 1, row 1 of
    // cells half a texture wide.
    f.ds.normTime = 1.0f;
    FxAtlasCoords out;
    FX_GetAtlasTexCoords(&f.ds, &out);
    EXPECT_EQ(out.s0, c.s0) << int(c.flags);
    EXPECT_EQ(out.t0, c.t0) << int(c.flags);
    EXPECT_EQ(out.ds, 0.5f);
    EXPECT_EQ(out.dt, 0.5f);
  }
}

TEST(SpriteAtlas, FramesPerSecondAdvanceAndTheNextFrameOffsetAndFraction) {
  AtlasFixture f(0, 4, 2, 0);  // a row of 4 cells
  f.def.atlas.framesPerSecond = 10;
  // 150 ms at 10 frames a second. The whole part picks cell 1 at s = 0.25, and the fraction 0.5
  // comes back as atlasValue.
  f.ds.msecElapsed = 150.0f;  // frame 1.5
  FxAtlasCoords c;
  FX_GetAtlasTexCoords(&f.ds, &c);
  EXPECT_FLOAT_EQ(c.s0, 0.25f);
  EXPECT_FLOAT_EQ(c.nextS, 0.25f);
  EXPECT_FLOAT_EQ(c.atlasValue, 0.5f);
  f.ds.msecElapsed = 350.0f;  // frame 3.5: the next frame wraps to 0
  FX_GetAtlasTexCoords(&f.ds, &c);
  EXPECT_FLOAT_EQ(c.s0, 0.75f);
  // nextS is a distance and not a position: from cell 3 at 0.75 back to cell 0 is -0.75.
  EXPECT_FLOAT_EQ(c.nextS, -0.75f);
  // The shader picks the frame: the whole texture, the frame as the value.
  f.def.atlas.flags = FX_ATLAS_SHADER_PICKS | FX_ATLAS_START_OFFSET;
  f.def.atlas.startFrame = 2;
  FX_GetAtlasTexCoords(&f.ds, &c);
  EXPECT_EQ(c.ds, 1.0f);
  // The time is still 350 ms. The sum 5.5 is past the 4 frames and is passed on without wrapping.
  EXPECT_FLOAT_EQ(c.atlasValue, 3.5f + 2.0f);
}

TEST(SpriteAtlas, TheIndexedStartIsTheSequenceModuloTheCount) {
  AtlasFixture f(FX_ATLAS_START_INDEXED, 4, 2, 0);
  f.elem.sequence = 6;
  FxAtlasCoords c;
  FX_GetAtlasTexCoords(&f.ds, &c);
  // 6 modulo 4 is frame 2, and cells are 0.25 wide.
  EXPECT_FLOAT_EQ(c.s0, 0.5f);
}

TEST(SpriteAtlas, FrameBlendingOffsetsPackAsPseudoUnitVectors) {
  // 0.25 → x = floor(255.75) / 1023, y = 0.75.
  const float v = 0.25f;
  const float x = std::floor(1023.0f * v) / 1023.0f;
  const float y = 1023.0f * v - std::floor(1023.0f * v);
  // The third part, about 0.613 here, brings the length to 1 so that the offset can be packed like
  // a normal.
  const float want[3] = {x, y, std::sqrt(1.0f - x * x - y * y)};
  EXPECT_EQ(FX_PackAtlasOffset(v), FX_PackCodeMeshUnitVec(want));
  // In a repeating texture, going back three quarters lands on the same place as going ahead one
  // quarter.
  EXPECT_EQ(FX_PackAtlasOffset(-0.75f), FX_PackAtlasOffset(0.25f)) << "v <= 0 is raised by 1";
}

}  // namespace
