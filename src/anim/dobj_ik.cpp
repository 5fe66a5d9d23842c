// Model-defined IK chains: the shared records and their pool, the set-ups of
// each definition type, the ordering of chains into levels, the weights from
// notetracks, the solvers, and the ground patch the feet and pelvis read.
//
// A record's chains are ordered so that a chain runs only after every bone
// it moves or reads is final: a bone lies at the level of the deepest chain
// above it (the bones below a chain's moved bones are one level later), and
// the chains of level L run after the bones of level L were computed and
// before those of level L + 1 are.
#include "anim/dobj_ik.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "anim/xanim.h"
#include "anim/xanim_expression.h"
#include "anim/xmodel.h"
#include "collision/cm_public.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "core/print.h"
#include "database/records/db_records.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"

namespace {

// ======== the pool ========

constexpr uint16_t NO_FREE = 0xFFFF;

struct IkPool {
  DObjIkInfo records[DOBJ_IK_POOL_SIZE];
  int32_t used;        // records ever handed out: [0, used)
  uint16_t firstFree;  // freed records, NO_FREE for none
};
IkPool g_pool;

// The names the foot and pelvis chains' weights follow.
constexpr const char* FOOT_NOTES[4] = {"foot_ik_blend_in", "foot_ik_active", "foot_ik_blend_out", "foot_ik_inactive"};

constexpr uint8_t NO_BONE = 255;
constexpr float IDENTITY[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// ======== bits ========

inline uint32_t bitOf(uint32_t bone) { return 0x80000000u >> (bone & 31); }
inline bool testBit(const uint32_t* bits, uint32_t bone) { return (bits[bone >> 5] & bitOf(bone)) != 0; }
inline void setBit(uint32_t* bits, uint32_t bone) { bits[bone >> 5] |= bitOf(bone); }
bool meets(const uint32_t* a, const uint32_t* b) {
  for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w)
    if (a[w] & b[w]) return true;
  return false;
}

// ======== vectors and quaternions (x, y, z, w) ========

void sub3(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
float dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }
void normalize4(float* q) {
  const float l2 = dot4(q, q);
  if (l2 > 1e-12f) {
    const float inv = 1.0f / std::sqrt(l2);
    for (int i = 0; i < 4; ++i) q[i] *= inv;
  } else {
    std::memcpy(q, IDENTITY, sizeof(IDENTITY));
  }
}
// Hamilton product a * b: b's rotation, then a's.
void quatMul(const float* a, const float* b, float* out) {
  const float r[4] = {
      a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
      a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
      a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
      a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2],
  };
  std::memcpy(out, r, sizeof(r));
}
void conj(const float* q, float* out) {
  out[0] = -q[0];
  out[1] = -q[1];
  out[2] = -q[2];
  out[3] = q[3];
}
// v turned by the unit quaternion q.
void turn(const float* q, const float* v, float* out) {
  float t[3], c[3];
  Vec3Cross(q, v, t);
  for (int i = 0; i < 3; ++i) t[i] *= 2.0f;
  Vec3Cross(q, t, c);
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = v[i] + q[3] * t[i] + c[i];
  std::memcpy(out, r, sizeof(r));
}
// The shortest rotation turning a onto b; for opposite vectors a half turn
// about an axis across them, for a zero vector the identity.
void quatBetween(const float* a, const float* b, float* out) {
  float q[4];
  QuatFromTwoVectors(a, b, q);
  if (dot4(q, q) > 0.5f) {
    std::memcpy(out, q, sizeof(q));
    return;
  }
  if (Vec3Dot(a, a) < 1e-12f || Vec3Dot(b, b) < 1e-12f) {
    std::memcpy(out, IDENTITY, sizeof(IDENTITY));
    return;
  }
  const float other[3] = {std::fabs(a[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(a[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
  float axis[3];
  Vec3Cross(a, other, axis);
  const float l = std::sqrt(Vec3Dot(axis, axis));
  out[0] = axis[0] / l;
  out[1] = axis[1] / l;
  out[2] = axis[2] / l;
  out[3] = 0.0f;
}
// A rotation of `radians` about the unit axis.
void axisAngle(const float* axis, float radians, float* out) {
  const float s = std::sin(0.5f * radians);
  out[0] = axis[0] * s;
  out[1] = axis[1] * s;
  out[2] = axis[2] * s;
  out[3] = std::cos(0.5f * radians);
}
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// A matrix with its rotation of unit length (transWeight 2).
DObjAnimMat unitMat(const DObjAnimMat& m) {
  DObjAnimMat r = m;
  normalize4(r.quat);
  r.transWeight = 2.0f;
  return r;
}

// ======== weights ========

float smooth(float u) {
  u = clamp01(u);
  return (3.0f - 2.0f * u) * u * u;
}

// The weight between a notetrack of state p at time a and the next one, of
// state n, at time b. Two notetracks at the same time read as the moment
// the next one is reached.
float weightCurve(uint32_t p, uint32_t n, float t, float a, float b) {
  const float d = b - a;
  const bool flat = !(d > 1e-6f);
  const float up = flat ? 1.0f : (t - a) / d;                          // 0 -> 1
  const float down = flat ? 0.0f : (b - t) / d;                        // 1 -> 0
  const float bump = flat ? 1.0f : std::fabs(t - 0.5f * (a + b)) * 2.0f / d;  // 1 at the ends, 0 between
  switch (p * 4 + n) {
    case DOBJ_IK_BLEND_IN * 4 + DOBJ_IK_BLEND_IN: return 0.0f;
    case DOBJ_IK_BLEND_IN * 4 + DOBJ_IK_ACTIVE: return smooth(up);
    case DOBJ_IK_BLEND_IN * 4 + DOBJ_IK_BLEND_OUT: return smooth(up);
    case DOBJ_IK_BLEND_IN * 4 + DOBJ_IK_INACTIVE: return smooth(bump);
    case DOBJ_IK_ACTIVE * 4 + DOBJ_IK_BLEND_IN: return smooth(down);
    case DOBJ_IK_ACTIVE * 4 + DOBJ_IK_ACTIVE:
    case DOBJ_IK_ACTIVE * 4 + DOBJ_IK_BLEND_OUT:
    case DOBJ_IK_ACTIVE * 4 + DOBJ_IK_INACTIVE: return 1.0f;
    case DOBJ_IK_BLEND_OUT * 4 + DOBJ_IK_BLEND_IN: return smooth(down);
    case DOBJ_IK_BLEND_OUT * 4 + DOBJ_IK_ACTIVE: return 1.0f - smooth(bump);
    case DOBJ_IK_BLEND_OUT * 4 + DOBJ_IK_BLEND_OUT: return 1.0f;
    case DOBJ_IK_BLEND_OUT * 4 + DOBJ_IK_INACTIVE: return smooth(down);
    case DOBJ_IK_INACTIVE * 4 + DOBJ_IK_BLEND_OUT: return smooth(up);
    default: return 0.0f;  // inactive to blend-in, active or inactive
  }
}

int32_t noteState(const DObjIkChain& chain, ScrString name) {
  if (name == 0) return -1;
  for (int32_t s = 0; s < 4; ++s)
    if (chain.noteNames[s] == name) return s;
  return -1;
}

// A chain's weight factor in an animation at time t (fraction 0 .. 1).
float chainFactor(const DObjIkChain& chain, const XAnim* anim, float t) {
  const uint32_t s = chain.defaultState;
  if (anim == nullptr || anim->notifyCount == 0 || anim->notify == nullptr) return weightCurve(s, s, t, 0.0f, 1.0f);
  uint32_t p = s;
  float tp = 0.0f;
  int32_t last = -1;
  for (int32_t i = 0; i < anim->notifyCount; ++i) {
    const XAnimNotetrack& n = anim->notify[i];
    if (n.time > t) break;
    const int32_t state = noteState(chain, n.name);
    if (state < 0) continue;
    p = uint32_t(state);
    tp = n.time;
    last = i;
  }
  uint32_t next = p;
  float tn = 1.0f;
  for (int32_t i = last + 1; i < anim->notifyCount; ++i) {
    const XAnimNotetrack& n = anim->notify[i];
    if (n.time > 1.0f) break;
    const int32_t state = noteState(chain, n.name);
    if (state < 0) continue;
    next = uint32_t(state);
    tn = n.time;
    break;
  }
  return weightCurve(p, next, t, tp, tn);
}

void leafWeights(const DObjIkInfo& info, const XAnimInfo& leaf, float* out) {
  const XAnim* anim = leaf.u.parts;
  for (int32_t c = 0; c < info.numChains; ++c)
    out[c] += chainFactor(info.chains[c], anim, leaf.state.currentAnimTime) * leaf.state.weight;
}

bool isAdditive(const XAnimInfo& in) { return in.boneMapHandle == 0 && (in.u.animParent.flags & XANIM_NODE_ADDITIVE); }

// Adds a node's children, scaled by the node's weight over their summed
// weights, to out.
void nodeWeights(const DObjIkInfo& info, const XAnimInfo& node, float* out) {
  float collected[DOBJ_IK_MAX_CHAINS] = {};
  float sum = 0.0f;
  for (uint16_t c = node.firstChild; c != 0; c = XAnimGetInfo(c)->next) {
    const XAnimInfo& child = *XAnimGetInfo(c);
    if (isAdditive(child)) continue;
    if (child.boneMapHandle) leafWeights(info, child, collected);
    else nodeWeights(info, child, collected);
    sum += child.state.weight;
  }
  if (!(sum > 0.0f)) return;
  const float scale = node.state.weight / sum;
  for (int32_t c = 0; c < info.numChains; ++c) out[c] += collected[c] * scale;
}

// ======== matrices ========

// Rebuilds the moved bones below the first from their local matrices.
void rebuild(DObjAnimMat* m, const DObjAnimMat* local, int32_t count, int32_t from = 1) {
  for (int32_t i = from; i < count; ++i) MatCompose(&m[i - 1], &local[i], &m[i]);
}

// ======== ground patch ========

// ikState layout of a patch: corner 0's horizontal position, the frame
// factors s/30 and -c/30, then the 16 coefficients c[4i + j] of u^j v^i.
constexpr int32_t PATCH_X = 0, PATCH_Y = 1, PATCH_F1 = 2, PATCH_F2 = 3, PATCH_COEF = 4;

// Coefficients of the cubic Hermite basis (constant term first).
constexpr float HERMITE_VALUE[2][4] = {{1, 0, -3, 2}, {0, 0, 3, -2}};  // h00, h01
constexpr float HERMITE_SLOPE[2][4] = {{0, 1, -2, 1}, {0, 0, -1, 1}};  // h10, h11

// Bicubic patch through four corners' heights and first derivatives, with
// zero cross derivatives: corner k at (u, v) of CORNER_UV[k].
void buildPatch(const float* heights, const float* du, const float* dv, float* coef) {
  static constexpr int32_t CORNER_UV[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int32_t i = 0; i < 16; ++i) coef[i] = 0.0f;
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t a = CORNER_UV[k][0], b = CORNER_UV[k][1];
    for (int32_t i = 0; i < 4; ++i)      // power of v
      for (int32_t j = 0; j < 4; ++j)    // power of u
        coef[4 * i + j] += heights[k] * HERMITE_VALUE[a][j] * HERMITE_VALUE[b][i] +
                           du[k] * HERMITE_SLOPE[a][j] * HERMITE_VALUE[b][i] +
                           dv[k] * HERMITE_VALUE[a][j] * HERMITE_SLOPE[b][i];
  }
}

// ======== set-ups ========

struct SetupContext {
  const DObj* obj;
  DObjIkInfo* info;
  int32_t* nextSlot;  // next free ikState slot
  const SkeletonScript* defs;
  uint32_t valueIndex;
  const ScrString* names;
};

// Hands out `count` ikState slots, or -1 when they would not fit.
int32_t allocSlots(int32_t* next, int32_t count) {
  if (*next + count > DOBJ_IK_STATE_SLOTS) return -1;
  const int32_t slot = *next;
  *next += count;
  return slot;
}

void initChain(DObjIkChain& chain, uint32_t kind) {
  chain = DObjIkChain{};
  chain.kind = kind;
  chain.defaultState = DOBJ_IK_ACTIVE;
  chain.originBone = NO_BONE;
}

bool findBone(const DObj* obj, ScrString name, uint8_t* out) {
  *out = DOBJ_BONE_NONE;
  return name != 0 && DObjGetBoneIndex(obj, name, out) && *out < obj->numBones;
}

// The bone and its `count` nearest ancestors, the topmost first; false when
// an ancestor is missing.
bool ancestorsOf(const DObjIkInfo& info, uint8_t bone, int32_t count, uint8_t* out) {
  out[count] = bone;
  for (int32_t i = count - 1; i >= 0; --i) {
    const uint8_t p = info.parents[out[i + 1]];
    if (p == NO_BONE) return false;
    out[i] = p;
  }
  return true;
}

void baseMat(const DObj* obj, uint8_t bone, DObjAnimMat* out) {
  DObjGetBaseBoneMatrix(obj, bone, out);
  *out = unitMat(*out);
}

// The effector's base position in the target's base frame.
void targetOffsetOf(const DObj* obj, uint8_t effector, uint8_t target, float* out) {
  DObjAnimMat e, t, rel;
  baseMat(obj, effector, &e);
  baseMat(obj, target, &t);
  MatRelative(&t, &e, &rel);
  std::memcpy(out, rel.trans, sizeof(rel.trans));
}

DObjIkChain* newChain(DObjIkInfo* info) {
  return info->numChains < DOBJ_IK_MAX_CHAINS ? &info->chains[info->numChains] : nullptr;
}

// Set-up results: a chain was added, the definition adds nothing (a bone is
// missing), or the record cannot hold it.
enum SetupResult { SETUP_ADDED, SETUP_SKIPPED, SETUP_FULL };

SetupResult setupReach(SetupContext& ctx) {
  uint8_t effector, target;
  if (!findBone(ctx.obj, ctx.names[0], &effector) || !findBone(ctx.obj, ctx.names[1], &target)) return SETUP_SKIPPED;
  DObjIkChain chain;
  initChain(chain, DOBJ_IK_REACH);
  // The topmost moved bone must itself hang from a bone.
  if (!ancestorsOf(*ctx.info, effector, 3, chain.moved) || ctx.info->parents[chain.moved[0]] == NO_BONE)
    return SETUP_SKIPPED;
  chain.numMoved = 4;
  chain.numInputs = 1;
  chain.inputs[0] = target;
  targetOffsetOf(ctx.obj, effector, target, chain.targetOffset);
  DObjIkChain* slot = newChain(ctx.info);
  if (!slot) return SETUP_FULL;
  *slot = chain;
  ++ctx.info->numChains;
  return SETUP_ADDED;
}

// Distance from the first to the last bone of an arm whose two middle
// joints' local rotations blend from `from` toward `to` by t.
float armReach(const DObjAnimMat* local, const float (*from)[4], const float (*to)[4], float t) {
  DObjAnimMat l[4], m[4];
  std::memcpy(l, local, sizeof(l));
  for (int32_t j = 0; j < 2; ++j) QuatLerpNormalized(from[j], to[j], t, l[1 + j].quat);
  m[0] = DObjAnimMat{{0, 0, 0, 1}, {0, 0, 0}, 2.0f};
  rebuild(m, l, 4);
  float d[3];
  sub3(m[3].trans, m[0].trans, d);
  return std::sqrt(Vec3Dot(d, d));
}

// Least-squares fit of a degree-7 polynomial in s = i / 64 through the 65
// values (normal equations in double; set-up only).
void fitPolynomial(const double* values, float* coef) {
  constexpr int32_t N = 8, SAMPLES = 65;
  double a[N][N + 1] = {};
  for (int32_t i = 0; i < SAMPLES; ++i) {
    const double s = double(i) / 64.0;
    double pow[2 * N];
    pow[0] = 1.0;
    for (int32_t k = 1; k < 2 * N; ++k) pow[k] = pow[k - 1] * s;
    for (int32_t r = 0; r < N; ++r) {
      for (int32_t c = 0; c < N; ++c) a[r][c] += pow[r + c];
      a[r][N] += pow[r] * values[i];
    }
  }
  for (int32_t c = 0; c < N; ++c) {
    int32_t pivot = c;
    for (int32_t r = c + 1; r < N; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    for (int32_t k = 0; k <= N; ++k) std::swap(a[c][k], a[pivot][k]);
    for (int32_t r = 0; r < N; ++r) {
      if (r == c || a[c][c] == 0.0) continue;
      const double f = a[r][c] / a[c][c];
      for (int32_t k = c; k <= N; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int32_t k = 0; k < N; ++k) coef[k] = a[k][k] != 0.0 ? float(a[k][N] / a[k][k]) : 0.0f;
}

// The curve giving, for a wanted reach, the blend from `from` to `to` that
// reaches it.
void buildCurve(const DObjAnimMat* local, const float (*from)[4], const float (*to)[4], DObjIkCurve* curve) {
  const float d0 = armReach(local, from, to, 0.0f);
  const float d1 = armReach(local, from, to, 1.0f);
  const bool rising = d1 >= d0;
  double t[65];
  t[0] = 0.0;
  t[64] = 1.0;
  for (int32_t i = 1; i < 64; ++i) {
    const float wanted = d0 + (d1 - d0) * float(i) / 64.0f;
    float lo = 0.0f, hi = 1.0f;
    for (int32_t k = 0; k < 30; ++k) {
      const float mid = 0.5f * (lo + hi);
      // Keep the half where the reach passes the wanted one.
      if ((armReach(local, from, to, mid) > wanted) == rising) hi = mid;
      else lo = mid;
    }
    t[i] = 0.5 * (double(lo) + double(hi));
  }
  fitPolynomial(t, curve->c);
  curve->scale = d1 - d0;
  curve->offset = d0;
}

float evalCurve(const DObjIkCurve& curve, float d) {
  const float s = std::fabs(curve.scale) > 1e-6f ? clamp01((d - curve.offset) / curve.scale) : 0.0f;
  float t = 0.0f, p = 1.0f;
  for (int32_t k = 0; k < 8; ++k) {
    t += curve.c[k] * p;
    p *= s;
  }
  return clamp01(t);
}

SetupResult setupArm(SetupContext& ctx) {
  uint8_t end, target, hint;
  if (!findBone(ctx.obj, ctx.names[0], &end) || !findBone(ctx.obj, ctx.names[1], &target) ||
      !findBone(ctx.obj, ctx.names[2], &hint))
    return SETUP_SKIPPED;
  DObjIkChain chain;
  initChain(chain, DOBJ_IK_ARM);
  if (!ancestorsOf(*ctx.info, end, 3, chain.moved)) return SETUP_SKIPPED;
  chain.numMoved = 4;
  chain.numInputs = 2;
  chain.inputs[0] = target;
  chain.inputs[1] = hint;
  targetOffsetOf(ctx.obj, end, target, chain.targetOffset);
  DObjAnimMat base[4], local[4], h;
  for (int32_t i = 0; i < 4; ++i) baseMat(ctx.obj, chain.moved[i], &base[i]);
  baseMat(ctx.obj, hint, &h);
  float d[3], q[4];
  sub3(h.trans, base[0].trans, d);
  conj(base[0].quat, q);
  turn(q, d, chain.hintOffset);
  local[0] = base[0];
  for (int32_t i = 1; i < 4; ++i) MatRelative(&base[i - 1], &base[i], &local[i]);
  float baseLocal[2][4];
  for (int32_t j = 0; j < 2; ++j) {
    const float* own = local[1 + j].trans;
    const float* next = local[2 + j].trans;
    const float reversed[3] = {-next[0], -next[1], -next[2]};
    quatBetween(reversed, own, chain.folded[j]);
    quatBetween(next, own, chain.straight[j]);
    std::memcpy(baseLocal[j], local[1 + j].quat, sizeof(baseLocal[j]));
  }
  buildCurve(local, baseLocal, chain.straight, &chain.outCurve);
  buildCurve(local, chain.folded, baseLocal, &chain.inCurve);
  DObjIkChain* slot = newChain(ctx.info);
  if (!slot) return SETUP_FULL;
  *slot = chain;
  ++ctx.info->numChains;
  return SETUP_ADDED;
}

void setFootNotes(DObjIkChain& chain) {
  for (int32_t s = 0; s < 4; ++s) chain.noteNames[s] = ScrString_Intern(FOOT_NOTES[s], 0);
}

SetupResult setupFoot(SetupContext& ctx) {
  DObjIkInfo* info = ctx.info;
  uint8_t foot, origin;
  if (!findBone(ctx.obj, ctx.names[0], &foot) || !findBone(ctx.obj, ScrString_Find("tag_origin"), &origin))
    return SETUP_SKIPPED;
  DObjIkChain chain;
  initChain(chain, DOBJ_IK_FOOT);
  if (!ancestorsOf(*info, foot, 2, chain.moved)) return SETUP_SKIPPED;
  chain.numMoved = 3;
  chain.numInputs = 1;
  chain.inputs[0] = origin;
  chain.originBone = origin;
  DObjAnimMat hip, knee, f, o;
  baseMat(ctx.obj, chain.moved[0], &hip);
  baseMat(ctx.obj, chain.moved[1], &knee);
  baseMat(ctx.obj, foot, &f);
  baseMat(ctx.obj, origin, &o);
  float thigh[3], shin[3];
  sub3(knee.trans, hip.trans, thigh);
  sub3(f.trans, knee.trans, shin);
  chain.thighLength = std::sqrt(Vec3Dot(thigh, thigh));
  chain.shinLength = std::sqrt(Vec3Dot(shin, shin));
  if (!(chain.shinLength > 0.0f) || !(chain.thighLength > 0.0f)) return SETUP_SKIPPED;
  chain.footBaseHeight = f.trans[2];
  chain.originBaseHeight = o.trans[2];
  const float up[3] = {0.0f, 0.0f, 1.0f};
  float q[4];
  conj(f.quat, q);
  turn(q, up, chain.footUp);
  // Model-space turns of the knee that fold the shin onto the thigh or
  // straighten it, made rotations of the knee relative to the hip.
  const float reversedShin[3] = {-shin[0], -shin[1], -shin[2]};
  float hipConj[4], turnQ[4], kneeModel[4];
  conj(hip.quat, hipConj);
  quatBetween(reversedShin, thigh, turnQ);
  quatMul(turnQ, knee.quat, kneeModel);
  quatMul(hipConj, kneeModel, chain.kneeFolded);
  quatBetween(shin, thigh, turnQ);
  quatMul(turnQ, knee.quat, kneeModel);
  quatMul(hipConj, kneeModel, chain.kneeStraight);

  // The pelvis chain and the ground sampler come with the first foot.
  bool havePelvis = false;
  for (int32_t c = 0; c < info->numChains; ++c) havePelvis = havePelvis || info->chains[c].kind == DOBJ_IK_PELVIS;
  const int32_t needed = havePelvis ? 1 : 2;
  if (info->numChains + needed > DOBJ_IK_MAX_CHAINS) return SETUP_FULL;
  if (!havePelvis) {
    const int32_t filter = allocSlots(ctx.nextSlot, DOBJ_IK_FILTER_SLOTS);
    int32_t ground = info->numGroundSamplers ? info->groundSampler.stateSlot : -1;
    if (filter < 0) return SETUP_FULL;
    if (ground < 0) {
      ground = allocSlots(ctx.nextSlot, DOBJ_IK_GROUND_SLOTS);
      if (ground < 0) return SETUP_FULL;
      info->groundSampler = DObjIkGroundSampler{0, uint16_t(ground)};
      info->numGroundSamplers = 1;
    }
    DObjIkChain& pelvis = info->chains[info->numChains++];
    initChain(pelvis, DOBJ_IK_PELVIS);
    pelvis.numMoved = 1;
    pelvis.moved[0] = origin;
    setFootNotes(pelvis);
    pelvis.groundSlot = uint16_t(ground);
    pelvis.filterSlot = uint16_t(filter);
  }
  chain.groundSlot = info->groundSampler.stateSlot;
  setFootNotes(chain);
  info->chains[info->numChains++] = chain;
  return SETUP_ADDED;
}

SetupResult setupExpression(SetupContext& ctx, int32_t nameCount) {
  const SkeletonScript* defs = ctx.defs;
  if (ctx.valueIndex >= defs->valueCount || defs->values == nullptr) return SETUP_SKIPPED;
  DObjIkChain chain;
  initChain(chain, DOBJ_IK_EXPRESSION);
  uint8_t bones[1 + DOBJ_IK_MAX_INPUTS];
  for (int32_t i = 0; i < nameCount; ++i)
    if (!findBone(ctx.obj, ctx.names[i], &bones[i])) return SETUP_SKIPPED;
  chain.numMoved = 1;
  chain.moved[0] = bones[0];
  chain.numInputs = uint8_t(nameCount - 1);
  for (int32_t i = 1; i < nameCount; ++i) chain.inputs[i - 1] = bones[i];
  for (int32_t i = 0; i < nameCount; ++i) chain.parents[i] = ctx.info->parents[bones[i]];
  chain.program = defs->values + ctx.valueIndex;
  chain.programWords = defs->valueCount - ctx.valueIndex;
  DObjIkChain* slot = newChain(ctx.info);
  if (!slot) return SETUP_FULL;
  *slot = chain;
  ++ctx.info->numChains;
  return SETUP_ADDED;
}

// What one definition of each type consumes.
struct DefRow {
  uint8_t intArgs;
  uint8_t valueIndices;
  uint8_t names;
};
constexpr DefRow defRow(uint8_t type) {
  if (type == DOBJ_IK_DEF_REACH) return {0, 0, 2};
  if (type == DOBJ_IK_DEF_ARM) return {0, 0, 3};
  if (type == DOBJ_IK_DEF_FOOT) return {0, 0, 1};
  return {0, 1, uint8_t(type - 2)};
}

// Runs the set-ups of every definition of the model; false when the record
// cannot hold them (or the definitions run past their arrays).
bool setupModel(const DObj* obj, DObjIkInfo* info, const XModel* model, int32_t* nextSlot) {
  const SkeletonScript* defs = XModelGetIkDefs(model);
  if (defs == nullptr) return true;
  const SkeletonScriptBoneSet& set = defs->boneSet;
  uint32_t intArg = 0, valueIndex = 0, name = 0;
  for (uint32_t d = 0; d < set.byteCount; ++d) {
    const uint8_t type = set.bytes[d];
    if (type > DOBJ_IK_DEF_LAST) {
      Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "model '%s' has an IK definition of unknown type %u\n",
                       XModelGetName(model), unsigned(type));
      return false;
    }
    const DefRow row = defRow(type);
    if (intArg + row.intArgs > set.valueCountA || valueIndex + row.valueIndices > set.valueCountB ||
        name + row.names > set.nameCount) {
      Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "model '%s': IK definition %u runs past its arguments\n",
                       XModelGetName(model), unsigned(d));
      return false;
    }
    SetupContext ctx{obj, info, nextSlot, defs, row.valueIndices ? set.valuesB[valueIndex] : 0, set.names + name};
    SetupResult result = SETUP_SKIPPED;
    if (type == DOBJ_IK_DEF_REACH) result = setupReach(ctx);
    else if (type == DOBJ_IK_DEF_ARM) result = setupArm(ctx);
    else if (type == DOBJ_IK_DEF_FOOT) result = setupFoot(ctx);
    else result = setupExpression(ctx, row.names);
    if (result == SETUP_FULL) return false;
    intArg += row.intArgs;
    valueIndex += row.valueIndices;
    name += row.names;
  }
  return true;
}

// ======== the record ========

// The bone a bone hangs from, ignoring duplicates (255 none).
uint8_t rawParent(const DObj* obj, int32_t model, uint32_t base, uint32_t bone) {
  const XModel* m = obj->models[model];
  const uint32_t p = bone - base;
  if (p < m->numRootBones) return DObjGetAttachBytes(obj)[model];
  return uint8_t(bone - m->parentList[p - m->numRootBones]);
}

void initInfo(const DObj* obj, DObjIkInfo* info) {
  *info = DObjIkInfo{};
  info->numBones = obj->numBones;
  uint8_t resolve[256];
  for (int32_t b = 0; b < 256; ++b) resolve[b] = uint8_t(b);
  for (int32_t b = 0; b < obj->numBones; ++b)
    if (DObjIsDuplicateBone(obj, b)) resolve[b] = resolve[DObjGetDuplicatedBone(obj, b)];
  std::memset(info->parents, NO_BONE, sizeof(info->parents));
  uint32_t base = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const uint32_t n = obj->models[m]->numBones;
    for (uint32_t b = base; b < base + n && b < uint32_t(DOBJ_MAX_BONES); ++b)
      info->parents[b] = resolve[rawParent(obj, m, base, b)];
    base += n;
  }
  info->numModels = obj->numModels;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    info->models[m] = obj->models[m];
    info->attach[m] = DObjGetAttachBytes(obj)[m];
  }
  info->refCount = 1;
}

void chainMasks(const DObjIkInfo& info, DObjIkChain& chain) {
  std::memset(chain.affectedBits, 0, sizeof(chain.affectedBits));
  std::memset(chain.requiredBits, 0, sizeof(chain.requiredBits));
  auto require = [&](uint8_t bone) {
    for (uint8_t b = bone; b != NO_BONE && b < info.numBones; b = info.parents[b]) {
      if (testBit(chain.requiredBits, b)) break;
      setBit(chain.requiredBits, b);
    }
  };
  for (int32_t i = 0; i < chain.numMoved; ++i) {
    setBit(chain.affectedBits, chain.moved[i]);
    require(chain.moved[i]);
  }
  for (int32_t i = 0; i < chain.numInputs; ++i) require(chain.inputs[i]);
}

// Orders the chains into levels; false when at some level no chain is ready.
bool scheduleChains(DObjIkInfo* info) {
  uint8_t level[DOBJ_MAX_BONES] = {};
  const int32_t n = info->numChains;
  int32_t scheduled = 0;
  int32_t lastLevel = 0;
  info->levelStart[0] = 0;
  for (int32_t L = 0; scheduled < n; ++L) {
    if (L + 1 >= DOBJ_IK_MAX_LEVELS) return false;
    for (int32_t c = scheduled; c < n; ++c) {
      const DObjIkChain& chain = info->chains[c];
      uint8_t previous[DOBJ_IK_MAX_MOVED];
      for (int32_t i = 0; i < chain.numMoved; ++i) {
        previous[i] = level[chain.moved[i]];
        level[chain.moved[i]] = uint8_t(L + 1);
      }
      for (int32_t b = 0; b < info->numBones; ++b) {
        const uint8_t p = info->parents[b];
        if (p != NO_BONE && p < b && level[p] > L) level[b] = uint8_t(L + 1);
      }
      for (int32_t i = chain.numMoved - 1; i >= 0; --i) level[chain.moved[i]] = previous[i];
    }
    const int32_t before = scheduled;
    for (int32_t c = scheduled; c < n; ++c) {
      DObjIkChain& chain = info->chains[c];
      bool ready = true;
      for (int32_t i = 0; i < chain.numMoved; ++i) ready = ready && level[chain.moved[i]] <= L;
      for (int32_t i = 0; i < chain.numInputs; ++i) ready = ready && level[chain.inputs[i]] <= L;
      if (!ready) continue;
      chainMasks(*info, chain);
      std::swap(info->chains[c], info->chains[scheduled]);
      ++scheduled;
    }
    if (scheduled == before) return false;
    info->levelStart[L + 1] = uint8_t(scheduled);
    lastLevel = L + 1;
  }
  for (int32_t L = lastLevel + 1; L < DOBJ_IK_MAX_LEVELS; ++L) info->levelStart[L] = uint8_t(n);
  for (int32_t b = 0; b < info->numBones; ++b) setBit(info->levelBones[level[b]], uint32_t(b));
  return true;
}

void dropNoteNames(DObjIkInfo* info) {
  for (int32_t c = 0; c < info->numChains; ++c)
    for (ScrString& s : info->chains[c].noteNames) {
      if (s) ScrString_RemoveRefToString(s);
      s = 0;
    }
}

// Gives the record back (inside CRITSECT_IK_RECORDS).
void freeRecord(DObjIkInfo* info) {
  dropNoteNames(info);
  info->refCount = 0;
  info->numModels = 0;
  info->nextFree = g_pool.firstFree;
  g_pool.firstFree = uint16_t(info - g_pool.records);
}

bool sameModels(const DObjIkInfo& info, const DObj* obj) {
  if (info.numModels != obj->numModels) return false;
  const uint8_t* attach = DObjGetAttachBytes(obj);
  for (int32_t m = 0; m < obj->numModels; ++m)
    if (info.models[m] != obj->models[m] || info.attach[m] != attach[m]) return false;
  return true;
}

// ======== solvers ========

struct Chain4 {
  DObjAnimMat m[DOBJ_IK_MAX_MOVED];
  DObjAnimMat local[DOBJ_IK_MAX_MOVED];
};

void loadChain(const DObjAnimMat* mats, const DObjIkChain& chain, Chain4& c) {
  for (int32_t i = 0; i < chain.numMoved; ++i) c.m[i] = unitMat(mats[chain.moved[i]]);
  c.local[0] = c.m[0];
  for (int32_t i = 1; i < chain.numMoved; ++i) MatRelative(&c.m[i - 1], &c.m[i], &c.local[i]);
}

void storeChain(DObjAnimMat* mats, const DObjIkChain& chain, const Chain4& c) {
  for (int32_t i = 0; i < chain.numMoved; ++i) mats[chain.moved[i]] = unitMat(c.m[i]);
}

void targetOf(const DObjAnimMat* mats, const DObjIkChain& chain, float* out) {
  const DObjAnimMat t = unitMat(mats[chain.inputs[0]]);
  turn(t.quat, chain.targetOffset, out);
  for (int i = 0; i < 3; ++i) out[i] += t.trans[i];
}

void solveJacobian(DObjAnimMat* mats, const DObjIkChain& chain) {
  Chain4 c{};  // a chain of no moved bones copies no garbage
  loadChain(mats, chain, c);
  float target[3];
  targetOf(mats, chain, target);
  static constexpr float UNIT[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int32_t iter = 0; iter < DOBJ_IK_JACOBIAN_ITERATIONS; ++iter) {
    float e[3];
    sub3(target, c.m[3].trans, e);
    if (Vec3Dot(e, e) < 0.0001f) break;
    float g[3][3], w[3] = {};
    for (int32_t j = 0; j < 3; ++j) {
      float lever[3];
      sub3(c.m[3].trans, c.m[j].trans, lever);
      for (int32_t k = 0; k < 3; ++k) {
        float axis[3], col[3];
        turn(c.m[j].quat, UNIT[k], axis);
        Vec3Cross(axis, lever, col);
        g[j][k] = Vec3Dot(col, e);
        for (int i = 0; i < 3; ++i) w[i] += g[j][k] * col[i];
      }
    }
    const float w2 = Vec3Dot(w, w);
    if (w2 < 0.0001f) break;
    const float alpha = Vec3Dot(e, w) / w2;
    for (int32_t j = 0; j < 3; ++j) {
      // The first bone turns in model space, the others in their parent's
      // frame; about the bone's own X, then Y, then Z axis.
      float* q = j == 0 ? c.m[0].quat : c.local[j].quat;
      for (int32_t k = 0; k < 3; ++k) {
        float r[4];
        axisAngle(UNIT[k], g[j][k] * alpha, r);
        quatMul(q, r, q);
      }
      normalize4(q);
    }
    rebuild(c.m, c.local, 4);
  }
  storeChain(mats, chain, c);
}

void solveArm(DObjAnimMat* mats, const DObjIkChain& chain) {
  Chain4 c{};  // a chain of no moved bones copies no garbage
  loadChain(mats, chain, c);
  float target[3];
  targetOf(mats, chain, target);
  float toTarget[3], reach[3];
  sub3(target, c.m[0].trans, toTarget);
  sub3(c.m[3].trans, c.m[0].trans, reach);
  const float d2 = Vec3Dot(toTarget, toTarget);
  const float d = std::sqrt(d2);
  if (d2 > Vec3Dot(reach, reach)) {
    const float t = evalCurve(chain.outCurve, d);
    for (int32_t j = 0; j < 2; ++j) {
      float cur[4];
      std::memcpy(cur, c.local[1 + j].quat, sizeof(cur));
      QuatLerpNormalized(cur, chain.straight[j], t, c.local[1 + j].quat);
    }
  } else {
    const float t = evalCurve(chain.inCurve, d);
    for (int32_t j = 0; j < 2; ++j) {
      float cur[4];
      std::memcpy(cur, c.local[1 + j].quat, sizeof(cur));
      QuatLerpNormalized(chain.folded[j], cur, t, c.local[1 + j].quat);
    }
  }
  rebuild(c.m, c.local, 4);
  // Swing the end onto the line to the target.
  float end[3], swing[4];
  sub3(c.m[3].trans, c.m[0].trans, end);
  quatBetween(end, toTarget, swing);
  quatMul(swing, c.m[0].quat, c.m[0].quat);
  normalize4(c.m[0].quat);
  rebuild(c.m, c.local, 4);
  // Twist about that line so that the elbow points toward the hint.
  if (d2 >= 0.01f) {
    const DObjAnimMat hint = unitMat(mats[chain.inputs[1]]);
    float have[3], want[3];
    turn(c.m[0].quat, chain.hintOffset, have);
    sub3(hint.trans, c.m[0].trans, want);
    const float ha = Vec3Dot(have, toTarget) / d2, wa = Vec3Dot(want, toTarget) / d2;
    for (int i = 0; i < 3; ++i) {
      have[i] -= ha * toTarget[i];
      want[i] -= wa * toTarget[i];
    }
    if (Vec3Dot(have, have) > 1e-8f && Vec3Dot(want, want) > 1e-8f) {
      float twist[4];
      quatBetween(have, want, twist);
      quatMul(twist, c.m[0].quat, c.m[0].quat);
      normalize4(c.m[0].quat);
      rebuild(c.m, c.local, 4);
    }
  }
  storeChain(mats, chain, c);
}

// Third-order low-pass filter of the pelvis lowering.
constexpr float FILTER_B[4] = {0.00033446887f, 0.0010034066f, 0.0010034066f, 0.00033446887f};
constexpr float FILTER_A[3] = {-2.652884f, 2.3546004f, -0.69904089f};

void solvePelvis(DObj* obj, DObjAnimMat* mats, const DObjIkChain& chain, float weight) {
  DObjAnimMat& bone = mats[chain.moved[0]];
  float n[3];
  DObjIkGroundEval(obj, chain.groundSlot, bone.trans, n);
  const float len = std::sqrt(Vec3Dot(n, n));
  const float x = 4.0f * weight * clamp01(16.0f * (1.0f - (len > 0.0f ? n[2] / len : 1.0f)));
  float* f = obj->ikState + chain.filterSlot;  // x1 x2 x3 y1 y2 y3
  const float y = FILTER_B[0] * x + FILTER_B[1] * f[0] + FILTER_B[2] * f[1] + FILTER_B[3] * f[2] -
                  FILTER_A[0] * f[3] - FILTER_A[1] * f[4] - FILTER_A[2] * f[5];
  f[2] = f[1];
  f[1] = f[0];
  f[0] = x;
  f[5] = f[4];
  f[4] = f[3];
  f[3] = y;
  bone.trans[2] -= y;
}

void solveFoot(DObj* obj, DObjAnimMat* mats, const DObjIkChain& chain, float weight) {
  Chain4 c{};  // a chain of no moved bones copies no garbage
  loadChain(mats, chain, c);
  DObjAnimMat& hip = c.m[0];
  DObjAnimMat& foot = c.m[2];
  const float delta = mats[chain.originBone].trans[2] - chain.originBaseHeight;
  float n[3];
  const float h = DObjIkGroundEval(obj, chain.groundSlot, foot.trans, n);
  const float lift = foot.trans[2] - chain.footBaseHeight - delta;
  const float raise = h - delta - 0.5f * std::max(lift, 0.0f);
  const float k = clamp01((chain.shinLength + raise) / chain.shinLength) * weight;
  if (!(k > 0.0f)) return;
  // 1. Tilt a foot that stands roughly upright onto the ground's slope.
  float up[3];
  turn(foot.quat, chain.footUp, up);
  const float k2 = k * clamp01((up[2] - 0.8f) / 0.19999999f);
  float footRot[4];
  const bool tilted = k2 > 0.0f;
  if (tilted) {
    float full[4], part[4];
    quatBetween(up, n, full);
    QuatLerpNormalized(IDENTITY, full, k2, part);
    quatMul(part, foot.quat, footRot);
    normalize4(footRot);
  }
  // 2. Lift a foot below the ground: bend the knee for the shorter reach,
  // then swing the hip so the foot lands on the target.
  if (raise > 0.0f) {
    float target[3] = {foot.trans[0], foot.trans[1], foot.trans[2] + raise * k};
    float toTarget[3];
    sub3(target, hip.trans, toTarget);
    const float d2 = Vec3Dot(toTarget, toTarget);
    const float a = chain.thighLength, b = chain.shinLength;
    const float cf = clamp01(((d2 - a * a - b * b) * -0.5f / (a * b) + 1.0f) * 0.5f);
    const float sf = std::sqrt(cf), ss = std::sqrt(1.0f - cf);
    for (int i = 0; i < 4; ++i) c.local[1].quat[i] = sf * chain.kneeFolded[i] + ss * chain.kneeStraight[i];
    normalize4(c.local[1].quat);
    rebuild(c.m, c.local, 3);
    float toFoot[3], swing[4];
    sub3(foot.trans, hip.trans, toFoot);
    quatBetween(toFoot, toTarget, swing);
    quatMul(swing, hip.quat, hip.quat);
    normalize4(hip.quat);
    rebuild(c.m, c.local, 3);
  }
  // 3.
  if (tilted) std::memcpy(foot.quat, footRot, sizeof(footRot));
  storeChain(mats, chain, c);
}

// Local pitch, yaw, roll (degrees) and translation of a bone relative to its
// parent, into six registers.
void localRegisters(const DObjAnimMat* mats, uint8_t bone, uint8_t parent, float* regs) {
  const DObjAnimMat m = unitMat(mats[bone]);
  DObjAnimMat local = m;
  if (parent != NO_BONE) {
    const DObjAnimMat p = unitMat(mats[parent]);
    MatRelative(&p, &m, &local);
  }
  Axis axis;
  UnitQuatToAxis(local.quat, axis);
  AxisToAngles(axis, regs);
  std::memcpy(regs + 3, local.trans, sizeof(local.trans));
}

void solveExpression(DObj* obj, DObjAnimMat* mats, const DObjIkChain& chain) {
  float regs[1 + 6 * (1 + DOBJ_IK_MAX_INPUTS)] = {};
  regs[0] = obj->animTime;
  localRegisters(mats, chain.moved[0], chain.parents[0], regs + 1);
  for (int32_t i = 0; i < chain.numInputs; ++i)
    localRegisters(mats, chain.inputs[i], chain.parents[1 + i], regs + 7 + 6 * i);
  const uint32_t count = 7 + 6 * uint32_t(chain.numInputs);
  // A program that faults leaves the bone as the pose put it.
  if (XAnimEvalExpression(chain.program, chain.programWords, regs, count) != XEXPR_DONE) return;
  DObjAnimMat local{};
  AnglesToQuat(regs + 1, local.quat);
  normalize4(local.quat);
  std::memcpy(local.trans, regs + 4, sizeof(local.trans));
  local.transWeight = 2.0f;
  const DObjAnimMat parent = chain.parents[0] != NO_BONE ? unitMat(mats[chain.parents[0]])
                                                         : DObjAnimMat{{0, 0, 0, 1}, {0, 0, 0}, 2.0f};
  DObjAnimMat out;
  MatCompose(&parent, &local, &out);
  mats[chain.moved[0]] = unitMat(out);
}

void runChain(DObj* obj, DObjAnimMat* mats, const DObjIkChain& chain, float weight) {
  switch (chain.kind) {
    case DOBJ_IK_REACH: solveJacobian(mats, chain); break;
    case DOBJ_IK_ARM: solveArm(mats, chain); break;
    case DOBJ_IK_FOOT: solveFoot(obj, mats, chain, weight); break;
    case DOBJ_IK_PELVIS: solvePelvis(obj, mats, chain, weight); break;
    case DOBJ_IK_EXPRESSION: solveExpression(obj, mats, chain); break;
    default: break;
  }
}

void installHooks() {
  DObjSkelHooks hooks = DObjGetSkelHooks();
  hooks.ikAddBoneBits = DObjIkAddBoneBits;
  hooks.ikCalcWeights = DObjIkCalcWeights;
  hooks.ikRunLevel = DObjIkRunLevel;
  DObjSetSkelHooks(&hooks);
}

}  // namespace

// ======== pool and records ========

void DObjIkInit() {
  {
    CriticalSectionScope lock(CRITSECT_IK_RECORDS);
    // Records of a previous session are dropped with it (their names went
    // with the script strings).
    std::memset(static_cast<void*>(&g_pool), 0, sizeof(g_pool));
    g_pool.firstFree = NO_FREE;
  }
  installHooks();
}

const SkeletonScript* XModelGetIkDefs(const XModel* model) {
  const SkeletonScript* defs = model ? model->skeletonScript : nullptr;
  return defs && defs->boneSet.byteCount && defs->boneSet.bytes ? defs : nullptr;
}

DObjIkInfo* DObjCreateIkInfo(const DObj* obj) {
  bool any = false;
  for (int32_t m = 0; m < obj->numModels; ++m) any = any || XModelGetIkDefs(obj->models[m]) != nullptr;
  if (!any) return nullptr;
  // A record remembers at most this many models to be shared by.
  if (obj->numModels > DOBJ_IK_MAX_MODELS) return nullptr;

  CriticalSectionScope lock(CRITSECT_IK_RECORDS);
  for (int32_t i = 0; i < g_pool.used; ++i) {
    DObjIkInfo& r = g_pool.records[i];
    if (r.refCount > 0 && sameModels(r, obj)) {
      ++r.refCount;
      return &r;
    }
  }
  DObjIkInfo* info = nullptr;
  if (g_pool.firstFree != NO_FREE) {
    info = &g_pool.records[g_pool.firstFree];
    g_pool.firstFree = info->nextFree;
  } else if (g_pool.used < DOBJ_IK_POOL_SIZE) {
    info = &g_pool.records[g_pool.used++];
  } else {
    return nullptr;  // every record is in use: this DObj goes without IK
  }
  initInfo(obj, info);
  int32_t nextSlot = 0;
  bool fits = true;
  for (int32_t m = 0; m < obj->numModels && fits; ++m) fits = setupModel(obj, info, obj->models[m], &nextSlot);
  if (fits && info->numChains > 0 && scheduleChains(info)) return info;
  freeRecord(info);
  return nullptr;
}

void DObjIkInfoAddRef(DObjIkInfo* info) {
  if (info == nullptr) return;
  CriticalSectionScope lock(CRITSECT_IK_RECORDS);
  if (info->refCount > 0) ++info->refCount;
}

void DObjIkInfoRelease(DObjIkInfo* info) {
  if (info == nullptr) return;
  CriticalSectionScope lock(CRITSECT_IK_RECORDS);
  // A record of a pool emptied since (a restart) is no longer counted.
  if (info->refCount == 0) return;
  if (--info->refCount == 0) freeRecord(info);
}

int32_t DObjIkGetUsedRecordCount() {
  CriticalSectionScope lock(CRITSECT_IK_RECORDS);
  int32_t n = 0;
  for (int32_t i = 0; i < g_pool.used; ++i) n += g_pool.records[i].refCount > 0;
  return n;
}

// ======== the skeleton calculation's steps ========

void DObjIkCalcWeights(DObj* obj, float* weights) {
  for (int32_t c = 0; c < DOBJ_IK_MAX_CHAINS; ++c) weights[c] = 0.0f;
  const DObjIkInfo* info = obj->ikInfo;
  if (info == nullptr || obj->tree == nullptr || obj->tree->infoRoot == 0) return;
  const XAnimInfo& root = *XAnimGetInfo(obj->tree->infoRoot);
  if (root.boneMapHandle) leafWeights(*info, root, weights);
  else nodeWeights(*info, root, weights);
}

void DObjIkAddBoneBits(uint32_t* mask, const DObjIkInfo* info) {
  if (info == nullptr) return;
  // A chain above an asked-for bone runs too: the mask's ancestors count.
  uint32_t asked[DOBJ_BONE_MASK_WORDS];
  std::memcpy(asked, mask, sizeof(asked));
  for (int32_t b = info->numBones - 1; b > 0; --b)
    if (testBit(asked, uint32_t(b)) && info->parents[b] != NO_BONE) setBit(asked, info->parents[b]);
  for (int32_t c = info->numChains - 1; c >= 0; --c) {
    const DObjIkChain& chain = info->chains[c];
    if (!meets(chain.affectedBits, asked)) continue;
    for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) {
      mask[w] |= chain.requiredBits[w];
      asked[w] |= chain.requiredBits[w];
    }
  }
}

bool DObjIkRunLevel(DObj* obj, const float* weights, int32_t level, const uint32_t* workMask, uint32_t* levelMask) {
  const DObjIkInfo* info = obj->ikInfo;
  if (info == nullptr || level < 0 || level >= DOBJ_IK_MAX_LEVELS) return false;
  if (level >= 1) {
    const int32_t first = info->levelStart[level - 1];
    if (first >= info->numChains) return false;
    const int32_t last = level < DOBJ_IK_MAX_LEVELS ? info->levelStart[level] : info->numChains;
    DObjAnimMat* mats = obj->skel.mat;
    for (int32_t c = first; c < last && mats; ++c)
      if (meets(info->chains[c].affectedBits, workMask)) runChain(obj, mats, info->chains[c], weights[c]);
  }
  for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) levelMask[w] = info->levelBones[level][w] & workMask[w];
  return true;
}

// ======== ground ========

namespace {
std::atomic<DObjIkGroundTrace> g_groundTrace{nullptr};
}  // namespace

void DObjIkSetGroundTrace(DObjIkGroundTrace trace) { g_groundTrace = trace; }

namespace {
const HookRecordRegistration DOBJ_IK_SET_GROUND_TRACE_RECORD{
    "DObjIkSetGroundTrace", [] { return hookRecord(&g_groundTrace); },
    HOOK_POINTER(decltype(g_groundTrace), trace, HOOK_USE_NEEDED)};
}  // namespace

void DObjIkSampleGroundAll(DObj* obj, const DObjIkPlacement& placement) {
  const DObjIkInfo* info = obj->ikInfo;
  if (info == nullptr || info->numGroundSamplers == 0) return;
  const float yaw = placement.yaw * 0.017453292f;
  const float s = std::sin(yaw), c = std::cos(yaw);
  float corner[2] = {-15.0f * (s + c), 15.0f * (c - s)};
  float heights[4], du[4], dv[4], first[2] = {};
  const int32_t skip = obj->entnum ? int32_t(obj->entnum) - 1 : int32_t(CM_ENTITYNUM_NONE);
  for (int32_t k = 0; k < 4; ++k) {
    const float x = placement.origin[0] + corner[0], y = placement.origin[1] + corner[1];
    const float start[3] = {x, y, placement.origin[2] + 50.0f};
    const float end[3] = {x, y, placement.origin[2] - 50.0f};
    TraceResult trace{};
    trace.fraction = 1.0f;
    if (const DObjIkGroundTrace ground = g_groundTrace) ground(&trace, start, end, skip, DOBJ_IK_GROUND_CONTENTS);
    heights[k] = start[2] - trace.fraction * 100.0f - placement.referenceOrigin[2];
    const float* n = trace.normal;
    if (n[2] > 0.01f) {
      dv[k] = 30.0f * (c * n[1] - s * n[0]) / n[2];
      du[k] = -30.0f * (c * n[0] + s * n[1]) / n[2];
    } else {
      dv[k] = du[k] = 1.0f;
    }
    if (k == 0) {
      first[0] = x - placement.referenceOrigin[0];
      first[1] = y - placement.referenceOrigin[1];
    }
    const float turned[2] = {-corner[1], corner[0]};
    corner[0] = turned[0];
    corner[1] = turned[1];
  }
  float* patch = obj->ikState + info->groundSampler.stateSlot;
  patch[PATCH_X] = first[0];
  patch[PATCH_Y] = first[1];
  patch[PATCH_F1] = s / 30.0f;
  patch[PATCH_F2] = -c / 30.0f;
  buildPatch(heights, du, dv, patch + PATCH_COEF);
}

float DObjIkGroundEval(const DObj* obj, uint16_t stateSlot, const float* point, float* normal) {
  const float* patch = obj->ikState + stateSlot;
  const float f1 = patch[PATCH_F1], f2 = patch[PATCH_F2];  // s/30, -c/30
  const float dx = point[0] - patch[PATCH_X], dy = point[1] - patch[PATCH_Y];
  const float u = -f2 * dx + f1 * dy;
  const float v = f1 * dx + f2 * dy;
  const float* coef = patch + PATCH_COEF;
  float h = 0.0f, hu = 0.0f, hv = 0.0f;
  float vp = 1.0f, vd = 0.0f;  // v^i and d(v^i)/dv
  for (int32_t i = 0; i < 4; ++i) {
    float up = 1.0f, ud = 0.0f;
    for (int32_t j = 0; j < 4; ++j) {
      const float a = coef[4 * i + j];
      h += a * up * vp;
      hu += a * ud * vp;
      hv += a * up * vd;
      ud = ud * u + up;  // d(u^(j+1)) = u d(u^j) + u^j
      up *= u;
    }
    vd = vd * v + vp;
    vp *= v;
  }
  // Back from (u, v) to the horizontal axes: du/dx = -f2, du/dy = f1,
  // dv/dx = f1, dv/dy = f2.
  normal[0] = -(hu * -f2 + hv * f1);
  normal[1] = -(hu * f1 + hv * f2);
  normal[2] = 1.0f;
  return h;
}

// ======== matrices ========

void MatCompose(const DObjAnimMat* parent, const DObjAnimMat* local, DObjAnimMat* out) {
  float t[3], q[4];
  turn(parent->quat, local->trans, t);
  quatMul(parent->quat, local->quat, q);
  for (int i = 0; i < 3; ++i) out->trans[i] = parent->trans[i] + t[i];
  std::memcpy(out->quat, q, sizeof(q));
  out->transWeight = 2.0f;
}

void MatRelative(const DObjAnimMat* a, const DObjAnimMat* b, DObjAnimMat* out) {
  float inv[4], d[3], t[3], q[4];
  conj(a->quat, inv);
  sub3(b->trans, a->trans, d);
  turn(inv, d, t);
  quatMul(inv, b->quat, q);
  std::memcpy(out->trans, t, sizeof(t));
  std::memcpy(out->quat, q, sizeof(q));
  out->transWeight = 2.0f;
}
