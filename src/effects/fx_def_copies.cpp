// Aligned copies of loaded effect definitions' element records: one block
// per definition, kept in a list under the owner that released them.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "effects/fx_defs.h"

namespace {

// Each block starts with this link; the records follow at 16-byte alignment,
// every sub-array after them at 8.
struct CopyBlock {
  CopyBlock* next;
  uint32_t owner;
  uint32_t reserved;
};
static_assert(sizeof(CopyBlock) == 16);

struct CopyState {
  std::mutex lock;
  CopyBlock* head = nullptr;
};
CopyState g_copies;

constexpr size_t alignUp(size_t v) { return (v + 7) & ~size_t{7}; }

// Which array the element's visual union holds, as the loader reads it.
bool hasMarkVisuals(const FxElemDef& e) { return e.elemType == FX_ELEM_TYPE_DECAL; }
bool hasVisualArray(const FxElemDef& e) { return !hasMarkVisuals(e) && e.visualCount >= 2; }
constexpr size_t MARK_VISUAL_SIZE = 16;

// The bytes an element's copied sub-arrays take. Trail and flare
// definitions stay in the zone: elements of several effects share one, and
// the effects read them by copying bytes out.
size_t subArrayBytes(const FxElemDef& e) {
  size_t bytes = 0;
  if (hasMarkVisuals(e) && e.markVisuals) bytes += alignUp(size_t{e.visualCount} * MARK_VISUAL_SIZE);
  if (hasVisualArray(e) && e.visualArray) bytes += alignUp(size_t{e.visualCount} * sizeof(FxVisual));
  return bytes;
}

// Copies `size` bytes from `source` to `*cursor` and moves it on.
template <typename T>
T* place(uint8_t** cursor, const void* source, size_t size) {
  T* copy = reinterpret_cast<T*>(*cursor);
  std::memcpy(copy, source, size);
  *cursor += alignUp(size);
  return copy;
}

}  // namespace

bool FX_CopyEffectDefAligned(FxEffectDef* def, uint32_t owner) {
  if (!def || !def->elemDefs) return true;
  const int32_t count = FX_ElemDefCount(def);
  if (count <= 0) return true;
  const FxElemDef* source = def->elemDefs;

  size_t bytes = sizeof(CopyBlock) + size_t(count) * sizeof(FxElemDef);
  for (int32_t i = 0; i < count; ++i) bytes += subArrayBytes(source[i]);
  // malloc answers memory aligned for any fundamental type (16 bytes here).
  auto* block = static_cast<CopyBlock*>(std::malloc(bytes));
  if (!block) return false;
  block->owner = owner;
  block->reserved = 0;

  uint8_t* cursor = reinterpret_cast<uint8_t*>(block + 1);
  auto* elems = place<FxElemDef>(&cursor, source, size_t(count) * sizeof(FxElemDef));
  for (int32_t i = 0; i < count; ++i) {
    FxElemDef& e = elems[i];
    if (hasMarkVisuals(e) && e.markVisuals)
      e.markVisuals = place<FxMarkVisual>(&cursor, e.markVisuals, size_t{e.visualCount} * MARK_VISUAL_SIZE);
    if (hasVisualArray(e) && e.visualArray)
      e.visualArray = place<FxVisual>(&cursor, e.visualArray, size_t{e.visualCount} * sizeof(FxVisual));
  }

  {
    std::lock_guard<std::mutex> hold(g_copies.lock);
    block->next = g_copies.head;
    g_copies.head = block;
  }
  def->elemDefs = elems;
  return true;
}

void FX_ReleaseEffectDefCopies(uint32_t owner) {
  CopyBlock* released = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_copies.lock);
    CopyBlock** link = &g_copies.head;
    while (*link) {
      CopyBlock* b = *link;
      if (b->owner != owner) {
        link = &b->next;
        continue;
      }
      *link = b->next;
      b->next = released;
      released = b;
    }
  }
  while (released) {
    CopyBlock* next = released->next;
    std::free(released);
    released = next;
  }
}

void FX_ReleaseAllEffectDefCopies() {
  CopyBlock* released;
  {
    std::lock_guard<std::mutex> hold(g_copies.lock);
    released = g_copies.head;
    g_copies.head = nullptr;
  }
  while (released) {
    CopyBlock* next = released->next;
    std::free(released);
    released = next;
  }
}

int32_t FX_EffectDefCopyCount(uint32_t owner) {
  std::lock_guard<std::mutex> hold(g_copies.lock);
  int32_t n = 0;
  for (const CopyBlock* b = g_copies.head; b; b = b->next) n += b->owner == owner;
  return n;
}
