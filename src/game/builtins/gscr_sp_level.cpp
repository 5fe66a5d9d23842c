// Single-player builtins of the mission's end and the change to the next
// map, cinematic playback, vision sets, the sun and the other world values
// the client reads from configuration strings, and a few entity queries.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/dvars/dvar.h"
#include "core/text/com_string.h"
#include "game/ai/actor.h"
#include "game/ai/sentient.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_shared.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_cinematic_hooks.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "script/scr_stack.h"

using gscr::fail;

namespace {

// Configuration strings of the world values.
constexpr int32_t CS_SUN_LIGHT = 2;
// These numbers are the slots the client reads the values from, so one may not be changed on the
// game side alone.
constexpr int32_t CS_RENDER_FLOAT = 3;
constexpr int32_t CS_SUN_DIRECTION = 5;
constexpr int32_t CS_CLIENT_MODE = 6;
constexpr int32_t CS_CLIENT_VECTORS = 7;
constexpr int32_t CS_CONFIG_FLAG8 = 8;
// The start flag slots are written only through setStartFlag, which limits them to the level's
// setup.
constexpr int32_t CS_START_FLAG2424 = 2424;
constexpr int32_t CS_START_FLAG2425 = 2425;
constexpr int32_t CS_START_FLAG2427 = 2427;

// The defaults stand in for omitted script arguments. They are already in milliseconds, whereas
// scripts pass seconds.
constexpr int32_t DEFAULT_CHANGE_LEVEL_DELAY_MS = 1000;
constexpr int32_t DEFAULT_VISION_TRANSITION_MS = 1000;
constexpr int32_t DEFAULT_FUSE_MS = 5000;
// Multiplying turns radians into degrees, as GetSunAngles does; dividing goes the other way, as
// anglesForward does.
constexpr float DEG_PER_RAD = 180.0f / 3.1415927f;
// How blurred and how slow the world ends when the mission fails.
constexpr float MISSION_FAILED_BLUR = 3.0f;
constexpr float MISSION_FAILED_TIME_SCALE = 0.25f;

// Cinematic queue flags.
constexpr uint32_t CIN_FLAG1 = 1;
constexpr uint32_t CIN_FLAG2 = 2;
// Not a single bit: 14 is 8 + 4 + 2, so it includes CIN_FLAG2 but not CIN_FLAG1.
constexpr uint32_t CIN_FLAG14 = 14;
constexpr uint32_t CIN_FLAG16 = 16;
constexpr uint32_t CIN_FLAG512 = 512;
// The pause state handed to the cinematic hook; 0 releases it.
constexpr int32_t CINEMATIC_HELD = 2;

// The index is the vision set kind, shared with the arrays in the level and in the player's
// client. The script methods below pass it as a bare number, 3 for "visionset_missilecam", so the
// order is fixed.
const char* const VISION_SET_COMMANDS[VISION_SET_KIND_COUNT] = {
    "visionset_naked", "visionset_script",  "visionset_night", "visionset_missilecam",
    "visionset_thermal", "visionset_pain", "visionset_water", "visionset_overdrive"};

// The map's sun: its colour times its intensity and its unit direction.
struct MapSun {
  // Until GScr_SetMapSun is called the sun is white and shines straight down.
  float color[3] = {1.0f, 1.0f, 1.0f};
  float direction[3] = {0.0f, 0.0f, -1.0f};
};
// Holds the map's own sun. The script setters write configuration strings and leave this alone, so
// GetSunLight, GetSunDirection and GetSunAngles still report the map's values after a script has
// overridden them.
MapSun g_mapSun;

// The hook table itself has to exist before these builtins run. Its single entries may be null,
// and callers test each one before the call.
const GServerHooks& hooks() { return *G_GetServerHooks(); }
const GCinematicHooks& cinematics() { return *G_GetCinematicHooks(); }

// G_MissionFailed sets this to 1. While it is not 0, level changes, mission victory and a second
// failure sequence are turned away.
bool reloading() { return Dvar_GetIntByName("g_reloading") != 0; }

// The local player's health decides whether the mission may still end.
bool playerDead() {
  // Entity 0 is the local player. A missing or unused slot counts as dead.
  const GameEntity* player = G_GetEntity(0);
  return !player || !player->inUse || player->health <= 0;
}

// Seconds of argument `index` as whole milliseconds; false after the script
// error of a negative delay.
bool delayArg(uint32_t index, int32_t* out) {
  const float seconds = Scr_GetFloat(index);
  // Rounds to the nearest millisecond before the sign is tested. A delay of -0.0004 seconds
  // becomes 0 and is accepted; -0.001 becomes -1 and is refused. On refusal the caller's default
  // stays untouched.
  const int32_t ms = gscr::saturatedInt(std::floor(seconds * 1000.0f + 0.5f));
  if (ms < 0) return fail("the delay may not be negative");
  *out = ms;
  return true;
}

// The field must be G_MAP_NAME_SIZE bytes long, as the pointer carries no size. A longer name is
// cut and still terminated.
void setNextMap(char* field, const char* name) { std::snprintf(field, G_MAP_NAME_SIZE, "%s", name); }

// Returns false when the change did not start (script error or refusal).
bool changeLevel() {
  LevelLocals* level = G_GetLevel();
  // A dead player or a running reload refuses the change quietly, before any argument is read; the
  // false return is the only sign of it.
  if (playerDead() || reloading()) return false;
  const uint32_t count = Scr_GetNumParam();
  int32_t delay = DEFAULT_CHANGE_LEVEL_DELAY_MS;
  const std::string map = Scr_GetString(0);
  if (count >= 2) level->persist = Scr_GetInt(1);
  if (count >= 3 && !delayArg(2, &delay)) return false;
  // The request is checked by G_RequestChangeLevel; its refusal is reported to the script as a bad
  // map name.
  if (!G_RequestChangeLevel(map.c_str(), delay)) return fail(va("ChangeLevel: '%s' is not a map name", map.c_str()));
  return true;
}

// A zero vector is left as it is, which avoids dividing by zero, so the result has length 1 or 0.
// For example (0, 3, 4) becomes (0, 0.6, 0.8).
void normalize(float* v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length > 0.0f)
    for (int i = 0; i < 3; ++i) v[i] /= length;
}

// Takes pitch and yaw in degrees; roll does not affect the direction and is ignored. Positive
// pitch points down: (90, 0, 0) gives (0, 0, -1), and (0, 90, 0) gives (0, 1, 0).
void anglesForward(const float* angles, float* out) {
  const float pitch = angles[0] / DEG_PER_RAD;
  const float yaw = angles[1] / DEG_PER_RAD;
  out[0] = std::cos(pitch) * std::cos(yaw);
  out[1] = std::cos(pitch) * std::sin(yaw);
  out[2] = -std::sin(pitch);
}

// The name is always argument 0, so callers check the argument count first. Without a hook the
// request is dropped and no error is raised.
void queueCinematic(uint32_t flags, float rate) {
  const std::string name = Scr_GetString(0);
  if (cinematics().cinematicQueue) cinematics().cinematicQueue(name.c_str(), flags, rate);
}

void setVisionSet(int32_t kind) {
  const uint32_t count = Scr_GetNumParam();
  int32_t ms = DEFAULT_VISION_TRANSITION_MS;
  // With one argument the default of 1000 ms stays; 0.5 seconds becomes 500. Any other count is an
  // error that names the command.
  if (count == 2) ms = gscr::saturatedInt(std::floor(Scr_GetFloat(1) * 1000.0f + 0.5f));
  else if (count != 1) {
    fail(va("USAGE: %s( <name>, [transition seconds] )", VISION_SET_COMMANDS[kind]));
    return;
  }
  const std::string name = Scr_GetString(0);
  LevelLocals* level = G_GetLevel();
  // A missing hook counts as no co-op game, so the values are then remembered.
  const bool coop = hooks().coopPlayerCount && hooks().coopPlayerCount() > 0;
  // Kept for the save: the level remembers each kind's last set, and so
  // does the local player's client.
  if (level->started && !coop) {
    level->visionSets[kind].transitionMs = ms;
    // The remembered copies are cut to VISION_SET_NAME_SIZE, while the command below carries the
    // whole name.
    std::snprintf(level->visionSets[kind].name, VISION_SET_NAME_SIZE, "%s", name.c_str());
    if (GameEntity* player = G_GetEntity(0); player && player->client) {
      player->client->visionTransitionMs[kind] = ms;
      std::snprintf(player->client->visionName[kind], VISION_SET_NAME_SIZE, "%s", name.c_str());
    }
  }
  // Sent in every case, also when the level has not started or a co-op game kept the values from
  // being stored.
  G_SendServerCommand(-1, va("%s \"%s\" %i", VISION_SET_COMMANDS[kind], name.c_str(), ms));
}

void setStartFlag(int32_t index) {
  // Either condition is enough: the level still initializing, or entities being spawned. Later
  // calls are a script error and leave the string unchanged.
  if (!G_GetLevel()->initializing && !G_IsSpawning()) {
    fail("this flag may only be set while the level is set up");
    return;
  }
  G_SetConfigstring(index, "1");
}

}  // namespace

void GScr_SetMapSun(const float* color, const float* direction) {
  std::memcpy(g_mapSun.color, color, sizeof(g_mapSun.color));
  std::memcpy(g_mapSun.direction, direction, sizeof(g_mapSun.direction));
  // Normalized on storing, so the getters need not do it; GScr_GetSunAngles relies on unit length.
  // The colour is kept as given. Both pointers must lead to three floats.
  normalize(g_mapSun.direction);
}

void GScr_GetMapSun(float* color, float* direction) {
  std::memcpy(color, g_mapSun.color, sizeof(g_mapSun.color));
  std::memcpy(direction, g_mapSun.direction, sizeof(g_mapSun.direction));
}

// ======== level end and change ========

void GScr_ChangeLevel(ScrEntRef, uint32_t) { changeLevel(); }

void GScr_ChangeLevelWithVictory(ScrEntRef, uint32_t) {
  // With at most two arguments the delay that changeLevel would read as its third never arrives,
  // so this change uses the default of 1000 ms.
  if (Scr_GetNumParam() > 2) {
    fail("USAGE: ChangeLevelWithVictory( <map>, [persist] )");
    return;
  }
  // Victory is recorded only if the change really started; a dead player or a bad map name leaves
  // it unset.
  if (changeLevel()) G_GetLevel()->victory = 1;
}

void G_MissionFailed() {
  // One reload at a time; the special modes end a failed mission their
  // own way.
  if (reloading() || Dvar_GetBoolByName("specialops") || Dvar_GetBoolByName("arcademode")) return;
  // Set before anything else is sent, so that every later call returns at the test above and
  // neither moves the reload time nor repeats the effects.
  Dvar_SetIntByName("g_reloading", 1);
  LevelLocals* level = G_GetLevel();
  const int32_t delay = Dvar_GetIntByName("g_deathDelay");
  // An absolute level time: failing at 20000 with a delay of 2000 sets 22000. The same delay is
  // used for the effects below, so they end when the reload is due.
  level->reloadTime = level->time + delay;
  // The world fades out and slows down, blurred, over the delay.
  G_SendServerCommand(-1, va("snd_fade 0 %i", delay));
  // Has to go before scr_blur, since clearing afterwards would take away the blur just asked for.
  G_SendServerCommand(-1, "clear_blur");
  G_SendServerCommand(-1, va("scr_blur %i %f %i %i", delay, MISSION_FAILED_BLUR, 0, 1));
  // Time runs from full speed down to a quarter of it over the delay.
  G_SendServerCommand(-1, va("time_slow %i %f %f", delay, 1.0f, MISSION_FAILED_TIME_SCALE));
}

void GScr_MissionFailed(ScrEntRef, uint32_t) {
  G_MissionFailed();
  // Set in any case, also when G_MissionFailed returned early because of a running reload or one
  // of the special modes.
  G_GetLevel()->failure = 1;
}

void GScr_MissionVictory(ScrEntRef, uint32_t) {
  // Only a running reload blocks the victory; unlike changeLevel, the player's health is not
  // tested.
  if (reloading()) return;
  LevelLocals* level = G_GetLevel();
  const uint32_t count = Scr_GetNumParam();
  const std::string map = Scr_GetString(0);
  int32_t delay = DEFAULT_CHANGE_LEVEL_DELAY_MS;
  // A negative delay returns before the level is touched, so no half-prepared change is left
  // behind.
  if (count >= 2 && !delayArg(1, &delay)) return;
  // The third argument counts by being present; its value is not read. A g_changelevel_time above
  // 0, in seconds, then replaces the delay: 3 gives 3000 ms.
  if (count >= 3) {
    const int32_t changeTime = Dvar_GetIntByName("g_changelevel_time");
    if (changeTime > 0) delay = changeTime * 1000;
  }
  // The change is only noted here, as start time and delay with the map's name; nothing is loaded
  // in this call.
  level->changeLevelPending = 1;
  level->changeLevelTime = level->time;
  level->changeLevelDelay = delay;
  setNextMap(level->victoryMap, map.c_str());
  level->victory = 1;
}

void GScr_SetStartFlag2425(ScrEntRef, uint32_t) { setStartFlag(CS_START_FLAG2425); }
void GScr_SetStartFlag2427(ScrEntRef, uint32_t) { setStartFlag(CS_START_FLAG2427); }
void GScr_SetStartFlag2424(ScrEntRef, uint32_t) { setStartFlag(CS_START_FLAG2424); }

void GScr_SetCompassShowAllActors(ScrEntRef, uint32_t) { G_GetLevel()->compass = Scr_GetInt(0) != 0 ? 1 : 0; }

// ======== cinematics ========

void GScr_PlayCinematic(ScrEntRef, uint32_t) {
  const uint32_t count = Scr_GetNumParam();
  if (!gscr::countAtLeast(1, "USAGE: PlayCinematic( <name>, [flag], [rate], [flag] )")) return;
  uint32_t flags = 0;
  // The arguments are ordered flag, rate, flag here, while the other play methods take the rate
  // second. With both flags on, 16 and 512 combine to 528.
  if (count > 1 && Scr_GetInt(1) != 0) flags |= CIN_FLAG16;
  const float rate = count > 2 ? Scr_GetFloat(2) : 1.0f;
  if (count > 3 && Scr_GetInt(3) != 0) flags |= CIN_FLAG512;
  queueCinematic(flags, rate);
}

void GScr_PlayCinematicFlags1(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(1, "USAGE: PlayCinematic( <name>, [rate] )")) return;
  // The rate is read only when exactly two arguments came; otherwise it is 1.
  queueCinematic(CIN_FLAG1, Scr_GetNumParam() == 2 ? Scr_GetFloat(1) : 1.0f);
}

namespace {
void playWithFlags(uint32_t flags) {
  const uint32_t count = Scr_GetNumParam();
  if (!gscr::countAtLeast(1, "USAGE: PlayCinematic( <name>, [rate], [flag] )")) return;
  const float rate = count > 1 ? Scr_GetFloat(1) : 1.0f;
  // Added to the caller's fixed flags in this function's own copy: 14 becomes 526.
  if (count > 2 && Scr_GetInt(2) != 0) flags |= CIN_FLAG512;
  queueCinematic(flags, rate);
}
}  // namespace

void GScr_PlayCinematicFlags2(ScrEntRef, uint32_t) { playWithFlags(CIN_FLAG2); }
void GScr_PlayCinematicFlags14(ScrEntRef, uint32_t) { playWithFlags(CIN_FLAG14); }

void GScr_IsCinematicPlaying(ScrEntRef, uint32_t) {
  // A hook that is not set answers 0 instead of raising an error; the three queries below do the
  // same.
  Scr_AddInt(cinematics().cinematicPlayingOrPending && cinematics().cinematicPlayingOrPending() ? 1 : 0);
}
void GScr_IsCinematicOpen(ScrEntRef, uint32_t) { Scr_AddInt(cinematics().cinematicOpen && cinematics().cinematicOpen() ? 1 : 0); }
void GScr_GetCinematicFrame(ScrEntRef, uint32_t) {
  const bool open = cinematics().cinematicOpen && cinematics().cinematicOpen();
  // A closed cinematic also gives 0, the same as frame 0, so a script that must tell them apart
  // has to ask IsCinematicOpen.
  Scr_AddInt(open && cinematics().cinematicFrame ? static_cast<int32_t>(cinematics().cinematicFrame()) : 0);
}
void GScr_GetCinematicTime(ScrEntRef, uint32_t) {
  const bool open = cinematics().cinematicOpen && cinematics().cinematicOpen();
  Scr_AddInt(open && cinematics().cinematicTime ? static_cast<int32_t>(cinematics().cinematicTime()) : 0);
}

void GScr_StopCinematic(ScrEntRef, uint32_t) {
  if (!gscr::countIs(0, "USAGE: StopCinematic()")) return;
  if (cinematics().cinematicStop) cinematics().cinematicStop();
}

void GScr_PauseCinematic(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: PauseCinematic( <pause> )")) return;
  // Only a value above 0 holds the cinematic; 0 and negative values release it.
  const int32_t state = Scr_GetInt(0) > 0 ? CINEMATIC_HELD : 0;
  if (cinematics().cinematicSetPause) cinematics().cinematicSetPause(state, true);
}

// ======== vision sets ========

void GScr_SetVisionSetScript(ScrEntRef, uint32_t) { setVisionSet(1); }
void GScr_SetVisionSetNight(ScrEntRef, uint32_t) { setVisionSet(2); }
void GScr_SetVisionSetMissileCam(ScrEntRef, uint32_t) { setVisionSet(3); }
void GScr_SetVisionSetThermal(ScrEntRef, uint32_t) { setVisionSet(4); }
void GScr_SetVisionSetPain(ScrEntRef, uint32_t) { setVisionSet(5); }
void GScr_SetVisionSetWater(ScrEntRef, uint32_t) { setVisionSet(6); }
void GScr_SetVisionSetOverdrive(ScrEntRef, uint32_t) { setVisionSet(7); }

// ======== sun and world values ========

void GScr_GetSunLight(ScrEntRef, uint32_t) {
  if (!gscr::countIs(0, "USAGE: GetSunLight()")) return;
  // The colour is returned as an array of three floats in the order red, green, blue, whereas the
  // direction comes back as a vector.
  Scr_MakeArray();
  for (const float c : g_mapSun.color) gscr::appendFloat(c);
}

void GScr_GetSunDirection(ScrEntRef, uint32_t) {
  if (!gscr::countIs(0, "USAGE: GetSunDirection()")) return;
  Scr_AddVector(g_mapSun.direction);
}

void GScr_GetSunAngles(ScrEntRef, uint32_t) {
  if (!gscr::countIs(0, "USAGE: GetSunAngles()")) return;
  const float* d = g_mapSun.direction;
  // The reverse of anglesForward: its z is the negated sine of the pitch, so straight down gives
  // 90 degrees. The limits keep a value rounded slightly past 1 from turning asin into a NaN.
  const float pitch = std::asin(std::fmax(-1.0f, std::fmin(1.0f, -d[2])));
  const float c = std::cos(pitch);
  float yaw = 0.0f;
  // Looking straight up or down, the cosine is almost 0 and the yaw has no meaning. It stays 0 and
  // the division below is avoided.
  if (std::fabs(c) > 0.0001f) {
    yaw = std::acos(std::fmax(-1.0f, std::fmin(1.0f, d[0] / c)));
    if (yaw > 3.1415927f) yaw = 3.1415927f;
    // acos yields only 0 to 180 degrees, so the side comes from y. The direction (0, -1, 0) has
    // pitch 0 and acos(0) = 90, which turns into -90.
    if (d[1] * c < 0.0f) yaw = -yaw;
  }
  const float angles[3] = {pitch * DEG_PER_RAD, yaw * DEG_PER_RAD, 0.0f};
  Scr_AddVector(angles);
}

void GScr_SetSunLight(ScrEntRef, uint32_t) {
  if (!gscr::countIs(3, "USAGE: SetSunLight( <r>, <g>, <b> )")) return;
  // The "%g" format keeps six significant digits, so the client may get slightly rounded values.
  // The colour is passed on without limits.
  G_SetConfigstring(CS_SUN_LIGHT, va("%g %g %g", Scr_GetFloat(0), Scr_GetFloat(1), Scr_GetFloat(2)));
}

void GScr_ResetSunLight(ScrEntRef, uint32_t) {
  if (gscr::countIs(0, "USAGE: ResetSunLight()")) G_SetConfigstring(CS_SUN_LIGHT, "");
}

void GScr_SetSunDirection(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: SetSunDirection( <direction> )")) return;
  float d[3];
  Scr_GetVector(0, d);
  normalize(d);
  // This slot carries three forms: three numbers here, eight from LerpSunDirection and ten from
  // LerpSunAngles. Each write replaces the one before, so setting a direction ends a running
  // lerp's entry.
  G_SetConfigstring(CS_SUN_DIRECTION, va("%g %g %g", d[0], d[1], d[2]));
}

void GScr_LerpSunDirection(ScrEntRef, uint32_t) {
  if (!gscr::countIs(3, "USAGE: LerpSunDirection( <from>, <to>, <seconds> )")) return;
  float from[3];
  float to[3];
  Scr_GetVector(0, from);
  Scr_GetVector(1, to);
  normalize(from);
  normalize(to);
  const float seconds = Scr_GetFloat(2);
  // The negated comparison refuses a NaN along with times that are too short.
  if (!(seconds > 0.001f)) {
    fail("LerpSunDirection: the time must be above 0.001 seconds");
    return;
  }
  const int32_t now = G_GetTime();
  // Start and end are absolute level times, so the client can work out the progress by itself: 2.5
  // seconds from level time 5000 are sent as 5000 and 7500.
  G_SetConfigstring(CS_SUN_DIRECTION, va("%g %g %g %g %g %g %d %d", from[0], from[1], from[2], to[0], to[1], to[2], now,
                                         now + gscr::saturatedInt(seconds * 1000.0f)));
}

void GScr_LerpSunAngles(ScrEntRef, uint32_t) {
  const uint32_t count = Scr_GetNumParam();
  if (count < 3 || count > 5) {
    fail("USAGE: LerpSunAngles( <from>, <to>, <seconds>, [ease in], [ease out] )");
    return;
  }
  float fromAngles[3];
  float toAngles[3];
  Scr_GetVector(0, fromAngles);
  Scr_GetVector(1, toAngles);
  const float seconds = Scr_GetFloat(2);
  const float easeIn = count > 3 ? Scr_GetFloat(3) : 0.0f;
  const float easeOut = count > 4 ? Scr_GetFloat(4) : 0.0f;
  if (!(seconds > 0.001f)) {
    fail("LerpSunAngles: the time must be above 0.001 seconds");
    return;
  }
  // Both eases must fit into the time together: 1 and 1 in 2 seconds pass, 1.5 and 1 do not.
  if (easeIn < 0.0f || easeOut < 0.0f || easeIn + easeOut > seconds) {
    fail("LerpSunAngles: the ease times must be positive and fit the time");
    return;
  }
  float from[3];
  float to[3];
  // The sines and cosines already give a vector of unit length, so normalize is not needed here.
  anglesForward(fromAngles, from);
  anglesForward(toAngles, to);
  const int32_t now = G_GetTime();
  // Start and end are absolute times, but the two ease values at the end are durations in
  // milliseconds.
  G_SetConfigstring(CS_SUN_DIRECTION,
                    va("%g %g %g %g %g %g %d %d %d %d", from[0], from[1], from[2], to[0], to[1], to[2], now,
                       now + gscr::saturatedInt(seconds * 1000.0f), gscr::saturatedInt(easeIn * 1000.0f),
                       gscr::saturatedInt(easeOut * 1000.0f)));
}

void GScr_ResetSunDirection(ScrEntRef, uint32_t) {
  if (gscr::countIs(0, "USAGE: ResetSunDirection()")) G_SetConfigstring(CS_SUN_DIRECTION, "");
}

void GScr_SetRenderFloatConfig(ScrEntRef, uint32_t) {
  if (gscr::countIs(1, "USAGE: SetRenderFloatConfig( <value> )"))
    G_SetConfigstring(CS_RENDER_FLOAT, va("%g", Scr_GetFloat(0)));
}

void GScr_GetRenderFloatConfig(ScrEntRef, uint32_t) {
  if (!gscr::countIs(0, "USAGE: GetRenderFloatConfig()")) return;
  char text[64];
  G_GetConfigstring(CS_RENDER_FLOAT, text, sizeof(text));
  // Reads back what was written as text, so 0.1234567 returns as 0.123457. Text that does not
  // begin with a number gives 0.
  Scr_AddFloat(static_cast<float>(std::atof(text)));
}

void GScr_SetConfigFlag8(ScrEntRef, uint32_t) {
  if (gscr::countIs(1, "USAGE: SetConfigFlag8( <on> )")) G_SetConfigstring(CS_CONFIG_FLAG8, Scr_GetInt(0) ? "1" : "");
}

// The three mode methods share one slot, so the modes exclude each other and the last call wins.
void GScr_SetClientModeConfig1(ScrEntRef, uint32_t) { G_SetConfigstring(CS_CLIENT_MODE, "1"); }
void GScr_SetClientModeConfig2(ScrEntRef, uint32_t) { G_SetConfigstring(CS_CLIENT_MODE, "2"); }
void GScr_ClearClientModeConfig(ScrEntRef, uint32_t) { G_SetConfigstring(CS_CLIENT_MODE, ""); }

void GScr_SetClientVectorsConfig(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: SetClientVectorsConfig( <a>, <b> )")) return;
  float a[3];
  float b[3];
  Scr_GetVector(0, a);
  Scr_GetVector(1, b);
  // Six numbers, the first vector before the second, sent as given without normalizing.
  G_SetConfigstring(CS_CLIENT_VECTORS, va("%g %g %g %g %g %g", a[0], a[1], a[2], b[0], b[1], b[2]));
}

// ======== entity queries ========

void GScr_GetEyeTagPosition(ScrEntRef self, uint32_t) {
  const GameEntity* ent = GetEntity(self);
  if (!ent) return;
  float eye[3];
  GScr_GetEyePosition(ent, eye);
  Scr_AddVector(eye);
}

void GScr_GetSentientViewOrigin(ScrEntRef self, uint32_t) {
  const GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // An answer needs the sentient record, whereas the eye query above takes any entity.
  if (!ent->sentient) {
    fail(va("entity %d is not a sentient", ent->number));
    return;
  }
  float origin[3];
  Sentient_GetHeadPosition(ent->sentient, origin);
  Scr_AddVector(origin);
}

void GScr_SetEntityFlag80000(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  if (Scr_GetInt(0) != 0) ent->flags |= FL_SCRIPT_BIT80000;
  else ent->flags &= ~FL_SCRIPT_BIT80000;
}

void GScr_GetFxVisibility(ScrEntRef, uint32_t) {
  float start[3];
  float end[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, end);
  Scr_AddFloat(G_FxVisibility(start, end));
}

// ======== grenades ========

namespace {

// The actor a grenade method runs on, with its grenade weapon; null after
// a script error.
GameEntity* grenadeThrower(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return nullptr;
  // The actor is tested before its weapon is read, and weapon 0 counts as none. After a non-null
  // return callers may use ent->actor without testing it again.
  if (!ent->actor || !ent->actor->grenadeweapon) {
    fail(va("entity %d is not an actor with a grenade weapon", ent->number));
    return nullptr;
  }
  return ent;
}

int32_t fuseArg(uint32_t index) {
  // The index has to be below the argument count for the fuse to be read: 2.5 seconds becomes
  // 2500, and an omitted fuse 5000 ms.
  return Scr_GetNumParam() > index ? gscr::saturatedInt(Scr_GetFloat(index) * 1000.0f) : DEFAULT_FUSE_MS;
}

}  // namespace

void GScr_ThrowGrenadeAtTarget(ScrEntRef self, uint32_t) {
  const uint32_t count = Scr_GetNumParam();
  // The count is checked before the entity, so a wrong call reports its usage even on an entity
  // that is no actor.
  if (count < 2 || count > 4) {
    fail("USAGE: <actor> ThrowGrenadeAtTarget( <start>, <target>, [fuse], [solve] )");
    return;
  }
  GameEntity* ent = grenadeThrower(self);
  if (!ent) return;
  float start[3];
  float target[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, target);
  const int32_t fuse = fuseArg(2);
  // On unless a fourth argument turns it off, and giving that one means giving the fuse as well.
  const bool solve = count == 4 ? Scr_GetInt(3) != 0 : true;
  const uint32_t weapon = static_cast<uint32_t>(ent->actor->grenadeweapon);
  GameEntity* grenade = GScr_LaunchGrenade(ent, start, target, nullptr, weapon, fuse, solve);
  // When no grenade was made, nothing is pushed and the script gets no entity back.
  if (grenade) Scr_AddEntity(grenade);
}

void GScr_ThrowGrenadeWithVelocity(ScrEntRef self, uint32_t) {
  const uint32_t count = Scr_GetNumParam();
  if (count < 2 || count > 3) {
    fail("USAGE: <actor> ThrowGrenadeWithVelocity( <start>, <velocity>, [fuse] )");
    return;
  }
  GameEntity* ent = grenadeThrower(self);
  if (!ent) return;
  float start[3];
  float velocity[3];
  Scr_GetVector(0, start);
  Scr_GetVector(1, velocity);
  const uint32_t weapon = static_cast<uint32_t>(ent->actor->grenadeweapon);
  // The velocity goes on as the script gave it; no target is involved, unlike the method above.
  GameEntity* grenade = G_FireGrenade(ent, start, velocity, weapon, 0, fuseArg(2));
  if (grenade) Scr_AddEntity(grenade);
}
