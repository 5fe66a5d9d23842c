// Impact-mark projection: the facing test's 60-degree limit, the clipper's
// half-unit tolerance and fans, full buffers, the material flags and
// surface-type groups, the static-model limit and warning, brush models in
// entity space, animated models per bone, the view model's records and
// glass pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_mark_projection.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"

namespace {

std::vector<std::string> g_warnings;
void captureWarning(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_warnings.emplace_back(text);
}

// A material as the marks read it: flag byte and surface-type word.
struct alignas(16) FakeMaterial {
  uint8_t bytes[480];
};
const Material* makeMaterial(FakeMaterial& m, uint8_t flags, uint64_t types) {
  std::memset(m.bytes, 0, sizeof(m.bytes));
  m.bytes[R_MATERIAL_MARK_FLAGS_OFFSET] = flags;
  std::memcpy(m.bytes + R_MATERIAL_SURFACE_TYPE_OFFSET, &types, sizeof(types));
  return reinterpret_cast<const Material*>(m.bytes);
}

struct Batch {
  std::vector<MarkTriangle> tris;
  std::vector<MarkVertex> verts;
  float centre[3];
  float axis[3];
};
void collect(void* context, uint32_t triCount, const MarkTriangle* tris, uint32_t vertCount, const MarkVertex* verts,
             const float* centre, const float* axis) {
  auto* out = static_cast<std::vector<Batch>*>(context);
  Batch b;
  b.tris.assign(tris, tris + triCount);
  b.verts.assign(verts, verts + vertCount);
  std::memcpy(b.centre, centre, sizeof(b.centre));
  std::memcpy(b.axis, axis, sizeof(b.axis));
  out->push_back(std::move(b));
}

// A world of triangles: each surface one triangle with its own vertices.
class MarkWorld {
 public:
  uint32_t addTriangle(const float (&p)[3][3], uint8_t light0 = 5, uint8_t light1 = 7, const Material* m = nullptr) {
    GfxSurface s{};
    s.vertexBase = static_cast<uint32_t>(vertices_.size() / 11);
    s.firstIndex = static_cast<uint32_t>(indices_.size());
    s.triCount = 1;
    s.material = m;
    s.lighting[0] = light0;
    s.lighting[1] = light1;
    s.lighting[2] = 3;  // light set 3
    for (int v = 0; v < 3; ++v) {
      uint32_t rec[11] = {};
      std::memcpy(rec, p[v], sizeof(p[v]));
      const float uv[2] = {float(v), 10.0f * float(v)};
      std::memcpy(rec + 7, uv, sizeof(uv));
      rec[9] = 0x1FF | (0x1FFu << 10) | (0x3FFu << 20);  // packed normal, about +z
      vertices_.insert(vertices_.end(), rec, rec + 11);
      indices_.push_back(static_cast<uint16_t>(v));
    }
    surfaces_.push_back(s);
    GfxCullBox box{};
    for (int k = 0; k < 3; ++k) {
      box.centre[k] = (p[0][k] + p[1][k] + p[2][k]) / 3.0f;
      box.halfSize[k] = 1000.0f;
    }
    boxes_.push_back(box);
    return static_cast<uint32_t>(surfaces_.size() - 1);
  }
  void install() {
    entries_.clear();
    for (uint32_t i = 0; i < surfaces_.size(); ++i) entries_.push_back(i);
    front_ = GfxWorldFront{};
    front_.surfaces = surfaces_.data();
    front_.surfaceCount = static_cast<uint32_t>(surfaces_.size());
    front_.statics.surfaceEntryCount = front_.surfaceCount;
    front_.statics.surfaceIndices = entries_.data();
    front_.statics.surfaceBoxes = boxes_.data();
    front_.statics.staticModelCount = static_cast<uint32_t>(insts_.size());
    front_.statics.staticModelInsts = insts_.empty() ? nullptr : insts_.data();
    front_.statics.staticModelBounds = smBounds_.empty() ? nullptr : smBounds_.data();
    front_.vertices = reinterpret_cast<const uint8_t*>(vertices_.data());
    front_.vertexCount = static_cast<uint32_t>(vertices_.size() / 11);
    front_.indices = indices_.data();
    front_.indexCount = static_cast<uint32_t>(indices_.size());
    bits_.assign(64, 0xFFFFFFFFu);
    R_SetWorld(&front_);
  }
  void addStaticModel(const float* origin, const XModel* model, uint16_t flags) {
    GfxStaticModelDrawInst inst{};
    std::memcpy(inst.origin, origin, sizeof(inst.origin));
    inst.axis[0][0] = inst.axis[1][1] = inst.axis[2][2] = 1.0f;
    inst.scale = 1.0f;
    inst.model = model;
    inst.flags = flags;
    inst.lightingByte = 9;
    inst.lightSet = 4;
    insts_.push_back(inst);
    GfxStaticModelBounds b{};
    std::memcpy(b.centre, origin, sizeof(b.centre));
    b.halfSize[0] = b.halfSize[1] = b.halfSize[2] = 1.0f;
    smBounds_.push_back(b);
  }
  uint32_t* bits() { return bits_.data(); }

 private:
  std::vector<GfxSurface> surfaces_;
  std::vector<GfxCullBox> boxes_;
  std::vector<uint32_t> entries_;
  std::vector<uint32_t> vertices_;
  std::vector<uint16_t> indices_;
  std::vector<GfxStaticModelDrawInst> insts_;
  std::vector<GfxStaticModelBounds> smBounds_;
  std::vector<uint32_t> bits_;
  GfxWorldFront front_{};
};

constexpr float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

class MarkProjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    R_ClearWarningTimes();
    g_warnings.clear();
    Com_SetPrintSink(captureWarning);
    markMaterial_ = makeMaterial(markMtl_, 0, 0);
    wallMaterial_ = makeMaterial(wallMtl_, 0, 0);
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    R_SetMarkProjectionHooks(nullptr);
    R_SetWorld(nullptr);
    Dvar_Shutdown();
  }
  // A world mark at the origin facing +z (axis 0), half-size r.
  void begin(uint32_t kind, float r, const float (*axis)[3] = IDENTITY, const Material* mark = nullptr) {
    ctx_ = MarkProjection{};
    ctx_.radius = r;
    ctx_.radiusSq = r * r;
    ctx_.worldSurfaceBits = world_.bits();
    R_BeginMarkProjection(&ctx_, kind, axis, nullptr, mark ? mark : markMaterial_, true, 0);
  }
  bool project(uint32_t triCap = R_MARK_TRIANGLE_CAPACITY, uint32_t vertCap = R_MARK_VERTEX_CAPACITY) {
    tris_.assign(R_MARK_TRIANGLE_CAPACITY, MarkTriangle{});
    verts_.assign(R_MARK_VERTEX_CAPACITY, MarkVertex{});
    return R_ProjectMark(&ctx_, collect, &batches_, triCap, tris_.data(), vertCap, verts_.data());
  }
  uint32_t triangles() const {
    uint32_t n = 0;
    for (const Batch& b : batches_) n += static_cast<uint32_t>(b.tris.size());
    return n;
  }

  FakeMaterial markMtl_, wallMtl_;
  const Material* markMaterial_ = nullptr;
  const Material* wallMaterial_ = nullptr;
  MarkWorld world_;
  MarkProjection ctx_{};
  std::vector<MarkTriangle> tris_;
  std::vector<MarkVertex> verts_;
  std::vector<Batch> batches_;
};

// Axis 0 of the mark along +x; the triangle's normal turned by `degrees`
// from it about z.
TEST(MarkFacing, SixtyDegreeLimitAndBackFaces) {
  const float dir[3] = {1, 0, 0};
  struct Case {
    float degrees;
    bool skipped;
  } cases[] = {{0.0f, false}, {59.0f, false}, {61.0f, true}, {90.5f, true}, {180.0f, true}};
  for (const Case& c : cases) {
    const float a = c.degrees * 3.14159265f / 180.0f;
    const float n[3] = {std::cos(a), std::sin(a), 0.0f};
    const float t[3] = {-n[1], n[0], 0.0f};  // in the plane, with z
    // (p0 - p1) x (p2 - p1) = n for p1 = 0, p0 = t, p2 = z.
    const float p0[3] = {t[0], t[1], t[2]}, p1[3] = {0, 0, 0}, p2[3] = {0, 0, 1};
    EXPECT_EQ(R_MarkTriangleFacesAway(dir, p0, p1, p2), c.skipped) << c.degrees;
  }
}

TEST(MarkClip, ToleranceAndSides) {
  const float plane[4] = {1, 0, 0, 0};  // inside: x >= 0 (less 0.5)
  float out[10][6];
  struct Case {
    float x[3];
    uint32_t count;
  } cases[] = {
      {{1, 2, 3}, 3},        // all in front
      {{-0.4f, 2, 3}, 3},    // one 0.4 out: on-plane, kept unchanged
      {{-2, 2, 3}, 4},       // crosses: a quadrilateral
      {{-2, -3, 3}, 3},      // two behind: a triangle
      {{0.2f, -0.3f, 0}, 0}, // all on-plane: dropped
      {{-1, -2, -3}, 0},     // all behind
  };
  for (const Case& c : cases) {
    float in[3][6] = {};
    for (int v = 0; v < 3; ++v) {
      in[v][0] = c.x[v];
      in[v][1] = float(v);
      in[v][3 + v] = 1.0f;
    }
    const uint32_t n = R_ClipPolygonToPlane(3, in, out, plane);
    EXPECT_EQ(n, c.count) << c.x[0] << " " << c.x[1] << " " << c.x[2];
    for (uint32_t v = 0; v < n; ++v) {
      EXPECT_GE(out[v][0], -0.5f);
      EXPECT_NEAR(out[v][3] + out[v][4] + out[v][5], 1.0f, 1e-5f);  // weights stay barycentric
    }
    if (c.x[0] == -0.4f) {
      EXPECT_FLOAT_EQ(out[0][0], -0.4f);
    }
  }
}

TEST(MarkSurfaceTypes, GroupsComplete) {
  struct Case {
    uint64_t in, out;
  } cases[] = {
      {0, 0},
      {0x10, 0x300000010ull},
      {0x1000, 0x3E008003000ull},
      {0x100000000ull | 0x400000ull, 0x300000010ull | 0xC0400000ull},
      {0x8000000000000000ull, 0x8000000000000000ull},  // in no group
  };
  for (const Case& c : cases) EXPECT_EQ(R_ExpandSurfaceTypeMask(c.in), c.out) << std::hex << c.in;
}

TEST(MarkSurfaceTypes, MaterialAcceptance) {
  FakeMaterial a, b;
  struct Case {
    uint8_t targetFlags;
    uint64_t targetTypes, markTypes;
    bool accepted;
  } cases[] = {
      {0, 0, 0, true},
      {0x01, 0, 0, false},
      {0x04, 0, 0, false},
      {0x02 | 0x10, 0, 0, true},
      {0, 0x10, 0x200000000ull, true},  // same group
      {0, 0x10, 0x1000, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(R_MarkMaterialAccepts(makeMaterial(a, 0, c.markTypes), makeMaterial(b, c.targetFlags, c.targetTypes)),
              c.accepted);
  EXPECT_FALSE(R_MarkMaterialAccepts(makeMaterial(a, 0, 0), nullptr));
}

TEST_F(MarkProjectionTest, FansFromInsideAndCrossingTriangles) {
  // Mark facing +z at the origin, half-size 10; triangles in z = 0 wound
  // towards +z.
  struct Case {
    float p[3][3];
    uint32_t verts, tris;
  } cases[] = {
      {{{2, -2, 0}, {-2, -2, 0}, {0, 2, 0}}, 3, 1},    // wholly inside
      {{{20, 2, 0}, {2, -2, 0}, {2, 2, 0}}, 4, 2},     // one corner past +x: a quadrilateral
      {{{10.4f, -2, 0}, {2, -2, 0}, {2, 2, 0}}, 3, 1}, // 0.4 past the face: kept
  };
  const float axis[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  for (const Case& c : cases) {
    world_ = MarkWorld{};
    float p[3][3];
    std::memcpy(p, c.p, sizeof(p));
    // (p0 - p1) x (p2 - p1) must point along +z.
    float e0[3], e1[3];
    for (int k = 0; k < 3; ++k) e0[k] = p[0][k] - p[1][k], e1[k] = p[2][k] - p[1][k];
    if (e0[0] * e1[1] - e0[1] * e1[0] < 0) std::swap(p[0], p[2]);
    world_.addTriangle(p, 5, 7, wallMaterial_);
    world_.install();
    batches_.clear();
    begin(0, 10.0f, axis);
    ASSERT_TRUE(project());
    ASSERT_EQ(batches_.size(), 1u);
    const Batch& b = batches_[0];
    EXPECT_EQ(b.verts.size(), c.verts);
    ASSERT_EQ(b.tris.size(), c.tris);
    // The fan: (b + t - 1, b + t, b).
    for (uint32_t t = 0; t < c.tris; ++t) {
      EXPECT_EQ(b.tris[t].indices[0], t + 1);
      EXPECT_EQ(b.tris[t].indices[1], t + 2);
      EXPECT_EQ(b.tris[t].indices[2], 0);
      EXPECT_EQ(b.tris[t].info.kind, MARK_FRAGMENT_WORLD);
      EXPECT_EQ(b.tris[t].info.lighting0, 5);
      EXPECT_EQ(b.tris[t].info.lighting1, 7);
      EXPECT_EQ(b.tris[t].info.lightSet, 3u);
    }
    for (const MarkVertex& v : b.verts) {
      EXPECT_LE(v.xyz[0], 10.5f);
      EXPECT_NEAR(std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]), 1.0f,
                  1e-4f);
      EXPECT_GT(v.normal[2], 0.99f);
    }
    EXPECT_FLOAT_EQ(b.centre[0], 0.0f);
    EXPECT_FLOAT_EQ(b.axis[0], 1.0f);
  }
}

TEST_F(MarkProjectionTest, CoordinatePairsFollowTheWeights) {
  float p[3][3] = {{4, 0, 0}, {0, 0, 0}, {0, 4, 0}};
  world_.addTriangle(p, 5, 7, wallMaterial_);
  world_.install();
  const float axis[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  begin(0, 10.0f, axis);
  ASSERT_TRUE(project());
  ASSERT_EQ(batches_.size(), 1u);
  // Vertex v of the source carries (v, 10 v); inside the box nothing moves.
  for (const MarkVertex& v : batches_[0].verts) {
    float uv[2];
    std::memcpy(uv, v.texCoord, sizeof(uv));
    const int corner = v.xyz[0] > 2 ? 0 : (v.xyz[1] > 2 ? 2 : 1);
    EXPECT_FLOAT_EQ(uv[0], float(corner));
    EXPECT_FLOAT_EQ(uv[1], 10.0f * float(corner));
  }
}

// A triangle in the plane x + y + z = 0 whose corners reach past the box's
// hexagonal section: the clipped polygon has 9 corners.
TEST_F(MarkProjectionTest, NineCornersNeedNineFreeVertices) {
  const float k = 14.0f;
  float p[3][3] = {{k, -k, 0}, {0, k, -k}, {-k, 0, k}};
  float e0[3], e1[3], n[3];
  for (int i = 0; i < 3; ++i) e0[i] = p[0][i] - p[1][i], e1[i] = p[2][i] - p[1][i];
  n[0] = e0[1] * e1[2] - e0[2] * e1[1];
  if (n[0] < 0) std::swap(p[0], p[2]);
  world_.addTriangle(p, 5, 7, wallMaterial_);
  world_.install();
  begin(0, 10.0f);
  ASSERT_TRUE(project());
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0].verts.size(), 9u);
  EXPECT_EQ(batches_[0].tris.size(), 7u);
  for (const auto& [tris, verts, ok] : {std::tuple{21u, 9u, true}, std::tuple{21u, 8u, false},
                                        std::tuple{20u, 9u, false}}) {
    batches_.clear();
    begin(0, 10.0f);
    EXPECT_EQ(project(tris, verts), ok) << tris << " " << verts;
    EXPECT_EQ(batches_.size(), ok ? 1u : 0u);
  }
}

TEST_F(MarkProjectionTest, MarkMaterialFlagsSelectWorldSurfaces) {
  float p[3][3] = {{2, -2, 0}, {-2, -2, 0}, {0, 2, 0}};
  world_.addTriangle(p, 5, 0, wallMaterial_);   // second lighting byte 0
  world_.addTriangle(p, 31, 7, wallMaterial_);  // first lighting byte 31
  world_.addTriangle(p, 5, 7, wallMaterial_);
  world_.install();
  const float axis[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  struct Case {
    uint8_t flags;
    uint32_t triangles;
  } cases[] = {{0, 3}, {0x10, 2}, {0x02, 2}, {0x12, 1}};
  for (const Case& c : cases) {
    FakeMaterial m;
    batches_.clear();
    begin(0, 10.0f, axis, makeMaterial(m, c.flags, 0));
    ASSERT_TRUE(project());
    EXPECT_EQ(triangles(), c.triangles) << int(c.flags);
    for (const Batch& b : batches_)
      for (const MarkTriangle& t : b.tris) {
        if (c.flags & 0x10) {
          EXPECT_NE(t.info.lighting1, 0);
        }
        if (c.flags & 0x02) {
          EXPECT_NE(t.info.lighting0, 31);
        }
      }
  }
}

TEST_F(MarkProjectionTest, TargetsThatRefuseMarksGetNone) {
  FakeMaterial refusing;
  float p[3][3] = {{2, -2, 0}, {-2, -2, 0}, {0, 2, 0}};
  world_.addTriangle(p, 5, 7, makeMaterial(refusing, 0x01, 0));
  world_.install();
  const float axis[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  begin(0, 10.0f, axis);
  ASSERT_TRUE(project());
  EXPECT_TRUE(batches_.empty());
}

// A brush model whose surface lies at the entity's origin: the box is
// brought into entity space and the batch is flushed with the entity-space
// centre. A full buffer on the brush model keeps the world's batch.
TEST_F(MarkProjectionTest, BrushModelsInEntitySpaceAndFailureKeepsFlushed) {
  float world[3][3] = {{2, -2, 0}, {-2, -2, 0}, {0, 2, 0}};
  float local[3][3] = {{20, 2, 0}, {2, -2, 0}, {2, 2, 0}};  // crosses +x: four corners
  world_.addTriangle(world, 5, 7, wallMaterial_);
  const uint32_t brush = world_.addTriangle(local, 6, 8, wallMaterial_);
  world_.install();
  // Only surface 0 is a world candidate.
  world_.bits()[0] = 0x80000000u;
  MarkBrushModel bm{};
  bm.firstSurface = brush;
  bm.surfaceCount = 1;
  std::memcpy(bm.axis, IDENTITY, sizeof(bm.axis));
  bm.origin[0] = 100.0f;  // the entity stands 100 units along x
  const float axis[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  ctx_ = MarkProjection{};
  ctx_.centre[0] = 100.0f;
  ctx_.radius = 10.0f;
  ctx_.radiusSq = 100.0f;
  ctx_.worldSurfaceBits = world_.bits();
  R_BeginMarkProjection(&ctx_, 0, axis, nullptr, markMaterial_, true, 0);
  ASSERT_TRUE(R_AddMarkBrushModel(&ctx_, &bm, nullptr, 77));
  ASSERT_TRUE(project());
  ASSERT_EQ(batches_.size(), 1u);  // the world triangle lies 100 units away
  const Batch& b = batches_[0];
  EXPECT_EQ(b.tris[0].info.kind, MARK_FRAGMENT_BRUSH_MODEL);
  EXPECT_EQ(b.tris[0].info.owner, 77);
  EXPECT_EQ(b.tris[0].info.lighting0, 6);
  EXPECT_FLOAT_EQ(b.centre[0], 0.0f);  // entity space
  ASSERT_EQ(b.verts.size(), 4u);
  for (const MarkVertex& v : b.verts) EXPECT_LE(v.xyz[0], 10.5f);

  // Now the world triangle is in the box too, and the brush model's batch
  // cannot fit: the world's batch was handed over before the failure.
  batches_.clear();
  ctx_.centre[0] = 0.0f;
  bm.origin[0] = 0.0f;
  R_BeginMarkProjection(&ctx_, 0, axis, nullptr, markMaterial_, true, 0);
  ASSERT_TRUE(R_AddMarkBrushModel(&ctx_, &bm, nullptr, 77));
  EXPECT_FALSE(project(R_MARK_TRIANGLE_CAPACITY, 3));
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0].tris[0].info.kind, MARK_FRAGMENT_WORLD);
  batches_.clear();
  EXPECT_TRUE(project(R_MARK_TRIANGLE_CAPACITY, 4));
  EXPECT_EQ(batches_.size(), 2u);
}

TEST_F(MarkProjectionTest, ModelListsAreFull) {
  begin(1, 10.0f);
  MarkBrushModel bm{};
  for (uint32_t i = 0; i < R_MARK_MAX_ANIMATED_MODELS; ++i) EXPECT_TRUE(R_AddMarkAnimatedModel(&ctx_, &bm, &bm, 1));
  EXPECT_FALSE(R_AddMarkAnimatedModel(&ctx_, &bm, &bm, 1));
  EXPECT_TRUE(R_AddMarkViewModel(&ctx_, &bm, &bm));
  EXPECT_FALSE(R_AddMarkViewModel(&ctx_, &bm, &bm));
  begin(0, 10.0f);
  for (uint32_t i = 0; i < R_MARK_MAX_BRUSH_MODELS; ++i) EXPECT_TRUE(R_AddMarkBrushModel(&ctx_, &bm, nullptr, 1));
  EXPECT_FALSE(R_AddMarkBrushModel(&ctx_, &bm, nullptr, 1));
  // A model mark starts its animated and view-model lists empty again.
  begin(1, 10.0f);
  EXPECT_EQ(ctx_.animatedModelCount, 0u);
  EXPECT_EQ(ctx_.viewModelCount, 0u);
}

// ---- models through the hooks ----

// One model: `surfaces` level-0 surfaces, one bone part each (bone 0), and
// one triangle at the model's origin facing +z.
struct FakeModel {
  uint32_t surfaces = 1;
  uint32_t bones = 1;
  MarkBoneMat base[2]{};
  std::vector<uint32_t> queried;  // surfaces asked for
} g_model;
const XModel* modelHandle() { return reinterpret_cast<const XModel*>(&g_model); }
MarkBoneMat g_bones[4]{};
uint32_t g_hidden[8]{};
FakeMaterial g_modelMtl;

bool surfaceTriangles(const XModel*, uint32_t surface, int32_t, const float*, const float*, MarkModelTriangleFn fn,
                      void* context) {
  g_model.queried.push_back(surface);
  MarkModelCorner c[3] = {{{2, -2, 0}, {0, 0, 1}}, {{-2, -2, 0}, {0, 0, 1}}, {{0, 2, 0}, {0, 0, 1}}};
  return fn(context, c);
}

RMarkProjectionHooks modelHooks() {
  RMarkProjectionHooks h{};
  h.modelTakesMarks = [](const XModel*) { return true; };
  h.lod0SurfaceCount = [](const XModel*) { return g_model.surfaces; };
  h.surfaceMaterial = [](const XModel*, uint32_t) { return reinterpret_cast<const Material*>(g_modelMtl.bytes); };
  h.surfacePartCount = [](const XModel*, uint32_t) { return 1u; };
  h.surfacePartBone = [](const XModel*, uint32_t, uint32_t) { return 0u; };
  h.surfaceTriangles = surfaceTriangles;
  h.basePose = [](const XModel*) { return static_cast<const MarkBoneMat*>(g_model.base); };
  h.boneCount = [](const XModel*) { return g_model.bones; };
  h.dobjModelCount = [](const void*) { return 2u; };
  h.dobjModel = [](const void*, uint32_t) { return modelHandle(); };
  h.boneMatrices = [](const void*, const void*, uint32_t* hidden) {
    std::memcpy(hidden, g_hidden, sizeof(g_hidden));
    return static_cast<const MarkBoneMat*>(g_bones);
  };
  return h;
}

MarkBoneMat boneAt(float x, float y, float z) {
  MarkBoneMat m{};
  m.quat[3] = 1.0f;
  m.trans[0] = x, m.trans[1] = y, m.trans[2] = z;
  m.transWeight = 2.0f;
  return m;
}

TEST_F(MarkProjectionTest, StaticModelsWalkTheirOwnSurfaces) {
  makeMaterial(g_modelMtl, 0, 0);
  g_model = FakeModel{};
  g_model.surfaces = 2;
  const float origin[3] = {0, 0, 0};
  world_.addStaticModel(origin, modelHandle(), 0x200);
  world_.install();
  const RMarkProjectionHooks h = modelHooks();
  R_SetMarkProjectionHooks(&h);
  const float axis[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  ctx_ = MarkProjection{};
  ctx_.radius = 10.0f;
  ctx_.radiusSq = 100.0f;
  ctx_.staticModelBits = world_.bits();
  R_BeginMarkProjection(&ctx_, 1, axis, nullptr, markMaterial_, false, 0);
  ASSERT_EQ(ctx_.staticModelCount, 1u);
  ASSERT_TRUE(project());
  EXPECT_EQ(g_model.queried, (std::vector<uint32_t>{0, 1}));  // never past the model's 2
  ASSERT_EQ(batches_.size(), 1u);  // one flush per static model
  ASSERT_EQ(batches_[0].tris.size(), 2u);
  const MarkFragmentInfo& info = batches_[0].tris[1].info;
  EXPECT_EQ(info.kind, MARK_FRAGMENT_STATIC_MODEL);
  EXPECT_EQ(info.lighting0, 31);
  EXPECT_EQ(info.owner, 0);
  EXPECT_EQ(info.subIndex, 1);
  EXPECT_EQ(info.lighting1, 9);
  EXPECT_EQ(info.lightSet, 4u);
}

TEST_F(MarkProjectionTest, ThirtyThirdStaticModelIsLeftWithWarning) {
  makeMaterial(g_modelMtl, 0, 0);
  for (int i = 0; i < 34; ++i) {
    const float origin[3] = {float(i % 6) - 3.0f, float(i / 6) - 3.0f, 0.0f};
    world_.addStaticModel(origin, modelHandle(), i == 0 ? 0 : 0x200);  // the first is no mark receiver
  }
  world_.install();
  begin(1, 10.0f);
  ctx_.staticModelBits = world_.bits();
  R_BeginMarkProjection(&ctx_, 1, IDENTITY, nullptr, markMaterial_, false, 0);
  EXPECT_EQ(ctx_.staticModelCount, R_MARK_MAX_STATIC_MODELS);
  EXPECT_EQ(ctx_.staticModels[0], 1);  // model 0 is not a receiver
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_NE(g_warnings[0].find("Max mark static models collided (32) potentially exceeded\n"), std::string::npos)
      << g_warnings[0];
}

// Bone 0 stands 100 units along x from the local view origin (50, 0, 0)
// in the frame; the base pose keeps it at the model origin. A mark at
// (150, 0, 0) lands on the triangle in base-pose space.
TEST_F(MarkProjectionTest, AnimatedModelsAreClippedPerBone) {
  makeMaterial(g_modelMtl, 0, 0);
  g_model = FakeModel{};
  g_model.base[0] = boneAt(0, 0, 0);
  g_bones[0] = boneAt(100, 0, 0);
  g_bones[1] = boneAt(100, 0, 0);
  std::memset(g_hidden, 0, sizeof(g_hidden));
  g_hidden[0] = 0x40000000u;  // bone 1 (the second model's bone 0) is hidden
  const RMarkProjectionHooks h = modelHooks();
  R_SetMarkProjectionHooks(&h);
  const float axis[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  const float viewOrigin[3] = {50, 0, 0};
  ctx_ = MarkProjection{};
  ctx_.centre[0] = 150.0f;
  ctx_.radius = 10.0f;
  ctx_.radiusSq = 100.0f;
  R_BeginMarkProjection(&ctx_, 1, axis, viewOrigin, markMaterial_, true, 0);
  int token = 0;
  ASSERT_TRUE(R_AddMarkAnimatedModel(&ctx_, &token, &token, 12));
  ASSERT_TRUE(project());
  ASSERT_EQ(batches_.size(), 1u);  // the hidden bone's part gives nothing
  const Batch& b = batches_[0];
  ASSERT_EQ(b.tris.size(), 1u);
  EXPECT_EQ(b.tris[0].info.kind, MARK_FRAGMENT_ANIMATED_MODEL);
  EXPECT_EQ(b.tris[0].info.lighting0, 0);  // bone index
  EXPECT_EQ(b.tris[0].info.owner, 12);
  EXPECT_EQ(b.tris[0].info.subIndex, 0);
  EXPECT_NEAR(b.centre[0], 0.0f, 1e-4f);  // base-pose space
  EXPECT_NEAR(b.verts[0].xyz[2], 0.0f, 1e-4f);
  EXPECT_NEAR(b.axis[0], 1.0f, 1e-5f);

  // The same model as the view model: the 32-bit value in bytes 4-7.
  batches_.clear();
  g_hidden[0] = 0;
  R_BeginMarkProjection(&ctx_, 1, axis, viewOrigin, markMaterial_, true, 5);
  ASSERT_TRUE(R_AddMarkViewModel(&ctx_, &token, &token));
  ASSERT_TRUE(project());
  ASSERT_EQ(batches_.size(), 2u);  // one per bone part
  for (uint32_t m = 0; m < 2; ++m) {
    const MarkFragmentInfo& info = batches_[m].tris[0].info;
    uint32_t value;
    std::memcpy(&value, &info.subIndex, sizeof(value));
    EXPECT_EQ(value, (5u | 252u) * 32u | m);
    EXPECT_EQ(info.owner, 0);
    EXPECT_EQ(info.lighting0, m);  // bone numbering runs on across models
  }
}

struct GlassState {
  int32_t pieces = 1;
} g_glass;

TEST_F(MarkProjectionTest, GlassPiecesTakeTheirNormalAndLimit) {
  RMarkProjectionHooks h{};
  h.glassPiecesNearSphere = [](const float*, uint16_t* out, int32_t max, int32_t* count) {
    if (g_glass.pieces > max) return false;
    for (int32_t i = 0; i < g_glass.pieces; ++i) out[i] = uint16_t(40 + i);
    *count = g_glass.pieces;
    return true;
  };
  h.glassPieceTriangles = [](int32_t, const float*, uint16_t* tris, int32_t, float* verts, int32_t, int32_t* count,
                             float* normal) {
    const float v[9] = {2, -2, 0, -2, -2, 0, 0, 2, 0};
    std::memcpy(verts, v, sizeof(v));
    tris[0] = 0, tris[1] = 1, tris[2] = 2;
    *count = 1;
    normal[0] = 0, normal[1] = 0, normal[2] = 1;
    return true;
  };
  R_SetMarkProjectionHooks(&h);
  const float axis[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  g_glass.pieces = 2;
  begin(1, 10.0f, axis);
  ASSERT_TRUE(project());
  ASSERT_EQ(batches_.size(), 2u);  // one flush per piece
  const MarkTriangle& t = batches_[1].tris[0];
  EXPECT_EQ(t.info.kind, MARK_FRAGMENT_GLASS);
  EXPECT_EQ(t.info.owner, 41);
  EXPECT_EQ(t.info.lighting0, 0);
  EXPECT_EQ(t.info.lighting1, 0);
  EXPECT_EQ(t.info.lightSet, 0u);
  EXPECT_FLOAT_EQ(batches_[1].verts[0].normal[2], 1.0f);
  g_glass.pieces = 33;
  batches_.clear();
  begin(1, 10.0f, axis);
  EXPECT_FALSE(project());
  EXPECT_TRUE(batches_.empty());
}

}  // namespace
