// The server's hud elements: 256 per player, the client's record followed
// by a word the server keeps for itself, and their script fields (the
// class's objects are numbered player * MAX_HUDELEMS + slot). Server thread;
// the snapshot copies a player's table without the server's word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bgame/bg_hudelem.h"

struct GameHudElem {
  HudElem elem;
  // Not sent to the client.
  uint32_t serverWord;
};
static_assert(offsetof(GameHudElem, serverWord) == sizeof(HudElem));
static_assert(sizeof(GameHudElem) == 192);

// The player's table (null outside the players).
GameHudElem* G_GetHudElems(int32_t clientNum);
// The element of a script object number (null outside).
GameHudElem* G_GetHudElemByNumber(uint32_t number);
// Every table back to free slots (the game's start and end).
void G_ClearHudElems();
// Copies the player's table without the server's word into out
// (MAX_HUDELEMS records); free slots outside the players.
void G_CopyHudElemsForSnapshot(int32_t clientNum, HudElem* out);

// The script fields of the class.
uint32_t G_GetHudElemFieldCount();
const char* G_GetHudElemFieldName(uint32_t index);  // "" outside
void G_GetHudElemFieldValue(uint32_t number, uint32_t index);
bool G_SetHudElemFieldValue(uint32_t number, uint32_t index);
// The class's field row and registrar (the game's start-up).
void G_InstallHudElemFields();
