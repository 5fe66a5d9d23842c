// Base behaviour of the shape interface, mesh candidate lists and the mesh
// overlap test.
#include "physics/library/qv_shape.h"

#include <cstring>

#include "physics/library/qv_memory.h"
#include "physics/library/qv_triangle.h"

// ---- base operations --------------------------------------------------------

qvAABB qvShape::ComputeSweptBounds(const qvFrame&, const qvFrame&) const { return {qvVec_Zero(), qvVec_Zero()}; }

qvMassData qvShape::ComputeMass(float) const {
  qvMassData m;
  m.inertia = {{qvVec_Zero(), qvVec_Zero(), qvVec_Zero()}};
  m.center = qvVec_Zero();
  m.mass = 0.0f;
  return m;
}

qvVec qvShape::GetCentroid() const { return qvVec_Zero(); }
qvVec qvShape::GetSurfaceArea() const { return qvVec_Zero(); }
qvVec qvShape::GetVolume() const { return qvVec_Zero(); }
qvVec qvShape::GetProjectedArea(qvVec) const { return qvVec_Zero(); }

// The centroid is written even though the volume is zero, so a caller can read it without testing
// the result first.
qvVec qvShape::ComputeSubmergedVolume(qvVec* centroid, const qvTransform&, qvVec, qvVec) const {
  *centroid = qvVec_Zero();
  return qvVec_Zero();
}

void qvShape::Scale(qvVec) {}

// ---- candidate lists --------------------------------------------------------

qvIndexList::~qvIndexList() { qvIndexList_Release(this); }

void qvIndexList_Push(qvIndexList* list, uint32_t value) {
  if (list->count == list->capacity) {
    // The capacity starts at 128 and is never zero, so doubling always makes room: the first
    // growth gives 256 entries, 1024 bytes.
    const int32_t newCapacity = list->capacity * 2;
    auto* grown = static_cast<uint32_t*>(qvAlloc(newCapacity * static_cast<int32_t>(sizeof(uint32_t)), QV_ALIGNMENT));
    std::memcpy(grown, list->data, sizeof(uint32_t) * list->count);
    // The copy has to come before this line, which may free the source. The inline room is part of
    // the list object and must never reach qvFree.
    if (list->data != list->inlineRoom) qvFree(list->data);
    list->data = grown;
    list->capacity = newCapacity;
  }
  list->data[list->count++] = value;
}

void qvIndexList_Release(qvIndexList* list) {
  // A second call, such as the destructor after an explicit release, finds data at the inline room
  // and frees nothing.
  if (list->data != list->inlineRoom) qvFree(list->data);
  list->data = list->inlineRoom;
  list->capacity = QV_INDEX_LIST_INLINE;
  list->count = 0;
}

// ---- meshes -----------------------------------------------------------------

bool qvMesh::TestPoint(qvVec center, float queryRadius) const {
  const qvVec r = qvVec_Splat(queryRadius);
  // A cube around the query sphere: radius 0.5 at x = 2 spans 1.5 to 2.5. Its corners reach beyond
  // the sphere, so each candidate still needs its own test.
  const qvAABB box = {qvVec_Sub(center, r), qvVec_Add(center, r)};
  // The destructor gives back any heap block on both ways out, including the early return.
  qvIndexList candidates;
  QueryAABB(&candidates, box);
  for (int32_t i = 0; i < candidates.count; ++i) {
    qvTriangle triangle;
    GetTriangle(&triangle, static_cast<int32_t>(candidates.data[i]));
    if (triangle.TestPoint(center, queryRadius)) return true;
  }
  return false;
}
