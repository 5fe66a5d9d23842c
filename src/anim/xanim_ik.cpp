// Left-hand IK: the weight from the anim tree, the arm chains and the
// two-bone solve.
#include "anim/xanim_ik.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "core/memory/immutable_pool.h"
#include "script/scr_const_strings.h"

namespace {

// Shared by the solves: XAnimIK_Prepare points each state at it. While its name is null, both
// Prepare and Apply do nothing.
XAnimIKConfig g_config;

constexpr float IDENTITY[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Bones count from the top bit of each word down: bone 33 is bit 0x40000000 of word 1. Masks
// exchanged with the rest of the skeleton code depend on this order.
bool testBit(const uint32_t* mask, uint32_t bone) { return (mask[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }
void setBit(uint32_t* mask, uint32_t bone) { mask[bone >> 5] |= 0x80000000u >> (bone & 31); }

bool ikEnabled() {
  const dvar* d = Dvar_FindVar("r_useXAnimIK");
  return d && d->current.enabled;
}

// Gives 0 while the name is not interned; XAnimIK_Prepare looks it up again later.
ScrString noteName(const char* prefix) {
  char text[32];
  std::snprintf(text, sizeof(text), "%s%s", prefix, XANIM_IK_NAME);
  return ScrString_Find(text);
}

void findNotes(XAnimIKConfig& c) {
  c.inStartNote = noteName("ik_in_start_");
  c.inEndNote = noteName("ik_in_end_");
  c.outStartNote = noteName("ik_out_start_");
  c.outEndNote = noteName("ik_out_end_");
}

// ======== vectors and quaternions ========

void sub3(const float* a, const float* b, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
float normalize3(float* v) {
  const float l = std::sqrt(Vec3Dot(v, v));
  // A zero vector is left as it is instead of being divided by zero.
  if (l > 0.0f)
    for (int i = 0; i < 3; ++i) v[i] /= l;
  return l;
}
void normalize4(float* q) {
  const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (l > 0.0f)
    for (int i = 0; i < 4; ++i) q[i] /= l;
}
// p then q applied: q (x) p.
void hamilton(const float* q, const float* p, float* out) {
  // The products go into locals first, so out may be the same array as q or p.
  const float x = q[3] * p[0] + q[0] * p[3] + q[1] * p[2] - q[2] * p[1];
  const float y = q[3] * p[1] - q[0] * p[2] + q[1] * p[3] + q[2] * p[0];
  const float z = q[3] * p[2] + q[0] * p[1] - q[1] * p[0] + q[2] * p[3];
  const float w = q[3] * p[3] - q[0] * p[0] - q[1] * p[1] - q[2] * p[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}
// v turned by the unit quaternion q.
void turn(const float* q, const float* v, float* out) {
  float t[3], c[3];
  // Computes v + 2w(q x v) + 2q x (q x v), which is a pure rotation only if q has unit length.
  Vec3Cross(q, v, t);
  for (int i = 0; i < 3; ++i) t[i] *= 2.0f;
  Vec3Cross(q, t, c);
  for (int i = 0; i < 3; ++i) out[i] = v[i] + q[3] * t[i] + c[i];
}
// Blended with the identity by w, on the near hemisphere.
void blend(const float* r, float w, float* out) {
  // q and -q are the same rotation; choosing the one with positive w blends along the shorter arc.
  // Weight 0 gives the identity and weight 1 gives r. A quarter turn at 0.5 mixes to about (0.354,
  // 0.854) in sine and cosine, which normalises to 45 degrees.
  const float s = std::signbit(r[3]) ? -1.0f : 1.0f;
  for (int i = 0; i < 4; ++i) out[i] = s * w * r[i] + (1.0f - w) * IDENTITY[i];
  normalize4(out);
}
// 1 / sqrt with a 12-bit estimate refined once.
float approxRsqrt(float x) {
  float y;
  uint32_t i;
  std::memcpy(&i, &x, 4);
  i = 0x5F3759DFu - (i >> 1);
  std::memcpy(&y, &i, 4);
  return y * (1.5f - 0.5f * x * y * y);
}
void unitRotation(const DObjAnimMat& m, float* q) {
  const float n = m.quat[0] * m.quat[0] + m.quat[1] * m.quat[1] + m.quat[2] * m.quat[2] + m.quat[3] * m.quat[3];
  const float r = n > 0.0f ? approxRsqrt(n) : 0.0f;
  for (int i = 0; i < 4; ++i) q[i] = m.quat[i] * r;
}

// ======== weights ========

void noteTimes(const XAnim* anim, const XAnimIKConfig& c, float* inStart, float* inEnd, float* outStart,
               float* outEnd) {
  *inStart = *inEnd = *outStart = *outEnd = -1.0f;
  for (int32_t i = 0; i < anim->notifyCount; ++i) {
    const XAnimNotetrack& n = anim->notify[i];
    // A note that could not be found in the config is 0 as well, so an unnamed notetrack would
    // match it. If a name occurs twice, the later entry wins.
    if (n.name == 0) continue;
    if (n.name == c.inStartNote) *inStart = n.time;
    else if (n.name == c.inEndNote) *inEnd = n.time;
    else if (n.name == c.outStartNote) *outStart = n.time;
    else if (n.name == c.outEndNote) *outEnd = n.time;
  }
}

bool mapHasArm(const XAnimInfo& in, const XAnimIKState* state) {
  // The block begins with a mask of the bones that the leaf animates. One arm or target bone in it
  // is enough.
  const auto* block = static_cast<const uint8_t*>(ImmutablePool_GetEntry(in.boneMapHandle));
  if (block == nullptr) return false;
  uint32_t mask[DOBJ_BONE_MASK_WORDS];
  std::memcpy(mask, block, sizeof(mask));
  for (uint32_t b : {state->shoulder, state->elbow, state->wrist, state->target})
    if (b < DOBJ_BONE_MASK_WORDS * 32u && testBit(mask, b)) return true;
  return false;
}

void leafWeight(const XAnimInfo& in, const XAnimIKState* state, float* ik, float* w) {
  // Zero weight takes a leaf that does not touch the arm out of its parent's average.
  if (!mapHasArm(in, state)) {
    *w = 0.0f;
    return;
  }
  *w = in.state.weight;
  const XAnim* anim = in.u.parts;
  // Such a leaf keeps its tree weight with an IK weight of 0, so it draws the blend away from IK:
  // mixed equally with a full IK leaf it gives 0.5.
  if (anim == nullptr || anim->ikFlags == 0) return;
  // Full IK is the starting value; the notetracks below can lower it.
  if (anim->ikFlags & 1) *ik = 1.0f;
  if (anim->notifyCount == 0 || anim->notify == nullptr) return;
  const XAnimIKConfig& c = state->config ? *state->config : g_config;
  float i0, i1, o0, o1;
  noteTimes(anim, c, &i0, &i1, &o0, &o1);
  if (!(anim->ikFlags & 1)) return;
  const float t = in.state.currentAnimTime;
  // A missing note has time -1. With in 0.2 to 0.3 and out 0.7 to 0.8, the weight is 0 at 0.1 and
  // 0.9 and stays 1 at 0.5. With the two ranges swapped, it is 0 in the gap at 0.5 and 1 at both
  // ends.
  const bool hasIn = i0 >= 0.0f, hasOut = o0 >= 0.0f;
  // Falls from 1 to 0: with o0 0.6 and o1 0.8, time 0.65 gives 0.75. The range test also ensures
  // o1 > o0, so the division is not by zero.
  if (hasOut && o0 <= t && t < o1) {
    *ik = 1.0f - (t - o0) / (o1 - o0);
  } else if (hasIn && i0 <= t && t < i1) {
    *ik = (t - i0) / (i1 - i0);
  } else if ((hasIn && !hasOut && t < i0) || (hasOut && !hasIn && t > o1) ||
             (hasIn && hasOut && i0 > o0 && o1 < t && t < i0) ||
             (hasIn && hasOut && i0 <= o0 && (t < i0 || t > o1))) {
    *ik = 0.0f;
  }
}

// ======== chains ========

int32_t parentOf(const XModel* model, int32_t base, int32_t bone) {
  // The parent list starts after the root bones and holds distances back to the parent. With base
  // 10, one root and bone 13, entry 2 is read; a distance of 2 means parent 11. Roots give -1.
  const int32_t k = bone - base;
  if (k < model->numRootBones) return -1;
  return bone - model->parentList[k - model->numRootBones];
}

void rotateChain(const DObj* obj, DObjAnimMat* mats, uint32_t bone, const uint32_t* chain, const float* q) {
  // Turns the bone in place, then swings the later bones of the chain around its position. That
  // position does not change here, so it can serve as the pivot throughout.
  DObjAnimMat& b = mats[bone];
  float r[4];
  hamilton(q, b.quat, r);
  std::memcpy(b.quat, r, sizeof(r));
  uint32_t* posed = const_cast<DObj*>(obj)->skel.posedBits;
  // XAnimIK_Prepare reads these bits to tell which arm bones still need a solve.
  setBit(posed, bone);
  for (uint32_t i = bone + 1; i < obj->numBones; ++i) {
    if (!testBit(chain, i)) continue;
    DObjAnimMat& m = mats[i];
    float d[3], t[3];
    sub3(m.trans, b.trans, d);
    turn(q, d, t);
    for (int k = 0; k < 3; ++k) m.trans[k] = b.trans[k] + t[k];
    hamilton(q, m.quat, r);
    std::memcpy(m.quat, r, sizeof(r));
    setBit(posed, i);
  }
}

void translateChain(const DObj* obj, DObjAnimMat* mats, uint32_t bone, const uint32_t* chain, const float* offset) {
  // Starts at the bone itself, unlike the swing in rotateChain, because here the pivot moves too.
  // Orientations are untouched.
  for (uint32_t i = bone; i < obj->numBones; ++i)
    if (testBit(chain, i))
      for (int k = 0; k < 3; ++k) mats[i].trans[k] += offset[k];
}

void solveElbow(const XAnimIKConfig& c, const float* s, const float* e, const float* w, const float* t, float* rot) {
  float u[3], f[3], d[3];
  sub3(e, s, u);
  sub3(w, e, f);
  sub3(t, s, d);
  const float lu = std::sqrt(Vec3Dot(u, u)), lf = std::sqrt(Vec3Dot(f, f));
  // Law of cosines for the elbow angle that puts the wrist at the target's distance. With both
  // bones 10 long and the target 14.14 away, the cosine is (100 + 100 - 200) / 200 = 0, a right
  // angle. A bone of no length gives cosine 1.
  float cosine = lu > 0.0f && lf > 0.0f ? (Vec3Dot(u, u) + Vec3Dot(f, f) - Vec3Dot(d, d)) / (2.0f * lu * lf) : 1.0f;
  // An unreachable target leaves the cosine range: at distance 30 the same arm gives -3.5. The
  // clamp then settles for the straightest bend allowed and keeps acos defined.
  cosine = std::fmin(std::fmax(cosine, c.cosMinElbow[0]), c.cosMaxElbow[0]);
  const float desired = std::acos(cosine);
  float toS[3], toW[3];
  sub3(s, e, toS);
  sub3(w, e, toW);
  normalize3(toS);
  normalize3(toW);
  // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
  const float current = std::acos(std::fmin(std::fmax(Vec3Dot(toS, toW), -1.0f), 1.0f));
  float axis[3];
  Vec3Cross(toS, toW, axis);
  // The cross product of parallel vectors vanishes, so it gives no plane to bend in.
  if (Vec3Dot(axis, axis) <= 1e-6f) {
    // A straight arm: any axis across the forearm.
    const float other[3] = {std::fabs(toW[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(toW[0]) < 0.9f ? 0.0f : 1.0f, 0.0f};
    // The helper axis is x, or y when the forearm runs close to x, so this product is not near
    // zero.
    Vec3Cross(toW, other, axis);
  }
  normalize3(axis);
  // A quaternion takes half the angle. The axis runs from the upper arm side to the forearm side,
  // so a positive turn opens the elbow: from 120 to 90 degrees is a turn of -30, half of it -15.
  const float half = 0.5f * (desired - current);
  const float sn = std::sin(half);
  rot[0] = axis[0] * sn;
  rot[1] = axis[1] * sn;
  rot[2] = axis[2] * sn;
  rot[3] = std::cos(half);
  normalize4(rot);
}

}  // namespace

void XAnimIK_InitConfig() {
  g_config = XAnimIKConfig{};
  // The widest angle has the smallest cosine: 2.7925267 radians is about 160 degrees, cosine about
  // -0.94, so the arm is not straightened fully.
  const float cosMin = std::cos(2.7925267f);
  for (int i = 0; i < 4; ++i) {
    g_config.cosMinElbow[i] = cosMin;
    g_config.cosMaxElbow[i] = 1.0f;
  }
  g_config.name = XANIM_IK_NAME;
  // Pointers to the names are kept, and XAnimIK_FindBones reads the values when it runs.
  g_config.shoulderName = &scr_const.j_shoulder_le;
  g_config.elbowName = &scr_const.j_elbow_le;
  g_config.wristName = &scr_const.j_wrist_le;
  g_config.targetName = &scr_const.tag_ik_target;
  g_config.handFollowsTarget = 1;
  findNotes(g_config);
}

// The null name this leaves switches the IK off until XAnimIK_InitConfig runs again.
void XAnimIK_ClearConfig() { g_config = XAnimIKConfig{}; }
const XAnimIKConfig* XAnimIK_GetConfig() { return &g_config; }

void XAnimIK_InstallHooks() {
  // The model-defined chains' hooks stay as they are.
  DObjSkelHooks hooks = DObjGetSkelHooks();
  hooks.handIkPrepare = XAnimIK_Prepare;
  hooks.handIkApply = XAnimIK_Apply;
  DObjSetSkelHooks(&hooks);
}

bool XAnimIK_FindBones(const DObj* obj, XAnimIKState* state) {
  // The config pointer is the one field that has to survive the reset of the state.
  const XAnimIKConfig* config = state->config;
  *state = XAnimIKState{};
  state->config = config;
  state->shoulder = state->elbow = state->wrist = state->target = DOBJ_BONE_NOT_FOUND;
  const XAnimIKConfig& c = config ? *config : g_config;
  const ScrString names[4] = {c.shoulderName ? *c.shoulderName : 0, c.elbowName ? *c.elbowName : 0,
                              c.wristName ? *c.wristName : 0, c.targetName ? *c.targetName : 0};
  uint32_t* slots[4] = {&state->shoulder, &state->elbow, &state->wrist, &state->target};
  // Runs on across the models, since masks and matrices are indexed by the bone's number in the
  // whole object.
  uint32_t bone = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const XModel* model = obj->models[m];
    for (int32_t b = 0; b < model->numBones; ++b, ++bone) {
      const ScrString name = model->boneNames ? model->boneNames[b] : 0;
      // The first bone with a name wins, so the same name in a later model is ignored.
      for (int k = 0; k < 4; ++k)
        if (name != 0 && name == names[k] && *slots[k] == DOBJ_BONE_NOT_FOUND) *slots[k] = bone;
    }
  }
  // One missing bone makes the state invalid, because the solve reads all four.
  for (uint32_t* s : slots)
    if (*s == DOBJ_BONE_NOT_FOUND) {
      state->valid = 0;
      state->weight = 0.0f;
      return false;
    }
  state->valid = 1;
  return true;
}

void XAnimIK_GetTreeWeight(const DObj* obj, uint32_t index, const XAnimIKState* state, float* ikWeight,
                           float* treeWeight) {
  // The results are added to the two outputs, so the caller has to zero them first.
  const XAnimInfo& in = *XAnimGetInfo(index);
  if (in.boneMapHandle) {
    leafWeight(in, state, ikWeight, treeWeight);
    return;
  }
  // One slot per child, as many as the pass keeps; later children do not
  // count.
  float ik[XANIM_IK_WEIGHT_SLOTS] = {}, w[XANIM_IK_WEIGHT_SLOTS] = {};
  int32_t n = 0;
  for (uint16_t c = in.firstChild; c != 0 && n < XANIM_IK_WEIGHT_SLOTS; c = XAnimGetInfo(c)->next, ++n) {
    const XAnimInfo& child = *XAnimGetInfo(c);
    // An additive node still takes up its slot, but with weight 0 it has no part in the average.
    const bool additive = child.boneMapHandle == 0 && (child.u.animParent.flags & XANIM_NODE_ADDITIVE);
    if (!additive) XAnimIK_GetTreeWeight(obj, c, state, &ik[n], &w[n]);
  }
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) sum += w[i];
  // Weights are normalised among the children: 0.2 with full IK and 0.6 without give s = 1.25 and
  // an IK weight of 0.25. The node reports its own weight if a child counted, else 0, so branches
  // without the arm drop out one level up.
  const float s = sum > 0.0f ? 1.0f / sum : 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    *ikWeight += s * w[i] * ik[i];
    *treeWeight += in.state.weight * s * w[i];
  }
}

void XAnimIK_MarkChain(const DObj* obj, uint32_t first, uint32_t stop, uint32_t* boneMask, uint32_t* chain) {
  // chain collects the bones to be moved by the solve; boneMask additionally gets them so that
  // they are posed in this pass.
  setBit(chain, first);
  setBit(boneMask, first);
  const uint8_t* attach = DObjGetAttachBytes(obj);
  int32_t base = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const XModel* model = obj->models[m];
    const int32_t end = base + model->numBones;
    // Where this model's part of the chain begins; -1 if the chain does not reach the model.
    int32_t start = -1;
    if (int32_t(first) >= base && int32_t(first) < end) {
      start = int32_t(first);
    } else if (m > 0 && attach[m] != DOBJ_NO_ATTACH && testBit(chain, attach[m])) {
      // A model attached to a bone of the chain has to move along with it, starting at its first
      // bone.
      setBit(chain, uint32_t(base));
      setBit(boneMask, uint32_t(base));
      start = base;
    }
    for (int32_t b = base; b < end; ++b) {
      // A duplicate bone follows the bone it copies into the chain, whatever its own parent is.
      const uint8_t source = DObjIsDuplicateBone(obj, b) ? DObjGetDuplicatedBone(obj, b) : DOBJ_BONE_NOT_FOUND;
      if (source == DOBJ_BONE_NOT_FOUND || !testBit(chain, source)) continue;
      // A copy of the stop bone takes over as the stop, so the chain ends at it in this model.
      if (source == stop) {
        stop = uint32_t(b);
        continue;
      }
      setBit(chain, uint32_t(b));
      setBit(boneMask, uint32_t(b));
    }
    if (start >= 0) {
      const bool stopHere = int32_t(stop) >= base && int32_t(stop) < end;
      const int32_t stopParent = stopHere ? parentOf(model, base, int32_t(stop)) : -1;
      // Parents come before their children, so one ascending pass carries the marks down. Leaving
      // out the stop bone also leaves out what hangs below it.
      for (int32_t b = start + 1; b < end; ++b) {
        const int32_t p = parentOf(model, base, b);
        if (p < 0 || !testBit(chain, uint32_t(p)) || uint32_t(b) == stop) continue;
        // Within the stop bone's model, a bone is also left out when its parent comes after the
        // stop's parent: with that parent at 12, children of 14 are not marked.
        if (stopHere && p > stopParent) continue;
        setBit(chain, uint32_t(b));
        setBit(boneMask, uint32_t(b));
      }
    }
    base = end;
  }
}

void XAnimIK_Prepare(DObj* obj, XAnimIKState* state, uint32_t* boneMask) {
  if (!ikEnabled()) return;
  // Set before XAnimIK_FindBones, which keeps it. Apply takes a null config as a state that was
  // not prepared.
  state->config = &g_config;
  if (g_config.name == nullptr) return;
  if (!XAnimIK_FindBones(obj, state)) return;
  // Notetrack names interned after the game started are found now.
  if (!g_config.inStartNote || !g_config.inEndNote || !g_config.outStartNote || !g_config.outEndNote)
    findNotes(g_config);
  float ik = 0.0f, w = 0.0f;
  if (obj->tree && obj->tree->infoRoot) XAnimIK_GetTreeWeight(obj, obj->tree->infoRoot, state, &ik, &w);
  state->weight = ik;
  // Written as a negation so that NaN is rejected as well.
  if (!(state->weight > 0.0f)) return;
  bool needed = false;
  // Work is needed if at least one of the four bones is requested and not posed yet.
  for (uint32_t b : {state->shoulder, state->elbow, state->wrist, state->target})
    needed = needed || (testBit(boneMask, b) && !testBit(obj->skel.posedBits, b));
  if (!needed) return;
  // The solve reads all four matrices, so all four bones are requested even if the caller wanted
  // one.
  for (uint32_t b : {state->shoulder, state->elbow, state->wrist, state->target}) setBit(boneMask, b);
  DObjCompleteHierarchyBits(obj, boneMask);
  // When the hand follows the target, the arm chains end before the wrist and the solve moves the
  // hand chain separately. Otherwise the hand is part of both arm chains and simply rides along.
  if (g_config.handFollowsTarget) {
    setBit(state->handChain, state->wrist);
    XAnimIK_MarkChain(obj, state->shoulder, state->wrist, boneMask, state->shoulderChain);
    XAnimIK_MarkChain(obj, state->elbow, state->wrist, boneMask, state->elbowChain);
    XAnimIK_MarkChain(obj, state->wrist, DOBJ_BONE_NOT_FOUND, boneMask, state->handChain);
  } else {
    XAnimIK_MarkChain(obj, state->shoulder, DOBJ_BONE_NOT_FOUND, boneMask, state->shoulderChain);
    XAnimIK_MarkChain(obj, state->elbow, DOBJ_BONE_NOT_FOUND, boneMask, state->elbowChain);
  }
}

void XAnimIK_Apply(DObj* obj, XAnimIKState* state, const uint32_t* boneMask) {
  if (!ikEnabled() || g_config.name == nullptr || state->config == nullptr) return;
  if (!std::isfinite(state->weight) || !(state->weight > 0.0f) || !state->valid) return;
  // The mask may differ from the one Prepare filled, so the two ends of the solve are checked
  // again.
  if (!testBit(boneMask, state->shoulder) || !testBit(boneMask, state->target)) return;
  if (DObjAnimMat* mats = DObjGetBoneMatrices(obj)) XAnimIK_SolveArm(obj, mats, state->config, state);
}

void XAnimIK_SolveArm(DObj* obj, DObjAnimMat* mats, const XAnimIKConfig* config, XAnimIKState* state) {
  float s[3], e[3], w[3], t[3];
  // Positions and rotations are copied before the chains are turned; the later steps need the pose
  // as it was animated.
  std::memcpy(s, mats[state->shoulder].trans, sizeof(s));
  std::memcpy(e, mats[state->elbow].trans, sizeof(e));
  std::memcpy(w, mats[state->wrist].trans, sizeof(w));
  std::memcpy(t, mats[state->target].trans, sizeof(t));
  float wristRot[4], targetRot[4];
  unitRotation(mats[state->wrist], wristRot);
  unitRotation(mats[state->target], targetRot);

  float elbowRot[4];
  solveElbow(*config, s, e, w, t, elbowRot);
  float f[3], turnedF[3], w1[3];
  sub3(w, e, f);
  turn(elbowRot, f, turnedF);
  // Where the wrist would be after the full elbow turn, with the upper arm still in place. The
  // shoulder turn then aims this point at the target.
  for (int i = 0; i < 3; ++i) w1[i] = e[i] + turnedF[i];
  float a[3], b[3];
  sub3(w1, s, a);
  sub3(t, s, b);
  normalize3(a);
  normalize3(b);
  float shoulderRot[4];
  // The cosine of half the angle between a and b. The cross product has length 2 sin(half)
  // cos(half), so multiplying by 0.5 / h leaves the sine. At 90 degrees h is 0.707 and 1 x 0.5 /
  // 0.707 is 0.707.
  const float h = std::sqrt(std::fmin(std::fmax(Vec3Dot(a, b) + 1.0f, 0.0f), 2.0f) * 0.5f);
  Vec3Cross(a, b, shoulderRot);
  for (int i = 0; i < 3; ++i) shoulderRot[i] = h > 0.0f ? shoulderRot[i] * 0.5f / h : 0.0f;
  shoulderRot[3] = h;
  normalize4(shoulderRot);
  // Vec3Dot covers x, y and z, so a turn too small to matter becomes the exact identity.
  if (Vec3Dot(shoulderRot, shoulderRot) <= 1e-6f) std::memcpy(shoulderRot, IDENTITY, sizeof(IDENTITY));

  const float weight = state->weight;
  float elbowBlend[4], shoulderBlend[4];
  blend(elbowRot, weight, elbowBlend);
  blend(shoulderRot, weight, shoulderBlend);
  // The elbow goes first, about its animated position, for which its axis was computed. The
  // shoulder then swings the bent forearm along with the upper arm.
  rotateChain(obj, mats, state->elbow, state->elbowChain, elbowBlend);
  rotateChain(obj, mats, state->shoulder, state->shoulderChain, shoulderBlend);
  if (!config->handFollowsTarget) return;

  float fe[3], armEnd[3], newWrist[3], offset[3];
  // The wrist was left out of the arm chains, so its new place is worked out from the blended
  // turns. At partial weight it lies between the animated position and the solved one.
  turn(elbowBlend, f, fe);
  for (int i = 0; i < 3; ++i) armEnd[i] = e[i] + fe[i] - s[i];
  turn(shoulderBlend, armEnd, newWrist);
  for (int i = 0; i < 3; ++i) {
    newWrist[i] += s[i];
    offset[i] = newWrist[i] - w[i];
  }
  // Closes the gap between the forearm's new end and the hand, and puts the pivot in place for the
  // turn below.
  translateChain(obj, mats, state->wrist, state->handChain, offset);
  const float conj[4] = {-wristRot[0], -wristRot[1], -wristRot[2], wristRot[3]};
  float handTurn[4], handBlend[4];
  // The turn from the animated wrist orientation to the target's; the conjugate is the inverse
  // because wristRot has unit length. At full weight the hand ends up oriented like the target.
  hamilton(targetRot, conj, handTurn);
  blend(handTurn, weight, handBlend);
  rotateChain(obj, mats, state->wrist, state->handChain, handBlend);
}
