// Collision of physics objects: the shapes the engine builds (stance
// capsules, boxes, capsules, cylinders, shard slabs), model collmaps and the
// map's brush models from writer-made zones, the addon entities' brush
// models after the map's, the filter of destroyed map parts, the model
// fallbacks and the oriented-box test.
#include <array>
#include <cmath>
#include <vector>

#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "core/memory/hunk.h"
#include "effects/dynent/fx_dynent.h"
#include "effects/fx_physics_hooks.h"
#include "game/g_glass.h"
#include "physics/library/qv_mesh_fixtures.h"
#include "physics/phys_game_hooks.h"
#include "physics/library/qv_polytope.h"
#include "physics/library/qv_triangle.h"
#include "phys_test_env.h"
#include "support/cgame/glass_message.h"
#include "support/expect_error.h"
#include "test_map_builder.h"

namespace {

class PhysCollisionTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    noDrag();
    Phys_CreateClientWorlds();
  }
  static constexpr PhysWorldId W = PHYS_ID_CLIENT_ENTS;

  static std::vector<const qvShape*> shapes(PhysObjHandle h) {
    std::vector<const qvShape*> out;
    for (qvHandle f = qvBody_GetFirstFixture(Phys_ToLib(h)); f != QV_NULL_HANDLE; f = qvFixture_GetNext(f))
      out.insert(out.begin(), qvFixture_GetShape(f));  // the list runs newest first
    return out;
  }
  static const qvFixture* fixtureRecord(qvHandle f) {
    return qvWorld_ResolveRecord<qvFixture>(qvWorld_FromHandle(f), QV_POOL_FIXTURES, f);
  }
  // The range of a polytope's vertices along an axis (body frame).
  static void extent(const qvShape* shape, int axis, float* lo, float* hi) {
    const qvPolytope* p = static_cast<const qvPolytope*>(shape);
    *lo = 1e30f, *hi = -1e30f;
    for (int32_t i = 0; i < p->vertexCount; ++i) {
      const float v = qvVec_Lane(p->vertices[i], axis);
      *lo = std::fmin(*lo, v), *hi = std::fmax(*hi, v);
    }
  }
};

// ---- shapes built on the spot ------------------------------------------------------

struct StanceCase {
  uint32_t stance;
  float bottomEnd, topEnd;  // capsule segment ends along z
};
const StanceCase STANCES[] = {
    {1, 14.999f, 15.001f},  // prone: a sphere-like capsule at 15
    {2, 15.0f, 35.0f},      // crouched: spans 0 to 50
    {0, 15.0f, 55.0f},      // any other stance stands: 0 to 70
    {3, 15.0f, 55.0f},
};

TEST_F(PhysCollisionTest, StanceCapsulesHaveRadius15AndStandOnTheOrigin) {
  for (const StanceCase& c : STANCES) {
    const PhysObjHandle h = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, nullptr);
    Phys_ObjSetStanceCapsule(W, h, c.stance);
    const std::vector<const qvShape*> s = shapes(h);
    ASSERT_EQ(s.size(), 1u) << c.stance;
    ASSERT_EQ(s[0]->type, QV_SHAPE_CAPSULE);
    const qvCapsule* capsule = static_cast<const qvCapsule*>(s[0]);
    EXPECT_FLOAT_EQ(capsule->radius, 15.0f);
    EXPECT_NEAR(qvVec_Z(capsule->ends[0]), c.bottomEnd, 1e-4f) << c.stance;
    EXPECT_NEAR(qvVec_Z(capsule->ends[1]), c.topEnd, 1e-4f) << c.stance;
    EXPECT_EQ(qvVec_X(capsule->ends[0]), 0.0f);
    const qvAABB box = qvBody_GetLocalBounds(Phys_ToLib(h));
    EXPECT_NEAR(qvVec_Z(box.lower), c.bottomEnd - 15.0f, 1e-3f);
    EXPECT_NEAR(qvVec_Z(box.upper), c.topEnd + 15.0f, 1e-3f);
    // A new stance replaces the capsule.
    Phys_ObjSetStanceCapsule(W, h, c.stance == 2 ? 1 : 2);
    EXPECT_EQ(shapes(h).size(), 1u);
    Phys_ObjDestroy(W, h);
  }
}

// Whatever the shape, a dynamic object's fixtures weigh its mass.
TEST_F(PhysCollisionTest, EveryBuiltShapeWeighsTheObjectsMass) {
  const PhysPreset* p = preset(7.5f);
  const PhysBounds bounds = {{1, 2, 3}, {4, 5, 6}};
  const float center[3] = {0, 0, 2};
  const float turned[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  struct Builder {
    const char* name;
    void (*add)(PhysObjHandle h, const PhysBounds& b, const float* c, const float (*axis)[3]);
  };
  const Builder builders[] = {
      {"box", [](PhysObjHandle h, const PhysBounds& b, const float*, const float(*)[3]) { Phys_ObjAddBox(W, h, &b, false); }},
      {"oriented box",
       [](PhysObjHandle h, const PhysBounds& b, const float*, const float (*a)[3]) {
         Phys_ObjAddOrientedBox(W, h, &b, a, false);
       }},
      {"capsule", [](PhysObjHandle h, const PhysBounds&, const float* c,
                     const float(*)[3]) { Phys_ObjAddCapsule(W, h, 0, 3.0f, 5.0f, c, false); }},
      {"cylinder", [](PhysObjHandle h, const PhysBounds&, const float* c,
                      const float (*a)[3]) { Phys_ObjAddCylinderAxis(W, h, 1, 3.0f, 5.0f, c, a, false); }},
      {"cylinder from bounds",
       [](PhysObjHandle h, const PhysBounds& b, const float*, const float(*)[3]) {
         Phys_ObjAddCylinderFromBounds(W, h, &b, false);
       }},
  };
  for (const Builder& b : builders) {
    const PhysObjHandle h = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
    b.add(h, bounds, center, turned);
    EXPECT_NEAR(Phys_ObjGetMass(W, h), 7.5f, 1e-3f) << b.name;
    Phys_ObjDestroy(W, h);
  }

  // The cylinder from bounds stands on z: radius the larger of x and y.
  const PhysObjHandle h = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  Phys_ObjAddCylinderFromBounds(W, h, &bounds, false);
  const qvPolytope* cylinder = static_cast<const qvPolytope*>(shapes(h)[0]);
  EXPECT_EQ(cylinder->vertexCount, 2 * PHYS_CYLINDER_SIDES);
  float lo, hi;
  extent(cylinder, 2, &lo, &hi);
  EXPECT_NEAR(lo, -3.0f, 1e-3f);
  EXPECT_NEAR(hi, 9.0f, 1e-3f);
  extent(cylinder, 0, &lo, &hi);
  EXPECT_NEAR(hi - lo, 10.0f, 1e-2f);
  // The oriented box's fixture is turned by its axis: x and y swap.
  const PhysObjHandle o = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  Phys_ObjAddOrientedBox(W, o, &bounds, turned, false);
  extent(shapes(o)[0], 0, &lo, &hi);
  EXPECT_NEAR(hi - lo, 10.0f, 1e-3f);
  extent(shapes(o)[0], 1, &lo, &hi);
  EXPECT_NEAR(hi - lo, 8.0f, 1e-3f);
  EXPECT_NEAR(lo, 2.0f - 4.0f, 1e-3f);  // centred on the bounds' centre
}

TEST_F(PhysCollisionTest, AShardBecomesASlabOverItsHullOfTwiceTheHalfThickness) {
  // A 64 x 32 rectangle (in 1/32 units: 2 x 1) with a point inside.
  const int16_t vertices[] = {0, 0, 64, 0, 64, 32, 32, 16, 0, 32};
  const GlassShardDef def = {0.25f};
  const GlassShard shard = {vertices, 5, &def};
  const GlassShardSet set = {&shard, 1};
  EXPECT_EQ(Glass_GetShardHullMask(&set, 0), 0xE8000000u);  // vertices 0, 1, 2 and 4
  const PhysObjHandle h = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, preset(2.0f));
  Phys_ObjAddShardSlab(W, h, &set, 0, false);
  const std::vector<const qvShape*> s = shapes(h);
  ASSERT_EQ(s.size(), 1u);
  const qvPolytope* slab = static_cast<const qvPolytope*>(s[0]);
  EXPECT_EQ(slab->vertexCount, 8);
  EXPECT_NEAR(slab->volume, 2.0f * 1.0f * 0.5f, 1e-4f);
  EXPECT_GT(slab->volume, 0.0f);  // the outline turned the way the builder needs
  float lo, hi;
  extent(slab, 2, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, -0.25f);
  EXPECT_FLOAT_EQ(hi, 0.25f);
  extent(slab, 0, &lo, &hi);
  EXPECT_FLOAT_EQ(hi, 2.0f);
  EXPECT_NEAR(Phys_ObjGetMass(W, h), 2.0f, 1e-3f);
}

// A convex slab from an outline of either turn, with concave corners and
// collinear points, and one of more corners than a prism holds.
struct ConvexSlabCase {
  const char* what;
  std::vector<std::array<float, 2>> outline;
  float hullArea;    // of the slab's face (within 1.5 %)
  int32_t maxSides;  // corners of one face at most
};

std::vector<std::array<float, 2>> circle(int32_t n, float r) {
  std::vector<std::array<float, 2>> out;
  for (int32_t i = 0; i < n; ++i) {
    const float a = 6.2831853f * float(i) / float(n);
    out.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return out;
}

TEST_F(PhysCollisionTest, AnOutlineBecomesASlabOverItsConvexHullWhicheverWayItTurns) {
  const ConvexSlabCase cases[] = {
      // An L of 4 x 4 missing its 2 x 2 corner, a point on its bottom edge.
      {"counter-clockwise L", {{0, 0}, {2, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}}, 14.0f, 5},
      {"clockwise L", {{0, 4}, {2, 4}, {2, 2}, {4, 2}, {4, 0}, {2, 0}, {0, 0}}, 14.0f, 5},
      // 100 corners on a circle: the prism keeps the 42 that cut most.
      {"round", circle(100, 10.0f), 3.14159265f * 100.0f, QV_PRISM_MAX_POINTS},
  };
  for (const ConvexSlabCase& c : cases) {
    SCOPED_TRACE(c.what);
    const PhysObjHandle h = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, preset(2.0f));
    const auto* points = reinterpret_cast<const float(*)[2]>(c.outline.data());
    ASSERT_TRUE(Phys_ObjAddConvexSlab(W, h, points, int32_t(c.outline.size()), 0.5f, false));
    const std::vector<const qvShape*> s = shapes(h);
    ASSERT_EQ(s.size(), 1u);
    const qvPolytope* slab = static_cast<const qvPolytope*>(s[0]);
    EXPECT_LE(slab->vertexCount, 2 * c.maxSides);
    // A positive volume: the side planes face out.
    EXPECT_NEAR(slab->volume, c.hullArea * 1.0f, c.hullArea * 0.015f);
    float lo, hi;
    extent(slab, 2, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, -0.5f);
    EXPECT_FLOAT_EQ(hi, 0.5f);
    EXPECT_NEAR(Phys_ObjGetMass(W, h), 2.0f, 1e-3f);
    Phys_ObjDestroy(W, h);
  }
}

TEST_F(PhysCollisionTest, AnOutlineWithoutAreaAddsNoSlab) {
  const float line[4][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  const float twoPoints[2][2] = {{0, 0}, {1, 0}};
  const PhysObjHandle h = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, preset(2.0f));
  EXPECT_FALSE(Phys_ObjAddConvexSlab(W, h, line, 4, 0.5f, false));
  EXPECT_FALSE(Phys_ObjAddConvexSlab(W, h, twoPoints, 2, 0.5f, false));
  EXPECT_FALSE(Phys_ObjAddConvexSlab(W, h, nullptr, 3, 0.5f, false));
  EXPECT_TRUE(shapes(h).empty());
}

// ---- model collision ------------------------------------------------------------------

// Writes and loads a zone whose collmap "collmap_crate" has two box pieces
// above the origin (with face materials), a null entry, and a corrupt third
// piece.
class PhysCollmapTest : public PhysCollisionTest {
 protected:
  const PhysCollmap* loadCrate() {
    FFZone z("phys_collmaps");
    PhysCollmap* c = z.make<PhysCollmap>();
    c->name = z.keep("collmap_crate");
    c->geomCount = 4;
    c->geoms = z.make<qvPolytopeData*>(4);
    const float c0[3] = {0, 0, 10}, h0[3] = {10, 10, 10};
    const float c1[3] = {0, 0, 30}, h1[3] = {5, 5, 10};
    c->geoms[0] = z.make<qvPolytopeData>();
    PhysTest_BoxPiece(z, c->geoms[0], c0, h0, -1, 0, {21, 22, 23, 24, 25, 26});
    c->geoms[2] = z.make<qvPolytopeData>();
    PhysTest_BoxPiece(z, c->geoms[2], c1, h1);
    c->geoms[3] = z.make<qvPolytopeData>();
    PhysTest_BoxPiece(z, c->geoms[3], c1, h1);
    c->geoms[3]->halfEdges[5].origin = 200;  // beyond its 8 vertices
    c->center[2] = 20;
    c->mins[2] = 0;
    c->maxs[2] = 40;
    z.addAsset(ASSET_TYPE_PHYS_COLLMAP, c);
    const FFLoad r = load(z.write(options(FFCompression::BLOCKS_ZLIB)), "phys_collmaps");
    EXPECT_FALSE(r.failed) << r.error;
    return FFTest_Find<PhysCollmap>(ASSET_TYPE_PHYS_COLLMAP, "collmap_crate");
  }
};

TEST_F(PhysCollmapTest, ACollmapFromAZoneGivesOneSharedFixturePerGoodPiece) {
  const PhysCollmap* c = loadCrate();
  ASSERT_NE(c, nullptr);
  const PhysObjHandle h = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, preset(20.0f));
  Phys_ObjAddCollmap(W, h, c, 1.0f, false);
  const std::vector<const qvShape*> s = shapes(h);
  ASSERT_EQ(s.size(), 2u);  // the null entry and the corrupt piece left out
  const qvPolytopeData* stored[2];
  std::memcpy(&stored[0], reinterpret_cast<const uint8_t*>(c->geoms) + 0, sizeof(void*));
  std::memcpy(&stored[1], reinterpret_cast<const uint8_t*>(c->geoms) + 2 * sizeof(void*), sizeof(void*));
  for (int i = 0; i < 2; ++i) {
    const qvPolytope* p = static_cast<const qvPolytope*>(s[static_cast<size_t>(i)]);
    ASSERT_NE(p->shared, nullptr);
    // The arrays are the zone's; the record the library holds is aligned.
    qvPolytopeData piece;
    std::memcpy(&piece, stored[i], sizeof(piece));
    EXPECT_EQ(p->vertices, piece.vertices);
    EXPECT_EQ(p->planes, piece.planes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->shared) % 16, 0u);
    EXPECT_EQ(p->shared->faceMaterials, piece.faceMaterials);
  }
  // Mass over both pieces: 2000 + 1000 units of volume.
  EXPECT_NEAR(Phys_ObjGetMass(W, h), 20.0f, 1e-3f);
  float com[3];
  Phys_ObjGetCenterOfMass(W, h, com);
  EXPECT_NEAR(com[2], (8000.0f * 10.0f + 2000.0f * 30.0f) / 10000.0f, 1e-2f);
  float mins[3], maxs[3];
  Phys_GetCollmapBounds(c, mins, maxs);
  EXPECT_EQ(maxs[2], 40.0f);
  Phys_ObjDestroy(W, h);
}

TEST_F(PhysCollmapTest, AHeightFactorMovesTheCentreOfMassKeepingTheInertiaAboutTheOrigin) {
  const PhysCollmap* c = loadCrate();
  ASSERT_NE(c, nullptr);
  const PhysPreset* p = preset(20.0f);
  const PhysObjHandle a = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  const PhysObjHandle b = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  Phys_ObjAddCollmap(W, a, c, 1.0f, false);
  Phys_ObjAddCollmap(W, b, c, 0.5f, false);
  float ca[3], cb[3], ia[9], ib[9];
  Phys_ObjGetCenterOfMass(W, a, ca);
  Phys_ObjGetCenterOfMass(W, b, cb);
  EXPECT_NEAR(cb[2], ca[2] * 0.5f, 1e-3f);
  Phys_ObjGetInertia(W, a, ia);
  Phys_ObjGetInertia(W, b, ib);
  // About the origin both agree: I + m (|c|^2 - c c^T) on x.
  const float m = 20.0f;
  EXPECT_NEAR(ia[0] + m * ca[2] * ca[2], ib[0] + m * cb[2] * cb[2], 0.05f);
  EXPECT_NEAR(ia[8], ib[8], 0.05f);  // z is along the shift
}

TEST_F(PhysCollmapTest, ModelIndexCollisionUsesTheCollmapOrTheBoundsOrAFiftyUnitBox) {
  const PhysCollmap* c = loadCrate();
  // The game's model table answers for the indices: a model with the
  // collmap, one without height, one with a box, and an index never used.
  alignas(16) static XModel models[3];
  std::memset(models, 0, sizeof(models));
  models[0].physCollmap = const_cast<PhysCollmap*>(c);
  XModelWriteField(&models[1], XMODEL_BOUNDS_OFFSET, XModelBounds{{0, 0, 0}, {10, 20, 0}});  // no height
  XModelWriteField(&models[2], XMODEL_BOUNDS_OFFSET, XModelBounds{{0, 0, 5}, {10, 20, 5}});
  const int32_t crate = G_RegisterModel("crate", &models[0]);
  const int32_t flat = G_RegisterModel("flat", &models[1]);
  const int32_t good = G_RegisterModel("good", &models[2]);
  const PhysPreset* p = preset(1.0f);
  struct Case {
    int32_t model;
    size_t fixtures;
    float halfX, halfZ;  // of the local bounds
  };
  const Case cases[] = {{crate, 2, 10, 0}, {flat, 1, 50, 50}, {good, 1, 10, 5}, {MAX_MODELS - 1, 1, 50, 50}};
  for (const Case& k : cases) {
    const PhysObjHandle h = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
    Phys_ObjSetModelIndexCollision(W, h, k.model, 1.0f, false);
    EXPECT_EQ(shapes(h).size(), k.fixtures) << k.model;
    float lo, hi;
    extent(shapes(h)[0], 0, &lo, &hi);
    EXPECT_NEAR(0.5f * (hi - lo), k.halfX, 1e-3f) << k.model;
    extent(shapes(h)[0], 2, &lo, &hi);
    if (k.halfZ > 0) {
      EXPECT_NEAR(0.5f * (hi - lo), k.halfZ, 1e-3f) << k.model;
    }
    Phys_ObjDestroy(W, h);
  }
}

TEST_F(PhysCollmapTest, AModelIndexReachesTheGamesModelTableOnlyThroughTheGamesRecord) {
  const PhysCollmap* c = loadCrate();
  alignas(16) static XModel model;
  std::memset(&model, 0, sizeof(model));
  model.physCollmap = const_cast<PhysCollmap*>(c);
  const int32_t crate = G_RegisterModel("crate", &model);
  const PhysPreset* p = preset(1.0f);
  // Without the game's record physics knows no model: the fifty-unit box;
  // once the game's start-up installed it, the model's collmap.
  struct Case {
    bool installed;
    size_t fixtures;
    float halfX;
  };
  for (const Case& k : {Case{false, 1, 50}, Case{true, 2, 10}}) {
    if (k.installed)
      G_InstallPhysicsHooks();
    else
      Phys_SetServerGameHooks(nullptr);
    const PhysObjHandle h = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
    Phys_ObjSetModelIndexCollision(W, h, crate, 1.0f, false);
    EXPECT_EQ(shapes(h).size(), k.fixtures) << k.installed;
    float lo, hi;
    extent(shapes(h)[0], 0, &lo, &hi);
    EXPECT_NEAR(0.5f * (hi - lo), k.halfX, 1e-3f) << k.installed;
    Phys_ObjDestroy(W, h);
  }
}

TEST_F(PhysCollisionTest, AFlatModelGetsAThinBoxByPointerButAFiftyUnitBoxByIndex) {
  alignas(16) static XModel model;
  std::memset(&model, 0, sizeof(model));
  XModelWriteField(&model, XMODEL_BOUNDS_OFFSET, XModelBounds{{0, 0, 0}, {10, 20, 0}});
  const int32_t flat = G_RegisterModel("flat", &model);
  const PhysPreset* p = preset(1.0f);
  const PhysObjHandle byPointer = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  Phys_ObjSetModelCollision(W, byPointer, &model, false);
  const PhysObjHandle byIndex = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  Phys_ObjSetModelIndexCollision(W, byIndex, flat, 1.0f, false);
  const qvAABB thin = qvBody_GetLocalBounds(Phys_ToLib(byPointer));
  const qvAABB fallback = qvBody_GetLocalBounds(Phys_ToLib(byIndex));
  EXPECT_LT(qvVec_Z(thin.upper) - qvVec_Z(thin.lower), 3.0f);  // the builder's least box
  EXPECT_NEAR(qvVec_X(thin.upper), 10.0f, 0.5f);
  EXPECT_NEAR(qvVec_Z(fallback.upper), 50.0f, 0.5f);
  float mi[3], ma[3];
  Phys_GetModelPhysBounds(&model, mi, ma);
  EXPECT_EQ(mi[1], -20.0f);
  EXPECT_EQ(ma[2], 0.0f);
  // With a collmap the collmap's bounds count.
  PhysCollmap collmap;
  std::memset(&collmap, 0, sizeof(collmap));
  collmap.mins[1] = -3;
  collmap.maxs[1] = 4;
  collmap.center[1] = 0.5f;
  model.physCollmap = &collmap;
  Phys_GetModelPhysBounds(&model, mi, ma);
  EXPECT_EQ(mi[1], -3.0f);
  EXPECT_EQ(ma[1], 4.0f);
  float c[3];
  Phys_GetModelPhysCenter(&model, c);
  EXPECT_EQ(c[1], 0.5f);
}

// ---- the map's brush models --------------------------------------------------------------

// A flat square of two triangles at z = 0 over [-s, s]^2, every triangle of
// the material.
TreeMeshData FloorMesh(float s, uint16_t material) {
  TriangleSoup soup;
  soup.vertices = {qvVec_Set(-s, -s, 0), qvVec_Set(s, -s, 0), qvVec_Set(s, s, 0), qvVec_Set(-s, s, 0)};
  soup.triangles.push_back({{0, 1, 2}, {-1, -1, 3}, material, 0xFFFFFFFFu});
  soup.triangles.push_back({{0, 2, 3}, {1, -1, -1}, material, 0xFFFFFFFFu});
  TreeMeshData d = BuildTreeMesh(soup);
  for (qvTreeMeshTriangle& t : d.triangles) t.attribute = 0;
  return d;
}

void FillMesh(FFZone& z, PhysGeomData* g, const TreeMeshData& d, uint32_t category) {
  g->countA = static_cast<uint32_t>(d.nodes.size());
  g->countB = static_cast<uint32_t>(d.vertices.size());
  g->countC = static_cast<uint32_t>(d.triangles.size());
  g->entriesA = z.make<uint8_t>(16 * d.nodes.size());
  g->entriesB = z.make<uint8_t>(16 * d.vertices.size());
  g->entriesC = z.make<uint8_t>(32 * d.triangles.size());
  std::memcpy(g->entriesA, d.nodes.data(), 16 * d.nodes.size());
  std::memcpy(g->entriesB, d.vertices.data(), 16 * d.vertices.size());
  std::memcpy(g->entriesC, d.triangles.data(), 32 * d.triangles.size());
  for (int i = 0; i < 3; ++i) {
    g->offset[i] = d.offset[i];
    g->halfExtents[i] = d.halfExtents[i];
    g->quantisation[i] = d.step[i];
  }
  g->depth = d.depth;
  g->category = category;
}

// Pieces of the test world: 0 a floor slab whose top is z = 0 around
// x = 600, 1 a crate, 2 a glass shelf (breakable part 2) whose top is
// z = 104 around y = 600, 3 a piece claiming no volume. Brush models: 0 the
// world (floor slab and the floor mesh around the origin), 1 the crate,
// 2 the shelf, 3 the empty piece.
constexpr float SLAB_C[3] = {600, 0, -16}, SLAB_H[3] = {256, 256, 16};
constexpr float CRATE_C[3] = {0, 0, 0}, CRATE_H[3] = {8, 8, 8};
constexpr float SHELF_C[3] = {0, 600, 100}, SHELF_H[3] = {64, 64, 4};

class PhysWorldMapTest : public PhysCollisionTest {
 protected:
  // The world map's records in a zone; corrupt breaks one brush model.
  PhysWorldMap* makeWorldMap(FFZone& z, const char* name, bool corrupt = false) {
    PhysWorldMap* w = z.make<PhysWorldMap>();
    w->name = z.keep(name);
    w->polytopeCount = 4;
    w->polytopes = z.make<qvPolytopeData>(4);
    PhysTest_BoxPiece(z, &w->polytopes[0], SLAB_C, SLAB_H, 1, 0, {5});
    PhysTest_BoxPiece(z, &w->polytopes[1], CRATE_C, CRATE_H, 2, 0);
    PhysTest_BoxPiece(z, &w->polytopes[2], SHELF_C, SHELF_H, 4, 3);
    PhysTest_BoxPiece(z, &w->polytopes[3], CRATE_C, CRATE_H, 2, 0);
    w->polytopes[3].volume = 0.0f;
    w->geomCount = 1;
    w->geoms = z.make<PhysGeomData>();
    FillMesh(z, w->geoms, FloorMesh(256.0f, 9), 1);
    const PhysBrushModelRec models[4] = {{0, 1, 0}, {1, 1, -1}, {2, 1, -1}, {3, corrupt ? uint16_t{2} : uint16_t{1}, -1}};
    w->modelCount = 4;
    w->models = z.make<uint8_t>(sizeof(models));
    std::memcpy(w->models, models, sizeof(models));
    z.addAsset(ASSET_TYPE_PHYS_WORLDMAP, w);
    return w;
  }
  void loadWorldMap(const char* name, bool corrupt = false) {
    FFZone z("phys_world");
    makeWorldMap(z, name, corrupt);
    const FFLoad r = load(z.write(options(FFCompression::BLOCKS_ZLIB)), "phys_world");
    ASSERT_FALSE(r.failed) << r.error;
  }
};

TEST_F(PhysWorldMapTest, TheWorldBrushModelGivesNewWorldsTheirGroundAndBodiesRestOnIt) {
  loadWorldMap("sp_phys");
  Phys_LoadWorld("sp_phys");
  EXPECT_EQ(Phys_GetBrushModelCount(), 4u);
  Phys_CreateServerWorld();
  const PhysWorldId s = PHYS_ID_SERVER;
  const PhysObjHandle ground = Phys_GetGroundBody(s);
  const std::vector<const qvShape*> g = shapes(ground);
  ASSERT_EQ(g.size(), 2u);  // the slab and the floor mesh
  EXPECT_EQ(g[0]->type, QV_SHAPE_POLYTOPE);
  EXPECT_EQ(g[1]->type, QV_SHAPE_MESH);
  // Fixtures take their category from the data; the mesh its record's.
  for (qvHandle f = qvBody_GetFirstFixture(Phys_ToLib(ground)); f != QV_NULL_HANDLE; f = qvFixture_GetNext(f))
    EXPECT_EQ(fixtureRecord(f)->filter.categoryBits, 1u);

  const PhysPreset* p = preset(10.0f);
  const PhysObjHandle onSlab = box(s, 600, 0, 40, 8, p);
  const PhysObjHandle onMesh = box(s, 0, 0, 40, 8, p);
  for (int i = 0; i < 90; ++i) Phys_RunFrame(s, 1.0f / 60.0f);
  EXPECT_NEAR(z(s, onSlab), 8.0f, 1.0f);
  EXPECT_NEAR(z(s, onMesh), 8.0f, 1.0f);
  // The client worlds made before the map loaded have no world geometry.
  EXPECT_TRUE(shapes(Phys_GetGroundBody(W)).empty());
}

TEST_F(PhysWorldMapTest, BrushModelsGiveTheirPiecesTheirTagsAndEmptyPiecesNoMass) {
  loadWorldMap("sp_phys");
  Phys_LoadWorld("sp_phys");
  const PhysPreset* p = preset(6.0f);
  const PhysObjHandle crate = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  Phys_ObjSetBrushModelCollision(W, crate, 1, 0, false);
  ASSERT_EQ(shapes(crate).size(), 1u);
  const qvHandle f = qvBody_GetFirstFixture(Phys_ToLib(crate));
  EXPECT_EQ(fixtureRecord(f)->filter.categoryBits, 2u);
  EXPECT_EQ(static_cast<const qvPolytope*>(qvFixture_GetShape(f))->tag, 2);
  EXPECT_NEAR(Phys_ObjGetMass(W, crate), 6.0f, 1e-3f);
  // A sensor brush model.
  Phys_ObjSetBrushModelCollision(W, crate, 1, 1, false);
  EXPECT_EQ(fixtureRecord(qvBody_GetFirstFixture(Phys_ToLib(crate)))->sensor, 1);
  // Zero total volume: density 0, no mass from the fixtures.
  const PhysObjHandle empty = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  Phys_ObjAddBrushModel(W, empty, 3, false);
  EXPECT_EQ(fixtureRecord(qvBody_GetFirstFixture(Phys_ToLib(empty)))->density, 0.0f);
  // A brush model the map does not have adds nothing.
  Phys_ObjAddBrushModel(W, empty, 4, false);
  EXPECT_EQ(shapes(empty).size(), 1u);
}

// One of the map's collision maps by its index: that record's pieces and
// the centre of mass given (the inertia kept about the body origin); an
// index the map does not name leaves the collision as it was.
TEST_F(PhysWorldMapTest, ACollisionMapIndexGivesItsPiecesAndTheGivenCentreOfMass) {
  loadWorldMap("sp_phys");
  Phys_LoadWorld("sp_phys");
  const PhysPreset* p = preset(6.0f);
  const float given[3] = {1.0f, 2.0f, 3.0f};
  const PhysObjHandle byRecord = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  Phys_ObjSetBrushModelCollision(W, byRecord, 2, 0, false);
  const PhysObjHandle h = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  ASSERT_TRUE(Phys_ObjSetCollmapCollision(W, h, 2, given, false));
  ASSERT_EQ(shapes(h).size(), 1u);
  EXPECT_EQ(fixtureRecord(qvBody_GetFirstFixture(Phys_ToLib(h)))->filter.categoryBits, 4u);
  float lo, hi;
  extent(shapes(h)[0], 2, &lo, &hi);
  EXPECT_NEAR(lo, 96.0f, 1e-3f);
  EXPECT_NEAR(hi, 104.0f, 1e-3f);
  EXPECT_NEAR(Phys_ObjGetMass(W, h), 6.0f, 1e-3f);
  float com[3];
  Phys_ObjGetCenterOfMass(W, h, com);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(com[i], given[i], 1e-3f) << i;
  // About the origin the inertia is the pieces': I + m (|c|^2 - c c^T).
  float natural[3], ia[9], ib[9];
  Phys_ObjGetCenterOfMass(W, byRecord, natural);
  EXPECT_NEAR(natural[1], 600.0f, 1e-2f);
  Phys_ObjGetInertia(W, byRecord, ia);
  Phys_ObjGetInertia(W, h, ib);
  const float m = 6.0f;
  const auto aboutOrigin = [m](const float* in, const float* c, int axis) {
    const float lenSq = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    return in[4 * axis] + m * (lenSq - c[axis] * c[axis]);
  };
  for (int axis = 0; axis < 3; ++axis) {
    const float want = aboutOrigin(ia, natural, axis);
    EXPECT_NEAR(aboutOrigin(ib, given, axis), want, 1e-3f * want) << axis;
  }
  // Without a centre the pieces keep theirs.
  ASSERT_TRUE(Phys_ObjSetCollmapCollision(W, h, 2, nullptr, false));
  Phys_ObjGetCenterOfMass(W, h, com);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(com[i], natural[i], 1e-2f) << i;

  // The world's record, records beyond the map's and an unknown object are
  // refused and change nothing.
  for (const uint32_t refused : {0u, 4u, 65535u}) {
    EXPECT_FALSE(Phys_ObjSetCollmapCollision(W, h, refused, given, false)) << refused;
    ASSERT_EQ(shapes(h).size(), 1u) << refused;
    EXPECT_EQ(fixtureRecord(qvBody_GetFirstFixture(Phys_ToLib(h)))->filter.categoryBits, 4u) << refused;
  }
  EXPECT_FALSE(Phys_ObjSetCollmapCollision(W, 0, 2, given, false));
  Phys_ObjDestroy(W, h);
  Phys_ObjDestroy(W, byRecord);
}

// A dynamic entity whose definition names one of the map's collision maps
// (and has no model) gets that collision map's pieces and the definition's
// centre of mass in world 0, through the services physics start-up hands
// to effects; one naming a collision map the map lacks keeps a box.
TEST_F(PhysWorldMapTest, ADynentOfACollisionMapDefinitionGetsItsPiecesAndCentreOfMass) {
  loadWorldMap("sp_phys");
  Phys_LoadWorld("sp_phys");
  const PhysWorldId s = W;
  ASSERT_EQ(s, DYNENT_PHYSICS_WORLD);
  ASSERT_NE(FX_GetPhysicsHooks().objSetCollmapCollision, nullptr);
  DynEntityDef def{};
  def.type = DYNENT_TYPE_CLUTTER;
  def.baseQuat[3] = 1.0f;
  def.physCollmap = 2;
  def.centerOfMass[0] = -4.0f;
  def.centerOfMass[1] = 5.0f;
  def.centerOfMass[2] = 2.0f;
  def.physPreset = preset(3.0f);
  const PhysObjHandle h = Phys_ObjCreate(s, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, def.physPreset);
  DynEnt_SetPhysicsCollision(&def, h, 0);
  ASSERT_EQ(shapes(h).size(), 1u);
  EXPECT_EQ(fixtureRecord(qvBody_GetFirstFixture(Phys_ToLib(h)))->filter.categoryBits, 4u);
  float lo, hi;
  extent(shapes(h)[0], 1, &lo, &hi);
  EXPECT_NEAR(lo, 536.0f, 1e-3f);
  EXPECT_NEAR(hi, 664.0f, 1e-3f);
  float com[3];
  Phys_ObjGetCenterOfMass(s, h, com);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(com[i], def.centerOfMass[i], 1e-3f) << i;
  EXPECT_NEAR(Phys_ObjGetMass(s, h), 3.0f, 1e-3f);

  def.physCollmap = 9;
  DynEnt_SetPhysicsCollision(&def, h, 0);
  for (const qvShape* shape : shapes(h)) {
    extent(shape, 1, &lo, &hi);
    EXPECT_LT(hi, 536.0f) << "not the shelf: the fallback box";
  }
  Phys_ObjDestroy(s, h);
}

// A destroyed map part stops colliding at the next pair test: a box
// dropped onto the glass shelf rests on it while the part stands and falls
// through once the game says part 2 is gone (the server's say, not the
// client's); pieces without a part number are never filtered.
TEST_F(PhysWorldMapTest, ABodyFallsThroughABrokenPart) {
  loadWorldMap("sp_phys");
  Phys_LoadWorld("sp_phys");
  Phys_CreateServerWorld();
  const PhysWorldId s = PHYS_ID_SERVER;
  Phys_ObjAddBrushModel(s, Phys_GetGroundBody(s), 2, false);
  const PhysPreset* p = preset(10.0f);
  const PhysObjHandle first = box(s, 0, 600, 130, 8, p);
  for (int i = 0; i < 60; ++i) Phys_RunFrame(s, 1.0f / 60.0f);
  EXPECT_NEAR(z(s, first), 112.0f, 1.0f);

  CG_ResetGlass(0, 1);
  GlassTest_Apply({{2, CG_GLASS_SHATTERED}});
  const PhysObjHandle second = box(s, 20, 600, 130, 8, p);
  for (int i = 0; i < 60; ++i) Phys_RunFrame(s, 1.0f / 60.0f);
  EXPECT_NEAR(z(s, second), 112.0f, 1.0f);

  G_StandInSetPhysicsPartState(2, 2);
  G_StandInSetPhysicsPartState(0, 2);  // no piece here carries part 0 + 1
  const PhysObjHandle third = box(s, -20, 600, 130, 8, p);
  const PhysObjHandle onSlab = box(s, 600, 0, 40, 8, p);
  for (int i = 0; i < 60; ++i) Phys_RunFrame(s, 1.0f / 60.0f);
  EXPECT_LT(z(s, third), 0.0f);
  EXPECT_NEAR(z(s, onSlab), 8.0f, 1.0f);
  CG_ShutdownGlass(0);
}

TEST_F(PhysCollisionTest, TheFilterHookMasksOutGonePartsAndNarrowsTheCategory) {
  qvPolytope piece;
  piece.tag = 0x6;
  piece.subTag = 5;  // part 4
  qvTriangle triangle;
  triangle.attribute = 0;
  triangle.flags = 0x3;
  struct Case {
    const qvShape* shape;
    uint16_t libWorld;
    bool serverGone, clientGone;
    uint32_t category, mask;
  };
  const uint16_t client = lib(W);
  Phys_CreateServerWorld();
  const uint16_t server = lib(PHYS_ID_SERVER);
  const Case cases[] = {
      {&piece, client, false, false, 0x6, 0xFF},  {&piece, client, true, false, 0x6, 0xFF},
      {&piece, client, false, true, 0x6, 0},       {&piece, server, true, false, 0x6, 0},
      {&piece, server, false, true, 0x6, 0xFF},    {&triangle, client, true, true, 0x3, 0xFF},  // part 0: never
  };
  for (const Case& c : cases) {
    G_StandInSetPhysicsPartState(4, c.serverGone ? 2 : 1);
    CG_ResetGlass(0, 1);
    if (c.clientGone) GlassTest_Apply({{4, CG_GLASS_REMOVED}});
    qvFilter f = {0xFF, 0xFF, 0};
    Phys_FilterHook(c.libWorld, c.shape, &f);
    EXPECT_EQ(f.categoryBits, c.category);
    EXPECT_EQ(f.maskBits, c.mask);
  }
  CG_ShutdownGlass(0);
}

TEST_F(PhysWorldMapTest, ANullNameAndCorruptDataAreRecoverableErrors) {
  std::string text;
  EXPECT_EQ(ExpectComError([] { Phys_LoadWorld(nullptr); }, &text), ERR_DROP);
  EXPECT_EQ(text, "Phys_LoadWorld: NULL name");
  EXPECT_EQ(ExpectComError([] { Phys_LoadWorld(""); }, &text), ERR_DROP);
  loadWorldMap("sp_broken", true);
  EXPECT_EQ(ExpectComError([] { Phys_LoadWorld("sp_broken"); }, &text), ERR_DROP);
  EXPECT_NE(text.find("brush model 3"), std::string::npos) << text;
  EXPECT_EQ(Phys_GetBrushModelCount(), 0u);
  // A map without a physics world has no world geometry.
  Phys_LoadWorld("sp_nothing");
  EXPECT_EQ(Phys_GetBrushModelCount(), 0u);
}

// The addon entities' brush models, pieces and meshes follow the map's:
// the map's keep their indices.
TEST_F(PhysWorldMapTest, AddonEntitiesBrushModelsFollowTheMaps) {
  Hunk_Init();
  TestMapBuilder map;
  map.setName("sp_phys");
  map.addFloor(0.0f, -64.0f, -64.0f, 64.0f, 64.0f);
  map.install();
  TestMapBuilder addonBuilder;
  addonBuilder.beginModel();
  const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
  addonBuilder.addBox(mins, maxs);
  addonBuilder.endModel();
  AddonMapEnts* addon = addonBuilder.buildAddon(CM_GetModelCount());
  const uint32_t mapModels = CM_GetModelCount();

  // The map's physics world: as many brush models as collision models, the
  // first the slab.
  FFZone z("phys_addon_world");
  PhysWorldMap* w = z.make<PhysWorldMap>();
  w->name = z.keep("sp_phys");
  w->polytopeCount = 1;
  w->polytopes = z.make<qvPolytopeData>();
  PhysTest_BoxPiece(z, &w->polytopes[0], SLAB_C, SLAB_H, 1, 0);
  std::vector<PhysBrushModelRec> mapRecords(mapModels, PhysBrushModelRec{0, 0, -1});
  mapRecords[0] = {0, 1, -1};
  w->modelCount = mapModels;
  w->models = z.make<uint8_t>(sizeof(PhysBrushModelRec) * mapModels);
  std::memcpy(w->models, mapRecords.data(), sizeof(PhysBrushModelRec) * mapModels);
  z.addAsset(ASSET_TYPE_PHYS_WORLDMAP, w);
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "phys_addon_world");
  ASSERT_FALSE(r.failed) << r.error;

  // The addon's physics arrays: room for the map's entries, then its own
  // brush model of one piece (a tall box, tag 8).
  std::vector<PhysBrushModelRec> models(addon->modelCount, PhysBrushModelRec{0, 0, -1});
  models[mapModels] = {1, 1, -1};
  alignas(16) static qvPolytopeData pieces[2];
  std::memset(pieces, 0, sizeof(pieces));
  qvPolytopeData tall;
  qvPolytopeData_Init(&tall);
  qvPolytopeData_SetBoxIdentity(&tall, qvVec_Set(4, 4, 40));
  pieces[1] = tall;
  pieces[1].tag = 8;
  addon->physicsTables[0] = models.data();
  addon->physicsTables[1] = pieces;
  addon->polytopeCount = 2;
  addon->physicsGeometryCount = 0;
  CmTest_LoadAddon("sp_phys", addon);
  ASSERT_EQ(CM_GetAddonMapEnts(), addon);

  Phys_LoadWorld("sp_phys");
  EXPECT_EQ(Phys_GetBrushModelCount(), mapModels + 1);
  const PhysPreset* p = preset(1.0f);
  const PhysObjHandle own = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  Phys_ObjAddBrushModel(W, own, mapModels, false);
  const qvHandle f = qvBody_GetFirstFixture(Phys_ToLib(own));
  ASSERT_NE(f, QV_NULL_HANDLE);
  EXPECT_EQ(fixtureRecord(f)->filter.categoryBits, 8u);
  float lo, hi;
  extent(qvFixture_GetShape(f), 2, &lo, &hi);
  EXPECT_FLOAT_EQ(hi, 40.0f);
  const PhysObjHandle world = Phys_ObjCreate(W, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, p);
  Phys_ObjAddBrushModel(W, world, 0, false);
  EXPECT_EQ(fixtureRecord(qvBody_GetFirstFixture(Phys_ToLib(world)))->filter.categoryBits, 1u);

  // An addon that leaves no room for the map's entries is corrupt.
  addon->polytopeCount = 0;
  std::string text;
  EXPECT_EQ(ExpectComError([] { Phys_LoadWorld("sp_phys"); }, &text), ERR_DROP);
  EXPECT_EQ(Phys_GetBrushModelCount(), 0u);

  Phys_DestroyClientWorlds();
  qvPolytopeData_Clear(&tall);
  CM_Shutdown();
  Hunk_Clear();
}

// ---- the oriented-box test ------------------------------------------------------------------

TEST(PhysOrientedBoxes, TouchingBoxesOverlapAndAnyGapSeparatesThem) {
  const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float c = std::sqrt(0.5f);
  const float turned[3][3] = {{c, -c, 0}, {c, c, 0}, {0, 0, 1}};  // 45 degrees about z, axes as columns
  const float unit[3] = {1, 1, 1};
  struct Case {
    float bx, by, bz;
    const float (*rotationB)[3];
    bool overlap;
  };
  const Case cases[] = {
      {1.0f, 0, 0, identity, true},          // faces touch
      {1.001f, 0, 0, identity, false},       // a gap on x
      {0, 0, -1.001f, identity, false},
      {0.5f + c, 0, 0, turned, true},        // the turned box's corner reaches the face
      {0.5f + c + 0.01f, 0, 0, turned, false},
      {0.9f, 0.9f, 0, identity, true},
      {1.05f, 1.05f, 0, turned, false},      // separated only along a diagonal
  };
  const float a[3] = {0, 0, 0};
  for (const Case& k : cases) {
    const float b[3] = {k.bx, k.by, k.bz};
    EXPECT_EQ(Phys_OrientedBoxesOverlap(a, identity, unit, b, k.rotationB, unit), k.overlap)
        << k.bx << " " << k.by << " " << k.bz;
    EXPECT_EQ(Phys_OrientedBoxesOverlap(b, k.rotationB, unit, a, identity, unit), k.overlap);
  }
}

}  // namespace
