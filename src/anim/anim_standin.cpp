// Recording stand-in of skeletal animation and models.
#include "anim/anim_public.h"
#include "anim/anim_standin.h"

#include <cstring>

#include "core/calllog.h"

namespace {

struct AnimState {
  bool dobjInitialized;
  bool poolsInitialized;
  bool xanimInitialized;
};
AnimState anim;

// Offsets inside a loaded 216-byte XAnim record.
constexpr int32_t XANIM_INDEX_COUNT_OFFSET = 146;  // u16 count
constexpr int32_t XANIM_INDEX_ARRAY_OFFSET = 168;  // pointer to u16 values

}  // namespace

void DObj_Init() {
  CallLog_Record("DObj_Init");
  anim.dobjInitialized = true;
}

void DObj_Shutdown() {
  CallLog_Record("DObj_Shutdown");
  anim.dobjInitialized = false;
}

void DObj_InitPools() {
  CallLog_Record("DObj_InitPools");
  anim.poolsInitialized = true;
}

void DObj_ShutdownPools() {
  CallLog_Record("DObj_ShutdownPools");
  anim.poolsInitialized = false;
}

void XAnim_Init() {
  CallLog_Record("XAnim_Init");
  anim.xanimInitialized = true;
}

void XAnim_Shutdown() {
  CallLog_Record("XAnim_Shutdown");
  anim.xanimInitialized = false;
}

void DObj_BeginAssetChange() { CallLog_Record("DObj_BeginAssetChange"); }
void DObj_EndAssetChange() { CallLog_Record("DObj_EndAssetChange"); }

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

int32_t DObjGetNumModels(const DObj*) { return 0; }
const XModel* DObjGetModel(const DObj*, int32_t) { return nullptr; }

void DObjGetHidePartBits(const DObj*, uint32_t* outBits) {
  if (outBits) std::memset(outBits, 0, DOBJ_HIDE_PART_WORDS * sizeof(uint32_t));
}

Material* const* XModelGetLodMaterials(const XModel*, int32_t) { return nullptr; }

int32_t XModelGetLodSurfaces(const XModel*, const XSurface** outSurfaces, int32_t) {
  if (outSurfaces) *outSurfaces = nullptr;
  return 0;
}

int32_t XModelNumBones(const XModel*) { return 0; }

bool DObj_StandInIsInitialized() { return anim.dobjInitialized; }
bool DObj_StandInArePoolsInitialized() { return anim.poolsInitialized; }
bool XAnim_StandInIsInitialized() { return anim.xanimInitialized; }
void Anim_StandInReset() { anim = AnimState{}; }
