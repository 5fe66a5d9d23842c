// Anim-tree loads from untrusted save data: whatever a memory file holds,
// loading it into a tree must end in a tree whose every info names an entry
// of the table, a variant of its animation and a notetrack cursor in range,
// linked consistently to its parent and siblings; or in the engine's error.
// Clearing the tree must give every info back to the pool.
//
// Input: one control byte, then
//  - bit 7 clear: the bytes as the body of a memory file (written through
//    the file's data writer, so the framing is sound and the records are
//    the fuzzer's);
//  - bit 7 set: the bytes as a whole memory file (bit 0: compressed).
#include <cstdint>
#include <vector>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "script/scr_stringlist.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

struct Scene {
  XModelBuilder models;
  XAnimBuilder anims;
  XAnims* table = nullptr;
  XAnimTree* tree = nullptr;
  DObj obj{};

  Scene() {
    FuzzEngine_Start();
    ScrString_Init();
    XAnimInit();
    DObjInit();
    // Root: a blend node with two leaves, a loopsync node with two looping
    // leaves, a leaf with variants and notetracks.
    table = anims.anims(8);
    XAnimSetNodeChildren(table, 0, 1, 3, 0);
    XAnimSetNodeChildren(table, 1, 4, 2, 0);
    XAnimSetNodeChildren(table, 2, 6, 2, XANIM_NODE_LOOPSYNC);
    const std::vector<XAnimBuilder::Part> parts = {{"spine", XANIM_PART_QUAT, XANIM_PART_TRANS, 3}};
    XAnim* picks = anims.anim("picks", 30, parts);
    anims.variants(picks, {1, 2});
    anims.notetracks(picks, {{"a", 0.2f}, {"b", 0.6f}, {"end", 1.0f}});
    XAnimSetLeafParts(table, 3, picks);
    XAnimSetLeafParts(table, 4, anims.anim("walk", 30, parts));
    XAnimSetLeafParts(table, 5, anims.anim("run", 300, parts));
    XAnimSetLeafParts(table, 6, anims.anim("loop1", 30, parts, XANIM_FLAG_LOOPING));
    XAnimSetLeafParts(table, 7, anims.anim("loop2", 60, parts, XANIM_FLAG_LOOPING));
    XAnimSetupSync(table);
    tree = XAnimCreateTree(table, XAnimBuilder::allocate);
    XModel* body = models.model("body", {"tag_origin", "spine"});
    DObjModelEntry entry{body, 0, 0};
    DObjCreate(&entry, 1, tree, &obj, 0);
  }
};

void check(const XAnims* table, uint32_t index, uint32_t parent) {
  const XAnimInfo& in = *XAnimGetInfo(index);
  if (in.parent != parent || in.animIndex >= table->size) __builtin_trap();
  const XAnimEntry& e = table->entries[in.animIndex];
  if (parent && XAnimGetInfo(parent)->animIndex != e.parent) __builtin_trap();
  if ((e.numChildren == 0) != (in.boneMapHandle != 0)) __builtin_trap();
  if (e.numChildren == 0) {
    if (in.state.variant > e.u.parts->variantCount) __builtin_trap();
    if (in.u.parts != XAnimGetVariant(e.u.parts, in.state.variant)) __builtin_trap();
    if (in.notetrackCursor < -1 || in.notetrackCursor > in.u.parts->notifyCount) __builtin_trap();
  }
  uint16_t prev = 0;
  for (uint16_t c = in.firstChild; c != 0; c = XAnimGetInfo(c)->next) {
    if (XAnimGetInfo(c)->prev != prev) __builtin_trap();
    if (prev && XAnimGetInfo(prev)->animIndex > XAnimGetInfo(c)->animIndex) __builtin_trap();
    check(table, c, index);
    prev = c;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scene scene;
  if (size < 1) return 0;
  const uint8_t control = data[0];
  std::vector<uint8_t> file;
  if (control & 0x80) {
    file.assign(data + 1, data + size);
  } else {
    file = FuzzSave_Image(data + 1, size - 1, false);
  }
  try {
    MemFile f;
    MemFile_InitForReading(&f, file.size(), file.data(), (control & 0x80) && (control & 1));
    XAnimLoadTree(&scene.obj, &f);
    MemFile_MoveToSegment(&f, -1);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();
  for (uint16_t r = scene.tree->infoRoot, prev = 0; r != 0; prev = r, r = XAnimGetInfo(r)->next) {
    if (XAnimGetInfo(r)->prev != prev) __builtin_trap();
    check(scene.table, r, 0);
  }
  XAnimClearTree(scene.tree);
  if (XAnimGetFreeInfoCount() != XANIM_MAX_INFOS - 1) __builtin_trap();
  return 0;
}
