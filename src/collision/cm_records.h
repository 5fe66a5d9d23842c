// The collision map as it is stored in the map's "col_map_sp" asset and the
// records it points to, laid out byte for byte as the asset reader leaves
// them: fixed-width fields, 8-byte pointer fields that the reader fixes up to
// the loaded arrays, and the sizes and offsets the stored form fixes. The
// collision model reads these records in place; the asset database's
// collision-map loader fills them.
//
// Vectors are three consecutive floats. Bounds are always a midpoint and a
// half size (CmBounds), never mins and maxs.
//
// The reader places every record at a 4-aligned position, also the ones
// holding 8-byte pointers, so those records are declared CM_STORED_RECORD:
// 4-aligned, with no padding of the compiler's own (the gaps before
// pointers are named pad fields), and the compiler reads their members as
// members of a 4-aligned record. A pointer member of such a record is read
// and written through the record, never through its address (an address of
// one claims an 8-aligned pointer; the compiler warns about taking it).
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 8, "stored records hold 8-byte pointer fields");

#define CM_STORED_RECORD __attribute__((packed, aligned(4)))

struct CmBounds {
  float midPoint[3];
  float halfSize[3];
};
static_assert(sizeof(CmBounds) == 24);

// A plane: type 0, 1, 2 for a normal along x, y, z; 3 for any other.
struct CmPlane {
  float normal[3];
  float dist;
  uint8_t type;
  uint8_t signBits;
  uint8_t pad[2];
};
static_assert(sizeof(CmPlane) == 20);
static_assert(offsetof(CmPlane, dist) == 12 && offsetof(CmPlane, type) == 16 && offsetof(CmPlane, signBits) == 17);
inline constexpr uint8_t PLANE_NON_AXIAL = 3;

struct CM_STORED_RECORD CmMaterial {
  const char* name;
  uint32_t surfaceFlags;
  uint32_t contents;
};
static_assert(sizeof(CmMaterial) == 16 && alignof(CmMaterial) == 4);
static_assert(offsetof(CmMaterial, surfaceFlags) == 8 && offsetof(CmMaterial, contents) == 12);

// A node of the world's BSP tree. A negative child names leaf ~child.
struct CM_STORED_RECORD CmNode {
  CmPlane* plane;
  int16_t children[2];  // front, back
  uint8_t pad[4];
};
static_assert(sizeof(CmNode) == 16 && alignof(CmNode) == 4);
static_assert(offsetof(CmNode, children) == 8);

struct CmLeaf {
  uint32_t firstAabbTree;    // index of the first of the leaf's consecutive AABB tree roots
  uint32_t aabbTreeCount;
  uint32_t brushContents;    // OR of the contents of the leaf's brushes
  uint32_t terrainContents;  // OR of the contents of its AABB trees
  CmBounds bounds;
  int32_t leafBrushNode;     // root of the leaf's brush tree
};
static_assert(sizeof(CmLeaf) == 44);
static_assert(offsetof(CmLeaf, brushContents) == 8 && offsetof(CmLeaf, terrainContents) == 12);
static_assert(offsetof(CmLeaf, bounds) == 16 && offsetof(CmLeaf, leafBrushNode) == 40);

// A node of a leaf's brush tree. brushCount > 0: a leaf listing that many
// brush indices. Otherwise a split on `axis` at `dist`: child 0 holds what
// lies at or above dist + range, child 1 what lies below dist - range, and
// children are reached by adding their offset (in whole nodes) to this
// node. A negative brushCount means the node right after this one is a leaf
// of brushes straddling the split, visited as well.
struct CM_STORED_RECORD CmBrushTreeNode {
  uint8_t axis;
  uint8_t pad0;
  int16_t brushCount;
  uint32_t contents;  // OR of the contents of every brush below
  union CM_STORED_RECORD {
    uint16_t* brushes;
    struct {
      float dist;
      float range;
      uint16_t childOffset[2];
      uint8_t pad[4];
    } split;
  } data;
};
static_assert(sizeof(CmBrushTreeNode) == 24 && alignof(CmBrushTreeNode) == 4);
static_assert(offsetof(CmBrushTreeNode, brushCount) == 2 && offsetof(CmBrushTreeNode, contents) == 4);
static_assert(offsetof(CmBrushTreeNode, data) == 8);
static_assert(offsetof(CmBrushTreeNode, data.split.range) == 12);
static_assert(offsetof(CmBrushTreeNode, data.split.childOffset) == 16);

struct CmBrushSide {
  uint32_t planeIndex;
  uint16_t materialIndex;
  uint8_t pad[2];
};
static_assert(sizeof(CmBrushSide) == 8);

// A convex brush: its axial box is its bounds record and its contents its
// entry in the contents array (both parallel to the brush array); the sides
// here are the extra, non-axial ones.
struct CmBrush {
  uint16_t extraSideCount;
  uint16_t glassPieceId;  // glass piece id + 1; 0 for an ordinary brush
  uint8_t pad0[4];
  CmBrushSide* sides;
  uint8_t* edges;
  uint16_t axialMaterial[2][3];  // [0]: the minimum sides x, y, z; [1]: the maximum sides
  uint8_t axialEdgeData[12];
};
static_assert(sizeof(CmBrush) == 48);
static_assert(offsetof(CmBrush, glassPieceId) == 2 && offsetof(CmBrush, sides) == 8);
static_assert(offsetof(CmBrush, edges) == 16 && offsetof(CmBrush, axialMaterial) == 24);
static_assert(offsetof(CmBrush, axialEdgeData) == 36);

// A node of a triangle AABB tree: children are childCount consecutive nodes
// from firstChildOrPartition; a node without children holds a partition.
struct alignas(16) CmTriangleTreeNode {
  float midPoint[3];
  uint16_t materialIndex;  // read on a tree's root
  uint16_t childCount;
  float halfSize[3];
  int32_t firstChildOrPartition;
};
static_assert(sizeof(CmTriangleTreeNode) == 32 && alignof(CmTriangleTreeNode) == 16);
static_assert(offsetof(CmTriangleTreeNode, materialIndex) == 12 && offsetof(CmTriangleTreeNode, childCount) == 14);
static_assert(offsetof(CmTriangleTreeNode, halfSize) == 16 && offsetof(CmTriangleTreeNode, firstChildOrPartition) == 28);

// A vertical strip over a horizontal line, raised along the edge of a
// triangle surface so capsules cannot slip past it. The line is
// normal . (x, y) = dist with a unit horizontal normal; positions along it
// are measured along (-normal.y, normal.x) from `start` and run from 0 to
// `length`; the strip's top edge has height zBase + zSlope * position.
struct CmBorderStrip {
  float normal[2];
  float dist;
  float start;
  float length;
  float zBase;
  float zSlope;
};
static_assert(sizeof(CmBorderStrip) == 28);

// triangleCount consecutive triangles from firstTriangle, whose vertex
// indices count from vertex 1024 * vertexBank, and borderCount borders.
struct CM_STORED_RECORD CmTrianglePartition {
  uint8_t triangleCount;
  uint8_t borderCount;
  uint16_t vertexBank;
  uint32_t firstTriangle;
  CmBorderStrip* borders;
};
static_assert(sizeof(CmTrianglePartition) == 16 && alignof(CmTrianglePartition) == 4);
static_assert(offsetof(CmTrianglePartition, vertexBank) == 2 && offsetof(CmTrianglePartition, firstTriangle) == 4);
static_assert(offsetof(CmTrianglePartition, borders) == 8);
inline constexpr uint32_t PARTITION_VERTEX_BANK_SIZE = 1024;

// Children below the geometry's static-model count N name static models;
// others name node (child - N).
struct CmStaticModelTreeNode {
  CmBounds bounds;
  uint16_t firstChild;
  uint8_t childCount;
  uint8_t pad;
};
static_assert(sizeof(CmStaticModelTreeNode) == 28);
static_assert(offsetof(CmStaticModelTreeNode, firstChild) == 24 && offsetof(CmStaticModelTreeNode, childCount) == 26);

struct CM_STORED_RECORD CmStaticModel {
  void* model;  // the placed model (owned by the model subsystem)
  float origin[3];
  float axis[3][3];
  CmBounds bounds;
  uint8_t layer;  // 0: always present
  uint8_t unused[7];
};
static_assert(sizeof(CmStaticModel) == 88 && alignof(CmStaticModel) == 4);
static_assert(offsetof(CmStaticModel, origin) == 8 && offsetof(CmStaticModel, axis) == 20);
static_assert(offsetof(CmStaticModel, bounds) == 56 && offsetof(CmStaticModel, layer) == 80);

// The geometry of the world (inline in the collision map) or of a model
// that carries its own.
struct CM_STORED_RECORD CollisionGeometry {
  uint32_t planeCount;
  uint8_t pad4[4];
  CmPlane* planes;
  uint32_t materialCount;
  uint8_t pad20[4];
  CmMaterial* materials;
  uint32_t leafBrushNodeCount;
  uint8_t pad36[4];
  CmBrushTreeNode* leafBrushNodes;
  uint32_t leafBrushCount;
  uint8_t pad52[4];
  uint16_t* leafBrushes;
  uint32_t aabbTreeCount;
  uint8_t pad68[4];
  CmTriangleTreeNode* aabbTrees;
  uint16_t staticModelTreeSplit;  // N: static-model tree children below N are models
  uint16_t staticModelNodeCount;
  uint8_t pad84[4];
  CmStaticModelTreeNode* staticModelNodes;
  uint32_t brushSideCount;
  uint8_t pad100[4];
  CmBrushSide* brushSides;
  uint32_t brushEdgeCount;  // bytes
  uint8_t pad116[4];
  uint8_t* brushEdges;
  uint16_t brushCount;
  uint8_t pad130[6];
  CmBrush* brushes;
  CmBounds* brushBounds;
  uint32_t* brushContents;
  uint32_t vertexCount;
  uint8_t pad164[4];
  float (*vertices)[3];
  uint32_t triangleCount;
  uint8_t pad180[4];
  uint16_t* triangleIndices;  // three per triangle
  // Bit 3 * t + e is set when edge e of triangle t (the edge opposite its
  // vertex e) is walkable.
  uint8_t* triangleEdgeWalkable;
  uint32_t borderCount;
  uint8_t pad204[4];
  CmBorderStrip* borders;
  uint32_t partitionCount;
  uint8_t pad220[4];
  CmTrianglePartition* partitions;
  uint32_t staticModelCount;
  uint8_t pad236[4];
  CmStaticModel* staticModels;
};
static_assert(sizeof(CollisionGeometry) == 248 && alignof(CollisionGeometry) == 4);
static_assert(offsetof(CollisionGeometry, planes) == 8 && offsetof(CollisionGeometry, materialCount) == 16);
static_assert(offsetof(CollisionGeometry, materials) == 24 && offsetof(CollisionGeometry, leafBrushNodeCount) == 32);
static_assert(offsetof(CollisionGeometry, leafBrushNodes) == 40 && offsetof(CollisionGeometry, leafBrushCount) == 48);
static_assert(offsetof(CollisionGeometry, leafBrushes) == 56 && offsetof(CollisionGeometry, aabbTreeCount) == 64);
static_assert(offsetof(CollisionGeometry, aabbTrees) == 72 && offsetof(CollisionGeometry, staticModelTreeSplit) == 80);
static_assert(offsetof(CollisionGeometry, staticModelNodeCount) == 82);
static_assert(offsetof(CollisionGeometry, staticModelNodes) == 88 && offsetof(CollisionGeometry, brushSideCount) == 96);
static_assert(offsetof(CollisionGeometry, brushSides) == 104 && offsetof(CollisionGeometry, brushEdgeCount) == 112);
static_assert(offsetof(CollisionGeometry, brushEdges) == 120 && offsetof(CollisionGeometry, brushCount) == 128);
static_assert(offsetof(CollisionGeometry, brushes) == 136 && offsetof(CollisionGeometry, brushBounds) == 144);
static_assert(offsetof(CollisionGeometry, brushContents) == 152 && offsetof(CollisionGeometry, vertexCount) == 160);
static_assert(offsetof(CollisionGeometry, vertices) == 168 && offsetof(CollisionGeometry, triangleCount) == 176);
static_assert(offsetof(CollisionGeometry, triangleIndices) == 184);
static_assert(offsetof(CollisionGeometry, triangleEdgeWalkable) == 192 && offsetof(CollisionGeometry, borderCount) == 200);
static_assert(offsetof(CollisionGeometry, borders) == 208 && offsetof(CollisionGeometry, partitionCount) == 216);
static_assert(offsetof(CollisionGeometry, partitions) == 224 && offsetof(CollisionGeometry, staticModelCount) == 232);
static_assert(offsetof(CollisionGeometry, staticModels) == 240);

// Bytes of the walkable-edge bit array of `triangleCount` triangles.
inline constexpr uint32_t CM_WalkableBitBytes(uint32_t triangleCount) {
  return ((3u * triangleCount + 31u) / 8u) & ~3u;
}

// A collision model; model 0 is the world. Brush models of the world point
// at the world's geometry.
struct CM_STORED_RECORD CModel {
  CmBounds bounds;
  uint8_t unused24[8];
  CollisionGeometry* geometry;
  CmLeaf leaf;
  uint8_t pad[4];
};
static_assert(sizeof(CModel) == 88 && alignof(CModel) == 4);
static_assert(offsetof(CModel, geometry) == 32 && offsetof(CModel, leaf) == 40);

// ---- triggers --------------------------------------------------------------

struct CmTriggerModel {
  uint32_t contents;
  uint16_t hullCount;
  uint16_t firstHull;
};
static_assert(sizeof(CmTriggerModel) == 8);

struct CmTriggerHull {
  CmBounds bounds;
  uint32_t contents;
  uint16_t slabCount;
  uint16_t firstSlab;
};
static_assert(sizeof(CmTriggerHull) == 32);
static_assert(offsetof(CmTriggerHull, contents) == 24 && offsetof(CmTriggerHull, slabCount) == 28);

// The hull lies where the distance along dir is within halfWidth of midPoint.
struct CmTriggerBand {
  float dir[3];
  float midPoint;
  float halfWidth;
};
static_assert(sizeof(CmTriggerBand) == 20);

struct CM_STORED_RECORD CmTriggerSet {
  uint32_t modelCount;
  uint8_t pad4[4];
  CmTriggerModel* models;
  uint32_t hullCount;
  uint8_t pad20[4];
  CmTriggerHull* hulls;
  uint32_t slabCount;
  uint8_t pad36[4];
  CmTriggerBand* slabs;
};
static_assert(sizeof(CmTriggerSet) == 48 && alignof(CmTriggerSet) == 4);
static_assert(offsetof(CmTriggerSet, models) == 8 && offsetof(CmTriggerSet, hullCount) == 16);
static_assert(offsetof(CmTriggerSet, hulls) == 24 && offsetof(CmTriggerSet, slabCount) == 32);
static_assert(offsetof(CmTriggerSet, slabs) == 40);

// ---- map entities ----------------------------------------------------------

// The "map_ents" asset: the entity string and the trigger models entities
// use; the tables after them belong to other subsystems.
struct CM_STORED_RECORD MapEnts {
  const char* name;
  char* entityString;
  int32_t entityStringLength;
  uint8_t pad20[4];
  CmTriggerSet triggers;
  // Tables of other subsystems, read and stored unchanged.
  uint8_t entryData[168];
  uint8_t smallTable[16];
  uint8_t scriptTable[16];
  uint8_t nodeTable[16];
};
static_assert(sizeof(MapEnts) == 288 && alignof(MapEnts) == 4);
static_assert(offsetof(MapEnts, entityString) == 8 && offsetof(MapEnts, entityStringLength) == 16);
static_assert(offsetof(MapEnts, triggers) == 24 && offsetof(MapEnts, entryData) == 72);
static_assert(offsetof(MapEnts, smallTable) == 240 && offsetof(MapEnts, nodeTable) == 272);

// The "addon_map_ents" asset ("maps/%s.mapents"): more entities, triggers
// and collision models. The first entries of its model array are reserved
// for the map's own models.
struct CM_STORED_RECORD AddonMapEnts {
  const char* name;
  char* entityString;
  int32_t entityStringLength;
  uint8_t pad20[4];
  CmTriggerSet triggers;
  CollisionGeometry* geometry;
  uint32_t modelCount;
  uint8_t pad84[4];
  CModel* models;
  union CM_STORED_RECORD {  // read by the physics side
    void* physicsTables[4];
    struct CM_STORED_RECORD {
      void* physModels;  // 96 bytes per model
      void* physPieces;  // 8 bytes per model
      void* polytopes;
      void* physGeoms;
    };
  };
  uint32_t polytopeCount;
  uint32_t physicsGeometryCount;
};
static_assert(sizeof(AddonMapEnts) == 136 && alignof(AddonMapEnts) == 4);
static_assert(offsetof(AddonMapEnts, triggers) == 24 && offsetof(AddonMapEnts, geometry) == 72);
static_assert(offsetof(AddonMapEnts, modelCount) == 80 && offsetof(AddonMapEnts, models) == 88);
static_assert(offsetof(AddonMapEnts, physicsTables) == 96 && offsetof(AddonMapEnts, physGeoms) == 120);
static_assert(offsetof(AddonMapEnts, polytopeCount) == 128 && offsetof(AddonMapEnts, physicsGeometryCount) == 132);

// An area of the world: point tests use the point relative to its origin.
struct CM_STORED_RECORD CmArea {
  const char* name;
  float origin[3];
  uint16_t triggerModel;  // index into the collision map's area trigger set
  uint8_t pad[2];
  float scale;
  uint8_t unused[4];
};
static_assert(sizeof(CmArea) == 32 && alignof(CmArea) == 4);
static_assert(offsetof(CmArea, origin) == 8 && offsetof(CmArea, triggerModel) == 20 && offsetof(CmArea, scale) == 24);

// ---- the collision map -----------------------------------------------------

// The asset database knows the record as ColMap (the "col_map_sp" asset
// header); the collision code calls it CollisionMap.
struct CM_STORED_RECORD ColMap {
  const char* name;
  uint8_t unused8[8];
  CollisionGeometry world;
  CollisionGeometry* geometry;  // points at `world` once loaded
  uint32_t nodeCount;
  uint8_t pad276[4];
  CmNode* nodes;
  uint32_t leafCount;
  uint8_t pad292[4];
  CmLeaf* leafs;
  uint32_t modelCount;
  uint8_t pad308[4];
  CModel* models;
  MapEnts* mapEnts;
  CmArea* areas;
  uint8_t areaCount;
  uint8_t pad337[7];
  CmTriggerSet areaTriggers;
  uint16_t dynEntCount0;
  uint16_t dynEntCount1;
  uint8_t pad396[4];
  // Definitions, poses, client records and collision records of the two
  // dynamic-entity lists; owned by effects.
  void* dynEntDefs0;
  void* dynEntDefs1;
  void* dynEntPoses0;
  void* dynEntPoses1;
  void* dynEntClients0;
  void* dynEntClients1;
  void* dynEntColls0;
  void* dynEntColls1;
  uint32_t reservedEntityNameCount;
  uint8_t pad468[4];
  uint32_t* reservedEntityNames;  // canonical-string numbers
  uint8_t scriptableMapData[48];  // the map's scriptable instances
  uint8_t groupData[48];
  uint32_t checksum;
  uint8_t pad580[4];
  // The map's volume records (32 bytes each, record 0 the map-wide values),
  // installed for the effects and the renderer's point tests.
  uint32_t volumeCount;
  uint8_t pad588[4];
  uint8_t* volumes;
  uint8_t unused600[40];
};
using CollisionMap = ColMap;
static_assert(sizeof(CollisionMap) == 640 && alignof(CollisionMap) == 4);
static_assert(offsetof(CollisionMap, world) == 16 && offsetof(CollisionMap, geometry) == 264);
static_assert(offsetof(CollisionMap, nodeCount) == 272 && offsetof(CollisionMap, nodes) == 280);
static_assert(offsetof(CollisionMap, leafCount) == 288 && offsetof(CollisionMap, leafs) == 296);
static_assert(offsetof(CollisionMap, modelCount) == 304 && offsetof(CollisionMap, models) == 312);
static_assert(offsetof(CollisionMap, mapEnts) == 320 && offsetof(CollisionMap, areas) == 328);
static_assert(offsetof(CollisionMap, areaCount) == 336 && offsetof(CollisionMap, areaTriggers) == 344);
static_assert(offsetof(CollisionMap, dynEntCount0) == 392 && offsetof(CollisionMap, dynEntDefs0) == 400);
static_assert(offsetof(CollisionMap, dynEntColls1) == 456);
static_assert(offsetof(CollisionMap, reservedEntityNameCount) == 464);
static_assert(offsetof(CollisionMap, reservedEntityNames) == 472);
static_assert(offsetof(CollisionMap, scriptableMapData) == 480 && offsetof(CollisionMap, groupData) == 528);
static_assert(offsetof(CollisionMap, checksum) == 576);
static_assert(offsetof(CollisionMap, volumeCount) == 584 && offsetof(CollisionMap, volumes) == 592);
