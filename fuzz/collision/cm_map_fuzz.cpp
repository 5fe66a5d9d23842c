// Loads collision maps made from arbitrary bytes: every count, index, link
// and tree shape comes from the input, so most records are broken in some
// way. A record the map check refuses must end in the engine's error; one it
// accepts must survive rays, box and capsule sweeps, position tests,
// rotated model traces, sight traces, point contents, static models,
// trigger models and entity sectors without an overrun, and give sane and
// consistent results.
//
// Input: a stream of bytes read front to back (zeros once it runs out):
// array sizes, then each record's fields, then the traces.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "anim/anim_public.h"
#include "collision/cm_public.h"
#include "script/scr_stringlist.h"
#include "xmodel_builder.h"
#include "game/g_entity.h"
#include "core/error.h"
#include "core/memory/hunk.h"
#include "server/sv_world.h"
#include "fuzz_engine.h"

namespace {

// Bundles three arrays into one set without copying. The set keeps raw pointers and counts, so the
// vectors must already have their final size and must outlive every use of the set.
template <typename Model, typename Hull, typename Slab>
CmTriggerSet makeTriggerSet(std::vector<Model>& models, std::vector<Hull>& hulls, std::vector<Slab>& slabs) {
  CmTriggerSet set{};
  set.modelCount = uint32_t(models.size());
  set.models = models.data();
  set.hullCount = uint32_t(hulls.size());
  set.hulls = hulls.data();
  set.slabCount = uint32_t(slabs.size());
  set.slabs = slabs.data();
  return set;
}

// Reads past the end give zeros instead of failing, so even an empty input yields a complete map
// and all later draws still finish.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t u16() { return uint16_t(u8() | (u8() << 8)); }
  uint32_t u32() { return uint32_t(u16()) | (uint32_t(u16()) << 16); }
  // Mostly a coordinate within a few thousand units; now and then a value
  // no map should hold.
  float coord() {
    // An escape needs two bytes: 0xFF, then 0xFF for NaN or 0xFE for infinity. Another second byte
    // falls through to an ordinary value, read from the next two bytes in eighths, so from -4096
    // to 4095.875.
    if (u8() == 0xFF) {
      const uint8_t kind = u8();
      if (kind == 0xFF) return NAN;
      if (kind == 0xFE) return INFINITY;
    }
    return float(int16_t(u16())) / 8.0f;
  }
  // Runs from about -1.008 (-128 / 127) to 1. Vectors filled from it are not normalized.
  float unit() { return float(int8_t(u8())) / 127.0f; }
  // An index into an array of n entries, now and then just past it.
  uint32_t index(uint32_t n) {
    // With n = 10, byte 23 gives entry 3, 248 gives 10 and 249 gives 11. An empty array can only
    // give 0 or 1, both out of range, and the test for n == 0 also keeps the modulo from dividing
    // by zero.
    const uint8_t b = u8();
    if (n == 0 || b >= 248) return n + (b & 1);
    return b % n;
  }
  // A later entry than `current` (trees stored parents first), now and
  // then any entry at all.
  uint32_t later(uint32_t current, uint32_t n) {
    // With current = 2, n = 6 and byte 7 the result is 3 + 7 % 3 = 4. The last entry has nothing
    // after it, so it falls back to any entry, as bytes from 240 up do. That may name the entry
    // itself or an earlier one, which makes a cycle.
    const uint8_t b = u8();
    if (b >= 240 || current + 1 >= n) return index(n);
    return current + 1 + b % (n - current - 1);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// An index of n + 1 is clamped to n, so both out-of-range results of Bytes::index become the same
// end pointer.
template <typename T>
T* at(std::vector<T>& v, uint32_t i) {
  // A pointer into or just past the array (never dereferenced by the check
  // before it is found in range).
  return v.data() ? v.data() + std::min<size_t>(i, v.size()) : nullptr;
}

// Owns every array of one map. The members map and mapEnts hold raw pointers into the vectors, so
// the object must stay in place, and no vector may be resized, from the moment buildMap takes a
// pointer until the collision module has let go of the map. A copy would still point into the
// source.
struct FuzzMap {
  std::vector<CmPlane> planes;
  std::vector<CmMaterial> materials;
  std::vector<CmBrushSide> sides;
  std::vector<CmBrush> brushes;
  std::vector<CmBounds> brushBounds;
  std::vector<uint32_t> brushContents;
  std::vector<uint16_t> leafBrushes;
  std::vector<CmBrushTreeNode> brushNodes;
  // Three floats for each vertex, handed to the map as rows of three.
  std::vector<float> vertices;
  std::vector<uint16_t> triangles;
  std::vector<uint8_t> walkable;
  std::vector<CmBorderStrip> borders;
  std::vector<CmTrianglePartition> partitions;
  std::vector<CmTriangleTreeNode> aabb;
  std::vector<CmLeaf> leafs;
  std::vector<CmNode> nodes;
  std::vector<CModel> models;
  std::vector<CmStaticModelTreeNode> staticNodes;
  std::vector<CmStaticModel> staticModels;
  std::vector<CmTriggerModel> triggerModels;
  std::vector<CmTriggerHull> triggerHulls;
  std::vector<CmTriggerBand> triggerSlabs;
  MapEnts mapEnts{};
  CollisionMap map{};
};

// The stand-in models static models trace with (made once).
const XModel* g_boxModels[3];

// The half-sizes are made non-negative and reach 1024 at most for ordinary coordinates, but NaN
// and infinity pass through to the map check.
CmBounds readBounds(Bytes& in) {
  CmBounds b;
  for (float& v : b.midPoint) v = in.coord();
  for (float& v : b.halfSize) v = std::fabs(in.coord()) * 0.25f;
  return b;
}

// Draws its indices against the current sizes of aabb and brushNodes, so both must be filled
// before any leaf or model is read.
CmLeaf readLeaf(Bytes& in, const FuzzMap& m) {
  CmLeaf leaf{};
  leaf.firstAabbTree = in.index(uint32_t(m.aabb.size()));
  // The inner min keeps the subtraction from wrapping when the first tree lies past the end; the
  // room is then 0.
  const uint32_t room = uint32_t(m.aabb.size()) - std::min<uint32_t>(leaf.firstAabbTree, uint32_t(m.aabb.size()));
  // The count normally stays within the room. On a 0xFF draw the modulus grows by one, so with two
  // trees left the count can reach 3 and overrun them.
  leaf.aabbTreeCount = in.u8() % (std::min(room, 3u) + (in.u8() == 0xFF ? 2 : 1));
  leaf.brushContents = in.u8() & 0x7;
  leaf.terrainContents = in.u8() & 0x7;
  leaf.bounds = readBounds(in);
  // The rare subtraction of 5 makes most indices negative: node 3 becomes -2.
  leaf.leafBrushNode = int32_t(in.index(uint32_t(m.brushNodes.size()))) - (in.u8() == 0xFF ? 5 : 0);
  return leaf;
}

// Fills the arrays in order of dependence: an index is drawn against the size of an array that
// already has its final length, and pointers into an array are taken only after its one resize. A
// new array must keep to that order, and its pointer and count belong in the block at the end,
// which hands everything to the collision geometry.
void buildMap(Bytes& in, FuzzMap& m) {
  m.planes.resize(in.u8() % 12);
  for (CmPlane& p : m.planes) {
    for (float& v : p.normal) v = in.unit();
    p.dist = in.coord();
    p.type = in.u8() % 5;
  }
  // At least one material must exist, because the axial materials of a brush are drawn modulo the
  // material count.
  m.materials.resize(1 + in.u8() % 3);
  for (CmMaterial& mat : m.materials) {
    mat.surfaceFlags = in.u16();
    mat.contents = in.u8() & 0x7;
  }
  const uint32_t materialCount = uint32_t(m.materials.size());
  m.sides.resize(in.u8() % 16);
  for (CmBrushSide& s : m.sides) {
    s.planeIndex = in.index(uint32_t(m.planes.size()));
    s.materialIndex = uint16_t(in.index(materialCount));
  }
  // Brushes, their bounds and their contents are parallel arrays, so the three must share one size
  // and one index.
  const size_t brushCount = in.u8() % 12;
  m.brushes.resize(brushCount);
  m.brushBounds.resize(brushCount);
  m.brushContents.resize(brushCount);
  for (size_t b = 0; b < brushCount; ++b) {
    CmBrush& brush = m.brushes[b];
    const uint32_t firstSide = in.index(uint32_t(m.sides.size()));
    // Sides left from firstSide on; the comparison avoids an unsigned wrap when firstSide is past
    // the end.
    const uint32_t room = m.sides.size() > firstSide ? uint32_t(m.sides.size()) - firstSide : 0;
    brush.sides = at(m.sides, firstSide);
    brush.extraSideCount = uint16_t(in.u8() % (std::min(room, 3u) + (in.u8() == 0xFF ? 2 : 1)));
    // Ids 0 to 2 give glassBroken both answers: it reports piece 1 as broken, 0 and 2 as whole.
    brush.glassPieceId = in.u8() % 3;
    for (auto& row : brush.axialMaterial)
      for (uint16_t& mat : row) mat = uint16_t(in.u8() % (materialCount + (in.u8() == 0xFF ? 1 : 0)));
    m.brushBounds[b] = readBounds(in);
    m.brushContents[b] = in.u8() & 0x7;
  }
  m.leafBrushes.resize(in.u8() % 24);
  for (uint16_t& lb : m.leafBrushes) lb = uint16_t(in.index(uint32_t(brushCount)));
  m.brushNodes.resize(1 + in.u8() % 12);
  for (uint32_t i = 0; i < m.brushNodes.size(); ++i) {
    CmBrushTreeNode& n = m.brushNodes[i];
    n.axis = in.u8() % 4;
    // The remainder keeps the sign of the dividend, so counts run from -4 to 4. A positive count
    // makes a node with a brush list; zero and negative ones take the split branch below.
    n.brushCount = int16_t(int8_t(in.u8()) % 5);
    n.contents = in.u8() & 0x7;
    if (n.brushCount > 0) {
      const uint32_t first = in.index(uint32_t(m.leafBrushes.size()));
      const uint32_t room = m.leafBrushes.size() > first ? uint32_t(m.leafBrushes.size()) - first : 0;
      // The count is cut to what is left of the list but never to 0, since a node with count 0
      // would have its brush pointer read as split data. If nothing is left, the count of 1 still
      // overruns the list.
      if (in.u8() != 0xFF) n.brushCount = int16_t(std::min<uint32_t>(uint32_t(n.brushCount), std::max(room, 1u)));
      n.data.brushes = at(m.leafBrushes, first);
    } else {
      n.data.split.dist = in.coord();
      n.data.split.range = std::fabs(in.coord()) * 0.1f;
      // Child links are offsets from the node itself: node 2 pointing at entry 5 stores 3. When
      // later() returns an earlier entry the offset wraps, so entry 1 seen from node 2 becomes
      // 65535, and a link to itself is 0.
      for (uint16_t& off : n.data.split.childOffset)
        off = uint16_t(in.later(i, uint32_t(m.brushNodes.size())) - i);
    }
  }
  m.vertices.resize(3 * (in.u8() % 48));
  for (float& v : m.vertices) v = in.coord();
  const uint32_t vertexCount = uint32_t(m.vertices.size() / 3);
  const uint32_t triangleCount = in.u8() % 24;
  m.triangles.resize(3 * triangleCount);
  for (uint16_t& t : m.triangles) t = uint16_t(in.index(vertexCount));
  m.walkable.resize(CM_WalkableBitBytes(triangleCount) + 4);
  for (uint8_t& w : m.walkable) w = in.u8();
  m.borders.resize(in.u8() % 6);
  for (CmBorderStrip& b : m.borders) {
    // One byte spans almost a full turn, 255 giving about 6.25 radians, so the horizontal normal
    // has unit length, unlike the plane normals above.
    const float angle = float(in.u8()) * 0.0245f;
    b.normal[0] = std::cos(angle);
    b.normal[1] = std::sin(angle);
    b.dist = in.coord();
    b.start = in.coord();
    b.length = std::fabs(in.coord());
    b.zBase = in.coord();
    b.zSlope = in.unit();
  }
  m.partitions.resize(in.u8() % 8);
  for (CmTrianglePartition& p : m.partitions) {
    p.firstTriangle = in.index(triangleCount);
    const uint32_t room = triangleCount > p.firstTriangle ? triangleCount - p.firstTriangle : 0;
    p.triangleCount = uint8_t(in.u8() % (std::min(room, 7u) + (in.u8() == 0xFF ? 2 : 1)));
    const uint32_t firstBorder = in.index(uint32_t(m.borders.size()));
    p.borders = at(m.borders, firstBorder);
    const uint32_t borderRoom = m.borders.size() > firstBorder ? uint32_t(m.borders.size()) - firstBorder : 0;
    // Unlike the triangle count, this one never exceeds the room. When firstBorder is past the end
    // the count is 0 and the pointer is not meant to be followed.
    p.borderCount = uint8_t(in.u8() % (std::min(borderRoom, 3u) + 1));
    p.vertexBank = in.u8() == 0xFF ? 1 : 0;
  }
  m.aabb.resize(in.u8() % 12);
  for (uint32_t i = 0; i < m.aabb.size(); ++i) {
    CmTriangleTreeNode& n = m.aabb[i];
    const CmBounds b = readBounds(in);
    std::memcpy(n.midPoint, b.midPoint, sizeof(n.midPoint));
    std::memcpy(n.halfSize, b.halfSize, sizeof(n.halfSize));
    n.materialIndex = uint16_t(in.index(materialCount));
    n.childCount = in.u8() % 4;
    if (n.childCount) {
      // The field holds a child index or a partition index depending on childCount. Children
      // normally come after their parent, which keeps the tree free of cycles except when later()
      // picks freely.
      n.firstChildOrPartition = int32_t(in.later(i, uint32_t(m.aabb.size())));
      const uint32_t room = uint32_t(m.aabb.size()) - std::min<uint32_t>(uint32_t(n.firstChildOrPartition), uint32_t(m.aabb.size()));
      // A first child past the end leaves no room, so the count drops to 0 and the same number is
      // then taken as a partition index.
      if (in.u8() != 0xFF) n.childCount = uint16_t(std::min<uint32_t>(n.childCount, room));
    } else {
      n.firstChildOrPartition = int32_t(in.index(uint32_t(m.partitions.size())));
    }
  }
  m.leafs.resize(1 + in.u8() % 6);
  for (CmLeaf& leaf : m.leafs) leaf = readLeaf(in, m);
  m.nodes.resize(1 + in.u8() % 10);
  for (uint32_t i = 0; i < m.nodes.size(); ++i) {
    CmNode& n = m.nodes[i];
    n.plane = at(m.planes, in.index(uint32_t(m.planes.size())));
    for (int16_t& c : n.children) {
      // The sign tells the two kinds of child apart. Leaf 2 is stored as ~2 = -3, while a
      // non-negative value is a node index.
      const uint8_t pick = in.u8();
      c = pick & 1 ? int16_t(~int16_t(in.index(uint32_t(m.leafs.size()))))
                   : int16_t(in.later(i, uint32_t(m.nodes.size())));
    }
  }
  // Model 0 must exist, since the traces use it as the world and pick others modulo the model
  // count.
  m.models.resize(1 + in.u8() % 3);
  for (CModel& model : m.models) {
    model.bounds = readBounds(in);
    model.leaf = readLeaf(in, m);
    // Only the address is taken here; the world geometry itself is filled in at the end of this
    // function.
    model.geometry = in.u8() == 0xFF ? nullptr : &m.map.world;
  }

  // Static models under a small tree; the first node lists models or nodes.
  m.staticModels.resize(in.u8() % 6);
  for (CmStaticModel& sm : m.staticModels) {
    const uint8_t pick = in.u8();
    sm.model = pick == 0xFF ? nullptr : const_cast<XModel*>(g_boxModels[pick % 3]);
    for (float& v : sm.origin) v = in.coord();
    for (auto& row : sm.axis)
      for (float& v : row) v = in.unit();
    sm.bounds = readBounds(in);
    sm.layer = in.u8() % 3;
  }
  // Child numbers below split name static models, and those from split up name tree nodes. With 4
  // models, node 1 is child 5.
  const uint32_t split = uint32_t(m.staticModels.size());
  m.staticNodes.resize(m.staticModels.empty() ? 0 : 1 + in.u8() % 3);
  for (uint32_t i = 0; i < m.staticNodes.size(); ++i) {
    CmStaticModelTreeNode& n = m.staticNodes[i];
    n.bounds = readBounds(in);
    if (in.u8() & 1) {
      n.firstChild = uint16_t(split + in.later(i, uint32_t(m.staticNodes.size())));
      n.childCount = uint8_t(1 + in.u8() % 2);
    } else {
      // An out-of-range draw gives split or split + 1, which lands in the node numbers. The count
      // is not cut to the models left, so a run may also cross from models into nodes.
      n.firstChild = uint16_t(in.index(split));
      n.childCount = uint8_t(in.u8() % (split + 1));
    }
  }
  // Trigger models of the map entities: hulls cut by slabs.
  m.triggerSlabs.resize(in.u8() % 6);
  for (CmTriggerBand& slab : m.triggerSlabs) {
    for (float& v : slab.dir) v = in.unit();
    slab.midPoint = in.coord();
    slab.halfWidth = std::fabs(in.coord()) * 0.25f;
  }
  m.triggerHulls.resize(in.u8() % 6);
  for (CmTriggerHull& hull : m.triggerHulls) {
    hull.bounds = readBounds(in);
    hull.contents = in.u8() & 0x7;
    hull.firstSlab = uint16_t(in.index(uint32_t(m.triggerSlabs.size())));
    // The run of slabs is not cut to the array: first slab 4 with count 2 overruns an array of
    // five. The hull runs of the trigger models below are drawn the same way.
    hull.slabCount = uint16_t(in.u8() % 3);
  }
  m.triggerModels.resize(in.u8() % 4);
  for (CmTriggerModel& tm : m.triggerModels) {
    tm.contents = in.u8() & 0x7;
    tm.firstHull = uint16_t(in.index(uint32_t(m.triggerHulls.size())));
    tm.hullCount = uint16_t(in.u8() % 3);
  }
  m.mapEnts.triggers = makeTriggerSet(m.triggerModels, m.triggerHulls, m.triggerSlabs);
  m.map.mapEnts = &m.mapEnts;
  // The area triggers share the same hulls.
  m.map.areaTriggers = m.mapEnts.triggers;

  CollisionGeometry& g = m.map.world;
  g.staticModelTreeSplit = uint16_t(split);
  g.staticModelNodeCount = uint16_t(m.staticNodes.size());
  g.staticModelNodes = m.staticNodes.data();
  g.staticModelCount = split;
  g.staticModels = m.staticModels.data();
  g.planeCount = uint32_t(m.planes.size());
  g.planes = m.planes.data();
  g.materialCount = materialCount;
  g.materials = m.materials.data();
  g.leafBrushNodeCount = uint32_t(m.brushNodes.size());
  g.leafBrushNodes = m.brushNodes.data();
  g.leafBrushCount = uint32_t(m.leafBrushes.size());
  g.leafBrushes = m.leafBrushes.data();
  g.aabbTreeCount = uint32_t(m.aabb.size());
  g.aabbTrees = m.aabb.data();
  g.brushSideCount = uint32_t(m.sides.size());
  g.brushSides = m.sides.data();
  g.brushCount = uint16_t(brushCount);
  g.brushes = m.brushes.data();
  g.brushBounds = m.brushBounds.data();
  g.brushContents = m.brushContents.data();
  g.vertexCount = vertexCount;
  // Views the flat float array as rows of three; vertexCount counts rows, not floats.
  g.vertices = reinterpret_cast<float(*)[3]>(m.vertices.data());
  g.triangleCount = triangleCount;
  g.triangleIndices = m.triangles.data();
  g.triangleEdgeWalkable = m.walkable.data();
  g.borderCount = uint32_t(m.borders.size());
  g.borders = m.borders.data();
  g.partitionCount = uint32_t(m.partitions.size());
  g.partitions = m.partitions.data();
  m.map.name = "fuzz";
  m.map.nodeCount = uint32_t(m.nodes.size());
  m.map.nodes = m.nodes.data();
  m.map.leafCount = uint32_t(m.leafs.size());
  m.map.leafs = m.leafs.data();
  m.map.modelCount = uint32_t(m.models.size());
  m.map.models = m.models.data();
  // The entry point compares this value with what CM_LoadMap returns, so the two must change
  // together.
  m.map.checksum = 0x5EED;
}

bool glassBroken(uint16_t piece) { return piece & 1; }

// What every result must hold, whatever the map.
void checkResult(const TraceResult& r) {
  // Written as a negated range test so that a NaN fraction fails too.
  if (!(r.fraction >= 0.0f && r.fraction <= 1.0f)) __builtin_trap();
  if (r.allSolid && !r.startSolid) __builtin_trap();
  if (r.allSolid && r.fraction != 0.0f) __builtin_trap();
  // A shortened trace must name what stopped it, and the line below demands a nonzero id for
  // glass.
  if (r.fraction < 1.0f && r.hitType != TRACE_HITTYPE_ENTITY && r.hitType != TRACE_HITTYPE_GLASS) __builtin_trap();
  if (r.hitType == TRACE_HITTYPE_GLASS && r.hitId == 0) __builtin_trap();
}

// Every trace goes through the world entry point and then through the transformed one, first with
// model 0 unmoved, where both results must match, then with a drawn model, origin and angles,
// where only the general rules hold. modelCount must not be 0.
void runTraces(Bytes& in, uint32_t modelCount) {
  const CmTraceHooks hooks = {glassBroken};
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 12; ++i) {
    float s[3], e[3], angles[3], origin[3];
    for (float& v : s) v = float(int16_t(in.u16())) / 16.0f;
    for (float& v : e) v = float(int16_t(in.u16())) / 16.0f;
    // Half the time the end is an exact copy of the start, which turns the sweep into a position
    // test.
    if (in.u8() & 1) std::memcpy(e, s, sizeof(e));
    // Stays a zero box, so a plain ray, unless bit 0 of shape is set. Bit 1 decides whether the
    // world trace gets the glass hook.
    CmBounds box{};
    const uint8_t shape = in.u8();
    if (shape & 1) {
      for (float& v : box.midPoint) v = float(int8_t(in.u8()));
      for (float& v : box.halfSize) v = float(in.u8() % 64);
    }
    const TraceOptions options = {uint8_t(in.u8() & 1), uint8_t(in.u8() & 1), 0, uint8_t(in.u8() & 1)};
    const uint32_t mask = in.u8() & 0x7;
    TraceResult r;
    CM_BoxTrace(&r, s, e, &box, mask, (shape & 2) ? &hooks : nullptr, &options);
    checkResult(r);
    // Model 0 at the origin without angles is the world trace itself.
    TraceResult t;
    CM_TransformedBoxTraceInit(&t, s, e, &box, 0, mask, zero, zero, &options, (shape & 2) ? &hooks : nullptr);
    // Bytewise, so the two paths must agree in every field down to the sign of a zero.
    if (std::memcmp(&r, &t, sizeof(r)) != 0) __builtin_trap();
    for (float& v : angles) v = float(in.u8()) * 1.5f;
    for (float& v : origin) v = float(int8_t(in.u8()));
    CM_TransformedBoxTraceInit(&t, s, e, &box, in.u8() % modelCount, mask, origin, angles, &options, &hooks);
    checkResult(t);
  }
}

// The queries of an accepted map beyond the swept traces: sight traces
// agree with the traces, and every answer stays within its range.
void runQueries(Bytes& in, uint32_t modelCount) {
  const CmTraceHooks hooks = {glassBroken};
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  // Carries the blocker of one round into the next, where it is offered as a hint for a different
  // line.
  uint32_t hint = 0;
  for (int i = 0; i < 8; ++i) {
    float s[3], e[3], origin[3], angles[3];
    for (float& v : s) v = float(int16_t(in.u16())) / 16.0f;
    for (float& v : e) v = float(int16_t(in.u16())) / 16.0f;
    for (float& v : origin) v = float(int8_t(in.u8()));
    for (float& v : angles) v = float(in.u8()) * 1.5f;
    CmBounds box{};
    if (in.u8() & 1)
      for (float& v : box.halfSize) v = float(in.u8() % 32);
    const uint32_t mask = in.u8() & 0x7;
    const uint32_t model = in.u8() % modelCount;
    // A world blocker's id names a brush or a triangle tree of the world,
    // and passed back as the hint it names the same blocker.
    const CmBounds ray{};
    const CollisionGeometry& world = CM_GetColMapGlobalCopy()->world;
    // An id of 0 means nothing blocked the line. Even rounds send the zero-size ray, odd ones the
    // box, and the repeat below must use the same shape to be comparable.
    const uint32_t id = CM_BoxSightTrace(0, s, e, i & 1 ? &box : &ray, 0, mask, &hooks);
    if (id > uint32_t(world.brushCount) + world.aabbTreeCount) __builtin_trap();
    if (id && CM_BoxSightTrace(id, s, e, i & 1 ? &box : &ray, 0, mask, &hooks) != id) __builtin_trap();
    // A stale hint, and the arbitrary one after it, may name anything. Their answers are ignored,
    // as these calls only have to stay within the arrays.
    CM_BoxSightTrace(hint, s, e, &ray, 0, mask, &hooks);
    hint = id;
    CM_BoxSightTrace(in.u8(), s, e, &box, model, mask, &hooks);
    CM_TransformedBoxSightTrace(hint, s, e, &box, model, mask, origin, angles, &hooks);
    CM_PointContents(model, s);

    TraceResult sm;
    // Cleared first because the fraction is read below even when no model was hit.
    CM_ClearTraceResult(&sm, nullptr);
    // Matches the layers 0 to 2 given to the static models. It must be set before both traces, or
    // they could look at different models.
    CM_SetStaticModelLayer(in.u8() % 3);
    CM_TraceStaticModels(&sm, s, e, mask);
    checkResult(sm);
    // The sight trace returns nonzero for a clear line, so its negation must equal a shortened
    // sweep; any other pairing is a disagreement.
    if (!CM_SightTraceStaticModels(s, e, mask) != (sm.fraction < 1.0f)) __builtin_trap();

    const uint32_t triggers = CM_GetTriggerModelCount();
    // A map may have no trigger models, and the modulo below needs at least one.
    if (triggers) {
      const uint32_t t = in.u8() % triggers;
      CmBounds bounds;
      CM_GetTriggerModelBounds(t, &bounds);
      CM_TriggerModelPointContents(t, s);
      // Both horizontal half-sizes come from the first one, so the capsule is equally wide in x
      // and y while the height keeps its own value.
      const CmBounds capsule = {{s[0], s[1], s[2]}, {box.halfSize[0], box.halfSize[0], box.halfSize[2]}};
      CM_CapsuleTouchesTriggerModel(&capsule, t, origin, angles);
      // Bit 0 is always set, so the mask is never empty. Odd rounds leave the trigger model
      // unturned.
      CM_SweptCapsuleTouchesTriggerModel(s, e, &box, t, mask | 1, origin, (i & 1) ? zero : angles);
      // The index is valid here too, since the area triggers are a copy of the same set.
      CM_PointInAreaTrigger(t, s);
    }
    TraceResult ent;
    CM_TransformedEntityBoxTraceInit(&ent, s, e, &box, &box, mask, origin, angles);
    if (!(ent.fraction >= 0.0f && ent.fraction <= 1.0f)) __builtin_trap();
  }
}

// Entities linked, moved and unlinked over the map's world bounds: area
// queries find exactly what a pass over every entity finds.
void runSectors(Bytes& in) {
  // Entities are global and outlast an input, so links from the previous one must go before linked
  // starts out all false.
  CM_ClearWorld();
  constexpr int ENTITIES = 24;
  bool linked[ENTITIES] = {};
  for (int step = 0; step < 48; ++step) {
    const uint16_t n = uint16_t(in.u8() % ENTITIES);
    GameEntity* ent = G_GetEntity(n);
    // May hit an entity that was never linked, or was unlinked before; both must do no harm. Once
    // the input has run out, every step unlinks entity 0.
    if (in.u8() % 5 == 0) {
      CM_UnlinkEntity(CM_GetEntityLink(n));
      linked[n] = false;
      continue;
    }
    float mins[3], maxs[3];
    for (int k = 0; k < 3; ++k) {
      mins[k] = in.coord();
      maxs[k] = mins[k] + std::fabs(in.coord());
      // The link call gets the box as corners, while the plain pass below reads midpoint and
      // half-size from the entity, so both forms must describe the same box.
      ent->absMidPoint[k] = (mins[k] + maxs[k]) * 0.5f;
      ent->absHalfSize[k] = ent->absMidPoint[k] - mins[k];
    }
    // Drawn apart from linkContents. The entity's own contents decide a match with the query mask
    // below.
    ent->contents = 1u << (in.u8() % 3);
    const uint32_t linkContents = in.u8() & 0x7;
    // An entity still linked is linked again without an unlink, which is how moves are covered.
    CM_LinkEntity(CM_GetEntityLink(n), mins, maxs, linkContents);
    // Linking with no contents counts as not being in the world.
    linked[n] = linkContents != 0;
  }
  for (int q = 0; q < 6; ++q) {
    CmBounds box = readBounds(in);
    const uint32_t mask = in.u8() & 0x7;
    // One slot more than there are entities, so a surplus entry shows up in the count instead of
    // being cut off by the limit.
    uint16_t list[ENTITIES + 1];
    const uint32_t count = CM_AreaEntities(&box, list, ENTITIES + 1, mask);
    uint32_t expected = 0;
    for (int n = 0; n < ENTITIES; ++n) {
      const GameEntity* ent = G_GetEntity(uint32_t(n));
      bool overlap = linked[n] && (ent->contents & mask);
      for (int k = 0; k < 3 && overlap; ++k)
        overlap = std::fabs(ent->absMidPoint[k] - box.midPoint[k]) <= ent->absHalfSize[k] + box.halfSize[k];
      expected += overlap;
    }
    if (count != expected) __builtin_trap();
    // Sweeps a box from the middle of the query box to one of its corners at height 0, so the move
    // starts where entities may be. The answers are not compared; the calls must only return.
    const CmMoveClip clip = {{box.midPoint[0], box.midPoint[1], 0.0f, 0.0f},
                             {box.midPoint[0] + box.halfSize[0], box.midPoint[1] - box.halfSize[1], 0.0f, 1.0f},
                             {box.halfSize[2], box.halfSize[2], 0.0f},
                             mask,
                             nullptr};
    TraceResult r;
    CM_ClearTraceResult(&r, nullptr);
    CM_ClipMoveToEntities(&clip, &r);
    CM_ClipSightTraceToEntities(&clip);
    const CmPointTrace trace = {{clip.start[0], clip.start[1], 0.0f, 0.0f},
                                {clip.end[0], clip.end[1], 0.0f, 1.0f},
                                mask,
                                uint8_t(q & 1),
                                nullptr};
    CM_PointSightTraceToEntities(&trace);
    // Starts from what CM_ClipMoveToEntities left in r, not from a cleared result.
    CM_PointTraceToEntities(&trace, &r);
  }
}

}  // namespace

// Start-up runs once per process, while each input builds, installs and loads its own map, queries
// it and tears it down. Map data, traces, queries and sectors draw from one stream in that order,
// so reading one byte more in any of them shifts everything after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    Hunk_Init();
    ScrString_Init();
    // The rows the server's and the animation module's start-up install.
    SV_InstallCollisionHooks();
    XModel_InstallCollisionHooks();
    // Static because g_boxModels keeps pointers to its models for all later inputs.
    static XModelBuilder models;
    const float small[3] = {-8.0f, -8.0f, -8.0f}, big[3] = {8.0f, 8.0f, 8.0f};
    const float flat[3] = {-64.0f, -64.0f, -1.0f}, wide[3] = {64.0f, 64.0f, 1.0f};
    g_boxModels[0] = models.boxModel("box0", small, big, 0x1);
    g_boxModels[1] = models.boxModel("box1", flat, wide, 0x3);
    // Both corners are the same point, so this model has no extent.
    g_boxModels[2] = models.boxModel("box2", small, small, 0x4);
    return true;
  }();
  (void)started;
  Bytes in(data, size);
  FuzzMap m;
  buildMap(in, m);
  try {
    // The module is given the address of m.map, so m has to live until CM_Shutdown below.
    // Installing comes before CM_LoadMap, which asks for the map by name.
    CM_InstallCollisionMap(&m.map);
    uint32_t checksum = 0;
    CM_LoadMap("fuzz", &checksum);
    if (checksum != 0x5EED) __builtin_trap();
    runTraces(in, CM_GetModelCount());
    runQueries(in, CM_GetModelCount());
    runSectors(in);
  } catch (const ComErrorUnwind&) {
    // The engine's verdict on a corrupt map; forget it before the next input.
    Com_ResetErrorState();
    // The try block also covers the traces, so an engine error raised there while the accepted map
    // is still current traps here as well.
    if (CM_GetModelCount() != 0) __builtin_trap();  // a refused map is never current
  }
  // Reached after accepted and refused maps alike, and before m and its arrays are destroyed.
  CM_Shutdown();
  Hunk_Clear();
  return 0;
}
