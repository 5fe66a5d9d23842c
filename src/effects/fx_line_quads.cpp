// Line quads as capsule volumes in the emissive buffer.
#include "effects/fx_line_quads.h"

#include <cmath>
#include <cstring>

#include "core/math/math_vector.h"
#include "effects/fx_system.h"
#include "renderer/r_fx_services.h"

namespace {

// Writes one closed 16-vertex prism per queued line quad into a code-mesh buffer, along with two
// shader arguments and a draw surface. The index pattern is built once at compile time and only
// shifted for each record. For each record, space is reserved first, then arguments, vertices and
// indices are filled, and the surface is added last, once everything it points to is written.
constexpr float TWO_PI = 6.28318530717959f;
constexpr float SQRT2 = 1.41421356237310f;

// The 84 indices relative to the first vertex: the eight side quads, then
// the fans that close the two octagons.
constexpr auto kIndices = [] {
  struct Table {
    uint16_t v[FX_LINE_QUAD_INDICES];
  } t{};
  int32_t n = 0;
  for (int32_t k = 0; k < 8; ++k) {
    const int32_t k1 = (k + 1) % 8;
    // For k = 7 the neighbour wraps to 0, giving 7, 0, 15 and 15, 0, 8, which closes the ring.
    const int32_t tri[6] = {k, k1, 8 + k, 8 + k, k1, 8 + k1};
    for (int32_t i : tri) t.v[n++] = static_cast<uint16_t>(i);
  }
  for (int32_t k = 1; k <= 6; ++k) {
    // Wound the opposite way to the second fan (2, 1, 0 against 8, 9, 10), so the two caps face
    // away from each other.
    t.v[n++] = static_cast<uint16_t>(k + 1);
    t.v[n++] = static_cast<uint16_t>(k);
    t.v[n++] = 0;
  }
  for (int32_t k = 1; k <= 6; ++k) {
    t.v[n++] = 8;
    t.v[n++] = static_cast<uint16_t>(8 + k);
    t.v[n++] = static_cast<uint16_t>(9 + k);
  }
  return t;
}();

}  // namespace

uint32_t FX_DrawLineQuads(CodeMeshBuffer* buffer, const FxLineQuadQueue* queue, const FxSystem* system) {
  if (!buffer || !queue || !queue->quads || !system) return 0;
  const float* camera = system->drawCamera.origin;
  const uint32_t count = queue->count < FX_LINE_QUAD_QUEUE_LIMIT ? queue->count : FX_LINE_QUAD_QUEUE_LIMIT;
  uint32_t drawn = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const FxLineQuad& q = queue->quads[i];
    float D[3];
    for (int32_t k = 0; k < 3; ++k) D[k] = q.end[k] - q.start[k];
    // The limit 0.0001 is 0.01 squared. The negated comparisons also reject NaN, and the divisions
    // by length below rely on this test.
    const float lenSq = Vec3Dot(D, D);
    // A zero width would hand the shader an infinite reciprocal.
    if (!(lenSq >= 0.0001f) || !(q.width > 0.0f)) continue;
    CodeMeshReservation r{};
    if (!R_ReserveCodeMeshSpace(&r, buffer, FX_LINE_QUAD_VERTS, FX_LINE_QUAD_INDICES, FX_LINE_QUAD_ARGS)) break;

    // The start is relative to the camera and each fourth component holds a reciprocal: width 2
    // and length 10 give 0.5 and 0.01.
    float args[2][4] = {{q.start[0] - camera[0], q.start[1] - camera[1], q.start[2] - camera[2], 1.0f / q.width},
                        {D[0], D[1], D[2], 1.0f / lenSq}};
    std::memcpy(R_GetCodeMeshArgs(buffer, r.firstArg), args[0], sizeof(args[0]));
    std::memcpy(R_GetCodeMeshArgs(buffer, r.firstArg + 1), args[1], sizeof(args[1]));

    const float len = std::sqrt(lenSq);
    float dir[3], p[3], qv[3];
    for (int32_t k = 0; k < 3; ++k) dir[k] = D[k] / len;
    PerpendicularVector(dir, p);
    Vec3Cross(dir, p, qv);
    GfxCodeMeshVertex* v = R_GetCodeMeshVerts(buffer, r.baseVertex) + r.firstVertex;
    for (int32_t k = 0; k < 8; ++k) {
      const float a = static_cast<float>(k) * TWO_PI / 8.0f;
      const float s = std::sin(a);
      const float c = std::cos(a);
      for (int32_t end = 0; end < 2; ++end) {
        GfxCodeMeshVertex& out = v[8 * end + k];
        std::memset(&out, 0, sizeof(out));
        const float along = end ? q.width : -q.width;
        for (int32_t j = 0; j < 3; ++j)
          out.xyzw[j] = q.start[j] + (p[j] * s + qv[j] * c) * q.width * SQRT2 + dir[j] * along;
        std::memcpy(out.color, q.color, sizeof(out.color));
      }
    }
    // Indices count from baseVertex, so firstVertex must be added: entry 9 with firstVertex 32
    // becomes 41.
    for (uint32_t n = 0; n < FX_LINE_QUAD_INDICES; ++n)
      r.indices[n] = static_cast<uint16_t>(r.firstVertex + kIndices.v[n]);
    const CodeMeshDrawSurf surf{q.material,        r.baseVertex, r.indices, FX_LINE_QUAD_INDICES,
                                int32_t(r.firstArg), int32_t(FX_LINE_QUAD_ARGS), FX_LINE_QUAD_SURF_NAME, 0};
    R_AddCodeMeshDrawSurf(buffer, &surf);
    ++drawn;
  }
  return drawn;
}
