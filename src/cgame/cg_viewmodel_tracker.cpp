// The motion tracker's view of the first-person view model, the compass and
// the player: whether the held weapon, the arms or a custom attachment
// carries a tracker screen, where hand 0's three screen tags are this
// frame, the view-model entity its light is bolted to, and the compass's
// actor slots in the tracker's own small record.
#include "bgame/bg_player_state.h"
#include "bgame/bg_public.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_motiontracker.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_public.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_info.h"
#include "cgame/cg_weapon_names.h"
#include "cgame/hud/cg_compass_actors.h"

static_assert(CG_COMPASS_ACTOR_SLOTS == CG_COMPASS_ACTORS);

namespace {

// The movement flag that keeps the tracker from running.
constexpr uint32_t TRACKER_BLOCKING_PM_FLAG = 0x400;

CgCompassActor trackerActors[CG_MAX_LOCAL_CLIENTS][CG_COMPASS_ACTORS];

// Refreshed on every ask: the compass updates its records while entities
// are processed, before the tracker reads them in the same frame.
const CgCompassActor* compassActors(int32_t lc) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  CgCompassActor* out = trackerActors[lc];
  for (int32_t slot = 0; slot < CG_COMPASS_ACTORS; ++slot) {
    const CgCompassActorRecord* r = CG_GetCompassActor(lc, slot);
    if (!r) return nullptr;
    out[slot].lastUpdate = r->lastUpdate;
    out[slot].pos[0] = r->lastPos[0];
    out[slot].pos[1] = r->lastPos[1];
    out[slot].flags = ((r->flags & CG_COMPASS_FLAG_ENEMY) ? CG_COMPASS_ACTOR_ENEMY : 0u) |
                      ((r->flags & CG_COMPASS_FLAG_HIDDEN) ? CG_COMPASS_ACTOR_HIDDEN : 0u);
  }
  return out;
}

// The arms in use: the built ones, else the held weapon's own.
const XModel* handsModelOf(int32_t lc, const PlayerState* ps) {
  const CgViewModelInfo* info = CG_GetViewModelInfo(lc);
  if (info && info->handsModel) return info->handsModel;
  return ps ? CG_GetWeaponDefaultHandsModel(ps->weapon) : nullptr;
}

bool hasTrackerScreen(int32_t lc) {
  const PlayerState* ps = CG_GetPredictedPlayerState(lc);
  if (!ps) return false;
  if (BG_GetWeaponIndex(ps->weapon) != 0 && CG_WeaponCarriesMotionTracker(ps->weapon, BG_IsAltWeaponActive(ps)))
    return true;
  // A weapon without a view model shows no arms, whatever arms the last
  // build left in the info.
  const bool armsShown = BG_GetWeaponViewModel(ps->weapon, BG_IsAltWeaponActive(ps), 0) != nullptr;
  return (armsShown && CG_ModelHasTrackerScreen(handsModelOf(lc, ps))) || CG_CustomAttachmentHasScreen(lc);
}

bool trackerEnabled(int32_t lc) {
  const PlayerState* ps = CG_GetPredictedPlayerState(lc);
  return ps && !(ps->pmFlags & TRACKER_BLOCKING_PM_FLAG);
}

bool screenTags(int32_t lc, float tl[3], float bl[3], float br[3]) {
  const int32_t entity = CG_GetViewModelHandEntityNum(lc, 0);
  return CG_GetEntityTagPos(lc, entity, "tag_screen_tl", tl) && CG_GetEntityTagPos(lc, entity, "tag_screen_bl", bl) &&
         CG_GetEntityTagPos(lc, entity, "tag_screen_br", br);
}

int32_t viewModelEntity(int32_t lc) { return CG_GetViewModelHandEntityNum(lc, 0); }

}  // namespace

void CG_InstallMotionTrackerHooks() {
  // The pong stays the tracker's own (played at the view origin).
  static const CgMotionTrackerHooks hooks{
      .compassActors = compassActors,
      .hasTrackerScreen = hasTrackerScreen,
      .trackerEnabled = trackerEnabled,
      .screenTags = screenTags,
      .viewModelEntity = viewModelEntity,
      .playPong = nullptr,
  };
  CG_SetMotionTrackerHooks(&hooks);
}
