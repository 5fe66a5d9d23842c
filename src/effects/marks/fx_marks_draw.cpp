// Impact-mark drawing. A pass holds the renderer's mark write phase, so it
// is the only writer of the frame's mapped mark buffer, of the marks' draw times and
// vertex cache and of the paired index writer while it runs. Indices go
// out as whole 32-bit words: a triangle's odd index waits as the pending
// index until the next triangle (or the pass's end) completes its word.
#include "effects/marks/fx_marks_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "effects/fx_camera.h"
#include "effects/fx_dvars.h"
#include "effects/fx_frame.h"
#include "effects/fx_system.h"
#include "renderer/back/model/r_marks.h"
#include "renderer/front/r_markmesh.h"

// Turns stored marks into indices and vertices in the renderer's mark buffers. A pass opens with
// FX_BeginMarksPass, walks one or more mark lists through drawMark and closes with
// FX_EndMarksPass, which flushes the last run and the leftover index. World, model and glass marks
// go out in separate passes, and entity lists are reached through callbacks that
// R_AddEntityMarkMeshes receives. The running index count and the open batch live in the pass
// object, while the pending index lives in the marks system. Neighbouring triangles with equal
// context and material are merged into one draw surface, even across marks.
static_assert(R_MARK_VERT_BYTES == FX_MARK_VERTEX_UNIT_SIZE);
static_assert(sizeof(GfxMarkDesc) == sizeof(FxMarkContext));
// FX_SetupMarksDrawRecord casts the renderer's command to an FxMarksDrawContext, which works only
// while system sits exactly where the command has its owner field.
static_assert(offsetof(FxMarksDrawContext, system) == offsetof(GfxDynMarkVertsCmd, owner),
              "the renderer's part of the record comes first");

namespace {

// A null member switches off what depends on it: without skeletonReady no skinned marks are drawn,
// without glassPiece no glass marks, while the lock hooks are simply skipped.
constinit FxMarksDrawHooks g_hooks{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Marks "no override" for the surface parameter. Zero cannot serve here as it does for owner and
// lighting, because 0 is a value a caller may want to set.
constexpr uint8_t KEEP_SURF_PARAM = 127;

bool dvarOn(const dvar* d, bool fallback) { return d ? Dvar_GetBool(d) : fallback; }
// Gives the slots taken when indices go out in whole words: 3 becomes 4, and 4 stays 4.
uint32_t roundUp2(uint32_t n) { return (n + 1u) & ~1u; }

enum class Writer { World, StaticModel, BrushModel, AnimatedModel, Glass };

// Per-draw replacements for parts of a stored context. The defaults mean "keep the mark's own
// value", so an owner or lighting handle of 0 cannot be forced through here.
struct Overrides {
  uint16_t owner = 0;
  uint8_t surfParam = KEEP_SURF_PARAM;
  uint32_t lighting = 0;
};

using Pass = FxMarksPass;

// The renderer's description of a run: the model flags are its owner
// number (above 127 on a kind-3 mark puts the run among the model marks),
// the owning entity its extra word, the lighting handle its object value.
GfxMarkDesc markDescOf(const FxMarkContext& c) {
  GfxMarkDesc d{};
  d.kind = c.kind;
  d.param = c.surfParam;
  d.extra = c.owner;
  d.owner = c.modelFlags;
  d.objectValue = c.lightingHandle;
  return d;
}

// Closes the open run. An empty run adds no surface, which covers the start of a pass, when no
// triangle has been seen yet. The context stays as it was, so drawMark sets a new one right after.
void emitBatch(Pass* p) {
  if (p->batch.indexCount > 0) {
    const GfxMarkDesc desc = markDescOf(p->batch.context);
    R_AddMarkSurface(p->batch.material, &desc, p->batch.firstIndex, p->batch.indexCount);
  }
  p->batch.indexCount = 0;
}

// Writes the word (lo, hi) at pos (aligned to a word).
void writeWord(uint16_t* pos, uint16_t lo, uint16_t hi) {
  const uint32_t word = uint32_t{lo} | (uint32_t{hi} << 16);
  std::memcpy(pos, &word, sizeof(word));
}

// One triangle whose first index goes at pos (the running position).
void writeTriangle(FxMarksSystem* s, uint16_t* pos, uint16_t a, uint16_t b, uint16_t c) {
  if (s->hasPendingIndex) {
    writeWord(pos - 1, s->pendingIndex, a);
    writeWord(pos + 1, b, c);
    s->hasPendingIndex = 0;
  } else {
    writeWord(pos, a, b);
    s->pendingIndex = c;
    s->hasPendingIndex = 1;
  }
}

// Works on a copy, so the stored triangle group keeps its own values for the next draw.
FxMarkContext withOverrides(FxMarkContext c, const Overrides& o) {
  if (o.owner != 0) c.owner = o.owner;
  if (o.surfParam != KEEP_SURF_PARAM) c.surfParam = o.surfParam;
  if (o.lighting != 0) c.lightingHandle = o.lighting;
  return c;
}

// ---- vertices ----

struct Placement {
  bool transformed;
  float m[4][3];  // axis rows, origin
  // glass
  bool glass;
  float side;
  float offset[3];
};

// Row-vector convention: the components of p weight the rows of m, and row 3 is added. out must
// not overlap p, since p is read again after out[0] has been written.
void transformPoint(const float (*m)[3], const float* p, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = p[0] * m[0][i] + p[1] * m[1][i] + p[2] * m[2][i] + m[3][i];
}
void transformVector(const float (*m)[3], const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = v[0] * m[0][i] + v[1] * m[1][i] + v[2] * m[2][i];
}

// Projects the point onto the mark's s axis and onto a t axis perpendicular to it and the normal,
// so the mark's origin lands at 0.5. With radius 8, a point 4 units along the s axis gets 4 *
// 0.0625 + 0.5 = 0.75. The radius must not be zero.
void texCoords(const FxMark& m, const FxMarkPoint& p, const float* normal, float* st) {
  float d[3], tAxis[3];
  Vec3Sub(p.xyz, m.origin, d);
  Vec3Cross(m.texCoordAxis, normal, tAxis);
  const float k = 0.5f / m.radius;
  st[0] = Vec3Dot(d, m.texCoordAxis) * k + 0.5f;
  st[1] = Vec3Dot(d, tAxis) * k + 0.5f;
}

void writeVertex(uint8_t* out, const FxMark& m, const FxMarkPoint& p, uint32_t color, Writer w, const Placement& pl) {
  float normal[3];
  Vec3Copy(p.normal, normal);
  // Done before the texture coordinates because their t axis is built from the normal: flipping
  // the normal also mirrors t.
  if (pl.glass) Vec3Scale(normal, pl.side, normal);
  float st[2];
  texCoords(m, p, normal, st);
  float xyz[3], n[3], tangent[3];
  if (pl.transformed) {
    transformPoint(pl.m, p.xyz, xyz);
    transformVector(pl.m, normal, n);
    transformVector(pl.m, m.texCoordAxis, tangent);
  } else {
    Vec3Copy(p.xyz, xyz);
    if (pl.glass) Vec3Add(xyz, pl.offset, xyz);
    Vec3Copy(normal, n);
    Vec3Copy(m.texCoordAxis, tangent);
  }
  // World and brush-model marks use the lit form with full float texture coordinates and the two
  // aux words. The other writers use the model form, whose coordinates are packed as two half
  // floats, s in the low 16 bits.
  if (w == Writer::World || w == Writer::BrushModel) {
    FxMarkLitVertex v;
    std::memcpy(&v, out, sizeof(v));  // the brush form leaves w as it is
    Vec3Copy(xyz, v.xyz);
    if (w == Writer::World) v.w = -1.0f;
    v.color = color;
    v.st[0] = st[0];
    v.st[1] = st[1];
    v.aux[0] = p.aux[0];
    v.aux[1] = p.aux[1];
    v.normal = FX_PackMarkVector(n);
    v.tangent = FX_PackMarkVector(tangent);
    std::memcpy(out, &v, sizeof(v));
    return;
  }
  FxMarkModelVertex v;
  std::memcpy(&v, out, sizeof(v));  // 12 bytes (and w but for static models) are not written
  Vec3Copy(xyz, v.xyz);
  if (w == Writer::StaticModel) v.w = -1.0f;
  v.color = color;
  v.st = uint32_t{FloatToHalf(st[0])} | (uint32_t{FloatToHalf(st[1])} << 16);
  v.normal = FX_PackMarkVector(n);
  v.tangent = FX_PackMarkVector(tangent);
  std::memcpy(out, &v, sizeof(v));
}

// Vertices of world and static-model marks do not depend on a moving placement, so they are built
// once in the mark's cache range and copied from there afterwards. Other marks, and marks without
// a range, are built straight into the frame's buffer at each draw.
void writeVertices(FxMarksSystem* s, FxMark* m, uint16_t base, Writer w, const Placement& pl) {
  const uint32_t color = FX_MarkFadedColor(m, s->frameTime);
  uint8_t* dst = R_GetMarkVertex(base);
  if (!dst) return;
  const size_t bytes = size_t{m->pointCount} * FX_MARK_VERTEX_UNIT_SIZE;
  const bool cached = w == Writer::World || w == Writer::StaticModel;
  const uint32_t h = m->vertexRangeHandle;
  FxMarkVertexCache* cache = FX_GetMarkVertexCache(static_cast<int32_t>(s->localClientNum));
  if (cached && h != 0 && !(h & FX_MARK_VERTS_UNFILLED)) {
    // The handle is the first unit plus one, so that 0 can mean "no range": handle 5 refers to
    // unit 4.
    uint8_t* src = cache->units[(h & ~FX_MARK_VERTS_UNFILLED) - 1];
    uint32_t first;
    std::memcpy(&first, src + 16, sizeof(first));
    // Fading changes only the colour, so a cached mark needs just this word refreshed. All
    // vertices of a mark share one colour, which is why checking the first is enough. The colour
    // sits 16 bytes into the vertex.
    if (first != color)
      for (uint32_t i = 0; i < m->pointCount; ++i) std::memcpy(src + i * FX_MARK_VERTEX_UNIT_SIZE + 16, &color, 4);
    std::memcpy(dst, src, bytes);
    return;
  }
  uint8_t* out = cached && h != 0 ? cache->units[(h & ~FX_MARK_VERTS_UNFILLED) - 1] : dst;
  uint32_t written = 0;
  // The group chain holds two points per group, so an odd pointCount leaves the last group's
  // second point unused; the written count stops the walk there.
  for (uint32_t g = m->firstPointGroup; g != FX_MARK_NONE && written < m->pointCount; g = s->pointGroups[g].nextGroup)
    for (int k = 0; k < 2 && written < m->pointCount; ++k, ++written)
      writeVertex(out + written * FX_MARK_VERTEX_UNIT_SIZE, *m, s->pointGroups[g].points[k], color, w, pl);
  if (out != dst) {
    std::memcpy(dst, out, bytes);
    // Clearing the top bit declares the range filled, so it has to follow the vertex writes.
    // Handle 0x80000005 becomes 5, and the next draw takes the copy path.
    m->vertexRangeHandle = h & ~FX_MARK_VERTS_UNFILLED;
  }
}

// ---- one mark, one list ----

// False when the frame's buffers are full: the mark was deleted and its
// list stops here.
bool drawMark(Pass* p, FxMark* m, const Overrides& o, Writer (*choose)(const FxMarkContext&), const Placement& pl) {
  // The reservation is counted in whole words for the pass as a whole, not per mark. A first mark
  // with one triangle goes from 0 to 3 indices and reserves 4 slots. A second goes from 3 to 6 and
  // reserves only 2, because the fourth slot is already there.
  FxMarksSystem* s = p->system;
  const uint32_t i = p->indexCount;
  const uint32_t n = i + 3u * m->triCount;
  uint16_t base = 0;
  uint16_t* reserved = nullptr;
  if (!R_ReserveMarkVertsAndIndices(m->pointCount, &base, roundUp2(n) - roundUp2(i), &reserved)) {
    FX_FreeMark(s, m);
    return false;
  }
  p->indexCount = n;
  m->lastDrawTime = static_cast<int32_t>(s->frameTime);
  // After an odd count the mark's first index belongs one slot before its new reservation, in the
  // word the previous triangle left half filled. This relies on the pass's reservations being
  // contiguous.
  uint16_t* pos = reserved - (i & 1u);
  for (uint32_t g = m->firstTriGroup; g != FX_MARK_NONE; g = s->triGroups[g].nextGroup) {
    const FxMarkTriGroup& group = s->triGroups[g];
    const FxMarkContext c = withOverrides(group.context, o);
    // The comparison covers all 12 bytes, padding included, so contexts differing only in padding
    // would start separate runs. Overrides are applied first, so equal stored contexts drawn for
    // different owners do not merge.
    if (std::memcmp(&c, &p->batch.context, sizeof(c)) != 0 || p->batch.material != m->material) {
      // A run shares one material too: one draw surface has one.
      emitBatch(p);
      p->batch.context = c;
      p->batch.material = m->material;
      p->batch.firstIndex = pos;
    }
    for (uint32_t t = 0; t < group.triCount && t < 2; ++t) {
      // Stored indices count from the mark's own first point; base moves them to where this mark's
      // vertices landed in the frame's buffer.
      writeTriangle(s, pos, uint16_t(group.indices[t][0] + base), uint16_t(group.indices[t][1] + base),
                    uint16_t(group.indices[t][2] + base));
      pos += 3;
      p->batch.indexCount += 3;
    }
  }
  // The batch still holds the context of the mark's last triangle group, and that one context
  // picks the vertex form for the whole mark. It must therefore be read before another mark is
  // drawn.
  writeVertices(s, m, base, choose(p->batch.context), pl);
  return true;
}

Writer chooseWorldOrStatic(const FxMarkContext& c) { return c.kind == FX_MARK_WORLD ? Writer::World : Writer::StaticModel; }
// Only a brush-model mark on bone 0 gets the lit vertex form; one with another bone index is
// written in the model form.
Writer chooseEntity(const FxMarkContext& c) {
  return c.kind == FX_MARK_BRUSH_MODEL && c.boneIndex == 0 ? Writer::BrushModel : Writer::AnimatedModel;
}
Writer chooseGlass(const FxMarkContext&) { return Writer::Glass; }

// A missing or invalid camera means no culling rather than no marks. The static-model caller
// passes cull as false because it has already tested the model's visibility bit.
void drawWorldOrStaticList(Pass* p, uint32_t head, bool cull) {
  FxMarksSystem* s = p->system;
  const Placement none{};
  for (uint32_t i = head; i != FX_MARK_NONE;) {
    FxMark* m = &s->marks[i];
    const uint32_t next = m->nextMark;
    if (!(cull && p->camera && p->camera->isValid &&
          FX_CullSphere(p->camera, p->camera->frustumPlaneCount, m->origin, m->radius))) {
      if (!drawMark(p, m, Overrides{}, chooseWorldOrStatic, none)) return;
    }
    i = next;
  }
}

// factor is 2 divided by the quaternion's squared length, which spares normalizing it; a unit
// quaternion takes 2. For (0, 0, 1, 1) the squared length is 2 and factor is 1, giving rows (0, 1,
// 0), (-1, 0, 0), (0, 0, 1): a quarter turn about z.
void quatToMatrix(const float* q, float factor, float (*out)[3]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float xx = x * x * factor, yy = y * y * factor, zz = z * z * factor;
  const float xy = x * y * factor, xz = x * z * factor, yz = y * z * factor;
  const float wx = w * x * factor, wy = w * y * factor, wz = w * z * factor;
  out[0][0] = 1 - yy - zz, out[0][1] = xy + wz, out[0][2] = xz - wy;
  out[1][0] = xy - wz, out[1][1] = 1 - xx - zz, out[1][2] = yz + wx;
  out[2][0] = xz + wy, out[2][1] = yz - wx, out[2][2] = 1 - xx - yy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------

uint32_t FX_PackMarkVector(const float* v) {
  uint32_t word = 0xC0000000u;
  for (int i = 0; i < 3; ++i) {
    float c = v[i];
    // The negated test also catches NaN, which would otherwise reach the integer conversion.
    if (!(c >= -1.0f)) c = -1.0f;
    if (c > 1.0f) c = 1.0f;
    word |= (static_cast<uint32_t>((c + 1.0f) * 511.5f) & 0x3FFu) << (10 * i);
  }
  return word;
}

// Rounds the colour to bytes and scales only alpha by age. With alpha 200 and fadeInTime 4 (500
// ms), age 250 gives 100. If fadeOutTime is 8 (1000 ms), 500 ms after the fade-in ends alpha is
// 100, or 50 with the quadratic flag. A fully faded mark gets alpha 0 but is not removed here.
uint32_t FX_MarkFadedColor(const FxMark* m, uint32_t frameTime) {
  uint8_t rgba[4];
  for (int i = 0; i < 4; ++i) {
    float v = std::floor(m->color[i] * 255.0f + 0.5f);
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    rgba[i] = static_cast<uint8_t>(v);
  }
  if (m->fadeInTime != 0 || m->fadeOutTime != 0) {
    const int32_t age = static_cast<int32_t>(frameTime - static_cast<uint32_t>(m->createTime));
    const int32_t in = m->fadeInTime * FX_MARK_FADE_UNIT_MSEC;
    uint32_t alpha = rgba[3];
    if (age < in) {
      // Ages of zero or less give 0, so the unsigned multiplication sees only positive ages. The
      // divisor cannot be zero, since a positive age below it was required.
      alpha = age <= 0 ? 0 : alpha * static_cast<uint32_t>(age) / static_cast<uint32_t>(in);
    } else if (m->fadeOutTime != 0) {
      const int32_t u = age - in;
      const int32_t out = m->fadeOutTime * FX_MARK_FADE_UNIT_MSEC;
      if (u >= out) {
        alpha = 0;
      } else {
        float f = 1.0f - static_cast<float>(u) / static_cast<float>(out);
        if (m->fadeFlags & FX_MARK_FADE_QUADRATIC) f *= f;
        alpha = static_cast<uint32_t>(static_cast<float>(alpha) * f);
      }
    }
    rgba[3] = static_cast<uint8_t>(alpha);
  }
  uint32_t word;
  std::memcpy(&word, rgba, sizeof(word));
  return word;
}

void FX_OrientationToMatrix43(const float* quat, const float* origin, float (*out)[3]) {
  UnitQuatToAxis(quat, out);
  Vec3Copy(origin, out[3]);
}

// Copies the table, so the caller's need not outlive the call; null resets all hooks. Install
// hooks while no pass is running, as g_hooks is read without a lock.
void FX_SetMarksDrawHooks(const FxMarksDrawHooks* hooks) {
  g_hooks = hooks ? *hooks : FxMarksDrawHooks{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Builds the matrix that carries a mark point from the model's base pose to where its bone is now.
// False means the bone cannot be placed or is hidden, and the caller then skips the mark for this
// draw without removing it.
bool FX_GetMarkBoneMatrix(const FxCamera* camera, const DObj* obj, uint32_t modelIndex, uint32_t boneIndex,
                          float (*out)[3]) {
  const FxMarksClientHooks& g_modelHooks = FX_GetMarksClientHooks();
  if (!obj || !g_modelHooks.dobjModel || !g_modelHooks.dobjModelCount || !g_hooks.modelBoneCount ||
      !g_hooks.basePose || !g_hooks.boneMatrix)
    return false;
  if (modelIndex >= g_modelHooks.dobjModelCount(obj)) return false;
  uint32_t offset = 0;
  // The object numbers its bones across all its models in order. If model 0 has 20 bones, bone 3
  // of model 1 is bone 23. The base pose is asked with the model's own index, the current pose and
  // hidden test with the combined one.
  for (uint32_t i = 0; i < modelIndex; ++i) offset += g_hooks.modelBoneCount(g_modelHooks.dobjModel(obj, i));
  const XModel* model = g_modelHooks.dobjModel(obj, modelIndex);
  const uint32_t bone = offset + boneIndex;
  if (g_hooks.boneHidden && g_hooks.boneHidden(obj, bone)) return false;
  float baseQuat[4], baseTrans[3], quat[4], trans[3], factor = 2.0f;
  if (!g_hooks.basePose(model, boneIndex, baseQuat, baseTrans)) return false;
  if (!g_hooks.boneMatrix(obj, bone, quat, trans, &factor)) return false;
  // p (base pose) -> bone space: inverse base rotation of (p - base
  // translation); -> now: current rotation, then translation.
  float inv[4];
  QuatInverse(baseQuat, inv);
  float invAxis[3][3], now[3][3];
  UnitQuatToAxis(inv, invAxis);
  quatToMatrix(quat, factor, now);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = invAxis[r][0] * now[0][c] + invAxis[r][1] * now[1][c] + invAxis[r][2] * now[2][c];
  float moved[3];
  transformVector(out, baseTrans, moved);
  // Folds (p - baseTrans) * M + trans into p * M plus a constant, so the base translation must be
  // rotated by the finished matrix first. Without a camera no view offset is added.
  for (int c = 0; c < 3; ++c) out[3][c] = trans[c] - moved[c] + (camera ? camera->viewOffset[c] : 0.0f);
  return true;
}

// Fills only the effects' part. The static-model visibility fields that FX_GenerateModelMarkVerts
// reads are left as they are. A switch whose dvar does not exist counts as on.
void FX_SetupMarksDrawContext(int32_t localClientNum, FxMarksDrawContext* context) {
  if (!context) return;
  context->system = FX_GetSystem(localClientNum);
  context->marks = FX_GetMarksSystem(localClientNum);
  context->localClientNum = localClientNum;
  context->marksOn = dvarOn(fxDvars.fx_marks, true);
  context->smodelsOn = dvarOn(fxDvars.fx_marks_smodels, true);
  context->entsOn = dvarOn(fxDvars.fx_marks_ents, true);
}

// Views the record as an FxMarksDrawContext and writes through to its last switch, so the memory
// behind it must be large enough for one.
void FX_SetupMarksDrawRecord(int32_t localClientNum, GfxDynMarkVertsCmd* record) {
  FX_SetupMarksDrawContext(localClientNum, reinterpret_cast<FxMarksDrawContext*>(record));
}

// ---------------------------------------------------------------------------
// Passes
// ---------------------------------------------------------------------------

bool FX_BeginMarksPass(FxMarksPass* pass, FxMarksSystem* system, const FxCamera* camera) {
  if (!pass || !system || !R_BeginMarkMeshes()) return false;
  *pass = FxMarksPass{};
  pass->system = system;
  pass->camera = camera;
  // No mark kind has the value 0xFF, so the first triangle group differs from this context and
  // opens a run of its own.
  std::memset(&pass->batch.context, 0xFF, sizeof(pass->batch.context));
  // The pass's reservations follow one another from here (an empty
  // reservation gives the next free index slot).
  uint16_t* start = nullptr;
  if (!R_ReserveMarkIndices(0, &start)) {
    R_EndMarkMeshes();
    return false;
  }
  pass->start = start;
  // The flag lives in the system and outlasts the pass object, so it is reset here for slot 0 to
  // start a fresh word.
  system->hasPendingIndex = 0;
  return true;
}

void FX_EndMarksPass(FxMarksPass* pass) {
  emitBatch(pass);
  FxMarksSystem* s = pass->system;
  // An odd count leaves one index waiting: it and a 0 fill the last slot
  // pair reserved.
  if (s->hasPendingIndex) writeWord(pass->start + roundUp2(pass->indexCount) - 2, s->pendingIndex, 0);
  s->hasPendingIndex = 0;
  R_EndMarkMeshes();
}

void FX_GenerateWorldMarkVerts(const void* drawJob) {
  if (!dvarOn(fxDvars.fx_marks, true)) return;
  const auto* job = static_cast<const FxDrawJob*>(drawJob);
  const int32_t localClientNum = job ? job->localClientNum : 0;
  // The job's system takes precedence over the client's own; without a job, client 0 is drawn. If
  // neither gives a system, the marks are drawn unculled.
  const FxSystem* fx = job && job->system ? job->system : FX_GetSystem(localClientNum);
  FxMarksSystem* s = FX_GetMarksSystem(localClientNum);
  Pass p;
  if (!FX_BeginMarksPass(&p, s, fx ? &fx->drawCamera : nullptr)) return;
  drawWorldOrStaticList(&p, s->worldMarks, true);
  FX_EndMarksPass(&p);
}

namespace {

void drawEntityList(Pass* p, uint32_t head, uint8_t kind, const DObj* obj, const Overrides& o,
                    const float* quat, const float* origin) {
  FxMarksSystem* s = p->system;
  for (uint32_t i = head; i != FX_MARK_NONE;) {
    FxMark* m = &s->marks[i];
    const uint32_t next = m->nextMark;
    // One entity's list can hold both brush-model and animated-model marks. Each caller draws just
    // the kind it has a placement for, and the rest are passed over.
    if (m->context.kind == kind) {
      Placement pl{};
      bool visible = true;
      if (kind == FX_MARK_BRUSH_MODEL) {
        pl.transformed = true;
        FX_OrientationToMatrix43(quat, origin, pl.m);
      } else if (quat) {
        // a rigid scene model: its orientation, unless the bone is hidden
        if (g_hooks.boneHidden && obj && g_hooks.boneHidden(obj, m->context.boneIndex)) visible = false;
        pl.transformed = true;
        FX_OrientationToMatrix43(quat, origin, pl.m);
      } else {
        pl.transformed = true;
        visible = FX_GetMarkBoneMatrix(p->camera, obj, m->context.modelFlags & FX_MARK_MODEL_INDEX_MASK,
                                       m->context.boneIndex, pl.m);
      }
      if (visible && !drawMark(p, m, o, chooseEntity, pl)) return;
    }
    i = next;
  }
}

void drawAnimatedList(void* ctx, const DObj* obj, uint32_t head, const Overrides& o) {
  auto* p = static_cast<Pass*>(ctx);
  if (!obj || head == FX_MARK_NONE) return;
  // Without a skeleton of this frame no bone can be placed.
  if (!g_hooks.skeletonReady || !g_hooks.skeletonReady(obj)) return;
  // The lock spans the whole list because bone matrices are read for each mark. A list cut short
  // by full buffers still returns here, so the unlock is reached.
  if (g_hooks.lockDObj) g_hooks.lockDObj(obj);
  drawEntityList(p, head, FX_MARK_ANIMATED_MODEL, obj, o, nullptr, nullptr);
  if (g_hooks.unlockDObj) g_hooks.unlockDObj(obj);
}

}  // namespace

// ctx is the FxMarksPass that FX_GenerateModelMarkVerts hands to R_AddEntityMarkMeshes, so this
// and the other drawers may run only while that pass is open.
void FX_DrawEntityModelMarks(void* ctx, const DObj* obj, int32_t entityNum, uint16_t owner, uint8_t surfParam,
                             uint32_t lighting) {
  auto* p = static_cast<Pass*>(ctx);
  if (!p || entityNum < 0 || entityNum >= static_cast<int32_t>(FX_MARK_ENTITY_LIMIT)) return;
  drawAnimatedList(ctx, obj, p->system->entityMarks[entityNum], Overrides{owner, surfParam, lighting});
}

void FX_DrawViewModelMarks(void* ctx, const DObj* obj, int32_t, int32_t slot, uint16_t owner, uint8_t surfParam,
                           uint32_t lighting) {
  auto* p = static_cast<Pass*>(ctx);
  if (!p || slot < 0 || slot >= static_cast<int32_t>(FX_MARK_VIEW_MODEL_SLOTS)) return;
  drawAnimatedList(ctx, obj, p->system->viewModelMarks[slot], Overrides{owner, surfParam, lighting});
}

void FX_DrawSceneModelMarks(void* ctx, const DObj* obj, int32_t entityNum, const float* quat, const float* origin,
                            uint16_t owner, uint8_t surfParam, uint32_t lighting) {
  auto* p = static_cast<Pass*>(ctx);
  if (!p || !quat || !origin || entityNum < 0 || entityNum >= static_cast<int32_t>(FX_MARK_ENTITY_LIMIT)) return;
  drawEntityList(p, p->system->entityMarks[entityNum], FX_MARK_ANIMATED_MODEL, obj,
                 Overrides{owner, surfParam, lighting}, quat, origin);
}

void FX_DrawBrushModelMarks(void* ctx, int32_t entityNum, const float* quat, const float* origin, uint16_t owner,
                            uint8_t surfParam, uint32_t lighting) {
  auto* p = static_cast<Pass*>(ctx);
  if (!p || !quat || !origin || entityNum < 0 || entityNum >= static_cast<int32_t>(FX_MARK_ENTITY_LIMIT)) return;
  drawEntityList(p, p->system->entityMarks[entityNum], FX_MARK_BRUSH_MODEL, nullptr,
                 Overrides{owner, surfParam, lighting}, quat, origin);
}

void FX_GenerateModelMarkVerts(const void* marksDrawContext) {
  const auto* ctx = static_cast<const FxMarksDrawContext*>(marksDrawContext);
  if (!ctx || !ctx->marksOn || (!ctx->smodelsOn && !ctx->entsOn)) return;
  FxMarksSystem* s = ctx->marks ? ctx->marks : FX_GetMarksSystem(ctx->localClientNum);
  Pass p;
  if (!FX_BeginMarksPass(&p, s, ctx->system ? &ctx->system->drawCamera : nullptr)) return;
  if (ctx->smodelsOn && ctx->visibleStaticModelCount > 0 && ctx->visibleStaticModels) {
    // Static models have no array of list heads, so all records are scanned for used static-model
    // marks without a predecessor. Starting only from those keeps a list from being drawn once per
    // member.
    for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i) {
      const FxMark& m = s->marks[i];
      if (m.lastDrawTime == -1 || m.context.kind != FX_MARK_STATIC_MODEL || m.prevMark != FX_MARK_NONE) continue;
      const uint32_t model = m.context.owner;
      if (model >= ctx->staticModelCount) continue;
      // Visibility bits run from the top of each word: model 37 is tested in word 1 with mask
      // 0x04000000.
      if (ctx->visibleStaticModels[model >> 5] & (0x80000000u >> (model & 31))) drawWorldOrStaticList(&p, i, false);
    }
  }
  if (ctx->entsOn) {
    const RMarkEntityDrawers drawers{FX_DrawEntityModelMarks, FX_DrawViewModelMarks, FX_DrawSceneModelMarks,
                                     FX_DrawBrushModelMarks};
    R_AddEntityMarkMeshes(&drawers, &p, 0);
  }
  FX_EndMarksPass(&p);
}

// The pass has no camera, so glass marks are not culled. A mark whose piece the hook does not
// report is left in the list and skipped for this draw.
void FX_GenerateGlassMarkVerts(int32_t localClientNum) {
  if (!dvarOn(fxDvars.fx_marks, true)) return;
  FxMarksSystem* s = FX_GetMarksSystem(localClientNum);
  Pass p;
  if (!FX_BeginMarksPass(&p, s, nullptr)) return;
  for (uint32_t i = s->glassMarks; i != FX_MARK_NONE;) {
    FxMark* m = &s->marks[i];
    const uint32_t next = m->nextMark;
    uint8_t surfParam = 0;
    uint16_t owner = 0;
    float origin[3], quat[4], halfThickness = 0.0f;
    if (g_hooks.glassPiece && g_hooks.glassPiece(m->context.owner, &surfParam, &owner, origin, quat, &halfThickness)) {
      Placement pl{};
      pl.glass = true;
      float axis[3][3];
      UnitQuatToAxis(quat, axis);
      float d[3];
      Vec3Sub(m->origin, origin, d);
      // The sign tells which face of the pane the mark lies on, and exactly on the middle plane
      // counts as the positive face. With half thickness 0.5 and a mark 2 units behind, side is -1
      // and the points move 0.5 against the pane's axis 2.
      pl.side = Vec3Dot(d, axis[2]) >= 0.0f ? 1.0f : -1.0f;
      Vec3Scale(axis[2], pl.side * halfThickness, pl.offset);
      // Leaves the loop rather than the function when the buffers are full, so the pass is still
      // closed and the write phase released.
      if (!drawMark(&p, m, Overrides{owner, surfParam, 0}, chooseGlass, pl)) break;
    }
    i = next;
  }
  FX_EndMarksPass(&p);
}

