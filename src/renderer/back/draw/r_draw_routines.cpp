// Draw routines by surface type.
#include "renderer/back/draw/r_draw_routines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_draw_routine_services.h"
#include "renderer/back/draw/r_code_matrices.h"
#include "renderer/back/draw/r_entity_constants.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/draw/r_technique_select.h"
#include "renderer/back/material/r_material.h"
#include "renderer/front/r_dvars.h"

namespace {

// Read on every thread that draws, set by tests while the engine runs.
std::atomic<GfxRoutineDrawTrace> g_trace{nullptr};

// The routines here that switch to another topology set the triangle list again before they
// return. The code mesh, glass, mark and spark routines set no topology themselves, so they depend
// on that.
constexpr uint32_t TOPOLOGY_TRIANGLES = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
constexpr uint32_t TOPOLOGY_PATCH3 = D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST;
constexpr uint32_t TOPOLOGY_PATCH16 = D3D11_PRIMITIVE_TOPOLOGY_16_CONTROL_POINT_PATCHLIST;
// The lowest of the world vertex formats: R_DrawWorldSurfaceBatch adds the technique set's
// worldVertexFormat to it, so a set with 2 there draws with format 16.
constexpr uint32_t FORMAT_WORLD = 14;

// The three readers accept a null dvar: the number readers then answer the fallback, the bool
// reader answers 0.
float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
int32_t dvarInt(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }
float dvarBoolScalar(const dvar* d) { return d && d->current.enabled ? 1.0f : 0.0f; }

const GfxTechniquePass* currentPass(const GfxDeviceState* d) { return static_cast<const GfxTechniquePass*>(d->pass); }
// A missing pass counts as one without a hull shader, so the caller draws plain triangles instead
// of patches.
bool passHasHull(const GfxDeviceState* d) {
  const GfxTechniquePass* p = currentPass(d);
  return p && p->hullShader;
}

// Every draw call made in this file ends here. Buffers, textures and constants must be set by
// then, because the slot bindings are flushed just before the call. Zero primitives draw nothing
// and leave no trace; zero instances means the plain indexed call, not an instanced one with no
// instances.
void draw(GfxDrawContext c, const char* routine, uint32_t prims, uint32_t baseIndex, int32_t baseVertex,
          uint32_t instances = 0) {
  if (prims == 0) return;
  R_TraceRoutineDraw(c, routine, prims, baseIndex, baseVertex, instances);
  const GfxDrawPrimArgs args{prims, baseIndex, baseVertex};
  R_FlushSlotBindings(c.device);
  if (instances)
    R_DrawIndexedPrimsInstanced(c.device, &args, instances);
  else
    R_DrawIndexedPrims(c.device, &args);
}

// Depth range of the scene or the full range.
void sceneDepthRange(GfxDrawContext c) {
  // Mode 0 is chosen when the source carries the scene depth range flag, -1 otherwise. The range
  // is set only if it differs from the device's current mode and a device context exists.
  const int32_t mode = (c.source->flags & R_SOURCE_FLAG_SCENE_DEPTH_RANGE) ? 0 : -1;
  if (c.device->depthRangeMode != mode && c.device->context) R_SetDepthRange(c.device, mode);
}

// The format reaches the shader and layout choice through the device state, so it has to be stored
// before that call.
void setFormat(GfxDrawContext c, uint32_t format) {
  c.device->vertexFormat = format;
  R_SetVertexShaderAndLayout(c.device);
}

// Vertices already in world space: the identity placement.
constexpr GfxPlacement IDENTITY_PLACEMENT{{0, 0, 0, 1}, {0, 0, 0}, 1};
// A placement no surface has: the next placement set writes the matrix.
constexpr GfxPlacement NO_PLACEMENT{{0, 0, 0, 0}, {0, 0, 0}, 0};

// Placements are compared by address, not by content. A placement rewritten in place at the same
// address would keep the old world matrix, and the one passed in must stay alive while it is the
// current one.
void setPlacement(GfxSourceState* s, const GfxPlacement* p) {
  if (s->currentPlacement == p) return;
  R_SetWorldMatrix(s, p);
  s->currentPlacement = p;
}

// The common prologue of the mesh routines whose vertices are in world
// space.
void meshPrologue(GfxDrawContext c, uint32_t format) {
  // Done once for a batch. The per-object upload comes last, after the matrix, depth hack, format
  // and range are set; routines that change lighting or constants between records upload those
  // arguments again themselves.
  R_UploadStableArgs(c);
  setPlacement(c.source, &IDENTITY_PLACEMENT);
  R_SetDepthHack(c.source, 0);
  setFormat(c, format);
  sceneDepthRange(c);
  R_UploadPerObjectArgs(c);
}

// Finds the end of the batch: the records from p on whose first 8 bytes equal those of the first.
// With 24-byte records whose words are A, A, B it answers p + 48. The first record is read without
// a check against end, so there must be at least one, and the answer is always past it.
const uint8_t* sameWordEnd(const uint8_t* p, const uint8_t* end, uint32_t elem) {
  uint64_t first;
  std::memcpy(&first, p, 8);
  const uint8_t* q = p + elem;
  while (q < end) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    if (w != first) break;
    q += elem;
  }
  return q;
}

// Two surfaces share a batch when the masked parts of both key words agree; bits outside the masks
// may differ, and the loops have to handle those for each surface.
bool sameBatch(const DrawSurf& a, const DrawSurf& b) {
  return (a.fields & R_BATCH_MASK_W0) == (b.fields & R_BATCH_MASK_W0) &&
         (a.sortKey & R_BATCH_MASK_W1) == (b.sortKey & R_BATCH_MASK_W1);
}

const GfxMergeFrame* frameOf(const GfxMergeEnv* env) { return env ? env->frame : nullptr; }

// Looks up a surface's record in the frame's table of 32-bit words and answers null if the frame
// or table is missing or the record would run past its end. A 16-byte record at word 10 needs 56
// bytes, so a table of 13 words gives null and one of 14 gives the record. The sum is done in
// size_t so that a large word index cannot wrap.
template <typename T>
const T* surfaceRecord(const GfxMergeEnv* env, uint64_t w0) {
  const GfxMergeFrame* f = frameOf(env);
  if (!f || !f->surfaceData) return nullptr;
  const uint32_t word = R_DrawSurfRecordWord(w0);
  if (size_t(word) * 4 + sizeof(T) > size_t(f->surfaceDataWords) * 4) return nullptr;
  return reinterpret_cast<const T*>(f->surfaceData + word);
}

void bindPair(GfxDrawContext c, const GfxMeshBufferPair& pair) {
  const GfxMeshBuffers mesh{pair.indexBuffer, pair.vertexBuffer, pair.stride};
  R_SetMeshBuffers(c.device, &mesh);
}

// For these technique types R_SetupEntityConstants keeps the model velocity constant up to date;
// the world batch routine does so itself, for type 57 only.
bool isVelocityTechnique(uint32_t t) { return t == 0 || t == 3 || t == 57; }

// Draws the records of [p, end) (each with its index byte offset and
// triangle count), one call for each run of records whose triangles follow
// one another in the index buffer. relight(record, flush) sees every record
// first: it returns false to skip the record, and before it changes the
// lighting state it calls flush to draw the pending run under the old one.
template <typename Record, typename Relight>
void drawTriangleRuns(GfxDrawContext c, const char* routine, const uint8_t* p, const uint8_t* end,
                      Relight relight) {
  // The run gathered so far: pendingPrims triangles from index pendingFirst on. A count of 0 means
  // that no run is open.
  uint32_t pendingPrims = 0, pendingFirst = 0;
  auto flush = [&] {
    if (pendingPrims) {
      R_UploadPerPrimArgs(c);
      draw(c, routine, pendingPrims, pendingFirst, 0);
    }
    // With the count at 0 the next record cannot join, even if its indices follow on directly.
    // That is what keeps records on either side of a lighting change in separate draws.
    pendingPrims = 0;
  };
  for (; p < end; p += sizeof(Record)) {
    Record r;
    // Copied out, since the byte pointer promises no alignment for the record type.
    std::memcpy(&r, p, sizeof(r));
    // A skipped record neither draws nor ends the pending run.
    if (!relight(r, flush)) continue;
    // Indices are 16 bits wide, so the byte offset is halved to get an index number.
    const uint32_t first = r.indexByteOffset / 2;
    // A run of 2 triangles from index 0 covers indices 0 to 5, so a record at byte offset 12
    // (index 6) joins it, while one at offset 18 (index 9) starts a new draw.
    if (pendingPrims && pendingFirst + pendingPrims * 3 == first) {
      pendingPrims += r.triCount;
      continue;
    }
    flush();
    pendingFirst = first;
    pendingPrims = r.triCount;
  }
  // The last run has no following record to push it out.
  flush();
}

}  // namespace

// The release store pairs with the acquire load in R_TraceRoutineDraw: a thread that sees the new
// pointer also sees what was written before it was set. Null turns tracing off.
void R_SetRoutineDrawTrace(GfxRoutineDrawTrace trace) { g_trace.store(trace, std::memory_order_release); }

void R_TraceRoutineDraw(GfxDrawContext c, const char* routine, uint32_t primCount, uint32_t baseIndex,
                        int32_t baseVertex, uint32_t instances) {
  // Loaded once into a local, so the pointer tested is the one called even if another thread
  // clears it in between. A call already under way can therefore still reach the old function.
  const GfxRoutineDrawTrace trace = g_trace.load(std::memory_order_acquire);
  if (!trace) return;
  trace(GfxRoutineDraw{routine, c.device->passIndex, primCount, baseIndex, baseVertex, instances,
                         c.device->vertexFormat, c.device->topology,
                         c.source ? c.source->worldLighting : nullptr, R_CurrentBatchSurfaceType()});
}

// Where a buffer's arguments start in the frame's shared table. Buffer 1 has entries 0 to 255,
// buffer 0 has 256 to 511, and the later ones follow in blocks of 2048, so buffer 3 starts at
// 2560. The sizes must agree with R_CodeMeshArgShare or the blocks would overlap.
uint32_t R_CodeMeshArgBase(uint32_t b) {
  if (b == 0) return 256;  // translucent
  if (b == 1) return 0;    // emissive
  return 512 + 2048 * (b - 2);
}
uint32_t R_CodeMeshArgShare(uint32_t b) { return b < 2 ? 256 : 2048; }

// ---- shared steps ----

bool R_WorldTechniqueIsLit(GfxDrawContext c) {
  // Type 3 counts as lit too, unless its material is named "depthprepass". A type 3 material
  // without a record or a name is taken as lit.
  const uint32_t t = c.device->techniqueType;
  if (t == R_TECH_LIT) return true;
  if (t != 3) return false;
  const GfxMaterialRecord* m = R_MaterialRecord(c.device->material);
  return !(m && m->name && std::strcmp(m->name, "depthprepass") == 0);
}

// Modes 0, 1 and 3 to 6 mark the stencil; mode 2 and those above 6 do not. Even in a marking mode
// the technique type must be at least 6 and the entity must have one of the stencil bits.
bool R_EntityStencilApplies(uint32_t mode, uint32_t techniqueType, uint32_t flags) {
  const bool marks = mode <= 1 || (mode >= 3 && mode <= 6);
  return marks && techniqueType >= 6 && (flags & R_ENTITY_STENCIL_BITS);
}

void R_ApplyEntityStencil(GfxDrawContext c, uint32_t flags) {
  if (R_EntityStencilApplies(c.source->depthStencilMode, c.device->techniqueType, flags))
    R_SetSurfaceStencil(c, flags);
}

void R_SetupEntityConstants(GfxDrawContext c, const GfxMergeEnv* env, uint64_t w0, uint32_t* entityFlags) {
  // Stays at its defaults when the surface has no draw info or its index is out of range, so the
  // constants are still set and do not linger from the entity before.
  GfxEntityDrawInfo info{};
  const GfxMergeFrame* f = frameOf(env);
  if (R_DrawSurfHasEntityInfo(w0) && f && f->entityInfo) {
    // The record names its draw info by index in its first word.
    const uint32_t* record = surfaceRecord<uint32_t>(env, w0);
    if (record && *record < f->entityInfoCount) info = f->entityInfo[*record];
  }
  if (entityFlags) *entityFlags = info.flags;
  // A true answer from the setter is what calls for the stable arguments to be uploaded a second
  // time, after the caller's own upload.
  if (R_SetEntitySurfaceConstants(c.source, c, &info)) R_UploadStableArgs(c);
  const GfxMaterialRecord* m = R_MaterialRecord(c.device->material);
  // Only for materials with sort flag 0x4, outside technique type 0 and the SSS stencil modes. The
  // second component tells whether the entity has any stencil bit.
  if (m && (m->sortFlags & 0x4) && c.device->techniqueType != 0 && !R_IsSssStencilMode(c.source->depthStencilMode))
    R_SetCodeConstant(c.source, CONST_SRC_CODE_SSS_MRT_OFF_SHADER_OFF, 1.0f,
                      (info.flags & R_ENTITY_STENCIL_BITS) ? 1.0f : 0.0f, 0.0f, 0.0f);
  if (isVelocityTechnique(c.device->techniqueType)) {
    // Depth-hacked entities follow the view model switch, all others the model switch.
    const float v = (info.flags & R_ENTITY_DEPTH_HACK) ? dvarBoolScalar(rdv.r_mbDebugViewModelVelocityScalar)
                                                       : dvarBoolScalar(rdv.r_mbDebugModelVelocityScalar);
    // The constant is written only when its first component changes; the other three are always
    // written as 0, so comparing that one is enough.
    if (c.source->input.consts[CONST_SRC_CODE_MODEL_VELOCITY_PARMS][0] != v)
      R_SetCodeConstant(c.source, CONST_SRC_CODE_MODEL_VELOCITY_PARMS, v, 0.0f, 0.0f, 0.0f);
  }
}

namespace {
// Begin and end of eye-relative drawing both come through here, so the matrix groups get a new
// version when the offset is set and again when it is cleared. A listed group at or past
// R_CODE_MATRIX_GROUPS is passed over.
void setEyeOffsets(GfxSourceState* s, const float* eye, const float* prevEye) {
  R_SetCodeConstant(s, CONST_SRC_CODE_WORLD_MATRIX_EYE_OFFSET, eye[0], eye[1], eye[2], 0.0f);
  R_SetCodeConstant(s, CONST_SRC_CODE_PREV_FRAME_WORLD_MATRIX_EYE_OFFSET, prevEye[0], prevEye[1], prevEye[2], 0.0f);
  for (uint32_t g : {10u, 11u, 13u, 14u, 16u, 17u})
    if (g < R_CODE_MATRIX_GROUPS) R_RaiseMatrixVersion(s, g);
}
}  // namespace

void R_BeginEyeRelativeWorld(GfxSourceState* s) {
  // The flag makes a repeated begin harmless, but it does not count: after two begins the first
  // end already clears the offsets.
  if (s->eyeRelativeWorldSet) return;
  s->eyeRelativeWorldSet = 1;
  setEyeOffsets(s, s->eyeOrigin, s->prevEyeOrigin);
}

void R_EndEyeRelativeWorld(GfxSourceState* s) {
  if (!s->eyeRelativeWorldSet) return;
  s->eyeRelativeWorldSet = 0;
  static constexpr float zero[3] = {0, 0, 0};
  setEyeOffsets(s, zero, zero);
}

// ---- tessellation level ----

int32_t R_SubdomainLevel(const float* o, const Mat44& vp, const Mat44& proj, const float* eye, const float* centre,
                         const float* half, float scale) {
  // o: three rows of the object matrix and the translation (4 x 3).
  float p[3];
  // The box centre, turned by the object's rows, moved by its translation and taken relative to
  // the eye. Since the eye is subtracted here, vp is applied to an eye-relative position.
  for (int i = 0; i < 3; ++i)
    p[i] = centre[0] * o[0 * 3 + i] + centre[1] * o[1 * 3 + i] + centre[2] * o[2 * 3 + i] + o[9 + i] - eye[i];
  // Positions are row vectors, so the fourth column of the matrix gives clip w, the only clip
  // coordinate needed here.
  const float col[3] = {vp[0][3], vp[1][3], vp[2][3]};
  const float w = p[0] * col[0] + p[1] * col[1] + p[2] * col[2] + vp[3][3];
  float e = 0.0f;
  // Adds up how much each half extent can change w. Absolute values let every axis count towards
  // the worst case, whichever way it points.
  for (int r = 0; r < 3; ++r) {
    const float dot = o[r * 3 + 0] * col[0] + o[r * 3 + 1] * col[1] + o[r * 3 + 2] * col[2];
    e += std::fabs(dot * half[r]);
  }
  // The smallest w of any corner of the box, so the level follows the nearest part and not the
  // centre.
  const float wNear = w - e;
  const int32_t limit = dvarInt(rdv.r_subdomainLimit, 3);
  // The box reaches the eye's plane or lies behind it. It gets the highest level, and the division
  // below never sees zero or a negative number.
  if (wNear < 0.001f) return limit;
  // The level rises as the box gets nearer. With proj[1][1], both scales at 1 and the factor at
  // 60, the product is 0.9375 / wNear: 0.47 at a wNear of 2, which floors to level 0, and 3.75 at
  // 0.25, which floors to level 3.
  const float level = proj[1][1] / wNear * scale * dvarFloat(rdv.r_tessellationFactor, 60.0f) *
                      dvarFloat(rdv.r_subdomainScale, 1.0f) * 0.015625f;
  // Only the upper end is limited here; R_SubdomainInstanceCount clamps both ends of what it is
  // given.
  return std::min(limit, int32_t(std::floor(level)));
}

int32_t R_SubdomainLevelWorld(const Mat44& vp, const Mat44& proj, const float* eye, const float* centre,
                              const float* half, float scale) {
  // Centre and extents are already in world space: unit axes and no translation leave them as they
  // are.
  static constexpr float IDENTITY[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  return R_SubdomainLevel(IDENTITY, vp, proj, eye, centre, half, scale);
}

// Levels outside 0 to 3 take the nearest entry: -1 gives 1 instance and 5 gives 12.
uint32_t R_SubdomainInstanceCount(int32_t level) {
  static constexpr uint32_t COUNTS[4] = {1, 4, 9, 12};
  return COUNTS[std::clamp(level, 0, 3)];
}

// ---- type 8: world surfaces ----

void R_DrawWorldSurfaceBatch(GfxDrawContext c, GfxDrawSurfRun* run) {
  const bool lit = R_WorldTechniqueIsLit(c);
  // A hull shader takes its input as patches, so this decides both the topology and whether a
  // tessellation level is worked out for each surface.
  const bool hull = passHasHull(c.device);
  R_UploadStableArgs(c);
  setPlacement(c.source, &IDENTITY_PLACEMENT);
  R_SetDepthHack(c.source, 0);
  R_SetPrimitiveTopology(c.device, hull ? TOPOLOGY_PATCH3 : TOPOLOGY_TRIANGLES);
  const auto* technique = static_cast<const GfxTechnique*>(c.device->technique);
  const GfxMaterialRecord* m = R_MaterialRecord(c.device->material);
  uint32_t format = FORMAT_WORLD;
  // Only a technique with flag 0x8 takes the format of its material's technique set; the others
  // keep the base world format.
  if (technique && (technique->flags & 0x8) && m && m->techniqueSet) format += m->techniqueSet->worldVertexFormat;
  setFormat(c, format);
  sceneDepthRange(c);
  // Without lighting one upload serves the whole batch. A lit batch uploads in the loop instead,
  // once the lightmap and probe are bound.
  if (!lit) R_UploadPerObjectArgs(c);
  const GfxMergeFrame* f = frameOf(run->env);
  if (f) R_SetIndexBuffer(c.device, f->worldIndexBuffer);
  // The batch is measured against its first surface, which is read here unchecked: the run must
  // not be empty.
  const DrawSurf first = *run->current;
  // All bits set matches no key word whose mask leaves out a bit, so the first lit surface binds
  // its textures.
  uint64_t lastW0 = ~uint64_t(0), lastW1 = ~uint64_t(0);
  const bool velocity = !lit && c.device->techniqueType == 57;
  do {
    const DrawSurf& s = *run->current;
    const GfxWorldSurfaceRecord* record = surfaceRecord<GfxWorldSurfaceRecord>(run->env, s.fields);
    // A surface without a record or with a placement index out of range is drawn at the identity.
    // The address is the one set in the prologue, so the matrix is not written again as long as no
    // other placement came between.
    const GfxPlacement* placement = &IDENTITY_PLACEMENT;
    if (record && f && f->placements && record->placement < f->placementCount)
      placement = &f->placements[record->placement];
    if (velocity) {
      const float v = dvarBoolScalar(rdv.r_mbDebugModelVelocityScalar);
      if (c.source->input.consts[CONST_SRC_CODE_MODEL_VELOCITY_PARMS][0] != v)
        R_SetCodeConstant(c.source, CONST_SRC_CODE_MODEL_VELOCITY_PARMS, v, 0.0f, 0.0f, 0.0f);
      R_SetPrevWorldMatrixCached(c.source, placement);
    }
    // The loop condition keeps the masked sort key the same throughout the batch, so after the
    // first surface only a change in the lit bits of the fields brings a rebind.
    if (lit && ((s.fields & R_LIT_CHANGE_MASK_W0) != lastW0 || (s.sortKey & R_BATCH_MASK_W1) != lastW1)) {
      lastW0 = s.fields & R_LIT_CHANGE_MASK_W0;
      lastW1 = s.sortKey & R_BATCH_MASK_W1;
      R_SetLightmapTextures(c, R_DrawSurfLightmap(s.fields));
      R_SetProbeTexture(c, R_DrawSurfProbe(s.fields));
      R_UploadPerObjectArgs(c);
      // Reports a rebind, not a draw: the primitive count field carries the lightmap index here,
      // so a trace reader must tell the two apart by the routine name.
      R_TraceRoutineDraw(c, "world rebind", R_DrawSurfLightmap(s.fields), 0, 0, 0);
    }
    // Has to come before the per-primitive upload below, so that the matrix is this surface's own.
    setPlacement(c.source, placement);
    const GfxMergeWorldSurface* surf =
        record && f && f->worldSurfaces && record->surface < f->worldSurfaceCount ? &f->worldSurfaces[record->surface]
                                                                                   : nullptr;
    // A surface that cannot be found draws nothing, but the run still moves past it.
    if (surf) {
      R_SetStreamSource(c.device, surf->vertexBuffer, 0, surf->stride);
      R_UploadPerPrimArgs(c);
      if (hull) {
        const int32_t level = R_SubdomainLevelWorld(c.source->viewParms.viewProjectionMatrix,
                                                    c.source->viewParms.projectionMatrix, c.source->eyeOrigin,
                                                    surf->centre, surf->halfExtent, surf->tessellationScale);
        // Level 0 is one plain draw, passed as 0 instances. From level 1 on the patch is
        // instanced: level 2 draws 9 instances of the same triangles.
        draw(c, "world", surf->triCount, surf->firstIndex, 0, level == 0 ? 0 : R_SubdomainInstanceCount(level));
      } else {
        draw(c, "world", surf->triCount, surf->firstIndex, 0);
      }
    }
    ++run->current;
  } while (run->current < run->end && sameBatch(*run->current, first));
  R_SetPrimitiveTopology(c.device, TOPOLOGY_TRIANGLES);
}

// ---- entity routines ----

namespace {

// The common entity set-up: stencil marks, depth hack and range from the
// entity's flags, the constants. Answers the entity flags.
uint32_t entityPrologue(GfxDrawContext c, const GfxDrawSurfRun* run, uint32_t format) {
  R_UploadStableArgs(c);
  uint32_t flags = 0;
  // The flags read here steer the stencil, depth hack and depth range steps below, so this has to
  // run before them.
  R_SetupEntityConstants(c, run->env, run->current->fields, &flags);
  R_ApplyEntityStencil(c, flags);
  R_SetDepthHack(c.source, flags & R_ENTITY_DEPTH_HACK);
  setFormat(c, format);
  // The range follows the entity's depth hack flag alone: 1 with it, -1 without. The scene range
  // flag of the source is not looked at, unlike in sceneDepthRange.
  const int32_t mode = (flags & R_ENTITY_DEPTH_HACK) ? 1 : -1;
  if (c.device->depthRangeMode != mode && c.device->context) R_SetDepthRange(c.device, mode);
  return flags;
}

uint32_t modelFormat(uint32_t surfaceFlags) {
  // Both bits of 0x60 are needed for format 9, and that test goes first: 0x68 gives 9, 0x28 gives
  // 3 and 0x20 alone gives 1.
  if ((surfaceFlags & 0x60) == 0x60) return 9;
  if (surfaceFlags & 0x8) return 3;
  return 1;
}

void instanceRoutine(GfxDrawContext c, GfxDrawSurfRun* run, uint32_t type) {
  // For these surface types the bits that world surfaces use as lightmap index hold the surface
  // flags.
  const uint32_t surfaceFlags = R_DrawSurfLightmap(run->current->fields);
  const bool hasInfo = frameOf(run->env) && frameOf(run->env)->entityInfo;
  // Without entity info there are no flags to read, so the depth hack and range are put to their
  // plain values here, clearing what an earlier entity may have set.
  if (!hasInfo) {
    R_UploadStableArgs(c);
    R_SetDepthHack(c.source, 0);
    setFormat(c, modelFormat(surfaceFlags));
    if (c.device->depthRangeMode != -1 && c.device->context) R_SetDepthRange(c.device, -1);
  } else {
    entityPrologue(c, run, modelFormat(surfaceFlags));
  }
  if (type == 13) R_SetPrimitiveTopology(c.device, TOPOLOGY_PATCH16);
  // The lit technique takes precedence: a lit run uses the lit path whether or not the frame has
  // entity info.
  const GfxInstancePath path = c.device->techniqueType == R_TECH_LIT ? R_INSTANCE_PATH_LIT
                               : hasInfo                             ? R_INSTANCE_PATH_ENTITY
                                                                     : R_INSTANCE_PATH_PLAIN;
  const DrawSurf* before = run->current;
  R_DrawInstanceRun(c, run, type, path);
  // If the path drew nothing and left the cursor alone, one surface is stepped over, so the run
  // always moves on.
  if (run->current == before) ++run->current;
  if (type == 13) R_SetPrimitiveTopology(c.device, TOPOLOGY_TRIANGLES);
}

// Two skinned surfaces draw in one run only for the same entity draw info.
bool sameEntity(const GfxMergeEnv* env, const DrawSurf& a, const DrawSurf& b) {
  const GfxSkinnedSurfaceRecord* ra = surfaceRecord<GfxSkinnedSurfaceRecord>(env, a.fields);
  const GfxSkinnedSurfaceRecord* rb = surfaceRecord<GfxSkinnedSurfaceRecord>(env, b.fields);
  // Two surfaces that both lack a record may share a run; one with and one without may not.
  if (!ra || !rb) return ra == rb;
  return ra->entityInfo == rb->entityInfo;
}

void skinnedRoutine(GfxDrawContext c, GfxDrawSurfRun* run, uint32_t type) {
  const GfxMergeFrame* f = frameOf(run->env);
  const bool lit = c.device->techniqueType == R_TECH_LIT;
  // Entity constants, stencil and depth state are set once, from the run's first surface. That is
  // why the loop stops at a surface of another entity.
  entityPrologue(c, run, 1);
  if (type == 14) R_SetPrimitiveTopology(c.device, TOPOLOGY_PATCH16);
  if (!lit) R_UploadPerObjectArgs(c);
  const DrawSurf first = *run->current;
  // A lit run has a mask of its own, as the loop sets lights and probe for every surface in it; an
  // unlit run sets neither.
  const uint64_t maskW0 = lit ? R_LIT_BATCH_MASK_W0 : R_BATCH_MASK_W0;
  do {
    const DrawSurf& s = *run->current;
    const GfxSkinnedSurfaceRecord* r = surfaceRecord<GfxSkinnedSurfaceRecord>(run->env, s.fields);
    if (lit) {
      // The surface's own lights, then its probe.
      if (r) R_SetSurfaceLights(c.source, r->lightSet, false, false, run->env ? run->env->lighting : nullptr);
      R_SetProbeTexture(c, R_DrawSurfProbe(s.fields));
      R_UploadPerObjectArgs(c);
    }
    // Types 12 and 14 go to subdivision drawing; type 10 is drawn here from the frame's skinned
    // vertices.
    if (r && type != 10) {
      R_DrawSkinnedSubdivSurface(c, r, type);
    } else if (r && f && f->modelSurfaces && r->modelSurface < f->modelSurfaceCount) {
      const GfxModelSurfaceBuffers& m = f->modelSurfaces[r->modelSurface];
      // The stream offset already points at this surface's vertices, 32 bytes each, so the draw
      // below uses base vertex 0.
      R_SetStreamSource(c.device, f->skinnedVertexBuffer, r->streamOffset, 32);
      R_SetIndexBuffer(c.device, m.indexBuffer);
      R_UploadPerPrimArgs(c);
      draw(c, "skinned", m.triCount, 0, 0);
    }
    ++run->current;
  } while (run->current < run->end && (run->current->fields & maskW0) == (first.fields & maskW0) &&
           (run->current->sortKey & R_BATCH_MASK_W1) == (first.sortKey & R_BATCH_MASK_W1) &&
           sameEntity(run->env, first, *run->current));
  R_SetPrimitiveTopology(c.device, TOPOLOGY_TRIANGLES);
}

}  // namespace

// The three instance routines differ only in the type they pass on, and 13 alone switches to
// patches. The skinned ones below work the same way with 10, 12 and 14.
void R_DrawModelInstanceBatch(GfxDrawContext c, GfxDrawSurfRun* run) { instanceRoutine(c, run, 9); }
void R_DrawSubdivModelBatch(GfxDrawContext c, GfxDrawSurfRun* run) { instanceRoutine(c, run, 11); }
void R_DrawSubdivPatchBatch(GfxDrawContext c, GfxDrawSurfRun* run) { instanceRoutine(c, run, 13); }
void R_DrawSkinnedModelBatch(GfxDrawContext c, GfxDrawSurfRun* run) { skinnedRoutine(c, run, 10); }
void R_DrawSkinnedSubdivBatch(GfxDrawContext c, GfxDrawSurfRun* run) { skinnedRoutine(c, run, 12); }
void R_DrawSkinnedSubdivPatchBatch(GfxDrawContext c, GfxDrawSurfRun* run) { skinnedRoutine(c, run, 14); }

GfxDrawSurfRoutine R_DrawSurfRoutine(uint32_t type) {
  // Indexed by type minus 8, so the order must follow the type numbers: type 12 finds entry 4, the
  // skinned subdivision routine. Types outside 8 to 14 give null, which callers must check.
  static constexpr GfxDrawSurfRoutine TABLE[7] = {R_DrawWorldSurfaceBatch,  R_DrawModelInstanceBatch,
                                                  R_DrawSkinnedModelBatch,  R_DrawSubdivModelBatch,
                                                  R_DrawSkinnedSubdivBatch, R_DrawSubdivPatchBatch,
                                                  R_DrawSkinnedSubdivPatchBatch};
  return type >= 8 && type <= 14 ? TABLE[type - 8] : nullptr;
}

// ---- the kinds' routines ----

void R_DrawTypedSurfaceBatch(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint64_t packed) {
  (void)packed;
  // The routine works on a local run built from the kind's cursors. The first surface is read at
  // once to find its type, so the kind must have one left.
  GfxDrawSurfRun run{reinterpret_cast<const DrawSurf*>(cur->current[kind]),
                     reinterpret_cast<const DrawSurf*>(cur->end[kind]), cur->env};
  const GfxDrawSurfRoutine routine = R_DrawSurfRoutine(R_DrawSurfType(run.current->sortKey));
  // Only types 8-14 have a routine: any other batch is passed over.
  if (!routine) return;
  routine(c, &run);
  // The kind's cursor moves only here, to where the routine stopped.
  cur->current[kind] = reinterpret_cast<const uint8_t*>(run.current);
}

void R_DrawCodeMeshBatch(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint64_t packed) {
  (void)packed;
  const uint8_t* p = cur->current[kind];
  const uint8_t* end = sameWordEnd(p, cur->end[kind], sizeof(GfxCodeMeshRecord));
  const GfxMergeFrame* f = frameOf(cur->env);
  // Kept inside the buffer table; without a frame it is 0 and no buffers are bound.
  const uint32_t b = f ? std::min(f->codeMeshBuffer, R_CODE_MESH_BUFFERS - 1) : 0;
  meshPrologue(c, 2);
  static constexpr float zero[4] = {0, 0, 0, 0};
  R_SetCodeConstantVec(c.source, CONST_SRC_CODE_CODE_MESH_ARG_0, zero);
  R_SetCodeConstantVec(c.source, CONST_SRC_CODE_CODE_MESH_ARG_1, zero);
  if (f) {
    R_SetIndexBuffer(c.device, f->codeMesh[b].indexBuffer);
    R_SetStreamSource(c.device, f->codeMesh[b].vertexBuffer, 0, f->codeMesh[b].stride);
  }
  uint32_t pendingPrims = 0, pendingFirst = 0;
  int32_t pendingBase = 0;
  auto flush = [&] {
    if (pendingPrims) {
      R_UploadPerPrimArgs(c);
      draw(c, "code mesh", pendingPrims, pendingFirst, pendingBase);
    }
    pendingPrims = 0;
  };
  for (; p < end; p += sizeof(GfxCodeMeshRecord)) {
    GfxCodeMeshRecord r;
    std::memcpy(&r, p, sizeof(r));
    const uint32_t first = r.indexByteOffset / 2;
    if (r.argCount != 0) {
      // The pending run must be drawn before the constants change, or it would get this record's
      // arguments.
      flush();
      // Two argument constants exist; the arguments are read only inside
      // the buffer's share of the frame's table.
      const uint32_t share = R_CodeMeshArgShare(b);
      // The count is cut to what is left of the share: with a share of 256, index 255 and 2
      // arguments asked for, 1 is read. The test of the index comes first, so the subtraction
      // cannot wrap.
      const uint32_t count = r.argIndex < share ? std::min<uint32_t>({r.argCount, 2u, share - r.argIndex}) : 0;
      for (uint32_t i = 0; i < count && f && f->codeMeshArgs; ++i)
        R_SetCodeConstantVec(c.source, CONST_SRC_CODE_CODE_MESH_ARG_0 + i,
                             f->codeMeshArgs[R_CodeMeshArgBase(b) + r.argIndex + i]);
      R_UploadPerObjectArgs(c);
      R_UploadPerPrimArgs(c);
    } else if (pendingPrims && pendingFirst + pendingPrims * 3 == first && pendingBase == r.baseVertex) {
      // Joining needs the same base vertex as well as adjoining indices, because one draw call has
      // just one base vertex.
      pendingPrims += r.triCount;
      continue;
    } else {
      flush();
    }
    if (!pendingPrims) {
      // The record opens a new run and is drawn only when a later one fails to join it or the
      // batch ends.
      pendingFirst = first;
      pendingBase = r.baseVertex;
      pendingPrims = r.triCount;
    } else {
      pendingPrims += r.triCount;
    }
  }
  flush();
  cur->current[kind] = end;
}

void R_DrawGlassBatch(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint64_t packed) {
  (void)packed;
  const uint8_t* p = cur->current[kind];
  const uint8_t* end = sameWordEnd(p, cur->end[kind], sizeof(GfxGlassRecord));
  const GfxMergeFrame* f = frameOf(cur->env);
  meshPrologue(c, 1);
  if (f) bindPair(c, f->glass);
  const bool lit = c.device->techniqueType == R_TECH_LIT;
  uint32_t lighting = ~0u;
  drawTriangleRuns<GfxGlassRecord>(c, "glass", p, end, [&](const GfxGlassRecord& r, auto& flush) {
    // Only a lit technique splits the batch by lighting. Records with indices 4, 4, 7 bind twice,
    // and the run gathered under 4 is flushed before the probe for 7 is set.
    if (lit && r.lightingIndex != lighting) {
      flush();
      lighting = r.lightingIndex;
      R_SetProbeTexture(c, r.probe);
      R_UploadPerObjectArgs(c);
    }
    return true;
  });
  cur->current[kind] = end;
}

void R_DrawMarkBatch(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint64_t packed) {
  (void)packed;
  const uint8_t* p = cur->current[kind];
  const uint8_t* end = sameWordEnd(p, cur->end[kind], sizeof(GfxMarkRecord));
  GfxMarkRecord firstRecord;
  std::memcpy(&firstRecord, p, sizeof(firstRecord));
  const GfxMergeFrame* f = frameOf(cur->env);
  // The first record's kind picks the vertex format for the whole batch: the base world format for
  // kind 2, format 1 for the rest.
  meshPrologue(c, firstRecord.markKind == 2 ? 14 : 1);
  if (f) bindPair(c, f->marks);
  const bool lit = c.device->techniqueType == R_TECH_LIT;
  uint32_t lighting = ~0u;
  drawTriangleRuns<GfxMarkRecord>(c, "mark", p, end, [&](const GfxMarkRecord& r, auto& flush) {
    // Marks with 1 in the low 16 bits of the lighting word are left out of lit drawing only. This
    // returns before any flush, so the pending run stays open.
    if (lit && (r.lightingWord & 0xFFFF) == 1) return false;
    if (lit && r.lightingWord != lighting) {
      flush();
      lighting = r.lightingWord;
      // The low five bits of the word are the lightmap index, so 0x23 selects lightmap 3. Kinds 1,
      // 3 and 4 bind no lightmap and set just their probe.
      if (r.markKind != 1 && r.markKind != 3 && r.markKind != 4) R_SetLightmapTextures(c, r.lightingWord & 0x1F);
      R_SetProbeTexture(c, r.probe);
      R_UploadPerObjectArgs(c);
    }
    return true;
  });
  cur->current[kind] = end;
}

void R_DrawParticleCloud(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint64_t packed) {
  (void)packed;
  const uint8_t* p = cur->current[kind];
  // The records are just the 8-byte word itself, so all those of one batch name the same cloud.
  const uint8_t* end = sameWordEnd(p, cur->end[kind], 8);
  const GfxMergeFrame* f = frameOf(cur->env);
  meshPrologue(c, 29);
  for (; p < end; p += 8) {
    uint64_t s;
    std::memcpy(&s, p, 8);
    // The cloud index sits in bits 16 to 23: a word of 0x50000 names cloud 5.
    const uint32_t index = uint32_t(s >> 16) & 0xFF;
    // An index out of range skips the draw, while the cursor still ends up past the whole batch.
    if (!f || !f->clouds || index >= f->cloudCount) continue;
    const GfxParticleCloudRecord& cloud = f->clouds[index];
    // The cloud is its own placement.
    setPlacement(c.source, &cloud.placement);
    R_SetupParticleCloud(c, index);
    const bool quads = (cloud.flags & R_CLOUD_FLAG_QUADS) != 0;
    bindPair(c, quads ? f->cloudQuads : f->cloudLines);
    R_SetPrimitiveTopology(c.device, quads ? TOPOLOGY_TRIANGLES : uint32_t(D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
    R_UploadPerObjectArgs(c);
    R_UploadPerPrimArgs(c);
    // Each size bit halves the count: 0 gives 1024 particles, 3 gives 128. The cap at 10 keeps at
    // least one particle and the shift within the width of the type.
    const uint32_t particles = 1024u >> std::min(cloud.sizeBits, 10u);
    draw(c, "cloud", (quads ? 6 : 2) * particles, 0, 0);
  }
  R_SetPrimitiveTopology(c.device, TOPOLOGY_TRIANGLES);
  cur->current[kind] = end;
}

void R_DrawSparkBatch(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint64_t packed) {
  (void)packed;
  const uint8_t* p = cur->current[kind];
  const uint8_t* end = sameWordEnd(p, cur->end[kind], 8);
  const GfxMergeFrame* f = frameOf(cur->env);
  meshPrologue(c, 29);
  if (f) R_SetIndexBuffer(c.device, f->sparkIndexBuffer);
  for (; p < end; p += 8) {
    uint64_t s;
    std::memcpy(&s, p, 8);
    // The spark index sits in bits 32 to 47, unlike the cloud index above.
    const uint32_t index = uint32_t(s >> 32) & 0xFFFF;
    if (!f || !f->sparks || index >= f->sparkCount) continue;
    const GfxSparkRecord& spark = f->sparks[index];
    // The first vertex becomes a byte offset of the stream: vertex 100 with a stride of 16 starts
    // at byte 1600. The draw can then use base vertex 0 for every spark.
    R_SetStreamSource(c.device, f->sparkVertexBuffer, spark.firstVertex * f->sparkStride, f->sparkStride);
    R_SetupSpark(c, index);
    R_UploadPerObjectArgs(c);
    R_UploadPerPrimArgs(c);
    draw(c, "spark", spark.primCount, 0, 0);
  }
  cur->current[kind] = end;
}

void R_DrawWorldSurfaceBatchTess(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint64_t packed) {
  const bool lit = R_WorldTechniqueIsLit(c);
  R_SetPrimitiveTopology(c.device, passHasHull(c.device) ? TOPOLOGY_PATCH3 : TOPOLOGY_TRIANGLES);
  meshPrologue(c, FORMAT_WORLD);
  const GfxMergeFrame* f = frameOf(cur->env);
  if (f) R_SetIndexBuffer(c.device, f->worldIndexBuffer);
  (void)packed;
  // Kept before R_SkipKindBatch moves the cursor: the span between the two positions is the batch
  // to draw.
  const uint8_t* begin = cur->current[kind];
  // The runs whose packed surfaces equal the batch's.
  R_SkipKindBatch(cur, kind);
  R_DrawWorldRunSurfaces(c, cur, kind, begin, cur->current[kind], lit);
  R_SetPrimitiveTopology(c.device, TOPOLOGY_TRIANGLES);
}

namespace {

void staticModelRun(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint32_t routine, uint32_t format) {
  // Goes before the stable upload, so that the eye offsets are set by then, and is undone only
  // after the branch has drawn. Later routines then find the offsets back at zero.
  R_BeginEyeRelativeWorld(c.source);
  R_UploadStableArgs(c);
  // The branch writes one world matrix per instance.
  c.source->currentPlacement = &NO_PLACEMENT;
  R_SetDepthHack(c.source, 0);
  setFormat(c, format);
  sceneDepthRange(c);
  R_UploadPerObjectArgs(c);
  const uint8_t* begin = cur->current[kind];
  R_SkipKindBatch(cur, kind);
  R_DrawStaticModelBranch(c, frameOf(cur->env), routine, R_WorldTechniqueIsLit(c), begin, cur->current[kind]);
  R_EndEyeRelativeWorld(c.source);
}

uint32_t staticFormat(GfxDrawContext c) {
  const GfxTechniquePass* p = currentPass(c.device);
  // Only a pass that asks for format 4 or 5 gets its own; a missing pass or any other value falls
  // back to 1. Of the four static-model routines just the plain one uses this.
  if (p && (p->vertexFormat == 4 || p->vertexFormat == 5)) return p->vertexFormat;
  return 1;
}

}  // namespace

void R_DrawStaticModelRunInstanced(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint64_t packed) {
  (void)packed;
  staticModelRun(c, cur, kind, 0, 1);
}
void R_DrawStaticModelRun(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint64_t packed) {
  (void)packed;
  staticModelRun(c, cur, kind, 1, staticFormat(c));
}
void R_DrawStaticModelRunSubdiv(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint64_t packed) {
  (void)packed;
  staticModelRun(c, cur, kind, 2, 1);
}
void R_DrawStaticModelRunPatch(GfxDrawContext c, GfxMergeCursors* cur, uint32_t kind, uint64_t packed) {
  (void)packed;
  staticModelRun(c, cur, kind, 3, 1);
}

// The second argument matters only for the static-model record kinds, where 3 and 5 choose
// instancing, 6 subdivision, 7 patches and the rest the plain routine. A kind without a routine
// gives null.
GfxKindRoutine R_KindRoutine(uint32_t kind, uint32_t typeOrK) {
  switch (kind) {
    case R_KIND_WORLD_RUNS:
    case R_KIND_LIT_WORLD_RUNS:
      return R_DrawWorldSurfaceBatchTess;
    case R_KIND_RECORDS_2:
    case R_KIND_RECORDS_3:
    case R_KIND_RECORDS_6:
    case R_KIND_RECORDS_7:
      if (typeOrK == 3 || typeOrK == 5) return R_DrawStaticModelRunInstanced;
      if (typeOrK == 6) return R_DrawStaticModelRunSubdiv;
      if (typeOrK == 7) return R_DrawStaticModelRunPatch;
      return R_DrawStaticModelRun;
    case R_KIND_DRAW_SURFS:
      return R_DrawTypedSurfaceBatch;
    case R_KIND_PACKED_32:
      return R_DrawCodeMeshBatch;
    case R_KIND_PACKED_24:
      return R_DrawMarkBatch;
    case R_KIND_PACKED_32B:
      return R_DrawGlassBatch;
    case R_KIND_SHORT:
      return R_DrawParticleCloud;
    case R_KIND_SHORT_18:
      return R_DrawSparkBatch;
    default:
      return nullptr;
  }
}
