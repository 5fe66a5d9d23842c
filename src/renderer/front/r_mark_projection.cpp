// Impact-mark projection: every target triangle facing the mark is clipped
// against the mark box's six planes (with a half-unit tolerance) and
// emitted as a fan into the caller's buffers; a batch goes to the caller's
// callback whenever a target is done. A batch that does not fit fails the
// whole projection at once, keeping what was already flushed.
#include "renderer/front/r_mark_projection.h"

#include <cmath>
#include <cstring>

#include "core/math/math_vector.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_sphere_query.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"

namespace {

// Each plane can add one corner to a convex polygon, hence 3 + 6. R_ClipPolygonToPlane sizes its
// arrays by this and returns 0 for a larger input.
constexpr uint32_t MAX_CLIP_VERTS = 9;  // a triangle cut by six planes
constexpr uint8_t STATIC_MODEL_LIGHTING = 31;
// Stride of a vertex record; markWorldSurface reads the position at byte 0, the coordinate pair at
// 28 and the packed normal at 36.
constexpr uint32_t R_MARK_WORLD_VERTEX_BYTES = 44;
constexpr uint16_t SMODEL_FLAG_MARK_RECEIVER = 0x200;

// All hooks start null. Each target kind checks the hooks it needs and counts as done, not failed,
// when a required one is absent.
RMarkProjectionHooks g_hooks{};

// Copies bytes instead of casting the pointer, so the address needs no particular alignment.
template <typename T>
T readAt(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
  return value;
}

// The fragment record and the space of the current target.
struct Target {
  // Copied into every triangle the target emits.
  MarkFragmentInfo info;
  // Must be in the same space as the positions handed to clipAndEmit, as must direction for the
  // facing test; brush models and bone parts use transformed copies.
  const LightPlanes* planes;
  const float* direction;
  // How the normals of the output take the interpolated normal.
  enum NormalMode { NORMALISE, ROTATE, AS_IS, FIXED } normalMode;
  const float (*rotation)[3];  // ROTATE: rows
  float fixedNormal[3];
  bool texCoords;  // world surfaces: interpolate the coordinate pairs
  // Coordinates and normals of the current source triangle's corners. They have to be refilled
  // before each clipAndEmit, which blends them by corner weight.
  float coords[3][2];
  float normals[3][3];
  // The triangle callbacks return to the geometry hook, not to the projection, so a full batch is
  // recorded here for the caller to see afterwards.
  bool failed;
};

// Unpacks three 10-bit fields, lowest first, each mapping 0 to -1 and 1023 to +1. The upper fields
// are masked but not shifted, so their constants are 511.5 scaled up: 511.5 * 1024 = 523776 and
// 511.5 * 1048576 = 536346624. The top two bits are ignored.
void unpackNormal(uint32_t w, float* out) {
  out[0] = (static_cast<float>(w & 0x3FFu) - 511.5f) / 511.5f;
  out[1] = (static_cast<float>(w & 0xFFC00u) - 523776.0f) / 523776.0f;
  out[2] = (static_cast<float>(w & 0x3FF00000u) - 536346624.0f) / 536346624.0f;
}

// Clips one triangle (positions in the planes' space) and appends its fan;
// false when the batch is out of room.
bool clipAndEmit(MarkProjection* ctx, Target* t, const float* p0, const float* p1, const float* p2) {
  // A row is a position followed by three weights, one for each source corner. The spare row
  // leaves room for a clip that adds a corner to a full polygon.
  float a[MAX_CLIP_VERTS + 1][6], b[MAX_CLIP_VERTS + 1][6];
  const float* corners[3] = {p0, p1, p2};
  for (int v = 0; v < 3; ++v) {
    Vec3Copy(corners[v], a[v]);
    // Each corner starts with weight 1 for itself. The clipper interpolates the weights along with
    // the position, so a new point carries its own mix of the corners.
    a[v][3] = v == 0 ? 1.0f : 0.0f;
    a[v][4] = v == 1 ? 1.0f : 0.0f;
    a[v][5] = v == 2 ? 1.0f : 0.0f;
  }
  uint32_t count = 3;
  float (*in)[6] = a;
  float (*out)[6] = b;
  for (int p = 0; p < R_LIGHT_PLANE_COUNT && count; ++p) {
    count = R_ClipPolygonToPlane(count, in, out, t->planes->planes[p]);
    if (count > MAX_CLIP_VERTS) count = MAX_CLIP_VERTS;  // six planes never add more
    float (*swap)[6] = in;
    in = out;
    out = swap;
  }
  // A triangle clipped away entirely is a success; false is kept for a full batch.
  if (count < 3) return true;
  const uint32_t n = count;
  // Room is checked before anything is written, so a refused polygon leaves the counts and buffers
  // untouched.
  if (ctx->vertCount + n > ctx->vertCapacity || ctx->triCount + 3 * (n - 2) > ctx->triCapacity) return false;
  const uint32_t base = ctx->vertCount;
  for (uint32_t i = 0; i < n; ++i) {
    MarkVertex& v = ctx->verts[base + i];
    Vec3Copy(in[i], v.xyz);
    // A point halfway between corners 0 and 1 has weights 0.5, 0.5 and 0, and so takes the mean of
    // their values.
    const float w0 = in[i][3], w1 = in[i][4], w2 = in[i][5];
    if (t->texCoords) {
      const float c[2] = {w0 * t->coords[0][0] + w1 * t->coords[1][0] + w2 * t->coords[2][0],
                          w0 * t->coords[0][1] + w1 * t->coords[1][1] + w2 * t->coords[2][1]};
      std::memcpy(v.texCoord, c, sizeof(c));
    } else if (t->normalMode != Target::FIXED) {
      v.texCoord[0] = v.texCoord[1] = 0;
    }
    if (t->normalMode == Target::FIXED) {
      Vec3Copy(t->fixedNormal, v.normal);
      continue;
    }
    float nrm[3];
    for (int k = 0; k < 3; ++k) nrm[k] = w0 * t->normals[0][k] + w1 * t->normals[1][k] + w2 * t->normals[2][k];
    if (t->normalMode == Target::NORMALISE) {
      // Blending shortens normals: halfway between (1,0,0) and (0,1,0) lies (0.5,0.5,0), about
      // 0.71 long.
      Vec3Normalize(nrm);
      Vec3Copy(nrm, v.normal);
    } else if (t->normalMode == Target::ROTATE) {
      // Takes a model-space normal to world space as a row vector times the rotation rows, without
      // normalising the result.
      for (int k = 0; k < 3; ++k)
        v.normal[k] = nrm[0] * t->rotation[0][k] + nrm[1] * t->rotation[1][k] + nrm[2] * t->rotation[2][k];
    } else {
      Vec3Copy(nrm, v.normal);
    }
  }
  // Fan around corner 0, written last: n = 5 and base = 10 give (11,12,10), (12,13,10) and
  // (13,14,10). This is a cyclic shift of (0,1,2), so the winding stays that of the polygon.
  for (uint32_t k = 2; k < n; ++k) {
    MarkTriangle& tri = ctx->tris[ctx->triCount++];
    tri.indices[0] = static_cast<uint16_t>(base + k - 1);
    tri.indices[1] = static_cast<uint16_t>(base + k);
    tri.indices[2] = static_cast<uint16_t>(base);
    tri.pad = 0;
    tri.info = t->info;
  }
  ctx->vertCount += n;
  return true;
}

// Ends a batch. The counts go back to zero even when nothing is delivered, so the next target's
// indices start at 0 again. Centre and axis must be in the space of the batch's vertices.
void flush(MarkProjection* ctx, const float* centre, const float* axis) {
  if (ctx->triCount && ctx->vertCount && ctx->callback)
    ctx->callback(ctx->callbackContext, ctx->triCount, ctx->tris, ctx->vertCount, ctx->verts, centre, axis);
  ctx->triCount = 0;
  ctx->vertCount = 0;
}

// The centre and second axis brought into the space whose points map to
// world points p . rows + origin (rows orthonormal, or scaled by `scale`).
void toLocal(const MarkProjection* ctx, const float (*rows)[3], const float* origin, float scale, float* centre,
             float* axis) {
  float d[3];
  Vec3Sub(ctx->centre, origin, d);
  for (int i = 0; i < 3; ++i) {
    // World points are scale * (p . rows) + origin, so the projection onto a row is divided by
    // scale: 20 world units along a row at scale 2 are 10 local units. The axis is a direction and
    // is only rotated.
    centre[i] = Vec3Dot(d, rows[i]) / scale;
    axis[i] = Vec3Dot(ctx->axis[1], rows[i]);
  }
}

// ---- world surfaces and brush models ---------------------------------------

// Steps 2 and 3 of the world path for one surface; false on a full batch.
bool markWorldSurface(MarkProjection* ctx, const GfxWorldFront* w, const GfxSurface& s, uint8_t kind,
                      uint16_t owner, const LightPlanes* planes, const float* direction) {
  // Surfaces passed over by these tests return true, so that the caller goes on with the next one.
  if (ctx->needsLighting && s.lighting[1] == 0) return true;
  if (ctx->skipLighting31 && s.lighting[0] == 31) return true;
  if (!w->vertices || !w->indices) return true;
  Target t{};
  t.info.kind = kind;
  t.info.lighting0 = s.lighting[0];
  t.info.owner = owner;
  t.info.lighting1 = s.lighting[1];
  t.info.lightSet = R_SurfaceLightSet(s);
  t.planes = planes;
  t.direction = direction;
  t.normalMode = Target::NORMALISE;
  t.texCoords = true;
  for (uint32_t tri = 0; tri < s.triCount; ++tri) {
    // Widened to 64 bits so that a large firstIndex cannot wrap round and pass the range test.
    const uint64_t first = uint64_t(s.firstIndex) + 3ull * tri;
    if (first + 3 > w->indexCount) break;  // a surface past the index data
    float c[3][3];
    bool inside = true;
    for (int v = 0; v < 3; ++v) {
      // Indices count from the surface's own vertexBase; a triangle that reaches past the vertex
      // data is dropped alone.
      const uint64_t vert = uint64_t(s.vertexBase) + w->indices[first + v];
      if (vert >= w->vertexCount) {
        inside = false;
        break;
      }
      const uint8_t* rec = w->vertices + vert * R_MARK_WORLD_VERTEX_BYTES;
      std::memcpy(c[v], rec, sizeof(c[v]));
      std::memcpy(t.coords[v], rec + 28, sizeof(t.coords[v]));
      unpackNormal(readAt<uint32_t>(rec, 36), t.normals[v]);
    }
    if (!inside) continue;
    // Tested before clipping, so a rejected triangle costs no plane work.
    if (R_MarkTriangleFacesAway(direction, c[0], c[1], c[2])) continue;
    if (!clipAndEmit(ctx, &t, c[0], c[1], c[2])) return false;
  }
  return true;
}

// Called by the sphere query with the MarkProjection as context; it checks the surface number
// before using it.
bool worldSurfaceFilter(uint32_t surface, void* context) {
  const auto* ctx = static_cast<const MarkProjection*>(context);
  const GfxWorldFront* w = R_GetWorld();
  return w && surface < w->surfaceCount && R_MarkMaterialAccepts(ctx->material, w->surfaces[surface].material);
}

// All world surfaces share one batch, while each brush model gets its own, because its vertices
// stay in the model's space. Returns false as soon as a batch overflows.
bool projectWorld(MarkProjection* ctx) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w) return true;
  // Without the bits the world surfaces are left out, but the brush models are still projected.
  if (ctx->worldSurfaceBits) {
    GfxSphereQuery query{};
    query.surfaceEntryBits = ctx->worldSurfaceBits;
    Vec3Copy(ctx->centre, query.centre);
    query.radius = ctx->radius;
    query.radiusSq = ctx->radiusSq;
    const GfxSurface* found[R_MARK_MAX_WORLD_SURFACES];
    const GfxSurface** const lists[2] = {found, nullptr};
    const RSphereSurfaceAccept accepts[2] = {worldSurfaceFilter, nullptr};
    uint32_t counts[2] = {0, 0};
    // A true result leads to a warning only; the surfaces that were found are still projected.
    if (R_FilterSphereSurfaces(&query, ctx->worldSurfaceBits, accepts, ctx, lists, R_MARK_MAX_WORLD_SURFACES, counts,
                               R_SPHERE_SURFACES_FIRST_LIST_ONLY))
      R_WarnOncePerFrame(R_WARN_MARK_WORLD_SURFACES, int(R_MARK_MAX_WORLD_SURFACES));
    for (uint32_t i = 0; i < counts[0]; ++i)
      if (!markWorldSurface(ctx, w, *found[i], MARK_FRAGMENT_WORLD, 0, &ctx->planes, ctx->axis[0])) return false;
  }
  // The world batch has to go out before the first brush model, whose vertices belong to another
  // space and need another centre and axis.
  flush(ctx, ctx->centre, ctx->axis[1]);
  for (uint32_t b = 0; b < ctx->brushModelCount; ++b) {
    const MarkBrushModel* bm = ctx->brushModels[b].model;
    if (!bm) continue;
    LightPlanes planes;
    // Moving six planes and one direction into the model's space saves transforming every vertex
    // of the model.
    R_TransformPlanes(&ctx->planes, bm->axis, bm->origin, &planes);
    float dir[3];
    for (int i = 0; i < 3; ++i) dir[i] = Vec3Dot(bm->axis[i], ctx->axis[0]);
    for (uint32_t k = 0; k < bm->surfaceCount; ++k) {
      const uint64_t s = uint64_t(bm->firstSurface) + k;
      // Surface numbers rise with k, so every later one would be out of range too.
      if (s >= w->surfaceCount) break;
      const GfxSurface& surf = w->surfaces[s];
      if (!R_MarkMaterialAccepts(ctx->material, surf.material)) continue;
      if (!markWorldSurface(ctx, w, surf, MARK_FRAGMENT_BRUSH_MODEL, ctx->brushModels[b].entityNum, &planes, dir))
        return false;
    }
    float centre[3], axis[3];
    // The emitted vertices are in model space, so the callback gets the centre and axis in that
    // space as well.
    toLocal(ctx, bm->axis, bm->origin, 1.0f, centre, axis);
    flush(ctx, centre, axis);
  }
  return true;
}

// ---- static models ----------------------------------------------------------

struct StaticTriContext {
  MarkProjection* ctx;
  Target* target;
  const GfxStaticModelDrawInst* inst;
};

// Receives the corners in model space and brings them to world space, where the planes of a static
// model target are. Returns false to the hook when the batch is full and sets failed for
// projectStaticModels.
bool markStaticModelTriangle(void* context, const MarkModelCorner* corners) {
  auto* c = static_cast<StaticTriContext*>(context);
  float p[3][3];
  for (int v = 0; v < 3; ++v) {
    // With identity axes, scale 2 and origin (10,0,0), the corner (1,0,0) lands at (12,0,0).
    for (int k = 0; k < 3; ++k)
      p[v][k] = c->inst->origin[k] + c->inst->scale * (corners[v].xyz[0] * c->inst->axis[0][k] +
                                                       corners[v].xyz[1] * c->inst->axis[1][k] +
                                                       corners[v].xyz[2] * c->inst->axis[2][k]);
    // Normals stay in model space here; clipAndEmit rotates them after blending.
    Vec3Copy(corners[v].normal, c->target->normals[v]);
  }
  if (R_MarkTriangleFacesAway(c->ctx->axis[0], p[0], p[1], p[2])) return true;
  if (!clipAndEmit(c->ctx, c->target, p[0], p[1], p[2])) {
    c->target->failed = true;
    return false;
  }
  return true;
}

// Clips in world space, unlike the brush model path; the local centre serves just to build the
// search bounds for the hook. All surfaces of one model form one batch.
bool projectStaticModels(MarkProjection* ctx) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !w->statics.staticModelInsts || !g_hooks.surfaceTriangles || !g_hooks.lod0SurfaceCount ||
      !g_hooks.surfaceMaterial)
    return true;
  for (uint32_t i = 0; i < ctx->staticModelCount; ++i) {
    const uint32_t index = ctx->staticModels[i];
    if (index >= w->statics.staticModelCount) continue;
    const GfxStaticModelDrawInst& inst = w->statics.staticModelInsts[index];
    const XModel* model = inst.model;
    // A null modelTakesMarks hook lets every model through.
    if (!model || (g_hooks.modelTakesMarks && !g_hooks.modelTakesMarks(model))) continue;
    const float scale = inst.scale != 0.0f ? inst.scale : 1.0f;
    float centre[3], axis[3];
    toLocal(ctx, inst.axis, inst.origin, scale, centre, axis);
    // The world radius in model units: radius 8 at scale 2 becomes 4.
    const float half = ctx->radius / scale;
    const float mins[3] = {centre[0] - half, centre[1] - half, centre[2] - half};
    const float maxs[3] = {centre[0] + half, centre[1] + half, centre[2] + half};
    // A model's own surface count bounds the walk.
    const uint32_t surfaces = g_hooks.lod0SurfaceCount(model);
    for (uint32_t s = 0; s < surfaces; ++s) {
      if (!R_MarkMaterialAccepts(ctx->material, g_hooks.surfaceMaterial(model, s))) continue;
      Target t{};
      t.info.kind = MARK_FRAGMENT_STATIC_MODEL;
      t.info.lighting0 = STATIC_MODEL_LIGHTING;
      t.info.owner = static_cast<uint16_t>(index);
      t.info.subIndex = static_cast<uint8_t>(s);
      t.info.lighting1 = inst.lightingByte;
      t.info.lightSet = inst.lightSet;
      t.planes = &ctx->planes;
      t.direction = ctx->axis[0];
      t.normalMode = Target::ROTATE;
      t.rotation = inst.axis;
      StaticTriContext tc{ctx, &t, &inst};
      // Passes -1 where the animated path passes a part number. The mins and maxs are in model
      // space, like the corners the hook hands back.
      g_hooks.surfaceTriangles(model, s, -1, mins, maxs, markStaticModelTriangle, &tc);
      if (t.failed) return false;
    }
    flush(ctx, ctx->centre, ctx->axis[1]);
  }
  return true;
}

// ---- animated and view models ----------------------------------------------

// Rotation rows of a bone record (row-vector convention: p' = p R + t).
void boneRows(const MarkBoneMat& m, float (*rows)[3]) {
  // The rows form a pure rotation when transWeight is 2 divided by the squared length of the
  // quaternion. For instance (0,0,1,1) with weight 1 gives rows (0,1,0), (-1,0,0) and (0,0,1), a
  // quarter turn about z.
  const float x = m.quat[0], y = m.quat[1], z = m.quat[2], w = m.quat[3], s = m.transWeight;
  const float xx = x * x * s, yy = y * y * s, zz = z * z * s;
  const float xy = x * y * s, xz = x * z * s, yz = y * z * s;
  const float wx = w * x * s, wy = w * y * s, wz = w * z * s;
  rows[0][0] = 1.0f - (yy + zz);
  rows[0][1] = xy + wz;
  rows[0][2] = xz - wy;
  rows[1][0] = xy - wz;
  rows[1][1] = 1.0f - (xx + zz);
  rows[1][2] = yz + wx;
  rows[2][0] = xz + wy;
  rows[2][1] = yz - wx;
  rows[2][2] = 1.0f - (xx + yy);
}

struct BoneTriContext {
  MarkProjection* ctx;
  Target* target;
};

// Needs no transform, since the planes and direction were already brought into the base pose the
// corners are in.
bool markBoneTriangle(void* context, const MarkModelCorner* corners) {
  auto* c = static_cast<BoneTriContext*>(context);
  for (int v = 0; v < 3; ++v) Vec3Copy(corners[v].normal, c->target->normals[v]);
  if (R_MarkTriangleFacesAway(c->target->direction, corners[0].xyz, corners[1].xyz, corners[2].xyz)) return true;
  if (!clipAndEmit(c->ctx, c->target, corners[0].xyz, corners[1].xyz, corners[2].xyz)) {
    c->target->failed = true;
    return false;
  }
  return true;
}

// Handles each surface part on its own, because a part follows one bone. The mark is carried back
// through that bone into the base pose, clipped there and flushed, so the output can later move
// with the bone. A missing required hook or bone array yields nothing and still succeeds.
bool projectAnimatedModel(MarkProjection* ctx, const void* dobj, const void* entity, uint16_t entityNum, bool view) {
  const RMarkProjectionHooks& h = g_hooks;
  if (!dobj || !h.dobjModelCount || !h.dobjModel || !h.boneMatrices || !h.surfaceTriangles || !h.basePose ||
      !h.lod0SurfaceCount || !h.surfaceMaterial || !h.surfacePartCount || !h.surfacePartBone || !h.boneCount)
    return true;
  if (h.lockDObj) h.lockDObj(dobj);
  // 8 words of 32 bits cover 256 bones, the limit tested below.
  uint32_t hidden[8] = {};
  const MarkBoneMat* bones = h.boneMatrices(dobj, entity, hidden);
  if (h.unlockDObj) h.unlockDObj(dobj);
  if (!bones) return true;
  const uint32_t models = h.dobjModelCount(dobj);
  uint32_t firstBone = 0;
  for (uint32_t m = 0; m < models; ++m) {
    const XModel* model = h.dobjModel(dobj, m);
    if (!model) continue;
    const uint32_t boneCount = h.boneCount(model);
    const MarkBoneMat* base = h.basePose(model);
    // Models that refuse marks are skipped here but still reach the firstBone update at the end of
    // the loop.
    if (base && (!h.modelTakesMarks || h.modelTakesMarks(model))) {
      const uint32_t surfaces = h.lod0SurfaceCount(model);
      for (uint32_t s = 0; s < surfaces; ++s) {
        if (!R_MarkMaterialAccepts(ctx->material, h.surfaceMaterial(model, s))) continue;
        const uint32_t parts = h.surfacePartCount(model, s);
        for (uint32_t part = 0; part < parts; ++part) {
          const uint32_t local = h.surfacePartBone(model, s, part);
          const uint32_t bone = firstBone + local;
          // local has to lie within the model's base pose, and bone within the hidden bits; below
          // 256 it also fits the byte stored in the fragment record.
          if (local >= boneCount || bone >= 256) continue;
          // Bits run from the top of each word: bone 33 is word 1, mask 0x40000000.
          if (hidden[bone >> 5] & (0x80000000u >> (bone & 31))) continue;
          // base pose -> bone space -> world: p' = (p - tb) Rb^T Rc + tc + view origin.
          float rb[3][3], rc[3][3], a[3][3], o[3];
          boneRows(base[local], rb);
          boneRows(bones[bone], rc);
          // For a pure rotation the transpose of rb is its inverse, so this undoes the base pose
          // rotation and then applies the current one.
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a[i][j] = rb[0][i] * rc[0][j] + rb[1][i] * rc[1][j] + rb[2][i] * rc[2][j];
          // Chosen so that the bone's base pose position maps exactly to its current position plus
          // the view origin.
          for (int j = 0; j < 3; ++j)
            o[j] = bones[bone].trans[j] + ctx->localViewOrigin[j] -
                   (base[local].trans[0] * a[0][j] + base[local].trans[1] * a[1][j] + base[local].trans[2] * a[2][j]);
          LightPlanes planes;
          R_TransformPlanes(&ctx->planes, a, o, &planes);
          float dir[3];
          for (int i = 0; i < 3; ++i) dir[i] = Vec3Dot(a[i], ctx->axis[0]);
          // Kept in ctx and overwritten for every part; the flush for this part has to come before
          // the next part replaces them.
          toLocal(ctx, a, o, 1.0f, ctx->localCentre, ctx->localAxis);
          const float mins[3] = {ctx->localCentre[0] - ctx->radius, ctx->localCentre[1] - ctx->radius,
                                 ctx->localCentre[2] - ctx->radius};
          const float maxs[3] = {ctx->localCentre[0] + ctx->radius, ctx->localCentre[1] + ctx->radius,
                                 ctx->localCentre[2] + ctx->radius};
          Target t{};
          t.info.kind = MARK_FRAGMENT_ANIMATED_MODEL;
          t.info.lighting0 = static_cast<uint8_t>(bone);
          if (view) {
            const uint32_t value = (ctx->viewModelTag | 252u) * 32u | (m & 255u);
            std::memcpy(&t.info.subIndex, &value, sizeof(value));
          } else {
            t.info.owner = entityNum;
            t.info.subIndex = static_cast<uint8_t>(m);
          }
          t.planes = &planes;
          t.direction = dir;
          // The output stays in the base pose, so the blended normals are stored without rotation
          // or normalising.
          t.normalMode = Target::AS_IS;
          BoneTriContext bc{ctx, &t};
          h.surfaceTriangles(model, s, static_cast<int32_t>(part), mins, maxs, markBoneTriangle, &bc);
          // Leaves before the flush, so the unfinished batch is not delivered.
          if (t.failed) return false;
          flush(ctx, ctx->localCentre, ctx->localAxis);
        }
      }
    }
    // Bones are numbered through all models of the object: after a first model with 40 bones,
    // local bone 3 of the second is bone 43.
    firstBone += boneCount;
  }
  return true;
}

// ---- glass --------------------------------------------------------------------

bool projectGlass(MarkProjection* ctx) {
  const RMarkProjectionHooks& h = g_hooks;
  if (!h.glassPiecesNearSphere || !h.glassPieceTriangles) return true;
  const float sphere[4] = {ctx->centre[0], ctx->centre[1], ctx->centre[2], ctx->radius};
  uint16_t pieces[R_MARK_MAX_GLASS_PIECES];
  int32_t count = 0;
  if (!h.glassPiecesNearSphere(sphere, pieces, int32_t(R_MARK_MAX_GLASS_PIECES), &count)) return false;
  // Brings the reported count into the range of the pieces array before it is used as a loop
  // bound.
  if (count < 0) count = 0;
  if (count > int32_t(R_MARK_MAX_GLASS_PIECES)) count = int32_t(R_MARK_MAX_GLASS_PIECES);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t piece = pieces[i];
    if (h.glassPieceMaterial && !R_MarkMaterialAccepts(ctx->material, h.glassPieceMaterial(piece))) continue;
    uint16_t tris[3 * R_MARK_GLASS_MAX_TRIANGLES];
    float verts[3 * R_MARK_GLASS_MAX_VERTICES];
    int32_t triCount = 0;
    Target t{};
    t.info.kind = MARK_FRAGMENT_GLASS;
    t.info.owner = static_cast<uint16_t>(piece);
    t.planes = &ctx->planes;
    t.direction = ctx->axis[0];
    // One normal, filled in by glassPieceTriangles, serves the whole piece, so nothing is
    // interpolated.
    t.normalMode = Target::FIXED;
    if (!h.glassPieceTriangles(piece, ctx->axis[0], tris, int32_t(R_MARK_GLASS_MAX_TRIANGLES), verts,
                               int32_t(R_MARK_GLASS_MAX_VERTICES), &triCount, t.fixedNormal))
      return false;
    // A larger count would send the loop past the end of tris.
    if (triCount > int32_t(R_MARK_GLASS_MAX_TRIANGLES)) return false;
    for (int32_t k = 0; k < triCount; ++k) {
      const float* p[3];
      bool valid = true;
      for (int v = 0; v < 3; ++v) {
        const uint16_t vi = tris[3 * k + v];
        if (vi >= R_MARK_GLASS_MAX_VERTICES) valid = false;
        // An invalid index falls back to the start of verts so that the pointer stays usable; the
        // triangle is then skipped.
        p[v] = valid ? &verts[3 * vi] : verts;
      }
      if (!valid || R_MarkTriangleFacesAway(ctx->axis[0], p[0], p[1], p[2])) continue;
      if (!clipAndEmit(ctx, &t, p[0], p[1], p[2])) return false;
    }
    flush(ctx, ctx->centre, ctx->axis[1]);
  }
  return true;
}

// Accepts a model that carries the receiver flag and whose lighting layer is 0 or matches the
// current lighting state. Without tag data the layer stays 0, which passes.
bool staticModelFilter(uint32_t staticModel, void*) {
  const GfxWorldFront* w = R_GetWorld();
  if (!w || !w->statics.staticModelInsts || staticModel >= w->statics.staticModelCount) return false;
  if (!(w->statics.staticModelInsts[staticModel].flags & SMODEL_FLAG_MARK_RECEIVER)) return false;
  uint32_t layer = 0;
  if (w->statics.lightingTags && staticModel / 16 < w->statics.lightingTagWords)
    layer = (w->statics.lightingTags[staticModel / 16] >> (2 * (staticModel % 16))) & 3u;
  return layer == 0 || layer == static_cast<uint32_t>(R_GetLightingState());
}

}  // namespace

// A null material reads as no flags, and in the function below as no surface types.
uint8_t R_MaterialMarkFlags(const Material* material) {
  return material ? readAt<uint8_t>(material, R_MATERIAL_MARK_FLAGS_OFFSET) : 0;
}
uint64_t R_MaterialSurfaceTypes(const Material* material) {
  return material ? readAt<uint64_t>(material, R_MATERIAL_SURFACE_TYPE_OFFSET) : 0;
}

void R_SetMarkProjectionHooks(const RMarkProjectionHooks* hooks) { g_hooks = hooks ? *hooks : RMarkProjectionHooks{}; }

// One bit of a group brings in the whole group: 0x10 becomes 0x300000010. Groups are tested
// against the original mask, not the growing result, so one expansion cannot set off another.
uint64_t R_ExpandSurfaceTypeMask(uint64_t mask) {
  constexpr uint64_t GROUPS[] = {0x300000010ull,   0x3E008003000ull, 0x300000020000ull, 0x7000000200000ull,
                                 0xC00000100000ull, 0xC0400000ull,    0xC0001000000ull};
  uint64_t out = mask;
  for (const uint64_t g : GROUPS)
    if (mask & g) out |= g;
  return out;
}

// The target must offer every surface type the mark asks for, after its own types are expanded;
// the mark's are taken as they are. A mark with no types, or a null one, fits any target that does
// not forbid marks.
bool R_MarkMaterialAccepts(const Material* mark, const Material* target) {
  if (!target) return false;
  const uint8_t flags = R_MaterialMarkFlags(target);
  if (flags & (R_MARK_MATERIAL_NO_MARKS_A | R_MARK_MATERIAL_NO_MARKS_B)) return false;
  const uint64_t wanted = R_MaterialSurfaceTypes(mark);
  return (R_ExpandSurfaceTypeMask(R_MaterialSurfaceTypes(target)) & wanted) == wanted;
}

// The normal is (p0 - p1) x (p2 - p1), so the corner order matters: (0,0,0), (1,0,0), (0,1,0)
// gives (0,0,-1), which faces a direction of (0,0,-1) and not (0,0,1).
bool R_MarkTriangleFacesAway(const float* direction, const float* p0, const float* p1, const float* p2) {
  const double e0[3] = {double(p0[0]) - p1[0], double(p0[1]) - p1[1], double(p0[2]) - p1[2]};
  const double e1[3] = {double(p2[0]) - p1[0], double(p2[1]) - p1[1], double(p2[2]) - p1[2]};
  const double n[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2], e0[0] * e1[1] - e0[1] * e1[0]};
  const double s = n[0] * direction[0] + n[1] * direction[1] + n[2] * direction[2];
  if (s < 0.0) return true;
  // For a unit direction this rejects triangles tilted more than 60 degrees, as cos² < 1/4,
  // without a square root. The sign has to be tested first because squaring loses it. A triangle
  // without area compares 0 > 0 and is not rejected.
  return (n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * 0.25 > s * s;
}

// Keeps the part in front of the plane. Corners within the epsilon count as on the plane and are
// kept unmoved, so the result can reach behind it by that much. The output must not overlap the
// input and needs room for one row more than count.
uint32_t R_ClipPolygonToPlane(uint32_t count, const float (*input)[6], float (*output)[6], const float* plane) {
  if (count == 0 || count > MAX_CLIP_VERTS) return 0;
  float dist[MAX_CLIP_VERTS];
  int side[MAX_CLIP_VERTS];  // 1 front, -1 back, 0 on
  bool anyFront = false, anyBack = false;
  for (uint32_t i = 0; i < count; ++i) {
    dist[i] = Vec3Dot(plane, input[i]) - plane[3];
    side[i] = dist[i] > R_MARK_CLIP_EPSILON ? 1 : (dist[i] < -R_MARK_CLIP_EPSILON ? -1 : 0);
    anyFront |= side[i] == 1;
    anyBack |= side[i] == -1;
  }
  // A polygon with no corner clearly in front is dropped, including one that lies in the plane
  // itself.
  if (!anyFront) return 0;
  if (!anyBack) {
    std::memcpy(output, input, sizeof(float[6]) * count);
    return count;
  }
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t next = (i + 1) % count;
    if (side[i] >= 0) std::memcpy(output[n++], input[i], sizeof(float[6]));
    // A new point is made only between a front and a back corner; an edge ending on the plane
    // already has its end corner in the output.
    if (side[i] != 0 && side[next] == -side[i]) {
      // Distances 3 and -1 give f = 0.75. All six floats are blended, which keeps the corner
      // weights in step with the position.
      const float f = dist[i] / (dist[i] - dist[next]);
      for (int k = 0; k < 6; ++k) output[n][k] = input[i][k] + (input[next][k] - input[i][k]) * f;
      ++n;
    }
  }
  return n;
}

// Normals point inward and inside means dot(n, p) >= plane[3]. Centre 10 and radius 4 give 6 for
// the positive side (x >= 6) and -14 for the negated one (x <= 14).
void R_MarkBoxPlanes(const float* centre, float radius, const float (*axis)[3], LightPlanes* out) {
  for (int a = 0; a < 3; ++a) {
    float* pos = out->planes[2 * a];
    float* neg = out->planes[2 * a + 1];
    Vec3Copy(axis[a], pos);
    pos[3] = Vec3Dot(axis[a], centre) - radius;
    Vec3Negate(axis[a], neg);
    neg[3] = -Vec3Dot(axis[a], centre) - radius;
  }
}

// For points that map to the old space by p . axis + origin, the new plane yields the same
// distances as the old. With identity axes and origin x = 2, the plane x >= 6 becomes x >= 4.
void R_TransformPlanes(const LightPlanes* in, const float (*axis)[3], const float* origin, LightPlanes* out) {
  for (int p = 0; p < R_LIGHT_PLANE_COUNT; ++p) {
    const float* n = in->planes[p];
    // Built in a temporary, so in and out may be the same object.
    float r[4];
    for (int i = 0; i < 3; ++i) r[i] = Vec3Dot(axis[i], n);
    r[3] = n[3] - Vec3Dot(n, origin);
    std::memcpy(out->planes[p], r, sizeof(r));
  }
}

// The caller has to set centre, radius, radiusSq and the bit arrays first, because the planes and
// the static model query are made from them here. The Add functions come afterwards, since this
// clears the lists they append to.
void R_BeginMarkProjection(MarkProjection* ctx, uint32_t kind, const float (*axis)[3], const float* localViewOrigin,
                           const Material* material, bool skipStaticModels, uint32_t viewModelTag) {
  for (int i = 0; i < 3; ++i) Vec3Copy(axis[i], ctx->axis[i]);
  if (localViewOrigin)
    Vec3Copy(localViewOrigin, ctx->localViewOrigin);
  else
    Vec3Clear(ctx->localViewOrigin);
  ctx->material = material;
  const uint8_t flags = R_MaterialMarkFlags(material);
  ctx->skipLighting31 = (flags & R_MARK_MATERIAL_SKIP_LIGHTING_31) ? 1 : 0;
  ctx->needsLighting = (flags & R_MARK_MATERIAL_NEEDS_LIGHTING) ? 1 : 0;
  ctx->kind = kind;
  ctx->viewModelTag = viewModelTag;
  R_MarkBoxPlanes(ctx->centre, ctx->radius, ctx->axis, &ctx->planes);
  // Resets only the lists that R_ProjectMark reads for this kind; the others keep their old
  // counts.
  if (kind != 0) {
    ctx->animatedModelCount = 0;
    ctx->viewModelCount = 0;
    ctx->staticModelCount = 0;
    if (!skipStaticModels && ctx->staticModelBits) {
      GfxSphereQuery query{};
      query.staticModelBits = ctx->staticModelBits;
      Vec3Copy(ctx->centre, query.centre);
      query.radius = ctx->radius;
      query.radiusSq = ctx->radiusSq;
      ctx->staticModelCount = R_FilterSphereStaticModels(&query, ctx->staticModelBits, staticModelFilter, ctx,
                                                         ctx->staticModels, R_MARK_MAX_STATIC_MODELS);
      // Warns as soon as the list is full, even when the last model found just fitted.
      if (ctx->staticModelCount >= R_MARK_MAX_STATIC_MODELS)
        R_WarnOncePerFrame(R_WARN_MARK_STATIC_MODELS, int(R_MARK_MAX_STATIC_MODELS));
    }
  } else {
    ctx->brushModelCount = 0;
  }
}

// Stores the pointers without copying what they point to, so model and entity must stay valid
// until R_ProjectMark is done. A null model takes a slot and is skipped there.
bool R_AddMarkBrushModel(MarkProjection* ctx, const MarkBrushModel* model, const void* entity, uint16_t entityNum) {
  if (ctx->brushModelCount >= R_MARK_MAX_BRUSH_MODELS) return false;
  ctx->brushModels[ctx->brushModelCount++] = {model, entity, entityNum};
  return true;
}

bool R_AddMarkAnimatedModel(MarkProjection* ctx, const void* model, const void* entity, uint16_t entityNum) {
  if (ctx->animatedModelCount >= R_MARK_MAX_ANIMATED_MODELS) return false;
  ctx->animatedModels[ctx->animatedModelCount++] = {model, entity, entityNum};
  return true;
}

// There is a single slot; a second call returns false and keeps the first model.
bool R_AddMarkViewModel(MarkProjection* ctx, const void* model, const void* entity) {
  if (ctx->viewModelCount >= 1) return false;
  ctx->viewModel = {model, entity, 0};
  ctx->viewModelCount = 1;
  return true;
}

// Runs after R_BeginMarkProjection and the Add calls. False means a batch did not fit or a glass
// hook failed, and callbacks may already have been made for earlier targets.
bool R_ProjectMark(MarkProjection* ctx, MarkFlushCallback callback, void* callbackContext, uint32_t triCapacity,
                   MarkTriangle* tris, uint32_t vertCapacity, MarkVertex* verts) {
  ctx->tris = tris;
  // A null buffer counts as having no room, so the first polygon that survives clipping fails the
  // projection instead of being written.
  ctx->triCapacity = tris ? triCapacity : 0;
  ctx->verts = verts;
  ctx->vertCapacity = verts ? vertCapacity : 0;
  ctx->callback = callback;
  ctx->callbackContext = callbackContext;
  ctx->triCount = 0;
  ctx->vertCount = 0;
  if (ctx->kind == 0) return projectWorld(ctx);
  if (!projectStaticModels(ctx)) return false;
  for (uint32_t i = 0; i < ctx->animatedModelCount; ++i)
    if (!projectAnimatedModel(ctx, ctx->animatedModels[i].model, ctx->animatedModels[i].entity,
                              ctx->animatedModels[i].entityNum, false))
      return false;
  if (ctx->viewModelCount && !projectAnimatedModel(ctx, ctx->viewModel.model, ctx->viewModel.entity, 0, true))
    return false;
  return projectGlass(ctx);
}
