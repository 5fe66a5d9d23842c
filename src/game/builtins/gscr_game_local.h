// Helpers shared by the game-state builtins' files (not an interface: only
// gscr_*.cpp include it).
#pragma once

#include <cstdint>

#include "script/scr_value.h"

struct GameEntity;

namespace gscr {

// Joins arguments first .. last into a message text of fewer than size
// bytes: a localized-string argument is a key (letters, digits and '_'
// when two characters or longer) written as it is, after the byte 0x1E
// unless it comes first; any other argument is its text after the byte
// 0x1F (an empty text adds nothing), and a text holding the bytes 0x16,
// 0x1E or 0x1F before its first letter is refused. Control bytes 7-13 and
// 24-27 become '.'. False after a script error (a bad key or text, or a
// join that would not fit); out then holds an empty text.
bool buildMessageText(uint32_t first, uint32_t last, char* out, int32_t size);

// The game entity argument index names, or null for any other value (the
// ignore-entity arguments of the traces: anything else means none).
GameEntity* entityOrNull(uint32_t index);
// Its number, ENTITYNUM_NONE when the argument is absent or no entity.
int32_t entityNumArg(uint32_t index);

}  // namespace gscr
