// Skinning animated-model vertices on the processor: each vertex moved,
// and its normal and tangent turned, by the bones that influence it, into
// an output buffer of the same layout. A surface stores its vertices
// grouped by bone count (all one-bone vertices first, then two-bone, up to
// eight); one-bone vertices use the bone's affine matrix, the others blend
// the bones' dual quaternions. Every routine works in 128-bit registers and
// allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// Bone counts a vertex can have.
inline constexpr int32_t R_SKIN_MAX_BONES_PER_VERTEX = 8;

// Input and output vertex alike.
struct SkinnedVertex {
  float position[3];
  uint32_t word3;     // kept as it is
  uint32_t words[2];  // copied unchanged
  uint32_t normal;    // 10:10:10:2
  uint32_t tangent;   // 10:10:10:2
};
static_assert(sizeof(SkinnedVertex) == 32);
static_assert(offsetof(SkinnedVertex, word3) == 12 && offsetof(SkinnedVertex, words) == 16 &&
              offsetof(SkinnedVertex, normal) == 24 && offsetof(SkinnedVertex, tangent) == 28);

// Row-vector affine bone matrix: rows 0-2 the turned axes, row 3 the
// translation; p' = p.x row0 + p.y row1 + p.z row2 + row3.
struct alignas(16) RSkinBoneMatrix {
  float rows[4][4];
};
static_assert(sizeof(RSkinBoneMatrix) == 64);

// Unit dual quaternion: real = rotation (x, y, z, w), dual = 1/2 (t, 0) real.
struct alignas(16) RSkinBoneDualQuat {
  float real[4];
  float dual[4];
};
static_assert(sizeof(RSkinBoneDualQuat) == 32);

// Blend data names a bone by the byte offset of its matrix record; its dual
// quaternion lies at half that offset.
inline constexpr uint32_t R_SKIN_BONE_REF_STRIDE = sizeof(RSkinBoneMatrix);
static_assert(sizeof(RSkinBoneMatrix) == 2 * sizeof(RSkinBoneDualQuat));

// What skinning reads of a surface: vertex counts per bone count 1-8 and
// the blend data (1 value per one-bone vertex, 2 b - 1 per b-bone vertex).
struct RSkinSurface {
  int16_t vertCounts[R_SKIN_MAX_BONES_PER_VERTEX];
  const uint16_t* blendData;
};

// ---- packed directions ----

// Field scales of a 10:10:10:2 word (511.5 x 1, x 1024, x 1048576).
inline constexpr float R_PACKED_SCALE_X = 511.5f;
inline constexpr float R_PACKED_SCALE_Y = 523776.0f;
inline constexpr float R_PACKED_SCALE_Z = 536346624.0f;
// The output's two w bits are always set.
inline constexpr uint32_t R_PACKED_W_BITS = 0xC0000000u;

// x, y, z of a packed direction (w is ignored).
void R_UnpackDirection(uint32_t packed, float* out);
// Each component clamped to [-1, 1]; never renormalised.
uint32_t R_PackDirection(const float* v);

// ---- skinning ----

// The run of count vertices of one bone count. The one-bone routine reads
// only the matrices, the others only the dual quaternions.
using RSkinVertsFn = void (*)(const SkinnedVertex* in, const uint16_t* blend, int32_t count,
                              const RSkinBoneMatrix* matrices, const RSkinBoneDualQuat* dualQuats,
                              SkinnedVertex* out);
void R_SkinVerts1(const SkinnedVertex* in, const uint16_t* blend, int32_t count, const RSkinBoneMatrix* matrices,
                  const RSkinBoneDualQuat* dualQuats, SkinnedVertex* out);
void R_SkinVerts2(const SkinnedVertex* in, const uint16_t* blend, int32_t count, const RSkinBoneMatrix* matrices,
                  const RSkinBoneDualQuat* dualQuats, SkinnedVertex* out);
void R_SkinVerts3(const SkinnedVertex* in, const uint16_t* blend, int32_t count, const RSkinBoneMatrix* matrices,
                  const RSkinBoneDualQuat* dualQuats, SkinnedVertex* out);
void R_SkinVerts4(const SkinnedVertex* in, const uint16_t* blend, int32_t count, const RSkinBoneMatrix* matrices,
                  const RSkinBoneDualQuat* dualQuats, SkinnedVertex* out);
void R_SkinVerts5(const SkinnedVertex* in, const uint16_t* blend, int32_t count, const RSkinBoneMatrix* matrices,
                  const RSkinBoneDualQuat* dualQuats, SkinnedVertex* out);
void R_SkinVerts6(const SkinnedVertex* in, const uint16_t* blend, int32_t count, const RSkinBoneMatrix* matrices,
                  const RSkinBoneDualQuat* dualQuats, SkinnedVertex* out);
void R_SkinVerts7(const SkinnedVertex* in, const uint16_t* blend, int32_t count, const RSkinBoneMatrix* matrices,
                  const RSkinBoneDualQuat* dualQuats, SkinnedVertex* out);
void R_SkinVerts8(const SkinnedVertex* in, const uint16_t* blend, int32_t count, const RSkinBoneMatrix* matrices,
                  const RSkinBoneDualQuat* dualQuats, SkinnedVertex* out);

// Skins every vertex of the surface, bone counts in increasing order. The
// caller checks the blend data first (R_SkinBlendDataFits): bone
// references are not checked here.
void R_SkinSurfaceVertices(const SkinnedVertex* in, const RSkinSurface& surface, const RSkinBoneMatrix* matrices,
                           const RSkinBoneDualQuat* dualQuats, SkinnedVertex* out);

// Vertices of the surface and its blend values; -1 for a negative count.
int32_t R_SkinSurfaceVertexCount(const RSkinSurface& surface);
int32_t R_SkinSurfaceBlendValueCount(const RSkinSurface& surface);
// Whether every bone reference of the blend data names one of boneCount
// bones (a whole multiple of the record stride below boneCount x 64) and
// every count is non-negative. Blend data comes from the model file: a
// surface that fails is drawn hidden rather than skinned from memory past
// the pose.
bool R_SkinBlendDataFits(const RSkinSurface& surface, int32_t boneCount);
