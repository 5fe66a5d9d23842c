// World surface drawing: run lists over the shared world buffers.
#include "renderer/back/draw/r_world_draw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_draw_routine_services.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/device/r_image.h"
#include "renderer/back/draw/r_surface_kinds.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_backend.h"

namespace {

GfxWorldDrawData g_data{};
bool g_installed = false;

// Second-stream strides of vertex formats 15-28.
constexpr uint8_t SECOND_STREAM_FIRST_FORMAT = 15;
constexpr uint8_t SECOND_STREAM_STRIDES[] = {8, 12, 16, 20, 24, 24, 28, 32, 36, 32, 36, 40, 44, 48};

const GfxTechniquePass* currentPass(const GfxDeviceState* d) { return static_cast<const GfxTechniquePass*>(d->pass); }

// Sends streams first..last of the device state's record.
void sendStreams(GfxDeviceState* d, int32_t first, int32_t last) {
  if (first < 0 || !d->context) return;
  ID3D11Buffer* buffers[R_VERTEX_STREAMS];
  uint32_t strides[R_VERTEX_STREAMS];
  uint32_t offsets[R_VERTEX_STREAMS];
  for (int32_t k = first; k <= last; ++k) {
    buffers[k - first] = d->streams[k].buffer;
    strides[k - first] = d->streams[k].stride;
    offsets[k - first] = d->streams[k].offset;
  }
  d->context->IASetVertexBuffers(uint32_t(first), uint32_t(last - first + 1), buffers, strides, offsets);
}

bool holdsAnything(const GfxVertexStream& s) { return s.buffer || s.stride || s.offset; }

// Stores one stream; widens the changed range when it differs.
void storeStream(GfxDeviceState* d, int32_t k, ID3D11Buffer* buffer, uint32_t offset, uint32_t stride,
                 int32_t* first, int32_t* last) {
  GfxVertexStream& s = d->streams[k];
  if (s.buffer == buffer && s.offset == offset && s.stride == stride) return;
  s = GfxVertexStream{stride, buffer, offset};
  if (*first < 0) *first = k;
  *last = k;
}

void clearStream(GfxDeviceState* d, int32_t k, int32_t* first, int32_t* last) {
  if (!holdsAnything(d->streams[k])) return;
  d->streams[k] = GfxVertexStream{};
  if (*first < 0 || *first > k) *first = k;
  *last = k;
}

// One run as the reader sees it.
struct Run {
  const GfxWorldDrawSurface* first;
  const GfxWorldDrawSurface* last;
  uint32_t firstSurface;
  uint32_t surfaceCount;
  bool isLast;
};

// The next run, or false at the cursor's end. valid is false for a run
// the table does not hold (it is passed over, the list goes on).
bool readRun(GfxWorldRunCursor* cursor, Run* run, bool* valid) {
  if (!cursor->words || cursor->words + 2 > cursor->end) return false;
  const uint32_t w0 = cursor->words[0];
  const uint32_t w1 = cursor->words[1];
  cursor->words += 2;
  cursor->wordCount += 2;
  run->isLast = (w0 & R_WORLD_RUN_LAST) != 0;
  run->firstSurface = w1;
  run->surfaceCount = (w0 & R_WORLD_RUN_COUNT_MASK) + 1;
  *valid = false;
  if (!g_installed || !g_data.surfaces) return true;
  if (w1 >= g_data.surfaceCount || g_data.surfaceCount - w1 < run->surfaceCount) return true;
  run->first = &g_data.surfaces[w1];
  run->last = &g_data.surfaces[w1 + run->surfaceCount - 1];
  // A last surface before the first in the index buffer is no run.
  if (run->last->firstIndex < run->first->firstIndex) return true;
  *valid = true;
  return true;
}

// The largest subdomain level of the run's surfaces; 0 when tessellation
// is off by its dvars.
int32_t runLevel(GfxDrawContext c, const Run& run) {
  const float factor = rdv.r_tessellationFactor ? rdv.r_tessellationFactor->current.value : 60.0f;
  const int32_t limit = rdv.r_subdomainLimit ? rdv.r_subdomainLimit->current.integer : 3;
  if (factor == 0.0f || limit == 0) return 0;
  int32_t level = 0;
  for (uint32_t k = 0; k < run.surfaceCount; ++k) {
    const uint32_t s = run.firstSurface + k;
    static constexpr GfxWorldDrawBounds NO_BOX{};
    const GfxWorldDrawBounds& b = g_data.bounds ? g_data.bounds[s] : NO_BOX;
    level = std::max(level, R_SubdomainLevelWorld(c.source->viewParms.viewProjectionMatrix,
                                                  c.source->viewParms.projectionMatrix, c.source->eyeOrigin, b.centre,
                                                  b.halfExtent, g_data.surfaces[s].tessellationSize));
    if (level >= limit) break;
  }
  return level;
}

void bindLayer(GfxDeviceState* d, const GfxWorldDrawSurface& s) {
  const uint32_t stride2 = R_WorldSecondStreamStride(d->vertexFormat);
  if (stride2)
    R_SetVertexStreams01(d, g_data.vertexBuffer, s.vertexLayer * R_WORLD_VERTEX_BYTES, R_WORLD_VERTEX_BYTES,
                         g_data.secondVertexBuffer, s.secondStreamOffset, stride2);
  else
    R_SetVertexStream0(d, g_data.vertexBuffer, s.vertexLayer * R_WORLD_VERTEX_BYTES, R_WORLD_VERTEX_BYTES);
}

void drawRun(GfxDrawContext c, const Run& run, bool tessellated) {
  const uint32_t tris = (run.last->firstIndex + 3u * run.last->triCount - run.first->firstIndex) / 3u;
  if (tris == 0) return;
  R_TraceRoutineDraw(c, "world run", tris, run.first->firstIndex, 0, 0);
  const GfxDrawPrimArgs args{tris, run.first->firstIndex, 0};
  if (tessellated) {
    const int32_t level = runLevel(c, run);
    if (level > 0) {
      R_DrawIndexedPrimsInstanced(c.device, &args, R_SubdomainInstanceCount(level));
      return;
    }
  }
  R_DrawIndexedPrims(c.device, &args);
}

// The probe and lightmap slots the lit form tracks: what the context
// holds at pixel slots 1-3.
struct TrackedImages {
  ID3D11ShaderResourceView* views[3];
};

ID3D11ShaderResourceView* viewOf(const GfxImage* image) { return image ? image->view : nullptr; }

void bindTracked(GfxDeviceState* d, TrackedImages* t, uint32_t slot, const GfxImage* image) {
  ID3D11ShaderResourceView* view = viewOf(image);
  if (t->views[slot - 1] == view) return;
  t->views[slot - 1] = view;
  if (d->context) d->context->PSSetShaderResources(slot, 1, &view);
}

void bindRunImages(GfxDrawContext c, uint8_t flags, uint16_t key, TrackedImages* t) {
  const GfxWorldTextures* w = R_GetWorldTextures();
  const uint32_t probe = key >> 8;
  const uint32_t lightmap = key & 0xFFu;
  auto lightmapImage = [w, lightmap](uint32_t k) -> const GfxImage* {
    if (w->lightmapOverride[k]) return w->lightmapOverride[k];
    return w->lightmaps && lightmap < w->lightmapCount ? w->lightmaps[2 * lightmap + k] : nullptr;
  };
  if (flags & R_CUSTOM_SAMPLER_PROBE)
    bindTracked(c.device, t, 1,
                w->reflectionProbes && probe < w->reflectionProbeCount ? w->reflectionProbes[probe] : nullptr);
  if (flags & R_CUSTOM_SAMPLER_LIGHTMAP_SECONDARY) bindTracked(c.device, t, 3, lightmapImage(1));
  if (flags & R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY) bindTracked(c.device, t, 2, lightmapImage(0));
}

void drawRuns(GfxWorldRunCursor* cursor, GfxDrawContext c, bool lit) {
  GfxDeviceState* d = c.device;
  const GfxTechniquePass* pass = currentPass(d);
  const bool tessellated = pass && pass->hullShader;
  const uint8_t flags = lit && pass ? pass->customSamplerFlags : 0;
  TrackedImages tracked{};
  if (lit) {
    if (flags & R_CUSTOM_SAMPLER_PROBE) {
      const bool bilinear = rdv.r_texFilterProbeBilinear && rdv.r_texFilterProbeBilinear->current.enabled;
      R_SetPsSampler(d, 1, bilinear ? R_SAMPLER_PROBE_BILINEAR : R_SAMPLER_PROBE_TRILINEAR);
    }
    if (flags & R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY) R_SetPsSampler(d, 2, R_SAMPLER_LIGHTMAP);
    if (flags & R_CUSTOM_SAMPLER_LIGHTMAP_SECONDARY) R_SetPsSampler(d, 3, R_SAMPLER_LIGHTMAP);
    // Pending slot changes go out first, so that the context holds what
    // the record says before the runs bind around it.
    if (flags & (R_CUSTOM_SAMPLER_PROBE | R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY | R_CUSTOM_SAMPLER_LIGHTMAP_SECONDARY))
      R_FlushSlotBindings(d);
    for (uint32_t k = 0; k < 3; ++k) tracked.views[k] = d->psTextures[1 + k];
  }
  uint16_t lastKey = R_WORLD_KEY_UNSET;
  uint32_t lastLayer = 0;
  bool layerBound = false;
  Run run{};
  bool valid = false;
  while (readRun(cursor, &run, &valid)) {
    if (valid) {
      if (lit && run.first->probeLightmapKey != lastKey) {
        lastKey = run.first->probeLightmapKey;
        bindRunImages(c, flags, lastKey, &tracked);
      }
      if (!layerBound || run.first->vertexLayer != lastLayer) {
        lastLayer = run.first->vertexLayer;
        layerBound = true;
        bindLayer(d, *run.first);
      }
      drawRun(c, run, tessellated);
    }
    if (run.isLast) break;
  }
  // The record matches what the context holds.
  if (lit) {
    for (uint32_t k = 0; k < 3; ++k) d->psTextures[1 + k] = tracked.views[k];
    R_DeviceSlotsChanged(d);
  }
}

}  // namespace

void R_SetWorldDrawData(const GfxWorldDrawData* data) {
  g_data = data ? *data : GfxWorldDrawData{};
  g_installed = data != nullptr;
}

const GfxWorldDrawData* R_GetWorldDrawData() { return g_installed ? &g_data : nullptr; }

uint32_t R_WorldSecondStreamStride(uint32_t format) {
  if (format < SECOND_STREAM_FIRST_FORMAT || format >= SECOND_STREAM_FIRST_FORMAT + sizeof(SECOND_STREAM_STRIDES))
    return 0;
  return SECOND_STREAM_STRIDES[format - SECOND_STREAM_FIRST_FORMAT];
}

void R_SetVertexStream0(GfxDeviceState* d, ID3D11Buffer* buffer, uint32_t offset, uint32_t stride) {
  int32_t first = -1, last = -1;
  storeStream(d, 0, buffer, offset, stride, &first, &last);
  clearStream(d, 1, &first, &last);
  clearStream(d, 2, &first, &last);
  sendStreams(d, first, last);
}

void R_SetVertexStreams01(GfxDeviceState* d, ID3D11Buffer* buffer0, uint32_t offset0, uint32_t stride0,
                          ID3D11Buffer* buffer1, uint32_t offset1, uint32_t stride1) {
  int32_t first = -1, last = -1;
  storeStream(d, 0, buffer0, offset0, stride0, &first, &last);
  storeStream(d, 1, buffer1, offset1, stride1, &first, &last);
  clearStream(d, 2, &first, &last);
  sendStreams(d, first, last);
}

void R_SetWorldSurfaceStream(GfxDeviceState* d, const GfxWorldDrawSurface& surface) {
  if (!g_installed) return;
  bindLayer(d, surface);
}

void R_DrawWorldSurfaces(GfxWorldRunCursor* cursor, GfxDrawContext context) { drawRuns(cursor, context, false); }

void R_DrawWorldSurfacesLit(GfxWorldRunCursor* cursor, GfxDrawContext context) { drawRuns(cursor, context, true); }

// The merged drawing's world batches: their entries are the front end's
// run pairs, whose bit 16 marks a run that starts a new key rather than
// the list's last run. The batch is already one key, so every run of it is
// drawn: the pairs are copied with the mark moved to the batch's last run.
void R_DrawWorldRunSurfaces(GfxDrawContext context, const GfxMergeCursors* cursors, uint32_t kind,
                            const uint8_t* begin, const uint8_t* end, bool lit) {
  (void)cursors;
  (void)kind;
  if (!begin || end <= begin) return;
  const size_t words = size_t(end - begin) / sizeof(uint32_t) & ~size_t(1);
  if (words == 0) return;
  thread_local std::unique_ptr<std::vector<uint32_t>> scratch;
  if (!scratch) scratch = std::make_unique<std::vector<uint32_t>>();
  std::vector<uint32_t>& runs = *scratch;
  runs.resize(words);
  std::memcpy(runs.data(), begin, words * sizeof(uint32_t));
  for (size_t k = 0; k < words; k += 2) runs[k] &= ~R_WORLD_RUN_LAST;
  runs[words - 2] |= R_WORLD_RUN_LAST;
  if (g_installed && g_data.indexBuffer && !context.device->indexBuffer)
    R_SetIndexBuffer(context.device, g_data.indexBuffer);
  GfxWorldRunCursor cursor{runs.data(), runs.data() + words, 0};
  if (lit)
    R_DrawWorldSurfacesLit(&cursor, context);
  else
    R_DrawWorldSurfaces(&cursor, context);
}

bool R_AttachWorldRuns(GfxMergeList* list, GfxMergeFrame* frame, const GfxViewInfo* view, int32_t listIndex) {
  if (!list || !frame || !view || !view->frame || listIndex < 0 || listIndex >= R_VIEW_LIST_COUNT) return false;
  const GfxWorldViewLists* lists = R_GetFrameWorldViewLists(view->frame->recordIndex, view->viewIndex);
  if (!lists) return false;
  uint32_t keyCount = 0;
  const uint64_t(*keys)[2] = R_GetWorldSurfaceKeys(&keyCount);
  if (!keys || keyCount == 0) return false;
  // The merge reads one depth value an entry; the front end keeps one a
  // word (both words of a pair alike).
  thread_local std::unique_ptr<std::vector<uint16_t>> depthScratch[2];
  bool any = false;
  for (uint32_t k = 0; k < 2; ++k) {
    const WorldSurfRunList& runs = lists->lists[listIndex][k];
    // A pair and the terminator at least; an even count is not a list the
    // front end finished.
    if (runs.wordCount < 3 || !runs.runs || !runs.depthWords || (runs.wordCount & 1) == 0) continue;
    const uint32_t entries = (runs.wordCount + 1) / 2;
    if (!depthScratch[k]) depthScratch[k] = std::make_unique<std::vector<uint16_t>>();
    std::vector<uint16_t>& depth = *depthScratch[k];
    depth.resize(entries);
    for (uint32_t e = 0; e < entries; ++e) depth[e] = runs.depthWords[2 * e];
    list->begin[R_KIND_WORLD_RUNS + k] = runs.runs;
    list->count[R_KIND_WORLD_RUNS + k] = entries;
    list->worldDepth[k] = depth.data();
    any = true;
  }
  if (!any) return false;
  frame->worldSort = &keys[0][0];
  frame->worldSortCount = keyCount;
  if (g_installed) frame->worldIndexBuffer = g_data.indexBuffer;
  return true;
}
