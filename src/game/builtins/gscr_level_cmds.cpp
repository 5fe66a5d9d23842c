// Level builtins whose work is done on the client: music, the master and
// level fades, bus time scales, the sound-trace contents, foley, blur,
// stage remaps, game messages, notify menus, field-of-view lerps, the
// turret view's field of view and the view-model scroll. Each checks its
// arguments and sends one command, most of them to every client; the sound and music lines end with a line
// break that belongs to the text. The gamer-profile updates queue a local
// console command instead.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_game_local.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_sound.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_profile_hooks.h"
#include "game/g_public.h"
#include "sound/snd_public.h"

using gscr::fail;

// Entries are found by name, and the number beside the name is what is sent, not the position:
// GLASS is at position 6 but sends 4. WORLD has -1, which makes it a valid name that adds no
// number to the command.
const GScrSoundTraceContent GSCR_SOUND_TRACE_CONTENTS[GSCR_SOUND_TRACE_CONTENT_COUNT] = {
    {"WORLD", -1},          {"LOCATIONAL", 11},     {"SOLID", 0},          {"FOLIAGE", 1},
    {"AI_AVOID", 2},        {"VEHICLETRIGGER", 3},  {"GLASS", 4},          {"WATER", 5},
    {"CANSHOOTCLIP", 6},    {"MISSILECLIP", 7},     {"ITEM", 8},           {"VEHICLECLIP", 9},
    {"ITEMCLIP", 10},       {"AI_NOSIGHT", 12},     {"CLIPSHOT", 13},      {"ACTOR", 14},
    {"FAKE_ACTOR", 15},     {"PLAYERCLIP", 16},     {"MONSTERCLIP", 17},   {"AXISTRIGGER", 18},
    {"ALLIESTRIGGER", 19},  {"NEUTRALTRIGGER", 20}, {"USE", 21},           {"NONSENTIENTTRIGGER", 22},
    {"VEHICLE", 23},        {"MANTLE", 24},         {"PLAYER", 25},        {"CORPSE", 26},
    {"STRUCTURAL", 28},     {"TRANSLUCENT", 29},
};

namespace {

constexpr int32_t ALL_CLIENTS = -1;
// Counts the terminator of the joined message; the command word and the space are put before it
// later and do not use up this room.
constexpr int32_t MESSAGE_SIZE = 1024;

struct FoleyKind {
  const char* name;
  uint32_t event;
};
// Names are compared without regard to case. No entry may use event 0, because
// Foley_GetEventForName returns 0 for an unknown name.
constexpr FoleyKind FOLEY_KINDS[] = {
    {"walk", EV_FOOTSTEP_WALK}, {"run", EV_FOOTSTEP_RUN},           {"sprint", EV_FOOTSTEP_SPRINT},
    {"prone", EV_FOOTSTEP_PRONE}, {"jump", EV_JUMP},                {"land", EV_LANDING_MEDIUM},
    {"mantle", EV_MANTLE_UP_MEDIUM}, {"scrape", EV_SCUFF_RUN},
};


// ms(t): truncated toward zero; nms(t): the nearest millisecond.
int32_t msTruncated(float seconds) { return gscr::saturatedInt(seconds * 1000.0f); }
// Adding a half before floor rounds to nearest: 0.0126 s gives 13 here, while msTruncated gives
// 12.
int32_t msNearest(float seconds) { return gscr::saturatedInt(std::floor(seconds * 1000.0f + 0.5f)); }

// While "morvaskCheat" is on, music builtins act only with a non-zero
// override argument at index `overrideArg`.
bool musicSuppressed(uint32_t overrideArg) {
  if (!Dvar_GetBoolByName("morvaskCheat")) return false;
  // The count is tested first, so an absent override is never read and counts as zero. PlayMusic
  // passes 4 for its fifth argument, StopMusic 2 for its third.
  return !(Scr_GetNumParam() > overrideArg && Scr_GetInt(overrideArg) != 0);
}

// Shared by both fade builtins; word serves as the command and as the name in the usage text.
// Out-of-range values are pulled in and not refused: a volume of 1.5 is sent as 1, a negative time
// as 0. Without a time the fade takes 0 ms.
void fade(const char* word) {
  if (!gscr::countAtLeast(1, va("USAGE: %s( <volume>, [<time>] )", word))) return;
  float volume = Scr_GetFloat(0);
  volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
  int32_t ms = Scr_GetNumParam() > 1 ? msTruncated(Scr_GetFloat(1)) : 0;
  if (ms < 0) ms = 0;
  G_SendServerCommand(ALL_CLIENTS, va("%s %f %i\n", word, static_cast<double>(volume), ms));
}

// Writes the bus index through bus and reports an unknown name itself, so callers only return when
// it fails and must not use the negative index left there.
bool busArg(uint32_t arg, int32_t* bus) {
  const char* name = Scr_GetString(arg);
  *bus = SND_GetDspBusIndex(name);
  return *bus >= 0 || fail(va("'%s' is not a sound bus", name));
}

void gameMessage(const char* word) {
  char message[MESSAGE_SIZE] = "";
  const uint32_t n = Scr_GetNumParam();
  // Without arguments the join is skipped, since n - 1 would wrap, and the command goes out with
  // an empty message. A failed join sends nothing.
  if (n > 0 && !gscr::buildMessageText(0, n - 1, message, sizeof(message))) return;
  G_SendServerCommand(ALL_CLIENTS, va("%s %s", word, message));
}

// The command goes to this player alone, with the player's entity number used as the client
// number. The time is rounded to the nearest millisecond, so 0.25 is sent as 250.
void lerpFov(ScrEntRef self, const char* word) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countAtLeast(2, va("USAGE: <player> %s( <value>, <time> )", word))) return;
  const float value = Scr_GetFloat(0);
  const int32_t ms = msNearest(Scr_GetFloat(1));
  G_SendServerCommand(player->number, va("%s %f %d", word, static_cast<double>(value), ms));
}

}  // namespace

// A null name matches nothing and gives 0, the same as an unknown one.
uint32_t Foley_GetEventForName(const char* name) {
  for (const FoleyKind& kind : FOLEY_KINDS)
    if (name && I_stricmp(kind.name, name) == 0) return kind.event;
  return 0;
}

// ======== music and sound ========

void GScr_PlayMusic(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n < 1 || n > 5) {
    fail("USAGE: PlayMusic( <alias>, [<fade in time>], [<time>], [<int>], [<override>] )");
    return;
  }
  // Comes before the alias check, so a suppressed call ends silently even when its alias does not
  // exist.
  if (musicSuppressed(4)) return;
  const int32_t value = n > 3 ? Scr_GetInt(3) : 1;
  // The defaults differ: a missing third argument means 1000 ms, a missing second one 0 ms.
  // Negative times become 0.
  int32_t second = n > 2 ? msTruncated(Scr_GetFloat(2)) : 1000;
  int32_t first = n > 1 ? msTruncated(Scr_GetFloat(1)) : 0;
  if (second < 0) second = 0;
  if (first < 0) first = 0;
  const char* alias = Scr_GetString(0);
  // Checked on the server so that a misspelt alias is an error in the calling script and no
  // command goes out.
  if (!SND_FindAliasList(alias)) {
    fail(va("PlayMusic: sound alias '%s' does not exist", alias));
    return;
  }
  // The times follow the alias in script order: arguments 1.5 and 2 with no fourth give "1500 2000
  // 1" after the alias.
  G_SendServerCommand(ALL_CLIENTS, va("mu_play %s %i %i %i\n", alias, first, second, value));
}

void GScr_StopMusic(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n > 3) {
    fail("USAGE: StopMusic( [<time>], [<alias>], [<override>] )");
    return;
  }
  if (musicSuppressed(2)) return;
  const int32_t ms = n > 0 ? msNearest(Scr_GetFloat(0)) : 0;
  // Tested after rounding, so -0.0004 s has already become 0 and passes, while -0.002 s is
  // refused. PlayMusic turns negative times into 0 instead.
  if (ms < 0) {
    fail("StopMusic: the time may not be negative");
    return;
  }
  // Without an alias the command ends in an empty name after the time.
  const char* alias = n > 1 ? Scr_GetString(1) : "";
  G_SendServerCommand(ALL_CLIENTS, va("mu_stop %i %s\n", ms, alias));
}

void GScr_FadeSound(ScrEntRef, uint32_t) { fade("snd_fade"); }
void GScr_FadeLevelSound(ScrEntRef, uint32_t) { fade("level_snd_fade"); }

void GScr_SetSoundBusTimescale(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: SetSoundBusTimescale( <bus>, <value> )")) return;
  int32_t bus = 0;
  if (!busArg(0, &bus)) return;
  const float value = Scr_GetFloat(1);
  // Written as a negated range test so that a NaN, which fails both comparisons, is refused as
  // well. Unlike the fades, a value outside the range is an error and is not clamped.
  if (!(value >= 0.0f && value <= 1.0f)) {
    fail("SetSoundBusTimescale: the value must lie within 0 and 1");
    return;
  }
  G_SendServerCommand(ALL_CLIENTS, va("snd_time %i %.3f\n", bus, static_cast<double>(value)));
}

void GScr_SetSoundTraceContents(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(1, "USAGE: SetSoundTraceContents( <bus>, [<contents>...] )")) return;
  int32_t bus = 0;
  if (!busArg(0, &bus)) return;
  char text[GSCR_SOUND_TRACE_TEXT_SIZE];
  int32_t position = 0;
  // position carries the write offset from one append to the next, so the numbers below continue
  // the same text.
  Com_sprintfAppend(text, sizeof(text), &position, "snd_trace %i\n", bus);
  for (uint32_t i = 1; i < Scr_GetNumParam(); ++i) {
    const char* name = Scr_GetString(i);
    const GScrSoundTraceContent* found = nullptr;
    for (const GScrSoundTraceContent& c : GSCR_SOUND_TRACE_CONTENTS)
      if (I_stricmp(c.name, name) == 0) {
        found = &c;
        break;
      }
    // Nothing is sent until the whole list has been read, so one unknown name leaves the clients
    // as they were.
    if (!found) {
      fail(va("'%s' is not a sound-trace content", name));
      return;
    }
    // WORLD ends here: naming it alone sends the same text as giving no contents at all.
    if (found->number < 0) continue;
    // A name whose number would not fit the text is refused, not cut.
    if (Com_sprintfAppend(text, sizeof(text), &position, " %i", found->number) < 0) {
      fail("SetSoundTraceContents: too many contents");
      return;
    }
  }
  G_SendServerCommand(ALL_CLIENTS, text);
}

void GScr_PlayFoley(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // Besides players and actors, anything whose contents include CONTENTS_BODY may play foley,
  // whatever its eType.
  if (ent->eType != ET_PLAYER && ent->eType != ET_ACTOR && !(ent->contents & CONTENTS_BODY)) {
    fail(va("PlayFoley: entity %d cannot play foley", ent->number));
    return;
  }
  if (!gscr::countAtLeast(2, "USAGE: <entity> PlayFoley( <kind>, <surface> )")) return;
  const char* kind = Scr_GetString(0);
  const uint32_t event = Foley_GetEventForName(kind);
  if (event == 0) {
    fail(va("'%s' is not a foley kind", kind));
    return;
  }
  int32_t surface = BG_GetSurfaceTypeFromName(Scr_GetString(1));
  // An unknown surface name falls back to type 0 and the sound is still sent, whereas an unknown
  // kind above is an error.
  if (surface < 0) surface = 0;
  G_SendServerCommand(ALL_CLIENTS, va("foley %i %i %i", ent->number, static_cast<int32_t>(event), surface));
}

// ======== view and screen ========

void GScr_SetBlur(ScrEntRef, uint32_t) {
  const float blur = Scr_GetFloat(0);
  const float time = Scr_GetFloat(1);
  if (blur < 0.0f || time < 0.0f) {
    fail("SetBlur: the blur and the time may not be negative");
    return;
  }
  // The command has the time before the blur, the reverse of the script's order: a blur of 4 over
  // 0.5 s goes out as "scr_blur 500 4.000000 0 1".
  G_SendServerCommand(ALL_CLIENTS, va("scr_blur %i %f %i %i", msTruncated(time), static_cast<double>(blur), 0, 1));
}

void GScr_RemapStage(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(2, "USAGE: RemapStage( <vector>, <vector>, [<stage>] )")) return;
  float a[3], b[3];
  Scr_GetVector(0, a);
  Scr_GetVector(1, b);
  // The stage is the last, optional script argument but the first value in the command; it is 0
  // when left out.
  const int32_t stage = Scr_GetNumParam() > 2 ? Scr_GetInt(2) : 0;
  G_SendServerCommand(ALL_CLIENTS, va("remapstage %d %f %f %f %f %f %f", stage, static_cast<double>(a[0]),
                                      static_cast<double>(a[1]), static_cast<double>(a[2]),
                                      static_cast<double>(b[0]), static_cast<double>(b[1]),
                                      static_cast<double>(b[2])));
}

void GScr_LerpFov(ScrEntRef self, uint32_t) { lerpFov(self, "set_lerp_fov"); }
void GScr_LerpFovScale(ScrEntRef self, uint32_t) { lerpFov(self, "set_lerp_fov_scale"); }

// Only a turret weapon with a view of its own takes a field of view; the
// command goes to the turret's user, and nobody is told while it has none.
void GScr_SetTurretFov(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  if (!ent->turret) {
    fail(va("SetTurretFov: entity %d is not a turret", ent->number));
    return;
  }
  if (BG_GetWeaponClass(ent->weapon, false) != WEAPCLASS_TURRET) {
    fail(va("SetTurretFov: the weapon of turret %d is no turret weapon", ent->number));
    return;
  }
  if (!gscr::countIs(1, "USAGE: <turret> SetTurretFov( <fov> )")) return;
  const float fov = Scr_GetFloat(0);
  // A weapon without such a view is no error. The test follows the argument checks, so a wrong
  // call is reported for every turret weapon.
  if (!BG_WeaponHasTurretView(ent->weapon)) return;
  const GameEntity* user = EntHandle_GetEnt(ent->turretOwner);
  // The user must be a client, because its entity number is used below as the client to send to.
  if (!user || !user->client) return;
  G_SendServerCommand(user->number, va("%s %f", "set_turret_fov", static_cast<double>(fov)));
}

void GScr_SetViewModelMaterialScroll(ScrEntRef self, uint32_t) {
  if (!GetPlayerEntity(self)) return;
  if (!gscr::countIs(2, "USAGE: <player> SetViewModelMaterialScroll( <float>, <float> )")) return;
  const float a = Scr_GetFloat(0);
  const float b = Scr_GetFloat(1);
  G_SendServerCommand(ALL_CLIENTS, va("vm_mat_scr %f %f", static_cast<double>(a), static_cast<double>(b)));
}

// ======== messages, menus and the profile ========

void GScr_ShowGameMessage(ScrEntRef, uint32_t) { gameMessage("gm"); }
void GScr_ShowBoldGameMessage(ScrEntRef, uint32_t) { gameMessage("gmb"); }
// Reads no arguments; it differs from the next builtin only in the quoted number, 1 here and 2
// there.
void GScr_ShowMenuNotifyOne(ScrEntRef, uint32_t) { G_SendServerCommand(ALL_CLIENTS, va("menu_show_notify \"%i\"", 1)); }
void GScr_ShowMenuNotifyTwo(ScrEntRef, uint32_t) { G_SendServerCommand(ALL_CLIENTS, va("menu_show_notify \"%i\"", 2)); }

// The line break ends the command in the console buffer, so text added later does not run into it.
void GScr_UpdateGamerProfile(ScrEntRef, uint32_t) { Cbuf_AddText(0, "UpdateGamerProfile\n"); }

void GScr_UpdateGamerProfileForController(ScrEntRef, uint32_t) {
  const GProfileHooks* hooks = G_GetProfileHooks();
  // The hook table and each hook in it may be null, so each is tested before it is called. Without
  // gameHasPlayers nothing is queued; without primaryControllerIndex controller 0 is used.
  if (!hooks || !hooks->gameHasPlayers || !hooks->gameHasPlayers()) return;
  const int32_t controller = hooks->primaryControllerIndex ? hooks->primaryControllerIndex() : 0;
  Cbuf_AddText(0, va("UpdateGamerProfile %d\n", controller));
}
