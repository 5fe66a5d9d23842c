/*
 * Works out how far the view dips on landing, where an entity carried with the view stands, and
 * whether a weapon change may keep its animation tables. No state is kept between calls, so they
 * need no order. The mech suit's dip and the placement maths are left to shared helpers.
 */
#include "bgame/bg_client_services.h"

#include <cmath>

#include "bgame/bg_mech.h"
#include "bgame/bg_player.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "core/math/math_vector.h"

int32_t BG_GetLandingDip(const PlayerState* ps, int32_t, float fallHeight) {
  // Also refuses a height that is not a number.
  if (!(fallHeight > BG_LANDING_DIP_MIN_HEIGHT)) return 0;
  // The smallest dip is 4, so the result jumps from 0 to 4 just past 12 units. A fall of 25 gives
  // 13 / 26 * 4 + 4 = 6, and one of 142 reaches the cap of 24.
  const float dip = (fallHeight - BG_LANDING_DIP_MIN_HEIGHT) / 26.0f * 4.0f + 4.0f;
  // The cap is tested as a float first, because converting a huge or infinite dip to an integer is
  // undefined.
  int32_t result = dip >= static_cast<float>(BG_LANDING_DIP_MAX) ? BG_LANDING_DIP_MAX : static_cast<int32_t>(dip);
  if (ps) PM_MechViewDip(ps, &result);
  return result;
}

namespace {

void toPlacement(const ViewLinkedEntity* record, BgLinkedPlacement* out) {
  Vec3Copy(record->offset, out->origin);
  Vec3Copy(record->angles, out->angles);
  out->flags = static_cast<uint8_t>(record->linkFlags & (VLE_NO_PARENT_PITCH | VLE_NO_PARENT_YAW | VLE_NO_PARENT_ROLL));
}

}  // namespace

// toPlacement copies these bits across untranslated, so both sets must keep equal values.
static_assert(VLE_NO_PARENT_PITCH == BG_LINK_NO_PARENT_PITCH && VLE_NO_PARENT_YAW == BG_LINK_NO_PARENT_YAW &&
                  VLE_NO_PARENT_ROLL == BG_LINK_NO_PARENT_ROLL,
              "a view-linked record's flags are the linked placement's");

void BG_ComputeViewLinkedPlacement(const ViewLinkedEntity* record, const ViewLinkedEntity* previous, float fraction,
                                   const float (*parentAxis)[3], const float* parentOrigin, float* outOrigin,
                                   float* outAngles) {
  BgLinkedPlacement local{}, before{};
  toPlacement(record, &local);
  if (previous) toPlacement(previous, &before);
  float parent[4][3];
  for (int row = 0; row < 3; ++row) Vec3Copy(parentAxis[row], parent[row]);
  Vec3Copy(parentOrigin, parent[3]);
  BG_ComputeLinkedPlacement(&local, previous ? &before : nullptr, fraction, parent, outOrigin, outAngles);
}

bool BG_WeaponChangeKeepsAnims(const PlayerState* ps, uint32_t previousWeaponFlags, uint32_t previousWeapon,
                               uint32_t weapon) {
  if ((previousWeapon & ~WEAPON_MODEL_BIT) != (weapon & ~WEAPON_MODEL_BIT) || BG_GetWeaponIndex(weapon) == 0)
    return false;
  // The XOR leaves the toggle bit set only if it differs between the two frames. Without a player
  // state the attachments alone decide.
  if (ps && ((ps->weaponFlags ^ previousWeaponFlags) & WF_ALT_TOGGLE)) return true;
  return BG_AnyAttachmentKeepsWeapon(previousWeapon) && BG_AnyAttachmentKeepsWeapon(weapon);
}
