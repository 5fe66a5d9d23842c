// Input: a stream of operations, one opcode byte each followed by its
// arguments: clipper callbacks of random triangles (up to 2048) and points
// (up to 6144) with random kinds, owners, model flags and indices; frame
// times (also backwards); removals by owner, kind, glass slot and view
// model; model swaps; draws of the world and glass lists. After every
// operation the pools keep their invariant: every mark record is used or
// on the free list, every triangle and point group is owned by one used
// mark or free, every used mark is in the list its context names, and each
// view-model slot's count is the length of its list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "effects/fx_dvars.h"
#include "effects/marks/fx_marks.h"
#include "effects/marks/fx_marks_draw.h"
#include "fuzz_reader.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/model/r_marks.h"
#include "renderer/r_backend.h"
#include "script/scr_stringlist.h"
#include "support/renderer/test_render_device.h"

namespace {

using Reader = FuzzReader;

void check(bool ok) {
  if (!ok) std::abort();
}

uint32_t* headFor(FxMarksSystem* s, const FxMarkContext& c) {
  switch (c.kind) {
    case FX_MARK_STATIC_MODEL: return nullptr;
    case FX_MARK_BRUSH_MODEL: return c.owner < FX_MARK_ENTITY_LIMIT ? &s->entityMarks[c.owner] : &s->worldMarks;
    case FX_MARK_ANIMATED_MODEL:
      if (c.modelFlags & FX_MARK_ON_VIEW_MODEL) return &s->viewModelMarks[(c.modelFlags >> 5) & 3];
      return c.owner < FX_MARK_ENTITY_LIMIT ? &s->entityMarks[c.owner] : &s->worldMarks;
    case FX_MARK_GLASS: return &s->glassMarks;
    default: return &s->worldMarks;
  }
}

void checkPools(FxMarksSystem* s) {
  std::vector<uint8_t> triOwned(FX_MARK_TRI_GROUP_LIMIT), pointOwned(FX_MARK_POINT_GROUP_LIMIT);
  std::vector<uint8_t> freeMark(FX_MARKS_LIMIT);
  uint32_t n = 0;
  for (uint32_t i = s->firstFreeMarkHandle; i != FX_MARK_NONE; i = s->marks[i].nextMark) {
    check(i < FX_MARKS_LIMIT && !freeMark[i] && s->marks[i].lastDrawTime == -1 && ++n <= FX_MARKS_LIMIT);
    freeMark[i] = 1;
  }
  for (const FxMarkTriGroup* g = s->freeTriGroups; g;) {
    const size_t i = static_cast<size_t>(g - s->triGroups);
    check(i < FX_MARK_TRI_GROUP_LIMIT && !triOwned[i]);
    triOwned[i] = 1;
    std::memcpy(&g, static_cast<const void*>(g), sizeof(const FxMarkTriGroup*));
  }
  for (const FxMarkPointGroup* g = s->freePointGroups; g;) {
    const size_t i = static_cast<size_t>(g - s->pointGroups);
    check(i < FX_MARK_POINT_GROUP_LIMIT && !pointOwned[i]);
    pointOwned[i] = 1;
    std::memcpy(&g, static_cast<const void*>(g), sizeof(const FxMarkPointGroup*));
  }
  uint32_t vmCount[4] = {};
  for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i) {
    const FxMark& m = s->marks[i];
    if (m.lastDrawTime == -1) {
      check(freeMark[i]);
      continue;
    }
    check(!freeMark[i]);
    uint32_t tris = 0, points = 0;
    for (uint32_t g = m.firstTriGroup; g != FX_MARK_NONE; g = s->triGroups[g].nextGroup) {
      check(g < FX_MARK_TRI_GROUP_LIMIT && !triOwned[g]);
      triOwned[g] = 1;
      tris += s->triGroups[g].triCount;
      for (uint32_t t = 0; t < s->triGroups[g].triCount; ++t)
        for (uint16_t v : s->triGroups[g].indices[t]) check(v < m.pointCount);
    }
    for (uint32_t g = m.firstPointGroup; g != FX_MARK_NONE; g = s->pointGroups[g].nextGroup) {
      check(g < FX_MARK_POINT_GROUP_LIMIT && !pointOwned[g]);
      pointOwned[g] = 1;
      points += 2;
    }
    check(tris == m.triCount && points >= m.pointCount && points < m.pointCount + 2u);
    // In the list its context names: walk back to the head.
    uint32_t head = i, steps = 0;
    while (s->marks[head].prevMark != FX_MARK_NONE) {
      check(s->marks[s->marks[head].prevMark].nextMark == head && ++steps <= FX_MARKS_LIMIT);
      head = s->marks[head].prevMark;
    }
    const uint32_t* expected = headFor(s, m.context);
    if (expected) check(*expected == head);
    else check(s->marks[head].context.kind == FX_MARK_STATIC_MODEL && s->marks[head].context.owner == m.context.owner);
    if (m.context.kind == FX_MARK_ANIMATED_MODEL && (m.context.modelFlags & FX_MARK_ON_VIEW_MODEL))
      ++vmCount[(m.context.modelFlags >> 5) & 3];
  }
  for (uint32_t i = 0; i < FX_MARK_TRI_GROUP_LIMIT; ++i) check(triOwned[i]);
  for (uint32_t i = 0; i < FX_MARK_POINT_GROUP_LIMIT; ++i) check(pointOwned[i]);
  for (int i = 0; i < 4; ++i) check(vmCount[i] == s->viewModelMarkCount[i] && vmCount[i] <= FX_MARK_VIEW_MODEL_LIMIT);
}

bool g_started = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_started) {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    if (!ScrString_IsInitialized()) ScrString_Init();
    Dvar_Init();
    FX_RegisterDvars();
    // The draws write into the frame record's mapped mark buffer.
    TestStartRenderDevice();
    g_started = true;
  }
  FX_InitMarksSystem(0);
  FxMarksSystem* s = FX_GetMarksSystem(0);
  R_ResetFrameMarks(R_GetCommandListIndex());
  Reader r{data, size};
  static std::vector<FxMarkTri> tris(FX_MARK_CLIP_TRI_LIMIT);
  static std::vector<FxMarkPoint> points(FX_MARK_CLIP_POINT_LIMIT);
  const Material* materials[2] = {reinterpret_cast<const Material*>(&tris), reinterpret_cast<const Material*>(&points)};
  for (int ops = 0; r.more() && ops < 64; ++ops) {
    switch (r.byte() % 8) {
      case 0: {  // a clipper callback
        const uint32_t triCount = r.u16() % (FX_MARK_CLIP_TRI_LIMIT + 1);
        const uint32_t pointCount = r.u16() % (FX_MARK_CLIP_POINT_LIMIT + 1);
        FxMarkContext c{};
        c.kind = r.byte() % 6;
        c.owner = r.u16() % 4100;
        c.modelFlags = r.byte();
        c.boneIndex = r.byte();
        const uint8_t spread = r.byte();
        for (uint32_t i = 0; i < triCount; ++i) {
          FxMarkTri& t = tris[i];
          t = FxMarkTri{};
          for (uint16_t& v : t.indices) v = static_cast<uint16_t>(r.u16() % (pointCount + 1));  // now and then one too far
          t.context = c;
          t.context.lightingHandle = r.byte() & spread;
          // a stray owner or kind on a later triangle
          if (spread & 2) t.context.kind = r.byte() % 6;
        }
        for (uint32_t i = 0; i < pointCount; ++i)
          points[i] = FxMarkPoint{{float(r.byte()), float(r.byte()), 0}, {0, 0}, {0, 0, 1}};
        const float origin[3] = {float(r.byte()), float(r.byte()), 0};
        const float axis[3] = {0, 1, 0};
        FxMarkSpawnContext ctx{0, materials[spread >> 7], float(r.byte()) + 0.1f, nullptr, r.byte(), r.byte(), 0,
                               r.byte() & 3};
        FX_MarkFragmentsCallback(&ctx, triCount, tris.data(), pointCount, points.data(), origin, axis);
        break;
      }
      case 1:
        FX_BeginMarksFrame(0, static_cast<int32_t>(r.u32() % 100000));
        break;
      case 2:
        FX_RemoveEntityMarks(0, static_cast<int32_t>(r.u16() % 4100));
        break;
      case 3:
        FX_RemoveEntityMarksOfKind(0, static_cast<int32_t>(r.u16() % 4100), r.byte() % 6);
        break;
      case 4:
        FX_RemoveGlassPieceMarks(0, r.u16());
        break;
      case 5:
        if (r.byte() & 1) FX_ClearViewModelMarks(0);
        else FX_ExpireViewModelMarks(s, static_cast<int32_t>(r.byte() % 5));
        break;
      case 6: {  // model swap with no model list: the animated marks go
        FxMarkEntityModelList record{};
        record.modelCount = r.byte() % 3;
        record.hadBrushModel = r.byte() & 1;
        const DObj* obj = reinterpret_cast<const DObj*>(&record);
        FX_UpdateEntityMarkOwners(&record, 0, static_cast<int32_t>(r.u16() % 4100), r.byte() & 1 ? obj : nullptr,
                                  r.byte() & 1, r.u16());
        break;
      }
      default:
        R_ResetFrameMarks(R_GetCommandListIndex());
        FX_GenerateWorldMarkVerts(nullptr);
        FX_GenerateGlassMarkVerts(0);
        break;
    }
    checkPools(s);
  }
  return 0;
}
