// What the client game asks of the shared code beside movement: the landing
// dip of the view, the placement of the entities carried with the view, and
// whether a weapon change keeps the view model's animation tables.
#pragma once

#include <cstdint>

struct PlayerState;
struct ViewLinkedEntity;

// Falls of this height or less give no dip.
inline constexpr float BG_LANDING_DIP_MIN_HEIGHT = 12.0f;
inline constexpr int32_t BG_LANDING_DIP_MAX = 24;

// The view's dip on landing from a fall of fallHeight units: 0 up to 12
// units, else the whole part of (height - 12) / 26 * 4 + 4, at most 24; in
// the mech suit a dip is "mechViewDip" instead. The second argument is
// unused (callers pass 0).
int32_t BG_GetLandingDip(const PlayerState* ps, int32_t unused, float fallHeight);

// The world origin and angles of a view-linked entity: its offset and
// angles (interpolated from previous by fraction when previous is given,
// angles the short way round) composed with the parent's axis and origin,
// the parent's pitch, yaw or roll left out as the record's link flags say.
void BG_ComputeViewLinkedPlacement(const ViewLinkedEntity* record, const ViewLinkedEntity* previous, float fraction,
                                   const float (*parentAxis)[3], const float* parentOrigin, float* outOrigin,
                                   float* outAngles);

// Whether changing from previousWeapon (under the weapon flags of the
// previous frame) to weapon keeps the view model's animation tables: the
// same weapon but for its alternate bit, either while the alternate toggle
// flipped or while both forms keep the weapon's animations through an
// attachment.
bool BG_WeaponChangeKeepsAnims(const PlayerState* ps, uint32_t previousWeaponFlags, uint32_t previousWeapon,
                               uint32_t weapon);
