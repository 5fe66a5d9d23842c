// CPU skinning: the packed-direction round trips and the w bits, the
// routines against a double-precision reference over random poses and
// weights, the hemisphere alignment, a zero weight, a surface of one bone
// count alone and the bone-reference check that guards the pose.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "renderer/front/r_skin.h"

namespace {

// Double-precision quaternion with the vector part first and w last, the same component order that
// bonesToRecords writes into the real and dual arrays.
struct Quat {
  double x, y, z, w;
};

// Hamilton product, so it is not commutative: rotating by mul(a, b) applies b first and a second.
Quat mul(const Quat& a, const Quat& b) {
  return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
          a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

// Computes q * p * conjugate(q) with the vector as a pure quaternion. The conjugate equals the
// inverse only for a unit q, so a caller must pass a normalised one; any other length would scale
// the result by its square.
void rotate(const Quat& q, const double* v, double* out) {
  const Quat p{v[0], v[1], v[2], 0.0};
  const Quat r = mul(mul(q, p), Quat{-q.x, -q.y, -q.z, q.w});
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.z;
}

// A rigid transform that rotates by q and then adds t. Both record kinds and the reference are
// derived from this one form, so they describe the same pose.
struct Bone {
  Quat q;
  double t[3];
};

// The bone's two records as the pose code builds them.
void bonesToRecords(const std::vector<Bone>& bones, std::vector<RSkinBoneMatrix>& mats,
                    std::vector<RSkinBoneDualQuat>& dqs) {
  mats.assign(bones.size(), {});
  dqs.assign(bones.size(), {});
  for (size_t b = 0; b < bones.size(); ++b) {
    for (int axis = 0; axis < 3; ++axis) {
      double e[3] = {0, 0, 0}, r[3];
      // Rotating each unit axis gives the matrix one row at a time: rows[axis] is where that axis
      // ends up. A point is therefore transformed as x * rows[0] + y * rows[1] + z * rows[2] +
      // rows[3], with the translation in the fourth row.
      e[axis] = 1.0;
      rotate(bones[b].q, e, r);
      for (int c = 0; c < 3; ++c) mats[b].rows[axis][c] = static_cast<float>(r[c]);
    }
    for (int c = 0; c < 3; ++c) mats[b].rows[3][c] = static_cast<float>(bones[b].t[c]);
    const Quat& q = bones[b].q;
    // The dual part is half of t * q, with t as a pure quaternion. The order of the factors
    // matters, because referenceBlend gets the translation back as 2 * dual * conjugate(real).
    const Quat d = mul(Quat{bones[b].t[0], bones[b].t[1], bones[b].t[2], 0.0}, q);
    const double real[4] = {q.x, q.y, q.z, q.w};
    const double dual[4] = {0.5 * d.x, 0.5 * d.y, 0.5 * d.z, 0.5 * d.w};
    for (int c = 0; c < 4; ++c) {
      dqs[b].real[c] = static_cast<float>(real[c]);
      dqs[b].dual[c] = static_cast<float>(dual[c]);
    }
  }
}

// Maps a ten-bit field linearly to -1..1: 0 gives -1, 1023 gives 1, and 511 and 512 give about
// -0.00098 and +0.00098. No field stands for exactly zero.
double unpackField(uint32_t packed, int c) {
  return (static_cast<double>((packed >> (10 * c)) & 0x3FF) - 511.5) / 511.5;
}

// Position and turned direction of a blended vertex in double precision.
void referenceBlend(const std::vector<Bone>& bones, const std::vector<int>& ids, const std::vector<double>& weights,
                    const double* p, const double* n, double* outP, double* outN) {
  // A single bone is applied directly and its weight is not read, which gives the plain rigid
  // transform without any blending or normalising.
  if (ids.size() == 1) {
    rotate(bones[ids[0]].q, p, outP);
    for (int c = 0; c < 3; ++c) outP[c] += bones[ids[0]].t[c];
    rotate(bones[ids[0]].q, n, outN);
    return;
  }
  double real[4] = {}, dual[4] = {};
  const Quat& q0 = bones[ids[0]].q;
  for (size_t k = 0; k < ids.size(); ++k) {
    const Bone& b = bones[ids[k]];
    double w = weights[k];
    // q and -q are the same rotation, but summing them cancels. Each later bone whose dot product
    // with bone 0 is negative has its weight negated, which flips its real and dual parts together
    // and leaves its transform unchanged.
    if (k > 0 && q0.x * b.q.x + q0.y * b.q.y + q0.z * b.q.z + q0.w * b.q.w < 0) w = -w;
    const Quat d = mul(Quat{b.t[0], b.t[1], b.t[2], 0.0}, b.q);
    const double r4[4] = {b.q.x, b.q.y, b.q.z, b.q.w}, d4[4] = {0.5 * d.x, 0.5 * d.y, 0.5 * d.z, 0.5 * d.w};
    for (int c = 0; c < 4; ++c) {
      real[c] += w * r4[c];
      dual[c] += w * d4[c];
    }
  }
  // Both parts are divided by the length of the real part alone. That makes the rotation a unit
  // quaternion and keeps the dual part in proportion, so the translation taken from it is not
  // scaled.
  const double len = std::sqrt(real[0] * real[0] + real[1] * real[1] + real[2] * real[2] + real[3] * real[3]);
  for (int c = 0; c < 4; ++c) {
    real[c] /= len;
    dual[c] /= len;
  }
  const Quat r{real[0], real[1], real[2], real[3]};
  rotate(r, p, outP);
  // Any part of the blended dual that runs along the real part ends up only in t.w, which is not
  // used, so it needs no separate correction here.
  const Quat t = mul(Quat{dual[0], dual[1], dual[2], dual[3]}, Quat{-r.x, -r.y, -r.z, r.w});
  outP[0] += 2 * t.x;
  outP[1] += 2 * t.y;
  outP[2] += 2 * t.z;
  rotate(r, n, outN);
}

// Four independent normal samples scaled to unit length give rotations spread evenly over all
// orientations, which uniform samples per component would not.
Quat randomQuat(std::mt19937& rng) {
  std::normal_distribution<double> g;
  Quat q{g(rng), g(rng), g(rng), g(rng)};
  const double l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / l, q.y / l, q.z / l, q.w / l};
}

// The three words that skinning does not interpret get distinct patterns, so a copy that loses or
// swaps one shows up in the pass-through checks.
SkinnedVertex vertex(float x, float y, float z, uint32_t normal, uint32_t tangent) {
  SkinnedVertex v{};
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  v.word3 = 0xA1B2C3D4u;
  v.words[0] = 0x01020304u;
  v.words[1] = 0xCAFEF00Du;
  v.normal = normal;
  v.tangent = tangent;
  return v;
}

TEST(SkinPacking, FieldsRoundTripUnderIdentity) {
  struct Case {
    uint32_t field;
    float unpacked;
    uint32_t back;
  };
  // Field 1 does not survive the round trip: it unpacks to about -510.5 / 511.5, and truncation on
  // packing takes it one step down to 0. Field 512 unpacks to 0.5 / 511.5 and comes back
  // unchanged.
  const Case cases[] = {{0x3FF, 1.0f, 0x3FF}, {0, -1.0f, 0}, {512, 0.0009775171f, 512}, {1, -0.99804497f, 0}};
  for (const Case& c : cases) {
    for (int axis = 0; axis < 3; ++axis) {
      // Only the axis under test is filled; the other two fields stay 0, which unpacks to -1.
      const uint32_t packed = c.field << (10 * axis);
      float v[3];
      R_UnpackDirection(packed, v);
      EXPECT_NEAR(v[axis], c.unpacked, 1e-6f) << c.field << " axis " << axis;
      // Through the one-bone routine with the identity matrix.
      RSkinBoneMatrix identity{};
      for (int r = 0; r < 3; ++r) identity.rows[r][r] = 1.0f;
      const SkinnedVertex in = vertex(1, 2, 3, packed, packed);
      SkinnedVertex out{};
      const uint16_t blend = 0;
      // The one-bone routine is given no dual quaternions, since it works from the matrix. The
      // single blend value 0 refers to bone 0.
      R_SkinVerts1(&in, &blend, 1, &identity, nullptr, &out);
      EXPECT_EQ((out.normal >> (10 * axis)) & 0x3FF, c.back) << c.field << " axis " << axis;
      EXPECT_EQ((out.tangent >> (10 * axis)) & 0x3FF, c.back) << c.field << " axis " << axis;
    }
  }
}

TEST(SkinPacking, ClampsAndAlwaysSetsBothWBits) {
  // x lies above the range and z below it, so the packed fields must stop at 1023 and 0.
  const float longX[3] = {1.2f, 0.0f, -3.0f};
  const uint32_t packed = R_PackDirection(longX);
  EXPECT_EQ(packed & 0x3FF, 0x3FFu);
  EXPECT_EQ((packed >> 20) & 0x3FF, 0u);
  EXPECT_EQ(packed & R_PACKED_W_BITS, R_PACKED_W_BITS);
  for (uint32_t w : {0u, 1u, 2u, 3u}) {
    // Each of the four values of the top two bits is tried over the same direction. They must not
    // change the unpacked x, and packing must set both whatever came in.
    const uint32_t in = (w << 30) | (512u << 20) | (300u << 10) | 700u;
    float v[3];
    R_UnpackDirection(in, v);
    float plain[3];
    R_UnpackDirection(in & 0x3FFFFFFFu, plain);
    EXPECT_EQ(v[0], plain[0]);
    EXPECT_EQ(R_PackDirection(v) >> 30, 3u) << w;
  }
}

// Every bone count against the reference over random poses and weights.
TEST(SkinSurface, MatchesDoublePrecisionReference) {
  // The fixed seed makes a failing vertex reproducible from one run to the next.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> pos(-20.0, 20.0), unit(-1.0, 1.0);
  std::uniform_int_distribution<uint32_t> field(0, 1023), weight(0, 65535);
  for (int pass = 0; pass < 20; ++pass) {
    std::vector<Bone> bones(12);
    for (Bone& b : bones) {
      b.q = randomQuat(rng);
      for (double& t : b.t) t = pos(rng);
    }
    std::vector<RSkinBoneMatrix> mats;
    std::vector<RSkinBoneDualQuat> dqs;
    bonesToRecords(bones, mats, dqs);
    RSkinSurface surface{};
    std::vector<SkinnedVertex> in;
    std::vector<uint16_t> blend;
    struct Expect {
      std::vector<int> ids;
      std::vector<double> weights;
    };
    std::vector<Expect> expects;
    for (int b = 1; b <= R_SKIN_MAX_BONES_PER_VERTEX; ++b) {
      // Each bone count gets a different number of vertices, 6 for one bone, 7 for two and so on,
      // so mixing up two groups would shift everything after them.
      surface.vertCounts[b - 1] = static_cast<int16_t>(5 + b);
      for (int v = 0; v < surface.vertCounts[b - 1]; ++v) {
        in.push_back(vertex(static_cast<float>(pos(rng)), static_cast<float>(pos(rng)), static_cast<float>(pos(rng)),
                            field(rng) | field(rng) << 10 | field(rng) << 20, field(rng) | field(rng) << 10));
        Expect e;
        // Stored weights sum to less than one so that bone 0 keeps a share.
        double rest = 1.0;
        for (int k = 0; k < b; ++k) {
          // Bones are drawn independently, so one vertex may name the same bone twice, and the
          // blend has to cope with that.
          e.ids.push_back(static_cast<int>(rng() % bones.size()));
          if (k == 0) continue;
          // Dividing by 2 * b bounds the stored weights. With four bones each is at most 65535 / 8
          // = 8191, so three of them take at most 0.375 and bone 0 keeps at least 0.625.
          const uint16_t w = static_cast<uint16_t>(weight(rng) / (2 * b));
          e.weights.push_back(w / 65536.0);
          rest -= w / 65536.0;
        }
        // Bone 0's weight is never stored in the blend data; it is whatever the others leave. It
        // goes in at the front so that weights[k] stays paired with ids[k].
        e.weights.insert(e.weights.begin(), rest);
        // A bone is referred to by its index times 64, so bone 11 is stored as 704. A vertex of b
        // bones takes 2 * b - 1 values: the first reference, then a reference and a weight for
        // each further bone.
        blend.push_back(static_cast<uint16_t>(e.ids[0] * 64));
        for (int k = 1; k < b; ++k) {
          blend.push_back(static_cast<uint16_t>(e.ids[k] * 64));
          // Dividing a 16-bit integer by 65536 is exact in double precision, so this gets back the
          // very weight that was drawn.
          blend.push_back(static_cast<uint16_t>(std::lround(e.weights[k] * 65536.0)));
        }
        expects.push_back(e);
      }
    }
    surface.blendData = blend.data();
    // This has to hold before skinning: a different count would mean that the routines and this
    // test disagree on the layout, and the vertex comparisons would be meaningless.
    ASSERT_EQ(R_SkinSurfaceBlendValueCount(surface), static_cast<int32_t>(blend.size()));
    ASSERT_TRUE(R_SkinBlendDataFits(surface, static_cast<int32_t>(bones.size())));
    std::vector<SkinnedVertex> out(in.size());
    R_SkinSurfaceVertices(in.data(), surface, mats.data(), dqs.data(), out.data());
    for (size_t i = 0; i < in.size(); ++i) {
      const double p[3] = {in[i].position[0], in[i].position[1], in[i].position[2]};
      double n[3], t[3], outP[3], outN[3], outT[3];
      for (int c = 0; c < 3; ++c) {
        n[c] = unpackField(in[i].normal, c);
        t[c] = unpackField(in[i].tangent, c);
      }
      referenceBlend(bones, expects[i].ids, expects[i].weights, p, n, outP, outN);
      referenceBlend(bones, expects[i].ids, expects[i].weights, p, t, outP, outT);
      for (int c = 0; c < 3; ++c) {
        // The tolerance is 1e-4 up to a coordinate of 40 and grows in proportion beyond that, for
        // example 1.25e-4 at 50, to allow for single-precision error.
        ASSERT_NEAR(out[i].position[c], outP[c], 1e-4 * std::max(1.0, std::fabs(outP[c]) / 40.0))
            << "vertex " << i << " bones " << expects[i].ids.size();
        // Packing truncates to steps of 2/1023: the field lies within one
        // step of the reference's.
        const double refN = std::min(1.0, std::max(-1.0, outN[c]));
        // Random fields are not unit directions: (1, 1, 1) has length 1.73, so a rotated component
        // can pass 1. The reference is clamped because packing clamps as well.
        const double refT = std::min(1.0, std::max(-1.0, outT[c]));
        EXPECT_NEAR(unpackField(out[i].normal, c), refN, 2.0 / 1023.0 + 1e-4) << "vertex " << i;
        EXPECT_NEAR(unpackField(out[i].tangent, c), refT, 2.0 / 1023.0 + 1e-4) << "vertex " << i;
      }
      EXPECT_EQ(out[i].word3, in[i].word3);
      EXPECT_EQ(out[i].words[0], in[i].words[0]);
      EXPECT_EQ(out[i].words[1], in[i].words[1]);
      EXPECT_EQ(out[i].normal >> 30, 3u);
    }
  }
}

TEST(SkinSurface, OppositeSignQuaternionsAndZeroWeightSkinAsOneBone) {
  std::mt19937 rng(7);
  Bone bone{randomQuat(rng), {3.0, -2.0, 5.0}};
  Bone flipped = bone;
  // Negating all four components keeps the rotation, and the translation is shared, so bone and
  // flipped are one transform with opposite quaternion signs.
  flipped.q = {-bone.q.x, -bone.q.y, -bone.q.z, -bone.q.w};
  Bone other{randomQuat(rng), {-7.0, 1.0, 0.5}};
  std::vector<RSkinBoneMatrix> mats;
  std::vector<RSkinBoneDualQuat> dqs;
  bonesToRecords({bone, flipped, other}, mats, dqs);
  const SkinnedVertex in = vertex(1.5f, -4.0f, 2.25f, 0x3FF | 511u << 10 | 200u << 20, 100u | 900u << 10);
  // One-bone dual-quaternion transform of bone 0 as the reference.
  double p[3] = {1.5, -4.0, 2.25}, outP[3], outN[3], n[3];
  for (int c = 0; c < 3; ++c) n[c] = unpackField(in.normal, c);
  referenceBlend({bone}, {0}, {1.0}, p, n, outP, outN);
  struct Case {
    const char* what;
    uint16_t blend[3];
  };
  // At weight 32768 both bones have half, and without sign alignment their real parts would sum to
  // zero and could not be normalised. At 60000 bone 0 keeps only 5536 / 65536, about 0.08. In the
  // last row, reference 128 names a quite different bone that must contribute nothing.
  const Case cases[] = {{"opposite sign, half weight", {0, 64, 32768}},
                        {"opposite sign, most weight", {0, 64, 60000}},
                        {"weight 0 of another bone", {0, 128, 0}}};
  for (const Case& c : cases) {
    SkinnedVertex out{};
    R_SkinVerts2(&in, c.blend, 1, mats.data(), dqs.data(), &out);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(out.position[k], outP[k], 1e-4) << c.what;
      EXPECT_NEAR(unpackField(out.normal, k), std::clamp(outN[k], -1.0, 1.0), 2.0 / 1023.0 + 1e-4) << c.what;
    }
  }
}

TEST(SkinSurface, OnlyThreeBoneVerticesReadFiveValuesEach) {
  std::mt19937 rng(99);
  std::vector<Bone> bones(4);
  for (Bone& b : bones) b = {randomQuat(rng), {1.0, 2.0, 3.0}};
  std::vector<RSkinBoneMatrix> mats;
  std::vector<RSkinBoneDualQuat> dqs;
  bonesToRecords(bones, mats, dqs);
  // Two vertices: the second's blend values start at value 5; a reader of
  // any other stride would take bone 3 with weight 0x1234 for it.
  const uint16_t blend[10] = {0, 64, 1000, 128, 2000, 192, 0, 0, 0, 0};
  RSkinSurface surface{};
  // Index 2 is the group of three-bone vertices; with the other groups empty, the surface starts
  // directly with it.
  surface.vertCounts[2] = 2;
  surface.blendData = blend;
  const SkinnedVertex in[2] = {vertex(1, 1, 1, 0, 0), vertex(-2, 0.5f, 4, 0, 0)};
  // The third output vertex lies past the surface and carries a mark that must survive.
  SkinnedVertex out[3]{};
  out[2].word3 = 0x5555u;
  R_SkinSurfaceVertices(in, surface, mats.data(), dqs.data(), out);
  double p[3] = {-2, 0.5, 4}, n[3] = {-1, -1, -1}, outP[3], outN[3];
  // Weights of zero leave bone 3 alone, so the second vertex must land where that bone puts it.
  // The normal is (-1, -1, -1) because all its packed fields are 0.
  referenceBlend(bones, {3, 0, 0}, {1.0, 0.0, 0.0}, p, n, outP, outN);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[1].position[c], outP[c], 1e-4);
  EXPECT_EQ(out[2].word3, 0x5555u) << "nothing written past the surface";
  EXPECT_EQ(R_SkinSurfaceBlendValueCount(surface), 10);
}

TEST(SkinSurface, BlendDataCheckRefusesReferencesPastThePose) {
  // One buffer serves all the cases, and the counts decide how its values are read. With one bone
  // per vertex, 64 is the second vertex's bone; with three, the values are bones 0, 1 and 2 with
  // weights 100 and 5.
  const uint16_t blend[] = {0, 64, 100, 128, 5};
  struct Case {
    int16_t counts[8];
    int32_t boneCount;
    bool fits;
  };
  const Case cases[] = {
      {{1, 0, 0, 0, 0, 0, 0, 0}, 1, true},     // bone 0 of 1
      {{0, 0, 1, 0, 0, 0, 0, 0}, 3, true},     // bones 0, 1, 2 of 3
      {{0, 0, 1, 0, 0, 0, 0, 0}, 2, false},    // bone 2 of 2
      {{0, 1, 0, 0, 0, 0, 0, 0}, 2, true},     // bones 0, 1
      {{2, 0, 0, 0, 0, 0, 0, 0}, 1, false},    // the second vertex's bone 1 of 1
      {{-1, 0, 0, 0, 0, 0, 0, 0}, 4, false},   // negative count
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0, true},     // nothing to skin
  };
  for (const Case& c : cases) {
    RSkinSurface s{};
    std::copy(std::begin(c.counts), std::end(c.counts), s.vertCounts);
    s.blendData = blend;
    EXPECT_EQ(R_SkinBlendDataFits(s, c.boneCount), c.fits) << c.counts[0] << c.counts[1] << c.counts[2];
  }
  // A reference that is not a whole bone record.
  const uint16_t odd[] = {32};
  RSkinSurface s{};
  s.vertCounts[0] = 1;
  s.blendData = odd;
  // Dividing 32 by 64 gives index 0, which is within four bones, so a range check alone would
  // accept it. The reference must also be a multiple of 64.
  EXPECT_FALSE(R_SkinBlendDataFits(s, 4));
}

}  // namespace
