// CPU skinning. Everything is computed four lanes at a time: positions as
// xyz plus a spare lane, packed directions as four 32-bit lanes with a mask
// per lane. The reciprocal square root of the blended dual quaternions is
// the hardware estimate refined by one Newton step, never a division.
#include "renderer/front/r_skin.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <bit>
#include <cstring>

namespace {

// Single-precision reciprocals of the field scales (0x3B002008,
// 0x36002008, 0x31002008): the bit patterns, so that unpacking gives the
// same floats whatever the compiler folds.
const float RECIP_X = std::bit_cast<float>(0x3B002008u);
const float RECIP_Y = std::bit_cast<float>(0x36002008u);
const float RECIP_Z = std::bit_cast<float>(0x31002008u);

// The shared lane constants, built once into K during static initialisation. The constructor is
// not constexpr, so K may still be zero if another file's static initialiser calls into these
// routines; skin and pack after start-up.
struct Consts {
  __m128i fieldMask;
  __m128 fieldBias;
  __m128 fieldRecip;
  __m128 fieldScale;
  __m128 one;
  __m128 minusOne;
  __m128 half;
  __m128 two;
  __m128i wBits;
  __m128 xyzMask;
  __m128i lanes01, lane2, lane3;
  Consts() {
    // Fields are masked but never shifted down: x sits in bits 0-9, y in 10-19, z in 20-29. That
    // is why the y and z scales carry the factors 1024 and 1048576. Lane 3 masks to 0, which drops
    // the w bits.
    fieldMask = _mm_setr_epi32(0x3FF, 0xFFC00, 0x3FF00000, 0);
    fieldBias = _mm_setr_ps(R_PACKED_SCALE_X, R_PACKED_SCALE_Y, R_PACKED_SCALE_Z, 0.0f);
    fieldRecip = _mm_setr_ps(RECIP_X, RECIP_Y, RECIP_Z, 0.0f);
    fieldScale = fieldBias;
    one = _mm_set1_ps(1.0f);
    minusOne = _mm_set1_ps(-1.0f);
    half = _mm_set1_ps(0.5f);
    two = _mm_set1_ps(2.0f);
    wBits = _mm_set1_epi32(static_cast<int32_t>(R_PACKED_W_BITS));
    xyzMask = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    lanes01 = _mm_setr_epi32(-1, -1, 0, 0);
    lane2 = _mm_setr_epi32(0, 0, -1, 0);
    lane3 = _mm_setr_epi32(0, 0, 0, -1);
  }
};
const Consts K;

// The packed word in every lane.
inline __m128 unpackSplat(__m128i splat) {
  // A field of 1023 gives (1023 - 511.5) / 511.5 = 1 and a field of 0 gives -1. No field gives
  // exactly 0: 511 and 512 land about 0.001 either side of it. Lane 3 comes out 0.
  const __m128i fields = _mm_and_si128(splat, K.fieldMask);
  return _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(fields), K.fieldBias), K.fieldRecip);
}

inline __m128 unpackLanes(uint32_t packed) { return unpackSplat(_mm_set1_epi32(static_cast<int32_t>(packed))); }

// The packed word in every lane of the result.
inline __m128i packSplat(__m128 v) {
  // Without the clamp a component past 1 would overflow its field and be masked to a wrong value.
  // The operand order matters for NaN: max answers its second operand then, so a NaN becomes -1
  // and packs as field 0.
  v = _mm_min_ps(_mm_max_ps(v, K.minusOne), K.one);
  const __m128i fields =
      _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(v, K.one), K.fieldScale)), K.fieldMask);
  // OR the three lanes together (lane 3 is masked to 0).
  __m128i folded = _mm_or_si128(fields, _mm_shuffle_epi32(fields, _MM_SHUFFLE(1, 0, 3, 2)));
  // The first fold left x|z and y in alternate lanes; swapping neighbours now puts x|y|z in all
  // four, so storeVertex can mask the word into whichever lane it needs.
  folded = _mm_or_si128(folded, _mm_shuffle_epi32(folded, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_or_si128(folded, K.wBits);
}

inline uint32_t packLanes(__m128 v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(packSplat(v))); }

template <int L>
inline __m128 splat(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(L, L, L, L));
}

// a.yzx * b.zxy - a.zxy * b.yzx (lane 3 becomes 0).
inline __m128 cross(__m128 a, __m128 b) {
  // The difference below comes out in the order z, x, y, and the last shuffle rotates it back to
  // x, y, z. This takes three shuffles where the textbook form takes four.
  const __m128 aYzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 bYzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 c = _mm_sub_ps(_mm_mul_ps(a, bYzx), _mm_mul_ps(aYzx, b));
  return _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
}

inline __m128 dot4(__m128 a, __m128 b) {
  __m128 m = _mm_mul_ps(a, b);
  // Adds neighbours, then halves, so the sum stands in all four lanes. The sign flip and the
  // normalising in skinBlended rely on that, as they work on whole registers.
  m = _mm_add_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_add_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
}

// The position with word 3 in lane 3 (kept apart by the lane masks).
inline __m128 loadPositionWord(const SkinnedVertex& v) { return _mm_loadu_ps(v.position); }

// Word 3 is arbitrary bits that could read as a NaN or a denormal, so its lane is zeroed before
// any arithmetic.
inline __m128 positionOnly(__m128 positionWord) { return _mm_and_ps(positionWord, K.xyzMask); }

// The vertex's last 16 bytes: the two kept words, normal, tangent.
inline __m128i loadTail(const SkinnedVertex& v) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.words));
}
inline __m128i normalSplat(__m128i tail) { return _mm_shuffle_epi32(tail, _MM_SHUFFLE(2, 2, 2, 2)); }
inline __m128i tangentSplat(__m128i tail) { return _mm_shuffle_epi32(tail, _MM_SHUFFLE(3, 3, 3, 3)); }

// One 16-byte store for the position and word 3, one for the rest; the
// packed directions arrive in every lane and are masked into theirs.
inline void storeVertex(__m128 inPositionWord, __m128i inTail, __m128 position, __m128i normal, __m128i tangent,
                        SkinnedVertex& out) {
  // Both halves of the input vertex were loaded by value before this first store, so out may be
  // the very vertex that was read.
  const __m128 first = _mm_or_ps(_mm_and_ps(position, K.xyzMask), _mm_andnot_ps(K.xyzMask, inPositionWord));
  _mm_storeu_ps(out.position, first);
  const __m128i second = _mm_or_si128(_mm_and_si128(inTail, K.lanes01),
                                      _mm_or_si128(_mm_and_si128(normal, K.lane2), _mm_and_si128(tangent, K.lane3)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out.words), second);
}

// ---- one bone ----

inline void skinOneBone(const SkinnedVertex& in, uint16_t boneRef, const RSkinBoneMatrix* matrices,
                        SkinnedVertex& out) {
  // boneRef is a byte offset, not an index: bone 3 is 192. The aligned loads below need the
  // matrices on 16-byte boundaries, which holds while references are multiples of the 64-byte
  // record.
  const RSkinBoneMatrix& m = *reinterpret_cast<const RSkinBoneMatrix*>(reinterpret_cast<const unsigned char*>(matrices) +
                                                                       boneRef);
  const __m128 r0 = _mm_load_ps(m.rows[0]);
  const __m128 r1 = _mm_load_ps(m.rows[1]);
  const __m128 r2 = _mm_load_ps(m.rows[2]);
  const __m128 r3 = _mm_load_ps(m.rows[3]);
  const __m128 pw = loadPositionWord(in);
  const __m128 p = positionOnly(pw);
  const __m128 moved = _mm_add_ps(
      _mm_add_ps(_mm_mul_ps(splat<0>(p), r0), _mm_mul_ps(splat<1>(p), r1)),
      _mm_add_ps(_mm_mul_ps(splat<2>(p), r2), r3));
  const __m128i tail = loadTail(in);
  const __m128 n = unpackSplat(normalSplat(tail));
  const __m128 t = unpackSplat(tangentSplat(tail));
  // The directions use the three axis rows without the translation. There is no inverse transpose
  // and no renormalising, so the rows are expected to be a plain rotation; with scale the result
  // changes length and packSplat clamps it.
  const __m128 nTurned =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(splat<0>(n), r0), _mm_mul_ps(splat<1>(n), r1)), _mm_mul_ps(splat<2>(n), r2));
  const __m128 tTurned =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(splat<0>(t), r0), _mm_mul_ps(splat<1>(t), r1)), _mm_mul_ps(splat<2>(t), r2));
  storeVertex(pw, tail, moved, packSplat(nTurned), packSplat(tTurned), out);
}

// ---- blended dual quaternions ----

inline const RSkinBoneDualQuat& dualQuatOf(const RSkinBoneDualQuat* dualQuats, uint16_t boneRef) {
  return *reinterpret_cast<const RSkinBoneDualQuat*>(reinterpret_cast<const unsigned char*>(dualQuats) +
                                                      (boneRef >> 1));
}

// v + 2 r.xyz x (r.xyz x v + r.w v)
inline __m128 rotateByUnit(__m128 r, __m128 rw, __m128 v) {
  // Valid for a unit r only, hence the normalising before it. r still holds w in lane 3, but cross
  // cancels that lane.
  const __m128 inner = _mm_add_ps(cross(r, v), _mm_mul_ps(rw, v));
  return _mm_add_ps(v, _mm_mul_ps(K.two, cross(r, inner)));
}

// A vertex's blend values are bone 0's reference, then a reference and a weight for each further
// bone: for B = 3, ref0, ref1, w1, ref2, w2. Bone 0's weight is not stored but is what the others
// leave of 1: stored weights 16384 and 8192 are 0.25 and 0.125, so bone 0 gets 0.625.
template <int B>
void skinBlended(const SkinnedVertex* in, const uint16_t* blend, int32_t count, const RSkinBoneDualQuat* dualQuats,
                 SkinnedVertex* out) {
  constexpr int32_t VALUES = 2 * B - 1;
  const __m128 weightScale = _mm_set1_ps(1.0f / 65536.0f);
  const __m128 signMask = _mm_set1_ps(-0.0f);
  for (int32_t i = 0; i < count; ++i, blend += VALUES) {
    const RSkinBoneDualQuat& q0 = dualQuatOf(dualQuats, blend[0]);
    const __m128 r0 = _mm_load_ps(q0.real);
    __m128 stored = _mm_setzero_ps();
    __m128 realSum = _mm_setzero_ps();
    __m128 dualSum = _mm_setzero_ps();
    for (int32_t k = 1; k < B; ++k) {
      const RSkinBoneDualQuat& qk = dualQuatOf(dualQuats, blend[2 * k - 1]);
      const __m128 rk = _mm_load_ps(qk.real);
      __m128 wk = _mm_mul_ps(_mm_set1_ps(static_cast<float>(blend[2 * k])), weightScale);
      // Summed before the sign flip below. A flipped weight of 0.25 must still leave bone 0 with
      // 0.75, not 1.25.
      stored = _mm_add_ps(stored, wk);
      // Two quaternions of opposite sign are one rotation: blend bone k on
      // bone 0's hemisphere (the dot product's sign copied onto the weight).
      wk = _mm_xor_ps(wk, _mm_and_ps(dot4(r0, rk), signMask));
      realSum = _mm_add_ps(realSum, _mm_mul_ps(wk, rk));
      // The dual part takes the same signed weight as the real part; flipping one alone would
      // reverse that bone's translation.
      dualSum = _mm_add_ps(dualSum, _mm_mul_ps(wk, _mm_load_ps(qk.dual)));
    }
    const __m128 w0 = _mm_sub_ps(K.one, stored);
    realSum = _mm_add_ps(realSum, _mm_mul_ps(w0, r0));
    dualSum = _mm_add_ps(dualSum, _mm_mul_ps(w0, _mm_load_ps(q0.dual)));

    // s' = s + s/2 (1 - |R|^2 s^2)
    const __m128 lenSq = dot4(realSum, realSum);
    // The estimate is good to about 12 bits and the step roughly doubles that: for |R|^2 = 0.25 an
    // estimate of 1.999 becomes 1.99999925, against a true 2. A zero length would turn into NaN
    // here; the hemisphere flip prevents such cancelling while bone 0's weight is above 0.
    const __m128 s = _mm_rsqrt_ps(lenSq);
    const __m128 refined =
        _mm_add_ps(s, _mm_mul_ps(_mm_mul_ps(s, K.half), _mm_sub_ps(K.one, _mm_mul_ps(lenSq, _mm_mul_ps(s, s)))));
    const __m128 r = _mm_mul_ps(realSum, refined);
    // Scaled by the real part's length, as both parts belong to one quaternion. Since dual = 1/2
    // (t, 0) real, the translation is twice d times the conjugate of r: with no rotation and t =
    // (4, 0, 0), d is (2, 0, 0, 0) and 4 comes back.
    const __m128 d = _mm_mul_ps(dualSum, refined);
    const __m128 rw = splat<3>(r);
    const __m128 dw = splat<3>(d);

    const SkinnedVertex& v = in[i];
    const __m128 pw = loadPositionWord(v);
    const __m128 p = positionOnly(pw);
    // 2 (r.w d.xyz - d.w r.xyz + r.xyz x d.xyz)
    const __m128 translation =
        _mm_mul_ps(K.two, _mm_add_ps(_mm_sub_ps(_mm_mul_ps(rw, d), _mm_mul_ps(dw, r)), cross(r, d)));
    const __m128 moved = _mm_add_ps(rotateByUnit(r, rw, p), translation);
    const __m128i tail = loadTail(v);
    const __m128i normal = packSplat(rotateByUnit(r, rw, unpackSplat(normalSplat(tail))));
    const __m128i tangent = packSplat(rotateByUnit(r, rw, unpackSplat(tangentSplat(tail))));
    storeVertex(pw, tail, moved, normal, tangent, out[i]);
  }
}

}  // namespace

void R_UnpackDirection(uint32_t packed, float* out) {
  // out holds three floats and need not be aligned, so the four-lane store goes to a local first.
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, unpackLanes(packed));
  out[0] = lanes[0];
  out[1] = lanes[1];
  out[2] = lanes[2];
}

// (0, 0, 1) packs to 0xFFF7FDFF: x and y truncate from 511.5 to 511, z is 1023 and the w bits are
// set.
uint32_t R_PackDirection(const float* v) { return packLanes(_mm_setr_ps(v[0], v[1], v[2], 0.0f)); }

// One blend value per vertex, so blend and in share the index. The dual quaternions are never
// read.
void R_SkinVerts1(const SkinnedVertex* in, const uint16_t* blend, int32_t count, const RSkinBoneMatrix* matrices,
                  const RSkinBoneDualQuat*, SkinnedVertex* out) {
  int32_t i = 0;
  // Most skinned vertices have one bone: four a step keeps four
  // independent chains in flight.
  for (; i + 4 <= count; i += 4) {
    skinOneBone(in[i], blend[i], matrices, out[i]);
    skinOneBone(in[i + 1], blend[i + 1], matrices, out[i + 1]);
    skinOneBone(in[i + 2], blend[i + 2], matrices, out[i + 2]);
    skinOneBone(in[i + 3], blend[i + 3], matrices, out[i + 3]);
  }
  // The remaining zero to three vertices: a count of 10 takes two steps of four and leaves two
  // here.
  for (; i < count; ++i) skinOneBone(in[i], blend[i], matrices, out[i]);
}

#define R_SKIN_BLENDED(B)                                                                                        \
  void R_SkinVerts##B(const SkinnedVertex* in, const uint16_t* blend, int32_t count, const RSkinBoneMatrix*,     \
                      const RSkinBoneDualQuat* dualQuats, SkinnedVertex* out) {                                 \
    skinBlended<B>(in, blend, count, dualQuats, out);                                                           \
  }
R_SKIN_BLENDED(2)
R_SKIN_BLENDED(3)
R_SKIN_BLENDED(4)
R_SKIN_BLENDED(5)
R_SKIN_BLENDED(6)
R_SKIN_BLENDED(7)
R_SKIN_BLENDED(8)
#undef R_SKIN_BLENDED

namespace {
// Indexed by bone count minus one, as vertCounts is, so the order must not change.
constexpr RSkinVertsFn SKIN_ROUTINES[R_SKIN_MAX_BONES_PER_VERTEX] = {
    R_SkinVerts1, R_SkinVerts2, R_SkinVerts3, R_SkinVerts4, R_SkinVerts5, R_SkinVerts6, R_SkinVerts7, R_SkinVerts8,
};
}  // namespace

void R_SkinSurfaceVertices(const SkinnedVertex* in, const RSkinSurface& surface, const RSkinBoneMatrix* matrices,
                           const RSkinBoneDualQuat* dualQuats, SkinnedVertex* out) {
  const uint16_t* blend = surface.blendData;
  for (int32_t b = 0; b < R_SKIN_MAX_BONES_PER_VERTEX; ++b) {
    const int32_t count = surface.vertCounts[b];
    // An empty group occupies no vertices and no blend values, so no pointer moves.
    if (count <= 0) continue;
    SKIN_ROUTINES[b](in, blend, count, matrices, dualQuats, out);
    in += count;
    out += count;
    // Must match the stride inside the routine just run. Counts of 4, 2 and 1 advance blend by 4,
    // 6 and 5, the 15 values that R_SkinSurfaceBlendValueCount answers.
    blend += count * (2 * (b + 1) - 1);
  }
}

int32_t R_SkinSurfaceVertexCount(const RSkinSurface& surface) {
  int32_t total = 0;
  for (int16_t c : surface.vertCounts) {
    if (c < 0) return -1;
    total += c;
  }
  return total;
}

int32_t R_SkinSurfaceBlendValueCount(const RSkinSurface& surface) {
  int32_t total = 0;
  for (int32_t b = 0; b < R_SKIN_MAX_BONES_PER_VERTEX; ++b) {
    if (surface.vertCounts[b] < 0) return -1;
    total += surface.vertCounts[b] * (2 * (b + 1) - 1);
  }
  return total;
}

bool R_SkinBlendDataFits(const RSkinSurface& surface, int32_t boneCount) {
  // With a negative count, or with no bones, the surface passes only if its total is 0, so an
  // empty surface fits a model without bones.
  if (R_SkinSurfaceVertexCount(surface) < 0 || boneCount <= 0) return R_SkinSurfaceVertexCount(surface) == 0;
  if (!surface.blendData && R_SkinSurfaceVertexCount(surface) > 0) return false;
  // For 3 bones the limit is 192: references 0, 64 and 128 pass, 192 is past the end and 100 is no
  // whole record.
  const uint32_t limit = static_cast<uint32_t>(boneCount) * R_SKIN_BONE_REF_STRIDE;
  const uint16_t* blend = surface.blendData;
  auto fits = [limit](uint16_t ref) { return ref % R_SKIN_BONE_REF_STRIDE == 0 && ref < limit; };
  for (int32_t b = 0; b < R_SKIN_MAX_BONES_PER_VERTEX; ++b) {
    for (int32_t v = 0; v < surface.vertCounts[b]; ++v) {
      if (!fits(blend[0])) return false;
      // Odd positions hold the further references; the weights at the even ones are skipped. The
      // walk reads as many values as R_SkinSurfaceBlendValueCount answers, so the array must be
      // known to hold that many beforehand.
      for (int32_t k = 1; k <= b; ++k)
        if (!fits(blend[2 * k - 1])) return false;
      blend += 2 * (b + 1) - 1;
    }
  }
  return true;
}
