// Physics records: presets, constraints, collision maps of models with
// their convex pieces, water presets and the map's physics world, written by
// the writer, loaded through the engine's loader and walked.
#include <cstring>

#include "ff_asset_env.h"

namespace {

// A convex piece of a vertices, b faces and c half-edges, every array
// filled from the seed.
qvPolytopeData* makePolytope(FFZone& z, int32_t a, int32_t b, int32_t c, int seed) {
  qvPolytopeData* p = z.make<qvPolytopeData>();
  p->vertexCount = a;
  p->faceCount = b;
  p->halfEdgeCount = c;
  p->vertices = z.make<qvVec>(static_cast<size_t>(a));
  p->planes = z.make<qvVec>(static_cast<size_t>(b));
  p->halfEdges = z.make<qvHalfEdge>(static_cast<size_t>(c));
  // Face starts and face materials have one entry per face, vertex materials one per vertex; the
  // loops below fill them under the same bounds.
  p->faceStarts = z.make<uint8_t>(static_cast<size_t>(b));
  p->faceMaterials = z.make<uint16_t>(static_cast<size_t>(b));
  p->vertexMaterials = z.make<uint16_t>(static_cast<size_t>(a));
  for (int32_t i = 0; i < a; ++i) {
    // A whole vector gets one repeated byte, so a check of any single byte identifies its row.
    // expectPolytope reads the last byte of a vertex and the first of a plane, which together
    // cover both ends of the record.
    std::memset(&p->vertices[i], seed + i, sizeof(qvVec));
    p->vertexMaterials[i] = static_cast<uint16_t>(seed * 100 + i);
  }
  for (int32_t i = 0; i < b; ++i) {
    // The offset of 50 keeps planes apart from vertices: with seed 1 and four vertices, the
    // vertices hold 1 to 4 and the planes start at 51.
    std::memset(&p->planes[i], seed + 50 + i, sizeof(qvVec));
    p->faceStarts[i] = static_cast<uint8_t>(seed + i);
    p->faceMaterials[i] = static_cast<uint16_t>(seed * 200 + i);
  }
  // Stored in a byte and later compared with the plain i + 1, so c has to stay below 256.
  for (int32_t i = 0; i < c; ++i) p->halfEdges[i].next = static_cast<uint8_t>(i + 1);
  p->volume = 2.5f;
  p->tag = seed;
  return p;
}

// Takes the same counts and seed as makePolytope and recomputes its values. A failed ASSERT leaves
// this helper alone, not the calling test, which goes on with its next check.
void expectPolytope(const qvPolytopeData* p, int32_t a, int32_t b, int32_t c, int seed) {
  ASSERT_NE(p, nullptr);
  qvPolytopeData copy;
  std::memcpy(&copy, p, sizeof(copy));  // the stream places it 4-aligned
  // The three counts are settled before the loops, since they decide how far the arrays may be
  // read.
  ASSERT_EQ(copy.vertexCount, a);
  ASSERT_EQ(copy.faceCount, b);
  ASSERT_EQ(copy.halfEdgeCount, c);
  EXPECT_EQ(copy.volume, 2.5f);
  EXPECT_EQ(copy.tag, seed);
  // The rigid-body library shares these two arrays in place.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.vertices) % 16, 0u);
  // The alignment is checked for empty pieces too, because it stands outside the loops.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.planes) % 16, 0u);
  for (int32_t i = 0; i < a; ++i) {
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&copy.vertices[i])[15], static_cast<uint8_t>(seed + i));
    EXPECT_EQ(copy.vertexMaterials[i], seed * 100 + i);
  }
  for (int32_t i = 0; i < b; ++i) {
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&copy.planes[i])[0], static_cast<uint8_t>(seed + 50 + i));
    EXPECT_EQ(copy.faceStarts[i], seed + i);
    EXPECT_EQ(copy.faceMaterials[i], seed * 200 + i);
  }
  for (int32_t i = 0; i < c; ++i) EXPECT_EQ(copy.halfEdges[i].next, i + 1);
}

class FFPhysics : public FFTest {};

TEST_F(FFPhysics, CollisionMapsWorldMapsAndPresetsReadBack) {
  FFZone z("phys_zone");
  PhysCollmap* collmap = z.make<PhysCollmap>();
  collmap->name = z.keep("collmap_crate");
  collmap->geomCount = 3;
  // Three slots with the middle one left unset: a null between two pieces has to read back as null
  // without shifting the third.
  collmap->geoms = z.make<qvPolytopeData*>(3);
  collmap->geoms[0] = makePolytope(z, 4, 3, 6, 1);
  collmap->geoms[2] = makePolytope(z, 0, 0, 0, 2);  // empty arrays behind set pointers
  z.addAsset(ASSET_TYPE_PHYS_COLLMAP, collmap);

  PhysWaterPreset* water = z.make<PhysWaterPreset>();
  water->name = z.keep("water_calm");
  z.addAsset(ASSET_TYPE_PHYSWATERPRESET, water);
  PhysConstraint* constraint = z.make<PhysConstraint>();
  constraint->name = z.keep("ballandsocket_2");
  // A value outside the name, to show that the rest of the record is carried as well.
  constraint->pad_0x8[0] = 9;
  z.addAsset(ASSET_TYPE_PHYSCONSTRAINT, constraint);

  PhysWorldMap* world = z.make<PhysWorldMap>();
  world->name = z.keep("maps/phys_test");
  world->modelCount = 2;
  // Two models of 8 bytes each. The values i * 9 reach 135 at most and fit a byte, so the check
  // needs no cast.
  world->models = z.make<uint8_t>(16);
  for (int i = 0; i < 16; ++i) world->models[i] = static_cast<uint8_t>(i * 9);
  world->polytopeCount = 2;
  world->polytopes = z.make<qvPolytopeData>(2);
  // The world map holds its pieces inline, where the collision map holds pointers. The assignment
  // copies the record but not its arrays, which stay where makePolytope put them in the zone.
  world->polytopes[0] = *makePolytope(z, 2, 1, 2, 5);
  world->polytopes[1] = *makePolytope(z, 1, 2, 3, 6);
  world->geomCount = 1;
  world->geoms = z.make<PhysGeomData>();
  world->geoms->countA = 1;
  world->geoms->entriesA = z.make<uint8_t>(16);
  world->geoms->countC = 2;
  world->geoms->entriesC = z.make<uint8_t>(64);
  // Two entries of 32 bytes make 64. The mark is put in the last byte, so an array read too short
  // would miss it; entriesB stays unset and is expected to be null.
  world->geoms->entriesC[63] = 0x42;
  world->waterCount = 2;
  world->waters = z.make<PhysWorldMapWater>(2);
  // Both waters refer to the one preset that was already added as an asset, and both have to
  // resolve to it.
  world->waters[0].preset = water;
  world->waters[0].name = z.scriptString("water_river");
  world->waters[1].preset = water;
  world->waters[1].name = z.scriptString("water_lake");
  z.addAsset(ASSET_TYPE_PHYS_WORLDMAP, world);

  const FFLoad r = load(z.write(options(FFCompression::BLOCKS_ZLIB)), "phys_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const PhysCollmap* c = FFTest_Find<PhysCollmap>(ASSET_TYPE_PHYS_COLLMAP, "collmap_crate");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->geomCount, 3u);
  expectPolytope(static_cast<const qvPolytopeData*>(DB_ReadPointer(&c->geoms[0])), 4, 3, 6, 1);
  EXPECT_EQ(DB_ReadPointer(&c->geoms[1]), nullptr);
  expectPolytope(static_cast<const qvPolytopeData*>(DB_ReadPointer(&c->geoms[2])), 0, 0, 0, 2);

  const PhysConstraint* pc = FFTest_Find<PhysConstraint>(ASSET_TYPE_PHYSCONSTRAINT, "ballandsocket_2");
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->pad_0x8[0], 9);

  const PhysWorldMap* w = FFTest_Find<PhysWorldMap>(ASSET_TYPE_PHYS_WORLDMAP, "maps/phys_test");
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(w->models[i], i * 9);
  // The pieces inside the world map go through the same checks as the ones reached by pointer,
  // alignment of their arrays included.
  expectPolytope(&w->polytopes[0], 2, 1, 2, 5);
  expectPolytope(&w->polytopes[1], 1, 2, 3, 6);
  EXPECT_EQ(w->geoms[0].entriesC[63], 0x42);
  EXPECT_EQ(FFTest_Get(w->geoms[0].entriesB), nullptr);
  const PhysWaterPreset* lw = FFTest_Find<PhysWaterPreset>(ASSET_TYPE_PHYSWATERPRESET, "water_calm");
  EXPECT_EQ(FFTest_Get(w->waters[0].preset), lw);
  EXPECT_EQ(FFTest_Get(w->waters[1].preset), lw);
  EXPECT_STREQ(ScrString_GetText(w->waters[1].name), "water_lake");
  for (int i = 0; i < 7; ++i) EXPECT_EQ(FFTest_Get(lw->effects[i]), nullptr);

  // The string id is read before the transfer. Moving the database's hold away first means that
  // the bit found afterwards comes from the walk.
  const ScrString river = w->waters[0].name;
  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_PHYS_WORLDMAP, "maps/phys_test"));
  EXPECT_TRUE(ScrString_GetUserBits(river) & SCR_USER_DATABASE);
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_PHYSWATERPRESET, "water_calm"));
}

// A water preset's effects are effect references: they follow it, load and
// are marked by its walk.
TEST_F(FFPhysics, AWaterPresetCarriesItsEffects) {
  FFZone z("water_fx");
  PhysWaterPreset* water = z.make<PhysWaterPreset>();
  water->name = z.keep("water_fx");
  FxEffectDef* splash = z.make<FxEffectDef>();
  splash->name = z.keep("fx/splash");
  // One effect in slots 3 and 5 with slot 4 left empty shows that slots keep their places and that
  // a repeated reference gives the same asset. The effect is not added by itself, so it arrives
  // through the preset.
  water->effects[3] = splash;
  water->effects[5] = splash;
  z.addAsset(ASSET_TYPE_PHYSWATERPRESET, water);
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "water_fx");
  ASSERT_FALSE(r.failed) << r.error;
  const PhysWaterPreset* lw = FFTest_Find<PhysWaterPreset>(ASSET_TYPE_PHYSWATERPRESET, "water_fx");
  ASSERT_NE(lw, nullptr);
  const FxEffectDef* fx = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx/splash");
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(FFTest_Get(lw->effects[3]), fx);
  EXPECT_EQ(FFTest_Get(lw->effects[5]), fx);
  EXPECT_EQ(FFTest_Get(lw->effects[4]), nullptr);
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_PHYSWATERPRESET, "water_fx"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_FX, "fx/splash"));
}

}  // namespace
