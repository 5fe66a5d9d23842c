/*
 * Collects the occluders of a frame, ellipsoids from bones and textured boxes from models, as
 * view-space records in one of two frame slots, and creates the buffers that go with them.
 * R_ComputeMdaoSettings picks the mode and distances, R_BeginMdaoFrame empties a slot and stores
 * its view, and the R_AddMdao functions then fill it. Adding takes three steps: claim the object
 * so that it counts once, fade or reject it by distance, then reserve an entry through an atomic
 * counter. Claims, hooks, views and tile buffers live in one process-wide state, so hooks and the
 * frame's view must be in place before gathering begins.
 */
#include "renderer/device/r_mdao.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_quat.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"

namespace {

// Value-initialised by st(), so the claims start at 0 and the hooks and tile buffers start empty.
// The two frame slots each pair with the view of the same index.
struct MdaoState {
  MdaoFrame frames[2];
  MdaoView views[2];
  // Turns true at the first R_BeginMdaoFrame of a slot and stays true; until then
  // R_GetMdaoFrameView answers null.
  bool viewSet[2];
  uint32_t gatherIndex;
  // Claims of the scene DObjs and dynamic models hold the frame's
  // generation: a new frame claims them anew without clearing them.
  std::atomic<uint32_t> generation{1};
  // Indexed by the entity's position in the scene DObj array. A slot equal to the current
  // generation is taken, and any other value is free.
  std::atomic<uint32_t> dobjClaims[R_MAX_SCENE_DOBJS];
  std::atomic<uint32_t> dynModelClaims[R_MDAO_MAX_DYN_MODELS];
  MdaoDynModelSource dynSource;
  MdaoModelHooks modelHooks;
  MdaoTileBuffers tiles;
};
MdaoState& st() {
  // Large (about 600 KB): made at first use (thread-safe), kept for the
  // process.
  static MdaoState* const state = new MdaoState();
  return *state;
}

// These three read a setting that may not be registered yet: a null dvar gives the fallback.
float fl(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
bool on(const dvar* d, bool fallback) { return d ? d->current.enabled : fallback; }
int32_t in(const dvar* d, int32_t fallback) { return d ? d->current.integer : fallback; }

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// World vector into view space (x -left, y up, z forward).
void toView(const MdaoView* view, const float* v, float* out) {
  out[0] = -dot3(v, view->axis[1]);
  out[1] = dot3(v, view->axis[2]);
  out[2] = dot3(v, view->axis[0]);
}
// Points need the view origin taken off first; directions and box edges go through toView
// directly.
void pointToView(const MdaoView* view, const float* p, float* out) {
  const float d[3] = {p[0] - view->origin[0], p[1] - view->origin[1], p[2] - view->origin[2]};
  toView(view, d, out);
}

// Tests the four side planes only, without a near or far plane. Their normals have unit length, so
// the sum is a signed distance that can be compared with the radius; a sphere that touches a plane
// from outside is kept.
bool sphereInside(const MdaoView* view, const float* centre, float radius) {
  for (const auto& p : view->sidePlanes)
    if (dot3(centre, p) + p[3] < -radius) return false;
  return true;
}

float distanceTo(const MdaoView* view, const float* p) {
  const float d[3] = {p[0] - view->origin[0], p[1] - view->origin[1], p[2] - view->origin[2]};
  return std::sqrt(dot3(d, d));
}

// Takes a local vector to world space as a sum of the axis rows, each weighted by one component.
// No translation is applied, so callers add the origin themselves.
void rotate(const Axis axis, const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = v[0] * axis[0][i] + v[1] * axis[1][i] + v[2] * axis[2][i];
}

// Adds each volume a model carries, with one fade for the whole model. With testSides, a volume
// whose bounding sphere lies outside the side planes is left out before it can use up an entry.
void addModelVolumes(MdaoFrame* frame, const MdaoView* view, const XModel* model, const float* origin,
                     const float* quat, float fade, bool testSides) {
  const MdaoModelVolume* volumes = nullptr;
  const uint32_t count = R_GetModelMdaoVolumes(model, &volumes);
  if (!count) return;
  Axis axis;
  UnitQuatToAxis(quat, axis);
  for (uint32_t i = 0; i < count; ++i) {
    MdaoModelVolume v;
    // The record is copied out bytewise, so the source address needs no particular alignment.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(volumes) + size_t(i) * sizeof(v), sizeof(v));
    if (testSides) {
      float local[3], centre[3], half[3];
      for (int k = 0; k < 3; ++k) {
        local[k] = 0.5f * (v.mins[k] + v.maxs[k]);
        half[k] = 0.5f * (v.maxs[k] - v.mins[k]);
      }
      rotate(axis, local, centre);
      for (int k = 0; k < 3; ++k) centre[k] += origin[k];
      // The length of the half extents is the radius of the sphere around the box, which holds for
      // any rotation. Half extents of 1, 2 and 2 give radius 3.
      if (!sphereInside(view, centre, std::sqrt(dot3(half, half)))) continue;
    }
    R_AddMdaoVolume(frame, view, origin, axis, v.mins, v.maxs, v.dimensions, fade, v.texture);
  }
}

// Nulls the pointer after the release, so a second call, or one after a failed creation, does
// nothing.
void releaseView(ID3D11ShaderResourceView*& v) {
  if (v) v->Release();
  v = nullptr;
}
void releaseUav(ID3D11UnorderedAccessView*& v) {
  if (v) v->Release();
  v = nullptr;
}
// Buffers come from R_CreateGpuBuffer and go back through R_ReleaseGpuBuffer, not through a plain
// Release like the views.
void releaseBuffer(ID3D11Buffer*& b) {
  if (b) R_ReleaseGpuBuffer(b);
  b = nullptr;
}

// A dynamic buffer is written by the CPU and only read by shaders, because Direct3D 11 allows no
// unordered access on dynamic resources. The other kind is written by the GPU and gets both
// bindings. Returns null on failure, which bufferView and bufferUav pass on.
ID3D11Buffer* structured(uint32_t bytes, uint32_t stride, bool dynamic) {
  D3D11_BUFFER_DESC d{bytes,
                      dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT,
                      dynamic ? uint32_t(D3D11_BIND_SHADER_RESOURCE)
                              : uint32_t(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS),
                      dynamic ? uint32_t(D3D11_CPU_ACCESS_WRITE) : 0u,
                      D3D11_RESOURCE_MISC_BUFFER_STRUCTURED,
                      stride};
  ID3D11Buffer* b = nullptr;
  if (FAILED(R_CreateGpuBuffer(&d, nullptr, &b))) return nullptr;
  return b;
}
ID3D11ShaderResourceView* bufferView(ID3D11Buffer* b, uint32_t elements) {
  ID3D11Device* device = R_GetCreatedDevice();
  if (!b || !device) return nullptr;
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  // A view of a structured buffer must have the unknown format; the element size comes from the
  // buffer's stride.
  d.Format = DXGI_FORMAT_UNKNOWN;
  d.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
  d.Buffer = {0, elements};
  ID3D11ShaderResourceView* v = nullptr;
  if (FAILED(device->CreateShaderResourceView(b, &d, &v))) return nullptr;
  return v;
}
ID3D11UnorderedAccessView* bufferUav(ID3D11Buffer* b, uint32_t elements) {
  ID3D11Device* device = R_GetCreatedDevice();
  if (!b || !device) return nullptr;
  D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
  d.Format = DXGI_FORMAT_UNKNOWN;
  d.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  d.Buffer = {0, elements, 0};
  ID3D11UnorderedAccessView* v = nullptr;
  if (FAILED(device->CreateUnorderedAccessView(b, &d, &v))) return nullptr;
  return v;
}

}  // namespace

// ===========================================================================
// Settings
// ===========================================================================

void R_ComputeMdaoSettings(MdaoSettings* out, const RefDefAmbientOcclusion& v) {
  // With the tweaks on, the dvars replace the values of the view's definition, and the mode can
  // only be 2 or 0 before the limits below apply.
  if (on(rdv.r_mdaoUseTweaks, false)) {
    out->mode = on(rdv.r_mdao, true) ? 2 : 0;
    out->cullDistance = fl(rdv.r_mdaoOccluderCullDistance, 1000.0f);
    out->fadeStart = fl(rdv.r_mdaoOccluderFadeOutStartDistance, 900.0f);
    out->capsuleStrength = fl(rdv.r_mdaoCapsuleStrength, 1.0f);
    out->volumeStrength = fl(rdv.r_mdaoVolumeStrength, 1.0f);
  } else {
    out->mode = v.mdao;
    out->cullDistance = v.mdaoOccluderCullDistance;
    out->fadeStart = v.mdaoOccluderFadeOutStartDistance;
    out->capsuleStrength = v.mdaoCapsuleStrength;
    out->volumeStrength = v.mdaoVolumeStrength;
  }
  // The strength is read from the view's definition even when the tweaks are on. A strength that
  // is not above zero (NaN included), an r_ssaoLimit of 0 or a depth prepass set to 0 forces mode
  // 0, which makes the adding functions return at once. Otherwise r_mdaoLimit caps the mode: mode
  // 2 under a limit of 1 becomes 1.
  const float strength = on(rdv.r_hemiAoEnable, false) ? v.hemiAoStrength : v.ssaoStrength;
  // An unregistered r_depthPrepass does not count as switched off, hence the test of the pointer
  // before its value.
  const bool noPrepass = rdv.r_depthPrepass && in(rdv.r_depthPrepass, 0) == 0;  // "None"
  if (!(strength > 0.0f) || in(rdv.r_ssaoLimit, 2) == 0 || noPrepass)
    out->mode = 0;
  else
    out->mode = std::min(out->mode, in(rdv.r_mdaoLimit, 2));
}

// Derives the side planes from the camera axes and half-angle tangents. A point is within the left
// side when its left component is at most tanHalfFovX times its forward component; the other sides
// follow the same pattern. All four planes pass through the view origin.
void R_BuildMdaoView(MdaoView* out, const GfxViewParms& parms, const MdaoSettings& settings) {
  std::memcpy(out->origin, parms.origin, sizeof(out->origin));
  std::memcpy(out->axis, parms.axis, sizeof(out->axis));
  out->settings = settings;
  const float* f = parms.axis[0];
  const float* l = parms.axis[1];
  const float* u = parms.axis[2];
  const float tx = parms.tanHalfFovX, ty = parms.tanHalfFovY;
  // Left, right, top, bottom: inside when the point lies within the cone.
  const float sides[4][3] = {{tx * f[0] - l[0], tx * f[1] - l[1], tx * f[2] - l[2]},
                             {tx * f[0] + l[0], tx * f[1] + l[1], tx * f[2] + l[2]},
                             {ty * f[0] - u[0], ty * f[1] - u[1], ty * f[2] - u[2]},
                             {ty * f[0] + u[0], ty * f[1] + u[1], ty * f[2] + u[2]}};
  for (int i = 0; i < 4; ++i) {
    const float len = std::sqrt(dot3(sides[i], sides[i]));
    // Normalised because sphereInside compares plane distances with a radius. A zero-length normal
    // stays zero, and such a plane rejects nothing.
    const float s = len > 0.0f ? 1.0f / len : 0.0f;
    for (int k = 0; k < 3; ++k) out->sidePlanes[i][k] = sides[i][k] * s;
    out->sidePlanes[i][3] = -dot3(out->sidePlanes[i], parms.origin);
  }
}

// Returns false beyond the cull distance and leaves outFade unwritten, so callers must test the
// result before using it.
bool R_MdaoFadeFactor(const MdaoView* view, const float* position, float* outFade) {
  const MdaoSettings& s = view->settings;
  const float distance = distanceTo(view, position);
  if (distance > s.cullDistance) return false;
  // The lower bound of 0.01 avoids a division by zero when both distances are equal. With a fade
  // start of 900, a cull distance of 1000 and a distance of 950, t is 0.5; a volume strength of 1
  // then gives a fade of 0.5, and a strength of 0.5 gives 0.75.
  const float t = std::clamp((distance - s.fadeStart) / std::max(s.cullDistance - s.fadeStart, 0.01f), 0.0f, 1.0f);
  *outFade = 1.0f - (1.0f - t) * s.volumeStrength;
  return true;
}

// ===========================================================================
// Gathering
// ===========================================================================

void R_AddMdaoVolume(MdaoFrame* frame, const MdaoView* view, const float* origin, const float (*axis)[3],
                     const float* mins, const float* maxs, const uint16_t* dimensions, float fade,
                     const GfxImage* texture) {
  // The smallest dimension is divided by further down, so a zero must be turned away before an
  // entry is reserved.
  const uint16_t smallest = std::min({dimensions[0], dimensions[1], dimensions[2]});
  const float size[3] = {maxs[0] - mins[0], maxs[1] - mins[1], maxs[2] - mins[2]};
  // A flat box or a texture without texels maps nothing.
  if (!smallest || !(size[0] > 0.0f) || !(size[1] > 0.0f) || !(size[2] > 0.0f)) return;
  // The atomic increment gives each caller its own entry, so several threads can add to the same
  // frame. When the array is full the volume is dropped and the counter is set back to the
  // maximum.
  const uint32_t slot = frame->volumeCount.fetch_add(1, std::memory_order_relaxed);
  if (slot >= R_MDAO_MAX_VOLUMES) {
    frame->volumeCount.store(R_MDAO_MAX_VOLUMES, std::memory_order_relaxed);
    return;
  }
  MdaoVolume& v = frame->volumes[slot];
  // Columns of A: the box's three edges in view space; t: its min corner.
  float col[3][3], corner[3], world[3];
  // Each edge is a box axis scaled by the box's size along it, so box coordinates run from 0 at
  // mins to 1 at maxs.
  for (int k = 0; k < 3; ++k) {
    float e[3];
    for (int i = 0; i < 3; ++i) e[i] = axis[k][i] * size[k];
    toView(view, e, col[k]);
  }
  rotate(axis, mins, world);
  for (int i = 0; i < 3; ++i) world[i] += origin[i];
  pointToView(view, world, corner);
  std::memset(v.boxToView, 0, sizeof(v.boxToView));
  std::memset(v.viewToBox, 0, sizeof(v.viewToBox));
  // Both matrices are stored by rows, with the translation in elements 3, 7 and 11 and a last row
  // of 0, 0, 0, 1.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) v.boxToView[r * 4 + c] = col[c][r];
    v.boxToView[r * 4 + 3] = corner[r];
  }
  v.boxToView[15] = 1.0f;
  // The edges are orthogonal: A^-1 has rows col[k] / |col[k]|^2.
  for (int k = 0; k < 3; ++k) {
    // The axes have unit length, so the squared size equals the squared length of the edge. For an
    // edge of 2 along x and a corner at x = 5, the row becomes 0.5 with an offset of -2.5: x = 5
    // maps to 0 and x = 7 to 1.
    const float inv = 1.0f / (size[k] * size[k]);
    for (int c = 0; c < 3; ++c) v.viewToBox[k * 4 + c] = col[k][c] * inv;
    v.viewToBox[k * 4 + 3] = -dot3(col[k], corner) * inv;
  }
  v.viewToBox[15] = 1.0f;
  v.texture = texture;
  v.invMinDimension = 1.0f / float(smallest);
  v.fade = fade;
}

// The mode is tested before the claim, so a disabled view does not use up the mark. This mark is a
// plain 0 or 1 that R_BeginMdaoFrame does not reset; R_ClearModelMdaoMark must clear it before the
// model can be added again.
void R_AddMdaoModelVolumes(MdaoFrame* frame, const MdaoView* view, GfxSceneModel* model) {
  if (!frame || !view || !model || view->settings.mode == 0) return;
  if (!R_ClaimMdaoMark(&model->mdaoClaim)) return;
  float fade;
  if (!model->model || !R_MdaoFadeFactor(view, model->origin, &fade)) return;
  addModelVolumes(frame, view, model->model, model->origin, model->quat, fade, false);
}

void R_AddMdaoSceneVolume(MdaoFrame* frame, const MdaoView* view, std::atomic<uint32_t>* claim, const float* origin,
                          const float* quat, const MdaoModelVolume* volume) {
  if (!frame || !view || !volume || view->settings.mode == 0) return;
  // A null claim means the caller does its own duplicate check, and the volume is added on every
  // call.
  if (claim && !R_ClaimMdaoMark(claim)) return;
  float fade;
  if (!R_MdaoFadeFactor(view, origin, &fade)) return;
  Axis axis;
  UnitQuatToAxis(quat, axis);
  R_AddMdaoVolume(frame, view, origin, axis, volume->mins, volume->maxs, volume->dimensions, fade, volume->texture);
}

// Walks a bit set of dynamic models in which the top bit of each word is the lowest index: bit
// 0x40000000 of word 1 is model 33.
void R_AddMdaoVolumesForCellModels(MdaoFrame* frame, const MdaoView* view, const uint32_t* bits, uint32_t words) {
  if (!frame || !view || !bits || view->settings.mode == 0) return;
  MdaoState& s = st();
  for (uint32_t word = 0; word < words; ++word) {
    // Each word is read once, so the inner loop works on one snapshot even if another thread
    // changes the set meanwhile.
    const uint32_t set = __atomic_load_n(&bits[word], __ATOMIC_RELAXED);
    for (uint32_t m = set; m; m &= ~(0x80000000u >> __builtin_clz(m))) {
      const uint32_t model = word * 32 + uint32_t(__builtin_clz(m));
      // Indices rise through the walk, so everything after the first one out of range is out of
      // range too.
      if (model >= R_MDAO_MAX_DYN_MODELS) return;
      const uint32_t gen = s.generation.load(std::memory_order_relaxed);
      // Claimed before the placement is looked up: a model without a placement or too far away is
      // not tried again this frame.
      if (s.dynModelClaims[model].exchange(gen, std::memory_order_acq_rel) == gen) continue;
      const XModel* asset = nullptr;
      float origin[3], quat[4];
      if (!s.dynSource.placement || !s.dynSource.placement(model, &asset, origin, quat)) continue;
      float fade;
      // A far model is skipped; the nearer ones after it still count.
      if (!R_MdaoFadeFactor(view, origin, &fade)) continue;
      if (!asset) continue;
      addModelVolumes(frame, view, asset, origin, quat, fade, false);
    }
  }
}

// Turns a bone's bounding box into an ellipsoid along its longest axis. Returns true only when an
// entry was written; empty boxes, small ones, those outside the side planes and those past the
// limit give false.
bool R_AddMdaoBoneEllipsoid(MdaoFrame* frame, const MdaoView* view, const float* quat, const float* position,
                            const float* boundsOffset, const float* halfSize) {
  const float* h = halfSize;
  if (h[0] == 0.0f && h[1] == 0.0f && h[2] == 0.0f) return false;
  // Eight times the product of the half sizes is the full volume of the box, which is what the
  // threshold is compared with.
  if (8.0f * h[0] * h[1] * h[2] < fl(rdv.r_mdaoMinBoneBoundsToOcclude, 0.0f)) return false;
  int major = 0;
  for (int k = 1; k < 3; ++k)
    if (h[k] > h[major]) major = k;
  const float smallest = std::min({h[0], h[1], h[2]});
  const float minor = 0.9f * smallest;
  // Half sizes of 2, 3 and 10 with an influence scale of 1 give a minor radius of 1.8 and a radius
  // of 11.8. Ties keep the earlier axis as the major one.
  const float radius = h[major] + fl(rdv.r_mdaoBoneInfluenceRadiusScale, 1.0f) * minor;
  Axis axis;
  UnitQuatToAxis(quat, axis);
  float offset[3], centre[3];
  rotate(axis, boundsOffset, offset);
  for (int k = 0; k < 3; ++k) centre[k] = position[k] + offset[k];
  // Culled before the counter moves, so bones out of view take no entries from visible ones.
  if (!sphereInside(view, centre, radius)) return false;
  const uint32_t index = frame->ellipsoidCount.fetch_add(1, std::memory_order_relaxed);
  if (index >= R_MDAO_MAX_ELLIPSOIDS) {
    frame->ellipsoidCount.store(R_MDAO_MAX_ELLIPSOIDS, std::memory_order_relaxed);
    R_WarnOncePerFrame(R_MDAO_WARNING_ELLIPSOID_LIMIT);
    return false;
  }
  MdaoEllipsoid& e = frame->ellipsoids[index];
  pointToView(view, centre, e.centre);
  e.radius = radius;
  // The other two axes follow the major one in cyclic order, which keeps the handedness of the
  // basis: major 2 is followed by 0 and 1.
  const int second = (major + 1) % 3, third = (major + 2) % 3;
  toView(view, axis[major], e.axis0);
  toView(view, axis[second], e.axis1);
  toView(view, axis[third], e.axis2);
  e.minorRadius = minor;
  // A box flat in one direction has a minor radius of 0 and gets a ratio of 0. When minor is above
  // zero the major half size is too, so the division is defined.
  e.invAxisRatio = minor > 0.0f ? minor / h[major] : 0.0f;
  e.innerRadius = 0.85f * radius;
  // The bounds share the ellipsoid's index, so entry i of both arrays describes the same bone.
  MdaoBounds& b = frame->bounds[index];
  std::memcpy(b.centre, e.centre, sizeof(b.centre));
  b.radius = radius;
  return true;
}

// Adds the volumes of an entity's visible models, then an ellipsoid for each bone its hooks mark
// as an occluder. The volumes come first and do not depend on the bone hooks.
void R_AddMdaoDObjOccluders(MdaoFrame* frame, const MdaoView* view, const DObj* obj, const GfxSceneEntity* entity) {
  if (!frame || !view || !obj || !entity || view->settings.mode == 0) return;
  // The claim slot is the entity's index in the scene DObj array, so the entity must be an element
  // of that array.
  const ptrdiff_t slot = entity - static_cast<const GfxSceneEntity*>(R_GetSceneDObjs());
  if (slot < 0 || slot >= ptrdiff_t(R_MAX_SCENE_DOBJS)) return;
  MdaoState& state = st();
  const uint32_t gen = state.generation.load(std::memory_order_relaxed);
  if (state.dobjClaims[slot].exchange(gen, std::memory_order_acq_rel) == gen) return;
  float fade;
  if (!R_MdaoFadeFactor(view, entity->origin, &fade)) return;
  const MdaoSettings& s = view->settings;
  // Writes the fade as scale times distance plus offset. With a start of 900 and a cull distance
  // of 1000 the scale is -0.01 and the offset 10, which gives 1 at 900 and 0 at 1000.
  frame->fadeScale = -1.0f / std::max(s.cullDistance - s.fadeStart, 0.01f);
  frame->fadeOffset = 1.0f - frame->fadeScale * s.fadeStart;
  frame->strength = s.capsuleStrength;
  const MdaoModelHooks& hooks = state.modelHooks;
  const int32_t models = hooks.numModels ? hooks.numModels(obj) : 0;
  for (int32_t m = 0; m < models; ++m) {
    if (hooks.modelHidden && hooks.modelHidden(obj, m)) continue;
    const XModel* model = hooks.model ? hooks.model(obj, m) : nullptr;
    if (model) addModelVolumes(frame, view, model, entity->origin, entity->quat, fade, true);
  }
  // The limit of 256 matches both the local arrays and the eight 32-bit words of the bone mask.
  const int32_t boneCount = std::min<int32_t>(hooks.numBones ? hooks.numBones(obj) : 0, 256);
  if (boneCount <= 0 || !hooks.occluderBones || !hooks.boneMatrix || !hooks.boneBounds) return;
  uint32_t bones[8] = {};
  hooks.occluderBones(obj, bones);
  float offsets[256][3], halves[256][3];
  // Clamped again, so a hook that reports more bones than it was asked for cannot take the loop
  // past the arrays.
  const int32_t bounded = std::min(hooks.boneBounds(obj, offsets, halves, boneCount), boneCount);
  Axis place;
  UnitQuatToAxis(entity->quat, place);
  for (int32_t b = 0; b < bounded; ++b) {
    // Bone 0 is the top bit of the first word; bone 33 is bit 0x40000000 of the second.
    if (!(bones[b >> 5] & (0x80000000u >> (b & 31)))) continue;
    const float* offset = offsets[b];
    const float* half = halves[b];
    if (half[0] == 0.0f && half[1] == 0.0f && half[2] == 0.0f) continue;
    float q[4], trans[3];
    if (!hooks.boneMatrix(obj, b, q, trans)) continue;
    // Model space into the world through the entity's placement.
    float position[3], quat[4];
    rotate(place, trans, position);
    for (int k = 0; k < 3; ++k) position[k] += entity->origin[k];
    QuatMultiply(q, entity->quat, quat);
    R_AddMdaoBoneEllipsoid(frame, view, quat, position, offset, half);
  }
}

// Null puts back an empty set, in which every hook counts as absent. The copy takes no lock, so it
// must not run while occluders are being gathered.
void R_SetMdaoModelHooks(const MdaoModelHooks* hooks) { st().modelHooks = hooks ? *hooks : MdaoModelHooks{}; }

uint32_t R_GetModelMdaoVolumes(const XModel* model, const MdaoModelVolume** out) {
  *out = nullptr;
  const MdaoModelHooks& hooks = st().modelHooks;
  return model && hooks.modelVolumes ? hooks.modelVolumes(model, out) : 0;
}

// Null removes the source; the walk over dynamic models then claims them but adds nothing.
void R_SetMdaoDynModelSource(const MdaoDynModelSource* source) {
  st().dynSource = source ? *source : MdaoDynModelSource{};
}

// ===========================================================================
// Claims
// ===========================================================================

bool R_ClaimMdaoMark(std::atomic<uint32_t>* mark) { return mark->exchange(1, std::memory_order_acq_rel) == 0; }
// Storing 0 frees either kind of mark, since 0 is neither the taken value 1 nor a generation in
// use.
void R_ClearMdaoFrameMark(std::atomic<uint32_t>* mark) {
  if (mark) mark->store(0, std::memory_order_relaxed);
}
void R_ClearModelMdaoMark(GfxSceneModel* model) {
  if (model) R_ClearMdaoFrameMark(&model->mdaoClaim);
}
void R_ClearStaticModelMdaoMark(std::atomic<uint32_t>* mark) { R_ClearMdaoFrameMark(mark); }
// Lets the entity be claimed a second time within the same generation; an index out of range is
// ignored.
void R_ClearEntityMdaoMark(uint32_t sceneDObj) {
  if (sceneDObj < R_MAX_SCENE_DOBJS) R_ClearMdaoFrameMark(&st().dobjClaims[sceneDObj]);
}
void R_ClearDynModelMdaoMark(uint32_t dynModel) {
  if (dynModel < R_MDAO_MAX_DYN_MODELS) R_ClearMdaoFrameMark(&st().dynModelClaims[dynModel]);
}

// ===========================================================================
// Frame records
// ===========================================================================

MdaoFrame* R_GetMdaoFrame(uint32_t index) { return index < 2 ? &st().frames[index] : nullptr; }
const MdaoView* R_GetMdaoFrameView(uint32_t index) {
  return index < 2 && st().viewSet[index] ? &st().views[index] : nullptr;
}
uint32_t R_GetMdaoGatherIndex() { return st().gatherIndex; }

// Must come before any adding for the slot: it zeroes the counters, starts a new claim generation
// and stores the view that the adding functions are given. An index above 1 changes nothing.
void R_BeginMdaoFrame(uint32_t index, const GfxViewParms& parms, const MdaoSettings& settings) {
  if (index >= 2) return;
  MdaoState& s = st();
  MdaoFrame& f = s.frames[index];
  f.ellipsoidCount.store(0, std::memory_order_relaxed);
  f.volumeCount.store(0, std::memory_order_relaxed);
  f.fadeScale = f.fadeOffset = f.strength = 0.0f;
  // The dynamic models and scene DObjs are claimed anew each frame (0 is
  // the cleared mark, never a generation).
  if (s.generation.fetch_add(1, std::memory_order_relaxed) + 1 == 0) {
    // When the counter wraps to 0, old claims could match generations that come round again, so
    // all are cleared and counting restarts at 1.
    for (auto& c : s.dobjClaims) c.store(0, std::memory_order_relaxed);
    for (auto& c : s.dynModelClaims) c.store(0, std::memory_order_relaxed);
    s.generation.store(1, std::memory_order_relaxed);
  }
  R_BuildMdaoView(&s.views[index], parms, settings);
  s.viewSet[index] = true;
  s.gatherIndex = index;
}

// ===========================================================================
// GPU objects
// ===========================================================================

bool R_InitMdaoFrameBuffers(MdaoFrame* frame) {
  frame->ellipsoidCount.store(0);
  frame->volumeCount.store(0);
  std::memset(frame->constants, 0, sizeof(frame->constants));
  std::memset(frame->ellipsoids, 0, sizeof(frame->ellipsoids));
  std::memset(frame->bounds, 0, sizeof(frame->bounds));
  const D3D11_BUFFER_DESC cb{R_MDAO_CONSTANT_BYTES, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER,
                             D3D11_CPU_ACCESS_WRITE, 0, 0};
  if (FAILED(R_CreateGpuBuffer(&cb, nullptr, &frame->constantBuffer))) frame->constantBuffer = nullptr;
  frame->ellipsoidBuffer = structured(R_MDAO_MAX_ELLIPSOIDS * sizeof(MdaoEllipsoid), sizeof(MdaoEllipsoid), true);
  frame->ellipsoidView = bufferView(frame->ellipsoidBuffer, R_MDAO_MAX_ELLIPSOIDS);
  frame->boundsBuffer = structured(R_MDAO_MAX_ELLIPSOIDS * sizeof(MdaoBounds), sizeof(MdaoBounds), true);
  frame->boundsView = bufferView(frame->boundsBuffer, R_MDAO_MAX_ELLIPSOIDS);
  frame->uploadWhole = true;
  // The buffers need no test of their own here, because bufferView gives null for a null buffer.
  return frame->constantBuffer && frame->ellipsoidView && frame->boundsView;
}

void R_ReleaseMdaoFrameBuffers(MdaoFrame* frame) {
  releaseView(frame->ellipsoidView);
  releaseView(frame->boundsView);
  releaseBuffer(frame->constantBuffer);
  releaseBuffer(frame->ellipsoidBuffer);
  releaseBuffer(frame->boundsBuffer);
  frame->ellipsoidCount.store(0);
  frame->volumeCount.store(0);
}

// Releases the old set first, so it can be called again for a new render size. On false, whatever
// was made stays until the next release.
bool R_InitMdaoTileBuffers(uint32_t renderWidth, uint32_t renderHeight) {
  R_ReleaseMdaoTileBuffers();
  MdaoTileBuffers& t = st().tiles;
  // Rounds up in both directions, so a partly covered tile at the right or bottom edge still
  // counts. A width or height of 0 gives no tiles and ends in false.
  t.tileCount = ((renderWidth + R_MDAO_TILE_PIXELS - 1) / R_MDAO_TILE_PIXELS) *
                ((renderHeight + R_MDAO_TILE_PIXELS - 1) / R_MDAO_TILE_PIXELS);
  if (!t.tileCount) return false;
  const uint32_t strides[2] = {32, 64};
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    t.buffers[i] = structured(t.tileCount * strides[i], strides[i], false);
    t.views[i] = bufferView(t.buffers[i], t.tileCount);
    t.uavs[i] = bufferUav(t.buffers[i], t.tileCount);
    ok = ok && t.views[i] && t.uavs[i];
  }
  return ok;
}

void R_ReleaseMdaoTileBuffers() {
  MdaoTileBuffers& t = st().tiles;
  for (int i = 0; i < 2; ++i) {
    releaseView(t.views[i]);
    releaseUav(t.uavs[i]);
    releaseBuffer(t.buffers[i]);
  }
  t.tileCount = 0;
}

// The pointer itself is never null and stays the same; a tileCount of 0 tells that no buffers are
// held.
const MdaoTileBuffers* R_GetMdaoTileBuffers() { return &st().tiles; }
