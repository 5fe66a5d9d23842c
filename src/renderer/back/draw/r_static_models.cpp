// Static model drawing: groups, layouts and the instanced and plain
// branches.
#include "renderer/back/draw/r_static_models.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_draw_routine_services.h"
#include "renderer/back/draw/r_compute_context.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_model_instances.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_surface_kinds.h"
#include "renderer/back/draw/r_world_draw.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/back/model/r_subdiv_draw.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"

namespace {

// The table that instance lookups in this namespace go through. It holds pointers, not the arrays,
// so whatever it points at must stay alive and in place until R_SetStaticModelDrawData replaces or
// clears it.
GfxStaticModelDrawData g_data{};

// What R_InstallStaticModelDrawData made for the loaded world.
struct WorldStaticModels {
  // After an install g_data points straight into these vectors. Resizing one of them while that
  // table is in place would leave g_data with dangling pointers.
  std::vector<GfxStaticModelInstance> instances;
  std::vector<GfxStaticModelInstanceLighting> lighting;
  // One buffer per instance in each set. R_ReleaseStaticModelDrawData drops these pointers without
  // releasing the buffers themselves.
  std::vector<ID3D11Buffer*> constantsA, constantsB;
};
WorldStaticModels g_world;

// Vertex strides in bytes: stream 0, then the two uses of stream 2, vertex colors for layout 4 and
// the second vertex buffer for layout 5.
constexpr uint32_t MODEL_VERTEX_BYTES = 32;
constexpr uint32_t VERTEX_COLOR_BYTES = 20;
constexpr uint32_t SECOND_STREAM_BYTES = 4;
constexpr uint32_t LIT_REGISTER_KEYS = 8;
// Bytes of a group record before its instance indexes: the surface array
// pointer and the instance count.
constexpr size_t GROUP_HEADER_BYTES = sizeof(void*) + sizeof(uint16_t);

const GfxTechniquePass* currentPass(const GfxDeviceState* d) { return static_cast<const GfxTechniquePass*>(d->pass); }

// A group as read from the list's static-model records.
struct Group {
  // Points at the view record readGroup was given, which forEachGroup keeps on its stack. It is
  // valid only during the callback and must not be stored.
  const GfxStaticModelSurface* surface;  // what the branches read of the model surface
  uint32_t count;
  const uint8_t* instances;  // count u16, unaligned
  const uint8_t* lods;       // count bytes (subdivision records only)
  uint32_t patchBase;        // of the group's surface (0 past the data)
};

// Does no bounds check: k must be below g.count, whose whole index range readGroup has already
// checked against the record pool.
uint16_t instanceAt(const Group& g, uint32_t k) {
  uint16_t v;
  std::memcpy(&v, g.instances + 2 * k, sizeof(v));
  return v;
}

// The group a group word names, checked against the records. The records
// of the plain and instanced modes carry the instance numbers alone; the
// subdivision records add a level-of-detail byte an instance and the
// patch-data bases. The model surface is read into `view`.
bool readGroup(const GfxMergeFrame* f, uint16_t word, bool subdiv, GfxStaticModelSurface* view, Group* out) {
  if (!f || !f->staticModelRecords) return false;
  const size_t bytes = size_t(f->staticModelRecordWords) * 4;
  // The upper 12 bits of the word are the record's offset in 4-byte units and the low 4 bits the
  // surface number. Word 0x0123 names the record at byte 0x12 * 4 = 72 and surface 3.
  const size_t at = size_t(word >> 4) * 4;
  if (at + GROUP_HEADER_BYTES > bytes) return false;
  const uint8_t* records = reinterpret_cast<const uint8_t*>(f->staticModelRecords);
  const uint8_t* p = records + at;
  const XSurface* surfaces;
  std::memcpy(&surfaces, p, sizeof(surfaces));
  uint16_t count;
  std::memcpy(&count, p + sizeof(void*), sizeof(count));
  // The indexes (and the level-of-detail bytes) must lie inside.
  const size_t perInstance = subdiv ? 3 : 2;
  // With 8-byte pointers the header takes 10 bytes, so a count of 5 needs 20 bytes in plain
  // records and 25 in subdivision records. A group that does not fit is rejected before any index
  // is read.
  if (!surfaces || at + GROUP_HEADER_BYTES + size_t(count) * perInstance > bytes) return false;
  const uint32_t surface = word & 0xF;
  // The model's surface array lies where its zone put it, 4-byte aligned:
  // its fields are read as bytes.
  const auto* head = reinterpret_cast<const uint8_t*>(R_SurfaceAt(surfaces, int32_t(surface)));
  ID3D11Buffer* indexBuffer;
  ID3D11Buffer* vertexBuffer;
  uint16_t triCount;
  std::memcpy(&indexBuffer, head + offsetof(GfxXSurfaceHead, indexBuffer), sizeof(indexBuffer));
  std::memcpy(&vertexBuffer, head + offsetof(GfxXSurfaceHead, vertexBuffer), sizeof(vertexBuffer));
  std::memcpy(&triCount, head + offsetof(GfxXSurfaceHead, triCount), sizeof(triCount));
  // The surface record names no second vertex stream and no vertex offset
  // within its model: the whole-model streams of layouts 4 and 5 start at
  // the surface's own first vertex.
  *view = GfxStaticModelSurface{indexBuffer, vertexBuffer, nullptr, triCount, 0, nullptr};
  if (subdiv) view->subdiv = R_LookupSubdivSurface(R_SurfaceAt(surfaces, int32_t(surface)));
  const uint8_t* lods = p + GROUP_HEADER_BYTES + size_t(count) * 2;
  uint32_t base = 0;
  if (subdiv) {
    // The patch bases follow the level bytes, one 4-byte value per surface. With 8-byte pointers,
    // count 5 and surface 2, the base lies 10 + 15 + 8 = 33 bytes into the record, hence the
    // memcpy. A base outside the pool reads as 0 and the group is still drawn.
    const size_t baseAt = at + GROUP_HEADER_BYTES + size_t(count) * 3 + size_t(surface) * 4;
    if (baseAt + 4 <= bytes) std::memcpy(&base, records + baseAt, 4);
  }
  *out = Group{view, count, p + GROUP_HEADER_BYTES, subdiv ? lods : nullptr, base};
  return true;
}

// Every group of the records in [begin, end).
template <typename Fn>
void forEachGroup(const GfxMergeFrame* f, const uint8_t* p, const uint8_t* end, bool subdiv, Fn fn) {
  // Each surface record opens with a 64-bit word that also gives its length. The walk stops at a
  // tail too short for that word, or at a record that claims more bytes than remain.
  while (p && size_t(end - p) >= sizeof(uint64_t)) {
    uint64_t w;
    std::memcpy(&w, p, sizeof(w));
    const uint32_t bytes = R_SurfaceRecordBytes(w);
    if (size_t(end - p) < bytes) break;
    // Bits 39-42 store the group count less one, so a field of 2 means three groups, with their
    // 16-bit words at bytes 8, 10 and 12 of the record. The range is 1 to 16.
    const uint32_t groups = uint32_t((w >> 39) & 0xF) + 1;
    for (uint32_t g = 0; g < groups; ++g) {
      uint16_t word;
      std::memcpy(&word, p + 8 + 2 * g, sizeof(word));
      GfxStaticModelSurface view{};
      Group group{};
      // A group that fails the check is skipped alone; the other groups of the same record are
      // still drawn.
      if (readGroup(f, word, subdiv, &view, &group)) fn(group);
    }
    p += bytes;
  }
}

// The probe and lightmap slots the lit entries track: what the context
// holds at pixel slots 1-3.
struct Entry {
  GfxDrawContext c;
  bool lit;
  uint8_t flags;  // custom-sampler flags (lit entries)
  uint32_t layout;
  // Element k stands for pixel slot k + 1. beginEntry loads these for lit entries only, so
  // bindTracked must stay behind a lit test.
  ID3D11ShaderResourceView* tracked[3];
};

// Binds on the context directly and only when the view differs from the tracked one, which saves a
// call for neighbouring instances sharing a texture. The device record is not updated until
// endEntry. The slot must be 1 to 3, and a null image binds a null view.
void bindTracked(Entry& e, uint32_t slot, const GfxImage* image) {
  ID3D11ShaderResourceView* view = image ? image->view : nullptr;
  if (e.tracked[slot - 1] == view) return;
  e.tracked[slot - 1] = view;
  if (e.c.device->context) e.c.device->context->PSSetShaderResources(slot, 1, &view);
}

const GfxImage* probeImage(uint32_t probe) {
  const GfxWorldTextures* w = R_GetWorldTextures();
  return w->reflectionProbes && probe < w->reflectionProbeCount ? w->reflectionProbes[probe] : nullptr;
}

// An override for kind k wins whatever the lightmap number. Otherwise the images lie in pairs,
// primary (k = 0) then secondary (k = 1), so lightmap 3 with k = 1 reads element 7. A number past
// the count gives null.
const GfxImage* lightmapImage(uint32_t lightmap, uint32_t k) {
  const GfxWorldTextures* w = R_GetWorldTextures();
  if (w->lightmapOverride[k]) return w->lightmapOverride[k];
  return w->lightmaps && lightmap < w->lightmapCount ? w->lightmaps[2 * lightmap + k] : nullptr;
}

// The common entry steps; false when the batch draws nothing.
bool beginEntry(Entry& e, uint32_t silentType = R_TECHNIQUE_TYPE_NO_LAYOUT_WARNING) {
  GfxDeviceState* d = e.c.device;
  const GfxTechniquePass* pass = currentPass(d);
  if (e.lit) {
    // The keys are written directly, so R_KeysChanged has to follow, as it does wherever this code
    // edits cacheKeys.
    for (uint32_t r = 0; r < LIT_REGISTER_KEYS; ++r) d->categories[R_ARGS_PER_PRIM].cacheKeys[r] = 0;
    R_KeysChanged(d->categories[R_ARGS_PER_PRIM]);
    e.flags = pass ? pass->customSamplerFlags : 0;
    if (e.flags & R_CUSTOM_SAMPLER_PROBE) {
      // A missing dvar counts as disabled and selects the trilinear sampler.
      const bool bilinear = rdv.r_texFilterProbeBilinear && rdv.r_texFilterProbeBilinear->current.enabled;
      R_SetPsSampler(d, 1, bilinear ? R_SAMPLER_PROBE_BILINEAR : R_SAMPLER_PROBE_TRILINEAR);
    }
    if (e.flags & R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY) R_SetPsSampler(d, 2, R_SAMPLER_LIGHTMAP);
    if (e.flags & R_CUSTOM_SAMPLER_LIGHTMAP_SECONDARY) R_SetPsSampler(d, 3, R_SAMPLER_LIGHTMAP);
    if (e.flags & (R_CUSTOM_SAMPLER_PROBE | R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY | R_CUSTOM_SAMPLER_LIGHTMAP_SECONDARY))
      R_FlushSlotBindings(d);
    // Starts tracking from what the device record lists for slots 1-3, after the flush above, so
    // the first bindTracked compares against the current bindings.
    for (uint32_t k = 0; k < 3; ++k) e.tracked[k] = d->psTextures[1 + k];
  }
  e.layout = pass ? pass->perObjectLayout : 0;
  // Layout 0 also covers a missing pass. The plain and instanced entries then draw nothing, while
  // the subdivision and patch entries read the false result as the signal to use the fallback.
  if (e.layout != 0) return true;
  if (d->techniqueType != silentType) {
    const auto* technique = static_cast<const GfxTechnique*>(d->technique);
    R_WarnOncePerFrame(R_WARN_SMODEL_LAYOUT, R_MaterialName(d->material),
                       technique && technique->name ? technique->name : "?",
                       R_ShaderName(pass ? pass->vertexShader : nullptr));
  }
  return false;
}

// Writes the views that bindTracked bound behind the record's back into the device record. Without
// this the record would still list the old textures for slots 1-3, and later comparisons against
// it would be wrong.
void endEntry(Entry& e) {
  if (!e.lit) return;
  for (uint32_t k = 0; k < 3; ++k) e.c.device->psTextures[1 + k] = e.tracked[k];
  R_DeviceSlotsChanged(e.c.device);
}

// Gate for every instance number read from a record. The lighting, constant and block arrays are
// indexed with the same number and carry no count of their own, so each one present must be at
// least instanceCount long.
bool instanceValid(uint32_t i) { return g_data.instances && i < g_data.instanceCount; }

// Layout 3 takes its constants from set B and every other layout from set A. The index must have
// passed instanceValid; an absent set gives null.
ID3D11Buffer* precompiled(uint32_t layout, uint32_t i) {
  ID3D11Buffer* const* set = layout == 3 ? g_data.constantsB : g_data.constantsA;
  return set ? set[i] : nullptr;
}

// Binds on the context only and leaves streams[2] of the device record alone, so a user of this
// must finish with clearStream2, which resets both.
void setStream2(GfxDeviceState* d, ID3D11Buffer* buffer, uint32_t stride, uint32_t offset) {
  if (d->context) d->context->IASetVertexBuffers(2, 1, &buffer, &stride, &offset);
}

void clearStream2(GfxDeviceState* d) {
  setStream2(d, nullptr, 0, 0);
  d->streams[2] = GfxVertexStream{};
}

// An instance count of 0 selects the ordinary indexed draw, not an empty one. Pending slot
// bindings are flushed just before the draw, and a zero primitive count returns before anything is
// traced or sent.
void drawSurface(GfxDrawContext c, const char* routine, uint32_t tris, uint32_t instances) {
  if (tris == 0) return;
  R_TraceRoutineDraw(c, routine, tris, 0, 0, instances);
  R_FlushSlotBindings(c.device);
  const GfxDrawPrimArgs args{tris, 0, 0};
  if (instances)
    R_DrawIndexedPrimsInstanced(c.device, &args, instances);
  else
    R_DrawIndexedPrims(c.device, &args);
}

// Index buffer and stream 0 are set once per group, while textures, constants and vertex colors
// change per instance, with one draw for each valid instance.
void plainGroup(Entry& e, const Group& g) {
  GfxDeviceState* d = e.c.device;
  const GfxStaticModelSurface& s = *g.surface;
  R_SetIndexBuffer(d, s.indexBuffer);
  R_SetVertexStream0(d, s.vertexBuffer, 0, MODEL_VERTEX_BYTES);
  const uint32_t layout = e.layout;
  if (layout == 5) setStream2(d, s.secondVertexBuffer, SECOND_STREAM_BYTES, 0);
  for (uint32_t k = 0; k < g.count; ++k) {
    const uint32_t i = instanceAt(g, k);
    if (!instanceValid(i)) continue;
    const GfxStaticModelInstance& inst = g_data.instances[i];
    if (e.lit && (layout == 1 || layout == 4 || layout == 5) && (e.flags & R_CUSTOM_SAMPLER_PROBE))
      bindTracked(e, 1, probeImage(inst.probe));
    // Layouts 1-4 can take an extra per-instance block in vertex slot 9. The table made by
    // R_InstallStaticModelDrawData has a null instanceBlocks, so this binds nothing for it.
    if (layout >= 1 && layout <= 4 && inst.constantBlock && g_data.instanceBlocks && g_data.instanceBlocks[i] &&
        d->context)
      d->context->VSSetConstantBuffers(9, 1, &g_data.instanceBlocks[i]);
    const GfxStaticModelInstanceLighting* lighting = g_data.lighting ? &g_data.lighting[i] : nullptr;
    // Vertex colors belong to the instance, not the surface, so the stream is bound inside the
    // loop. The offset is in bytes: a vertexOffset of 100 would start at byte 2000.
    if (layout == 4 && lighting)
      setStream2(d, lighting->vertexColors, VERTEX_COLOR_BYTES, s.vertexOffset * VERTEX_COLOR_BYTES);
    if (layout == 5 && e.lit && lighting) {
      if (e.flags & R_CUSTOM_SAMPLER_LIGHTMAP_SECONDARY) bindTracked(e, 3, lightmapImage(lighting->lightmapIndex, 1));
      if (e.flags & R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY) bindTracked(e, 2, lightmapImage(lighting->lightmapIndex, 0));
    }
    ID3D11Buffer* constants = precompiled(layout, i);
    if (d->context) d->context->VSSetConstantBuffers(0, 1, &constants);
    // The next object-constant upload binds its own buffer again.
    d->categories[R_ARGS_PER_PRIM].vertexPixelBuffer = nullptr;
    drawSurface(e.c, "static model draw", s.triCount, 0);
  }
  // Stream 2 is used by layouts 4 and 5 alone; clearing it keeps this group's buffer from staying
  // bound for later draws.
  if (layout == 4 || layout == 5) clearStream2(d);
}

// Expands a 16-bit float with 1 sign, 5 exponent and 10 mantissa bits. 0x3C00 has exponent 15 and
// mantissa 0, giving 1024 * 2^-10 = 1; 0xC000 gives -2. Exponent 0 has no implicit leading bit, so
// 0x0001 is 2^-24, and exponent 31 is infinity or NaN.
float halfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h >> 15) << 31;
  const int32_t exponent = (h >> 10) & 0x1F;
  const uint32_t mantissa = h & 0x3FF;
  float value;
  if (exponent == 0)
    value = std::ldexp(float(mantissa), -24);
  else if (exponent == 31)
    value = mantissa ? NAN : INFINITY;
  else
    value = std::ldexp(float(mantissa | 0x400), exponent - 25);
  return sign ? -value : value;
}

// One instanced draw of instances first..first+count-1 of the group.
void instancedDraw(Entry& e, const Group& g, uint32_t first, uint32_t count) {
  GfxDeviceState* d = e.c.device;
  const RDynamicBuffers* dyn = R_GetDynamicBuffers();
  ID3D11Buffer* a = dyn ? dyn->instanceTransforms : nullptr;
  ID3D11Buffer* b = dyn ? dyn->instanceLighting : nullptr;
  // Layout 2 takes no per-instance lighting, so its second buffer is neither mapped nor written.
  const bool writeB = e.layout != 2;
  D3D11_MAPPED_SUBRESOURCE ma{}, mb{};
  // Mapping with discard gives fresh memory each time, so successive runs of a split group can
  // reuse one buffer while earlier draws are still queued.
  const bool mappedA = d->context && a && d->context->Map(a, 0, D3D11_MAP_WRITE_DISCARD, 0, &ma) == S_OK && ma.pData;
  const bool mappedB =
      writeB && d->context && b && d->context->Map(b, 0, D3D11_MAP_WRITE_DISCARD, 0, &mb) == S_OK && mb.pData;
  // Counts entries written, apart from k, so that skipped instances leave no gaps. Indexes 4,
  // invalid, 7 fill entries 0 and 1 and draw two instances.
  uint32_t written = 0;
  for (uint32_t k = first; k < first + count; ++k) {
    const uint32_t i = instanceAt(g, k);
    if (!instanceValid(i)) continue;
    if (mappedA) {
      float t[16];
      R_StaticModelTransform(g_data.instances[i], t);
      std::memcpy(static_cast<uint8_t*>(ma.pData) + size_t(written) * R_SMODEL_TRANSFORM_BYTES, t, sizeof(t));
    }
    if (mappedB) {
      float entry[4] = {0, 0, 0, 0};
      // Layout 3: the lighting record's four half floats; otherwise the
      // lighting-cache entry, which stays zero until the model lighting
      // cache fills it.
      if (e.layout == 3 && g_data.lighting)
        for (int h = 0; h < 4; ++h) entry[h] = halfToFloat(g_data.lighting[i].halfs[h]);
      std::memcpy(static_cast<uint8_t*>(mb.pData) + size_t(written) * R_SMODEL_LIGHTING_ENTRY_BYTES, entry,
                  sizeof(entry));
    }
    ++written;
  }
  // Both buffers must be unmapped before the draw, since Direct3D 11 does not allow a draw to read
  // a resource that is still mapped.
  if (mappedA) d->context->Unmap(a, 0);
  if (mappedB) d->context->Unmap(b, 0);
  // The test is needed because drawSurface takes 0 instances as a request for an ordinary draw,
  // which would put out one stray model.
  if (written) drawSurface(e.c, "static models instanced draw", g.surface->triCount, written);
}

void instancedGroup(Entry& e, const Group& g) {
  // Layouts 4 and 5 rely on per-instance vertex colors or lightmaps, which plainGroup rebinds
  // between draws; one instanced draw cannot do that, so this path draws only layouts 1 to 3.
  if (e.layout < 1 || e.layout > 3) return;
  GfxDeviceState* d = e.c.device;
  const GfxStaticModelSurface& s = *g.surface;
  R_SetIndexBuffer(d, s.indexBuffer);
  R_SetVertexStream0(d, s.vertexBuffer, 0, MODEL_VERTEX_BYTES);
  // All instances of one draw share the texture in slot 1, so a lit layout 1 group has to be split
  // wherever the probe changes.
  const bool byProbe = e.layout == 1 && e.lit && (e.flags & R_CUSTOM_SAMPLER_PROBE);
  // The per-instance buffers hold 128 instances: a larger group is drawn
  // in runs of at most that many.
  uint32_t k = 0;
  while (k < g.count) {
    // A group of 300 goes out as runs of 128, 128 and 44, unless probe changes cut it further.
    uint32_t n = std::min(g.count - k, R_SMODEL_INSTANCES_PER_DRAW);
    if (byProbe) {
      const uint32_t i = instanceAt(g, k);
      const GfxImage* probe = instanceValid(i) ? probeImage(g_data.instances[i].probe) : nullptr;
      // Extends the run while the probe image stays the same: probes A, A, B give a run of 2 and
      // then one of 1. Invalid instances count as having a null probe. Starting at 1 guarantees
      // that k advances.
      uint32_t same = 1;
      while (same < n) {
        const uint32_t j = instanceAt(g, k + same);
        if ((instanceValid(j) ? probeImage(g_data.instances[j].probe) : nullptr) != probe) break;
        ++same;
      }
      n = same;
      bindTracked(e, 1, probe);
    }
    instancedDraw(e, g, k, n);
    k += n;
  }
}

// Common path of the plain and instanced entries: beginEntry prepares state, forEachGroup walks
// the record bytes, and endEntry runs even when beginEntry refused the batch.
void drawEntry(GfxDrawContext c, const GfxMergeFrame* f, const uint8_t* begin, const uint8_t* end, bool lit,
               bool instanced) {
  Entry e{c, lit, 0, 0, {}};
  if (beginEntry(e))
    forEachGroup(f, begin, end, false, [&](const Group& g) { instanced ? instancedGroup(e, g) : plainGroup(e, g); });
  endEntry(e);
}

// The per-instance bindings the subdivision and patch branches share with
// the plain one: probe (layouts 1, 3, 4, 5), lightmaps (layout 5).
void subdivBindings(Entry& e, uint32_t i) {
  const GfxStaticModelInstance& inst = g_data.instances[i];
  if (!e.lit) return;
  if (e.layout != 2 && (e.flags & R_CUSTOM_SAMPLER_PROBE)) bindTracked(e, 1, probeImage(inst.probe));
  const GfxStaticModelInstanceLighting* lighting = g_data.lighting ? &g_data.lighting[i] : nullptr;
  if (e.layout == 5 && lighting) {
    if (e.flags & R_CUSTOM_SAMPLER_LIGHTMAP_SECONDARY) bindTracked(e, 3, lightmapImage(lighting->lightmapIndex, 1));
    if (e.flags & R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY) bindTracked(e, 2, lightmapImage(lighting->lightmapIndex, 0));
  }
}

// Layout 0: the instance's own world matrix and, lit, its model lighting
// and lightmap parameters, then the per-primitive arguments.
void fallbackSetup(Entry& e, uint32_t i) {
  const GfxStaticModelInstance& inst = g_data.instances[i];
  R_SetStaticModelObjectMatrix(e.c.source, inst);
  if (e.lit) {
    const GfxStaticModelInstanceLighting* lighting = g_data.lighting ? &g_data.lighting[i] : nullptr;
    R_SetStaticModelLighting(e.c, inst, lighting);
    // The lightmap parameters are the stored transform with its halves swapped, so a, b, c, d is
    // sent as c, d, a, b. The index is checked against the lightmap count before the constant is
    // set.
    if ((inst.lightingFlags & R_SMODEL_FLAG_LIGHTMAP) && lighting) {
      const GfxWorldTextures* w = R_GetWorldTextures();
      if (lighting->lightmapIndex < w->lightmapCount) {
        float params[4];
        const uint32_t order[4] = {2, 3, 0, 1};
        for (int k = 0; k < 4; ++k) std::memcpy(&params[k], &lighting->lightmapTransform[order[k]], 4);
        R_SetCodeConstantVec(e.c.source, CONST_SRC_CODE_MODEL_LIGHTMAP_PARAMS, params);
      }
    }
  }
  // Must come last, because it uploads the matrix and lighting values set in the source state
  // above.
  R_UploadPerPrimArgs(e.c);
}

// Binds the instance's prebuilt constants to slot 0 of the vertex stage and, for patches, of the
// hull and domain stages too.
void bindPrecompiledTess(Entry& e, uint32_t i, bool hullDomain) {
  GfxDeviceState* d = e.c.device;
  ID3D11Buffer* constants = precompiled(e.layout, i);
  if (d->context) {
    d->context->VSSetConstantBuffers(0, 1, &constants);
    if (hullDomain) {
      d->context->HSSetConstantBuffers(0, 1, &constants);
      d->context->DSSetConstantBuffers(0, 1, &constants);
    }
  }
  // These binds bypass the record's own constant buffers. Forgetting the recorded pointers makes
  // the next per-primitive upload bind its buffer again instead of assuming it is still in place.
  d->categories[R_ARGS_PER_PRIM].vertexPixelBuffer = nullptr;
  if (hullDomain) d->categories[R_ARGS_PER_PRIM].hullDomainBuffer = nullptr;
}

void subdivGroup(Entry& e, const Group& g, bool fallback) {
  for (uint32_t k = 0; k < g.count; ++k) {
    const uint32_t i = instanceAt(g, k);
    if (!instanceValid(i)) continue;
    if (fallback) fallbackSetup(e, i);
    // Each instance may choose a different level, so the level is bound per instance. A result of
    // 0 means nothing was bound, and drawSurface then skips the draw.
    const uint32_t tris = R_BindStaticModelSubdivLevel(e.c, g.surface, g.lods[k]);
    if (!fallback) {
      subdivBindings(e, i);
      bindPrecompiledTess(e, i, false);
    }
    drawSurface(e.c, "static model subdiv draw", tris, 0);
  }
}

void patchGroup(Entry& e, const Group& g, bool fallback) {
  R_SetPrimitiveTopology(e.c.device, D3D11_PRIMITIVE_TOPOLOGY_16_CONTROL_POINT_PATCHLIST);
  for (uint32_t k = 0; k < g.count; ++k) {
    const uint32_t i = instanceAt(g, k);
    if (!instanceValid(i)) continue;
    if (fallback) fallbackSetup(e, i);
    // The patch base restarts for each instance and advances by four per patch drawn. From base
    // 100, levels of 10 and 5 patches use 100 and 140. A level without patches does not move it.
    uint32_t base = g.patchBase;
    const uint32_t levels = R_StaticModelPatchLevels(g.surface, g.lods[k]);
    // Unlike the subdivision branch, which draws just the chosen level, this draws the regular
    // patches of every level from 0 up to the chosen one.
    for (uint32_t level = 0; level < levels; ++level) {
      const uint32_t patches = R_BindStaticModelPatchLevel(e.c, g.surface, level, levels - 1, base);
      if (patches == 0) continue;
      if (!fallback) {
        bindPrecompiledTess(e, i, true);
        subdivBindings(e, i);
      }
      drawSurface(e.c, "static model patch draw", patches, 0);
      base += 4 * patches;
    }
  }
  // The code around this draws triangle lists, so the patch topology must not outlast the group.
  R_SetPrimitiveTopology(e.c.device, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

// The subdivision and patch entries: the unlit ones clear the keys of
// registers 0-3; layout 0 draws through the fallback (warning unless the
// list's technique type is 53, for the unlit entries).
constexpr uint32_t UNLIT_SUBDIV_REGISTER_KEYS = 4;
constexpr uint32_t R_TECHNIQUE_TYPE_SUBDIV_NO_WARNING = 53;

void drawSubdivEntry(GfxDrawContext c, const GfxMergeFrame* f, const uint8_t* begin, const uint8_t* end, bool lit,
                     bool patches) {
  Entry e{c, lit, 0, 0, {}};
  GfxDeviceState* d = c.device;
  // Lit entries have their eight keys cleared in beginEntry; unlit ones get none cleared there, so
  // their four are handled here.
  if (!lit) {
    for (uint32_t r = 0; r < UNLIT_SUBDIV_REGISTER_KEYS; ++r) d->categories[R_ARGS_PER_PRIM].cacheKeys[r] = 0;
    R_KeysChanged(d->categories[R_ARGS_PER_PRIM]);
  }
  // The unlit entries of technique type 53 take the fallback silently; no
  // other type is exempt here.
  const bool fallback = !beginEntry(e, lit ? ~0u : R_TECHNIQUE_TYPE_SUBDIV_NO_WARNING);
  forEachGroup(f, begin, end, true, [&](const Group& g) {
    R_SetIndexBuffer(d, g.surface->indexBuffer);
    patches ? patchGroup(e, g, fallback) : subdivGroup(e, g, fallback);
  });
  endEntry(e);
}

}  // namespace

// Returns the triangle count to draw. The count is worked out before binding, so a surface without
// subdivision data, or a level without triangles, returns 0 with no buffers changed.
uint32_t R_BindStaticModelSubdivLevel(GfxDrawContext c, const GfxStaticModelSurface* surface, uint8_t lod) {
  const GfxSubdivSurface* s = surface ? surface->subdiv : nullptr;
  if (!s || s->levelCount == 0) return 0;
  // The byte holds the chosen level count less one.
  const uint32_t level = R_SubdivDrawLevel(s, uint32_t(lod) + 1);
  R_TraceRoutineDraw(c, "subdiv level bind", level, 0, 0, 0);
  GfxDrawPrimArgs draw{};
  R_SubdivTriangleCount(&draw, s, level);
  if (draw.primCount == 0) return 0;
  R_BindSubdivLevelOutput(c.device, s, level, nullptr);
  return draw.primCount;
}

// Returns a number of levels, not a level index: if the chosen index is 2, the result is 3 and the
// caller loops over 0 to 2. Without subdivision data it is 0, so that loop never runs.
uint32_t R_StaticModelPatchLevels(const GfxStaticModelSurface* surface, uint8_t lod) {
  const GfxSubdivSurface* s = surface ? surface->subdiv : nullptr;
  if (!s || s->levelCount == 0) return 0;
  return R_SubdivDrawLevel(s, uint32_t(lod) + 1) + 1;
}

// Binds one level's regular patches with their patch data and constants, and returns the patch
// count. On 0 nothing is bound, and the caller must leave its patch base where it was.
uint32_t R_BindStaticModelPatchLevel(GfxDrawContext c, const GfxStaticModelSurface* surface, uint32_t level,
                                     uint32_t lastLevel, uint32_t patchBase) {
  const GfxSubdivSurface* s = surface ? surface->subdiv : nullptr;
  if (!s) return 0;
  R_TraceRoutineDraw(c, "patch level bind", level, patchBase, 0, 0);
  GfxDrawPrimArgs draw{};
  R_SubdivRegularPatchCount(&draw, s, level);
  if (draw.primCount == 0) return 0;
  R_BindSubdivLevel(c.device, s, level, nullptr);
  R_BindSubdivPatchData(c.device, s, level);
  R_SetSubdivPatchConstants(c, s, level, lastLevel, patchBase);
  return draw.primCount;
}

// Copies the table but not the arrays it points to, which the caller must keep alive. Null resets
// the table, after which no instance number is valid.
void R_SetStaticModelDrawData(const GfxStaticModelDrawData* data) { g_data = data ? *data : GfxStaticModelDrawData{}; }
const GfxStaticModelDrawData* R_GetStaticModelDrawData() { return &g_data; }

void R_InstallStaticModelDrawData(const GfxStaticModelDrawInst* insts, uint32_t count) {
  // Detaches g_data from the old vectors before they are refilled below, and leaves the module
  // empty when there is nothing to install.
  R_ReleaseStaticModelDrawData();
  if (!insts || count == 0) return;
  // A group word names instances by a u16.
  count = std::min<uint32_t>(count, 0x10000);
  // All four arrays get the same length, which lets one check in instanceValid cover them.
  g_world.instances.assign(count, GfxStaticModelInstance{});
  g_world.lighting.assign(count, GfxStaticModelInstanceLighting{});
  g_world.constantsA.assign(count, nullptr);
  g_world.constantsB.assign(count, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    GfxStaticModelInstance& m = g_world.instances[i];
    // Just origin, axes and scale come from the source; the other instance fields and the lighting
    // records start out value-initialized.
    std::memcpy(m.origin, insts[i].origin, sizeof(m.origin));
    std::memcpy(m.axes, insts[i].axis, sizeof(m.axes));
    m.scale = insts[i].scale;
    g_world.constantsA[i] = R_GetStaticModelConstantBuffer(i, 0);
    g_world.constantsB[i] = R_GetStaticModelConstantBuffer(i, 1);
  }
  // The pointers are taken after the last assign, since an assign may move a vector's storage.
  const GfxStaticModelDrawData data{g_world.instances.data(), g_world.lighting.data(), count,
                                    g_world.constantsA.data(), g_world.constantsB.data(), nullptr};
  R_SetStaticModelDrawData(&data);
}

void R_ReleaseStaticModelDrawData() {
  // The order matters: the draw table is cleared first, then the vertex color buffers are released
  // through the lighting records, and only then are the vectors that hold those records dropped.
  R_SetStaticModelDrawData(nullptr);
  R_ReleaseWorldGpuResources(g_world.instances.data(), g_world.lighting.data(), uint32_t(g_world.instances.size()));
  g_world = WorldStaticModels{};
}

// Returns false without touching the list or the frame when no mode has usable records.
bool R_AttachStaticModelRecords(GfxMergeList* list, GfxMergeFrame* frame, const GfxViewInfo* view, int32_t listIndex) {
  if (!list || !frame || !view || !view->frame) return false;
  const StaticModelViewList* lists = R_GetFrameStaticModelViewList(view->frame->recordIndex, view->viewIndex, listIndex);
  if (!lists) return false;
  // Draw modes 0-3 as the plain, instanced, subdivision and patch kinds;
  // every mode of a list comes from one job, whose model records they
  // share.
  constexpr uint32_t KIND_OF_MODE[R_SMODEL_DRAW_MODES] = {R_KIND_RECORDS_2, R_KIND_RECORDS_3, R_KIND_RECORDS_6,
                                                          R_KIND_RECORDS_7};
  const void* pool = nullptr;
  uint32_t poolBytes = 0;
  bool any = false;
  for (uint32_t mode = 0; mode < uint32_t(R_SMODEL_DRAW_MODES); ++mode) {
    const StaticModelStreamDesc& d = lists->modes[mode];
    if (d.bytes == 0 || !d.stream || !d.recordPool) continue;
    // The frame has room for one record pool. The first usable mode decides which, and a mode
    // built on another pool is left out, because its group words would index the wrong records.
    if (pool && d.recordPool != pool) continue;
    pool = d.recordPool;
    // Modes may report different sizes for the shared pool; the largest covers the groups of them
    // all.
    poolBytes = std::max(poolBytes, d.recordBytes);
    list->begin[KIND_OF_MODE[mode]] = d.stream;
    list->count[KIND_OF_MODE[mode]] = d.bytes;
    any = true;
  }
  if (!any) return false;
  frame->staticModelRecords = static_cast<const uint32_t*>(pool);
  // Whole words only, since readGroup multiplies by 4 again: 4098 bytes become 1024 words, and the
  // last two bytes are out of reach.
  frame->staticModelRecordWords = poolBytes / 4;
  return true;
}

// Writes the axes as columns with the origin in the fourth. With scale 2, unit axes and origin
// (10, 20, 30), the first row is 2, 0, 0, 10. This is the transpose of what
// R_SetStaticModelObjectMatrix writes, so the two are not interchangeable.
void R_StaticModelTransform(const GfxStaticModelInstance& m, float out[16]) {
  for (int row = 0; row < 3; ++row) {
    for (int axis = 0; axis < 3; ++axis) out[row * 4 + axis] = m.axes[axis][row] * m.scale;
    out[row * 4 + 3] = m.origin[row];
  }
  out[12] = out[13] = out[14] = 0.0f;
  out[15] = 1.0f;
}

void R_SetStaticModelObjectMatrix(GfxSourceState* source, const GfxStaticModelInstance& m) {
  float* w = R_GetWorldMatrixForWrite(source);
  if (!w) return;
  // Rows: the three scaled axes, then the origin (row vectors times the
  // matrix).
  for (int axis = 0; axis < 3; ++axis) {
    for (int k = 0; k < 3; ++k) w[axis * 4 + k] = m.axes[axis][k] * m.scale;
    w[axis * 4 + 3] = 0.0f;
  }
  // The origin goes into elements 12-14, the last row, where R_StaticModelTransform has zeros.
  for (int k = 0; k < 3; ++k) w[12 + k] = m.origin[k];
  w[15] = 1.0f;
}

// This and the seven entries after it differ only in the flags they pass on; b and e bound a
// stream of surface records as forEachGroup reads it.
void R_DrawStaticModelsInstanced(GfxDrawContext c, const GfxMergeFrame* f, const uint8_t* b, const uint8_t* e) {
  drawEntry(c, f, b, e, false, true);
}
void R_DrawStaticModelsInstancedLit(GfxDrawContext c, const GfxMergeFrame* f, const uint8_t* b, const uint8_t* e) {
  drawEntry(c, f, b, e, true, true);
}
void R_DrawStaticModels(GfxDrawContext c, const GfxMergeFrame* f, const uint8_t* b, const uint8_t* e) {
  drawEntry(c, f, b, e, false, false);
}
void R_DrawStaticModelsLit(GfxDrawContext c, const GfxMergeFrame* f, const uint8_t* b, const uint8_t* e) {
  drawEntry(c, f, b, e, true, false);
}

void R_DrawSubdivStaticModels(GfxDrawContext c, const GfxMergeFrame* f, const uint8_t* b, const uint8_t* e) {
  drawSubdivEntry(c, f, b, e, false, false);
}
void R_DrawSubdivStaticModelsLit(GfxDrawContext c, const GfxMergeFrame* f, const uint8_t* b, const uint8_t* e) {
  drawSubdivEntry(c, f, b, e, true, false);
}
void R_DrawPatchStaticModels(GfxDrawContext c, const GfxMergeFrame* f, const uint8_t* b, const uint8_t* e) {
  drawSubdivEntry(c, f, b, e, false, true);
}
void R_DrawPatchStaticModelsLit(GfxDrawContext c, const GfxMergeFrame* f, const uint8_t* b, const uint8_t* e) {
  drawSubdivEntry(c, f, b, e, true, true);
}

void R_DrawStaticModelBranch(GfxDrawContext c, const GfxMergeFrame* f, uint32_t routine, bool lit,
                             const uint8_t* begin, const uint8_t* end) {
  // Each branch's batch is reported under the branch's name with its
  // record bytes, before it is drawn.
  static constexpr const char* NAMES[4][2] = {{"static models instanced", "static models instanced lit"},
                                              {"static models", "static models lit"},
                                              {"subdiv static models", "subdiv static models lit"},
                                              {"patch static models", "patch static models lit"}};
  R_TraceRoutineDraw(c, NAMES[routine & 3][lit ? 1 : 0], uint32_t(end - begin), 0, 0, 0);
  // Routine 0 is instanced and 1 is plain, the reverse of the first two draw modes in
  // R_AttachStaticModelRecords, so a mode number cannot be passed here as it stands.
  switch (routine) {
    case 0:
      lit ? R_DrawStaticModelsInstancedLit(c, f, begin, end) : R_DrawStaticModelsInstanced(c, f, begin, end);
      return;
    case 1:
      lit ? R_DrawStaticModelsLit(c, f, begin, end) : R_DrawStaticModels(c, f, begin, end);
      return;
    case 2:
      lit ? R_DrawSubdivStaticModelsLit(c, f, begin, end) : R_DrawSubdivStaticModels(c, f, begin, end);
      return;
    default:
      lit ? R_DrawPatchStaticModelsLit(c, f, begin, end) : R_DrawPatchStaticModels(c, f, begin, end);
      return;
  }
}

// Releases the vertex color buffers of instances flagged as having them. It returns at once when
// either array is null, as with a world that has no static models, and the pointer's address is
// passed so that it can be cleared along with the release.
void R_ReleaseWorldGpuResources(const GfxStaticModelInstance* instances, GfxStaticModelInstanceLighting* lighting,
                                uint32_t count) {
  if (!instances || !lighting) return;
  for (uint32_t i = 0; i < count; ++i)
    if ((instances[i].lightingFlags & R_SMODEL_FLAG_VERTEX_COLORS) && lighting[i].vertexColors)
      R_ReleaseAndClearGpuBuffer(&lighting[i].vertexColors);
}
