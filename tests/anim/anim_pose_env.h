// A DObj playing a small anim tree, for the pose, blend-shape and skeleton
// tests:
//   0 root: 1 "a", 2 "b", 3 blend, 4 additive
//   3 blend: 5 "g", 6 "h"
//   4 additive: 7 "add"
// Every leaf moves "spine" with a constant rotation and translation that a
// test sets; the model is tag_origin (root), spine, head (a chain).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "anim/dobj_skel.h"
#include "anim/xanim.h"
#include "anim/xanim_data.h"
#include "anim/xanim_pose.h"
#include "anim_test_env.h"
#include "core/memory/scratch_stack.h"
#include "xanim_builder.h"

namespace pose_env {

inline constexpr uint32_t ROOT = 0, LEAF_A = 1, LEAF_B = 2, BLEND = 3, ADDITIVE = 4, LEAF_G = 5, LEAF_H = 6,
                          LEAF_ADD = 7;
inline constexpr int32_t SPINE = 1, HEAD = 2;

// Every bone of a mask of n bones.
inline std::vector<uint32_t> allBones(int32_t n) {
  std::vector<uint32_t> mask(DOBJ_BONE_MASK_WORDS, 0);
  for (int32_t b = 0; b < n; ++b) mask[b >> 5] |= 0x80000000u >> (b & 31);
  return mask;
}

// The decoded tracks of an animation, to overwrite their keys in place.
inline std::vector<XAnimPartTrack> tracksOf(const XAnim* anim) {
  std::vector<XAnimPartTrack> tracks(XANIM_MAX_TRACKS);
  const int32_t n = XAnimDecodeParts(anim, tracks.data());
  tracks.resize(n < 0 ? 0 : size_t(n));
  return tracks;
}

// The first track of that kind.
inline XAnimPartTrack trackOf(const XAnim* anim, XAnimPartKind kind) {
  for (const XAnimPartTrack& t : tracksOf(anim))
    if (t.kind == kind) return t;
  ADD_FAILURE() << "no track of kind " << int(kind);
  return {};
}

// Key k of a rotation track (four components, or z, w for the yaw kinds),
// as stored i16 values.
inline void setRotationKey(const XAnim* anim, XAnimPartKind kind, uint32_t k, const std::vector<int16_t>& q) {
  const XAnimPartTrack t = trackOf(anim, kind);
  int16_t* keys = const_cast<int16_t*>(t.rotKeys);
  for (size_t i = 0; i < q.size(); ++i) keys[k * q.size() + i] = q[i];
}

inline void setConstTranslation(const XAnim* anim, float x, float y, float z) {
  float* f = const_cast<float*>(trackOf(anim, XANIM_PART_CONST_TRANS).floats);
  f[0] = x;
  f[1] = y;
  f[2] = z;
}

class PoseTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    ScratchStack_Init();
    XAnimInit();
    table = ab.anims(8);
    XAnimSetNodeChildren(table, ROOT, 1, 4, 0);
    XAnimSetNodeChildren(table, BLEND, 5, 2, 0);
    XAnimSetNodeChildren(table, ADDITIVE, 7, 1, XANIM_NODE_ADDITIVE);
    const char* names[] = {"a", "b", "g", "h", "add"};
    const uint32_t leaves[] = {LEAF_A, LEAF_B, LEAF_G, LEAF_H, LEAF_ADD};
    for (int i = 0; i < 5; ++i) {
      XAnim* anim = ab.anim(names[i], 30, {{"spine", XANIM_PART_CONST_QUAT, XANIM_PART_CONST_TRANS}});
      XAnimSetLeafParts(table, leaves[i], anim);
      anims[leaves[i]] = anim;
    }
    XAnimSetupSync(table);
    body = b.model("body", {"tag_origin", "spine", "head"});
  }
  void TearDown() override {
    if (tree) {
      DObjFree(&obj);
      XAnimFreeTree(tree, nullptr);
    }
    XAnimShutdown();
    ScratchStack_Shutdown();
    AnimTest::TearDown();
  }

  // The DObj of `models` playing the table (make it after the leaves'
  // animations are final: their bone maps are made when they start).
  void makeObj(const std::vector<XModel*>& models) {
    tree = XAnimCreateTree(table, XAnimBuilder::allocate);
    std::vector<DObjModelEntry> entries;
    for (XModel* m : models) entries.push_back({m, 0, 0});
    DObjCreate(entries.data(), int32_t(entries.size()), tree, &obj, 0);
    attachBuffer(1);
  }
  void attachBuffer(uint32_t stamp) {
    skel.assign(size_t(DObjGetSkelAllocSize(&obj)) / sizeof(DObjAnimMat) + 1, DObjAnimMat{});
    DObjSkelExists(&obj, stamp);
    DObjSetSkel(&obj, skel.data(), stamp);
  }
  // Plays the animation with this weight and time (its parents keep theirs;
  // a new parent starts at weight 1).
  XAnimInfo& play(uint32_t anim, float weight, float time = 0.0f) {
    XAnimSetGoalWeight(&obj, anim, weight, 0.0f, 1.0f, 0, 0, false);
    XAnimInfo& in = *XAnimGetInfo(XAnimGetInfoIndex(tree, anim));
    in.state.weight = weight;
    in.state.currentAnimTime = time;
    for (uint16_t p = in.parent; p != 0; p = XAnimGetInfo(p)->parent)
      if (XAnimGetInfo(p)->state.weight == 0.0f) XAnimGetInfo(p)->state.weight = 1.0f;
    return in;
  }
  void pose(const std::vector<uint32_t>& mask) { XAnimComputePose(&obj, mask.data(), calc.get()); }
  void poseAll() { pose(allBones(obj.numBones)); }
  const DObjAnimMat& bone(int32_t b) const { return skel[size_t(b)]; }
  float* targets() { return reinterpret_cast<float*>(skel.data() + obj.numBones); }

  XAnimBuilder ab;
  XAnims* table = nullptr;
  XAnim* anims[8] = {};
  XModel* body = nullptr;
  XAnimTree* tree = nullptr;
  DObj obj{};
  std::vector<DObjAnimMat> skel;
  std::unique_ptr<XAnimCalcBuffer> calc = std::make_unique<XAnimCalcBuffer>();
};

}  // namespace pose_env
