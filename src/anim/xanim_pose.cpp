// Pose calculation: decoding leaf animations at their times, summing them per
// bone, blend and additive layers, and the default pose.
#include "anim/xanim_pose.h"

#include <cmath>
#include <cstring>

#include "anim/xanim.h"
#include "anim/xanim_data.h"
#include "core/memory/immutable_pool.h"
#include "core/memory/thread_storage.h"

namespace {

// Bit 0 is the top bit of word 0, so bone 33 is tested in word 1 with mask 0x40000000. Masks built
// with the usual low-bit-first order would select the wrong bones.
inline bool bitSet(const uint32_t* bits, uint32_t bone) { return (bits[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }

inline const XAnimInfo& infoAt(uint32_t index) { return *XAnimGetInfo(index); }

// The handle test has to come first: an info with a bone map is a leaf and uses u for its
// animation, so flags has meaning only for nodes. A leaf therefore never counts as additive.
bool isAdditive(const XAnimInfo& in) {
  return in.boneMapHandle == 0 && (in.u.animParent.flags & XANIM_NODE_ADDITIVE) != 0;
}

// ======== decoding ========

// The key k (0 .. n - 1) with frame(k) <= frame < frame(k + 1) over a table of
// n + 1 ascending frame numbers: first the guess, then bisection on the side
// the answer lies (a table out of order still gives a key in range).
template <typename F>
uint32_t findKey(F&& frameAt, uint32_t n, uint32_t frame, uint32_t guess) {
  // The table needs n >= 1 and entries 0 .. n. With frames 0, 4, 10, 20 (n = 3), frame 12 and
  // guess 1, frame(2) = 10 is not past 12, so lo becomes 2 and key 2 is returned without
  // bisection.
  uint32_t lo = 0, hi = n;  // frame(lo) <= frame < frame(hi) is sought
  if (guess < n) {
    // A frame before the first entry with guess 0 sets hi to 0; the loop below is then skipped and
    // key 0 is returned.
    if (frameAt(guess) > frame) hi = guess;
    else if (frameAt(guess + 1) > frame || guess + 1 == n) return guess;
    else lo = guess + 1;
  }
  // frameAt(n) is never read here, so a frame at or past the last entry ends at key n - 1, which
  // still has a key after it to interpolate toward.
  while (hi - lo > 1) {
    const uint32_t mid = (lo + hi) / 2;
    if (frameAt(mid) <= frame) lo = mid;
    else hi = mid;
  }
  return lo;
}

// Where a frame lies proportionally among n keys over `span` frames.
inline uint32_t guessKey(uint32_t n, uint32_t frame, uint32_t span) {
  // The product is formed in 64 bits so that it cannot wrap. A frame equal to span yields n, which
  // findKey rejects as a guess and answers by full bisection.
  return span ? uint32_t(uint64_t(frame) * n / span) : 0;
}

struct KeyAt {
  uint32_t k;  // the key before the time
  float f;     // fraction toward key k + 1
};

KeyAt locate(const XAnimPartTrack& t, float framePos, uint32_t frame, uint32_t numFrames) {
  // lastKey is an index, not a count: the frame tables hold n + 1 entries. A track with a single
  // key returns at once, because there is no key 1 to read.
  const uint32_t n = t.lastKey;
  if (n == 0) return {0, 0.0f};
  uint32_t k;
  float f0, f1;
  if (t.frames8) {
    auto at = [&](uint32_t i) { return uint32_t(t.frames8[i]); };
    k = findKey(at, n, frame, guessKey(n, frame, numFrames));
    f0 = float(at(k));
    f1 = float(at(k + 1));
  } else if (t.coarse) {
    // The coarse table holds keys 0, 256, 512, ... and n: find the block,
    // then the key among at most 257 entries of the full table.
    const uint32_t last = uint32_t(t.coarseCount) - 1;
    auto coarseAt = [&](uint32_t i) { return uint32_t(t.coarse[i]); };
    // With n = 600 the coarse table holds keys 0, 256, 512 and 600, so last is 3. A frame in the
    // final block gives b = 2, first = 512 and a span of 88 rather than 256.
    const uint32_t b = findKey(coarseAt, last, frame, guessKey(last, frame, numFrames));
    const uint32_t first = 256 * b;
    const uint32_t span = n - first < 256 ? n - first : 256;
    auto fineAt = [&](uint32_t i) { return uint32_t(t.frames16[first + i]); };
    const uint32_t b0 = fineAt(0), b1 = fineAt(span);
    // Clamps the frame's offset to the block's own extent. The test against b0 comes before the
    // subtraction because these are unsigned and would wrap for a frame before the block.
    const uint32_t inBlock = frame > b0 ? (frame - b0 < b1 - b0 ? frame - b0 : b1 - b0) : 0;
    k = first + findKey(fineAt, span, frame, b1 > b0 ? guessKey(span, inBlock, b1 - b0) : 0);
    f0 = float(t.frames16[k]);
    f1 = float(t.frames16[k + 1]);
  } else {
    auto at = [&](uint32_t i) { return uint32_t(t.frames16[i]); };
    k = findKey(at, n, frame, guessKey(n, frame, numFrames));
    f0 = float(at(k));
    f1 = float(at(k + 1));
  }
  return {k, (framePos - f0) / (f1 - f0)};
}

// The sign is chosen against the sum so far, so the bone's record must hold only this layer's
// contributions. With a sum of (0, 0, 0, 1), adding (0, 0, 0, -1) at weight 0.5 gives w = 1.5;
// without the flip the two would partly cancel to 0.5. The sum is not unit length; the layer
// functions rescale it later.
inline void addRotation(XAnimBonePose& b, const float* r, float w) {
  const float dot = b.quat[0] * r[0] + b.quat[1] * r[1] + b.quat[2] * r[2] + b.quat[3] * r[3];
  // Opposite quaternions stand for one rotation: add them with one sign.
  const float s = dot < 0.0f ? -w : w;
  for (int i = 0; i < 4; ++i) b.quat[i] += s * r[i];
}

// trans holds a weighted sum, not a position, until a layer function divides it by transWeight.
void addTranslation(XAnimBonePose& b, const float* p, float w) {
  for (int i = 0; i < 3; ++i) b.trans[i] += w * p[i];
  b.transWeight += w;
}

// Rotation of a track at key k, or between keys k and k + 1 with fraction f:
// four stored components, or z and w of a yaw.
template <int COMPS>
inline void rotationOf(const int16_t* keys, const KeyAt& at, bool between, float* r) {
  // Keys are packed COMPS values apiece. When between is false, key k + 1 is not touched, which
  // matters at the last key, where nothing follows.
  const int16_t* a = keys + at.k * COMPS;
  float v[COMPS];
  for (int i = 0; i < COMPS; ++i) {
    const float x = float(a[i]) * XANIM_SHORT_SCALE;
    // Components are interpolated linearly and not renormalised, so a rotation between two keys
    // can be slightly shorter than unit length.
    v[i] = between ? x + (float(a[i + COMPS]) * XANIM_SHORT_SCALE - x) * at.f : x;
  }
  // The choice is made at compile time because v has only two elements for a yaw, and v[2] and
  // v[3] would lie outside it.
  if constexpr (COMPS == 2) {
    r[0] = r[1] = 0.0f;
    r[2] = v[0];
    r[3] = v[1];
  } else {
    r[0] = v[0];
    r[1] = v[1];
    r[2] = v[2];
    r[3] = v[3];
  }
}

// Keyed translations are stored as integers, with the offset in floats[0..2] and the scale in
// floats[3..5]. Keys 100 and 200 at f = 0.25 give 125; with scale 0.1 and offset -5 the result is
// 7.5.
void translationOf(const XAnimPartTrack& t, const KeyAt& at, bool between, float* p) {
  for (int i = 0; i < 3; ++i) {
    float a, b = 0.0f;
    if (t.kind == XANIM_PART_SMALL_TRANS) {
      a = float(t.smallKeys[at.k * 3 + i]);
      if (between) b = float(t.smallKeys[(at.k + 1) * 3 + i]);
    } else {
      a = float(t.keys[at.k * 3 + i]);
      if (between) b = float(t.keys[(at.k + 1) * 3 + i]);
    }
    const float key = between ? a + (b - a) * at.f : a;
    p[i] = key * t.floats[3 + i] + t.floats[i];
  }
}

// endFrame: the last keys; else the time fraction t (0 <= t < 1).
void accumulate(const XAnim* anim, const uint8_t* boneIndices, bool endFrame, float t, float weight,
                XAnimBonePose* layer, const uint32_t* ignoreBits) {
  // Large enough for every part of any animation; one per thread, as
  // skeletons are computed on several threads at once.
  struct Tracks {
    XAnimPartTrack track[XANIM_MAX_TRACKS];
  };
  static thread_local std::unique_ptr<Tracks> t_tracks;
  XAnimPartTrack* const tracks = Mem_ThreadStorage(t_tracks).track;
  const int32_t count = XAnimDecodeParts(anim, tracks);
  if (count < 0) return;
  // For 40 frames and t = 0.3125 the position is 12.5 and the search frame is 12. Neither is used
  // for the end frame, which takes the last key directly.
  const float framePos = float(anim->numframes) * t;
  // Times outside 0 .. 1 (a damaged save) search from the nearer end.
  const uint32_t frame =
      framePos > 0.0f ? (framePos < float(anim->numframes) ? uint32_t(framePos) : anim->numframes) : 0u;
  for (int32_t i = 0; i < count; ++i) {
    const XAnimPartTrack& track = tracks[i];
    const uint32_t bone = boneIndices[track.part];
    // Besides saving work, this keeps parts of absent bones from writing to the layer: their
    // shared index is marked as ignored before the tree is walked.
    if (bitSet(ignoreBits, bone)) continue;
    XAnimBonePose& b = layer[bone];
    switch (track.kind) {
      case XANIM_PART_NO_ROT:
        // A part without rotation adds the identity scaled by weight, so it still pulls a blend
        // toward no rotation instead of leaving it to the other animations.
        b.quat[3] += weight;
        break;
      case XANIM_PART_YAW:
      case XANIM_PART_QUAT: {
        float r[4];
        // Key k + 1 may be read only when the track has more than one key and the position came
        // from locate.
        const bool between = !endFrame && track.lastKey > 0;
        const KeyAt at =
            endFrame ? KeyAt{track.lastKey, 0.0f} : locate(track, framePos, frame, anim->numframes);
        if (track.kind == XANIM_PART_YAW) rotationOf<2>(track.rotKeys, at, between, r);
        else rotationOf<4>(track.rotKeys, at, between, r);
        addRotation(b, r, weight);
        break;
      }
      case XANIM_PART_CONST_YAW:
      case XANIM_PART_CONST_QUAT: {
        float r[4];
        if (track.kind == XANIM_PART_CONST_YAW) rotationOf<2>(track.rotKeys, KeyAt{0, 0.0f}, false, r);
        else rotationOf<4>(track.rotKeys, KeyAt{0, 0.0f}, false, r);
        addRotation(b, r, weight);
        break;
      }
      case XANIM_PART_SMALL_TRANS:
      case XANIM_PART_TRANS: {
        float p[3];
        const bool between = !endFrame && track.lastKey > 0;
        const KeyAt at =
            endFrame ? KeyAt{track.lastKey, 0.0f} : locate(track, framePos, frame, anim->numframes);
        translationOf(track, at, between, p);
        addTranslation(b, p, weight);
        break;
      }
      case XANIM_PART_CONST_TRANS:
        // Here floats[0..2] is the translation itself, not the offset that keyed tracks add to
        // their scaled keys.
        addTranslation(b, track.floats, weight);
        break;
      case XANIM_PART_NO_TRANS:
        // A zero translation still counts in the average: 10 at weight 0.5 together with this part
        // at weight 0.5 averages to 5, not 10.
        b.transWeight += weight;
        break;
      default:
        break;
    }
  }
}

// ======== layers ========

// The context of a new layer below the current one, or false when it would
// not fit in the buffer.
bool pushLayer(const XAnimCalcContext* context, XAnimCalcContext* inner) {
  // The top layer is the skeleton buffer and lies outside buffer->layers, so the first push starts
  // at record 0 and each deeper one follows numBones later. Nothing is popped or cleared: sibling
  // nodes reuse the same run, and the first child computed into it must clear it.
  const int32_t numBones = context->obj->numBones;
  const int32_t start =
      context->layer == context->obj->skel.mat ? 0 : int32_t(context->layer - context->buffer->layers) + numBones;
  // An exact fit is refused too. With 254 bones the starts are 0, 254, 508, 762 and 1016; the
  // next, 1270, would end at 1524 and fails.
  if (start + numBones >= XANIM_CALC_LAYER_RECORDS) return false;
  *inner = {context->obj, context->buffer, context->buffer->layers + start};
  return true;
}

// The default local rotation of a DObj bone: identity for roots, the model's
// base rotation for the others.
void defaultRotation(const XModel* model, uint32_t boneInModel, float* q) {
  // model->quats has no entries for root bones, hence the shifted index: with 2 roots, bone 5
  // reads values 12 to 15.
  if (boneInModel < model->numRootBones) {
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
    return;
  }
  const int16_t* s = model->quats + 4 * (boneInModel - model->numRootBones);
  for (int i = 0; i < 4; ++i) q[i] = float(s[i]) * XANIM_SHORT_SCALE;
}

}  // namespace

// x must be positive; callers test for a zero length first. For x = 4 the bit-level guess is about
// 0.483 and the Newton step brings it to about 0.499, so scaled quaternions are only nearly of the
// wanted length.
float XAnimFastInvSqrt(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof(bits));
  bits = 0x5F3759DFu - (bits >> 1);
  float y;
  std::memcpy(&y, &bits, sizeof(y));
  return y * (1.5f - 0.5f * x * y * y);
}

// Ignored bones are left alone because at the top level the layer is the skeleton buffer, where
// they may hold poses finished by an earlier pass.
void XAnimClearLayer(const XAnimCalcContext* context) {
  const int32_t numBones = context->obj->numBones;
  for (int32_t b = 0; b < numBones; ++b)
    if (!bitSet(context->buffer->ignoreBits, uint32_t(b))) context->layer[b] = XAnimBonePose{};
}

// Each bone of the finished inner layer enters the outer one as if it were a single leaf of the
// given weight. A translation sum of 6 with transWeight 0.75, merged at weight 0.5, adds 4 and
// raises the outer transWeight by 0.5.
void XAnimMergeLayer(int32_t numBones, const XAnimCalcBuffer* buffer, float weight, const XAnimBonePose* from,
                     XAnimBonePose* into) {
  for (int32_t b = 0; b < numBones; ++b) {
    if (bitSet(buffer->ignoreBits, uint32_t(b))) continue;
    const XAnimBonePose& f = from[b];
    XAnimBonePose& t = into[b];
    const float len = f.quat[0] * f.quat[0] + f.quat[1] * f.quat[1] + f.quat[2] * f.quat[2] + f.quat[3] * f.quat[3];
    // A zero quaternion means nothing rotated the bone; it is skipped, which also avoids scaling
    // by the inverse root of zero.
    if (len != 0.0f) {
      const float s = weight * XAnimFastInvSqrt(len);
      for (int i = 0; i < 4; ++i) t.quat[i] += s * f.quat[i];
    }
    if (f.transWeight != 0.0f) {
      const float s = weight / f.transWeight;
      for (int i = 0; i < 3; ++i) t.trans[i] += s * f.trans[i];
      t.transWeight += weight;
    }
  }
}

// Does in place what a merge into an empty layer would do, so it fits only when the layer holds
// nothing but this node's children.
void XAnimNormalizeLayer(int32_t numBones, const XAnimCalcBuffer* buffer, float weight, XAnimBonePose* layer) {
  for (int32_t b = 0; b < numBones; ++b) {
    if (bitSet(buffer->ignoreBits, uint32_t(b))) continue;
    XAnimBonePose& p = layer[b];
    const float len = p.quat[0] * p.quat[0] + p.quat[1] * p.quat[1] + p.quat[2] * p.quat[2] + p.quat[3] * p.quat[3];
    if (len != 0.0f) {
      const float s = weight * XAnimFastInvSqrt(len);
      for (int i = 0; i < 4; ++i) p.quat[i] *= s;
    }
    if (p.transWeight != 0.0f) {
      const float s = weight / p.transWeight;
      for (int i = 0; i < 3; ++i) p.trans[i] *= s;
      p.transWeight = weight;
    }
  }
}

// Divides rotation and translation by the same weight sum and does not bring the quaternion to
// unit length. Bones that received no translation weight keep their sums unchanged.
void XAnimAverageLayer(int32_t numBones, const XAnimCalcBuffer* buffer, XAnimBonePose* layer) {
  for (int32_t b = 0; b < numBones; ++b) {
    if (bitSet(buffer->ignoreBits, uint32_t(b))) continue;
    XAnimBonePose& p = layer[b];
    if (p.transWeight == 0.0f) continue;
    const float s = 1.0f / p.transWeight;
    for (int i = 0; i < 4; ++i) p.quat[i] *= s;
    for (int i = 0; i < 3; ++i) p.trans[i] *= s;
  }
}

void XAnimApplyAdditiveLayer(XAnimBonePose* base, const XAnimBonePose* additive, float weight, const DObj* obj,
                             const XAnimCalcBuffer* buffer) {
  // Runs on across the models, since layers and masks use DObj bone numbers while defaultRotation
  // needs the number within the model.
  uint32_t bone = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const XModel* model = obj->models[m];
    for (uint32_t i = 0; i < model->numBones; ++i, ++bone) {
      if (bitSet(buffer->ignoreBits, bone)) continue;
      float* q = base[bone].quat;
      // A product with a zero quaternion would stay zero and lose the additive rotation, so an
      // unmoved bone first gets its default.
      if (q[0] == 0.0f && q[1] == 0.0f && q[2] == 0.0f && q[3] == 0.0f) defaultRotation(model, i, q);
      const float* a = additive[bone].quat;
      const float len = a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3];
      if (len != 0.0f) {
        const float n = std::sqrt(len);
        // Scales the additive rotation toward identity: (0, 0, 0.6, 0.8) at weight 0.5 becomes (0,
        // 0, 0.3, 0.9). Subtracting the length n makes an identity of whatever length come out as
        // exactly (0, 0, 0, 1).
        const float r[4] = {weight * a[0], weight * a[1], weight * a[2], 1.0f + weight * (a[3] - n)};
        // The quaternion product q * r, built in a separate array because each component reads the
        // old values of q.
        const float out[4] = {
            q[3] * r[0] + r[3] * q[0] + (q[1] * r[2] - q[2] * r[1]),
            q[3] * r[1] + r[3] * q[1] + (q[2] * r[0] - q[0] * r[2]),
            q[3] * r[2] + r[3] * q[2] + (q[0] * r[1] - q[1] * r[0]),
            q[3] * r[3] - (q[0] * r[0] + q[1] * r[1] + q[2] * r[2]),
        };
        std::memcpy(q, out, sizeof(out));
      }
      for (int k = 0; k < 3; ++k) base[bone].trans[k] += weight * additive[bone].trans[k];
    }
  }
}

void XAnimAccumulateEndFrame(const XAnim* anim, const uint8_t* boneIndices, float weight, XAnimBonePose* layer,
                             const uint32_t* ignoreBits) {
  accumulate(anim, boneIndices, true, 1.0f, weight, layer, ignoreBits);
}

void XAnimAccumulateAtTime(const XAnim* anim, const uint8_t* boneIndices, float time, float weight,
                           XAnimBonePose* layer, const uint32_t* ignoreBits) {
  accumulate(anim, boneIndices, false, time, weight, layer, ignoreBits);
}

void XAnimComputeLeaf(const XAnimInfo* info, float weight, float shapeFraction, const XAnimCalcContext* context) {
  // The interned map starts with the bone mask words; the byte just before XANIM_BONE_MAP_HEADER
  // is the part count, and one bone index per part follows.
  const uint8_t* map = static_cast<const uint8_t*>(ImmutablePool_GetEntry(info->boneMapHandle));
  if (map == nullptr) return;
  XAnimCalcBuffer* buffer = context->buffer;
  uint32_t mask[DOBJ_BONE_MASK_WORDS];
  std::memcpy(mask, map, sizeof(mask));
  // Marked bones are spared the default pose at the end of the pass. Ignored bones are masked out
  // so that the index for absent bones does not mark a real bone of that number.
  for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) buffer->doneBits[w] |= mask[w] & ~buffer->ignoreBits[w];
  const XAnim* anim = info->u.parts;
  const float time = info->state.currentAnimTime;
  // Comes before the part-count test, so blend shapes are evaluated even if the bone map does not
  // match the animation.
  XAnimBlendShapeLeaf(info, anim, shapeFraction, time, context);
  const uint8_t* bones = map + XANIM_BONE_MAP_HEADER;
  // A map made for another part count (the animation changed under the
  // info) could send parts past its bone list.
  if (map[XANIM_BONE_MAP_HEADER - 1] != anim->boneCount) return;
  if (time == 1.0f || anim->numframes == 0)
    XAnimAccumulateEndFrame(anim, bones, weight, context->layer, buffer->ignoreBits);
  else
    XAnimAccumulateAtTime(anim, bones, time, weight, context->layer, buffer->ignoreBits);
}

// clear says that the layer holds nothing of value yet, and the first contribution resets it;
// otherwise results are added to what is there. normalize asks for a result scaled to weight. The
// first weighted child decides how the node is handled, so additive children must come after the
// others in sibling order.
void XAnimComputeNode(const XAnimInfo* info, float weight, float shapeFraction, bool clear, bool normalize,
                      const XAnimCalcContext* context) {
  if (info->boneMapHandle != 0) {
    if (clear) XAnimClearLayer(context);
    XAnimComputeLeaf(info, weight, shapeFraction, context);
    return;
  }
  uint32_t firstIndex = info->firstChild;
  while (firstIndex != 0 && infoAt(firstIndex).state.weight == 0.0f) firstIndex = infoAt(firstIndex).next;
  if (firstIndex == 0 || isAdditive(infoAt(firstIndex))) {
    // Additive children only ever add to a weighted non-additive child.
    if (clear) XAnimClearLayer(context);
    return;
  }
  const XAnimInfo& first = infoAt(firstIndex);
  const int32_t numBones = context->obj->numBones;

  // The next weighted child after `from`, stopping at the first additive one.
  auto nextWeighted = [](uint32_t from) {
    uint32_t c = infoAt(from).next;
    while (c != 0 && infoAt(c).state.weight == 0.0f) c = infoAt(c).next;
    return c;
  };
  uint32_t c = nextWeighted(firstIndex);
  // Unless a layer is pushed, inner is the current layer itself and the children are summed
  // straight into it.
  XAnimCalcContext inner = *context;
  bool pushed = false;
  if (c == 0 || isAdditive(infoAt(c))) {
    // One weighted child passes through with this node's weight; its own
    // weight only decides that it takes part.
    XAnimComputeNode(&first, weight, shapeFraction, clear, normalize, context);
  } else {
    if (!clear) {
      // The layer already holds the parent's other contributions.
      if (!pushLayer(context, &inner)) return;
      pushed = true;
    }
    XAnimComputeNode(&first, first.state.weight, shapeFraction, true, true, &inner);
    float sum = first.state.weight;
    for (; c != 0 && !isAdditive(infoAt(c)); c = nextWeighted(c)) {
      const XAnimInfo& child = infoAt(c);
      sum += child.state.weight;
      // Each leaf fades the earlier shape weights by one minus its fraction, so dividing by the
      // running sum yields a proper average. Child weights 1, 1 and 2 pass fractions 1, 1/2 and
      // 1/2, leaving shares of 1/4, 1/4 and 1/2.
      XAnimComputeNode(&child, child.state.weight, child.state.weight * shapeFraction / sum, false, true, &inner);
    }
    if (pushed) XAnimMergeLayer(numBones, context->buffer, weight, inner.layer, context->layer);
    else if (normalize) XAnimNormalizeLayer(numBones, context->buffer, weight, context->layer);
    else XAnimAverageLayer(numBones, context->buffer, context->layer);
  }
  if (c == 0) return;
  // c is the first additive child: it and every weighted sibling after it
  // add on top of what the layer now holds.
  if (!pushed) {
    // A layer pushed for the blend above can be reused, as its contents are already merged. If no
    // layer fits, the pose stays without its additive children.
    if (!pushLayer(context, &inner)) return;
    pushed = true;
  }
  bool any = false;
  for (; c != 0; c = nextWeighted(c)) {
    const XAnimInfo& child = infoAt(c);
    // The shape fraction of 0 means additive leaves neither fade nor add blend-shape weights. Only
    // the first child clears the layer; the rest sum into it.
    XAnimComputeNode(&child, child.state.weight, 0.0f, !any, true, &inner);
    any = true;
  }
  if (any) XAnimApplyAdditiveLayer(context->layer, inner.layer, weight, context->obj, context->buffer);
}

void XAnimComputePose(DObj* obj, const uint32_t* boneMask, XAnimCalcBuffer* buffer) {
  bool all = true;
  for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) {
    buffer->ignoreBits[w] = buffer->doneBits[w] = ~boneMask[w] | obj->skel.posedBits[w];
    all = all && buffer->ignoreBits[w] == 0xFFFFFFFFu;
  }
  if (all) return;
  // Must follow the loop above, which reads the old posed bits; set earlier, they would make the
  // requested bones count as done.
  for (int w = 0; w < DOBJ_BONE_MASK_WORDS; ++w) obj->skel.posedBits[w] |= boneMask[w];

  DObjAnimMat* mat = obj->skel.mat;
  if (obj->tree && obj->tree->infoRoot) {
    const XAnimCalcContext context{obj, buffer, mat};
    buffer->blendShapeWeightSum = 0.0f;
    std::memset(buffer->blendShapeWeights, 0, sizeof(float) * obj->blendShapeWeightCount);
    // Set in ignoreBits only and not in doneBits, so a real bone with this number still receives
    // its default pose below.
    buffer->ignoreBits[DOBJ_BONE_ABSENT >> 5] |= 0x80000000u >> (DOBJ_BONE_ABSENT & 31);
    // The root is the only call made here with normalize off, so a blend directly at the root is
    // averaged instead of scaled to a weight.
    XAnimComputeNode(XAnimGetInfo(obj->tree->infoRoot), 1.0f, 1.0f, true, false, &context);
    if (!obj->skel.blendShapesDone) {
      obj->skel.blendShapesDone = 1;
      if (buffer->blendShapeWeightSum > 0.0f) {
        // Dividing by the sum makes the slots relative to the total weight that contributed; the
        // test above keeps a zero sum from being divided by.
        const float inv = 1.0f / buffer->blendShapeWeightSum;
        for (uint32_t i = 0; i < obj->blendShapeWeightCount; ++i) buffer->blendShapeWeights[i] *= inv;
        XAnimMapBlendShapeTargets(obj, buffer->blendShapeWeights);
      } else {
        // Without a contributing animation the targets are zeroed, or the buffer would keep
        // whatever it held there before.
        std::memset(reinterpret_cast<float*>(mat + obj->numBones), 0, sizeof(float) * obj->blendShapeTargetCount);
      }
    }
  }

  uint32_t bone = 0;
  for (int32_t m = 0; m < obj->numModels; ++m) {
    const XModel* model = obj->models[m];
    for (uint32_t i = 0; i < model->numBones; ++i, ++bone) {
      // doneBits also covers bones not requested and bones posed earlier, so their records are not
      // overwritten.
      if (bitSet(buffer->doneBits, bone)) continue;
      DObjAnimMat& p = mat[bone];
      defaultRotation(model, i, p.quat);
      p.trans[0] = p.trans[1] = p.trans[2] = 0.0f;
      p.transWeight = 0.0f;
    }
  }
}
