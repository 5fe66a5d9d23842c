// Poses from animations whose streams hold arbitrary bytes: the builder's
// animations keep their part counts and stream lengths (what the loader
// guarantees), while every key, frame table, last-key count, part index,
// float and blend-shape curve comes from the input, as do the leaves'
// weights and times (any float, as a damaged save could hold). Computing the pose and the skeleton must stay inside
// the buffers: the asked bones end posed and computed, the bone records past
// the DObj's and the blend-shape targets' end are never written.
//
// Input: 8 bytes of weights and times, then the bytes spread over the
// streams of the three animations in order, then the curve bytes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_skel.h"
#include "anim/xanim.h"
#include "anim/xanim_pose.h"
#include "core/memory/scratch_stack.h"
#include "fuzz_engine.h"
#include "script/scr_stringlist.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

constexpr uint32_t LEAVES = 3;
constexpr float GUARD = 12345.0f;

struct Scene {
  XModelBuilder models;
  XAnimBuilder anims;
  XAnims* table = nullptr;
  XAnimTree* tree = nullptr;
  XAnim* leaf[LEAVES] = {};
  DObj obj{};
  std::vector<DObjAnimMat> skel;
  std::unique_ptr<XAnimCalcBuffer> calc = std::make_unique<XAnimCalcBuffer>();
  // Curve storage of the blend-shape channels.
  std::vector<uint8_t> scales;
  std::vector<uint16_t> counts, frames, keys;

  Scene() {
    FuzzEngine_Start();
    ScrString_Init();
    ScratchStack_Init();
    XAnimInit();
    DObjInit();
    // Root: leaf 1, an additive node over leaf 4, a blend node over 5 and 6.
    table = anims.anims(7);
    XAnimSetNodeChildren(table, 0, 1, 3, 0);
    XAnimSetNodeChildren(table, 2, 4, 1, XANIM_NODE_ADDITIVE);
    XAnimSetNodeChildren(table, 3, 5, 2, 0);
    leaf[0] = anims.anim("short", 30,
                         {{"spine", XANIM_PART_QUAT, XANIM_PART_SMALL_TRANS, 4},
                          {"head", XANIM_PART_YAW, XANIM_PART_TRANS, 3},
                          {"tag_origin", XANIM_PART_CONST_QUAT, XANIM_PART_CONST_TRANS},
                          {"missing", XANIM_PART_CONST_YAW, XANIM_PART_NO_TRANS}});
    leaf[1] = anims.anim("long", 700,
                         {{"spine", XANIM_PART_QUAT, XANIM_PART_TRANS, 300},
                          {"head", XANIM_PART_YAW, XANIM_PART_SMALL_TRANS, 40},
                          {"arm", XANIM_PART_NO_ROT, XANIM_PART_NO_TRANS}});
    leaf[2] = anims.anim("face", 256, {{"head", XANIM_PART_QUAT, XANIM_PART_TRANS, 70}});
    anims.blendShapeChannels(leaf[2], {"shape0", "shape1", "nothing"});
    XAnimSetLeafParts(table, 1, leaf[0]);
    XAnimSetLeafParts(table, 4, leaf[1]);
    XAnimSetLeafParts(table, 5, leaf[2]);
    XAnimSetLeafParts(table, 6, leaf[1]);
    XAnimSetupSync(table);
    tree = XAnimCreateTree(table, XAnimBuilder::allocate);
    XModel* body = models.model("body", {"tag_origin", "spine", "head", "arm"});
    models.setBlendShapes(body, 2, 2);
    static const XModelBlendShapeDriver drivers[] = {{0, 0, 0.0f}, {0, 1, 0.5f}, {1, 1, 1.0f}};
    body->entries260 = reinterpret_cast<uint8_t*>(const_cast<XModelBlendShapeDriver*>(drivers));
    body->numEntries260 = 3;
    DObjModelEntry entry{body, 0, 0};
    DObjCreate(&entry, 1, tree, &obj, 0);
    for (uint32_t a : {1u, 4u, 5u, 6u}) XAnimSetGoalWeightAndParents(&obj, a, 1.0f, 0.0f, 1.0f, 0, 0, false);
    skel.resize(size_t(DObjGetSkelAllocSize(&obj)) / sizeof(DObjAnimMat) + 4);
  }
};

// Copies input bytes over a stream (what is left of the input, cycling).
struct Source {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t next() { return size ? data[pos++ % size] : 0; }
  void fill(void* to, size_t bytes) {
    auto* p = static_cast<uint8_t*>(to);
    for (size_t i = 0; i < bytes; ++i) p[i] = next();
  }
};

float unitFrom(uint8_t b) { return b == 255 ? 1.0f : float(b) / 255.0f; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scene s;
  if (size < 8) return 0;
  Source src{data + 8, size - 8};
  for (XAnim* a : s.leaf) {
    src.fill(a->dataByte, a->dataByteCount);
    src.fill(a->dataShort, size_t(a->dataShortCount) * 2);
    src.fill(a->dataInt, size_t(a->dataIntCount) * 4);
    src.fill(a->randomDataShort, size_t(a->randomDataShortCount) * 2);
    src.fill(a->randomDataByte, a->randomDataByteCount);
    if (a->indexCount) src.fill(a->indices16, size_t(a->indexCount) * 2);
  }
  // Curves: counts of at most 7 interior keys per channel, sized storage.
  XAnim* face = s.leaf[2];
  s.counts.assign(face->entryCount, 0);
  size_t interior = 0;
  for (uint16_t& c : s.counts) interior += (c = src.next() % 8);
  s.scales.resize(size_t(face->entryCount) * 3);
  src.fill(s.scales.data(), s.scales.size());
  s.frames.resize(interior + 1);
  src.fill(s.frames.data(), s.frames.size() * 2);
  s.keys.resize(interior + 2 * face->entryCount);
  src.fill(s.keys.data(), s.keys.size() * 2);
  face->entryBytes = s.scales.data();
  face->entryCounts = s.counts.data();
  face->entryIndices = s.frames.data();
  face->entryIndicesB = s.keys.data();

  const uint32_t anims[] = {1, 4, 5, 6};
  for (int i = 0; i < 4; ++i) {
    XAnimInfo* in = XAnimGetInfo(XAnimGetInfoIndex(s.tree, anims[i]));
    in->state.weight = float(data[i] % 5) * 0.25f;
    // 254: any float at all, as a damaged save could hold.
    if (data[4 + i] == 254) src.fill(&in->state.currentAnimTime, sizeof(float));
    else in->state.currentAnimTime = unitFrom(data[4 + i]);
  }

  const int32_t numBones = s.obj.numBones;
  for (DObjAnimMat& m : s.skel) m = DObjAnimMat{{GUARD, GUARD, GUARD, GUARD}, {GUARD, GUARD, GUARD}, GUARD};
  DObjSkelExists(&s.obj, 0);
  DObjSetSkel(&s.obj, s.skel.data(), 1);
  uint32_t mask[DOBJ_BONE_MASK_WORDS] = {data[0] & 1 ? 0xF0000000u : 0x30000000u};
  DObjCalcSkel(&s.obj, mask);
  uint32_t computed[DOBJ_BONE_MASK_WORDS], posed[DOBJ_BONE_MASK_WORDS];
  DObjGetSkelBits(&s.obj, computed, posed);
  if ((computed[0] & mask[0]) != mask[0] || (posed[0] & mask[0]) != mask[0]) __builtin_trap();
  // After the bone records come the two target weights; nothing beyond.
  const float* after = reinterpret_cast<const float*>(s.skel.data() + numBones) + s.obj.blendShapeTargetCount;
  const float* end = reinterpret_cast<const float*>(s.skel.data() + s.skel.size());
  for (const float* p = after; p < end; ++p)
    if (*p != GUARD) __builtin_trap();
  return 0;
}
