// Player methods that the client carries out: the server checks the
// arguments, turns them into one line of text and sends it as a reliable
// command to the player's client. Apart from the text they keep only the
// vision sets last asked for, the local-sound notify and the weapon states
// reset before the view model is hidden.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bgame/bg_actor_services.h"
#include "bgame/bg_events.h"
#include "core/dvars/dvar.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_game_local.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_player.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_snapshot.h"
#include "script/scr_const_strings.h"
#include "sound/snd_public.h"

using gscr::fail;

namespace {

// The command words of the vision-set kinds, by kind.
constexpr const char* VISION_SET_COMMANDS[VISION_SET_KIND_COUNT] = {
    "visionset_naked", "visionset_script", "visionset_night",   "visionset_missilecam",
    "visionset_thermal", "visionset_pain", "visionset_water", "visionset_overdrive"};

// First index filterIndex refuses: a script may name the filter types 0 to 5 only.
constexpr int32_t FILTER_TYPE_NONE = 6;
// Ceiling for the frequency given to SetOcclusion; higher values are cut to it, not refused.
constexpr int32_t OCCLUSION_FREQUENCY_MAX = 20000;

// What outlives a single call here. Its initial values are also the state after a reset, because
// GScr_ResetPlayerCommands assigns a fresh one.
struct PlayerCommandState {
  int32_t leaderboardUploads = 0;
  GScrSoundNotify soundNotify[G_MAX_CLIENTS]{};
};
PlayerCommandState g_playerCmds;

// ms(t): whole milliseconds, truncated toward zero.
int32_t msTruncated(float seconds) { return gscr::saturatedInt(seconds * 1000.0f); }
// nms(t): the nearest whole millisecond.
int32_t msNearest(float seconds) { return gscr::saturatedInt(std::floor(seconds * 1000.0f + 0.5f)); }

// Follows player->client without a check, so call it only once GetPlayerEntity has given a player.
int32_t clientNumOf(const GameEntity* player) { return player->client->ps.clientNum; }

// Last step of the player methods. A method that fails a check returns before it gets here, so a
// refused call sends nothing; SetClientDvars, which sends once per pair, is the exception.
void send(const GameEntity* player, const char* text) { G_SendServerCommand(player->number, text); }

// Both ends are inclusive. The || runs fail only for a count outside the range, and what fail
// returns becomes the answer, so callers simply stop on false.
bool countIn(uint32_t low, uint32_t high, const char* usage) {
  const uint32_t n = Scr_GetNumParam();
  return (n >= low && n <= high) || fail(usage);
}

// Zero passes. NaN does not, because every comparison with it is false, so it never reaches the
// conversion to milliseconds.
bool notNegative(float value, const char* what) { return value >= 0.0f || fail(va("%s may not be negative", what)); }

// Both limits are allowed values; NaN fails the test and raises the error.
bool inRange(float value, float low, float high, const char* what) {
  return (value >= low && value <= high) || fail(va("%s must be within %g and %g", what, low, high));
}

// ---- sound name lookups ----

bool busIndex(uint32_t arg, int32_t* index) {
  const char* name = Scr_GetString(arg);
  *index = SND_GetDspBusIndex(name);
  // The index is written before it is tested, so after a false return *index must not be used.
  return *index >= 0 || fail(va("'%s' is not a sound bus", name));
}

bool filterIndex(uint32_t arg, int32_t* index) {
  const char* name = Scr_GetString(arg);
  *index = SND_GetFilterTypeIndex(name);
  // Two ways to be refused: a negative index, or one from FILTER_TYPE_NONE up, even though the
  // sound code knows that name.
  return (*index >= 0 && *index < FILTER_TYPE_NONE) || fail(va("'%s' is not a filter type", name));
}

bool aliasIndex(uint32_t arg, int32_t* index) {
  const char* name = Scr_GetString(arg);
  // Existence is tested first, so an unknown name never gets as far as G_SoundAliasIndex. On
  // failure *index keeps the caller's value.
  if (!SND_FindAliasList(name)) return fail(va("sound alias '%s' does not exist", name));
  *index = G_SoundAliasIndex(name);
  return true;
}

// ---- shared bodies ----

void visionSetForPlayer(ScrEntRef self, int32_t kind) {
  // kind indexes the command words and both arrays on the client without a range check; the
  // callers pass constants from 1 to 7.
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!countIn(1, 2, "USAGE: <player> SetVisionSet...ForPlayer( <name>, [<transition time>] )")) return;
  const char* name = Scr_GetString(0);
  // Without a time the transition takes 1000 ms. A given time is rounded, not cut: 0.0006 s gives
  // 1 ms, where msTruncated would give 0.
  const int32_t ms = Scr_GetNumParam() > 1 ? msNearest(Scr_GetFloat(1)) : 1000;
  GameClient* client = player->client;
  // The server's record is updated together with the command, so time and name for this kind match
  // what was last sent. Other kinds keep theirs.
  client->visionTransitionMs[kind] = ms;
  // The kept name is cut to VISION_SET_NAME_SIZE - 1 characters and is always terminated.
  std::snprintf(client->visionName[kind], VISION_SET_NAME_SIZE, "%s", name);
  send(player, va("%s \"%s\" %i", VISION_SET_COMMANDS[kind], name, ms));
}

// OpenPopupMenu and its kin: 0 without a connected client, else 1.
void menuCommand(ScrEntRef self, const char* format) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const GServerHooks* server = G_GetServerHooks();
  // A hook that is not set counts as not connected. The script then gets 0 and no error, and the
  // menu name is not even read.
  if (!server->clientConnected || !server->clientConnected(player->number)) {
    Scr_AddInt(0);
    return;
  }
  const char* name = Scr_GetString(0);
  const int32_t index = G_MenuIndex(name);
  // Index 0 means the name has no menu index. This path raises the error and pushes no result of
  // its own.
  if (index == 0) {
    fail(va("menu '%s' was not precached", name));
    return;
  }
  // format comes from the callers and must hold exactly one %i. With index 7, "popupopen %i 1" is
  // sent as "popupopen 7 1".
  send(player, va(format, index));
  Scr_AddInt(1);
}

void localSound(ScrEntRef self, const char* word) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  // The alias is resolved before the count is looked at, so that a missing
  // alias is reported whatever else is wrong.
  int32_t alias = 0;
  if (!aliasIndex(0, &alias)) return;
  if (!countIn(1, 3, "USAGE: <player> PlayLocalSound( <alias>, [<notify>], [<flag>] )")) return;
  // The short form asks for no report: it leaves an earlier record of this client untouched and
  // sends no player number.
  if (Scr_GetNumParam() == 1) {
    send(player, va("%s %i", word, alias));
    return;
  }
  // One record per client: a second sound with a notify name overwrites the first, so only the
  // latest can be matched. The remainder keeps the index inside the array.
  GScrSoundNotify& record = g_playerCmds.soundNotify[clientNumOf(player) % G_MAX_CLIENTS];
  record.aliasIndex = alias;
  // Names longer than 63 characters are cut to fit the record.
  std::snprintf(record.notify, sizeof(record.notify), "%s", Scr_GetString(1));
  record.flag = Scr_GetNumParam() > 2 ? Scr_GetInt(2) : 0;
  // Marks the record as readable; until then GScr_GetPlayerSoundNotify answers null for this
  // client.
  record.set = 1;
  // The extra number, the player's entity number, is what sets this command apart from the one
  // without a notify.
  send(player, va("%s %i %i", word, alias, player->number));
}

void eqCommand(ScrEntRef self, const char* word) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(6, "USAGE: <player> SetEq( <name>, <band>, <filter>, <gain>, <frequency>, <q> )")) return;
  const char* name = Scr_GetString(0);
  const int32_t band = Scr_GetInt(1);
  int32_t filter = 0;
  // Only the filter is translated from a name to an index. The band goes out as the number the
  // script gave, without a range check.
  if (!filterIndex(2, &filter)) return;
  const float a = Scr_GetFloat(3), b = Scr_GetFloat(4), c = Scr_GetFloat(5);
  // %g keeps six significant digits and drops trailing zeros, so 1000.0 is sent as 1000 and 0.50
  // as 0.5.
  send(player, va("%s \"%s\" %i %i %g %g %g", word, name, band, filter, a, b, c));
}

// Shared by the clut set ('a') and its override ('b'); the letter tells the client which one is
// meant, and 'c' clears the override.
void clutCommand(ScrEntRef self, char letter) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countAtLeast(2, "USAGE: <player> SetClutForPlayer( <name>, <time> )")) return;
  const char* name = Scr_GetString(0);
  const float time = Scr_GetFloat(1);
  if (!notNegative(time, "the transition time")) return;
  // The text has the time before the name, the reverse of the script's order: name "x" and time
  // 1.5 with letter 'a' give: clut a 1500 "x".
  send(player, va("%s %c %i \"%s\"", "clut", letter, msTruncated(time), name));
}

// Run on a name before its value is read or sent, so a bad name stops the call with the error.
bool isValidDvarName(const char* name) {
  return Dvar_IsValidName(name) || fail(va("Dvar name '%s' is not valid: use letters, digits and '_' only", name));
}

}  // namespace

// ======== view, focus, aim and view model ========

void GScr_EnableFocus(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(4, "USAGE: <player> EnableFocus( <inner angle>, <outer angle>, <amount>, <time> )")) return;
  const float inner = Scr_GetFloat(0);
  if (!inRange(inner, 0.0f, 180.0f, "the inner angle")) return;
  const float outer = Scr_GetFloat(1);
  if (!inRange(outer, 0.0f, 180.0f, "the outer angle")) return;
  // Equal angles are accepted; only an outer angle smaller than the inner one is an error.
  if (outer < inner) {
    fail("the outer angle may not be below the inner angle");
    return;
  }
  float amount = Scr_GetFloat(2);
  // Unlike the angles, an amount outside 0 to 1 is pulled to the nearer limit without an error.
  amount = amount < 0.0f ? 0.0f : (amount > 1.0f ? 1.0f : amount);
  const float time = Scr_GetFloat(3);
  if (!notNegative(time, "the time")) return;
  // For client 3, the arguments 10, 40, 2 and 0.5 give "enablefocus 3 10 40 1 500": the amount is
  // clamped and the time is in milliseconds.
  send(player, va("enablefocus %i %g %g %g %i", clientNumOf(player), inner, outer, amount, msTruncated(time)));
}

void GScr_DisableFocus(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(1, "USAGE: <player> DisableFocus( <time> )")) return;
  const float time = Scr_GetFloat(0);
  if (!notNegative(time, "the time")) return;
  // The client number goes into the text as well, as it does for enablefocus and the two zoom
  // commands.
  send(player, va("disablefocus %i %i", clientNumOf(player), msTruncated(time)));
}

void GScr_EnableZoom(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(2, "USAGE: <player> EnableZoom( <zoom>, <time> )")) return;
  const float zoom = Scr_GetFloat(0);
  const float time = Scr_GetFloat(1);
  if (!notNegative(time, "the time")) return;
  // The zoom is passed on unchecked; only the time has a lower limit.
  send(player, va("enablezoom %i %g %i", clientNumOf(player), zoom, msTruncated(time)));
}

void GScr_DisableZoom(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(1, "USAGE: <player> DisableZoom( <time> )")) return;
  const float time = Scr_GetFloat(0);
  if (!notNegative(time, "the time")) return;
  send(player, va("disablezoom %i %i", clientNumOf(player), msTruncated(time)));
}

void GScr_EnableSlowAim(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  // Sent as they are when the script gives no arguments.
  float v[4] = {0.1f, 0.13f, 0.1f, 0.13f};
  switch (Scr_GetNumParam()) {
    case 0:
      break;
    case 2:
      // Two arguments serve both pairs: 0.2 and 0.3 become 0.2, 0.3, 0.2, 0.3.
      v[0] = v[2] = Scr_GetFloat(0);
      v[1] = v[3] = Scr_GetFloat(1);
      break;
    case 4:
      for (uint32_t i = 0; i < 4; ++i) v[i] = Scr_GetFloat(i);
      break;
    // One, three or more than four arguments cannot be matched to pairs, so nothing is sent.
    default:
      fail("USAGE: <player> EnableSlowAim( [<a>, <b>, [<c>, <d>]] )");
      return;
  }
  send(player, va("slowaim 1 %f %f %f %f", v[0], v[1], v[2], v[3]));
}

void GScr_DisableSlowAim(ScrEntRef self, uint32_t) {
  if (GameEntity* player = GetPlayerEntity(self)) send(player, "slowaim 0");
}

void GScr_ShowViewModel(ScrEntRef self, uint32_t) {
  if (GameEntity* player = GetPlayerEntity(self)) send(player, "showViewModel");
}

void GScr_HideViewModel(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  PlayerState* ps = &player->client->ps;
  // A weapon sound still playing in a hand would outlive the model.
  const int32_t hands = ps->dualWieldActive == 1 ? 2 : 1;
  // The second hand is looked at only while dualWieldActive is exactly 1.
  for (int32_t hand = 0; hand < hands; ++hand) {
    const uint32_t state = ps->weaponHands[hand].weaponState;
    if (state >= 9 && state <= 13) BG_AddPlayerStateEvent(EV_STOP_WEAPON_SOUND, state, ps);
  }
  // Has to come after the loop, which still needs the old weapon states to decide whether a stop
  // event is due.
  BG_ResetWeaponStates(ps, 0);
  send(player, "hideViewModel");
}

void GScr_SetBlurForPlayer(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const float blur = Scr_GetFloat(0);
  if (!notNegative(blur, "the blur")) return;
  const float time = Scr_GetFloat(1);
  if (!notNegative(time, "the time")) return;
  // The script gives blur, then time; the text has them the other way round. A blur of 4 over 0.5
  // s is sent as "scr_blur 500 4.000000 0 1".
  send(player, va("scr_blur %i %f %i %i", msTruncated(time), blur, 0, 1));
}

// ======== vision sets, light sets, colour tables ========

void GScr_SetVisionSetScriptForPlayer(ScrEntRef self, uint32_t) { visionSetForPlayer(self, 1); }
// The number is the place of the command word in VISION_SET_COMMANDS, here 2 for visionset_night.
// Reordering that table would change what these methods send.
void GScr_SetVisionSetNightForPlayer(ScrEntRef self, uint32_t) { visionSetForPlayer(self, 2); }
void GScr_SetVisionSetMissileCamForPlayer(ScrEntRef self, uint32_t) { visionSetForPlayer(self, 3); }
void GScr_SetVisionSetThermalForPlayer(ScrEntRef self, uint32_t) { visionSetForPlayer(self, 4); }
void GScr_SetVisionSetPainForPlayer(ScrEntRef self, uint32_t) { visionSetForPlayer(self, 5); }
void GScr_SetVisionSetWaterForPlayer(ScrEntRef self, uint32_t) { visionSetForPlayer(self, 6); }
void GScr_SetVisionSetOverdriveForPlayer(ScrEntRef self, uint32_t) { visionSetForPlayer(self, 7); }

void GScr_SetVisionSetStageForPlayer(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(2, "USAGE: <player> SetVisionSetStageForPlayer( <stage>, <time> )")) return;
  const int32_t stage = Scr_GetInt(0);
  // Rounds its time like the named vision sets, but keeps nothing on the client record.
  send(player, va("visionset_stage %i %i", stage, msNearest(Scr_GetFloat(1))));
}

void GScr_SetVisionSetScriptSlerpForPlayer(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(3, "USAGE: <player> SetVisionSetScriptSlerpForPlayer( <from>, <to>, <fraction> )")) return;
  // Both names are copied, so the text does not depend on how long a string returned by
  // Scr_GetString stays valid while other arguments are read.
  const std::string from = Scr_GetString(0);
  const std::string to = Scr_GetString(1);
  const float fraction = Scr_GetFloat(2);
  if (!inRange(fraction, 0.0f, 1.0f, "the fraction")) return;
  // The fraction travels as whole ten-thousandths, cut off: 0.25 is sent as 2500 and 1 as 10000.
  send(player, va("visionset_script_slerp \"%s\" \"%s\" %i", from.c_str(), to.c_str(),
                  static_cast<int32_t>(fraction * 10000.0f)));
}

void GScr_SetVisionSetOverride(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countAtLeast(1, "USAGE: <player> SetVisionSetOverride( <name>, [<value>] )")) return;
  const char* name = Scr_GetString(0);
  // With only a name the value goes out as 0, so the client always gets both fields.
  const float value = Scr_GetNumParam() == 2 ? Scr_GetFloat(1) : 0.0f;
  send(player, va("%s \"%s\" %f", "setvsovrd", name, value));
}

void GScr_SetLightSetForPlayer(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countAtLeast(1, "USAGE: <player> SetLightSetForPlayer( <name> )")) return;
  // The letter after "lightset" picks the action: 'a' sets, 'b' overrides, 'c' clears the
  // override.
  send(player, va("%s %c \"%s\"", "lightset", 'a', Scr_GetString(0)));
}

void GScr_SetLightSetOverrideForPlayer(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countAtLeast(1, "USAGE: <player> SetLightSetOverrideForPlayer( <name>, [<time>] )")) return;
  const std::string name = Scr_GetString(0);
  // -1 says that no time was given, which differs from a time of 0. A given time is checked first
  // and cannot turn negative, so the two never mix.
  int32_t ms = -1;
  if (Scr_GetNumParam() > 1) {
    const float time = Scr_GetFloat(1);
    if (!notNegative(time, "the time")) return;
    ms = msTruncated(time);
  }
  send(player, va("%s %c \"%s\" %i", "lightset", 'b', name.c_str(), ms));
}

void GScr_ClearLightSetOverrideForPlayer(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  // The same -1 for a missing time as in the override; here the time is the only argument.
  int32_t ms = -1;
  if (Scr_GetNumParam() > 0) {
    const float time = Scr_GetFloat(0);
    if (!notNegative(time, "the time")) return;
    ms = msTruncated(time);
  }
  send(player, va("%s %c %i", "lightset", 'c', ms));
}

void GScr_SetClutForPlayer(ScrEntRef self, uint32_t) { clutCommand(self, 'a'); }
void GScr_SetClutOverrideForPlayer(ScrEntRef self, uint32_t) { clutCommand(self, 'b'); }

void GScr_ClearClutOverrideForPlayer(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  // The time is required here, while clearing a light set override can do without it.
  if (!gscr::countAtLeast(1, "USAGE: <player> ClearClutOverrideForPlayer( <time> )")) return;
  const float time = Scr_GetFloat(0);
  if (!notNegative(time, "the time")) return;
  send(player, va("%s %c %i", "clut", 'c', msTruncated(time)));
}

void GScr_SetRenderCmdForPlayer(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(1, "USAGE: <player> SetRenderCmdForPlayer( <on> )")) return;
  // Any number but 0 counts as on and sends 'a'; 0 sends 'b'.
  send(player, va("%s %c", "rendercmd", Scr_GetInt(0) ? 'a' : 'b'));
}

// ======== menus, splashes, achievements, dvars, scores ========

void GScr_OpenPopupMenu(ScrEntRef self, uint32_t) { menuCommand(self, "popupopen %i"); }
void GScr_OpenPopupMenuFlagged(ScrEntRef self, uint32_t) { menuCommand(self, "popupopen %i 1"); }
void GScr_OpenMenu(ScrEntRef self, uint32_t) { menuCommand(self, "openmenu %i"); }
// Closing goes through the same checks as opening: the menu needs an index and the client must be
// connected, and 0 or 1 is pushed.
void GScr_CloseMenu(ScrEntRef self, uint32_t) { menuCommand(self, "closemenu %i"); }

// Names no menu, so it needs no lookup, and it pushes no result to the script.
void GScr_ClosePopupMenu(ScrEntRef self, uint32_t) {
  if (GameEntity* player = GetPlayerEntity(self)) send(player, "popupclose");
}

void GScr_ShowSplash(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countAtLeast(2, "USAGE: <player> ShowSplash( <name>, <kind>, [<value>] )")) return;
  const std::string name = Scr_GetString(0);
  const int32_t kind = Scr_GetInt(1);
  // Kinds 0 to 4 are accepted; the check comes before the table is searched.
  if (kind < 0 || kind > 4) {
    fail(va("splash kind %i is not within 0 and 4", kind));
    return;
  }
  const int32_t value = Scr_GetNumParam() > 2 ? Scr_GetInt(2) : 0;
  const StringTable* table = nullptr;
  StringTable_GetAsset(GSCR_SPLASH_TABLE, &table);
  // The client gets a row number, not the name. Without the table the row is -1 and the command is
  // still sent.
  const int32_t row = table ? StringTable_LookupRowNumForValue(table, 0, name.c_str()) : -1;
  send(player, va("splash %i %i %i", kind, row, value));
}

void GScr_GiveAchievement(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(1, "USAGE: <player> GiveAchievement( <name> )")) return;
  send(player, va("give_achievement %s", Scr_GetString(0)));
}

void GScr_SetClientDvar(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countAtLeast(2, "USAGE: <player> SetClientDvar( <name>, <value> )")) return;
  const std::string name = Scr_GetString(0);
  if (!isValidDvarName(name.c_str())) return;
  char joined[GSCR_MESSAGE_TEXT_SIZE];
  std::string value;
  // A localized string takes all remaining arguments with it: they are built into one message
  // text. For any other type only argument 1 is used.
  if (Scr_GetType(1) == VAR_ISTRING) {
    // If the text cannot be built, the call ends here and the dvar is not sent.
    if (!gscr::buildMessageText(1, Scr_GetNumParam() - 1, joined, sizeof(joined))) return;
    value = joined;
  } else {
    value = Scr_GetString(1);
  }
  send(player, va("setclientdvar \"%s\" \"%s\"", name.c_str(), value.c_str()));
}

void GScr_SetClientDvars(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  const uint32_t count = Scr_GetNumParam();
  // Names and values must pair up, so no arguments or an odd number of them is refused before
  // anything is sent.
  if (count == 0 || (count & 1)) {
    fail("USAGE: <player> SetClientDvars( <name>, <value>, ... )");
    return;
  }
  // Pairs before a bad name are already on their way.
  for (uint32_t i = 0; i < count; i += 2) {
    const std::string name = Scr_GetString(i);
    if (!isValidDvarName(name.c_str())) return;
    // Each value is read as a plain string; localized messages are built only in SetClientDvar.
    const std::string value = Scr_GetString(i + 1);
    send(player, va("setclientdvar \"%s\" \"%s\"", name.c_str(), value.c_str()));
  }
}

void GScr_UpdateScore(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(2, "USAGE: <player> UpdateScore( <stat>, <value> )")) return;
  const std::string stat = Scr_GetString(0);
  // Uses the same "upscore" command as UpdateTimeScore, but sends the value unchanged.
  send(player, va("upscore %s %i", stat.c_str(), Scr_GetInt(1)));
}

void GScr_UpdateTimeScore(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(2, "USAGE: <player> UpdateTimeScore( <stat>, <seconds> )")) return;
  const std::string stat = Scr_GetString(0);
  const float seconds = Scr_GetFloat(1);
  // A negative time would turn positive below and outrank every real one. A time of 12.5 s is sent
  // as -1250.
  if (!notNegative(seconds, "the time")) return;
  // Hundredths, negated, so that the shorter time ranks higher.
  send(player, va("upscore %s %i", stat.c_str(), static_cast<int32_t>(seconds * -100.0f)));
}

void GScr_UpdateLeaderboards(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  // With the switch off the call does nothing and raises no error, so scripts need not know its
  // state.
  if (g_playerCmds.leaderboardUploads) send(player, "upleaderboards");
}

void GScr_SetWfxForPlayer(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(4, "USAGE: <player> SetWfxForPlayer( <a>, <b>, <c>, <d> )")) return;
  // The four numbers are passed on in the script's order without a range check.
  const int32_t a = Scr_GetInt(0), b = Scr_GetInt(1), c = Scr_GetInt(2), d = Scr_GetInt(3);
  send(player, va("setwfx %i %i %i %i", a, b, c, d));
}

// ======== sound for the player ========

void GScr_PlayLocalSound(ScrEntRef self, uint32_t) { localSound(self, "ls"); }
// Differs from PlayLocalSound only in the command word; both write the same notify record of the
// client.
void GScr_PlayLocalAliasSound(ScrEntRef self, uint32_t) { localSound(self, "as"); }

void GScr_StopLocalSound(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  int32_t alias = 0;
  if (!aliasIndex(0, &alias)) return;
  // Stops by alias index. The client's notify record is left as it is.
  send(player, va("ls_stop %i", alias));
}

// The reverb priority of argument 0: 2 for the level's, 3 for shell shock's;
// any other name is the script error (false).
static bool reverbPriority(int32_t* priority) {
  // Compared as script string values with the two constants, so only these exact names match. The
  // caller's priority is changed only on success.
  const ScrString name = Scr_GetConstString(0);
  if (name == scr_const.snd_enveffectsprio_level) {
    *priority = 2;
    return true;
  }
  if (name == scr_const.snd_enveffectsprio_shellshock) {
    *priority = 3;
    return true;
  }
  fail("the reverb priority must be snd_enveffectsprio_level or snd_enveffectsprio_shellshock");
  return false;
}

void GScr_SetReverb(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!countIn(2, 5, "USAGE: <player> SetReverb( <priority>, <room>, [<dry>], [<wet>], [<fade>] )")) return;
  int32_t priority = 0;
  if (!reverbPriority(&priority)) return;
  const std::string room = Scr_GetString(1);
  const uint32_t n = Scr_GetNumParam();
  // Optional values are filled from the left, so a fade can be given only along with dry and wet.
  // Priority 2 and room "x" alone give: reverb 2 "x" 1 0.5 0.
  const float a = n > 2 ? Scr_GetFloat(2) : 1.0f;
  const float b = n > 3 ? Scr_GetFloat(3) : 0.5f;
  const float c = n > 4 ? Scr_GetFloat(4) : 0.0f;
  send(player, va("reverb %i \"%s\" %g %g %g", priority, room.c_str(), a, b, c));
}

void GScr_DeactivateReverb(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!countIn(1, 2, "USAGE: <player> DeactivateReverb( <priority>, [<fade>] )")) return;
  int32_t priority = 0;
  if (!reverbPriority(&priority)) return;
  // Without a fade argument 0 is sent.
  const float fade = Scr_GetNumParam() > 1 ? Scr_GetFloat(1) : 0.0f;
  send(player, va("deactivatereverb %i %g", priority, fade));
}

void GScr_SetVolModForPlayer(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!countIn(2, 3, "USAGE: <player> SetVolModForPlayer( <group>, <value>, [<time>] )")) return;
  const char* group = Scr_GetString(0);
  const int32_t index = SND_GetVolModIndex(group);
  // A negative index marks an unknown group; 0 is a valid one.
  if (index < 0) {
    fail(va("'%s' is not a volume group", group));
    return;
  }
  const float value = Scr_GetFloat(1);
  float time = Scr_GetNumParam() > 2 ? Scr_GetFloat(2) : 0.0f;
  // Negative times and NaN become 0 here without an error, unlike the times checked by
  // notNegative.
  if (!(time > 0.0f)) time = 0.0f;
  send(player, va("setvolmod %i %g %g", index, value, time));
}

void GScr_SetOcclusion(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!countIn(1, 5, "USAGE: <player> SetOcclusion( <bus>, [<frequency>], [<filter>], [<gain>], [<q>] )")) return;
  int32_t bus = 0;
  if (!busIndex(0, &bus)) return;
  const uint32_t n = Scr_GetNumParam();
  // These defaults go out when the script names only a bus: bus 2 alone gives "occlusion 2 600 3
  // -12 1".
  float frequency = 600.0f;
  int32_t filter = 3;
  float gain = -12.0f;
  float q = 1.0f;
  if (n > 1) {
    frequency = Scr_GetFloat(1);
    // Clamped, not refused: -5 becomes 0 and 25000 becomes 20000.
    frequency = frequency < 0.0f ? 0.0f : (frequency > OCCLUSION_FREQUENCY_MAX ? OCCLUSION_FREQUENCY_MAX : frequency);
    // An unknown filter name ends the call before anything is sent; without a third argument the
    // default index stays.
    if (n > 2 && !filterIndex(2, &filter)) return;
    if (n > 3) gain = Scr_GetFloat(3);
    if (n > 4) q = Scr_GetFloat(4);
    // Only q has a floor here; the gain may be negative, as its default is.
    if (q < 0.0f) q = 0.0f;
  }
  send(player, va("occlusion %i %g %i %g %g", bus, frequency, filter, gain, q));
}

void GScr_DeactivateOcclusion(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(1, "USAGE: <player> DeactivateOcclusion( <bus> )")) return;
  int32_t bus = 0;
  if (!busIndex(0, &bus)) return;
  send(player, va("deactocc %i", bus));
}

void GScr_DeactivateAllOcclusion(ScrEntRef self, uint32_t) {
  if (GameEntity* player = GetPlayerEntity(self)) send(player, "deactallocc");
}

// The two bus queries do not look at self: the client keeps the answer.
void GScr_IsBusFilterEnabled(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: <player> IsOcclusionEnabled( <bus> )")) return;
  int32_t bus = 0;
  if (!busIndex(0, &bus)) return;
  // The server answers 0 for every known bus. A wrong argument count or an unknown bus raises the
  // error and gets no answer.
  Scr_AddInt(0);
}

void GScr_SetEq(ScrEntRef self, uint32_t) { eqCommand(self, "eq"); }
// Same arguments and checks as SetEq; only the command word differs.
void GScr_SetEqBands(ScrEntRef self, uint32_t) { eqCommand(self, "eqbands"); }

void GScr_DeactivateEq(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!countIn(1, 2, "USAGE: <player> DeactivateEq( <index>, [<name>] )")) return;
  const int32_t index = Scr_GetInt(0);
  // The name is left out of the text altogether when it is not given, instead of being sent empty.
  if (Scr_GetNumParam() == 1)
    send(player, va("deactivateeq %i", index));
  else
    send(player, va("deactivateeq %i \"%s\"", index, Scr_GetString(1)));
}

void GScr_SetEqLerp(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!countIn(1, 2, "USAGE: <player> SetEqLerp( <fraction>, [<direction>] )")) return;
  float fraction = Scr_GetFloat(0);
  // Checked before the direction is applied, so the reversed fraction also stays within 0 and 1.
  if (!inRange(fraction, 0.0f, 1.0f, "the fraction")) return;
  if (Scr_GetNumParam() > 1) {
    const int32_t direction = Scr_GetInt(1);
    if (direction != 0 && direction != 1) {
      fail("the direction must be 0 or 1");
      return;
    }
    // Direction 1 counts from the other end: 0.25 is sent as 0.75. Direction 0, like no direction
    // at all, leaves it alone.
    if (direction == 1) fraction = 1.0f - fraction;
  }
  send(player, va("eqLerp %g", fraction));
}

void GScr_SetPainVisionEq(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(1, "USAGE: <player> SetPainVisionEq( <on> )")) return;
  // Any number but 0 is sent as 1, so the client sees only 0 or 1.
  send(player, va("painvisioneq %i", Scr_GetInt(0) ? 1 : 0));
}

void GScr_SetWhizbyOffset(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(1, "USAGE: <player> SetWhizbyOffset( <offset> )")) return;
  // fmax returns its other operand when one is NaN, so NaN as well as a negative offset becomes 0.
  const float offset = std::fmax(Scr_GetFloat(0), 0.0f);
  send(player, va("whizbyoffset %g", offset));
}

void GScr_SetWhizbyProbabilities(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(3, "USAGE: <player> SetWhizbyProbabilities( <a>, <b>, <c> )")) return;
  float v[3];
  // Each value is raised to 0 on its own; there is no upper limit, and their sum is not looked at.
  for (uint32_t i = 0; i < 3; ++i) v[i] = std::fmax(Scr_GetFloat(i), 0.0f);
  send(player, va("whizbyprobs %g %g %g", v[0], v[1], v[2]));
}

void GScr_SetWhizbySpreads(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(3, "USAGE: <player> SetWhizbySpreads( <a>, <b>, <c> )")) return;
  float v[3];
  // The floor is 1 here, not 0 as for the probabilities: 0.5 is sent as 1.
  for (uint32_t i = 0; i < 3; ++i) v[i] = std::fmax(Scr_GetFloat(i), 1.0f);
  send(player, va("whizbyspreads %g %g %g", v[0], v[1], v[2]));
}

void GScr_SetWhizbyRadii(ScrEntRef self, uint32_t) {
  GameEntity* player = GetPlayerEntity(self);
  if (!player) return;
  if (!gscr::countIs(3, "USAGE: <player> SetWhizbyRadii( <near>, <middle>, <far> )")) return;
  // Each radius lies beyond the one before it.
  const float r0 = std::fmax(Scr_GetFloat(0), 0.0f);
  // Built on the corrected r0, not on the argument, so the order holds whatever is given: 10, 5, 5
  // becomes 10, 10.01, 10.02.
  const float r1 = std::fmax(Scr_GetFloat(1), r0 + 0.01f);
  const float r2 = std::fmax(Scr_GetFloat(2), r1 + 0.01f);
  send(player, va("whizbyradii %g %g %g", r0, r1, r2));
}

// ======== state ========

void GScr_SetLeaderboardUploads(int32_t on) { g_playerCmds.leaderboardUploads = on; }

// The pointer leads into the live state, not to a copy: the client's next PlayLocalSound with a
// notify name, or a reset, changes what it shows.
const GScrSoundNotify* GScr_GetPlayerSoundNotify(int32_t clientNum) {
  if (clientNum < 0 || clientNum >= static_cast<int32_t>(G_MAX_CLIENTS)) return nullptr;
  const GScrSoundNotify& record = g_playerCmds.soundNotify[clientNum];
  // A slot never written since the last reset has set at 0 and counts as no record.
  return record.set ? &record : nullptr;
}

// One assignment turns the switch off and clears set in every record, so pointers handed out
// earlier stay valid but show an empty record.
void GScr_ResetPlayerCommands() { g_playerCmds = PlayerCommandState{}; }
