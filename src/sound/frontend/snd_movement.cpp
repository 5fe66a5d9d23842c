// Movement sounds.
#include "sound/frontend/snd_movement.h"

#include <cmath>
#include <cstdio>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_requests.h"
#include "sound/snd_public.h"

namespace {

// ---- names ----

struct EventName {
  int32_t event;
  const char* name;
};
// Searched from the top for an exact number. Two numbers may share a name (154 and 155 are both
// "jump"), and a number without an entry, such as 143 or 147, reads as "none".
constexpr EventName EVENT_NAMES[] = {
    {137, "stationarycrouchscuff"}, {138, "stationaryscuff"}, {139, "crouchscuff"},
    {140, "runscuff"},              {141, "sprintscuff"},     {142, "proneenter"},
    {144, "proneexit"},             {145, "crouchenter"},     {146, "crouchexit"},
    {148, "prone"},                 {149, "crouchwalk"},      {150, "crouchrun"},
    {151, "walk"},                  {152, "run"},             {153, "sprint"},
    {154, "jump"},                  {155, "jump"},            {158, "lightland"},
    {159, "mediumland"},            {160, "heavyland"},       {161, "damageland"},
    {162, "mantleuphigh"},          {163, "mantleupmedium"},  {164, "mantleuplow"},
    {165, "mantleoverhigh"},        {166, "mantleovermedium"}, {167, "mantleoverlow"},
};
// The way from name to number has its own, coarser words: "land" gives 159 and "mantle" gives 163.
// The two tables are not inverses: 159 is named "mediumland", and looking that name up here finds
// nothing and gives 0.
constexpr EventName SCRIPT_NAMES[] = {
    {151, "walk"}, {152, "run"}, {153, "sprint"}, {148, "prone"},
    {154, "jump"}, {159, "land"}, {163, "mantle"}, {140, "scrape"},
};

// ---- speed curves ----

// Four points in mph, each at level 1.0: the step volume follows the
// walking speed inside the curve and stays 1.0 outside it. The levels can
// be set (SND_SetMovementCurveLevels), so that the scaling can be heard.
struct SpeedCurve {
  // Must ascend: evalCurve takes the first point at or above the speed as the end of its segment.
  float mph[4];
  float level[4];
};
// The curves are not const because SND_SetMovementCurveLevels writes their levels through the
// pointers in EVENT_SOUNDS.
SpeedCurve PRONE_CURVE{{0.0f, 0.8f, 1.0f, 1.6f}, {1.0f, 1.0f, 1.0f, 1.0f}};
// Shared by events 149 and 150, so new levels set through one of them also apply to the other.
SpeedCurve CROUCH_CURVE{{0.0f, 3.0f, 4.5f, 7.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
// Shared by walk (151) and run (152) in the same way.
SpeedCurve WALK_CURVE{{0.0f, 5.0f, 7.0f, 10.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
// Inches per second to miles per hour.
constexpr float INCHES_PER_SECOND_TO_MPH = 0.056818184f;

// Linear between neighbouring points. With walk levels {1, 1, 0.5, 0.5}, 6 mph lies halfway
// between 5 and 7, so t is 0.5 and the result is 0.75.
float evalCurve(const SpeedCurve& c, float mph) {
  // Written as a negated >= so that a NaN speed also leaves here with 1.0 instead of running
  // through the segments.
  if (!(mph >= c.mph[0]) || mph > c.mph[3]) return 1.0f;
  for (int i = 1; i < 4; ++i) {
    if (mph <= c.mph[i]) {
      const float span = c.mph[i] - c.mph[i - 1];
      // Two points at the same speed would divide by zero; t stays 0 then and the lower point's
      // level is used.
      const float t = span > 0.0f ? (mph - c.mph[i - 1]) / span : 0.0f;
      return c.level[i - 1] + (c.level[i] - c.level[i - 1]) * t;
    }
  }
  return 1.0f;
}

// ---- the sounds of an event ----

// An event's step table (base names for others and for the player, whether
// the player's table has foot banks), its gear rattle (others, the player's
// right and left or single form), its gate and its curve.
enum Gate : uint8_t { NO_GATE, FOOTSTEPS, LANDINGS };
struct MovementSounds {
  // Both ends inclusive. The ranges of the rows do not overlap, so the first row that covers an
  // event is the right one.
  int32_t first, last;
  // Null in both step fields means the event has gear sounds but no step, as with the crouch
  // changes 145 and 146.
  const char* step;
  const char* stepPlayer;
  bool playerFeet;
  const char* gear;
  const char* gearPlayerRight;
  const char* gearPlayerLeft;  // null: gearPlayerRight for both feet
  Gate gate;
  // Null means full volume at any speed. The table itself is constant, but the curve it points to
  // can change while the game runs.
  SpeedCurve* curve;
};
// Landings (158 to 161), event 147 and the mantle events have no row here: SND_PlayMovementSound
// treats the first two before it reaches this table, and mantles go through SND_PlayMantleSound.
constexpr MovementSounds EVENT_SOUNDS[] = {
    {137, 141, "step_scrape", "step_scrape_plr", false, nullptr, nullptr, nullptr, FOOTSTEPS, nullptr},
    {142, 142, "step_prone_drop", "step_prone_plr_drop", false, "gear_rattle_prone_drop", "gear_rattle_plr_prone_drop",
     nullptr, FOOTSTEPS, nullptr},
    {143, 143, "step_prone_drop", "step_prone_plr_drop", false, nullptr, nullptr, nullptr, FOOTSTEPS, nullptr},
    {144, 144, "step_prone_stand", "step_prone_plr_stand", false, "gear_rattle_prone_stand",
     "gear_rattle_plr_prone_stand", nullptr, FOOTSTEPS, nullptr},
    {145, 145, nullptr, nullptr, false, "gear_rattle_crouch_drop", "gear_rattle_plr_crouch_drop", nullptr, NO_GATE,
     nullptr},
    {146, 146, nullptr, nullptr, false, "gear_rattle_crouch_stand", "gear_rattle_plr_crouch_stand", nullptr, NO_GATE,
     nullptr},
    {148, 148, "step_prone", "step_prone_plr", true, "gear_rattle_prone", "gear_rattle_plr_prone_r",
     "gear_rattle_plr_prone_l", FOOTSTEPS, &PRONE_CURVE},
    {149, 149, "step_crchwalk", "step_crchwalk_plr", true, "gear_rattle_crchwalk", "gear_rattle_plr_crchwalk_r",
     "gear_rattle_plr_crchwalk_l", FOOTSTEPS, &CROUCH_CURVE},
    {150, 150, "step_crchwalk", "step_crchwalk_plr", true, "gear_rattle_crchrun", "gear_rattle_plr_crchrun_r",
     "gear_rattle_plr_crchrun_l", FOOTSTEPS, &CROUCH_CURVE},
    {151, 151, "step_walk", "step_walk_plr", true, "gear_rattle_walk", "gear_rattle_plr_walk_r",
     "gear_rattle_plr_walk_l", FOOTSTEPS, &WALK_CURVE},
    {152, 152, "step_run", "step_run_plr", true, "gear_rattle_run", "gear_rattle_plr_run_r", "gear_rattle_plr_run_l",
     FOOTSTEPS, &WALK_CURVE},
    {153, 153, "step_sprint", "step_sprint_plr", true, "gear_rattle_sprint", "gear_rattle_plr_sprint_r",
     "gear_rattle_plr_sprint_l", FOOTSTEPS, nullptr},
    {154, 154, "step_jump", "step_jump_plr", false, "gear_rattle_jump", "gear_rattle_plr_jump", nullptr, NO_GATE,
     nullptr},
};

// Landings by weight (158 light .. 161 damage).
struct LandingSounds {
  const char* step;
  const char* stepPlayer;
  const char* gear;
  const char* gearPlayer;
  // One boost step serves the player and others alike, while the boost gear rattle below keeps a
  // separate player form.
  const char* boostStep;
  const char* boostGear;
  const char* boostGearPlayer;
};
// Indexed by event minus SND_MOVE_LAND_LIGHT, so 159 picks the second row. The order and number of
// rows must match the run of landing events.
constexpr LandingSounds LANDINGS_BY_WEIGHT[4] = {
    {"step_land_lt", "step_land_plr_lt", "gear_rattle_lt_land", "gear_rattle_plr_lt_land", "boost_land_surface_lt",
     "gear_rattle_lt_boost_land", "gear_rattle_plr_lt_boost_land"},
    {"step_land_med", "step_land_plr_med", "gear_rattle_med_land", "gear_rattle_plr_med_land",
     "boost_land_surface_med", "gear_rattle_med_boost_land", "gear_rattle_plr_med_boost_land"},
    {"step_land_hv", "step_land_plr_hv", "gear_rattle_hv_land", "gear_rattle_plr_hv_land", "boost_land_surface_hvy",
     "gear_rattle_hv_boost_land", "gear_rattle_plr_hv_boost_land"},
    {"step_land_damage", "step_land_plr_dmg", "gear_rattle_dmg_land", "gear_rattle_plr_dmg_land",
     "boost_land_surface_dmg", "gear_rattle_dmg_boost_land", "gear_rattle_plr_dmg_boost_land"},
};

// Crawling sounds that event 147 and the boost jump fades stop.
constexpr int32_t CRAWL_FADE_MS = 250;
constexpr int32_t BOOST_JUMP_FADE_MS = 500;
// The client game's entity kind that carries no gear.
constexpr int32_t NO_GEAR_ENTITY_KIND = 2;

// Mantle sounds waiting for their time.
constexpr int32_t MANTLE_QUEUE_SIZE = 8;
// The alias list is a borrowed pointer, so it has to stay valid until the sound plays or
// SND_ResetMovementSounds drops the entry.
struct ScheduledSound {
  // Absolute sound time in milliseconds. It may wrap, so compare it by difference and not with a
  // plain less-than.
  uint32_t due;
  int32_t localClientNum;
  int32_t entityNum;
  const SoundAliasList* list;
};

// One instance holds the installed hooks and the mantle schedule. Entries 0 to scheduledCount - 1
// are live; what lies behind them is stale.
struct MovementState {
  SndFoleyHooks foley;
  SndMovementHooks hooks;
  ScheduledSound scheduled[MANTLE_QUEUE_SIZE];
  int32_t scheduledCount;
};
MovementState g_move;

// A dvar that is not registered counts as open, so sounds are held back only by a setting that
// exists and is off.
bool gateOpen(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return !d || d->current.enabled;
}

// A missing name function and a null name both end as "default", so callers can format the result
// without a check.
const char* surfaceName(const char* (*names)(int32_t), int32_t surface) {
  const char* n = names ? names(surface) : nullptr;
  return n ? n : "default";
}

// Passes a null name on as a null list, which play and fade ignore; table entries without a sound
// thus need no special case.
const SoundAliasList* findNamed(const char* name) { return name ? SND_FindAliasList(name) : nullptr; }

// The entity's sound point (the world's origin without the client game).
void entityOrigin(int32_t localClientNum, int32_t entityNum, float* out) {
  // Zeroed before the hook is tried, so the caller gets defined values when no hook is installed.
  out[0] = out[1] = out[2] = 0.0f;
  const SndClientGameHooks& h = SND_GetClientGameHooks();
  float axis[3][3];
  if (h.entityOriginAndAxis) h.entityOriginAndAxis(localClientNum, entityNum, out, axis);
}

// A missing alias or hook is silence, not an error. The position is read at this moment, so a
// delayed mantle sound starts where the entity is when it plays, not where it was when queued.
void play(int32_t localClientNum, int32_t entityNum, const SoundAliasList* list, float volume) {
  const SndClientGameHooks& h = SND_GetClientGameHooks();
  if (!list || !h.playSoundAliasByNameScaled) return;
  float origin[3];
  entityOrigin(localClientNum, entityNum, origin);
  h.playSoundAliasByNameScaled(localClientNum, entityNum, origin, list, volume, 1.0f);
}

void fade(int32_t localClientNum, int32_t entityNum, const SoundAliasList* list, int32_t ms) {
  const SndClientGameHooks& h = SND_GetClientGameHooks();
  if (list && h.stopSoundAliasOnEntity) h.stopSoundAliasOnEntity(localClientNum, entityNum, list, ms);
}

bool carriesGear(int32_t localClientNum, int32_t entityNum) {
  const SndClientGameHooks& h = SND_GetClientGameHooks();
  // Without the hook the entity is taken to carry gear, so rattles play by default.
  return !h.entityType || h.entityType(localClientNum, entityNum) != NO_GEAR_ENTITY_KIND;
}

// Bit 0 picks the "_sup" names and bit 1 the "_big" slam names. Without the hook both are clear.
uint32_t boostFlags(int32_t localClientNum, int32_t entityNum) {
  return g_move.hooks.boostFlags ? g_move.hooks.boostFlags(localClientNum, entityNum) : 0;
}

// The boost sound, in its suppressed ("_sup") form when flag bit 0 is set.
const SoundAliasList* boostSound(const char* npc, const char* pc, bool isLocalPlayer, uint32_t flags) {
  char name[64];
  std::snprintf(name, sizeof(name), "%s%s", isLocalPlayer ? pc : npc, (flags & 1) ? "_sup" : "");
  return SND_FindAliasList(name);
}

// Fades both forms, since the flags read now may differ from those in force when the jump sound
// started, and nothing here remembers which form that was.
void fadeBoostJump(int32_t lc, int32_t ent, bool isLocalPlayer) {
  fade(lc, ent, boostSound("npc_boost_jump", "pc_boost_jump", isLocalPlayer, 0), BOOST_JUMP_FADE_MS);
  fade(lc, ent, boostSound("npc_boost_jump", "pc_boost_jump", isLocalPlayer, 1), BOOST_JUMP_FADE_MS);
}

}  // namespace

// ===========================================================================
// Names
// ===========================================================================

const char* SND_GetMovementEventName(int32_t event) {
  for (const EventName& e : EVENT_NAMES)
    if (e.event == event) return e.name;
  return "none";
}

int32_t SND_GetMovementEventByName(const char* name) {
  // 0 stands for no event, for a null name as well as an unknown one. Case does not matter in the
  // match.
  if (!name) return 0;
  for (const EventName& e : SCRIPT_NAMES)
    if (I_stricmp(e.name, name) == 0) return e.event;
  return 0;
}

// ===========================================================================
// Pending sounds and "foley"
// ===========================================================================

void SND_RecordMovementEvent(SndFoleyState* state, uint32_t event, int32_t surfaceType) {
  // The highest event number wins until SND_NotifyFoley clears it: with 151 pending, 159 replaces
  // it and a later 152 is ignored. Surface 0 records nothing.
  if (!state || surfaceType == 0 || event <= state->pendingEvent) return;
  state->pendingEvent = event;
  state->surfaceType = static_cast<uint32_t>(surfaceType);
}

// The record is copied, so the caller's struct need not outlive the call. Null clears every hook.
void SND_SetFoleyHooks(const SndFoleyHooks* hooks) { g_move.foley = hooks ? *hooks : SndFoleyHooks{}; }
const SndFoleyHooks& SND_GetFoleyHooks() { return g_move.foley; }

void SND_NotifyFoley(int32_t entityNum, SndFoleyState* state) {
  if (!state || state->pendingEvent == 0) return;
  const SndFoleyHooks& h = g_move.foley;
  // The three functions are needed together, while surfaceTypeName is optional because surfaceName
  // covers its absence.
  if (h.notify && h.addInt && h.addString) {
    // The order of these additions is the argument order of the notify, and their number must
    // equal the 3 passed with it.
    h.addInt(static_cast<int32_t>(state->footToggle));
    h.addString(surfaceName(h.surfaceTypeName, static_cast<int32_t>(state->surfaceType)));
    h.addString(SND_GetMovementEventName(static_cast<int32_t>(state->pendingEvent)));
    h.notify(entityNum, "foley", 3);
  }
  // Cleared even when the hooks are missing. A leftover event would otherwise block later ones
  // with lower numbers.
  state->pendingEvent = 0;
}

// ===========================================================================
// Playing
// ===========================================================================

void SND_SetMovementHooks(const SndMovementHooks* hooks) { g_move.hooks = hooks ? *hooks : SndMovementHooks{}; }
// Refers to the live record, so a later SND_SetMovementHooks shows through a reference already
// held.
const SndMovementHooks& SND_GetMovementHooks() { return g_move.hooks; }

namespace {
const HookRecordRegistration SND_FOLEY_HOOKS_RECORD{
    "SndFoleyHooks", [] { return hookRecord(&g_move.foley); },
    HOOK_MEMBERS(SndFoleyHooks, HOOK_LEVEL(addInt), HOOK_LEVEL(addString), HOOK_LEVEL(notify),
                 HOOK_LEVEL(surfaceTypeName))};
// The client game gives the surface names; the player's speed, the other
// entities' snapshot positions and the boost flags are not handed over yet.
const HookRecordRegistration SND_MOVEMENT_HOOKS_RECORD{
    "SndMovementHooks", [] { return hookRecord(&g_move.hooks); },
    HOOK_MEMBERS(SndMovementHooks, HOOK_LEVEL(surfaceTypeName), HOOK_UNOWNED(localPlayerSpeed),
                 HOOK_UNOWNED(snapshotPositions), HOOK_UNOWNED(boostFlags))};
}  // namespace

// Builds base, surface, then foot: "step_walk_plr" on a surface named "dirt" with foot 0 asks for
// "step_walk_plr_dirt_r". A negative foot adds no suffix, and any value above 0 is the left foot.
const SoundAliasList* SND_FindSurfaceSound(const char* base, int32_t surfaceType, int32_t foot) {
  if (!base) return nullptr;
  const char* bank = foot < 0 ? "" : (foot == 0 ? "_r" : "_l");
  char name[128];
  std::snprintf(name, sizeof(name), "%s_%s%s", base, surfaceName(g_move.hooks.surfaceTypeName, surfaceType), bank);
  // A surface without its own alias falls back to the default surface but keeps the foot suffix,
  // here "step_walk_plr_default_r". If that is missing too, the result is null.
  if (const SoundAliasList* list = SND_FindAliasList(name)) return list;
  std::snprintf(name, sizeof(name), "%s_default%s", base, bank);
  return SND_FindAliasList(name);
}

// The player's speed comes from a hook, that of others from the distance between two snapshots.
// With no data the speed is 0, which SND_PlayMovementSound then looks up as the first point of the
// curve.
float SND_GetMovementSpeedMph(int32_t localClientNum, int32_t entityNum, bool isLocalPlayer) {
  const SndMovementHooks& h = g_move.hooks;
  float inchesPerSecond = 0.0f;
  if (isLocalPlayer) {
    if (h.localPlayerSpeed) inchesPerSecond = h.localPlayerSpeed(localClientNum);
  } else if (h.snapshotPositions) {
    float previous[3], next[3];
    int32_t intervalMs = 0;
    // The positions are read only after the hook reports success, and the interval must be above 0
    // because it divides below.
    if (h.snapshotPositions(localClientNum, entityNum, previous, next, &intervalMs) && intervalMs > 0) {
      const float d[3] = {next[0] - previous[0], next[1] - previous[1], next[2] - previous[2]};
      // A move of 24 inches in 100 ms is 240 inches per second, or about 13.6 mph.
      inchesPerSecond = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * 1000.0f / static_cast<float>(intervalMs);
    }
  }
  return inchesPerSecond * INCHES_PER_SECOND_TO_MPH;
}

// Reads exactly four floats and stores them unclamped. They stay in force until set again;
// SND_ResetMovementSounds does not restore them.
bool SND_SetMovementCurveLevels(int32_t event, const float* levels) {
  if (!levels) return false;
  for (const MovementSounds& s : EVENT_SOUNDS) {
    // An event whose row has no curve, such as sprint (153), falls through to false and changes
    // nothing.
    if (event < s.first || event > s.last || !s.curve) continue;
    for (int i = 0; i < 4; ++i) s.curve->level[i] = levels[i];
    return true;
  }
  return false;
}

float SND_GetMovementVolumeScale(int32_t event, float mph) {
  for (const MovementSounds& s : EVENT_SOUNDS)
    if (event >= s.first && event <= s.last) return s.curve ? evalCurve(*s.curve, mph) : 1.0f;
  return 1.0f;
}

// The order matters: gates first, then the crawl fade, the boost moves, the landings and last the
// table, with a return after each match. Missing aliases are silent throughout.
void SND_PlayMovementSound(int32_t lc, int32_t ent, int32_t event, int32_t surfaceType, bool isLocalPlayer,
                           int32_t foot, bool noSpeedScaling) {
  SND_NoteCall("SND_PlayMovementSound", "%d %d %d %d %d %d %d", lc, ent, event, surfaceType, isLocalPlayer, foot,
               noSpeedScaling);
  // Any foot but 0 counts as left here, also a negative one, unlike in SND_FindSurfaceSound, where
  // negative means no foot suffix.
  const int32_t bank = foot == 0 ? 0 : 1;
  const bool gear = carriesGear(lc, ent);
  // 145 and 146 are left out, so the crouch rattles still play with footsteps off. 147 is inside,
  // so its fades are skipped as well.
  if ((event >= 137 && event <= 144) || (event >= 147 && event <= 153)) {
    if (!gateOpen("cg_footsteps")) return;
  }
  if (event >= SND_MOVE_LAND_LIGHT && event <= SND_MOVE_LAND_DAMAGE && !gateOpen("cg_landingSounds")) return;

  if (event == SND_MOVE_PRONE_EXIT_FADE) {
    if (isLocalPlayer) {
      // Stops the player's crawl sounds for the given foot. The names must match those event 148
      // starts, or the fade finds nothing to stop.
      fade(lc, ent, SND_FindSurfaceSound("step_prone_plr", surfaceType, bank), CRAWL_FADE_MS);
      fade(lc, ent, findNamed(bank == 0 ? "gear_rattle_plr_prone_r" : "gear_rattle_plr_prone_l"), CRAWL_FADE_MS);
    } else {
      // Others' steps are started without a foot suffix, so they are looked up the same way to be
      // stopped.
      fade(lc, ent, SND_FindSurfaceSound("step_prone", surfaceType, -1), CRAWL_FADE_MS);
      fade(lc, ent, findNamed("gear_rattle_prone"), CRAWL_FADE_MS);
    }
    return;
  }
  const uint32_t flags = boostFlags(lc, ent);
  switch (event) {
    case SND_MOVE_BOOST_JUMP:
      play(lc, ent, boostSound("npc_boost_jump", "pc_boost_jump", isLocalPlayer, flags), 1.0f);
      return;
    case SND_MOVE_BOOST_SLIDE:
      play(lc, ent, boostSound("npc_boost_slide", "pc_boost_slide", isLocalPlayer, flags), 1.0f);
      return;
    case SND_MOVE_BOOST_DODGE:
      // The dodge replaces a jump sound that may still be playing, so that one fades before the
      // new one starts.
      fadeBoostJump(lc, ent, isLocalPlayer);
      play(lc, ent, boostSound("npc_boost_dodge", "pc_boost_dodge", isLocalPlayer, flags), 1.0f);
      return;
    case SND_MOVE_BOOST_SLAM: {
      fadeBoostJump(lc, ent, isLocalPlayer);
      const SoundAliasList* step;
      // This value selects a fixed damage alias; the surface name and the flags play no part in
      // it.
      if (surfaceType == SND_MOVE_SLAM_DAMAGE_SURFACE) {
        step = findNamed(isLocalPlayer ? "pc_boost_slam_land_dmg_default" : "npc_boost_slam_land_dmg_default");
      } else {
        char base[64];
        // The suffixes come before the surface: flags 3 for another entity give
        // "npc_boost_slam_land_big_sup", to which SND_FindSurfaceSound adds the surface. Swapping
        // them would ask for other aliases.
        std::snprintf(base, sizeof(base), "%s%s%s", isLocalPlayer ? "pc_boost_slam_land" : "npc_boost_slam_land",
                      (flags & 2) ? "_big" : "", (flags & 1) ? "_sup" : "");
        step = SND_FindSurfaceSound(base, surfaceType, -1);
      }
      play(lc, ent, step, 1.0f);
      if (gear) play(lc, ent, findNamed(isLocalPlayer ? "gear_rattle_plr_slam_land" : "gear_rattle_slam_land"), 1.0f);
      return;
    }
    default:
      break;
  }
  if (event >= SND_MOVE_LAND_LIGHT && event <= SND_MOVE_LAND_DAMAGE) {
    fadeBoostJump(lc, ent, isLocalPlayer);
    // The range check above keeps the index between 0 and 3.
    const LandingSounds& l = LANDINGS_BY_WEIGHT[event - SND_MOVE_LAND_LIGHT];
    const SndClientGameHooks& h = SND_GetClientGameHooks();
    // Without the hook the landing is an ordinary one.
    const bool boost = h.isEntityBoostMode && h.isEntityBoostMode(lc, ent);
    const char* step = boost ? l.boostStep : (isLocalPlayer ? l.stepPlayer : l.step);
    const char* rattle = boost ? (isLocalPlayer ? l.boostGearPlayer : l.boostGear) : (isLocalPlayer ? l.gearPlayer : l.gear);
    play(lc, ent, SND_FindSurfaceSound(step, surfaceType, -1), 1.0f);
    if (gear) play(lc, ent, findNamed(rattle), 1.0f);
    return;
  }
  for (const MovementSounds& s : EVENT_SOUNDS) {
    if (event < s.first || event > s.last) continue;
    // With scaling off or no curve, the speed hooks are not called at all.
    const float volume =
        noSpeedScaling || !s.curve ? 1.0f : evalCurve(*s.curve, SND_GetMovementSpeedMph(lc, ent, isLocalPlayer));
    const char* step = isLocalPlayer ? s.stepPlayer : s.step;
    // A foot suffix is used only for the player and only in rows marked playerFeet, such as walk;
    // the player's jump and prone drop have a single form.
    if (step) play(lc, ent, SND_FindSurfaceSound(step, surfaceType, isLocalPlayer && s.playerFeet ? bank : -1), volume);
    // Run (152) on the left foot gives "gear_rattle_plr_run_l". Jump (154) has no left form, so
    // either foot gives "gear_rattle_plr_jump".
    const char* rattle = isLocalPlayer ? (bank == 1 && s.gearPlayerLeft ? s.gearPlayerLeft : s.gearPlayerRight) : s.gear;
    if (rattle && gear) play(lc, ent, findNamed(rattle), volume);
    return;
  }
}

// Other entities get just a gear rattle, at once. The player gets a rattle and the mantle alias of
// the type, which may be delayed to fit the animation's pace.
void SND_PlayMantleSound(int32_t lc, int32_t ent, int32_t event, int32_t mantleType, bool isLocalPlayer, float rate) {
  SND_NoteCall("SND_PlayMantleSound", "%d %d %d %d %d %g", lc, ent, event, mantleType, isLocalPlayer, rate);
  if (event < SND_MOVE_MANTLE_UP_HIGH || event > SND_MOVE_MANTLE_OVER_LOW) return;
  const bool gear = carriesGear(lc, ent);
  if (!isLocalPlayer) {
    if (gear) play(lc, ent, findNamed("gear_rattle_mantle"), 1.0f);
    return;
  }
  // The player's high mantle over has no rattle here, but its mantle alias below still plays.
  if (event != SND_MOVE_MANTLE_OVER_HIGH && gear) play(lc, ent, findNamed("gear_rattle_plr_mantle"), 1.0f);
  const SndClientGameHooks& h = SND_GetClientGameHooks();
  const SoundAliasList* list = h.mantleSoundAlias ? h.mantleSoundAlias(mantleType) : nullptr;
  if (!list) return;
  const float seconds = h.mantleSoundDelay ? h.mantleSoundDelay(mantleType) : 0.0f;
  // A rate that is not above 0 plays at the normal pace.
  const float pace = rate > 0.0f ? rate : 1.0f;
  // A higher rate shortens the wait: 0.5 seconds at rate 2 gives 250 ms.
  const float ms = seconds / pace * 1000.0f;
  // The range is tested before the cast, since converting a negative, NaN or oversized float to
  // unsigned is undefined. Such values, and delays under 1 ms, become 0 and play at once.
  const uint32_t delay = ms > 0.0f && ms < 60000.0f ? static_cast<uint32_t>(ms) : 0;
  if (delay == 0) {
    play(lc, ent, list, 1.0f);
    return;
  }
  // A full schedule drops the newest sound (never fatal).
  if (g_move.scheduledCount >= MANTLE_QUEUE_SIZE) return;
  // The sum may wrap past the 32-bit range; SND_UpdateMovementSounds allows for that.
  g_move.scheduled[g_move.scheduledCount++] = ScheduledSound{SND_GetSoundTime() + delay, lc, ent, list};
}

// Plays what is due and packs the rest to the front in the same array, keeping their order.
void SND_UpdateMovementSounds() {
  const uint32_t now = SND_GetSoundTime();
  int32_t kept = 0;
  for (int32_t i = 0; i < g_move.scheduledCount; ++i) {
    // Copied out, as the packing below writes into the same array. kept never passes i, so an
    // entry not yet looked at is not overwritten.
    const ScheduledSound s = g_move.scheduled[i];
    // The signed difference survives the wrap of the clock: with due at 0xFFFFFFFB and now at 5 it
    // is 10, so the sound plays. A plain comparison would hold it back.
    if (static_cast<int32_t>(now - s.due) >= 0)
      play(s.localClientNum, s.entityNum, s.list, 1.0f);
    else
      g_move.scheduled[kept++] = s;
  }
  g_move.scheduledCount = kept;
}

void SND_ResetMovementSounds() {
  SND_NoteCall("SND_ResetMovementSounds");
  // Waiting sounds are dropped without being played. Hooks and curve levels stay as they are.
  g_move.scheduledCount = 0;
}
