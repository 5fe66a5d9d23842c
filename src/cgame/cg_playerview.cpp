// The player's eye, the turret in use, the tracked target and the
// friend-or-foe box.
#include "cgame/cg_playerview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_player.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_crosshair.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_screen.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_tags.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "database/records/db_records.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// The value of linkedEntityNum that means no entity is in use.
constexpr uint16_t NO_ENTITY = uint16_t(ENTITYNUM_NONE);
constexpr uint32_t WS_RELOAD_FIRST = 9;
constexpr uint32_t WS_RELOAD_LAST = 13;
constexpr int32_t CONNECTION_ACTIVE = 6;
// World units above the entity's origin at which the box's upper point is taken.
constexpr float FOF_BOX_HEIGHT = 60.0f;
constexpr int32_t DEBUG_TEXT_SIZE = 256;
// The reticle counts as shown above this zoom.
constexpr float RETICLE_ZOOM_THRESHOLD = 0.01f;

// Held by value, so the caller's struct needn't outlive CG_SetWeaponViewQueries. Any member may be
// null, and each use tests its own member first.
CgWeaponViewQueries queries;
CgTargetSlot targetSlots[CG_MAX_LOCAL_CLIENTS];

// The time starts at -1 so that a first query at client time 0 still computes the position instead
// of returning the initial zeros.
struct TargetScreenCache {
  int32_t time = -1;
  float pos[2] = {0.0f, 0.0f};
};
TargetScreenCache targetCache[CG_MAX_LOCAL_CLIENTS];

const PlayerState* predicted(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? &cgs->predictedPlayerState : nullptr;
}

float dvarFloat(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}

}  // namespace

// Returns 1 when the tag was found, 0 when the model lacks it and -1 when there is no entity,
// object or pose. Compare with 1: as a plain condition, -1 would pass for success.
int32_t CG_GetEntityTagWorldPos(int32_t entityNum, const char* name, float* out) {
  CgModelPose pose;
  DObj* obj = CG_GetEntity(entityNum) ? Com_GetClientDObj(entityNum, 0) : nullptr;
  if (!obj || !CG_GetEntityModelPose(0, entityNum, &pose)) return -1;
  return CG_DObjGetWorldTagPos(&pose, obj, name, out) ? 1 : 0;
}

namespace {

// Falls back to an empty string so that the error text below can print it with %s.
const char* modelName(const DObj* obj) {
  const XModel* model = obj && DObjGetNumModels(obj) > 0 ? DObjGetModel(obj, 0) : nullptr;
  return model && model->name ? model->name : "";
}

bool onTurret(int32_t lc) {
  const PlayerState* ps = predicted(lc);
  return ps && CG_PlayerOnTurret(ps);
}

// 0 stands for no turret weapon, whether the player, the turret flag or the linked entity is
// missing; the turret queries below all test for it.
uint32_t turretWeapon(int32_t lc) {
  const PlayerState* ps = predicted(lc);
  return ps ? CG_GetUsedTurretWeapon(ps) : 0;
}

const ClientEntity* usedEntity(const PlayerState* ps) {
  if (ps->linkedEntityNum == NO_ENTITY) return nullptr;
  return CG_GetEntity(ps->linkedEntityNum);
}

// False covers both a missing target and one outside the view, but out differs: it stays 0, 0
// without a target, while a target in front of the eye but off the screen still leaves its
// coordinates.
bool targetScreenPos(int32_t lc, float* out) {
  out[0] = out[1] = 0.0f;
  const PlayerState* ps = predicted(lc);
  if (!ps || !(ps->targetIndicator.flags & TARGET_INDICATOR_ACTIVE)) return false;
  float world[3];
  if (ps->targetIndicator.flags & TARGET_INDICATOR_POINT) {
    std::memcpy(world, ps->targetIndicator.point, sizeof(world));
  } else {
    const ClientEntity* cent = CG_GetEntity(ps->targetIndicator.entityNum);
    if (!cent || !cent->inUse) return false;
    // Both failure results (0 and -1) fall back to the entity's origin.
    if (CG_GetEntityTagWorldPos(ps->targetIndicator.entityNum, "tag_body", world) != 1)
      std::memcpy(world, cent->lerpOrigin, sizeof(world));
  }
  return CG_WorldPosToScreen(lc, world, &out[0], &out[1]);
}

// Keeps one projection per client time, so asking for X and then Y in the same frame does the work
// once and gets a matching pair.
const float* cachedTargetPos(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  // Client 1 has its own entry; any other number uses entry 0.
  TargetScreenCache& c = targetCache[lc == 1 ? 1 : 0];
  const int32_t time = cgs ? cgs->time : 0;
  if (c.time != time) {
    // The result is ignored on purpose of the cache: the position is stored as computed, and 0, 0
    // is kept when there is no target.
    targetScreenPos(lc, c.pos);
    c.time = time;
  }
  return c.pos;
}

}  // namespace

void CG_SetWeaponViewQueries(const CgWeaponViewQueries* q) { queries = q ? *q : CgWeaponViewQueries{}; }

namespace {
const HookRecordRegistration CG_WEAPON_VIEW_QUERIES_RECORD{
    "CgWeaponViewQueries", [] { return hookRecord(&queries); },
    HOOK_MEMBERS(CgWeaponViewQueries,
                 HOOK_SEAM(adsOverlayKind),
                 HOOK_SEAM(hasOverlayMaterial),
                 HOOK_SEAM(reticleZoom),
                 HOOK_SEAM(thermalScopeActive))};
}  // namespace
const CgWeaponViewQueries& CG_GetWeaponViewQueries() { return queries; }

// An installed query answers alone and its value is passed on unchecked. Without one, the aim-in
// fraction of a weapon that has a reticle stands in for the zoom.
float CG_GetReticleZoom(int32_t localClientNum) {
  if (queries.reticleZoom) return queries.reticleZoom(localClientNum);
  const PlayerState* ps = predicted(localClientNum);
  if (!ps) return 0.0f;
  // Only a weapon with a reticle to show zooms through it; the reticle
  // follows the aim-in.
  const CgWeaponHud hud = CG_GetWeaponHud(ps->weapon, (ps->weaponFlags & WF_ALT_MODE) != 0);
  if (!hud.reticle && !hud.reticleZoomed) return 0.0f;
  // NaN or infinity becomes 0, so an odd fraction can't count as zoomed.
  return std::isfinite(ps->adsFraction) ? ps->adsFraction : 0.0f;
}

// The fraction is written even when the result is false. The limit itself doesn't count: exactly
// 0.01 is still not shown.
bool CG_GetReticleZoom(int32_t localClientNum, float* fraction) {
  const float value = CG_GetReticleZoom(localClientNum);
  if (fraction) *fraction = value;
  return value > RETICLE_ZOOM_THRESHOLD;
}

// Off a turret the eye comes from the player state; on one it is the turret model's tag_player.
// With a null ps, or a turret entity that is missing or not in use, out is left untouched, so
// callers should give it a value beforehand.
void CG_GetPlayerViewOrigin(int32_t localClientNum, const PlayerState* ps, float* out) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!ps) return;
  if (!CG_PlayerOnTurret(ps)) {
    BG_GetPlayerViewOrigin(nullptr, ps, out, cgs ? cgs->time : 0);
    return;
  }
  const int32_t turret = ps->linkedEntityNum;
  const ClientEntity* cent = CG_GetEntity(turret);
  if (!cent || !cent->inUse) return;
  const DObj* obj = Com_GetClientDObj(turret, 0);
  // The literal is split after \x1f because a hex escape takes every hex digit that follows;
  // joined, it would swallow the C of the function's name. The message below is split for the same
  // reason.
  if (!obj) Com_Error(ERR_DROP, "\x1f" "CG_GetPlayerViewOrigin: Unable to get DObj for turret entity %i", turret);
  if (CG_GetEntityTagWorldPos(turret, "tag_player", out) != 1)
    Com_Error(ERR_DROP,
              "\x1f" "CG_GetPlayerViewOrigin: Couldn't find [tag_player] on turret, entity %i, type %i, model '%s', "
              "client %i \n",
              turret, int32_t(cent->currentState.eType), modelName(obj), localClientNum);
}

// The local player's own entity uses the predicted view angles; others use their interpolated
// ones. An unknown entity gets the vectors of zero angles, and the result is true in every case.
bool CG_GetEntityViewVectors(int32_t localClientNum, int32_t entityNum, float* forward, float* right, float* up) {
  const PlayerState* ps = predicted(localClientNum);
  if (ps && entityNum == ps->clientNum) {
    AngleVectors(ps->viewAngles, forward, right, up);
    return true;
  }
  const ClientEntity* cent = CG_GetEntity(entityNum);
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  AngleVectors(cent ? cent->lerpAngles : zero, forward, right, up);
  return true;
}

// Only entity 0 maps to a client game, that of local client 0.
ClientGameState* CG_GetClientGameForEntity(int32_t entityNum) {
  return entityNum == 0 ? CG_GetClientGameState(0) : nullptr;
}

// One hand in states 9 to 13, both ends included, is enough.
bool CG_IsPlayerReloading(int32_t localClientNum) {
  const PlayerState* ps = predicted(localClientNum);
  if (!ps) return false;
  for (const WeaponHandState& hand : ps->weaponHands)
    if (hand.weaponState >= WS_RELOAD_FIRST && hand.weaponState <= WS_RELOAD_LAST) return true;
  return false;
}

bool CG_IsScopeOverlayActive(int32_t localClientNum) {
  const PlayerState* ps = predicted(localClientNum);
  // Only a finished aim-in counts: a fraction of 0.99 still gives false, so the overlay doesn't
  // show during the move.
  if (!ps || CG_PlayerOnTurret(ps) || BG_GetWeaponIndex(ps->weapon) == 0 || ps->adsFraction != 1.0f) return false;
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  // Kind 1 is the one looked for here, while CG_IsTurretOverlayActive looks for kind 2. Without
  // the query there is no overlay.
  return queries.adsOverlayKind && queries.adsOverlayKind(ps->weapon, alt) == 1;
}

// ---- the turret in use ------------------------------------------------------------

bool CG_PlayerOnTurret(const PlayerState* ps) { return (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) != 0; }

// Adds the turret flag test to CG_GetUsedEntityWeapon: a player linked to an entity without the
// flag gets 0 here, but that entity's weapon from the other call.
uint32_t CG_GetUsedTurretWeapon(const PlayerState* ps) {
  if (!CG_PlayerOnTurret(ps)) return 0;
  return CG_GetUsedEntityWeapon(ps);
}

uint32_t CG_GetUsedEntityWeapon(const PlayerState* ps) {
  const ClientEntity* cent = usedEntity(ps);
  return cent ? cent->currentState.weapon : 0;
}

bool CG_TurretHasOverheat(int32_t localClientNum) {
  const uint32_t weapon = turretWeapon(localClientNum);
  return weapon != 0 && BG_WeaponHasHeat(weapon, false);
}

bool CG_IsTurretOverheated(int32_t localClientNum) {
  const PlayerState* ps = predicted(localClientNum);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const uint32_t weapon = turretWeapon(localClientNum);
  if (!weapon || !ps) return false;
  const ClientEntity* cent = usedEntity(ps);
  if (!cent) return false;
  // Full heat is one cause; the hold time is the other and keeps the turret overheated after the
  // heat has dropped. A hold time of 5000 still counts at client time 4999 and ends at 5000.
  return CG_GetTurretHeatFraction(localClientNum) >= 1.0f || cent->overheatHoldTime > (cgs ? cgs->time : 0);
}

// Worked out from the heat record of the turret entity, not of the player, at the current client
// time. No turret, player or entity gives 0.
float CG_GetTurretHeatFraction(int32_t localClientNum) {
  const PlayerState* ps = predicted(localClientNum);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const uint32_t weapon = turretWeapon(localClientNum);
  if (!weapon || !ps) return 0.0f;
  const ClientEntity* cent = usedEntity(ps);
  if (!cent) return 0.0f;
  return BG_GetWeaponHeatFraction(weapon, false, &cent->weaponHeatSpin, cgs ? cgs->time : 0, nullptr);
}

bool CG_GetTurretWeaponFlagA(int32_t localClientNum) {
  const uint32_t weapon = turretWeapon(localClientNum);
  return weapon != 0 && BG_GetWeaponDefByteField(weapon, false, WEAPON_FIELD_ADS_FLAG_A) != 0;
}

bool CG_GetTurretWeaponFlagB(int32_t localClientNum) {
  const uint32_t weapon = turretWeapon(localClientNum);
  return weapon != 0 && BG_GetWeaponDefByteField(weapon, false, WEAPON_FIELD_ADS_FLAG_B) != 0;
}

bool CG_IsTurretOverlayActive(int32_t localClientNum) {
  const uint32_t weapon = turretWeapon(localClientNum);
  if (!weapon) return false;
  // Either sign is enough: an overlay material or overlay kind 2. A missing query simply adds
  // nothing.
  return (queries.hasOverlayMaterial && queries.hasOverlayMaterial(weapon, false)) ||
         (queries.adsOverlayKind && queries.adsOverlayKind(weapon, false) == 2);
}

bool CG_IsZoomed(int32_t localClientNum) {
  const auto connection = CG_GetClientHooks().connectionState;
  // Without the hook the state reads as 0, which is below the active state, so the view is not
  // zoomed.
  const int32_t state = connection ? connection(localClientNum) : 0;
  if (state < CONNECTION_ACTIVE) return false;
  // The limit has the same value as RETICLE_ZOOM_THRESHOLD; the two must be changed together to
  // keep this in agreement with the two-argument CG_GetReticleZoom.
  return CG_IsTurretOverlayActive(localClientNum) || CG_GetReticleZoom(localClientNum) > 0.01f;
}

bool CG_IsZoomedThroughThermal(int32_t localClientNum) {
  // A turret overlay also makes CG_IsZoomed true, so turrets have to be ruled out separately
  // before the weapon's thermal scope is asked about.
  if (!CG_IsZoomed(localClientNum) || onTurret(localClientNum)) return false;
  const PlayerState* ps = predicted(localClientNum);
  return ps && queries.thermalScopeActive && queries.thermalScopeActive(ps);
}

// ---- the target indicator -----------------------------------------------------------

namespace {
// Without a client game every bit reads as clear.
bool indicatorFlag(int32_t lc, uint32_t bit) {
  const PlayerState* ps = predicted(lc);
  return ps && (ps->targetIndicator.flags & bit) != 0;
}
}  // namespace

bool CG_TargetIndicatorBit1(int32_t localClientNum) { return indicatorFlag(localClientNum, 0x2); }
bool CG_TargetIndicatorBit2(int32_t localClientNum) { return indicatorFlag(localClientNum, 0x4); }
bool CG_TargetIndicatorBit3(int32_t localClientNum) { return indicatorFlag(localClientNum, 0x8); }
bool CG_TargetIndicatorBit4(int32_t localClientNum) { return indicatorFlag(localClientNum, 0x10); }

bool CG_TargetIndicatorActiveUnlocked(int32_t localClientNum) {
  return indicatorFlag(localClientNum, TARGET_INDICATOR_ACTIVE) && !indicatorFlag(localClientNum, TARGET_INDICATOR_LOCKED);
}

bool CG_TargetIndicatorBlink(int32_t localClientNum, int32_t rate) {
  // Tested first, so a locked target shows steadily whatever the rate, and even if the active bit
  // is clear.
  if (indicatorFlag(localClientNum, TARGET_INDICATOR_LOCKED)) return true;
  if (!indicatorFlag(localClientNum, TARGET_INDICATOR_ACTIVE)) return false;
  // A rate of 0 or less means steady, and also keeps zero out of the division below.
  if (rate <= 0) return true;
  // A rate above 1000 makes the whole period 0 ms; it counts as 1 rather
  // than dividing by zero.
  const int32_t period = std::max(1, 1000 / rate);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const int32_t time = cgs ? cgs->time : 0;
  // Odd periods are on, even ones off. At rate 4 a period is 250 ms: time 300 falls in period 1
  // and is on, time 600 falls in period 2 and is off, so a full cycle lasts two periods.
  return ((time / period) % 2) != 0;
}

// Both coordinates come from the shared cache. They are 0 without a target, so a caller that must
// tell this from a real position should test the indicator flags too.
float CG_GetTargetScreenX(int32_t localClientNum) { return cachedTargetPos(localClientNum)[0]; }
float CG_GetTargetScreenY(int32_t localClientNum) { return cachedTargetPos(localClientNum)[1]; }

// Projects onto the view rectangle in its own pixels. The rows of the view axis are forward, left
// and up.
bool CG_WorldPosToScreen(int32_t localClientNum, const float* world, float* outX, float* outY) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return false;
  const ViewDefinition& v = cgs->refdef;
  const float d[3] = {world[0] - v.origin[0], world[1] - v.origin[1], world[2] - v.origin[2]};
  const float fwd = d[0] * v.axis[0][0] + d[1] * v.axis[0][1] + d[2] * v.axis[0][2];
  // Rejects points behind or level with the eye before the divisions below. This return and the
  // one above leave the outputs unwritten.
  if (fwd <= 0.0f || v.tanHalfFovX <= 0.0f || v.tanHalfFovY <= 0.0f) return false;
  const float left = d[0] * v.axis[1][0] + d[1] * v.axis[1][1] + d[2] * v.axis[1][2];
  const float up = d[0] * v.axis[2][0] + d[1] * v.axis[2][1] + d[2] * v.axis[2][2];
  // The position runs from -1 to 1 across the view, with the sign turned because the axis points
  // left and x grows to the right. With fwd 100, left -50 and a tangent of 1, sx is 0.5; in a view
  // 1280 wide starting at 0 that is x = 960.
  const float sx = -left / (fwd * v.tanHalfFovX);
  const float sy = -up / (fwd * v.tanHalfFovY);
  *outX = float(v.x) + float(v.width) * 0.5f * (1.0f + sx);
  *outY = float(v.y) + float(v.height) * 0.5f * (1.0f + sy);
  // The outputs are already written here, so a point in front of the eye but off the screen
  // returns false with usable coordinates, which the target indicator relies on.
  return sx >= -1.0f && sx <= 1.0f && sy >= -1.0f && sy <= 1.0f;
}

// This overload turns the point into a unit direction in view space and lets CG_WorldDirToScreen
// map it for the given placement, instead of using the view's pixels.
bool CG_WorldPosToScreen(int32_t localClientNum, const ScreenPlacement* placement, const float* world, float* out) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return false;
  const ViewDefinition& v = cgs->refdef;
  float d[3] = {world[0] - v.origin[0], world[1] - v.origin[1], world[2] - v.origin[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A point exactly at the eye keeps a zero direction rather than dividing by zero.
  if (length > 0.0f)
    for (float& c : d) c /= length;
  float viewDir[3];
  for (int i = 0; i < 3; ++i) viewDir[i] = d[0] * v.axis[i][0] + d[1] * v.axis[i][1] + d[2] * v.axis[i][2];
  return CG_WorldDirToScreen(localClientNum, placement, viewDir, out);
}

// ---- HUD drawing -------------------------------------------------------------------

bool CG_GetFriendOrFoeBox(int32_t localClientNum, float* x, float* y, float* w, float* h) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return false;
  const PlayerState& ps = cgs->predictedPlayerState;
  if (ps.eFlags & EF_NO_FOF_BOX) return false;
  // The box belongs to the local player's own entity, which must be a player or an actor in use.
  const ClientEntity* cent = CG_GetEntity(ps.clientNum);
  if (!cent || !cent->inUse) return false;
  const uint8_t type = cent->currentState.eType;
  if (type != ET_PLAYER && type != ET_ACTOR) return false;
  const float top[3] = {cent->lerpOrigin[0], cent->lerpOrigin[1], cent->lerpOrigin[2] + FOF_BOX_HEIGHT};
  float a[2];
  float b[2];
  // Both ends must be on the screen, as the projection returns false outside it; a half-visible
  // player gets no box and the outputs stay unwritten.
  if (!CG_WorldPosToScreen(localClientNum, cent->lerpOrigin, &a[0], &a[1]) ||
      !CG_WorldPosToScreen(localClientNum, top, &b[0], &b[1]))
    return false;
  const CgPlacementMetrics m = CG_GetPlacementMetrics(CG_GetActivePlacement(localClientNum));
  // Turns the size limits from virtual units into pixels. A scaleToVirtual of 0.5 gives 2, so the
  // default minimum of 30 becomes 60 pixels.
  const float hscale = m.scaleToVirtual[0] > 0.0f ? 1.0f / m.scaleToVirtual[0] : 1.0f;
  const float distance = std::hypot(b[0] - a[0], b[1] - a[1]);
  // The projected height sets the size: 100 pixels at the default scale of 1.3 give 130.
  // std::clamp requires the lower limit not to exceed the upper, so the minimum dvar must stay at
  // or below the maximum one.
  const float size = std::clamp(distance * dvarFloat("FoFIconScale", 1.3f), dvarFloat("FoFIconMinSize", 30.0f) * hscale,
                                dvarFloat("FoFIconMaxSize", 640.0f) * hscale);
  // Applied to the height only; the box is then centred on the midpoint of the two projected
  // points.
  const float aspect = cgs->refdef.aspectScale > 0.0f ? cgs->refdef.aspectScale : 1.0f;
  *w = size;
  *h = size * aspect;
  *x = (a[0] + b[0]) * 0.5f - *w * 0.5f;
  *y = (a[1] + b[1]) * 0.5f - *h * 0.5f;
  return true;
}

void CG_DrawFriendOrFoeSelfBox(int32_t localClientNum) {
  float x, y, w, h;
  if (!CG_GetFriendOrFoeBox(localClientNum, &x, &y, &w, &h)) return;
  static const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Drawn with the physical call because the box is already in pixels; a virtual placement would
  // scale it a second time.
  CG_DrawStretchPicPhysical(x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f, WHITE,
                            R_RegisterMaterial("hud_fofbox_self", CG_MATERIAL_IMAGE_TRACK));
}

void CG_DrawUsedEntityDebugText(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  if (!(ps.otherFlags & POF_USED_ENTITY_TEXT) || ps.linkedEntityNum == NO_ENTITY) return;
  const ClientEntity* cent = CG_GetEntity(ps.linkedEntityNum);
  if (!cent) return;
  static const float COLORS[2][4] = {{0.15f, 0.15f, 0.17f, 0.8f}, {0.1f, 0.1f, 0.12f, 0.9f}};
  // Picked anew on each call, so the text flickers between two dark shades.
  const float* color = COLORS[std::rand() & 1];
  const float* pos = cent->lerpOrigin;
  const float* after = cent->lerpAngles;
  // The length of the angles taken as a plain vector; it is printed before the distance from the
  // player's origin to the view origin.
  const float length = std::sqrt(after[0] * after[0] + after[1] * after[1] + after[2] * after[2]);
  const float d[3] = {ps.origin[0] - cgs->refdef.origin[0], ps.origin[1] - cgs->refdef.origin[1],
                      ps.origin[2] - cgs->refdef.origin[2]};
  char text[DEBUG_TEXT_SIZE];
  std::snprintf(text, sizeof(text), "%.0f %.0f %.0f\n%.0f : %.0f\n%i %i [%i]\n", pos[0], pos[1], pos[2], length,
                std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), int32_t(ps.clientNum), int32_t(ps.linkedEntityNum),
                ps.commandTime);
  float x = 5.0f, y = 20.0f, w = 0.0f, h = 0.0f;
  // Only the position matters here; the zero width and height are passed because the call adjusts
  // a whole rectangle.
  CG_PlaceRect(CG_GetActivePlacement(localClientNum), &x, &y, &w, &h, 8, 8);
  R_AddCmdDrawText(text, DEBUG_TEXT_SIZE, R_RegisterFont("fonts/smalldevfont", CG_MATERIAL_IMAGE_TRACK), x, y, 0.4f,
                   0.4f, 0.0f, color, 0);
}

CgTargetSlot* CG_GetTargetSlot(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS ? &targetSlots[localClientNum] : nullptr;
}

void CG_ResetTargetSlot(ClientGameState* cgs) {
  // The extra test of cgs matters when client 1 has no game state: a null argument would equal it
  // and pick slot 1. Any argument other than client 1's state, null included, resets slot 0.
  CgTargetSlot* slot = CG_GetTargetSlot(cgs == CG_GetClientGameState(1) && cgs ? 1 : 0);
  // -1 marks the slot as empty, since 0 is a valid entity number.
  slot->entityNum = -1;
  slot->values[0] = slot->values[1] = slot->values[2] = 0.0f;
}
