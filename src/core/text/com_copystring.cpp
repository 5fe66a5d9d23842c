// Permanent shared string copies, kept as the script VM's canonical strings
// so that equal texts share one copy (dvar string values live in these).
#include "core/text/com_string.h"

#include <atomic>

#include "script/scr_stringlist.h"

namespace {
// Memory kind of the copies in the canonical-string memory.
constexpr int32_t COPY_STRING_MEMORY_KIND = 21;
}  // namespace

const char* CopyString(const char* text) {
  const ScrString n = ScrString_InternWithType(text, 0, COPY_STRING_MEMORY_KIND);
  return ScrString_GetText(n);
}

void FreeString(const char* copy) {
  const ScrString n = ScrString_Find(copy);
  if (!n) return;
  ScrStringRecord* record = ScrString_GetRecord(n);
  // Other threads may take or drop references to the same text meanwhile. A
  // count already at 0 is left alone: decrementing it would borrow from the
  // user bits above it.
  std::atomic_ref<uint32_t> word(record->refWord);
  uint32_t before = word.load();
  do {
    if ((before & 0xFFFF) == 0) return;
  } while (!word.compare_exchange_weak(before, before - 1));
  if (((before - 1) & 0xFFFF) == 0) ScrString_Free(n, record);
}
