// Configstrings: the indexed table of level strings (model names, sound
// aliases, effect names, objective texts, level settings) the game fills
// while a level runs. Each slot holds one reference to a canonical script
// string; the client keeps a copy, brought up to date by the "cs %i %s"
// commands a change sends to the active local client.
//
// Written by the server thread during game frames and by the main thread
// only while the server thread is parked.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

// Slots 0 .. SV_MAX_CONFIGSTRINGS - 1.
inline constexpr int32_t SV_MAX_CONFIGSTRINGS = 5472;
// Texts at indices below this keep their case; from it on they are stored
// lower-cased (the asset-name ranges start there).
inline constexpr int32_t SV_CONFIGSTRING_FIRST_LOWERCASE = 2386;
// Bytes of a configstring's text, terminator included.
inline constexpr int32_t SV_MAX_CONFIGSTRING_CHARS = 1016;
static_assert(SV_CONFIGSTRING_FIRST_LOWERCASE < SV_MAX_CONFIGSTRINGS);

// Spawn: keeps one reference to the empty string and sets every slot to it.
// Call once per spawn, after SV_ClearConfigstrings (or at first start).
void SV_InitConfigstrings();
// Server cleared (SV_ClearServerState): releases every slot's string and the
// kept empty string; every slot is 0 until the next SV_InitConfigstrings.
void SV_ClearConfigstrings();
// True between SV_InitConfigstrings and SV_ClearConfigstrings.
bool SV_ConfigstringsActive();

// Sets slot index to text (null: empty). Nothing happens while the server is
// cleared or when the text is unchanged. An index outside the table raises
// the recoverable error "SV_SetConfigstring: bad index %i\n"; a text of
// SV_MAX_CONFIGSTRING_CHARS bytes or more (terminator included) "max config
// string length exceeded for %s", leaving the slot as it was. While a game
// runs, the change is sent to an active local client 0 as "cs %i %s" with
// the text as given.
void SV_SetConfigstring(int32_t index, const char* text);
// Copies the slot's text into buffer, cut to size - 1 characters and always
// terminated (size < 1: nothing written); "" while the server is cleared.
// An index outside the table raises "SV_GetConfigstring: bad index %i\n".
void SV_GetConfigstring(int32_t index, char* buffer, int32_t size);
// The slot's canonical string (0 while the server is cleared); no reference
// is added. An index outside the table raises
// "SV_GetConfigstringConst: bad index %i\n".
ScrString SV_GetConfigstringConst(int32_t index);
// The whole table of SV_MAX_CONFIGSTRINGS canonical strings (all 0 while
// the server is cleared); no reference is added.
const ScrString* SV_GetConfigstringTable();
