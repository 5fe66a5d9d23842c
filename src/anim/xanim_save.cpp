// Save and load of a tree's infos through a memory file: one record per
// info in pre-order (an info, then each child's subtree in sibling order),
// then XANIM_SAVE_END. The table is not saved: the loader's model has the
// same script anim tree and the records name its entries.
//
// Record: animIndex u16, variant u8, notetrackCursor i16, notifyAnim u16,
// notifyId u16, notifyName as a memory-file string, the 40-byte playback
// block through the file's byte function.
#include "anim/dobj.h"
#include "anim/xanim.h"
#include "core/error.h"
#include "core/memory/memfile.h"

namespace {

XAnimInfo& info(uint32_t i) { return *XAnimGetInfo(i); }

template <typename T>
void writeValue(MemFile* file, T value) {
  MemFile_WriteData(file, int32_t(sizeof(T)), &value);
}

template <typename T>
T readValue(MemFile* file) {
  T value{};
  MemFile_ReadData(file, int32_t(sizeof(T)), &value);
  return value;
}

void saveInfo(MemFile* file, uint32_t index) {
  XAnimInfo& in = info(index);
  writeValue<uint16_t>(file, in.animIndex);
  writeValue<uint8_t>(file, in.state.variant);
  writeValue<int16_t>(file, in.notetrackCursor);
  writeValue<uint16_t>(file, in.notifyAnim);
  writeValue<uint16_t>(file, in.notifyId);
  MemFile_WriteString(file, in.notifyName ? ScrString_GetText(in.notifyName) : nullptr);
  file->byteFunc(file, int32_t(sizeof(XAnimPlayback)), &in.state);
  for (uint16_t c = in.firstChild; c != 0; c = info(c).next) saveInfo(file, c);
}

// The notetracks a cursor of this info may point into.
uint32_t notetrackCount(const XAnims* anims, const XAnimInfo& in) {
  if (in.boneMapHandle) return in.u.parts ? in.u.parts->notifyCount : 0;
  if (in.notifyAnim < anims->size && anims->entries[in.notifyAnim].numChildren == 0 &&
      anims->entries[in.notifyAnim].u.parts)
    return anims->entries[in.notifyAnim].u.parts->notifyCount;
  return 0;
}

[[noreturn]] void corrupt() { Com_Error(ERR_DROP, "Trying to read corrupted file"); }

}  // namespace

void XAnimSaveTree(const DObj* obj, MemFile* file) {
  const XAnimTree* tree = obj->tree;
  if (tree == nullptr) return;
  // A forked root stands beside the root: every info of the root list.
  for (uint16_t r = tree->infoRoot; r != 0; r = info(r).next) saveInfo(file, r);
  writeValue<uint16_t>(file, XANIM_SAVE_END);
}

void XAnimLoadTree(DObj* obj, MemFile* file) {
  XAnimTree* tree = obj->tree;
  if (tree == nullptr) return;
  const XAnims* anims = tree->anims;
  for (;;) {
    const uint16_t animIndex = readValue<uint16_t>(file);
    if (animIndex == XANIM_SAVE_END) return;
    const uint8_t variant = readValue<uint8_t>(file);
    // The save is outside input: an entry or a variant the table cannot
    // have would index past the table or past the variant chain.
    if (animIndex >= anims->size) corrupt();
    const XAnimEntry& e = anims->entries[animIndex];
    if (e.numChildren == 0 && e.u.parts && variant > e.u.parts->variantCount) corrupt();
    const uint32_t index = XAnimCreateInfo(obj, animIndex, variant, true);
    XAnimInfo& in = info(index);
    // Fresh until the record is read whole: a read that fails part-way
    // leaves a clean info behind.
    const uint8_t played = in.state.variant;  // the one the maps were built for
    in.state = XAnimPlayback{};
    in.state.variant = played;
    in.notetrackCursor = -1;
    in.notifyAnim = 0;
    in.notifyId = 0;
    in.notifyName = 0;
    const int16_t cursor = readValue<int16_t>(file);
    const uint16_t notifyAnim = readValue<uint16_t>(file);
    const uint16_t notifyId = readValue<uint16_t>(file);
    const char* name = MemFile_ReadString(file);  // valid until the next string read
    XAnimPlayback state;
    file->byteFunc(file, int32_t(sizeof(XAnimPlayback)), &state);
    const ScrString notifyName = name ? ScrString_Intern(name, 0) : 0;
    in.notifyAnim = notifyAnim;
    in.notifyId = notifyId;
    in.notifyName = notifyName;
    in.state = state;
    in.state.variant = played;
    // The cursor is a cache of a notetrack index: out of range, search again.
    in.notetrackCursor = cursor >= -1 && cursor <= int32_t(notetrackCount(anims, in)) ? cursor : int16_t(-1);
  }
}
