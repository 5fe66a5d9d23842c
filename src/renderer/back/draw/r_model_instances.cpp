/*
 * Draws runs of model instance lists, one batch per call, for plain, entity and lit passes over
 * ordinary surfaces, refined quads and patches. Each entry point reads the current pass's
 * per-object layout, picks an InstancePath from it and hands the run to drawBatch, which does the
 * reading, matrix building, uploading and drawing. Lists are read by word offset from the frame's
 * scene surface data, and their positions are made relative to the eye in fixed point before they
 * become floats. A call leaves run->current at the first surface it did not take, so the next
 * batch starts there. Bindings, cache keys and code constants live in the context's device and
 * source state, which makes the order of uploads and draws matter.
 */
#include "renderer/back/draw/r_model_instances.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_half.h"
#include "core/print.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_entity_constants.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_world_draw.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/device/r_image.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_warnings.h"

namespace {

// trunc() through the integer conversion, which truncates toward zero in
// one instruction; values no 64-bit integer holds (and NaN) give 0.
int64_t truncToInt(double v) { return v > -9.0e18 && v < 9.0e18 ? int64_t(v) : 0; }

// The eye in the instances' fixed point, truncated toward zero; the
// subtraction that follows is 32-bit, so only the low 32 bits count.
int32_t eyeFixed(float e) { return int32_t(uint32_t(uint64_t(truncToInt(double(e) * R_INSTANCE_FIXED_ONE)))); }

// Origin minus eye in 32-bit integers (wrapping, as the fixed point does),
// in units. Scaling by a power of two commutes with rounding to f32, so
// the integer is rounded once and scaled in f32: the same value as the
// double product rounded.
float fixedDelta(int32_t origin, int32_t eye) {
  // Unsigned subtraction keeps the wrap defined where a signed one would overflow: origin
  // 0x7FFFFFFF and eye 0x80000000 give 0xFFFFFFFF, which reads back as -1, one step apart across
  // the wrap.
  const int32_t d = int32_t(uint32_t(origin) - uint32_t(eye));
  return float(d) * float(R_INSTANCE_FIXED_INV);
}

}  // namespace

// Builds a row-vector matrix: rows 0 to 2 are the images of the model's axes, row 3 the position
// relative to the eye. The quaternion has to be of unit length, since nothing here normalizes it.
// A quarter turn about z (z = w = 0.7071) gives zz = zw = 0.5, so row 0 becomes (0, s1, 0): the
// model's x axis lands on y. The scale goes by column, that is by output axis; drawBatch passes
// four equal values, for which the distinction vanishes.
void R_BuildInstanceMatrix(float out[4][4], const GfxInstanceTransform& t, const float axisScale[4],
                           const float eye[4]) {
  // Double products, one rounding to f32 per element: the axis terms
  // cancel for near-axial rotations, where f32 sums lose the low bits.
  // Written out element by element so that nothing goes through memory.
  const double x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
  const double xx = x * x, yy = y * y, zz = z * z;
  const double xy = x * y, xz = x * z, yz = y * z, xw = x * w, yw = y * w, zw = z * w;
  const double s0 = axisScale[0], s1 = axisScale[1], s2 = axisScale[2];
  const float s3 = float(0.0 * double(axisScale[3]));
  out[0][0] = float((1.0 - 2.0 * (yy + zz)) * s0);
  out[0][1] = float((2.0 * (xy + zw)) * s1);
  out[0][2] = float((2.0 * (xz - yw)) * s2);
  out[0][3] = s3;
  out[1][0] = float((2.0 * (xy - zw)) * s0);
  out[1][1] = float((1.0 - 2.0 * (xx + zz)) * s1);
  out[1][2] = float((2.0 * (yz + xw)) * s2);
  out[1][3] = s3;
  out[2][0] = float((2.0 * (xz + yw)) * s0);
  out[2][1] = float((2.0 * (yz - xw)) * s1);
  out[2][2] = float((1.0 - 2.0 * (xx + yy)) * s2);
  out[2][3] = s3;
  // The subtraction happens on integers, before any rounding to f32, so an instance close to the
  // eye keeps its precision even when both are far from the world's origin.
  for (int c = 0; c < 3; ++c) out[3][c] = fixedDelta(t.origin[c], eyeFixed(eye[c]));
  // The fourth element takes the same truncation to fixed point as the position but is negated and
  // has no origin to subtract from.
  out[3][3] = float(double(truncToInt(-double(eye[3]) * R_INSTANCE_FIXED_ONE)) * R_INSTANCE_FIXED_INV);
}

// Turns the row-vector matrix into the form the per-object buffers take, with the translation in
// the fourth column. The last row is written as 0, 0, 0, 1 instead of being read from the input's
// fourth column, so in[3][3] is dropped. The two arrays must not overlap, because rows are written
// while columns are still being read.
void R_TransposeInstanceMatrix(const float in[4][4], float out[4][4]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = in[c][r];
  out[3][0] = out[3][1] = out[3][2] = 0.0f;
  out[3][3] = 1.0f;
}

// The first mask is 0xFFFFFFFFFF00FFFF when the material's colour class takes the entity's colour
// and 0xFFFFFFFFFF000000 otherwise; bits 16 to 23 are left out of both. The second mask has every
// bit set.
GfxInstanceBatchMasks R_MaterialKeyedMasks(uint32_t modelColorClass) {
  const uint64_t keyed = ~((uint64_t(1) << 24) - 1);
  return {R_ModelColorClassTakesEntityColor(modelColorClass) ? keyed | 0xFFFFu : keyed, ~uint64_t(0)};
}

// Answers whether b needs entity constants other than those a has set up. The cheap flag
// comparison comes first, and the model colour counts only when a's flags ask for it, so leftover
// colour bytes in an entity without the flag do not split a batch.
bool R_EntityInfoBreaksBatch(const GfxEntityDrawInfo& a, const GfxEntityDrawInfo& b) {
  if ((a.flags ^ b.flags) & R_ENTITY_INFO_BATCH_FLAGS) return true;
  if (a.flags & R_ENTITY_INFO_MODEL_COLOR) {
    if (std::memcmp(a.modelColorData, b.modelColorData, sizeof a.modelColorData) != 0) return true;
    if (a.modelColorLast != b.modelColorLast) return true;
  }
  if (a.colorTransform[0] != b.colorTransform[0] || a.colorTransform[1] != b.colorTransform[1]) return true;
  // Written as "not equal" so that a NaN on either side is a difference.
  if (!(a.timeOffset == b.timeOffset) || !(a.scriptParm == b.scriptParm)) return true;
  return a.packedColor != b.packedColor;
}

// Centre of a 4 by 4 texel cell in an atlas 256 cells wide. Cells are numbered from 1, and 0 falls
// back to the first cell instead of wrapping around. Cell 258 is slot 257, hence column 4 and row
// 4, and gives u = 6 / 1024 and v = 6 / R_INSTANCE_ATLAS_TEXEL_HEIGHT.
void R_InstanceAtlasCoords(uint32_t cell, float out[4]) {
  const uint32_t slot = cell ? cell - 1 : 0;
  const uint32_t column = (slot % 256) * 4, row = (slot >> 8) * 4;
  out[0] = float(column + 2) / 1024.0f;
  out[1] = float(row + 2) * (1.0f / R_INSTANCE_ATLAS_TEXEL_HEIGHT);
  out[2] = 0.5f;
  out[3] = 1.0f;
}

namespace {

// How one batch is drawn: its masks, whether the entity-info test runs,
// the per-object buffer (none, 80 or 128 bytes), whether the previous
// matrix is written and what the lighting row or per-list constants get.
enum LightingKind : uint8_t { LIGHT_NONE, LIGHT_CONSTANTS, LIGHT_ATLAS, LIGHT_AMBIENT };
// The choices an entry point makes once per batch, so that drawBatch can serve every layout and
// surface type with one loop. A buffer of 0 bytes sends matrices and lighting through the code
// constants; otherwise they are gathered in a local image and uploaded per instance.
struct InstancePath {
  GfxInstanceBatchMasks masks;
  bool entityTest;
  uint32_t bufferBytes;  // 0: the code constants
  bool writePrev;
  LightingKind lighting;
  bool bindProbe;  // the probe texture goes straight to pixel slot 1
  uint32_t type = 9;  // 9, 11 (refined quads) or 13 (patches, level-major)
  uint32_t uploadBytes = 0;  // of the buffer, when less than its size is written
};

// Null selects the built-in operations. It is a plain global without a lock, so it has to be
// changed while no thread is drawing.
const GfxSubdivDrawOps* g_subdivOps = nullptr;
const GfxSubdivDrawOps& subdivOps() { return g_subdivOps ? *g_subdivOps : *R_BuiltinSubdivDrawOps(); }

// A run without an environment yields no frame; instanceList then refuses each surface, and the
// batch is passed over without drawing.
const GfxMergeFrame* frameOf(const GfxDrawSurfRun* run) { return run->env ? run->env->frame : nullptr; }

// An instance list as read out of the scene surface data. Lists sit on
// 4-byte boundaries there (behind 4-byte markers) while the head holds a
// pointer, so the head and every instance are copied out, never read in
// place.
struct InstanceListView {
  // Valid only after instanceList has answered true; on a refusal it may hold nothing that was
  // read.
  GfxModelInstanceList head;
  const uint8_t* instances;
  uint32_t count;
};

// The instance list a draw surface names; false when it does not fit in
// the scene surface data.
bool instanceList(const GfxMergeFrame* f, uint64_t w0, InstanceListView* out) {
  out->count = 0;
  out->instances = nullptr;
  if (!f || !f->surfaceData) return false;
  const size_t bytes = size_t(f->surfaceDataWords) * 4, at = size_t(R_DrawSurfRecordWord(w0)) * 4;
  if (at + sizeof(GfxModelInstanceList) > bytes) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(f->surfaceData) + at;
  std::memcpy(&out->head, p, sizeof(out->head));
  const uint32_t n = R_InstanceListCount(out->head.header);
  // Dividing the remaining bytes avoids a product that could overflow with a corrupt count. The
  // subtraction cannot go below zero, because the check above has already made room for the head.
  if (n > (bytes - at - sizeof(GfxModelInstanceList)) / sizeof(GfxModelInstance)) return false;
  out->instances = p + sizeof(GfxModelInstanceList);
  out->count = n;
  return true;
}

GfxModelInstance instanceAt(const InstanceListView& list, uint32_t k) {
  GfxModelInstance inst;
  std::memcpy(&inst, list.instances + size_t(k) * sizeof(GfxModelInstance), sizeof(inst));
  return inst;
}

const GfxEntityDrawInfo* entityInfo(const GfxMergeFrame* f, uint32_t index) {
  return f && f->entityInfo && index < f->entityInfoCount ? &f->entityInfo[index] : nullptr;
}

// The previous-frame transform of instance k; false for none.
bool prevTransform(const GfxMergeFrame* f, const GfxModelInstanceList& list, uint32_t k, float* prevScale,
                   GfxInstanceTransform* out) {
  // The index counts 4-byte words, and 0xFFFF stands for no previous transform. At that place lies
  // one float, the list's previous scale, followed by the transforms in instance order: index 10
  // puts the scale at byte 40 and the first transform at byte 44. On a refusal prevScale keeps the
  // caller's value, which drawBatch relies on for its fallback.
  if (!f || !f->prevTransformData || list.prevTransformIndex == 0xFFFF) return false;
  const size_t at = size_t(list.prevTransformIndex) * 4;
  const size_t need = at + 4 + (size_t(k) + 1) * sizeof(GfxInstanceTransform);
  if (need > size_t(f->prevTransformWords) * 4) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(f->prevTransformData) + at;
  std::memcpy(prevScale, p, sizeof(float));
  std::memcpy(out, p + 4 + size_t(k) * sizeof(GfxInstanceTransform), sizeof(*out));
  return true;
}

// An index past the table, or no world textures, gives null, which drawBatch turns into a null
// view in the slot.
const GfxImage* probeImage(uint32_t probe) {
  const GfxWorldTextures* w = R_GetWorldTextures();
  return w && w->reflectionProbes && probe < w->reflectionProbeCount ? w->reflectionProbes[probe] : nullptr;
}

void storeRows(float* dst, const float m[4][4]) { std::memcpy(dst, m, 16 * sizeof(float)); }

// The drawing range of an instance: false when its part lies past the
// surface's part table.
bool instanceRange(const GfxXSurfaceHead& s, uint16_t part, uint32_t* tris, uint32_t* firstIndex) {
  // Part 0xFFFF means the whole surface. Other parts give a triangle range, with first triangle 10
  // becoming index 30. Both outputs stay untouched when the answer is false.
  if (part == 0xFFFF) {
    *tris = s.triCount;
    *firstIndex = 0;
    return true;
  }
  if (!s.parts || part >= s.partCount) return false;
  GfxXSurfacePart p;
  std::memcpy(&p, s.parts + part, sizeof(p));
  *tris = p.triangleCount;
  *firstIndex = 3u * p.firstTriangle;
  return true;
}

// Draws from run->current up to the first surface that breaks the batch. The run must not be
// empty, since the first surface is read at once; the entry points check that. Later surfaces are
// compared with this first one, not with their neighbour, so small differences cannot add up along
// a batch.
void drawBatch(GfxDrawContext c, GfxDrawSurfRun* run, const InstancePath& path, const char* name) {
  GfxDeviceState* d = c.device;
  GfxSourceState* src = c.source;
  const GfxMergeFrame* f = frameOf(run);
  const DrawSurf first = *run->current;
  R_TraceRoutineDraw(c, name, path.type, 0, 0, 0);
  InstanceListView view;
  const bool firstList = instanceList(f, first.fields, &view);
  const uint32_t firstInfoIndex = firstList ? view.head.entityInfoIndex : 0;
  GfxEntityDrawInfo inEffect{};
  // Entity data stays zeroed when it is not looked up or lies outside the table. With a per-object
  // buffer, index 0 counts as no entity; with the code constants, index 0 is looked up like any
  // other.
  if (path.entityTest && firstList && ((path.bufferBytes != 0 && firstInfoIndex != 0) || path.bufferBytes == 0))
    if (const GfxEntityDrawInfo* info = entityInfo(f, firstInfoIndex)) inEffect = *info;
  const GfxTechniquePass* pass = static_cast<const GfxTechniquePass*>(d->pass);
  const bool probeSampled = pass && (pass->customSamplerFlags & R_CUSTOM_SAMPLER_PROBE);
  // Starting from the recorded view saves a bind when the first list uses the probe that is
  // already in slot 1.
  ID3D11ShaderResourceView* boundProbe = d->psTextures[1];
  ID3D11Buffer* buffer = path.bufferBytes ? R_GetObjectConstantBuffer(path.bufferBytes == R_OBJECT_CONSTANTS_LARGE)
                                          : nullptr;
  // Keeps a bad surface with many instances from flooding the log: one warning per call, however
  // many parts are out of range.
  bool warned = false;
  // Room for the 128-byte buffer, two matrices of 16 floats. It starts as zeros, so a path that
  // writes just the world matrix uploads zeros after it and not stack contents.
  float image[32] = {};
  for (;;) {
    const DrawSurf& s = *run->current;
    const bool listed = instanceList(f, s.fields, &view);
    const GfxModelInstanceList* list = &view.head;
    const uint32_t count = view.count;
    // A list that cannot be read, has no surface or has no instances draws nothing, yet the loop
    // still steps past it, so the run always moves forward.
    if (listed && list->surface && count) {
      // Surface records are 4-byte aligned in the zone: the head is copied.
      GfxXSurfaceHead surfaceHead;
      std::memcpy(&surfaceHead, list->surface, sizeof(surfaceHead));
      const GfxXSurfaceHead* surface = &surfaceHead;
      float lightRow[4] = {0, 0, 0, 0};
      // The lighting belongs to the list, not to the instance, so it is prepared once here. The
      // constants must be in place before emit, whose argument upload follows them.
      if (path.lighting == LIGHT_CONSTANTS) {
        R_InstanceAtlasCoords(list->lightingAtlasIndex, lightRow);
        R_SetCodeConstantVec(src, CONST_SRC_CODE_BASE_LIGHTING_COORDS, lightRow);
        float ambient[4];
        for (int h = 0; h < 4; ++h) ambient[h] = HalfToFloat(list->probeAmbient[h]);
        R_SetCodeConstantVec(src, CONST_SRC_CODE_LIGHT_PROBE_AMBIENT, ambient);
        R_SetProbeTexture(c, R_DrawSurfProbe(s.fields));
      } else if (path.lighting == LIGHT_ATLAS) {
        if (path.bindProbe && probeSampled) {
          const GfxImage* probe = probeImage(R_DrawSurfProbe(s.fields));
          ID3D11ShaderResourceView* view = probe ? probe->view : nullptr;
          // Neighbouring lists often share a probe, so the device is called only when the view
          // changes.
          if (view != boundProbe) {
            boundProbe = view;
            if (d->context) d->context->PSSetShaderResources(1, 1, &view);
          }
        }
        R_InstanceAtlasCoords(list->lightingAtlasIndex, lightRow);
      } else if (path.lighting == LIGHT_AMBIENT) {
        for (int h = 0; h < 4; ++h) lightRow[h] = HalfToFloat(list->probeAmbient[h]);
      }
      const float scale[4] = {list->scale, list->scale, list->scale, list->scale};
      // The instance's matrices and per-object data, then its draw.
      auto emit = [&](uint32_t k, uint32_t prims, uint32_t firstIndex) {
        const GfxModelInstance inst = instanceAt(view, k);
        GfxInstanceTransform t;
        std::memcpy(&t, &inst, sizeof(t));
        float m[4][4], prev[4][4];
        R_BuildInstanceMatrix(m, t, scale, src->eyeOrigin);
        if (path.writePrev) {
          float prevScale = list->scale;
          GfxInstanceTransform pt;
          // Without a previous transform the current one stands in, along with the current scale
          // set above. The instance then counts as standing still, while the previous eye still
          // lets the camera's own movement show.
          if (!prevTransform(f, *list, k, &prevScale, &pt)) pt = t;
          const float ps[4] = {prevScale, prevScale, prevScale, prevScale};
          R_BuildInstanceMatrix(prev, pt, ps, src->prevEyeOrigin);
        }
        // The code constants take the matrix as built, the buffer takes it transposed. In both
        // cases the upload has to follow the writes for this instance, and precede its draw.
        if (path.bufferBytes == 0) {
          storeRows(R_GetWorldMatrixForWrite(src), m);
          if (path.writePrev) storeRows(R_GetPrevWorldMatrixForWrite(src), prev);
          R_UploadPerPrimArgs(c);
        } else {
          R_TransposeInstanceMatrix(m, reinterpret_cast<float(*)[4]>(image));
          // Floats 16 and up hold either the previous matrix or one row of lighting, never both.
          // The row ends at float 20, which is exactly the 80 bytes of the small buffer.
          if (path.bufferBytes == R_OBJECT_CONSTANTS_LARGE && path.writePrev)
            R_TransposeInstanceMatrix(prev, reinterpret_cast<float(*)[4]>(image + 16));
          else if (path.lighting != LIGHT_NONE)
            std::memcpy(image + 16, lightRow, sizeof(lightRow));
          const uint32_t bytes = path.uploadBytes ? path.uploadBytes : path.bufferBytes;
          if (path.type == 13)
            R_UploadObjectConstantsTess(d, buffer, image, bytes);
          else
            R_UploadObjectConstants(d, buffer, image, bytes);
        }
        R_TraceRoutineDraw(c, "instance", prims, firstIndex, 0, 0);
        const GfxDrawPrimArgs args{prims, firstIndex, 0};
        R_FlushSlotBindings(d);
        R_DrawIndexedPrims(d, &args);
      };
      auto warnPart = [&](uint32_t part, uint32_t parts) {
        if (!warned)
          Com_PrintWarning(R_WARNING_CHANNEL, "model instance part %u past the surface's %u parts; not drawn\n", part,
                           parts);
        warned = true;
      };
      if (path.type == 9) {
        // Index and vertex buffers are shared by the whole list and set once; each instance
        // changes just its matrix and its index range.
        R_SetIndexBuffer(d, surface->indexBuffer);
        R_SetVertexStream0(d, surface->vertexBuffer, 0, 32);
        for (uint32_t k = 0; k < count; ++k) {
          uint32_t tris = 0, firstIndex = 0;
          const uint16_t part = instanceAt(view, k).partIndex;
          if (!instanceRange(*surface, part, &tris, &firstIndex)) {
            warnPart(part, surface->partCount);
            continue;
          }
          // An empty part is skipped silently, before any matrix is built or uploaded for it.
          if (tris) emit(k, tris, firstIndex);
        }
      } else {
        const GfxSubdivDrawOps& ops = subdivOps();
        // Type 11 draws this level alone, while type 13 draws the patches of every level from 0 up
        // to it.
        const uint32_t last = ops.drawLevel(list->surface, list->subdivLevel);
        if (path.type == 11) {
          GfxSubdivLevelInfo level{};
          if (ops.level(list->surface, last, &level)) {
            ops.bindLevelOutput(c, list->surface, last);
            for (uint32_t k = 0; k < count; ++k) {
              const uint16_t part = instanceAt(view, k).partIndex;
              uint32_t tris = 2 * level.quadCount, firstIndex = 0;
              if (part != 0xFFFF) {
                if (!level.parts || part >= level.partCount) {
                  warnPart(part, level.partCount);
                  continue;
                }
                // A quad is two triangles and six indices: a part of 8 quads starting at quad 10
                // draws 16 triangles from index 60.
                tris = 2 * level.parts[part].quadCount;
                firstIndex = 6 * level.parts[part].firstQuad;
              }
              if (tris) emit(k, tris, firstIndex);
            }
          }
        } else {
          // Running base into the patch data, advanced by 4 for each patch drawn. With a base of
          // 100, a first level of 5 patches and two instances, the draws get 100 and 120, and the
          // next level starts at 140. The nesting, levels outside and instances inside, therefore
          // decides which base a draw gets; swapping the loops would hand out different ones.
          uint32_t counter = list->patchDataBase;
          for (uint32_t l = 0; l <= last; ++l) {
            GfxSubdivLevelInfo level{};
            // A level that cannot be described ends the list, since the levels above it are not
            // tried.
            if (!ops.level(list->surface, l, &level)) break;
            ops.bindPatchData(c, list->surface, l);
            if (level.patchCount == 0) continue;
            ops.bindLevel(c, list->surface, l);
            for (uint32_t k = 0; k < count; ++k) {
              const uint16_t part = instanceAt(view, k).partIndex;
              int32_t patches = int32_t(level.patchCount);
              uint32_t firstIndex = 0;
              if (part != 0xFFFF) {
                if (!level.parts || part >= level.partCount) {
                  warnPart(part, level.partCount);
                  continue;
                }
                const GfxSubdivLevelPart& p = level.parts[part];
                // Clamps the part to what the level holds. With 10 patches in the level, a part of
                // 5 starting at 8 draws 2. One starting at 12 comes out as -2 after the signed
                // conversion and is dropped by the test below, which is why that test is not just
                // for zero.
                patches = std::min(int32_t(p.patchCount), int32_t(level.patchCount - p.firstPatch));
                firstIndex = 16 * p.firstPatch;
              }
              if (patches <= 0) continue;
              // Has to come before the counter moves on, because this draw needs the base of its
              // own first patch.
              ops.setPatchConstants(c, l, last, counter);
              counter += 4 * uint32_t(patches);
              emit(k, uint32_t(patches), firstIndex);
            }
          }
        }
      }
    }
    // Stepping first means that at any break below, current already names the first surface of the
    // next batch.
    ++run->current;
    if (run->current >= run->end || !R_SameInstanceBatch(path.masks, first, *run->current)) break;
    // Surfaces with bit 24 set can carry entity data of their own. Equal indices need no
    // comparison, and different indices still share the batch when their contents agree. A list
    // that cannot be read does not break the batch; the next round passes over it.
    if (path.entityTest && (run->current->fields & (uint64_t(1) << 24))) {
      InstanceListView next;
      if (instanceList(f, run->current->fields, &next) && next.head.entityInfoIndex != firstInfoIndex) {
        const GfxEntityDrawInfo* info = entityInfo(f, next.head.entityInfoIndex);
        const GfxEntityDrawInfo zero{};
        if (R_EntityInfoBreaksBatch(inEffect, info ? *info : zero)) break;
      }
    }
  }
  if (path.bindProbe) {
    // The probe views went straight to the device, past the slot record, so the record is brought
    // in line here. Otherwise a later comparison against it would work from the view that was
    // bound before the batch.
    d->psTextures[1] = probeSampled ? boundProbe : nullptr;
    R_DeviceSlotsChanged(d);
  }
}

// No pass counts as layout 0. A nonzero answer thus proves that d->pass is set, which lets the lit
// entries read the pass without a null check.
uint32_t passLayout(const GfxDeviceState* d) {
  const auto* pass = static_cast<const GfxTechniquePass*>(d->pass);
  return pass ? pass->perObjectLayout : 0;
}

uint32_t modelColorClass(GfxDrawContext c) { return R_MaterialModelColorClass(c.device->material); }

// Its answer matters only for layout 0; with a per-object buffer the entries decide for themselves
// whether the previous matrix is written.
bool writesVelocity(uint32_t technique) { return technique == 0 || technique == 3 || technique == 57; }

}  // namespace

void R_DrawStaticModelInstances(GfxDrawContext c, GfxDrawSurfRun* run) {
  if (run->current >= run->end) return;
  const bool buffer = passLayout(c.device) != 0;
  const InstancePath path{R_INSTANCE_UNLIT_MASKS, false, buffer ? R_OBJECT_CONSTANTS_SMALL : 0u, false, LIGHT_NONE,
                          false};
  drawBatch(c, run, path, "instances plain");
}

// Both paths compare entity data between lists. With the code constants the previous matrix
// depends on the technique type; the large buffer has room for it and always receives it.
void R_DrawStaticModelInstancesEntity(GfxDrawContext c, GfxDrawSurfRun* run) {
  if (run->current >= run->end) return;
  if (passLayout(c.device) == 0) {
    const InstancePath path{R_INSTANCE_UNLIT_MASKS, true, 0, writesVelocity(c.device->techniqueType), LIGHT_NONE,
                            false};
    drawBatch(c, run, path, "instances entity");
  } else {
    const InstancePath path{R_MaterialKeyedMasks(modelColorClass(c)), true, R_OBJECT_CONSTANTS_LARGE, true,
                            LIGHT_NONE, false};
    drawBatch(c, run, path, "instances entity");
  }
}

// The layout picks where lighting goes: 0 puts atlas coordinates, ambient and probe in the code
// constants, 1 puts atlas coordinates in the small buffer and binds the probe directly, 2 trades
// lighting for the previous matrix in the large buffer, and any other value puts the ambient in
// the small buffer.
void R_DrawStaticModelInstancesLit(GfxDrawContext c, GfxDrawSurfRun* run) {
  if (run->current >= run->end) return;
  GfxDeviceState* d = c.device;
  const uint32_t layout = passLayout(d);
  if (layout == 0) {
    const InstancePath path{R_INSTANCE_LIT_MASKS, true, 0, false, LIGHT_CONSTANTS, false};
    drawBatch(c, run, path, "instances lit");
    return;
  }
  // The buffer paths bypass the per-primitive registers 0-7: forget what
  // they hold so that the next argument upload writes them again.
  for (uint32_t r = 0; r < 8; ++r) d->categories[R_ARGS_PER_PRIM].cacheKeys[r] = 0;
  R_KeysChanged(d->categories[R_ARGS_PER_PRIM]);
  if (layout == 1) {
    const auto* pass = static_cast<const GfxTechniquePass*>(d->pass);
    if (pass->customSamplerFlags & R_CUSTOM_SAMPLER_PROBE) {
      // Trilinear is the default, also when the dvar has not been registered and its pointer is
      // null.
      const bool bilinear = rdv.r_texFilterProbeBilinear && rdv.r_texFilterProbeBilinear->current.enabled;
      R_SetPsSampler(d, 1, bilinear ? R_SAMPLER_PROBE_BILINEAR : R_SAMPLER_PROBE_TRILINEAR);
      R_FlushSlotBindings(d);
    }
    const InstancePath path{R_MaterialKeyedMasks(modelColorClass(c)), true, R_OBJECT_CONSTANTS_SMALL, false,
                            LIGHT_ATLAS, true};
    drawBatch(c, run, path, "instances lit");
  } else if (layout == 2) {
    const InstancePath path{R_MaterialKeyedMasks(modelColorClass(c)), true, R_OBJECT_CONSTANTS_LARGE, true,
                            LIGHT_NONE, false};
    drawBatch(c, run, path, "instances lit");
  } else {
    const InstancePath path{R_INSTANCE_LIT_MASKS, true, R_OBJECT_CONSTANTS_SMALL, false, LIGHT_AMBIENT, false};
    drawBatch(c, run, path, "instances lit");
  }
}

// Keeps the pointer without copying, so the table must outlive the draws that use it; null brings
// back the built-in operations.
void R_SetSubdivDrawOps(const GfxSubdivDrawOps* ops) { g_subdivOps = ops; }

namespace {

// The subdivision entries: the type-9 dispatch with the members' own
// masks and buffers.
void subdivPlain(GfxDrawContext c, GfxDrawSurfRun* run, uint32_t type) {
  if (run->current >= run->end) return;
  InstancePath path{R_INSTANCE_UNLIT_MASKS, false, 0, writesVelocity(c.device->techniqueType), LIGHT_NONE, false};
  if (passLayout(c.device) != 0) {
    // The large buffer with only the world matrix written.
    path.bufferBytes = R_OBJECT_CONSTANTS_LARGE;
    // Overrides the technique's answer given above. The second matrix of the buffer is then
    // uploaded as the zeros drawBatch starts its image with.
    path.writePrev = false;
  }
  path.type = type;
  drawBatch(c, run, path, "instances plain");
}

void subdivEntity(GfxDrawContext c, GfxDrawSurfRun* run, uint32_t type) {
  if (run->current >= run->end) return;
  const bool buffer = passLayout(c.device) != 0;
  InstancePath path{R_INSTANCE_UNLIT_MASKS, true, buffer ? R_OBJECT_CONSTANTS_LARGE : 0u,
                    buffer || writesVelocity(c.device->techniqueType), LIGHT_NONE, false};
  path.type = type;
  drawBatch(c, run, path, "instances entity");
}

// Follows the layouts of the type-9 lit entry but with other batch masks: the lit masks for
// layouts 0 and 1, the unlit masks for the rest, and no material-keyed masks. A change to one of
// the two entries does not carry over to the other.
void subdivLit(GfxDrawContext c, GfxDrawSurfRun* run, uint32_t type) {
  if (run->current >= run->end) return;
  GfxDeviceState* d = c.device;
  const uint32_t layout = passLayout(d);
  InstancePath path{R_INSTANCE_LIT_MASKS, true, 0, false, LIGHT_CONSTANTS, false};
  if (layout != 0) {
    for (uint32_t r = 0; r < 8; ++r) d->categories[R_ARGS_PER_PRIM].cacheKeys[r] = 0;
    R_KeysChanged(d->categories[R_ARGS_PER_PRIM]);
    if (layout == 1) {
      const auto* pass = static_cast<const GfxTechniquePass*>(d->pass);
      if (pass->customSamplerFlags & R_CUSTOM_SAMPLER_PROBE) {
        const bool bilinear = rdv.r_texFilterProbeBilinear && rdv.r_texFilterProbeBilinear->current.enabled;
        R_SetPsSampler(d, 1, bilinear ? R_SAMPLER_PROBE_BILINEAR : R_SAMPLER_PROBE_TRILINEAR);
        R_FlushSlotBindings(d);
      }
      path = {R_INSTANCE_LIT_MASKS, true, R_OBJECT_CONSTANTS_SMALL, false, LIGHT_ATLAS, true};
    } else if (layout == 2) {
      path = {R_INSTANCE_UNLIT_MASKS, true, R_OBJECT_CONSTANTS_LARGE, true, LIGHT_NONE, false};
    } else {
      path = {R_INSTANCE_UNLIT_MASKS, true, R_OBJECT_CONSTANTS_SMALL, false, LIGHT_AMBIENT, false};
    }
  }
  path.type = type;
  drawBatch(c, run, path, "instances lit");
}

}  // namespace

// Type 11 draws one refined level as indexed triangles; the entries with type 13 below draw
// patches level by level through the tessellation upload.
void R_DrawSubdivModelInstances(GfxDrawContext c, GfxDrawSurfRun* run) { subdivPlain(c, run, 11); }
void R_DrawSubdivModelInstancesEntity(GfxDrawContext c, GfxDrawSurfRun* run) { subdivEntity(c, run, 11); }
void R_DrawSubdivModelInstancesLit(GfxDrawContext c, GfxDrawSurfRun* run) { subdivLit(c, run, 11); }
void R_DrawSubdivPatchInstances(GfxDrawContext c, GfxDrawSurfRun* run) { subdivPlain(c, run, 13); }
void R_DrawSubdivPatchInstancesEntity(GfxDrawContext c, GfxDrawSurfRun* run) { subdivEntity(c, run, 13); }
void R_DrawSubdivPatchInstancesLit(GfxDrawContext c, GfxDrawSurfRun* run) { subdivLit(c, run, 13); }
