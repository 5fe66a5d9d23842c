// Stand-in of the weapon selection's two answers to the alternate-mode
// release: the selected weapon is the client game's selection, its
// alternate flag the mode the player uses; a request is only written to
// the call log.
#include "cgame/cg_viewmodel_select.h"

#include "bgame/bg_player_state.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_predicted.h"
#include "core/calllog.h"

uint32_t CG_ViewModelSelectedWeapon(int32_t localClientNum, bool* outAlt) {
  const PlayerState* ps = CG_GetPredictedPlayerState(localClientNum);
  if (outAlt) *outAlt = ps && (ps->weaponFlags & WF_ALT_MODE) != 0;
  const CgFrameState* frame = CG_GetFrameState();
  return frame ? frame->selectedWeapon : 0;
}

bool CG_ViewModelRequestWeapon(int32_t localClientNum, uint32_t weapon, bool alt) {
  CallLog_Recordf("CG_SelectWeapon %d %u %d", localClientNum, weapon, alt ? 1 : 0);
  return true;
}
