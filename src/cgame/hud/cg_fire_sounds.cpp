// The fire-sound scheduler and the timed client sounds.
//
// A slot is free while its entity is -1; an inactive slot that still holds
// its entity is a stream that stopped and may continue when the same entity,
// weapon and hand fire again soon. Every time in a slot is a count of
// milliseconds advanced by the scheduler's own clock, which follows the real
// time even while the game is paused: a pause adds nothing to the slots.
#include "cgame/hud/cg_fire_sounds.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_random.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "cgame/cg_cinematic_hooks.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_weapon_fire.h"
#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/memory/static_state.h"
#include "game/builtins/gscr_near_miss.h"

namespace {

constexpr int32_t NO_ENTITY = -1;
constexpr int32_t NO_VOICE = -1;
constexpr int32_t SPIKE_FRAME_CAP = 100;    // ms of one frame the spike average takes at most
constexpr int32_t AVERAGE_FRAME_CAP = 75;   // ms of one frame the frame average takes at most
constexpr float MIN_FIRE_RATE_SCALE = 0.01f;
// Fire types 2 to 5 are bursts of that many rounds.
constexpr int32_t FIRST_BURST_FIRE_TYPE = 2;
constexpr int32_t LAST_BURST_FIRE_TYPE = 5;

struct Globals {
  CgTimedSounds timed;
  CgFireSoundPlayer player;
  float (*fireRateScale)(uint32_t weapon, bool alt);
  CgNearMissTest nearMissTest;
  uint32_t seed;
};
constinit StaticState<Globals> g_state;
Globals& g() { return g_state.value; }

float dvarValue(const dvar* d) { return d ? d->current.value : 1.0f; }
bool paused() { return com_dvars.cl_paused && com_dvars.cl_paused->current.integer != 0; }

// The engine's player: the client game's own fire sound for another
// entity's shot, at the tag it fired from.
int32_t playFireSound(int32_t lc, int32_t entityNum, uint32_t weapon, int32_t firePosition,
                      const CgFireSoundPassThrough& pass, int32_t, bool firstShot) {
  ClientEntity* cent = CG_GetEntity(lc, entityNum);
  if (!cent) return NO_VOICE;
  return CG_PlayWeaponFireSoundAtTag(lc, cent, pass.event, pass.flashTag, weapon, pass.altMode != 0, false, false,
                                     pass.lastShot != 0, firePosition, firstShot && !pass.lastShot);
}

int32_t play(const CgFireSoundSlot& s, int32_t param, bool firstShot) {
  const CgFireSoundPlayer player = g().player ? g().player : playFireSound;
  return player(s.localClientNum, s.entityNum, s.weapon, s.firePosition, s.pass, param, firstShot);
}

int32_t fireTypeOf(const CgFireSoundSlot& s) { return BG_GetWeaponFireType(s.weapon, s.pass.altMode != 0); }
bool burstFireType(int32_t type) { return type >= FIRST_BURST_FIRE_TYPE && type <= LAST_BURST_FIRE_TYPE; }

// The weapon's time between shots for the slot's next sound.
int32_t intervalOf(const CgFireSoundSlot& s) {
  const bool alt = s.pass.altMode != 0;
  const int32_t type = fireTypeOf(s);
  // A burst schedule times the shot about to sound from its index.
  const int32_t shot = burstFireType(type) && s.soundsPlayed > 0 ? int32_t(s.soundsPlayed) - 1 : 0;
  int32_t time = 0, delay = 0;
  BG_GetFireTimes(s.weapon, alt, s.pass.dualWield != 0, shot, &time, &delay);
  float scale = g().fireRateScale ? g().fireRateScale(s.weapon, alt) : 1.0f;
  if (!(scale >= MIN_FIRE_RATE_SCALE)) scale = MIN_FIRE_RATE_SCALE;
  const int32_t interval = int32_t(float(time) / scale);
  return std::max(interval, CG_FIRE_SOUND_MIN_INTERVAL);
}

int32_t stopAfter(int32_t interval) {
  return std::min(int32_t(float(interval) * 1.5f), CG_FIRE_SOUND_STOP_AFTER_MAX);
}

// A new stream in the slot: its first sound plays at once.
void startStream(CgFireSoundSlot& s) {
  s.sinceFireEvent = 0;
  s.sinceSound = 0;
  s.soundsPlayed = 0;
  s.active = 1;
  s.firstSoundPending = 1;
  s.events = 1;
  s.interval = intervalOf(s);
  s.lastHandle = play(s, CG_FIRE_SOUND_PLAY_STREAM, true);
}

// Slot times stop growing here: a slot left idle for weeks of frames must
// not overflow.
constexpr int32_t SLOT_TIME_LIMIT = 1 << 30;
int32_t advance(int32_t time, int32_t dt) { return int32_t(std::min<int64_t>(int64_t(time) + dt, SLOT_TIME_LIMIT)); }

void updateSlot(CgFireSoundSlot& s, int32_t dt) {
  s.sinceFireEvent = advance(s.sinceFireEvent, dt);
  if (!s.firstSoundPending) s.sinceSound = advance(s.sinceSound, dt);
  if (!s.active) return;
  const int32_t interval = intervalOf(s);
  s.interval = interval;
  if (s.sinceFireEvent > stopAfter(interval)) {
    s.active = 0;
    return;
  }
  const int32_t type = fireTypeOf(s);
  if (!s.burstExempt && burstFireType(type) && s.soundsPlayed >= uint32_t(type)) {
    // The burst is over: silent until the events caught up with it.
    if (s.events == int32_t(s.soundsPlayed)) {
      s.soundsPlayed = 0;
      s.active = 0;
      s.sinceSound = 0;
    }
    return;
  }
  const CgTimedSounds& t = g().timed;
  if (s.sinceSound < interval && !s.firstSoundPending) {
    // A long frame may have swallowed a shot: play it late rather than never.
    if (!(t.spikeAverage + s.sinceSound > interval && s.soundsPlayed >= 2 &&
          t.averageFrame < CG_FIRE_SOUND_CATCH_UP_FRAME_LIMIT))
      return;
    s.sinceSound -= interval;
    s.lastHandle = play(s, (10 - s.sinceSound) * 100, false);
  } else {
    if (s.soundsPlayed >= 1) s.lastHandle = play(s, CG_FIRE_SOUND_PLAY_STREAM, false);
    s.sinceSound = 0;
  }
  ++s.soundsPlayed;
  s.firstSoundPending = 0;
  if (s.pass.oneShot) s.active = 0;
}

void updateNearMiss(CgTimedSounds& t) {
  const NearMissShotStreamParams p = GScr_GetNearMissShotStreamParams();
  for (CgNearMissStream& n : t.nearMiss) {
    if (n.shotsLeft <= 0 || t.clock < n.nextTime) continue;
    float start[3], end[3];
    for (int32_t i = 0; i < 3; ++i) {
      start[i] = n.start[i] + BG_RandomFloatRange(-p.startSpread * 0.5f, p.startSpread * 0.5f, &g().seed);
      end[i] = n.end[i] + BG_RandomFloatRange(-p.endSpread * 0.5f, p.endSpread * 0.5f, &g().seed);
    }
    if (g().nearMissTest) g().nearMissTest(n.entityNum, n.weapon, start, end);
    const int32_t delay = p.maxDelay > p.minDelay ? BG_RandomIntRange(p.minDelay, p.maxDelay, &g().seed) : p.minDelay;
    n.nextTime = t.clock + delay;
    --n.shotsLeft;
  }
}

void updateDelayed(CgTimedSounds& t) {
  for (CgDelayedSound& d : t.delayed) {
    if (!d.alias || t.clock < d.time) continue;
    const CgDelayedSound due = d;
    d = CgDelayedSound{};
    CG_PlaySoundAliasByNameScaled(0, due.entityNum, due.origin, due.alias, due.volumeScale, due.pitchScale);
  }
}

void updateCinematic(CgTimedSounds& t) {
  const CgCinematicHooks* hooks = CG_GetCinematicHooks();
  const bool playing = hooks && hooks->isPlaying && hooks->isPlaying();
  if (playing) {
    t.cinematicSeen = 1;
    const int32_t frame = hooks->currentFrame ? int32_t(hooks->currentFrame()) : 0;
    for (CgCinematicSound& c : t.cinematic) {
      if (!c.used || frame < c.frame) continue;
      const CgCinematicSound due = c;
      c = CgCinematicSound{};
      const float* origin = CG_GetEntityOrigin(0, due.entityNum);
      CG_PlaySoundAliasByNameScaled(0, due.entityNum, origin, due.alias, 1.0f, 1.0f);
    }
    return;
  }
  if (!t.cinematicSeen) return;
  t.cinematicSeen = 0;
  for (CgCinematicSound& c : t.cinematic) c = CgCinematicSound{};
}

// Only frames longer than the average feed the spike average; every frame
// feeds the average. The caps come before the weighting, so a hitch of
// seconds cannot overflow or swamp either.
void updateAverages(CgTimedSounds& t, int32_t dt) {
  if (dt > t.averageFrame)
    t.spikeAverage = (std::min(dt, SPIKE_FRAME_CAP) * 100 + 300 * t.spikeAverage) / 400;
  t.averageFrame = (std::min(dt, AVERAGE_FRAME_CAP) * 100 + 300 * t.averageFrame) / 400;
}

}  // namespace

const CgTimedSounds& CG_GetTimedSounds() { return g().timed; }

void CG_InitTimedSounds() { CG_InitTimedSoundsAt(int32_t(Sys_Milliseconds())); }

void CG_InitTimedSoundsAt(int32_t realTime) {
  CgTimedSounds& t = g().timed;
  t = CgTimedSounds{};
  t.clock = realTime;
  t.averageFrame = CG_FIRE_SOUND_AVERAGE_START;
  t.spikeAverage = CG_FIRE_SOUND_AVERAGE_START;
  for (CgFireSoundSlot& s : t.slots) {
    s.entityNum = NO_ENTITY;
    s.lastHandle = NO_VOICE;
  }
  g().seed = 0x1730u;
}

void CG_SetFireSoundPlayer(CgFireSoundPlayer player) { g().player = player; }
void CG_SetFireRateScaleQuery(float (*scale)(uint32_t, bool)) { g().fireRateScale = scale; }
void CG_SetNearMissTest(CgNearMissTest test) { g().nearMissTest = test; }

void CG_UpdateTimedSounds() { CG_UpdateTimedSoundsAt(int32_t(Sys_Milliseconds())); }

void CG_UpdateTimedSoundsAt(int32_t realTime) {
  CgTimedSounds& t = g().timed;
  // Scaled like the game's own time; the clock follows the real time in
  // every case so that a pause piles nothing up.
  const double scaled = double(int64_t(realTime) - t.clock) * dvarValue(com_dvars.timescale) *
                        dvarValue(com_dvars.com_timescale);
  const int32_t dt = std::isfinite(scaled) ? int32_t(std::clamp(scaled, -1e9, 1e9)) : -1;
  t.clock = realTime;
  if (dt < 0 || paused()) return;
  updateNearMiss(t);
  updateDelayed(t);
  updateCinematic(t);
  updateAverages(t, dt);
  for (CgFireSoundSlot& s : t.slots) {
    updateSlot(s, dt);
    if (!s.active && s.entityNum != NO_ENTITY && s.sinceSound > CG_FIRE_SOUND_FREE_AFTER) s.entityNum = NO_ENTITY;
  }
}

void CG_ScheduleFireSound(int32_t localClientNum, int32_t entityNum, uint32_t weapon, int32_t firePosition,
                          const CgFireSoundPassThrough& pass, bool burstExempt) {
  CgTimedSounds& t = g().timed;
  CgFireSoundSlot* match = nullptr;
  CgFireSoundSlot* idle = nullptr;
  for (CgFireSoundSlot& s : t.slots) {
    if (!match && s.entityNum == entityNum && BG_GetWeaponIndex(s.weapon) == BG_GetWeaponIndex(weapon) &&
        s.firePosition == firePosition)
      match = &s;
    if (!idle && !s.active) idle = &s;
  }
  if (!match && !idle) {
    // Every slot streams: this entity's shot sounds once, unscheduled.
    CgFireSoundSlot once{};
    once.localClientNum = localClientNum;
    once.entityNum = entityNum;
    once.weapon = weapon;
    once.firePosition = firePosition;
    once.pass = pass;
    play(once, CG_FIRE_SOUND_PLAY_SINGLE, false);
    return;
  }
  CgFireSoundSlot& s = match ? *match : *idle;
  // What the sounds read comes first: the first sound plays before this returns.
  s.localClientNum = localClientNum;
  s.entityNum = entityNum;
  s.weapon = weapon;
  s.firePosition = firePosition;
  s.pass = pass;
  s.burstExempt = burstExempt ? 1 : 0;
  if (!match) {
    startStream(s);
  } else if (!s.active) {
    s.active = 1;
    if (s.soundsPlayed > 2 && s.sinceSound >= s.interval) {
      if (float(s.sinceSound) <= float(s.interval) * 1.5f) {
        s.sinceSound = 0;
        s.soundsPlayed = 2;
        ++s.events;
      } else {
        startStream(s);
      }
    } else {
      ++s.events;
    }
  } else {
    ++s.events;
  }
  s.sinceFireEvent = 0;
}

void CG_StopFireSounds(int32_t entityNum) {
  for (CgFireSoundSlot& s : g().timed.slots)
    if (s.entityNum == entityNum) s.active = 0;
}

// ---- the timed queues -------------------------------------------------------------

void CG_StartNearMissStream(int32_t entityNum, uint16_t weapon, const float* start, const float* end) {
  if (!start || !end) return;
  CgTimedSounds& t = g().timed;
  const NearMissShotStreamParams p = GScr_GetNearMissShotStreamParams();
  CgNearMissStream& n = t.nearMiss[t.nextNearMiss];
  t.nextNearMiss = (t.nextNearMiss + 1) % CG_NEAR_MISS_STREAMS;
  n = CgNearMissStream{};
  n.shotsLeft = p.maxShots > p.minShots ? BG_RandomIntRange(p.minShots, p.maxShots, &g().seed) : p.minShots;
  const int32_t delay = p.maxDelay > p.minDelay ? BG_RandomIntRange(p.minDelay, p.maxDelay, &g().seed) : p.minDelay;
  n.nextTime = t.clock + delay;
  n.entityNum = uint32_t(entityNum);
  n.weapon = weapon;
  for (int32_t i = 0; i < 3; ++i) {
    n.start[i] = start[i];
    n.end[i] = end[i];
  }
}

bool CG_QueueDelayedSound(int32_t realTime, int32_t entityNum, const float* origin, const SoundAliasList* alias,
                          float volumeScale, float pitchScale) {
  if (!alias) return false;
  for (CgDelayedSound& d : g().timed.delayed) {
    if (d.alias) continue;
    d = CgDelayedSound{realTime, entityNum, {}, alias, volumeScale, pitchScale};
    for (int32_t i = 0; i < 3; ++i) d.origin[i] = origin ? origin[i] : 0.0f;
    return true;
  }
  return false;
}

bool CG_QueueCinematicSound(int32_t frame, int32_t entityNum, const SoundAliasList* alias) {
  if (!alias) return false;
  for (CgCinematicSound& c : g().timed.cinematic) {
    if (c.used) continue;
    c = CgCinematicSound{1, frame, int16_t(entityNum), alias};
    return true;
  }
  return false;
}

// ---- the frame's and the events' entries ----------------------------------------

void CG_UpdateAutoFireSounds() { CG_UpdateTimedSounds(); }
void CG_EndWeaponFireSoundSlots(int32_t, int32_t entityNum) { CG_StopFireSounds(entityNum); }
