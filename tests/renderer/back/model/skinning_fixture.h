// Small fixtures of the skinning tests: model surfaces laid out as the asset
// record, surface record lists, a compute command list that hands out
// memory from a fixed pool, random bone poses and the double-precision
// matrix reference skinning is checked against.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "renderer/back/model/r_skinning.h"

// A model surface: the 264 bytes of the asset record and what they point at.
struct TestSkinSurface {
  alignas(16) unsigned char bytes[264] = {};
  std::vector<SkinnedVertex> verts;
  std::vector<uint16_t> blend;
  std::vector<GfxBlendShapeHead> shapes;
  std::vector<std::vector<GfxBlendShapeVertex>> shapeVerts;

  GfxSkinXSurface& head() { return *reinterpret_cast<GfxSkinXSurface*>(bytes); }
  const XSurface* surface() const { return reinterpret_cast<const XSurface*>(bytes); }
  // vertCounts[b]: vertices of b + 1 bones; the rest as the caller fills them.
  void setCounts(const std::vector<uint16_t>& counts, uint16_t vertCount) {
    GfxSkinXSurface& h = head();
    h.vertCount = vertCount;
    for (size_t b = 0; b < counts.size(); ++b) h.blendVertCounts[b] = counts[b];
    verts.assign(vertCount, SkinnedVertex{});
    h.verts = verts.data();
  }
  void finish() {
    GfxSkinXSurface& h = head();
    h.verts = verts.data();
    h.blendInfo = blend.data();
    for (size_t i = 0; i < shapes.size(); ++i)
      shapes[i].verts = reinterpret_cast<const uint8_t*>(shapeVerts[i].data());
    h.blendShapes = shapes.empty() ? nullptr : shapes.data();
    h.blendShapeCount = uint16_t(shapes.size());
  }
};

// A model's surface record list.
struct TestRecordList {
  std::vector<unsigned char> bytes;
  uint32_t count = 0;
  void marker() { put(int32_t{-3}); }
  void rigid(int32_t bones) {
    const size_t at = bytes.size();
    bytes.resize(at + 56 + 32 * size_t(bones), 0xAB);
    const int32_t kind = -3 - bones;
    std::memcpy(bytes.data() + at, &kind, 4);
    ++count;
  }
  void skinned(uint32_t output, const float* basePose, int32_t firstBone, int32_t boneCount, const XSurface* s,
               uint16_t weightIndex = 0) {
    GfxSkinSurfaceRecord r{};
    r.outputOffset = output;
    r.basePose = basePose;
    r.firstBone = uint8_t(firstBone);
    r.boneCount = uint8_t(boneCount);
    r.blendWeightIndex = weightIndex;
    r.surface = s;
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(r));
    std::memcpy(bytes.data() + at, &r, sizeof(r));
    ++count;
  }

 private:
  void put(int32_t v) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, &v, 4);
    ++count;
  }
};

// A compute command list: a bump pool (a budget to run it out) and the
// skinning records in the order they were added.
struct TestComputeList {
  alignas(16) unsigned char pool[1 << 16];
  size_t used = 0;
  size_t budget = sizeof(pool);
  std::vector<void*> records;
  bool refuseRecords = false;

  static void* alloc(void* list, uint32_t size, uint32_t alignment) {
    auto* l = static_cast<TestComputeList*>(list);
    const size_t start = (l->used + alignment - 1) / alignment * alignment;
    if (start + size > l->budget) return nullptr;
    l->used = start + size;
    return l->pool + start;
  }
  static bool add(void* list, int32_t kind, void* data) {
    auto* l = static_cast<TestComputeList*>(list);
    if (l->refuseRecords || kind != R_COMPUTE_CMD_SKINNING) return false;
    l->records.push_back(data);
    return true;
  }
  static const void* data(const void*, const void* record) { return *static_cast<void* const*>(record); }
  static const void* next(const void* list, const void* record) {
    auto* l = static_cast<const TestComputeList*>(list);
    auto* r = static_cast<void* const*>(record) + 1;
    return r < l->records.data() + l->records.size() ? r : nullptr;
  }
  RComputeCmdSink sink() { return RComputeCmdSink{this, alloc, add}; }
  RComputeCmdWalk walk() const { return RComputeCmdWalk{this, data, next}; }
  const void* first() const { return records.empty() ? nullptr : records.data(); }
  const GfxSkinningCmd& cmd(size_t i) const { return *static_cast<const GfxSkinningCmd*>(records[i]); }
};

// A bone pose: unit quaternion, translation, factor 2.
inline void TestRandomPose(std::mt19937& rng, float* p, float spread = 20.0f) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  float q[4], len = 0.0f;
  do {
    len = 0.0f;
    for (float& c : q) c = u(rng), len += c * c;
  } while (len < 0.01f);
  len = std::sqrt(len);
  for (int c = 0; c < 4; ++c) p[c] = q[c] / len;
  for (int c = 0; c < 3; ++c) p[4 + c] = spread * u(rng);
  p[7] = 2.0f;
}

using TestMat4 = std::array<std::array<double, 4>, 4>;
// A pose as a row-vector 4 x 4 matrix (p' = [p 1] M), from the quaternion.
inline TestMat4 TestPoseMatrix(const float* p) {
  const double x = p[0], y = p[1], z = p[2], w = p[3];
  TestMat4 m{};
  m[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0};
  m[1] = {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0};
  m[2] = {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0};
  m[3] = {p[4], p[5], p[6], 1};
  return m;
}
// Gauss-Jordan inverse with partial pivoting.
inline TestMat4 TestInverse(TestMat4 a) {
  TestMat4 inv{};
  for (int i = 0; i < 4; ++i) inv[i][i] = 1;
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    std::swap(inv[c], inv[pivot]);
    const double d = a[c][c];
    for (int k = 0; k < 4; ++k) a[c][k] /= d, inv[c][k] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (int k = 0; k < 4; ++k) a[r][k] -= f * a[c][k], inv[r][k] -= f * inv[c][k];
    }
  }
  return inv;
}
inline TestMat4 TestMultiply(const TestMat4& a, const TestMat4& b) {
  TestMat4 m{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}
// Where skinning by (base, pose) must move p.
inline std::array<double, 3> TestSkinPoint(const float* base, const float* pose, const float* p) {
  const TestMat4 m = TestMultiply(TestInverse(TestPoseMatrix(base)), TestPoseMatrix(pose));
  std::array<double, 3> out{};
  for (int j = 0; j < 3; ++j) out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
  return out;
}
// Where a dual quaternion moves p (rotation by the real part, then the
// translation 2 dual conj(real)).
inline std::array<double, 3> TestDualQuatPoint(const RSkinBoneDualQuat& dq, const float* p) {
  auto mul = [](const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return std::array<double, 4>{a[3] * b[0] + b[3] * a[0] + a[1] * b[2] - a[2] * b[1],
                                 a[3] * b[1] + b[3] * a[1] + a[2] * b[0] - a[0] * b[2],
                                 a[3] * b[2] + b[3] * a[2] + a[0] * b[1] - a[1] * b[0],
                                 a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
  };
  const std::array<double, 4> r{dq.real[0], dq.real[1], dq.real[2], dq.real[3]};
  const std::array<double, 4> rc{-r[0], -r[1], -r[2], r[3]};
  const std::array<double, 4> d{dq.dual[0], dq.dual[1], dq.dual[2], dq.dual[3]};
  const std::array<double, 4> turned = mul(mul(r, {p[0], p[1], p[2], 0}), rc);
  const std::array<double, 4> t = mul(d, rc);
  return {turned[0] + 2 * t[0], turned[1] + 2 * t[1], turned[2] + 2 * t[2]};
}
