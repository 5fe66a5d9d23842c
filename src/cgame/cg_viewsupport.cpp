#include "cgame/cg_viewsupport.h"

#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_public.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"

void CG_ComposeExtraViewAngles(int32_t lc, float* viewAngles, const PlayerState* ps) {
  if (!viewAngles || !ps) return;
  CG_MechDamageViewTilt(lc, viewAngles, ps);
  const float* extra = ps->extraViewAngles;
  if (extra[0] == 0.0f && extra[1] == 0.0f && extra[2] == 0.0f) return;
  Axis extraAxis;
  Axis viewAxis;
  Axis combined;
  AnglesToAxis(extra, extraAxis);
  AnglesToAxis(viewAngles, viewAxis);
  MatrixMultiply(extraAxis, viewAxis, combined);
  AxisToAngles(combined, viewAngles);
}

bool CG_GetEntityViewInfo(int32_t localClientNum, int32_t entityNum, CgEntityViewInfo* info) {
  if (!info) return false;
  const ClientEntity* cent = CG_GetEntityIfValid(localClientNum, entityNum, true);
  if (!cent) return false;
  const int32_t request = info->request;
  if (request == 1) {
    const uint8_t type = cent->currentState.eType;
    if (type != 1 && type != 13) return false;
  } else if (request != 0) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    info->angles[i] = cent->lerpAngles[i];
    info->origin[i] = cent->lerpOrigin[i];
  }
  if (request == 0) {
    info->poseWord = cent->poseWord;
    return true;
  }
  constexpr float EXTENTS[6] = {0.0f, 0.0f, 35.0f, 15.0f, 15.0f, 35.0f};
  for (int i = 0; i < 6; ++i) info->extents[i] = EXTENTS[i];
  return true;
}
