// The sprite drawers against reference drawers of the test's own that
// compute every quad the plain way: the element's orientation, the depth
// sort key, the packed normal and tangent and each corner's texture
// coordinates quad by quad, the reservation through the record form. Over
// a scene of many effects, frames, run modes, sort orders, rotations,
// pivots, atlases and lighting modes the two write the same vertices
// (every byte, the unwritten one included), indices and surfaces in the
// same order. The colour sampler is checked against its channel-by-channel
// form on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/math/math_poly.h"
#include "core/math/math_vector.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_services.h"
#include "effects/fx_sprite.h"
#include "effects/fx_system.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_fx_services.h"
#include "renderer/r_fx_standin.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

// Three blocks of 512 bytes stand for three materials. The comparison of surfaces looks at their
// addresses and not at their contents, so all that matters to it is that they differ.
alignas(16) unsigned char g_materials[3][512];
// Holds for n from 0 to 2, the rows of g_materials.
Material* materialN(int32_t n) { return reinterpret_cast<Material*>(g_materials[n]); }

// ---- the reference drawers ----

float refNormalize(float* v) {
  const float len = std::sqrt(Vec3Dot(v, v));
  // A zero vector is left as it is instead of being divided by zero. The returned length lets
  // refBillboard notice that case and choose another axis.
  if (len > 0.0f)
    for (int32_t i = 0; i < 3; ++i) v[i] /= len;
  return len;
}

// Fills the draw state for one element. The life time comes first because the later steps work
// from the draw state it sets up, and the pivot is sampled last through the sampler. `local` is a
// point in the space of the element's run mode, and the orientation turns it into ds->origin.
void refPrepare(FxDrawState* ds, const float* local) {
  FX_SetupElemLifeTime(ds, ds->elem->msecBegin, nullptr);
  FxOrientation orient;
  FX_GetElementOrientation(ds->elemDef, ds->effect, &ds->effect->frameNow, ds->randomSeed, &orient, ds->camera);
  // refTail rebuilds an orientation from these two copies, so both have to be stored before it
  // runs.
  std::memcpy(ds->orientOrigin, orient.origin, sizeof(ds->orientOrigin));
  std::memcpy(ds->axis, orient.axis, sizeof(ds->axis));
  FX_OrientationTransformPoint(&orient, local, ds->origin);
  FX_SetupElemVisualState(ds);
  FX_SampleVisStatePivot(&ds->sampler, &ds->visState);
}

// Writes one quad around ds->origin, with A and B spanning its plane and N as its normal. Without
// a buffer, or when the reservation fails, it returns false before touching the batch or any
// vertex.
bool refEmitQuad(FxDrawState* ds, const float* A, const float* B, const float* N) {
  CodeMeshBuffer* buffer = ds->buffer;
  if (!buffer) return false;
  const FxElemDef* def = ds->elemDef;
  const FxVisual* visual = FX_GetElemVisual(def, ds->randomSeed);
  CodeMeshReservation r{};
  if (!R_ReserveCodeMeshSpace(&r, buffer, 4, 6, 0)) return false;
  // The key is taken from the effect's origin and not the element's, so the elements of one effect
  // that share a sort order also share a key. Buffers other than the translucent one get 0.
  const uint16_t key = R_GetCodeMeshBufferIndex(buffer) == R_CODE_MESH_TRANSLUCENT
                           ? static_cast<uint16_t>(R_CalcDepthSortKey(ds->effect->frameNow.origin, ds->camera->origin,
                                                                      def->sortOrder))
                           : 0;
  FxCodeMeshBatch* batch = &ds->system->codeMeshBatch;
  FX_BeginBatch(buffer, r.indices, batch, visual ? visual->material : nullptr, r.baseVertex,
                ds->effect->def ? ds->effect->def->name : nullptr, key);
  batch->indexCount += 6;
  // The polynomial sine and cosine are part of the expected result: vertices are compared byte by
  // byte, and std::cos could differ in the last bit.
  const float c = mathpoly::PolyCos(ds->visState.rotation);
  const float s = mathpoly::PolySin(ds->visState.rotation);
  float W[3], H[3], dirW[3], C[3], corners[4][3];
  // The sizes are half extents. With c = 1, s = 0, size {2, 3}, A along x and B along y, W is (2,
  // 0) and H is (0, -3), so the quad is 4 wide and 6 high. A pivot of 0.5 moves the centre by half
  // of W or H, and so against B for the second one when there is no rotation.
  for (int32_t k = 0; k < 3; ++k) {
    dirW[k] = A[k] * c + B[k] * s;
    W[k] = ds->visState.size[0] * dirW[k];
    H[k] = ds->visState.size[1] * (A[k] * s - B[k] * c);
    C[k] = ds->origin[k] + ds->visState.pivot[0] * W[k] + ds->visState.pivot[1] * H[k];
  }
  // Continuing those numbers with no pivot, the corners relative to the centre are (-2, -3), (-2,
  // 3), (2, 3) and (2, -3). The texture coordinates and the index pattern below rely on this
  // order.
  for (int32_t k = 0; k < 3; ++k) {
    corners[0][k] = C[k] - W[k] + H[k];
    corners[1][k] = C[k] - W[k] - H[k];
    corners[2][k] = C[k] + W[k] - H[k];
    corners[3][k] = C[k] + W[k] + H[k];
  }
  FxAtlasCoords atlas;
  FX_GetAtlasTexCoords(ds, &atlas);
  const float sEnd = atlas.s0 + atlas.ds, tEnd = atlas.t0 + atlas.dt;
  // Corners 1 and 2 take the start of t and corners 0 and 3 its end. For s0 = 0.5, t0 = 0 and both
  // extents 0.5, the four pairs are (0.5, 0.5), (0.5, 0), (1, 0) and (1, 0.5).
  const float st[4][2] = {{atlas.s0, tEnd}, {atlas.s0, atlas.t0}, {sEnd, atlas.t0}, {sEnd, tEnd}};
  uint32_t normal = FX_PackCodeMeshUnitVec(N);
  uint32_t tangent = FX_PackCodeMeshUnitVec(dirW);
  // A frame-blended quad carries the offsets to its next atlas frame in the normal and tangent
  // fields, so the packed directions are replaced and do not reach the vertex.
  if (def->atlas.flags & FX_ATLAS_FRAME_BLEND) {
    normal = FX_PackAtlasOffset(atlas.nextS);
    tangent = FX_PackAtlasOffset(atlas.nextT);
  }
  // Light is sampled at each corner, so the four colours of one quad can differ. A draw state with
  // a cascade of 0 or more keeps the plain colour even in mode 4.
  const bool perVertexLight = def->lightingMode == 4 && ds->cascade < 0;
  GfxCodeMeshVertex* v = R_GetCodeMeshVerts(buffer, r.baseVertex) + r.firstVertex;
  for (int32_t k = 0; k < 4; ++k) {
    float colour[4];
    std::memcpy(colour, ds->visState.color, sizeof(colour));
    if (perVertexLight) {
      float light[3] = {0.0f, 0.0f, 0.0f};
      R_SampleLightGridAtPoint(corners[k], 0, ds->system->lightExposureInverse, light, 0);
      // Alpha keeps the visual state's value, as only three channels are lit. For a colour of 0.5,
      // light 0.4, scale 0.75 and multiplier 1, the channel becomes 0.15 + 0.5 = 0.65. Regrouping
      // the sum could change its last bits.
      for (int32_t ch = 0; ch < 3; ++ch)
        colour[ch] = light[ch] * def->lightScale * ds->visState.color[ch] +
                     ds->visState.lightingMultipliers[ch] * ds->visState.color[ch];
    }
    // The fields are stored one at a time rather than as a whole vertex, because the `unused`
    // bytes must keep the pattern that poisonVerts put there.
    std::memcpy(v[k].xyzw, corners[k], sizeof(corners[k]));
    v[k].xyzw[3] = atlas.atlasValue;
    std::memcpy(v[k].color, colour, sizeof(colour));
    // s goes into the low half and t into the high one: s = 0.5 (0x3800) and t = 1 (0x3C00) give
    // 0x3C003800.
    v[k].texCoord = uint32_t(FloatToHalf(st[k][0])) | (uint32_t(FloatToHalf(st[k][1])) << 16);
    v[k].normal = normal;
    v[k].tangent = tangent;
  }
  // Indices count from the batch's base vertex, not from the start of the buffer. A first vertex
  // of 8 gives 8, 9, 10 and 10, 11, 8, two triangles that share the diagonal.
  const uint16_t f = r.firstVertex;
  const uint16_t tri[6] = {f, uint16_t(f + 1), uint16_t(f + 2), uint16_t(f + 2), uint16_t(f + 3), f};
  std::memcpy(r.indices, tri, sizeof(tri));
  return true;
}

// Both tests read what refPrepare stored, so it has to run first. Tails use FX_CullTail in place
// of the sphere.
bool refCulled(FxDrawState* ds) { return FX_CullElemSphere(ds) || FX_CullElemByAlpha(ds); }

// The quad lies in the plane of the draw state's basis, with vector 0 as its normal and 1 and 2 as
// its sides.
void refBillboard(FxDrawState* ds) {
  refPrepare(ds, ds->elem->origin);
  if (refCulled(ds)) return;
  float A[3], B[3], N[3];
  for (int32_t k = 0; k < 3; ++k) {
    A[k] = ds->basis[1][k];
    B[k] = ds->basis[2][k];
    N[k] = ds->basis[0][k];
  }
  // Without roll the side vector is made level: up x N, then B from N x A. For N = (1, 0, 0) this
  // gives A = (0, 1, 0) and B = (0, 0, 1). Looking straight up or down makes the cross product
  // zero, and A then falls back to the x axis.
  if (ds->elemDef->flags2 & FX_ELEM2_NO_ROLL) {
    const float up[3] = {0.0f, 0.0f, 1.0f};
    Vec3Cross(up, N, A);
    if (refNormalize(A) == 0.0f) Vec3Set(A, 1.0f, 0.0f, 0.0f);
    Vec3Cross(N, A, B);
  }
  refEmitQuad(ds, A, B, N);
}

// The same as a billboard except that the plane comes from the element's own axes, so the quad
// does not turn with the camera.
void refOriented(FxDrawState* ds) {
  refPrepare(ds, ds->elem->origin);
  if (refCulled(ds)) return;
  float axis[3][3];
  FX_GetDrawStateAxis(ds, axis);
  refEmitQuad(ds, axis[1], axis[2], axis[0]);
}

// Draws a quad stretched along the element's velocity and turned about that line towards the
// camera.
void refTail(FxDrawState* ds) {
  refPrepare(ds, ds->elem->origin);
  FxOrientation orient;
  std::memcpy(orient.origin, ds->orientOrigin, sizeof(orient.origin));
  std::memcpy(orient.axis, ds->axis, sizeof(orient.axis));
  float dir[3];
  FX_GetElementVelocity(ds->elemDef, ds->randomSeed, int32_t(ds->msecLifeSpan), int32_t(ds->msecElapsed), &orient,
                        ds->velocity, dir);
  // An element at rest keeps a zero direction, and centre, start and end then all fall on its
  // origin.
  refNormalize(dir);
  const float height = ds->visState.size[1];
  float centre[3], start[3], end[3];
  // The tail trails behind the element: the quad's centre sits one half height back, so its front
  // end is at the origin. At origin 0 moving along +x with height 3, the centre is -3, the start
  // -6 and the end 0.
  for (int32_t k = 0; k < 3; ++k) {
    centre[k] = ds->origin[k] - height * dir[k];
    start[k] = centre[k] - height * dir[k];
    end[k] = centre[k] + height * dir[k];
  }
  if (FX_CullTail(ds, start, end, ds->visState.size[0]) || FX_CullElemByAlpha(ds)) return;
  // refEmitQuad builds its corners around ds->origin, so the centre has to replace the element's
  // point before the call.
  std::memcpy(ds->origin, centre, sizeof(centre));
  float v[3], A[3], N[3];
  for (int32_t k = 0; k < 3; ++k) v[k] = ds->camera->origin[k] - centre[k];
  // A is perpendicular to both the motion and the line to the camera, and A x dir then faces the
  // camera. If the motion points straight at the camera, A is zero and the quad has no width.
  Vec3Cross(dir, v, A);
  refNormalize(A);
  Vec3Cross(A, dir, N);
  refEmitQuad(ds, A, dir, N);
}

// ---- what a pass wrote ----

struct PassOutput {
  // Copies, not pointers into the buffer, since the next pass resets and overwrites that memory.
  std::vector<GfxCodeMeshVertex> verts;
  std::vector<uint16_t> indices;
  struct Surf {
    const Material* material;
    uint32_t vertexBase;
    uint32_t firstIndex;  // from the buffer's index memory
    uint32_t indexCount;
    uint16_t sortKey;
    const char* name;
  };
  std::vector<Surf> surfs;
};

// Any value but zero would do: a drawer that cleared the unused bytes must be told apart from one
// that left them alone.
constexpr unsigned char UNWRITTEN = 0xA5;

// Gives each test a fresh effect system with a fixed camera and time. A test fills the system,
// drawBoth draws it twice from the same state, and expectSame compares the two copies.
class SpriteReference : public ::testing::Test {
 protected:
  void SetUp() override {
    FxTest_StartServices();
    R_FxStandInResetCodeMesh();
    R_ClearWarningTimes();
    R_SetDepthSortState(true, 3000.0f);
    FX_InitSystem(0);  // installs the sprite drawers
    system = FX_GetSystem(0);
    // A camera turned off every axis, so that no basis vector is trivial.
    FxCameraView view{};
    const float angles[3] = {0.3f, -0.7f, 0.2f};
    float axis[3][3];
    const float cy = std::cos(angles[1]), sy = std::sin(angles[1]), cp = std::cos(angles[0]), sp = std::sin(angles[0]);
    const float cr = std::cos(angles[2]), sr = std::sin(angles[2]);
    const float forward[3] = {cp * cy, cp * sy, -sp};
    const float left[3] = {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp};
    for (int32_t k = 0; k < 3; ++k) axis[0][k] = forward[k], axis[1][k] = -left[k];
    Vec3Cross(axis[0], axis[1], axis[2]);
    for (int32_t k = 0; k < 3; ++k) axis[1][k] = left[k];
    std::memcpy(view.axis, axis, sizeof(axis));
    view.origin[0] = 10.0f, view.origin[1] = -20.0f, view.origin[2] = 5.0f;
    view.tanHalfFov[0] = view.tanHalfFov[1] = 1.5f;
    FX_BuildCamera(&view, 0.0f, 0, &system->drawCamera);
    system->camera = system->drawCamera;
    // Scene gives its elements birth times from 100 to 459, so at 900 they are 441 to 800 msec
    // old, well short of the 2000 msec in their life span.
    system->msecDraw = 900;
  }
  // The drawers are put back first so that no reference drawer stays installed for a later test.
  void TearDown() override {
    FX_RegisterSpriteDrawers();
    FX_ShutdownSystem(0);
    R_FxStandInResetCodeMesh();
    Dvar_Shutdown();
    fxDvars = FxDvars{};
  }

  // Every vertex the pass may write starts as the same pattern.
  void poisonVerts(int32_t bufferIndex, uint32_t count) {
    CodeMeshBuffer* buffer = nullptr;
    ASSERT_TRUE(R_LockCodeMeshBuffer(9, bufferIndex, &buffer));
    std::memset(R_GetCodeMeshVerts(buffer, 0), UNWRITTEN, count * sizeof(GfxCodeMeshVertex));
    R_UnlockCodeMeshBuffer(buffer);
  }

  // One whole pass: empty the buffer, poison it, draw under the lock, then copy the result out.
  // The poison has to follow the reset and precede the draw, or the check of the unused bytes
  // means nothing.
  PassOutput drawInto(int32_t bufferIndex, uint32_t poison) {
    R_FxStandInResetCodeMesh();
    poisonVerts(bufferIndex, poison);
    CodeMeshBuffer* buffer = nullptr;
    EXPECT_TRUE(R_LockCodeMeshBuffer(1, bufferIndex, &buffer));
    FX_DrawSystemToCodeMesh(buffer, system, system->msecDraw);
    // Surfaces point into index memory. Subtracting this base gives offsets that can be compared
    // between passes.
    const uint16_t* indexBase = R_GetCodeMeshIndexData(buffer);
    R_UnlockCodeMeshBuffer(buffer);
    const RFxCodeMeshRecord mesh = R_FxStandInCodeMesh(bufferIndex);
    PassOutput out;
    for (int32_t i = 0; i < mesh.vertexCount; ++i) out.verts.push_back(R_FxStandInCodeMeshVertex(bufferIndex, i));
    for (int32_t i = 0; i < mesh.indexCount; ++i) out.indices.push_back(R_FxStandInCodeMeshIndex(bufferIndex, i));
    for (const CodeMeshDrawSurf& s : mesh.surfs)
      out.surfs.push_back({s.material, s.vertexBase, uint32_t(s.firstIndex - indexBase), s.indexCount, s.sortKey,
                           s.name});
    return out;
  }

  // The real drawers' output, then the reference drawers'.
  void drawBoth(int32_t bufferIndex, PassOutput* real, PassOutput* reference) {
    // Must exceed what a pass can write. A Scene has 64 effects of 9 elements, at most 576 quads
    // or 2304 vertices; the assertion at the end catches a scene that outgrows the pattern.
    constexpr uint32_t POISON = 4096;
    FX_RegisterSpriteDrawers();
    *real = drawInto(bufferIndex, POISON);
    // Only the routines change between the two passes; the traversal, the order of elements and
    // the batching calls outside the drawers stay the same.
    FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPRITE_BILLBOARD, refBillboard);
    FX_SetElemDrawRoutine(FX_ELEM_TYPE_SPRITE_ORIENTED, refOriented);
    FX_SetElemDrawRoutine(FX_ELEM_TYPE_TAIL, refTail);
    *reference = drawInto(bufferIndex, POISON);
    FX_RegisterSpriteDrawers();
    ASSERT_LT(real->verts.size(), size_t{POISON});
  }

  // A failed ASSERT leaves this function only, so the calling test carries on with its remaining
  // checks.
  static void expectSame(const PassOutput& real, const PassOutput& reference) {
    ASSERT_EQ(real.verts.size(), reference.verts.size());
    for (size_t i = 0; i < real.verts.size(); ++i)
      ASSERT_EQ(std::memcmp(&real.verts[i], &reference.verts[i], sizeof(GfxCodeMeshVertex)), 0) << "vertex " << i;
    // Looking at the real vertices is enough, because the loop above has shown the reference's
    // bytes to be equal.
    for (const GfxCodeMeshVertex& v : real.verts) {
      unsigned char unused[4];
      std::memcpy(unused, &v.unused, sizeof(unused));
      for (unsigned char b : unused) ASSERT_EQ(b, UNWRITTEN) << "bytes 32 to 35 are not written";
    }
    EXPECT_EQ(real.indices, reference.indices);
    // The counts have to agree before the loop, which indexes both lists by the same i.
    ASSERT_EQ(real.surfs.size(), reference.surfs.size());
    for (size_t i = 0; i < real.surfs.size(); ++i) {
      const PassOutput::Surf& a = real.surfs[i];
      const PassOutput::Surf& b = reference.surfs[i];
      EXPECT_EQ(a.material, b.material) << i;
      EXPECT_EQ(a.vertexBase, b.vertexBase) << i;
      EXPECT_EQ(a.firstIndex, b.firstIndex) << i;
      EXPECT_EQ(a.indexCount, b.indexCount) << i;
      EXPECT_EQ(a.sortKey, b.sortKey) << i;
      // Compares the pointers, not the text: both passes must hand on the very same name.
      EXPECT_EQ(a.name, b.name) << i;
    }
  }

  FxSystem* system = nullptr;
};

// Six definitions of three elements each (billboards, oriented sprites and
// tails) that differ in run mode, sort order, material, rotation, pivots,
// atlas, lighting, scale and roll; 64 effects of them at scattered points
// in scattered frames (some at the point of another, so that their keys
// meet, and some in the frame of another at another point), each with
// elements of every definition born at different times.
struct Scene {
  // Held by pointer so that a definition keeps its address while the vector grows. The Scene has
  // to outlive the draws that use its definitions.
  std::vector<std::unique_ptr<FxTestDef>> defs;
  // The fixed seed repeats the scene from run to run. Adding, removing or reordering a call to
  // uniform shifts every value drawn after it.
  std::mt19937 rng{20270101};
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

  // Needs the draw camera that SetUp builds, since effects are placed relative to it. `emissive`
  // marks both the definitions and their elements.
  void build(FxSystem* system, bool emissive) {
    const FxCamera& camera = system->drawCamera;
    const uint32_t runModes[] = {FX_ELEM_RUN_RELATIVE_TO_WORLD, FX_ELEM_RUN_RELATIVE_TO_EFFECT,
                                 FX_ELEM_RUN_RELATIVE_TO_SPAWN, FX_ELEM_RUN_RELATIVE_TO_CAMERA,
                                 FX_ELEM_RUN_RELATIVE_TO_EFFECT, FX_ELEM_RUN_RELATIVE_TO_WORLD};
    for (int32_t d = 0; d < 6; ++d) {
      auto def = std::make_unique<FxTestDef>(
          std::vector<uint8_t>{FX_ELEM_TYPE_SPRITE_BILLBOARD, FX_ELEM_TYPE_SPRITE_ORIENTED, FX_ELEM_TYPE_TAIL},
          d % 2 ? "reference_odd" : "reference_even");
      if (emissive) def->def.flags = FX_DEF_EMISSIVE;
      for (size_t e = 0; e < def->elems.size(); ++e) {
        FxElemDef& el = def->elems[e];
        el.flags = runModes[d] | (d == 2 ? FX_ELEM_NONUNIFORM_SCALE : 0u);
        el.flags2 = (d == 4 ? FX_ELEM2_NO_ROLL : 0) | (emissive ? FX_ELEM2_EMISSIVE_A : 0);
        // Definition 0 gives its three elements the orders 0, 1 and 2, so keys differ within one
        // effect; the others use one order for all three.
        el.sortOrder = uint8_t(d == 0 ? e : d == 3 ? 200 : d == 5 ? 5 : 0);
        el.lifeSpanMsec = {2000, 500};
        el.initialRotation = {d == 0 ? 0.0f : uniform(-3.0f, 3.0f), d == 1 ? 0.0f : uniform(0.0f, 2.0f)};
        el.angularVelocity[2] = {0.0f, d == 1 ? 0.004f : 0.0f};
        el.lightingMode = d == 5 ? 4 : 0;
        el.lightScale = 0.75f;
        el.atlas.loopCount = 1;
        if (d == 1 || d == 3) {
          // Two columns by two rows make the four frames; the eight frames below lie in a single
          // row, with three column bits.
          el.atlas.frameCount = 4;
          el.atlas.colIndexBits = el.atlas.rowIndexBits = 1;
          el.atlas.framesPerSecond = 7;
          el.atlas.flags = d == 1 ? FX_ATLAS_FRAME_BLEND | FX_ATLAS_START_RANDOM : FX_ATLAS_PLAY_OVER_LIFE;
        } else if (d == 2) {
          el.atlas.frameCount = 8;
          el.atlas.colIndexBits = 3;
          el.atlas.flags = FX_ATLAS_SHADER_PICKS;
        }
        // a and b are the two ends that the sampler mixes with the element's random value.
        FxElemVisStateSample& s = def->samples[e];
        for (int32_t c = 0; c < 4; ++c) s.a.color[c] = uniform(0.2f, 1.0f), s.b.color[c] = uniform(0.2f, 1.0f);
        for (int32_t c = 0; c < 3; ++c)
          s.a.lightingMultipliers[c] = uniform(0.5f, 2.0f), s.b.lightingMultipliers[c] = uniform(0.5f, 2.0f);
        s.a.width = uniform(0.5f, 6.0f), s.b.width = uniform(0.0f, 2.0f);
        s.a.height = uniform(0.5f, 6.0f), s.b.height = uniform(0.0f, 2.0f);
        s.a.rotationTotal = uniform(-1.0f, 1.0f);
        s.a.pivot[0] = d == 0 ? 0.0f : uniform(-0.5f, 0.5f), s.a.pivot[1] = uniform(-0.5f, 0.5f);
      }
      defs.push_back(std::move(def));
    }
    for (int32_t i = 0; i < 64; ++i) {
      // Effects in pairs of one definition, so that runs of quads share a
      // sort order across effects as well as within one.
      FxTestDef& d = *defs[size_t(i / 2) % defs.size()];
      // Materials change out of step with the pairs: effects 2 and 3 share a definition but get
      // materials 1 and 0, so a batch cannot simply run on across a pair.
      FxEffect* effect = FxTest_MakeEffect(system, d, materialN(i % 3 == 2 ? 1 : 0), 0.0f);
      // Materials by definition: the first of each definition's elements
      // keeps the effect's, the others take a second one.
      for (size_t e = 1; e < d.elems.size(); ++e) d.elems[e].visual.material = materialN(2);
      // The second of a pair turns as the first does, from another point.
      float q[4] = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
      Vec4Normalize(q);
      // The four random values are drawn for odd effects too and then replaced, so the sequence
      // does not depend on the pairing.
      if (i % 2 == 1) std::memcpy(q, lastQuat, sizeof(q));
      std::memcpy(lastQuat, q, sizeof(q));
      // In front of the camera, most within its view; every eighth at the
      // point of the effect before it.
      float origin[3];
      // Effects 7, 15 and so on are also the second of their pair, so they share definition,
      // rotation and point with the one before and must get equal keys for equal sort orders.
      if (i % 8 == 7) {
        std::memcpy(origin, last, sizeof(origin));
      } else {
        // The sideways and upward offsets stay within 0.9 of the distance, against a half view of
        // 1.5: at 100 ahead an effect is at most 90 off the axis where the view reaches 150.
        const float ahead = uniform(80, 400), across = uniform(-0.9f, 0.9f) * ahead, up = uniform(-0.9f, 0.9f) * ahead;
        for (int32_t c = 0; c < 3; ++c)
          origin[c] = camera.origin[c] + ahead * camera.axis[0][c] + across * camera.axis[1][c] + up * camera.axis[2][c];
      }
      std::memcpy(last, origin, sizeof(last));
      std::memcpy(effect->frameNow.quat, q, sizeof(q));
      std::memcpy(effect->frameNow.origin, origin, sizeof(origin));
      effect->frameAtSpawn = effect->frameNow;
      // The spawn frame is moved away from the current one so that a drawer using the wrong frame
      // gives other vertices.
      effect->frameAtSpawn.origin[2] += 7.0f;
      effect->framePrev = effect->frameNow;
      for (int32_t k = 0; k < 9; ++k) {
        const int32_t defIndex = k % 3;
        const uint32_t h = FX_AllocElem(system, effect, 0, defIndex, 100 + 37 * k + i);
        // Handles go up in steps of twelve: handle 36 is elems[3].
        FxElem& elem = system->elems[h / 12];
        const float local[3] = {uniform(-20, 20), uniform(-20, 20), uniform(-20, 20)};
        // The stored origin has to suit the run mode: a world point, a point in front of the
        // camera, or an offset from the effect's frame.
        if ((d.elems[size_t(defIndex)].flags & FX_ELEM_RUN_MASK) == FX_ELEM_RUN_RELATIVE_TO_WORLD)
          for (int32_t c = 0; c < 3; ++c) elem.origin[c] = origin[c] + local[c];
        else if ((d.elems[size_t(defIndex)].flags & FX_ELEM_RUN_MASK) == FX_ELEM_RUN_RELATIVE_TO_CAMERA)
          elem.origin[0] = uniform(60, 200), elem.origin[1] = local[1], elem.origin[2] = local[2];
        else
          std::memcpy(elem.origin, local, sizeof(local));
        for (float& v : elem.velocity) v = uniform(-30, 30);
      }
    }
  }
  float last[3] = {};
  float lastQuat[4] = {};
};

TEST_F(SpriteReference, TheTranslucentPassWritesWhatTheReferenceWrites) {
  Scene scene;
  scene.build(system, false);
  PassOutput real, reference;
  drawBoth(R_CODE_MESH_TRANSLUCENT, &real, &reference);
  // Two empty passes would compare equal, so more than 200 of the 576 quads must really have been
  // drawn.
  ASSERT_GT(real.verts.size(), 800u) << "most of the scene in view";
  expectSame(real, reference);
  // Keys of several values, equal ones among them (the twins' and the
  // elements of one definition): a key that no longer follows its own
  // effect would show.
  std::vector<uint16_t> keys;
  for (const PassOutput::Surf& s : real.surfs) keys.push_back(s.sortKey);
  // std::unique drops only neighbouring duplicates, so without the sort the count of distinct keys
  // would be too high.
  std::sort(keys.begin(), keys.end());
  EXPECT_GT(std::unique(keys.begin(), keys.end()) - keys.begin(), 40);
}

TEST_F(SpriteReference, TheEmissivePassWritesWhatTheReferenceWrites) {
  Scene scene;
  scene.build(system, true);
  PassOutput real, reference;
  drawBoth(R_CODE_MESH_EMISSIVE, &real, &reference);
  ASSERT_GT(real.verts.size(), 800u);
  expectSame(real, reference);
  for (const PassOutput::Surf& s : real.surfs) EXPECT_EQ(s.sortKey, 0) << "keys are the translucent buffer's";
}

// With depth sorting switched off, then with another range: the quads of
// the same pass follow each setting.
TEST_F(SpriteReference, TheKeysFollowTheDepthSortSettings) {
  Scene scene;
  scene.build(system, false);
  struct Case {
    bool enable;
    float range;
  };
  // Sorting off, a shorter range, and a range of zero as the edge case. The scene is built once,
  // so only the setting differs between rounds.
  for (const Case c : {Case{false, 3000.0f}, Case{true, 800.0f}, Case{true, 0.0f}}) {
    R_SetDepthSortState(c.enable, c.range);
    PassOutput real, reference;
    drawBoth(R_CODE_MESH_TRANSLUCENT, &real, &reference);
    expectSame(real, reference);
  }
}

// One draw state kept across a change of the settings (as a drawer's copy
// of its parent's is): the next quad takes the new key.
TEST_F(SpriteReference, ADrawStateKeptAcrossASettingsChangeTakesTheNewKey) {
  FxTestDef d({FX_ELEM_TYPE_SPRITE_BILLBOARD});
  FxEffect* effect = FxTest_MakeEffect(system, d, materialN(0), 0.0f);
  for (int32_t c = 0; c < 3; ++c)
    effect->frameNow.origin[c] = system->drawCamera.origin[c] + 300.0f * system->drawCamera.axis[0][c];
  const uint32_t h = FX_AllocElem(system, effect, 0, 0, 400);
  std::memcpy(system->elems[h / 12].origin, effect->frameNow.origin, sizeof(float) * 3);
  CodeMeshBuffer* buffer = nullptr;
  ASSERT_TRUE(R_LockCodeMeshBuffer(1, R_CODE_MESH_TRANSLUCENT, &buffer));
  // Filled by hand because the test calls FX_DrawElement directly. It lives outside the loop on
  // purpose: a key cached in it would survive into the second round.
  FxDrawState ds{};
  ds.system = system;
  ds.buffer = buffer;
  ds.cascade = -2;
  ds.msecDraw = system->msecDraw;
  ds.fadeFactor = ds.occlusionFactor = 1.0f;
  FX_SetupDrawCamera(&ds, nullptr);
  ds.effect = ds.drawEffect = effect;
  for (float range : {3000.0f, 600.0f}) {
    R_SetDepthSortState(true, range);
    // An empty batch makes sure the key read below comes from this round's quad and not from the
    // last one.
    system->codeMeshBatch = FxCodeMeshBatch{};
    FX_DrawElement(&d.elems[0], &system->elems[h / 12], h, &ds);
    EXPECT_EQ(system->codeMeshBatch.sortKey,
              uint16_t(R_CalcDepthSortKey(effect->frameNow.origin, system->drawCamera.origin, 0)))
        << range;
  }
  R_UnlockCodeMeshBuffer(buffer);
}

// The sampler's colour and multipliers against the blend written channel
// by channel, over random samples, seeds and times: the same bits.
TEST(SpriteReferenceColour, TheColourSamplerMatchesTheChannelByChannelBlend) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-4.0f, 4.0f);
  FxElemDef def{};
  def.visualCount = 1;
  FxElemVisStateSample samples[2];
  def.visSamples = reinterpret_cast<FxSecondSample*>(samples);
  // One interval has two samples, its start and its end.
  def.visStateIntervalCount = 1;
  for (int32_t round = 0; round < 2000; ++round) {
    for (FxElemVisStateSample& s : samples)
      for (FxElemVisualState* v : {&s.a, &s.b}) {
        for (float& c : v->color) c = any(rng);
        for (float& c : v->lightingMultipliers) c = any(rng);
        v->rotationRate = any(rng);
      }
    const int32_t seed = int32_t(rng() % FX_RANDOM_SEED_LIMIT);
    FxVisStateSampler sampler;
    FX_SetupVisStateSampler(&def, nullptr, seed, std::uniform_real_distribution<float>(0.0f, 1.0f)(rng), &sampler);
    FxVisualState state{};
    FX_SampleVisStateColor(&sampler, 1000.0f, &state);
    // One random value serves all the colour channels and the multipliers alike.
    const float r = FX_RandomValue(seed, FX_RAND_COLOR);
    // With r = 0.25, a = 2 and b = 4 this gives 1 + 1.5 = 2.5. The order of the operations is part
    // of the check.
    const auto blend = [r](float a, float b) { return r * b + (1.0f - r) * a; };
    const FxElemVisStateSample& s0 = *sampler.sample;
    const FxElemVisStateSample& s1 = *sampler.next;
    for (int32_t c = 0; c < 4; ++c) {
      // First each sample is mixed between its two ends, then the two results by time. memcmp also
      // tells 0.0 from -0.0, which == would accept as equal.
      const float want = blend(s1.a.color[c], s1.b.color[c]) * sampler.f + blend(s0.a.color[c], s0.b.color[c]) * sampler.oneMinusF;
      ASSERT_EQ(std::memcmp(&state.color[c], &want, sizeof(want)), 0) << round << " colour " << c;
    }
    for (int32_t c = 0; c < 3; ++c) {
      const float want = blend(s1.a.lightingMultipliers[c], s1.b.lightingMultipliers[c]) * sampler.f +
                         blend(s0.a.lightingMultipliers[c], s0.b.lightingMultipliers[c]) * sampler.oneMinusF;
      ASSERT_EQ(std::memcmp(&state.lightingMultipliers[c], &want, sizeof(want)), 0) << round << " multiplier " << c;
    }
  }
}

}  // namespace
