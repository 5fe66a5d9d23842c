/*
 * Gathers client-side weapon helpers that largely work apart from each other: breath sounds, the
 * weapon cycle check, the fire ping and projectile sound parameters. The breath sounds form a
 * small state machine for each local client, stepped by the predicted player's breath-held flag
 * and the frame time. The cycle check only reads state and answers yes or no. Projectile
 * parameters come from a reader that has to be installed first, and are then adjusted so that
 * their fractions and crossfade are consistent.
 */
#include "cgame/cg_weapon_extras.h"

#include <algorithm>

#include "bgame/bg_dvars.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_states.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_weapon_fire.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_weapon_select.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "sound/snd_public.h"

namespace {

// The state at rest. A holdTime of -1 means no breath is held, which differs from 0, a hold that
// has just begun.
constexpr CgHoldBreathState START_BREATH{-1, 0, 0, 0.0f};
// Each local client needs its own START_BREATH here: an entry left out would be zeroed, and its
// holdTime of 0 would read as a hold in progress.
CgHoldBreathState breath[CG_MAX_LOCAL_CLIENTS]{START_BREATH, START_BREATH};
CgProjectileSoundDefReader projectileSoundDef = nullptr;

float dvarFloat(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

// Plays a breath sound at the predicted player; the length of what played
// in ms (0 when it did not play or its length is not known).
int32_t playBreathSound(int32_t lc, const PlayerState& ps, const char* name) {
  // A negative voice means nothing played. The caller then gets length 0 and does not wait for the
  // sound.
  const int32_t voice = CG_PlaySoundAssetByName(lc, CG_GetLocalPlayerEntityNum(lc), ps.origin, name);
  int32_t ms = 0;
  if (voice < 0 || !SND_GetLengthMs(voice, &ms)) return 0;
  return std::max(ms, 0);
}

// The dvar is in seconds: 1.5 gives 1500 ms, and a missing dvar gives 1000.
int32_t breathDelayMsec() { return int32_t(dvarFloat(bg_dvars.player_breath_snd_delay, 1.0f) * 1000.0f); }

// Bits of the flag words that refuse a weapon cycle.
constexpr uint32_t CYCLE_REFUSED_MOVE_FLAGS = PMF_LADDER | PMF_WAIT_BUTTON_RELEASE | PMF_FROZEN;
constexpr uint32_t CYCLE_REFUSED_ENTITY_FLAGS = EF_TURRET_OR_VEHICLE_WEAPON | EF_VEHICLE_SEAT;

void clamp01(float& f) { f = std::clamp(f, 0.0f, 1.0f); }

// Both fractions into 0..1; a pair that adds up past 1 switches its
// feature off and reads 0 0.
void settleFractions(uint8_t& enabled, float& start, float& end) {
  // A feature that is already off keeps its fractions as they are, not clamped.
  if (!enabled) return;
  // Clamping comes before the sum: 1.5 and -0.5 become 1 and 0 and stay enabled, while 0.7 and 0.5
  // add up to 1.2 and switch the feature off.
  clamp01(start);
  clamp01(end);
  if (start + end <= 1.0f) return;
  enabled = 0;
  start = 0.0f;
  end = 0.0f;
}

}  // namespace

CgHoldBreathState* CG_GetHoldBreathState(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS ? &breath[localClientNum] : nullptr;
}

void CG_ResetHoldBreath() {
  for (CgHoldBreathState& b : breath) b = START_BREATH;
}

// Call once per frame, because each call adds a whole frame time to the timers. The first held
// frame starts the breath-in, later ones the heartbeat, and the first frame after release plays
// the closing sound and returns to rest.
void CG_UpdateHoldBreathSounds(int32_t localClientNum) {
  CgHoldBreathState* b = CG_GetHoldBreathState(localClientNum);
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!b || !cgs) return;
  const PlayerState& ps = cgs->predictedPlayerState;
  const int32_t frameMs = cgs->frameTime;
  // Runs whether or not the breath is held, so the pause between breaths also passes during a
  // hold.
  if (b->soundDelay > 0) b->soundDelay -= frameMs;
  if (ps.weaponFlags & WF_BREATH_HELD) {
    b->lerp = ApproachValue(1.0f, b->lerp, dvarFloat(bg_dvars.player_breath_snd_lerp, 2.0f), float(frameMs) * 0.001f);
    if (b->holdTime == -1) {
      b->holdTime = 0;
      if (b->soundDelay > 0) {
        // Breathed too recently: no breath-in, the heartbeat follows at once.
        b->breathInLength = 0;
      } else {
        // The length holds the heartbeat back until the breath-in has ended: with 1200 ms and 16
        // ms frames, it is first requested when holdTime reaches 1216. Length 0 lets it begin on
        // the next frame.
        b->breathInLength = playBreathSound(localClientNum, ps, CG_SND_SNIPER_BREATH_IN);
        b->soundDelay = breathDelayMsec();
      }
    } else if (b->holdTime > b->breathInLength) {
      playBreathSound(localClientNum, ps, CG_SND_SNIPER_HEARTBEAT);
    }
    b->holdTime += frameMs;
    return;
  }
  // True only on the first frame after a hold, since holdTime goes back to -1 below. That is why a
  // release sounds at most once.
  if (b->holdTime >= 0) {
    b->holdTime += frameMs;
    if (b->holdTime > CG_HOLD_BREATH_GASP_MSEC) {
      // A long hold gasps regardless of soundDelay and does not restart it; only the ordinary
      // breath-out respects the delay.
      playBreathSound(localClientNum, ps, CG_SND_SNIPER_BREATH_GASP);
    } else if (b->soundDelay <= 0) {
      playBreathSound(localClientNum, ps, CG_SND_SNIPER_BREATH_OUT);
      b->soundDelay = breathDelayMsec();
    }
  }
  b->holdTime = -1;
  b->breathInLength = 0;
  b->lerp = 0.0f;
}

// Each test can only refuse, and the cycle is allowed when none does. A null game state refuses.
bool CG_CanCycleWeapon(const ClientGameState* cgs) {
  if (!cgs) return false;
  const PlayerState& ps = cgs->predictedPlayerState;
  if (ps.pmFlags & CYCLE_REFUSED_MOVE_FLAGS) return false;
  // A locked switch has one exception: a ball weapon whose first hand is within the switch request
  // states, with an offhand weapon that allows it. When no offhand query is installed the lock
  // stands.
  if (ps.weaponFlags & WF_SWITCH_LOCKED) {
    const bool alt = (ps.weaponFlags & WF_ALT_MODE) != 0;
    const uint32_t state = ps.weaponHands[0].weaponState;
    const auto allows = CG_GetWeaponSelectDefQueries().offhandAllowsSwitch;
    const bool ballSwitch = BG_IsBallClass(ps.weapon, alt) && state >= CG_WEAPON_SWITCH_REQUEST_STATE_FIRST &&
                            state <= CG_WEAPON_SWITCH_REQUEST_STATE_LAST && allows && allows(ps.offhandWeapon);
    if (!ballSwitch) return false;
  }
  if ((ps.weaponFlags & WF_WEAPONS_PUT_AWAY) || (ps.otherFlags & POF_REMOTE_MISSILE)) return false;
  const CgWeaponSelectState* st = CG_GetWeaponSelectState(0);
  const int32_t delay = cg_dvars.cg_weaponCycleDelay ? cg_dvars.cg_weaponCycleDelay->current.integer : 0;
  // Differences are taken in 64 bits: the times are outside input.
  if (st && (int64_t(cgs->time) - st->selectTime < delay || cgs->time < st->outOfAmmoSwitchTime)) return false;
  // Sliding alone does not refuse; it does so only while the weapon animation cannot be
  // interrupted.
  if ((ps.pmFlags & PMF_SLIDE) && !BG_WeaponAnimInterruptible(&ps, 0, PMOVE_HANDLER_CLIENT)) return false;
  if (com_dvars.cl_paused && com_dvars.cl_paused->current.integer != 0) return false;
  if (ps.eFlags & CYCLE_REFUSED_ENTITY_FLAGS) return false;
  return true;
}

void CG_CompassPingForWeaponSound(int32_t localClientNum, const ClientEntity* cent, uint32_t weapon, bool alt,
                                  const float* position, int32_t soundHandle) {
  // A length of -1 stands for unknown. The ping is added even when the sound did not play or has
  // no known length.
  int32_t ms = -1;
  if (soundHandle < 0 || !SND_GetLengthMs(soundHandle, &ms)) ms = -1;
  CG_AddFirePing(localClientNum, cent, weapon, alt, position, ms);
}

// One reader serves all clients. While it is null, CG_GetProjectileSoundParams returns false with
// zeroed parameters.
void CG_SetProjectileSoundDefReader(CgProjectileSoundDefReader reader) { projectileSoundDef = reader; }

namespace {
const HookRecordRegistration CG_SET_PROJECTILE_SOUND_DEF_READER_RECORD{
    "CG_SetProjectileSoundDefReader", [] { return hookRecord(&projectileSoundDef); },
    HOOK_POINTER(decltype(projectileSoundDef), reader, HOOK_USE_SEAM)};
}  // namespace

// True only with a first alias and a nonzero maximum distance. On false the record may still be
// filled in part or in full, so callers must go by the result; with a null argument it is not
// touched.
bool CG_GetProjectileSoundParams(const ClientEntity* cent, ProjectileSoundParams* params) {
  if (!cent || !params) return false;
  *params = ProjectileSoundParams{};
  CgProjectileSoundDef def{};
  const EntityState& es = cent->currentState;
  if (!projectileSoundDef || !projectileSoundDef(es.weapon, false, &def)) return false;
  float right[3];
  float up[3];
  AngleVectors(cent->lerpAngles, params->forward, right, up);
  // Moves the origin along the entity's facing: an offset of 10 puts it 10 units ahead, a negative
  // one behind.
  for (int32_t i = 0; i < 3; ++i) params->origin[i] = cent->lerpOrigin[i] + params->forward[i] * def.originOffset;
  params->firstAlias = def.firstList ? SND_PickSoundAlias(def.firstList, es.number) : nullptr;
  params->secondAlias = def.secondList ? SND_PickSoundAlias(def.secondList, es.number) : nullptr;
  params->nearRadius = def.nearRadius;
  params->farRadius = def.farRadius;
  params->maxDistance = def.maxDistance;
  params->volumeLow = def.volumeLow;
  params->volumeHigh = def.volumeHigh;
  params->falloffStart = std::clamp(def.falloffStart, 0.0f, 1.0f);
  params->pitchEnabled = def.pitchEnabled ? 1 : 0;
  params->pitchLow = def.pitchLow;
  params->pitchHigh = def.pitchHigh;
  params->pitchStartFraction = def.pitchStartFraction;
  params->pitchEndFraction = def.pitchEndFraction;
  // A crossfade needs something to fade to, so it is switched off when no second alias was picked.
  params->crossfadeEnabled = def.crossfadeEnabled && params->secondAlias ? 1 : 0;
  params->crossfadeStartFraction = def.crossfadeStartFraction;
  params->crossfadeEndFraction = def.crossfadeEndFraction;
  // Has to follow the lines that set the flags and fractions, because it reads the flag first and
  // may clear all three.
  settleFractions(params->crossfadeEnabled, params->crossfadeStartFraction, params->crossfadeEndFraction);
  settleFractions(params->pitchEnabled, params->pitchStartFraction, params->pitchEndFraction);
  return params->firstAlias && params->maxDistance != 0.0f;
}
