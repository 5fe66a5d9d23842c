// The effects bolted to the first-person weapon models: per hand a list of
// {effect handle, bone} pairs, so that a rebuilt view model can carry them.
#pragma once

#include <cstdint>

inline constexpr int32_t CG_VIEW_MODEL_BOLTS_PER_HAND = 64;
inline constexpr int32_t CG_VIEW_MODEL_HANDS = 2;
// Client-only entity numbers that can be a hand's view model.
inline constexpr int32_t CG_VIEW_MODEL_BOLT_FIRST_ENTITY = 4000;
inline constexpr int32_t CG_VIEW_MODEL_BOLT_LAST_ENTITY = 4359;

struct CgViewModelBolt {
  int32_t effect;
  uint32_t bone;
};

// The view-model entity number of a hand: (local client + 2000) x 2 + hand.
int32_t CG_ViewModelHandEntity(int32_t localClientNum, int32_t hand);
// Appends the pair to the hand whose view model the entity is, unless it is
// listed already or the list is full; other entities are not recorded.
void CG_RecordViewModelBolt(int32_t localClientNum, int32_t effect, int32_t entityNum, uint32_t bone);
int32_t CG_GetViewModelBolts(int32_t localClientNum, int32_t hand, const CgViewModelBolt** out);
void CG_ClearViewModelBolts(int32_t localClientNum, int32_t hand);
