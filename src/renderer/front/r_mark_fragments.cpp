// Impact-mark clipping: each source triangle facing the box's normal is
// clipped against the box's six planes and fanned back into triangles.
// Every candidate's triangles become one mark; a candidate whose triangles
// do not all fit in what is left of the buffers is cut at the last whole
// polygon, so the buffers are never overrun.
#include "renderer/front/r_mark_fragments.h"

#include <cstring>
#include <initializer_list>

#include "core/math/math_vector.h"

namespace {

// Triangles facing away from the projection (or seen edge-on) take no mark.
constexpr float MARK_FACING_MIN = 0.1f;
// A triangle clipped by six planes has at most 3 + 6 corners.
constexpr int MAX_POLY = 9;

// Empty until R_SetMarkGeometryHooks fills it; R_MarkFragments returns at once while
// candidateTriangles is null.
RMarkGeometryHooks g_hooks{};

// Lives on the stack of R_MarkFragments and travels through the geometry hook as its ctx pointer,
// so emitTri finds the buffers and the current candidate in it.
struct ClipState {
  const MarkFragmentBox* box;
  uint8_t kind;
  uint16_t owner;
  uint8_t modelFlags;
  RMarkClipTri* tris;
  uint32_t triCapacity;
  uint32_t triCount;
  RMarkClipPoint* points;
  uint32_t pointCapacity;
  uint32_t pointCount;
  bool perOwner;  // static models: one mark per owner
  uint16_t currentOwner;
  RMarkFragmentCallback callback;
  void* user;
};

// Walks the edges once, writing each kept corner and each crossing point in order, so the winding
// survives. A corner exactly on the plane is kept and makes no crossing, which avoids a doubled
// point. The output must not overlap the input.
int clipPoly(const float (*in)[3], int count, const float* normal, float dist, float (*out)[3]) {
  // keeps dot(p, normal) <= dist
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const float* a = in[i];
    const float* b = in[(i + 1) % count];
    const float da = Vec3Dot(a, normal) - dist;
    const float db = Vec3Dot(b, normal) - dist;
    if (da <= 0.0f && n < MAX_POLY) Vec3Copy(a, out[n++]);
    if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f)) {
      // The distances have opposite signs here, so the divisor cannot be zero: da = -3 and db = 1
      // give t = 0.75.
      const float t = da / (da - db);
      if (n < MAX_POLY) Vec3Lerp(a, b, t, out[n++]);
    }
  }
  return n;
}

// Resetting the counts makes the next mark overwrite the buffers from the start, so the callback
// has to use or copy the data before it returns.
void flush(ClipState* s) {
  if (s->triCount > 0 && s->callback)
    s->callback(s->user, s->triCount, s->tris, s->pointCount, s->points, s->box->origin, s->box->axis[1]);
  s->triCount = 0;
  s->pointCount = 0;
}

void emitTri(void* ctx, const RMarkSourceTri* src) {
  auto* s = static_cast<ClipState*>(ctx);
  const MarkFragmentBox* box = s->box;
  float e1[3], e2[3], n[3];
  Vec3Sub(src->xyz[1], src->xyz[0], e1);
  Vec3Sub(src->xyz[2], src->xyz[0], e2);
  Vec3Cross(e1, e2, n);
  // A triangle without area has no normal to test or to store.
  if (Vec3Normalize(n) <= 0.0f) return;
  if (Vec3Dot(n, box->axis[0]) < MARK_FACING_MIN) return;
  // One hook call delivers all static models, so a change of owner ends the mark. The source has
  // to deliver each model's triangles in one run for the model to stay one mark.
  if (s->perOwner && s->triCount > 0 && src->owner != s->currentOwner) flush(s);
  s->currentOwner = src->owner;

  float polyA[MAX_POLY][3], polyB[MAX_POLY][3];
  int count = 3;
  for (int i = 0; i < 3; ++i) Vec3Copy(src->xyz[i], polyA[i]);
  float (*in)[3] = polyA;
  float (*out)[3] = polyB;
  for (int axis = 0; axis < 3 && count >= 3; ++axis) {
    for (float sign : {1.0f, -1.0f}) {
      float normal[3];
      Vec3Scale(box->axis[axis], sign, normal);
      // Origin 10 and radius 4 along an axis give dist 14 for the positive side (x <= 14) and -6
      // for the negated one (-x <= -6, so x >= 6).
      const float dist = Vec3Dot(box->origin, normal) + box->radius;
      count = clipPoly(in, count, normal, dist, out);
      // The swap comes before the break, so that in names the newest polygon when the loops end.
      float (*t)[3] = in;
      in = out;
      out = t;
      if (count < 3) break;
    }
  }
  if (count < 3) return;
  const uint32_t newTris = static_cast<uint32_t>(count - 2);
  // Tested before the first write, so a polygon goes in whole or not at all. The signature has no
  // way to tell the source to stop, and later triangles are still tried.
  if (s->pointCount + count > s->pointCapacity || s->triCount + newTris > s->triCapacity) return;
  const uint32_t base = s->pointCount;
  for (int i = 0; i < count; ++i) {
    RMarkClipPoint& p = s->points[s->pointCount++];
    Vec3Copy(in[i], p.xyz);
    p.aux[0] = p.aux[1] = 0;
    Vec3Copy(n, p.normal);
  }
  for (uint32_t i = 0; i < newTris; ++i) {
    RMarkClipTri& t = s->tris[s->triCount++];
    std::memset(&t, 0, sizeof(t));
    // Fan around the first corner: 5 corners from base 20 give (20,21,22), (20,22,23) and
    // (20,23,24).
    t.indices[0] = static_cast<uint16_t>(base);
    t.indices[1] = static_cast<uint16_t>(base + i + 1);
    t.indices[2] = static_cast<uint16_t>(base + i + 2);
    t.kind = s->kind;
    t.boneIndex = src->boneIndex;
    // Static models share one run, so their owner comes from the source triangle; other kinds use
    // the owner given to runCandidate.
    t.owner = s->kind == R_MARK_CANDIDATE_STATIC_MODEL ? src->owner : s->owner;
    t.modelFlags = s->modelFlags;
    t.surfParam = src->surfParam;
    t.lightingHandle = src->lightingHandle;
  }
}

// currentOwner may still hold a value from an earlier run; emitTri compares it only once triCount
// is above zero, by which time it has been set again.
void runCandidate(ClipState* s, uint8_t kind, uint32_t index, uint16_t owner, uint8_t modelFlags) {
  s->kind = kind;
  s->owner = owner;
  s->modelFlags = modelFlags;
  s->perOwner = kind == R_MARK_CANDIDATE_STATIC_MODEL;
  s->triCount = 0;
  s->pointCount = 0;
  g_hooks.candidateTriangles(s->box, kind, index, emitTri, s);
  // Delivers what is left, which for static models is the last owner's mark.
  flush(s);
}

}  // namespace

// The struct is copied, so the caller's need not outlive the call; null uninstalls the source.
void R_SetMarkGeometryHooks(const RMarkGeometryHooks* hooks) { g_hooks = hooks ? *hooks : RMarkGeometryHooks{}; }

// Has to run before the Add functions, which append at these counts. Origin, axes and radius are
// left to the caller.
void R_MarkFragmentsBegin(MarkFragmentBox* box) {
  box->brushModelCount = 0;
  box->dobjCount = 0;
  box->hasViewModel = false;
  box->viewModel = nullptr;
  box->pass = 0;
}

void R_MarkFragmentsCollect(MarkFragmentBox* box, int32_t pass, const float* camera, const Material* material,
                            bool skipWorld, int32_t viewModelSlot) {
  box->pass = pass;
  box->material = material;
  box->skipWorld = skipWorld;
  box->viewModelSlot = viewModelSlot;
  for (int i = 0; i < 3; ++i) box->camera[i] = camera ? camera[i] : 0.0f;
}

// A full list returns false and leaves the box unchanged.
bool R_MarkFragmentsAddBrushModel(MarkFragmentBox* box, uint16_t brushModel, uint16_t entity, uint16_t owner) {
  if (box->brushModelCount >= R_MARK_CANDIDATE_LIMIT) return false;
  box->brushModels[box->brushModelCount++] = {brushModel, entity, owner};
  return true;
}

bool R_MarkFragmentsAddDObj(MarkFragmentBox* box, const DObj* obj, uint16_t entity, uint16_t owner) {
  if (!obj || box->dobjCount >= R_MARK_CANDIDATE_LIMIT) return false;
  box->dobjs[box->dobjCount].obj = obj;
  box->dobjs[box->dobjCount].entity = entity;
  box->dobjs[box->dobjCount].owner = owner;
  ++box->dobjCount;
  return true;
}

// Holds one view model; a second is refused until R_MarkFragmentsBegin clears the flag.
bool R_MarkFragmentsAddViewModel(MarkFragmentBox* box, const DObj* obj, uint16_t owner) {
  if (!obj || box->hasViewModel) return false;
  box->hasViewModel = true;
  box->viewModel = obj;
  box->viewModelOwner = owner;
  return true;
}

void R_MarkFragments(const MarkFragmentBox* box, RMarkFragmentCallback callback, void* user, uint32_t triCapacity,
                     RMarkClipTri* triBuffer, uint32_t pointCapacity, RMarkClipPoint* pointBuffer) {
  if (!box || !g_hooks.candidateTriangles || !triBuffer || !pointBuffer) return;
  ClipState s{};
  s.box = box;
  s.tris = triBuffer;
  s.triCapacity = triCapacity;
  s.points = pointBuffer;
  s.pointCapacity = pointCapacity;
  s.callback = callback;
  s.user = user;
  // Pass 0 handles the world and brush models, any other pass the static models, DObjs and view
  // model.
  if (box->pass == 0) {
    if (!box->skipWorld) runCandidate(&s, R_MARK_CANDIDATE_WORLD, 0, 0, 0);
    for (uint32_t i = 0; i < box->brushModelCount; ++i)
      runCandidate(&s, R_MARK_CANDIDATE_BRUSH_MODEL, i, box->brushModels[i].owner, 0);
    return;
  }
  runCandidate(&s, R_MARK_CANDIDATE_STATIC_MODEL, 0, 0, 0);
  for (uint32_t i = 0; i < box->dobjCount; ++i)
    runCandidate(&s, R_MARK_CANDIDATE_DOBJ, i, box->dobjs[i].owner, 0);
  if (box->hasViewModel) {
    // Bit 7 tags the view model and bits 5 and 6 hold the slot: slot 2 gives 0x80 | 0x40 = 0xC0.
    const uint8_t flags =
        static_cast<uint8_t>(0x80u | ((static_cast<uint32_t>(box->viewModelSlot) & 3u) << 5));
    // The DObj list ends at index R_MARK_CANDIDATE_LIMIT - 1, so this index cannot be mistaken for
    // one of its entries.
    runCandidate(&s, R_MARK_CANDIDATE_DOBJ, R_MARK_CANDIDATE_LIMIT, box->viewModelOwner, flags);
  }
}
