// Game script builtin library: what the engine core uses of it (the
// constant strings are scr_const_strings.h).
#pragma once

#include <cstdint>

// Frees the builtin library's retained state when it has any (at quit: the
// button notify hook its start-up installed).
void Scr_FreeBuiltinState();
// Makes the script constant strings (scr_const_strings.h).
void Scr_InitConstStrings();
// When the script variable system is up, sends the canonical string as a
// notification without arguments to the script object of that game entity;
// otherwise nothing.
void Scr_NotifyEntityNum(int32_t entityNum, uint32_t stringValue);
