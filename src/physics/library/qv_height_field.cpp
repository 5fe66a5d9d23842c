// Height-field shape.
#include "physics/library/qv_height_field.h"

#include <cmath>
#include <limits>

#include "physics/library/qv_diag.h"
#include "physics/library/qv_triangle.h"

namespace {

// A grid offset of a triangle's corner or far neighbour within its cell.
struct Offset {
  int8_t di;
  int8_t dj;
};

// Corners A, B, C of triangle 2c + k of a cell of either parity, and the far
// vertex across AB, BC, CA (the other triangle of the cell across the
// diagonal; across a grid edge the matching triangle of the neighbouring
// cell, whose parity is the opposite).
struct TriangleShape {
  Offset corner[3];
  Offset across[3];
};
constexpr TriangleShape SHAPES[2][2] = {
    // even cells: P00 P10 P11, P00 P11 P01
    {{{{0, 0}, {1, 0}, {1, 1}}, {{1, -1}, {2, 0}, {0, 1}}}, {{{0, 0}, {1, 1}, {0, 1}}, {{1, 0}, {0, 2}, {-1, 1}}}},
    // odd cells: P00 P10 P01, P10 P11 P01
    {{{{0, 0}, {1, 0}, {0, 1}}, {{0, -1}, {1, 1}, {-1, 0}}}, {{{1, 0}, {1, 1}, {0, 1}}, {{2, 1}, {1, 2}, {0, 0}}}},
};

struct Cell {
  int32_t i;
  int32_t j;
  int32_t k;  // 0 for triangle 2c, 1 for 2c + 1
};

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// floor(v) clamped into [lo, hi] without converting a value out of range
// (or NaN, which goes to lo).
int32_t floorIndex(float v, int32_t lo, int32_t hi) {
  const float f = std::floor(v);
  if (!(f >= static_cast<float>(lo))) return lo;
  if (f > static_cast<float>(hi)) return hi;
  return static_cast<int32_t>(f);
}

}  // namespace

qvHeightField::qvHeightField()
    : qvMesh(QV_MESH_HEIGHT_FIELD, 0.0f),
      rows(0),
      columns(0),
      cellSize(0.0f),
      heightOffset(0.0f),
      heightScale(0.0f),
      samples(nullptr) {}

bool qvHeightField_Set(qvHeightField* f, const qvHeightFieldDesc& d) {
  f->rows = f->columns = 0;
  f->triangleCount = 0;
  f->samples = nullptr;
  f->cellSize = f->heightOffset = f->heightScale = 0.0f;
  if (d.rows < 0 || d.columns < 0) {
    qvLog("qvHeightField: negative grid size %d x %d\n", d.rows, d.columns);
    return false;
  }
  const int64_t points = static_cast<int64_t>(d.rows) * d.columns;
  const int64_t triangles = d.rows > 1 && d.columns > 1 ? 2 * static_cast<int64_t>(d.rows - 1) * (d.columns - 1) : 0;
  if (triangles > std::numeric_limits<int32_t>::max()) {
    qvLog("qvHeightField: grid %d x %d has more triangles than an index can name\n", d.rows, d.columns);
    return false;
  }
  if (points > 0 && (!d.samples || points > d.sampleCount)) {
    qvLog("qvHeightField: grid %d x %d needs %lld samples, %lld given\n", d.rows, d.columns,
          static_cast<long long>(points), d.samples ? static_cast<long long>(d.sampleCount) : 0LL);
    return false;
  }
  if (triangles > 0 && !(std::isfinite(d.cellSize) && d.cellSize > 0.0f)) {
    qvLog("qvHeightField: cell size %g is not a positive length\n", static_cast<double>(d.cellSize));
    return false;
  }
  // Heights made of NaNs or infinities would make every triangle, box and
  // ray answer meaningless.
  if (!std::isfinite(d.heightOffset) || !std::isfinite(d.heightScale)) {
    qvLog("qvHeightField: height offset %g and scale %g must be finite\n", static_cast<double>(d.heightOffset),
          static_cast<double>(d.heightScale));
    return false;
  }
  f->rows = d.rows;
  f->columns = d.columns;
  f->cellSize = d.cellSize;
  f->samples = d.samples;
  f->heightOffset = d.heightOffset;
  f->heightScale = d.heightScale;
  f->triangleCount = static_cast<int32_t>(triangles);
  return true;
}

qvVec qvHeightField::GridPoint(int32_t i, int32_t j) const {
  const float h = static_cast<float>(samples[static_cast<int64_t>(i) * columns + j].height) * heightScale + heightOffset;
  return qvVec_Set(static_cast<float>(i) * cellSize, static_cast<float>(j) * cellSize, h);
}

namespace {

Cell cellOf(const qvHeightField& f, int32_t t) {
  const int32_t c = t >> 1;
  return {c / (f.columns - 1), c % (f.columns - 1), t & 1};
}

bool inRange(const qvHeightField& f, int32_t t) { return t >= 0 && t < f.triangleCount; }

const qvHeightSample& firstCorner(const qvHeightField& f, const Cell& c) {
  return f.samples[static_cast<int64_t>(c.i) * f.columns + c.j];
}

const TriangleShape& shapeOf(const Cell& c) { return SHAPES[(c.i + c.j) & 1][c.k]; }

// A grid position possibly one step outside: x and y from the position,
// the height from the nearest sample.
qvVec outerPoint(const qvHeightField& f, int32_t i, int32_t j) {
  const qvVec p = f.GridPoint(clampInt(i, 0, f.rows - 1), clampInt(j, 0, f.columns - 1));
  return qvVec_Set(static_cast<float>(i) * f.cellSize, static_cast<float>(j) * f.cellSize, qvVec_Z(p));
}

int32_t vertexId(const qvHeightField& f, int32_t i, int32_t j) { return (i + 1) * f.columns + j + 1; }

}  // namespace

// ---- triangles --------------------------------------------------------------

bool qvHeightField::IsTriangleEnabled(int32_t t) const {
  if (!inRange(*this, t)) return false;
  return (firstCorner(*this, cellOf(*this, t)).flags & QV_HEIGHT_SAMPLE_HOLE) == 0;
}

uint16_t qvHeightField::GetTriangleMaterial(int32_t t) const {
  if (!inRange(*this, t)) return 0;
  return firstCorner(*this, cellOf(*this, t)).material;
}

void qvHeightField::GetTriangle(qvTriangle* out, int32_t t) const {
  out->Reset();
  if (!inRange(*this, t)) return;
  const Cell c = cellOf(*this, t);
  const TriangleShape& s = shapeOf(c);
  for (int32_t v = 0; v < 3; ++v) out->vertices[v] = GridPoint(c.i + s.corner[v].di, c.j + s.corner[v].dj);
  out->material = firstCorner(*this, c).material;
  out->attribute = QV_HEIGHT_FIELD_ATTRIBUTE;
}

void qvHeightField::GetWorldTriangle(qvTriangle* out, int32_t t, const qvTransform& xf) const {
  GetTriangle(out, t);
  for (qvVec& v : out->vertices) v = qvVec_ClearW(qvTransform_Apply(xf, v));
}

void qvHeightField::GetTriangleWithAdjacency(qvTriangle* out, int32_t t) const {
  out->Reset();
  if (!inRange(*this, t)) return;
  const Cell c = cellOf(*this, t);
  const TriangleShape& s = shapeOf(c);
  for (int32_t v = 0; v < 3; ++v) {
    const int32_t i = c.i + s.corner[v].di, j = c.j + s.corner[v].dj;
    out->vertices[v] = GridPoint(i, j);
    out->vertexIds[v] = vertexId(*this, i, j);
  }
  for (int32_t e = 0; e < 3; ++e) {
    const int32_t i = c.i + s.across[e].di, j = c.j + s.across[e].dj;
    out->neighbors[e] = outerPoint(*this, i, j);
    out->vertexIds[3 + e] = vertexId(*this, i, j);
    out->edgeFlags[e] = 1;
  }
  out->triangleIndex = t;
  out->material = firstCorner(*this, c).material;
  out->attribute = QV_HEIGHT_FIELD_ATTRIBUTE;
}

void qvHeightField::QueryAABB(qvIndexList* out, const qvAABB& box) const {
  if (triangleCount <= 0) return;
  // Indices beyond the grid by one are as good as any farther out: those
  // cells are skipped either way.
  const int32_t i0 = floorIndex(qvVec_X(box.lower) / cellSize, -1, rows - 1);
  const int32_t i1 = floorIndex(qvVec_X(box.upper) / cellSize, -1, rows - 1);
  const int32_t j0 = floorIndex(qvVec_Y(box.lower) / cellSize, -1, columns - 1);
  const int32_t j1 = floorIndex(qvVec_Y(box.upper) / cellSize, -1, columns - 1);
  for (int32_t i = i0 < 0 ? 0 : i0; i <= i1 && i <= rows - 2; ++i)
    for (int32_t j = j0 < 0 ? 0 : j0; j <= j1 && j <= columns - 2; ++j) {
      if (samples[static_cast<int64_t>(i) * columns + j].flags & QV_HEIGHT_SAMPLE_HOLE) continue;
      const uint32_t cell = static_cast<uint32_t>((columns - 1) * i + j);
      qvIndexList_Push(out, 2 * cell);
      qvIndexList_Push(out, 2 * cell + 1);
    }
}

// ---- shape operations -------------------------------------------------------

qvAABB qvHeightField::ComputeBounds(const qvFrame& frame) const {
  qvVec lo = qvVec_Splat(QV_FLT_MAX), hi = qvVec_Splat(-QV_FLT_MAX);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) {
      const qvVec p = qvFrame_Apply(frame, GridPoint(i, j));
      lo = qvVec_Min(lo, p);
      hi = qvVec_Max(hi, p);
    }
  const qvVec r = qvVec_Splat(radius);
  return {qvVec_Sub(lo, r), qvVec_Add(hi, r)};
}

namespace {

// One axis of the grid walk: the cell index, its step towards the end cell
// and the fractions at which the ray crosses the next boundaries.
struct Walk {
  int32_t index;
  int32_t last;
  int32_t step;
  float next;
  float delta;
};

Walk walkAxis(float start, float end, float walkStart, float walkEnd, float s, int32_t cells) {
  Walk w;
  w.index = floorIndex(walkStart / s, -1, cells);
  w.last = floorIndex(walkEnd / s, -1, cells);
  const float span = std::fabs(end - start);
  if (w.last > w.index) {
    w.step = 1;
    w.next = (s + static_cast<float>(w.index) * s - start) / span;
    w.delta = s / span;
  } else if (w.last < w.index) {
    w.step = -1;
    w.next = (start - static_cast<float>(w.index) * s) / span;
    w.delta = s / span;
  } else {
    w.step = 0;
    w.next = QV_FLT_MAX;
    w.delta = 0.0f;
  }
  return w;
}

// Limits [t0, t1] to the part of p + t d with lo <= coordinate <= hi; false
// when nothing is left.
bool clipSlab(float p, float d, float lo, float hi, float* t0, float* t1) {
  if (d == 0.0f) return p >= lo && p <= hi;
  float a = (lo - p) / d, b = (hi - p) / d;
  if (a > b) {
    const float t = a;
    a = b;
    b = t;
  }
  if (a > *t0) *t0 = a;
  if (b < *t1) *t1 = b;
  return *t0 <= *t1;
}

}  // namespace

bool qvHeightField::RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const {
  if (triangleCount <= 0) return false;
  const qvVec p = qvVec_ClearW(qvTransform_ApplyInverse(xf, in.p1));
  const qvVec e = qvVec_ClearW(qvTransform_ApplyInverse(xf, in.p2));
  const qvVec d = qvVec_Sub(e, p);

  // Only the part of the segment over the grid is walked: cells beyond it
  // hold no triangles, and a long ray over a fine grid would otherwise walk
  // cells without end.
  float t0 = 0.0f, t1 = 1.0f;
  const float extentX = static_cast<float>(rows - 1) * cellSize, extentY = static_cast<float>(columns - 1) * cellSize;
  if (!clipSlab(qvVec_X(p), qvVec_X(d), 0.0f, extentX, &t0, &t1)) return false;
  if (!clipSlab(qvVec_Y(p), qvVec_Y(d), 0.0f, extentY, &t0, &t1)) return false;
  const qvVec ws = t0 > 0.0f ? qvVec_Add(p, qvVec_Scale(d, t0)) : p;
  const qvVec we = t1 < 1.0f ? qvVec_Add(p, qvVec_Scale(d, t1)) : e;

  Walk x = walkAxis(qvVec_X(p), qvVec_X(e), qvVec_X(ws), qvVec_X(we), cellSize, rows - 1);
  Walk y = walkAxis(qvVec_Y(p), qvVec_Y(e), qvVec_Y(ws), qvVec_Y(we), cellSize, columns - 1);

  qvVec maxFraction = in.maxFraction;
  bool hit = false;
  qvRayCastOutput best;
  for (;;) {
    if (x.index >= 0 && x.index <= rows - 2 && y.index >= 0 && y.index <= columns - 2 &&
        !(samples[static_cast<int64_t>(x.index) * columns + y.index].flags & QV_HEIGHT_SAMPLE_HOLE)) {
      const int32_t cell = (columns - 1) * x.index + y.index;
      for (int32_t k = 0; k < 2; ++k) {
        qvTriangle tri;
        GetTriangle(&tri, 2 * cell + k);
        qvRayCastOutput local;
        if (!qvRayCastTriangle(&tri, &local, p, e, maxFraction)) continue;
        maxFraction = local.fraction;
        best = local;
        best.featureIndex = 2 * cell + k;
        best.material = tri.material;
        hit = true;
      }
    }
    const float limit = qvVec_X(maxFraction) + QV_HEIGHT_FIELD_RAY_SLACK;
    if (x.next > limit && y.next > limit) break;
    if (y.next < x.next) {
      if (y.index == y.last) break;
      y.index += y.step;
      y.next += y.delta;
    } else {
      if (x.index == x.last) break;
      x.index += x.step;
      x.next += x.delta;
    }
  }
  if (!hit) return false;
  out->normal = qvQuat_Rotate(xf.q, best.normal);
  out->featureIndex = best.featureIndex;
  out->material = best.material;
  out->fraction = best.fraction;
  return true;
}
