// Routines the builtins of several tables share: the message text made of
// script arguments, the plain-text check, the level's chyron notifies, the
// freeze of an entity's motion, an entity's eye position, the "health"
// field's setter and the "handle_gim" console command.
#pragma once

#include <cstddef>
#include <cstdint>

struct GameEntity;

// Bytes that start the pieces of a message text after the first.
inline constexpr char GSCR_MESSAGE_KEY_MARK = 0x1E;    // a localization key follows
inline constexpr char GSCR_MESSAGE_PLAIN_MARK = 0x1F;  // plain text follows

// Arguments first..last of the running builtin as one zero-terminated
// message text in buffer (size bytes): localized keys as they are (after
// the key mark unless first), other values as text after the plain mark;
// control bytes 7-13 and 24-27 become '.'. A bad key, marks inside a
// plain text or a text that would not fit is a script error.
void GScr_BuildMessageText(uint32_t first, uint32_t last, char* buffer, size_t size);
// The marks 0x16, 0x1E and 0x1F are refused (script error, false) up to
// the text's first letter; true when the text passed.
bool GScr_CheckPlainText(const char* text, size_t length);
// Notifies the level "chyron_message1", "2" or "3" in turn (one counter
// for the whole run, advanced before each use) with the text and value.
void GScr_NotifyChyronMessage(const char* text, int32_t value);
// The counter's current value (0, 1 or 2), for tests.
int32_t GScr_GetChyronCounter();
// The entity stops where it is: unlinked from its parent, both
// trajectories stationary at their current values.
void GScr_StopEntityMotion(GameEntity* ent);
// A sentient's eye, else the entity's "tag_eye", else its eye offset.
void GScr_GetEyePosition(const GameEntity* ent, float* out);
// The setter of the entity field "health": a value above 0 sets health
// and maxhealth, unless the entity is dead with a maxhealth or an actor
// whose death is delayed.
void G_SetHealthField(GameEntity* ent, uint32_t index);
// The server's handling of the command "handle_gim <text>" (argc counts
// the command's own name): with exactly one argument, while the level's
// scripts run, the level's message thread runs with the text. Runs on the
// server thread.
void GScr_HandleGim(int32_t argc, const char* text);

// The shared body of the methods that play a sound alias on their self:
// `event` is EV_SOUND_ALIAS, EV_SOUND_ALIAS_AS_MASTER or
// EV_SOUND_ALIAS_AT_VIEWHEIGHT; in the cinematic form the first argument is
// the cinematic frame the sound waits for. Arguments: the alias name, then
// at most a notify name, an integer and a start offset in seconds. An alias
// that is not loaded does nothing; a looping one is a script error. With
// only the alias the entity gets the event (or the cinematic queue the
// sound); with a notify name every client gets "s <entity> <alias index>
// <event - 3> <offset ms>" (and, in co-op, whether the entity lies nearer
// the second player) and the entity keeps the notify.
void GScr_PlaySoundCommon(GameEntity* ent, uint32_t event, bool cinematic);
// What the entity's last played sound with a notify name keeps: the alias
// index, the notify name's canonical string (held) and the integer; null
// when the entity has none.
struct GScrEntitySoundNotify {
  int32_t aliasIndex;
  uint32_t notify;
  int32_t value;
  int32_t spawnTime;
};
const GScrEntitySoundNotify* GScr_GetEntitySoundNotify(const GameEntity* ent);
// Gives back every kept notify name (each game's end).
void GScr_ClearEntitySoundNotifies();

// A grenade of the weapon launched from start with the fuse: with `solve`
// its velocity is the first arc that reaches the target of the arc of least
// speed, the low arc at the weapon's projectile speed and the high arc at
// it (nothing is launched, null, when none does); without, it is dropped
// with no velocity. Without an entity the grenade has no owner and the arc
// passes no one. The aim input of the bounce adjustment is kept for the
// surface bounce factors, which do not move the aim yet.
GameEntity* GScr_LaunchGrenade(GameEntity* ent, const float* start, const float* target, const float* aimInput,
                               uint32_t weapon, int32_t fuseMs, bool solve);
