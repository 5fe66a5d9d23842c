// Damage direction icons, the damage and stun flashes, grenade indicators,
// the friendly-fire icon and the crosshair's weapon-state test.
#include "cgame/cg_indicators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_exposure.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_crosshair.h"
#include "cgame/cg_draw2d.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_media.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_public.h"
#include "cgame/cg_screen.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hud_services.h"
#include "core/com_dvars.h"
#include "core/math/math_angles.h"
#include "core/dvars/dvar.h"
#include "renderer/r_public.h"

namespace {

constexpr int32_t ALIGN_CENTER = 2;
constexpr float PI = 3.14159265f;
constexpr float RAD_TO_DEG = 57.29578f;
// The pulse's phase per ms of game time and pulse per second (2 pi / 1000).
constexpr float PULSE_PHASE_PER_MS = 0.0062831854f;
// Inside this distance a grenade is at full size and full danger.
constexpr float GRENADE_NEAR_DISTANCE = 30.0f;
// The player as the danger test samples him, and what blocks the blast.
constexpr float GRENADE_TARGET_WIDTH = 30.0f;
constexpr float GRENADE_TARGET_HEIGHT = 70.0f;
constexpr int32_t GRENADE_DANGER_CONTENTS = 0x802011;
// The frag range is padded so the icon shows just before the blast reaches.
constexpr float GRENADE_RANGE_PAD = 23.0f;
constexpr float FUSE_HAND_THICKNESS = 3.0f;
constexpr float FUSE_HAND_LENGTH_SCALE = 1.2f;
constexpr float FRIENDLY_FIRE_SIZE = 40.0f;
// Flash and stun alpha: the strength saturates at this value.
constexpr float FLASH_STRENGTH_CAP = 5.0f;
constexpr float FLASH_MAX_ALPHA = 0.7f;

// Offhand classes that get indicators without an icon of their own; 0 and
// 6 are fragmentation classes, 2 the flash class.
constexpr int32_t OFFHAND_FRAG = 0;
constexpr int32_t OFFHAND_FLASH = 2;
constexpr int32_t OFFHAND_FRAG_OTHER = 6;
// The grenade's fuse end lies in the first word of a missile's type data.
constexpr int32_t MISSILE_FUSE_END_OFFSET = 0;
// The player-state bits that hide the indicators.
constexpr uint16_t LINK_HIDES_INDICATORS = LINK_VIEW_FOLLOWS;
constexpr uint32_t PS3_NO_GRENADE_INDICATORS = 0x2;
constexpr uint32_t PS2_NO_FRIENDLY_FIRE_ICON = 1u << 20;
constexpr uint32_t FRIEND_UNDER_CROSSHAIR_BIT = 0x8;
constexpr uint32_t NO_FRIENDLY_FIRE_ICON_BIT = 1u << 24;
constexpr uint8_t THROWBACK_READY = 5;

// The throwback byte sits outside the state that CG_GetIndicatorState hands out, so it changes
// only through its setter and the reset.
struct IndicatorClient {
  CgIndicatorState state;
  uint8_t throwbackState;
};
IndicatorClient clients[CG_MAX_LOCAL_CLIENTS];

// The one range check for client numbers here; a number outside the local clients gives null,
// which the callers must test.
IndicatorClient* clientOf(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &clients[lc] : nullptr; }

bool dvarOn(const dvar* d, bool fallback) { return d ? d->current.enabled != 0 : fallback; }
float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
const dvar* drawCrosshairDvar = nullptr;
bool drawCrosshair() {
  // The pointer is kept once found. Until then each call looks again, and a missing dvar counts as
  // on.
  if (!drawCrosshairDvar) drawCrosshairDvar = Dvar_FindVar("cg_drawCrosshair");
  return dvarOn(drawCrosshairDvar, true);
}
int32_t paused() {
  // The common pause dvar goes first and the client game's own is the substitute; with neither,
  // the game counts as running.
  const dvar* d = com_dvars.cl_paused ? com_dvars.cl_paused : cg_dvars.cl_paused;
  return d ? d->current.integer : 0;
}

// The index is not checked, so pass only the table places defined below. Before the media exists
// the result is null.
const Material* hudMaterial(int32_t index) {
  const CgMedia* media = CG_GetMedia();
  return media ? media->hudMaterials[index] : nullptr;
}
const Material* singleMaterial(int32_t index) {
  const CgMedia* media = CG_GetMedia();
  return media ? media->singleHudMaterials[index] : nullptr;
}
// Places in the media's tables (cg_media.cpp's name lists).
constexpr int32_t HUD_HIT_DIRECTION = 12;
constexpr int32_t HUD_HIT_DIRECTION_STUN = 13;
constexpr int32_t SINGLE_GRENADE_ICON = 2;
constexpr int32_t SINGLE_FLASHBANG_ICON = 3;
constexpr int32_t SINGLE_GRENADE_THROWBACK = 4;
constexpr int32_t SINGLE_GRENADE_POINTER = 5;

// The state and snapshot the drawings need, or null.
const ClientGameState* drawableState(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs && cgs->snap ? cgs : nullptr;
}

// The crosshair position in real pixels (the pivot of the indicators).
void crosshairPixels(int32_t lc, const ScreenPlacement* pl, float* out) {
  // CG_PlaceRect works on rectangles, so the point is passed as one of zero width and height,
  // centred on both axes.
  float offset[2];
  CG_GetAimPointOffset(lc, offset);
  float w = 0.0f, h = 0.0f;
  out[0] = offset[0];
  out[1] = offset[1];
  CG_PlaceRect(pl, &out[0], &out[1], &w, &h, ALIGN_CENTER, ALIGN_CENTER);
}

// The strength sinks in a straight line to 0 at the end time: strength 4 with half of
// CG_DAMAGE_FLASH_TIME left gives 2. The absolute value lets a negative strength flash too.
float flashAmount(int32_t endTime, int32_t now, float strength) {
  if (endTime <= now) return 0.0f;
  return std::fabs(float(endTime - now) * strength / float(CG_DAMAGE_FLASH_TIME));
}

bool isFlashClass(int32_t offhand) { return offhand == OFFHAND_FLASH; }
int32_t offhandClass(uint32_t weapon, bool alt) { return BG_GetWeaponOffhandClass(weapon, alt); }

// The share of the grenade's explosion that reaches the player standing at
// his origin: the shared falloff, cone and exposure through the client
// game's line trace.
float grenadeDanger(const ClientEntity* grenade, uint32_t weapon, bool alt, const PlayerState& ps) {
  float forward[3];
  // The grenade's facing is needed because its explosion may be limited to a cone.
  AngleVectors(grenade->lerpAngles, forward, nullptr, nullptr);
  return BG_GetRadiusEffectFraction(uint16_t(ps.clientNum), ps.origin, GRENADE_TARGET_WIDTH, GRENADE_TARGET_HEIGHT,
                                    uint16_t(grenade->currentState.number), grenade->lerpOrigin, forward,
                                    float(BG_GetWeaponExplosionRadius(weapon, alt)),
                                    BG_GetWeaponExplosionCone(weapon, alt), GRENADE_NEAR_DISTANCE,
                                    GRENADE_DANGER_CONTENTS, 0);
}

float normalizedDegrees(float angle) {
  // fmod keeps the sign of its input, so a negative rest is moved up a turn: -90 becomes 270, and
  // 450 becomes 90.
  angle = std::fmod(angle, 360.0f);
  return angle < 0.0f ? angle + 360.0f : angle;
}

}  // namespace

CgIndicatorState* CG_GetIndicatorState(int32_t lc) {
  IndicatorClient* c = clientOf(lc);
  return c ? &c->state : nullptr;
}

void CG_ResetIndicators(int32_t lc) {
  // Starts the whole client over, including the throwback byte that lies outside the shared state.
  if (IndicatorClient* c = clientOf(lc)) *c = IndicatorClient{};
}

void CG_SetGrenadeThrowbackState(int32_t lc, uint8_t state) {
  if (IndicatorClient* c = clientOf(lc)) c->throwbackState = state;
}

// ---- damage -----------------------------------------------------------------------------

void CG_AddDamageDirection(int32_t lc, const float* direction, float yaw, int32_t kind) {
  CgIndicatorState* s = CG_GetIndicatorState(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!s || !cgs) return;
  // An unused record has start time 0 and so is taken before one started at a positive time. When
  // all are in use, the earliest hit gives up its place.
  DamageDirectionRecord* oldest = &s->damage[0];
  for (DamageDirectionRecord& r : s->damage)
    if (r.startTime < oldest->startTime) oldest = &r;
  oldest->startTime = cgs->time;
  oldest->duration = cg_dvars.cg_hudDamageIconTime ? cg_dvars.cg_hudDamageIconTime->current.integer : 6000;
  std::memcpy(oldest->direction, direction, sizeof(oldest->direction));
  // A yaw that is not finite would spoil the icon's rotation for the record's whole life, so it is
  // stored as 0.
  oldest->yaw = std::isfinite(yaw) ? yaw : 0.0f;
  oldest->kind = kind;
}

void CG_StartDamageFlash(int32_t lc, int32_t kind, float strength) {
  CgIndicatorState* s = CG_GetIndicatorState(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!s || !cgs) return;
  const int32_t end = cgs->time + CG_DAMAGE_FLASH_TIME;
  if (kind == CG_DAMAGE_KIND_STUN)
    s->flash.stunEndTime = end;
  else
    s->flash.damageEndTime = end;
  // Both kinds share this one strength, so a new stun flash also changes how strong a damage flash
  // still running looks, and the other way round.
  s->flash.strength = std::isfinite(strength) ? strength : 0.0f;
}

void CG_DrawDamageFlash(int32_t lc) {
  const ClientGameState* cgs = drawableState(lc);
  const CgIndicatorState* s = CG_GetIndicatorState(lc);
  if (!cgs || !s) return;
  // Only the damage flash depends on the dvar, and it is off when the dvar is missing; the stun
  // flash is computed regardless.
  const float a = dvarOn(cg_dvars.cg_drawDamageFlash, false)
                      ? flashAmount(s->flash.damageEndTime, cgs->time, s->flash.strength)
                      : 0.0f;
  const float b = flashAmount(s->flash.stunEndTime, cgs->time, s->flash.strength);
  if (a == 0.0f && b == 0.0f) return;
  float color[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  float strength = b;
  // When both run, damage wins and the screen turns dark red; a stun flash alone is white.
  if (a > 0.0f) {
    color[0] = 0.2f, color[1] = 0.0f, color[2] = 0.0f;
    strength = a;
  }
  // Strength 2.5 gives alpha 0.35, and anything from 5 up gives 0.7, so the view is never covered
  // completely.
  color[3] = std::min(strength, FLASH_STRENGTH_CAP) / FLASH_STRENGTH_CAP * FLASH_MAX_ALPHA;
  const CgPlacementMetrics m = CG_GetPlacementMetrics(CG_GetActivePlacement(lc));
  R_AddCmdDrawStretchPic(0.0f, 0.0f, m.viewportSize[0], m.viewportSize[1], 0.0f, 0.0f, 1.0f, 1.0f, color, nullptr);
}

void CG_DrawDamageDirection(int32_t lc) {
  const ClientGameState* cgs = drawableState(lc);
  const CgIndicatorState* s = CG_GetIndicatorState(lc);
  if (!cgs || !s || CG_GetShockFlashTime(lc) > 0) return;
  if (cgs->predictedPlayerState.linkFlags & LINK_HIDES_INDICATORS) return;
  // While a reticle zoom is reported the icons need their in-scope dvar, which counts as off when
  // missing. The grenade indicators use the opposite default.
  if (CG_GetReticleZoom(lc, nullptr) && !dvarOn(cg_dvars.cg_hudDamageIconInScope, false)) return;
  const ScreenPlacement* pl = CG_GetActivePlacement(lc);
  const CgPlacementMetrics m = CG_GetPlacementMetrics(pl);
  float pivot[2];
  crosshairPixels(lc, pl, pivot);
  // Turns virtual units into real pixels: a scale to virtual of 0.5 gives 2, so an icon 128 wide
  // reaches 128 pixels to each side. A scale of 0 falls back to 1 and avoids the division.
  const float toRealX = m.scaleToVirtual[0] > 0.0f ? 1.0f / m.scaleToVirtual[0] : 1.0f;
  const float toRealY = m.scaleToVirtual[1] > 0.0f ? 1.0f / m.scaleToVirtual[1] : 1.0f;
  const float halfWidth = dvarFloat(cg_dvars.cg_hudDamageIconWidth, 128.0f) * 0.5f * toRealX;
  const float nearEdge = dvarFloat(cg_dvars.cg_hudDamageIconOffset, 128.0f) * toRealY;
  const float farEdge = nearEdge + dvarFloat(cg_dvars.cg_hudDamageIconHeight, 64.0f) * toRealY;
  // The icon points up the screen for damage from straight ahead.
  const float corners[4][2] = {{-halfWidth, -farEdge}, {halfWidth, -farEdge}, {halfWidth, -nearEdge},
                               {-halfWidth, -nearEdge}};
  for (const DamageDirectionRecord& r : s->damage) {
    // Widened to 64 bits before subtracting, since the difference of two 32-bit times can
    // overflow.
    const int64_t elapsed = int64_t(cgs->time) - r.startTime;
    // Start time 0 marks an unused record. An elapsed time of zero or less hides a record from
    // this very moment or from ahead of the current time.
    if (r.startTime == 0 || elapsed <= 0 || elapsed >= r.duration) continue;
    // Full strength for the first half, then a straight fade. With a duration of 6000 the alpha is
    // 1 up to 3000, 0.5 at 4500 and nearly 0 just before the end.
    const float color[4] = {1.0f, 1.0f, 1.0f, std::min(1.0f, 2.0f - 2.0f * float(elapsed) / float(r.duration))};
    const Material* material = hudMaterial(r.kind == CG_DAMAGE_KIND_STUN ? HUD_HIT_DIRECTION_STUN : HUD_HIT_DIRECTION);
    // The view's yaw is taken anew each frame, so the icon swings around the crosshair as the
    // player turns: view 90 with a hit yaw of 30 draws it at 60 degrees.
    CG_DrawRotatedQuadPhysical(pl, pivot[0], pivot[1], corners, cgs->viewAngles[1] - r.yaw, color, material);
  }
}

// ---- grenades ----------------------------------------------------------------------------

bool CG_GrenadeInIndicatorRange(int32_t lc, const ClientEntity* grenade, uint32_t weapon, bool alt, bool hasOwnIcon,
                                float* range) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs || !grenade) return false;
  const int32_t offhand = offhandClass(weapon, alt);
  float r;
  // A weapon with its own icon uses the fragmentation range whatever its class.
  if (hasOwnIcon || offhand == OFFHAND_FRAG || offhand == OFFHAND_FRAG_OTHER) {
    const float frag = dvarFloat(cg_dvars.cg_hudGrenadeIconMaxRangeFrag, 256.0f);
    const int32_t radius = BG_GetWeaponExplosionRadius(weapon, alt);
    // The larger of setting and blast radius counts: 256 against a radius of 300 gives 323,
    // against 200 it gives 279. A setting of 0 gives range 0 and does not fall back to the radius.
    r = frag == 0.0f ? 0.0f : std::max(frag, float(radius)) + GRENADE_RANGE_PAD;
  } else {
    r = dvarFloat(cg_dvars.cg_hudGrenadeIconMaxRangeFlash, 500.0f);
  }
  // Written before the distance test, so the caller has the range even when the answer is false.
  if (range) *range = r;
  const float* p = cgs->predictedPlayerState.origin;
  const float* g = grenade->lerpOrigin;
  const float d[3] = {g[0] - p[0], g[1] - p[1], g[2] - p[2]};
  // Comparing squares spares a square root for grenades that are too far away.
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= r * r;
}

void CG_AddGrenadeIndicator(int32_t lc, const ClientEntity* grenade) {
  IndicatorClient* c = clientOf(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!c || !cgs || !grenade) return;
  CgIndicatorState& s = c->state;
  // The records are the frame's: the first grenade of a new frame starts over.
  if (s.grenadeFrameTime != cgs->time) {
    s.grenadeCount = 0;
    s.grenadeFrameTime = cgs->time;
  }
  const EntityState& es = grenade->currentState;
  const uint32_t weapon = es.weapon;
  const bool alt = es.weaponAltMode != 0;
  if (BG_GetWeaponIndex(weapon) == 0) return;
  // Only the few values the indicator needs: this runs for every grenade.
  const Material* ownMaterial = BG_GetWeaponIndicatorIcon(weapon, alt);
  const bool ownIcon = ownMaterial != nullptr;
  const int32_t offhand = offhandClass(weapon, alt);
  const bool enabled = BG_GetWeaponDefByteField(weapon, alt, CG_WEAPON_HUD_INDICATOR_ENABLED) != 0;
  // A weapon's own icon skips all three tests. Otherwise it must be a grenade, have its indicator
  // enabled and belong to one of the three known offhand classes.
  if (!ownIcon && (BG_GetWeaponType(weapon, alt) != WEAPTYPE_GRENADE || !enabled ||
                   (offhand != OFFHAND_FRAG && offhand != OFFHAND_FLASH && offhand != OFFHAND_FRAG_OTHER)))
    return;
  float range = 0.0f;
  if (!CG_GrenadeInIndicatorRange(lc, grenade, weapon, alt, ownIcon, &range)) return;
  const uint32_t tr = es.pos.trType;
  // A kind without a velocity rule (sent by a broken server) shows nothing
  // rather than ending the game through the trajectory's error.
  if (tr == TR_UNUSED_9 || tr == TR_UNUSED_10 || tr >= TR_TYPE_COUNT) return;
  float velocity[3];
  // Must come after the type test above, since it needs a trajectory kind that has a velocity
  // rule.
  BG_EvaluateTrajectoryDelta(&es.pos, cgs->time, velocity);
  const float speedSq = velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2];
  const bool flash = isFlashClass(offhand);
  // Written as a negated comparison so that a speed that is not a number is turned away too. A
  // flash grenade without its own icon has a separate limit.
  if (!(speedSq <= (flash && !ownIcon ? CG_GRENADE_FLASH_MAX_SPEED_SQ : CG_GRENADE_MAX_SPEED_SQ))) return;
  // Checked before the count is raised, because the count is the index of the next record. Further
  // grenades of the frame are dropped in the order they come.
  if (s.grenadeCount >= CG_MAX_GRENADE_INDICATORS) return;
  const Material* material = ownMaterial;
  if (!ownIcon) {
    if (flash) {
      // Flash indicators need their dvar switched on; a missing dvar hides them.
      if (!dvarOn(cg_dvars.cg_hudGrenadeIconEnabledFlash, false)) return;
      material = singleMaterial(SINGLE_FLASHBANG_ICON);
    } else {
      const PlayerState& ps = cgs->predictedPlayerState;
      // Both must hold: the throwback state says ready, and this grenade is the player's current
      // candidate. Other grenades nearby keep the plain icon.
      const bool throwback =
          c->throwbackState == THROWBACK_READY && ps.throwbackCandidateEntityNum == uint16_t(es.number);
      material = singleMaterial(throwback ? SINGLE_GRENADE_THROWBACK : SINGLE_GRENADE_ICON);
    }
  }
  const float* p = cgs->predictedPlayerState.origin;
  const float* g = grenade->lerpOrigin;
  const float d[3] = {g[0] - p[0], g[1] - p[1], g[2] - p[2]};
  const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  CgGrenadeIndicator& rec = s.grenades[s.grenadeCount++];
  std::memcpy(rec.origin, g, sizeof(rec.origin));
  rec.material = material;
  // Falls from 1 at 30 units to 0 at the range: with range 279, a distance of 154.5 gives 1 -
  // 124.5 / 249 = 0.5. Testing the range as well keeps the divisor above zero. Despite its name,
  // the drawing uses the value as the icon's size.
  rec.distanceAlpha = distance > GRENADE_NEAR_DISTANCE && range > GRENADE_NEAR_DISTANCE
                          ? std::clamp(1.0f - (distance - GRENADE_NEAR_DISTANCE) / (range - GRENADE_NEAR_DISTANCE),
                                       0.0f, 1.0f)
                          : 1.0f;
  rec.danger = grenadeDanger(grenade, weapon, alt, cgs->predictedPlayerState);
  rec.fuseDuration = BG_GetFuseTime(weapon, alt, false);
  int32_t fuseEnd;
  // Copied bytewise, so the type data needs no particular alignment for an int32_t.
  std::memcpy(&fuseEnd, es.typeData + MISSILE_FUSE_END_OFFSET, sizeof(fuseEnd));
  rec.fuseEndTime = fuseEnd;
}

// A null entity needs no test here, as CG_AddGrenadeIndicator returns on it.
void CG_HudGrenadeIndicator(int32_t lc, int32_t entityNum) { CG_AddGrenadeIndicator(lc, CG_GetEntity(entityNum)); }

void CG_DrawGrenadeIndicators(int32_t lc) {
  const ClientGameState* cgs = drawableState(lc);
  const CgIndicatorState* s = CG_GetIndicatorState(lc);
  if (!cgs || !s) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  if ((ps.otherFlags & PS3_NO_GRENADE_INDICATORS) || (ps.linkFlags & LINK_HIDES_INDICATORS)) return;
  // Only this frame's records: a frame without grenades leaves none.
  if (s->grenadeCount == 0 || s->grenadeFrameTime != cgs->time) return;
  if (CG_GetReticleZoom(lc, nullptr) && !dvarOn(cg_dvars.cg_hudGrenadeIconInScope, true)) return;
  const ScreenPlacement* pl = CG_GetActivePlacement(lc);
  const CgPlacementMetrics m = CG_GetPlacementMetrics(pl);
  const float toRealX = m.scaleToVirtual[0] > 0.0f ? 1.0f / m.scaleToVirtual[0] : 1.0f;
  const float toRealY = m.scaleToVirtual[1] > 0.0f ? 1.0f / m.scaleToVirtual[1] : 1.0f;
  float pivot[2];
  crosshairPixels(lc, pl, pivot);
  const float offset = dvarFloat(cg_dvars.cg_hudGrenadeIconOffset, 50.0f);
  const float iconW = dvarFloat(cg_dvars.cg_hudGrenadeIconWidth, 75.0f);
  const float iconH = dvarFloat(cg_dvars.cg_hudGrenadeIconHeight, 75.0f);
  const float pointerW = dvarFloat(cg_dvars.cg_hudGrenadePointerWidth, 75.0f);
  const float pointerH = dvarFloat(cg_dvars.cg_hudGrenadePointerHeight, 36.0f);
  const dvar* pivotDvar = cg_dvars.cg_hudGrenadePointerPivot;
  const float pointerPivot[2] = {pivotDvar ? pivotDvar->current.vector[0] : 36.0f,
                                 pivotDvar ? pivotDvar->current.vector[1] : 81.0f};
  const float pulseMin = dvarFloat(cg_dvars.cg_hudGrenadePointerPulseMin, 0.1f);
  const float half = (dvarFloat(cg_dvars.cg_hudGrenadePointerPulseMax, 2.0f) - pulseMin) * 0.5f;
  // The sine swings between the minimum and maximum settings, then is cut to a valid alpha. With
  // the fallbacks 0.1 and 2.0 it runs from 0.1 up but is held at 1 for a little over half of each
  // cycle; frequency 3 means three cycles a second.
  const float pulse = std::clamp(
      std::sin(float(cgs->time) * PULSE_PHASE_PER_MS * dvarFloat(cg_dvars.cg_hudGrenadePointerPulseFreq, 3.0f)) * half +
          pulseMin + half,
      0.0f, 1.0f);
  const Material* pointer = singleMaterial(SINGLE_GRENADE_POINTER);
  for (int32_t i = 0; i < s->grenadeCount; ++i) {
    const CgGrenadeIndicator& g = s->grenades[i];
    const float dx = g.origin[0] - ps.origin[0];
    const float dy = g.origin[1] - ps.origin[1];
    // Only the horizontal offset counts, so a grenade above or below the player points the same
    // way as one level with him.
    const float yaw = std::atan2(dy, dx) * RAD_TO_DEG;
    // Turned so that 0 is straight ahead, growing clockwise on the screen.
    const float angle = normalizedDegrees(cgs->viewAngles[1] - yaw);
    const float rad = angle / RAD_TO_DEG;
    // Screen y grows downward, hence the minus on the cosine: angle 0 gives (0, -1), up the
    // screen, and 90 gives (1, 0), to the right.
    const float dirX = std::sin(rad);
    const float dirY = -std::cos(rad);
    // Danger 0 is a dark grey of 0.25 each; as it grows, red rises and the others sink, up to pure
    // red at 1.
    const float color[4] = {0.25f + 0.75f * g.danger, 0.25f - 0.25f * g.danger, 0.25f - 0.25f * g.danger, 1.0f};
    // The pointer: its pivot sits the icon offset out from the crosshair.
    const float pointerColor[4] = {color[0], color[1], color[2], pulse};
    const float px = pivot[0] + dirX * offset * toRealX;
    const float py = pivot[1] + dirY * offset * toRealY;
    // Corners are measured from the pivot. With the fallback sizes the pointer spans -36 to 39
    // across and -81 to -45 down, so it lies wholly on the outer side of the icon before it is
    // turned.
    const float pointerCorners[4][2] = {
        {-pointerPivot[0] * toRealX, -pointerPivot[1] * toRealY},
        {(pointerW - pointerPivot[0]) * toRealX, -pointerPivot[1] * toRealY},
        {(pointerW - pointerPivot[0]) * toRealX, (pointerH - pointerPivot[1]) * toRealY},
        {-pointerPivot[0] * toRealX, (pointerH - pointerPivot[1]) * toRealY}};
    CG_DrawRotatedQuadPhysical(pl, px, py, pointerCorners, angle, pointerColor, pointer);
    // The icon, smaller with distance, and its fuse hand.
    const float w = iconW * g.distanceAlpha * toRealX;
    // The icon shrinks toward nothing at the range's edge. It is centred on the pointer's pivot
    // but, unlike the pointer, is not rotated.
    const float h = iconH * g.distanceAlpha * toRealY;
    CG_DrawStretchPicPhysical(px - w * 0.5f, py - h * 0.5f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, color, g.material);
    // A weapon without a fuse time has no fraction of it to show.
    if (g.fuseDuration <= 0) continue;
    // The share of the fuse still to burn, subtracted in 64 bits because the end time comes from
    // entity data and could overflow 32.
    const float fraction = float(int64_t(g.fuseEndTime) - cgs->time) / float(g.fuseDuration);
    // A share of 1 or more has no place on the dial yet, so the hand is left out.
    if (!(fraction < 1.0f)) continue;
    // The hand runs counterclockwise back to the top: half the fuse left points down, a quarter
    // left points right, and none left points up.
    const float handAngle = 2.0f * PI * fraction;
    // Measured from the larger icon side, so the hand sticks out past the icon's edge: 75 gives 90
    // before the distance scaling.
    const float length = std::max(iconW, iconH) * FUSE_HAND_LENGTH_SCALE * g.distanceAlpha;
    CG_DrawLine(nullptr, px, py, px + std::sin(handAngle) * length * toRealX,
                py - std::cos(handAngle) * length * toRealY, FUSE_HAND_THICKNESS, ALIGN_CENTER, ALIGN_CENTER, color,
                nullptr);
  }
}

// ---- friendly fire and the crosshair's state ------------------------------------------

bool CG_IsFriendlyFireCrosshairShown(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!cgs) return false;
  const PlayerState& ps = cgs->predictedPlayerState;
  if (ps.eFlags & PS2_NO_FRIENDLY_FIRE_ICON) return false;
  // Both bits are in the weapon flags: the first must be set for a friend under the crosshair, and
  // the second vetoes the icon.
  if (!(ps.weaponFlags & FRIEND_UNDER_CROSSHAIR_BIT) || (ps.weaponFlags & NO_FRIENDLY_FIRE_ICON_BIT)) return false;
  if (paused() != 0) return false;
  // Once aiming has begun with a weapon that has a scope overlay, the icon is dropped.
  if (ps.adsFraction > 0.0f && CG_GetWeaponHud(ps.weapon, (ps.weaponFlags & WF_ALT_MODE) != 0).overlay) return false;
  return true;
}

bool CG_DrawFriendlyFireCrosshair(int32_t lc) {
  if (!CG_IsFriendlyFireCrosshairShown(lc)) return false;
  // Not tested for null: the check above returns true only when the client state exists.
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  float offset[2];
  CG_GetAimPointOffset(lc, offset);
  const float aim = cgs->predictedPlayerState.adsFraction;
  // The aim offset counts only as far as the player is aiming: at the hip the icon is centred on
  // the screen, and at half aim an offset of 10 puts its left edge at 5 - 20 = -15.
  const float x = offset[0] * aim - FRIENDLY_FIRE_SIZE * 0.5f;
  const float y = offset[1] * aim - FRIENDLY_FIRE_SIZE * 0.5f;
  CG_DrawStretchPic(CG_GetActivePlacement(lc), x, y, FRIENDLY_FIRE_SIZE, FRIENDLY_FIRE_SIZE, ALIGN_CENTER,
                    ALIGN_CENTER, 0.0f, 0.0f, 1.0f, 1.0f, nullptr,
                    R_RegisterMaterial("hudfriendlyfire", CG_MATERIAL_IMAGE_TRACK));
  return true;
}

bool CG_ShouldDrawCrosshair(int32_t lc, const PlayerState* ps) {
  (void)lc;
  if (!ps) return false;
  // A pause hides the crosshair only while cg_drawpaused is on or missing.
  if (paused() != 0 && dvarOn(cg_dvars.cg_drawpaused, true)) return false;
  if (!drawCrosshair() || dvarOn(cg_dvars.hud_missionFailed, false)) return false;
  const bool alt = (ps->weaponFlags & WF_ALT_MODE) != 0;
  const bool usable = BG_GetWeaponIndex(ps->weapon) != 0 && BG_WeaponUsableInStance(ps, ps->weapon);
  // The first hand's state decides; the second hand is looked at only while the first reloads.
  const uint32_t w = ps->weaponHands[0].weaponState;
  // This and the range tests below rely on the order of the weapon state values, so a state
  // inserted inside a range takes on its answer.
  if (w >= WS_MELEE_LUNGE && w <= WS_MELEE_RECOVER) return false;
  if (w == WS_RELOADING) {
    // A second weapon mode keeps firing with the other hand while one reloads.
    if (!BG_IsShieldClassNotRiotShieldType(ps->weapon, alt) && ps->dualWieldActive == 1 &&
        ps->weaponHands[1].weaponState != WS_RELOADING)
      return true;
    return usable;
  }
  // In these states the crosshair stays only if the weapon is a real one and can be used in the
  // player's stance.
  if (w >= WS_RAISING && w <= WS_DROPPING_ALT) return usable;
  if (w >= WS_SHIELD_PREPARE && w <= WS_SHIELD_LOWER) return false;
  if (w == WS_OFFHAND_DETONATE_EMPTY) return !CG_GetWeaponHud(ps->weapon, alt).noCrosshairDetonating;
  return true;
}
