// Small collision maps made in memory for tests and benchmarks: brushes
// (boxes, boxes cut by slanted planes, glass), triangle patches with
// walkable edges and borders, brush models (doors, platforms), static
// models, trigger models and areas. build() lays them out as the records the
// collision model loads (a BSP tree of axial splits over the world, a brush
// tree per leaf, AABB trees of triangle partitions) in arrays the builder
// owns; install() makes the result the current collision map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collision/cm_public.h"

// Contents bits the builder's helpers use.
inline constexpr uint32_t TEST_CONTENTS_SOLID = 0x1;
inline constexpr uint32_t TEST_CONTENTS_LADDER = 0x8;
inline constexpr uint32_t TEST_CONTENTS_GLASS = 0x10;
inline constexpr uint32_t TEST_CONTENTS_TRIGGER = 0x40000000;

// Bits of addTriangle's walkable mask: bit e is the edge opposite vertex e.
inline constexpr uint8_t TEST_EDGE_BC = 0x1;
inline constexpr uint8_t TEST_EDGE_AC = 0x2;
inline constexpr uint8_t TEST_EDGE_AB = 0x4;

struct TestPlane {
  float normal[3];
  float dist;
};

struct TestTriggerHull {
  float mins[3];
  float maxs[3];
  uint32_t contents;
  struct Slab {
    float dir[3];
    float midPoint;
    float halfWidth;
  };
  std::vector<Slab> slabs;
};

class TestMapBuilder {
 public:
  TestMapBuilder();
  ~TestMapBuilder();
  TestMapBuilder(const TestMapBuilder&) = delete;
  TestMapBuilder& operator=(const TestMapBuilder&) = delete;

  void setName(const char* name) { name_ = name; }
  void setChecksum(uint32_t checksum) { checksum_ = checksum; }
  void setEntityString(const char* text) { entityString_ = text; }
  const std::string& entityString() const { return entityString_; }
  void addReservedEntityName(uint32_t canonicalString) { reservedNames_.push_back(canonicalString); }
  // Most brushes and partitions a BSP leaf holds before it is split.
  void setLeafItemLimit(int32_t limit) { leafItemLimit_ = limit; }
  // Most triangles a partition takes from a patch.
  void setPartitionTriangleLimit(int32_t limit) { partitionTriangleLimit_ = limit; }
  // The world tree's first split is this plane (any direction) instead of
  // an axial one.
  void setRootSplit(const TestPlane& plane);

  // Material 0 is "default" (no surface flags, solid).
  uint16_t addMaterial(const char* name, uint32_t surfaceFlags, uint32_t contents);

  // ---- brushes (world, or the open brush model) ----
  // An axis-aligned box; every side uses `material`.
  int32_t addBox(const float* mins, const float* maxs, uint32_t contents = TEST_CONTENTS_SOLID, uint16_t material = 0);
  // A box cut by extra planes (normals point out of the brush). The box
  // must bound the cut brush.
  int32_t addCutBox(const float* mins, const float* maxs, const std::vector<TestPlane>& sides,
                    uint32_t contents = TEST_CONTENTS_SOLID, uint16_t material = 0);
  // A glass brush of piece `pieceId` (stored as id + 1).
  int32_t addGlass(const float* mins, const float* maxs, uint16_t pieceId, uint32_t contents = TEST_CONTENTS_GLASS);
  // Sets the material of one axial side (side 0: minimum, 1: maximum).
  void setAxialMaterial(int32_t brush, int side, int axis, uint16_t material);

  // Helpers for movement maps (all world boxes, returning the brush).
  // A floor slab whose top is at z, covering [x0, x1] x [y0, y1].
  int32_t addFloor(float z, float x0, float y0, float x1, float y1, uint16_t material = 0);
  // A step of `height` above baseZ over [x0, x1] x [y0, y1].
  int32_t addStep(float baseZ, float height, float x0, float y0, float x1, float y1, uint16_t material = 0);
  // A slab whose bottom is at z over the rectangle (a low ceiling).
  int32_t addCeiling(float z, float x0, float y0, float x1, float y1, uint16_t material = 0);
  // A brush slope rising along +x from z0 at x0 to z1 at x1 (a wedge above
  // baseZ whose top is a slanted plane).
  int32_t addSlope(float x0, float x1, float y0, float y1, float baseZ, float z0, float z1, uint16_t material = 0);

  // ---- triangles ----
  // Starts a patch of one material: triangles and borders added until the
  // next beginPatch belong to it and are split into partitions.
  void beginPatch(uint16_t material);
  // One triangle as stored: its front face is the side (A - C) x (A - B)
  // points to; walkableEdges holds TEST_EDGE_* bits.
  void addTriangle(const float* a, const float* b, const float* c, uint8_t walkableEdges = 0);
  // A quad p0 p1 p2 p3, counter-clockwise seen from its front, as two
  // triangles (p0 p1 p2) and (p0 p2 p3).
  void addQuad(const float* p0, const float* p1, const float* p2, const float* p3, uint8_t walkableEdges = 0);
  // A ramp of triangles facing up over [x0, x1] x [y0, y1], rising along +x
  // from z0 to z1, in cells x cells quads.
  void addRamp(float x0, float x1, float y0, float y1, float z0, float z1, int32_t cells = 1,
               uint8_t walkableEdges = 0);
  // A border strip on the line normal . (x, y) = dist (positions along
  // (-normal.y, normal.x) from start, for length), top edge zBase + zSlope * s.
  void addBorder(const float* normal2, float dist, float start, float length, float zBase, float zSlope);

  // ---- models ----
  // Brushes and patches added between these belong to a new collision
  // model (coordinates relative to its origin). Returns the model index.
  int32_t beginModel();
  void endModel();
  // A static model placed at origin with a 3x3 axis M (three rows as
  // stored, null: identity): a world point p has model coordinates
  // M^T (p - origin). Its collision is the box mins..maxs in model
  // coordinates with `contents` (a model with a box collision surface);
  // its bounds are the world box around it.
  int32_t addStaticModel(const float* origin, const float* axis, const float* mins, const float* maxs,
                         uint8_t layer = 0, uint32_t contents = TEST_CONTENTS_SOLID);
  // The static model `index` (to compare traces with).
  const CmStaticModel& staticModel(int32_t index) const;

  // ---- triggers and areas ----
  int32_t addTriggerModel(uint32_t contents, const std::vector<TestTriggerHull>& hulls);
  int32_t addTriggerBox(const float* mins, const float* maxs, uint32_t contents = TEST_CONTENTS_TRIGGER);
  int32_t addArea(const char* name, const float* origin, float scale, const std::vector<TestTriggerHull>& hulls);

  // ---- results ----
  // Lays everything out (once; later changes are not seen). The record and
  // the arrays live as long as the builder.
  CollisionMap* build();
  // build(), then installs the map and makes it current; returns its
  // checksum. Needs the hunk (the stamps come from it).
  uint32_t install();
  // The builder's models and triggers as addon map entities: the first
  // reservedModels model slots are left for the map's own models.
  AddonMapEnts* buildAddon(uint32_t reservedModels);

  // Counts after build().
  uint32_t brushCount() const;
  uint32_t triangleCount() const;
  uint32_t partitionCount() const;
  uint32_t nodeCount() const;
  uint32_t leafCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string name_ = "testmap";
  uint32_t checksum_ = 0;
  std::string entityString_;
  std::vector<uint32_t> reservedNames_;
  int32_t leafItemLimit_ = 6;
  int32_t partitionTriangleLimit_ = 32;
};

// Reads `addon` as the addon entities of the mode-prefixed map `mapName`
// (the current map).
void CmTest_LoadAddon(const char* mapName, AddonMapEnts* addon);

// Test entities for the entity sectors: gives game entity `entnum` the
// contents and the absolute box mins..maxs and links it with its box (x, y)
// and the link contents (0 unlinks).
void CmTest_LinkEntity(uint16_t entnum, const float* mins, const float* maxs, uint32_t contents,
                       uint32_t linkContents = 0xFFFFFFFF);
void CmTest_UnlinkEntity(uint16_t entnum);

// The engine services collision tests need: the calling thread as the main
// thread (so recoverable errors unwind to the test), the locks, the hunk for
// partition stamps and script strings for reserved names; and the collision
// model, the stand-in models and the server world's stand-in answers
// emptied again afterwards.
void CmTest_StartEngine();
void CmTest_StopEngine();
