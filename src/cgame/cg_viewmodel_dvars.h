// Small pieces that place and shape the view model: its dvars, the gun
// offset, the ADS angles and position offset, the swimming drag hand with
// its four drag weights, the transition rate of the sight-toggle slots, the
// end-of-anim notetracks and the time of a view-model anim slot.
#pragma once

#include <cstdint>

struct DObj;
struct dvar;
struct PlayerState;
struct XAnims;
struct XAnimTree;
struct CgViewModelHand;
struct ClientGameState;

// One row of a suppression table (slot, time in, time out; times 0-1).
struct CgAnimSuppression {
  uint16_t slot;
  float in;
  float out;
};
inline constexpr int32_t CG_SWIM_DRAG_SUPPRESSION_ROWS = 10;
extern const CgAnimSuppression CG_SWIM_DRAG_SUPPRESSION[CG_SWIM_DRAG_SUPPRESSION_ROWS];

inline constexpr int32_t CG_TRANSITION_IN_SLOT = 47;
inline constexpr int32_t CG_TRANSITION_OUT_SLOT = 48;

void CG_RegisterViewModelDvars();
// The records of the dvars the additive layers read (null before
// registration).
struct CgViewModelLayerDvars {
  const dvar* crawlBlendTime;
  const dvar* crawlBlendOutTimeFiring;
  const dvar* crawlMinSpeed;
  const dvar* crawlMaxSpeed;
  const dvar* swimCatchupMin;
  const dvar* swimCatchupMax;
};
const CgViewModelLayerDvars* CG_GetViewModelLayerDvars();
// position += the gun offset dvars along the axis rows.
void CG_ApplyGunOffsetDvars(const float (*axis)[3], float* position);

// The swim drag point per local client (world space).
float* CG_GetSwimDragPoint(int32_t localClientNum);
void CG_UpdateSwimDragHand(int32_t localClientNum, float adsFraction, float frameSeconds, const PlayerState* ps,
                           const float (*axis)[3]);
void CG_ClampSwimDragHand(int32_t localClientNum, const PlayerState* ps, const float (*axis)[3]);
// The four drag weights (up, left... as the groups 136-143 take them).
void CG_GetSwimDragHandWeights(const XAnimTree* tree, int32_t localClientNum, const PlayerState* ps,
                               const float (*axis)[3], float* outWeights);
float CG_GetAnimSuppressScale(const XAnimTree* tree, float adsFraction, const CgAnimSuppression* table,
                              int32_t rows);

// The rate of the transition slots 47 and 48 and the state (0-3) they leave.
struct CgTransition {
  float rate;
  int32_t state;
};
// A slot counts when the player's anim list of the hand has an anim there.
void CG_UpdateTransitionRate(const PlayerState* ps, const XAnimTree* tree, int32_t hand, bool alt, CgTransition* out);
// The slot's time (0-1), -1 when its current weight is 0.
float CG_GetViewModelAnimTime(int32_t localClientNum, int32_t hand, uint32_t slot);

// The view model's ADS placement: the base pitch and yaw its rotation is
// built on (zero unless a caller sets them), the pitch and yaw it was last
// stored with and the ADS position offset.
struct CgAdsViewModelState {
  float baseAngles[2];
  float storedAngles[2];
  float adsOffset[3];
};
CgAdsViewModelState* CG_GetAdsViewModelState(int32_t localClientNum);
// Whether the player's current weapon brings the view model to the sight
// by its own ADS view fractions (an up anim in the hand's list); such a
// weapon stores the placement's own angles while the player aims.
bool CG_ViewModelHasAdsViewFractions(const PlayerState* ps);
// angles (pitch, yaw, roll) turn into the placement's unit quaternion
// (x, y, z, w) over the base angles; while aiming a weapon with ADS view
// fractions the angles become the quaternion's (pitch and yaw wrapped to
// 0-360) and are stored, otherwise the base pitch and yaw are stored.
void CG_UpdateAdsViewModelAngles(const ClientGameState* cgs, float* angles, float* outQuat);
// The ADS offset: (position - view origin) x ADS fraction for a weapon with
// ADS view fractions, zero otherwise.
void CG_UpdateAdsViewModelOffset(const ClientGameState* cgs, const float* position);

// What a finished view-model anim ("end" notetrack of a hand) runs, in this
// order; any may be null (none is installed until the anim upkeep has
// reactions of its own to a finished anim).
struct CgViewModelEndHandlers {
  void (*weaponAnimEnd)(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon, bool alt);
  void (*animSetEnd)(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon, bool alt);
  void (*stateEnd)(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon, bool alt);
  void (*handAnimEnd)(int32_t localClientNum, const PlayerState* ps, int32_t hand, uint32_t weapon, bool alt);
};
void CG_SetViewModelEndHandlers(const CgViewModelEndHandlers* handlers);
// Once per frame after the view-model upkeep: every "end" notetrack (any
// case) a hand's DObj passed this frame runs the end handlers for that
// hand. Nothing while the player is dead or a spectator (types 2 and 3) or
// without a weapon; the second hand only for a dual-wielded weapon.
void CG_ProcessViewModelEndNotetracks(int32_t localClientNum);
