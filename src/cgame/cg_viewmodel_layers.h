// The view model's additive layers: poses laid over the weapon animation
// that follow the player's body rather than the weapon (aiming, the raised
// hybrid sight, swimming, jumping and landing, crawling, dropping prone,
// walking, the scripted additive, overheat and cooldown, charging, the
// empty magazine). Each layer is a group node with its leaf in the hand's
// anim tree; every frame recomputes their goal weights from the player
// state, and several layers set the leaf's time directly instead of
// playing it. A layer whose leaf the weapon lacks does nothing.
#pragma once

#include <cstdint>

struct CgAnimSuppression;
struct DObj;
struct PlayerState;
struct XAnimTree;

// Group nodes and leaves of the layers.
inline constexpr uint32_t CG_VM_ADS_ADDITIVE_NODE = 132, CG_VM_ADS_ADDITIVE = 133;
inline constexpr uint32_t CG_VM_HYBRID_SIGHT_NODE = 134, CG_VM_HYBRID_SIGHT = 135;
inline constexpr uint32_t CG_VM_DRAG_LEFT_NODE = 136, CG_VM_DRAG_LEFT = 137;
inline constexpr uint32_t CG_VM_DRAG_RIGHT_NODE = 138, CG_VM_DRAG_RIGHT = 139;
inline constexpr uint32_t CG_VM_DRAG_UP_NODE = 140, CG_VM_DRAG_UP = 141;
inline constexpr uint32_t CG_VM_DRAG_DOWN_NODE = 142, CG_VM_DRAG_DOWN = 143;
inline constexpr uint32_t CG_VM_SWIM_FORWARD_NODE = 144, CG_VM_SWIM_FORWARD = 145;
inline constexpr uint32_t CG_VM_SWIM_BACKWARD_NODE = 146, CG_VM_SWIM_BACKWARD = 147;
inline constexpr uint32_t CG_VM_JUMP_NODE = 148, CG_VM_JUMP = 149, CG_VM_JUMP_HIGH = 150;
inline constexpr uint32_t CG_VM_LAND_NODE = 151, CG_VM_LAND = 152, CG_VM_LAND_DOWN = 153;
inline constexpr uint32_t CG_VM_WALK_NODE = 154, CG_VM_WALK = 155;
inline constexpr uint32_t CG_VM_COOLDOWN_NODE = 156, CG_VM_COOLDOWN = 157;
inline constexpr uint32_t CG_VM_OVERHEAT_IN_NODE = 158, CG_VM_OVERHEAT_IN = 159;
inline constexpr uint32_t CG_VM_OVERHEAT_LOOP_NODE = 160, CG_VM_OVERHEAT_LOOP = 161;
inline constexpr uint32_t CG_VM_CRAWL_IN_NODE = 162, CG_VM_CRAWL_IN = 163;
inline constexpr uint32_t CG_VM_CRAWL_LOOP_NODE = 164, CG_VM_CRAWL_LOOP = 165;
inline constexpr uint32_t CG_VM_CRAWL_LEFT_NODE = 166, CG_VM_CRAWL_LEFT = 167;
inline constexpr uint32_t CG_VM_CRAWL_RIGHT_NODE = 168, CG_VM_CRAWL_RIGHT = 169;
inline constexpr uint32_t CG_VM_PRONE_DROP_NODE = 170, CG_VM_PRONE_DROP = 171;
inline constexpr uint32_t CG_VM_EMPTY_NODE = 172, CG_VM_EMPTY = 173;
inline constexpr uint32_t CG_VM_CHARGE_IN_NODE = 174, CG_VM_CHARGE_IN = 175;
inline constexpr uint32_t CG_VM_CHARGE_LOOP_NODE = 176, CG_VM_CHARGE_LOOP = 177;
inline constexpr uint32_t CG_VM_SCRIPTED_ADDITIVE_NODE = 178, CG_VM_SCRIPTED_ADDITIVE = 179;
inline constexpr uint32_t CG_VM_SLOT_SWIM_IDLE = 91;

// The eye-height target of the prone stance; the drop pose fires when
// 45 % of the drop toward it has passed.
inline constexpr int32_t CG_VM_PRONE_VIEW_HEIGHT = 11;
inline constexpr int32_t CG_VM_PRONE_DROP_PERCENT = 45;

// Rows of the swim forward and backward layers' suppression table.
inline constexpr int32_t CG_SWIM_SUPPRESSION_ROWS = 8;
extern const CgAnimSuppression CG_SWIM_SUPPRESSION[CG_SWIM_SUPPRESSION_ROWS];

// All layers of a hand in their fixed order; the hand's weapon animation
// runs it at the end of its update. prevSlot is the slot of the weapon
// animation the hand played before this frame.
void CG_UpdateViewModelLayers(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon,
                              uint32_t prevSlot);

// The layers one by one (each a no-op for a hand without a tree or without
// its leaves).
void CG_ViewModelAdsAdditive(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon);
bool CG_ViewModelAdsAdditiveAllowed(const PlayerState* ps, const XAnimTree* tree);
void CG_ViewModelHybridSightLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon);
void CG_ViewModelSwimDragLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon);
void CG_ViewModelSwimLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon);
void CG_ViewModelJumpLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand);
void CG_ViewModelLandLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand);
void CG_ViewModelCrawlLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon);
bool CG_ViewModelIsCrawling(const PlayerState* ps, int32_t hand);
void CG_ViewModelProneDropLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand);
void CG_ViewModelWalkLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand);
void CG_ViewModelScriptedAdditiveLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand);
void CG_ViewModelOverheatLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon,
                               uint32_t prevSlot);
void CG_ViewModelChargeLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand);
void CG_ViewModelEmptyLayer(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon);

// The crawl pairs' blend-out time (seconds) for a player who stopped
// crawling elapsed seconds after his last crawling frame.
float CG_ViewModelCrawlBlendOut(const PlayerState* ps, int32_t hand, uint32_t weapon, float elapsed);
// A running anim in slot `from` hands its weight to `to` over blend: only
// when `from` has weight and no blend of its own under way.
void CG_ViewModelHandOverToSlot(DObj* obj, uint32_t from, uint32_t to, float blend);

// Per local client: the client time of the last crawling frame, the client
// time the walk fade began (-1 none), the smoothed forward swim speed.
struct CgViewModelLayerState {
  int32_t crawlStartTime;
  int32_t walkFadeStart;
  float swimForwardSpeed;
  float transitionRate;
  int32_t transitionState;
};
CgViewModelLayerState* CG_GetViewModelLayerState(int32_t localClientNum);
// Back to the start state (no crawl, no fade, speed 0).
void CG_ClearViewModelLayerState(int32_t localClientNum);
