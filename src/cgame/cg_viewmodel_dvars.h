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
