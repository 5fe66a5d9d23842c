// Recording stand-in of the anim system's free lists.
#include "anim/anim_public.h"
#include "anim/anim_standin.h"

#include <cstring>

#include "core/calllog.h"

namespace {

struct AnimState {
  bool xanimInitialized;
};
AnimState anim;

// Offsets inside a loaded 216-byte XAnim record.
constexpr int32_t XANIM_INDEX_COUNT_OFFSET = 146;  // u16 count
constexpr int32_t XANIM_INDEX_ARRAY_OFFSET = 168;  // pointer to u16 values

}  // namespace

void XAnim_Init() {
  CallLog_Record("XAnim_Init");
  anim.xanimInitialized = true;
}

void XAnim_Shutdown() {
  CallLog_Record("XAnim_Shutdown");
  anim.xanimInitialized = false;
}

// The real sum, not a stand-in: the animation loader sizes two arrays by it.
uint32_t XAnim_SumIndexCounts(const XAnim* xanim) {
  if (!xanim) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(xanim);
  uint16_t count;
  std::memcpy(&count, bytes + XANIM_INDEX_COUNT_OFFSET, sizeof(count));
  if (count == 0) return 0;
  const uint16_t* values;
  std::memcpy(&values, bytes + XANIM_INDEX_ARRAY_OFFSET, sizeof(values));
  if (!values) return 0;
  uint32_t sum = 0;
  for (uint16_t i = 0; i < count; ++i) sum += values[i];
  return sum;
}

bool XAnim_StandInIsInitialized() { return anim.xanimInitialized; }
void Anim_StandInReset() { anim = AnimState{}; }
