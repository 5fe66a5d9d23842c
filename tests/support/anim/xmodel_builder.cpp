// Model records for the animation tests.
#include "xmodel_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "anim/dobj.h"
#include "database/records/db_records.h"
#include "database/db_record_hooks.h"
#include "renderer/r_public.h"
#include "anim/xsurface_collision.h"

// Builds model records in memory, from bare skeletons to models with LODs, materials, collision
// trees and IK definitions. model() makes the record and its per-bone arrays, and the setters then
// change that record in place. setLocalPose() feeds computeBasePose(), which derives every bone's
// model-space pose from its parent's. addLod() and addCollisionSurface() append to one material
// slot list per model and publish its address again after each change. boxModel(), ikArm(),
// footLeg() and expressionBone() are ready-made combinations of these steps.
ScrString XModelBuilder::name(const char* text) { return ScrString_Intern(text, 0); }

const char* XModelBuilder::keep(const std::string& text) { return texts_.emplace_back(text).c_str(); }

// parentList, quats and trans cover child bones only, so bone b is found at index b - roots.
// baseMat, boneInfo and partClassification cover all bones and are indexed by b itself.
XModel* XModelBuilder::model(const std::string& modelName, const std::vector<std::string>& bones, uint8_t roots,
                             const std::vector<uint8_t>& parentDistances) {
  // numBones is a uint8_t, and more roots than bones would make the child count below wrap around.
  if (bones.size() > 255 || roots > bones.size()) throw std::invalid_argument("bone counts");
  XModel& m = models_.emplace_back();
  m = XModel{};
  m.name = keep(modelName);
  m.numBones = uint8_t(bones.size());
  m.numRootBones = roots;
  m.boneNames = array<ScrString>(bones.size() + 1);
  for (size_t i = 0; i < bones.size(); ++i) m.boneNames[i] = name(bones[i].c_str());
  const size_t others = bones.size() - roots;
  m.parentList = array<uint8_t>(others + 1);
  // A distance counts back from the bone to its parent, so the default of 1 makes a chain. A list
  // that is given but too short throws from at().
  for (size_t i = 0; i < others; ++i) m.parentList[i] = parentDistances.empty() ? 1 : parentDistances.at(i);
  m.quats = array<int16_t>(4 * others + 4);
  for (size_t i = 0; i < others; ++i) m.quats[4 * i + 3] = 32767;
  m.trans = array<float>(3 * others + 3);
  m.partClassification = array<uint8_t>(bones.size() + 1);
  m.baseMat = array<XModelBasePose>(bones.size() + 1);
  for (size_t i = 0; i < bones.size(); ++i) {
    m.baseMat[i].values[3] = 1.0f;  // identity rotation
    m.baseMat[i].values[7] = 2.0f;  // 2 / |q|^2
  }
  // 28 bytes per bone are the seven floats that setHitVolume() writes.
  m.boneInfo = array<uint8_t>(28 * bones.size() + 28);
  XModelWriteField(&m, XMODEL_SCALE_OFFSET, 1.0f);  // translations as given
  return &m;
}

// A count of 3 with prefix "j" gives bones j0, j1 and j2. Roots and parent distances are left to
// the defaults of model().
XModel* XModelBuilder::chain(const std::string& modelName, const std::string& prefix, int32_t count) {
  std::vector<std::string> bones;
  for (int32_t i = 0; i < count; ++i) bones.push_back(prefix + std::to_string(i));
  return model(modelName, bones);
}

// Stores the part pointers without copying the models, so the parts have to live as long as the
// composite. It has no bones of its own.
XModel* XModelBuilder::composite(const std::string& modelName, const std::vector<XModel*>& parts) {
  XModel& m = models_.emplace_back();
  m = XModel{};
  m.name = keep(modelName);
  m.flags = XMODEL_FLAG_COMPOSITE;
  m.numParts = uint8_t(parts.size());
  m.parts = array<XModel*>(parts.size() + 1);
  for (size_t i = 0; i < parts.size(); ++i) m.parts[i] = parts[i];
  return &m;
}

void XModelBuilder::setRadius(XModel* model, float radius) { XModelWriteField(model, XMODEL_RADIUS_OFFSET, radius); }

void XModelBuilder::setBounds(XModel* model, const XModelBounds& bounds) {
  XModelWriteField(model, XMODEL_BOUNDS_OFFSET, bounds);
}

void XModelBuilder::setContents(XModel* model, uint32_t contents) {
  XModelWriteField(model, XMODEL_CONTENTS_OFFSET, contents);
}

// Replaces the whole flag word. For a composite model, the new value has to include
// XMODEL_FLAG_COMPOSITE.
void XModelBuilder::setFlags(XModel* model, uint16_t flags) { model->flags = flags; }

void XModelBuilder::setLodRampType(XModel* model, uint8_t ramp) {
  XModelWriteField(model, XMODEL_LOD_RAMP_TYPE_OFFSET, ramp);
}

void XModelBuilder::setBlendShapes(XModel* model, uint16_t weights, uint16_t targets) {
  model->numScriptStrings = weights;
  model->scriptStrings = array<ScrString>(size_t(weights) + 1);
  for (uint16_t i = 0; i < weights; ++i) model->scriptStrings[i] = name(("shape" + std::to_string(i)).c_str());
  XModelWriteField(model, XMODEL_BLEND_SHAPE_TARGET_COUNT_OFFSET, targets);
}

void XModelBuilder::setHitVolume(XModel* model, int32_t bone, const float* offset, const float* halfSize,
                                 uint8_t hitClass) {
  float info[7];
  std::memcpy(info, offset, 3 * sizeof(float));
  std::memcpy(info + 3, halfSize, 3 * sizeof(float));
  // The squared length of the half-size vector: a half size of (1, 2, 2) gives 9.
  info[6] = halfSize[0] * halfSize[0] + halfSize[1] * halfSize[1] + halfSize[2] * halfSize[2];
  std::memcpy(model->boneInfo + 28 * bone, info, sizeof(info));
  model->partClassification[bone] = hitClass;
}

// Replaces the model's collision records. addCollisionSurface() writes the same two fields from
// its own list, so whichever is called last decides them.
void XModelBuilder::setCollSurfs(XModel* model, const std::vector<XModelBounds>& boxes) {
  model->numEntries208 = uint16_t(boxes.size());
  model->entries208 = array<uint8_t>(sizeof(XModelCollSurf) * boxes.size() + 1);
  for (size_t i = 0; i < boxes.size(); ++i) {
    XModelCollSurf surf{};
    std::memcpy(surf.bounds, &boxes[i], sizeof(surf.bounds));
    // Read at the time of the call, so later changes to the model do not reach these records.
    surf.contents = XModelGetFlags(model);
    std::memcpy(model->entries208 + i * sizeof(surf), &surf, sizeof(surf));
  }
}

void XModelBuilder::addLod(XModel* model, float dist, const std::vector<Material*>& materials,
                           const std::vector<int32_t>& bones) {
  if (model->numLods >= XMODEL_MAX_LODS) throw std::length_error("LODs");
  std::vector<Material*>& slots = slots_[model];
  XModelLod& lod = model->lodInfo[model->numLods++];
  lod.dist = dist;
  // The slot list runs across all LODs, and each LOD starts where the previous ones ended. After a
  // first LOD with two materials, the next has surfIndex 2.
  lod.surfIndex = uint16_t(slots.size());
  lod.numsurfs = uint16_t(materials.size());
  // Bones count from the top bit of each word: bone 33 sets 0x40000000 in word 1.
  for (int32_t b : bones) lod.partBits[b >> 5] |= 0x80000000u >> (b & 31);
  slots.insert(slots.end(), materials.begin(), materials.end());
  // The insert may have moved the vector's storage, so the pointer has to be taken again each
  // time.
  model->materialHandles = slots.data();
  model->numsurfs = uint8_t(slots.size());
}

Material* XModelBuilder::material(const std::string& materialName, const std::vector<std::string>& samplers) {
  return fillMaterial(&materials_.emplace_back(), materialName, samplers);
}

// The caller provides the storage, which is overwritten completely. The name and the texture array
// belong to the builder, which therefore has to outlive the material.
Material* XModelBuilder::fillMaterial(Material* storage, const std::string& materialName,
                                      const std::vector<std::string>& samplers) {
  Material& m = *storage;
  m = Material{};
  m.info.name = keep(materialName);
  m.textureCount = uint8_t(samplers.size());
  m.textures = array<MaterialTexture>(samplers.size() + 1);
  for (size_t i = 0; i < samplers.size(); ++i) {
    MaterialTextureSetNameHash(&m.textures[i], R_HashString(samplers[i].c_str()));
    m.textures[i].semantic = uint8_t(i + 1);
  }
  return &m;
}

GfxImage* XModelBuilder::image(const std::string& imageName) {
  GfxImage& image = images_.emplace_back();
  image = GfxImage{};
  image.name = keep(imageName);
  return &image;
}

// ---- collision surfaces ----------------------------------------------------

namespace {

// Maps each component from -1 .. 1 to 0 .. 1023 in ten bits, x lowest, with the top two bits set.
// (0, 0, 1) becomes 512, 512, 1023, which is 0xFFF80200. Clamping keeps a component from spilling
// into its neighbour's bits.
uint32_t packNormal(const float* n) {
  uint32_t word = 0xC0000000u;
  for (int i = 0; i < 3; ++i) {
    const float c = std::fmax(-1.0f, std::fmin(1.0f, n[i]));
    word |= uint32_t(std::floor((c + 1.0f) * 0.5f * 1023.0f + 0.5f)) << (10 * i);
  }
  return word;
}

// Builds the tree of one triangle list, with triangle numbers relative to that list. offset, scale
// and a first node have to be in place before fill(0, ...) runs.
struct TreeBuild {
  const std::vector<XModelBuilder::Triangle>* triangles;
  int32_t leafSize, fanOut;
  float offset[3], scale[3];
  std::vector<XSurfaceCollisionNode> nodes;
  std::vector<uint16_t> entries;

  void boxOf(const std::vector<uint32_t>& set, float* lo, float* hi) const {
    for (int i = 0; i < 3; ++i) {
      lo[i] = INFINITY;
      hi[i] = -INFINITY;
    }
    for (uint32_t t : set)
      for (const auto& c : (*triangles)[t].corners)
        for (int i = 0; i < 3; ++i) {
          lo[i] = std::fmin(lo[i], c[i]);
          hi[i] = std::fmax(hi[i], c[i]);
        }
  }
  // Node `index` over the triangles of `set`: children get consecutive nodes.
  void fill(size_t index, std::vector<uint32_t> set) {
    float lo[3], hi[3];
    boxOf(set, lo, hi);
    XSurfaceCollisionNode node{};
    for (int i = 0; i < 3; ++i) {
      // Minimums round down and maximums round up, so that rounding can only enlarge the box: 12.4
      // .. 20.2 in scaled units becomes 12 .. 21.
      node.mins[i] = uint16_t(std::clamp(std::floor((lo[i] + offset[i]) * scale[i]), 0.0f, 65535.0f));
      node.maxs[i] = uint16_t(std::clamp(std::ceil((hi[i] + offset[i]) * scale[i]), 0.0f, 65535.0f));
    }
    if (int32_t(set.size()) <= leafSize) {
      // Consecutive pairs share one entry.
      std::sort(set.begin(), set.end());
      node.first = uint16_t(entries.size());
      for (size_t k = 0; k < set.size(); ++k) {
        // Triangles 4, 5, 6 and 9 give three entries: the flag plus 4 for the pair, then 6 and 9.
        // This needs the sorted order.
        if (k + 1 < set.size() && set[k + 1] == set[k] + 1) {
          entries.push_back(uint16_t(XSURFACE_LEAF_FLAG + set[k]));
          ++k;
        } else {
          entries.push_back(uint16_t(set[k]));
        }
      }
      // The flag in count marks a leaf, whose first is an index into entries. In an inner node,
      // first is an index into nodes.
      node.count = uint16_t(XSURFACE_LEAF_FLAG + (entries.size() - node.first));
      nodes[index] = node;
      return;
    }
    // Split along the longest axis into fanOut runs of triangle centres.
    int axis = 0;
    for (int i = 1; i < 3; ++i)
      if (hi[i] - lo[i] > hi[axis] - lo[axis]) axis = i;
    auto centre = [&](uint32_t t) {
      const auto& c = (*triangles)[t].corners;
      // The sum of the corners orders triangles just as their mean would, so there is no division.
      return c[0][axis] + c[1][axis] + c[2][axis];
    };
    std::stable_sort(set.begin(), set.end(), [&](uint32_t a, uint32_t b) { return centre(a) < centre(b); });
    // Never more groups than triangles, so no child is empty. With a fan-out of at least 2, every
    // child is smaller than its parent, which ends the recursion.
    const size_t groups = std::min(size_t(fanOut), set.size());
    node.count = uint16_t(groups);
    node.first = uint16_t(nodes.size());
    nodes[index] = node;
    // All children are reserved before any of them is filled, which keeps siblings consecutive
    // while deeper nodes go behind them. The resize may move the storage, so nodes are addressed
    // by index and not by reference.
    nodes.resize(nodes.size() + groups);
    for (size_t g = 0; g < groups; ++g) {
      // Seven triangles in three groups split as 2, 2 and 3.
      const size_t from = set.size() * g / groups, to = set.size() * (g + 1) / groups;
      fill(node.first + g, std::vector<uint32_t>(set.begin() + long(from), set.begin() + long(to)));
    }
  }
};

}  // namespace

// Adds one surface per call, with a section and a collision record for each list. Vertices are not
// shared, so each triangle can carry its own flat normal. The published arrays are rebuilt from
// the stored copies on each call, so changes made through an earlier returned pointer are not
// carried over.
XSurface* XModelBuilder::addCollisionSurface(XModel* model, const std::vector<CollisionList>& lists) {
  CollisionLod& coll = collision_[model];
  // The first call for a model opens a LOD for collision, and later calls reuse it. Its material
  // slots are appended one per call, so they stay contiguous only while no other LOD adds
  // materials in between.
  if (coll.lod < 0) {
    if (model->numLods >= XMODEL_MAX_LODS) throw std::length_error("LODs");
    coll.lod = model->numLods;
    addLod(model, 100000.0f, {});
    model->pad_0x201[0] = uint8_t(coll.lod);  // the collision LOD
  }
  size_t triangleCount = 0;
  for (const CollisionList& list : lists) triangleCount += list.triangles.size();
  // Vertex numbers are 16 bits wide and every triangle takes three, which allows 21845 triangles.
  // sectionCount is 8 bits wide.
  if (3 * triangleCount > 65535 || lists.size() > 255) throw std::length_error("collision surface");

  XSurface surface{};
  surface.vertCount = uint16_t(3 * triangleCount);
  surface.triCount = uint16_t(triangleCount);
  surface.sectionCount = uint8_t(lists.size());
  surface.verts = array<GfxPackedVertex>(3 * triangleCount + 1);
  surface.triIndices = array<uint16_t>(3 * triangleCount + 1);
  surface.sections = array<XSurfaceSection>(lists.size() + 1);
  // Runs on across the lists: if the first list has 4 triangles, the second starts at vertex and
  // index 12.
  uint32_t tri = 0;
  for (size_t l = 0; l < lists.size(); ++l) {
    const CollisionList& list = lists[l];
    XSurfaceSetTriList(&surface.sections[l], XSurfaceTriList{uint16_t(tri), uint16_t(list.triangles.size()),
                                                             uint16_t(3 * tri), uint16_t(3 * list.triangles.size())});
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Triangle& t : list.triangles) {
      float e1[3], e2[3], n[3];
      for (int i = 0; i < 3; ++i) {
        e1[i] = t.corners[1][i] - t.corners[0][i];
        e2[i] = t.corners[2][i] - t.corners[0][i];
      }
      // Cross product of the two edges, so the normal points to the side from which the corners
      // run counter-clockwise.
      n[0] = e1[1] * e2[2] - e1[2] * e2[1];
      n[1] = e1[2] * e2[0] - e1[0] * e2[2];
      n[2] = e1[0] * e2[1] - e1[1] * e2[0];
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // A triangle without area gets a zero normal instead of a division by zero.
      for (float& c : n) c = len > 0.0f ? c / len : 0.0f;
      const uint32_t word = packNormal(n);
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = 3 * tri + uint32_t(c);
        std::memcpy(surface.verts[v].data + XSURFACE_VERTEX_POSITION_OFFSET, t.corners[c], 3 * sizeof(float));
        std::memcpy(surface.verts[v].data + XSURFACE_VERTEX_NORMAL_OFFSET, &word, sizeof(word));
        surface.triIndices[3 * tri + uint32_t(c)] = uint16_t(v);
        for (int i = 0; i < 3; ++i) {
          lo[i] = std::fmin(lo[i], t.corners[c][i]);
          hi[i] = std::fmax(hi[i], t.corners[c][i]);
        }
      }
      ++tri;
    }
    XModelCollSurf record{};
    for (int i = 0; i < 3; ++i) {
      // An empty list still has the infinite start values in lo and hi, which would give NaN here.
      record.bounds[i] = list.triangles.empty() ? 0.0f : (lo[i] + hi[i]) * 0.5f;
      record.bounds[3 + i] = list.triangles.empty() ? 0.0f : (hi[i] - lo[i]) * 0.5f;
    }
    record.boneIdx = uint32_t(list.bone);
    record.contents = list.contents;
    record.surfFlags = list.surfFlags;
    // Pushed before the early continue, so that lists without triangles or without a tree have a
    // record too.
    coll.records.push_back(record);
    if (!list.tree || list.triangles.empty()) continue;

    // The lower limits guarantee that fill() ends: leaves take at least one triangle and inner
    // nodes have at least two children.
    TreeBuild build{&list.triangles, std::max(list.leafSize, 1), std::max(list.fanOut, 2), {}, {}, {}, {}};
    for (int i = 0; i < 3; ++i) {
      build.offset[i] = -lo[i];
      // 65000 leaves headroom below 65535 for rounding up. An axis from -8 to 8 gets offset 8 and
      // scale 4062.5, so 0 maps to 32500. A flat axis uses 1 to avoid dividing by zero.
      build.scale[i] = hi[i] > lo[i] ? 65000.0f / (hi[i] - lo[i]) : 1.0f;
    }
    std::vector<uint32_t> all(list.triangles.size());
    for (uint32_t k = 0; k < all.size(); ++k) all[k] = k;
    build.nodes.resize(1);
    build.fill(0, all);
    XSurfaceSectionData* data = array<XSurfaceSectionData>(1);
    XSurfaceSetCollisionHead(data, XSurfaceCollisionHead{{build.offset[0], build.offset[1], build.offset[2]},
                                                         {build.scale[0], build.scale[1], build.scale[2]}});
    data->entryCount = uint32_t(build.nodes.size());
    // Nodes are 16-byte aligned as stored.
    auto& block = blocks_.emplace_back(build.nodes.size() * sizeof(XSurfaceCollisionNode) + 16, uint8_t(0));
    void* p = block.data();
    size_t space = block.size();
    // The block has 16 spare bytes, so aligning the start still leaves room for all nodes.
    data->entries = static_cast<uint8_t*>(std::align(16, build.nodes.size() * sizeof(XSurfaceCollisionNode), p, space));
    std::memcpy(data->entries, build.nodes.data(), build.nodes.size() * sizeof(XSurfaceCollisionNode));
    data->valueCount = uint32_t(build.entries.size());
    data->values = array<uint16_t>(build.entries.size() + 1);
    std::memcpy(data->values, build.entries.data(), build.entries.size() * sizeof(uint16_t));
    surface.sections[l].data = data;
  }
  coll.surfaces.push_back(surface);

  // The LOD's surfaces and the model's records as contiguous arrays again.
  XModelLod& lod = model->lodInfo[coll.lod];
  XSurface* surfaces = array<XSurface>(coll.surfaces.size());
  std::copy(coll.surfaces.begin(), coll.surfaces.end(), surfaces);
  lod.surfs = surfaces;
  lod.numsurfs = uint16_t(coll.surfaces.size());
  std::vector<Material*>& slots = slots_[model];
  // Each collision surface takes a slot with no material, since numsurfs counts the slots.
  slots.push_back(nullptr);
  model->materialHandles = slots.data();
  model->numsurfs = uint8_t(slots.size());
  model->numEntries208 = uint16_t(coll.records.size());
  model->entries208 = array<uint8_t>(sizeof(XModelCollSurf) * coll.records.size());
  std::memcpy(model->entries208, coll.records.data(), sizeof(XModelCollSurf) * coll.records.size());
  return &surfaces[coll.surfaces.size() - 1];
}

// Two triangles for each of the six faces, twelve in all. For each axis a, u and v are the next
// two in cyclic order, and the four corners go round the face from (min, min).
std::vector<XModelBuilder::Triangle> XModelBuilder::boxTriangles(const float* mins, const float* maxs) {
  std::vector<Triangle> out;
  for (int a = 0; a < 3; ++a) {
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    for (int side = 0; side < 2; ++side) {
      float c[4][3];
      const float uu[4] = {mins[u], maxs[u], maxs[u], mins[u]}, vv[4] = {mins[v], mins[v], maxs[v], maxs[v]};
      for (int k = 0; k < 4; ++k) {
        c[k][a] = side ? maxs[a] : mins[a];
        c[k][u] = uu[k];
        c[k][v] = vv[k];
      }
      // u x v is +a: counter-clockwise from outside on the maximum face.
      const int order[2][6] = {{0, 2, 1, 0, 3, 2}, {0, 1, 2, 0, 2, 3}};
      for (int t = 0; t < 2; ++t) {
        Triangle tri;
        for (int k = 0; k < 3; ++k) std::memcpy(tri.corners[k], c[order[side][3 * t + k]], sizeof(tri.corners[k]));
        out.push_back(tri);
      }
    }
  }
  return out;
}

XModel* XModelBuilder::boxModel(const std::string& modelName, const float* mins, const float* maxs,
                                uint32_t contents) {
  XModel* m = model(modelName, {"tag_origin"});
  setContents(m, contents);
  XModelBounds bounds;
  float radiusSq = 0.0f;
  for (int i = 0; i < 3; ++i) {
    bounds.midPoint[i] = (mins[i] + maxs[i]) * 0.5f;
    bounds.halfSize[i] = (maxs[i] - mins[i]) * 0.5f;
    // The radius is measured from the model's origin, not the box centre: a box from (0, 0, 0) to
    // (1, 2, 2) gets 3, not 1.5.
    const float far = std::fmax(std::fabs(mins[i]), std::fabs(maxs[i]));
    radiusSq += far * far;
  }
  setBounds(m, bounds);
  setRadius(m, std::sqrt(radiusSq));
  CollisionList list;
  list.triangles = boxTriangles(mins, maxs);
  list.contents = contents;
  addCollisionSurface(m, {list});
  return m;
}

// ======== IK ========

namespace {

// Quaternions are x, y, z, w. The product turns by b first and then by a. The result is collected
// in r, so out may be one of the inputs.
void quatMul(const float* a, const float* b, float* out) {
  const float r[4] = {
      a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
      a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
      a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
      a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2],
  };
  std::memcpy(out, r, sizeof(r));
}

// Rotates v by q without building a matrix. q has to be of unit length.
void turn(const float* q, const float* v, float* out) {
  const float t[3] = {2 * (q[1] * v[2] - q[2] * v[1]), 2 * (q[2] * v[0] - q[0] * v[2]),
                      2 * (q[0] * v[1] - q[1] * v[0])};
  const float c[3] = {q[1] * t[2] - q[2] * t[1], q[2] * t[0] - q[0] * t[2], q[0] * t[1] - q[1] * t[0]};
  for (int i = 0; i < 3; ++i) out[i] = v[i] + q[3] * t[i] + c[i];
}

}  // namespace

// Accepts child bones only, and a null quat means no rotation. The rotation is stored in 16 bits,
// 0.7071 as 23170. The whole base pose is recomputed afterwards, so bones can be set in any order
// and descendants follow.
void XModelBuilder::setLocalPose(XModel* model, int32_t bone, const float* trans, const float* quat) {
  if (bone < model->numRootBones || bone >= model->numBones) throw std::invalid_argument("not a child bone");
  const int32_t k = bone - model->numRootBones;
  std::memcpy(model->trans + 3 * k, trans, 3 * sizeof(float));
  const float identity[4] = {0, 0, 0, 1};
  const float* q = quat ? quat : identity;
  for (int i = 0; i < 4; ++i) model->quats[4 * k + i] = int16_t(std::lround(q[i] * 32767.0f));
  computeBasePose(model);
}

// Walks the bones upwards by index and reads each parent's finished pose, so every parent distance
// has to be at least 1. Root bones are put at the origin without rotation.
void XModelBuilder::computeBasePose(XModel* model) {
  for (int32_t b = 0; b < model->numBones; ++b) {
    float* m = model->baseMat[b].values;
    if (b < model->numRootBones) {
      const float root[8] = {0, 0, 0, 1, 0, 0, 0, 2};
      std::memcpy(m, root, sizeof(root));
      continue;
    }
    const int32_t k = b - model->numRootBones;
    const float* p = model->baseMat[b - model->parentList[k]].values;
    float q[4];
    // The factor is 1 / 32767, the reverse of the scaling in setLocalPose().
    for (int i = 0; i < 4; ++i) q[i] = float(model->quats[4 * k + i]) * 3.051851e-5f;
    quatMul(p, q, m);
    const float l = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3]);
    // The stored rotations are rounded; without this, the error in length would grow down the
    // chain.
    for (int i = 0; i < 4; ++i) m[i] /= l;
    float t[3];
    turn(p, model->trans + 3 * k, t);
    for (int i = 0; i < 3; ++i) m[4 + i] = p[4 + i] + t[i];
    m[7] = 2.0f;
  }
}

// Flattens the definitions into shared arrays, counting in a first pass and filling in a second.
// No name count is stored per definition, so their order and types have to tell a reader where
// each one's names begin.
SkeletonScript* XModelBuilder::setIkDefs(XModel* model, const std::vector<IkDef>& defs) {
  SkeletonScript& script = scripts_.emplace_back();
  script = SkeletonScript{};
  script.name = keep(std::string(model->name) + "_ik");
  SkeletonScriptBoneSet& set = script.boneSet;
  size_t names = 0, expressions = 0, words = 0;
  for (const IkDef& d : defs) {
    names += d.names.size();
    // Only types from 3 up have a program; for lower types it is ignored. The filling loop has to
    // use the same test, or its writes would not match the sizes counted here.
    if (d.type >= 3) {
      ++expressions;
      words += d.program.size();
    }
  }
  set.byteCount = uint8_t(defs.size());
  set.bytes = array<uint8_t>(defs.size() + 1);
  set.nameCount = uint8_t(names);
  set.names = array<ScrString>(names + 1);
  set.valueCountB = uint8_t(expressions);
  set.valuesB = array<uint32_t>(expressions + 1);
  script.valueCount = uint32_t(words);
  script.values = array<uint32_t>(words + 1);
  size_t n = 0, e = 0, w = 0;
  for (size_t i = 0; i < defs.size(); ++i) {
    set.bytes[i] = defs[i].type;
    for (const std::string& bone : defs[i].names) set.names[n++] = name(bone.c_str());
    if (defs[i].type >= 3) {
      // The program's first word within script.values: programs of 4 and 6 words start at 0 and 4.
      set.valuesB[e++] = uint32_t(w);
      for (uint32_t word : defs[i].program) script.values[w++] = word;
    }
  }
  model->skeletonScript = &script;
  return &script;
}

XModel* XModelBuilder::ikArm(const std::string& modelName) {
  // 0 tag_origin, 1 clavicle, 2 upperarm, 3 forearm, 4 hand, 5 tag_target,
  // 6 tag_hint (the last two under tag_origin).
  XModel* m = model(modelName, {"tag_origin", "clavicle", "upperarm", "forearm", "hand", "tag_target", "tag_hint"}, 1,
                    {1, 1, 1, 1, 5, 6});
  // In model space the upper arm lies at (12, 0, 0), the forearm at (21.5, 3, 0) and the hand at
  // (31.5, 3, 0). The 3 in y keeps the arm from being straight. No IK definitions are set here.
  const float clavicle[3] = {2, 0, 0}, bone[3] = {10, 0, 0}, bent[3] = {9.5f, 3, 0}, target[3] = {25, 0, 0},
              hint[3] = {14, 10, 0};
  setLocalPose(m, 1, clavicle);
  setLocalPose(m, 2, bone);
  setLocalPose(m, 3, bent);
  setLocalPose(m, 4, bone);
  setLocalPose(m, 5, target);
  setLocalPose(m, 6, hint);
  return m;
}

XModel* XModelBuilder::footLeg(const std::string& modelName) {
  // 0 tag_origin, 1 pelvis, 2 hip, 3 knee, 4 foot, 5 toe.
  XModel* m = model(modelName, {"tag_origin", "pelvis", "hip", "knee", "foot", "toe"});
  // Offsets from the parent. In model space the hip is at (0, 5, 40), the knee at (1, 5, 21), the
  // foot at (0, 5, 2) and the toe at (6, 5, 0), so the knee is slightly bent forward.
  const float pelvis[3] = {0, 0, 40}, hip[3] = {0, 5, 0}, knee[3] = {1, 0, -19}, foot[3] = {-1, 0, -19},
              toe[3] = {6, 0, -2};
  setLocalPose(m, 1, pelvis);
  setLocalPose(m, 2, hip);
  setLocalPose(m, 3, knee);
  setLocalPose(m, 4, foot);
  setLocalPose(m, 5, toe);
  setIkDefs(m, {{2, {"foot"}, {}}});
  return m;
}

XModel* XModelBuilder::expressionBone(const std::string& modelName, const std::vector<uint32_t>& program) {
  XModel* m = model(modelName, {"tag_origin", "base", "driven"});
  const float base[3] = {0, 0, 10}, driven[3] = {5, 0, 0};
  setLocalPose(m, 1, base);
  setLocalPose(m, 2, driven);
  // One definition of type 4, so the program is stored and starts at word 0. The driven bone is
  // named before its base.
  setIkDefs(m, {{4, {"driven", "base"}, program}});
  return m;
}
