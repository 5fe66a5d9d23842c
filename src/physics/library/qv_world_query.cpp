// World ray cast and box query.
#include "physics/library/qv_world_query.h"

#include <cstring>

#include "physics/library/qv_dynamic_tree.h"
#include "physics/library/qv_memory.h"
#include "physics/library/qv_world.h"

namespace {

// The live fixture a proxy's tag names, or null.
const qvFixture* fixtureOf(const qvWorld* w, uint64_t tag) {
  const qvIndexPool* pool = &w->pools[QV_POOL_FIXTURES];
  const int32_t slot = static_cast<int32_t>(qvProxyTag_Fixture(tag));
  // The slot is checked for life before the pool is read, so a tag whose fixture is gone yields
  // null and both callbacks below pass over it.
  return qvIndexPool_IsLive(pool, slot) ? qvIndexPool_Get<qvFixture>(pool, slot) : nullptr;
}

struct RayContext {
  const qvWorld* world;
  const qvWorldRayCastInput* input;
  qvWorldRayCastResult* result;
  // Only the slot part of the handle is kept, and rayCallback compares it with the fixture's body
  // index.
  uint32_t ignoreSlot;
  bool ignore;
  bool hit;
};

// A rejected candidate returns -1 and leaves both *fraction and the result alone; only an accepted
// hit writes them and returns 1.
int32_t rayCallback(void* context, qvVec* fraction, const qvRayCastInput& input, uint64_t tag) {
  auto* r = static_cast<RayContext*>(context);
  const qvFixture* f = fixtureOf(r->world, tag);
  if (!f || !f->shape) return -1;
  if (!qvFilter_ShouldCollide(r->input->filter, qvFixture_GetFilter(f, r->world))) return -1;
  if (r->ignore && static_cast<uint32_t>(f->body) == r->ignoreSlot) return -1;
  qvRayCastOutput out;
  // The output is preset because a shape may leave fields unwritten: a feature of -1 and a
  // material of 0 then mean that it named none.
  std::memset(static_cast<void*>(&out), 0, sizeof(out));
  out.featureIndex = -1;
  if (!qvShape_RayCast(f->shape, &out, input, qvFixture_GetTransform(f, r->world))) return -1;
  // The range test below is a negated conjunction so that a NaN fraction, which fails both
  // comparisons, is rejected as well.
  const float t = qvVec_X(out.fraction);
  // A shape made from parameters that are not numbers answers hits at no
  // fraction; they are not hits.
  if (!(t >= 0.0f && t <= qvVec_X(input.maxFraction)) || !qvVec_IsFinite3(out.normal)) return -1;
  // Each accepted hit overwrites the one before. As t may not exceed the shortened maxFraction,
  // the last one written is the nearest.
  qvWorldRayCastResult& res = *r->result;
  res.fraction = t;
  // The fraction is of the whole segment: from x = 0 to x = 10, a t of 0.25 gives x = 2.5.
  res.point = qvVec_Add(r->input->from, qvVec_Scale(qvVec_Sub(r->input->to, r->input->from), t));
  res.normal = out.normal;
  res.featureIndex = out.featureIndex;
  res.material = out.material;
  res.fixture = qvFixture_GetHandle(r->world, f);
  r->hit = true;
  *fraction = out.fraction;
  return 1;
}

struct BoxContext {
  const qvWorld* world;
  qvQueryResult* list;
  const qvFilter* filter;
};

void boxCallback(void* context, int32_t, uint64_t tag) {
  auto* b = static_cast<BoxContext*>(context);
  const qvFixture* f = fixtureOf(b->world, tag);
  if (!f) return;
  if (qvFilter_ShouldCollide(*b->filter, qvFixture_GetFilter(f, b->world)))
    qvQueryResult_Push(b->list, qvFixture_GetHandle(b->world, f));
}

}  // namespace

bool qvWorld_RayCast(uint16_t index, qvHandle ignoreBody, const qvWorldRayCastInput& input,
                     qvWorldRayCastResult* result) {
  const qvWorld* w = qvWorld_Get(index);
  if (!w) return false;
  qvRayCastInput ray;
  ray.p1 = input.from;
  ray.p2 = input.to;
  ray.maxFraction = qvVec_Splat(1.0f);
  ray.radius = qvVec_Zero();
  ray.triangleMask = input.triangleMask;
  RayContext context{w, &input, result, qvHandle_Slot(ignoreBody), ignoreBody != QV_NULL_HANDLE, false};
  qvDynamicTree_RayCast(&w->broadPhase.tree, ray, &rayCallback, &context);
  return context.hit;
}

void qvQueryResult_Init(qvQueryResult* list) {
  // The pointer refers into the struct itself, so a plain copy of a list would still point at the
  // original's room.
  list->handles = list->inlineRoom;
  list->capacity = QV_QUERY_INLINE_RESULTS;
  list->count = 0;
}

void qvQueryResult_Release(qvQueryResult* list) {
  // The inline room is part of the list and must not reach qvFree. The re-initialisation lets the
  // list be used again, and a second release frees nothing.
  if (list->handles != list->inlineRoom) qvFree(list->handles);
  qvQueryResult_Init(list);
}

void qvQueryResult_Push(qvQueryResult* list, qvHandle fixture) {
  if (list->count == list->capacity) {
    const int32_t grown = list->capacity * 2;
    auto* p = static_cast<qvHandle*>(qvAlloc(grown * static_cast<int32_t>(sizeof(qvHandle)), QV_ALIGNMENT));
    // The handles are copied before the old block is freed. Capacity runs 32, 64, 128 and so on,
    // and only blocks after the first are heap memory.
    std::memcpy(p, list->handles, sizeof(qvHandle) * static_cast<size_t>(list->count));
    if (list->handles != list->inlineRoom) qvFree(list->handles);
    list->handles = p;
    list->capacity = grown;
  }
  list->handles[list->count++] = fixture;
}

void qvWorld_QueryBox(uint16_t index, qvQueryResult* list, qvVec lower, qvVec upper, const qvFilter& filter) {
  const qvWorld* w = qvWorld_Get(index);
  if (!w) return;
  // Only the count is reset, so a list that has grown keeps its heap block for the next query. The
  // list must have been initialised before.
  list->count = 0;
  BoxContext context{w, list, &filter};
  qvDynamicTree_Query(&w->broadPhase.tree, qvAABB{lower, upper}, &boxCallback, &context);
}
