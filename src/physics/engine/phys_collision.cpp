// Collision of physics objects: fixture builders, the physics world map,
// the filter hook of breakable map parts and the oriented-box test.
//
// Pieces from assets are shared, not copied: a fixture's polytope points at
// the piece's vertex, plane and half-edge arrays in zone memory. The piece
// records themselves lie only 4-aligned in zones, so the engine keeps
// aligned copies of them (the map's in its world map view, a collmap's with
// each object that uses it) and hands those to the library.
#include "physics/engine/phys_collision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "anim/anim_public.h"
#include "anim/xmodel.h"
#include "collision/cm_public.h"
#include "core/error.h"
#include "core/print.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "physics/engine/phys_glass_shards.h"
#include "physics/engine/phys_local.h"
#include "physics/phys_game_hooks.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_polytope_builders.h"
#include "physics/library/qv_triangle.h"

namespace {

// Brush models whose pieces add up to no more volume than this get density 0 rather than a
// division by nearly nothing.
constexpr float VOLUME_EPSILON = 1.1920929e-7f;
// Capsule volume terms: pi and 4/3 pi.
constexpr float CAPSULE_PI = 3.1415927f;
constexpr float CAPSULE_SPHERE = 4.1887903f;

// What the builders of one call share.
struct Build {
  PhysWorldId world;
  qvHandle body;
  // Supplies the friction, bounce, contents and mass that the fixtures are made with. beginBuild
  // leaves it null when the object has no user data, and the builders then stop before touching
  // the body.
  PhysBodyUserData* ud;
  // Makes a difference in the server world alone; a client world builds its fixtures in the normal
  // way even when this is set.
  bool restore;
};

// Returns false when the handle has no user data in that world. The builders test this last in
// their conditions, so bad arguments are turned away before the lookup.
bool beginBuild(Build* b, PhysWorldId world, PhysObjHandle h, bool restore) {
  b->world = world;
  b->body = Phys_ToLib(h);
  b->ud = Phys_GetUserData(world, h);
  b->restore = restore;
  return b->ud != nullptr;
}

// The settings common to the fixtures built here; the caller still has to fill in shapeType and
// the matching shape part. Brush models also replace the category, the sensor flag and the pair
// seeking afterwards.
qvFixtureDef baseFixture(const Build& b, float density) {
  qvFixtureDef d;
  // Clears the shape parts too, so whatever a builder leaves unset reaches the library as zero.
  std::memset(&d, 0, sizeof(d));
  d.userData = 0;
  d.friction = b.ud->friction;
  d.restitution = b.ud->bounce;
  d.rollingCoefficient = PHYS_ROLLING_COEFFICIENT;
  d.density = density;
  d.filter = {0xFFFFFFFFu, b.ud->contents, 0};
  d.sensor = 0;
  // A level load restores the server world's contacts and mass data.
  const bool restoring = b.restore && b.world == PHYS_ID_SERVER;
  // With restore set in the server world both flags are 0, so that the saved contacts and mass
  // data are not disturbed; with restore set in a client world both stay 1.
  d.seekPairs = restoring ? 0 : 1;
  d.updateMass = restoring ? 0 : 1;
  return d;
}

// Creates the fixtures under the lock; the server world numbers its proxy
// tags in creation order afterwards.
void createFixtures(const Build& b, const qvFixtureDef* defs, int32_t count) {
  // The lock is held over the whole batch, not taken anew per fixture. The refresh comes after the
  // unlock.
  Phys_LockWorld(b.world);
  for (int32_t i = 0; i < count; ++i) qvBody_CreateFixture(b.body, defs[i]);
  Phys_UnlockWorld(b.world);
  if (b.world == PHYS_ID_SERVER) qvBody_RefreshFixtures(b.body);
}

// Adds one polytope built on the caller's stack. The density is chosen so that this single fixture
// carries the body's whole mass: a box with half sizes 1, 2 and 3 has volume 48, so a mass of 96
// gives density 2.
void addPolytopeData(const Build& b, const qvPolytopeData* data, const qvTransform& xf) {
  qvFixtureDef d = baseFixture(b, b.ud->mass / data->volume);
  d.shapeType = QV_FIXTURE_POLYTOPE;
  d.polytope.data = data;
  d.polytope.transform = xf;
  d.polytope.scale = 1.0f;
  // Callers clear their data as soon as this returns, which is why the fixture must not share it.
  d.polytope.share = 0;  // built here: the fixture takes its own copy
  createFixtures(b, &d, 1);
}

qvMat33 axisRows(const float (*axis)[3]) {
  return {{Phys_Vec3(axis[0]), Phys_Vec3(axis[1]), Phys_Vec3(axis[2])}};
}

constexpr float IDENTITY_AXIS[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The vector from a shape's centre to its end along one axis. An index outside 0 to 2 means z:
// index 5 with half length 10 gives (0, 0, 10).
qvVec axisOffset(int32_t axisIndex, float halfLength) {
  float e[3] = {0.0f, 0.0f, 0.0f};
  e[axisIndex >= 0 && axisIndex < 3 ? axisIndex : 2] = halfLength;
  return Phys_Vec3(e);
}

// The stored collmap's i-th piece pointer (the array lies 4-aligned).
const uint8_t* collmapPiece(const PhysCollmap* collmap, uint32_t i) {
  const uint8_t* p;
  // Copied bytewise, since loading an 8-byte pointer through an address that is merely 4-aligned
  // is undefined in C++. The entry may be null, and the caller skips it then.
  std::memcpy(&p, reinterpret_cast<const uint8_t*>(collmap->geoms) + i * sizeof(void*), sizeof(p));
  return p;
}

// A cube centred on the object's origin, for models without usable bounds; clearing the struct
// first is what zeroes the centre.
void boxFallback(PhysBounds* b, float half) {
  *b = {};
  b->halfSize[0] = b->halfSize[1] = b->halfSize[2] = half;
}

// ---- the physics world map -------------------------------------------------------

// The engine's form of a stored mesh record: the loader sized the node
// array (A) by the word at 0x3C and the vertex array (B) by the word at
// 0x40, so those counts are what the library may read.
qvTreeMeshDesc meshDescOf(const PhysGeomData& g) {
  // Copies the counts, offsets and scales but keeps pointing at the stored node, vertex and
  // triangle arrays, so those must stay loaded as long as the description is in use.
  qvTreeMeshDesc d{};
  d.nodes = reinterpret_cast<const qvTreeMeshNode*>(g.entriesA);
  d.vertices = reinterpret_cast<const qvVec*>(g.entriesB);
  d.triangles = reinterpret_cast<const qvTreeMeshTriangle*>(g.entriesC);
  for (int i = 0; i < 3; ++i) {
    d.offset[i] = g.offset[i];
    d.halfExtents[i] = g.halfExtents[i];
    d.quantisation[i] = g.quantisation[i];
  }
  // The vertex count travels in this field; checkMapView hands it to qvTreeMesh_Validate together
  // with the mesh.
  d.reservedCount = static_cast<int32_t>(g.countB);
  d.nodeCount = static_cast<int32_t>(g.countA);
  d.triangleCount = static_cast<int32_t>(g.countC);
  d.depth = g.depth;
  d.category = g.category;
  return d;
}

// The view's arrays live in one block. Fixtures of existing worlds may
// share its pieces, so a block replaced while any world exists is kept
// until the last world is gone.
struct MapBlock {
  MapBlock* next;
};
// The block that the arrays of g_phys.map point into; null while no map is loaded.
MapBlock* currentBlock;
// Blocks no longer reachable through g_phys.map that fixtures may still point into, linked through
// their headers.
MapBlock* retiredBlocks;

bool anyWorldExists() {
  for (PhysWorldId w = 0; w < PHYS_ID_COUNT; ++w)
    if (Phys_WorldIsMade(w)) return true;
  return false;
}

// Callers must first make sure that no world exists, because fixtures built with share set to 1
// read pieces straight from these blocks.
void freeRetiredBlocks() {
  while (MapBlock* b = retiredBlocks) {
    // The link lives inside the block, so it is read before the block is freed.
    retiredBlocks = b->next;
    Phys_Free(b);
  }
}

// Empties the map view. The current block moves to the retired list first, and the list is
// released at once if no world is left; otherwise it waits for a later call here or to
// Phys_ReleaseRetiredWorldMaps. Calling it with no map loaded is harmless.
void freeMapView() {
  if (currentBlock) {
    currentBlock->next = retiredBlocks;
    retiredBlocks = currentBlock;
    currentBlock = nullptr;
  }
  // The counts become zero as well, so brush model lookups fail their range test until another map
  // is loaded.
  g_phys.map = {};
  if (!anyWorldExists()) freeRetiredBlocks();
}

// Carves the view's three arrays from one block.
void allocMapView(PhysWorldMapView* m) {
  constexpr size_t HEADER = 16;
  // The 16-byte header and the record sizes divisible by 16 put the pieces and the meshes behind
  // them on 16-byte boundaries. The brush model records come last, so their size does not affect
  // the alignment of the others.
  static_assert(sizeof(MapBlock) <= HEADER && sizeof(qvPolytopeData) % 16 == 0 && sizeof(qvTreeMeshDesc) % 16 == 0);
  const size_t pieces = m->pieceCount * sizeof(qvPolytopeData);
  const size_t meshes = m->meshCount * sizeof(qvTreeMeshDesc);
  const size_t models = m->brushModelCount * sizeof(PhysBrushModelRec);
  uint8_t* block = static_cast<uint8_t*>(Phys_Alloc(static_cast<int32_t>(HEADER + pieces + meshes + models), 16));
  currentBlock = reinterpret_cast<MapBlock*>(block);
  currentBlock->next = nullptr;
  m->pieces = m->pieceCount ? reinterpret_cast<qvPolytopeData*>(block + HEADER) : nullptr;
  m->meshes = m->meshCount ? reinterpret_cast<qvTreeMeshDesc*>(block + HEADER + pieces) : nullptr;
  m->brushModels = m->brushModelCount ? reinterpret_cast<PhysBrushModelRec*>(block + HEADER + pieces + meshes) : nullptr;
}

// Entry i of the map's records, or of the addon's beyond the map's count.
const uint8_t* entryAt(const void* mapArray, uint32_t mapCount, const void* addonArray, uint32_t i, size_t size) {
  const void* base = i < mapCount ? mapArray : addonArray;
  return base ? static_cast<const uint8_t*>(base) + i * size : nullptr;
}

// Checks the copied records before fixtures are made from them, since Phys_AddBrushModelFixtures
// indexes pieces and meshes without further tests. Stops at the first bad entry and describes it
// in why.
bool checkMapView(const PhysWorldMapView& m, char* why, size_t whySize) {
  for (uint32_t i = 0; i < m.pieceCount; ++i) {
    char pieceWhy[128];
    if (!Phys_CheckPiece(m.pieces[i], pieceWhy, sizeof(pieceWhy))) {
      std::snprintf(why, whySize, "piece %u: %s", i, pieceWhy);
      return false;
    }
  }
  for (uint32_t i = 0; i < m.meshCount; ++i)
    if (!qvTreeMesh_Validate(m.meshes[i], m.meshes[i].reservedCount)) {
      std::snprintf(why, whySize, "mesh %u is not a valid triangle tree", i);
      return false;
    }
  for (uint32_t i = 0; i < m.brushModelCount; ++i) {
    const PhysBrushModelRec& r = m.brushModels[i];
    // The sum is formed in 64 bits so that a huge piece count cannot wrap around and pass. A mesh
    // of -1 means the brush model has none; anything lower is refused.
    if (r.firstPiece < 0 || static_cast<uint64_t>(r.firstPiece) + r.pieceCount > m.pieceCount ||
        r.mesh < -1 || (r.mesh >= 0 && static_cast<uint32_t>(r.mesh) >= m.meshCount)) {
      std::snprintf(why, whySize, "brush model %u names pieces or a mesh it does not have", i);
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- piece checks ----------------------------------------------------------------------

bool Phys_CheckPiece(const qvPolytopeData& p, char* why, size_t whySize) {
  auto fail = [&](const char* text) {
    std::snprintf(why, whySize, "%s", text);
    return false;
  };
  if (p.vertexCount < 1 || p.vertexCount > QV_POLYTOPE_MAX_VERTICES || p.faceCount < 1 ||
      p.faceCount > QV_POLYTOPE_MAX_FACES || p.halfEdgeCount < 2 || p.halfEdgeCount > QV_POLYTOPE_MAX_HALF_EDGES)
    return fail("vertex, face or half-edge count out of range");
  if (!p.vertices || !p.planes || !p.halfEdges || !p.faceStarts) return fail("missing array");
  for (int32_t i = 0; i < p.halfEdgeCount; ++i) {
    qvHalfEdge e;
    std::memcpy(&e, &p.halfEdges[i], sizeof(e));
    const int32_t twin = i + e.twin;
    // Twins must sit side by side: half-edges 0 and 1 are a pair, 2 and 3 the next, so an even
    // index needs a twin offset of 1 and an odd one of -1. With an odd number of half-edges the
    // last one's twin falls past the end and the piece is refused.
    if (e.twin != ((i & 1) ? -1 : 1) || twin >= p.halfEdgeCount || e.origin >= p.vertexCount ||
        e.face >= p.faceCount || e.next >= p.halfEdgeCount)
      return fail("half-edge out of range");
  }
  for (int32_t f = 0; f < p.faceCount; ++f) {
    const int32_t start = p.faceStarts[f];
    if (start >= p.halfEdgeCount) return fail("face start out of range");
    int32_t e = start, steps = 0;
    do {
      // The step limit is needed because a chain can enter a loop that bypasses its start, such as
      // 0, 1, 2, 1, 2, and would then run forever. The face test catches a chain that strays into
      // another face.
      if (p.halfEdges[e].face != f || ++steps > p.halfEdgeCount) return fail("open face loop");
      e = p.halfEdges[e].next;
    } while (e != start);
  }
  return true;
}

// ---- builders -------------------------------------------------------------------------

void Phys_ObjAddOrientedBox(PhysWorldId world, PhysObjHandle h, const PhysBounds* bounds, const float (*axis)[3],
                            bool restore) {
  Build b;
  if (!beginBuild(&b, world, h, restore)) return;
  qvPolytopeData data;
  qvPolytopeData_Init(&data);
  // The box is built around its own origin; the bounds' centre and the axes go into the fixture's
  // transform instead.
  qvPolytopeData_SetBoxIdentity(&data, Phys_Vec3(bounds->halfSize));
  addPolytopeData(b, &data, {qvQuat_FromMatrix(axisRows(axis)), Phys_Vec3(bounds->center)});
  qvPolytopeData_Clear(&data);
}

void Phys_ObjAddBox(PhysWorldId world, PhysObjHandle h, const PhysBounds* bounds, bool restore) {
  Phys_ObjAddOrientedBox(world, h, bounds, IDENTITY_AXIS, restore);
}

// halfLength runs from the centre to the middle of an end cap, so the capsule measures 2 *
// (halfLength + radius) from tip to tip.
void Phys_ObjAddCapsule(PhysWorldId world, PhysObjHandle h, int32_t axisIndex, float radius, float halfLength,
                        const float* center, bool restore) {
  Build b;
  if (!beginBuild(&b, world, h, restore)) return;
  const float r = radius, l = halfLength;
  // The cylinder's pi r^2 * 2l plus the two caps' 4/3 pi r^3. For radius 1 and half length 2 that
  // is about 12.57 + 4.19 = 16.76.
  const float volume = r * CAPSULE_PI * r * l * 2.0f + r * CAPSULE_SPHERE * r * r;
  qvFixtureDef d = baseFixture(b, b.ud->mass / volume);
  const qvVec c = Phys_Vec3(center), e = axisOffset(axisIndex, l);
  d.shapeType = QV_FIXTURE_CAPSULE;
  d.capsule.a = qvVec_Sub(c, e);
  d.capsule.b = qvVec_Add(c, e);
  d.capsule.radius = r;
  createFixtures(b, &d, 1);
}

void Phys_ObjAddCylinderAxis(PhysWorldId world, PhysObjHandle h, int32_t axisIndex, float radius,
                             float halfLength, const float* center, const float (*axis)[3], bool restore) {
  Build b;
  if (!beginBuild(&b, world, h, restore)) return;
  const qvVec e = axisOffset(axisIndex, halfLength);
  qvPolytopeData data;
  qvPolytopeData_Init(&data);
  // Built symmetrically about the origin along the chosen axis, then turned by axis and moved to
  // center through the transform. If no vertices come out, the body gets no fixture from this
  // call.
  qvPolytopeData_SetCylinder(&data, qvVec_Neg(e), e, radius);
  if (data.vertexCount > 0) addPolytopeData(b, &data, {qvQuat_FromMatrix(axisRows(axis)), Phys_Vec3(center)});
  qvPolytopeData_Clear(&data);
}

void Phys_ObjAddCylinder(PhysWorldId world, PhysObjHandle h, int32_t axisIndex, float radius, float halfLength,
                         const float* center, bool restore) {
  Phys_ObjAddCylinderAxis(world, h, axisIndex, radius, halfLength, center, IDENTITY_AXIS, restore);
}

void Phys_ObjAddCylinderFromBounds(PhysWorldId world, PhysObjHandle h, const PhysBounds* bounds, bool restore) {
  // The wider of the two horizontal half sizes sets the radius, and the cylinder stands along z:
  // half sizes 10, 16 and 40 give radius 16 and a full height of 80.
  const float radius = std::fmax(bounds->halfSize[0], bounds->halfSize[1]);
  Phys_ObjAddCylinder(world, h, 2, radius, bounds->halfSize[2], bounds->center, restore);
}

// Adds the collmap's pieces as fixtures that point into one block of aligned copies. Null or
// failing pieces are left out, and if none remains the body is not changed. k scales the height of
// the centre of mass; 1 leaves it where the fixtures put it.
void Phys_ObjAddCollmap(PhysWorldId world, PhysObjHandle h, const PhysCollmap* collmap, float k, bool restore) {
  Build b;
  if (!collmap || !beginBuild(&b, world, h, restore)) return;
  const uint32_t count = collmap->geomCount;
  if (count == 0) return;
  // Room for the full piece count, although fewer may be accepted.
  const size_t bytes = offsetof(PhysPieceCopies, pieces) + count * sizeof(qvPolytopeData);
  PhysPieceCopies* copies = static_cast<PhysPieceCopies*>(Phys_Alloc(static_cast<int32_t>(bytes), 16));
  copies->count = 0;
  float volume = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* stored = collmapPiece(collmap, i);
    if (!stored) continue;
    // count moves on only after a piece has passed, so the next piece overwrites the slot of a
    // refused one and the accepted copies stay contiguous.
    qvPolytopeData& piece = copies->pieces[copies->count];
    std::memcpy(&piece, stored, sizeof(piece));
    char why[128];
    if (!Phys_CheckPiece(piece, why, sizeof(why))) {
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "Phys_ObjAddCollmap: piece %u of '%s' left out: %s\n", i,
                       collmap->name ? collmap->name : "", why);
      continue;
    }
    volume += piece.volume;
    ++copies->count;
  }
  if (copies->count == 0) {
    Phys_Free(copies);
    return;
  }
  // The fixtures below share these copies, so the block hangs on the body's user data and must
  // outlive them. Linking it in front keeps the blocks of earlier collmaps on the same body.
  copies->next = b.ud->pieceCopies;
  b.ud->pieceCopies = copies;

  // The volume counts accepted pieces alone, so these carry the full mass between them however
  // many were left out.
  const float density = b.ud->mass / volume;
  Phys_LockWorld(world);
  for (int32_t i = 0; i < copies->count; ++i) {
    qvFixtureDef d = baseFixture(b, density);
    d.shapeType = QV_FIXTURE_POLYTOPE;
    d.polytope.data = &copies->pieces[i];
    d.polytope.transform = qvTransform_Identity();
    d.polytope.scale = 1.0f;
    d.polytope.share = 1;
    qvBody_CreateFixture(b.body, d);
  }
  Phys_UnlockWorld(world);
  if (world == PHYS_ID_SERVER) qvBody_RefreshFixtures(b.body);
  // Has to follow the fixtures, because they update the mass data as they are made and would undo
  // the shift. A restored server object is skipped since its mass data comes from the save.
  if (!(restore && world == PHYS_ID_SERVER) && k != 1.0f) Phys_ObjScaleCenterOfMassHeight(world, h, k);
}

// Gives the body the pieces and the mesh of one record of the map view. The fixtures share the
// view's arrays, which is why a replaced view is kept while worlds exist. An index beyond the
// view, as when no map is loaded, does nothing.
void Phys_AddBrushModelFixtures(PhysWorldId world, PhysObjHandle h, uint32_t brushModel, uint8_t sensor,
                                bool restore) {
  const PhysWorldMapView& m = g_phys.map;
  Build b;
  if (brushModel >= m.brushModelCount || !beginBuild(&b, world, h, restore)) return;
  const PhysBrushModelRec& r = m.brushModels[brushModel];
  float volume = 0.0f;
  for (int32_t i = 0; i < r.pieceCount; ++i) volume += m.pieces[r.firstPiece + i].volume;
  // One density for the pieces divides the mass by volume: pieces of 300 and 100 with a mass of 8
  // get density 0.02 and so weigh 6 and 2.
  const float density = volume > VOLUME_EPSILON ? b.ud->mass / volume : 0.0f;

  // The world's own geometry seeks no pairs as it is made: it touches
  // everything, and the next step finds the pairs anyway.
  const bool restoring = restore && world == PHYS_ID_SERVER;
  Phys_LockWorld(world);
  for (int32_t i = 0; i < r.pieceCount; ++i) {
    const qvPolytopeData* piece = &m.pieces[r.firstPiece + i];
    qvFixtureDef d = baseFixture(b, density);
    d.seekPairs = (brushModel != 0 && !restoring) ? 1 : 0;
    // The category comes from the piece, not from the object's contents, so pieces of one brush
    // model can differ in what they collide with.
    d.filter.categoryBits = static_cast<uint32_t>(piece->tag);
    d.sensor = sensor;
    d.shapeType = QV_FIXTURE_POLYTOPE;
    d.polytope.data = piece;
    d.polytope.transform = qvTransform_Identity();
    d.polytope.scale = 1.0f;
    d.polytope.share = 1;
    qvBody_CreateFixture(b.body, d);
  }
  if (r.mesh >= 0) {
    const qvTreeMeshDesc* mesh = &m.meshes[r.mesh];
    // The mesh adds no mass: its density is 0 and it asks for no mass update, which leaves the
    // pieces to decide the body's mass.
    qvFixtureDef d = baseFixture(b, 0.0f);
    d.seekPairs = (brushModel != 0 && !restoring) ? 1 : 0;
    d.updateMass = 0;
    d.filter.categoryBits = mesh->category;
    d.sensor = sensor;
    d.shapeType = QV_FIXTURE_TREE_MESH;
    d.treeMesh.scale = qvVec_Set(1.0f, 1.0f, 1.0f);
    d.treeMesh.desc = mesh;
    qvBody_CreateFixture(b.body, d);
  }
  Phys_UnlockWorld(world);
  if (world == PHYS_ID_SERVER) qvBody_RefreshFixtures(b.body);
}

void Phys_ObjAddBrushModelEx(PhysWorldId world, PhysObjHandle h, uint32_t brushModel, uint8_t sensor,
                             bool restore) {
  Phys_AddBrushModelFixtures(world, h, brushModel, sensor, restore);
}

void Phys_ObjAddBrushModel(PhysWorldId world, PhysObjHandle h, uint32_t brushModel, bool restore) {
  Phys_AddBrushModelFixtures(world, h, brushModel, 0, restore);
}

// Builds a flat prism from the shard's hull vertices, centred on the plane z = 0. A null set or an
// index out of range does nothing.
void Phys_ObjAddShardSlab(PhysWorldId world, PhysObjHandle h, const GlassShardSet* shards, int32_t shard,
                          bool restore) {
  Build b;
  if (!shards || shard < 0 || shard >= shards->shardCount || !beginBuild(&b, world, h, restore)) return;
  const GlassShard& s = shards->shards[shard];
  const uint32_t hull = Glass_GetShardHullMask(shards, shard);
  const float t = s.def->halfThickness;
  qvVec points[GLASS_SHARD_MAX_VERTICES];
  uint8_t n = 0;
  for (int32_t i = 0; i < s.vertexCount && i < GLASS_SHARD_MAX_VERTICES; ++i)
    if (hull & (0x80000000u >> i))
      points[n++] = qvVec_Set(s.vertices[2 * i] * PHYS_SHARD_VERTEX_SCALE, s.vertices[2 * i + 1] * PHYS_SHARD_VERTEX_SCALE,
                              t);
  // Extruded downwards, the outline must turn clockwise seen from above for
  // the side planes to face out; shards come counter-clockwise.
  for (uint8_t i = 0, j = n ? static_cast<uint8_t>(n - 1) : 0; i < j; ++i, --j) std::swap(points[i], points[j]);
  qvPolytopeData data;
  qvPolytopeData_Init(&data);
  // Runs from z = t down over the full thickness to z = -t; a half thickness of 0.5 gives a slab
  // from 0.5 to -0.5.
  qvPolytopeData_SetPrism(&data, points, n, qvVec_Set(0.0f, 0.0f, -1.0f), 2.0f * t);
  if (data.vertexCount > 0) addPolytopeData(b, &data, qvTransform_Identity());
  qvPolytopeData_Clear(&data);
}

namespace {

// Twice the signed area of the triangle o, a, b: positive for a left turn, negative for a right
// turn, zero on a line. For (0,0), (1,0), (0,1) it is 1.
float cross2(const float* o, const float* a, const float* b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// The convex hull of the points, counter-clockwise, collinear points left
// out (monotone chain); out holds count + 1 points.
int32_t convexHull2D(const float (*points)[2], int32_t count, int32_t* order, const float** out) {
  for (int32_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order, order + count, [points](int32_t a, int32_t b) {
    return points[a][0] != points[b][0] ? points[a][0] < points[b][0] : points[a][1] < points[b][1];
  });
  // The first pass goes left to right and builds the lower chain. Points that make a right turn or
  // lie straight on are popped, which also removes duplicates.
  int32_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    while (k >= 2 && cross2(out[k - 2], out[k - 1], points[order[i]]) <= 0.0f) --k;
    out[k++] = points[order[i]];
  }
  // The upper chain returns from right to left. The limit lower stops it from popping the finished
  // lower chain.
  for (int32_t i = count - 2, lower = k + 1; i >= 0; --i) {
    while (k >= lower && cross2(out[k - 2], out[k - 1], points[order[i]]) <= 0.0f) --k;
    out[k++] = points[order[i]];
  }
  // The second pass ends by adding the starting point again, so that repeated entry is not
  // counted.
  return k > 1 ? k - 1 : k;
}

}  // namespace

// Builds a slab around z = 0 from the convex hull of the outline, so dents in the outline are
// filled. Returns true if a fixture was added; on false the body is as it was.
bool Phys_ObjAddConvexSlab(PhysWorldId world, PhysObjHandle h, const float (*outline)[2], int32_t count,
                           float halfThickness, bool restore) {
  Build b;
  // Written as a negated comparison so that a NaN thickness is refused as well.
  if (!outline || count < 3 || !(halfThickness > 0.0f) || !beginBuild(&b, world, h, restore)) return false;
  std::vector<int32_t> order(static_cast<size_t>(count));
  std::vector<const float*> hull(static_cast<size_t>(count) + 1);
  int32_t n = convexHull2D(outline, count, order.data(), hull.data());
  // Dropping the corner of least area keeps the hull convex and inside the
  // outline's hull.
  while (n > QV_PRISM_MAX_POINTS) {
    int32_t least = 0;
    float leastArea = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      // Measures the triangle that a corner forms with its two neighbours, which is exactly what
      // the hull loses if that corner goes. The indices wrap, so the first and last corners are
      // neighbours; on a tie the lower index is dropped.
      const float area = cross2(hull[(i + n - 1) % n], hull[i], hull[(i + 1) % n]);
      if (i == 0 || area < leastArea) {
        least = i;
        leastArea = area;
      }
    }
    hull.erase(hull.begin() + least);
    --n;
  }
  float area = 0.0f;
  // Sums a fan of triangles from corner 0, which gives twice the hull's area; the sign is all that
  // matters here.
  for (int32_t i = 0; i < n; ++i) area += cross2(hull[0], hull[i], hull[(i + 1) % n]);
  if (n < 3 || !(area > 0.0f)) return false;
  // Extruded downwards from the top face, the outline turns clockwise seen
  // from above for the side planes to face out.
  qvVec top[QV_PRISM_MAX_POINTS];
  // Read from the back to reverse the hull's counter-clockwise order. The points form the top
  // face, and the prism below reaches down to -halfThickness.
  for (int32_t i = 0; i < n; ++i) top[i] = qvVec_Set(hull[n - 1 - i][0], hull[n - 1 - i][1], halfThickness);
  qvPolytopeData data;
  qvPolytopeData_Init(&data);
  qvPolytopeData_SetPrism(&data, top, static_cast<uint8_t>(n), qvVec_Set(0.0f, 0.0f, -1.0f), 2.0f * halfThickness);
  const bool made = data.vertexCount > 0;
  if (made) addPolytopeData(b, &data, qvTransform_Identity());
  qvPolytopeData_Clear(&data);
  return made;
}

namespace {

// Moves the centre of mass to `moved` (body frame), or to the old centre
// with its height times k when moved is null, keeping the inertia about the
// body origin.
void moveCenterOfMass(PhysWorldId world, PhysObjHandle h, const float* moved, float k) {
  const PhysBodyUserData* ud = Phys_GetUserData(world, h);
  if (!ud) return;
  const float m = ud->mass;
  float c[3], in[9];
  Phys_StoreVec3(qvBody_GetLocalCenter(h), c);
  Phys_ObjGetInertia(world, h, in);
  // Parallel-axis shift by m (|c|^2 E - c c^T): +1 to the origin, -1 back.
  auto shift = [&](const float* p, float sign) {
    const float lenSq = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) in[3 * r + col] += sign * m * ((r == col ? lenSq : 0.0f) - p[r] * p[col]);
  };
  // Shifts out to the body origin with the old centre, then in to the new one. With mass 2 and the
  // centre going from z = 10 to z = 5, the xx and yy terms gain 2 * 100 and lose 2 * 25, a net
  // 150, while zz does not change.
  shift(c, 1.0f);
  const float target[3] = {moved ? moved[0] : c[0], moved ? moved[1] : c[1], moved ? moved[2] : c[2] * k};
  shift(target, -1.0f);
  const qvMat33 inertia = {{Phys_Vec3(in), Phys_Vec3(in + 3), Phys_Vec3(in + 6)}};
  qvBody_SetMassData(h, m, Phys_Vec3(target), inertia);
}

}  // namespace

void Phys_ObjScaleCenterOfMassHeight(PhysWorldId world, PhysObjHandle h, float k) {
  moveCenterOfMass(world, h, nullptr, k);
}

void Phys_ObjSetCenterOfMass(PhysWorldId world, PhysObjHandle h, const float* center) {
  // A null or non-finite centre leaves the centre of mass where the fixtures put it.
  if (center && std::isfinite(center[0]) && std::isfinite(center[1]) && std::isfinite(center[2]))
    moveCenterOfMass(world, h, center, 1.0f);
}

// ---- replacing an object's collision ---------------------------------------------------

void Phys_ObjSetModelCollision(PhysWorldId world, PhysObjHandle h, const XModel* model, bool restore) {
  Phys_ObjRemoveCollision(world, h);
  if (const PhysCollmap* collmap = XModelGetPhysCollmap(model)) {
    Phys_ObjAddCollmap(world, h, collmap, 1.0f, restore);
    return;
  }
  XModelBounds b;
  XModelGetBounds(model, &b);
  PhysBounds bounds;
  for (int i = 0; i < 3; ++i) {
    bounds.center[i] = b.midPoint[i];
    // Raises thin sides to a minimum, since a flat model would otherwise give a box without volume
    // to divide the mass by.
    bounds.halfSize[i] = std::fmax(b.halfSize[i], PHYS_MODEL_MIN_HALF_SIZE);
  }
  Phys_ObjAddBox(world, h, &bounds, restore);
}

// Finds the model through the server game's hooks, where a missing hook counts as no collmap or no
// bounds. k applies to a collmap alone; the box ignores it.
void Phys_ObjSetModelIndexCollision(PhysWorldId world, PhysObjHandle h, int32_t modelIndex, float k, bool restore) {
  Phys_ObjRemoveCollision(world, h);
  const PhysServerGameHooks* game = Phys_GetServerGameHooks();
  if (const PhysCollmap* collmap = game->modelPhysCollmap ? game->modelPhysCollmap(modelIndex) : nullptr) {
    Phys_ObjAddCollmap(world, h, collmap, k, restore);
    return;
  }
  float b[6];
  PhysBounds bounds;
  // Bounds come as centre in b[0] to b[2] and half sizes in b[3] to b[5]. One zero half size is
  // enough to drop them, centre included, for the cube around the origin.
  if (!game->modelHasBounds || !game->modelHasBounds(modelIndex, b) || b[3] == 0.0f || b[4] == 0.0f || b[5] == 0.0f) {
    boxFallback(&bounds, PHYS_MODEL_FALLBACK_HALF_SIZE);
  } else {
    for (int i = 0; i < 3; ++i) {
      bounds.center[i] = b[i];
      bounds.halfSize[i] = b[3 + i];
    }
  }
  Phys_ObjAddBox(world, h, &bounds, restore);
}

void Phys_ObjSetDObjCollision(PhysWorldId world, PhysObjHandle h, const DObj* obj, bool restore) {
  Phys_ObjRemoveCollision(world, h);
  if (const PhysCollmap* collmap = DObjGetPhysCollmap(obj)) {
    Phys_ObjAddCollmap(world, h, collmap, 1.0f, restore);
    return;
  }
  float b[6];
  // Without a collmap the box follows the bounds of the object's pose; a half size of zero or less
  // on one axis selects the fallback cube instead.
  DObjGetPoseBounds(obj, b);
  PhysBounds bounds;
  if (b[3] <= 0.0f || b[4] <= 0.0f || b[5] <= 0.0f) {
    boxFallback(&bounds, PHYS_MODEL_FALLBACK_HALF_SIZE);
  } else {
    for (int i = 0; i < 3; ++i) {
      bounds.center[i] = b[i];
      bounds.halfSize[i] = b[3 + i];
    }
  }
  Phys_ObjAddBox(world, h, &bounds, restore);
}

// Here collmap is an index into the map view's brush model records. The checks come before the old
// collision is removed, so a false result leaves the object with the collision it had.
bool Phys_ObjSetCollmapCollision(PhysWorldId world, PhysObjHandle h, uint32_t collmap, const float* centerOfMass,
                                 bool restore) {
  const PhysWorldMapView& m = g_phys.map;
  // Record 0 is the world's geometry, never an object's.
  if (collmap == 0 || collmap >= m.brushModelCount || !Phys_GetUserData(world, h)) return false;
  const PhysBrushModelRec& r = m.brushModels[collmap];
  if (r.pieceCount == 0 && r.mesh < 0) return false;
  Phys_ObjRemoveCollision(world, h);
  Phys_AddBrushModelFixtures(world, h, collmap, 0, restore);
  // A restored server object keeps the mass data it was saved with.
  if (!(restore && world == PHYS_ID_SERVER)) Phys_ObjSetCenterOfMass(world, h, centerOfMass);
  return true;
}

void Phys_ObjSetBrushModelCollision(PhysWorldId world, PhysObjHandle h, uint32_t brushModel, uint8_t sensor,
                                    bool restore) {
  Phys_ObjRemoveCollision(world, h);
  Phys_ObjAddBrushModelEx(world, h, brushModel, sensor, restore);
}

void Phys_ObjSetStanceCapsule(PhysWorldId world, PhysObjHandle h, uint32_t stance) {
  Phys_ObjSetStanceCapsuleEx(world, h, stance, false);
}

// Stance 1 is prone and 2 crouched; other values stand.
void Phys_ObjSetStanceCapsuleEx(PhysWorldId world, PhysObjHandle h, uint32_t stance, bool restore) {
  Phys_ObjRemoveCollision(world, h);
  const float height = stance == 1   ? PHYS_STANCE_PRONE_HEIGHT
                       : stance == 2 ? PHYS_STANCE_CROUCH_HEIGHT
                                     : PHYS_STANCE_STAND_HEIGHT;
  const float center[3] = {0.0f, 0.0f, height};
  // The centre lies at the height, which is thus half of the capsule's full extent. With a height
  // of 36 and a radius of 15, the half length is 21 and the capsule spans z = 0 to 72, standing on
  // the object's origin. When the minimum applies, the lower end reaches below the origin.
  const float halfLength = std::fmax(height - PHYS_STANCE_RADIUS, PHYS_STANCE_MIN_HALF_LENGTH);
  Phys_ObjAddCapsule(world, h, 2, PHYS_STANCE_RADIUS, halfLength, center, restore);
}

// ---- the physics world map ---------------------------------------------------------------

void Phys_LoadWorld(const char* name) {
  if (!name || !name[0]) Com_Error(ERR_DROP, "Phys_LoadWorld: NULL name");
  // Done before the lookup, so the old map is gone even if the new one is not found; the view then
  // stays empty and the function returns without an error.
  freeMapView();
  const PhysWorldMap* map = static_cast<const PhysWorldMap*>(DB_FindAssetHeader(ASSET_TYPE_PHYS_WORLDMAP, name, false).data);
  if (!map) return;

  // Addon entities bring brush models, pieces and meshes of their own after
  // the map's; their arrays keep room for the map's entries at the start.
  const AddonMapEnts* addon = CM_GetAddonMapEnts();
  const bool spliced = addon && addon->modelCount != 0;
  PhysWorldMapView& m = g_phys.map;
  m.name = map->name;
  // With an addon these counts are totals that already include the map's entries, which is why a
  // total smaller than the map's own count is an error.
  m.brushModelCount = spliced ? addon->modelCount : map->modelCount;
  m.pieceCount = spliced ? addon->polytopeCount : map->polytopeCount;
  m.meshCount = spliced ? addon->physicsGeometryCount : map->geomCount;
  if (m.brushModelCount < map->modelCount || m.pieceCount < map->polytopeCount || m.meshCount < map->geomCount) {
    freeMapView();
    Com_Error(ERR_DROP, "Phys_LoadWorld: the addon entities of '%s' hold fewer physics entries than the map", name);
  }
  const void* addonModels = spliced ? addon->physicsTables[0] : nullptr;
  const void* addonPieces = spliced ? addon->physicsTables[1] : nullptr;
  const void* addonMeshes = spliced ? addon->physicsTables[2] : nullptr;

  // The counts must be final here, since they fix both the size of the block and where its arrays
  // start.
  allocMapView(&m);
  bool complete = true;
  for (uint32_t i = 0; i < m.brushModelCount; ++i) {
    const uint8_t* e = entryAt(map->models, map->modelCount, addonModels, i, sizeof(PhysBrushModelRec));
    // A missing array is noted but the loop goes on; the error is raised once, after the view is
    // filled. An array whose count is zero may be null without harm.
    complete = complete && e;
    if (e) std::memcpy(&m.brushModels[i], e, sizeof(PhysBrushModelRec));
  }
  for (uint32_t i = 0; i < m.pieceCount; ++i) {
    const uint8_t* e = entryAt(map->polytopes, map->polytopeCount, addonPieces, i, sizeof(qvPolytopeData));
    complete = complete && e;
    if (e) std::memcpy(&m.pieces[i], e, sizeof(qvPolytopeData));
  }
  for (uint32_t i = 0; i < m.meshCount; ++i) {
    const uint8_t* e = entryAt(map->geoms, map->geomCount, addonMeshes, i, sizeof(PhysGeomData));
    complete = complete && e;
    if (e) {
      // The stored record may be only 4-aligned, so it is read through an aligned copy before its
      // fields are used.
      alignas(16) PhysGeomData g;
      std::memcpy(&g, e, sizeof(g));
      m.meshes[i] = meshDescOf(g);
    }
  }
  // Water volumes are the map's own; their brush models are checked when
  // the water bodies are made.
  m.waters = reinterpret_cast<const PhysWaterVolume*>(map->waters);
  m.waterCount = map->waters ? map->waterCount : 0;
  // Stands as the reason when an array was missing, because checkMapView is then not run and
  // writes no text of its own.
  char why[160] = "an array is missing";
  if (!complete || !checkMapView(m, why, sizeof(why))) {
    // Comes before the error so that no half-checked view stays behind for later calls.
    freeMapView();
    Com_Error(ERR_DROP, "Phys_LoadWorld: '%s' is corrupt: %s", name, why);
  }
}

void Phys_UnloadWorld() { freeMapView(); }

void Phys_ReleaseRetiredWorldMaps() {
  // Meant to follow the destruction of worlds: while one still exists, the retired blocks stay.
  if (!anyWorldExists()) freeRetiredBlocks();
}

uint32_t Phys_GetBrushModelCount() { return g_phys.map.brushModelCount; }

// ---- the filter hook -------------------------------------------------------------------------

void Phys_FilterHook(uint16_t libWorld, const qvShape* shape, qvFilter* filter) {
  uint32_t part;
  if (shape->type == QV_SHAPE_TRIANGLE) {
    const qvTriangle* t = static_cast<const qvTriangle*>(shape);
    part = t->attribute;
    // Takes away category bits and cannot add them: a fixture category of 0x30 with triangle flags
    // of 0x10 leaves 0x10.
    filter->categoryBits &= t->flags;
  } else if (shape->type == QV_SHAPE_POLYTOPE) {
    const qvPolytope* p = static_cast<const qvPolytope*>(shape);
    part = p->subTag;
    filter->categoryBits &= static_cast<uint32_t>(p->tag);
  } else {
    return;
  }
  // Part numbers start at 1 and 0 marks a shape that belongs to no breakable part. The second test
  // keeps the table lookup below in range.
  if (part == 0 || libWorld >= 128) return;
  const int16_t world = g_phys.libToEngine[libWorld];
  // A negative entry means that no engine world belongs to this library world.
  if (world < 0) return;
  // Back to the game's numbering from 0: part 5 asks about piece 4.
  const uint16_t piece = static_cast<uint16_t>(part - 1);
  bool (*isPresent)(uint16_t) = Phys_IsClientWorld(world) ? Phys_GetClientGameHooks()->isGlassPieceIntact
                                                          : Phys_GetServerGameHooks()->isPartPresent;
  const bool present = isPresent && isPresent(piece);
  // An empty mask lets the shape collide with nothing. A missing hook has the same effect, since
  // the part then counts as not present.
  if (!present) filter->maskBits = 0;
}

// ---- the game's box test ----------------------------------------------------------------------

bool Phys_OrientedBoxesOverlap(const float* centerA, const float (*rotationA)[3], const float* sizeA,
                               const float* centerB, const float (*rotationB)[3], const float* sizeB) {
  float a[3], b[3], t[3], tWorld[3], r[3][3], absR[3][3];
  for (int i = 0; i < 3; ++i) {
    // The sizes passed in are full edge lengths; the test works with half of them.
    a[i] = sizeA[i] * 0.5f;
    b[i] = sizeB[i] * 0.5f;
    tWorld[i] = centerB[i] - centerA[i];
  }
  // Axis k of a box is column k of its rotation.
  for (int i = 0; i < 3; ++i) {
    // Expresses the offset between the centres in A's axes, and r below holds B's axes in the same
    // frame, so A can be treated as axis-aligned from here on.
    t[i] = tWorld[0] * rotationA[0][i] + tWorld[1] * rotationA[1][i] + tWorld[2] * rotationA[2][i];
    for (int j = 0; j < 3; ++j) {
      r[i][j] = rotationA[0][i] * rotationB[0][j] + rotationA[1][i] * rotationB[1][j] + rotationA[2][i] * rotationB[2][j];
      absR[i][j] = std::fabs(r[i][j]);
    }
  }
  for (int i = 0; i < 3; ++i)
    if (std::fabs(t[i]) > a[i] + b[0] * absR[i][0] + b[1] * absR[i][1] + b[2] * absR[i][2]) return false;
  for (int j = 0; j < 3; ++j) {
    // The offset projected on B's axis j, compared with A's reach along that axis plus B's own
    // half size.
    const float tb = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
    if (std::fabs(tb) > a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j] + b[j]) return false;
  }
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      // The axis is the cross product of A's axis i and B's axis j, so the half sizes along those
      // two edges drop out. For exactly parallel edges the product is zero and both sides of the
      // comparison are 0, which does not separate the boxes.
      const float ra = a[i1] * absR[i2][j] + a[i2] * absR[i1][j];
      const float rb = b[j1] * absR[i][j2] + b[j2] * absR[i][j1];
      if (std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > ra + rb) return false;
    }
  }
  return true;
}
