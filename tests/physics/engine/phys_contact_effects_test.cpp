// Contact effects: the material of each side of a contact point, the
// per-object and world callbacks, and impact sounds, which only points new
// in a step make, only in the client worlds and only for objects with a
// surface kind (the collision sound set the speed-scaled sound plays).
#include <string>
#include <vector>

#include "cgame/cg_sound_sets.h"
#include "sound/snd_standin.h"

#include "physics/engine/phys_contact_effects.h"
#include "physics/library/qv_mesh_fixtures.h"
#include "physics/library/qv_polytope.h"
#include "phys_test_env.h"
#include "sound/snd_test_requests.h"

namespace {

// What the speed-scaled collision sound queued: the set and material its
// alias stands for, the impact strength (volume, on a linear 0..1000 scale)
// and the point.
struct ImpactSoundRecord {
  float position[3];
  int32_t surfaceType;
  float impulse;
  int32_t material;
};
constexpr int32_t HEARD_SETS[] = {5, 6};
struct HeardAlias {
  const SoundAliasList* list;
  int32_t set, material;
};
std::vector<HeardAlias> g_heard;

// Sets 5 and 6 get one alias per material, and a scale on which the volume
// is the impulse.
void hearSets() {
  g_heard.clear();
  SND_StandInResetClientState();
  for (int32_t set : HEARD_SETS) {
    CgCollisionSoundSet* s = CG_GetCollisionSoundSet(set);
    *s = CgCollisionSoundSet{};
    s->speedMin = 0.0f;
    s->speedMax = 1000.0f;
    s->volumeMax = 1000.0f;
    s->pitchMin = s->pitchMax = 1.0f;
    for (int32_t m = 0; m < CG_COLLISION_SURFACES; ++m) {
      const std::string name = "impact_" + std::to_string(set) + "_" + std::to_string(m);
      s->aliases[m] = SndTest_AddAliasList(name.c_str());
      g_heard.push_back({s->aliases[m], set, m});
    }
  }
}

std::vector<ImpactSoundRecord> CG_StandInImpactSounds() {
  std::vector<ImpactSoundRecord> out;
  for (const SndSpeedSoundRequest& r : SND_StandInSpeedSounds())
    for (const HeardAlias& h : g_heard)
      if (h.list == r.list) out.push_back({{r.origin[0], r.origin[1], r.origin[2]}, h.set, r.volume, h.material});
  return out;
}

struct ObjContact {
  PhysObjHandle self, other;
  float impulse, normalVelocity;
  uint8_t selfMaterial, otherMaterial;
};

void recordContact(PhysObjHandle self, PhysObjHandle other, const float*, const float*, float impulse,
                   float normalVelocity, uint8_t selfMaterial, uint8_t otherMaterial, void* context) {
  static_cast<std::vector<ObjContact>*>(context)->push_back(
      {self, other, impulse, normalVelocity, selfMaterial, otherMaterial});
}

// A box hull with materials 11 + face on its faces and 40 + vertex on its
// vertices (arrays of the test; the object keeps aligned copies).
struct MaterialBox {
  qvPolytopeData hull;
  uint16_t faceMaterials[6];
  uint16_t vertexMaterials[8];
  qvPolytopeData* pieces[1];
  PhysCollmap collmap;

  explicit MaterialBox(float half, bool withVertexMaterials = true) {
    qvPolytopeData_Init(&hull);
    qvPolytopeData_SetBoxIdentity(&hull, qvVec_Set(half, half, half));
    for (int i = 0; i < 6; ++i) faceMaterials[i] = static_cast<uint16_t>(0x100 + 11 + i);  // high byte ignored
    for (int i = 0; i < 8; ++i) vertexMaterials[i] = static_cast<uint16_t>(40 + i);
    hull.faceMaterials = faceMaterials;
    hull.vertexMaterials = withVertexMaterials ? vertexMaterials : nullptr;
    pieces[0] = &hull;
    std::memset(&collmap, 0, sizeof(collmap));
    collmap.geomCount = 1;
    collmap.geoms = pieces;
  }
  ~MaterialBox() {
    hull.faceMaterials = hull.vertexMaterials = nullptr;
    qvPolytopeData_Clear(&hull);
  }
};

class PhysContactEffectsTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    noDrag();
    Phys_CreateClientWorlds();
    Phys_CreateServerWorld();
    hearSets();
  }
  void TearDown() override {
    CG_ClearCollisionSoundSets();
    SndTest_ClearAliasLists();
    SND_StandInResetClientState();
    PhysTest::TearDown();
  }

  // Two dynamic objects touching along z: A carries the material box (its
  // faces have materials), B a plain box of no surface kind.
  void makePair(PhysWorldId world, MaterialBox* materials, int32_t surfaceA = 5) {
    world_ = world;
    a_ = Phys_ObjCreate(world, PHYS_TEST_ZERO, PHYS_TEST_IDENTITY, PHYS_TEST_ZERO, preset(4.0f, 0.5f, 0, surfaceA));
    Phys_ObjAddCollmap(world, a_, &materials->collmap, 1.0f, false);
    b_ = box(world, 0, 0, 16, 8, preset(2.0f, 0.5f, 0, PHYS_SURFACE_NONE));
    Phys_ObjSetContactCallback(world, a_, recordContact, &contactsA_);
    Phys_ObjSetContactCallback(world, b_, recordContact, &contactsB_);
  }
  // A report of the pair: side A on face 5 (its top), side B on vertex 2.
  qvContactReport report(std::initializer_list<std::pair<float, bool>> points) const {
    qvContactReport r;
    std::memset(&r, 0, sizeof(r));
    r.fixtureA = qvBody_GetFirstFixture(Phys_ToLib(a_));
    r.fixtureB = qvBody_GetFirstFixture(Phys_ToLib(b_));
    r.normal = qvVec_Set(0, 0, 1);
    for (const auto& [impulse, isNew] : points) {
      qvContactReportPoint& p = r.points[r.pointCount];
      p.position = qvVec_Set(static_cast<float>(r.pointCount), 0, 8);
      p.normalImpulse = impulse;
      p.normalVelocity = -10.0f * (r.pointCount + 1);
      p.feature = qvContactKey_Make(5, 2, QV_FEATURE_FACE, QV_FEATURE_VERTEX);
      p.flags = isNew ? QV_REPORT_POINT_NEW : 0;
      ++r.pointCount;
    }
    return r;
  }
  void deliver(const qvContactReport& r) { Phys_GetContactListener(world_)->OnContact(r); }

  PhysWorldId world_ = 0;
  PhysObjHandle a_ = 0, b_ = 0;
  std::vector<ObjContact> contactsA_, contactsB_;
};

TEST_F(PhysContactEffectsTest, ASidesMaterialIsItsFaceTheFaceOfItsEdgeOrItsVertex) {
  MaterialBox withVertices(8.0f), withoutVertices(8.0f, false);
  qvPolytope shared, copied;
  qvPolytope_Set(&shared, &withVertices.hull, qvTransform_Identity(), 1.0f, nullptr, true);
  ASSERT_EQ(shared.shared, &withVertices.hull);
  qvPolytope_Set(&copied, &withVertices.hull, qvTransform_Identity(), 1.0f, nullptr, false);
  qvPolytope noVertexMaterials;
  qvPolytope_Set(&noVertexMaterials, &withoutVertices.hull, qvTransform_Identity(), 1.0f, nullptr, true);
  const int32_t edge = 6;  // an even half-edge
  const uint8_t edgeFace = withVertices.hull.halfEdges[edge].face;
  struct Case {
    const qvShape* shape;
    uint8_t feature, kind, material;
  };
  const Case cases[] = {
      {&shared, 3, QV_FEATURE_FACE, 11 + 3},
      {&shared, edge, QV_FEATURE_EDGE, static_cast<uint8_t>(11 + edgeFace)},
      {&shared, 7, QV_FEATURE_VERTEX, 47},
      {&shared, 0, QV_FEATURE_NONE, 0},
      {&noVertexMaterials, 7, QV_FEATURE_VERTEX, 0},
      {&noVertexMaterials, 1, QV_FEATURE_FACE, 12},
      {&copied, 3, QV_FEATURE_FACE, 0},  // not an asset's piece: none
      {nullptr, 3, QV_FEATURE_FACE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Phys_GetContactMaterial(c.shape, c.feature, c.kind, 0), c.material);

  // A mesh side: the material of the point's triangle.
  TriangleSoup soup;
  soup.vertices = {qvVec_Set(0, 0, 0), qvVec_Set(10, 0, 0), qvVec_Set(10, 10, 0), qvVec_Set(0, 10, 0)};
  soup.triangles.push_back({{0, 1, 2}, {-1, -1, 3}, 7, 1});
  soup.triangles.push_back({{0, 2, 3}, {1, -1, -1}, 9, 1});
  std::vector<int32_t> order;
  const TreeMeshData d = BuildTreeMesh(soup, 4, &order);
  qvTreeMesh mesh;
  qvTreeMesh_Set(&mesh, d.Desc(), qvVec_Set(1, 1, 1));
  for (int32_t t = 0; t < 2; ++t)
    EXPECT_EQ(Phys_GetContactMaterial(&mesh, 0, QV_FEATURE_FACE, static_cast<uint32_t>(t)),
              soup.triangles[static_cast<size_t>(order[static_cast<size_t>(t)])].material);
  EXPECT_EQ(Phys_GetContactMaterial(&mesh, 0, QV_FEATURE_FACE, 5), 0);  // no such triangle
}

// Points that are all old still reach the per-object callbacks, but make no
// sound: impacts are heard only in the step in which a point is new.
TEST_F(PhysContactEffectsTest, OnlyNewPointsMakeImpactSounds) {
  MaterialBox materials(8.0f);
  makePair(PHYS_ID_CLIENT_ENTS, &materials);
  deliver(report({{30.0f, false}, {50.0f, false}}));
  EXPECT_TRUE(CG_StandInImpactSounds().empty());
  ASSERT_EQ(contactsA_.size(), 2u);
  ASSERT_EQ(contactsB_.size(), 2u);
  EXPECT_EQ(contactsA_[0].self, a_);
  EXPECT_EQ(contactsA_[0].other, b_);
  EXPECT_EQ(contactsA_[1].impulse, 50.0f);
  EXPECT_EQ(contactsA_[1].normalVelocity, -20.0f);
  EXPECT_EQ(contactsA_[0].selfMaterial, 11 + 5);
  EXPECT_EQ(contactsA_[0].otherMaterial, 0);  // B is a box built at run time
  EXPECT_EQ(contactsB_[0].self, b_);
  EXPECT_EQ(contactsB_[0].otherMaterial, 11 + 5);

  // The strongest new point is the one heard; B has no surface kind.
  deliver(report({{30.0f, true}, {-70.0f, false}, {40.0f, true}}));
  const std::vector<ImpactSoundRecord> sounds = CG_StandInImpactSounds();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].surfaceType, 5);
  EXPECT_EQ(sounds[0].impulse, 40.0f);
  EXPECT_EQ(sounds[0].position[0], 2.0f);
  EXPECT_EQ(sounds[0].material, 11 + 5);
  EXPECT_EQ(contactsA_[3].impulse, 70.0f);  // |normal impulse|
}

// The hit material picks the set's alias: a material past the 53 surface
// types, or a surface kind past the 128 sets, plays nothing.
TEST_F(PhysContactEffectsTest, MaterialsAndKindsOutsideTheSoundTablesAreSilent) {
  struct Case {
    uint16_t material;
    int32_t kind;
    bool heard;
  };
  const Case cases[] = {{52, 5, true}, {53, 5, false}, {200, 5, false}, {16, 128 + 5, false}, {16, 6, true}};
  for (const Case& c : cases) {
    MaterialBox materials(8.0f);
    for (uint16_t& m : materials.faceMaterials) m = c.material;
    makePair(PHYS_ID_CLIENT_ENTS, &materials, c.kind);
    SND_StandInResetClientState();
    deliver(report({{30.0f, true}}));
    const std::vector<ImpactSoundRecord> sounds = CG_StandInImpactSounds();
    ASSERT_EQ(sounds.size(), c.heard ? 1u : 0u) << c.material << " " << c.kind;
    if (c.heard) {
      EXPECT_EQ(sounds[0].material, c.material);
      EXPECT_EQ(sounds[0].surfaceType, c.kind);
    }
    Phys_ObjDestroy(world_, a_);
    Phys_ObjDestroy(world_, b_);
  }
}

TEST_F(PhysContactEffectsTest, ObjectsWithoutASurfaceKindAreNeverHeard) {
  MaterialBox materials(8.0f);
  makePair(PHYS_ID_EFFECTS, &materials, PHYS_SURFACE_NONE);
  deliver(report({{30.0f, true}}));
  EXPECT_TRUE(CG_StandInImpactSounds().empty());
}

TEST_F(PhysContactEffectsTest, TheServerWorldCallsItsGameAndVehicleCallbacksAndPlaysNoSound) {
  MaterialBox materials(8.0f);
  for (uint16_t& m : materials.faceMaterials) m = PHYS_GAME_CONTACT_MATERIAL;
  makePair(PHYS_ID_SERVER, &materials);
  // Material 9 on A's side reaches the game only when B has the flag.
  deliver(report({{30.0f, true}, {40.0f, true}}));
  EXPECT_TRUE(G_StandInGameContacts().empty());
  Phys_ObjSetGameContactFlag(PHYS_ID_SERVER, b_);
  deliver(report({{30.0f, true}, {40.0f, true}}));
  EXPECT_EQ(G_StandInGameContacts().size(), 2u);  // once per point
  EXPECT_TRUE(CG_StandInImpactSounds().empty());

  const std::vector<VehicleContactRecord> v = Vehicle_StandInContacts();
  ASSERT_EQ(v.size(), 2u);  // once per report with a new point
  EXPECT_EQ(v[1].bodyA, a_);
  EXPECT_EQ(v[1].bodyB, b_);
  EXPECT_EQ(v[1].impulse, 40.0f);
  EXPECT_EQ(v[1].normalVelocity, -20.0f);
  EXPECT_EQ(v[1].bothDynamic, 1);
  EXPECT_EQ(v[1].material, PHYS_GAME_CONTACT_MATERIAL);
  EXPECT_EQ(v[1].normal[2], 1.0f);
  // Old points only: no vehicle callback.
  deliver(report({{30.0f, false}}));
  EXPECT_EQ(Vehicle_StandInContacts().size(), 2u);
  // A kinematic B makes the pair not both dynamic.
  Phys_ObjSetKinematic(PHYS_ID_SERVER, b_);
  deliver(report({{30.0f, true}}));
  ASSERT_EQ(Vehicle_StandInContacts().size(), 3u);
  EXPECT_EQ(Vehicle_StandInContacts()[2].bothDynamic, 0);
}

// Through the library's own reports: a box landing on the floor is heard
// once, in the step it lands, and not while it rests.
TEST_F(PhysContactEffectsTest, ALandingIsHeardOnceAndRestingIsSilent) {
  const PhysWorldId w = PHYS_ID_CLIENT_ENTS;
  floorAt(w, 0.0f);
  const PhysObjHandle h = box(w, 0, 0, 30, 8, preset(10.0f, 0.8f, 0.0f, 6));
  int32_t t = 0;
  while (CG_StandInImpactSounds().empty() && t < 2000) Phys_RunToTimeNow(w, t += 17);
  ASSERT_FALSE(CG_StandInImpactSounds().empty());
  EXPECT_EQ(CG_StandInImpactSounds()[0].surfaceType, 6);
  EXPECT_GT(CG_StandInImpactSounds()[0].impulse, 0.0f);
  EXPECT_NEAR(CG_StandInImpactSounds()[0].position[2], 0.0f, 1.0f);
  for (int i = 0; i < 30; ++i) Phys_RunToTimeNow(w, t += 17);
  const size_t heard = CG_StandInImpactSounds().size();
  EXPECT_LE(heard, 4u);  // the landing, perhaps a settling rock
  for (int i = 0; i < 60; ++i) Phys_RunToTimeNow(w, t += 17);
  EXPECT_EQ(CG_StandInImpactSounds().size(), heard);
  EXPECT_NEAR(z(w, h), 8.0f, 1.0f);
}

}  // namespace
