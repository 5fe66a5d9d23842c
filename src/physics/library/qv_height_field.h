// The height-field shape: static terrain from a regular grid of 16-bit
// height samples in the shape's local x-y plane (z up), two triangles per
// cell with the diagonal alternating like a checkerboard. It never collides
// as a whole: triangles are handed out one at a time as qvTriangle records
// for contacts, ray casts and overlap tests. No mass; meant for fixed
// bodies. The samples are referenced, never copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/library/qv_shape.h"

// One grid sample. Bit 0 of the flags' low byte marks the cell whose first
// corner this sample is as a hole.
struct qvHeightSample {
  int16_t height;
  uint16_t material;
  uint16_t flags;
};
static_assert(sizeof(qvHeightSample) == 6);

inline constexpr uint16_t QV_HEIGHT_SAMPLE_HOLE = 0x1;
// Attribute of every height-field triangle.
inline constexpr uint16_t QV_HEIGHT_FIELD_ATTRIBUTE = 0xFFFF;
// Walk of a ray cast: cells whose entry lies this far (in fraction) beyond
// the best hit are not visited.
inline constexpr float QV_HEIGHT_FIELD_RAY_SLACK = 0.01f;

// What qvHeightField_Set reads. Samples are row by row: sample (i, j) at
// index i * columns + j, rows along local x, columns along local y.
struct qvHeightFieldDesc {
  int32_t rows;
  int32_t columns;
  float cellSize;
  const qvHeightSample* samples;
  float heightOffset;  // added to every scaled height
  float heightScale;   // multiplies every raw height
  // Samples the array holds; the grid must fit in it.
  int64_t sampleCount;
};
static_assert(offsetof(qvHeightFieldDesc, samples) == 16);
static_assert(offsetof(qvHeightFieldDesc, heightOffset) == 24);

class qvHeightField : public qvMesh {
 public:
  qvHeightField();

  // Every grid point through the frame; the inverted box without samples.
  qvAABB ComputeBounds(const qvFrame& frame) const override;
  // Walks the cells under the ray and casts against their triangles; the
  // nearest hit wins and reports its triangle and material.
  bool RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const override;

  bool IsTriangleEnabled(int32_t triangle) const override;
  void GetTriangle(qvTriangle* out, int32_t triangle) const override;
  void GetWorldTriangle(qvTriangle* out, int32_t triangle, const qvTransform& xf) const override;
  // Neighbours across the grid edges follow the checkerboard rule; those
  // one step outside the grid take the border sample's height. Ids are
  // (i + 1) * columns + j + 1 of the grid position, edge flags all 1.
  void GetTriangleWithAdjacency(qvTriangle* out, int32_t triangle) const override;
  uint16_t GetTriangleMaterial(int32_t triangle) const override;
  // The triangles of the cells whose x-y footprint meets the box (its z
  // extent is not tested), holes left out, row by row.
  void QueryAABB(qvIndexList* out, const qvAABB& box) const override;

  int32_t rows;
  int32_t columns;
  float cellSize;
  float heightOffset;
  float heightScale;
  const qvHeightSample* samples;

  // Local grid point (i, j), both in range.
  qvVec GridPoint(int32_t i, int32_t j) const;
};

// Copies the description and sets the triangle count 2 (rows - 1)
// (columns - 1). A description with negative counts, a grid larger than its
// samples or than the triangle index range, no sample array, a cell size
// that is not finite and positive, or a height offset or scale that is not
// finite is refused with a log line: the shape is left empty and false
// returned.
bool qvHeightField_Set(qvHeightField* field, const qvHeightFieldDesc& desc);
