// Segment traces against the triangles of models' collision surfaces, in a
// DObj's current pose or in the base pose, and the triangle query of a
// surface's collision tree.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "anim/anim_public.h"
#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "anim/xmodel_trace.h"
#include "anim/xsurface_collision.h"
#include "collision/cm_public.h"
#include "collision/cm_records.h"
#include "core/math/math_vector.h"

namespace {

// A 10-bit field of a packed normal back to -1..1.
constexpr float PACKED_NORMAL_BIAS = 511.5f;
constexpr float PACKED_NORMAL_SCALE = 0.0019550342f;  // 2 / 1023
// Query bounds are clamped to this before they are compared with the u16
// node values, so huge or infinite boxes stay comparable.
constexpr float QUERY_CLAMP = 1000000.0f;

std::atomic<uint32_t> g_modelCollisionTraces;

using Axes = float[3][3];

void axesOf(const DObjAnimMat& m, Axes axes) { DObjAnimMatAxes(m.quat, m.transWeight, axes); }


// R v and R^T v.
void rotate(const Axes axes, const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = v[0] * axes[0][i] + v[1] * axes[1][i] + v[2] * axes[2][i];
}
void unrotate(const Axes axes, const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = Vec3Dot(axes[i], v);
}

bool testBit(const uint32_t* mask, int32_t bone) { return (mask[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

// Takes points and normals between a bone's current pose and its base pose:
// base = B C^-1 current, and directions back with the inverse rotation.
struct PoseCarry {
  Axes cur, base;
  float curTrans[3], baseTrans[3];

  void set(const DObjAnimMat& current, const DObjAnimMat& basePose) {
    axesOf(current, cur);
    axesOf(basePose, base);
    std::memcpy(curTrans, current.trans, sizeof(curTrans));
    std::memcpy(baseTrans, basePose.trans, sizeof(baseTrans));
  }
  void toBase(const float* p, float* out) const {
    const float d[3] = {p[0] - curTrans[0], p[1] - curTrans[1], p[2] - curTrans[2]};
    float local[3];
    unrotate(cur, d, local);
    rotate(base, local, out);
    for (int i = 0; i < 3; ++i) out[i] += baseTrans[i];
  }
  void directionToCurrent(const float* n, float* out) const {
    float local[3];
    unrotate(base, n, local);
    rotate(cur, local, out);
  }
};

bool sameAsBase(const DObjAnimMat& a, const DObjAnimMat& b) {
  return a.quat[0] == b.quat[0] && a.quat[1] == b.quat[1] && a.quat[2] == b.quat[2] && a.quat[3] == b.quat[3] &&
         a.trans[0] == b.trans[0] && a.trans[1] == b.trans[1] && a.trans[2] == b.trans[2];
}

// ---- segment against triangles --------------------------------------------

struct TriangleTrace {
  TraceExtents extents;  // of the segment (start and end in it)
  float delta[3];
  float fraction;  // the limit, lowered by every hit
  float normal[3];
  bool hit = false;
};

// The three corners of a surface triangle; false for indices the surface
// lacks.
bool corners(const XSurface& surface, uint32_t triangle, float (*out)[3]) {
  if (triangle >= surface.triCount) return false;
  for (int c = 0; c < 3; ++c) {
    const uint16_t vertex = surface.triIndices[3 * triangle + uint32_t(c)];
    if (vertex >= surface.vertCount) return false;
    XSurfaceGetVertexPosition(surface, vertex, out[c]);
  }
  return true;
}

// Four triangles at once, lane by lane over gathered arrays (unused lanes
// are degenerate and never hit). A segment hits a triangle it enters from
// the front: along -n with n = (b - a) x (c - a), at a parameter from 0 up
// to below the current fraction.
void testFour(const XSurface& surface, const uint32_t* triangles, int32_t count, TriangleTrace& t) {
  float a[3][4] = {}, e1[3][4] = {}, e2[3][4] = {};
  for (int32_t lane = 0; lane < count; ++lane) {
    float p[3][3];
    if (!corners(surface, triangles[lane], p)) continue;
    for (int i = 0; i < 3; ++i) {
      a[i][lane] = p[0][i];
      e1[i][lane] = p[1][i] - p[0][i];
      e2[i][lane] = p[2][i] - p[0][i];
    }
  }
  const float* s = t.extents.start;
  const float* d = t.delta;
  float hitT[4];
  bool hits[4];
  for (int lane = 0; lane < 4; ++lane) {
    // Moeller-Trumbore with the back faces culled: det = -(n . d).
    const float px = d[1] * e2[2][lane] - d[2] * e2[1][lane];
    const float py = d[2] * e2[0][lane] - d[0] * e2[2][lane];
    const float pz = d[0] * e2[1][lane] - d[1] * e2[0][lane];
    const float det = e1[0][lane] * px + e1[1][lane] * py + e1[2][lane] * pz;
    const float tx = s[0] - a[0][lane], ty = s[1] - a[1][lane], tz = s[2] - a[2][lane];
    const float u = tx * px + ty * py + tz * pz;
    const float qx = ty * e1[2][lane] - tz * e1[1][lane];
    const float qy = tz * e1[0][lane] - tx * e1[2][lane];
    const float qz = tx * e1[1][lane] - ty * e1[0][lane];
    const float v = d[0] * qx + d[1] * qy + d[2] * qz;
    const float w = e2[0][lane] * qx + e2[1][lane] * qy + e2[2][lane] * qz;
    hits[lane] = det > 0.0f && u >= 0.0f && v >= 0.0f && u + v <= det && w >= 0.0f && w < t.fraction * det;
    hitT[lane] = det > 0.0f ? w / det : 1.0f;
  }
  for (int lane = 0; lane < count; ++lane) {
    if (!hits[lane] || !(hitT[lane] < t.fraction)) continue;
    const float n[3] = {e1[1][lane] * e2[2][lane] - e1[2][lane] * e2[1][lane],
                        e1[2][lane] * e2[0][lane] - e1[0][lane] * e2[2][lane],
                        e1[0][lane] * e2[1][lane] - e1[1][lane] * e2[0][lane]};
    const float lengthSq = Vec3Dot(n, n);
    if (!(lengthSq > 0.0f)) continue;
    const float inv = 1.0f / std::sqrt(lengthSq);
    t.fraction = hitT[lane];
    for (int i = 0; i < 3; ++i) t.normal[i] = n[i] * inv;
    t.hit = true;
  }
}

// Collects triangle numbers four at a time and hands each full set on.
template <typename Flush>
struct TriangleQueue {
  uint32_t triangles[4];
  int32_t count = 0;
  Flush flush;
  bool add(uint32_t triangle) {
    triangles[count++] = triangle;
    if (count < 4) return true;
    count = 0;
    return flush(triangles, 4);
  }
  bool finish() {
    const int32_t n = count;
    count = 0;
    return n == 0 || flush(triangles, n);
  }
};

bool hasTree(const XSurfaceSectionData* data) {
  if (data == nullptr || data->entryCount == 0 || data->entries == nullptr) return false;
  const XSurfaceCollisionHead head = XSurfaceGetCollisionHead(*data);
  return head.scale[0] != 0.0f && head.scale[1] != 0.0f && head.scale[2] != 0.0f;
}

// Walks the tree depth first over the nodes `accept` lets through, handing
// each leaf's triangles (surface numbers) to `take`. Answers false when the
// pending nodes outgrew the stack, when the tree is malformed (it revisits
// nodes) or when `take` answered false.
template <typename Accept, typename Take>
bool walkTree(const XSurfaceSectionData& data, const XSurfaceTriList& list, Accept accept, Take take) {
  uint16_t stack[XSURFACE_QUERY_STACK_SIZE];
  int32_t depth = 0;
  stack[depth++] = 0;
  uint32_t visits = 0;
  while (depth > 0) {
    const uint16_t index = stack[--depth];
    if (index >= data.entryCount) continue;
    // A tree visits each node at most once; more visits mean a cycle.
    if (++visits > data.entryCount) return false;
    const XSurfaceCollisionNode node = XSurfaceGetCollisionNode(data, index);
    if (!accept(node)) continue;
    if (node.count < XSURFACE_LEAF_FLAG) {
      for (uint32_t c = 0; c < node.count; ++c) {
        if (depth == XSURFACE_QUERY_STACK_SIZE) return false;
        stack[depth++] = uint16_t(node.first + c);
      }
      continue;
    }
    const uint32_t entries = node.count - XSURFACE_LEAF_FLAG;
    for (uint32_t k = 0; k < entries; ++k) {
      const uint32_t at = uint32_t(node.first) + k;
      if (at >= data.valueCount || data.values == nullptr) break;
      const uint16_t entry = data.values[at];
      const uint32_t first = entry < XSURFACE_LEAF_FLAG ? entry : entry - XSURFACE_LEAF_FLAG;
      const uint32_t n = entry < XSURFACE_LEAF_FLAG ? 1 : 2;
      for (uint32_t i = 0; i < n; ++i) {
        if (first + i >= list.triangleCount) continue;
        if (!take(uint32_t(list.firstTriangle) + first + i)) return false;
      }
    }
  }
  return true;
}

// The triangles of one list against the segment: through its tree when it
// has one, else all of them (also when the tree walk could not finish).
void traceList(const XSurface& surface, const XSurfaceSection& section, TriangleTrace& t) {
  const XSurfaceTriList list = XSurfaceGetTriList(section);
  auto flush = [&](const uint32_t* tris, int32_t n) {
    testFour(surface, tris, n, t);
    return true;
  };
  const XSurfaceSectionData* data = section.data;
  if (hasTree(data)) {
    const XSurfaceCollisionHead head = XSurfaceGetCollisionHead(*data);
    TriangleQueue<decltype(flush)> queue{{}, 0, flush};
    auto accept = [&](const XSurfaceCollisionNode& node) {
      CmBounds box;
      for (int i = 0; i < 3; ++i) {
        const float lo = float(node.mins[i]) / head.scale[i] - head.offset[i];
        const float hi = float(node.maxs[i]) / head.scale[i] - head.offset[i];
        box.midPoint[i] = (lo + hi) * 0.5f;
        box.halfSize[i] = std::max(hi - box.midPoint[i], box.midPoint[i] - lo);
      }
      return !CM_TraceMissesBox(&t.extents, &box, t.fraction);
    };
    const bool complete = walkTree(*data, list, accept, [&](uint32_t tri) { return queue.add(tri); });
    queue.finish();
    if (complete) return;
  }
  TriangleQueue<decltype(flush)> queue{{}, 0, flush};
  for (uint32_t i = 0; i < list.triangleCount; ++i) queue.add(uint32_t(list.firstTriangle) + i);
  queue.finish();
}

// What a pose trace knows of the DObj; null for the base pose.
struct PoseSource {
  const DObjAnimMat* mats;  // the DObj's bone matrices
  int32_t firstBone;
  uint32_t hidden[DOBJ_BONE_MASK_WORDS];
};

// One model's collision surfaces against start..end (model space). The
// collision surface records go one per triangle list, in list order across
// the collision LOD's surfaces.
int32_t traceModel(const XModel* model, const PoseSource* pose, DObjTraceResult* result, const float* start,
                   const float* end, uint32_t contents) {
  const int32_t lod = XModelGetCollLod(model);
  if (lod < 0) return -1;
  const XSurface* surfaces = nullptr;
  const int32_t surfaceCount = XModelGetLodSurfaces(model, &surfaces, lod);
  if (surfaces == nullptr || model->entries208 == nullptr) return -1;
  const DObjAnimMat* basePose = XModelGetBasePose(model);
  int32_t hitBone = -1;
  uint32_t record = 0;
  for (int32_t s = 0; s < surfaceCount; ++s) {
    const XSurface& surface = surfaces[s];
    if (surface.sections == nullptr) {
      record += surface.sectionCount;
      continue;
    }
    for (uint32_t l = 0; l < surface.sectionCount; ++l, ++record) {
      if (record >= model->numEntries208) return hitBone;
      const XModelCollSurf coll = XModelReadCollSurf(model, record);
      if (!(coll.contents & contents) || coll.boneIdx >= model->numBones) continue;
      const int32_t bone = int32_t(coll.boneIdx);
      TriangleTrace t;
      bool carried = false;
      PoseCarry carry;
      if (pose) {
        const int32_t objBone = pose->firstBone + bone;
        if (testBit(pose->hidden, objBone)) continue;
        const DObjAnimMat& current = pose->mats[objBone];
        if (basePose && !sameAsBase(current, basePose[bone])) {
          carry.set(current, basePose[bone]);
          carry.toBase(start, t.extents.start);
          carry.toBase(end, t.extents.end);
          carried = true;
        }
      }
      if (!carried) {
        std::memcpy(t.extents.start, start, 3 * sizeof(float));
        std::memcpy(t.extents.end, end, 3 * sizeof(float));
      }
      CM_CalcTraceExtents(&t.extents);
      CmBounds bounds;
      std::memcpy(&bounds, coll.bounds, sizeof(bounds));
      if (CM_TraceMissesBox(&t.extents, &bounds, result->fraction)) continue;
      for (int i = 0; i < 3; ++i) t.delta[i] = t.extents.end[i] - t.extents.start[i];
      t.fraction = result->fraction;
      traceList(surface, surface.sections[l], t);
      if (!t.hit) continue;
      result->fraction = t.fraction;
      if (carried) {
        carry.directionToCurrent(t.normal, result->normal);
      } else {
        std::memcpy(result->normal, t.normal, sizeof(result->normal));
      }
      result->surfaceFlags = coll.surfFlags;
      hitBone = bone;
    }
  }
  return hitBone;
}

void clearResult(DObjTraceResult* result) {
  const float fraction = result->fraction;
  *result = DObjTraceResult{};
  result->fraction = fraction;
  result->partIndex = DOBJ_TRACE_NO_PART;
}

void recordPart(DObjTraceResult* result, const XModel* model, int32_t slot, int32_t bone) {
  result->modelIndex = uint16_t(slot);
  result->partIndex = uint8_t(bone);
  result->partName = model->boneNames ? model->boneNames[bone] : 0;
}

}  // namespace

int32_t DObjTraceModelSurfaces(const DObj* obj, int32_t slot, int32_t firstBone, DObjTraceResult* result,
                               const DObjAnimMat* mats, const float* start, const float* end, uint32_t contents) {
  if (slot < 0 || slot >= obj->numModels || mats == nullptr) return -1;
  const XModel* model = obj->models[slot];
  if (XModelGetCollLod(model) < 0) return -1;
  PoseSource pose;
  pose.mats = mats;
  pose.firstBone = firstBone;
  DObjGetHidePartBits(obj, pose.hidden);
  return traceModel(model, &pose, result, start, end, contents);
}

int32_t DObjTraceSurfaces(const DObj* obj, const float* start, const float* end, uint32_t contents,
                          DObjTraceResult* result) {
  clearResult(result);
  const DObjAnimMat* mats = DObjGetBoneMatrices(obj);
  if (mats == nullptr) return -1;
  int32_t hit = -1, firstBone = 0;
  for (int32_t slot = 0; slot < obj->numModels; ++slot) {
    const XModel* model = obj->models[slot];
    const int32_t bone = DObjTraceModelSurfaces(obj, slot, firstBone, result, mats, start, end, contents);
    if (bone >= 0) {
      recordPart(result, model, slot, bone);
      hit = bone;
    }
    firstBone += model->numBones;
  }
  return hit;
}

int32_t XModelListTraceSurfaces(const DObj* obj, const float* start, const float* end, uint32_t contents,
                                DObjTraceResult* result) {
  clearResult(result);
  int32_t hit = -1;
  for (int32_t slot = 0; slot < obj->numModels; ++slot) {
    const XModel* model = obj->models[slot];
    if (!(XModelGetFlags(model) & contents)) continue;
    const int32_t bone = XModelTraceSurfaces(model, result, start, end, contents);
    if (bone >= 0) {
      recordPart(result, model, slot, bone);
      hit = bone;
    }
  }
  return hit;
}

int32_t XModelTraceSurfaces(const XModel* model, DObjTraceResult* result, const float* start, const float* end,
                            uint32_t contents) {
  return traceModel(model, nullptr, result, start, end, contents);
}

int32_t XModel_TraceCollision(const XModel* model, TraceResult* result, const float* start, const float* end,
                              uint32_t contentsMask) {
  g_modelCollisionTraces.fetch_add(1, std::memory_order_relaxed);
  DObjTraceResult local{};
  local.fraction = result->fraction;
  const int32_t bone = XModelTraceSurfaces(model, &local, start, end, contentsMask);
  if (bone < 0) return -1;
  result->fraction = local.fraction;
  std::memcpy(result->normal, local.normal, sizeof(local.normal));
  return bone;
}

uint32_t XModel_GetCollisionTraceCount() { return g_modelCollisionTraces.load(std::memory_order_relaxed); }

bool XSurfaceQueryTriangles(const XSurface* surface, int32_t list, const float* mins, const float* maxs,
                            XSurfaceTriangleCallback callback, void* context) {
  if (list < 0 || list >= surface->sectionCount || surface->sections == nullptr) return true;
  const XSurfaceSection& section = surface->sections[list];
  const XSurfaceSectionData* data = section.data;
  if (!hasTree(data)) return true;
  const XSurfaceCollisionHead head = XSurfaceGetCollisionHead(*data);
  float lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    lo[i] = std::clamp((mins[i] + head.offset[i]) * head.scale[i] - 0.5f, -QUERY_CLAMP, QUERY_CLAMP);
    hi[i] = std::clamp((maxs[i] + head.offset[i]) * head.scale[i] + 0.5f, -QUERY_CLAMP, QUERY_CLAMP);
  }
  auto flush = [&](const uint32_t* tris, int32_t n) {
    XSurfaceTriangleBatch batch{};
    for (int32_t k = 0; k < n; ++k) {
      if (!corners(*surface, tris[k], batch.positions[batch.count])) continue;
      for (int c = 0; c < 3; ++c) {
        const uint32_t word = XSurfaceGetVertexNormalWord(*surface, surface->triIndices[3 * tris[k] + uint32_t(c)]);
        for (int i = 0; i < 3; ++i)
          batch.normals[batch.count][c][i] = (float((word >> (10 * i)) & 0x3FF) - PACKED_NORMAL_BIAS) * PACKED_NORMAL_SCALE;
      }
      batch.triangles[batch.count++] = tris[k];
    }
    return batch.count == 0 || callback(context, batch);
  };
  TriangleQueue<decltype(flush)> queue{{}, 0, flush};
  auto overlaps = [&](const XSurfaceCollisionNode& node) {
    for (int i = 0; i < 3; ++i)
      if (float(node.maxs[i]) < lo[i] || float(node.mins[i]) > hi[i]) return false;
    return true;
  };
  const XSurfaceTriList triList = XSurfaceGetTriList(section);
  if (!walkTree(*data, triList, overlaps, [&](uint32_t tri) { return queue.add(tri); })) return false;
  return queue.finish();
}
