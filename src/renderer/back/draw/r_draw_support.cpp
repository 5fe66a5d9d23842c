// Support routines of the surface draw routines (see the header).
#include "renderer/back/draw/r_draw_support.h"

#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/back/model/r_subdiv_draw.h"
#include "renderer/device/r_buffers.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_backend.h"

namespace {

// Whatever the scale dvar's type: its value as a number.
float dvarNumber(const dvar* d) { return d ? Dvar_GetNumber(d) : 0.0f; }

// Copies the bits without numeric conversion: 0x3F800000 comes back as 1.0, where float(word)
// would give 1065353216.
float bitsAsFloat(uint32_t word) {
  float f;
  std::memcpy(&f, &word, sizeof(f));
  return f;
}

// A constant written by the cloud parts: its version goes up even when the
// value is the one it had.
void writeRaised(GfxSourceState* s, uint32_t id, float x, float y, float z, float w) {
  // An id past the constant table is dropped, which keeps the row pointer below inside consts.
  if (id >= R_CODE_VECTOR_COUNT) return;
  float* v = s->input.consts[id];
  v[0] = x, v[1] = y, v[2] = z, v[3] = w;
  R_RaiseConstVersion(s, id);
}

// The executing frame's dynamic data (current or previous) as the vertex
// stage reads it.
void bindSkinnedVertices(GfxDrawContext c, bool previous) {
  // Without an executing frame or a buffer set the view stays null, and slot 5 is then cleared
  // rather than left on whatever was bound before.
  const GfxBackEndData* frame = R_GetExecutingFrameData();
  const DynamicBufferSet* set = frame ? (previous ? frame->previousDynamicData : frame->dynamicData) : nullptr;
  ID3D11ShaderResourceView* view = set ? set->rawView : nullptr;
  if (c.device->context) c.device->context->VSSetShaderResources(5, 1, &view);
}

// A dvar that is not registered yields a scale of 0 through dvarNumber.
float velocityScale(bool viewModel) {
  return dvarNumber(viewModel ? rdv.r_mbDebugViewModelVelocityScalar : rdv.r_mbDebugModelVelocityScalar);
}

}  // namespace

// Kinds 28 and 30 have no case of their own and take 6 like the rest.
uint32_t R_VertexTypeForFormatKind(uint8_t kind) {
  switch (kind) {
    case 27: return 7;
    case 29: return 8;
    case 31: return 10;
    case 32: return 11;
    case 33: return 12;
    case 34: return 13;
    default: return 6;
  }
}

// A missing material or technique set counts as kind 0, which maps to vertex type 6. The format
// has to be stored before the last call, which takes only the device and so can learn the new type
// from nowhere else.
void R_SetVertexFormatFromMaterial(GfxDeviceState* device) {
  const GfxTechniqueSet* set = device->material ? R_MaterialRecord(device->material)->techniqueSet : nullptr;
  device->vertexFormat = R_VertexTypeForFormatKind(set ? set->worldVertexFormat : 0);
  R_SetVertexShaderAndLayout(device);
}

// The quaternion is used as it comes, so it must already have unit length; any other length would
// skew the rows. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives row 0 = (0, 1, 0) and row 1
// = (-1, 0, 0).
void R_SetPrevWorldMatrixFromPlacement(GfxSourceState* s, const GfxPlacement* p) {
  const float x = p->quat[0], y = p->quat[1], z = p->quat[2], w = p->quat[3];
  float* m = R_GetPrevWorldMatrixForWrite(s);
  const float rows[4][4] = {
      {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f},
      {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f},
      {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f},
      {p->origin[0] - s->prevEyeOrigin[0], p->origin[1] - s->prevEyeOrigin[1], p->origin[2] - s->prevEyeOrigin[2],
       1.0f},
  };
  std::memcpy(m, rows, sizeof(rows));
}

void R_SetSkinnedVelocityInputs(GfxDrawContext c, uint32_t skinnedOffset, const uint32_t* previousOffset,
                                bool viewModel) {
  // Here the pointer alone decides: an offset of 0 behind a non-null pointer is still a previous
  // offset. The buffer bound and the offset sent must come from the same choice, or the shader
  // would index one frame's data with the other's offset.
  const bool previous = previousOffset != nullptr;
  bindSkinnedVertices(c, previous);
  const uint32_t offset = previous ? *previousOffset : skinnedOffset;
  R_SetCodeConstant(c.source, CONST_SRC_CODE_MODEL_VELOCITY_SKINNED_PARMS, velocityScale(viewModel), 0.0f, 32.0f,
                    float(offset));
}

void R_SetSkinnedSubdivVelocityInputs(GfxDrawContext c, uint32_t vertexOffset, uint32_t attributeBytes,
                                      uint32_t vertexCount, const uint32_t* previousVertexOffset, bool viewModel) {
  // Unlike the plain skinned case, a non-null pointer may still say "none" by holding all ones.
  const bool previous = previousVertexOffset && *previousVertexOffset != 0xFFFFFFFFu;
  bindSkinnedVertices(c, previous);
  const uint32_t v = previous ? *previousVertexOffset : vertexOffset;
  // In double: the product of a large level may pass 2^32.
  const double o = (double(attributeBytes) + 16.0) * double(vertexCount) + double(v);
  // With 48 attribute bytes, 1000 vertices and a vertex offset of 4096 the last component is (48 +
  // 16) x 1000 + 4096 = 68096.
  R_SetCodeConstant(c.source, CONST_SRC_CODE_MODEL_VELOCITY_SKINNED_PARMS, velocityScale(viewModel), 0.0f, 16.0f,
                    float(o));
}

uint32_t R_DrawSkinnedSubdivPatchLevels(GfxDrawContext c, const GfxSubdivSurface* s, uint32_t base,
                                        uint32_t drawnLevel, uint32_t firstPatch, uint16_t prevTransform,
                                        const uint32_t* prevBlockWords, bool velocity, bool viewModel) {
  if (!s) return firstPatch;
  // The previous frame's base of the surface's vertices (all ones: none).
  uint32_t q = 0;
  // Without velocity q stays 0. The block is read only after both tests pass, and all ones reaches
  // the bind call below as -1.
  if (velocity) q = prevTransform < 65535 && prevBlockWords ? prevBlockWords[1] : 0xFFFFFFFFu;
  uint32_t offset = firstPatch;
  // Both bounds hold: drawnLevel is inclusive, levelCount exclusive. With 3 levels and a
  // drawnLevel of 5, levels 0 to 2 are drawn.
  for (uint32_t level = 0; level <= drawnLevel && level < s->levelCount; ++level) {
    // Bound before the patch count is known, so a level that is skipped below has still replaced
    // the bindings.
    R_BindSubdivVelocity(c, s, level, base, int32_t(q), velocity, viewModel);
    GfxDrawPrimArgs draw{};
    R_SubdivRegularPatchCount(&draw, s, level);
    if (draw.primCount == 0) continue;
    if (velocity) R_UploadPerPrimArgs(c);
    R_SetSubdivPatchConstants(c, s, level, drawnLevel, offset);
    // The constants above took the index before this step. Starting at 0, a level of 10 patches
    // leaves 40 for the next one. It advances without a device context too, so the returned index
    // does not depend on one.
    offset += 4 * draw.primCount;
    R_SetPrimitiveTopology(c.device, R_PATCH_TOPOLOGY_16);
    if (c.device->context) R_DrawIndexedPrims(c.device, &draw);
  }
  return offset;
}

void R_ParticleCloudBillboardAxes(const GfxParticleCloudParts* cloud, const float (*axes)[3], float* out) {
  const float e0 = cloud->e0, e1 = cloud->e1;
  // The fallback is written first, so both early returns below leave a complete result in out.
  out[0] = e0, out[1] = 0.0f, out[2] = 0.0f, out[3] = e1;
  float d[3] = {cloud->p1[0] - cloud->p0[0], cloud->p1[1] - cloud->p0[1], cloud->p1[2] - cloud->p0[2]};
  const float lengthSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // The squared length is tested, so points closer than about 0.001 count as one; this also keeps
  // the division below away from zero.
  if (e0 == e1 || lengthSq < 1.0000001e-6f) return;
  const float scale = e1 / std::sqrt(lengthSq);
  for (float& c : d) c *= scale;
  // Only the first two view components are needed; the depth part of the direction is dropped.
  const float xp = d[0] * axes[0][0] + d[1] * axes[1][0] + d[2] * axes[2][0];
  const float yp = d[0] * axes[0][1] + d[1] * axes[1][1] + d[2] * axes[2][1];
  // Only a direction that projects onto (nearly) the view axis is
  // degenerate: magnitudes, so negative components stretch too.
  if (std::fabs(xp) < 0.001f && std::fabs(yp) < 0.001f) return;
  const float length = std::sqrt(xp * xp + yp * yp);
  // A direction seen nearly end on is stretched until it is as long as e0: a projected length of
  // 0.5 with e0 = 1 gives m = 2. With e0 = 1, e1 = 4 and a direction along view x, length is 4, m
  // is 1 and out becomes (0, -1, 4, 0).
  const float m = e0 > length ? e0 / length : 1.0f;
  out[0] = e0 * yp / length;
  out[1] = -e0 * xp / length;
  out[2] = xp * m;
  out[3] = yp * m;
}

void R_SetParticleCloudPartConstants(GfxSourceState* s, const GfxParticleCloudParts* cloud,
                                     const Material* material, uint32_t part, bool stretch) {
  // The part is added to the MATRIX0 and SPARK_COLOR0 ids, so a larger one would write into other
  // constants.
  if (part > 2) return;
  if (stretch) {
    float d[3] = {cloud->p0[0] - cloud->p1[0], cloud->p0[1] - cloud->p1[1], cloud->p0[2] - cloud->p1[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Two points that meet have no direction: the zero vector.
    const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
    for (float& c : d) c *= inverse;
    writeRaised(s, CONST_SRC_CODE_PARTICLE_CLOUD_MATRIX0 + part, cloud->e0, cloud->e1, 0.0f, 0.0f);
    // The fourth component belongs to someone else and is written back as it was. The velocity
    // constant is shared by the parts, unlike the matrix row.
    const float* vel = s->input.consts[CONST_SRC_CODE_PARTICLE_CLOUD_VEL_WORLD];
    writeRaised(s, CONST_SRC_CODE_PARTICLE_CLOUD_VEL_WORLD, d[0], d[1], d[2], vel[3]);
  } else {
    float axes[3][3];
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) axes[r][k] = s->viewParms.viewMatrix[r][k];
    float out[4];
    R_ParticleCloudBillboardAxes(cloud, axes, out);
    writeRaised(s, CONST_SRC_CODE_PARTICLE_CLOUD_MATRIX0 + part, out[0], out[1], out[2], out[3]);
  }
  writeRaised(s, CONST_SRC_CODE_PARTICLE_CLOUD_SPARK_COLOR0 + part, bitsAsFloat(cloud->colors[0]),
              bitsAsFloat(cloud->colors[1]), bitsAsFloat(cloud->colors[2]), bitsAsFloat(cloud->colors[3]));
  // What follows is shared by the whole cloud, so it is written once, with part 0, and only for
  // clouds with an atlas.
  if (part != 0 || !(cloud->flags & R_CLOUD_PART_FLAG_ATLAS)) return;
  const GfxMaterialRecord* m = material ? R_MaterialRecord(material) : nullptr;
  writeRaised(s, CONST_SRC_CODE_PARTICLE_CLOUD_TEXTURE_ATLAS_SETTINGS, m ? float(m->atlasColumns) : 0.0f,
              m ? float(m->atlasRows) : 0.0f, float(cloud->atlasFrameCount),
              (cloud->flags & R_CLOUD_PART_FLAG_ATLAS_BLEND) ? 1.0f : 0.0f);
  writeRaised(s, CONST_SRC_CODE_PARTICLE_CLOUD_COLOR, float(cloud->colors[0]), float(cloud->colors[1]),
              float(cloud->colors[2]), float(cloud->colors[3]));
  const float t = cloud->time;
  const float* parm0 = s->input.consts[CONST_SRC_CODE_PARTICLE_FOUNTAIN_PARM0];
  // Milliseconds become seconds, the first value half a second behind the second: a time of 2000
  // gives 1.5 and 2.0. Below 500 the first is negative.
  writeRaised(s, CONST_SRC_CODE_PARTICLE_FOUNTAIN_PARM0, (t - 500.0f) * 0.001f, t * 0.001f, 0.0f, parm0[3]);
  const float* parm1 = s->input.consts[CONST_SRC_CODE_PARTICLE_FOUNTAIN_PARM1];
  // Component y keeps its value; w carries the eye's z coordinate.
  writeRaised(s, CONST_SRC_CODE_PARTICLE_FOUNTAIN_PARM1, 0.0f, parm1[1], -1.0f, s->eyeOrigin[2]);
}
