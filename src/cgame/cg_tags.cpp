// The view-model bolt lists.
#include "cgame/cg_tags.h"

namespace {

struct HandBolts {
  CgViewModelBolt pairs[CG_VIEW_MODEL_BOLTS_PER_HAND];
  int32_t count;
};
HandBolts hands[CG_VIEW_MODEL_HANDS];

}  // namespace

int32_t CG_ViewModelHandEntity(int32_t localClientNum, int32_t hand) { return (localClientNum + 2000) * 2 + hand; }

void CG_RecordViewModelBolt(int32_t localClientNum, int32_t effect, int32_t entityNum, uint32_t bone) {
  if (localClientNum != 0) return;
  if (entityNum < CG_VIEW_MODEL_BOLT_FIRST_ENTITY || entityNum > CG_VIEW_MODEL_BOLT_LAST_ENTITY) return;
  for (int32_t hand = 0; hand < CG_VIEW_MODEL_HANDS; ++hand) {
    if (CG_ViewModelHandEntity(localClientNum, hand) != entityNum) continue;
    HandBolts& list = hands[hand];
    for (int32_t i = 0; i < list.count; ++i)
      if (list.pairs[i].effect == effect && list.pairs[i].bone == bone) return;
    if (list.count >= CG_VIEW_MODEL_BOLTS_PER_HAND) return;
    list.pairs[list.count++] = {effect, bone};
    return;
  }
}

int32_t CG_GetViewModelBolts(int32_t localClientNum, int32_t hand, const CgViewModelBolt** out) {
  if (localClientNum != 0 || hand < 0 || hand >= CG_VIEW_MODEL_HANDS) {
    if (out) *out = nullptr;
    return 0;
  }
  if (out) *out = hands[hand].pairs;
  return hands[hand].count;
}

void CG_ClearViewModelBolts(int32_t localClientNum, int32_t hand) {
  if (localClientNum == 0 && hand >= 0 && hand < CG_VIEW_MODEL_HANDS) hands[hand].count = 0;
}
