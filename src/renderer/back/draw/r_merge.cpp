// Merged surface drawing: the k-way merge of a list's kind sequences.
#include "renderer/back/draw/r_merge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_backend_utils.h"
#include "renderer/front/r_view.h"

namespace {

// One counter per thread, so threads recording lists do not disturb each other's count; a reader
// sees only its own thread's sets.
thread_local uint32_t t_scissorSets = 0;

// The array is not moved: the live heads are always first to first + count - 1. The count must be
// above zero, or it would wrap.
void dropFirst(uint32_t* first, uint32_t* count) {
  ++*first;
  --*count;
}

void setGroupScissor(GfxDeviceState* device, const int16_t* rect) {
  if (!device || !device->context) return;
  R_SetScissor(device, rect);
  ++t_scissorSets;
}

}  // namespace

uint32_t R_GetMergeScissorSets() { return t_scissorSets; }

// ---- sorted-array operations ----

void R_SortSurfaceSequences(GfxSurfaceSeq* heads, uint32_t count) {
  if (count < 2) return;
  // An insertion sort from the back: everything after i is already in order when i is placed. Keys
  // 5, 3, 8: 3 stays before 8, then 5 moves past 3 and stops before 8, giving 3, 5, 8.
  for (uint32_t i = count - 1; i-- > 0;) {
    if (R_SeqAtMost(heads[i], heads[i + 1])) continue;
    const GfxSurfaceSeq moving = heads[i];
    uint32_t j = i + 1;
    // Past every strictly smaller entry, before the first greater or equal.
    while (j < count && !R_SeqAtMost(moving, heads[j])) {
      heads[j - 1] = heads[j];
      ++j;
    }
    heads[j - 1] = moving;
  }
}

namespace {
// Puts the first head back in its place after its key has grown. The heads after it must already
// be in order; those smaller than it shift down by one. When it still comes first, one comparison
// settles it.
inline void reinsert(GfxSurfaceSeq* heads, uint32_t count) {
  if (count < 2 || R_SeqAtMost(heads[0], heads[1])) return;
  const GfxSurfaceSeq moving = heads[0];
  uint32_t j = 1;
  while (j < count && !R_SeqAtMost(moving, heads[j])) {
    heads[j - 1] = heads[j];
    ++j;
  }
  heads[j - 1] = moving;
}
}  // namespace

// The same walk as reinsert, with external linkage; a change to the ordering has to be made in
// both.
void R_ReinsertSurfaceSequence(GfxSurfaceSeq* heads, uint32_t count) {
  if (count < 2 || R_SeqAtMost(heads[0], heads[1])) return;
  const GfxSurfaceSeq moving = heads[0];
  uint32_t j = 1;
  while (j < count && !R_SeqAtMost(moving, heads[j])) {
    heads[j - 1] = heads[j];
    ++j;
  }
  heads[j - 1] = moving;
}

// ---- the merges ----

void R_DrawMergedSurfaces(GfxDrawContext c, GfxMergeContext* m) {
  if (m->count == 0) return;
  if (m->count > 1) {
    // The keys must be in order before the first draw, since each later step repairs only the
    // position of the head that has just drawn.
    R_SortSurfaceSequences(m->heads + m->first, m->count);
    while (m->count > 1) {
      GfxSurfaceSeq* h = &m->heads[m->first];
      // The smallest head draws one batch. An answer of 1 means more is left, so its key is
      // refreshed and it goes back among the others; any other answer retires it.
      if (h->drawBatch(c, h->cursors) == 1) {
        h->key = h->nextKey(h->cursors);
        reinsert(h, m->count);
      } else {
        dropFirst(&m->first, &m->count);
      }
    }
  }
  // A single head has no rival, so its key no longer matters and it draws until it runs out.
  GfxSurfaceSeq* last = &m->heads[m->first];
  while (last->drawBatch(c, last->cursors) != 0) {
  }
  dropFirst(&m->first, &m->count);
}

// Expects the heads sorted and group 0's light already set, as R_DrawLitDrawList leaves them. The
// high half of a head's tie is its index into both groups and m->groups.
void R_DrawMergedLitSurfaces(const GfxLightGroupRecord* groups, GfxLitMergeContext* m) {
  // Starting at 0 means that heads of light 0 at the front set neither scissor nor light here and
  // draw with what the caller has set.
  uint32_t lastLight = 0;
  bool previousFull = true;
  auto groupOf = [&](const GfxSurfaceSeq* h) { return uint32_t(h->tie >> 32); };
  while (m->count > 0) {
    GfxSurfaceSeq* h = &m->heads[m->first];
    const uint32_t g = groupOf(h);
    const GfxLitMergeGroup& group = m->groups[g];
    const GfxLightGroupRecord& record = groups[g];
    if (record.lightIndex != lastLight) {
      // The scissor call is left out only when the old and the new group both cover the whole view
      // scissor. Going from a cut rectangle to a full one still needs it, or the draws would stay
      // cut.
      if (!(group.fullScissor && previousFull)) setGroupScissor(record.context.device, group.scissor);
      R_SetMergeLight(record.context.source, record.lightIndex, record.lightDef,
                      h->cursors && h->cursors->env ? h->cursors->env->lighting : nullptr);
      lastLight = record.lightIndex;
    }
    previousFull = group.fullScissor;
    // Below the second head's key; a second key of 0 must not wrap round
    // to the largest value, or the first head would draw past it.
    uint64_t limit = ~uint64_t(0);
    if (m->count > 1) {
      const uint64_t second = m->heads[m->first + 1].key;
      // With a head key of 10 and a second key of 50 the head may draw through 49 before it has to
      // be compared again. The limit is never below the head's own key, so a run of equal keys is
      // not broken up when the second head shares it.
      limit = std::max(second == 0 ? 0 : second - 1, h->key);
    }
    bool reinserted = false;
    // Drawing on without reinserting saves light changes as well as comparisons; the heads are
    // touched only once the key passes the limit.
    while (h->drawBatch(record.context, h->cursors) != 0) {
      h->key = h->nextKey(h->cursors);
      if (h->key > limit) {
        reinsert(h, m->count);
        reinserted = true;
        break;
      }
    }
    // The loop ended because the head ran out, not because it was put back; dropping a reinserted
    // head would lose whichever one is now in front.
    if (!reinserted) dropFirst(&m->first, &m->count);
  }
  // Leaves the device on the list's own scissor. previousFull can be false only after a head was
  // handled, so an empty merge never gets here.
  if (!previousFull) setGroupScissor(groups[0].context.device, m->groups[0].scissor);
}

// Walks the merge as the draw does, with skipBatch in place of drawBatch. The cursors advance for
// real, and a caller can read them afterwards to see how far each kind came. A limit of 0 counts
// to the end.
uint32_t R_CountMergedBatches(GfxMergeContext* m, uint32_t limit) {
  // The count starts at 1 with two or more heads, so a limit of 1 returns before a cursor has
  // moved.
  uint32_t counter = m->count >= 2 ? 1u : 0u;
  auto reached = [&] { return limit != 0 && counter == limit; };
  if (reached()) return counter;
  if (m->count >= 2) {
    R_SortSurfaceSequences(m->heads + m->first, m->count);
    while (m->count >= 2) {
      GfxSurfaceSeq* h = &m->heads[m->first];
      // A head that cannot be counted (a lit or depth head) is left out.
      if (!h->skipBatch) {
        dropFirst(&m->first, &m->count);
        continue;
      }
      const int32_t more = h->skipBatch(h->cursors);
      ++counter;
      // This return comes before the key is refreshed and the head put back, so the heads are out
      // of step with their cursors. The context has to be rebuilt before it is merged again.
      if (reached()) return counter;
      if (more) {
        h->key = h->nextKey(h->cursors);
        reinsert(h, m->count);
      } else {
        dropFirst(&m->first, &m->count);
      }
    }
  }
  if (m->count == 1) {
    ++counter;
    if (reached()) return counter;
    GfxSurfaceSeq* h = &m->heads[m->first];
    // The last head needs no keys. One without skipBatch adds nothing beyond the single count
    // above.
    while (h->skipBatch && h->skipBatch(h->cursors) != 0) {
      ++counter;
      if (reached()) return counter;
    }
    dropFirst(&m->first, &m->count);
  }
  return counter;
}

// No keys and no sorting: each head is drawn to its end before the next, in the order the kinds
// were added.
void R_DrawSequentialSurfaces(GfxDrawContext c, GfxMergeContext* m) {
  while (m->count > 0) {
    GfxSurfaceSeq* h = &m->heads[m->first];
    while (h->drawBatch(c, h->cursors) != 0) {
    }
    dropFirst(&m->first, &m->count);
  }
}

void R_AddSurfaceSequences(GfxMergeContext* m, const GfxSeqSetupEntry* kinds, uint32_t kindCount) {
  // New heads go after the live ones. Each setup receives count by pointer and may raise it, so
  // the difference from first gives the new number of heads, and a kind that adds none takes no
  // slot.
  uint32_t count = m->first + m->count;
  for (uint32_t i = 0; i < kindCount && count < R_MERGE_MAX_HEADS; ++i)
    kinds[i].setup(m->heads, &count, &m->cursors, kinds[i].tie);
  m->count = count - m->first;
}

// ---- the variant entries ----

namespace {

// A context-less device state (a count or a test) takes the 3D mode only.
void commitView(GfxDrawContext c) {
  if (c.device->context)
    R_CommitViewport(c);
  else
    R_Set3DMode(c.source);
}

void beginList(GfxDrawContext c, const GfxMergeListDraw* d) {
  R_SetMergeLight(c.source, d->list->lightIndex, d->list->lightDef, d->env.lighting);
  commitView(c);
}

void buildMerge(GfxMergeContext* m, const GfxMergeListDraw* d, const GfxSeqSetupEntry* kinds, uint32_t n,
                bool alternate) {
  m->first = 0;
  m->count = 0;
  // The builder has to be the one countInto uses for the same kinds, or the pieces made by
  // R_SplitDrawList would not match what is drawn.
  if (alternate)
    R_BuildMergeCursorsAlternate(&m->cursors, d->list, &d->env);
  else
    R_BuildMergeCursors(&m->cursors, d->list, &d->env);
  R_AddSurfaceSequences(m, kinds, n);
}

// The table's length comes from its type, so adding a kind to a table needs no change here. The
// merge context lives on the stack and serves one list.
template <size_t N>
void mergedVariant(GfxDrawContext c, const GfxMergeListDraw* d, const GfxSeqSetupEntry (&kinds)[N], bool alternate,
                   bool sequential) {
  if (!d || !d->list) return;
  GfxMergeContext m;
  buildMerge(&m, d, kinds, uint32_t(N), alternate);
  beginList(c, d);
  if (sequential)
    R_DrawSequentialSurfaces(c, &m);
  else
    R_DrawMergedSurfaces(c, &m);
  R_FinishMergedList(c);
}

}  // namespace

// Leaves nothing of this list for the next one: no remembered material, no depth hack, and the
// depth range the source's flags ask for, mode 0 with the scene flag and -1 without it.
void R_FinishMergedList(GfxDrawContext c) {
  c.source->material = nullptr;
  R_SetDepthHack(c.source, 0);
  const int32_t wanted = (c.source->flags & R_SOURCE_FLAG_SCENE_DEPTH_RANGE) ? 0 : -1;
  if (c.device->depthRangeMode != wanted && c.device->context) R_SetDepthRange(c.device, wanted);
}

void R_DrawMergedDrawList(GfxDrawContext c, const GfxMergeListDraw* d) {
  mergedVariant(c, d, R_LIGHTMAP_LIST_KINDS, true, false);
}
void R_DrawMergedPrepassList(GfxDrawContext c, const GfxMergeListDraw* d) {
  mergedVariant(c, d, R_PREPASS_LIST_KINDS, false, false);
}
void R_DrawMergedPrepassListDepthSorted(GfxDrawContext c, const GfxMergeListDraw* d) {
  mergedVariant(c, d, R_PREPASS_DEPTH_LIST_KINDS, false, false);
}
void R_DrawSequentialShadowList(GfxDrawContext c, const GfxMergeListDraw* d) {
  mergedVariant(c, d, R_SHADOW_LIST_KINDS, false, true);
}
void R_DrawSequentialWorldList(GfxDrawContext c, const GfxMergeListDraw* d) {
  mergedVariant(c, d, R_WORLD_LIST_KINDS, false, true);
}
void R_DrawSequentialModelList(GfxDrawContext c, const GfxMergeListDraw* d) {
  mergedVariant(c, d, R_MODEL_LIST_KINDS, false, true);
}

// Takes the shadow list's kinds but interleaves them by key, where R_DrawSequentialShadowList
// draws kind after kind. It also sets the list's whole light set instead of one merge light.
void R_DrawSurfaceList(GfxDrawContext c, const GfxMergeListDraw* d) {
  if (!d || !d->list) return;
  GfxMergeContext m;
  buildMerge(&m, d, R_SHADOW_LIST_KINDS, uint32_t(std::size(R_SHADOW_LIST_KINDS)), false);
  R_SetSurfaceLights(c.source, d->list->lightSet, false, false, d->env.lighting);
  commitView(c);
  R_DrawMergedSurfaces(c, &m);
  R_FinishMergedList(c);
}

// Mode 0 merges the light lists with the plain kinds. Mode 1 draws the list alone, with the depth
// kinds when depth sorting is on. Any other mode takes the light lists too, again with the depth
// kinds when sorting is on.
void R_DrawLitDrawList(const GfxLitListView* view, GfxDrawContext c, const GfxMergeListDraw* d, int32_t mode) {
  if (!view || !d || !d->list) return;
  // The context is large (its head array above all): one per thread, on the
  // heap, since static thread-local storage is carved out of every thread's
  // stack.
  thread_local std::unique_ptr<GfxLitMergeContext> context;
  if (!context) context = std::make_unique<GfxLitMergeContext>();
  GfxLitMergeContext& m = *context;
  // The context is reused from call to call, so these counts must be cleared; older heads and
  // groups stay behind them unread.
  m.first = 0;
  m.count = 0;
  m.groupCount = 0;
  const GfxSeqSetup* kinds = view->depthSortEnable && mode != 0 ? R_LIT_DEPTH_KINDS : R_LIT_KINDS;
  // Fills the slot at groupCount without claiming it. The caller raises groupCount only when heads
  // were added, so a light list with nothing to draw leaves its slot to the next one.
  auto addGroup = [&](const GfxMergeList* list, uint32_t lightIndex, const GfxLightDef* def) -> uint32_t {
    GfxLitMergeGroup& g = m.groups[m.groupCount];
    R_BuildMergeCursors(&g.cursors, list, &d->env);
    g.lightIndex = lightIndex;
    g.lightDef = def;
    const uint32_t before = m.count;
    for (uint32_t k = 0; k < R_LIT_KINDS_PER_GROUP; ++k) kinds[k](m.heads, &m.count, &g.cursors, m.groupCount);
    return m.count - before;
  };
  // Group 0 is kept even when it has no heads: its scissor is the one restored when the merge
  // ends.
  addGroup(d->list, d->list->lightIndex, d->list->lightDef);
  std::memcpy(m.groups[0].scissor, view->scissor, sizeof(view->scissor));
  m.groups[0].fullScissor = true;
  ++m.groupCount;
  if (mode != 1) {
    for (uint32_t i = 0; i < view->lightCount && m.groupCount < R_MERGE_LIGHT_GROUPS; ++i) {
      const GfxMergeLightList& light = view->lights[i];
      if (!light.list || addGroup(light.list, light.lightIndex, light.lightDef) == 0) continue;
      GfxLitMergeGroup& g = m.groups[m.groupCount];
      int16_t rect[4];
      if (view->viewParms)
        R_ComputeLightScissor(light.origin, light.radius, view->viewParms, view->viewport, rect);
      else
        std::memcpy(rect, view->viewport, sizeof(rect));
      // Cutting to the view's scissor first makes the comparison below exact: a light that covers
      // the whole scissor counts as full and can skip scissor calls.
      R_IntersectRect(rect, view->scissor);
      std::memcpy(g.scissor, rect, sizeof(rect));
      g.fullScissor = std::memcmp(rect, view->scissor, sizeof(rect)) == 0;
      ++m.groupCount;
    }
  }
  if (m.count >= 2) R_SortSurfaceSequences(m.heads, m.count);
  R_SetMergeLight(c.source, d->list->lightIndex, d->list->lightDef, d->env.lighting);
  commitView(c);
  GfxLightGroupRecord records[R_MERGE_LIGHT_GROUPS];
  // The groups share one draw context; only the light differs from record to record.
  for (uint32_t g = 0; g < m.groupCount; ++g)
    records[g] = GfxLightGroupRecord{c, m.groups[g].lightIndex, m.groups[g].lightDef};
  R_DrawMergedLitSurfaces(records, &m);
  R_FinishMergedList(c);
}

// ---- splitting ----

namespace {

void countInto(GfxMergeContext* m, const GfxMergeList* list, const GfxMergeEnv* env) {
  m->first = 0;
  m->count = 0;
  R_BuildMergeCursorsAlternate(&m->cursors, list, env);
  R_AddSurfaceSequences(m, R_LIGHTMAP_LIST_KINDS, 5);
}

}  // namespace

// On entry record 0 holds the whole list; the others are overwritten. Each round cuts a front
// piece from record i and leaves the rest to record i + 1, so the last one takes the remainder: 10
// batches over 3 records give a share of 3 each, with what is left over going to the last.
uint32_t R_SplitDrawList(GfxMergeList* records, uint32_t n, const GfxMergeEnv* env) {
  if (!records || n == 0) return 0;
  GfxMergeContext m;
  countInto(&m, &records[0], env);
  const uint32_t total = R_CountMergedBatches(&m, 0);
  if (n == 1) return total;
  // With fewer batches than records the share is 0 and the limit below 1: no cursor moves, and the
  // counted kinds pass whole to the last record.
  const uint32_t per = total / n;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    countInto(&m, &records[i], env);
    R_CountMergedBatches(&m, per + 1);
    GfxMergeList& here = records[i];
    GfxMergeList& next = records[i + 1];
    // The copy must come before the counts change, since it carries the fields that are not split,
    // such as the light, into the next piece.
    next = here;
    for (uint32_t k = 0; k < R_SURFACE_KIND_COUNT; ++k) {
      const uint8_t* begin = m.cursors.begin[k];
      if (!begin) {
        // A kind this builder leaves out (or a world kind without runs):
        // it stays with record 0, so no piece holds it twice.
        next.begin[k] = nullptr;
        next.count[k] = 0;
        continue;
      }
      // An element size of 0 in the table is taken as 1 so the division below is defined.
      const uint32_t elem = R_KIND_ELEMENT_BYTES[k] ? R_KIND_ELEMENT_BYTES[k] : 1;
      const uint32_t passed = uint32_t(m.cursors.current[k] - begin) / elem;
      const uint32_t total_k = here.count[k];
      here.count[k] = passed;
      next.begin[k] = static_cast<const uint8_t*>(here.begin[k]) + size_t(passed) * elem;
      next.count[k] = total_k - passed;
      if (k <= R_KIND_LIT_WORLD_RUNS) {
        // The world runs: the piece's last entry closes its last run, so
        // it ends one past its runs and the next piece starts at that
        // entry; the depth values follow.
        if (passed > 0 && passed < total_k) here.count[k] = passed + 1;
        if (here.worldDepth[k]) next.worldDepth[k] = here.worldDepth[k] + passed;
      }
    }
  }
  return total;
}

// ---- scissors ----

void R_ComputeLightScissor(const float* C, float r, const GfxViewParms* vp, const int16_t* viewport, int16_t* out) {
  // The bounds start as the whole viewport and are replaced only by a tangent that can be
  // projected, so every case given up below errs towards a larger rectangle.
  float minX = -1.0f, maxX = 1.0f, minY = -1.0f, maxY = 1.0f;
  const float* E = vp->origin;
  const float D[3] = {C[0] - E[0], C[1] - E[1], C[2] - E[2]};
  const float d2 = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
  // With the eye inside the sphere, or barely outside, there is no usable tangent cone and the
  // whole viewport stands.
  if (d2 - r * r > 1.0f) {
    // The points where sight lines touch the sphere form a circle: t places its centre on the way
    // to the light and rho is its radius. At distance 5 and radius 3, t is 0.64, the centre lies
    // 3.2 away and rho is 2.4.
    const float t = (d2 - r * r) / d2;
    const float Cp[3] = {E[0] + t * D[0], E[1] + t * D[1], E[2] + t * D[2]};
    const float rho = r * std::sqrt(t);
    const float* forward = vp->axis[0];
    // The tangent points along D x up (to the right on screen) give the x
    // bounds, along D x left (upwards) the y bounds.
    struct Dir {
      const float* axis;
      float sign;
      float* bound;
      bool isX;
    };
    const Dir dirs[4] = {{vp->axis[2], 1.0f, &maxX, true},
                         {vp->axis[2], -1.0f, &minX, true},
                         {vp->axis[1], 1.0f, &maxY, false},
                         {vp->axis[1], -1.0f, &minY, false}};
    for (const Dir& dir : dirs) {
      const float* a = dir.axis;
      float u[3] = {D[1] * a[2] - D[2] * a[1], D[2] * a[0] - D[0] * a[2], D[0] * a[1] - D[1] * a[0]};
      float len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      // The cross product vanishes when the light lies exactly along the axis; dividing by 1 keeps
      // it zero, and the circle's centre is projected instead.
      if (len == 0.0f) len = 1.0f;
      for (float& x : u) x = x / len * dir.sign;
      const float rel[3] = {Cp[0] + rho * u[0] - E[0], Cp[1] + rho * u[1] - E[1], Cp[2] + rho * u[2] - E[2]};
      // A tangent point before the near plane has no usable projection, so that side keeps the
      // viewport's edge.
      if (rel[0] * forward[0] + rel[1] * forward[1] + rel[2] * forward[2] < vp->zNear) continue;
      // Clip coordinates of the eye-relative point (row vector times matrix).
      const Mat44& m = vp->viewProjectionMatrix;
      float clip[4];
      for (int col = 0; col < 4; ++col)
        clip[col] = rel[0] * m[0][col] + rel[1] * m[1][col] + rel[2] * m[2][col] + m[3][col];
      if (clip[3] <= 0.0f) continue;
      *dir.bound = std::clamp((dir.isX ? clip[0] : clip[1]) / clip[3], -1.0f, 1.0f);
    }
  }
  const float w = float(viewport[2]), h = float(viewport[3]);
  // Low edges round down and high edges up, so no touched pixel is lost. Clip y points up and rows
  // count down, which is why maxY gives the top. At width 1920, x from -0.5 to 0.25 becomes 480 to
  // 1200, a width of 720.
  const int32_t x0 = int32_t(std::floor((minX + 1.0f) * w * 0.5f));
  const int32_t y0 = int32_t(std::floor((1.0f - maxY) * h * 0.5f));
  const int32_t x1 = int32_t(std::ceil((maxX + 1.0f) * w * 0.5f));
  const int32_t y1 = int32_t(std::ceil((1.0f - minY) * h * 0.5f));
  out[0] = int16_t(x0 + viewport[0]);
  out[1] = int16_t(y0 + viewport[1]);
  out[2] = int16_t(x1 - x0);
  out[3] = int16_t(y1 - y0);
}

void R_SetMergeLight(GfxSourceState* source, uint32_t lightIndex, const GfxLightDef* lightDef,
                     const GfxLightingView* lighting) {
  if (!source) return;
  // The light the following draws read: slot 0 of the source state, with
  // its constants when the frame's lights hold it.
  source->lightIds[0] = uint16_t(lightIndex);
  if (lighting && lighting->frame && lighting->frame->lights && lightIndex < lighting->frame->lightCount) {
    const GfxPrimaryLight* light = &lighting->frame->lights[lightIndex];
    // Other light types get only the id in slot 0; the local light constants keep their earlier
    // values.
    if (light->type == R_LIGHT_SPOT || light->type == R_LIGHT_OMNI)
      R_SetLocalLightConstants(source, 0, light, lighting, 1.0f, 1.0f,
                               !R_LightCastsShadow(lighting->frame, lightIndex), 0, 0.0f, 0);
  }
  (void)lightDef;
}
