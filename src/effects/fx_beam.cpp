// Beams of the frame: the two-half list the client game fills, and their
// geometry built facing the screen straight into the code-mesh buffer.
#include "effects/fx_beam.h"

#include <cmath>
#include <cstring>

#include "core/math/math_half.h"
#include "core/math/math_vector.h"
#include "effects/fx_system.h"
#include "renderer/r_fx_services.h"

namespace {

// The list the client game fills and the one a worker may still draw.
struct BeamState {
  // At most two frames of beams exist at once. The half picked by current takes new beams, while
  // the other keeps its beams and count until FX_ClearBeams comes back to it.
  FxBeamList lists[2];
  uint32_t current;
};
// Zero-initialised, so the first frame can queue beams into an empty list before FX_ClearBeams has
// ever run.
BeamState g_beams{};

constexpr float PI = 3.14159265358979f;
// 1/√2, which gives the diagonal entries of kWiggle unit length, so a wiggle moves points equally
// far in all eight directions.
constexpr float DIAG = 0.70710678f;
// The wiggle's eight directions (side, axis) at 45° steps.
constexpr float kWiggle[8][2] = {{0, 1},  {DIAG, DIAG},   {1, 0},  {DIAG, -DIAG},
                                 {0, -1}, {-DIAG, -DIAG}, {-1, 0}, {-DIAG, DIAG}};
constexpr float kTracerKeys[FX_BEAM_COLOR_KEYS] = {0.0f, 0.1f, 0.5f, 0.9f, 1.0f};
// Points closer than this to the camera plane count as behind it.
constexpr float MIN_NEAR_DISTANCE = 0.01f;

// (p, 1) × m, four wide.
void transformPoint(const Mat44 m, const float* p, float* out) {
  for (int32_t c = 0; c < 4; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
}

// Finds the key interval that holds t and blends linearly within it. A tracer at t = 0.3 lies
// between keys 0.1 and 0.5, so j = 1, f = 0.2 / 0.4 = 0.5 and the result is halfway between
// colors[1] and colors[2].
void beamColor(const FxBeam& beam, float t, float* out) {
  const float* keys = kTracerKeys;
  int32_t keyCount = FX_BEAM_COLOR_KEYS;
  static constexpr float kBeamKeys[2] = {0.0f, 1.0f};
  if (beam.kind != FX_BEAM_KIND_TRACER) {
    keys = kBeamKeys;
    keyCount = 2;
  }
  // Stopping at keyCount - 2 keeps j + 1 a valid key even for t beyond 1. With two keys the loop
  // never advances.
  int32_t j = 0;
  while (j < keyCount - 2 && t > keys[j + 1]) ++j;
  const float span = keys[j + 1] - keys[j];
  float f = span > 0.0f ? (t - keys[j]) / span : 0.0f;
  f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  for (int32_t c = 0; c < 4; ++c) out[c] = beam.colors[j][c] + (beam.colors[j + 1][c] - beam.colors[j][c]) * f;
}

// Here t runs along the whole beam, not its visible part, so clipping at the near plane doesn't
// change the taper.
float beamWidth(const FxBeam& beam, float t) {
  if (beam.kind == FX_BEAM_KIND_TRACER) return beam.width;
  return beam.width + (beam.endWidth - beam.width) * t;
}

// s goes in the low 16 bits and t in the high ones. The pair (1, 1) gives 0x3c003c00, the same
// word as FX_BEAM_CAP_TEXCOORD.
uint32_t halfPair(float s, float t) {
  return static_cast<uint32_t>(FloatToHalf(s)) | (static_cast<uint32_t>(FloatToHalf(t)) << 16);
}

void writeVertex(GfxCodeMeshVertex* v, const float* p, const float* color, uint32_t texCoord) {
  v->xyzw[0] = p[0];
  v->xyzw[1] = p[1];
  v->xyzw[2] = p[2];
  v->xyzw[3] = 1.0f;
  std::memcpy(v->color, color, sizeof(v->color));
  v->unused = 0;
  v->texCoord = texCoord;
  v->normal = FX_BEAM_NORMAL_WORD;
  v->tangent = FX_BEAM_TANGENT_WORD;
}

// What every sample of one beam shares.
struct BeamFrame {
  float start[3];  // the visible part's ends
  float delta[3];
  float t0, t1;  // their positions along the whole beam
  float axis[3];
  float side[3];
  float toCamera[3];
  float wiggle;
  float across[2];  // texture coordinate on either side
  uint32_t segments;
};

// Sample i of the visible part, with its position on the whole beam returned in t. With t0 = 0.5,
// t1 = 1 and two segments, sample 1 has along = 0.5 but t = 0.75. The segment count must not be
// zero; frameBeam sees to that.
void samplePoint(const BeamFrame& f, uint32_t i, float* point, float* t) {
  const float along = static_cast<float>(i) / static_cast<float>(f.segments);
  *t = f.t0 + (f.t1 - f.t0) * along;
  const float* w = kWiggle[i % 8];
  for (int32_t k = 0; k < 3; ++k)
    point[k] = f.start[k] + f.delta[k] * along + f.wiggle * (w[0] * f.side[k] + w[1] * f.axis[k]);
}

// Vertex order: 0 is the start cap, 1 + 2i and 2 + 2i are the two sides of sample i, and 2n + 3 is
// the end cap. That makes 2n + 4 vertices and 6(n + 1) indices, which must stay equal to
// FX_BeamVertexCount and FX_BeamIndexCount because the caller reserves exactly that much.
void writeRibbon(const FxBeam& beam, const BeamFrame& f, GfxCodeMeshVertex* v, uint16_t firstVertex,
                 uint16_t* indices) {
  const uint32_t n = f.segments;
  float color[4], point[3], t = f.t0;
  // The start cap, back along the axis by the start width.
  beamColor(beam, f.t0, color);
  const float w0 = beamWidth(beam, f.t0);
  for (int32_t k = 0; k < 3; ++k) point[k] = f.start[k] - f.axis[k] * w0;
  writeVertex(v++, point, color, FX_BEAM_CAP_TEXCOORD);
  for (uint32_t i = 0; i <= n; ++i) {
    samplePoint(f, i, point, &t);
    beamColor(beam, t, color);
    const float w = beamWidth(beam, t);
    const float along = static_cast<float>(i) / static_cast<float>(n);
    for (int32_t s = 0; s < 2; ++s) {
      const float sign = s ? 1.0f : -1.0f;
      float p[3];
      for (int32_t k = 0; k < 3; ++k) p[k] = point[k] + sign * f.side[k] * w;
      writeVertex(v++, p, color, halfPair(f.across[s], along));
    }
  }
  beamColor(beam, f.t1, color);
  const float w1 = beamWidth(beam, f.t1);
  for (int32_t k = 0; k < 3; ++k) point[k] = f.start[k] + f.delta[k] + f.axis[k] * w1;
  writeVertex(v, point, color, FX_BEAM_CAP_TEXCOORD);

  // Indices count from the reservation's base vertex, not from v, so each one needs firstVertex
  // added.
  const uint16_t b = firstVertex;
  auto tri = [&](uint32_t a, uint32_t c, uint32_t d) {
    *indices++ = static_cast<uint16_t>(b + a);
    *indices++ = static_cast<uint16_t>(b + c);
    *indices++ = static_cast<uint16_t>(b + d);
  };
  // One triangle joins the start cap to the first pair, two fill each segment and one closes the
  // end. With n = 1 these are (0,1,2), (1,3,2), (2,3,4) and (3,5,4), all wound the same way.
  tri(0, 1, 2);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t l = 1 + 2 * i;
    tri(l, l + 2, l + 1);
    tri(l + 1, l + 2, l + 3);
  }
  tri(2 * n + 1, 2 * n + 3, 2 * n + 2);
}

void writeTube(const FxBeam& beam, const BeamFrame& f, GfxCodeMeshVertex* v, uint16_t firstVertex,
               uint16_t* indices) {
  const uint32_t n = f.segments;
  float ringCos[FX_BEAM_RING_VERTS], ringSin[FX_BEAM_RING_VERTS];
  // The ring's angles go from 0 to 180° in steps of 11.25° and are the same for every sample, so
  // they are computed once per beam. At k = 8 the sine is 1 and the vertex points straight at the
  // camera.
  for (int32_t k = 0; k < FX_BEAM_RING_VERTS; ++k) {
    ringCos[k] = std::cos(static_cast<float>(k) * PI / 16.0f);
    ringSin[k] = std::sin(static_cast<float>(k) * PI / 16.0f);
  }
  float color[4], point[3], t = f.t0;
  for (uint32_t i = 0; i <= n; ++i) {
    samplePoint(f, i, point, &t);
    beamColor(beam, t, color);
    const float w = beamWidth(beam, t);
    const float along = static_cast<float>(i) / static_cast<float>(n);
    // Half a circle from one side over the camera-facing top to the other.
    for (int32_t k = 0; k < FX_BEAM_RING_VERTS; ++k) {
      float p[3];
      for (int32_t c = 0; c < 3; ++c) p[c] = point[c] + w * (ringCos[k] * f.side[c] + ringSin[k] * f.toCamera[c]);
      const float across = f.across[0] + (f.across[1] - f.across[0]) * static_cast<float>(k) / 16.0f;
      writeVertex(v++, p, color, halfPair(across, along));
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t k = 0; k < FX_BEAM_RING_QUADS; ++k) {
      // a lies on ring i and c at the same angle on the next ring, 17 vertices later. With
      // firstVertex 0, the first quad is 0, 17, 1 and 1, 17, 18.
      const uint16_t a = static_cast<uint16_t>(firstVertex + i * FX_BEAM_RING_VERTS + k);
      const uint16_t c = static_cast<uint16_t>(a + FX_BEAM_RING_VERTS);
      const uint16_t quad[6] = {a, c, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 1), c,
                                static_cast<uint16_t>(c + 1)};
      std::memcpy(indices, quad, sizeof(quad));
      indices += 6;
    }
  }
}

// False when the beam shows nothing: behind the camera or seen end-on.
bool frameBeam(const FxBeam& beam, const Mat44 viewProj, const FxCamera* camera, BeamFrame* f) {
  float cs[4], ce[4];
  transformPoint(viewProj, beam.start, cs);
  transformPoint(viewProj, beam.end, ce);
  // Clipping must come before the divisions by w below: an end behind the camera has a negative w
  // and would project to a mirrored point.
  if (!FX_ClipBeamSegment(cs, ce, &f->t0, &f->t1)) return false;
  if (!(cs[3] > 0.0f) || !(ce[3] > 0.0f)) return false;
  const float dx = ce[0] / ce[3] - cs[0] / cs[3];
  const float dy = ce[1] / ce[3] - cs[1] / cs[3];
  // Written as a negated comparison so that a NaN length is rejected as well. The limit is about
  // 0.0014 in projected units; below it the screen direction is too unsteady to build an axis
  // from.
  if (!(dx * dx + dy * dy >= FX_BEAM_MIN_SCREEN_LENGTH_SQ)) return false;
  const float* forward = camera->axis[0];
  const float* left = camera->axis[1];
  const float* up = camera->axis[2];
  // The world direction in the view plane that the screen direction shows
  // (screen x runs to the right, against the left axis).
  const float sx = dx * camera->tanHalfFov[0];
  // Multiplying by the tangents undoes the projection's 1 / tan scales, so axis and side aren't
  // skewed when the two fields of view differ.
  const float sy = dy * camera->tanHalfFov[1];
  for (int32_t k = 0; k < 3; ++k) f->axis[k] = -left[k] * sx + up[k] * sy;
  if (!(Vec3Normalize(f->axis) > 0.0f)) return false;
  // The axis lies in the view plane, so its cross product with forward lies there too, at right
  // angles to the beam on screen. That turns the ribbon's flat side to the viewer.
  Vec3Cross(f->axis, forward, f->side);
  if (!(Vec3Normalize(f->side) > 0.0f)) return false;
  // Clip space before the division is linear in the world points, so the t0 and t1 found there cut
  // the world segment at the same places.
  for (int32_t k = 0; k < 3; ++k) {
    const float d = beam.end[k] - beam.start[k];
    f->start[k] = beam.start[k] + d * f->t0;
    f->delta[k] = d * (f->t1 - f->t0);
    f->toCamera[k] = -forward[k];
  }
  // samplePoint and both writers divide by the segment count, so zero has to become one here.
  f->segments = beam.segmentCount ? beam.segmentCount : 1u;
  if (beam.kind == FX_BEAM_KIND_TRACER) {
    f->wiggle = beam.endWidth;
    f->across[0] = 0.0f;
    f->across[1] = 1.0f;
  } else {
    f->wiggle = 0.0f;
    // A texOffset of 0.25 runs the coordinate from -0.25 to 1.25, leaving the 0 to 1 range on the
    // middle two thirds of the ribbon.
    f->across[0] = -beam.texOffset;
    f->across[1] = beam.texOffset + 1.0f;
  }
  return true;
}

// The plane across the beam at its start, then the start point.
void writeArgs(CodeMeshBuffer* buffer, uint32_t firstArg, const FxBeam& beam) {
  // Uses the unclipped ends, so the plane measures distance from the beam's true start: for a
  // start of (10, 0, 0) and direction (1, 0, 0) it is (1, 0, 0, -10), and the point (15, 0, 0)
  // gives 5. frameBeam has already dropped beams whose ends coincide, so d has a length to
  // normalise.
  float d[3];
  for (int32_t k = 0; k < 3; ++k) d[k] = beam.end[k] - beam.start[k];
  Vec3Normalize(d);
  const float plane[4] = {d[0], d[1], d[2], -Vec3Dot(d, beam.start)};
  const float origin[4] = {beam.start[0], beam.start[1], beam.start[2], 1.0f};
  std::memcpy(R_GetCodeMeshArgs(buffer, firstArg), plane, sizeof(plane));
  std::memcpy(R_GetCodeMeshArgs(buffer, firstArg + 1), origin, sizeof(origin));
}

}  // namespace

bool FX_AddBeam(const FxBeam* beam) {
  if (!beam) return false;
  // No lock is taken, so adding and clearing must stay on one thread. A beam without a material is
  // accepted and takes up a slot, but FX_DrawBeams skips it.
  FxBeamList& list = g_beams.lists[g_beams.current];
  if (list.count >= FX_BEAM_LIMIT) return false;
  std::memcpy(&list.beams[list.count], beam, sizeof(FxBeam));
  ++list.count;
  return true;
}

void FX_ClearBeams() {
  // Flips between 0 and 1, then empties the half it lands on. A list taken from FX_GetBeams
  // therefore survives one call but is emptied by the second, so drawing it must be finished by
  // then.
  g_beams.current ^= 1u;
  g_beams.lists[g_beams.current].count = 0;
}

const FxBeamList* FX_GetBeams() { return &g_beams.lists[g_beams.current]; }

void FX_BuildBeamViewMatrix(Mat44 out, const float (*viewAxis)[3], const float* viewOrigin) {
  // Columns: right (= -left), up, forward; the last row moves the origin.
  for (int32_t r = 0; r < 3; ++r) {
    out[r][0] = -viewAxis[1][r];
    out[r][1] = viewAxis[2][r];
    out[r][2] = viewAxis[0][r];
    out[r][3] = 0.0f;
  }
  // Needs the rotation columns above to be filled in already. The row is chosen so that the
  // camera's origin maps to (0, 0, 0).
  for (int32_t c = 0; c < 3; ++c)
    out[3][c] = -(viewOrigin[0] * out[0][c] + viewOrigin[1] * out[1][c] + viewOrigin[2] * out[2][c]);
  out[3][3] = 1.0f;
}

void FX_BuildBeamProjection(Mat44 out, const FxCamera* camera) {
  Mat44 view;
  FX_BuildBeamViewMatrix(view, camera->axis, camera->origin);
  const float sx = camera->tanHalfFov[0] > 0.0f ? 1.0f / camera->tanHalfFov[0] : 1.0f;
  const float sy = camera->tanHalfFov[1] > 0.0f ? 1.0f / camera->tanHalfFov[1] : 1.0f;
  // The floor keeps w at 0.01 or more for whatever passes the near clip, since z >= 0 means a
  // depth of at least zNear.
  const float zNear = camera->zNear > MIN_NEAR_DISTANCE ? camera->zNear : MIN_NEAR_DISTANCE;
  // clip = (x sx, y sy, z - near, z): the projection's columns on view space.
  for (int32_t r = 0; r < 4; ++r) {
    out[r][0] = view[r][0] * sx;
    out[r][1] = view[r][1] * sy;
    out[r][2] = view[r][2];
    out[r][3] = view[r][2];
  }
  // Only the last row is multiplied by the point's constant 1, so this subtracts the near distance
  // once. With zNear 4, a point at depth 10 gets z = 6 and w = 10.
  out[3][2] -= zNear;
}

bool FX_ClipBeamSegment(float* start, float* end, float* t0, float* t1) {
  float a = 0.0f, b = 1.0f;
  const float zs = start[2], ze = end[2];
  if (zs < 0.0f && ze < 0.0f) return false;
  // Only a NaN differs from itself. Without this test a NaN depth would fail both sign checks
  // below and pass as unclipped.
  if (!(zs == zs) || !(ze == ze)) return false;
  float s[4], e[4];
  std::memcpy(s, start, sizeof(s));
  std::memcpy(e, end, sizeof(e));
  if (zs < 0.0f) {
    // The fraction where z crosses zero: from zs = -2 to ze = 6, a = -2 / -8 = 0.25, so the first
    // quarter is cut off.
    a = zs / (zs - ze);
    for (int32_t k = 0; k < 4; ++k) start[k] = s[k] + (e[k] - s[k]) * a;
    // Set exactly, since the interpolation may round to slightly off the plane.
    start[2] = 0.0f;
  } else if (ze < 0.0f) {
    b = zs / (zs - ze);
    for (int32_t k = 0; k < 4; ++k) end[k] = s[k] + (e[k] - s[k]) * b;
    end[2] = 0.0f;
  }
  if (t0) *t0 = a;
  if (t1) *t1 = b;
  // False when the segment only touches the plane with one end, as with zs = -2 and ze = 0, where
  // a and b are both 1.
  return b > a;
}

int32_t FX_DrawBeams(CodeMeshBuffer* buffer, const FxBeamList* beams, const FxCamera* camera) {
  if (!buffer || !beams || !camera) return 0;
  const int32_t count = beams->count < FX_BEAM_LIMIT ? beams->count : FX_BEAM_LIMIT;
  if (count <= 0) return 0;
  alignas(16) Mat44 viewProj;
  FX_BuildBeamProjection(viewProj, camera);
  int32_t drawn = 0;
  for (int32_t i = 0; i < count; ++i) {
    const FxBeam& beam = beams->beams[i];
    if (!beam.material) continue;
    BeamFrame f{};
    if (!frameBeam(beam, viewProj, camera, &f)) continue;
    // Tracers are drawn as ribbons even if their rounded flag is set.
    const bool rounded = beam.kind != FX_BEAM_KIND_TRACER && beam.rounded;
    const uint32_t vertexCount = FX_BeamVertexCount(f.segments, rounded);
    const uint32_t indexCount = FX_BeamIndexCount(f.segments, rounded);
    CodeMeshReservation r{};
    // Space is reserved only after frameBeam accepts the beam, so skipped beams use none of the
    // buffer.
    if (!R_ReserveCodeMeshSpace(&r, buffer, vertexCount, indexCount, FX_BEAM_ARGS)) break;
    writeArgs(buffer, r.firstArg, beam);
    GfxCodeMeshVertex* v = R_GetCodeMeshVerts(buffer, r.baseVertex) + r.firstVertex;
    if (rounded) writeTube(beam, f, v, r.firstVertex, r.indices);
    else writeRibbon(beam, f, v, r.firstVertex, r.indices);
    const CodeMeshDrawSurf surf{beam.material,       r.baseVertex,        r.indices,         indexCount,
                                int32_t(r.firstArg), int32_t(FX_BEAM_ARGS), FX_BEAM_SURF_NAME, 0};
    R_AddCodeMeshDrawSurf(buffer, &surf);
    ++drawn;
  }
  return drawn;
}
