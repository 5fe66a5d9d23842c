// The view model's weapon animation: each frame, per hand, the player
// state's weapon animation number (with its toggle bit) becomes anim
// weights on that hand's tree: a new number starts its slot exclusively
// with blend pairs and transition times, groups of numbers have handlers
// of their own, the idle waits for running slots; the ADS slots follow the
// ADS fraction (scrubbed at rate 0), with the raise and lower sound latch,
// the ADS fire slot driven by the time since the fire anim began and the
// settle after it.
#pragma once

#include <cstdint>

struct DObj;
struct PlayerState;
struct XAnims;
struct XAnimTree;

// Slots the animation treats specially.
inline constexpr uint32_t CG_VM_SLOT_IDLE = 1;
inline constexpr uint32_t CG_VM_SLOT_FIRE = 3;
inline constexpr uint32_t CG_VM_SLOT_ALT_POSE = 42;
inline constexpr uint32_t CG_VM_SLOT_SPRINT_LOOP = 52;
inline constexpr uint32_t CG_VM_SLOT_ADS_SETTLE = 90;
inline constexpr uint32_t CG_VM_SLOT_ADS_UP = 128;
inline constexpr uint32_t CG_VM_SLOT_ADS_DOWN = 129;
inline constexpr uint32_t CG_VM_SLOT_ADS_FIRE = 130;
inline constexpr uint32_t CG_VM_SLOT_ALT_POSE_2 = 131;
inline constexpr int32_t CG_VM_TRANSITION_ROWS = 26;

struct ViewModelAnimTransition {
  uint16_t from;
  uint16_t to;
  float out;
  float in;
};
extern const ViewModelAnimTransition CG_VIEWMODEL_ANIM_TRANSITIONS[CG_VM_TRANSITION_ROWS];

// The per-frame entry of one hand; the upkeep calls it before it advances
// the hand's anims. ps is the client game's predicted player state.
void CG_UpdateViewModelHandAnims(int32_t localClientNum, const PlayerState* ps, int32_t hand);
// The upkeep calls this once per frame after both hands: the weapon flags
// the next frame's weapon-change test compares against.
void CG_ViewModelAnimEndFrame(int32_t localClientNum, const PlayerState* ps);
// Back to the start state (latch 0, no previous flags).
void CG_ClearViewModelAnimState(int32_t localClientNum);

void CG_ViewModelStartAnim(int32_t localClientNum, const PlayerState* ps, uint32_t weapon, int32_t hand,
                           uint32_t newSlot, uint32_t prevSlot, float blend);
void CG_ViewModelPlayWeaponAnim(int32_t localClientNum, const PlayerState* ps, uint32_t weapon, int32_t hand,
                                uint32_t newSlot, uint32_t prevSlot, float blend);
float CG_ViewModelAnimRate(const PlayerState* ps, uint32_t weapon, int32_t hand, const XAnims* anims, uint32_t slot);
void CG_ViewModelSetAltModePose(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weaponAnim,
                                uint32_t weapon, bool alt);
void CG_ViewModelCarryAnimTime(const PlayerState* ps, DObj* obj, uint32_t newSlot, uint32_t prevSlot);
void CG_ViewModelMatchAnimTime(DObj* obj, uint32_t newSlot, uint32_t prevSlot);
void CG_ViewModelUpdateSprintJumpRate(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon);
bool CG_ViewModelAnimInProgress(const XAnimTree* tree, uint32_t slot);

// ADS.
void CG_ViewModelSetAdsPair(float fraction, DObj* obj, uint32_t slot, bool swim, float blend);
void CG_ViewModelAdsFireAnim(int32_t localClientNum, const PlayerState* ps, uint32_t weapon, int32_t hand,
                             uint32_t slot);
bool CG_ViewModelHasAdsFireAnims(int32_t localClientNum, const PlayerState* ps, int32_t hand);
// The raise/lower sound latch (1 after the raise sound played).
uint8_t CG_GetViewModelAdsSoundLatch(int32_t localClientNum);
