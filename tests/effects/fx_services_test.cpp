// The effect side services on their own: resting shell-eject names and the
// surface table, code sprites (limit, sizes, the quad), sight-blocking
// points, the camera and its culls, frames, and what the renderer adds for
// effect lights and shadow cascades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/math/math_quat.h"
#include "effects/fx_camera.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_public.h"
#include "effects/fx_services.h"
#include "effects/fx_system.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/r_fx_standin.h"
#include "support/effects/fx_pending_requests.h"

namespace {

// The lookup ignores case and strips at most one "fx/" and then one "vfx/", in that order, before
// the rest must equal a known name in full. So "fx/vfx/shelleject/pistol_resting" loses both
// prefixes and gives 2, while "vfx/fx/..." keeps its "fx/" and gives -1. A null name is a valid
// argument and counts as unknown.
TEST(EffectServices, ShellEjectKindsFollowTheSixNamesAfterTheirPrefixes) {
  const struct {
    const char* name;
    int32_t kind;
  } cases[] = {
      {"shelleject/20mm_resting", 0},
      {"shelleject/ammo_case_resting", 1},
      {"fx/vfx/shelleject/pistol_resting", 2},
      {"VFX/shelleject/pistol_resting", 2},
      {"FX/VFX/SHELLEJECT/PISTOL_RESTING", 2},
      {"shelleject/rifle_resting", 3},
      {"shelleject/saw_link_resting", 4},
      {"vfx/shelleject/shotgun_resting", 5},
      {"shelleject/pistol_resting_large", -1},  // only begins like one
      {"shelleject/pistol", -1},
      {"vfx/fx/shelleject/pistol_resting", -1},  // "fx/" goes first
      {"", -1},
      {nullptr, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FX_GetShellEjectKind(c.name), c.kind) << (c.name ? c.name : "(null)");
}

// The surface table the client game hands over: kinds × 53 surfaces.
const FxEffectDef* g_table[FX_SHELL_EJECT_KIND_COUNT * FX_SURFACE_TYPE_COUNT];
// At namespace scope because the hook below is a lambda without captures and could not reach a
// local table.
FxSurfaceFxLayout g_surfaceFx{"", g_table};

// A shell impact turns its definition's name into a kind and reads the table at kind × 53 +
// surface. The pistol is kind 2, so surface 7 is entry 2 × 53 + 7 = 113. The cases without a spawn
// are an empty entry (surface 3), a name that is no shell eject, and surface 53, the first index
// past a row.
TEST(EffectServices, AShellImpactSpawnsTheTableEntryOfItsKindAndSurface) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  system->camera.isValid = 1;
  FxClientGameHooks hooks{};
  // The pointer is reinterpreted, not converted, so FxSurfaceFxLayout must keep the member order
  // that the effect code reads through SurfaceFxTable.
  hooks.surfaceEffects = [] { return reinterpret_cast<const SurfaceFxTable*>(&g_surfaceFx); };
  FX_SetClientGameHooks(&hooks);
  FxEffectDef pistol{};
  pistol.name = "vfx/shelleject/pistol_resting";
  FxEffectDef other{};
  other.name = "impacts/dirt";
  FxEffectDef onSurface0{}, onSurface7{};
  onSurface0.name = "rest0";
  onSurface7.name = "rest7";
  g_table[2 * 53 + 0] = &onSurface0;
  g_table[2 * 53 + 7] = &onSurface7;
  FxEffect* effect = FX_AllocEffect(system);
  FX_SetupNewEffect(system, effect, &pistol, 0, nullptr, 1);
  FX_PublishNewEffects(system);
  FxElemUpdateState st{};
  st.system = system;
  st.effect = effect;
  const float normal[3] = {0, 0, 1};
  const struct {
    const FxEffectDef* impact;
    uint32_t surface;
    const FxEffectDef* spawned;
  } cases[] = {{&pistol, 0, &onSurface0}, {&pistol, 7, &onSurface7}, {&pistol, 3, nullptr},
               {&other, 0, nullptr},      {&pistol, 53, nullptr}};
  for (const auto& c : cases) {
    // Requests stay pending because no update runs in this test; without the drop, an earlier
    // case's request would be counted for this one.
    FX_TestDropPendingRequests();
    FX_SpawnSurfaceImpactEffect(system, &st, c.impact, 10, normal, c.surface);
    const auto pending = FX_TestPendingRequests();
    if (c.spawned) {
      // Asserted, not just expected, since the next line indexes the first request.
      ASSERT_EQ(pending.size(), 1u) << c.surface;
      EXPECT_EQ(pending[0].def, c.spawned);
    } else {
      EXPECT_TRUE(pending.empty()) << c.impact->name << " " << c.surface;
    }
  }
  FX_TestDropPendingRequests();
  // The global table still points to definitions local to this test, so the hook that hands it out
  // goes before they do.
  FX_SetClientGameHooks(nullptr);
  FX_ShutdownSystem(0);
}

// ---------------------------------------------------------------------------
// Code sprites
// ---------------------------------------------------------------------------

// Looking along +x from the origin, 90 degrees across.
FxCamera lookAlongX() {
  FxCameraView view{};
  view.axis[0][0] = 1;
  view.axis[1][1] = 1;
  view.axis[2][2] = 1;
  // A tangent of 1 is a half angle of 45 degrees: the view reaches as far sideways as it is deep,
  // and the tangent drops out of the expected sizes below.
  view.tanHalfFov[0] = view.tanHalfFov[1] = 1.0f;
  FxCamera camera{};
  // The far distance of 0 means no far plane, so nothing in these tests is too distant to draw.
  FX_BuildCamera(&view, 0.0f, 0, &camera);
  return camera;
}

class CodeSprites : public ::testing::Test {
 protected:
  void SetUp() override {
    R_FxStandInResetCodeMesh();
    FX_ClearCodeSprites();
    // The quad test computes its expected key with R_CalcDepthSortKey, so the sorting state has to
    // be the same for the drawing and for the expectation.
    R_SetDepthSortState(true, 1000.0f);
  }
  void TearDown() override {
    FX_ClearCodeSprites();
    R_FxStandInResetCodeMesh();
  }
  // Draws the list into a freshly claimed buffer of a new frame; the
  // buffer's record.
  RFxCodeMeshRecord draw(int32_t bufferIndex = R_CODE_MESH_EMISSIVE) {
    // A new frame for each call keeps the surfaces of two draws in one test apart. The sprite list
    // is not cleared here, so a second call draws the same sprites again.
    R_BeginCodeMeshFrame();
    CodeMeshBuffer* buffer = nullptr;
    // EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(R_LockCodeMeshBuffer(2, bufferIndex, &buffer));
    FX_DrawCodeSprites(buffer, &camera);
    R_UnlockCodeMeshBuffer(buffer);
    return R_FxStandInCodeMesh(bufferIndex);
  }
  // Half the quad's side: the distance from its first corner to its centre
  // along the view's left axis.
  static float halfSize(int32_t bufferIndex, float centreY) {
    // Vertex 0 is the corner on the left, and left is +y for this camera. A sprite of size 2
    // centred on y = 0 has that corner at y = 2, so the result is 2: a sprite's size is half its
    // side.
    return std::fabs(R_FxStandInCodeMeshVertex(bufferIndex, 0).xyzw[1] - centreY);
  }
  FxCamera camera = lookAlongX();
  // Zeroed, aligned bytes that pose as a Material. They give sprites a non-null pointer, which the
  // quad test also finds again in the drawn surface.
  alignas(16) unsigned char material[512] = {};
};

// The loop adds sizes 0 to 32, so each slot's size equals its index. The refused sprite has size
// 99: had it overwritten the last slot, that slot would no longer read 32. Reusing one local
// sprite also shows that the list stores copies.
TEST_F(CodeSprites, The33rdSpriteOfAFrameIsAddedAndThe34thDropped) {
  FxCodeSprite s{};
  for (int32_t i = 0; i < FX_CODE_SPRITE_LIMIT; ++i) {
    s.size = float(i);
    EXPECT_TRUE(FX_AddCodeSprite(&s)) << i;
  }
  s.size = 99.0f;
  EXPECT_FALSE(FX_AddCodeSprite(&s));
  const FxCodeSpriteList* list = FX_GetCodeSpriteList();
  EXPECT_EQ(list->count, 33);
  EXPECT_EQ(list->sprites[32].size, 32.0f) << "the 33rd kept its record";
  FX_ClearCodeSprites();
  EXPECT_EQ(FX_GetCodeSpriteList()->count, 0);
}

// The camera sits at the origin and looks along +x, so a sprite's x is its depth. With the
// view-size flag the size is a fraction of the view: 2 × 100 × 0.02 = 4. Otherwise it is in world
// units and grows only if it would look smaller than the minimum: 0.005 against 0.01 doubles 1 to
// 2, while 0.005 against 0.001 leaves it at 1.
TEST_F(CodeSprites, SizesFollowDepthOrTheMinimumScreenSize) {
  const struct {
    const char* what;
    float depth, size, minSize;
    uint32_t flags;
    float expectedHalf;
  } cases[] = {
      // 2 × depth × size × tangent.
      {"a fraction of the view", 100.0f, 0.02f, 0.0f, FX_CODE_SPRITE_VIEW_SIZE, 2.0f * 100.0f * 0.02f * 1.0f},
      // Apparent size 1 / 1 / (2 × 100) = 0.005: half the minimum 0.01.
      {"grown to its minimum", 100.0f, 1.0f, 0.01f, 0, 2.0f},
      {"already above its minimum", 100.0f, 1.0f, 0.001f, 0, 1.0f},
      {"without a minimum", 100.0f, 3.0f, 0.0f, 0, 3.0f},
  };
  for (const auto& c : cases) {
    // Drawing leaves the list filled, so without this the second case would produce two surfaces.
    FX_ClearCodeSprites();
    FxCodeSprite s{};
    s.material = reinterpret_cast<const Material*>(material);
    s.origin[0] = c.depth;
    s.size = c.size;
    s.minSize = c.minSize;
    s.flags = c.flags;
    for (float& v : s.color) v = 1.0f;
    ASSERT_TRUE(FX_AddCodeSprite(&s));
    const RFxCodeMeshRecord r = draw();
    ASSERT_EQ(r.surfs.size(), 1u) << c.what;
    EXPECT_NEAR(halfSize(R_CODE_MESH_EMISSIVE, 0.0f), c.expectedHalf, 1e-4f) << c.what;
  }
}

// Three sprites stand 10 units behind the viewer. The first takes its size from the view and the
// second has a minimum screen size; both would need a positive depth. The third has a fixed world
// size and is still drawn, so one surface is expected.
TEST_F(CodeSprites, SpritesBehindTheViewerAreSkippedWhenTheirSizeDependsOnDepth) {
  FxCodeSprite s{};
  s.material = reinterpret_cast<const Material*>(material);
  s.origin[0] = -10.0f;
  s.size = 0.1f;
  s.flags = FX_CODE_SPRITE_VIEW_SIZE;
  FX_AddCodeSprite(&s);
  // Without the flag, the second sprite depends on depth through its minimum size alone.
  s.flags = 0;
  s.minSize = 0.5f;
  FX_AddCodeSprite(&s);
  s.minSize = 0.0f;
  FX_AddCodeSprite(&s);  // world size without a minimum: drawn
  EXPECT_EQ(draw().surfs.size(), 1u);
}

// The lift raises the centre by the sprite's size, from z = 5 to 7, and the corners lie 2 units
// from it: y = ±2, z = 9 and 5. They run top left, top right, bottom right, bottom left as the
// viewer sees them, and the two triangles share the diagonal from corner 0 to corner 2.
TEST_F(CodeSprites, TheQuadFacesTheCameraInTheSpritesColourWithItsMaterial) {
  FxCodeSprite s{};
  s.material = reinterpret_cast<const Material*>(material);
  s.origin[0] = 50.0f;
  s.origin[2] = 5.0f;
  s.size = 2.0f;
  s.flags = FX_CODE_SPRITE_LIFT;
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::memcpy(s.color, colour, sizeof(colour));
  FX_AddCodeSprite(&s);
  const RFxCodeMeshRecord r = draw(R_CODE_MESH_TRANSLUCENT);
  ASSERT_EQ(r.surfs.size(), 1u);
  const CodeMeshDrawSurf& surf = r.surfs[0];
  EXPECT_EQ(surf.material, s.material);
  EXPECT_EQ(surf.indexCount, 6u);
  const float centre[3] = {50.0f, 0.0f, 7.0f};  // lifted by its size
  // The key belongs to the lifted centre, not to the sprite's origin, and is compared after
  // narrowing to 16 bits.
  EXPECT_EQ(surf.sortKey, uint16_t(R_CalcDepthSortKey(centre, camera.origin, 0)));
  const float corners[4][3] = {{50, 2, 9}, {50, -2, 9}, {50, -2, 5}, {50, 2, 5}};
  const float forwardBack[3] = {-1, 0, 0};
  for (int32_t k = 0; k < 4; ++k) {
    // The surface's indices count from its own vertexBase, so this is added here while the
    // expected indices below start at 0.
    const GfxCodeMeshVertex v = R_FxStandInCodeMeshVertex(R_CODE_MESH_TRANSLUCENT, surf.vertexBase + k);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(v.xyzw[i], corners[k][i], 1e-4f) << k;
    EXPECT_EQ(v.xyzw[3], 1.0f);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(v.color[i], colour[i]);
    EXPECT_EQ(v.normal, FX_PackCodeMeshUnitVec(forwardBack)) << "toward the viewer";
  }
  const uint16_t want[6] = {0, 1, 2, 2, 3, 0};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(surf.firstIndex[i], want[i]);
  // In the emissive buffer the key is 0.
  const RFxCodeMeshRecord e = draw(R_CODE_MESH_EMISSIVE);
  ASSERT_EQ(e.surfs.size(), 1u);
  EXPECT_EQ(e.surfs[0].sortKey, 0);
}

TEST_F(CodeSprites, ABufferWithoutRoomDrawsNothing) {
  // Four vertices are exactly one quad.
  R_FxStandInSetCodeMeshLimits(R_CODE_MESH_EMISSIVE, -1, 4, -1, -1);
  FxCodeSprite s{};
  s.material = reinterpret_cast<const Material*>(material);
  s.origin[0] = 10.0f;
  s.size = 1.0f;
  FX_AddCodeSprite(&s);
  FX_AddCodeSprite(&s);
  const RFxCodeMeshRecord r = draw();
  EXPECT_EQ(r.surfs.size(), 1u) << "the second finds no vertices";
  // A quad that does not fit is dropped whole: the failed claim leaves the vertex count as it was.
  EXPECT_EQ(r.vertexCount, 4);
}

// Each component becomes (v + 1) × 511.5, clamped to 0..1023 and truncated, so 0 gives 511 and not
// 512. x takes the low ten bits, y the next ten, z the ten above, and the top two bits are set.
TEST(EffectServices, TheCodeMeshPackingTruncatesAndClamps) {
  const struct {
    float v[3];
    uint32_t packed;
  } cases[] = {
      {{-1, 0, 1}, 0xC0000000u | 0u | (511u << 10) | (1023u << 20)},
      {{2, -2, 0.5f}, 0xC0000000u | 1023u | (0u << 10) | (767u << 20)},  // 1.5 × 511.5 = 767.25
  };
  for (const auto& c : cases) EXPECT_EQ(FX_PackCodeMeshUnitVec(c.v), c.packed);
}

// ---------------------------------------------------------------------------
// Sight-blocking points
// ---------------------------------------------------------------------------

class VisibilityPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    FX_InitSystem(0);
    system = FX_GetSystem(0);
  }
  void TearDown() override { FX_ShutdownSystem(0); }
  FxSystem* system = nullptr;
};

// Points are collected in one list and read from another, and the swap exchanges their roles. A
// point is therefore readable from the first swap until the second, which brings up the list that
// stayed empty.
TEST_F(VisibilityPoints, TheFirstPointLandsAtIndexZeroAndBecomesReadableAtTheSwap) {
  const float at[3] = {1, 2, 3};
  FX_QueueVisibilityPoint(system, at, 2.5f, 0.25f);
  ASSERT_EQ(system->visibilityFilling->count, 1);
  const FxVisibilityPoint& p = system->visibilityFilling->points[0];
  EXPECT_EQ(p.origin[2], 3.0f);
  EXPECT_EQ(p.radius, 40);                 // 2.5 × 16
  EXPECT_EQ(p.transparency, 49152);        // 0.75 × 65536
  FxVisibilityPoint read[4];
  EXPECT_EQ(FX_CopyReadableVisibilityPoints(0, read, 4), 0) << "not readable before the swap";
  FX_SwapVisibilityPointLists(0);
  EXPECT_EQ(FX_GetVisibilityClient(), 0);
  ASSERT_EQ(FX_CopyReadableVisibilityPoints(0, read, 4), 1);
  EXPECT_EQ(read[0].origin[0], 1.0f);
  EXPECT_EQ(system->visibilityFilling->count, 0) << "the next list starts empty";
  FX_SwapVisibilityPointLists(0);
  EXPECT_EQ(FX_CopyReadableVisibilityPoints(0, read, 4), 0);
}

// The threads make 400 attempts for 255 places, so the limit is reached while they compete. The
// count may neither pass it nor lose a place to a race.
TEST_F(VisibilityPoints, FourThreadsFillAtMost255Points) {
  const float at[3] = {0, 0, 0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int32_t i = 0; i < 100; ++i) FX_QueueVisibilityPoint(system, at, 1.0f, 1.0f);
    });
  // The count is read without a lock, so the threads have to be finished first.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(system->visibilityFilling->count, FX_VISIBILITY_POINTS_USED);
}

// ---------------------------------------------------------------------------
// Camera and frames
// ---------------------------------------------------------------------------

TEST(EffectCamera, AFarDistanceOfZeroGivesFivePlanesAndAFarOneSix) {
  FxCamera camera = lookAlongX();
  EXPECT_EQ(camera.frustumPlaneCount, 5u);
  EXPECT_EQ(camera.isValid, 1u);
  for (uint32_t i = 0; i < 5; ++i) {
    const float* n = camera.frustum[i];
    // Unit normals make a plane's result a true distance, which the culling can compare with a
    // sphere's radius.
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f) << i;
  }
  FxCameraView view{};
  // Away from the world's origin, so a plane built without the view's position would fail the
  // cases below.
  view.origin[0] = 10;
  view.axis[0][0] = view.axis[1][1] = view.axis[2][2] = 1;
  view.tanHalfFov[0] = view.tanHalfFov[1] = 1;
  FxCamera far{};
  FX_BuildCamera(&view, 100.0f, 1, &far);
  EXPECT_EQ(far.frustumPlaneCount, 6u);
  EXPECT_EQ(far.viewModeFlags, 1u);
  // A sphere is outside only when it lies wholly beyond a plane. At x = 110.5 the centre is 0.5
  // past the far plane, but the radius of 1 reaches back. At z = -42 it is 2 past the lower edge,
  // about 1.41 from the slanted plane and so within a radius of 5; at z = -60 the distance is
  // about 14.1.
  const struct {
    float point[3];
    float radius;
    bool outside;
  } cases[] = {
      {{60, 0, 0}, 1, false},  {{5, 0, 0}, 1, true},     // behind the view
      {{120, 0, 0}, 1, true},  {{110.5f, 0, 0}, 1, false},  // the far plane at x = 110
      {{50, 35, 0}, 1, false}, {{50, 60, 0}, 1, true},   // the sides reach y = ±40 there
      {{50, 0, -60}, 5, true}, {{50, 0, -42}, 5, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FX_CullSphere(&far, far.frustumPlaneCount, c.point, c.radius), c.outside)
        << c.point[0] << " " << c.point[1] << " " << c.point[2];
  const float beyondFar[3] = {120, 0, 0};
  // The count selects planes from the front of the array, which works because the far plane is
  // stored last.
  EXPECT_FALSE(FX_CullSphere(&far, 5, beyondFar, 1)) << "five planes leave the far plane out";
}

// The product applies the first frame and then the second: (1, 0, 0) turned by 90 degrees about z
// is (0, 1, 0), and b's origin moves it to (10, 1, 0).
TEST(EffectCamera, FramesComposeAndInvert) {
  FxSpatialFrame a{}, b{}, out{}, inv{}, round{};
  const float axisZ[3] = {0, 0, 1};
  AxisAngleToQuat(float(M_PI / 2), axisZ, b.quat);
  b.origin[0] = 10;
  FX_IdentityFrame(&a);
  a.origin[0] = 1;  // one unit along a's x
  FX_MultiplyFrames(&a, &b, &out);
  EXPECT_NEAR(out.origin[0], 10.0f, 1e-5f);
  EXPECT_NEAR(out.origin[1], 1.0f, 1e-5f) << "a's x turned to b's y";
  FX_InvertFrame(&b, &inv);
  FX_MultiplyFrames(&b, &inv, &round);
  for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(round.origin[i], 0.0f, 1e-5f);
  // A quaternion and its negative are the same rotation, so w may come out as 1 or -1.
  EXPECT_NEAR(std::fabs(round.quat[3]), 1.0f, 1e-5f);
  FX_IdentityFrame(&out);
  EXPECT_EQ(out.quat[3], 1.0f);
  EXPECT_EQ(out.origin[0], 0.0f);
}

TEST(EffectRendererServices, LightIntensityAndShadowCascades) {
  EXPECT_NEAR(R_ScaleLightIntensity(0.00064516f, 0.001f), 0.001f, 1e-7f);
  EXPECT_NEAR(R_ScaleLightIntensity(1.0f, 1.0f), 1.0f / 0.00064516f, 0.01f);
  R_FxStandInSetSunShadows(true, 5);
  EXPECT_TRUE(R_SunShadowsActive());
  EXPECT_EQ(R_GetSunShadowCascadeCount(), R_SUN_SHADOW_CASCADE_LIMIT) << "never more buffers than exist";
  R_FxStandInResetCodeMesh();
  EXPECT_FALSE(R_SunShadowsActive());
  EXPECT_EQ(R_GetSunShadowCascadeCount(), 0);
}

}  // namespace
