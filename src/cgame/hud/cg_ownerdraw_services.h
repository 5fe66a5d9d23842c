// What the owner-draw table hands to parts that are not built yet: the
// client game's vehicle items and hints, and the vehicles' own
// HUD items. A recording stand-in (cg_ownerdraw_standin.cpp) answers them:
// each call goes to the call log; each part replaces its rows.
#pragma once

#include <cstdint>

#include "cgame/hud/cg_ownerdraw.h"

void CG_OwnerDrawNotBuilt(const CgOwnerDrawArgs& a, int32_t ownerDraw);
