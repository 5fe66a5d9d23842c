// Lays out a test collision map as the stored records.
#include "test_map_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "anim/anim_public.h"
#include "core/error.h"
#include "core/memory/hunk.h"
#include "game/g_entity.h"
#include "server/sv_world.h"
#include "cm_walk_recorder.h"
#include "platform/shim/win32/console.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "xmodel_builder.h"

namespace {

// Collects brushes, triangle patches, static models, triggers and areas as plain sources, then
// turns them into the flat arrays of a collision map. The first build() runs the layout: brushes
// and partitions first, then the trees that refer to them by index, and last the step that turns
// stored indexes into pointers. The finished map points into vectors held by the builder, so
// sources must be complete before build() and the builder must outlive the map. The functions at
// the end start and stop the engine around a test and link entities or load an addon into it.
struct Box {
  float mn[3] = {INFINITY, INFINITY, INFINITY};
  float mx[3] = {-INFINITY, -INFINITY, -INFINITY};
  // The inverted infinities mark a box without points. Looking at x alone is enough because add()
  // widens all three axes together; a box of a single point has mn equal to mx and is not empty.
  bool empty() const { return mn[0] > mx[0]; }
  void add(const float* p) {
    for (int i = 0; i < 3; ++i) {
      mn[i] = std::min(mn[i], p[i]);
      mx[i] = std::max(mx[i], p[i]);
    }
  }
  void add(const Box& b) {
    // Without this, adding the +infinity corner of an empty box would push mx to infinity.
    if (b.empty()) return;
    add(b.mn);
    add(b.mx);
  }
  float centre(int i) const { return (mn[i] + mx[i]) * 0.5f; }
  CmBounds bounds() const {
    CmBounds out{};
    // An empty box gives zero bounds, since +infinity plus -infinity would make the midpoint NaN.
    if (empty()) return out;
    for (int i = 0; i < 3; ++i) {
      out.midPoint[i] = (mn[i] + mx[i]) * 0.5f;
      out.halfSize[i] = out.midPoint[i] - mn[i];
    }
    return out;
  }
  // Ties go to the lower axis, so a cube answers 0.
  int longestAxis() const {
    int a = 0;
    for (int i = 1; i < 3; ++i)
      if (mx[i] - mn[i] > mx[a] - mn[a]) a = i;
    return a;
  }
};

// A brush as the test gave it. The box supplies the six axial sides and `sides` holds the extra
// cutting planes, each with its material. A glassId of 0 means the brush is no glass piece.
struct BrushSrc {
  Box box;
  uint32_t contents;
  uint16_t axial[2][3];
  std::vector<std::pair<TestPlane, uint16_t>> sides;
  uint16_t glassId;  // piece id + 1
  int32_t owner;     // 0 world, k model k
};

// One triangle with its own copies of the corners; shared vertices are found during layout. Bit e
// of `walk` marks edge e as walkable.
struct TriSrc {
  float v[3][3];
  uint8_t walk;
};

struct PatchSrc {
  uint16_t material;
  int32_t owner;
  std::vector<TriSrc> tris;
  std::vector<CmBorderStrip> borders;
};

// What the trees need to know of a partition but read from here rather than from its record. Entry
// p describes partitions[p], so both vectors must grow together.
struct PartitionSrc {
  Box box;
  uint16_t material;
  int32_t owner;
};

// A world or model item of the trees: a brush or a partition.
struct Item {
  bool isBrush;
  uint32_t index;
  const Box* box;
};

// Gives the point s units along a border: the normal times dist, plus start + s along the normal
// turned a quarter left. With normal (1, 0), dist 10, start 5 and s 2 it is x = 10, y = 7, at
// height zBase + 2 * zSlope. The normal must have unit length for the point to lie at distance
// dist.
void borderPoint(const CmBorderStrip& b, float s, float* out) {
  const float u = b.start + s;
  out[0] = b.normal[0] * b.dist - b.normal[1] * u;
  out[1] = b.normal[1] * b.dist + b.normal[0] * u;
  out[2] = b.zBase + b.zSlope * s;
}

// Only an exact positive unit axis counts as axial; (-1, 0, 0) is classed as non-axial.
uint8_t planeType(const float* n) {
  for (uint8_t i = 0; i < 3; ++i)
    if (n[i] == 1.0f && n[(i + 1) % 3] == 0.0f && n[(i + 2) % 3] == 0.0f) return i;
  return PLANE_NON_AXIAL;
}

// signBits gets bit i for each negative component, so the normal (-0.6, 0, 0.8) gives 1.
CmPlane makePlane(const float* n, float dist) {
  CmPlane p{};
  for (int i = 0; i < 3; ++i) p.normal[i] = n[i];
  p.dist = dist;
  p.type = planeType(n);
  for (int i = 0; i < 3; ++i)
    if (n[i] < 0.0f) p.signBits |= uint8_t(1 << i);
  return p;
}

// The set borrows the vectors' storage, so it may be made only once they have stopped growing.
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

}  // namespace

// Holds the sources and the laid-out arrays side by side. The arrays stay here after the build
// because the map and the addon only point at them.
struct TestMapBuilder::Impl {
  // Sources.
  std::vector<std::string> materialNames;
  std::vector<CmMaterial> materials;
  std::vector<BrushSrc> brushSrc;
  std::vector<PatchSrc> patches;
  // Index of the patch that takes new triangles and borders, or -1 when the next one must open a
  // patch.
  int32_t currentPatch = -1;
  int32_t modelCount = 1;  // model 0 is the world
  // The model that owns newly added brushes and patches; 0 means the world.
  int32_t openModel = 0;
  bool haveRootSplit = false;
  TestPlane rootSplit{};
  std::vector<CmStaticModel> staticModels;
  XModelBuilder staticModelSources;  // the models of the static models
  CmTriggerSet triggers{};
  std::vector<CmTriggerModel> triggerModels;
  std::vector<CmTriggerHull> triggerHulls;
  std::vector<CmTriggerBand> triggerSlabs;
  std::vector<CmTriggerModel> areaModels;
  std::vector<CmTriggerHull> areaHulls;
  std::vector<CmTriggerBand> areaSlabs;
  std::vector<CmArea> areas;
  std::vector<std::string> areaNames;

  // Laid-out arrays.
  std::vector<CmPlane> planes;
  std::vector<CmBrushSide> sides;
  std::vector<CmBrush> brushes;
  std::vector<CmBounds> brushBounds;
  std::vector<uint32_t> brushContents;
  std::vector<std::array<float, 3>> vertices;
  std::vector<uint16_t> triIndices;
  std::vector<uint8_t> walkBits;
  std::vector<CmBorderStrip> borders;
  std::vector<CmTrianglePartition> partitions;
  std::vector<PartitionSrc> partitionSrc;
  std::vector<CmTriangleTreeNode> aabb;
  std::vector<CmBrushTreeNode> brushNodes;
  std::vector<uint32_t> brushNodeListOffset;  // per brush node: offset into leafBrushes, or ~0
  std::vector<uint16_t> leafBrushes;
  std::vector<CmStaticModelTreeNode> smodelNodes;
  std::vector<CmNode> nodes;
  // Plane index per world node. The node's pointer is set only at the end, because `planes` keeps
  // growing, and may move, while the tree is built.
  std::vector<uint32_t> nodePlane;
  std::vector<CmLeaf> leafs;
  std::vector<CModel> models;
  std::vector<CModel> addonModels;
  std::vector<char> entityText;
  std::vector<uint32_t> reserved;
  MapEnts mapEnts{};
  std::unique_ptr<CollisionMap> map;
  std::unique_ptr<CollisionGeometry> addonGeometry;
  std::unique_ptr<AddonMapEnts> addon;
  bool built = false;
  int32_t leafItemLimit = 6;
  int32_t partitionLimit = 32;
  uint32_t worldBrushCount = 0;

  // ---- layout ----

  void layoutBrushes() {
    // Brush numbers are stored in 16 bits in leafBrushes, and the geometry's brush count is cast
    // to 16 bits too.
    if (brushSrc.size() > 0xFFFF) throw std::runtime_error("too many brushes");
    for (const BrushSrc& b : brushSrc) {
      CmBrush brush{};
      brush.extraSideCount = uint16_t(b.sides.size());
      brush.glassPieceId = b.glassId;
      std::memcpy(brush.axialMaterial, b.axial, sizeof(brush.axialMaterial));
      // The side pointer is set once the side array is final; keep the
      // first side's index in the edge field until then.
      brush.sides = reinterpret_cast<CmBrushSide*>(uintptr_t(sides.size()));
      for (const auto& [plane, material] : b.sides) {
        CmBrushSide side{};
        // Taken before the push below, so it names the plane about to be added. Planes are not
        // shared between sides.
        side.planeIndex = uint32_t(planes.size());
        side.materialIndex = material;
        planes.push_back(makePlane(plane.normal, plane.dist));
        sides.push_back(side);
      }
      brushes.push_back(brush);
      brushBounds.push_back(b.box.bounds());
      brushContents.push_back(b.contents);
    }
  }

  void layoutPartitions() {
    for (const PatchSrc& patch : patches) {
      // A patch with neither triangles nor borders leaves no partition behind.
      if (patch.tris.empty() && patch.borders.empty()) continue;
      // The clamp keeps the chunk size at 1 or more, as a limit of 0 would divide by zero in the
      // next line.
      const size_t chunk = size_t(std::max(1, std::min(partitionLimit, 255)));
      // Rounds up: 70 triangles at 32 a chunk make (70 + 31) / 32 = 3 chunks, holding 32, 32 and
      // 6. A patch of borders alone still gets one chunk to carry them.
      const size_t chunks = std::max<size_t>(1, (patch.tris.size() + chunk - 1) / chunk);
      std::vector<Box> chunkBoxes(chunks);
      for (size_t c = 0; c < chunks; ++c)
        for (size_t t = c * chunk; t < std::min(patch.tris.size(), (c + 1) * chunk); ++t)
          for (const auto& v : patch.tris[t].v) chunkBoxes[c].add(v);
      // Each border goes to the partition nearest its middle.
      std::vector<std::vector<CmBorderStrip>> chunkBorders(chunks);
      for (const CmBorderStrip& b : patch.borders) {
        float m[3];
        borderPoint(b, b.length * 0.5f, m);
        size_t best = 0;
        float bestDist = INFINITY;
        for (size_t c = 0; c < chunks; ++c) {
          // A chunk has an empty box only when the patch has no triangles. Its centre would be
          // NaN, so it is chosen without measuring a distance.
          if (chunkBoxes[c].empty()) {
            if (bestDist == INFINITY) best = c;
            continue;
          }
          float d = 0.0f;
          for (int i = 0; i < 3; ++i) d += (chunkBoxes[c].centre(i) - m[i]) * (chunkBoxes[c].centre(i) - m[i]);
          // The strict comparison gives a border that is equally near to two chunks to the earlier
          // one.
          if (d < bestDist) {
            bestDist = d;
            best = c;
          }
        }
        chunkBorders[best].push_back(b);
      }
      for (size_t c = 0; c < chunks; ++c) {
        // The count is stored in 8 bits below.
        if (chunkBorders[c].size() > 255) throw std::runtime_error("too many borders in a partition");
        CmTrianglePartition part{};
        part.firstTriangle = uint32_t(triIndices.size() / 3);
        // This partition's vertices follow the ones before it; its bank is
        // the last 1024-vertex boundary at or before the first of them.
        const uint32_t firstVertex = uint32_t(vertices.size());
        // Indexes are stored relative to the bank so that they fit 16 bits however many vertices
        // the map has. If the first vertex is number 1500, the bank is 1, its base is 1024 and the
        // first stored index is 476.
        part.vertexBank = uint16_t(firstVertex / PARTITION_VERTEX_BANK_SIZE);
        const uint32_t base = uint32_t(part.vertexBank) * PARTITION_VERTEX_BANK_SIZE;
        Box box = chunkBoxes[c];
        for (size_t t = c * chunk; t < std::min(patch.tris.size(), (c + 1) * chunk); ++t) {
          const TriSrc& tri = patch.tris[t];
          const uint32_t triIndex = uint32_t(triIndices.size() / 3);
          for (int k = 0; k < 3; ++k) {
            uint32_t found = UINT32_MAX;
            // The search starts at this partition's own first vertex, so corners are shared within
            // a partition but not across partitions. An equal vertex of an earlier one might lie
            // before the bank's base, which an unsigned offset can't express. The match is exact,
            // without tolerance.
            for (uint32_t v = firstVertex; v < vertices.size(); ++v)
              if (vertices[v][0] == tri.v[k][0] && vertices[v][1] == tri.v[k][1] && vertices[v][2] == tri.v[k][2]) {
                found = v;
                break;
              }
            if (found == UINT32_MAX) {
              found = uint32_t(vertices.size());
              vertices.push_back({tri.v[k][0], tri.v[k][1], tri.v[k][2]});
            }
            triIndices.push_back(uint16_t(found - base));
          }
          for (int e = 0; e < 3; ++e) {
            // Three bits per triangle, packed from the lowest bit up: edge 2 of triangle 5 is bit
            // 17, which is bit 1 of byte 2.
            const uint32_t bit = 3 * triIndex + uint32_t(e);
            if (walkBits.size() <= bit / 8) walkBits.resize(bit / 8 + 1, 0);
            if (tri.walk & (1 << e)) walkBits[bit / 8] |= uint8_t(1 << (bit % 8));
          }
          ++part.triangleCount;
        }
        part.borderCount = uint8_t(chunkBorders[c].size());
        // This is an index dressed as a pointer until fixPointers() runs; `borders` may still
        // move.
        part.borders = reinterpret_cast<CmBorderStrip*>(uintptr_t(borders.size()));
        for (const CmBorderStrip& b : chunkBorders[c]) {
          float p[3];
          // A border is straight, so its two ends are enough to widen the box over all of it. In a
          // patch without triangles they are what gives the partition its box.
          borderPoint(b, 0.0f, p);
          box.add(p);
          borderPoint(b, b.length, p);
          box.add(p);
          borders.push_back(b);
        }
        partitions.push_back(part);
        partitionSrc.push_back({box, patch.material, patch.owner});
      }
    }
    // Grows the array to the size the collision code asks for this many triangles, and never cuts
    // off bytes already written.
    walkBits.resize(std::max<size_t>(CM_WalkableBitBytes(uint32_t(triIndices.size() / 3)), walkBits.size()), 0);
  }

  // A brush tree over `list`; returns its root node index.
  uint32_t buildBrushTree(std::vector<uint32_t> list) {
    // The node is reserved before its children, so they come after it and their offsets are
    // positive. It is addressed by index throughout, because the recursion grows brushNodes and
    // would leave a reference dangling.
    const uint32_t at = uint32_t(brushNodes.size());
    brushNodes.push_back(CmBrushTreeNode{});
    brushNodeListOffset.push_back(UINT32_MAX);
    uint32_t contents = 0;
    for (uint32_t b : list) contents |= brushContents[b];
    auto makeLeaf = [&](uint32_t node, const std::vector<uint32_t>& brushesOf) {
      uint32_t c = 0;
      for (uint32_t b : brushesOf) c |= brushContents[b];
      brushNodes[node].brushCount = int16_t(brushesOf.size());
      brushNodes[node].contents = c;
      // Only the offset is noted here, since leafBrushes can move as more leaves are added.
      brushNodeListOffset[node] = uint32_t(leafBrushes.size());
      for (uint32_t b : brushesOf) leafBrushes.push_back(uint16_t(b));
    };
    if (list.size() <= 4) {
      makeLeaf(at, list);
      return at;
    }
    Box all;
    for (uint32_t b : list) all.add(brushSrc[b].box);
    const int axis = all.longestAxis();
    std::vector<float> centres;
    for (uint32_t b : list) centres.push_back(brushSrc[b].box.centre(axis));
    std::nth_element(centres.begin(), centres.begin() + centres.size() / 2, centres.end());
    // The split goes through the median centre: for centres 0, 10, 20, 30 and 40 it is 20.
    const float dist = centres[centres.size() / 2];
    std::vector<uint32_t> above, below, straddle;
    for (uint32_t b : list) {
      // A box that only touches the plane still counts as lying on one side; only boxes that truly
      // cross it become straddlers.
      if (brushSrc[b].box.mn[axis] >= dist)
        above.push_back(b);
      else if (brushSrc[b].box.mx[axis] <= dist)
        below.push_back(b);
      else
        straddle.push_back(b);
    }
    // When one side stays empty the split separates nothing, so the whole list becomes a leaf,
    // even with more than four brushes. This also ends the recursion for brushes that all overlap.
    if (above.empty() || below.empty()) {
      makeLeaf(at, list);
      return at;
    }
    // The free distance from the plane to the nearest brush on either side. With the plane at 20,
    // the brushes above starting at 24 and those below ending at 17, it is min(4, 3) = 3.
    // Straddlers don't count, as they have their own leaf.
    float range = INFINITY;
    for (uint32_t b : above) range = std::min(range, brushSrc[b].box.mn[axis] - dist);
    for (uint32_t b : below) range = std::min(range, dist - brushSrc[b].box.mx[axis]);
    brushNodes[at].axis = uint8_t(axis);
    brushNodes[at].contents = contents;
    brushNodes[at].data.split.dist = dist;
    brushNodes[at].data.split.range = range;
    if (!straddle.empty()) {
      // The -1 says that a leaf with the straddling brushes follows directly. No field records
      // where it is, so it must be added before the children to land at index at + 1.
      brushNodes[at].brushCount = -1;
      const uint32_t leaf = uint32_t(brushNodes.size());
      brushNodes.push_back(CmBrushTreeNode{});
      brushNodeListOffset.push_back(UINT32_MAX);
      makeLeaf(leaf, straddle);
    }
    const uint32_t child0 = buildBrushTree(above);
    const uint32_t child1 = buildBrushTree(below);
    // child1 is laid out after child0, so checking the larger offset covers both.
    if (child1 - at > 0xFFFF) throw std::runtime_error("brush tree too large");
    brushNodes[at].data.split.childOffset[0] = uint16_t(child0 - at);
    brushNodes[at].data.split.childOffset[1] = uint16_t(child1 - at);
    return at;
  }

  // Fills AABB node `slot` over the partitions `list` (one material).
  void fillAabbNode(uint32_t slot, std::vector<uint32_t> list) {
    Box box;
    for (uint32_t p : list) box.add(partitionSrc[p].box);
    const CmBounds b = box.bounds();
    CmTriangleTreeNode node{};
    std::memcpy(node.midPoint, b.midPoint, sizeof(node.midPoint));
    std::memcpy(node.halfSize, b.halfSize, sizeof(node.halfSize));
    // The callers pass a list that is not empty and has a single material, so its first entry
    // speaks for all.
    node.materialIndex = partitionSrc[list[0]].material;
    if (list.size() == 1) {
      node.childCount = 0;
      node.firstChildOrPartition = int32_t(list[0]);
      aabb[slot] = node;
      return;
    }
    std::vector<std::vector<uint32_t>> groups;
    // Up to four partitions become leaf children directly, while a longer list is halved by centre
    // along the longest axis. Ten partitions give two children of 5, each of which splits again
    // into 2 and 3.
    if (list.size() <= 4) {
      for (uint32_t p : list) groups.push_back({p});
    } else {
      const int axis = box.longestAxis();
      std::sort(list.begin(), list.end(), [&](uint32_t a, uint32_t c) {
        return partitionSrc[a].box.centre(axis) < partitionSrc[c].box.centre(axis);
      });
      groups.emplace_back(list.begin(), list.begin() + long(list.size() / 2));
      groups.emplace_back(list.begin() + long(list.size() / 2), list.end());
    }
    // The children are reserved as one block before any of them is filled. Filling a child appends
    // its own children, which would otherwise land between the siblings, and the node records only
    // the first child and a count.
    const uint32_t first = uint32_t(aabb.size());
    aabb.resize(aabb.size() + groups.size());
    node.childCount = uint16_t(groups.size());
    node.firstChildOrPartition = int32_t(first);
    aabb[slot] = node;
    for (size_t g = 0; g < groups.size(); ++g) fillAabbNode(first + uint32_t(g), groups[g]);
  }

  // Consecutive tree roots, one per material, over the partitions `list`.
  void buildAabbRoots(const std::vector<uint32_t>& list, uint32_t* first, uint32_t* count) {
    // Materials are kept in the order they first appear, so the roots come out the same on each
    // build of the same sources.
    std::vector<uint16_t> mats;
    for (uint32_t p : list)
      if (std::find(mats.begin(), mats.end(), partitionSrc[p].material) == mats.end())
        mats.push_back(partitionSrc[p].material);
    *first = uint32_t(aabb.size());
    *count = uint32_t(mats.size());
    // As with children, all the roots are reserved before the first is filled, to keep them
    // consecutive.
    aabb.resize(aabb.size() + mats.size());
    for (size_t m = 0; m < mats.size(); ++m) {
      std::vector<uint32_t> group;
      for (uint32_t p : list)
        if (partitionSrc[p].material == mats[m]) group.push_back(p);
      fillAabbNode(*first + uint32_t(m), group);
    }
  }

  // Makes the leaf record and appends the trees it refers to. Without brushes leafBrushNode stays
  // 0, and without partitions aabbTreeCount stays 0. No items at all give zero bounds and
  // contents.
  CmLeaf makeLeaf(const std::vector<Item>& items) {
    CmLeaf leaf{};
    Box box;
    std::vector<uint32_t> brushList, partList;
    for (const Item& it : items) {
      box.add(*it.box);
      if (it.isBrush) {
        brushList.push_back(it.index);
        leaf.brushContents |= brushContents[it.index];
      } else {
        partList.push_back(it.index);
        // Partitions have no contents of their own, so theirs come from the material, whereas a
        // brush carries the value it was given.
        leaf.terrainContents |= materials[partitionSrc[it.index].material].contents;
      }
    }
    leaf.bounds = box.bounds();
    if (!brushList.empty()) leaf.leafBrushNode = int32_t(buildBrushTree(brushList));
    if (!partList.empty()) buildAabbRoots(partList, &leaf.firstAabbTree, &leaf.aabbTreeCount);
    return leaf;
  }

  // Takes the box corner farthest along the normal. Touching counts as being in front and, in
  // inBack(), as being behind: for the plane z = 0, a floor from -16 to 0 has hi = 0 and lo = -16
  // and goes to both sides. Thus something lying on a plane is found from either side.
  static bool inFront(const Box& b, const float* n, float dist) {
    float hi = 0.0f;
    for (int i = 0; i < 3; ++i) hi += std::max(n[i] * b.mn[i], n[i] * b.mx[i]);
    return hi - dist >= 0.0f;
  }
  static bool inBack(const Box& b, const float* n, float dist) {
    float lo = 0.0f;
    for (int i = 0; i < 3; ++i) lo += std::min(n[i] * b.mn[i], n[i] * b.mx[i]);
    return lo - dist <= 0.0f;
  }

  // The world tree over `items`; returns the child code (node, or ~leaf).
  int32_t buildTree(const std::vector<Item>& items, int depth) {
    float n[3] = {0.0f, 0.0f, 0.0f};
    float dist = 0.0f;
    bool split = false;
    // The requested root split is used as it is, even with few or no items and without the tests
    // for a useful split.
    if (depth == 0 && haveRootSplit) {
      std::memcpy(n, rootSplit.normal, sizeof(n));
      dist = rootSplit.dist;
      split = true;
    } else if (int32_t(items.size()) > leafItemLimit && depth < 24) {
      Box all;
      for (const Item& it : items) all.add(*it.box);
      // Starts with the longest axis and tries the other two if the median there separates too
      // little.
      for (int attempt = 0; attempt < 3 && !split; ++attempt) {
        const int axis = (all.longestAxis() + attempt) % 3;
        std::vector<float> centres;
        for (const Item& it : items) centres.push_back(it.box->centre(axis));
        std::nth_element(centres.begin(), centres.begin() + centres.size() / 2, centres.end());
        n[0] = n[1] = n[2] = 0.0f;
        n[axis] = 1.0f;
        dist = centres[centres.size() / 2];
        // An item on both sides counts twice. With 10 items, 7 in front and 8 behind make 15,
        // which is still accepted; 8 and 8 make 16 and are refused.
        size_t front = 0, back = 0;
        for (const Item& it : items) {
          front += inFront(*it.box, n, dist);
          back += inBack(*it.box, n, dist);
        }
        // Split only where it separates items without copying most of them
        // to both sides, and while node numbers fit the children.
        split = front < items.size() && back < items.size() && front + back <= items.size() + items.size() / 2 &&
                nodes.size() < 30000;
      }
    }
    if (!split) {
      // Leaf numbers are stored inverted so that they are negative and can't be mistaken for
      // nodes: leaf 0 is -1, leaf 3 is -4.
      if (items.empty()) return ~0;  // the shared empty leaf
      leafs.push_back(makeLeaf(items));
      return ~int32_t(leafs.size() - 1);
    }
    std::vector<Item> front, back;
    for (const Item& it : items) {
      if (inFront(*it.box, n, dist)) front.push_back(it);
      if (inBack(*it.box, n, dist)) back.push_back(it);
    }
    // The node takes its number before its subtrees are built, which makes the root node 0. Its
    // children are filled in by index afterwards, as `nodes` may have moved by then.
    const uint32_t at = uint32_t(nodes.size());
    if (at >= 0x7FFF) throw std::runtime_error("world tree too large");
    nodes.push_back(CmNode{});
    nodePlane.push_back(uint32_t(planes.size()));
    planes.push_back(makePlane(n, dist));
    const int32_t c0 = buildTree(front, depth + 1);
    const int32_t c1 = buildTree(back, depth + 1);
    nodes[at].children[0] = int16_t(c0);
    nodes[at].children[1] = int16_t(c1);
    return int32_t(at);
  }

  // Fills in counts and borrowed pointers only. It is run for the map's own geometry and again for
  // an addon's, so both describe the same arrays.
  void fillGeometry(CollisionGeometry& g) {
    g = CollisionGeometry{};
    g.planeCount = uint32_t(planes.size());
    g.planes = planes.data();
    g.materialCount = uint32_t(materials.size());
    g.materials = materials.data();
    g.leafBrushNodeCount = uint32_t(brushNodes.size());
    g.leafBrushNodes = brushNodes.data();
    g.leafBrushCount = uint32_t(leafBrushes.size());
    g.leafBrushes = leafBrushes.data();
    g.aabbTreeCount = uint32_t(aabb.size());
    g.aabbTrees = aabb.data();
    // Child numbers below this value name static models; from it upwards they name tree nodes, so
    // node 0 has the number of static models.
    g.staticModelTreeSplit = uint16_t(staticModels.size());
    g.staticModelNodeCount = uint16_t(smodelNodes.size());
    g.staticModelNodes = smodelNodes.data();
    g.brushSideCount = uint32_t(sides.size());
    g.brushSides = sides.data();
    g.brushCount = uint16_t(brushes.size());
    g.brushes = brushes.data();
    g.brushBounds = brushBounds.data();
    g.brushContents = brushContents.data();
    g.vertexCount = uint32_t(vertices.size());
    g.vertices = reinterpret_cast<float(*)[3]>(vertices.data());
    g.triangleCount = uint32_t(triIndices.size() / 3);
    g.triangleIndices = triIndices.data();
    g.triangleEdgeWalkable = walkBits.data();
    g.borderCount = uint32_t(borders.size());
    g.borders = borders.data();
    g.partitionCount = uint32_t(partitions.size());
    g.partitions = partitions.data();
    g.staticModelCount = uint32_t(staticModels.size());
    g.staticModels = staticModels.data();
  }

  // Must run exactly once and after the last array has stopped growing. It replaces the indexes
  // held in pointer fields with real addresses, and a second run would take those addresses for
  // indexes.
  void fixPointers() {
    for (size_t i = 0; i < nodes.size(); ++i) nodes[i].plane = &planes[nodePlane[i]];
    for (CmBrush& b : brushes) b.sides = sides.data() + reinterpret_cast<uintptr_t>(b.sides);
    for (size_t i = 0; i < brushNodes.size(); ++i)
      if (brushNodeListOffset[i] != UINT32_MAX) brushNodes[i].data.brushes = leafBrushes.data() + brushNodeListOffset[i];
    for (CmTrianglePartition& p : partitions) p.borders = borders.data() + reinterpret_cast<uintptr_t>(p.borders);
  }

  // Up to 255 static models fit under a single node, since childCount has 8 bits. More are cut
  // into runs of 255 in the order they were added, below a root: 600 models give 3 groups of 255,
  // 255 and 90.
  void buildStaticModelTree() {
    const size_t n = staticModels.size();
    if (n == 0) return;
    const uint16_t split = uint16_t(n);
    auto nodeOver = [&](size_t first, size_t count) {
      Box box;
      for (size_t i = first; i < first + count; ++i) {
        const CmBounds& b = staticModels[i].bounds;
        float lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
          lo[k] = b.midPoint[k] - b.halfSize[k];
          hi[k] = b.midPoint[k] + b.halfSize[k];
        }
        box.add(lo);
        box.add(hi);
      }
      CmStaticModelTreeNode node{};
      node.bounds = box.bounds();
      node.firstChild = uint16_t(first);
      node.childCount = uint8_t(count);
      return node;
    };
    if (n <= 255) {
      smodelNodes.push_back(nodeOver(0, n));
      return;
    }
    const size_t groups = (n + 254) / 255;
    if (groups > 255) throw std::runtime_error("too many static models");
    CmStaticModelTreeNode root = nodeOver(0, n);
    // The groups follow the root, so the first is node 1, numbered split + 1. With 600 models that
    // is 601.
    root.firstChild = uint16_t(split + 1);
    root.childCount = uint8_t(groups);
    smodelNodes.push_back(root);
    for (size_t g = 0; g < groups; ++g) smodelNodes.push_back(nodeOver(g * 255, std::min<size_t>(255, n - g * 255)));
  }

  // Leaf and bounds of model k over its own brushes and partitions.
  CModel buildModel(int32_t k) {
    // A model has no node tree, just one leaf over everything it owns. A model that owns nothing
    // gets an empty leaf with zero bounds.
    std::vector<Item> items;
    for (uint32_t b = 0; b < brushSrc.size(); ++b)
      if (brushSrc[b].owner == k) items.push_back({true, b, &brushSrc[b].box});
    for (uint32_t p = 0; p < partitionSrc.size(); ++p)
      if (partitionSrc[p].owner == k) items.push_back({false, p, &partitionSrc[p].box});
    CModel model{};
    model.leaf = makeLeaf(items);
    model.bounds = model.leaf.bounds;
    return model;
  }

  void layout() {
    // These two run first because the trees read their results. The items below also keep pointers
    // to boxes in brushSrc and partitionSrc, which must not grow from here on.
    layoutBrushes();
    layoutPartitions();
    std::vector<Item> world;
    Box worldBox;
    for (uint32_t b = 0; b < brushSrc.size(); ++b)
      if (brushSrc[b].owner == 0) {
        world.push_back({true, b, &brushSrc[b].box});
        worldBox.add(brushSrc[b].box);
      }
    for (uint32_t p = 0; p < partitionSrc.size(); ++p)
      if (partitionSrc[p].owner == 0) {
        world.push_back({false, p, &partitionSrc[p].box});
        worldBox.add(partitionSrc[p].box);
      }
    leafs.push_back(CmLeaf{});  // leaf 0: empty, shared by every empty cell
    // Brush tree node 0 is never a leaf's tree: a leaf without brushes
    // names node 0 with no contents.
    brushNodes.push_back(CmBrushTreeNode{});
    brushNodeListOffset.push_back(UINT32_MAX);
    if (world.empty() && !haveRootSplit) {
      // A single node whose both sides are the empty leaf.
      nodes.push_back(CmNode{});
      const float up[3] = {0.0f, 0.0f, 1.0f};
      nodePlane.push_back(uint32_t(planes.size()));
      planes.push_back(makePlane(up, 0.0f));
      // ~0 is the code of leaf 0, so a query ends in the empty leaf on either side of the plane.
      nodes[0].children[0] = nodes[0].children[1] = ~0;
    } else {
      const int32_t root = buildTree(world, 0);
      if (root < 0) {
        // One leaf only: a root node with the leaf on both sides.
        nodes.push_back(CmNode{});
        const float up[3] = {0.0f, 0.0f, 1.0f};
        nodePlane.push_back(uint32_t(planes.size()));
        // The plane's place doesn't matter to the result, as both children are the same leaf; this
        // far down, practically everything lies in front.
        planes.push_back(makePlane(up, -1e9f));
        nodes[0].children[0] = nodes[0].children[1] = int16_t(root);
      }
    }
    CModel worldModel{};
    if (worldBox.empty()) {
      const float zero[3] = {0.0f, 0.0f, 0.0f};
      worldBox.add(zero);
    }
    worldModel.bounds = worldBox.bounds();
    // The world's model gets merged contents and bounds but no brush or triangle trees in its
    // leaf; those hang from the leafs of the node tree.
    for (const BrushSrc& b : brushSrc)
      if (b.owner == 0) worldModel.leaf.brushContents |= b.contents;
    for (const PartitionSrc& p : partitionSrc)
      if (p.owner == 0) worldModel.leaf.terrainContents |= materials[p.material].contents;
    worldModel.leaf.bounds = worldModel.bounds;
    models.push_back(worldModel);
    // Models are added in number order, so model k sits at index k, behind the world at 0.
    for (int32_t k = 1; k < modelCount; ++k) models.push_back(buildModel(k));
    buildStaticModelTree();
    fixPointers();
  }
};

// Material 0 therefore exists from the start, and patches opened without a chosen material can
// refer to it.
TestMapBuilder::TestMapBuilder() : impl_(new Impl) { addMaterial("default", 0, TEST_CONTENTS_SOLID); }

TestMapBuilder::~TestMapBuilder() = default;

void TestMapBuilder::setRootSplit(const TestPlane& plane) {
  impl_->haveRootSplit = true;
  impl_->rootSplit = plane;
}

uint16_t TestMapBuilder::addMaterial(const char* name, uint32_t surfaceFlags, uint32_t contents) {
  impl_->materialNames.emplace_back(name);
  // The name stays null until build(), because the stored strings can move while more materials
  // are added.
  impl_->materials.push_back(CmMaterial{nullptr, surfaceFlags, contents});
  return uint16_t(impl_->materials.size() - 1);
}

int32_t TestMapBuilder::addCutBox(const float* mins, const float* maxs, const std::vector<TestPlane>& sides,
                                  uint32_t contents, uint16_t material) {
  BrushSrc b{};
  // Adding the corners as points sorts them per axis, so swapped mins and maxs give the same box.
  // The extra sides don't shrink it: the box remains the full extent even where a plane cuts a
  // piece away.
  b.box.add(mins);
  b.box.add(maxs);
  b.contents = contents;
  for (auto& row : b.axial)
    for (uint16_t& m : row) m = material;
  for (const TestPlane& p : sides) b.sides.push_back({p, material});
  b.glassId = 0;
  b.owner = impl_->openModel;
  impl_->brushSrc.push_back(b);
  return int32_t(impl_->brushSrc.size() - 1);
}

int32_t TestMapBuilder::addBox(const float* mins, const float* maxs, uint32_t contents, uint16_t material) {
  return addCutBox(mins, maxs, {}, contents, material);
}

int32_t TestMapBuilder::addGlass(const float* mins, const float* maxs, uint16_t pieceId, uint32_t contents) {
  const int32_t b = addBox(mins, maxs, contents);
  // Shifted by one so that piece 0 differs from 0, which marks an ordinary brush.
  impl_->brushSrc[size_t(b)].glassId = uint16_t(pieceId + 1);
  return b;
}

void TestMapBuilder::setAxialMaterial(int32_t brush, int side, int axis, uint16_t material) {
  // An unknown brush number throws; side and axis must be 0..1 and 0..2.
  impl_->brushSrc.at(size_t(brush)).axial[side][axis] = material;
}

// The slab reaches 16 units down, so its top is exactly at z. The contents come from the material.
int32_t TestMapBuilder::addFloor(float z, float x0, float y0, float x1, float y1, uint16_t material) {
  const float mins[3] = {x0, y0, z - 16.0f}, maxs[3] = {x1, y1, z};
  return addBox(mins, maxs, impl_->materials[material].contents, material);
}

int32_t TestMapBuilder::addStep(float baseZ, float height, float x0, float y0, float x1, float y1,
                                uint16_t material) {
  const float mins[3] = {x0, y0, baseZ}, maxs[3] = {x1, y1, baseZ + height};
  return addBox(mins, maxs, impl_->materials[material].contents, material);
}

int32_t TestMapBuilder::addCeiling(float z, float x0, float y0, float x1, float y1, uint16_t material) {
  const float mins[3] = {x0, y0, z}, maxs[3] = {x1, y1, z + 16.0f};
  return addBox(mins, maxs, impl_->materials[material].contents, material);
}

// Needs x1 > x0, as the cutting plane must face up. From (0, 0) to (4, 3) the normal is (-3, 0, 4)
// / 5 = (-0.6, 0, 0.8) with dist 0, and the far end checks out: -0.6 * 4 + 0.8 * 3 = 0. The box
// reaches up to the higher end and the plane cuts off what is above the slope.
int32_t TestMapBuilder::addSlope(float x0, float x1, float y0, float y1, float baseZ, float z0, float z1,
                                 uint16_t material) {
  // The top plane through (x0, z0) and (x1, z1), facing up and back along x.
  float n[3] = {-(z1 - z0), 0.0f, x1 - x0};
  const float len = std::sqrt(n[0] * n[0] + n[2] * n[2]);
  n[0] /= len;
  n[2] /= len;
  TestPlane top{{n[0], n[1], n[2]}, n[0] * x0 + n[2] * z0};
  const float mins[3] = {x0, y0, baseZ}, maxs[3] = {x1, y1, std::max(z0, z1)};
  return addCutBox(mins, maxs, {top}, impl_->materials[material].contents, material);
}

void TestMapBuilder::beginPatch(uint16_t material) {
  impl_->patches.push_back(PatchSrc{material, impl_->openModel, {}, {}});
  impl_->currentPatch = int32_t(impl_->patches.size() - 1);
}

void TestMapBuilder::addTriangle(const float* a, const float* b, const float* c, uint8_t walkableEdges) {
  // Without an open patch of the current model, one with material 0 is started.
  if (impl_->currentPatch < 0 || impl_->patches[size_t(impl_->currentPatch)].owner != impl_->openModel)
    beginPatch(0);
  TriSrc t{};
  std::memcpy(t.v[0], a, sizeof(t.v[0]));
  std::memcpy(t.v[1], b, sizeof(t.v[1]));
  std::memcpy(t.v[2], c, sizeof(t.v[2]));
  t.walk = walkableEdges;
  impl_->patches[size_t(impl_->currentPatch)].tris.push_back(t);
}

// Splits the quad along p0-p2. The mask is applied to each triangle by its own edge numbers, not
// to the sides of the quad, so one bit marks an edge in both.
void TestMapBuilder::addQuad(const float* p0, const float* p1, const float* p2, const float* p3,
                             uint8_t walkableEdges) {
  // Stored A, B, C = P, R, Q faces the side from which P, Q, R run
  // counter-clockwise.
  addTriangle(p0, p2, p1, walkableEdges);
  addTriangle(p0, p3, p2, walkableEdges);
}

void TestMapBuilder::addRamp(float x0, float x1, float y0, float y1, float z0, float z1, int32_t cells,
                             uint8_t walkableEdges) {
  // A count of zero or less becomes 1. The ramp has 2 * cells * cells triangles, so 4 cells give
  // 32.
  cells = std::max(1, cells);
  for (int32_t i = 0; i < cells; ++i)
    for (int32_t j = 0; j < cells; ++j) {
      // Neighbouring cells compute a common corner with the same expression, so its values are
      // equal and the exact vertex match in the layout can merge them. The height changes along x
      // only.
      const float xa = x0 + (x1 - x0) * float(i) / float(cells), xb = x0 + (x1 - x0) * float(i + 1) / float(cells);
      const float ya = y0 + (y1 - y0) * float(j) / float(cells), yb = y0 + (y1 - y0) * float(j + 1) / float(cells);
      const float za = z0 + (z1 - z0) * float(i) / float(cells), zb = z0 + (z1 - z0) * float(i + 1) / float(cells);
      const float p0[3] = {xa, ya, za}, p1[3] = {xb, ya, zb}, p2[3] = {xb, yb, zb}, p3[3] = {xa, yb, za};
      addQuad(p0, p1, p2, p3, walkableEdges);
    }
}

void TestMapBuilder::addBorder(const float* normal2, float dist, float start, float length, float zBase,
                               float zSlope) {
  if (impl_->currentPatch < 0 || impl_->patches[size_t(impl_->currentPatch)].owner != impl_->openModel)
    beginPatch(0);
  impl_->patches[size_t(impl_->currentPatch)].borders.push_back(
      CmBorderStrip{{normal2[0], normal2[1]}, dist, start, length, zBase, zSlope});
}

int32_t TestMapBuilder::beginModel() {
  // Each call opens a new model, and an earlier one can't be reopened. Dropping the current patch
  // makes the next triangle start one that belongs to the new model.
  impl_->openModel = impl_->modelCount++;
  impl_->currentPatch = -1;
  return impl_->openModel;
}

void TestMapBuilder::endModel() {
  impl_->openModel = 0;
  impl_->currentPatch = -1;
}

int32_t TestMapBuilder::addStaticModel(const float* origin, const float* axis, const float* mins, const float* maxs,
                                       uint8_t layer, uint32_t contents) {
  CmStaticModel s{};
  s.model = impl_->staticModelSources.boxModel("box" + std::to_string(impl_->staticModels.size()), mins, maxs,
                                                contents);
  std::memcpy(s.origin, origin, sizeof(s.origin));
  // A null axis means no rotation.
  if (axis) {
    std::memcpy(s.axis, axis, sizeof(s.axis));
  } else {
    s.axis[0][0] = s.axis[1][1] = s.axis[2][2] = 1.0f;
  }
  // The world box around the model's box: origin + M c over its corners.
  Box world;
  // The three bits of `corner` choose between mins and maxs per axis; corner 5 takes maxs in x and
  // z and mins in y. All eight are needed because a rotation can make any of them the outermost.
  for (int corner = 0; corner < 8; ++corner) {
    const float c[3] = {corner & 1 ? maxs[0] : mins[0], corner & 2 ? maxs[1] : mins[1],
                        corner & 4 ? maxs[2] : mins[2]};
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = s.origin[i] + s.axis[i][0] * c[0] + s.axis[i][1] * c[1] + s.axis[i][2] * c[2];
    world.add(p);
  }
  s.bounds = world.bounds();
  s.layer = layer;
  impl_->staticModels.push_back(s);
  return int32_t(impl_->staticModels.size() - 1);
}

const CmStaticModel& TestMapBuilder::staticModel(int32_t index) const {
  return impl_->staticModels.at(size_t(index));
}

namespace {

// Appends the hulls and their slabs to the shared arrays and notes where each run starts, so a
// start index must be read before its entries are pushed. The indexes are stored in 16 bits.
void addHulls(const std::vector<TestTriggerHull>& hulls, std::vector<CmTriggerHull>& outHulls,
              std::vector<CmTriggerBand>& outSlabs, CmTriggerModel* model) {
  model->firstHull = uint16_t(outHulls.size());
  model->hullCount = uint16_t(hulls.size());
  for (const TestTriggerHull& h : hulls) {
    CmTriggerHull hull{};
    for (int i = 0; i < 3; ++i) {
      hull.bounds.midPoint[i] = (h.mins[i] + h.maxs[i]) * 0.5f;
      hull.bounds.halfSize[i] = hull.bounds.midPoint[i] - h.mins[i];
    }
    hull.contents = h.contents;
    hull.firstSlab = uint16_t(outSlabs.size());
    hull.slabCount = uint16_t(h.slabs.size());
    for (const auto& s : h.slabs) outSlabs.push_back(CmTriggerBand{{s.dir[0], s.dir[1], s.dir[2]}, s.midPoint, s.halfWidth});
    outHulls.push_back(hull);
  }
}

}  // namespace

int32_t TestMapBuilder::addTriggerModel(uint32_t contents, const std::vector<TestTriggerHull>& hulls) {
  CmTriggerModel m{};
  // These contents are taken as given and not derived from the hulls, while addArea() merges those
  // of its hulls.
  m.contents = contents;
  addHulls(hulls, impl_->triggerHulls, impl_->triggerSlabs, &m);
  impl_->triggerModels.push_back(m);
  return int32_t(impl_->triggerModels.size() - 1);
}

int32_t TestMapBuilder::addTriggerBox(const float* mins, const float* maxs, uint32_t contents) {
  TestTriggerHull h{};
  std::memcpy(h.mins, mins, sizeof(h.mins));
  std::memcpy(h.maxs, maxs, sizeof(h.maxs));
  h.contents = contents;
  return addTriggerModel(contents, {h});
}

int32_t TestMapBuilder::addArea(const char* name, const float* origin, float scale,
                                const std::vector<TestTriggerHull>& hulls) {
  CmTriggerModel m{};
  for (const TestTriggerHull& h : hulls) m.contents |= h.contents;
  addHulls(hulls, impl_->areaHulls, impl_->areaSlabs, &m);
  impl_->areaModels.push_back(m);
  impl_->areaNames.emplace_back(name);
  CmArea area{};
  std::memcpy(area.origin, origin, sizeof(area.origin));
  // Areas keep models, hulls and slabs apart from the ordinary triggers, so this index counts
  // within areaModels alone.
  area.triggerModel = uint16_t(impl_->areaModels.size() - 1);
  area.scale = scale;
  impl_->areas.push_back(area);
  return int32_t(impl_->areas.size() - 1);
}

CollisionMap* TestMapBuilder::build() {
  Impl& m = *impl_;
  // Later calls return the same map; sources or limits changed in between are not laid out.
  if (m.built) return m.map.get();
  m.built = true;
  m.leafItemLimit = leafItemLimit_;
  m.partitionLimit = partitionTriangleLimit_;
  // The names are final by now, so pointers to their text stay valid.
  for (size_t i = 0; i < m.materials.size(); ++i) m.materials[i].name = m.materialNames[i].c_str();
  m.layout();

  m.map.reset(new CollisionMap{});
  CollisionMap& map = *m.map;
  map.name = name_.c_str();
  m.fillGeometry(map.world);
  map.geometry = &map.world;
  map.nodeCount = uint32_t(m.nodes.size());
  map.nodes = m.nodes.data();
  map.leafCount = uint32_t(m.leafs.size());
  map.leafs = m.leafs.data();
  for (CModel& model : m.models) model.geometry = &map.world;
  map.modelCount = uint32_t(m.models.size());
  map.models = m.models.data();

  m.entityText.assign(entityString_.begin(), entityString_.end());
  m.entityText.push_back('\0');
  m.mapEnts.name = name_.c_str();
  m.mapEnts.entityString = m.entityText.data();
  // The length counts the terminating zero: a text of 3 characters gives 4.
  m.mapEnts.entityStringLength = int32_t(entityString_.size() + 1);
  m.mapEnts.triggers = makeTriggerSet(m.triggerModels, m.triggerHulls, m.triggerSlabs);
  map.mapEnts = &m.mapEnts;
  for (size_t i = 0; i < m.areas.size(); ++i) m.areas[i].name = m.areaNames[i].c_str();
  map.areas = m.areas.data();
  map.areaCount = uint8_t(m.areas.size());
  map.areaTriggers = makeTriggerSet(m.areaModels, m.areaHulls, m.areaSlabs);
  m.reserved = reservedNames_;
  map.reservedEntityNameCount = uint32_t(m.reserved.size());
  map.reservedEntityNames = m.reserved.data();
  map.checksum = checksum_;
  return &map;
}

uint32_t TestMapBuilder::install() {
  CollisionMap* map = build();
  // The map is registered before CM_LoadMap() asks for it by name. The checksum returned is 0 if
  // the load leaves it unset.
  CM_InstallCollisionMap(map);
  uint32_t checksum = 0;
  CM_LoadMap(name_.c_str(), &checksum);
  return checksum;
}

AddonMapEnts* TestMapBuilder::buildAddon(uint32_t reservedModels) {
  Impl& m = *impl_;
  build();
  if (!m.addon) {
    m.addonGeometry.reset(new CollisionGeometry{});
    m.fillGeometry(*m.addonGeometry);
    // The addon's models start after reservedModels blank entries, and the world model is left
    // out. With 3 reserved and models 1 and 2 in the builder, these land at 3 and 4 and the count
    // is 5. If the builder has only the world, the count is 0. The number passed matters on the
    // first call only, as the addon is kept.
    m.addonModels.assign(reservedModels, CModel{});
    for (size_t k = 1; k < m.models.size(); ++k) {
      CModel model = m.models[k];
      // The copies must name the addon's geometry, since they were built pointing at the map's.
      model.geometry = m.addonGeometry.get();
      m.addonModels.push_back(model);
    }
    m.addon.reset(new AddonMapEnts{});
    m.addon->name = name_.c_str();
    m.addon->entityString = m.entityText.data();
    m.addon->entityStringLength = int32_t(m.entityText.size());
    m.addon->triggers = m.mapEnts.triggers;
    m.addon->geometry = m.addonGeometry.get();
    m.addon->modelCount = m.models.size() > 1 ? uint32_t(m.addonModels.size()) : 0;
    m.addon->models = m.addonModels.data();
  }
  return m.addon.get();
}

// This and the counts below read the laid-out arrays, so they are 0 before build().
uint32_t TestMapBuilder::brushCount() const { return uint32_t(impl_->brushes.size()); }
uint32_t TestMapBuilder::triangleCount() const { return uint32_t(impl_->triIndices.size() / 3); }
uint32_t TestMapBuilder::partitionCount() const { return uint32_t(impl_->partitions.size()); }
uint32_t TestMapBuilder::nodeCount() const { return uint32_t(impl_->nodes.size()); }
uint32_t TestMapBuilder::leafCount() const { return uint32_t(impl_->leafs.size()); }

// ---- engine ----------------------------------------------------------------------

namespace {
void consoleToStderr(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}
}  // namespace

namespace {
// Carries the addon to the hook, which is a plain function pointer and can't capture it.
AddonMapEnts* g_testAddon;
}  // namespace

void CmTest_LoadAddon(const char* mapName, AddonMapEnts* addon) {
  g_testAddon = addon;
  const CmAssetHooks hooks = {nullptr, [](const char*) { return g_testAddon; }};
  CM_SetAssetHooks(&hooks);
  CM_LoadAddonMapEnts(mapName);
  // The hooks live on this function's stack, so they are withdrawn before it returns.
  CM_SetAssetHooks(nullptr);
  g_testAddon = nullptr;
}

void CmTest_LinkEntity(uint16_t entnum, const float* mins, const float* maxs, uint32_t contents,
                       uint32_t linkContents) {
  GameEntity* ent = G_GetEntity(entnum);
  // The entity's own contents and box are set before linking, so hooks that read the entity agree
  // with its link. linkContents goes to the link alone and may differ.
  ent->contents = contents;
  for (int i = 0; i < 3; ++i) {
    ent->absMidPoint[i] = (mins[i] + maxs[i]) * 0.5f;
    ent->absHalfSize[i] = ent->absMidPoint[i] - mins[i];
  }
  CM_LinkEntity(CM_GetEntityLink(entnum), mins, maxs, linkContents);
}

void CmTest_UnlinkEntity(uint16_t entnum) { CM_UnlinkEntity(CM_GetEntityLink(entnum)); }

void CmTest_StartEngine() {
  Sys_SetUnattended();
  ShimConsole_SetOutputSinkForTest(consoleToStderr);
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_ResetErrorState();
  // Clears what an earlier test may have left behind before the hooks are installed. Recorder
  // answers set before this point are lost.
  CM_Shutdown();
  CmTest_ResetWalkRecorder();
  SV_InstallCollisionHooks();
  XModel_InstallCollisionHooks();
  Hunk_Init();
  ScrString_Init();
}

void CmTest_StopEngine() {
  CM_Shutdown();
  CmTest_ResetWalkRecorder();
  Hunk_Clear();
  Com_ResetErrorState();
  // The sink is removed last, so messages printed while shutting down still reach stderr.
  ShimConsole_SetOutputSinkForTest(nullptr);
}
