// Tree-mesh data for tests, built the way the map tools lay it out: vertices
// centred on the bounds (the offset), node boxes quantised outward to 16-bit
// steps, nodes in depth-first order with each inner node's second child at a
// stored distance, leaves of consecutive triangles.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/library/qv_tree_mesh.h"

// Vectors in standard containers: the 16-byte lanes as a plain record.
struct alignas(16) Vertex {
  float x, y, z, w;
  Vertex(qvVec v) { _mm_store_ps(&x, v); }  // NOLINT: converts on purpose
  operator qvVec() const { return _mm_load_ps(&x); }
};

struct TreeMeshData {
  std::vector<Vertex> vertices;  // tree space
  std::vector<qvTreeMeshTriangle> triangles;
  std::vector<qvTreeMeshNode> nodes;
  float offset[3] = {0, 0, 0};
  float halfExtents[3] = {0, 0, 0};
  float step[3] = {1, 1, 1};
  uint32_t depth = 0;

  qvTreeMeshDesc Desc() const {
    qvTreeMeshDesc d{};
    d.nodes = nodes.empty() ? nullptr : nodes.data();
    d.vertices = vertices.empty() ? nullptr : reinterpret_cast<const qvVec*>(vertices.data());
    d.triangles = triangles.empty() ? nullptr : triangles.data();
    for (int i = 0; i < 3; ++i) {
      d.offset[i] = offset[i];
      d.halfExtents[i] = halfExtents[i];
      d.quantisation[i] = step[i];
    }
    d.reservedCount = static_cast<int32_t>(vertices.size());
    d.nodeCount = static_cast<int32_t>(nodes.size());
    d.triangleCount = static_cast<int32_t>(triangles.size());
    d.depth = depth;
    return d;
  }
};

struct TriangleSoup {
  std::vector<Vertex> vertices;  // local space, before the offset is taken out
  struct Tri {
    int32_t v[3];
    int32_t n[3];
    uint16_t material;
    uint32_t flags;
  };
  std::vector<Tri> triangles;
};

namespace mesh_fixture_detail {

inline float lane(qvVec v, int i) { return qvVec_Lane(v, i); }

struct Builder {
  TreeMeshData* out;
  const std::vector<TriangleSoup::Tri>* soup;
  std::vector<int32_t> order;  // soup triangle per output slot
  int32_t leafSize;

  void bounds(const std::vector<int32_t>& tris, float lo[3], float hi[3]) const {
    for (int i = 0; i < 3; ++i) lo[i] = 3e38f, hi[i] = -3e38f;
    for (int32_t t : tris)
      for (int k = 0; k < 3; ++k) {
        const qvVec v = out->vertices[(*soup)[t].v[k]];
        for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], lane(v, i)), hi[i] = std::max(hi[i], lane(v, i));
      }
  }

  int32_t build(std::vector<int32_t> tris, uint32_t level) {
    out->depth = std::max(out->depth, level + 1);
    const int32_t index = static_cast<int32_t>(out->nodes.size());
    out->nodes.push_back({});
    float lo[3], hi[3];
    bounds(tris, lo, hi);
    qvTreeMeshNode node{};
    for (int i = 0; i < 3; ++i) {
      node.lower[i] = static_cast<int16_t>(std::floor(lo[i] / out->step[i]));
      node.upper[i] = static_cast<int16_t>(std::ceil(hi[i] / out->step[i]));
    }
    int axis = 0;
    for (int i = 1; i < 3; ++i)
      if (hi[i] - lo[i] > hi[axis] - lo[axis]) axis = i;
    if (static_cast<int32_t>(tris.size()) <= leafSize) {
      node.word = qvTreeMeshNode_Word(static_cast<uint32_t>(axis), static_cast<uint32_t>(tris.size()),
                                      static_cast<uint32_t>(order.size()));
      for (int32_t t : tris) order.push_back(t);
      out->nodes[index] = node;
      return index;
    }
    auto centre = [&](int32_t t) {
      float c = 0;
      for (int k = 0; k < 3; ++k) c += lane(out->vertices[(*soup)[t].v[k]], axis);
      return c;
    };
    std::sort(tris.begin(), tris.end(), [&](int32_t a, int32_t b) { return centre(a) < centre(b); });
    const size_t half = tris.size() / 2;
    build(std::vector<int32_t>(tris.begin(), tris.begin() + static_cast<std::ptrdiff_t>(half)), level + 1);
    const int32_t second = build(std::vector<int32_t>(tris.begin() + static_cast<std::ptrdiff_t>(half), tris.end()), level + 1);
    node.word = qvTreeMeshNode_Word(static_cast<uint32_t>(axis), 0, static_cast<uint32_t>(second - index));
    out->nodes[index] = node;
    return index;
  }
};

}  // namespace mesh_fixture_detail

// Builds tree-mesh data over a soup; output triangle i is soup triangle
// order[i] (returned through *order when given).
inline TreeMeshData BuildTreeMesh(const TriangleSoup& soup, int32_t leafSize = 4, std::vector<int32_t>* order = nullptr) {
  TreeMeshData d;
  float lo[3] = {3e38f, 3e38f, 3e38f}, hi[3] = {-3e38f, -3e38f, -3e38f};
  for (const Vertex& vx : soup.vertices)
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], qvVec_Lane(vx, i)), hi[i] = std::max(hi[i], qvVec_Lane(vx, i));
  for (int i = 0; i < 3; ++i) {
    d.offset[i] = 0.5f * (lo[i] + hi[i]);
    d.halfExtents[i] = std::max(0.5f * (hi[i] - lo[i]), 1e-3f);
    d.step[i] = d.halfExtents[i] / 30000.0f;
  }
  for (const Vertex& v : soup.vertices) d.vertices.push_back(qvVec_Sub(v, qvVec_Set(d.offset[0], d.offset[1], d.offset[2])));
  if (soup.triangles.empty()) return d;
  mesh_fixture_detail::Builder b{&d, &soup.triangles, {}, leafSize};
  std::vector<int32_t> all(soup.triangles.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
  b.build(all, 0);
  for (int32_t t : b.order) {
    const TriangleSoup::Tri& s = soup.triangles[t];
    d.triangles.push_back({{s.v[0], s.v[1], s.v[2]}, {s.n[0], s.n[1], s.n[2]}, s.material, static_cast<uint16_t>(t), s.flags});
  }
  if (order) *order = b.order;
  return d;
}

// A bumpy grid surface of (cells + 1)^2 vertices facing +z, with neighbour
// vertices filled in, over [0, cells * size]^2.
inline TriangleSoup GridSoup(int32_t cells, float size, uint32_t flagsEven = 1, uint32_t flagsOdd = 2) {
  TriangleSoup s;
  const int32_t n = cells + 1;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const float x = i * size, y = j * size;
      s.vertices.push_back(qvVec_Set(x, y, 0.7f * std::sin(0.9f * x) * std::cos(0.6f * y)));
    }
  auto at = [&](int32_t i, int32_t j) { return i * n + j; };
  for (int32_t i = 0; i < cells; ++i)
    for (int32_t j = 0; j < cells; ++j) {
      const int32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      // (a, b, c) and (a, c, d); neighbours across each edge.
      const int32_t below = j > 0 ? at(i, j - 1) : -1;  // far vertex of the cell below, across ab
      const int32_t right = i + 1 < cells ? at(i + 2, j + 1) : -1;
      const int32_t above = j + 1 < cells ? at(i + 1, j + 2) : -1;
      const int32_t left = i > 0 ? at(i - 1, j) : -1;
      const uint16_t material = static_cast<uint16_t>((i * 7 + j) % 5);
      s.triangles.push_back({{a, b, c}, {below, right, d}, material, (i + j) % 2 ? flagsOdd : flagsEven});
      s.triangles.push_back({{a, c, d}, {b, above, left}, material, (i + j) % 2 ? flagsOdd : flagsEven});
    }
  return s;
}
