// Impact-mark pools. Invariant: every used mark record (lastDrawTime != -1)
// sits in exactly one owner list, chosen by its context alone
// (listHeadFor), and owns the triangle groups, point groups and vertex
// range recorded in it; every free record, group and range is on its free
// list. Creation changes the pools only inside the pool lock and copies
// the mark's geometry into groups it already owns, so a creation that
// fails returns everything it took.
#include "effects/marks/fx_marks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "core/memory/static_state.h"
#include "effects/fx_defs.h"
#include "effects/fx_dvars.h"
#include "effects/fx_system.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_mark_fragments.h"
#include "renderer/front/r_mark_projection.h"
#include "renderer/front/r_sphere_query.h"
#include "renderer/front/r_world.h"

static_assert(sizeof(RMarkClipTri) == sizeof(FxMarkTri) && sizeof(RMarkClipPoint) == sizeof(FxMarkPoint),
              "the clipper's records are the marks' own");
static_assert(offsetof(RMarkClipTri, kind) == offsetof(FxMarkTri, context));
static_assert(offsetof(RMarkClipTri, lightingHandle) == offsetof(FxMarkTri, context) + 8);
static_assert(FX_MARKS_LIMIT * sizeof(FxMark) + FX_MARK_TRI_GROUP_LIMIT * sizeof(FxMarkTriGroup) +
                      FX_MARK_POINT_GROUP_LIMIT * sizeof(FxMarkPointGroup) ==
                  1359872,
              "the three pools of one client");

namespace {

constexpr float MARK_RADIUS_MIN = 0.1f;
constexpr float RADIANS_TO_DEGREES = 57.295776f;

struct MarksState {
  FxMarksSystem system;
  FxMark marks[FX_MARKS_LIMIT];
  FxMarkTriGroup triGroups[FX_MARK_TRI_GROUP_LIMIT];
  FxMarkPointGroup pointGroups[FX_MARK_POINT_GROUP_LIMIT];
  FxMarkVertexCache cache;
  // The clipper's buffers; one clip pass at a time (the clip lock).
  RMarkClipTri clipTris[FX_MARK_CLIP_TRI_LIMIT];
  RMarkClipPoint clipPoints[FX_MARK_CLIP_POINT_LIMIT];
  FxLineQuadList lineQuads[2];
  std::atomic<uint32_t> lineQuadHalf;
  bool initialised;
};
constinit StaticState<MarksState> g_state;
constinit FxMarksClientHooks g_hooks{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

bool dvarOn(const dvar* d, bool fallback) { return d ? Dvar_GetBool(d) : fallback; }

bool isUsed(const FxMark& mark) { return mark.lastDrawTime != -1; }

bool isViewModelMark(const FxMarkContext& c) {
  return c.kind == FX_MARK_ANIMATED_MODEL && (c.modelFlags & FX_MARK_ON_VIEW_MODEL) != 0;
}
uint32_t viewModelSlotOf(const FxMarkContext& c) {
  return (c.modelFlags >> FX_MARK_VIEW_MODEL_SLOT_SHIFT) & (FX_MARK_VIEW_MODEL_SLOTS - 1);
}

// The head a mark of this context belongs to; null for static models,
// whose head is their first record.
uint32_t* listHeadFor(FxMarksSystem* s, const FxMarkContext& c) {
  switch (c.kind) {
    case FX_MARK_STATIC_MODEL:
      return nullptr;
    case FX_MARK_BRUSH_MODEL:
      return c.owner < FX_MARK_ENTITY_LIMIT ? &s->entityMarks[c.owner] : &s->worldMarks;
    case FX_MARK_ANIMATED_MODEL:
      if (c.modelFlags & FX_MARK_ON_VIEW_MODEL) return &s->viewModelMarks[viewModelSlotOf(c)];
      return c.owner < FX_MARK_ENTITY_LIMIT ? &s->entityMarks[c.owner] : &s->worldMarks;
    case FX_MARK_GLASS:
      return &s->glassMarks;
    default:
      return &s->worldMarks;
  }
}

uint32_t markIndex(const FxMarksSystem* s, const FxMark* mark) { return static_cast<uint32_t>(mark - s->marks); }

bool sameBatch(const FxMarkContext& a, const FxMarkContext& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// A free group holds the next free group's address in its first bytes.
template <class Group>
Group* popGroup(Group** head) {
  Group* g = *head;
  if (!g) return nullptr;
  Group* next;
  std::memcpy(&next, static_cast<const void*>(g), sizeof(next));
  *head = next;
  return g;
}
template <class Group>
void pushGroup(Group** head, Group* g) {
  std::memcpy(static_cast<void*>(g), static_cast<const void*>(head), sizeof(Group*));
  *head = g;
}

void freeChains(FxMarksSystem* s, uint32_t firstTri, uint32_t firstPoint) {
  for (uint32_t i = firstTri; i != FX_MARK_NONE && i < FX_MARK_TRI_GROUP_LIMIT;) {
    const uint32_t next = s->triGroups[i].nextGroup;
    pushGroup(&s->freeTriGroups, &s->triGroups[i]);
    i = next;
  }
  for (uint32_t i = firstPoint; i != FX_MARK_NONE && i < FX_MARK_POINT_GROUP_LIMIT;) {
    const uint32_t next = s->pointGroups[i].nextGroup;
    pushGroup(&s->freePointGroups, &s->pointGroups[i]);
    i = next;
  }
}

// Takes one group, evicting once when the pool is empty.
template <class Group>
Group* takeGroup(FxMarksSystem* s, Group** head) {
  Group* g = popGroup(head);
  if (!g && FX_FreeLeastRecentMark(s)) g = popGroup(head);
  return g;
}

// Frees every mark of a list that passes keep == false.
template <class Pred>
void freeListWhere(FxMarksSystem* s, uint32_t head, Pred remove) {
  for (uint32_t i = head; i != FX_MARK_NONE;) {
    FxMark* mark = &s->marks[i];
    const uint32_t next = mark->nextMark;
    if (remove(*mark)) FX_FreeMark(s, mark);
    i = next;
  }
}

struct MarkVisualPair {
  const Material* world;
  const Material* model;
};
static_assert(sizeof(MarkVisualPair) == 16);

}  // namespace

// ---------------------------------------------------------------------------
// Start and frame
// ---------------------------------------------------------------------------

FxMarksSystem* FX_GetMarksSystem(int32_t) {
  MarksState& st = g_state.value;
  if (!st.initialised) FX_InitMarksSystem(0);
  return &st.system;
}

FxMarkVertexCache* FX_GetMarkVertexCache(int32_t localClientNum) {
  FX_GetMarksSystem(localClientNum);
  return &g_state.value.cache;
}

void FX_InitMarksSystem(int32_t localClientNum) {
  MarksState& st = g_state.value;
  FxMarksSystem& s = st.system;
  s = FxMarksSystem{};
  s.frameTime = 1;
  s.firstFreeMarkHandle = 0;
  s.worldMarks = FX_MARK_NONE;
  s.glassMarks = FX_MARK_NONE;
  std::fill(std::begin(s.entityMarks), std::end(s.entityMarks), FX_MARK_NONE);
  std::fill(std::begin(s.viewModelMarks), std::end(s.viewModelMarks), FX_MARK_NONE);
  s.marks = st.marks;
  s.triGroups = st.triGroups;
  s.pointGroups = st.pointGroups;
  for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i) {
    FxMark& m = st.marks[i];
    m = FxMark{};
    m.prevMark = FX_MARK_NONE;
    m.nextMark = i + 1 < FX_MARKS_LIMIT ? i + 1 : FX_MARK_NONE;
    m.lastDrawTime = -1;
  }
  s.freeTriGroups = nullptr;
  for (uint32_t i = FX_MARK_TRI_GROUP_LIMIT; i-- > 0;) pushGroup(&s.freeTriGroups, &st.triGroups[i]);
  s.freePointGroups = nullptr;
  for (uint32_t i = FX_MARK_POINT_GROUP_LIMIT; i-- > 0;) pushGroup(&s.freePointGroups, &st.pointGroups[i]);
  s.localClientNum = static_cast<uint32_t>(localClientNum);
  // One free range over the whole cache.
  st.cache.firstFree = st.cache.units[0];
  uint8_t* none = nullptr;
  const uint32_t all = FX_MARK_VERTEX_CACHE_UNITS;
  std::memcpy(st.cache.units[0], &none, sizeof(none));
  std::memcpy(st.cache.units[0] + sizeof(none), &all, sizeof(all));
  for (FxLineQuadList& list : st.lineQuads) list.count.store(0, std::memory_order_relaxed);
  st.initialised = true;
}

void FX_BeginMarksFrame(int32_t localClientNum, int32_t time) {
  FxMarksSystem* s = FX_GetMarksSystem(localClientNum);
  const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(time) + 1u);
  if (t < static_cast<int32_t>(s->frameTime)) {
    // Time ran backwards (a restart or a rewind): what was made in the
    // future that is gone would otherwise outlive it.
    for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i) {
      FxMark* mark = &s->marks[i];
      if (isUsed(*mark) && mark->createTime >= t) FX_FreeMark(s, mark);
    }
  }
  s->frameTime = static_cast<uint32_t>(t);
}

void FX_SetMarksClientHooks(const FxMarksClientHooks* hooks) {
  g_hooks = hooks ? *hooks : FxMarksClientHooks{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

const FxMarksClientHooks& FX_GetMarksClientHooks() { return g_hooks; }

// ---------------------------------------------------------------------------
// Spawning
// ---------------------------------------------------------------------------

void FX_SpawnImpactMark(int32_t localClientNum, const FxElemDef* elemDef, const FxSpatialFrame* spawnFrame,
                        int32_t seed, uint16_t ownerEntity, bool onViewModel, bool skipWorld, uint8_t slot) {
  if (!elemDef || !spawnFrame) return;
  const FxSystem* fx = FX_GetSystem(localClientNum);
  if (fx && fx->restartCount != 0) return;
  FxMarksSystem* s = FX_GetMarksSystem(localClientNum);
  const uint32_t vmSlot = slot & (FX_MARK_VIEW_MODEL_SLOTS - 1);
  if (onViewModel && s->viewModelMarkCount[vmSlot] >= FX_MARK_VIEW_MODEL_LIMIT) {
    FX_ExpireViewModelMarks(s, static_cast<int32_t>(vmSlot));
    if (s->viewModelMarkCount[vmSlot] >= FX_MARK_VIEW_MODEL_LIMIT) return;
  }
  FxVisStateSampler sampler{};
  FX_SetupVisStateSampler(elemDef, nullptr, seed, 0.0f, &sampler);
  FxVisualState state{};
  FX_SampleVisStateColor(&sampler, 0.0f, &state);
  FX_SampleVisStateSize(&sampler, &state);
  // A non-zero tint strength would tint by the effect's lighting; a mark
  // has no effect to take it from, so it keeps its own sampled colour.
  const float radius = state.size[0];
  if (elemDef->visualCount == 0 || !elemDef->markVisuals) return;
  uint32_t bits;
  const float value = FX_RandomValue(seed, FX_RAND_VISUAL);
  std::memcpy(&bits, &value, sizeof(bits));
  const uint32_t index = (uint32_t{elemDef->visualCount} * (bits & 0xFFFFu)) >> 16;
  MarkVisualPair pair;
  std::memcpy(&pair, reinterpret_cast<const uint8_t*>(elemDef->markVisuals) + index * sizeof(MarkVisualPair),
              sizeof(pair));
  FX_CreateImpactMark(localClientNum, pair.model, pair.world, elemDef->markBytes[0], elemDef->markBytes[1],
                      (elemDef->flags2 & 0x80u) != 0, spawnFrame, state.rotation, state.color, radius, ownerEntity,
                      skipWorld, onViewModel, static_cast<int32_t>(vmSlot));
}

void FX_CreateImpactMark(int32_t localClientNum, const Material* modelMaterial, const Material* worldMaterial,
                         uint8_t fadeInTime, uint8_t fadeOutTime, bool quadraticFade,
                         const FxSpatialFrame* orientation, float angle, const float* color, float radius,
                         uint16_t ownerEntity, bool skipWorld, bool onViewModel, int32_t slot) {
  if (!dvarOn(fxDvars.fx_marks, true) || !(radius >= MARK_RADIUS_MIN) || !orientation) return;
  FxMarkBox box{};
  float axis[3][3];
  UnitQuatToAxis(orientation->quat, axis);
  Vec3Copy(orientation->origin, box.origin);
  Vec3Copy(axis[0], box.axis[0]);
  RotatePointAroundVector(box.axis[1], axis[0], axis[1], angle * RADIANS_TO_DEGREES);
  Vec3Cross(box.axis[0], box.axis[1], box.axis[2]);
  box.radius = radius;
  box.radiusSq = radius * radius;
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  FxMarkSpawnContext ctx{};
  ctx.localClientNum = static_cast<uint32_t>(localClientNum);
  ctx.radius = radius;
  ctx.color = color ? color : white;
  ctx.fadeInTime = fadeInTime;
  ctx.fadeOutTime = fadeOutTime;
  ctx.fadeFlags = quadraticFade ? FX_MARK_FADE_QUADRATIC : 0;
  ctx.viewModelSlot = slot;
  if (!skipWorld) {
    ctx.material = worldMaterial;
    FX_GenerateMarkFragments(&box, localClientNum, 0, worldMaterial, &ctx, ownerEntity, skipWorld, onViewModel,
                             slot);
  }
  if (dvarOn(fxDvars.fx_marks_smodels, true) || dvarOn(fxDvars.fx_marks_ents, true)) {
    ctx.material = modelMaterial;
    FX_GenerateMarkFragments(&box, localClientNum, 1, modelMaterial, &ctx, ownerEntity, skipWorld, onViewModel,
                             slot);
  }
}

namespace {

// Squared distance from a point to the box mins..maxs.
float distanceSqToBox(const float* p, const float* mins, const float* maxs) {
  float d = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float v = p[i] < mins[i] ? mins[i] - p[i] : (p[i] > maxs[i] ? p[i] - maxs[i] : 0.0f);
    d += v * v;
  }
  return d;
}

void clipCallback(void* user, uint32_t triCount, const RMarkClipTri* tris, uint32_t pointCount,
                  const RMarkClipPoint* points, const float* origin, const float* sAxis) {
  FX_MarkFragmentsCallback(user, triCount, reinterpret_cast<const FxMarkTri*>(tris), pointCount,
                           reinterpret_cast<const FxMarkPoint*>(points), origin, sAxis);
}

static_assert(sizeof(MarkTriangle) == sizeof(FxMarkTri) && sizeof(MarkVertex) == sizeof(FxMarkPoint));
struct ProjectionRelay {
  FxMarkSpawnContext* spawn;
  uint32_t batches;
};
void projectionCallback(void* user, uint32_t triCount, const MarkTriangle* tris, uint32_t vertCount,
                        const MarkVertex* verts, const float* centre, const float* axis) {
  auto* relay = static_cast<ProjectionRelay*>(user);
  ++relay->batches;
  FX_MarkFragmentsCallback(relay->spawn, triCount, reinterpret_cast<const FxMarkTri*>(tris), vertCount,
                           reinterpret_cast<const FxMarkPoint*>(verts), centre, axis);
}

// With a world loaded the renderer projects the mark onto the world's own
// geometry: the sphere query finds the candidate surfaces and static
// models, then the projection clips them (and the models gathered here).
// Answers how many batches it handed over.
uint32_t projectOntoWorld(const MarkFragmentBox& clip, const float* viewOrigin, const Material* material, bool skipWorld,
                      FxMarkSpawnContext* ctx, RMarkClipTri* tris, RMarkClipPoint* points) {
  const GfxWorldFront* world = R_GetWorld();
  if (clip.pass == 0 && skipWorld) return 0;
  std::vector<uint32_t> surfaceBits(world->statics.surfaceEntryCount / 32 + 1, 0);
  std::vector<uint32_t> modelBits(world->statics.staticModelCount / 32 + 1, 0);
  GfxSphereQuery query{};
  query.surfaceEntryBits = surfaceBits.data();
  query.staticModelBits = modelBits.data();
  Vec3Copy(clip.origin, query.centre);
  query.radius = clip.radius;
  query.radiusSq = clip.radiusSq;
  R_SphereQueryWorld(&query);
  MarkProjection proj{};
  Vec3Copy(clip.origin, proj.centre);
  proj.radius = clip.radius;
  proj.radiusSq = clip.radiusSq;
  proj.worldSurfaceBits = surfaceBits.data();
  proj.staticModelBits = modelBits.data();
  const bool smodels = dvarOn(fxDvars.fx_marks_smodels, true);
  R_BeginMarkProjection(&proj, clip.pass == 0 ? 0u : 1u, clip.axis, viewOrigin, material, !smodels,
                        static_cast<uint32_t>(clip.viewModelSlot) & 3u);
  // The animated models and the view model stay with the skeleton clipper
  // of the marks' own hooks.
  ProjectionRelay relay{ctx, 0};
  R_ProjectMark(&proj, projectionCallback, &relay, FX_MARK_CLIP_TRI_LIMIT, reinterpret_cast<MarkTriangle*>(tris),
                FX_MARK_CLIP_POINT_LIMIT, reinterpret_cast<MarkVertex*>(points));
  return relay.batches;
}

}  // namespace

void FX_GenerateMarkFragments(const FxMarkBox* box, int32_t localClientNum, int32_t pass, const Material* material,
                              const FxMarkSpawnContext* spawnContext, uint16_t ownerEntity, bool skipWorld,
                              bool onViewModel, int32_t slot) {
  const bool ents = dvarOn(fxDvars.fx_marks_ents, true);
  if (pass == 1 && !ents && !dvarOn(fxDvars.fx_marks_smodels, true)) return;
  MarkFragmentBox clip{};
  Vec3Copy(box->origin, clip.origin);
  for (int i = 0; i < 3; ++i) Vec3Copy(box->axis[i], clip.axis[i]);
  clip.radius = box->radius;
  clip.radiusSq = box->radiusSq;
  R_MarkFragmentsBegin(&clip);
  const FxSystem* fx = FX_GetSystem(localClientNum);
  R_MarkFragmentsCollect(&clip, pass, fx ? fx->camera.viewOffset : nullptr, material, skipWorld, slot);
  if (ents) {
    if (pass == 0) {
      uint16_t model = 0;
      float quat[4], origin[3], mins[3], maxs[3];
      if (ownerEntity != FX_MARK_NO_ENTITY && g_hooks.entityBrushModel &&
          g_hooks.entityBrushModel(localClientNum, ownerEntity, &model, quat, origin, mins, maxs)) {
        // The model's bounds turned by the entity into a world box.
        float axis[3][3];
        UnitQuatToAxis(quat, axis);
        float wmins[3], wmaxs[3];
        for (int i = 0; i < 3; ++i) {
          float c = origin[i], e = 0.0f;
          for (int j = 0; j < 3; ++j) {
            c += axis[j][i] * (mins[j] + maxs[j]) * 0.5f;
            e += std::fabs(axis[j][i]) * (maxs[j] - mins[j]) * 0.5f;
          }
          wmins[i] = c - e;
          wmaxs[i] = c + e;
        }
        if (distanceSqToBox(box->origin, wmins, wmaxs) < box->radiusSq)
          R_MarkFragmentsAddBrushModel(&clip, model, ownerEntity, ownerEntity);
      }
    } else if (onViewModel) {
      const DObj* obj = nullptr;
      float origin[3], radius = 0.0f;
      if (g_hooks.viewModel && g_hooks.viewModel(localClientNum, &obj, origin, &radius) && obj &&
          Vec3DistanceSq(origin, box->origin) < (radius + box->radius) * (radius + box->radius))
        R_MarkFragmentsAddViewModel(&clip, obj, ownerEntity);
    } else {
      const DObj* obj = nullptr;
      float origin[3], radius = 0.0f;
      if (ownerEntity != FX_MARK_NO_ENTITY && g_hooks.entityDObj &&
          g_hooks.entityDObj(localClientNum, ownerEntity, &obj, origin, &radius) && obj &&
          Vec3DistanceSq(origin, box->origin) < (radius + box->radius) * (radius + box->radius))
        R_MarkFragmentsAddDObj(&clip, obj, ownerEntity, ownerEntity);
    }
  }
  FxMarkSpawnContext ctx = *spawnContext;
  ctx.material = material;
  MarksState& st = g_state.value;
  CriticalSectionScope lock(CRITSECT_FX_MARK_CLIP);
  // Where the render world's geometry yields nothing (a map whose
  // collision surfaces the renderer does not draw) the collision clipper
  // still marks what the traces find.
  static_assert(sizeof(RMarkClipTri) == sizeof(MarkTriangle) && sizeof(RMarkClipPoint) == sizeof(MarkVertex));
  if (R_GetWorld()) {
    const uint32_t batches = projectOntoWorld(clip, fx ? fx->camera.viewOffset : nullptr, material, skipWorld, &ctx,
                                              st.clipTris, st.clipPoints);
    if (pass == 0 && batches > 0) return;
  }
  R_MarkFragments(&clip, clipCallback, &ctx, FX_MARK_CLIP_TRI_LIMIT, st.clipTris, FX_MARK_CLIP_POINT_LIMIT,
                  st.clipPoints);
}

void FX_MarkFragmentsCallback(void* spawnContext, uint32_t triCount, const FxMarkTri* tris, uint32_t pointCount,
                              const FxMarkPoint* points, const float* origin, const float* texCoordAxis) {
  const auto* ctx = static_cast<const FxMarkSpawnContext*>(spawnContext);
  if (!ctx) return;
  FX_AllocAndLinkMark(static_cast<int32_t>(ctx->localClientNum), triCount, pointCount, ctx->material,
                      ctx->fadeInTime, ctx->fadeOutTime, ctx->fadeFlags, tris, points, origin, ctx->radius,
                      texCoordAxis, ctx->color, ctx->viewModelSlot);
}

// ---------------------------------------------------------------------------
// Storing
// ---------------------------------------------------------------------------

namespace {

bool triLess(const FxMarkTri& a, const FxMarkTri& b) {
  const FxMarkContext& x = a.context;
  const FxMarkContext& y = b.context;
  if (x.kind != y.kind) return x.kind < y.kind;
  if (x.lightingHandle != y.lightingHandle)
    return static_cast<int32_t>(x.lightingHandle) < static_cast<int32_t>(y.lightingHandle);
  if (x.surfParam != y.surfParam) return x.surfParam < y.surfParam;
  if (x.boneIndex != y.boneIndex) return x.boneIndex < y.boneIndex;
  const uint8_t mx = x.kind == FX_MARK_ANIMATED_MODEL ? (x.modelFlags & FX_MARK_MODEL_INDEX_MASK) : x.modelFlags;
  const uint8_t my = y.kind == FX_MARK_ANIMATED_MODEL ? (y.modelFlags & FX_MARK_MODEL_INDEX_MASK) : y.modelFlags;
  if (mx != my) return mx < my;
  return a.indices[0] < b.indices[0];
}

}  // namespace

void FX_AllocAndLinkMark(int32_t localClientNum, uint32_t triCount, uint32_t pointCount, const Material* material,
                         uint8_t fadeInTime, uint8_t fadeOutTime, uint8_t fadeFlags, const FxMarkTri* tris,
                         const FxMarkPoint* points, const float* origin, float radius, const float* texCoordAxis,
                         const float* color, int32_t) {
  // The slot a view-model mark goes to is the one its triangles carry
  // (model flags bits 5 and 6), so that the list and its count agree.
  if (triCount == 0 || pointCount == 0 || !tris || !points || !origin || !texCoordAxis) return;
  if (triCount > FX_MARK_CLIP_TRI_LIMIT || pointCount > FX_MARK_CLIP_POINT_LIMIT) return;
  // A triangle naming a point the mark does not have would make the draw
  // read past the mark's vertices.
  for (uint32_t i = 0; i < triCount; ++i)
    for (uint16_t v : tris[i].indices)
      if (v >= pointCount) return;

  // 1. sort (an order of indices; the triangles stay where the clipper put them)
  uint16_t order[FX_MARK_CLIP_TRI_LIMIT];
  for (uint32_t i = 0; i < triCount; ++i) order[i] = static_cast<uint16_t>(i);
  std::sort(order, order + triCount, [tris](uint16_t a, uint16_t b) { return triLess(tris[a], tris[b]); });
  const FxMarkContext& first = tris[order[0]].context;

  FxMarksSystem* s = FX_GetMarksSystem(localClientNum);
  uint32_t firstTri = FX_MARK_NONE;
  uint32_t firstPoint = FX_MARK_NONE;
  FxMark* mark = nullptr;
  {
    CriticalSectionScope lock(CRITSECT_FX_MARK_POOL);
    if (isViewModelMark(first) && s->viewModelMarkCount[viewModelSlotOf(first)] >= FX_MARK_VIEW_MODEL_LIMIT) return;
    // 4. triangle groups, chained newest first
    for (uint32_t t = 0; t < triCount;) {
      FxMarkTriGroup* g = takeGroup(s, &s->freeTriGroups);
      if (!g) {
        freeChains(s, firstTri, FX_MARK_NONE);
        return;
      }
      g->nextGroup = firstTri;
      firstTri = static_cast<uint32_t>(g - s->triGroups);
      t += (t + 1 < triCount && sameBatch(tris[order[t]].context, tris[order[t + 1]].context)) ? 2 : 1;
    }
    // 5. point groups
    for (uint32_t p = 0; p < pointCount; p += 2) {
      FxMarkPointGroup* g = takeGroup(s, &s->freePointGroups);
      if (!g) {
        freeChains(s, firstTri, firstPoint);
        return;
      }
      g->nextGroup = firstPoint;
      firstPoint = static_cast<uint32_t>(g - s->pointGroups);
    }
    // 6. the record
    if (s->firstFreeMarkHandle == FX_MARK_NONE) FX_FreeLeastRecentMark(s);
    if (s->firstFreeMarkHandle == FX_MARK_NONE) {
      freeChains(s, firstTri, firstPoint);
      return;
    }
    mark = &s->marks[s->firstFreeMarkHandle];
    s->firstFreeMarkHandle = mark->nextMark;
    // 7.-8.
    mark->vertexRangeHandle = FX_AllocMarkVertexRange(&g_state.value.cache, pointCount);
    mark->context = first;
    mark->material = material;
    Vec3Copy(origin, mark->origin);
    mark->radius = radius;
    Vec3Copy(texCoordAxis, mark->texCoordAxis);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Vec4Copy(color ? color : white, mark->color);
    mark->fadeInTime = fadeInTime;
    mark->fadeOutTime = fadeOutTime;
    mark->fadeFlags = fadeFlags;
    // 9. the list
    uint32_t staticHead = FX_MARK_NONE;
    uint32_t* head = listHeadFor(s, first);
    if (!head) {
      staticHead = FX_FindStaticModelMarkHead(s, first.owner);
      head = &staticHead;
    }
    // The record is not in use yet, so the near limit and the head search
    // cannot find it.
    const int32_t nearLimit = fxDvars.fx_marks_nearlimit ? Dvar_GetInt(fxDvars.fx_marks_nearlimit) : 5;
    if (nearLimit != 0) {
      FX_RemoveNearbyMark(s, head, origin, radius, material, nearLimit - 1);
      if (first.kind == FX_MARK_STATIC_MODEL) staticHead = FX_FindStaticModelMarkHead(s, first.owner);
    }
    // 10.
    mark->lastDrawTime = static_cast<int32_t>(s->frameTime) - 1;
    mark->createTime = static_cast<int32_t>(s->frameTime);
    FX_LinkMark(s, head, mark);
    if (isViewModelMark(first)) ++s->viewModelMarkCount[viewModelSlotOf(first)];
    mark->firstTriGroup = firstTri;
    mark->firstPointGroup = firstPoint;
    mark->triCount = static_cast<uint16_t>(triCount);
    mark->pointCount = static_cast<uint16_t>(pointCount);
  }
  // 11. the geometry, into groups the mark already owns
  uint32_t t = 0;
  for (uint32_t gi = firstTri; gi != FX_MARK_NONE && t < triCount;) {
    FxMarkTriGroup& g = s->triGroups[gi];
    const uint32_t next = g.nextGroup;
    const FxMarkTri& a = tris[order[t]];
    g.context = a.context;
    std::memcpy(g.indices[0], a.indices, sizeof(a.indices));
    g.triCount = 1;
    if (t + 1 < triCount && sameBatch(a.context, tris[order[t + 1]].context)) {
      std::memcpy(g.indices[1], tris[order[t + 1]].indices, sizeof(a.indices));
      g.triCount = 2;
    } else {
      std::memset(g.indices[1], 0, sizeof(g.indices[1]));
    }
    std::memset(g.pad25, 0, sizeof(g.pad25));
    t += g.triCount;
    gi = next;
  }
  uint32_t p = 0;
  for (uint32_t gi = firstPoint; gi != FX_MARK_NONE && p < pointCount;) {
    FxMarkPointGroup& g = s->pointGroups[gi];
    const uint32_t next = g.nextGroup;
    g.points[0] = points[p];
    if (p + 1 < pointCount) g.points[1] = points[p + 1];
    else g.points[1] = FxMarkPoint{};
    p += 2;
    gi = next;
  }
  ++s->allocedMarkCount;
}

uint32_t FX_FindStaticModelMarkHead(const FxMarksSystem* s, uint16_t staticModel) {
  for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i) {
    const FxMark& m = s->marks[i];
    if (isUsed(m) && m.context.kind == FX_MARK_STATIC_MODEL && m.context.owner == staticModel &&
        m.prevMark == FX_MARK_NONE)
      return i;
  }
  return FX_MARK_NONE;
}

void FX_RemoveNearbyMark(FxMarksSystem* s, uint32_t* listHead, const float* origin, float radius,
                         const Material* material, int32_t limit) {
  if (!listHead) return;
  int32_t count = 0;
  FxMark* oldest = nullptr;
  for (uint32_t i = *listHead; i != FX_MARK_NONE; i = s->marks[i].nextMark) {
    FxMark& m = s->marks[i];
    if (m.material != material || !(Vec3DistanceSq(m.origin, origin) < radius * radius)) continue;
    ++count;
    if (!oldest || m.createTime < oldest->createTime) oldest = &m;
  }
  if (oldest && count >= limit) FX_FreeMark(s, oldest);
}

void FX_LinkMark(FxMarksSystem* s, uint32_t* listHead, FxMark* mark) {
  const uint32_t index = markIndex(s, mark);
  if (*listHead == FX_MARK_NONE) {
    mark->prevMark = FX_MARK_NONE;
    mark->nextMark = FX_MARK_NONE;
    *listHead = index;
    return;
  }
  uint32_t after = FX_MARK_NONE;
  for (uint32_t i = *listHead; i != FX_MARK_NONE; i = s->marks[i].nextMark) {
    const FxMark& m = s->marks[i];
    const bool batches = m.material == mark->material && sameBatch(m.context, mark->context);
    const float reach = m.radius + mark->radius;
    const bool overlaps = reach * reach > Vec3DistanceSq(m.origin, mark->origin);
    if (batches || overlaps) after = i;
  }
  if (after == FX_MARK_NONE) after = *listHead;
  FxMark& prev = s->marks[after];
  mark->prevMark = after;
  mark->nextMark = prev.nextMark;
  if (prev.nextMark != FX_MARK_NONE) s->marks[prev.nextMark].prevMark = index;
  prev.nextMark = index;
}

bool FX_FreeLeastRecentMark(FxMarksSystem* s) {
  FxMark* best = nullptr;
  for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i) {
    FxMark& m = s->marks[i];
    if (!isUsed(m) || isViewModelMark(m.context)) continue;
    if (!best || m.lastDrawTime < best->lastDrawTime ||
        (m.lastDrawTime == best->lastDrawTime && m.createTime < best->createTime))
      best = &m;
  }
  if (!best) return false;
  FX_FreeMark(s, best);
  return true;
}

// ---------------------------------------------------------------------------
// Freeing
// ---------------------------------------------------------------------------

void FX_FreeMark(FxMarksSystem* s, FxMark* mark) {
  if (!mark || !isUsed(*mark)) return;
  uint32_t* head = listHeadFor(s, mark->context);
  if (isViewModelMark(mark->context)) {
    uint8_t& count = s->viewModelMarkCount[viewModelSlotOf(mark->context)];
    if (count > 0) --count;
  }
  FX_FreeMarkFromList(s, mark, head);
}

void FX_FreeMarkFromList(FxMarksSystem* s, FxMark* mark, uint32_t* listHead) {
  FX_FreeMarkVertexRange(&g_state.value.cache, &mark->vertexRangeHandle);
  freeChains(s, mark->firstTriGroup, mark->firstPointGroup);
  mark->firstTriGroup = FX_MARK_NONE;
  mark->firstPointGroup = FX_MARK_NONE;
  if (mark->nextMark != FX_MARK_NONE) s->marks[mark->nextMark].prevMark = mark->prevMark;
  if (mark->prevMark != FX_MARK_NONE) s->marks[mark->prevMark].nextMark = mark->nextMark;
  else if (listHead) *listHead = mark->nextMark;
  mark->lastDrawTime = -1;
  mark->prevMark = FX_MARK_NONE;
  mark->nextMark = s->firstFreeMarkHandle;
  s->firstFreeMarkHandle = markIndex(s, mark);
  ++s->freedMarkCount;
}

void FX_RemoveEntityMarks(int32_t localClientNum, int32_t entityNumber) {
  if (entityNumber < 0 || entityNumber >= static_cast<int32_t>(FX_MARK_ENTITY_LIMIT)) return;
  FxMarksSystem* s = FX_GetMarksSystem(localClientNum);
  freeListWhere(s, s->entityMarks[entityNumber], [](const FxMark&) { return true; });
}

void FX_RemoveEntityMarksOfKind(int32_t localClientNum, int32_t entityNumber, uint8_t kind) {
  if (entityNumber < 0 || entityNumber >= static_cast<int32_t>(FX_MARK_ENTITY_LIMIT)) return;
  FxMarksSystem* s = FX_GetMarksSystem(localClientNum);
  freeListWhere(s, s->entityMarks[entityNumber], [kind](const FxMark& m) { return m.context.kind == kind; });
}

void FX_ClearViewModelMarks(int32_t localClientNum) {
  FxMarksSystem* s = FX_GetMarksSystem(localClientNum);
  freeListWhere(s, s->viewModelMarks[0], [](const FxMark&) { return true; });
}

void FX_ExpireViewModelMarks(FxMarksSystem* s, int32_t slot) {
  if (slot < 0 || slot >= static_cast<int32_t>(FX_MARK_VIEW_MODEL_SLOTS)) return;
  const uint32_t frameTime = s->frameTime;
  freeListWhere(s, s->viewModelMarks[slot], [frameTime](const FxMark& m) {
    const float age = static_cast<float>(static_cast<int32_t>(frameTime - static_cast<uint32_t>(m.createTime)));
    const float in = static_cast<float>(m.fadeInTime * FX_MARK_FADE_UNIT_MSEC);
    const float out = static_cast<float>(m.fadeOutTime * FX_MARK_FADE_UNIT_MSEC);
    return age >= in && m.fadeOutTime != 0 && age - in >= out;
  });
}

void FX_RemoveGlassPieceMarks(int32_t localClientNum, uint16_t slot) {
  FxMarksSystem* s = FX_GetMarksSystem(localClientNum);
  freeListWhere(s, s->glassMarks, [slot](const FxMark& m) { return m.context.owner == slot; });
}

void Mark_ClearAll() {
  FxMarksSystem* s = FX_GetMarksSystem(0);
  for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i)
    if (isUsed(s->marks[i])) FX_FreeMark(s, &s->marks[i]);
}

// ---------------------------------------------------------------------------
// Entity model changes
// ---------------------------------------------------------------------------

void FX_SaveEntityModelList(FxMarkEntityModelList* record, const DObj* dobj, uint8_t hasBrushModel,
                            uint16_t brushModel) {
  if (!record) return;
  *record = FxMarkEntityModelList{};
  record->hadBrushModel = hasBrushModel;
  record->brushModel = brushModel;
  if (!dobj || !g_hooks.dobjModelCount || !g_hooks.dobjModel) return;
  const uint32_t count = std::min(g_hooks.dobjModelCount(dobj), FX_MARK_SAVED_MODEL_LIMIT);
  for (uint32_t i = 0; i < count; ++i) {
    record->models[i] = g_hooks.dobjModel(dobj, i);
    record->modelValues[i] = g_hooks.dobjModelValue ? g_hooks.dobjModelValue(dobj, i) : 0;
  }
  record->modelCount = count;
}

void FX_UpdateEntityMarkOwners(const FxMarkEntityModelList* record, int32_t localClientNum, int32_t entityNumber,
                               const DObj* newDObj, uint8_t hasBrushModel, uint16_t brushModel) {
  if (!record || entityNumber < 0 || entityNumber >= static_cast<int32_t>(FX_MARK_ENTITY_LIMIT)) return;
  FxMarksSystem* s = FX_GetMarksSystem(localClientNum);
  if (record->hadBrushModel && (!hasBrushModel || brushModel != record->brushModel))
    FX_RemoveEntityMarksOfKind(localClientNum, entityNumber, FX_MARK_BRUSH_MODEL);
  if (record->modelCount == 0) return;
  if (!newDObj) {
    FX_RemoveEntityMarksOfKind(localClientNum, entityNumber, FX_MARK_ANIMATED_MODEL);
    return;
  }
  int32_t map[FX_MARK_SAVED_MODEL_LIMIT];
  const uint32_t newCount = g_hooks.dobjModelCount ? g_hooks.dobjModelCount(newDObj) : 0;
  for (uint32_t i = 0; i < record->modelCount; ++i) {
    map[i] = -1;
    for (uint32_t j = 0; j < newCount && g_hooks.dobjModel; ++j)
      if (g_hooks.dobjModel(newDObj, j) == record->models[i]) {
        map[i] = static_cast<int32_t>(j);
        break;
      }
  }
  for (uint32_t i = s->entityMarks[entityNumber]; i != FX_MARK_NONE;) {
    FxMark* m = &s->marks[i];
    const uint32_t next = m->nextMark;
    if (m->context.kind == FX_MARK_ANIMATED_MODEL) {
      const uint32_t old = m->context.modelFlags & FX_MARK_MODEL_INDEX_MASK;
      const int32_t now = old < record->modelCount ? map[old] : -1;
      if (now < 0 || now > FX_MARK_MODEL_INDEX_MASK) {
        FX_FreeMark(s, m);
      } else {
        const uint8_t keep = m->context.modelFlags & static_cast<uint8_t>(~FX_MARK_MODEL_INDEX_MASK);
        m->context.modelFlags = static_cast<uint8_t>(keep | now);
        for (uint32_t g = m->firstTriGroup; g != FX_MARK_NONE; g = s->triGroups[g].nextGroup)
          s->triGroups[g].context.modelFlags =
              static_cast<uint8_t>((s->triGroups[g].context.modelFlags & ~FX_MARK_MODEL_INDEX_MASK) | now);
      }
    }
    i = next;
  }
}

// ---------------------------------------------------------------------------
// Vertex cache
// ---------------------------------------------------------------------------

namespace {

struct FreeRange {
  uint8_t* next;
  uint32_t length;
};
FreeRange readRange(const uint8_t* unit) {
  FreeRange r;
  std::memcpy(&r.next, unit, sizeof(r.next));
  std::memcpy(&r.length, unit + sizeof(r.next), sizeof(r.length));
  return r;
}
void writeRange(uint8_t* unit, uint8_t* next, uint32_t length) {
  std::memcpy(unit, &next, sizeof(next));
  std::memcpy(unit + sizeof(next), &length, sizeof(length));
}
uint32_t unitOf(const FxMarkVertexCache* c, const uint8_t* p) {
  return static_cast<uint32_t>((p - c->units[0]) / FX_MARK_VERTEX_UNIT_SIZE);
}

// Lengths of allocated ranges, by first unit, so that a free knows its size.
constinit uint16_t g_rangeLengths[FX_MARK_VERTEX_CACHE_UNITS] = {};

}  // namespace

uint32_t FX_AllocMarkVertexRange(FxMarkVertexCache* cache, uint32_t count) {
  if (count == 0 || count > FX_MARK_VERTEX_CACHE_UNITS) return 0;
  // The link to a range is the cache's head or the first bytes of the range
  // before it; units are 44 bytes, so such a link is not aligned for a
  // pointer and is written byte-wise.
  void* link = &cache->firstFree;
  for (uint8_t* r = cache->firstFree; r;) {
    const FreeRange range = readRange(r);
    if (range.length >= count) {
      if (range.length == count) {
        std::memcpy(link, &range.next, sizeof(range.next));
      } else {
        uint8_t* rest = r + size_t{count} * FX_MARK_VERTEX_UNIT_SIZE;
        writeRange(rest, range.next, range.length - count);
        std::memcpy(link, &rest, sizeof(rest));
      }
      const uint32_t first = unitOf(cache, r);
      g_rangeLengths[first] = static_cast<uint16_t>(count);
      return (first + 1) | FX_MARK_VERTS_UNFILLED;
    }
    link = r;
    r = range.next;
  }
  return 0;
}

void FX_FreeMarkVertexRange(FxMarkVertexCache* cache, uint32_t* handle) {
  if (!handle || *handle == 0) return;
  const uint32_t first = (*handle & ~FX_MARK_VERTS_UNFILLED) - 1;
  *handle = 0;
  if (first >= FX_MARK_VERTEX_CACHE_UNITS) return;
  const uint32_t length = g_rangeLengths[first];
  if (length == 0) return;
  g_rangeLengths[first] = 0;
  uint8_t* mine = cache->units[first];
  // Find the free ranges before and after, by address.
  uint8_t* prev = nullptr;
  uint8_t* next = cache->firstFree;
  while (next && next < mine) {
    prev = next;
    next = readRange(next).next;
  }
  uint32_t myLength = length;
  // merge with the following range
  if (next && mine + size_t{myLength} * FX_MARK_VERTEX_UNIT_SIZE == next) {
    const FreeRange n = readRange(next);
    myLength += n.length;
    next = n.next;
  }
  if (prev) {
    const FreeRange p = readRange(prev);
    if (prev + size_t{p.length} * FX_MARK_VERTEX_UNIT_SIZE == mine) {
      writeRange(prev, next, p.length + myLength);
      return;
    }
    writeRange(mine, next, myLength);
    writeRange(prev, mine, p.length);
    return;
  }
  writeRange(mine, next, myLength);
  cache->firstFree = mine;
}

// ---------------------------------------------------------------------------
// Line quads
// ---------------------------------------------------------------------------

namespace {
FxLineQuadList& currentLineQuads() {
  MarksState& st = g_state.value;
  return st.lineQuads[st.lineQuadHalf.load(std::memory_order_relaxed) & 1u];
}
}  // namespace

void FX_QueueLineQuad(const FxLineQuad* quad) {
  if (!quad) return;
  FxLineQuadList& list = currentLineQuads();
  const uint32_t index = list.count.fetch_add(1, std::memory_order_acq_rel);
  if (index >= FX_LINE_QUAD_QUEUE_LIMIT) {
    list.count.store(FX_LINE_QUAD_QUEUE_LIMIT, std::memory_order_release);
    return;
  }
  list.quads[index] = *quad;
}

void FX_ClearLineQuadQueue() {
  MarksState& st = g_state.value;
  const uint32_t next = (st.lineQuadHalf.load(std::memory_order_relaxed) + 1u) & 1u;
  st.lineQuads[next].count.store(0, std::memory_order_release);
  st.lineQuadHalf.store(next, std::memory_order_release);
}

const FxLineQuadList* FX_GetLineQuadList() { return &currentLineQuads(); }

FxLineQuadQueue FX_LineQuadQueueOf(const FxLineQuadList* list) {
  if (!list) return FxLineQuadQueue{0, nullptr};
  const uint32_t count = std::min(list->count.load(std::memory_order_acquire), FX_LINE_QUAD_QUEUE_LIMIT);
  return FxLineQuadQueue{count, list->quads};
}

FxLineQuadQueue FX_GetLineQuadQueue() { return FX_LineQuadQueueOf(FX_GetLineQuadList()); }
