// Pieces of a zone's physics records made from built hull data: the hull's
// arrays copied into the zone, with materials, tag and sub-tag.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ff_zone.h"
#include "physics/library/qv_polytope_builders.h"

// Fills a zone-made piece from built hull data: the arrays copied into the
// zone, per-face and per-vertex materials, the tag and sub-tag.
inline void PhysTest_FillPiece(FFZone& z, qvPolytopeData* out, const qvPolytopeData& hull, int32_t tag,
                               uint16_t subTag, const std::vector<uint16_t>& faceMaterials = {},
                               const std::vector<uint16_t>& vertexMaterials = {}) {
  std::memcpy(out, &hull, sizeof(*out));
  out->vertices = z.make<qvVec>(static_cast<size_t>(hull.vertexCount));
  out->planes = z.make<qvVec>(static_cast<size_t>(hull.faceCount));
  out->halfEdges = z.make<qvHalfEdge>(static_cast<size_t>(hull.halfEdgeCount));
  out->faceStarts = z.make<uint8_t>(static_cast<size_t>(hull.faceCount));
  std::memcpy(out->vertices, hull.vertices, sizeof(qvVec) * static_cast<size_t>(hull.vertexCount));
  std::memcpy(out->planes, hull.planes, sizeof(qvVec) * static_cast<size_t>(hull.faceCount));
  std::memcpy(out->halfEdges, hull.halfEdges, sizeof(qvHalfEdge) * static_cast<size_t>(hull.halfEdgeCount));
  std::memcpy(out->faceStarts, hull.faceStarts, static_cast<size_t>(hull.faceCount));
  out->faceMaterials = nullptr;
  out->vertexMaterials = nullptr;
  if (!faceMaterials.empty()) {
    out->faceMaterials = z.make<uint16_t>(static_cast<size_t>(hull.faceCount));
    for (int32_t i = 0; i < hull.faceCount; ++i) out->faceMaterials[i] = faceMaterials[static_cast<size_t>(i) % faceMaterials.size()];
  }
  if (!vertexMaterials.empty()) {
    out->vertexMaterials = z.make<uint16_t>(static_cast<size_t>(hull.vertexCount));
    for (int32_t i = 0; i < hull.vertexCount; ++i)
      out->vertexMaterials[i] = vertexMaterials[static_cast<size_t>(i) % vertexMaterials.size()];
  }
  out->tag = tag;
  out->subTag = subTag;
}

// A box piece centred at c with half extents h.
inline void PhysTest_BoxPiece(FFZone& z, qvPolytopeData* out, const float* c, const float* h, int32_t tag = -1,
                              uint16_t subTag = 0, const std::vector<uint16_t>& faceMaterials = {},
                              const std::vector<uint16_t>& vertexMaterials = {}) {
  qvPolytopeData hull;
  qvPolytopeData_Init(&hull);
  qvPolytopeData_SetBox(&hull, {qvVec_Set(0, 0, 0, 1), qvVec_Set(c[0], c[1], c[2])}, qvVec_Set(h[0], h[1], h[2]));
  PhysTest_FillPiece(z, out, hull, tag, subTag, faceMaterials, vertexMaterials);
  qvPolytopeData_Clear(&hull);
}
